// The voice modulators of the test voice model played through real notes: a voice LFO
// starts with its voice and moves a modulated parameter of that voice, tick by tick.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "AllocatorTestFixture.h"
#include "ContextWriteLock.h"
#include "DynamicModulator.h"
#include "DynamicModulatorList.h"
#include "LFO.h"
#include "Modulation.h"
#include "QmtManager.h"
#include "TestVoiceModel.h"
#include "VoiceModulators.h"

namespace Corvane {
namespace AllocatorTesting {
namespace {

using Testing::TestVoicePatch;
using Testing::TestVoiceVectorProcessor;

constexpr int32_t kLfoKind = 1;
constexpr int32_t kFirstVoiceSlotSource = 707;
constexpr double kTwo31 = 2147483648.0;

// The default voice LFO: a triangle at 2 Hz whose phase (31 bits) starts at 0 with the voice
// and moves by trunc(2^31 / 750 x 2) a tick; its value at phase p is
// 2 (|2t| - 1/2) with t = ((p + 3/4 of a cycle) mod 1) - 1/2.
double TriangleAfter(int32_t ticks)
{
    const uint32_t increment = uint32_t(std::trunc(kTwo31 / 750.0 * 2.0));
    const uint32_t phase = uint32_t(uint64_t(increment) * uint64_t(ticks)) & 0x7fffffffu;
    const double t = double((phase + 0x60000000u) & 0x7fffffffu) / kTwo31 - 0.5;
    return 2.0 * (std::fabs(2.0 * t) - 0.5);
}

// The test's performance plays in the first performance slot of the engine, so that the
// synthesis phases reach its patches.
class VoiceModulatorPlayTest : public AllocatorTest
{
protected:
    ~VoiceModulatorPlayTest() override
    {
        if (!installed)
            return;
        ContextWriteLock lock(&Context());
        Qmt().Shutdown();
    }
    QmtManager& Qmt() { return *Context().GetQmtManager(); }
    // With the stepper started.
    void InstallInSlot(Testing::OfflineBlockStepper& stepper)
    {
        Qmt().StopTimer();
        stepper.Between([&] {
            performance.SetLoadState(kLoadStateLoaded);
            performance.AddUse();
            Qmt().InstallInSlot(&performance, 0);
        });
        installed = true;
    }
    bool installed = false;

    std::vector<Voice*> VoicesOn(uint8_t key)
    {
        std::vector<Voice*> voices;
        if (VoiceCluster* cluster = ClusterOn(key))
            for (auto* link = cluster->voices.GetFirst(); link != nullptr; link = link->next)
                voices.push_back(link->element);
        return voices;
    }
};

// "Level" (0..100 %) under a modulation by the voice's LFO reads, normalised,
// clamp(Level / 100 + intensity / 100 x LFO, 0, 1) after each tick of the voice.
TEST_F(VoiceModulatorPlayTest, AVoiceLfoMovesAModulatedParameterOfItsVoice)
{
    std::vector<TestVoicePatch*> patches = PlayTestVoices(1);
    ASSERT_EQ(patches.size(), 1u);
    ASSERT_NE(patches[0], nullptr);
    TestVoicePatch& patch = *patches[0];
    VoiceModulatorList& list = patch.GetVoiceModulators().GetModulatorList();
    ASSERT_EQ(list.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
    list.GetSlot(0)->GetTypeParameter().SetValue(IntValue(kLfoKind), kChangeModeDirect);
    ASSERT_NE(dynamic_cast<LFO*>(list.GetSlot(0)->GetModulator()), nullptr);
    IntParameter& level = patch.GetVoice().GetLevel();
    ASSERT_EQ(level.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
    auto* modulation = dynamic_cast<Modulation*>(level.GetServerChild(0));
    ASSERT_NE(modulation, nullptr);
    modulation->GetSourceSelector().SetValue(IntValue(kFirstVoiceSlotSource), kChangeModeDirect);
    ASSERT_EQ(modulation->GetSourceSelector().GetCachedSource(), static_cast<ModulationSource*>(list.GetSlot(0)));

    struct Case
    {
        int32_t level;
        int32_t intensity;
        int32_t blocks;
    };
    const Case cases[] = {{50, 40, 10}, {50, 40, 94}, {50, 40, 160}, {20, -100, 50}, {80, 100, 94}, {0, 30, 300}};
    Testing::OfflineBlockStepper stepper(Context());
    stepper.Start();
    InstallInSlot(stepper);
    for (const Case& c : cases) {
        stepper.Between([&] {
            level.SetValue(IntValue(c.level), kChangeModeDirect);
            modulation->GetIntensityParameter().SetValue(IntValue(c.intensity), kChangeModeDirect);
        });
        std::vector<Testing::OfflineBlockStepper::Block> blocks(size_t(c.blocks));
        {
            Testing::CountingAllocator::AudioThreadWindow window;
            Press(60);
            stepper.Render(blocks);
            if (Testing::CountingAllocator::AreHooksInstalled())
                EXPECT_TRUE(Testing::StayedRealTime());
        }
        const std::vector<Voice*> voices = VoicesOn(60);
        ASSERT_EQ(voices.size(), 1u);
        const Voice& voice = *voices[0];
        ASSERT_EQ(voice.GetState(), kVoiceSounding);
        auto* processor = dynamic_cast<TestVoiceVectorProcessor*>(voice.GetVector()->processor);
        ASSERT_NE(processor, nullptr);
        const size_t lane = size_t(voice.GetLane());
        const int32_t ticks = processor->voiceTicks[lane];
        EXPECT_GE(ticks, c.blocks - 2) << "the voice ran its modulators every block";
        const double expected =
            std::clamp(c.level / 100.0 + c.intensity / 100.0 * TriangleAfter(ticks), 0.0, 1.0);
        EXPECT_NEAR(processor->voiceLevel[lane], expected, 1e-5)
            << c.level << " " << c.intensity << " after " << ticks << " ticks";
        Lift(60);
        stepper.Render(4);
        stepper.Between([&] { Allocator().ReleaseAllVoices(); });
    }
    stepper.StopDriver();
}

} // namespace
} // namespace AllocatorTesting
} // namespace Corvane
