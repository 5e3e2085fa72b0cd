/*
 * Binds each step to a multisample and starts the sample of the current step on the voices of a
 * pair block. A step resolves its UUID to a multisample pointer, derives which parameters apply,
 * and holds start data for its key zones while the patch sounds. Editing goes under the step's
 * mutex, whereas voices read the pointer and the preparation count as atomics. The lane maps the
 * block's step index to a step, fills a record from it and passes that to the oscillator, then
 * keeps the two voices' levels up to date during the crossfade.
 */
#include "ZR3Lane.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "EngineContext.h"
#include "GainDecibelParameterDescriptor.h"
#include "ObjectId.h"
#include "PcmOsc.h"
#include "PitchLane.h"
#include "ProgramPatchBase.h"
#include "RhythmicStepGenerator.h"
#include "SampleBankManager.h"
#include "TimingLane.h"
#include "UuidConversions.h"
#include "Voice.h"
#include "VoicePitch.h"
#include "WaveSequencerBase.h"
#include "ScaledValueParameterDescriptor.h"
#include "EffectDescriptors.h"
#include "PerformanceDescriptors.h"
#include "descriptors/SharedDescriptors.h"

namespace Corvane {

namespace {

int32_t ZR3StoredInt(const ServerObject& parameter)
{
    return IntOfValue(parameter.GetValueForStorage());
}

// Without a voice or a patch the parts come back default-constructed, so callers test each pointer
// before they use it.
WaveSequenceVoiceParts ZR3PartsOf(Voice* voice)
{
    ProgramPatchBase* patch = voice != nullptr ? voice->GetPatch() : nullptr;
    return patch != nullptr ? patch->GetWaveSequenceVoiceParts(*voice) : WaveSequenceVoiceParts();
}

// A lane mask entry with every bit set, marking the lane as selected.
constexpr int32_t kZR3AllOnes = -1;

} // namespace

// The step.

ZR3Step::ZR3Step(const char* name) : StorableServerObject(name), selectorDescriptor(this)
{
    AddParameter(&multiSampleUuid, "MultiSample", &selectorDescriptor, UuidValue(Poco::UUID::null()), 1);
    AddParameter(&channelSelect, "Channel Select", &StereoChannelSelectDescriptor, IntValue(0), 1);
    AddParameter(&startOffset, "Start Offset", &startOffsetDescriptor, IntValue(0), 1);
    AddParameter(&reverse, "Reverse One-Shot", &BoolNonModulatableDescriptor, IntValue(0), 0);
    AddParameter(&octave, "Octave", &PitchOctaveDescriptor, IntValue(0), 1);
    AddParameter(&transpose, "Transpose", &ZR3StepTransposeDescriptor, IntValue(0), 1);
    AddParameter(&tune, "Tune", &ZR3StepTuneDescriptor, IntValue(0), 1);
    AddParameter(&trim, "Trim", &VolumeDecibelDescriptor, IntValue(0), 1);
    AddParameter(&hasReverseSample, "Has Reverse Sample", &BoolNonModulatableDescriptor, IntValue(0), 0);
    AddParameter(&fixedPitch, "Fixed Pitch", &ZR3FixedPitchSelectDescriptor, IntValue(kFixedPitchOriginal), 1);
}

// The start data are released while the stored offset and reverse flag still tell which ones are
// held. The lock is dropped before the deletion notice, so listeners are not called with it held.
ZR3Step::~ZR3Step()
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        ClearMultiSample(startOffset.GetStoredValue(), reverse.GetStoredValue() != 0, true);
    }
    NotifyDeletedOnce();
}

MultiSampleBase* ZR3Step::GetResolvedMultiSample() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return multiSample.load(std::memory_order_acquire);
}

// For the audio thread: the acquire load pairs with the release stores made under the mutex, so a
// voice gets either the old pointer, the new one or null without waiting.
MultiSampleBase* ZR3Step::GetResolvedMultiSampleForVoice() const noexcept
{
    return multiSample.load(std::memory_order_acquire);
}

bool ZR3Step::IsSampleAvailable() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return sampleAvailable;
}

int32_t ZR3Step::GetStartDataPreparations() const noexcept
{
    // A voice starting a step asks this on the audio thread, so it does not lock.
    return preparations.load(std::memory_order_acquire);
}

// Any missing link (context, bank manager, UUID or bank) leaves `resolved` null, and that null is
// stored too, so an earlier multisample does not linger. The offset descriptor is updated in the
// same locked section to match the pointer.
void ZR3Step::ResolveMultiSample()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    MultiSampleBase* resolved = nullptr;
    EngineContext* context = GetContext();
    SampleBankManager* banks = context != nullptr ? context->GetSampleBankManager() : nullptr;
    const Poco::UUID uuid = multiSampleUuid.GetStoredValue();
    if (banks != nullptr && !uuid.isNull()) {
        const ObjectId id = SampleBankManager::GetSampleBankId(SampleBankManager::GetSampleBankId(uuid).ToUuid());
        if (SampleBankBase* bank = banks->GetBank(SampleBankManager::MakeBankKey(id)))
            resolved = bank->GetMultiSample(id.GetIndex());
    }
    multiSample.store(resolved, std::memory_order_release);
    startOffsetDescriptor.UpdateFromMultiSample(resolved);
}

// The pointer is renewed under the lock, but the derived state is refreshed after it is let go,
// because that refresh reaches into other steps with locks of their own.
void ZR3Step::RefreshMultiSample(bool clear)
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (clear)
            multiSample.store(nullptr, std::memory_order_release);
        ResolveMultiSample();
    }
    RefreshDerivedState();
}

bool ZR3Step::IsPatchSounding() const
{
    auto* patch = dynamic_cast<ProgramPatchBase*>(GetOwningPatch());
    return patch != nullptr && (patch->GetLoadState() == 2 || patch->GetLoadState() == 3);
}

void ZR3Step::RefreshDerivedState()
{
    // The lock guards the resolved sample only: the children's refresh and the value edits
    // reach other steps, which take their own locks.
    MultiSampleBase* resolved = GetResolvedMultiSample();
    // With no multisample there are no key zones to survey, so only the reverse flag is reset and
    // no start data are prepared.
    if (resolved == nullptr) {
        hasReverseSample.SetValue(IntValue(0), kChangeModeDirect);
        return;
    }
    // Marks the value changes below as the step's own. Without it, resetting the start offset
    // would come back through `OnChildValueChanged` and start this refresh again.
    internalUpdate = true;
    SampleBankBase* bank = resolved->GetBank();
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        sampleAvailable = bank != nullptr && bank->IsAvailable();
    }
    StorableServerObject::RefreshDerivedState();
    startOffsetDescriptor.UpdateFromMultiSample(resolved);
    // An offset kept from another multisample may not exist in this one, in which case it falls
    // back to 0.
    if (!startOffsetDescriptor.IsValidValue(IntValue(startOffset.GetStoredValue())))
        startOffset.SetValue(IntValue(0), kChangeModeDirect);
    startOffsetDescriptor.NotifyChanged(&ParameterDescriptor::Listener::DescriptorChanged);

    const auto [anyForward, anyReverse, anyStereo] = SurveyKeyZoneSamples(resolved);
    // The offset can be edited only when the descriptor offers loop-only starts, the step plays
    // forward and at least one zone has a forward sample.
    startOffset.SetEnabled(startOffsetDescriptor.IsLoopOnlyAvailable() && reverse.GetStoredValue() == 0 && anyForward);
    channelSelect.SetEnabled(anyStereo);
    hasReverseSample.SetValue(IntValue(anyReverse ? 1 : 0), kChangeModeDirect);
    internalUpdate = false;
    // Start data are held only for a patch in load state 2 or 3; steps of other patches stay bound
    // to their multisample but unprepared.
    if (IsPatchSounding())
        PrepareStartData();
}

// Acquires start data for every key zone sample at the stored offset and direction. The later
// release has to name the same offset and direction, which is why the callers of
// `ReleaseStartData` pass the old values along.
void ZR3Step::PrepareStartData()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (multiSample == nullptr || !sampleAvailable)
        return;
    ++preparations;
    EngineContext* context = GetContext();
    const int32_t offset = startOffset.GetStoredValue();
    const bool reversed = reverse.GetStoredValue() != 0;
    ForEachKeyZoneSample(multiSample.load(std::memory_order_relaxed), [&](MultiSampleKeyZoneBase&, SampleBase& sample) {
        sample.AcquireStartData(context, offset, offset, reversed, nullptr);
    });
}

// Takes the offset and direction as arguments because the parameters may already hold new values
// by the time of the release. It does nothing when no preparation is counted, so the count does
// not fall below zero.
void ZR3Step::ReleaseStartData(int32_t oldStartOffset, bool oldReverse, bool clear)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (multiSample == nullptr || !sampleAvailable || preparations <= 0)
        return;
    EngineContext* context = GetContext();
    ForEachKeyZoneSample(multiSample.load(std::memory_order_relaxed), [&](MultiSampleKeyZoneBase&, SampleBase& sample) {
        sample.ReleaseStartData(context, oldStartOffset, oldStartOffset, oldReverse, clear);
    });
    --preparations;
}

// The release comes before the pointer is cleared, since it walks the key zones of the multisample
// that is still bound. The nested locking relies on the mutex being recursive.
void ZR3Step::ClearMultiSample(int32_t oldStartOffset, bool oldReverse, bool clear)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (preparations > 0)
        ReleaseStartData(oldStartOffset, oldReverse, clear);
    multiSample.store(nullptr, std::memory_order_release);
    startOffsetDescriptor.UpdateFromMultiSample(nullptr);
}

// Only prefetches: nothing is acquired, the preparation count stays as it is and no release has to
// follow.
void ZR3Step::TouchStartData()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (multiSample == nullptr || !sampleAvailable)
        return;
    const int32_t offset = startOffset.GetStoredValue();
    const bool reversed = reverse.GetStoredValue() != 0;
    ForEachKeyZoneSample(multiSample.load(std::memory_order_relaxed), [&](MultiSampleKeyZoneBase&, SampleBase& sample) {
        sample.PrefetchStartData(offset, offset, reversed);
    });
}

// These three decide which sample data a step needs. A change to the others, such as tune or trim,
// leaves the held start data valid.
bool ZR3Step::IsBindingParameter(const Object* child) const
{
    return child == &multiSampleUuid || child == &startOffset || child == &reverse;
}

// Runs while the parameters still hold their old values, so the stored offset and direction match
// what was acquired. `OnChildValueChanged` then resolves and prepares again for the new ones.
void ZR3Step::OnChildValueAboutToChange(Object* child, const Value& newValue)
{
    StorableServerObject::OnChildValueAboutToChange(child, newValue);
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (internalUpdate || !IsBindingParameter(child))
        return;
    // Start data held for the values before the change go back first.
    ClearMultiSample(startOffset.GetStoredValue(), reverse.GetStoredValue() != 0, false);
}

// Passing false is enough here, since resolving overwrites the pointer in any case.
void ZR3Step::OnChildValueChanged(Object* child, int changeMode)
{
    StorableServerObject::OnChildValueChanged(child, changeMode);
    if (internalUpdate || !IsBindingParameter(child))
        return;
    RefreshMultiSample(false);
}

void ZR3Step::OnChildValueSuggested(ServerObject* child, const Value& value)
{
    StorableServerObject::OnChildValueSuggested(child, value);
    if (IsBindingParameter(child))
        TouchStartData();
}

// The octave is read with its modulation and the other values as stored. Lanes come in fours, so
// voice 6 reads lane 2. The caller works out the gain, which lets it pass 0 for a rest.
void ZR3Step::FillSampleRecord(WaveSequenceStep& record, const ModulationSourceData* vector, int32_t voice,
                               float trimGain) const noexcept
{
    record.multiSample = GetResolvedMultiSampleForVoice();
    record.reverse = reverse.GetStoredValue() != 0;
    record.startOffset = startOffset.GetStoredValue();
    record.octave = octave.GetModulatedValue(vector)[size_t(voice & 3)];
    record.transpose = transpose.GetStoredValue();
    record.tuneCents = float(tune.GetStoredValue());
    record.gain = trimGain;
    // The parameter is disabled when no zone is stereo; a choice left over from another
    // multisample then counts as 0.
    record.channelSelect = channelSelect.IsEnabled() ? channelSelect.GetStoredValue() : 0;
    record.fixedPitchSelect = fixedPitch.GetStoredValue();
}

void ZR3Step::WriteToMessage(TavuProtocolMessage::ZR3Step& message) const
{
    TavuProtocolMessage::SampleReference& reference = *message.mutable_multisample();
    std::string bytes;
    UuidToBytes(multiSampleUuid.GetStoredValue(), bytes);
    reference.set_uuid(bytes);
    reference.set_channel_select(TavuProtocolMessage::SampleReference::ChannelSelect(ZR3StoredInt(channelSelect)));
    IntParameter::WriteToMessage(startOffset, *message.mutable_start_offset());
    BoolParameter::WriteToMessage(reverse, *message.mutable_reverse());
    IntParameter::WriteToMessage(octave, *message.mutable_octave());
    IntParameter::WriteToMessage(transpose, *message.mutable_transpose_semitones());
    FloatParameter::WriteToMessage(tune, *message.mutable_tune_cents());
    FloatParameter::WriteToMessage(trim, *message.mutable_trim_db());
    FloatParameter::WriteToMessage(probability, *message.mutable_probability_unsigned_percent());
    message.set_fixed_pitch_select(TavuProtocolMessage::FixedPitchSelect(ZR3StoredInt(fixedPitch)));
}

void ZR3Step::ReadFromMessage(const TavuProtocolMessage::ZR3Step& message)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // Holds back the reactions to single value changes while the message is read, so the step is
    // refreshed once at the end and not per parameter.
    internalUpdate = true;
    const Poco::UUID oldUuid = multiSampleUuid.GetStoredValue();
    const int32_t oldOffset = startOffset.GetStoredValue();
    const bool oldReverse = reverse.GetStoredValue() != 0;

    const TavuProtocolMessage::SampleReference& reference = message.multisample();
    Poco::UUID uuid;
    // Bytes that do not form a UUID are read as the null UUID, which resolves to no multisample.
    if (!UuidFromBytes(reference.uuid(), uuid))
        uuid = Poco::UUID::null();
    multiSampleUuid.SetValue(UuidValue(uuid), kChangeModeDirect);
    channelSelect.SetValueFromStorage(IntValue(int32_t(reference.channel_select())));
    // The change hooks are held back, so the old binding is dropped here by hand, with the offset
    // and direction saved before the read. Resolving now also updates the offset descriptor before
    // it converts the stored offset below.
    if (uuid != oldUuid) {
        ClearMultiSample(oldOffset, oldReverse, false);
        ResolveMultiSample();
    }
    // Taken as stored: the refresh resets an offset the multisample does not offer.
    Value offset;
    startOffsetDescriptor.ConvertValueFromStorage(offset, IntValue(message.start_offset().value()));
    startOffset.SetValue(offset, kChangeModeDirect);
    startOffset.StoreValue(offset);
    BoolParameter::ReadFromMessage(reverse, message.reverse());
    IntParameter::ReadFromMessage(octave, message.octave());
    IntParameter::ReadFromMessage(transpose, message.transpose_semitones());
    FloatParameter::ReadFromMessage(tune, message.tune_cents());
    FloatParameter::ReadFromMessage(trim, message.trim_db());
    fixedPitch.SetValueFromStorage(IntValue(int32_t(message.fixed_pitch_select())));
    // A message without a probability leaves the current one in place.
    if (message.has_probability_unsigned_percent())
        FloatParameter::ReadFromMessage(probability, message.probability_unsigned_percent());
    internalUpdate = false;
    if (uuid != oldUuid || startOffset.GetStoredValue() != oldOffset || (reverse.GetStoredValue() != 0) != oldReverse)
        RefreshDerivedState();
}

// The lane.

ZR3Lane::ZR3Lane(const char* name, int32_t laneIndex, bool loopOnly) : StorableServerObject(name, laneIndex, loopOnly)
{
    AddParameter(&usePitchLane, "Use Pitch Lane For Sample Select", &BoolNonModulatableDescriptor, IntValue(0), 1);
}

ZR3Lane::~ZR3Lane()
{
    stepList.DeleteAllChildObjects();
}

bool ZR3Lane::IsPlayingStepRest(const RhythmicStepGeneratorSubRateParams& block) const noexcept
{
    return generator != nullptr && generator->GetTimingLane().IsPlayingStepRest(block);
}

// Returns semitones in 16.16 fixed point. One octave, 2 semitones and 50 cents make 14.5, which is
// 14.5 * 65536 = 950272. Sums from 32768 semitones up are held at the largest int32.
int32_t ZR3Lane::StepPitchOffset(int32_t octaves, int32_t semitones, int32_t cents) noexcept
{
    const double sum = double(octaves) * 12.0 + double(semitones) + double(cents) * 0.01;
    const double fixed = double(float(sum)) * 65536.0;
    if (fixed >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return int32_t(fixed);
}

// A missing step yields a gain of 0 and so is silent, not played at unity.
float ZR3Lane::GetStepTrimGain(const ZR3Step* step, const ModulationSourceData* vector, int32_t voice) noexcept
{
    if (step == nullptr)
        return 0.0f;
    return MinusInfinityGainDecibelParameterDescriptor::GainToLinearLanes(step->GetTrim(), vector)[size_t(voice & 3)];
}

void ZR3Lane::RestartVoice(const ModulationSourceData* vector, int32_t voice, RhythmicStepGeneratorSubRateParams& block,
                           bool clear) noexcept
{
    // The returned step is not used here: `StartSample` maps the block's lane state to a step by
    // itself.
    if (clear)
        stepList.GetStepForVoice(vector, voice, block);
    StartSample(vector, voice, block, true);
}

void ZR3Lane::ResumeVoice(const ModulationSourceData* vector, int32_t voice,
                          RhythmicStepGeneratorSubRateParams& block) noexcept
{
    StartSample(vector, voice, block, true);
}

// Moves on to a step in a running sequence. Passing false for `first` makes the new voice enter at
// the crossfade's incoming level, not at full level.
void ZR3Lane::ApplyStep(const ModulationSourceData* vector, int32_t voice,
                        RhythmicStepGeneratorSubRateParams& block) noexcept
{
    StartSample(vector, voice, block, false);
}

// Copies the two crossfade levels of the block into the lanes of its voices: incoming for the
// current voice, outgoing for the other. A voice without a level vector is skipped, so a pair with
// one voice works too.
void ZR3Lane::EvaluateVoice(const ModulationSourceData*, int32_t, RhythmicStepGeneratorSubRateParams& block) noexcept
{
    WaveSequencerSubRateParams* pair = block.AsWaveSequencerBlock();
    if (pair == nullptr)
        return;
    Voice* current = pair->GetCurrentVoice();
    Voice* other = pair->GetOtherVoice();
    const WaveSequenceVoiceParts v = ZR3PartsOf(current);
    const WaveSequenceVoiceParts w = ZR3PartsOf(other);
    if (v.sequenceLevel != nullptr)
        (*v.sequenceLevel)[size_t(current->GetLane())] = block.timing.incomingLevel;
    if (w.sequenceLevel != nullptr)
        (*w.sequenceLevel)[size_t(other->GetLane())] = block.timing.outgoingLevel;
}

// Sets the levels of both voices, finds the step and then either selects a zone or starts the
// step's sample. The levels are written first, so they are set even on the paths that return
// early. The result tells whether something was started or selected, but a rest before the first
// counted step also returns true.
bool ZR3Lane::StartSample(const ModulationSourceData* vector, int32_t voice, RhythmicStepGeneratorSubRateParams& block,
                          bool first) noexcept
{
    if (stepList.GetNumChildren() == 0)
        return false;
    WaveSequencerSubRateParams* pair = block.AsWaveSequencerBlock();
    if (pair == nullptr)
        return false;
    Voice* v = pair->GetCurrentVoice();
    Voice* w = pair->GetOtherVoice();
    const bool rest = IsPlayingStepRest(block);
    const WaveSequenceVoiceParts other = ZR3PartsOf(w);
    // The other voice is silenced at a first start or on a rest. On an ordinary step change it
    // begins at 1, and `EvaluateVoice` then moves it along with the outgoing level.
    if (other.sequenceLevel != nullptr)
        (*other.sequenceLevel)[size_t(w->GetLane())] = first || rest ? 0.0f : 1.0f;
    const WaveSequenceVoiceParts parts = ZR3PartsOf(v);
    const size_t l = v != nullptr ? size_t(v->GetLane()) : 0;
    if (parts.sequenceLevel != nullptr)
        (*parts.sequenceLevel)[l] = first ? 1.0f : block.timing.incomingLevel;
    if (parts.sequenceRestart != nullptr)
        (*parts.sequenceRestart)[l] = kZR3AllOnes;

    RhythmicStepGeneratorLaneState& state = block.GetLaneState(sequenceControl.GetLaneIndex());
    const int32_t index = sequenceControl.MapStepForVoice(state.step, vector, voice, block, &state);
    const ZR3Step* step = GetZR3Step(index);
    // Modulation is read from the voice's own vector and lane where there is a voice. Vector and
    // lane are replaced together, because a lane number has meaning only within its own vector.
    const ModulationSourceData* voiceData =
        v != nullptr ? static_cast<const ModulationSourceData*>(v->GetVector()) : vector;
    const int32_t voiceLane = v != nullptr ? v->GetLane() : voice;

    // While the step counter is below 1 the voice only has its zone selected; the record, pitch
    // and lane step start below are left out.
    if (block.stepCounter < 1) {
        if (rest || parts.oscillator == nullptr || parts.oscillatorState == nullptr)
            return rest;
        if (parts.zone == nullptr || parts.pitch == nullptr || v == nullptr)
            return false;
        return parts.oscillator->SelectZoneForVoice(*v, *parts.oscillatorState, *parts.zone, (*parts.pitch)[l],
                                                    step != nullptr ? step->GetResolvedMultiSampleForVoice() : nullptr,
                                                    GetStepTrimGain(step, voiceData, voiceLane));
    }

    // The gain starts at 0, so a missing step starts silently. A rest also passes 0, yet the rest
    // of its record is filled in and the start goes ahead as usual.
    WaveSequenceStep record;
    record.gain = 0.0f;
    PitchLane* pitchLane = SampleSelectPitchLane();
    record.furtherPitch = pitchLane != nullptr && v != nullptr ? pitchLane->GetCurrentTranspose(*v, block) : 0.0f;
    if (step != nullptr)
        step->FillSampleRecord(record, voiceData, voiceLane, rest ? 0.0f : GetStepTrimGain(step, voiceData, voiceLane));
    if (parts.noteTrigger != nullptr)
        (*parts.noteTrigger)[l] = kZR3AllOnes;
    if (v != nullptr && parts.restartTarget != nullptr && parts.restartTarget->IsActive())
        parts.restartTarget->RestartLane(v->GetLane());
    // The pitch modulation's computation adds its modulated pitch (its modulated octave,
    // transpose and tune, its built-in tune modulations and the bend) itself.
    const bool pitched = v != nullptr && v->GetVector() != nullptr && parts.pitchModulation != nullptr
                         && parts.pitchState != nullptr && parts.pitchInputs != nullptr;
    // The mask names this voice's lane alone, as the vector is shared with other voices that are
    // not starting a step.
    if (pitched) {
        LaneInts mask{};
        mask[l] = kZR3AllOnes;
        parts.pitchModulation->ComputePitch(*v->GetVector(), *parts.pitchState, *parts.pitchInputs, mask);
    }
    // The pitch may already have been computed at this point, so that is what the result reports
    // when the oscillator cannot be started.
    if (parts.oscillator == nullptr || parts.oscillatorState == nullptr || parts.zone == nullptr
        || parts.pitch == nullptr || v == nullptr)
        return pitched;
    // The step's own offset is stored apart from the starting pitch, which is passed separately to
    // the oscillator.
    parts.oscillatorState->stepPitch[l] = StepPitchOffset(record.octave, record.transpose, int32_t(record.tuneCents));
    // The sample starts from the voice's pitch; without a pitch modulation that is the lane's
    // note. The pitch block holds the pitch lane's offset, which the voice adds to its pitch.
    const float pitch = pitched ? parts.pitchState->pitch[l] : parts.oscillatorState->notePitch[l];
    return parts.oscillator->StartLaneStep(*v, *parts.oscillatorState, *parts.zone, pitch, record);
}

// Fills the record for a voice from the step its block stands on. With no block, no steps or no
// step found, the record is left as the caller set it up.
void ZR3Lane::GetCurrentSample(Voice& voice, WaveSequenceStep& record) noexcept
{
    VoiceRecord* holder = voice.GetRecord();
    WaveSequencerSubRateParams* block = holder != nullptr ? holder->waveSequenceState : nullptr;
    if (block == nullptr || stepList.GetNumChildren() == 0)
        return;
    const ModulationSourceData* vector = voice.GetVector();
    const int32_t lane = voice.GetLane();
    const ZR3Step* step = nullptr;
    float trimGain = 0.0f;
    float pitchLaneTranspose = 0.0f;
    // The first voice attached to a block advances the sequence to find its step. Later voices
    // only map the state already there, so that joining does not move the sequence on.
    if (block->attachedVoices == 1) {
        step = GetZR3Step(stepList.AdvanceStep(vector, lane, *block));
        const bool rest = generator != nullptr && generator->GetTimingLane().IsCurrentStepRest(vector, lane, *block);
        trimGain = rest ? 0.0f : GetStepTrimGain(step, vector, lane);
        if (PitchLane* pitchLane = SampleSelectPitchLane())
            pitchLaneTranspose = pitchLane->GetTransposeAtVoiceStart(voice, *block);
    } else {
        const RhythmicStepGeneratorLaneState& state = block->GetLaneState(sequenceControl.GetLaneIndex());
        step = GetZR3Step(sequenceControl.MapStepIndex(state.step, vector, lane, state.row, *block));
    }
    if (step == nullptr)
        return;
    step->FillSampleRecord(record, vector, lane, trimGain);
    record.furtherPitch = pitchLaneTranspose;
}

// Null when the lane has no generator, the option is off or the generator has no pitch lane.
// Callers then use a transpose of 0 for the sample selection.
PitchLane* ZR3Lane::SampleSelectPitchLane() const noexcept
{
    if (generator == nullptr || usePitchLane.GetStoredValue() == 0)
        return nullptr;
    return dynamic_cast<PitchLane*>(generator->FindLaneByType(kLaneTypePitch));
}

// Mutes every voice of the pair by level alone: no oscillator is stopped, and the next
// `EvaluateVoice` writes the crossfade levels again.
void ZR3Lane::ResetSampleVoices(RhythmicStepGeneratorSubRateParams& block) noexcept
{
    WaveSequencerSubRateParams* pair = block.AsWaveSequencerBlock();
    if (pair == nullptr)
        return;
    for (Voice* voice : pair->voices) {
        const WaveSequenceVoiceParts parts = ZR3PartsOf(voice);
        if (parts.sequenceLevel != nullptr)
            (*parts.sequenceLevel)[size_t(voice->GetLane())] = 0.0f;
    }
}

// Only a step with fixed pitch switched on stops following the pitch. A missing step counts as
// following, and so does the default setting `kFixedPitchOriginal`.
bool ZR3Lane::IsCurrentStepPitchFollowing(const ModulationSourceData* vector, int32_t voice,
                                          RhythmicStepGeneratorSubRateParams& block) noexcept
{
    RhythmicStepGeneratorLaneState& state = block.GetLaneState(sequenceControl.GetLaneIndex());
    const ZR3Step* step = GetZR3Step(sequenceControl.MapStepForVoice(state.step, vector, voice, block, &state));
    return step == nullptr || step->GetFixedPitch().GetStoredValue() != ZR3Step::kFixedPitchOn;
}

void ZR3Lane::WriteToMessage(TavuProtocolMessage::ZR3Lane& message) const
{
    BoolParameter::WriteToMessage(usePitchLane, *message.mutable_use_pitch_lane_for_sample_select());
    WriteSteps(*message.mutable_steps());
}

void ZR3Lane::ReadFromMessage(const TavuProtocolMessage::ZR3Lane& message)
{
    BoolParameter::ReadFromMessage(usePitchLane, message.use_pitch_lane_for_sample_select());
    // `kMaxSteps` is handed over as the limit for the steps read from the message.
    ReadSteps(message.steps(), kMaxSteps);
}

} // namespace Corvane
