#pragma once

#include <cstdint>
#include <string>

#include "DatabaseObject.h"
#include "Parameter.h"
#include "RhythmicStepGenerator.h"
#include "StorableServerObject.h"

#include "SubRate/Components/Modulator/VectorEG/ClassicVectorEG.pb.h"

namespace Corvane {

class DynamicModulator;

// The vector envelope ("Vector EG"): a step generator preset as five points on the X/Y
// plane that loops over points 0 to 3 while the note is held and goes to point 4 on
// release. Kind 10 of the modulator slots, the envelope every performance owns, and a
// sound of its own kind (".classicveg").
class ClassicVectorEG
    : public StorableServerObject<TavuProtocolMessage::ClassicVectorEG, DatabaseObject<RhythmicStepGenerator>, 1>
{
public:
    static constexpr int32_t kKind = 10;
    static constexpr int32_t kFixedCost = 1000;
    static constexpr int32_t kNumOutputs = 4;
    static constexpr int32_t kNumPoints = 5;
    // The point a released voice goes to.
    static constexpr int32_t kReleasePoint = 4;

    ClassicVectorEG(ModulationContext* owner, int32_t subRateMultiple, bool triggerFlag);
    ~ClassicVectorEG() override;

    static ModulatorBase* Create(DynamicModulator& slot, int32_t subRateMultiple, bool voiceLevel);

    const int* GetDatabaseDataType() const override;
    const char* GetModulatorTypeName() const override { return "Classic Vector EG"; }
    const char* GetShortTypeName() const override { return "Classic Vector EG"; }
    int GetSourceCategory() const override { return ModulationSource::kCategoryEG; }
    bool HasOutput(int outputIndex) const override { return outputIndex >= 0 && outputIndex < kNumOutputs; }
    std::string GetOutputName(int outputIndex) const override { return OutputName(outputIndex); }
    int32_t GetFixedCost() const override { return kFixedCost; }
    int32_t GetGeneratorDataType() const override { return 11; }
    int32_t GetGeneratorKind() const noexcept override { return 1; }
    const MultiplicativelyModulatedQuantizedTimeParameterDescriptor& GetStepDurationDescriptor()
        const noexcept override;
    void ReleaseVoice(Voice& voice, ModulatorBaseSubRateParams& block) noexcept override;
    void OnChildValueChanged(Object* child, int changeMode) override;

    void WriteToMessage(TavuProtocolMessage::ClassicVectorEG& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::ClassicVectorEG& message) override;
    void WriteToKindMessage(google::protobuf::Message& message) const override;
    void ReadFromKindMessage(const google::protobuf::Message* message) override;

    // Every lane to the release point, then that point's timing starts.
    void Release(const ModulationSourceData& vector, RhythmicStepGeneratorSubRateParams& block, int32_t lane) noexcept;
    // The vector EG lane applies its current step for the voice into the block; nothing
    // without such a lane.
    void EvaluateVectorLaneInto(Voice& voice, RhythmicStepGeneratorSubRateParams& block) noexcept;
    void ApplyTimeTempoMode();

    // " X+", " X-", " Y+", " Y-".
    static const char* OutputName(int32_t output) noexcept;

    StringParameter& GetNameParameter() { return name; }
    IntParameter& GetTimeTempoMode() { return timeTempoMode; }
    IntParameter& GetLoopTypeParameter() { return loopType; }
    IntParameter& GetLoopRepeatCount() { return loopRepeatCount; }
    BoolParameter& GetVolumeControl() { return volumeControl; }
    IntParameter& GetVolumeMode() { return volumeMode; }
    int32_t GetVolumeModeValue() const noexcept { return volumeMode.GetStoredValue(); }
    bool IsVolumeControlOn() const noexcept { return volumeControl.GetStoredValue() != 0; }

private:
    // The sequence controls that follow the settings: the timing lane's and the vector EG
    // lane's, when there is one.
    template <typename Operation>
    void ForEachFollowingControl(Operation&& operation)
    {
        operation(GetTimingLane().GetSequenceControl());
        if (RhythmicStepGeneratorLaneBase* lane = FindLaneByType(kLaneTypeVectorEG))
            operation(lane->GetSequenceControl());
    }
    void ApplyLoopType(int32_t value);
    void ApplyLoopRepeatCount(int32_t value);

    StringParameter name;
    IntParameter timeTempoMode;
    IntParameter loopType;
    IntParameter loopRepeatCount;
    BoolParameter volumeControl;
    IntParameter volumeMode;
};

} // namespace Corvane
