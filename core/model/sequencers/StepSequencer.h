/*
 * Declares a modulator that reuses the generator for timing, lanes and steps, and adds its own
 * identity, lane limits, name and storage. The storage base ties the class to its message type,
 * and the overrides below answer what the generator and the database code ask of a concrete kind.
 * Loading and saving have a typed form and an untyped form that forwards to it.
 */
#pragma once

#include <cstdint>
#include <string>

#include "DatabaseObject.h"
#include "Parameter.h"
#include "RhythmicStepGenerator.h"
#include "StorableServerObject.h"

#include "SubRate/Components/Modulator/StepSequencer/StepSequencer.pb.h"

namespace Corvane {

// A forward declaration is enough, as Create takes the slot by reference; the source file includes
// the full type.
class DynamicModulator;

// Kind 7: a step generator held to one step-sequence lane, one gate lane and one shape
// lane, with a name; a sound of its own kind (".stepseq").
class StepSequencer
    : public StorableServerObject<TavuProtocolMessage::StepSequencer, DatabaseObject<RhythmicStepGenerator>, 1>
{
public:
    static constexpr int32_t kKind = 7;
    static constexpr int32_t kFixedCost = 1000;
    static constexpr int32_t kNumOutputs = 2;

    StepSequencer(ModulationContext* owner, int32_t subRateMultiple, bool voiceLevel);
    ~StepSequencer() override;

    static ModulatorBase* Create(DynamicModulator& slot, int32_t subRateMultiple, bool voiceLevel);

    const int* GetDatabaseDataType() const override;
    // Its files carry the message's current version, 1.
    int GetFileVersion() const override { return TavuProtocolMessage::StepSequencer::CURRENT_VERSION; }
    const char* GetModulatorTypeName() const override { return "Step Sequencer"; }
    const char* GetShortTypeName() const override { return "Step Sequencer"; }
    int GetSourceCategory() const override { return ModulationSource::kCategoryLFO; }
    // Valid indices are 0 and 1; -1 and 2 are refused. GetOutputName relies on this test and
    // returns an empty name for an index outside the range.
    bool HasOutput(int outputIndex) const override { return outputIndex >= 0 && outputIndex < kNumOutputs; }
    std::string GetOutputName(int outputIndex) const override;
    int32_t GetFixedCost() const override { return kFixedCost; }
    int32_t GetGeneratorDataType() const override { return 10; }
    int32_t GetGeneratorKind() const noexcept override { return 2; }

    void WriteToMessage(TavuProtocolMessage::StepSequencer& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::StepSequencer& message) override;
    void WriteToKindMessage(google::protobuf::Message& message) const override;
    void ReadFromKindMessage(const google::protobuf::Message* message) override;

    StringParameter& GetNameParameter() { return name; }

private:
    // Registered by address in the constructor, so it has to live as long as the object itself.
    StringParameter name;
};

} // namespace Corvane
