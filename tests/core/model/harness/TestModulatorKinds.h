#pragma once

#include <atomic>
#include <functional>

#include "DynamicModulator.h"
#include "ModulatorKinds.h"
#include "ModulatorWithTriggerBase.h"
#include "SharedDescriptors.h"

#include "SubRate/Components/Modulator/NumberGenerator/NumberGenerator.pb.h"

namespace Corvane::Testing {

struct RampParams : ModulatorWithTriggerBaseSubRateParams
{
};

// A kind of the tests that stands in the "Number Generator" row: output 0 climbs by
// "Step" percent per tick in every processed lane and restarts from 0 when its lane
// (re)starts. "Step" is stored in the value field, the trigger in its own field.
class RampModulator
    : public StorableModulator<TavuProtocolMessage::NumberGenerator, ModulatorWithTriggerBase<RampParams>>
{
public:
    static constexpr int32_t kKind = 8;
    static constexpr int32_t kCost = 1000;

    RampModulator(DynamicModulator& slot, int32_t multiple, bool voiceLevel)
        : StorableModulator("Ramp", slot.GetOwnerContext(), multiple, voiceLevel)
    {
        AddParameter(&step, "Step", &PercentSignedDescriptor, IntValue(10), 1);
        if (onConstruct)
            onConstruct(slot);
    }
    ~RampModulator() override { RemoveChildren(0, GetNumChildren(), false); }

    const char* GetModulatorTypeName() const override { return "Number Generator"; }
    const char* GetShortTypeName() const override { return "Num Generator"; }
    int32_t GetFixedCost() const override { return kCost; }
    void ProcessSubRate(const ModulationSourceData&, ModulatorBaseSubRateParams& block,
                        const FourInts& laneMask) noexcept override
    {
        ++processed;
        const float increment = float(step.GetStoredValue()) * 0.01f;
        for (size_t lane = 0; lane < 4; ++lane)
            if (laneMask[lane] != 0)
                block.outputs[0].values[lane] += increment;
    }
    void RestartLane(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                     int32_t lane) noexcept override
    {
        ModulatorWithTriggerBase::RestartLane(vector, block, lane);
        block.outputs[0].values[size_t(lane)] = 0.0f;
        ++restarts;
        restartedOn = &vector;
    }

    void WriteToMessage(TavuProtocolMessage::NumberGenerator& message) const override
    {
        FloatParameter::WriteToMessage(step, *message.mutable_value_percent());
        trigger.WriteToMessage(*message.mutable_trigger());
    }
    void ReadFromMessage(const TavuProtocolMessage::NumberGenerator& message) override
    {
        FloatParameter::ReadFromMessage(step, message.value_percent());
        trigger.ReadFromMessage(message.trigger());
    }

    IntParameter& GetStep() { return step; }

    // Counted over every ramp of the test program.
    static inline std::atomic<int> processed{0};
    static inline std::atomic<int> restarts{0};
    // The vector of the last restart of any ramp.
    static inline std::atomic<const ModulationSourceData*> restartedOn{nullptr};
    // Called when a ramp is made, with its slot.
    static inline std::function<void(DynamicModulator&)> onConstruct;

private:
    IntParameter step;
};

// A kind of the tests in the "Vector EG" row: four outputs, output k holding (k + 1) / 10.
class QuadModulator : public ModulatorBase
{
public:
    static constexpr int32_t kKind = 10;

    QuadModulator(DynamicModulator&, int32_t multiple, bool) : ModulatorBase("Quad", multiple) {}

    ModulatorBaseSubRateParams* CreateSubRateParams(void* memory) const noexcept override
    {
        return new (memory) ModulatorBaseSubRateParams();
    }
    const char* GetModulatorTypeName() const override { return "Vector EG"; }
    int GetSourceCategory() const override { return ModulationSource::kCategoryEG; }
    bool HasOutput(int k) const override { return k >= 0 && k < 4; }
    std::string GetOutputName(int k) const override { return " " + std::to_string(k); }
    int32_t GetFixedCost() const override { return 1000; }
    void ProcessSubRate(const ModulationSourceData&, ModulatorBaseSubRateParams& block,
                        const FourInts& laneMask) noexcept override
    {
        ++processed;
        for (size_t k = 0; k < 4; ++k)
            for (size_t lane = 0; lane < 4; ++lane)
                if (laneMask[lane] != 0)
                    block.outputs[k].values[lane] = float(k + 1) * 0.1f;
    }

    // Counted over every quad of the test program.
    static inline std::atomic<int> processed{0};
};

// Puts the kinds of the tests in their rows for the life of the object.
class TestKindRegistration
{
public:
    TestKindRegistration()
        : ramp(ModulatorKinds::SetFactory(RampModulator::kKind, &MakeModulator<RampModulator>)),
          quad(ModulatorKinds::SetFactory(QuadModulator::kKind, &MakeModulator<QuadModulator>))
    {
        RampModulator::onConstruct = nullptr;
    }
    ~TestKindRegistration()
    {
        ModulatorKinds::SetFactory(RampModulator::kKind, ramp);
        ModulatorKinds::SetFactory(QuadModulator::kKind, quad);
        RampModulator::onConstruct = nullptr;
    }

private:
    ModulatorFactory ramp;
    ModulatorFactory quad;
};

} // namespace Corvane::Testing
