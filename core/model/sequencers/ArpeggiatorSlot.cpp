/*
 * Feeds one arpeggiator runtime from incoming MIDI and engine time, and sends the notes it
 * generates to a target. ProcessMidiEvent updates the slot's own channel values first, then gives
 * keys to the runtime or holds releases back while a pedal is down; its result says whether the
 * target gets the message as well. ProcessSubRate copies the modulated parameters into the
 * runtime's pending settings and turns tempo into ticks, and the runtime answers through the
 * NoteOn and NoteOff callbacks. Activate must run before the enable switch can start the runtime,
 * since ProcessSubRate only starts or stops it while the slot is active.
 */
#include "ArpeggiatorSlot.h"

#include <algorithm>
#include <cmath>

#include "EngineCallQueue.h"
#include "EngineContext.h"
#include "MidiStatus.h"
#include "MidiSyncManager.h"
#include "Performance.h"
#include "SequencerDescriptors.h"
#include "SharedDescriptors.h"

namespace Corvane {

namespace {

// Both bounds are inclusive. Callers clamp before narrowing to 8-bit or 16-bit settings, where a
// larger value would wrap.
int32_t ClampArpValue(int32_t value, int32_t bottom, int32_t top)
{
    return value < bottom ? bottom : (value > top ? top : value);
}

} // namespace

// ---- ArpeggiatorScanZoneParams ------------------------------------------------------

ArpeggiatorScanZoneParams::ArpeggiatorScanZoneParams() : ServerObject("Scan Zone")
{
    AddParameter(&keyBottom, "Key Bottom", &StandardMidiKeyDescriptor, IntValue(0), 1);
    AddParameter(&keyTop, "Key Top", &StandardMidiKeyDescriptor, IntValue(127), 1);
    AddParameter(&velocityBottom, "Velocity Bottom", &ArpVelocityDescriptor, IntValue(0), 1);
    AddParameter(&velocityTop, "Velocity Top", &ArpVelocityDescriptor, IntValue(127), 1);
}

// The notice goes out while the parameters still exist; member destructors run only after this
// body.
ArpeggiatorScanZoneParams::~ArpeggiatorScanZoneParams()
{
    NotifyDeletedOnce();
}

void ArpeggiatorScanZoneParams::WriteToMessage(TavuProtocolMessage::ArpeggiatorScanZoneParams& message) const
{
    IntParameter::WriteToMessage(keyBottom, *message.mutable_scan_zone_key_bottom());
    IntParameter::WriteToMessage(keyTop, *message.mutable_scan_zone_key_top());
    // The velocity bounds travel through FloatParameter and the key bounds through IntParameter,
    // so a bound must use the same class here and in ReadFromMessage.
    FloatParameter::WriteToMessage(velocityBottom, *message.mutable_scan_zone_velocity_bottom());
    FloatParameter::WriteToMessage(velocityTop, *message.mutable_scan_zone_velocity_top());
}

void ArpeggiatorScanZoneParams::ReadFromMessage(const TavuProtocolMessage::ArpeggiatorScanZoneParams& message)
{
    IntParameter::ReadFromMessage(keyBottom, message.scan_zone_key_bottom());
    IntParameter::ReadFromMessage(keyTop, message.scan_zone_key_top());
    FloatParameter::ReadFromMessage(velocityBottom, message.scan_zone_velocity_bottom());
    FloatParameter::ReadFromMessage(velocityTop, message.scan_zone_velocity_top());
}

// ---- ArpeggiatorSlot ----------------------------------------------------------------

ArpeggiatorSlot::ArpeggiatorSlotChannelValues::ArpeggiatorSlotChannelValues(EngineContext* context,
                                                                            const ArpeggiatorSlot& owner)
    : ChannelValues(context, 0), slot(owner)
{
}

// Found through the slot's ancestors at each call, so nothing is cached when the slot moves to
// another parent. Callers must allow for null, as TempoSlotIndex does.
Performance* ArpeggiatorSlot::ArpeggiatorSlotChannelValues::GetPerformance() const
{
    return Performance::FindParentPerformance(&slot);
}

// ChannelContext reads target while channelValues is being built, so target has to be declared
// ahead of channelValues in the class. startActive may be null, which leaves the slot inactive
// until Activate is called.
ArpeggiatorSlot::ArpeggiatorSlot(ArpeggiatorTarget* owner, const uint8_t* startActive)
    : StorableServerObject("Arpeggiator"), target(owner), channelValues(ChannelContext(), *this)
{
    AddParameter(&enable, "Enable", &BoolNonModulatableDescriptor, IntValue(0), 1);
    AddParameter(&sort, "Sort", &BoolModulatableDescriptor, IntValue(1), 1);
    AddParameter(&latch, "Latch", &BoolModulatableDescriptor, IntValue(0), 1);
    AddParameter(&syncNotes, "Sync Notes", &BoolModulatableDescriptor, IntValue(1), 1);
    AddParameter(&keyboard, "Keyboard", &BoolModulatableDescriptor, IntValue(0), 1);
    AddParameter(&gate, "Gate", &PercentUnsignedModulatableDescriptor, IntValue(80), 1);
    AddParameter(&velocity, "Velocity", &ArpVelocityDescriptor, IntValue(127), 1);
    AddParameter(&useKeyVelocity, "Use Key Velocity", &BoolNonModulatableDescriptor, IntValue(1), 1);
    AddParameter(&swing, "Swing", &PercentSignedModulatableDescriptor, IntValue(0), 1);
    AddParameter(&octave, "Octave", &ArpOctaveDescriptor, IntValue(0), 1);
    AddParameter(&resolution, "Resolution", &ArpResolutionDescriptor, IntValue(3), 1);
    AddParameter(&stepLengthModulation, "Step Length Modulation", &ArpStepModDescriptor, IntValue(0), 1);
    AddParameter(&mode, "Mode", &ArpModeDescriptor, IntValue(0), 1);
    AddChild(&scanZone);
    useKeyVelocity.SetEnabled(false);
    stepLengthModulation.SetEnabled(false);
    runtime.SetOwner(this);
    runtime.SetTicksPerQuarter(kTicksPerQuarter);
    // Reserved up front so that deferring a note-off during MIDI processing does not allocate;
    // DeferNoteOff keeps the list within this capacity.
    deferred.reserve(kDeferredCapacity);
    if (startActive != nullptr && *startActive != 0)
        Activate();
}

ArpeggiatorSlot::~ArpeggiatorSlot()
{
    NotifyDeletedOnce();
}

EngineContext* ArpeggiatorSlot::ChannelContext() const
{
    const ChannelValues* source = target != nullptr ? target->GetSourceChannelValues() : nullptr;
    return source != nullptr ? source->GetEngineContext() : nullptr;
}

// Prefers the context this object is attached to and falls back on the one channelValues received
// at construction. The result is null when neither exists.
EngineContext* ArpeggiatorSlot::GetEngineContext() const
{
    if (EngineContext* context = GetContext())
        return context;
    return channelValues.GetEngineContext();
}

// A slot outside any performance uses tempo slot 0.
int32_t ArpeggiatorSlot::TempoSlotIndex() const
{
    const Performance* performance = Performance::FindParentPerformance(this);
    return performance != nullptr ? performance->GetSlotIndex() : 0;
}

// Lowers the index in proportion to the modulation, where 64 takes off the full index, and keeps
// it odd or even as it was. Index 6 with modulation 32 gives 6 - 3 = 3, then 2; index 5 gives 5 -
// 2 = 3 and stays 3. Strong modulation can go below zero and ends at 0, even for an odd index: 5
// with 127 gives 5 - 9 = -4, then -3, then 0. Zero or negative modulation changes nothing.
int32_t ArpeggiatorSlot::ModulatedResolution(int32_t index, int32_t modulation)
{
    const int32_t r = ClampArpValue(index, 0, 7);
    if (modulation <= 0)
        return r;
    int32_t shortened = r - ((r * modulation) >> 6);
    shortened = (r & 1) != 0 ? (shortened | 1) : (shortened & ~1);
    return std::min(ClampArpValue(shortened, 0, 7), 7);
}

void ArpeggiatorSlot::ProcessSubRate() noexcept
{
    // A disabled slot is skipped only once its runtime has stopped, so the block after switching
    // off still gets through to Stop below.
    const bool enabled = enable.GetStoredValue() != 0;
    if (!enabled && !runtime.IsRunning())
        return;
    channelValues.UpdateSmoothing();
    if (active != 0) {
        if (enabled)
            runtime.Start();
        else
            runtime.Stop();
    }
    // Octave and mode are missing from this copy because OnChildValueChanged delivers them. The
    // other settings are refreshed in each processed block, using the first modulated value.
    const ModulationSourceData* data = &channelValues;
    ArpSettings& settings = runtime.GetPendingSettings();
    settings.sort = sort.GetModulatedValue(data)[0] != 0 ? 1 : 0;
    settings.latch = latch.GetModulatedValue(data)[0] != 0 ? 1 : 0;
    // The sense is inverted: Sync Notes off sets keyRestart, Sync Notes on clears it.
    settings.keyRestart = syncNotes.GetModulatedValue(data)[0] == 0 ? 1 : 0;
    settings.keyboard = keyboard.GetModulatedValue(data)[0] != 0 ? 1 : 0;
    settings.gate = uint8_t(ClampArpValue(gate.GetModulatedValue(data)[0], 0, 100));
    // Bit 7 of the setting selects the held key's own velocity, so the limit of 127 guarantees
    // that a fixed velocity is not taken for that flag.
    if (useKeyVelocity.GetStoredValue() == 0)
        settings.velocity = uint8_t(ClampArpValue(velocity.GetModulatedValue(data)[0], 0, 127));
    settings.swing = int8_t(ClampArpValue(swing.GetModulatedValue(data)[0], -100, 100));
    settings.keyBottom = uint8_t(ClampArpValue(scanZone.GetKeyBottom().GetModulatedValue(data)[0], 0, 127));
    settings.keyTop = uint8_t(ClampArpValue(scanZone.GetKeyTop().GetModulatedValue(data)[0], 0, 127));
    settings.velocityBottom = uint8_t(ClampArpValue(scanZone.GetVelocityBottom().GetModulatedValue(data)[0], 0, 127));
    settings.velocityTop = uint8_t(ClampArpValue(scanZone.GetVelocityTop().GetModulatedValue(data)[0], 0, 127));
    settings.changed = 1;
    settings.resolution =
        ModulatedResolution(resolution.GetModulatedValue(data)[0], stepLengthModulation.GetModulatedValue(data)[0]);

    // MIDI clocks per block in 32.32 fixed point, at 20 ticks per clock.
    const int64_t increment = GetSlotTimingValue(GetEngineContext(), TempoSlotIndex());
    // One clock is 2^32 in the increment and must add 20 ticks; 20 / 2^32 is the same as 10 /
    // 2^31.
    tickAccumulator += double(increment) * 10.0 / 2147483648.0;
    // The runtime is called only when time has passed the next due event. With 120.4 ticks
    // gathered and 120 awaited, it gets 120 and the 0.4 stays in the accumulator, so rounding does
    // not build up into drift.
    if (tickAccumulator > double(ticksUntilNextEvent)) {
        const double whole = std::floor(tickAccumulator);
        tickAccumulator -= whole;
        ticksUntilNextEvent = runtime.Tick(uint32_t(whole));
        if (clockDelay != 0.0) {
            // A synchronised start pushes the accumulator back, usually below zero, so the
            // following events come later by that much. A delay of 1.5 clocks takes off 30 ticks.
            // It is cleared at once so that it applies to a single start.
            tickAccumulator -= clockDelay * kTicksPerMidiClock;
            clockDelay = 0.0;
        }
    }
}

// Returns true when the target should also receive the message. The channel values see it first
// because HandleSostenuto reads the held notes from them.
bool ArpeggiatorSlot::ProcessMidiEvent(const MidiMessage& message) noexcept
{
    channelValues.ProcessMidiMessage(message);
    const uint8_t status = message.GetStatus() & 0xF0;
    const uint8_t key = message.GetData1() & 0x7F;
    const uint8_t value = message.GetData2();
    if (status == MidiStatus::kNoteOn && value > 0) {
        bool trigger = false;
        double delay = 0.0;
        const bool pass = runtime.NoteOn(key, value, TempoSlotIndex(), trigger, delay);
        // Kept until the next Tick call in ProcessSubRate uses it; a note without a delay leaves
        // an earlier one waiting.
        if (delay != 0.0)
            clockDelay = delay;
        // A restarted pattern drops the time gathered so far, so the runtime is called as soon as
        // the accumulator rises above zero instead of waiting for the old due time.
        if (trigger) {
            ticksUntilNextEvent = 0;
            tickAccumulator = 0.0;
        }
        if (damperDown != 0) {
            // Lifting the pedal must not end the note struck again.
            const auto entry = std::find_if(deferred.begin(), deferred.end(),
                                            [key](const std::pair<int32_t, int32_t>& e) { return e.first == key; });
            if (entry != deferred.end())
                deferred.erase(entry);
        }
        return pass;
    }
    // A note-on reaches this line only with velocity 0, which MIDI defines as a note-off; it gets
    // release velocity 64.
    if (status == MidiStatus::kNoteOff || status == MidiStatus::kNoteOn) {
        const int32_t release = status == MidiStatus::kNoteOff ? value : 64;
        // While a pedal holds the key, the runtime must go on treating it as held, so its release
        // is stored. The target sees the release now only if the runtime is stopped.
        if (sostenutoKeys.test(key) || damperDown != 0) {
            DeferNoteOff(key, release);
            return !runtime.IsRunning();
        }
        return runtime.NoteOff(key, uint8_t(release));
    }
    // For a control change, the first data byte, held in key, is the controller number.
    if (status == MidiStatus::kControlChange) {
        if (key == ChannelValuesBase::kDamperController)
            return HandleDamper(value);
        if (key == kSostenutoController)
            return HandleSostenuto(value);
    }
    return true;
}

// Acts only on a change between up and down; further values on the same side are just passed or
// withheld according to whether the runtime runs. A press is withheld while it runs, because the
// pedal then works on the arpeggiator's held keys.
bool ArpeggiatorSlot::HandleDamper(uint8_t value)
{
    const uint8_t down = value >= ChannelValuesBase::kDamperDownFrom ? 1 : 0;
    const bool running = runtime.IsRunning();
    if (down == damperDown)
        return !running;
    damperDown = down;
    if (down != 0) {
        if (running)
            return false;
        damperPassedWhileStopped = 1;
        return true;
    }
    ReleaseDeferredNoteOffs();
    // If the target saw the press, it must also see the lift, even when the runtime has started in
    // between; otherwise its damper would stay down.
    if (damperPassedWhileStopped != 0) {
        damperPassedWhileStopped = 0;
        return true;
    }
    return !runtime.IsRunning();
}

// Captures keys at the moment of the press: those held then, or all of them if the damper is down.
// Keys struck later are not captured when the damper was up.
bool ArpeggiatorSlot::HandleSostenuto(uint8_t value)
{
    const uint8_t down = value >= kSostenutoDownFrom ? 1 : 0;
    const bool running = runtime.IsRunning();
    if (down == sostenutoDown)
        return !running;
    sostenutoDown = down;
    if (down != 0) {
        if (!running)
            sostenutoPassedWhileStopped = 1;
        if (damperDown != 0) {
            sostenutoKeys.set();
        } else {
            sostenutoKeys.reset();
            for (uint8_t held : channelValues.GetHeldNotes())
                sostenutoKeys.set(held & 0x7F);
        }
        return !running;
    }
    sostenutoKeys.reset();
    // With the damper still down, the stored releases wait for HandleDamper to send them.
    if (damperDown == 0)
        ReleaseDeferredNoteOffs();
    // As with the damper, a press that reached the target is matched by its lift, whatever the
    // runtime does meanwhile.
    if (sostenutoPassedWhileStopped != 0) {
        sostenutoPassedWhileStopped = 0;
        return true;
    }
    return !runtime.IsRunning();
}

// A full list gives up its oldest entry by releasing it rather than dropping it, so that note
// still ends.
void ArpeggiatorSlot::DeferNoteOff(int32_t key, int32_t release)
{
    if (deferred.size() >= kDeferredCapacity) {
        ReleaseDeferredNoteOff(deferred.front());
        deferred.erase(deferred.begin());
    }
    deferred.emplace_back(key, release);
}

// The release goes both to the runtime, which may hold the key, and to the target, which may be
// sounding it directly. The runtime's answer about passing the key on is not used.
void ArpeggiatorSlot::ReleaseDeferredNoteOff(const std::pair<int32_t, int32_t>& entry)
{
    runtime.NoteOff(uint8_t(entry.first), uint8_t(std::min(entry.second, 127)));
    SendToTarget(MidiStatus::kNoteOff, entry.first, entry.second);
}

// Releases run from the newest entry to the oldest, and the list is emptied only after all are
// sent.
void ArpeggiatorSlot::ReleaseDeferredNoteOffs()
{
    for (auto entry = deferred.rbegin(); entry != deferred.rend(); ++entry)
        ReleaseDeferredNoteOff(*entry);
    deferred.clear();
}

void ArpeggiatorSlot::SendToTarget(uint8_t status, int32_t key, int32_t noteVelocity)
{
    if (target == nullptr)
        return;
    // Data bytes must keep bit 7 clear, hence the key mask and the cap at 127.
    const uint8_t bytes[3] = {status, uint8_t(key & 0x7F), uint8_t(std::min(noteVelocity, 127))};
    target->HandleArpeggiatorMessage(MidiMessage(bytes, 3));
}

// Called by the runtime for notes it starts. They go straight to the target, not through
// ProcessMidiEvent, so this path does not enter them as held keys.
void ArpeggiatorSlot::NoteOn(int32_t key, int32_t noteVelocity)
{
    SendToTarget(MidiStatus::kNoteOn, key, noteVelocity);
}

void ArpeggiatorSlot::NoteOff(int32_t key, int32_t noteVelocity)
{
    SendToTarget(MidiStatus::kNoteOff, key, noteVelocity);
}

// Stored releases are discarded here without being sent. The active flag is left alone, so an
// active and enabled slot starts again at the next ProcessSubRate.
void ArpeggiatorSlot::ResetSlotState()
{
    runtime.Stop();
    channelValues.CopyStateFrom(ChannelValuesPrototype::GetInstance());
    sostenutoKeys.reset();
    deferred.clear();
    damperDown = 0;
    sostenutoDown = 0;
    damperPassedWhileStopped = 0;
    sostenutoPassedWhileStopped = 0;
}

void ArpeggiatorSlot::ClearPolyPressure()
{
    channelValues.ClearPolyPressure();
}

void ArpeggiatorSlot::ResetNotesAndTiming()
{
    runtime.ClearNotes(true, true);
    runtime.SetTicksPerQuarter(kTicksPerQuarter);
    channelValues.ResetNoteState();
}

// Differs from ResetNotesAndTiming in asking the engine to keep its step length while its timing
// is reset.
void ArpeggiatorSlot::ResetNotes()
{
    runtime.ClearNotes(true, true);
    runtime.ResetEngineTiming(kTicksPerQuarter, true);
    channelValues.ResetNoteState();
}

// The channel values must be filled before the pedal states are read from them. Without a source
// they come from the prototype.
void ArpeggiatorSlot::Activate()
{
    active = 1;
    tickAccumulator = 0.0;
    ticksUntilNextEvent = 0;
    const ChannelValues* source = target != nullptr ? target->GetSourceChannelValues() : nullptr;
    if (source != nullptr)
        channelValues.SetReceiveFlags(target->GetChannelFlags(), *source);
    else
        channelValues.CopyStateFrom(ChannelValuesPrototype::GetInstance());
    sostenutoKeys.reset();
    damperDown = channelValues.IsDamperDown() ? 1 : 0;
    sostenutoDown = channelValues.GetController(kSostenutoController).value >= kSostenutoDownFrom ? 1 : 0;
    // A pedal already down at activation counts as one the target has seen, so its later lift is
    // passed on.
    damperPassedWhileStopped = damperDown;
    sostenutoPassedWhileStopped = sostenutoDown;
    deferred.clear();
    if (enable.GetStoredValue() != 0)
        runtime.Start();
}

void ArpeggiatorSlot::Deactivate()
{
    if (active == 0)
        return;
    runtime.Stop();
    active = 0;
}

// Without a source the present values stay as they are, whereas Activate falls back on the
// prototype.
void ArpeggiatorSlot::RefreshChannelMapping()
{
    if (const ChannelValues* source = target != nullptr ? target->GetSourceChannelValues() : nullptr)
        channelValues.UpdateReceiveFlags(target->GetChannelFlags(), *source);
}

// Judged from the channel values alone: no held key and both pedals up. The runtime's own sounding
// or latched notes are not considered.
bool ArpeggiatorSlot::IsIdle() const
{
    return channelValues.GetHeldNotes().empty() && !channelValues.IsDamperDown()
           && channelValues.GetController(kSostenutoController).value < kSostenutoDownFrom;
}

void ArpeggiatorSlot::OnChildValueChanged(Object* child, int changeMode)
{
    StorableServerObject::OnChildValueChanged(child, changeMode);
    if (child != &octave && child != &mode)
        return;
    const bool isOctave = child == &octave;
    const int32_t value = isOctave ? octave.GetStoredValue() : mode.GetStoredValue();
    // The value is captured by copy, so the engine call applies the value read at this change
    // without touching the parameter again. Mode is limited to 0 to 4, which leaves the pattern
    // modes out of reach from here.
    const auto apply = [this, isOctave, value] {
        if (isOctave)
            runtime.SetPendingOctave(ClampArpValue(value, 0, 3));
        else
            runtime.SetMode(uint16_t(ClampArpValue(value, 0, 4)));
    };
    // The runtime reads both only on the engine side.
    RunOnEngine(GetEngineContext(), apply);
}

void ArpeggiatorSlot::WriteToMessage(TavuProtocolMessage::Arpeggiator& message) const
{
    IntParameter::WriteToMessage(enable, *message.mutable_on_off());
    IntParameter::WriteToMessage(sort, *message.mutable_sort());
    IntParameter::WriteToMessage(latch, *message.mutable_latch());
    IntParameter::WriteToMessage(syncNotes, *message.mutable_sync_notes());
    IntParameter::WriteToMessage(keyboard, *message.mutable_keyboard());
    FloatParameter::WriteToMessage(gate, *message.mutable_gate_percent());
    FloatParameter::WriteToMessage(velocity, *message.mutable_velocity());
    IntParameter::WriteToMessage(useKeyVelocity, *message.mutable_velocity_use_key());
    FloatParameter::WriteToMessage(swing, *message.mutable_swing());
    IntParameter::WriteToMessage(octave, *message.mutable_octave());
    // Resolution is saved only in this field; ReadFromMessage falls back on the older one when it
    // is absent.
    IntParameter::WriteToMessage(resolution, *message.mutable_tempo_resolution());
    IntParameter::WriteToMessage(mode, *message.mutable_mode());
    scanZone.WriteToMessage(*message.mutable_scan_zone_params());
    FloatParameter::WriteToMessage(stepLengthModulation, *message.mutable_step_length_mod());
}

void ArpeggiatorSlot::ReadFromMessage(const TavuProtocolMessage::Arpeggiator& message)
{
    const bool isDefault = &message == &TavuProtocolMessage::Arpeggiator::default_instance();
    IntParameter::ReadFromMessage(enable, message.on_off());
    IntParameter::ReadFromMessage(sort, message.sort());
    IntParameter::ReadFromMessage(latch, message.latch());
    // A message without this field must leave Sync Notes on, its default, and must also clear any
    // modulation left from the previous state.
    if (isDefault || !message.has_sync_notes()) {
        syncNotes.SetValue(IntValue(1), kChangeModeDirect);
        syncNotes.ReadModulationList(TavuProtocolMessage::ModulationList());
    } else {
        IntParameter::ReadFromMessage(syncNotes, message.sync_notes());
    }
    IntParameter::ReadFromMessage(keyboard, message.keyboard());
    FloatParameter::ReadFromMessage(gate, message.gate_percent());
    FloatParameter::ReadFromMessage(velocity, message.velocity());
    IntParameter::ReadFromMessage(useKeyVelocity, message.velocity_use_key());
    FloatParameter::ReadFromMessage(swing, message.swing());
    IntParameter::ReadFromMessage(octave, message.octave());
    if (isDefault || !message.has_tempo_resolution()) {
        // The older field counts the same eight resolutions as indexes.
        IntParameter::ReadFromMessage(resolution, message.resolution());
        // Set after the read above, which would otherwise overwrite it. Out-of-range indexes are
        // limited, so a stored 9 becomes 7.
        resolution.SetValue(IntValue(ClampArpValue(message.resolution().value(), 0, 7)), kChangeModeDirect);
    } else {
        IntParameter::ReadFromMessage(resolution, message.tempo_resolution());
    }
    IntParameter::ReadFromMessage(mode, message.mode());
    scanZone.ReadFromMessage(message.scan_zone_params());
    FloatParameter::ReadFromMessage(stepLengthModulation, message.step_length_mod());
}

} // namespace Corvane
