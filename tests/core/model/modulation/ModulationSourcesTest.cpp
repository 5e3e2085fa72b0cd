// The built-in and channel sources read per lane from a voice vector of four started
// voices and from a channel, and the chain of contexts resolves ids from the voice end up
// to the performance.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "ChannelModulationSources.h"
#include "EngineContext.h"
#include "ModulationContext.h"
#include "ModulationFixture.h"
#include "ModulationSource.h"
#include "Performance.h"
#include "SystemDescriptors.h"
#include "SystemPreferences.h"
#include "ValueKinds.h"

namespace Corvane {
namespace {

using Testing::TestChannel;
using Testing::TestVoiceVector;

// The voice vector and ExpectedRandomValues must start from the same seed, or their draws do not
// match.
constexpr uint32_t kSeed = 12345;

// Maps 0..127 to 0..1 with two slopes, so that 64 is exactly 0.5 and 127 exactly 1. Up to 64 a
// step is 1/128, above it 1/126: 100 gives 1 - 27/126 = 0.786.
float Unipolar(int32_t v)
{
    return v <= 64 ? float(v) * 0.0078125f : float(v - 127) * 0.007936508f + 1.0f;
}

// The random values a vector seeded with kSeed draws for lanes started in order 0 to 3.
std::array<FourFloats, 4> ExpectedRandomValues()
{
    std::array<FourFloats, 4> values{};
    uint32_t x = kSeed;
    // The product wraps modulo 2^32, which is part of the sequence. The state is advanced before
    // it is returned, so the seed itself is never a draw.
    auto next = [&x] { return x = x * 196314165u + 907633515u; };
    // Each lane takes four draws in a row before the next lane begins. Another starting order
    // would give the lanes each other's values.
    for (size_t lane = 0; lane < 4; ++lane) {
        values[0][lane] = float(next()) * 0x1p-32f;
        values[1][lane] = float(next()) * 0x1p-32f;
        // The same bits read as signed and scaled by 2^-31 cover -1 to 1, where the first two
        // draws cover 0 to 1.
        values[2][lane] = float(int32_t(next())) * 0x1p-31f;
        values[3][lane] = float(int32_t(next())) * 0x1p-31f;
    }
    return values;
}

class VoiceSourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Past the block in which a fresh channel's gate counts as just fallen.
        engine.AdvanceBlockCounter();
        const int32_t notes[] = {60, 72, 48, 127};
        const int32_t velocities[] = {100, 64, 1, 127};
        // Lanes start in the order 0 to 3 that the expected random values assume. Only lane 2 gets
        // the flag that source 309 reports as 1.
        for (int32_t lane = 0; lane < 4; ++lane)
            voices.StartLane(lane, notes[lane], velocities[lane], lane == 2);
        // Lane 3 is released with velocity 40, so source 255 has a release to report in that lane
        // and 0 in the others.
        voices.ReleaseLane(3, 40);
    }

    // Looks the id up without a context, which reaches only the process-wide sources. An unknown
    // id is recorded as a failure and reads as zeros, so the remaining cases still run.
    FourFloats ValueOf(int32_t id, const ModulationSourceData* data)
    {
        ModulationSource* source = ModulationContext::FindSource(nullptr, id);
        EXPECT_NE(source, nullptr) << id;
        FourFloats out{};
        if (source != nullptr)
            source->GetValue(out, data, ModulationSource::OutputIndexOfId(id));
        return out;
    }

    // The voice vector takes the engine's address when it is built, so the engine has to be
    // declared first.
    EngineContext engine;
    TestVoiceVector voices{&engine, kSeed};
};

TEST_F(VoiceSourceTest, NoteSourcesReadEachLaneOfTheVoiceVector)
{
    const std::array<FourFloats, 4> random = ExpectedRandomValues();
    struct Case
    {
        int32_t id;
        FourFloats expected;
    };
    // Source 252 is the distance from note 60 in steps of 1/60: note 72 gives 0.2, and note 127
    // gives 67/60, above 1 and not clamped.
    const Case cases[] = {
        {252, {0.0f, 12 * 0.016666668f, -12 * 0.016666668f, 67 * 0.016666668f}},
        {253, {Unipolar(100), Unipolar(64), Unipolar(1), Unipolar(127)}},
        {254,
         {SourceCurves::kExponentialVelocity[100], SourceCurves::kExponentialVelocity[64],
          SourceCurves::kExponentialVelocity[1], 1.0f}},
        {255, {0.0f, 0.0f, 0.0f, 2.0f * Unipolar(40)}},
        {309, {0.0f, 0.0f, 1.0f, 0.0f}},
        {310, random[0]},
        {311, random[1]},
        {312, random[2]},
        {313, random[3]},
    };
    for (const Case& c : cases) {
        const FourFloats values = ValueOf(c.id, &voices);
        for (size_t lane = 0; lane < 4; ++lane)
            EXPECT_FLOAT_EQ(values[lane], c.expected[lane]) << "source " << c.id << " lane " << lane;
    }
    for (const FourFloats& draw : random)
        for (size_t lane = 0; lane < 2; ++lane)
            EXPECT_TRUE(draw[lane] >= -1.0f && draw[lane] < 1.0f);
}

TEST_F(VoiceSourceTest, VoiceOnlySourcesGiveZeroAtChannelLevel)
{
    // A channel is passed as the source data in place of a voice vector, so the sources must cope
    // with having no single voices to read.
    TestChannel channel(&engine);
    channel.NoteOn(64, 90);
    for (int32_t id : {309, 310, 311, 312, 313})
        for (float value : ValueOf(id, &channel))
            EXPECT_EQ(value, 0.0f) << id;
    // The channel answers its current note in every lane.
    for (float value : ValueOf(253, &channel))
        EXPECT_FLOAT_EQ(value, Unipolar(90));
    // The held note 64 is 4 above note 60, giving 4/60.
    for (float value : ValueOf(252, &channel))
        EXPECT_FLOAT_EQ(value, 4 * 0.016666668f);
}

TEST_F(VoiceSourceTest, ControllerSourcesFollowTheTrackChannelInEveryLane)
{
    TestChannel channel(&engine);
    // The values below are asked of the voices, so the controllers set on the channel reach them
    // only through this link.
    voices.SetChannel(&channel);
    channel.Controller(7, 100);
    channel.Controller(74, 0);
    channel.NoteOn(50, 80);
    struct Case
    {
        int32_t id;
        float expected;
    };
    // A controller has two ids: 4 plus its number for the range 0 to 1, and 123 plus its number
    // for -1 to 1.
    const Case cases[] = {
        {4 + 7, Unipolar(100)}, // CC 7 (+)
        {123 + 74, -1.0f},      // CC 74 (+/-) at 0
        {246, 1.0f},            // gate: a key is held
        {250, 0.0f},            // one held note counts 0
    };
    for (const Case& c : cases)
        for (float value : ValueOf(c.id, &voices))
            EXPECT_FLOAT_EQ(value, c.expected) << c.id;
    // The gate follows the channel's key and not the voices: lanes 0 to 2 have not been released,
    // yet they read 0 as well.
    channel.NoteOff(50);
    for (float value : ValueOf(246, &voices))
        EXPECT_EQ(value, 0.0f);
}

// "Aftertouch Source": off, channel pressure, each lane's poly pressure, or both added (not
// the larger of the two), unclamped so that full pressure of both gives 2.
TEST(AftertouchSourceTest, EachModeOfThePreferenceReadsItsPressures)
{
    using Source = ModulationSourceMidiAftertouch;
    // The same four pressures are kept twice, as floats for the call and as integers for Unipolar.
    const FourFloats poly{32.0f, 96.0f, 0.0f, 127.0f};
    const int32_t polyKeys[4] = {32, 96, 0, 127};
    struct Case
    {
        int32_t mode;
        float channel;
        bool withChannel;
        bool withPoly;
    };
    // Mode 7, given as a bare number, reads the channel pressure alone.
    const Case cases[] = {
        {Source::kModeOff, 64.0f, false, false},           {Source::kModeChannel, 64.0f, true, false},
        {Source::kModePoly, 64.0f, false, true},           {Source::kModeChannelAndPoly, 64.0f, true, true},
        {Source::kModeChannelAndPoly, 127.0f, true, true}, {7, 100.0f, true, false},
    };
    for (const Case& c : cases) {
        FourFloats out{};
        Source::Compute(out, c.mode, c.channel, poly);
        for (size_t lane = 0; lane < 4; ++lane) {
            // With both pressures, channel 64 gives 0.5 and lane 1's poly 96 gives 0.754, so that
            // lane expects 1.254.
            const float expected =
                (c.withChannel ? Unipolar(int32_t(c.channel)) : 0.0f) + (c.withPoly ? Unipolar(polyKeys[lane]) : 0.0f);
            EXPECT_FLOAT_EQ(out[lane], expected) << "mode " << c.mode << ", channel " << c.channel << ", lane " << lane;
        }
    }
    FourFloats full{};
    Source::Compute(full, Source::kModeChannelAndPoly, 127.0f, FourFloats{127.0f, 127.0f, 127.0f, 127.0f});
    for (float value : full)
        EXPECT_FLOAT_EQ(value, 2.0f);
}

// The source reads its mode from the engine's "Aftertouch Source" preference at every
// evaluation: each of the player's settings gives its own rule.
TEST(AftertouchSourceTest, TheModeIsThePreferenceOfTheEngine)
{
    constexpr int32_t kChannelPressure = 32;
    constexpr int32_t kPolyPressure = 96;
    EngineContext engine;
    SystemPreferences preferences(&engine);
    // The preferences are destroyed before the engine, as they are declared after it. The engine
    // therefore has to drop this pointer at the end of the test.
    engine.SetSystemPreferences(&preferences);
    TestChannel channel(&engine);
    channel.NoteOn(60, 100);
    channel.ChannelPressure(kChannelPressure);
    channel.PolyPressure(60, kPolyPressure);
    // The pressures move toward their targets a little per update. The checks after the loop make
    // sure they have fully arrived, since the expected values use the exact targets.
    for (int tick = 0; tick < 4096; ++tick)
        channel.UpdateSmoothing();
    ASSERT_EQ(float(channel.GetChannelPressure().current), float(kChannelPressure));
    ASSERT_EQ(float(channel.GetPolyPressure().current), float(kPolyPressure));
    ModulationSource* source = ModulationContext::FindSource(nullptr, 244);
    ASSERT_NE(source, nullptr);

    struct Case
    {
        int32_t mode;
        float expected;
    };
    // The last case goes back to channel pressure after both were added, which would fail if the
    // source kept a mode from an earlier read.
    const Case cases[] = {
        {kAftertouchSourceOff, 0.0f},
        {kAftertouchSourceChannel, Unipolar(kChannelPressure)},
        {kAftertouchSourcePoly, Unipolar(kPolyPressure)},
        {kAftertouchSourceChannelAndPoly, Unipolar(kChannelPressure) + Unipolar(kPolyPressure)},
        {kAftertouchSourceChannel, Unipolar(kChannelPressure)},
    };
    for (const Case& c : cases) {
        preferences.GetAftertouchSource().SetValue(IntValue(c.mode), kChangeModeDirect);
        // Confirms that the preference took the value, so that a mismatch below points to the
        // source.
        ASSERT_EQ(IntOfValue(preferences.GetAftertouchSource().GetValue()), c.mode);
        FourFloats out{};
        source->GetValue(out, &channel, 0);
        for (size_t lane = 0; lane < 4; ++lane)
            EXPECT_FLOAT_EQ(out[lane], c.expected) << "mode " << c.mode << ", lane " << lane;
    }
    engine.SetSystemPreferences(nullptr);
}

// A context between the performance and the voices that provides ids of its own.
class ChainLink : public ServerObject, public ModulationContext
{
public:
    // Each link answers for four ids in a row from first on, and passes its parent to the context
    // so that a search can go on upward.
    ChainLink(EngineContext* engine, ModulationContext* parent, int32_t first, bool voice)
        : ServerObject(""),
          ModulationContext(engine, parent, "Chain Source", "Chain Target"),
          firstId(first),
          voiceContext(voice)
    {
    }
    Object* GetOwnerObject() const override { return const_cast<ChainLink*>(this); }
    bool IsVoiceContext() const override { return voiceContext; }
    // The fourth id is the last: a link starting at 579 has 582, and one starting at 707 has 710
    // but not 711.
    ModulationSource* FindLocalSource(int32_t id) const override
    {
        return id >= firstId && id < firstId + 4 ? const_cast<ConstantSource*>(&source) : nullptr;
    }

    class ConstantSource : public ModulationSource
    {
    public:
        ConstantSource() : ModulationSource("Chain") {}
        void GetValue(FourFloats& out, const ModulationSourceData*, int) const noexcept override { out.fill(0.25f); }
    } source;

private:
    int32_t firstId;
    bool voiceContext;
};

TEST(ModulationContextChainTest, IdsResolveFromTheVoiceContextUpToThePerformance)
{
    EngineContext engine;
    Performance performance("Chain", &engine);
    // The performance gets one modulator, which makes 315 resolvable. 319 belongs to the next slot
    // and stays unknown.
    performance.GetModulatorList().CreateChildObjects(-1, 1, kChangeModeDirect);
    // Built from the outside in, so each parent exists before its child and is destroyed after it.
    ChainLink program(&engine, &performance, 451, false);
    ChainLink patch(&engine, &program, 579, false);
    ChainLink voice(&engine, &patch, 707, true);

    struct Case
    {
        int32_t id;
        const ModulationContext* provider; // null: process-wide or none
        bool found;
    };
    // The search starts at the voice link. An id such as 253 is found although no context provides
    // it, so the two answers have to be checked apart.
    const Case cases[] = {
        {253, nullptr, true},  {313, nullptr, true},      {315, &performance, true},
        {319, nullptr, false}, {443, &performance, true}, {451, &program, true},
        {582, &patch, true},   {710, &voice, true},       {711, nullptr, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(voice.FindModulationSource(c.id) != nullptr, c.found) << c.id;
        EXPECT_EQ(voice.FindContextProvidingSource(c.id), c.provider) << c.id;
    }
    // A parent does not see the ids of the contexts below it.
    EXPECT_EQ(program.FindModulationSource(707), nullptr);
    // Id 451 belongs to the program link below, and the performance's own ids end at 450.
    EXPECT_EQ(performance.FindModulationSource(451), nullptr);
    EXPECT_EQ(performance.GetMaxSourceId(), 450);
    EXPECT_EQ(performance.GetModulatorList().GetName(), std::string("Modulators"));
}

} // namespace
} // namespace Corvane
