// The routing graph's depth-first search: the finish order of the track data (each after
// everything its signal reaches) and the edges that close loops, for a few graphs.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SignalRoutingGraph.h"

namespace Corvane {
namespace {

// Stand-ins for the selectors that make the edges; the graph only carries them.
MixerSignalSelector* Selector(int n)
{
    return reinterpret_cast<MixerSignalSelector*>(static_cast<uintptr_t>(0x1000 + n * 16));
}

struct GraphCase
{
    const char* what;
    std::string kinds;                   // one letter per vertex: t track data, b bus
    std::vector<std::vector<int>> edges; // {source, target, selector}
    std::vector<int32_t> order;
    std::vector<std::vector<int>> feedback; // {source, target, selector}
};

class RoutingGraphSearch : public ::testing::TestWithParam<GraphCase>
{
};

TEST_P(RoutingGraphSearch, ListsTrackDataAfterWhatTheyFeedAndReportsBackEdges)
{
    const GraphCase& c = GetParam();
    SignalRoutingGraph graph;
    for (char kind : c.kinds)
        graph.AddVertex(kind == 'b' ? SignalRoutingGraph::kBus : SignalRoutingGraph::kTrackData, nullptr);
    for (const auto& edge : c.edges)
        graph.AddEdge(edge[0], edge[1], Selector(edge[2]));
    std::vector<int32_t> order;
    std::vector<SignalRoutingGraph::BackEdge> feedback;
    graph.Search(order, feedback);
    EXPECT_EQ(order, c.order);
    ASSERT_EQ(feedback.size(), c.feedback.size());
    for (size_t i = 0; i < feedback.size(); ++i) {
        EXPECT_EQ(feedback[i].source, c.feedback[i][0]) << i;
        EXPECT_EQ(feedback[i].target, c.feedback[i][1]) << i;
        EXPECT_EQ(feedback[i].selector, Selector(c.feedback[i][2])) << i;
    }
    // Every track data exactly once, loops or not.
    std::vector<int32_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int32_t> tracks;
    for (size_t v = 0; v < c.kinds.size(); ++v)
        if (c.kinds[v] == 't')
            tracks.push_back(int32_t(v));
    EXPECT_EQ(sorted, tracks);
}

INSTANTIATE_TEST_SUITE_P(
    Graphs, RoutingGraphSearch,
    ::testing::Values(
        GraphCase{"empty", "", {}, {}, {}}, GraphCase{"unconnected tracks keep their order", "ttt", {}, {0, 1, 2}, {}},
        // Tracks 0 and 1 send to bus 3, track 2 reads bus 3.
        GraphCase{"two senders and a reader of one bus", "tttb", {{0, 3, 1}, {1, 3, 2}, {3, 2, 3}}, {2, 0, 1}, {}},
        // Tracks 0 and 1 output to aux track 2, which goes to the bus.
        GraphCase{"two tracks into an aux track", "tttb", {{0, 2, 1}, {1, 2, 2}, {2, 3, 3}}, {2, 0, 1}, {}},
        // Track 0 outputs to bus 1 and takes its input from it.
        GraphCase{"a track reading the bus it feeds", "tb", {{0, 1, 1}, {1, 0, 2}}, {0}, {{1, 0, 2}}},
        // A chain 0 -> 1 -> 2 (aux tracks) closed by 2 -> 0; a second loop 1 -> 0 through a send.
        GraphCase{"two loops through aux tracks",
                  "ttt",
                  {{0, 1, 1}, {1, 2, 2}, {2, 0, 3}, {1, 0, 4}},
                  {2, 1, 0},
                  {{2, 0, 3}, {1, 0, 4}}},
        // Edges are followed in the order added: the send to bus 4 before the output to 3.
        GraphCase{"out-edges in their order", "tttbb", {{0, 4, 1}, {0, 3, 2}, {3, 1, 3}, {4, 2, 4}}, {2, 1, 0}, {}},
        // A vertex reached twice is listed once; a cross edge is no loop.
        GraphCase{"a diamond", "ttttb", {{0, 1, 1}, {0, 2, 2}, {1, 3, 3}, {2, 3, 4}, {3, 4, 5}}, {3, 1, 2, 0}, {}}),
    [](const ::testing::TestParamInfo<GraphCase>& info) {
        std::string name;
        for (const char* p = info.param.what; *p != '\0'; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(RoutingGraph, EdgesToMissingVerticesAreSkipped)
{
    SignalRoutingGraph graph;
    graph.AddVertex(SignalRoutingGraph::kTrackData, nullptr);
    graph.AddEdge(0, 5, Selector(1));
    graph.AddEdge(-1, 0, Selector(2));
    std::vector<int32_t> order;
    std::vector<SignalRoutingGraph::BackEdge> feedback;
    graph.Search(order, feedback);
    EXPECT_EQ(order, std::vector<int32_t>{0});
    EXPECT_TRUE(feedback.empty());
}

} // namespace
} // namespace Corvane
