#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>

#include "ModulatorBase.h"

namespace Corvane {

// One block per lane of a sounding voice vector, for the kinds whose block serves a single
// voice (ModulatorBase::UsesOneBlockPerVoice). Built in the memory of one of the vector's
// processor slots: this index first, the four blocks after it. Lane l's block runs with a
// mask of lane l only; its kind writes its outputs at lane 0, and Publish puts them at
// lane l, where the slot reads them.
class ModulatorLaneBlocks final : public VoiceLaneObject
{
public:
    static constexpr size_t kHeaderSize = ModulatorBase::kSubRateParamsAlignment;
    static constexpr int32_t kNumLanes = 4;

    // Builds the four blocks of the kind in the memory that this set occupies.
    static ModulatorLaneBlocks* Create(const ModulatorBase& kind, void* memory) noexcept
    {
        return new (memory) ModulatorLaneBlocks(kind);
    }
    ~ModulatorLaneBlocks() override
    {
        for (ModulatorBaseSubRateParams* block : blocks)
            if (block != nullptr)
                block->~ModulatorBaseSubRateParams();
    }
    ModulatorLaneBlocks(const ModulatorLaneBlocks&) = delete;
    ModulatorLaneBlocks& operator=(const ModulatorLaneBlocks&) = delete;

    ModulatorBaseSubRateParams& Get(int32_t lane) noexcept { return *blocks[size_t(lane & 3)]; }
    const ModulatorBaseSubRateParams& Get(int32_t lane) const noexcept { return *blocks[size_t(lane & 3)]; }

    // The source lane's whole block into the destination lane's, with the outputs where
    // the kind writes them.
    void CopyLane(int32_t destinationLane, int32_t sourceLane, const VoiceLaneObject& source) noexcept override
    {
        // A slot of the other vector may still hold a block of another kind.
        const auto* other = dynamic_cast<const ModulatorLaneBlocks*>(&source);
        if (other == nullptr)
            return;
        ModulatorBaseSubRateParams& to = Get(destinationLane);
        const ModulatorBaseSubRateParams& from = other->Get(sourceLane);
        to.CopyLane(destinationLane, sourceLane, from);
        for (size_t k = 0; k < to.outputs.size(); ++k) {
            to.outputs[k].values[0] = from.outputs[k].values[0];
            to.outputs[k].steps[0] = from.outputs[k].steps[0];
        }
    }

    // Lane 0 of every output of a lane's block into the lane.
    static void Publish(ModulatorBaseSubRateParams& block, int32_t lane) noexcept
    {
        const size_t l = size_t(lane & 3);
        for (ModulatorOutput& output : block.outputs) {
            output.values[l] = output.values[0];
            output.steps[l] = output.steps[0];
        }
    }

private:
    explicit ModulatorLaneBlocks(const ModulatorBase& kind) noexcept
    {
        auto* first = reinterpret_cast<unsigned char*>(this) + kHeaderSize;
        for (size_t lane = 0; lane < blocks.size(); ++lane)
            blocks[lane] = kind.CreateSubRateParams(first + lane * ModulatorBase::kLaneBlockCapacity);
    }

    std::array<ModulatorBaseSubRateParams*, kNumLanes> blocks{};
};

static_assert(sizeof(ModulatorLaneBlocks) <= ModulatorLaneBlocks::kHeaderSize, "the index fits its header");
static_assert(ModulatorLaneBlocks::kHeaderSize + ModulatorLaneBlocks::kNumLanes * ModulatorBase::kLaneBlockCapacity
                  <= ModulatorBase::kSubRateParamsCapacity,
              "four lane blocks fit the memory of one slot");
static_assert(ModulatorBase::kLaneBlockCapacity % ModulatorBase::kSubRateParamsAlignment == 0,
              "every lane block starts aligned");

} // namespace Corvane
