/*
 * Advances the musical clock by one engine block per Update, either from the current tempo slot or
 * from the external clock tracker being followed. Each step yields whole ticks and a fraction,
 * which become mainClock; the slot clocks are then filled from it or from their own slot, and the
 * meters follow. Nothing moves until SetTempo has chosen a slot. The clock source arrives through
 * parameter callbacks and is shared as an atomic, while the other clock state belongs to the
 * engine side.
 */
#include "MidiSyncManager.h"

#include <cmath>

#include "AudioThreadManager.h"
#include "Engine.h"
#include "EngineContext.h"
#include "MidiClockBroadcaster.h"
#include "MidiDeviceGroup.h"
#include "SystemDescriptors.h"
#include "SystemMeters.h"
#include "SystemPreferences.h"
#include "Thread.h"
#include "ValueKinds.h"

namespace Corvane {

namespace midi_sync_manager {
namespace {
uint64_t ProcessMicroseconds()
{
    return Thread::GetMicrosecondCounter();
}

// 15.625 is 1875 / 120, so the result is the distance from 120 BPM in octaves: 0.064 ticks per
// block gives 0, and 0.128 (240 BPM) gives 1.
float OctavesOf(double ticksPerBlock)
{
    return std::log2f(float(ticksPerBlock * 15.625));
}
} // namespace
} // namespace midi_sync_manager

MidiSyncManager::MidiSyncManager(EngineContext* engineContext)
    : context(engineContext), clock(&midi_sync_manager::ProcessMicroseconds)
{
    for (TempoSlot& slot : slots) {
        slot.owner = this;
        slot.increment = IncrementOf(float(kDefaultBpm));
    }
}

MidiSyncManager::~MidiSyncManager()
{
    broadcaster.reset();
    if (clockSourceParameter != nullptr)
        clockSourceParameter->RemoveListener(this);
}

int64_t MidiSyncManager::IncrementOf(float bpm) noexcept
{
    // The cast truncates toward zero, so the half is added with the sign of the value. 120 BPM
    // gives 274877906.944, stored as 274877907, which is 0.064 ticks in 32.32.
    const double increment = double(bpm) * kIncrementPerBpm;
    return int64_t(increment < 0.0 ? increment - 0.5 : increment + 0.5);
}

void MidiSyncManager::SetMicrosecondClock(MicrosecondClock microsecondClock)
{
    // Null brings back the process counter, so the pointer is never null and SlotStep can call it
    // unchecked.
    clock = microsecondClock != nullptr ? microsecondClock : &midi_sync_manager::ProcessMicroseconds;
}

void MidiSyncManager::AttachToTempoSource()
{
    SystemPreferences* preferences = context != nullptr ? context->GetSystemPreferences() : nullptr;
    // A second call changes nothing, so the listener is added once. Without preferences the source
    // keeps its initial value.
    if (preferences == nullptr || clockSourceParameter != nullptr)
        return;
    clockSourceParameter = &preferences->GetMidiClockSource();
    clockSourceParameter->AddListener(this);
    clockSource.store(IntOfValue(clockSourceParameter->GetValue()), std::memory_order_relaxed);
}

void MidiSyncManager::ObjectValueChanged(Object* object, int)
{
    clockSource.store(IntOfValue(object->GetValue()), std::memory_order_relaxed);
}

void MidiSyncManager::ObjectDeleted(Object* object)
{
    // The destructor must not remove itself from a parameter that is gone. The last source read
    // stays in force.
    if (object == clockSourceParameter)
        clockSourceParameter = nullptr;
}

void MidiSyncManager::SetTempo(int slot, float bpm) noexcept
{
    AssertEngineSide(GetContext());
    if (slot < 0 || slot >= kNumSlots)
        return;
    currentSlot = slot;
    TempoSlot& tempoSlot = slots[slot];
    tempoSlot.increment = IncrementOf(bpm);
    // Phase zero puts the next tick a full tick away: at 120 BPM the 16th step is the first to
    // pass 1.0 (16 x 0.064 = 1.024).
    tempoSlot.position = 0;
    tempoSlot.spare = 0;
    // Lets the next quarter post the LED on instead of merely extending the old countdown.
    ledCountdown = 0;
    // Until the next Update, readers of this slot see the main clock's values, not the new tempo.
    slotClocks[slot] = mainClock;
}

void MidiSyncManager::SetTempoIncrement(int slot, float bpm) noexcept
{
    AssertEngineSide(GetContext());
    // The position is left alone, so a tempo change while playing causes no jump in phase, and the
    // current slot stays as it is.
    if (slot >= 0 && slot < kNumSlots)
        slots[slot].increment = IncrementOf(bpm);
}

double MidiSyncManager::GetTempo(int slot) const
{
    const int32_t source = clockSource.load(std::memory_order_relaxed);
    if ((source == kMidiClockExternal || source == kMidiClockAuto) && followedTracker != nullptr)
        return followedTracker->GetDisplayedTempo();
    // Reads what Update published, so a new increment shows only after the next block. 0.064 x
    // 1875 gives 120.
    return slotClocks[ValidSlot(slot)].ticksPerBlock * kBpmPerTickPerBlock;
}

void MidiSyncManager::CreateClockBroadcaster()
{
    if (!broadcaster)
        broadcaster = std::make_unique<MidiClockBroadcaster>(context);
}

MidiDeviceGroup* MidiSyncManager::GetClockGroup() const
{
    // A group set by SetClockGroup wins over the engine's. The result may be null, and then no
    // tracker is followed.
    if (clockGroup != nullptr)
        return clockGroup;
    Engine* engine = context != nullptr ? context->GetEngine() : nullptr;
    return engine != nullptr ? engine->GetExternalMidi() : nullptr;
}

// The upper 32 bits of a position are whole ticks, the lower 32 the fraction. One call counts at
// most one tick, which suffices while the increment stays below a whole tick per block, that is
// below 1875 BPM.
void MidiSyncManager::SlotStep(TempoSlot& slot, MidiClockTickRecord& record, bool send)
{
    const int64_t old = slot.position;
    slot.position = old + slot.increment;
    if ((slot.position >> 32) != (old >> 32)) {
        if (send && broadcaster) {
            // The tick boundary lies within the coming block: its moment from now.
            const double now = double(clock());
            // The fraction left after the boundary, divided by the increment, is the part of the
            // block that follows the tick. At 120 BPM a step from 0.960 to 1.024 leaves 0.024 /
            // 0.064 = 0.375 of a block, 500 µs, so the tick falls about 833 µs from now.
            const double tickTime = now + kBlockMicroseconds
                                    - (kBlockMicroseconds / double(slot.increment)) * double(uint32_t(slot.position));
            broadcaster->ScheduleTick(uint64_t(tickTime));
        }
        ++record.wholeTicks;
    }
    // Wrapped to 0 up to but not including 1, and overwritten by each call, whereas wholeTicks
    // adds up.
    record.fraction = double(uint32_t(slot.position)) * kTwoPowMinus32;
}

void MidiSyncManager::Update()
{
    // While idle, trackers are not serviced and meters keep their last values.
    if (currentSlot == kIdle)
        return;
    const int32_t source = clockSource.load(std::memory_order_relaxed);

    for (int s = 0; s < kNumSlots; ++s) {
        previousBlocks[s].delta = slotClocks[s].delta;
        previousBlocks[s].tempoOctaves = slotClocks[s].tempoOctaves;
        previousBlocks[s].tempoBpm = GetTempo(s);
    }

    // Cleared only after the loop above, whose GetTempo call still needs last block's tracker. The
    // search below takes the first input in visiting order that is not idle and has counted two
    // clocks, the fewest that span an interval.
    followedTracker = nullptr;
    MidiDeviceGroup* group = GetClockGroup();
    if (group != nullptr)
        group->VisitClockInputs([this](MidiInputDevice& input) {
            MidiClockSyncTracker* tracker = input.GetClockSyncTracker();
            if (followedTracker == nullptr && tracker != nullptr && tracker->GetState() != MidiClockSyncTracker::kIdle
                && tracker->GetClockCount() >= 2)
                followedTracker = tracker;
        });
    // With Auto and no usable tracker the slot's tempo takes over; with External the clock waits
    // instead.
    following = (source == kMidiClockExternal || source == kMidiClockAuto) && followedTracker != nullptr;

    MidiClockTickRecord main;
    MidiClockTickRecord scratch;
    // The slots keep running here but send no ticks, and their result is thrown away. If External
    // has nothing to follow, main stays at zero and the clock rests on its last whole tick.
    if (following || source == kMidiClockExternal) {
        for (TempoSlot& slot : slots)
            SlotStep(slot, scratch, false);
    } else {
        for (int s = 0; s < kNumSlots; ++s) {
            if (s == currentSlot) {
                // Only the current slot sends clock ticks, and only if the source is not Off.
                SlotStep(slots[s], main, source != kMidiClockOff);
            } else {
                SlotStep(slots[s], scratch, false);
                slotClocks[s].position = slots[s].position;
                slotClocks[s].ticksPerBlock = double(slots[s].increment) * kTwoPowMinus32;
                slotClocks[s].tempoOctaves = midi_sync_manager::OctavesOf(slotClocks[s].ticksPerBlock);
            }
        }
    }

    // Every tracker is serviced every block, which also keeps its queue enabled; only a
    // followed one moves the main clock.
    if (group != nullptr)
        group->VisitClockInputs([&](MidiInputDevice& input) {
            if (MidiClockSyncTracker* tracker = input.GetClockSyncTracker())
                tracker->BlockStep(following && tracker == followedTracker ? main : scratch);
        });

    tickCounter += uint32_t(main.wholeTicks);
    // Built from the tick count and the fraction rather than by adding steps, so rounding errors
    // do not pile up and the count carries on when the source changes. Tick 5 with fraction 0.25
    // becomes 5.25 x 2^32.
    const int64_t position = int64_t(uint64_t(tickCounter) << 32) + int64_t(std::llround(main.fraction * kTwoPow32));
    // Must come before the old position is overwritten below.
    mainClock.delta = position - mainClock.position;
    mainClock.deltaTicks = double(mainClock.delta) * kTwoPowMinus32;
    mainClock.position = position;

    if (following) {
        mainClock.ticksPerBlock = followedTracker->GetTicksPerBlock();
        lastFollowedTicksPerBlock = mainClock.ticksPerBlock;
        everFollowed = true;
    } else if (source == kMidiClockExternal) {
        // Holds the last followed tempo after the external clock stops. If none was ever followed,
        // the value already in mainClock stays.
        if (everFollowed)
            mainClock.ticksPerBlock = lastFollowedTicksPerBlock;
    } else {
        mainClock.ticksPerBlock = double(slots[currentSlot].increment) * kTwoPowMinus32;
    }
    mainClock.tempoOctaves = midi_sync_manager::OctavesOf(mainClock.ticksPerBlock);

    for (int s = 0; s < kNumSlots; ++s) {
        // When an external clock rules, both slots mirror the main clock, so readers of either
        // slot run in step with it.
        if (following || source == kMidiClockExternal || s == currentSlot)
            slotClocks[s] = mainClock;
        else
            slotClocks[s].position += slotClocks[s].delta;
    }

    UpdateMeters();
}

void MidiSyncManager::UpdateMeters()
{
    const int32_t source = clockSource.load(std::memory_order_relaxed);
    SystemMeters* meters = context != nullptr ? context->GetSystemMeters() : nullptr;
    SystemPreferences* preferences = context != nullptr ? context->GetSystemPreferences() : nullptr;
    int32_t tempo = 0;
    int32_t usingExternal = 1;
    // Waiting for an external clock shows tempo 0 with the external indicator on. Otherwise the
    // meter holds hundredths of a BPM: 120.5 gives 12050, while 700 gives 70000, which wraps to
    // 4464.
    if (!(source == kMidiClockExternal && !following)) {
        // The meter keeps 16 bits: a faster clock wraps, through an integer, since a double
        // out of the range converts to no defined value.
        tempo = int32_t(uint16_t(int64_t(std::trunc(GetTempo(currentSlot) * 100.0 + 0.5))));
        usingExternal = following ? 1 : 0;
    }
    if (meters != nullptr)
        meters->GetCurrentTempo().StoreAccumulatorIfChanged(tempo);
    if (preferences != nullptr)
        preferences->GetUsingExtClock().StoreAccumulatorIfChanged(usingExternal);
    if (meters == nullptr)
        return;

    // Counts down before the quarter test, so a flash that ends in this block can be followed by a
    // new one at once.
    if (ledCountdown > 0 && --ledCountdown == 0)
        PostLed(false);
    // A tick lasts many blocks, about 16 at 120 BPM, so lastQuarterTick keeps one quarter from
    // firing repeatedly. Above 600 BPM quarters come less than 75 blocks apart: the countdown
    // restarts before it ends and the LED stays lit.
    if (tickCounter % kTicksPerQuarter == 0 && tickCounter != lastQuarterTick) {
        if (ledCountdown == 0)
            PostLed(true);
        lastQuarterTick = tickCounter;
        ledCountdown = kLedBlocks;
    }
}

void MidiSyncManager::PostLed(bool on)
{
    // Dereferences context and meters unchecked; UpdateMeters has already returned if there are no
    // meters.
    ReadOnlyBoolParameter* led = &context->GetSystemMeters()->GetTempoLed();
    const int32_t value = on ? 1 : 0;
    // Small enough for the closure to live inside the edit: nothing is allocated here.
    context->GetAudioThreadManager().PostEditTransaction(
        led, [led, value] { led->SetValue(IntValue(value), kChangeModeDirect); });
}

double GetSlotTempo(const EngineContext* context, int slot)
{
    const MidiSyncManager* sync = context != nullptr ? context->GetMidiSyncManager() : nullptr;
    return sync != nullptr ? sync->GetTempo(slot) : MidiSyncManager::kDefaultBpm;
}

float GetSlotTempoHundredths(const EngineContext* context, int slot)
{
    return float(GetSlotTempo(context, slot) * 100.0);
}

int64_t GetSlotTimingValue(const EngineContext* context, int slot)
{
    const MidiSyncManager* sync = context != nullptr ? context->GetMidiSyncManager() : nullptr;
    // The fallback is the nominal 120 BPM step, 274877907, whereas a sync manager reports the
    // advance its last block really made, which is 0 before the first Update.
    return sync != nullptr ? sync->GetTimingValue(slot)
                           : MidiSyncManager::IncrementOf(float(MidiSyncManager::kDefaultBpm));
}

} // namespace Corvane
