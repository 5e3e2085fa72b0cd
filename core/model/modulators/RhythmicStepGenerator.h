#pragma once

#include <array>
#include <cstdint>

#include "ModulatorWithTriggerBase.h"
#include "Parameter.h"
#include "RhythmicStepGeneratorLaneList.h"
#include "RhythmicStepGeneratorMasterControl.h"
#include "RhythmicStepGeneratorSubRateParams.h"
#include "TimingLane.h"

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"

namespace Corvane {

class MultiplicativelyModulatedQuantizedTimeParameterDescriptor;

// The modulator that steps through lanes of values in rhythm: its timing lane decides
// when each step of a voice begins, its value lanes turn steps into values, and its master
// control bounds the whole pattern. The concrete generators derive from it.
class RhythmicStepGenerator : public ModulatorWithTriggerBase<RhythmicStepGeneratorSubRateParams>
{
public:
    using Params = RhythmicStepGeneratorSubRateParams;

    RhythmicStepGenerator(const char* name, ModulationContext* triggerContext, int32_t subRateMultiple,
                          bool triggerFlag, bool loopOnly);
    ~RhythmicStepGenerator() override;

    int GetSourceCategory() const override { return ModulationSource::kCategoryEG; }
    bool UsesOneBlockPerVoice() const noexcept override { return true; }
    // The voice takes the block: it starts from a block's first state.
    void InitVoice(Voice& voice, ModulatorBaseSubRateParams& block, int32_t slotIndex) noexcept override;
    void ProcessSubRate(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                        const FourInts& laneMask) noexcept override;
    void RestartLane(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                     int32_t lane) noexcept override;
    void OnChildValueChanged(Object* child, int changeMode) override;

    virtual int32_t GetGeneratorDataType() const = 0;
    // 0 wave sequencer, 1 classic vector envelope, 2 step sequencer.
    virtual int32_t GetGeneratorKind() const noexcept = 0;
    virtual bool IsFixedModulationActive(const ModulationSourceData*, int32_t) const noexcept { return true; }
    virtual bool IsVoiceEnabled(const ModulationSourceData*, int32_t) const noexcept { return true; }
    virtual bool IsNoteReleased(const RhythmicStepGeneratorSubRateParams&) const noexcept { return false; }
    virtual void RestartLanes(const ModulationSourceData* vector, int32_t voice, Params& block, bool clear) noexcept;
    virtual void AdvanceValueLanes(const ModulationSourceData* vector, int32_t voice, Params& block) noexcept;
    virtual void OnStepAdvance(Params&) noexcept {}
    virtual void StartStepTiming(const ModulationSourceData* vector, int32_t voice, Params& block) noexcept;
    virtual float GetNominalLevel() const noexcept { return 10.0f; }
    virtual void ProcessPooledVoice(Params&) noexcept {}
    virtual const MultiplicativelyModulatedQuantizedTimeParameterDescriptor& GetStepDurationDescriptor() const noexcept;

    // The reset of a voice's lanes when the first voice of a pooled block attaches.
    void ResetVoice(const ModulationSourceData* vector, int32_t voice, Params& block) noexcept;
    // Where the voice stands in each lane: value lanes 0 to 5 by list position, the master
    // control at 6, the timing lane at 7.
    void EvaluateLanesToVectorEG(std::array<SequenceLaneStatus, 8>& record, const ModulationSourceData* vector,
                                 int32_t voice, const Params& block) const noexcept;

    void WriteGeneratorMessage(TavuProtocolMessage::RhythmicStepGenerator& message) const;
    void ReadGeneratorMessage(const TavuProtocolMessage::RhythmicStepGenerator& message);

    void AddValueLane(int32_t type);
    RhythmicStepGeneratorLaneBase* FindLaneByType(int32_t type) const noexcept;
    RhythmicStepGeneratorLaneBase* FindNthLaneOfType(int32_t type, int32_t n) const noexcept;
    int32_t IndexOfLaneType(int32_t type) const noexcept;
    void BindLanesToMaster();
    void OnTimingModeChanged(int32_t mode);
    float GetGatePercent(const ModulationSourceData* vector, int32_t voice, Params& block) const noexcept;
    void ResetSampleLaneVoices(Params& block) noexcept;
    int32_t AdvanceMasterStep(const ModulationSourceData* vector, int32_t voice, Params& block, uint8_t& flag) noexcept;
    void RestartMasterLoop(const ModulationSourceData* vector, int32_t voice, Params& block) noexcept;
    void ForEachEnabledLane(const ModulationSourceData* vector, int32_t voice, Params& block) noexcept;
    void SetAllLaneSteps(const ModulationSourceData* vector, int32_t voice, Params& block, int32_t step) noexcept;
    void OnGateEnd(const ModulationSourceData* vector, int32_t voice, Params& block) noexcept;
    bool UsesExternalTiming() const noexcept { return false; }
    void SetChildrenEnabled(bool flag);
    bool IsAnyLanePaused() const noexcept;
    bool IsUsingMaster() const noexcept { return useMaster.GetStoredValue() != 0; }

    BoolParameter& GetUseMaster() { return useMaster; }
    RhythmicStepGeneratorMasterControl& GetMasterControl() { return masterControl; }
    const RhythmicStepGeneratorMasterControl& GetMasterControl() const { return masterControl; }
    TimingLane& GetTimingLane() { return timingLane; }
    const TimingLane& GetTimingLane() const { return timingLane; }
    RhythmicStepGeneratorLaneList& GetLaneList() { return laneList; }
    const RhythmicStepGeneratorLaneList& GetLaneList() const { return laneList; }

private:
    // The typed lanes whose type is not Off, in evaluation order.
    template <typename Operation>
    void ForEachLane(Operation&& operation) const noexcept
    {
        const int32_t lanes = laneList.GetNumLanes();
        for (int32_t position = 0; position < lanes; ++position) {
            const DynamicRhythmicStepGeneratorLane* slot = laneList.GetLane(laneList.GetEvaluationIndex(position));
            if (slot == nullptr || slot->GetLaneType() == kLaneTypeOff)
                continue;
            if (RhythmicStepGeneratorLaneBase* lane = slot->GetTypedObject())
                operation(*lane);
        }
    }

    BoolParameter useMaster;
    RhythmicStepGeneratorMasterControl masterControl;
    TimingLane timingLane;
    RhythmicStepGeneratorLaneList laneList;
};

} // namespace Corvane
