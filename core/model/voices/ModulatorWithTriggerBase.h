/*
 * Gives modulators a trigger and a place in their per-voice block for its state, and routes voice
 * starts and note-ons through it. Each entry point asks the trigger whether the lane may start
 * with its note; if so, a fresh start goes through Retrigger to RestartLane, while a start that
 * follows another voice goes to RestartLaneFrom. Starting a voice seeds the trigger state before
 * asking, so later detections compare against the value at the start. Derived kinds supply the
 * actual restart by overriding those hooks.
 */
#pragma once

#include <new>
#include <type_traits>

#include "ModulatorBase.h"
#include "ModulatorTrigger.h"
#include "SoundingVoiceVector.h"
#include "Voice.h"

namespace Corvane {

class DynamicModulator;

// The per-voice block of the kinds that own a trigger.
class ModulatorWithTriggerBaseSubRateParams : public ModulatorBaseSubRateParams
{
public:
    void CopyLane(int32_t destinationLane, int32_t sourceLane, const VoiceLaneObject& source) noexcept override
    {
        ModulatorBaseSubRateParams::CopyLane(destinationLane, sourceLane, source);
        // The cast is unchecked, so the source lane object must itself be a block with trigger
        // state.
        trigger.CopyLane(destinationLane, sourceLane,
                         static_cast<const ModulatorWithTriggerBaseSubRateParams&>(source).trigger);
    }

    ModulatorTriggerState trigger;
};

// The base of the kinds that (re)start on a trigger: the trigger is the kind's first
// child, "Trigger", and decides whether a lane starts with its note.
template <typename P>
class ModulatorWithTriggerBase : public ModulatorBase
{
    // Of() casts blocks to P without a check, and the trigger state is reached through that cast.
    static_assert(std::is_base_of_v<ModulatorWithTriggerBaseSubRateParams, P>, "blocks carry the trigger state");
    static_assert(sizeof(P) <= kSubRateParamsCapacity && alignof(P) <= kSubRateParamsAlignment,
                  "every block fits the memory its owners provide");

public:
    using Params = P;

    // The trigger's source is chosen in the context of the slot.
    ModulatorWithTriggerBase(const char* name, ModulationContext* context, int32_t subRateMultiple,
                             bool withTriggerAtNoteOn)
        : ModulatorBase(name, subRateMultiple), trigger(context, "Trigger", withTriggerAtNoteOn)
    {
        AddChild(&trigger);
    }
    // The trigger is a member and is destroyed before the base class, so it must leave the child
    // list first.
    ~ModulatorWithTriggerBase() override { RemoveChildren(0, GetNumChildren(), false); }

    // Constructs the block in the caller's memory, which must have the size and alignment asserted
    // above; nothing is allocated.
    ModulatorBaseSubRateParams* CreateSubRateParams(void* memory) const noexcept override { return new (memory) P(); }

    // The lane becomes active even when the trigger holds it back; then only the copy from the
    // other voice is skipped, and the lane waits for a later trigger.
    void StartVoiceFrom(Voice& voice, ModulatorBaseSubRateParams& block, const ModulatorBaseSubRateParams& other,
                        int32_t otherLane, int32_t slotIndex) noexcept override
    {
        const int32_t lane = voice.GetLane();
        const SoundingVoiceVector& vector = *voice.GetVector();
        InitVoice(voice, block, slotIndex);
        block.laneActive[size_t(lane)] = ModulatorBaseSubRateParams::kAllOnes;
        trigger.ResetVoice(&vector, Of(block).trigger, lane);
        if (trigger.IsTriggered(&vector, lane))
            RestartLaneFrom(vector, block, lane, other, otherLane);
    }

    void OnNoteOn(Voice& voice, ModulatorBaseSubRateParams& block, bool flag) noexcept override
    {
        // With the flag set, the note leaves the running lane alone. The final 1 tells Retrigger
        // that a note-on caused the start; StartVoiceLane passes 0.
        if (!flag && trigger.IsTriggered(voice.GetVector(), voice.GetLane()))
            Retrigger(*voice.GetVector(), block, voice.GetLane(), 1);
    }

    void OnNoteOnFrom(Voice& voice, ModulatorBaseSubRateParams& block, const ModulatorBaseSubRateParams& other,
                      int32_t otherLane, bool flag) noexcept override
    {
        if (!flag && trigger.IsTriggered(voice.GetVector(), voice.GetLane()))
            RestartLaneFrom(*voice.GetVector(), block, voice.GetLane(), other, otherLane);
    }

    // Answers false when the lane is left waiting for its trigger. It is active with cleared
    // outputs by then, so no values of an earlier voice remain in it.
    bool StartVoiceLane(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                        int32_t lane) noexcept override
    {
        block.laneActive[size_t(lane)] = ModulatorBaseSubRateParams::kAllOnes;
        block.ClearLaneOutputs(lane);
        ModulatorTriggerState& state = Of(block).trigger;
        state.ClearLane(lane);
        trigger.ResetVoice(&vector, state, lane);
        // A nonzero start flag in the block starts the lane whatever the trigger says.
        if (block.startFlag == 0 && !trigger.IsTriggered(&vector, lane))
            return false;
        return Retrigger(vector, block, lane, 0);
    }

    // A start of the lane by its trigger or its note.
    virtual bool Retrigger(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block, int32_t lane,
                           int32_t /*flag*/) noexcept
    {
        RestartLane(vector, block, lane);
        return true;
    }
    // Kinds restart their lane here.
    virtual void RestartLane(const ModulationSourceData&, ModulatorBaseSubRateParams& block, int32_t lane) noexcept
    {
        // An override that does not call this version has to mark the lane itself if the flag is
        // to be set.
        Of(block).trigger.fired[size_t(lane)] = ModulatorBaseSubRateParams::kAllOnes;
    }
    // Kinds copy the other voice's state here.
    virtual void RestartLaneFrom(const ModulationSourceData&, ModulatorBaseSubRateParams&, int32_t /*lane*/,
                                 const ModulatorBaseSubRateParams&, int32_t /*otherLane*/) noexcept
    {
    }

    ModulatorTrigger& GetTrigger() { return trigger; }
    const ModulatorTrigger& GetTrigger() const { return trigger; }

protected:
    // Valid only for blocks made by this kind's CreateSubRateParams, since the type is not
    // checked.
    static P& Of(ModulatorBaseSubRateParams& block) noexcept { return static_cast<P&>(block); }
    static const P& Of(const ModulatorBaseSubRateParams& block) noexcept { return static_cast<const P&>(block); }

    ModulatorTrigger trigger;
};

} // namespace Corvane
