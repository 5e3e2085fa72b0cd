/*
 * Works out the order in which the mixer processes the tracks of a performance and reports signal
 * loops. UpdateTracksAndRouting clears away finished sounding data and, if the routing was marked
 * as changed, has a graph built from track data, buses and the selectors that connect them. A
 * search of the graph gives the processing order and the edges that close a loop. The order is
 * installed on the engine, and the selectors behind the loops are published by the server.
 */
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "AudioTrack.h"
#include "Bus.h"
#include "DynamicTrack.h"
#include "EngineContext.h"
#include "Mixer.h"
#include "MixerSignalSelector.h"
#include "Performance.h"
#include "PerformanceSignalList.h"
#include "Server.h"
#include "SignalRoutingGraph.h"
#include "SoundingTrackData.h"
#include "Track.h"
#include "WMQServer.h"

#include "API/Message/ServerMessages.pb.h"

namespace Corvane {

namespace {
constexpr int32_t kRoutingBusGroup = 2;
constexpr int32_t kRoutingAuxGroup = 3;
// The object id under which the server publishes the feedback notification.
constexpr int64_t kMixerFeedbackObjectId = 1;

// Track data must be added before the buses: dataOfVertex and trackOfVertex are indexed by vertex
// number and are sized only for data vertices.
struct RoutingGraphBuild
{
    SignalRoutingGraph graph;
    std::vector<SoundingTrackData*> dataOfVertex;
    std::vector<Track*> trackOfVertex;
    std::unordered_map<const SoundingTrackData*, int32_t> vertexOfData;
    std::vector<int32_t> vertexOfBus;

    int32_t AddData(SoundingTrackData* data, Track* track)
    {
        const int32_t vertex = graph.AddVertex(SignalRoutingGraph::kTrackData, data);
        dataOfVertex.resize(size_t(vertex) + 1, nullptr);
        trackOfVertex.resize(size_t(vertex) + 1, nullptr);
        dataOfVertex[size_t(vertex)] = data;
        trackOfVertex[size_t(vertex)] = track;
        vertexOfData[data] = vertex;
        return vertex;
    }
    // Returns -1 for an item with no bus, which callers take as "no edge".
    int32_t BusVertex(int32_t item) const
    {
        return item >= 0 && item < int32_t(vertexOfBus.size()) ? vertexOfBus[size_t(item)] : -1;
    }
};

// Adds an edge for a selector that points to a bus or to another track; any other choice adds
// none. A target track is represented by its current sounding data, not by data it has released.
void AddOutputEdge(RoutingGraphBuild& build, TrackList& tracks, int32_t source, OutputBusSelector& selector)
{
    const MixerSignalSelector::Position position = selector.DecodeValue(selector.GetStoredValue());
    int32_t target = -1;
    if (position.group == kRoutingBusGroup) {
        target = build.BusVertex(position.item);
    } else if (position.group == kRoutingAuxGroup) {
        DynamicTrack* holder = tracks.GetTrack(selector.GetTrackIndexForPosition(position));
        Track* track = holder != nullptr ? holder->GetTrack() : nullptr;
        SoundingTrackData* data = track != nullptr ? track->GetCurrentSoundingData() : nullptr;
        auto found = data != nullptr ? build.vertexOfData.find(data) : build.vertexOfData.end();
        if (found != build.vertexOfData.end())
            target = found->second;
    }
    if (target >= 0)
        build.graph.AddEdge(source, target, &selector);
}
} // namespace

void Performance::UpdateTracksAndRouting(int32_t)
{
    for (int32_t i = 0; i < tracks.GetNumChildren(); ++i)
        if (DynamicTrack* holder = tracks.GetTrack(i))
            if (Track* track = holder->GetTrack())
                track->DisposeFinishedSoundingData();
    // The mark is cleared before the rebuild, so a change made during it sets the mark again and
    // is picked up by the next call.
    if (routingChanged.TestAndClear())
        UpdateSignalRoutingOrder();
}

void Performance::UpdateSignalRoutingOrder()
{
    RoutingGraphBuild build;
    for (int32_t i = 0; i < tracks.GetNumChildren(); ++i) {
        DynamicTrack* holder = tracks.GetTrack(i);
        Track* track = holder != nullptr ? holder->GetTrack() : nullptr;
        if (track == nullptr)
            continue;
        if (SoundingTrackData* current = track->GetCurrentSoundingData())
            build.AddData(current, track);
        // Released data gets vertices of its own, since it can still be sounding and needs a place
        // in the chain.
        for (const auto& released : track->GetReleasedSoundingData())
            build.AddData(released.get(), track);
    }
    for (int32_t i = 0; i < buses.GetNumChildren(); ++i)
        build.vertexOfBus.push_back(build.graph.AddVertex(SignalRoutingGraph::kBus, buses.GetTypedChild(i)));

    const int32_t dataVertices = int32_t(build.dataOfVertex.size());
    for (int32_t vertex = 0; vertex < dataVertices; ++vertex) {
        Track* track = build.trackOfVertex[size_t(vertex)];
        if (auto* audio = dynamic_cast<AudioTrackBase*>(track))
            if (InputSignalSelector* input = audio->GetInputSignalSelector()) {
                const MixerSignalSelector::Position position = input->DecodeValue(input->GetStoredValue());
                const int32_t bus = position.group == kRoutingBusGroup ? build.BusVertex(position.item) : -1;
                // The signal runs from the bus into the track, so the bus is the source here, the
                // reverse of the output edges below.
                if (bus >= 0)
                    build.graph.AddEdge(bus, vertex, input);
            }
        AddOutputEdge(build, tracks, vertex, track->GetOutput().GetSelector());
        Track::SendList& sends = track->GetSends();
        for (int32_t s = 0; s < sends.GetNumChildren(); ++s)
            if (Track::OutputPath* send = sends.GetSend(s))
                AddOutputEdge(build, tracks, vertex, send->GetSelector());
    }

    std::vector<int32_t> order;
    std::vector<SignalRoutingGraph::BackEdge> feedback;
    build.graph.Search(order, feedback);

    Mixer* mixer = context != nullptr ? context->GetMixer() : nullptr;
    const int32_t slot = GetSlotIndex();
    // Only the chain itself is changed on the engine; the graph and the search are finished
    // before. The lambda reads order and build by reference, so both must outlive its run.
    auto install = [&] {
        if (mixer == nullptr)
            return;
        mixer->ClearChain(slot);
        for (int32_t vertex : order) {
            SoundingTrackData* data = build.dataOfVertex[size_t(vertex)];
            // Data that has finished or has no mixer slot is left out, and the rest keep their
            // relative order.
            if (data->IsActiveOrDeactivating() && data->GetMixerSlot() >= 0)
                mixer->AppendToChain(slot, data->GetMixerSlot());
        }
    };
    RunOnEngine(context, install);

    std::vector<ServerObject*> selectors;
    // A track's current and released data share its selectors, so one selector can close several
    // loops. It is listed once.
    for (const SignalRoutingGraph::BackEdge& edge : feedback)
        if (std::find(selectors.begin(), selectors.end(), edge.selector) == selectors.end())
            selectors.push_back(edge.selector);
    // Published even when the list is empty, so that listeners also learn when no loop is left.
    PublishMixerFeedback(selectors);
}

void Performance::PublishMixerFeedback(const std::vector<ServerObject*>& objects)
{
    Server* server = context != nullptr ? context->GetServer() : nullptr;
    if (server == nullptr)
        return;
    TavuProtocolMessage::ServerPublishMessage message;
    message.set_object_id(kMixerFeedbackObjectId);
    auto* notice = message.mutable_performance_mixer_feedback();
    for (ServerObject* object : objects)
        if (object != nullptr)
            notice->add_feedback_object_id(object->GetID());
    server->Publish(message);
}

} // namespace Corvane
