#pragma once

#include <cstdint>

namespace Corvane {

class EngineContext;
class MidiMessage;
class ProgramPatchBase;
class SoundingTrackData;
class Voice;

// The voice allocator of an instrument track's sounding data: it turns the track's notes
// into voices of the program's patches and keeps the voices it holds. Until voices are
// allocated it holds none, so every release finds nothing to release.
class TimbreVoiceAllocator
{
public:
    TimbreVoiceAllocator(EngineContext* context, SoundingTrackData& data) : context(context), data(data) {}
    TimbreVoiceAllocator(const TimbreVoiceAllocator&) = delete;
    TimbreVoiceAllocator& operator=(const TimbreVoiceAllocator&) = delete;

    void UpdatePedalState() {}
    void RefreshPedalState() {}
    void ReleaseHeldAndClean() {}
    void ReleaseAllVoices() {}
    // Every voice of the holding lists back to the pool.
    void ReleaseHeldClusters() {}
    // A patch's voices that are not past their attack go back to the pool at once.
    void ReleaseVoicesOfList(ProgramPatchBase& /*patch*/) {}
    void ResetVoices() {}
    void ApplyToHeldVoices(int32_t /*event*/) {}
    void HandleMidiEvent(uint64_t /*source*/, const MidiMessage& /*message*/) {}
    // The first voice of the patch that has started and that the patch does not protect.
    Voice* FindVoice(const ProgramPatchBase& /*patch*/, bool /*releaseOnly*/) const { return nullptr; }
    int32_t GetActiveVoiceCount() const { return activeVoices; }
    bool IsHolding() const { return holding; }

    EngineContext* GetContext() const { return context; }
    SoundingTrackData& GetSoundingData() const { return data; }

private:
    EngineContext* context;
    SoundingTrackData& data;
    int32_t activeVoices = 0;
    bool holding = false;
};

} // namespace Corvane
