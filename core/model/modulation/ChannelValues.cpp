/*
 * Turns a channel's incoming MIDI into held notes, controller values, smoothed quantities and gate
 * and trigger flags. Messages pass the receive flags first and then set lists, targets and flags
 * at once; UpdateSmoothing, meant to run once per period, moves the current values and runs the
 * two countdowns that raise flags later. Block stamps link the two sides of the gate: ClearGate
 * records when it changed, and RetriggerGate compares that with the stamp of a new note.
 * Controller resets and switched-off receive flags take their state from one shared prototype,
 * which is filled from the descriptor table.
 */
#include "ChannelValues.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "EngineContext.h"
#include "MidiMessage.h"
#include "MidiStatus.h"
#include "descriptors/ControlChangeDescriptorTable.h"

namespace Corvane {

namespace {
constexpr uint8_t kResetAllControllers = 121;
constexpr uint8_t kReleaseVelocityOfNoteOnZero = 64;
// The index is the lane number. The array is one shorter than the lanes because the last lane has
// no controller, so loops over it must stop before that lane.
constexpr int kLaneControllers[ChannelValuesBase::kNumSmoothedLanes - 1] = {1, 16, 17};

// Shares of the remaining distance covered in one period. The fast one leaves a quarter: a jump of
// 100 is 25 short after one UpdateSmoothing call and 6.25 short after two. The slow one has about
// half the way left after 21 calls.
constexpr float kSlowCoefficient = 0.031744f;
constexpr float kMediumCoefficient = 0.1719f;
constexpr float kFastCoefficient = 0.75f;

// Both limits are inclusive. With the pressure limits 2 and 6, a distance of 6 is still medium and
// 7 is fast.
float CoefficientFor(float distance, float slowUpTo, float mediumUpTo)
{
    if (distance <= slowUpTo)
        return kSlowCoefficient;
    if (distance <= mediumUpTo)
        return kMediumCoefficient;
    return kFastCoefficient;
}

int LaneOfController(int controller)
{
    for (int lane = 0; lane < ChannelValuesBase::kNumSmoothedLanes - 1; ++lane)
        if (kLaneControllers[lane] == controller)
            return lane;
    return -1;
}

// Read without the mutex once the prototype exists; the mutex only keeps two first callers from
// building two.
std::atomic<ChannelValuesPrototype*> prototypeInstance{nullptr};
std::mutex prototypeCreation;
} // namespace

float ChannelValuesBase::PitchBendCoefficient(float distance) noexcept
{
    return CoefficientFor(distance, 0.1f, 0.2f);
}

float ChannelValuesBase::PressureCoefficient(float distance) noexcept
{
    return CoefficientFor(distance, 2.0f, 6.0f);
}

float ChannelValuesBase::ControllerCoefficient(float distance) noexcept
{
    return CoefficientFor(distance, 2.0f, 3.0f);
}

ChannelValuesBase::ChannelValuesBase()
{
    // Together with the size check on note-on this keeps push_back from ever reallocating.
    heldNotes.reserve(kHeldNoteCapacity);
}

// The damper has its own switch, apart from the other controllers. Notes pass even with both flags
// off, so note-ons and note-offs stay paired when the flags change.
bool ChannelValuesBase::IsMessageReceived(const ReceiveFlags& flags, const MidiMessage& message) noexcept
{
    switch (MidiStatus::KindOf(message.GetStatus())) {
    case MidiStatus::kControlChange:
        return message.GetData1() == kDamperController ? flags.damper : flags.controllers;
    case MidiStatus::kPolyPressure:
    case MidiStatus::kChannelPressure:
    case MidiStatus::kPitchBend:
        return flags.controllers;
    default:
        return true;
    }
}

// Leaves current alone; the value only starts to move at the next UpdateSmoothing.
void ChannelValuesBase::SetTarget(Smoothed& smoothed, float target, float coefficient) noexcept
{
    smoothed.coefficient = coefficient;
    smoothed.target = target;
}

// Moves the smoothed key pressure to the newest held key. It jumps instead of gliding, since a
// glide would blend the pressures of two different keys. With no note held the previous key stays
// in force.
void ChannelValuesBase::FollowLastHeldNoteForPressure() noexcept
{
    if (heldNotes.empty() || heldNotes.back() == lastPressureKey)
        return;
    lastPressureKey = heldNotes.back();
    const float pressure = float(polyPressure[lastPressureKey]);
    lastKeyPressure.target = pressure;
    lastKeyPressure.current = pressure;
    lastKeyPressure.coefficient = 1.0f;
}

void ChannelValuesBase::ProcessMidiMessage(uint32_t stamp, const MidiMessage& message)
{
    if (!IsMessageReceived(GetReceiveFlags(), message))
        return;
    // Masked because it indexes the 128-entry arrays; data2 is only stored as a value.
    const uint8_t data1 = message.GetData1() & 0x7F;
    const uint8_t data2 = message.GetData2();
    const uint8_t kind = MidiStatus::KindOf(message.GetStatus());

    if (kind == MidiStatus::kNoteOn && data2 > 0) {
        if (heldNotes.size() >= kHeldNoteCapacity)
            heldNotes.erase(heldNotes.begin());
        heldNotes.push_back(data1);
        lastNote = data1;
        lastVelocity = data2;
        FollowLastHeldNoteForPressure();
        RetriggerGate(stamp);
        noteOnTriggerPlusDamper = false;
        return;
    }
    if (kind == MidiStatus::kNoteOff || kind == MidiStatus::kNoteOn) {
        // A key struck twice is listed twice, and one release removes only the older entry, so the
        // gate stays up until the list is empty.
        auto held = std::find(heldNotes.begin(), heldNotes.end(), data1);
        if (held != heldNotes.end())
            heldNotes.erase(held);
        lastReleaseVelocity = kind == MidiStatus::kNoteOff ? data2 : kReleaseVelocityOfNoteOnZero;
        FollowLastHeldNoteForPressure();
        if (heldNotes.empty())
            ClearGate(stamp);
        return;
    }
    switch (kind) {
    case MidiStatus::kPitchBend: {
        const int32_t v = int32_t(data2 & 0x7F) * 128 + data1;
        // Up to the centre the steps are 1/8192, above it 1/8191, so both ends reach 1.
        const float bend = v <= 8192 ? float(v - 8192) * (1.0f / 8192.0f) : float(v - 8192) * 0.00012208521f;
        // The distance is taken from the previous target, not from the current value, so the
        // coefficient depends on the step between messages and not on how far the glide has come.
        // From 0 to 0.15 gives the medium one.
        SetTarget(pitchBend, bend, PitchBendCoefficient(std::fabs(bend - pitchBend.target)));
        break;
    }
    case MidiStatus::kChannelPressure: {
        const float pressure = float(data1);
        SetTarget(channelPressure, pressure, PressureCoefficient(std::fabs(pressure - channelPressure.target)));
        break;
    }
    case MidiStatus::kPolyPressure:
        polyPressure[data1] = data2;
        // Pressure on other keys is only stored; FollowLastHeldNoteForPressure picks it up when
        // such a key becomes the newest held one.
        if (data1 == lastPressureKey) {
            const float pressure = float(data2);
            SetTarget(lastKeyPressure, pressure, PressureCoefficient(std::fabs(pressure - lastKeyPressure.target)));
        }
        break;
    case MidiStatus::kControlChange: {
        controllers[data1].value = data2;
        controllers[data1].received = true;
        const int lane = LaneOfController(data1);
        if (lane >= 0) {
            const float value = float(data2);
            Smoothed& smoothed = lanes[size_t(lane)];
            SetTarget(smoothed, value, ControllerCoefficient(std::fabs(value - smoothed.target)));
        } else if (data1 == kDamperController) {
            // Pedal values from 80 up leave the flags alone until ClearGate reads the pedal. If
            // the last key is released with the pedal at 100, gate falls and gatePlusDamper stays
            // up; a later pedal value of 40 drops it here.
            if (data2 < kDamperDownFrom)
                UpdateGate(stamp);
        } else if (data1 == kResetAllControllers) {
            // This replaces the damper value too, so the gate must be worked out again afterwards.
            // Held notes are untouched.
            CopyControllerState(ChannelValuesPrototype::GetInstance());
            UpdateGate(stamp);
        }
        break;
    }
    default:
        break;
    }
}

// While a key is held the gate does not depend on the pedal, so there is nothing to do.
void ChannelValuesBase::UpdateGate(uint32_t stamp) noexcept
{
    if (heldNotes.empty())
        ClearGate(stamp);
}

void ChannelValuesBase::ClearGate(uint32_t stamp) noexcept
{
    const bool oldGate = gate;
    const bool oldGatePlusDamper = gatePlusDamper;
    gate = false;
    gatePlusDamper = IsDamperDown();
    // The stamp moves only when a flag really changed; a repeated call with the gate already low
    // must not make the next note look like one in the block of the fall.
    if (oldGate || gatePlusDamper != oldGatePlusDamper) {
        gateChangeStamp = stamp;
        regateCountdown = 0;
    }
    // A running countdown is left to finish: UpdateSmoothing then sets both trigger flags from the
    // notes and pedal of that moment.
    if (triggerCountdown != 0)
        return;
    noteOnTrigger = false;
    noteOnTriggerPlusDamper = IsDamperDown();
}

void ChannelValuesBase::RetriggerGate(uint32_t stamp) noexcept
{
    // A note in the block in which the gate fell keeps it low for two periods, so that
    // gate-driven modulators see a new edge.
    if (stamp == gateChangeStamp) {
        regateCountdown = kRegatePeriods;
    } else {
        gate = true;
        gatePlusDamper = true;
    }
    noteOnTrigger = false;
    triggerCountdown = kTriggerPeriods;
}

void ChannelValuesBase::UpdateSmoothing() noexcept
{
    for (int lane = 0; lane < kNumSmoothedLanes; ++lane) {
        Smoothed& smoothed = lanes[size_t(lane)];
        smoothed.current += (double(smoothed.target) - smoothed.current) * double(smoothed.coefficient);
        laneValues[size_t(lane)] = float(smoothed.current);
    }
    for (Smoothed* smoothed : {&pitchBend, &channelPressure, &lastKeyPressure})
        smoothed->current += (double(smoothed->target) - smoothed->current) * double(smoothed->coefficient);

    // The flags change on the call that brings the count to 0, the 16th after a note-on. A note
    // released sooner leaves noteOnTrigger low, while the pedal can still raise the other flag.
    if (triggerCountdown != 0 && --triggerCountdown == 0) {
        noteOnTrigger = !heldNotes.empty();
        noteOnTriggerPlusDamper = !heldNotes.empty() || IsDamperDown();
    }
    if (regateCountdown != 0 && --regateCountdown == 0) {
        gate = true;
        gatePlusDamper = true;
    }
}

void ChannelValuesBase::ResetState()
{
    const ControlChangeDescriptorTable& table = ControlChangeDescriptorTable::GetInstance();
    for (int i = 0; i < kNumControllers; ++i)
        controllers[size_t(i)] = {table.GetEntry(uint32_t(i)).defaultValue, false};
    // Needs the controller defaults set just above. Coefficient 1 with current equal to target
    // means nothing glides after a reset.
    for (int lane = 0; lane < kNumSmoothedLanes; ++lane) {
        const float value =
            lane < kNumSmoothedLanes - 1 ? float(controllers[size_t(kLaneControllers[lane])].value) : 0.0f;
        lanes[size_t(lane)] = {value, 1.0f, double(value)};
        laneValues[size_t(lane)] = value;
    }
    pitchBend = Smoothed();
    channelPressure = Smoothed();
    lastKeyPressure = Smoothed();
    polyPressure.fill(0);
    ResetNoteState();
}

// Reads the damper controller, so callers must have put the controller values in place first.
void ChannelValuesBase::ResetNoteState()
{
    heldNotes.clear();
    lastNote = 60;
    lastVelocity = 100;
    lastReleaseVelocity = 0;
    lastPressureKey = 60;
    gate = false;
    gatePlusDamper = IsDamperDown();
    noteOnTrigger = false;
    noteOnTriggerPlusDamper = IsDamperDown();
    triggerCountdown = 0;
    regateCountdown = 0;
    gateChangeStamp = 0;
}

// Takes the source's targets, not its values in mid-glide: a lane at 70 on its way to 90 is copied
// as a settled 90.
void ChannelValuesBase::CopyControllerState(const ChannelValuesBase& source)
{
    controllers = source.controllers;
    polyPressure = source.polyPressure;
    const auto take = [](Smoothed& own, const Smoothed& from) { own = {from.target, 1.0f, double(from.target)}; };
    for (int lane = 0; lane < kNumSmoothedLanes; ++lane) {
        take(lanes[size_t(lane)], source.lanes[size_t(lane)]);
        laneValues[size_t(lane)] = source.lanes[size_t(lane)].target;
    }
    take(pitchBend, source.pitchBend);
    take(channelPressure, source.channelPressure);
    take(lastKeyPressure, source.lastKeyPressure);
}

void ChannelValuesBase::CopyStateFrom(const ChannelValuesBase& source)
{
    CopyControllerState(source);
    ResetNoteState();
}

void ChannelValuesBase::SetReceiveFlags(const ReceiveFlags& flags, const ChannelValuesBase& source)
{
    receiveDamper = flags.damper;
    receiveControllers = flags.controllers;
    const ChannelValuesBase& prototype = ChannelValuesPrototype::GetInstance();
    CopyControllerState(flags.controllers ? source : prototype);
    // Must follow the full copy, which overwrites the damper according to the wrong switch.
    controllers[kDamperController] = (flags.damper ? source : prototype).controllers[kDamperController];
    ResetNoteState();
}

void ChannelValuesBase::UpdateReceiveFlags(const ReceiveFlags& flags, const ChannelValuesBase& source, uint32_t stamp)
{
    const ChannelValuesBase& prototype = ChannelValuesPrototype::GetInstance();
    const bool controllersChanged = flags.controllers != receiveControllers;
    const bool damperChanged = flags.damper != receiveDamper;
    receiveDamper = flags.damper;
    receiveControllers = flags.controllers;
    if (controllersChanged) {
        // Saved and put back because the copy covers all 128 controllers, while the damper follows
        // its own flag below.
        const Controller damper = controllers[kDamperController];
        CopyControllerState(flags.controllers ? source : prototype);
        controllers[kDamperController] = damper;
    }
    if (damperChanged) {
        controllers[kDamperController] = (flags.damper ? source : prototype).controllers[kDamperController];
        if (controllers[kDamperController].value < kDamperDownFrom)
            UpdateGate(stamp);
    }
}

ChannelValuesPrototype& ChannelValuesPrototype::GetInstance()
{
    if (ChannelValuesPrototype* existing = prototypeInstance.load())
        return *existing;
    std::lock_guard<std::mutex> lock(prototypeCreation);
    // Checked again under the lock, as another thread may have created it while this one waited.
    if (prototypeInstance.load() == nullptr)
        prototypeInstance.store(new ChannelValuesPrototype());
    return *prototypeInstance.load();
}

ChannelValuesPrototype::ChannelValuesPrototype()
{
    // Fills itself from the table; going through GetInstance here would try to lock the mutex its
    // creator already holds.
    ResetState();
}

ChannelValuesPrototype::~ChannelValuesPrototype()
{
    ChannelValuesPrototype* self = this;
    // Clears the pointer only if it still refers to this object; a later GetInstance would then
    // create a new one.
    prototypeInstance.compare_exchange_strong(self, nullptr);
}

ChannelValues::ChannelValues(EngineContext* engineContext, int32_t ownerTag, bool latchedValues)
    : context(engineContext), tag(ownerTag), latched(latchedValues)
{
    CopyStateFrom(ChannelValuesPrototype::GetInstance());
}

uint32_t ChannelValues::GetStamp() const noexcept
{
    // Without a context the stamp is 0, which equals gateChangeStamp after a reset, so note-ons
    // stamped here take the delayed path in RetriggerGate.
    return context != nullptr ? context->GetBlockCounter() : 0;
}

void ChannelValues::ProcessMidiMessage(const MidiMessage& message)
{
    ChannelValuesBase::ProcessMidiMessage(GetStamp(), message);
}

void ChannelValues::UpdateReceiveFlags(const ReceiveFlags& flags, const ChannelValuesBase& source)
{
    ChannelValuesBase::UpdateReceiveFlags(flags, source, GetStamp());
}

uint16_t EncodeUnitTo14Bit(double x)
{
    const double clamped = std::clamp(x, 0.0, 1.0);
    // Two slopes that meet at 8192. A single factor of 16384 would turn 1 into 16384, which needs
    // a 15th bit; here 0.75 gives 12287.5, rounded to 12288.
    const double scaled = clamped <= 0.5 ? clamped * 16384.0 : (clamped - 1.0) * 16382.0 + 16383.0;
    return uint16_t(std::lround(scaled));
}

void EncodeMidiControlValues(uint8_t* out)
{
    // The centre is 8192, or 64 * 128, so each low byte is 0 and each high byte 64. The low 7 bits
    // come first, and out must have room for 9 bytes.
    const uint16_t centre = EncodeUnitTo14Bit(0.5);
    out[0] = 0;
    out[1] = uint8_t(centre & 0x7F);
    out[2] = uint8_t(centre >> 7);
    out[3] = uint8_t(centre & 0x7F);
    out[4] = uint8_t(centre >> 7);
    for (int i = 5; i < 9; ++i)
        out[i] = 0;
}

} // namespace Corvane
