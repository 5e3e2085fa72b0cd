/*
 * Stores vertices and their out-edges, then walks them depth-first with an explicit stack to list
 * the track-data vertices as they finish and to collect the edges that close loops. Vertices must
 * be added before the edges that name them, because an edge with an unknown index is dropped.
 */
#include "SignalRoutingGraph.h"

#include <utility>

namespace Corvane {

int32_t SignalRoutingGraph::AddVertex(VertexKind kind, const void* item)
{
    vertices.push_back({kind, item});
    outEdges.emplace_back();
    return int32_t(vertices.size()) - 1;
}

void SignalRoutingGraph::AddEdge(int32_t source, int32_t target, MixerSignalSelector* selector)
{
    const int32_t count = GetNumVertices();
    if (source < 0 || source >= count || target < 0 || target >= count)
        return;
    outEdges[size_t(source)].push_back({target, selector});
}

void SignalRoutingGraph::Search(std::vector<int32_t>& order, std::vector<BackEdge>& feedback) const
{
    enum Colour : uint8_t
    {
        kWhite,
        kGrey,
        kBlack,
    };
    order.clear();
    feedback.clear();
    const size_t count = vertices.size();
    std::vector<Colour> colours(count, kWhite);
    // Each entry is a vertex on the path and the next of its out-edges to look at.
    std::vector<std::pair<int32_t, size_t>> stack;
    for (size_t root = 0; root < count; ++root) {
        if (colours[root] != kWhite)
            continue;
        colours[root] = kGrey;
        stack.emplace_back(int32_t(root), 0);
        while (!stack.empty()) {
            // Both names refer into the stack's last entry, so they must not be used after the
            // push below, which may move the entries.
            auto& [vertex, next] = stack.back();
            const std::vector<Edge>& edges = outEdges[size_t(vertex)];
            if (next < edges.size()) {
                const Edge& edge = edges[next++];
                const Colour colour = colours[size_t(edge.target)];
                if (colour == kGrey) {
                    feedback.push_back({vertex, edge.target, edge.selector});
                } else if (colour == kWhite) {
                    colours[size_t(edge.target)] = kGrey;
                    stack.emplace_back(edge.target, 0);
                }
                continue;
            }
            colours[size_t(vertex)] = kBlack;
            // With track-data vertices 0 and 1 and edges 0 to 1 and 1 to 0, vertex 1 finishes
            // first: the order is 1, 0 and the edge 1 to 0 is feedback.
            if (vertices[size_t(vertex)].kind == kTrackData)
                order.push_back(vertex);
            stack.pop_back();
        }
    }
}

} // namespace Corvane
