#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "MidiClockSyncTracker.h"
#include "Object.h"

namespace Corvane {

class EngineContext;
class MidiClockBroadcaster;
class MidiDeviceGroup;
class ReadOnlyBoolParameter;
class TimedMeterValue;

// The engine's musical clock. Once per engine block it advances a position of 24 ticks per
// quarter note in 32.32 fixed point, from the tempo of the performance that plays or by
// following an external MIDI clock of "External MIDI", and publishes position, tempo and
// per-block advance for the tempo-synchronised code. It hands the moments of outgoing
// clock ticks to the clock broadcaster and drives "Current Tempo", "Tempo LED" and
// "Using Ext Clock". A block is 64 samples at 48 kHz: at B BPM the clock advances B / 1875
// ticks per block.
class MidiSyncManager : private Object::Listener
{
public:
    static constexpr int kNumSlots = 2;
    static constexpr int kIdle = -1;
    static constexpr double kIncrementPerBpm = 2290649.2245333334; // 2^32 / 1875
    static constexpr double kBpmPerTickPerBlock = 1875.0;
    static constexpr double kBlockMicroseconds = 1333.3333333333333;
    static constexpr double kTwoPow32 = 4294967296.0;
    static constexpr double kTwoPowMinus32 = 1.0 / 4294967296.0;
    static constexpr uint32_t kTicksPerQuarter = 24;
    static constexpr uint32_t kLedBlocks = 75; // 100 ms
    static constexpr double kDefaultBpm = 120.0;

    using MicrosecondClock = uint64_t (*)();

    struct TempoSlot
    {
        MidiSyncManager* owner = nullptr;
        int64_t increment = 0; // 32.32 ticks per block
        int64_t position = 0;  // 32.32 ticks
        uint32_t spare = 0;
    };

    struct ClockRecord
    {
        int64_t position = 0;
        int64_t delta = 0; // the advance in the last block
        double ticksPerBlock = 0.064;
        double deltaTicks = 0.0;
        float tempoOctaves = 0.0f; // log2(ticks per block x 15.625), log2(BPM / 120)
    };

    // Copied at the start of every update, before anything changes.
    struct PreviousBlock
    {
        int64_t delta = 0;
        float tempoOctaves = 0.0f;
        double tempoBpm = kDefaultBpm;
    };

    explicit MidiSyncManager(EngineContext* engineContext);
    ~MidiSyncManager() override;
    MidiSyncManager(const MidiSyncManager&) = delete;
    MidiSyncManager& operator=(const MidiSyncManager&) = delete;

    // Listens to "Midi Clock Source" of the system preferences from now on; during the
    // engine's start-up.
    void AttachToTempoSource();
    bool IsAttached() const { return clockSourceParameter != nullptr; }

    // On the engine side. SetTempo makes the slot current and restarts its phase;
    // SetTempoIncrement changes only its speed.
    void SetTempo(int slot, float bpm) noexcept;          // engine side
    void SetTempoIncrement(int slot, float bpm) noexcept; // engine side
    void ClearCurrentSlot() noexcept { currentSlot = kIdle; }
    // The followed clock's tempo while one is followed with the source External or Auto,
    // else the slot's (any slot but 1 reads slot 0).
    double GetTempo(int slot) const;
    // Starts the broadcaster's thread, once; without it no MIDI clock is sent.
    void CreateClockBroadcaster();
    MidiClockBroadcaster* GetClockBroadcaster() const { return broadcaster.get(); }

    // Once per engine block on the audio owner thread: allocates, locks and waits for
    // nothing.
    void Update();

    // Read by the tempo-synchronised code each block.
    const ClockRecord& GetMainClock() const noexcept { return mainClock; }
    const ClockRecord& GetSlotClock(int slot) const noexcept { return slotClocks[ValidSlot(slot)]; }
    const PreviousBlock& GetPreviousBlock(int slot) const noexcept { return previousBlocks[ValidSlot(slot)]; }
    // What the slot's clock advanced in the last block, in 32.32 ticks: the step that tempo
    // synchronised oscillators add to their phase once per period.
    int64_t GetTimingValue(int slot) const noexcept { return slotClocks[ValidSlot(slot)].delta; }
    const TempoSlot& GetTempoSlot(int slot) const noexcept { return slots[ValidSlot(slot)]; }
    int GetCurrentSlot() const noexcept { return currentSlot; }
    int32_t GetClockSource() const noexcept { return clockSource.load(std::memory_order_relaxed); }
    uint32_t GetTickCount() const noexcept { return tickCounter; }
    uint32_t GetLedCountdown() const noexcept { return ledCountdown; }
    bool IsFollowing() const noexcept { return following; }
    const MidiClockSyncTracker* GetFollowedTracker() const noexcept { return followedTracker; }
    EngineContext* GetContext() const { return context; }

    // Increments of a tempo, rounded half away from zero.
    static int64_t IncrementOf(float bpm) noexcept;
    // Tests and offline rendering replace the process microsecond counter with their own;
    // and the group whose trackers are followed (the engine's "External MIDI" otherwise).
    void SetMicrosecondClock(MicrosecondClock microsecondClock);
    void SetClockGroup(MidiDeviceGroup* group) { clockGroup = group; }

private:
    static int ValidSlot(int slot) noexcept { return slot == 1 ? 1 : 0; }

    void ObjectValueChanged(Object* object, int changeMode) override;
    void ObjectDeleted(Object* object) override;

    void SlotStep(TempoSlot& slot, MidiClockTickRecord& record, bool send);
    MidiDeviceGroup* GetClockGroup() const;
    void UpdateMeters();
    void PostLed(bool on);

    EngineContext* context;
    TempoSlot slots[kNumSlots];
    MidiClockSyncTracker* followedTracker = nullptr;
    // The estimate of the tracker followed last, kept as a value: its input may be gone.
    double lastFollowedTicksPerBlock = 0.0;
    bool everFollowed = false;
    bool following = false;
    std::atomic<int32_t> clockSource{3};
    Object* clockSourceParameter = nullptr;
    uint32_t tickCounter = 0;
    ClockRecord mainClock;
    ClockRecord slotClocks[kNumSlots];
    PreviousBlock previousBlocks[kNumSlots];
    uint32_t lastQuarterTick = 0;
    uint32_t ledCountdown = 0;
    int currentSlot = kIdle;
    std::unique_ptr<MidiClockBroadcaster> broadcaster;
    MicrosecondClock clock;
    MidiDeviceGroup* clockGroup = nullptr;
};

// The tempo of a sounding voice's tempo slot: beats per minute, hundredths of a beat per
// minute, and the slot's timing value (32.32 ticks per block). Without a sync manager the
// clock stands at 120 BPM.
double GetSlotTempo(const EngineContext* context, int slot);
float GetSlotTempoHundredths(const EngineContext* context, int slot);
int64_t GetSlotTimingValue(const EngineContext* context, int slot);

} // namespace Corvane
