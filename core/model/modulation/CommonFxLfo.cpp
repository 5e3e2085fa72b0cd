/*
 * Turns the settings of an effect LFO into a phase increment and a reset level, once per sub-rate
 * block. CreateParameters has to run first: until then resetSource is null, and the recall,
 * processing and message methods return without doing anything. ProcessSubRate leaves the settings
 * untouched and writes its results to the caller's state, whose remainder must survive from one
 * block to the next. A change of the sync switch comes back through OnChildValueChanged and
 * decides which rate parameters are enabled.
 */
#include "CommonFxLfo.h"

#include <algorithm>

#include "LfoPhaseIncrement.h"
#include "ModulationDescriptors.h"
#include "SharedDescriptors.h"

namespace Corvane {

namespace {
// A scale of 1 in each of the four lanes, so the threshold's modulations count at their own
// intensity.
const std::array<float, 4> kUnitLaneScales = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr int32_t kLowestBaseNote = 1;
constexpr int32_t kHighestBaseNote = 24;

void DeleteModulations(ParameterBase& parameter)
{
    if (parameter.GetNumChildren() > 0)
        parameter.DeleteAllChildObjects();
}
} // namespace

CommonFxLfo::CommonFxLfo() : StorableServerObject("") {}

CommonFxLfo::~CommonFxLfo()
{
    // The children are members of this object and are destroyed before the base class is, so they
    // leave the child list here, while they are still alive.
    RemoveChildren(0, GetNumChildren(), false);
    NotifyDeletedOnce();
}

void CommonFxLfo::Init(int32_t lfoIndex, ModulationContext* context)
{
    CreateParameters(lfoIndex, context);
}

void CommonFxLfo::CreateParameters(int32_t lfoIndex, ModulationContext* context)
{
    // resetSource doubles as the mark that the parameters exist. A second call ends here, so
    // nothing is added twice and the first index and context stay.
    if (resetSource != nullptr)
        return;
    index = lfoIndex;
    modulationContext = context;
    SetName(GetChildName(lfoIndex));
    AddParameter(&frequency, "Frequency", &CommonEffectLfoFrequencyDescriptor, IntValue(kDefaultFrequency), 1);
    AddParameter(&tempoSync, "Tempo Sync", &BpmMidiSwitchDescriptor, IntValue(BPMParameterDescriptors::kSyncSwitchOff),
                 1);
    AddParameter(&bpm, "BPM", &BpmDescriptor, IntValue(kDefaultBpm), 1);
    AddParameter(&baseNote, "Base Note", &NoteLengthFromFirstDescriptor, IntValue(kDefaultBaseNote), 1);
    AddParameter(&times, "Times", &TimesDescriptor, IntValue(kDefaultTimes), 1);
    resetSource = std::make_unique<ModulationSourceSelector>(context, -1);
    resetSource->AttachTo(*this, "Reset Trigger Source");
    AddParameter(&resetThreshold, "Reset Trigger Threshold", &PercentUnsignedModulatableDescriptor,
                 IntValue(kDefaultThreshold), 1);
    // Brings the enabled flags in line with the defaults just set: with sync off, frequency is
    // enabled and bpm, base note and times are not.
    ApplyEnablement();
}

// Off enables frequency alone. The BPM setting enables bpm, base note and times, and a remaining
// sync setting enables base note and times without bpm.
void CommonFxLfo::ApplyEnablement()
{
    const int32_t sync = tempoSync.GetStoredValue();
    frequency.SetEnabled(sync == BPMParameterDescriptors::kSyncSwitchOff);
    bpm.SetEnabled(sync == BPMParameterDescriptors::kSyncSwitchBpm);
    baseNote.SetEnabled(sync != BPMParameterDescriptors::kSyncSwitchOff);
    times.SetEnabled(sync != BPMParameterDescriptors::kSyncSwitchOff);
}

void CommonFxLfo::OnChildValueChanged(Object* child, int changeMode)
{
    StorableServerObject::OnChildValueChanged(child, changeMode);
    if (child == &tempoSync)
        ApplyEnablement();
}

void CommonFxLfo::RecallDefaults()
{
    if (resetSource == nullptr)
        return;
    for (IntParameter* parameter : {&frequency, &bpm, &baseNote, &times, &resetThreshold})
        DeleteModulations(*parameter);
    frequency.SetValue(IntValue(kDefaultFrequency), kChangeModeDirect);
    tempoSync.SetValue(IntValue(BPMParameterDescriptors::kSyncSwitchOff), kChangeModeDirect);
    bpm.SetValue(IntValue(kDefaultBpm), kChangeModeDirect);
    // Recall goes to index 6, while a newly built LFO starts at index 12, so the two default
    // constants are not interchangeable.
    baseNote.SetValue(IntValue(kRecallDefaultBaseNote), kChangeModeDirect);
    times.SetValue(IntValue(kDefaultTimes), kChangeModeDirect);
    resetSource->SetValue(IntValue(0), kChangeModeDirect);
    resetThreshold.SetValue(IntValue(kDefaultThreshold), kChangeModeDirect);
}

// Takes lane 0 of each four-lane result, because the LFO has one rate and one reset level, not one
// per voice.
void CommonFxLfo::ProcessSubRate(const ModulationSourceData* data, CommonFxLfoSubRateState& state) const noexcept
{
    if (resetSource == nullptr)
        return;
    const int32_t timesValue = times.GetModulatedValue(data)[0];
    // Limits the modulated index to 1..24 before it is used to look up a note length; a value of
    // 30 counts as 24.
    const int32_t note = std::clamp(baseNote.GetModulatedValue(data)[0], kLowestBaseNote, kHighestBaseNote);
    // The integers are fixed-point: 4000 becomes 40 BPM here, and a frequency of 700 becomes 0.7
    // Hz on the next line.
    const float tempo = float(bpm.GetModulatedValue(data)[0]) * 0.01f;
    const float hz = float(frequency.GetModulatedValue(data)[0]) * 0.001f;
    // The remainder is updated in place, so a second call for the same block would advance a
    // synced LFO's carry twice.
    state.rate =
        ComputeLfoPhaseIncrement(data, state.remainder, tempoSync.GetStoredValue(), hz, tempo, note, timesValue);

    // Taken in normalized form because it is compared directly with the source's output level.
    const float threshold = resetThreshold.GetModulatedNormalizedValue(data, kUnitLaneScales)[0];
    float level = 0.0f;
    const int32_t id = resetSource->GetSourceId();
    // Only the source the editing side resolved: a look-up here could walk the contexts.
    if (const ModulationSource* source = id != 0 ? resetSource->GetCachedSource() : nullptr) {
        FourFloats values;
        source->GetValue(values, data, ModulationSource::OutputIndexOfId(id));
        level = values[0];
    }
    // The comparison is strict: without a source the level stays 0, and a threshold of 0 then
    // gives no reset.
    state.reset = level > threshold;
}

// Some of these integer parameters go through FloatParameter's conversion and others through
// IntParameter's. ReadFromMessage has to use the same one for the same field, or values do not
// come back as they were saved.
void CommonFxLfo::WriteToMessage(TavuProtocolMessage::CommonFxLfo& message) const
{
    if (resetSource == nullptr)
        return;
    FloatParameter::WriteToMessage(frequency, *message.mutable_lfo_speed_hz());
    IntParameter::WriteToMessage(tempoSync, *message.mutable_lfo_sync());
    FloatParameter::WriteToMessage(bpm, *message.mutable_lfo_bpm());
    IntParameter::WriteToMessage(baseNote, *message.mutable_lfo_base_note());
    FloatParameter::WriteToMessage(times, *message.mutable_lfo_times());
    FloatParameter::WriteToMessage(resetThreshold, *message.mutable_reset_threshold_unsigned_percent());
    resetSource->WriteToMessage(*message.mutable_reset_trigger_source());
}

void CommonFxLfo::ReadFromMessage(const TavuProtocolMessage::CommonFxLfo& message)
{
    if (resetSource == nullptr)
        return;
    FloatParameter::ReadFromMessage(frequency, message.lfo_speed_hz());
    IntParameter::ReadFromMessage(tempoSync, message.lfo_sync());
    FloatParameter::ReadFromMessage(bpm, message.lfo_bpm());
    IntParameter::ReadFromMessage(baseNote, message.lfo_base_note());
    FloatParameter::ReadFromMessage(times, message.lfo_times());
    FloatParameter::ReadFromMessage(resetThreshold, message.reset_threshold_unsigned_percent());
    resetSource->ReadFromMessage(message.reset_trigger_source(), 0);
}

} // namespace Corvane
