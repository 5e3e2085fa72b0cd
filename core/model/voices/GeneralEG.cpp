/*
 * Implements two envelope kinds on the shared EGBase engine: one with four freely set stages, the
 * other reduced to attack, decay, sustain and release. Each constructor registers the parameters
 * it shows as children and then loads the defaults through RefreshParameters. Reading a message
 * starts from those same defaults, so nothing survives from the earlier state of the parameters
 * reset there. The ADSR kind also changes the engine's course: its decay runs straight to the
 * sustain level and holds there until the release is handled.
 */
#include "GeneralEG.h"

#include <algorithm>

#include "DynamicModulator.h"

namespace Corvane {

namespace {
// A field absent from the message is read from the default FloatParameter message, so the
// parameter takes the same path in both cases.
void ReadFloat(ServerObject& parameter, bool present, const TavuProtocolMessage::FloatParameter& message)
{
    FloatParameter::ReadFromMessage(parameter,
                                    present ? message : TavuProtocolMessage::FloatParameter::default_instance());
}
} // namespace

GeneralEG::GeneralEG(ModulationContext* owner, int32_t subRateMultiple, bool triggerAtNoteOn, const char* name,
                     bool bipolar, bool releaseLevelShown)
    : StorableModulator(name, owner, subRateMultiple, bipolar, triggerAtNoteOn), withReleaseLevel(releaseLevelShown)
{
    // Listed in the order of the stages: start level, then time, curve and level for each, with
    // the release level added last and only if it is shown.
    ServerObject* shown[] = {&startLevel, &attackTime, &attackCurve, &attackLevel,  &decayTime,   &decayCurve,
                             &breakLevel, &slopeTime,  &slopeCurve,  &sustainLevel, &releaseTime, &releaseCurve};
    for (ServerObject* child : shown)
        AddChild(child);
    if (withReleaseLevel)
        AddChild(&releaseLevel);
    // Inside a constructor this virtual call reaches this class's version, not one of a further
    // derived class.
    RefreshParameters();
}

ModulatorBase* GeneralEG::Create(DynamicModulator& slot, int32_t subRateMultiple, bool voiceLevel)
{
    return new GeneralEG(slot.GetOwnerContext(), subRateMultiple, voiceLevel, "EG", true, true);
}

void GeneralEG::RefreshParameters()
{
    EGBase::RefreshParameters();
    // These come after the base defaults so that they win. The attack peaks at 100 and the later
    // levels are 0, while times and curves keep what the base gave them.
    Reset(attackLevel, 100);
    Reset(breakLevel, 0);
    Reset(sustainLevel, 0);
    Reset(releaseLevel, 0);
}

// Maps a stage number to its parameters, so that reading and writing share one table; the
// const_cast lets the const writer use it too. Index 3 falls under default. Its level is null when
// the envelope has no release level, so callers must test it before use.
GeneralEG::Stage GeneralEG::StageAt(int index) const
{
    auto* self = const_cast<GeneralEG*>(this);
    switch (index) {
    case 0:
        return {&self->attackTime, &self->attackCurve, &self->attackLevel};
    case 1:
        return {&self->decayTime, &self->decayCurve, &self->breakLevel};
    case 2:
        return {&self->slopeTime, &self->slopeCurve, &self->sustainLevel};
    default:
        return {&self->releaseTime, &self->releaseCurve, withReleaseLevel ? &self->releaseLevel : nullptr};
    }
}

void GeneralEG::WriteToMessage(TavuProtocolMessage::EG& message) const
{
    FloatParameter::WriteToMessage(startLevel, *message.mutable_start_level_signed_percent());
    // Four entries are written in every case, even for a release without a level, because the
    // reader identifies a stage by its position alone.
    for (int i = 0; i < 4; ++i) {
        const Stage stage = StageAt(i);
        TavuProtocolMessage::EG::EGStage& entry = *message.add_stage();
        if (stage.level != nullptr)
            FloatParameter::WriteToMessage(*stage.level, *entry.mutable_level_signed_percent());
        FloatParameter::WriteToMessage(*stage.time, *entry.mutable_time_seconds());
        FloatParameter::WriteToMessage(*stage.curve, *entry.mutable_curve());
    }
    trigger.WriteToMessage(*message.mutable_trigger());
}

void GeneralEG::ReadFromMessage(const TavuProtocolMessage::EG& message)
{
    RefreshParameters();
    ReadFloat(startLevel, message.has_start_level_signed_percent(), message.start_level_signed_percent());
    // Stages beyond the fourth are ignored. A shorter list is completed below with zeros rather
    // than the defaults: with two stored stages, slope and release get 0 for time, curve and
    // level, and with none even the attack level goes from 100 to 0.
    const int stored = std::min(message.stage_size(), 4);
    for (int i = 0; i < stored; ++i) {
        const Stage stage = StageAt(i);
        const TavuProtocolMessage::EG::EGStage& entry = message.stage(i);
        ReadFloat(*stage.time, entry.has_time_seconds(), entry.time_seconds());
        ReadFloat(*stage.curve, entry.has_curve(), entry.curve());
        if (stage.level != nullptr)
            ReadFloat(*stage.level, entry.has_level_signed_percent(), entry.level_signed_percent());
    }
    for (int i = stored; i < 4; ++i) {
        const Stage stage = StageAt(i);
        Reset(*stage.time, 0);
        Reset(*stage.curve, 0);
        if (stage.level != nullptr)
            Reset(*stage.level, 0);
    }
    trigger.ReadFromMessage(message.has_trigger() ? message.trigger()
                                                  : TavuProtocolMessage::Trigger::default_instance());
}

// ---------------------------------------------------------------------------------------

AdsrEG::AdsrEG(ModulationContext* owner, int32_t subRateMultiple, bool triggerAtNoteOn, const char* name, bool bipolar)
    : StorableModulator(name, owner, subRateMultiple, bipolar, triggerAtNoteOn)
{
    // Only the parameters an ADSR shows become children. Start, attack, break and release levels
    // and the slope stage still exist in the base and get fixed values in RefreshParameters.
    ServerObject* shown[] = {&attackTime,   &attackCurve, &decayTime,   &decayCurve,
                             &sustainLevel, &releaseTime, &releaseCurve};
    for (ServerObject* child : shown)
        AddChild(child);
    RefreshParameters();
}

ModulatorBase* AdsrEG::Create(DynamicModulator& slot, int32_t subRateMultiple, bool voiceLevel)
{
    return new AdsrEG(slot.GetOwnerContext(), subRateMultiple, voiceLevel, "ADSR", true);
}

void AdsrEG::RefreshParameters()
{
    EGBase::RefreshParameters();
    // Fixed tick counts, whatever the tick rate.
    Reset(attackTime, 20);
    // Being ticks, the real length depends on the rate: 20 ticks last about 27 ms at a multiple of
    // 1 (750 per second) and about 213 ms at a multiple of 8.
    Reset(decayTime, 20);
    Reset(slopeTime, 0);
    Reset(releaseTime, 40);
    Reset(attackCurve, 3);
    Reset(decayCurve, 6);
    Reset(slopeCurve, 0);
    Reset(releaseCurve, 6);
    Reset(startLevel, 0);
    Reset(attackLevel, 100);
    Reset(breakLevel, 50);
    Reset(sustainLevel, 50);
    Reset(releaseLevel, 0);
}

float AdsrEG::GetSegmentLevel(int32_t segment, const ModulationSourceData& vector, int32_t lane) const noexcept
{
    // The decay asks for the sustain level instead of the break level, which leaves out the break
    // and slope of the four-stage envelope.
    return EGBase::GetSegmentLevel(segment == kDecay ? kSustain : segment, vector, lane);
}

// Segments other than the decay advance as in the base. The decay does not move on to a slope: the
// output is set to its end value, start plus delta, limited to -1 to 1, and the lane is then
// checked for a release. With a start of 1.0 and a delta of -0.5 the output holds at 0.5.
void AdsrEG::AdvanceSegment(const ModulationSourceData& vector, EGSubRateParams& block, int32_t lane) noexcept
{
    const size_t l = size_t(lane);
    if (block.segment[l] != kDecay) {
        EGBase::AdvanceSegment(vector, block, lane);
        return;
    }
    block.outputs[0].values[l] = std::min(std::max(block.startLevel[l] + block.delta[l], -1.0f), 1.0f);
    HandleVoiceRelease(vector, block, lane);
}

void AdsrEG::WriteToMessage(TavuProtocolMessage::ADSR& message) const
{
    FloatParameter::WriteToMessage(attackTime, *message.mutable_attack_time_secs());
    FloatParameter::WriteToMessage(decayTime, *message.mutable_decay_time_secs());
    FloatParameter::WriteToMessage(sustainLevel, *message.mutable_sustain_level_percent());
    FloatParameter::WriteToMessage(releaseTime, *message.mutable_release_time_secs());
    FloatParameter::WriteToMessage(attackCurve, *message.mutable_attack_curve());
    FloatParameter::WriteToMessage(decayCurve, *message.mutable_decay_curve());
    FloatParameter::WriteToMessage(releaseCurve, *message.mutable_release_curve());
    trigger.WriteToMessage(*message.mutable_trigger());
}

void AdsrEG::ReadFromMessage(const TavuProtocolMessage::ADSR& message)
{
    // Needed first because the message has no fields for the hidden parameters, such as the slope
    // and the start level; this is what puts them back to their fixed values.
    RefreshParameters();
    ReadFloat(attackTime, message.has_attack_time_secs(), message.attack_time_secs());
    ReadFloat(decayTime, message.has_decay_time_secs(), message.decay_time_secs());
    ReadFloat(sustainLevel, message.has_sustain_level_percent(), message.sustain_level_percent());
    ReadFloat(releaseTime, message.has_release_time_secs(), message.release_time_secs());
    ReadFloat(attackCurve, message.has_attack_curve(), message.attack_curve());
    ReadFloat(decayCurve, message.has_decay_curve(), message.decay_curve());
    ReadFloat(releaseCurve, message.has_release_curve(), message.release_curve());
    // Without a stored trigger, the trigger stays as RefreshParameters left it, whereas the
    // four-stage kind reads a default trigger message.
    if (&message != &TavuProtocolMessage::ADSR::default_instance() && message.has_trigger())
        trigger.ReadFromMessage(message.trigger());
}

} // namespace Corvane
