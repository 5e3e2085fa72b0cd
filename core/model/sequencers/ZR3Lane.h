#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "MultiSampleDescriptors.h"
#include "Parameter.h"
#include "RhythmicStepGeneratorLaneBase.h"
#include "RhythmicStepGeneratorStepBase.h"
#include "StorableServerObject.h"
#include "ValueStepList.h"

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"

namespace Corvane {

class MultiSampleBase;
class PitchLane;
class Voice;
struct WaveSequenceStep;

// One step of a sample lane: a multisample of a loaded sample bank, named by UUID, with
// how to play it. While the step exists it keeps its multisample's start data ready in the
// start cache of its patch, so that the step can start at once.
class ZR3Step : public StorableServerObject<TavuProtocolMessage::ZR3Step, RhythmicStepGeneratorStepBase, 0>
{
public:
    enum FixedPitch
    {
        kFixedPitchOriginal = 0,
        kFixedPitchOff = 1,
        kFixedPitchOn = 2,
        kFixedPitchOnPlusPitchLane = 3,
    };

    explicit ZR3Step(const char* name = "");
    ~ZR3Step() override;

    std::string GetTypeName() const override { return "ZR3Step"; }
    void WriteToMessage(TavuProtocolMessage::ZR3Step& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::ZR3Step& message) override;

    void OnChildValueAboutToChange(Object* child, const Value& newValue) override;
    void OnChildValueChanged(Object* child, int changeMode) override;
    void OnChildValueSuggested(ServerObject* child, const Value& value) override;

    // Binding of the UUID to a multisample of a loaded bank.
    void ResolveMultiSample();
    void RefreshMultiSample(bool clear);
    void RefreshDerivedState() override;
    // Start data go into the engine's start cache of the step's context.
    void PrepareStartData();
    void ReleaseStartData(int32_t startOffset, bool reverse, bool clear);
    void ClearMultiSample(int32_t startOffset, bool reverse, bool clear);
    void TouchStartData();

    MultiSampleBase* GetResolvedMultiSample() const;
    // The same for the voice operations, which take no lock.
    MultiSampleBase* GetResolvedMultiSampleForVoice() const noexcept;
    bool IsSampleAvailable() const;
    int32_t GetStartDataPreparations() const noexcept;
    bool NeedsStartData() const noexcept { return GetStartDataPreparations() > 0; }
    bool HasReverseSample() const noexcept { return hasReverseSample.GetStoredValue(); }

    // The step's record for the voice, without the pitch-lane transpose.
    void FillSampleRecord(WaveSequenceStep& record, const ModulationSourceData* vector, int32_t voice,
                          float trimGain) const noexcept;

    UuidParameter& GetMultiSample() { return multiSampleUuid; }
    IntParameter& GetChannelSelect() { return channelSelect; }
    IntParameter& GetStartOffset() { return startOffset; }
    BoolParameter& GetReverse() { return reverse; }
    IntParameter& GetOctave() { return octave; }
    IntParameter& GetTranspose() { return transpose; }
    IntParameter& GetTune() { return tune; }
    IntParameter& GetTrim() { return trim; }
    const IntParameter& GetTrim() const { return trim; }
    ReadOnlyBoolParameter& GetHasReverseSample() { return hasReverseSample; }
    IntParameter& GetFixedPitch() { return fixedPitch; }
    const IntParameter& GetFixedPitch() const { return fixedPitch; }
    StartOffsetParameterDescriptor& GetStartOffsetDescriptor() { return startOffsetDescriptor; }

private:
    bool IsBindingParameter(const Object* child) const;
    // The step's patch is active or deactivating, so its voices may play the step.
    bool IsPatchSounding() const;

    StartOffsetParameterDescriptor startOffsetDescriptor;
    MultiSampleSelectorParameterDescriptor selectorDescriptor;
    UuidParameter multiSampleUuid;
    IntParameter channelSelect;
    IntParameter startOffset;
    BoolParameter reverse;
    IntParameter octave;
    IntParameter transpose;
    IntParameter tune;
    IntParameter trim;
    ReadOnlyBoolParameter hasReverseSample;
    IntParameter fixedPitch;

    mutable std::recursive_mutex mutex;
    // Written under the mutex; the voice operations read them without.
    std::atomic<MultiSampleBase*> multiSample{nullptr}; // not owned
    bool internalUpdate = false;
    bool sampleAvailable = false;
    std::atomic<int32_t> preparations{0};
};

class ZR3StepList : public ValueStepList<ZR3Step>
{
public:
    using ValueStepList<ZR3Step>::ValueStepList;
    std::string GetChildTypeName() const override { return "ZR3Step"; }
};

// The sample lane (type 3) of a wave sequence: each step picks the multisample that the
// next of the block's two voices plays, while the timing lane's crossfade levels fade the
// previous voice out and the new one in.
class ZR3Lane
    : public StorableServerObject<TavuProtocolMessage::ZR3Lane,
                                  RhythmicStepGeneratorLaneWithStepList<ZR3StepList, TavuProtocolMessage::ZR3Lane>, 0>
{
public:
    static constexpr int32_t kMaxSteps = 64;

    ZR3Lane(const char* name, int32_t laneIndex, bool loopOnly);
    ~ZR3Lane() override;

    std::string GetTypeName() const override { return "ZR3Lane"; }
    std::string GetDisplayPrefix() const override { return "Sample Lane "; }
    void RestartVoice(const ModulationSourceData* vector, int32_t voice, RhythmicStepGeneratorSubRateParams& block,
                      bool clear) noexcept override;
    void ResumeVoice(const ModulationSourceData* vector, int32_t voice,
                     RhythmicStepGeneratorSubRateParams& block) noexcept override;
    void ApplyStep(const ModulationSourceData* vector, int32_t voice,
                   RhythmicStepGeneratorSubRateParams& block) noexcept override;
    void EvaluateVoice(const ModulationSourceData* vector, int32_t voice,
                       RhythmicStepGeneratorSubRateParams& block) noexcept override;
    void WriteToMessage(TavuProtocolMessage::ZR3Lane& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::ZR3Lane& message) override;

    // Starts the current step's sample on the block's current voice.
    bool StartSample(const ModulationSourceData* vector, int32_t voice, RhythmicStepGeneratorSubRateParams& block,
                     bool first) noexcept;
    // The record of the step a voice that the wave sequencer starts plays.
    void GetCurrentSample(Voice& voice, WaveSequenceStep& record) noexcept;
    void ResetSampleVoices(RhythmicStepGeneratorSubRateParams& block) noexcept;
    bool IsCurrentStepPitchFollowing(const ModulationSourceData* vector, int32_t voice,
                                     RhythmicStepGeneratorSubRateParams& block) noexcept override;
    // The step's "Trim" for the voice as a linear gain.
    static float GetStepTrimGain(const ZR3Step* step, const ModulationSourceData* vector, int32_t voice) noexcept;
    // octave x 12 + transpose + tune / 100 semitones, in 16.16, saturating upwards.
    static int32_t StepPitchOffset(int32_t octave, int32_t transpose, int32_t tuneCents) noexcept;

    // The generator whose lane this is; set by the wave sequencer.
    void SetGenerator(RhythmicStepGenerator* owner) { generator = owner; }
    BoolParameter& GetUsePitchLaneForSampleSelect() { return usePitchLane; }
    ZR3Step* GetZR3Step(int32_t index) const noexcept { return stepList.GetTypedStep(index); }

private:
    bool IsPlayingStepRest(const RhythmicStepGeneratorSubRateParams& block) const noexcept;
    // The generator's first pitch lane when its transpose joins the sample choice, else null.
    PitchLane* SampleSelectPitchLane() const noexcept;

    BoolParameter usePitchLane;
    RhythmicStepGenerator* generator = nullptr;
};

} // namespace Corvane
