/*
 * Turns a modulation source into start events by comparing each new source value with the previous
 * one, which is held per lane in the caller's ModulatorTriggerState. ResetVoice or ResetLaneZero
 * seeds that state; a later detection reads the source, tests for a crossing and stores the value
 * for the next look. Seeding therefore comes before the first detection, and a second detection on
 * the same state with unchanged values has no crossing left to see. The sign of the threshold
 * picks the direction: zero or positive fires upward, negative fires downward.
 */
#include "ModulatorTrigger.h"

#include "ChannelValues.h"
#include "ModulationContext.h"
#include "SharedDescriptors.h"

namespace Corvane {

namespace {
// Minus one has every bit set, so ANDing a result with a mask lane keeps it whole or clears it.
constexpr int32_t kAllOnes = -1;
// Note number, velocity, exp. velocity and release velocity: at channel level they hold
// between notes, so the trigger looks at the held-note flag instead of a crossing.
constexpr int32_t kFirstNoteValueSource = 252;
constexpr int32_t kLastNoteValueSource = 255;

int32_t Mask(bool condition)
{
    return condition ? kAllOnes : 0;
}

bool IsNoteValueSource(int32_t id)
{
    return id >= kFirstNoteValueSource && id <= kLastNoteValueSource;
}

// A level test without history, inclusive at the threshold: 0.5 is met by 0.5 and above, -0.5 by
// -0.5 and below.
bool Level(float value, float threshold)
{
    return threshold >= 0.0f ? threshold <= value : value <= threshold;
}
} // namespace

void ModulatorTriggerState::Clear() noexcept
{
    fired.fill(0);
    lastValue.fill(0.0f);
    gate.fill(0);
}

void ModulatorTriggerState::ClearLane(int32_t lane) noexcept
{
    fired[size_t(lane)] = 0;
    lastValue[size_t(lane)] = 0.0f;
    gate[size_t(lane)] = 0;
}

void ModulatorTriggerState::CopyLane(int32_t destinationLane, int32_t sourceLane,
                                     const ModulatorTriggerState& source) noexcept
{
    const size_t d = size_t(destinationLane);
    const size_t s = size_t(sourceLane);
    fired[d] = Mask(source.fired[s] != 0);
    lastValue[d] = source.lastValue[s];
    gate[d] = Mask(source.gate[s] != 0);
}

ModulatorTrigger::ModulatorTrigger(ModulationContext* ownerContext, const char* name, bool withTriggerAtNoteOn)
    : StorableServerObject(name), context(ownerContext), source(ownerContext, -1)
{
    AddParameter(&enable, "Enable", &BoolNonModulatableDescriptor, IntValue(1), 1);
    source.AttachTo(*this, "Trigger Source");
    AddParameter(&thresholdParameter, "Trigger Threshold", &PercentSignedDescriptor, IntValue(kDefaultThreshold), 1);
    if (withTriggerAtNoteOn) {
        triggerAtNoteOn = std::make_unique<BoolParameter>();
        AddParameter(triggerAtNoteOn.get(), "Trigger At Note-On", &BoolNonModulatableDescriptor, IntValue(1), 1);
    }
    // First fill of the cached fraction; later edits reach it through OnChildValueChanged.
    UpdateThreshold();
}

ModulatorTrigger::~ModulatorTrigger()
{
    // The children are members, or owned by one, and members are destroyed before the base class,
    // so they are detached while both sides still exist.
    RemoveChildren(0, GetNumChildren(), false);
    NotifyDeletedOnce();
}

// Caches the stored value divided by the descriptor's maximum, so that detections load a single
// float: 50 of a maximum of 100 gives 0.5. A maximum of zero gives 0 instead of a division by
// zero. Relaxed order is enough because no other data is published through this value.
void ModulatorTrigger::UpdateThreshold()
{
    const int32_t maximum = thresholdParameter.GetParameterDescriptor()->GetMaximumInt();
    const float t = maximum != 0 ? float(thresholdParameter.GetStoredValue()) / float(maximum) : 0.0f;
    threshold.store(t, std::memory_order_relaxed);
}

void ModulatorTrigger::OnChildValueChanged(Object* child, int changeMode)
{
    StorableServerObject::OnChildValueChanged(child, changeMode);
    if (child == &thresholdParameter)
        UpdateThreshold();
}

int32_t ModulatorTrigger::ActiveSourceId() const noexcept
{
    return enable.GetStoredValue() != 0 ? source.GetSourceId() : 0;
}

void ModulatorTrigger::GetSourceValue(FourFloats& out, const ModulationSourceData* data) const noexcept
{
    // Zeroed first, so that each early exit below leaves zeros in the output.
    out.fill(0.0f);
    const int32_t id = ActiveSourceId();
    if (id == 0)
        return;
    // The selector's cached source is preferred; the context is searched by id only when there is
    // none.
    const ModulationSource* selected = source.GetCachedSource();
    if (selected == nullptr)
        selected = ModulationContext::FindSource(context, id);
    if (selected != nullptr)
        selected->GetValue(out, data, ModulationSource::OutputIndexOfId(id));
}

// Seeds the history with the present value, so a source already past the threshold does not count
// as a crossing. With a threshold of 0.5 and a source at 0.8, the lane fires only after the value
// has fallen back and passed 0.5 again.
void ModulatorTrigger::ResetVoice(const ModulationSourceData* data, ModulatorTriggerState& state,
                                  int32_t lane) const noexcept
{
    state.ClearLane(lane);
    FourFloats values;
    GetSourceValue(values, data);
    state.lastValue[size_t(lane)] = values[size_t(lane)];
}

// Clears all four lanes but seeds only lane 0, the one whose result LaneZeroTriggered answers.
void ModulatorTrigger::ResetLaneZero(const ModulationSourceData* data, ModulatorTriggerState& state) const noexcept
{
    state.Clear();
    FourFloats values;
    GetSourceValue(values, data);
    state.lastValue[0] = values[0];
}

bool ModulatorTrigger::IsTriggered(const ModulationSourceData* data, int32_t lane) const noexcept
{
    if (triggerAtNoteOn == nullptr || triggerAtNoteOn->GetStoredValue() != 0)
        return true;
    // An inactive source reads as zeros, and zero meets a threshold of 0, so without this exit the
    // lane would start on no source at all.
    if (ActiveSourceId() == 0)
        return false;
    FourFloats values;
    GetSourceValue(values, data);
    return Level(values[size_t(lane)], GetThreshold());
}

bool ModulatorTrigger::ChannelGate(const ModulationSourceData* data) const noexcept
{
    const ChannelValuesBase* channel = data != nullptr ? data->GetChannelValues() : nullptr;
    return channel != nullptr && channel->GetGate();
}

// Fires once per crossing: with a threshold of 0.5, going from 0.5 to 0.6 fires, and staying at
// 0.6 does not. Landing exactly on 0.5 from 0.4 waits, and the next rise above it fires. The fired
// flags in the state are not touched here, and without an active source the state stays as it was.
FourInts ModulatorTrigger::DetectTriggers(const ModulationSourceData* data, ModulatorTriggerState& state,
                                          const FourInts& laneMask) const noexcept
{
    FourInts result{};
    const int32_t id = ActiveSourceId();
    if (id == 0)
        return result;
    FourFloats v;
    GetSourceValue(v, data);
    const float t = GetThreshold();
    // Null data counts as channel level too, and is tested first so that it is not dereferenced.
    const bool channelLevel = data == nullptr || data->GetVoiceVector() == nullptr;
    if (channelLevel && IsNoteValueSource(id)) {
        const int32_t gate = Mask(ChannelGate(data));
        for (size_t lane = 0; lane < 4; ++lane) {
            // A change of the flag in either direction counts, provided the value meets the
            // threshold at that moment. The new flag is stored even when the level is not met, so
            // the same change is not looked at twice.
            result[lane] = Mask(gate != state.gate[lane] && Level(v[lane], t));
            state.gate[lane] = gate;
        }
    } else {
        for (size_t lane = 0; lane < 4; ++lane) {
            const float last = state.lastValue[lane];
            result[lane] = Mask(t >= 0.0f ? last <= t && v[lane] > t : last >= t && v[lane] < t);
        }
    }
    // History advances in masked-off lanes as well: a crossing there is consumed, not held back
    // until the mask opens.
    for (size_t lane = 0; lane < 4; ++lane) {
        state.lastValue[lane] = v[lane];
        result[lane] &= laneMask[lane];
    }
    return result;
}

bool ModulatorTrigger::LaneZeroTriggered(const ModulationSourceData* data, ModulatorTriggerState& state) const noexcept
{
    static constexpr FourInts kAllLanes{kAllOnes, kAllOnes, kAllOnes, kAllOnes};
    return DetectTriggers(data, state, kAllLanes)[0] != 0;
}

// Unlike DetectTriggers, this also marks the lane in the state's fired flags. It sets the flag but
// does not clear it on a tick without a crossing.
bool ModulatorTrigger::DetectTriggerLane(const ModulationSourceData* data, ModulatorTriggerState& state,
                                         int32_t lane) const noexcept
{
    const size_t l = size_t(lane);
    FourFloats v;
    GetSourceValue(v, data);
    const int32_t id = ActiveSourceId();
    const float t = GetThreshold();
    const bool channelLevel = data == nullptr || data->GetVoiceVector() == nullptr;
    bool fired = false;
    if (channelLevel && IsNoteValueSource(id)) {
        const int32_t gate = Mask(ChannelGate(data));
        fired = gate != state.gate[l] && Level(v[l], t);
        state.gate[l] = gate;
    } else {
        const float last = state.lastValue[l];
        fired = t >= 0.0f ? last < t && v[l] >= t : last > t && v[l] <= t;
    }
    state.lastValue[l] = v[l];
    if (fired)
        state.fired[l] = kAllOnes;
    return fired;
}

// A negative threshold swaps the two outputs. At -0.5, moving from -0.4 to -0.6 reports "on", and
// returning to -0.4 reports "off". Note value sources get no held-note handling here; they are
// compared like the others.
void ModulatorTrigger::DetectTriggerEdges(const ModulationSourceData* data, ModulatorTriggerState& state, FourInts& on,
                                          FourInts& off, const FourInts& laneMask) const noexcept
{
    on.fill(0);
    off.fill(0);
    if (ActiveSourceId() == 0)
        return;
    FourFloats v;
    GetSourceValue(v, data);
    const float t = GetThreshold();
    for (size_t lane = 0; lane < 4; ++lane) {
        const float last = state.lastValue[lane];
        const bool up = last <= t && v[lane] > t;
        const bool down = last >= t && v[lane] < t;
        on[lane] = Mask(t >= 0.0f ? up : down) & laneMask[lane];
        off[lane] = Mask(t >= 0.0f ? down : up) & laneMask[lane];
        state.lastValue[lane] = v[lane];
    }
}

void ModulatorTrigger::ResetToDefaults()
{
    ParameterBase* parameters[] = {&enable, &source, &thresholdParameter, triggerAtNoteOn.get()};
    // The last entry is null when the trigger was built without "Trigger At Note-On", hence the
    // check.
    for (ParameterBase* parameter : parameters)
        if (parameter != nullptr && parameter->GetNumChildren() > 0)
            parameter->DeleteAllChildObjects();
    enable.SetValue(IntValue(1), kChangeModeDirect);
    source.SetValue(IntValue(0), kChangeModeDirect);
    thresholdParameter.SetValue(IntValue(kDefaultThreshold), kChangeModeDirect);
    if (triggerAtNoteOn != nullptr)
        triggerAtNoteOn->SetValue(IntValue(1), kChangeModeDirect);
}

void ModulatorTrigger::WriteToMessage(TavuProtocolMessage::Trigger& message) const
{
    BoolParameter::WriteToMessage(enable, *message.mutable_enable());
    source.WriteToMessage(*message.mutable_source());
    FloatParameter::WriteToMessage(thresholdParameter, *message.mutable_threshold_signed_percent());
    if (triggerAtNoteOn != nullptr)
        BoolParameter::WriteToMessage(*triggerAtNoteOn, *message.mutable_trigger_at_note_on());
}

void ModulatorTrigger::ReadFromMessage(const TavuProtocolMessage::Trigger& message)
{
    if (&message != &TavuProtocolMessage::Trigger::default_instance() && message.has_enable()) {
        BoolParameter::ReadFromMessage(enable, message.enable());
    } else {
        // Triggers stored before the switch existed were always on.
        enable.SetValue(IntValue(1), kChangeModeDirect);
        if (enable.GetNumChildren() > 0)
            enable.DeleteAllChildObjects();
    }
    // Reading an unset submessage yields its default instance, so absent fields need no check of
    // their own here.
    source.ReadFromMessage(message.source(), 0);
    FloatParameter::ReadFromMessage(thresholdParameter, message.threshold_signed_percent());
    if (triggerAtNoteOn != nullptr)
        BoolParameter::ReadFromMessage(*triggerAtNoteOn, message.trigger_at_note_on());
}

} // namespace Corvane
