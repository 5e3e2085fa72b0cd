#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Corvane {

class MixerSignalSelector;

// The directed graph of a performance's routing, edges in the direction of the signal:
// its vertices are the sounding data of tracks and the buses, each edge carries the
// selector whose value makes it. A depth-first search gives the order in which the mixer
// runs the track channels (a channel after everything its signal reaches) and the edges
// that close loops.
class SignalRoutingGraph
{
public:
    enum VertexKind : int32_t
    {
        kTrackData = 1,
        kBus = 2,
    };

    struct Vertex
    {
        VertexKind kind;
        const void* item;
    };

    struct BackEdge
    {
        int32_t source;
        int32_t target;
        MixerSignalSelector* selector;
    };

    int32_t AddVertex(VertexKind kind, const void* item);
    // Out-edges are followed in the order in which they are added. Vertices out of range
    // add nothing.
    void AddEdge(int32_t source, int32_t target, MixerSignalSelector* selector);

    int32_t GetNumVertices() const { return int32_t(vertices.size()); }
    const Vertex& GetVertex(int32_t index) const { return vertices[size_t(index)]; }

    // Searches from vertex 0, then from each vertex still unvisited in vertex order.
    // order: the track-data vertices as they finish; feedback: every edge found to a
    // vertex still on the search path, which the search does not follow.
    void Search(std::vector<int32_t>& order, std::vector<BackEdge>& feedback) const;

private:
    struct Edge
    {
        int32_t target;
        MixerSignalSelector* selector;
    };

    std::vector<Vertex> vertices;
    std::vector<std::vector<Edge>> outEdges;
};

} // namespace Corvane
