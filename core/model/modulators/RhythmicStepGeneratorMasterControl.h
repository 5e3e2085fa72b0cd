#pragma once

#include <cstdint>

#include "DatabaseObject.h"
#include "Parameter.h"
#include "SequenceControl.h"
#include "StorableServerObject.h"

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"

namespace Corvane {

// The master of a step generator: its sequence control bounds every lane bound to it, and
// its loop duration (a time, or a note length times a multiplier) restarts the whole
// pattern when the generator uses it. A sound of its own kind (".rsgmastercontrol").
class RhythmicStepGeneratorMasterControl
    : public StorableServerObject<TavuProtocolMessage::RhythmicStepGeneratorMasterControl, DatabaseObject<ServerObject>,
                                  1>
{
public:
    static constexpr int32_t kDefaultDurationTime = 5000;
    static constexpr int32_t kDefaultDurationNote = 9;
    static constexpr int32_t kDefaultMultiplier = 8;
    // "Master Duration": what every stored master control says.
    static constexpr int32_t kStoredMode = 2;

    RhythmicStepGeneratorMasterControl(const char* name, bool loopOnly);
    ~RhythmicStepGeneratorMasterControl() override;

    const int* GetDatabaseDataType() const override;
    std::string GetTypeName() const override { return "RhythmicStepGeneratorMasterControl"; }
    void WriteToMessage(TavuProtocolMessage::RhythmicStepGeneratorMasterControl& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::RhythmicStepGeneratorMasterControl& message) override;

    // The voice's modulated duration in ticks.
    int32_t GetModulatedDurationTime(const ModulationSourceData* vector, int32_t voice) const noexcept;
    int32_t GetModulatedDurationNote(const ModulationSourceData* vector, int32_t voice) const noexcept;
    int32_t GetModulatedDurationMultiplier(const ModulationSourceData* vector, int32_t voice) const noexcept;

    SequenceControl& GetSequenceControl() { return sequenceControl; }
    const SequenceControl& GetSequenceControl() const { return sequenceControl; }
    StringParameter& GetNameParameter() { return nameParameter; }
    IntParameter& GetMasterMode() { return masterMode; }
    IntParameter& GetDurationTime() { return durationTime; }
    IntParameter& GetDurationNote() { return durationNote; }
    IntParameter& GetDurationMultiplier() { return durationMultiplier; }

private:
    SequenceControl sequenceControl;
    StringParameter nameParameter;
    IntParameter masterMode;
    IntParameter durationTime;
    IntParameter durationNote;
    IntParameter durationMultiplier;
};

} // namespace Corvane
