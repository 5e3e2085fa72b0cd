#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "DynamicTypedObject.h"
#include "MixerSignalSelector.h"
#include "StorableServerObject.h"
#include "Track.h"

#include "Bank/Track.pb.h"

namespace Corvane {

class Performance;

// The kinds a track of a performance can be; the values are those of "Type".
enum class TrackType : int32_t
{
    kOff = 0,
    kInstrument = 1,
    kAudio = 2,
    kAux = 3,
};

using DynamicTrackBase = StorableServerObject<TavuProtocolMessage::Track,
                                              NamedDynamicTypedObject<Track, TrackType, TypeChangeAction>, 1>;

// An entry of a performance's "Tracks": "Name", "Type" and the track of that type as
// "Object". The sounding kinds join with the instrument, audio and aux tracks; until then
// every type holds an Off track, and a stored track of a kind not built yet keeps its
// stored settings so that storing it again loses nothing.
class DynamicTrack : public DynamicTrackBase
{
public:
    DynamicTrack(const char* name, Performance* performance);
    ~DynamicTrack() override;

    EngineContext* GetContext() const override { return context; }
    Performance* GetPerformance() const { return performance; }
    void ExecuteEdit(const std::function<void()>& edit) override;

    Track* CreateObjectOfType(TrackType type) override;
    void OnTypedObjectInstalled(Track* installed) override;
    std::string GetDefaultName() const override;

    Track* GetTrack() const { return GetTypedObject(); }
    int32_t GetTrackType() const { return typeParameter.GetStoredValue(); }
    std::string GetNameText() const;
    // Sets "Name" to the default name unless someone renamed the track; the position is
    // the track's place in its list.
    void RefreshDefaultName(int position);
    // The selectors that currently select this track.
    SignalUserList& GetUsers() { return users; }

    // 0 inactive, 1 activating, 2 active, 3 deactivating.
    int32_t GetActivationState() const { return activationState.load(std::memory_order_acquire); }
    void SetActivationState(int32_t state) { activationState.store(state, std::memory_order_release); }

    // Per-block preparation; runs on an audio thread inside the block.
    virtual void UpdateActivation() {}

    void WriteToMessage(TavuProtocolMessage::Track& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::Track& message) override;
    // The two halves of a read, for a performance that reads all types before any content.
    void ReadTypeFromMessage(const TavuProtocolMessage::Track& message);
    void ReadNameAndContentFromMessage(const TavuProtocolMessage::Track& message);

private:
    EngineContext* context;
    Performance* performance;
    SignalUserList users;
    std::atomic<int32_t> activationState{0};
    // The stored settings of a kind that has no class yet.
    std::unique_ptr<TavuProtocolMessage::Track> keptKind;
};

} // namespace Corvane
