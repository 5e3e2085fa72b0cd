// The voice modulators of the test voice model played through real notes: a voice LFO
// starts with its voice and moves a modulated parameter of that voice, tick by tick, and
// envelopes release at their sustain point while the damper holds their voice outside the
// patch's range, and key track follows a glided key.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "AllocatorTestFixture.h"
#include "AnalogAdsr.h"
#include "ContextWriteLock.h"
#include "DynamicModulator.h"
#include "DynamicModulatorList.h"
#include "KeyTrack.h"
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
constexpr int32_t kAdsrKind = 3;
constexpr int32_t kAnalogAdsrKind = 4;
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

    // The first patch's first voice modulator of the kind, and "Level" modulated by it.
    template <typename Kind>
    Kind* ModulateLevel(TestVoicePatch& patch, int32_t kind)
    {
        VoiceModulatorList& list = patch.GetVoiceModulators().GetModulatorList();
        if (list.GetNumChildren() == 0)
            EXPECT_EQ(list.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
        list.GetSlot(0)->GetTypeParameter().SetValue(IntValue(kind), kChangeModeDirect);
        IntParameter& level = patch.GetVoice().GetLevel();
        if (level.GetNumChildren() == 0)
            EXPECT_EQ(level.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
        modulation = dynamic_cast<Modulation*>(level.GetServerChild(0));
        EXPECT_NE(modulation, nullptr);
        modulation->GetSourceSelector().SetValue(IntValue(kFirstVoiceSlotSource), kChangeModeDirect);
        EXPECT_EQ(modulation->GetSourceSelector().GetCachedSource(), static_cast<ModulationSource*>(list.GetSlot(0)));
        return dynamic_cast<Kind*>(list.GetSlot(0)->GetModulator());
    }
    // The voice's modulated "Level" as its last tick left it, and the ticks it ran.
    struct Heard
    {
        float level = -1.0f;
        int32_t ticks = 0;
    };
    Heard HeardOn(uint8_t key)
    {
        const std::vector<Voice*> voices = VoicesOn(key);
        EXPECT_EQ(voices.size(), 1u);
        if (voices.size() != 1)
            return {};
        auto* processor = dynamic_cast<TestVoiceVectorProcessor*>(voices[0]->GetVector()->processor);
        EXPECT_NE(processor, nullptr);
        if (processor == nullptr)
            return {};
        const size_t lane = size_t(voices[0]->GetLane());
        return {processor->voiceLevel[lane], processor->voiceTicks[lane]};
    }

    Modulation* modulation = nullptr;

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
    ASSERT_NE(ModulateLevel<LFO>(patch, kLfoKind), nullptr);
    IntParameter& level = patch.GetVoice().GetLevel();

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
        const Heard heard = HeardOn(60);
        EXPECT_GE(heard.ticks, c.blocks - 2) << "the voice ran its modulators every block";
        const double expected =
            std::clamp(c.level / 100.0 + c.intensity / 100.0 * TriangleAfter(heard.ticks), 0.0, 1.0);
        EXPECT_NEAR(heard.level, expected, 1e-5) << c.level << " " << c.intensity << " after " << heard.ticks << " ticks";
        Lift(60);
        stepper.Render(4);
        stepper.Between([&] { Allocator().ReleaseAllVoices(); });
    }
    stepper.StopDriver();
}

// An envelope that reaches its sustain point while the damper holds its voice, the key up
// and outside the patch's range, releases there; a voice that starts so held (a delayed
// patch whose key went up under the damper) is released from its start. Otherwise the
// envelope sustains. "Level" follows the envelope at full intensity from 0.
TEST_F(VoiceModulatorPlayTest, AVoiceHeldByTheDamperOutsideItsRangeReleasesAtTheSustainPoint)
{
    std::vector<TestVoicePatch*> patches = PlayTestVoices(1);
    ASSERT_EQ(patches.size(), 1u);
    ASSERT_NE(patches[0], nullptr);
    TestVoicePatch& patch = *patches[0];
    struct Case
    {
        const char* name;
        int32_t kind;
        int32_t delay;
        // The damper goes down and the key up after this many blocks; never when negative.
        int32_t liftAfter;
        float level;
    };
    const Case cases[] = {
        {"ADSR, key down", kAdsrKind, 0, -1, 0.5f},
        {"ADSR, held by the damper before the sustain point", kAdsrKind, 0, 5, 0.0f},
        {"ADSR, held by the damper from its start", kAdsrKind, 10, 3, 0.0f},
        {"analog ADSR, key down", kAnalogAdsrKind, 10, -1, 0.6f},
        {"analog ADSR, held by the damper after its start", kAnalogAdsrKind, 0, 5, 0.6f},
        {"analog ADSR, held by the damper from its start", kAnalogAdsrKind, 10, 3, 0.0f},
    };
    Testing::OfflineBlockStepper stepper(Context());
    stepper.Start();
    InstallInSlot(stepper);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stepper.Between([&] {
            if (c.kind == kAnalogAdsrKind) {
                auto* adsr = ModulateLevel<AnalogAdsr>(patch, c.kind);
                ASSERT_NE(adsr, nullptr);
                adsr->GetAttackTime().SetValue(IntValue(10), kChangeModeDirect);
                adsr->GetDecayTime().SetValue(IntValue(10), kChangeModeDirect);
                adsr->GetSustainLevel().SetValue(IntValue(60), kChangeModeDirect);
                adsr->GetReleaseTime().SetValue(IntValue(10), kChangeModeDirect);
            } else {
                ASSERT_NE(ModulateLevel<ModulatorBase>(patch, c.kind), nullptr);
            }
            modulation->GetIntensityParameter().SetValue(IntValue(100), kChangeModeDirect);
            patch.GetVoice().GetLevel().SetValue(IntValue(0), kChangeModeDirect);
            patch.GetDelay().SetValue(IntValue(c.delay), kChangeModeDirect);
        });
        Press(60);
        for (int32_t block = 0; block < 200; ++block) {
            if (block == c.liftAfter) {
                Control(TimbreVoiceAllocator::kDamperController, 127);
                Lift(60);
            }
            stepper.Render(1);
        }
        EXPECT_NEAR(HeardOn(60).level, c.level, 1e-6f);
        Control(TimbreVoiceAllocator::kDamperController, 0);
        Lift(60);
        stepper.Render(4);
        stepper.Between([&] { Allocator().ReleaseAllVoices(); });
    }
    stepper.StopDriver();
}

// Key track follows the voice's tracking key, which a glide moves through fractional
// notes: gliding from 48 to 72 over 30 ticks, the key after n ticks is
// 48 + 24 min(n, 30) / 30, and the default key track gives (key - 60) / 60. "Level" at 50 %
// follows it at full intensity.
TEST_F(VoiceModulatorPlayTest, KeyTrackFollowsAGlidedKey)
{
    std::vector<TestVoicePatch*> patches = PlayTestVoices(1);
    ASSERT_EQ(patches.size(), 1u);
    ASSERT_NE(patches[0], nullptr);
    TestVoicePatch& patch = *patches[0];
    ASSERT_NE(ModulateLevel<KeyTrack>(patch, KeyTrack::kKind), nullptr);
    modulation->GetIntensityParameter().SetValue(IntValue(100), kChangeModeDirect);
    patch.GetVoice().GetLevel().SetValue(IntValue(50), kChangeModeDirect);
    patch.SetGlideTicks(30);
    Testing::OfflineBlockStepper stepper(Context());
    stepper.Start();
    InstallInSlot(stepper);
    for (int32_t blocks : {1, 7, 15, 29, 30, 45}) {
        Press(48);
        stepper.Render(2);
        Lift(48);
        stepper.Render(2);
        stepper.Between([&] { Allocator().ReleaseAllVoices(); });
        Press(72);
        stepper.Render(blocks);
        const Heard heard = HeardOn(72);
        ASSERT_GT(heard.ticks, 0) << blocks;
        const double key = 48.0 + 24.0 * std::min(heard.ticks, 30) / 30.0;
        EXPECT_NEAR(heard.level, std::clamp(0.5 + (key - 60.0) / 60.0, 0.0, 1.0), 1e-5)
            << "after " << heard.ticks << " ticks";
        Lift(72);
        stepper.Render(2);
        stepper.Between([&] { Allocator().ReleaseAllVoices(); });
    }
    stepper.StopDriver();
}

} // namespace
} // namespace AllocatorTesting
} // namespace Corvane
