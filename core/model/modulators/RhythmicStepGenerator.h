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
    bool UsesOneBlockPerVoice() const override { return true; }
    // The voice takes the block: it starts from a block's first state.
    void InitVoice(Voice& voice, ModulatorBaseSubRateParams& block, int32_t slotIndex) override;
    void ProcessSubRate(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                        const FourInts& laneMask) override;
    void RestartLane(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block, int32_t lane) override;
    void OnChildValueChanged(Object* child, int changeMode) override;

    virtual int32_t GetGeneratorDataType() const = 0;
    // 0 wave sequencer, 1 classic vector envelope, 2 step sequencer.
    virtual int32_t GetGeneratorKind() const = 0;
    virtual bool IsFixedModulationActive(const ModulationSourceData*, int32_t) const { return true; }
    virtual bool IsVoiceEnabled(const ModulationSourceData*, int32_t) const { return true; }
    virtual bool IsNoteReleased(const RhythmicStepGeneratorSubRateParams&) const { return false; }
    virtual void RestartLanes(const ModulationSourceData* vector, int32_t voice, Params& block, bool clear);
    virtual void AdvanceValueLanes(const ModulationSourceData* vector, int32_t voice, Params& block);
    virtual void OnStepAdvance(Params&) {}
    virtual void StartStepTiming(const ModulationSourceData* vector, int32_t voice, Params& block);
    virtual float GetNominalLevel() const { return 10.0f; }
    virtual void ProcessPooledVoice(Params&) {}
    virtual const MultiplicativelyModulatedQuantizedTimeParameterDescriptor& GetStepDurationDescriptor() const;

    // The reset of a voice's lanes when the first voice of a pooled block attaches.
    void ResetVoice(const ModulationSourceData* vector, int32_t voice, Params& block);
    // Where the voice stands in each lane: value lanes 0 to 5 by list position, the master
    // control at 6, the timing lane at 7.
    void EvaluateLanesToVectorEG(std::array<SequenceLaneStatus, 8>& record, const ModulationSourceData* vector,
                                 int32_t voice, const Params& block) const;

    void WriteGeneratorMessage(TavuProtocolMessage::RhythmicStepGenerator& message) const;
    void ReadGeneratorMessage(const TavuProtocolMessage::RhythmicStepGenerator& message);

    void AddValueLane(int32_t type);
    RhythmicStepGeneratorLaneBase* FindLaneByType(int32_t type) const;
    RhythmicStepGeneratorLaneBase* FindNthLaneOfType(int32_t type, int32_t n) const;
    int32_t IndexOfLaneType(int32_t type) const;
    void BindLanesToMaster();
    void OnTimingModeChanged(int32_t mode);
    float GetGatePercent(const ModulationSourceData* vector, int32_t voice, Params& block) const;
    void ResetSampleLaneVoices(Params& block);
    int32_t AdvanceMasterStep(const ModulationSourceData* vector, int32_t voice, Params& block, uint8_t& flag);
    void RestartMasterLoop(const ModulationSourceData* vector, int32_t voice, Params& block);
    void ForEachEnabledLane(const ModulationSourceData* vector, int32_t voice, Params& block);
    void SetAllLaneSteps(const ModulationSourceData* vector, int32_t voice, Params& block, int32_t step);
    void OnGateEnd(const ModulationSourceData* vector, int32_t voice, Params& block);
    bool UsesExternalTiming() const { return false; }
    void SetChildrenEnabled(bool flag);
    bool IsAnyLanePaused() const;
    bool IsUsingMaster() const { return useMaster.GetStoredValue() != 0; }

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
    void ForEachLane(Operation&& operation) const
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
