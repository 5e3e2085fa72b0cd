#pragma once

#include <cstdint>

#include "ModulatorWithTriggerBase.h"
#include "Parameter.h"

#include "SubRate/Components/Modulator/NumberGenerator/NumberGenerator.pb.h"

namespace Corvane {

class DynamicModulator;

// The number generator's per-voice block: the trigger-aware block as it is, seeded from
// the cycle counter and its own addresses.
class NumberGeneratorSubRateParams : public ModulatorWithTriggerBaseSubRateParams
{
};

// Kind 8: a set value that follows its modulations, or in random mode a new random value
// per lane each time its trigger fires.
class NumberGenerator : public StorableModulator<TavuProtocolMessage::NumberGenerator,
                                                 ModulatorWithTriggerBase<NumberGeneratorSubRateParams>>
{
public:
    static constexpr int32_t kKind = 8;
    static constexpr int32_t kFixedCost = 1000;

    NumberGenerator(DynamicModulator& slot, int32_t subRateMultiple, bool voiceLevel);
    ~NumberGenerator() override;

    const char* GetModulatorTypeName() const override { return "Number Generator"; }
    const char* GetShortTypeName() const override { return "Num Generator"; }
    int32_t GetFixedCost() const override { return kFixedCost; }

    void ProcessSubRate(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                        const FourInts& laneMask) noexcept override;
    void RestartLane(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                     int32_t lane) noexcept override;

    void WriteToMessage(TavuProtocolMessage::NumberGenerator& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::NumberGenerator& message) override;
    void OnChildValueChanged(Object* child, int changeMode) override;

    IntParameter& GetValueParameter() { return value; }
    BoolParameter& GetRandom() { return random; }

    // The next value of the block's sequence, -1 to just below 1.
    static float NextRandomValue(ModulatorBaseSubRateParams& block) noexcept;

private:
    bool IsRandom() const noexcept { return random.GetStoredValue() != 0; }
    FourFloats SetValues(const ModulationSourceData& vector) const noexcept;
    void UpdateEnablement();

    IntParameter value;
    BoolParameter random;
};

} // namespace Corvane
