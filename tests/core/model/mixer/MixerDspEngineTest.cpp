// The mixer inside a running engine: a performance in a transition slot runs its channel
// list on the mixer thread. A fixed scenario (a test tone through a gain ramp, the EQ, an
// insert slot's crossfade, two buses, the one-block delay and a shared output) gives the
// same blocks single-threaded and threaded, run after run, and allocates nothing on the
// audio threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "ContextWriteLock.h"
#include "AudioThreadExpectations.h"
#include "CountingAllocator.h"
#include "EffectSlotManager.h"
#include "EffectSlotProcessing.h"
#include "EngineContext.h"
#include "EngineOwned.h"
#include "MixerDsp.h"
#include "OfflineBlockStepper.h"
#include "Performance.h"
#include "PoolObject.h"
#include "QmtManager.h"
#include "TestEngine.h"

namespace Corvane {
namespace MixerDspEngineTests {

using Testing::OfflineBlockStepper;
using Testing::TestEngine;

constexpr int kFrames = 64;
constexpr int kSlot = 4; // the insert's effect slot

uint64_t Fnv1a(uint64_t hash, const void* bytes, size_t size)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < size; ++i) {
        hash ^= p[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

ThreeBandEQSettings BoostingEq()
{
    using namespace ThreeBandEQMath;
    ThreeBandEQSettings s;
    s.enabled = 1;
    s.trim = GainOfTenthsDb(-30.0f);
    const Shelf low = LowShelf(LowShelfFactor(80.0f), GainOfTenthsDb(60.0f));
    const Shelf high = HighShelf(HighShelfFactor(10000.0f), GainOfTenthsDb(-90.0f));
    const Peaking mid = PeakingCoefficients(PeakingPrewarp(1000.0f, 1.0f), GainOfTenthsDb(120.0f));
    s.lowB0 = low.b0, s.lowB1 = low.b1, s.lowA1 = low.a1;
    s.highB0 = high.b0, s.highB1 = high.b1, s.highA1 = high.a1;
    s.midB0 = mid.b0, s.midB1 = mid.b1, s.midB2 = mid.b2, s.midA1 = mid.a1, s.midA2 = mid.a2;
    return s;
}

class Scenario
{
public:
    explicit Scenario(bool threaded)
        : engine(TestEngine::Options{2000.0, 2, threaded}),
          stepper(engine.GetContext()),
          performance(Testing::MakeEngineOwned<Performance>("Performance", &engine.GetContext()))
    {
        engine->GetQmtManager()->StopTimer();
        performance->SetLoadState(kLoadStateLoaded);
        {
            ContextWriteLock lock(&engine.GetContext());
            performance->AddUse();
            engine->GetQmtManager()->InstallInSlot(performance.get(), 0);
        }
        Configure();
        stepper.Start();
    }
    ~Scenario()
    {
        stepper.StopDriver();
        ContextWriteLock lock(&engine.GetContext());
        engine->GetQmtManager()->Shutdown();
    }

    MixerDsp& Dsp() { return *engine->GetMixerDsp(); }
    EffectSlotManager& Slots() { return *engine->GetEffectSlotManager(); }

    void Configure()
    {
        MixerDsp& dsp = Dsp();
        // Channel 0: the driver's input, ramped in from silence, EQ before the insert,
        // into bus 0 and half of it to bus 1.
        MixerChannelConfig tone;
        tone.source.kind = MixerRoute::kInput;
        tone.gainTarget = 0.0f;
        tone.inserts.eqPosition = MixerInsertConfig::kEqBeforeInserts;
        tone.inserts.eq = BoostingEq();
        tone.inserts.slots[0] = kSlot;
        tone.main.kind = MixerRoute::kBus;
        tone.main.matrix = {1.0f, 0.0f, 0.0f, 1.0f};
        tone.sends[0].kind = MixerRoute::kBus;
        tone.sends[0].index = 1;
        tone.sends[0].matrix = {0.5f, 0.0f, 0.0f, 0.5f};
        dsp.ConfigureChannel(0, tone);
        dsp.GetConfig(0).gainTarget = 0.8f;
        // Channel 1: bus 0 one block late, its left side to both, panned by its matrix.
        MixerChannelConfig late;
        late.source.kind = MixerRoute::kBus;
        late.source.previous = 1;
        late.mode = MixerChannelConfig::kLeftToBoth;
        late.main.kind = MixerRoute::kOutput;
        late.main.matrix = {0.25f, 0.75f, 0.0f, 0.0f};
        dsp.ConfigureChannel(1, late);
        dsp.GetConfig(1).main.matrix = {0.75f, 0.25f, 0.0f, 0.0f};
        // Channel 2: bus 1 of this cycle onto the same output.
        MixerChannelConfig bus;
        bus.source.kind = MixerRoute::kBus;
        bus.source.index = 1;
        bus.main.kind = MixerRoute::kOutput;
        bus.main.matrix = {0.0f, 1.0f, 1.0f, 0.0f};
        bus.outputLevelTarget = 0.5f;
        dsp.ConfigureChannel(2, bus);
        dsp.GetConfig(0).next = 1;
        dsp.GetConfig(1).next = 2;
        dsp.GetConfig(2).next = -1;
        dsp.SetListHead(0, 0);

        EffectSlotState& state = Slots().GetState(kSlot);
        state.tag = 1;
        state.SetEnabled(true);
        ++state.stamp;
        EffectSlotProcessing::AssignSlot(Slots().GetProcessor(kSlot), state);
    }

    // Between blocks, as the sub-rate side would write them.
    void Edit(int block)
    {
        if (block == 70) {
            stepper.StopDriver();
            EffectSlotState& state = Slots().GetState(kSlot);
            state.SetEnabled(false);
            ++state.stamp;
            Dsp().GetConfig(0).inserts.eq.enabled = 0;
            Dsp().GetConfig(2).outputLevelTarget = 1.0f;
            stepper.Start();
        }
    }

    void Input(int block)
    {
        for (int frame = 0; frame < kFrames; ++frame) {
            const double n = double(block * kFrames + frame);
            input[size_t(2 * frame)] = float(0.5 * std::sin(2.0 * 3.14159265358979 * 1000.0 * n / 48000.0));
            input[size_t(2 * frame + 1)] = float(0.25 * std::sin(2.0 * 3.14159265358979 * 250.0 * n / 48000.0));
        }
        stepper.SetInput(input);
    }

    // Renders the blocks and answers one hash over output 0 of every block.
    uint64_t Run(int blocks, std::vector<std::vector<float>>* kept = nullptr)
    {
        uint64_t hash = 14695981039346656037ull;
        for (int block = 0; block < blocks; ++block) {
            Edit(block);
            Input(block);
            stepper.RenderBlock(output.data());
            const MixerBlock& out = Dsp().GetCurrentSet().groups[0].outputs[0].collected;
            hash = Fnv1a(hash, out.frames, sizeof(out.frames));
            hash = Fnv1a(hash, &out.valid, 1);
            if (kept != nullptr)
                kept->emplace_back(out.frames, out.frames + MixerBlock::kSamples);
        }
        return hash;
    }

    TestEngine engine;
    OfflineBlockStepper stepper;
    Testing::EngineOwned<Performance> performance;
    OfflineBlockStepper::Block input{};
    OfflineBlockStepper::Block output{};
};

// Guards the whole scenario once its pieces are checked against their formulas; built
// without fast-math.
constexpr uint64_t kGoldenHash = 0x12de3784f8eb6312ull;

TEST(MixerDspOnTheEngine, AFixedScenarioGivesTheSameBlocksInEveryRunAndThreadMode)
{
    std::vector<std::vector<float>> singleBlocks;
    std::vector<std::vector<float>> threadedBlocks;
    uint64_t single = 0;
    uint64_t threaded = 0;
    {
        Scenario scenario(false);
        single = scenario.Run(160, &singleBlocks);
        EXPECT_STREQ(scenario.Slots().GetProcessor(kSlot).GetStateName(), "Off");
    }
    {
        Scenario scenario(true);
        threaded = scenario.Run(160, &threadedBlocks);
    }
    {
        Scenario again(false);
        EXPECT_EQ(again.Run(160), single) << "a second run";
    }
    ASSERT_EQ(singleBlocks.size(), threadedBlocks.size());
    for (size_t b = 0; b < singleBlocks.size(); ++b)
        ASSERT_EQ(0, std::memcmp(singleBlocks[b].data(), threadedBlocks[b].data(), sizeof(float) * 128)) << b;
    EXPECT_EQ(single, threaded);
    // The scenario sounds: the tone reaches the output through both paths.
    float peak = 0.0f;
    for (const auto& block : singleBlocks)
        for (float sample : block)
            peak = std::max(peak, std::fabs(sample));
    EXPECT_GT(peak, 0.1f);
    EXPECT_EQ(single, kGoldenHash) << std::hex << single;
}

TEST(MixerDspOnTheEngine, TheAudioThreadsAllocateNothingOver10000Blocks)
{
    if (!Testing::CountingAllocator::AreHooksInstalled())
        GTEST_SKIP() << "the allocation hooks are not linked";
    for (const bool threaded : {false, true}) {
        SCOPED_TRACE(threaded);
        Scenario scenario(threaded);
        scenario.Run(80); // through the insert's start and the EQ's switch-off
        {
            Testing::CountingAllocator::AudioThreadWindow window;
            for (int block = 0; block < 10000; ++block)
                scenario.stepper.RenderBlock(scenario.output.data());
        }
        EXPECT_TRUE(Testing::StayedRealTime());
    }
}

} // namespace MixerDspEngineTests
} // namespace Corvane
