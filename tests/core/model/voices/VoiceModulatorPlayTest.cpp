// The voice modulators of the test voice model played through real notes: a voice LFO
// starts with its voice and moves a modulated parameter of that voice, tick by tick, and
// envelopes release at their sustain point while the damper holds their voice outside the
// patch's range, key track follows a glided key, and the program's macros move the rate of
// an LFO and the attack of an envelope that a macro-controlled modulation uses, and the
// patch's voice variation spreads a voice LFO's rate.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "AllocatorTestFixture.h"
#include "AnalogAdsr.h"
#include "AudioThreadExpectations.h"
#include "ContextWriteLock.h"
#include "DynamicModulator.h"
#include "DynamicModulatorList.h"
#include "EGBase.h"
#include "KeyTrack.h"
#include "LFO.h"
#include "GeneralEG.h"
#include "MidiSyncManager.h"
#include "MidiSync.h"
#include "Modulation.h"
#include "ProgramMacroModifiers.h"
#include "QmtManager.h"
#include "TimeParameterDescriptors.h"
#include "TestVoiceModel.h"
#include "VoiceModulators.h"
#include "VoiceVariationSettings.h"

namespace Corvane {
namespace AllocatorTesting {
namespace {

using Testing::TestVoicePatch;
using Testing::TestVoiceVectorProcessor;

constexpr int32_t kLfoKind = 1;
constexpr int32_t kEgKind = 2;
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
    VoiceModulatorPlayTest() = default;
    explicit VoiceModulatorPlayTest(const TestEngine::Options& options) : AllocatorTest(options) {}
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
    // The program plays one patch of the test voice model; null otherwise.
    TestVoicePatch* PlayOneTestVoicePatch()
    {
        std::vector<TestVoicePatch*> patches = PlayTestVoices(1);
        return patches.size() == 1 ? patches[0] : nullptr;
    }

    // The first patch's first voice modulator of the kind, and "Level" modulated by it.
    template <typename Kind>
    Kind* ModulateLevel(TestVoicePatch& patch, int32_t kind)
    {
        VoiceModulatorList& list = patch.GetVoiceModulators().GetModulatorList();
        if (list.GetNumChildren() == 0) {
            EXPECT_EQ(list.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
        }
        list.GetSlot(0)->GetTypeParameter().SetValue(IntValue(kind), kChangeModeDirect);
        IntParameter& level = patch.GetVoice().GetLevel();
        if (level.GetNumChildren() == 0) {
            EXPECT_EQ(level.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
        }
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
        const SoundingVoiceVector* vector = nullptr;
        int32_t lane = 0;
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
        return {processor->voiceLevel[lane], processor->voiceTicks[lane], voices[0]->GetVector(), int32_t(lane)};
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
    TestVoicePatch* played = PlayOneTestVoicePatch();
    ASSERT_NE(played, nullptr);
    TestVoicePatch& patch = *played;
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
            if (Testing::CountingAllocator::AreHooksInstalled()) {
                EXPECT_TRUE(Testing::StayedRealTime());
            }
        }
        const Heard heard = HeardOn(60);
        EXPECT_GE(heard.ticks, c.blocks - 2) << "the voice ran its modulators every block";
        const double expected =
            std::clamp(c.level / 100.0 + c.intensity / 100.0 * TriangleAfter(heard.ticks), 0.0, 1.0);
        EXPECT_NEAR(heard.level, expected, 1e-5)
            << c.level << " " << c.intensity << " after " << heard.ticks << " ticks";
        Lift(60);
        stepper.Render(4);
        stepper.Between([&] { Allocator().ReleaseAllVoices(); });
    }
    stepper.StopDriver();
}

// An envelope that reaches its sustain point while the damper holds its voice, the key up
// and outside the patch's range, releases there; a voice that starts so held (a delayed
// patch whose key went up under the damper) is released from its start. Otherwise the
// envelope sustains, also under the damper when the key lies in the program's "Hold" range.
// "Level" follows the envelope at full intensity from 0.
TEST_F(VoiceModulatorPlayTest, AVoiceHeldByTheDamperOutsideItsRangeReleasesAtTheSustainPoint)
{
    TestVoicePatch* played = PlayOneTestVoicePatch();
    ASSERT_NE(played, nullptr);
    TestVoicePatch& patch = *played;
    struct Case
    {
        const char* name;
        int32_t kind;
        int32_t delay;
        // The damper goes down and the key up after this many blocks; never when negative.
        int32_t liftAfter;
        // The program's "Hold", over keys 48 to 72.
        bool hold;
        float level;
    };
    const Case cases[] = {
        {"ADSR, key down", kAdsrKind, 0, -1, false, 0.5f},
        {"ADSR, held by the damper before the sustain point", kAdsrKind, 0, 5, false, 0.0f},
        {"ADSR, held by the damper from its start", kAdsrKind, 10, 3, false, 0.0f},
        {"ADSR, held by the damper in the hold range", kAdsrKind, 0, 5, true, 0.5f},
        {"ADSR, held by the damper in the hold range from its start", kAdsrKind, 10, 3, true, 0.5f},
        {"analog ADSR, key down", kAnalogAdsrKind, 10, -1, false, 0.6f},
        {"analog ADSR, held by the damper after its start", kAnalogAdsrKind, 0, 5, false, 0.6f},
        {"analog ADSR, held by the damper from its start", kAnalogAdsrKind, 10, 3, false, 0.0f},
        {"analog ADSR, held by the damper in the hold range from its start", kAnalogAdsrKind, 10, 3, true, 0.6f},
    };
    VoiceAssignmentSettings& assignment = TheProgram().GetVoiceAssignment();
    assignment.GetHoldRange().GetBottom().SetValue(IntValue(48), kChangeModeDirect);
    assignment.GetHoldRange().GetTop().SetValue(IntValue(72), kChangeModeDirect);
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
            assignment.GetHold().SetValue(IntValue(c.hold ? 1 : 0), kChangeModeDirect);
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
    TestVoicePatch* played = PlayOneTestVoicePatch();
    ASSERT_NE(played, nullptr);
    TestVoicePatch& patch = *played;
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

// Programs with the envelope and the pitch LFO macros.
class ProgramMacroPlayTest : public VoiceModulatorPlayTest
{
protected:
    static TestEngine::Options WithMacros()
    {
        TestEngine::Options options;
        options.envelopeMacros = true;
        options.pitchLfoMacros = true;
        return options;
    }
    ProgramMacroPlayTest() : VoiceModulatorPlayTest(WithMacros()) {}
    void SetMacro(int fixed, int32_t tenthsOfAPercent)
    {
        TheProgram().GetMacroModifiers().GetFixed(fixed).SetValue(IntValue(tenthsOfAPercent), kChangeModeDirect);
    }
};

// While the voice's "Level Macro Modulation", which the program's "Pitch LFO Intensity"
// macro controls, modulates with a voice LFO or envelope, the program's macros move that
// source: "Pitch LFO Frequency" m takes the LFO's 2 Hz to exp(ln 2000 + (ln 32000 - ln 2000) m)
// thousandths of a hertz (its phase then moves by trunc(2^31 N / 750 f / 1000) a tick), and
// "Attack" m takes the ADSR's attack of t ticks to exp(ln t + (U - ln t) m), U the log of its
// longest modulated time. Without the macro user neither moves.
TEST_F(ProgramMacroPlayTest, ProgramMacrosMoveTheRateOfAnLfoAndTheAttackOfAnEnvelopeTheyControl)
{
    TestVoicePatch* played = PlayOneTestVoicePatch();
    ASSERT_NE(played, nullptr);
    TestVoicePatch& patch = *played;
    ASSERT_NE(patch.GetVoice().GetLevelMacroModulation().GetControllerSource(), nullptr);
    VoiceModulatorList& list = patch.GetVoiceModulators().GetModulatorList();
    ASSERT_EQ(list.CreateChildObjects(-1, 2, kChangeModeDirect), 2);
    list.GetSlot(0)->GetTypeParameter().SetValue(IntValue(kLfoKind), kChangeModeDirect);
    list.GetSlot(1)->GetTypeParameter().SetValue(IntValue(kAdsrKind), kChangeModeDirect);
    auto* lfo = dynamic_cast<LFO*>(list.GetSlot(0)->GetModulator());
    auto* adsr = dynamic_cast<EGBase*>(list.GetSlot(1)->GetModulator());
    ASSERT_NE(lfo, nullptr);
    ASSERT_NE(adsr, nullptr);
    // Both slots run: plain modulations of "Level" read them.
    IntParameter& level = patch.GetVoice().GetLevel();
    ASSERT_EQ(level.CreateChildObjects(-1, 2, kChangeModeDirect), 2);
    for (int i = 0; i < 2; ++i)
        dynamic_cast<Modulation*>(level.GetServerChild(i))
            ->GetSourceSelector()
            .SetValue(IntValue(kFirstVoiceSlotSource + 4 * i), kChangeModeDirect);
    const auto* attackDescriptor = dynamic_cast<const MultiplicativelyModulatedQuantizedTimeParameterDescriptor*>(
        adsr->GetAttackTime().GetParameterDescriptor());
    ASSERT_NE(attackDescriptor, nullptr);
    const double attack = adsr->GetAttackTime().GetStoredValue();
    const int32_t multiple = list.GetSubRateMultiple();

    struct Case
    {
        // The slot the macro modulation uses (-1: none), the two macros in tenths of a percent.
        int32_t macroUser;
        int32_t rateMacro;
        int32_t attackMacro;
    };
    const Case cases[] = {{-1, 500, 500}, {0, 500, 500}, {0, -400, 0}, {1, 500, 500}, {1, 0, -700}, {0, 0, 0}};
    Testing::OfflineBlockStepper stepper(Context());
    stepper.Start();
    InstallInSlot(stepper);
    constexpr int32_t kBlocks = 8;
    for (const Case& c : cases) {
        stepper.Between([&] {
            patch.GetVoice().GetLevelMacroModulation().GetSourceSelector().SetValue(
                IntValue(c.macroUser < 0 ? 0 : kFirstVoiceSlotSource + 4 * c.macroUser), kChangeModeDirect);
            SetMacro(ProgramMacroModifiers::kPitchLfoFrequency, c.rateMacro);
            SetMacro(ProgramMacroModifiers::kAttack, c.attackMacro);
        });
        EXPECT_EQ(lfo->GetMacroUserCount(), c.macroUser == 0 ? 1 : 0) << c.macroUser;
        EXPECT_EQ(adsr->HasMacroUsers(), c.macroUser == 1) << c.macroUser;
        // A block passes for the program's macros to take their values.
        stepper.Render(2);
        Press(60);
        stepper.Render(kBlocks);
        const Heard heard = HeardOn(60);
        ASSERT_NE(heard.vector, nullptr);
        const auto* lfoBlock =
            dynamic_cast<const LfoSubRateParams*>(list.GetTypedSlot(0)->GetSubRateParams(heard.vector, heard.lane));
        const auto* egBlock =
            dynamic_cast<const EGSubRateParams*>(list.GetTypedSlot(1)->GetSubRateParams(heard.vector, heard.lane));
        ASSERT_NE(lfoBlock, nullptr);
        ASSERT_NE(egBlock, nullptr);

        const double m = c.macroUser == 0 ? c.rateMacro / 1000.0 : 0.0;
        const double low = std::log(2000.0);
        double frequency = m > 0 ? std::exp(low + (std::log(32000.0) - low) * m) : std::exp(low - (0.0 - low) * m);
        frequency = std::clamp(frequency, 1.0, 32000.0);
        const double increment = std::trunc(kTwo31 * (multiple / 750.0) * (frequency * 0.001));
        // The engine works in single precision: a few units of the increment's last digits.
        EXPECT_NEAR(double(lfoBlock->phase[size_t(heard.lane)]), increment * heard.ticks,
                    heard.ticks * (1.0 + increment * 1e-6))
            << "rate macro " << c.rateMacro << " user " << c.macroUser << " after " << heard.ticks << " ticks";

        const double a = c.macroUser == 1 ? c.attackMacro / 1000.0 : 0.0;
        double ticks = attack;
        if (a > 0) {
            const double l = std::log(std::max(attack, double(attackDescriptor->GetFloorQuanta())));
            ticks = std::exp(l + (attackDescriptor->GetLogUpperBound() - l) * a);
        } else if (a < 0) {
            const double l = std::log(std::max(attack, 0.001));
            ticks = std::exp(l + (std::log(0.001) - l) * -a);
        }
        const int32_t expected = int32_t(std::lround(ticks));
        if (expected > heard.ticks) {
            EXPECT_EQ(egBlock->segment[size_t(heard.lane)], EGBase::kAttack);
            EXPECT_NEAR(egBlock->length[size_t(heard.lane)], expected, 1)
                << "attack macro " << c.attackMacro << " user " << c.macroUser;
        } else {
            EXPECT_NE(egBlock->segment[size_t(heard.lane)], EGBase::kAttack)
                << "attack macro " << c.attackMacro << " user " << c.macroUser << ": " << expected << " ticks";
        }
        Lift(60);
        stepper.Render(2);
        stepper.Between([&] { Allocator().ReleaseAllVoices(); });
    }
    stepper.StopDriver();
}

// The macro modulation counts as a user of the slot it modulates with, whatever kind the
// slot holds: a kind change hands the count to the new kind, and a slot left goes back to 0.
TEST_F(ProgramMacroPlayTest, AKindChangeOfTheSlotKeepsItsMacroUsers)
{
    TestVoicePatch* played = PlayOneTestVoicePatch();
    ASSERT_NE(played, nullptr);
    BuiltInMacroControlledModulation& macro = played->GetVoice().GetLevelMacroModulation();
    ASSERT_NE(macro.GetControllerSource(), nullptr);
    VoiceModulatorList& list = played->GetVoiceModulators().GetModulatorList();
    ASSERT_EQ(list.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
    DynamicVoiceModulator& slot = *list.GetTypedSlot(0);
    auto macroUsersOfKind = [&] {
        if (auto* lfo = dynamic_cast<LFO*>(slot.GetModulator()))
            return lfo->GetMacroUserCount();
        if (auto* eg = dynamic_cast<EGBase*>(slot.GetModulator()))
            return eg->HasMacroUsers() ? 1 : 0;
        return -1;
    };
    slot.GetTypeParameter().SetValue(IntValue(kAdsrKind), kChangeModeDirect);
    macro.GetSourceSelector().SetValue(IntValue(kFirstVoiceSlotSource), kChangeModeDirect);
    ASSERT_EQ(macro.GetMacroUserSource(), &slot);
    EXPECT_EQ(macroUsersOfKind(), 1);

    for (const int32_t kind : {kLfoKind, kAdsrKind, kLfoKind}) {
        SCOPED_TRACE(kind);
        slot.GetTypeParameter().SetValue(IntValue(kind), kChangeModeDirect);
        ASSERT_EQ(macro.GetSourceSelector().GetSourceId(), kFirstVoiceSlotSource) << "the modulation keeps the slot";
        EXPECT_EQ(macroUsersOfKind(), 1);
    }
    macro.GetSourceSelector().SetValue(IntValue(0), kChangeModeDirect);
    EXPECT_EQ(macroUsersOfKind(), 0);
    slot.GetTypeParameter().SetValue(IntValue(kAdsrKind), kChangeModeDirect);
    EXPECT_EQ(macroUsersOfKind(), 0) << "a slot without users hands none on";
}

// Without a controller the macro modulation leaves its source's macros alone: it counts as
// a user of the slot it modulates with only while it has one.
TEST_F(ProgramMacroPlayTest, TheMacroModulationIsAMacroUserOnlyWhileItHasAController)
{
    TestVoicePatch* played = PlayOneTestVoicePatch();
    ASSERT_NE(played, nullptr);
    BuiltInMacroControlledModulation& macro = played->GetVoice().GetLevelMacroModulation();
    const ModulationSource* controller = macro.GetControllerSource();
    ASSERT_NE(controller, nullptr);
    VoiceModulatorList& list = played->GetVoiceModulators().GetModulatorList();
    ASSERT_EQ(list.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
    DynamicVoiceModulator& slot = *list.GetTypedSlot(0);
    slot.GetTypeParameter().SetValue(IntValue(kLfoKind), kChangeModeDirect);
    auto* lfo = dynamic_cast<LFO*>(slot.GetModulator());
    ASSERT_NE(lfo, nullptr);
    macro.GetSourceSelector().SetValue(IntValue(kFirstVoiceSlotSource), kChangeModeDirect);
    ASSERT_EQ(lfo->GetMacroUserCount(), 1);

    macro.SetControllerSource(nullptr);
    EXPECT_EQ(macro.GetMacroUserSource(), nullptr);
    EXPECT_EQ(lfo->GetMacroUserCount(), 0) << "no controller: no macro user";
    macro.GetSourceSelector().SetValue(IntValue(0), kChangeModeDirect);
    macro.GetSourceSelector().SetValue(IntValue(kFirstVoiceSlotSource), kChangeModeDirect);
    EXPECT_EQ(lfo->GetMacroUserCount(), 0) << "a source chosen without a controller";
    macro.SetControllerSource(controller);
    EXPECT_EQ(macro.GetMacroUserSource(), &slot);
    EXPECT_EQ(lfo->GetMacroUserCount(), 1);
    macro.GetSourceSelector().SetValue(IntValue(0), kChangeModeDirect);
    EXPECT_EQ(lfo->GetMacroUserCount(), 0);
}

// With the patch's "Voice Variation" at "Master" a and "LFO" b (percent), a voice LFO runs
// at 2 Hz x (1 + 0.05 V r0) with V = a b / 10000 and r0 the voice's first random value:
// its phase moves by trunc(2^31 N / 750 x 2 x (1 + 0.05 V r0)) a tick.
TEST_F(VoiceModulatorPlayTest, VoiceVariationSpreadsTheRateOfAVoiceLfo)
{
    TestVoicePatch* played = PlayOneTestVoicePatch();
    ASSERT_NE(played, nullptr);
    TestVoicePatch& patch = *played;
    VoiceVariationSettings* variation = patch.GetVoiceVariation();
    ASSERT_NE(variation, nullptr);
    ASSERT_EQ(TheProgram().GetPatches().GetSlot(0)->GetPatch()->GetServerChild(7), variation)
        << "after the key and velocity zones";
    ASSERT_NE(ModulateLevel<LFO>(patch, kLfoKind), nullptr);
    VoiceModulatorList& list = patch.GetVoiceModulators().GetModulatorList();
    const int32_t multiple = list.GetSubRateMultiple();
    struct Case
    {
        int32_t master;
        int32_t lfo;
    };
    const Case cases[] = {{0, 100}, {100, 0}, {100, 50}, {50, 100}, {100, 100}};
    Testing::OfflineBlockStepper stepper(Context());
    stepper.Start();
    InstallInSlot(stepper);
    for (const Case& c : cases) {
        stepper.Between([&] {
            variation->GetMaster().SetValue(IntValue(c.master), kChangeModeDirect);
            variation->GetLfo().SetValue(IntValue(c.lfo), kChangeModeDirect);
        });
        Press(60);
        stepper.Render(12);
        const Heard heard = HeardOn(60);
        ASSERT_NE(heard.vector, nullptr);
        const auto* block =
            dynamic_cast<const LfoSubRateParams*>(list.GetTypedSlot(0)->GetSubRateParams(heard.vector, heard.lane));
        ASSERT_NE(block, nullptr);
        const double r0 = block->random[0][size_t(heard.lane)];
        ASSERT_NE(r0, 0.0);
        const double v = c.master / 100.0 * (c.lfo / 100.0);
        const double increment = std::trunc(kTwo31 * (multiple / 750.0) * 2.0 * (1.0 + 0.05 * v * r0));
        EXPECT_NEAR(double(block->phase[size_t(heard.lane)]), increment * heard.ticks,
                    heard.ticks * (1.0 + increment * 1e-6))
            << c.master << " " << c.lfo << " r0 " << r0;
        Lift(60);
        stepper.Render(2);
        stepper.Between([&] { Allocator().ReleaseAllVoices(); });
    }
    stepper.StopDriver();
}

// A time of t ticks under a program macro m: moved in the log domain toward the longest
// modulated time L (in ticks) by a positive m, toward 0.001 tick by a negative one, rounded
// half away from zero.
int32_t MacroMovedTicks(double t, double m, double longest)
{
    const double l = std::log(t);
    if (m > 0)
        return int32_t(std::lround(std::exp(l + (std::log(longest) - l) * m)));
    if (m < 0)
        return int32_t(std::lround(std::exp(l + (std::log(0.001) - l) * -m)));
    return int32_t(std::lround(t));
}

// A voice "EG" that the "Level Macro Modulation" uses follows the program's other envelope
// macros: "Decay" moves the decay and the slope time (toward 90 s), "Release" the release
// time (toward 11 s), and "Sustain" m moves "Sustain Level" s toward the end of its range,
// s + (100 - s) m up or s + (s + 100) m down; the break and release levels stay.
TEST_F(ProgramMacroPlayTest, TheDecaySustainAndReleaseMacrosMoveTheSegmentsOfAnEnvelopeTheyControl)
{
    constexpr int32_t kAttackTicks = 3;
    constexpr int32_t kDecayTicks = 100;
    constexpr int32_t kSlopeTicks = 120;
    constexpr int32_t kReleaseTicks = 40;
    constexpr int32_t kBreak = 80;
    constexpr int32_t kSustainLevel = 40;
    constexpr int32_t kReleaseLevel = -20;
    TestVoicePatch* played = PlayOneTestVoicePatch();
    ASSERT_NE(played, nullptr);
    TestVoicePatch& patch = *played;
    auto* eg = ModulateLevel<EGBase>(patch, kEgKind);
    ASSERT_NE(eg, nullptr);
    VoiceModulatorList& list = patch.GetVoiceModulators().GetModulatorList();
    const double ticksPerSecond = 750.0 / list.GetSubRateMultiple();
    eg->GetAttackTime().SetValue(IntValue(kAttackTicks), kChangeModeDirect);
    eg->GetDecayTime().SetValue(IntValue(kDecayTicks), kChangeModeDirect);
    eg->GetSlopeTime().SetValue(IntValue(kSlopeTicks), kChangeModeDirect);
    eg->GetReleaseTime().SetValue(IntValue(kReleaseTicks), kChangeModeDirect);
    eg->GetBreakLevel().SetValue(IntValue(kBreak), kChangeModeDirect);
    eg->GetSustainLevel().SetValue(IntValue(kSustainLevel), kChangeModeDirect);
    eg->GetReleaseLevel().SetValue(IntValue(kReleaseLevel), kChangeModeDirect);

    struct Case
    {
        // Whether the macro modulation uses the envelope; the three macros in tenths of a percent.
        bool macroUser;
        int32_t decay;
        int32_t sustain;
        int32_t release;
    };
    const Case cases[] = {{false, 150, 500, 500}, {true, 0, 0, 0},      {true, 150, 0, 0},
                          {true, -200, 500, 0},   {true, 0, -600, 700}, {true, 100, 1000, -500}};
    Testing::OfflineBlockStepper stepper(Context());
    stepper.Start();
    InstallInSlot(stepper);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "user " << c.macroUser << ", decay " << c.decay << ", sustain " << c.sustain
                                        << ", release " << c.release);
        stepper.Between([&] {
            patch.GetVoice().GetLevelMacroModulation().GetSourceSelector().SetValue(
                IntValue(c.macroUser ? kFirstVoiceSlotSource : 0), kChangeModeDirect);
            SetMacro(ProgramMacroModifiers::kDecay, c.decay);
            SetMacro(ProgramMacroModifiers::kSustain, c.sustain);
            SetMacro(ProgramMacroModifiers::kRelease, c.release);
        });
        ASSERT_EQ(eg->HasMacroUsers(), c.macroUser);
        const double decay = c.macroUser ? c.decay / 1000.0 : 0.0;
        const double sustain = c.macroUser ? c.sustain / 1000.0 : 0.0;
        const double release = c.macroUser ? c.release / 1000.0 : 0.0;
        const int32_t decayTicks = MacroMovedTicks(kDecayTicks, decay, 90.0 * ticksPerSecond);
        const int32_t slopeTicks = MacroMovedTicks(kSlopeTicks, decay, 90.0 * ticksPerSecond);
        const int32_t releaseTicks = MacroMovedTicks(kReleaseTicks, release, 11.0 * ticksPerSecond);
        const double sustainLevel = (sustain >= 0 ? kSustainLevel + (100 - kSustainLevel) * sustain
                                                  : kSustainLevel + (kSustainLevel + 100) * sustain)
                                    / 100.0;
        // A block passes for the program's macros to take their values.
        stepper.Render(2);
        Press(60);
        // The length and target of each segment as it starts.
        int32_t lengths[7] = {-1, -1, -1, -1, -1, -1, -1};
        float targets[7] = {};
        int32_t last = EGBase::kIdle;
        auto look = [&] {
            const Heard heard = HeardOn(60);
            ASSERT_NE(heard.vector, nullptr);
            const auto* state =
                dynamic_cast<const EGSubRateParams*>(list.GetTypedSlot(0)->GetSubRateParams(heard.vector, heard.lane));
            ASSERT_NE(state, nullptr);
            const int32_t segment = state->segment[size_t(heard.lane)];
            if (segment != last && segment >= 0 && segment < 7) {
                lengths[segment] = state->length[size_t(heard.lane)];
                targets[segment] = state->target[size_t(heard.lane)];
                last = segment;
            }
        };
        for (int32_t block = 0; block < kAttackTicks + decayTicks + slopeTicks + 8; ++block) {
            stepper.Render(1);
            look();
        }
        EXPECT_EQ(last, EGBase::kSustain);
        // The release starts with the key's release, before the voice ends.
        Lift(60);
        look();
        EXPECT_EQ(lengths[EGBase::kDecay], decayTicks);
        EXPECT_NEAR(targets[EGBase::kDecay], kBreak / 100.0, 1e-6);
        EXPECT_EQ(lengths[EGBase::kSlope], slopeTicks);
        EXPECT_NEAR(targets[EGBase::kSlope], sustainLevel, 1e-6);
        EXPECT_EQ(lengths[EGBase::kRelease], releaseTicks);
        EXPECT_NEAR(targets[EGBase::kRelease], kReleaseLevel / 100.0, 1e-6);
        stepper.Render(2);
        stepper.Between([&] { Allocator().ReleaseAllVoices(); });
    }
    stepper.StopDriver();
}

// The "Pitch LFO Frequency" macro m moves a tempo-synced voice LFO by note lengths: its
// length index n becomes n - round(n m) for m > 0 and n + round((24 - n) (-m)) for m < 0,
// within 1..24, and the lane's phase then moves each tick by trunc(float(A / P) x 2^31) of
// its clock accumulator A (the tempo slot's MIDI clocks a tick added, the whole increments
// taken off), P the clocks of that note length times the multiplier.
TEST_F(ProgramMacroPlayTest, TheRateMacroMovesATempoSyncedLfoByNoteLengths)
{
    constexpr int32_t kNoteLength = 9;
    constexpr int32_t kMultiplier = 2;
    TestVoicePatch* played = PlayOneTestVoicePatch();
    ASSERT_NE(played, nullptr);
    TestVoicePatch& patch = *played;
    auto* lfo = ModulateLevel<LFO>(patch, kLfoKind);
    ASSERT_NE(lfo, nullptr);
    VoiceModulatorList& list = patch.GetVoiceModulators().GetModulatorList();
    lfo->GetWaveform().SetValue(IntValue(LFO::kSawUp), kChangeModeDirect);
    lfo->GetMidiSync().GetTempoSync().SetValue(IntValue(1), kChangeModeDirect);
    lfo->GetMidiSync().GetNoteLength().SetValue(IntValue(kNoteLength), kChangeModeDirect);
    lfo->GetMidiSync().GetNoteLengthMultiplier().SetValue(IntValue(kMultiplier), kChangeModeDirect);
    struct Case
    {
        bool macroUser;
        int32_t rate; // tenths of a percent
    };
    const Case cases[] = {{false, 500}, {true, 0},    {true, 500},  {true, 300},
                          {true, 1000}, {true, -400}, {true, -500}, {true, -1000}};
    Testing::OfflineBlockStepper stepper(Context());
    stepper.Start();
    InstallInSlot(stepper);
    constexpr int32_t kBlocks = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "user " << c.macroUser << ", rate " << c.rate);
        stepper.Between([&] {
            patch.GetVoice().GetLevelMacroModulation().GetSourceSelector().SetValue(
                IntValue(c.macroUser ? kFirstVoiceSlotSource : 0), kChangeModeDirect);
            SetMacro(ProgramMacroModifiers::kPitchLfoFrequency, c.rate);
        });
        ASSERT_EQ(lfo->GetMacroUserCount(), c.macroUser ? 1 : 0);
        stepper.Render(2);
        Press(60);
        stepper.Render(kBlocks);
        const Heard heard = HeardOn(60);
        ASSERT_NE(heard.vector, nullptr);
        const auto* block =
            dynamic_cast<const LfoSubRateParams*>(list.GetTypedSlot(0)->GetSubRateParams(heard.vector, heard.lane));
        ASSERT_NE(block, nullptr);

        const float m = c.macroUser ? float(c.rate) / 1000.0f : 0.0f;
        int32_t n = kNoteLength;
        if (m > 0)
            n -= int32_t(std::lround(float(n) * m));
        else if (m < 0)
            n += int32_t(std::lround(float(24 - n) * -m));
        n = std::clamp(n, 1, 24);
        const double period = double(kMultiplier) * double(MidiSync::GetClocks(n));
        const int64_t tempoIncrement =
            Context().GetMidiSyncManager()->GetTempoSlot(performance.GetSlotIndex()).increment;
        const double clocksPerTick = double(tempoIncrement) / 4294967296.0;
        double accumulator = 0.0;
        uint32_t phase = 0;
        for (int32_t tick = 0; tick < heard.ticks; ++tick) {
            const double a = accumulator + clocksPerTick;
            const float cycles = float(a / period) * 2147483648.0f;
            const int32_t g = cycles >= 2147483648.0f ? INT32_MAX : int32_t(cycles);
            accumulator = a - double(g) * (1.0 / kTwo31) * period;
            phase = (phase + uint32_t(g)) & 0x7fffffffu;
        }
        EXPECT_EQ(block->phase[size_t(heard.lane)], phase)
            << "note length " << n << " after " << heard.ticks << " ticks";
        Lift(60);
        stepper.Render(2);
        stepper.Between([&] { Allocator().ReleaseAllVoices(); });
    }
    stepper.StopDriver();
}

} // namespace
} // namespace AllocatorTesting
} // namespace Corvane
