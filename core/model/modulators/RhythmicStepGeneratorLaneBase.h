#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <string>

#include "SequenceControl.h"
#include "ServerObject.h"

namespace Corvane {

class ModulationSourceData;
class Voice;

// Every lane of a step generator: its first child is its "Sequence Control", and the
// per-voice operations (vector, voice, block) run on a synthesis thread for one voice of a
// sounding voice vector and its block.
class RhythmicStepGeneratorLaneBase : public ServerObject
{
public:
    RhythmicStepGeneratorLaneBase(const char* name, int32_t laneIndex, bool loopOnly);
    ~RhythmicStepGeneratorLaneBase() override;

    virtual std::string GetDisplayPrefix() const { return std::string(); }
    virtual void CheckRestart(const ModulationSourceData* vector, int32_t voice,
                              RhythmicStepGeneratorSubRateParams& block) noexcept;
    virtual void RestartVoice(const ModulationSourceData* vector, int32_t voice,
                              RhythmicStepGeneratorSubRateParams& block, bool clear) noexcept;
    virtual void ResumeVoice(const ModulationSourceData*, int32_t, RhythmicStepGeneratorSubRateParams&) noexcept {}
    virtual SequenceControlledStepList* GetVoiceStepList() const noexcept { return GetStepList(); }
    virtual void PickNextStep(const ModulationSourceData* vector, int32_t voice,
                              RhythmicStepGeneratorSubRateParams& block) noexcept;
    virtual void SetStep(const ModulationSourceData* vector, int32_t voice, RhythmicStepGeneratorSubRateParams& block,
                         int32_t step) noexcept;
    virtual void ResetStep(const ModulationSourceData* vector, int32_t voice,
                           RhythmicStepGeneratorSubRateParams& block) noexcept;
    virtual void OnGateEnd(const ModulationSourceData*, int32_t, RhythmicStepGeneratorSubRateParams&) noexcept {}
    virtual void EvaluateVoice(const ModulationSourceData*, int32_t, RhythmicStepGeneratorSubRateParams&) noexcept {}
    virtual void ApplyStep(const ModulationSourceData*, int32_t, RhythmicStepGeneratorSubRateParams&) noexcept {}
    virtual void RefreshStepList(bool flag);
    virtual ServerObject* GetStepGroup() const;
    virtual SequenceControlledStepList* GetStepList() const noexcept { return nullptr; }
    virtual int32_t GetStepCount() const noexcept;
    virtual void BindToMaster(SequenceControl* master);
    // A lane's value for a voice outside the tick, when its owner starts the voice (the
    // voice's vector and position) on the voice's block; most lanes have none.
    virtual void ApplyToVoice(const Voice&, RhythmicStepGeneratorSubRateParams&) noexcept {}
    // The sample lane answers whether its current step follows the pitch lane; a sample
    // step of fixed pitch does not.
    virtual bool IsCurrentStepPitchFollowing(const ModulationSourceData*, int32_t,
                                             RhythmicStepGeneratorSubRateParams&) noexcept
    {
        return true;
    }

    SequenceControl& GetSequenceControl() { return sequenceControl; }
    const SequenceControl& GetSequenceControl() const { return sequenceControl; }
    bool IsRefreshPending() const { return refresh.load() != 0; }

protected:
    SequenceControl sequenceControl;
    std::atomic<uint8_t> refresh{0};
};

// A lane with its step list "Step List" as the second child, bound to its sequence control.
template <typename StepList, typename Message>
class RhythmicStepGeneratorLaneWithStepList : public RhythmicStepGeneratorLaneBase
{
public:
    RhythmicStepGeneratorLaneWithStepList(const char* name, int32_t laneIndex, bool loopOnly)
        : RhythmicStepGeneratorLaneBase(name, laneIndex, loopOnly), stepList(this)
    {
        AddChild(&stepList);
        sequenceControl.SetStepList(&stepList);
    }
    ~RhythmicStepGeneratorLaneWithStepList() override
    {
        this->NotifyDeletedOnce();
        RemoveChildren(0, GetNumChildren(), false);
    }

    SequenceControlledStepList* GetStepList() const noexcept override { return const_cast<StepList*>(&stepList); }
    StepList& GetSteps() { return stepList; }
    const StepList& GetSteps() const { return stepList; }

protected:
    // The steps into and out of the stored form's repeated step field.
    template <typename StoredSteps>
    void WriteSteps(StoredSteps& stored) const
    {
        for (int i = 0; i < stepList.GetNumChildren(); ++i)
            if (const auto* step = stepList.GetTypedStep(i))
                step->WriteToMessage(*stored.Add());
    }
    // Replaces the steps with at most `limit` stored ones.
    template <typename StoredSteps>
    void ReadSteps(const StoredSteps& stored, int limit = std::numeric_limits<int>::max())
    {
        stepList.DeleteAllChildObjects();
        const int created = stepList.CreateChildObjects(0, std::min(stored.size(), limit), kChangeModeDirect);
        for (int i = 0; i < created; ++i)
            if (auto* step = stepList.GetTypedStep(i))
                step->ReadFromMessage(stored.Get(i));
        sequenceControl.SetStepList(&stepList);
    }

    StepList stepList;
};

} // namespace Corvane
