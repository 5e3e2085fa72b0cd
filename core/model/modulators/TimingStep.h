/*
 * Declares a step of the timing lane and the list that owns the making of such steps. The list
 * passes its lane to each step it creates, and the step then asks that lane for its duration
 * descriptor and its modes. Playing code reads a step through the modulated getters, which take a
 * voice, while editing code uses the parameter references.
 */
#pragma once

#include <cstdint>

#include "ObjectGroups.h"
#include "RhythmicStepGeneratorStepBase.h"
#include "SequenceControl.h"
#include "StorableServerObject.h"

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"

namespace Corvane {

class MultiplicativelyModulatedQuantizedTimeParameterDescriptor;
class RhythmicStepGeneratorLaneBase;
class TimingLane;

// One step of the timing lane: how long it lasts (a note length in Tempo mode, a time in
// Time mode), whether it sounds, rests or holds, and how it crossfades into the next.
class TimingStep : public StorableServerObject<TavuProtocolMessage::TimingStep, RhythmicStepGeneratorStepBase, 0>
{
public:
    // Both arguments have defaults, so a step can exist without a name or a lane; it then uses the
    // shared time descriptor.
    explicit TimingStep(const char* name = "", TimingLane* lane = nullptr);
    ~TimingStep() override;

    // Replaces only the pointer. The enabled flags keep their state until ApplyLaneMode() is
    // called, and durationTime stays registered with the descriptor chosen in the constructor.
    void SetLane(TimingLane* owner) { lane = owner; }
    TimingLane* GetLane() const noexcept { return lane; }

    bool RecallDefaultSettings() override;
    void WriteToMessage(TavuProtocolMessage::TimingStep& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::TimingStep& message) override;

    // The voice's modulated "Duration Time" in quanta.
    int32_t GetDuration(const ModulationSourceData* vector, int32_t voice) const noexcept;
    // This and the other note and multiplier getters return the parameter's integer for the
    // voice's lane within its group of four, not a length.
    int32_t GetDurationNote(const ModulationSourceData* vector, int32_t voice) const noexcept;
    int32_t GetDurationMultiplier(const ModulationSourceData* vector, int32_t voice) const noexcept;
    int32_t GetCrossfadeTime(const ModulationSourceData* vector, int32_t voice) const noexcept;
    int32_t GetCrossfadeNote(const ModulationSourceData* vector, int32_t voice) const noexcept;
    int32_t GetCrossfadeMultiplier(const ModulationSourceData* vector, int32_t voice) const noexcept;

    // Reads both modes from the lane, while the two methods after it take the new mode from the
    // caller and each cover one half of the parameters.
    void ApplyLaneMode();
    void ApplyDurationMode(int32_t mode);
    void ApplyCrossfadeType(int32_t type);

    IntParameter& GetStepType() { return stepType; }
    const IntParameter& GetStepType() const { return stepType; }
    IntParameter& GetDurationNoteParameter() { return durationNote; }
    const IntParameter& GetDurationNoteParameter() const { return durationNote; }
    IntParameter& GetDurationMultiplierParameter() { return durationMultiplier; }
    const IntParameter& GetDurationMultiplierParameter() const { return durationMultiplier; }
    IntParameter& GetDurationTimeParameter() { return durationTime; }
    const IntParameter& GetDurationTimeParameter() const { return durationTime; }
    IntParameter& GetCrossfadeNoteParameter() { return crossfadeNote; }
    IntParameter& GetCrossfadeMultiplierParameter() { return crossfadeMultiplier; }
    IntParameter& GetCrossfadeTimeParameter() { return crossfadeTime; }
    IntParameter& GetFadeInShape() { return fadeInShape; }
    const IntParameter& GetFadeInShape() const { return fadeInShape; }
    IntParameter& GetFadeOutShape() { return fadeOutShape; }
    const IntParameter& GetFadeOutShape() const { return fadeOutShape; }

private:
    const MultiplicativelyModulatedQuantizedTimeParameterDescriptor& DurationDescriptor() const noexcept;

    // Not owned and possibly null; the destructor leaves it alone.
    TimingLane* lane;
    IntParameter stepType;
    IntParameter durationNote;
    IntParameter durationMultiplier;
    IntParameter durationTime;
    IntParameter crossfadeNote;
    IntParameter crossfadeMultiplier;
    IntParameter crossfadeTime;
    IntParameter fadeInShape;
    IntParameter fadeOutShape;
};

// The timing lane's steps, at most 64, each made with the list's lane.
class TimingStepList : public DynamicSizeObjectGroup<TimingStep, 64>, public SequenceControlledStepList
{
public:
    explicit TimingStepList(RhythmicStepGeneratorLaneBase* owner);
    ~TimingStepList() override;

    ServerObject* CreateChild(int index) override;
    // The interface wants a non-const pointer from a const method, hence the cast. The list itself
    // is the step group.
    ServerObject* GetStepGroup() const noexcept override { return const_cast<TimingStepList*>(this); }
    TimingStep* GetTimingStep(int32_t index) const noexcept;

private:
    // The lane handed to new steps, held as its base type although CreateChild() needs it to be a
    // TimingLane.
    RhythmicStepGeneratorLaneBase* owner;
};

} // namespace Corvane
