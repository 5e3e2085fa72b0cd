/*
 * Keeps the per-lane state that modulator kinds share and supplies the default way of starting a
 * voice in it. A block holds four lanes of active masks, outputs and random states, which can be
 * copied, cleared or spread lane by lane. The base class works on blocks passed in by the caller
 * and stores none itself.
 */
#include "ModulatorBase.h"

#include <algorithm>

#include "CpuInfo.h"
#include "SoundingVoiceVector.h"
#include "Voice.h"

namespace Corvane {

ModulatorBaseSubRateParams::ModulatorBaseSubRateParams() noexcept
{
    const auto counter = uint32_t(CpuInfo::ReadCycleCounter());
    // Adding the address gives blocks built at the same counter reading different seeds.
    laneRandom[0] = counter + uint32_t(uintptr_t(&laneRandom[0]) >> 3);
    for (size_t lane = 1; lane < laneRandom.size(); ++lane)
        laneRandom[lane] = ~(5u * laneRandom[lane - 1]);
    blockRandom = counter + uint32_t(uintptr_t(&blockRandom) >> 3);
}

// Gives repeatable states, the same seeds leading to the same lanes. The unsigned arithmetic
// wraps: a lane seed of 1 yields 1, 4294967290, 29 and so on.
void ModulatorBaseSubRateParams::SeedRandom(uint32_t laneSeed, uint32_t blockSeed) noexcept
{
    laneRandom[0] = laneSeed;
    for (size_t lane = 1; lane < laneRandom.size(); ++lane)
        laneRandom[lane] = ~(5u * laneRandom[lane - 1]);
    blockRandom = blockSeed;
}

void ModulatorBaseSubRateParams::CopyLane(int32_t destinationLane, int32_t sourceLane,
                                          const VoiceLaneObject& source) noexcept
{
    // The cast is unchecked, so the source must be a block of this type. The block's own random
    // state and start flag are not copied, as they belong to all four lanes.
    const auto& from = static_cast<const ModulatorBaseSubRateParams&>(source);
    const size_t d = size_t(destinationLane);
    const size_t s = size_t(sourceLane);
    laneActive[d] = from.laneActive[s] != 0 ? kAllOnes : 0;
    for (size_t k = 0; k < outputs.size(); ++k) {
        outputs[k].values[d] = from.outputs[k].values[s];
        outputs[k].steps[d] = from.outputs[k].steps[s];
    }
    laneRandom[d] = from.laneRandom[s];
}

void ModulatorBaseSubRateParams::ClearOutputs() noexcept
{
    for (ModulatorOutput& output : outputs) {
        output.values.fill(0.0f);
        output.steps.fill(0.0f);
    }
}

void ModulatorBaseSubRateParams::ClearLaneOutputs(int32_t lane) noexcept
{
    for (ModulatorOutput& output : outputs) {
        output.values[size_t(lane)] = 0.0f;
        output.steps[size_t(lane)] = 0.0f;
    }
}

void ModulatorBaseSubRateParams::ClearLaneOfFirstOutput(int32_t lane) noexcept
{
    outputs[0].values[size_t(lane)] = 0.0f;
    outputs[0].steps[size_t(lane)] = 0.0f;
}

void ModulatorBaseSubRateParams::SpreadLaneZero() noexcept
{
    for (ModulatorOutput& output : outputs) {
        std::fill(output.values.begin() + 1, output.values.end(), output.values[0]);
        std::fill(output.steps.begin() + 1, output.steps.end(), output.steps[0]);
    }
}

// A multiple below 1 becomes 1, which keeps GetTicksPerSecond from dividing by zero.
ModulatorBase::ModulatorBase(const char* name, int32_t multiple)
    : ServerObject(name), subRateMultiple(std::max(1, multiple))
{
}

ModulatorBase::~ModulatorBase()
{
    NotifyDeletedOnce();
}

// This default ignores the other voice's block and starts afresh. The lane is marked active only
// after InitVoice has run.
void ModulatorBase::StartVoiceFrom(Voice& voice, ModulatorBaseSubRateParams& block, const ModulatorBaseSubRateParams&,
                                   int32_t, int32_t slotIndex) noexcept
{
    InitVoice(voice, block, slotIndex);
    block.laneActive[size_t(voice.GetLane())] = ModulatorBaseSubRateParams::kAllOnes;
}

bool ModulatorBase::StartVoiceLane(const ModulationSourceData&, ModulatorBaseSubRateParams& block,
                                   int32_t lane) noexcept
{
    block.laneActive[size_t(lane)] = ModulatorBaseSubRateParams::kAllOnes;
    return true;
}

} // namespace Corvane
