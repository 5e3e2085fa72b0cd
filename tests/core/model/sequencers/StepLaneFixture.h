#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "ModulationFixture.h"
#include "ProgramPatchBase.h"
#include "RhythmicStepGenerator.h"
#include "TestEngine.h"
#include "Voice.h"

namespace Corvane::Testing {

// A generator that admits the lane types a test asks for.
class StepLaneGenerator : public RhythmicStepGenerator
{
public:
    StepLaneGenerator() : RhythmicStepGenerator("Step Lane Generator", nullptr, 1, false, false) {}
    const char* GetModulatorTypeName() const override { return "Step Lane Generator"; }
    int32_t GetFixedCost() const override { return 0; }
    int32_t GetGeneratorDataType() const override { return 9; }
    int32_t GetGeneratorKind() const noexcept override { return 0; }
};

// Like a wave sequence's pair block, it may name the voice that plays its current step.
class StepLaneBlock : public RhythmicStepGeneratorSubRateParams
{
public:
    Voice* GetCurrentVoice() const noexcept override { return current; }

    Voice* current = nullptr;
};

// The per-vector blocks that a voice model keeps for the step generator's lanes.
class StepLanePatch : public ProgramPatchOff
{
public:
    StepLanePatch() : ProgramPatchOff(nullptr, nullptr) {}
    ~StepLanePatch() override { NotifyDeletedOnce(); }

    WaveSequenceVoiceParts GetWaveSequenceVoiceParts(const Voice&) override
    {
        WaveSequenceVoiceParts parts;
        if (hasBlocks) {
            parts.pitch = &pitch;
            parts.gateLevel = &gateLevel;
        }
        return parts;
    }
    std::array<float, 4>* GetVolumeBlock(const Voice&) override { return hasBlocks ? &volume : nullptr; }

    bool hasBlocks = true;
    std::array<float, 4> pitch{};
    std::array<float, 4> volume{};
    std::array<float, 4> gateLevel{};
};

inline void LoopLaneForever(SequenceControl& control, int32_t count)
{
    control.GetEndStepIndex()->SetValue(IntValue(count - 1), kChangeModeDirect);
    control.GetLoopEndStepIndex().SetValue(IntValue(count - 1), kChangeModeDirect);
    control.GetLoopStartStepIndex().SetValue(IntValue(0), kChangeModeDirect);
    control.GetLoopRepeatCount().SetValue(IntValue(101), kChangeModeDirect);
}

// Four voices of one vector, each with its own block of the generator, whose Time-mode
// timing steps last 10 ticks each and loop for ever; the value lanes step with them. Each
// voice plays notes 60 to 63 from the patch that keeps the lanes' blocks, and is its own
// block's current voice.
class StepLaneFixture : public ::testing::Test
{
protected:
    static constexpr int32_t kStepTicks = 10;

    void SetUp() override
    {
        TimingLane& timing = generator.GetTimingLane();
        timing.GetMode().SetValue(IntValue(0), kChangeModeDirect);
        timing.GetCrossfadeType().SetValue(IntValue(0), kChangeModeDirect);
        ASSERT_EQ(timing.GetSteps().CreateChildObjects(0, 4, kChangeModeDirect), 4);
        for (int32_t i = 0; i < 4; ++i)
            timing.GetSteps().GetTimingStep(i)->GetDurationTimeParameter().SetValue(IntValue(kStepTicks),
                                                                                    kChangeModeDirect);
        LoopLaneForever(timing.GetSequenceControl(), 4);
        for (int32_t voice = 0; voice < 4; ++voice) {
            Voice& v = vector.StartLane(voice, 60 + voice, 100);
            v.GetRecord()->patch = &patch;
            blocks[size_t(voice)].current = &v;
        }
    }
    // A lane of the type with as many steps, looping over them.
    template <typename Lane>
    Lane& AddLane(int32_t type, int32_t steps)
    {
        generator.GetLaneList().SetTypeLimit(type, 1);
        generator.AddValueLane(type);
        auto* lane = dynamic_cast<Lane*>(generator.FindLaneByType(type));
        EXPECT_NE(lane, nullptr);
        lane->GetSteps().DeleteChildObjects(0, lane->GetSteps().GetNumChildren(), kChangeModeDirect);
        EXPECT_EQ(lane->GetSteps().CreateChildObjects(0, steps, kChangeModeDirect), steps);
        LoopLaneForever(lane->GetSequenceControl(), steps);
        return *lane;
    }
    void Start()
    {
        for (int32_t voice = 0; voice < 4; ++voice) {
            RhythmicStepGeneratorSubRateParams& block = blocks[size_t(voice)];
            block.Init(nullptr);
            block.owningGenerator = &generator;
            block.laneRandom[0] = 1000u + uint32_t(voice);
            generator.RestartLane(vector, block, voice);
        }
    }
    // The blocks name no current voice, as those of every generator but the wave sequencer.
    void ForgetCurrentVoices()
    {
        for (StepLaneBlock& block : blocks)
            block.current = nullptr;
    }
    void Tick()
    {
        for (int32_t voice = 0; voice < 4; ++voice)
            generator.ForEachEnabledLane(&vector, voice, blocks[size_t(voice)]);
    }

    TestEngine engine;
    // Outlives the vector, whose voices' records name it.
    StepLanePatch patch;
    TestVoiceVector vector;
    StepLaneGenerator generator;
    std::array<StepLaneBlock, 4> blocks;
};

} // namespace Corvane::Testing
