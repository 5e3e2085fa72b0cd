#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "ModulationSourceSelector.h"
#include "Parameter.h"
#include "StorableServerObject.h"

#include "SubRate/Components/Modulator/Trigger.pb.h"

namespace Corvane {

class ModulationContext;

// The trigger's per-lane state, which lives in its owner's per-voice block.
struct ModulatorTriggerState
{
    // All ones in a lane whose trigger fired.
    FourInts fired{};
    FourFloats lastValue{};
    // 0 or all ones: the channel's held-note flag at the last look.
    FourInts gate{};

    void Clear() noexcept;
    void ClearLane(int32_t lane) noexcept;
    // The two flags are normalised to 0 or all ones.
    void CopyLane(int32_t destinationLane, int32_t sourceLane, const ModulatorTriggerState& source) noexcept;
};

// Decides when a modulator (re)starts: per lane, when a modulation source passes a
// threshold, and whether a lane starts with its note. It keeps no per-voice state of its
// own; the detections read and update the state they are given.
class ModulatorTrigger : public StorableServerObject<TavuProtocolMessage::Trigger, ServerObject, 0>
{
public:
    static constexpr int32_t kDefaultThreshold = 50;

    // The source is chosen among the full source list of the context.
    ModulatorTrigger(ModulationContext* context, const char* name, bool withTriggerAtNoteOn);
    ~ModulatorTrigger() override;

    // The source's values, zeros when "Enable" is off or no source is found.
    void GetSourceValue(FourFloats& out, const ModulationSourceData* data) const noexcept;
    void ResetVoice(const ModulationSourceData* data, ModulatorTriggerState& state, int32_t lane) const noexcept;
    void ResetLaneZero(const ModulationSourceData* data, ModulatorTriggerState& state) const noexcept;
    // Whether a lane may start with its note.
    bool IsTriggered(const ModulationSourceData* data, int32_t lane) const noexcept;
    // The lanes whose trigger fired in this tick, within the mask.
    FourInts DetectTriggers(const ModulationSourceData* data, ModulatorTriggerState& state,
                            const FourInts& laneMask) const noexcept;
    bool LaneZeroTriggered(const ModulationSourceData* data, ModulatorTriggerState& state) const noexcept;
    // One lane; a value landing exactly on the threshold fires here.
    bool DetectTriggerLane(const ModulationSourceData* data, ModulatorTriggerState& state, int32_t lane) const noexcept;
    // Crossings in both directions.
    void DetectTriggerEdges(const ModulationSourceData* data, ModulatorTriggerState& state, FourInts& on, FourInts& off,
                            const FourInts& laneMask) const noexcept;
    void ResetToDefaults();

    // The threshold as a fraction, -1 to 1.
    float GetThreshold() const noexcept { return threshold.load(std::memory_order_relaxed); }
    bool HasTriggerAtNoteOn() const noexcept { return triggerAtNoteOn != nullptr; }

    BoolParameter& GetEnable() { return enable; }
    ModulationSourceSelector& GetSourceSelector() { return source; }
    IntParameter& GetThresholdParameter() { return thresholdParameter; }
    // Null without "Trigger At Note-On".
    BoolParameter* GetTriggerAtNoteOn() { return triggerAtNoteOn.get(); }

    void WriteToMessage(TavuProtocolMessage::Trigger& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::Trigger& message) override;
    void OnChildValueChanged(Object* child, int changeMode) override;

private:
    // The selected id when "Enable" is on, else 0.
    int32_t ActiveSourceId() const noexcept;
    bool ChannelGate(const ModulationSourceData* data) const noexcept;
    void UpdateThreshold();

    ModulationContext* context;
    BoolParameter enable;
    ModulationSourceSelector source;
    IntParameter thresholdParameter;
    std::unique_ptr<BoolParameter> triggerAtNoteOn;
    std::atomic<float> threshold{0.5f};
};

} // namespace Corvane
