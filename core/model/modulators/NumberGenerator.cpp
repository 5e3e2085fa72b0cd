/*
 * Outputs either the modulated "Value" or held random numbers, as "Random" selects. In value mode
 * each pass writes all lanes; in random mode a lane changes only when its trigger fires or
 * RestartLane runs, and holds its number in between. The random sequence lives in the block, so
 * its lanes draw from one state in turn. UpdateEnablement keeps enabled just the controls that the
 * current mode uses.
 */
#include "NumberGenerator.h"

#include <algorithm>

#include "DynamicModulator.h"
#include "ModulationDescriptors.h"
#include "SharedDescriptors.h"

namespace Corvane {

namespace {
// The signed 32-bit state scaled to [-1, 1).
constexpr float kStateToUnit = 1.0f / 2147483648.0f;
// States from 2^31 - 64 up round to 2^31 as floats, which would give exactly 1.
constexpr float kLargestBelowOne = 0.99999994f;
constexpr FourFloats kUnitScale{1.0f, 1.0f, 1.0f, 1.0f};
} // namespace

NumberGenerator::NumberGenerator(DynamicModulator& slot, int32_t multiple, bool)
    : StorableModulator("Number Generator", slot.GetOwnerContext(), multiple, false)
{
    AddParameter(&value, "Value", &NumberGeneratorValueDescriptor, IntValue(0), 1);
    AddParameter(&random, "Random", &BoolNonModulatableDescriptor, IntValue(0), 1);
    // "Random" starts at 0, so this enables the value and disables the trigger before any change
    // is reported.
    UpdateEnablement();
}

NumberGenerator::~NumberGenerator()
{
    RemoveChildren(0, GetNumChildren(), false);
}

float NumberGenerator::NextRandomValue(ModulatorBaseSubRateParams& block) noexcept
{
    // The unsigned product wraps modulo 2^32 by design. With this multiplier and odd increment the
    // sequence passes through all 2^32 states before it repeats, so any seed works, 0 included.
    block.blockRandom = block.blockRandom * 196314165u + 907633515u;
    // Read as signed, the upper half of the states gives negative values. State 0 steps to
    // 907633515, which gives about 0.4227; state 2^31 gives -1.
    return std::min(float(int32_t(block.blockRandom)) * kStateToUnit, kLargestBelowOne);
}

FourFloats NumberGenerator::SetValues(const ModulationSourceData& vector) const noexcept
{
    return value.GetModulatedNormalizedValue(&vector, kUnitScale);
}

void NumberGenerator::ProcessSubRate(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                                     const FourInts& laneMask) noexcept
{
    ModulatorOutput& output = block.outputs[0];
    if (!IsRandom()) {
        // The mask is not applied here and the trigger is not evaluated, as neither matters to a
        // set value.
        output.values = SetValues(vector);
        output.steps.fill(0.0f);
        return;
    }
    NumberGeneratorSubRateParams& params = Of(block);
    const FourInts fired = trigger.DetectTriggers(&vector, params.trigger, laneMask);
    for (size_t lane = 0; lane < 4; ++lane) {
        // A lane that is masked out or did not fire keeps its last number.
        if (laneMask[lane] == 0 || fired[lane] == 0)
            continue;
        params.trigger.fired[lane] = ModulatorBaseSubRateParams::kAllOnes;
        // Lanes firing in the same pass take successive numbers, the lowest lane first.
        output.values[lane] = NextRandomValue(block);
        output.steps[lane] = 0.0f;
    }
}

void NumberGenerator::RestartLane(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                                  int32_t lane) noexcept
{
    const auto l = size_t(lane);
    Of(block).trigger.fired[l] = ModulatorBaseSubRateParams::kAllOnes;
    // A restarted lane gets its number at once instead of waiting for a trigger. In value mode all
    // four lanes are computed but just this one is stored, so the sounding neighbours are left
    // alone.
    block.outputs[0].values[l] = IsRandom() ? NextRandomValue(block) : SetValues(vector)[l];
    block.outputs[0].steps[l] = 0.0f;
}

void NumberGenerator::UpdateEnablement()
{
    const bool randomMode = IsRandom();
    value.SetEnabled(!randomMode);
    trigger.SetEnabled(randomMode);
}

void NumberGenerator::OnChildValueChanged(Object* child, int changeMode)
{
    StorableModulator::OnChildValueChanged(child, changeMode);
    // No other child decides the mode, so other changes leave the enabling as it is.
    if (child == &random)
        UpdateEnablement();
}

void NumberGenerator::WriteToMessage(TavuProtocolMessage::NumberGenerator& message) const
{
    FloatParameter::WriteToMessage(value, *message.mutable_value_percent());
    BoolParameter::WriteToMessage(random, *message.mutable_random());
    trigger.WriteToMessage(*message.mutable_trigger());
}

void NumberGenerator::ReadFromMessage(const TavuProtocolMessage::NumberGenerator& message)
{
    FloatParameter::ReadFromMessage(value, message.value_percent());
    BoolParameter::ReadFromMessage(random, message.random());
    trigger.ReadFromMessage(message.trigger());
    // Run last, since it reads the "Random" setting that was just loaded.
    UpdateEnablement();
}

} // namespace Corvane
