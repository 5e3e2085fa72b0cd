// The LFO kind on the four lanes of a test voice vector: waveforms at phase points, the
// free and tempo-synced phase increments, delay and fade, starts per lane, the random
// waveforms for set seeds, bend and offset, enablement and the stored form.
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "AudioThreadExpectations.h"
#include "CountingAllocator.h"
#include "DynamicModulatorList.h"
#include "EngineContext.h"
#include "LFO.h"
#include "LfoParameterDescriptors.h"
#include "MidiSyncManager.h"
#include "Modulation.h"
#include "ModulationFixture.h"
#include "ModulatorKinds.h"
#include "Performance.h"
#include "TestEngine.h"
#include "VoiceVariationSettings.h"

namespace Corvane {
namespace {

// One cycle is 2^31 phase units, so a phase uses bits 0 to 30 and a sum that sets bit 31 has
// passed the end of the cycle. Masking with the next constant wraps it and keeps the remainder.
constexpr double kTwo31 = 2147483648.0;
constexpr uint32_t kMask31 = 0x7fffffffu;
// A lane takes part when its mask has all bits set, which is -1 as a signed integer.
constexpr FourInts kAllLanes{-1, -1, -1, -1};

// Phase of a start phase in degrees: trunc(p x 2^30) of the normalised (single precision)
// value p = deg / 180, a cycle added when negative.
uint32_t PhaseOfDegrees(int32_t degrees)
{
    // The detour through float is needed because the tests compare phases exactly, and a double
    // would give other low bits for degrees such as 60. 90 degrees gives 0.5 x 2^30 = 2^29, a
    // quarter of the cycle; -90 gives -2^29, which becomes three quarters; 180 and -180 both end
    // at 2^30.
    const auto normalised = float(double(degrees) / 180.0);
    const auto p = int64_t(std::trunc(double(normalised) * 1073741824.0));
    return uint32_t(p < 0 ? p + int64_t(kTwo31) : p);
}

double U(uint32_t phase)
{
    return double(phase) / kTwo31;
}

// The sources of the tables as the rules give them.
double ExpSawUpEntry(int k)
{
    // The curve is a parabola from -1 at entry 0 to 1 at entry 127. Entry 128 repeats the last
    // value, because interpolating in the final interval reads one entry past 127.
    return k >= 128 ? 1.0 : 2.0 * (k / 127.0) * (k / 127.0) - 1.0;
}
double ExpSawDownEntry(int k)
{
    // This is the rising curve read backwards: entry 0 is its entry 127. The condition also
    // catches entry 128, for which the mirrored index would be -1.
    return k >= 127 ? -1.0 : ExpSawUpEntry(127 - k);
}
double ExpTriangleEntry(int k)
{
    // Wrapping the index makes entry 128 equal entry 0, so the triangle closes on itself at the
    // end of the cycle. The rise takes the even entries 0 to 126 of the rising saw and the fall
    // the odd ones 127 down to 1, which puts the peak at entry 64.
    k &= 127;
    return k < 64 ? ExpSawUpEntry(2 * k) : ExpSawUpEntry(255 - 2 * k);
}
double Interpolated(double (*entry)(int), uint32_t phase)
{
    // The upper seven of the 31 phase bits choose one of 128 intervals and the lower 24 are the
    // position within it. At a quarter of the cycle, 0x20000000, the index is 32 and the fraction
    // 0, so the rising saw gives 2 x (32 / 127)^2 - 1, about -0.873.
    const int i = int(phase >> 24);
    const double f = double(phase & 0xffffffu) / 16777216.0;
    return entry(i) + (entry(i + 1) - entry(i)) * f;
}

// The sixth of the cycle a phase falls in, by the boundaries the waveforms name.
int Sixth(uint32_t p)
{
    // The entries are the last phases that still belong to their sixth, so the comparison below is
    // strict. Computing int(u x 6) instead would disagree by one unit at some edges: phase
    // 357913941 starts the second sixth here but would still fall into the first.
    const uint32_t lastOfSixth[] = {357913940u, 715827881u, 0x3fffffffu, 1431655764u, 1789569705u};
    int k = 0;
    while (k < 5 && p > lastOfSixth[k])
        ++k;
    return k;
}

// y0 of one waveform at a phase, from the rules of each waveform.
double Reference(int wave, uint32_t p)
{
    const double u = U(p);
    switch (wave) {
    case LFO::kTriangle: {
        // Adding 0x60000000 moves the phase by three quarters of a cycle, so that the triangle
        // starts at 0 and rises. At u = 0, t is 0.25 and the result 0; at u = 0.25, t is -0.5 and
        // the result 1; at u = 0.75, t is 0 and the result -1.
        const double t = U((p + 0x60000000u) & kMask31) - 0.5;
        return 2.0 * (std::fabs(2.0 * t) - 0.5);
    }
    case LFO::kSawDown:
        return -2.0 * (u - 0.5);
    case LFO::kSawUp:
        return 2.0 * (u - 0.5);
    case LFO::kSquare:
        // The middle of the cycle already belongs to the low half, so a start phase of 180 degrees
        // gives -1.
        return u < 0.5 ? 1.0 : -1.0;
    case LFO::kSine:
        return std::sin(2.0 * M_PI * u);
    case LFO::kExpTriangle:
        return Interpolated(&ExpTriangleEntry, p);
    case LFO::kExpSawDown:
        return Interpolated(&ExpSawDownEntry, p);
    case LFO::kExpSawUp:
        return Interpolated(&ExpSawUpEntry, p);
    case LFO::kStepTriangle4: {
        // Unlike the smooth triangle, the stepped ones begin at their lowest level, so at phase 0
        // they give -1 and not 0.
        const double levels[] = {-1.0, 0.0, 1.0, 0.0};
        return levels[std::min(3, int(u * 4.0))];
    }
    case LFO::kStepTriangle6: {
        const double levels[] = {-1.0, -1.0 / 3, 1.0 / 3, 1.0, 1.0 / 3, -1.0 / 3};
        return levels[Sixth(p)];
    }
    case LFO::kStepSawDown4: {
        const double levels[] = {1.0, 1.0 / 3, -1.0 / 3, -1.0};
        return levels[std::min(3, int(u * 4.0))];
    }
    case LFO::kStepSawDown6: {
        const double levels[] = {1.0, 0.6, 0.2, -0.2, -0.6, -1.0};
        return levels[Sixth(p)];
    }
    // The guitar and random waveforms have no closed form here and would compare against 0, so
    // they need tests of their own.
    default:
        return 0.0;
    }
}

// A common modulator slot whose context the LFOs of the tests use, a vector of four
// voices and one block of the LFO under test.
class LfoTest : public ::testing::Test
{
protected:
    // The slot has to exist before Make, because the LFO is constructed on it. Tests that need the
    // note sync parameters call Make(true) themselves, which replaces this LFO and its block.
    void SetUp() override
    {
        ASSERT_EQ(performance.GetModulatorList().CreateChildObjects(-1, 1, kChangeModeDirect), 1);
        vector.SetPerformance(&performance);
        Make(false);
    }
    // The LFO was built on the slot, so it is destroyed before the list that the slot belongs to
    // is released.
    void TearDown() override
    {
        lfo.reset();
        performance.ReleaseModulatorList();
    }

    DynamicModulator& Slot() { return *performance.GetModulatorList().GetSlot(0); }
    void Make(bool voiceLevel)
    {
        lfo = std::make_unique<LFO>(Slot(), 1, voiceLevel);
        NewBlock();
    }
    // The block is built again in the same storage, which clears phases, counters and gains but
    // also ends the life of the previous contents: a test that wants old values has to copy them
    // first. The fixed seeds make the draws repeatable, so a test can copy the generators' states
    // and follow them with its own arithmetic.
    void NewBlock()
    {
        block = static_cast<LfoSubRateParams*>(lfo->CreateSubRateParams(memory));
        block->SeedRandom(0x1234567u, 0x89abcdefu);
    }
    void Set(ServerObject& parameter, int32_t value) { parameter.SetValue(IntValue(value), kChangeModeDirect); }
    // The lanes start in ascending order, and tests of the random waveforms rely on that, since
    // the lanes take their draws from the block's shared generator one after the other. A failing
    // ASSERT leaves only this helper, not the calling test.
    void StartAll()
    {
        for (int32_t lane = 0; lane < 4; ++lane)
            ASSERT_TRUE(lfo->StartVoiceLane(vector, *block, lane));
    }
    void Tick(const FourInts& mask = kAllLanes) { lfo->ProcessSubRate(vector, *block, mask); }
    float Value(int lane) const { return block->outputs[0].values[size_t(lane)]; }
    float Step(int lane) const { return block->outputs[0].steps[size_t(lane)]; }
    // trunc(2^31 x (1 / 750) x Hz): the free increment at N = 1.
    static uint32_t FreeIncrement(int32_t milliHz) { return uint32_t(std::trunc(kTwo31 / 750.0 * milliHz * 0.001)); }

    // The engine is declared first because the performance and the vector take its context in
    // their initialisers. Members are destroyed in reverse order, so the context also outlives
    // them.
    Testing::TestEngine engine;
    Performance performance{"", &engine.GetContext()};
    Testing::TestVoiceVector vector{&engine.GetContext()};
    std::unique_ptr<LFO> lfo;
    // Raw storage with the size and alignment that a modulator's block may need; block points into
    // it and owns nothing.
    alignas(ModulatorBase::kSubRateParamsAlignment) unsigned char memory[ModulatorBase::kSubRateParamsCapacity];
    LfoSubRateParams* block = nullptr;
};

TEST_F(LfoTest, TheKindTableBuildsTheLfoWithItsChildren)
{
    Set(Slot().GetTypeParameter(), LFO::kKind);
    // GetModulator gives the general modulator type, so the dynamic cast is what proves that
    // setting the slot's type built an LFO: another kind would give null.
    auto* built = dynamic_cast<LFO*>(Slot().GetModulator());
    ASSERT_NE(built, nullptr);
    EXPECT_STREQ(built->GetModulatorTypeName(), "LFO");
    EXPECT_EQ(built->GetSourceCategory(), 2);
    EXPECT_EQ(built->GetFixedCost(), 1300);
    EXPECT_TRUE(built->CanRunShared());
    EXPECT_EQ(built->GetSyncNotes(), nullptr) << "common lists have no note sync";

    const char* const names[] = {"Trigger", "Waveform", "Frequency",          "Shape Mode",  "Shape",    "Offset",
                                 "Fade",    "Delay",    "Start Phase Random", "Start Phase", "MIDI Sync"};
    ASSERT_EQ(built->GetNumChildren(), 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_STREQ(built->GetServerChild(i)->GetName(), names[i]) << i;
    EXPECT_FALSE(built->GetTrigger().HasTriggerAtNoteOn());

    // An LFO at voice level has two more children. They are inserted before "MIDI Sync", which
    // therefore moves from index 10 to index 12.
    Make(true);
    ASSERT_EQ(lfo->GetNumChildren(), 13);
    EXPECT_STREQ(lfo->GetServerChild(10)->GetName(), "Sync Notes");
    EXPECT_STREQ(lfo->GetServerChild(11)->GetName(), "Sync Notes Mode");
    EXPECT_STREQ(lfo->GetServerChild(12)->GetName(), "MIDI Sync");
    EXPECT_FALSE(lfo->IsRunningShared());
    // With the defaults a voice LFO does not run shared. After turning on the note sync and
    // choosing "Free Run", index 1 of the mode, it does.
    Set(*lfo->GetSyncNotes(), 1);
    Set(*lfo->GetSyncNotesMode(), 1);
    EXPECT_TRUE(lfo->IsRunningShared());
}

// A slot of a performance's list set to kind 1 runs the LFO once per tick, its lane 0
// shown in every lane, when a modulation uses its output.
TEST_F(LfoTest, ACommonSlotOfTheKindRunsIt)
{
    BasicParameterDescriptor descriptor{"LFO Slot Target", -100, 100, nullptr, ParameterDescriptor::kNumericInt,
                                        nullptr,           true, true};
    IntParameter target;
    performance.AddParameter(&target, "Target", &descriptor, IntValue(0), 1);
    Set(Slot().GetTypeParameter(), LFO::kKind);
    target.CreateChildObjects(-1, 1, kChangeModeDirect);
    auto& modulation = static_cast<Modulation&>(*target.GetServerChild(0));
    // The first modulator source id stands for slot 0 of the list, the slot that was given the LFO
    // kind above. Without this modulation nothing would use the LFO's output.
    modulation.GetSourceSelector().SetValue(IntValue(Performance::kFirstModulatorSourceId), kChangeModeDirect);
    modulation.GetIntensityParameter().SetValue(IntValue(100), kChangeModeDirect);
    ASSERT_TRUE(performance.GetModulatorList().AllocateFixedCosts(&performance, &vector));

    Testing::ModulationTickDriver driver(engine.GetContext(), 120.0f);
    driver.AddCommonList(performance.GetModulatorList(), vector);
    const uint32_t increment = FreeIncrement(2000);
    uint32_t last = 0;
    for (int tick = 0; tick < 60; ++tick) {
        driver.Tick();
        const auto* common = static_cast<const LfoSubRateParams*>(Slot().GetSubRateParams(&vector));
        ASSERT_NE(common, nullptr);
        const uint32_t phase = common->phase[0];
        // The first tick only supplies a starting phase; from the second one on the phase has to
        // advance by exactly one increment of the default 2 Hz.
        if (tick > 0) {
            ASSERT_EQ(phase, (last + increment) & kMask31) << tick;
        }
        last = phase;
        FourFloats values;
        // The slot is read through its public value function, which has to spread lane 0 over the
        // four results, so one phase serves as the reference for them all.
        Slot().GetValue(values, &vector, 0);
        for (float value : values)
            ASSERT_NEAR(value, Reference(LFO::kTriangle, phase), 1e-6) << tick;
    }
    EXPECT_GT(last, 0u);

    // The target is a local object that the performance points to. Its modulation is deleted and
    // it is taken out of the list before the function ends, while the descriptor, declared
    // earlier, still exists.
    performance.GetModulatorList().CompleteFixedCostChanges();
    target.DeleteAllChildObjects();
    performance.RemoveChildren(performance.IndexOfChild(&target), 1, false);
}

TEST_F(LfoTest, WaveformsAtPhasePoints)
{
    // The points include both sides of the waveforms' edges, such as 89 and 90 or 179 and 180, the
    // two spellings of half a cycle, and -1 as a phase just before the wrap.
    const int32_t degrees[] = {0, 15, 45, 60, 89, 90, 100, 135, 179, 180, -180, -150, -90, -60, -1};
    // The loop relies on the waveforms from the triangle to the stepped saw having consecutive
    // numbers, with the guitar among them.
    for (int wave = LFO::kTriangle; wave <= LFO::kStepSawDown6; ++wave) {
        if (wave == LFO::kGuitar)
            continue;
        Set(lfo->GetWaveform(), wave);
        for (int32_t d : degrees) {
            Set(lfo->GetStartPhase(), d);
            NewBlock();
            // Starting a lane already writes its output for the start phase, so no tick is needed.
            // Only lane 2 is started, and lane 0 has to stay at zero.
            ASSERT_TRUE(lfo->StartVoiceLane(vector, *block, 2));
            const uint32_t p = PhaseOfDegrees(d);
            ASSERT_EQ(block->phase[2], p) << d;
            // The tables read 129 entries of one cycle; the sine's interpolation is within 4e-4.
            const double tolerance = wave == LFO::kSine ? 4e-4 : 2e-5;
            // Linear interpolation between 128 intervals of a sine is off by at most (2 pi /
            // 128)^2 / 8, about 3e-4, which the wider tolerance covers.
            EXPECT_NEAR(Value(2), Reference(wave, p), tolerance) << "wave " << wave << " at " << d << " deg";
            EXPECT_EQ(Value(0), 0.0f) << "other lanes stay idle";
        }
    }
}

TEST_F(LfoTest, GuitarIsAUnipolarHumpSilentAtTheCycleStart)
{
    Set(lfo->GetWaveform(), LFO::kGuitar);
    // The shape has no reference formula here, so the test samples the cycle every 5 degrees and
    // checks only the range and the zero at phase 0.
    for (int32_t d = -180; d <= 180; d += 5) {
        Set(lfo->GetStartPhase(), d);
        NewBlock();
        lfo->StartVoiceLane(vector, *block, 0);
        EXPECT_GE(Value(0), 0.0f) << d;
        EXPECT_LE(Value(0), 0.99f) << d;
        if (d == 0) {
            EXPECT_EQ(Value(0), 0.0f);
        }
    }
}

TEST_F(LfoTest, DefaultTriangleRisesFromZeroToOneInAQuarterCycle)
{
    StartAll();
    EXPECT_EQ(Value(0), 0.0f);
    // The default rate is 2 Hz: 2^31 / 750 x 2 truncates to 5726623 units per tick, and a cycle
    // takes 375 ticks. The integer phase kept here follows the LFO's without rounding drift.
    const uint32_t increment = FreeIncrement(2000);
    uint32_t phase = 0;
    for (int tick = 1; tick <= 200; ++tick) {
        Tick();
        phase = (phase + increment) & kMask31;
        for (int lane = 0; lane < 4; ++lane)
            ASSERT_NEAR(Value(lane), Reference(LFO::kTriangle, phase), 1e-6) << "tick " << tick;
        // 93.75 ticks to the top.
        if (tick == 93) {
            EXPECT_LT(Value(0), 1.0f);
        }
        // Tick 94 is a quarter tick past the top, where the triangle has fallen back to about
        // 0.997.
        if (tick == 94) {
            EXPECT_NEAR(Value(0), 1.0, 0.01);
        }
    }
}

TEST_F(LfoTest, FreeIncrementsAndTheStepsOfTheirEdges)
{
    struct Case
    {
        int wave;
        int32_t milliHz;
    };
    const Case cases[] = {
        {LFO::kSawUp, 32000}, {LFO::kSawDown, 32000}, {LFO::kSquare, 2000}, {LFO::kStepSawDown4, 5000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wave);
        Set(lfo->GetWaveform(), c.wave);
        Set(lfo->GetFrequency(), c.milliHz);
        NewBlock();
        StartAll();
        const uint32_t increment = FreeIncrement(c.milliHz);
        if (c.milliHz == 32000) {
            EXPECT_EQ(increment, 91625968u); // 2^31 x 32 / 750, about 23.4 ticks a cycle
        }
        uint32_t phase = 0;
        for (int tick = 1; tick <= 400; ++tick) {
            const uint32_t previous = phase;
            Tick();
            phase = (phase + increment) & kMask31;
            ASSERT_EQ(block->phase[0], phase);
            const double y = Reference(c.wave, phase);
            // The steps vector holds the jumps of a waveform, limited to one. For the saws only
            // the jump at the wrap counts: the rising saw climbs by 0.085 per tick at 32 Hz, which
            // the clamp turns into 0, and its drop of almost 2 becomes -1. The falling saw is the
            // mirror image. The square and the stepped saw jump both ways, so a stair of -2/3 is
            // kept and the return by 2 becomes 1.
            const double expectedStep = c.wave == LFO::kSawUp ? std::clamp(y - Reference(c.wave, previous), -1.0, 0.0)
                                        : c.wave == LFO::kSawDown
                                            ? -std::clamp(-(y - Reference(c.wave, previous)), -1.0, 0.0)
                                            : std::clamp(y - Reference(c.wave, previous), -1.0, 1.0);
            ASSERT_NEAR(Value(3), y, 1e-6) << tick;
            ASSERT_NEAR(Step(3), expectedStep, 1e-6) << tick;
            // A phase smaller than the one before means that the cycle wrapped in this tick.
            if (c.wave == LFO::kSquare && phase < previous) {
                EXPECT_EQ(Step(3), 1.0f) << "the rise at the wrap";
            }
            if (c.wave == LFO::kSquare && previous < 0x40000000u && phase >= 0x40000000u) {
                EXPECT_EQ(Step(3), -1.0f) << "the fall at half the cycle";
            }
        }
    }
}

TEST_F(LfoTest, TempoSyncedPeriodsAtAFixedTempo)
{
    struct Case
    {
        float bpm;
        int32_t noteLength;
        int32_t multiplier;
        int expectedCycleTicks;
    };
    // 2.5 x P / BPM seconds: a quarter at 120 BPM is half a second, 375 ticks.
    const Case cases[] = {{120.0f, 12, 1, 375}, {120.0f, 9, 3, 562}, {90.0f, 15, 1, 1000}};
    MidiSyncManager* sync = engine->GetMidiSyncManager();
    ASSERT_NE(sync, nullptr);
    Set(lfo->GetWaveform(), LFO::kSawUp);
    Set(lfo->GetMidiSync().GetTempoSync(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.noteLength);
        sync->SetTempo(0, c.bpm);
        Set(lfo->GetMidiSync().GetNoteLength(), c.noteLength);
        Set(lfo->GetMidiSync().GetNoteLengthMultiplier(), c.multiplier);
        NewBlock();
        StartAll();
        const double period = c.multiplier * double(MidiSync::GetClocks(c.noteLength));
        // The sync manager's increment is a fixed-point number with 32 fractional bits. At 120 BPM
        // it comes to 48 clocks per second, or 0.064 clocks per tick, and 375 of these make the 24
        // clocks of a quarter.
        const double clocksPerTick = double(MidiSyncManager::IncrementOf(c.bpm)) / 4294967296.0;
        double accumulator = 0.0;
        uint32_t phase = 0;
        int firstWrap = -1;
        for (int tick = 1; tick <= 2 * c.expectedCycleTicks + 2; ++tick) {
            Tick();
            // The clocks due in this tick are turned into whole phase units g, and the part that g
            // could not express stays in the accumulator for the next tick. Without this remainder
            // the phase would drift away from the tempo. The conversion to float is part of the
            // expected result, because the phases are compared exactly.
            const double a = accumulator + clocksPerTick;
            const auto g = int32_t(float(a / period) * 2147483648.0f);
            accumulator = a - double(g) * (1.0 / kTwo31) * period;
            // Bit 31 of the sum marks the wrap. The loop covers two cycles, so the phase kept over
            // the wrap is checked as well.
            const uint32_t sum = phase + uint32_t(g);
            if ((sum & 0x80000000u) != 0 && firstWrap < 0)
                firstWrap = tick;
            phase = sum & kMask31;
            ASSERT_EQ(block->phase[1], phase) << tick;
        }
        EXPECT_NEAR(firstWrap, c.expectedCycleTicks, 1);
    }
}

// A modulation of "Frequency" by velocity with an intensity of one octave: each lane runs
// at 2 Hz x 2^(velocity's unipolar value).
TEST_F(LfoTest, FrequencyModulationsMoveEachLaneByOctaves)
{
    constexpr std::array<int32_t, 4> kVelocities{127, 64, 1, 100};
    IntParameter& hz = lfo->GetFrequency();
    hz.CreateChildObjects(-1, 1, kChangeModeDirect);
    auto& modulation = static_cast<Modulation&>(*hz.GetServerChild(0));
    modulation.GetSourceSelector().SetValue(IntValue(253), kChangeModeDirect);
    modulation.GetIntensityParameter().SetValue(IntValue(1000), kChangeModeDirect);
    for (int32_t lane = 0; lane < 4; ++lane)
        vector.SetVelocity(lane, kVelocities[size_t(lane)]);
    StartAll();
    Tick();
    for (size_t lane = 0; lane < 4; ++lane) {
        const int32_t v = kVelocities[lane];
        // The velocity maps to 0 to 1 in two straight pieces that meet at 64: 64 / 128 = 0.5 from
        // below and (64 - 127) / 126 + 1 = 0.5 from above. 127 gives exactly 1, and 100 gives
        // about 0.786.
        const double unipolar = v <= 64 ? v / 128.0 : (v - 127) / 126.0 + 1.0;
        const double expected = kTwo31 / 750.0 * 2.0 * std::exp2(unipolar);
        // The tolerance is relative to the expected phase, since the power of two is computed by
        // an approximation that is itself only good to about 1e-5.
        EXPECT_NEAR(double(block->phase[lane]), expected, 2e-5 * expected) << lane;
    }
    EXPECT_NEAR(double(block->phase[0]), 2.0 * FreeIncrement(2000), 100.0) << "velocity 127: one octave up";
    // The control position of lane 0's 4 Hz lies between the taper's 3 Hz and 4.2 Hz.
    const FrequencyParamDescriptor& descriptor = FrequencyParamDescriptor::GetInstance();
    // 4000 lies 1000 above the taper's point 3000 at 0.5, and the next point, 4200 at 0.6, is 1200
    // away, so the position is about 0.583. With the modulation deleted, the stored 2000 is back
    // at 0.4.
    EXPECT_NEAR(descriptor.GetModulatedControlPosition(hz, &vector, 0), 0.5 + 0.1 * 1000.0 / 1200.0, 1e-3);
    hz.DeleteChildObjects(0, 1, kChangeModeDirect);
    EXPECT_NEAR(descriptor.GetModulatedControlPosition(hz, &vector, 0), 0.4, 1e-6);
}

TEST_F(LfoTest, DelayHoldsTheLaneAtZeroAndFadeRaisesItsGain)
{
    // A square at the lowest rate stays at +1: the output is the fade gain.
    Set(lfo->GetWaveform(), LFO::kSquare);
    // At 0.001 Hz a cycle lasts 750000 ticks, so the square cannot leave its upper half during
    // this test.
    Set(lfo->GetFrequency(), 1);
    Set(lfo->GetDelay(), 750); // 1 s in ticks
    Set(lfo->GetFade(), 750);
    NewBlock();
    StartAll();
    EXPECT_EQ(block->delayCounter[0], 750);
    EXPECT_FLOAT_EQ(block->fadeIncrement[0], 1.0f / 750.0f);
    // The loop ends at tick 749 because the lane moves within the tick in which its counter runs
    // out: tick 750 already shows a gain of 1 / 750.
    for (int tick = 1; tick < 750; ++tick) {
        Tick();
        ASSERT_EQ(Value(0), 0.0f) << tick;
        ASSERT_EQ(block->phase[0], 0u) << "the phase waits too";
    }
    for (int moving = 1; moving <= 800; ++moving) {
        Tick();
        ASSERT_NEAR(Value(0), std::min(moving / 750.0, 1.0), 1e-4) << moving;
    }
    // The gain has to stop at exactly 1 and not run past it after the 750 fading ticks.
    EXPECT_EQ(Value(0), 1.0f);
}

// With the vector's owner varying its voices ("Master" a, "LFO" b percent, V = a b / 10^4),
// a lane waits trunc(roundf((1 + 0.4 V r1) D)) ticks and fades in over
// trunc(roundf((1 + 0.4 V r2) F)) ticks, r1 and r2 its second and third random values; with
// no variation every lane waits D and fades over F.
TEST_F(LfoTest, VoiceVariationSpreadsEachLanesDelayAndFade)
{
    constexpr int32_t kDelay = 150;
    constexpr int32_t kFade = 75;
    constexpr FourFloats kR1{0.9f, -0.7f, 0.35f, -0.978f};
    constexpr FourFloats kR2{-0.5f, 0.8f, -0.2f, 0.95f};
    Testing::VoiceVariationPatch owner{vector};
    // A square at the lowest rate stays at +1: the output is the fade gain.
    Set(lfo->GetWaveform(), LFO::kSquare);
    Set(lfo->GetFrequency(), 1);
    Set(lfo->GetDelay(), kDelay);
    Set(lfo->GetFade(), kFade);
    struct Case
    {
        int32_t master;
        int32_t lfo;
    };
    // The last two cases have one amount at 0, so V is 0 and the four lanes have to agree on 150
    // and 75 ticks in spite of their different random values.
    const Case cases[] = {{100, 100}, {50, 100}, {100, 25}, {0, 100}, {100, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "Master " << c.master << ", LFO " << c.lfo);
        owner.SetAmounts(c.master, &VoiceVariationSettings::GetLfo, c.lfo);
        const float v = float(c.master) / 100.0f * (float(c.lfo) / 100.0f);
        NewBlock();
        // The random values are replaced after the new block is built, which would overwrite them,
        // and before the start, which derives the delay and the fade from them.
        block->random[1] = kR1;
        block->random[2] = kR2;
        StartAll();
        std::array<int32_t, 4> delays{};
        std::array<int32_t, 4> fades{};
        for (size_t lane = 0; lane < 4; ++lane) {
            // With V = 1, lane 0 waits (1 + 0.4 x 0.9) x 150 = 204 ticks and fades over (1 - 0.4 x
            // 0.5) x 75 = 60. Lane 3 waits only 0.6088 x 150 = 91.32, rounded to 91.
            delays[lane] = int32_t(std::roundf((1.0f + 0.4f * v * kR1[lane]) * float(kDelay)));
            fades[lane] = int32_t(std::roundf((1.0f + 0.4f * v * kR2[lane]) * float(kFade)));
            EXPECT_EQ(block->delayCounter[lane], delays[lane]) << "lane " << lane;
            EXPECT_FLOAT_EQ(block->fadeIncrement[lane], 1.0f / float(fades[lane])) << "lane " << lane;
        }
        // Each lane moves in the tick its own delay ends and then fades in by its own steps.
        for (int32_t tick = 1; tick <= 250; ++tick) {
            Tick();
            for (size_t lane = 0; lane < 4; ++lane) {
                // The tick in which the delay ends counts as the first moving one. With a delay of
                // 204, tick 204 gives moving = 1 and a gain of 1 / 60, and tick 203 still gives 0.
                const int32_t moving = tick - delays[lane] + 1;
                const double expected = moving < 1 ? 0.0 : std::min(double(moving) / fades[lane], 1.0);
                ASSERT_NEAR(Value(int(lane)), expected, 1e-4) << "lane " << lane << ", tick " << tick;
            }
        }
    }
}

TEST_F(LfoTest, LanesStartOnTheirOwnNotesAndRestartAlone)
{
    ASSERT_TRUE(lfo->StartVoiceLane(vector, *block, 0));
    ASSERT_TRUE(lfo->StartVoiceLane(vector, *block, 2));
    const uint32_t increment = FreeIncrement(2000);
    for (int tick = 0; tick < 10; ++tick)
        Tick();
    EXPECT_EQ(block->phase[0], 10 * increment);
    EXPECT_EQ(block->phase[1], 0u) << "a lane never started does not move";
    EXPECT_EQ(Value(1), 0.0f);
    EXPECT_EQ(Value(3), 0.0f);

    // The vector hands out the voice of lane 1, which OnNoteOn needs below to know the lane it has
    // to restart.
    Voice& voice = vector.StartLane(1, 64, 100);
    ASSERT_TRUE(lfo->StartVoiceLane(vector, *block, 1));
    for (int tick = 0; tick < 5; ++tick)
        Tick();
    // Lane 0 has run for 10 + 5 ticks and lane 1 only for the 5 since its own start, so a late
    // start must not touch the neighbours' phases.
    EXPECT_EQ(block->phase[0], 15 * increment);
    EXPECT_EQ(block->phase[1], 5 * increment);
    EXPECT_NEAR(Value(1), Reference(LFO::kTriangle, 5 * increment), 1e-6);

    // A new note in lane 1 restarts it: delay, fade and phase.
    lfo->OnNoteOn(voice, *block, false);
    EXPECT_EQ(block->phase[1], 0u);
    EXPECT_EQ(block->phase[0], 15 * increment);
    lfo->OnNoteOn(voice, *block, true);
    EXPECT_EQ(block->phase[1], 0u) << "the flag keeps the lane running";
    Tick();
    EXPECT_EQ(block->phase[1], increment);
}

// The sample-and-hold waveforms from set seeds: a new level per cycle from the lane's
// generator, which steps every tick; Random3 also scales its cycles by the time table.
TEST_F(LfoTest, SampleAndHoldLevelsFollowTheLaneGenerators)
{
    for (int wave : {int(LFO::kRandom1), int(LFO::kRandom3)}) {
        SCOPED_TRACE(wave);
        Set(lfo->GetWaveform(), wave);
        Set(lfo->GetFrequency(), 20000);
        NewBlock();
        // The generators are copied between the seeding and the start, because the start already
        // draws from them. From here on the copies have to make the same draws in the same order
        // as the LFO.
        std::array<uint32_t, 4> lanes = block->laneRandom;
        uint32_t shared = block->blockRandom;
        StartAll();
        const uint32_t increment = FreeIncrement(20000);
        std::array<uint32_t, 4> phase{};
        std::array<double, 4> level{};
        std::array<int32_t, 4> factor{};
        for (size_t lane = 0; lane < 4; ++lane) {
            // The restart: the time factor from the shared generator, then the first level.
            shared = LFO::NextRandom(shared);
            factor[lane] = LFO::GetRandomTimeFactor(shared >> 25);
            lanes[lane] = LFO::NextRandom(lanes[lane]);
            // Read as a signed number, the 32 random bits give a level from -1 up to just below 1.
            // Random3 keeps only the sign and so jumps between -1 and 1.
            const double r = double(int32_t(lanes[lane])) / kTwo31;
            level[lane] = wave == LFO::kRandom3 ? (r < 0 ? -1.0 : 1.0) : r;
            // Random3 draws a second time from the lane generator, and that draw replaces the time
            // factor taken from the shared generator.
            if (wave == LFO::kRandom3) {
                lanes[lane] = LFO::NextRandom(lanes[lane]);
                factor[lane] = LFO::GetRandomTimeFactor(lanes[lane] >> 25);
            }
            ASSERT_FLOAT_EQ(Value(int(lane)), float(level[lane]));
        }
        for (int tick = 1; tick <= 300; ++tick) {
            Tick();
            for (size_t lane = 0; lane < 4; ++lane) {
                bool wrapped;
                if (wave == LFO::kRandom3) {
                    // The factor is a fixed-point number with 8192 as one, so a cycle runs between
                    // a quarter of the set rate and almost four times it. The product is truncated
                    // to whole phase units.
                    const auto j = int32_t(double(increment) * (factor[lane] / 8192.0));
                    const uint32_t sum = phase[lane] + uint32_t(j);
                    wrapped = (sum & 0x80000000u) != 0;
                    // A timed cycle starts again at exactly 0, and what the sum ran past the end
                    // is lost; the untimed waveform keeps this remainder.
                    phase[lane] = wrapped ? 0u : sum;
                } else {
                    const uint32_t sum = phase[lane] + increment;
                    wrapped = (sum & 0x80000000u) != 0;
                    phase[lane] = sum & kMask31;
                }
                // The generator steps in each tick, with or without a wrap, so a new level depends
                // on the tick in which the cycle ends. Leaving the step out between wraps would
                // put the copy out of line.
                lanes[lane] = LFO::NextRandom(lanes[lane]);
                if (wrapped) {
                    const double r = double(int32_t(lanes[lane])) / kTwo31;
                    level[lane] = wave == LFO::kRandom3 ? (r < 0 ? -1.0 : 1.0) : r;
                }
                if (wave == LFO::kRandom3) {
                    // The second step is made in each tick too, but its bits are used only at a
                    // wrap. The new factor applies from the next tick on, since the phase has
                    // already moved.
                    lanes[lane] = LFO::NextRandom(lanes[lane]);
                    if (wrapped)
                        factor[lane] = LFO::GetRandomTimeFactor(lanes[lane] >> 25);
                }
                ASSERT_FLOAT_EQ(Value(int(lane)), float(level[lane])) << "tick " << tick << " lane " << lane;
            }
        }
    }
}

// The continuous random waveforms ramp from the level of the last cycle to a new target:
// Random4 to a random one, Random6 alternately to -1 and +1 with cycles scaled by the time
// table.
TEST_F(LfoTest, ContinuousRandomWaveformsRampBetweenLevels)
{
    for (int wave : {int(LFO::kRandom4), int(LFO::kRandom6)}) {
        SCOPED_TRACE(wave);
        Set(lfo->GetWaveform(), wave);
        Set(lfo->GetFrequency(), 15000);
        NewBlock();
        std::array<uint32_t, 4> lanes = block->laneRandom;
        uint32_t shared = block->blockRandom;
        StartAll();
        const uint32_t increment = FreeIncrement(15000);
        std::array<uint32_t, 4> phase{};
        std::array<double, 4> start{};
        std::array<double, 4> target{};
        std::array<int32_t, 4> factor{};
        // The old target becomes the new start, which keeps the ramp unbroken. The one draw of the
        // lane generator gives Random4 its next target and Random6 its next time factor, because
        // the targets of Random6 simply change sign.
        const auto newCycle = [&](size_t lane) {
            start[lane] = target[lane];
            if (wave == LFO::kRandom6)
                target[lane] = start[lane] > 0.0 ? -1.0 : 1.0;
            lanes[lane] = LFO::NextRandom(lanes[lane]);
            if (wave == LFO::kRandom4)
                target[lane] = double(int32_t(lanes[lane])) / kTwo31;
            else
                factor[lane] = LFO::GetRandomTimeFactor(lanes[lane] >> 25);
        };
        for (size_t lane = 0; lane < 4; ++lane) {
            // The restart draws the first level from the shared generator, then a time factor.
            shared = LFO::NextRandom(shared);
            const double r = double(int32_t(shared)) / kTwo31;
            // The first level is stored as a target so that newCycle can turn it into the start.
            // For Random6, a draw of 0.3 gives -1 here, and the first ramp then goes from -1 to 1.
            target[lane] = wave == LFO::kRandom4 ? r : (r > 0.0 ? -1.0 : 1.0);
            shared = LFO::NextRandom(shared);
            // The shared generator has to make this draw for Random4 too, though its cycles are
            // not scaled; otherwise the next lane's first level would come from the wrong state.
            factor[lane] = LFO::GetRandomTimeFactor(shared >> 25);
            newCycle(lane);
            ASSERT_NEAR(Value(int(lane)), start[lane], 1e-6);
        }
        int cycles = 0;
        for (int tick = 1; tick <= 400; ++tick) {
            Tick();
            for (size_t lane = 0; lane < 4; ++lane) {
                bool wrapped;
                if (wave == LFO::kRandom6) {
                    const auto j = int32_t(double(increment) * (factor[lane] / 8192.0));
                    const uint32_t sum = phase[lane] + uint32_t(j);
                    wrapped = (sum & 0x80000000u) != 0;
                    phase[lane] = wrapped ? 0u : sum;
                } else {
                    const uint32_t sum = phase[lane] + increment;
                    wrapped = (sum & 0x80000000u) != 0;
                    phase[lane] = sum & kMask31;
                }
                // Either branch steps the lane generator exactly once, as newCycle makes its own
                // draw.
                if (wrapped) {
                    newCycle(lane);
                    ++cycles;
                } else {
                    lanes[lane] = LFO::NextRandom(lanes[lane]);
                }
                const double expected = start[lane] + (target[lane] - start[lane]) * U(phase[lane]);
                ASSERT_NEAR(Value(int(lane)), expected, 1e-5) << "tick " << tick << " lane " << lane;
                // The ramps meet at the cycle's ends, so there is no jump to report in the steps
                // vector.
                ASSERT_EQ(Step(int(lane)), 0.0f);
            }
        }
        // The wraps of the four lanes are added up here, to make sure that the test has passed
        // through new cycles at all.
        EXPECT_GT(cycles, 8);
    }
}

// The waveforms whose cycles vary in length take their first cycle's time factor at the
// restart, from the lane generator's state after the restart's level: bits 31 to 25 index
// the time table, and the first tick advances by the increment times factor / 8192.
TEST_F(LfoTest, TheFirstRandomCycleLastsByTheTimeFactorOfTheRestart)
{
    struct Case
    {
        int wave;
        int steps; // lane generator steps of the restart's output, the last one giving the factor
    };
    // Random6 takes its first level from the block's generator, so the restart's first lane draw
    // is already its factor. The other three draw a level first and the factor second.
    const Case cases[] = {{LFO::kRandom2, 2}, {LFO::kRandom3, 2}, {LFO::kRandom5, 2}, {LFO::kRandom6, 1}};
    constexpr int32_t kMilliHz = 3000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wave);
        Set(lfo->GetWaveform(), c.wave);
        Set(lfo->GetFrequency(), kMilliHz);
        NewBlock();
        std::array<uint32_t, 4> lanes = block->laneRandom;
        StartAll();
        Tick();
        for (size_t lane = 0; lane < 4; ++lane) {
            for (int i = 0; i < c.steps; ++i)
                lanes[lane] = LFO::NextRandom(lanes[lane]);
            const int32_t factor = LFO::GetRandomTimeFactor(lanes[lane] >> 25);
            // The increment at 3 Hz is 8589934. A factor of 8192 leaves it as it is, and the
            // smallest one, 2048, gives 2147483 after truncation. One tick from phase 0 cannot
            // wrap, so no mask is needed.
            const auto expected = uint32_t(int32_t(double(FreeIncrement(kMilliHz)) * (factor / 8192.0)));
            EXPECT_EQ(block->phase[lane], expected) << "lane " << lane << " factor " << factor;
        }
    }
}

// The restart draws a time factor of its own from the block generator (bits 31 to 25 of
// the draw after the start phase), which a timed waveform replaces only at its own new
// cycles: one chosen after the restart runs its first cycle by the restart's factor.
TEST_F(LfoTest, ATimedWaveformChosenAfterTheRestartRunsItsFirstCycleByTheRestartsFactor)
{
    constexpr int32_t kMilliHz = 3000;
    Set(lfo->GetFrequency(), kMilliHz);
    struct Case
    {
        int restartedAs; // draws nothing from the block generator before the factor
        int chosen;
    };
    const Case cases[] = {{LFO::kTriangle, LFO::kRandom2},
                          {LFO::kRandom1, LFO::kRandom3},
                          {LFO::kRandom1, LFO::kRandom5},
                          {LFO::kSquare, LFO::kRandom6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "restarted as " << c.restartedAs << ", then " << c.chosen);
        Set(lfo->GetWaveform(), c.restartedAs);
        NewBlock();
        // The copy is taken before the start, since the restart of the lanes advances the block's
        // generator. With these starting waveforms and no random start phase, the factor is the
        // lane's first draw from it.
        uint32_t random = block->blockRandom;
        StartAll();
        // The waveform changes between the start and the first tick, so the running lanes take it
        // over without a restart and still hold the factor drawn there.
        Set(lfo->GetWaveform(), c.chosen);
        Tick();
        for (size_t lane = 0; lane < 4; ++lane) {
            random = LFO::NextRandom(random); // the lanes restart one after the other
            const int32_t factor = LFO::GetRandomTimeFactor(random >> 25);
            const auto expected = uint32_t(int32_t(double(FreeIncrement(kMilliHz)) * (factor / 8192.0)));
            EXPECT_EQ(block->phase[lane], expected) << "lane " << lane << " factor " << factor;
        }
    }
}

// The shape bends the step vector too: s = s0 - 0.5 d (2 y0 - s0) s0 in both shape modes,
// so a square's edges step by more (or less) than one.
TEST_F(LfoTest, TheEdgesOfAShapedSquareStepByTheBentAmount)
{
    struct Case
    {
        int32_t mode;
        int32_t shape;
    };
    const Case cases[] = {{0, 50}, {0, -60}, {1, 80}, {1, -100}};
    Set(lfo->GetWaveform(), LFO::kSquare);
    Set(lfo->GetFrequency(), 5000);
    const uint32_t increment = FreeIncrement(5000);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " shape " << c.shape);
        Set(lfo->GetShapeMode(), c.mode);
        Set(lfo->GetShape(), c.shape);
        NewBlock();
        StartAll();
        const double d = c.shape / 100.0;
        uint32_t phase = 0;
        int edges = 0;
        for (int tick = 1; tick <= 200; ++tick) {
            const uint32_t previous = phase;
            Tick();
            phase = (phase + increment) & kMask31;
            const double y0 = Reference(LFO::kSquare, phase);
            const double s0 = std::clamp(y0 - Reference(LFO::kSquare, previous), -1.0, 1.0);
            // For y0 = 1 or -1 both formulas give y0 back, so the square's levels stay unbent and
            // only its steps change. With a shape of 50 the rise is 1 - 0.25 = 0.75 and the fall
            // -1 - 0.25 = -1.25.
            const double y = c.mode == 0 ? (1 + d) * y0 - std::fabs(y0) * d * y0 : (1 - y0 * y0) * (0.5 * d) + y0;
            const double s = s0 - 0.5 * d * (2.0 * y0 - s0) * s0;
            ASSERT_NEAR(Value(1), y, 1e-6) << tick;
            ASSERT_NEAR(Step(1), s, 1e-6) << tick;
            edges += s0 != 0.0 ? 1 : 0;
        }
        // At 5 Hz a cycle takes about 150 ticks, so the 200 ticks contain one fall and one rise.
        EXPECT_GE(edges, 2) << "both edges seen";
    }
}

TEST_F(LfoTest, ATriggerFiringRestartsItsLaneAlone)
{
    // Velocity rising through 50 % fires the trigger.
    Set(lfo->GetTrigger().GetSourceSelector(), 253);
    for (int32_t lane = 0; lane < 4; ++lane)
        vector.SetVelocity(lane, 10);
    StartAll();
    const uint32_t increment = FreeIncrement(2000);
    for (int tick = 0; tick < 20; ++tick)
        Tick();
    vector.SetVelocity(2, 127);
    Tick();
    EXPECT_EQ(block->phase[2], 0u) << "restarted";
    EXPECT_EQ(Value(2), 0.0f) << "a restarted lane outputs 0 in the tick of its restart";
    // The other lanes have to count the tick of the restart as usual, which makes 20 + 1
    // increments.
    EXPECT_EQ(block->phase[1], 21 * increment);
    Tick();
    EXPECT_EQ(block->phase[2], increment);
    EXPECT_NEAR(Value(2), Reference(LFO::kTriangle, increment), 1e-6);
    Tick();
    EXPECT_EQ(block->phase[2], 2 * increment) << "no new firing while the velocity stays up";
}

TEST_F(LfoTest, ALaneContinuesFromAnotherVoice)
{
    // The note sync parameters exist only on a voice-level LFO, so the one from SetUp is replaced;
    // GetSyncNotes would be null there.
    Make(true);
    Set(*lfo->GetSyncNotes(), 1);
    Set(lfo->GetFade(), 300);
    ASSERT_TRUE(lfo->StartVoiceLane(vector, *block, 0));
    for (int tick = 0; tick < 37; ++tick)
        Tick();
    // Lane 3 takes over the state of lane 0, here within the same block. After 37 of 300 fading
    // ticks the gain is still on its way, so a lane that began its fade anew would differ from
    // lane 0 in the ticks that follow.
    lfo->RestartLaneFrom(vector, *block, 3, *block, 0);
    EXPECT_EQ(block->phase[3], block->phase[0]);
    EXPECT_EQ(block->fadeGain[3], block->fadeGain[0]);
    EXPECT_EQ(block->syncNotes[3], 1);
    EXPECT_EQ(block->trigger.fired[3], -1);
    for (int tick = 0; tick < 5; ++tick) {
        Tick();
        EXPECT_EQ(Value(3), Value(0)) << tick;
    }
    Voice& voice = vector.StartLane(3, 60, 100);
    EXPECT_TRUE(lfo->ContinuesFromOtherVoice(voice));
}

TEST_F(LfoTest, TheRandomTimeTableDoublesEveryThirtyTwoEntries)
{
    EXPECT_EQ(LFO::GetRandomTimeFactor(0), 2048);
    EXPECT_EQ(LFO::GetRandomTimeFactor(32), 4096);
    EXPECT_EQ(LFO::GetRandomTimeFactor(64), 8192);
    EXPECT_EQ(LFO::GetRandomTimeFactor(96), 16384);
    // Divided by 8192, the table runs from a quarter to just below four in equal ratios. The
    // entries are whole numbers, hence the tolerance of more than one.
    for (uint32_t i = 0; i < 128; ++i)
        EXPECT_NEAR(LFO::GetRandomTimeFactor(i), 2048.0 * std::exp2(i / 32.0), 1.4) << i;
    const auto& table = LFO::VoiceRandomTable();
    double sum = 0.0;
    for (float v : table) {
        EXPECT_GE(v, -0.978f - 1e-6f);
        EXPECT_LE(v, 0.979f + 1e-6f);
        sum += v;
    }
    // The divisor takes the table to have 256 entries. A mean near zero keeps the voice variation
    // from shifting delays and fades to one side on average.
    EXPECT_NEAR(sum / 256.0, 0.0, 0.01);
}

TEST_F(LfoTest, BendAndOffsetInBothShapeModes)
{
    struct Case
    {
        int32_t mode;
        int32_t shape;
        int32_t offset;
    };
    const Case cases[] = {{0, 50, 0}, {0, -100, 20}, {1, 50, -20}, {1, -70, 0}, {0, 0, 100}};
    Set(lfo->GetWaveform(), LFO::kSawUp);
    for (const Case& c : cases) {
        Set(lfo->GetShapeMode(), c.mode);
        Set(lfo->GetShape(), c.shape);
        Set(lfo->GetOffset(), c.offset);
        for (int32_t degrees : {-135, -45, 0, 30, 120}) {
            Set(lfo->GetStartPhase(), degrees);
            NewBlock();
            lfo->StartVoiceLane(vector, *block, 0);
            const double y0 = Reference(LFO::kSawUp, PhaseOfDegrees(degrees));
            const double d = c.shape / 100.0;
            // At 30 degrees the saw is at -0.8333. Mode 0 with a shape of 50 gives 1.5 x -0.8333 +
            // 0.5 x 0.8333^2 = -0.9028; mode 1 gives 0.3056 x 0.25 - 0.8333 = -0.7569.
            const double y = c.mode == 0 ? (1 + d) * y0 - std::fabs(y0) * d * y0 : (1 - y0 * y0) * (0.5 * d) + y0;
            // The offset is added after the bend and nothing limits the sum: an offset of 100 at
            // -45 degrees gives 1.75.
            EXPECT_NEAR(Value(0), c.offset / 100.0 + y, 1e-5) << c.mode << " " << c.shape << " at " << degrees;
        }
    }
}

TEST_F(LfoTest, StartPhaseIsEnabledOnlyForPeriodicWaveformsWithoutRandomStart)
{
    EXPECT_TRUE(lfo->GetStartPhase().IsEnabled());
    EXPECT_TRUE(lfo->GetStartPhaseRandom().IsEnabled());
    Set(lfo->GetStartPhaseRandom(), 1);
    EXPECT_FALSE(lfo->GetStartPhase().IsEnabled());
    EXPECT_TRUE(lfo->GetStartPhaseRandom().IsEnabled());
    // A random waveform disables both start phase parameters. Going back to the sine has to enable
    // them again by the same rule, so the state follows the current values and not the order of
    // changes.
    Set(lfo->GetWaveform(), LFO::kRandom4);
    EXPECT_FALSE(lfo->GetStartPhase().IsEnabled());
    EXPECT_FALSE(lfo->GetStartPhaseRandom().IsEnabled());
    Set(lfo->GetWaveform(), LFO::kSine);
    Set(lfo->GetStartPhaseRandom(), 0);
    EXPECT_TRUE(lfo->GetStartPhase().IsEnabled());

    // A random start phase comes from the shared generator, bit 31 cleared.
    Set(lfo->GetStartPhaseRandom(), 1);
    NewBlock();
    // The expected phase is computed before the start, which advances the generator. The start
    // phase is the lane's first draw from it, ahead of the time factor.
    const uint32_t expected = LFO::NextRandom(block->blockRandom) & kMask31;
    lfo->StartVoiceLane(vector, *block, 0);
    EXPECT_EQ(block->phase[0], expected);
}

TEST_F(LfoTest, InitVoiceTakesTheSameVariationValuesForTheSameSlot)
{
    Voice& voice = vector.StartLane(1, 60, 100);
    lfo->InitVoice(voice, *block, 3);
    // This has to be a copy, because NewBlock builds the next block in the same storage.
    const auto first = block->random;
    NewBlock();
    lfo->InitVoice(voice, *block, 3);
    for (size_t k = 0; k < 3; ++k) {
        // Only lane 1 is compared, the lane of the voice that was initialised. The check against 0
        // makes sure that the values were filled in at all.
        EXPECT_EQ(block->random[k][1], first[k][1]);
        EXPECT_NE(block->random[k][1], 0.0f);
    }
    // With no voice variation all lanes keep the set rate.
    EXPECT_EQ(LFO::GetVoiceVariation(vector), 0.0f);
}

TEST_F(LfoTest, TicksAllocateNothing)
{
    if (!Testing::CountingAllocator::AreHooksInstalled())
        GTEST_SKIP() << "no counting allocator in this build";
    engine->GetMidiSyncManager()->SetTempo(0, 133.0f);
    for (int wave = 0; wave < LFO::kNumWaveforms; ++wave) {
        Set(lfo->GetWaveform(), wave);
        // Odd waveforms run in tempo sync and even ones at the free rate, so one pass covers both
        // ways of computing the increment.
        Set(lfo->GetMidiSync().GetTempoSync(), wave % 2);
        NewBlock();
        {
            // The window covers only the starts and the ticks. Setting parameters and building the
            // block happen outside it, and the braces close it before the result is read.
            Testing::CountingAllocator::AudioThreadWindow window;
            StartAll();
            for (int tick = 0; tick < 500; ++tick)
                Tick();
        }
        EXPECT_TRUE(Testing::StayedRealTime()) << wave;
    }
}

std::string StoredOf(const LFO& lfo)
{
    // The serialised bytes let two LFOs be compared over their whole stored form in one step,
    // including fields that a test does not name.
    TavuProtocolMessage::LFO message;
    lfo.WriteToMessage(message);
    return message.SerializeAsString();
}

TEST_F(LfoTest, StoredFormRoundTrips)
{
    for (const bool voiceLevel : {false, true}) {
        for (const bool filled : {false, true}) {
            SCOPED_TRACE(std::string(voiceLevel ? "voice " : "common ") + (filled ? "filled" : "default"));
            LFO written(Slot(), 1, voiceLevel);
            if (filled) {
                // The filled case gives the parameters distinctive values, so that one that was
                // dropped or mixed up in storage would show after reading.
                Set(written.GetWaveform(), LFO::kRandom5);
                Set(written.GetFrequency(), 12345);
                Set(written.GetShapeMode(), 1);
                Set(written.GetShape(), -35);
                Set(written.GetOffset(), 12);
                Set(written.GetFade(), 1500);
                Set(written.GetDelay(), 375);
                Set(written.GetStartPhaseRandom(), 1);
                Set(written.GetStartPhase(), -90);
                Set(written.GetMidiSync().GetTempoSync(), 1);
                Set(written.GetMidiSync().GetNoteLength(), 18);
                Set(written.GetMidiSync().GetNoteLengthMultiplier(), 3);
                Set(written.GetTrigger().GetThresholdParameter(), -20);
                if (voiceLevel) {
                    Set(*written.GetSyncNotes(), 1);
                    Set(*written.GetSyncNotesMode(), 1);
                }
            }
            const std::string stored = StoredOf(written);
            TavuProtocolMessage::LFO message;
            ASSERT_TRUE(message.ParseFromString(stored));
            if (filled) {
                // The message holds physical units: 12345 millihertz becomes 12.345 Hz, and at 750
                // ticks per second the fade of 1500 ticks becomes 2 s and the delay of 375 ticks
                // 0.5 s.
                EXPECT_FLOAT_EQ(message.frequency_hz().value(), 12.345f);
                EXPECT_FLOAT_EQ(message.fade_secs().value(), 2.0f);
                EXPECT_FLOAT_EQ(message.delay_secs().value(), 0.5f);
                EXPECT_EQ(message.shape_mode().value(), TavuProtocolMessage::LFO::SHAPE_MODE_ASYMMETRIC);
                EXPECT_EQ(message.waveform().value(), TavuProtocolMessage::LFO::RANDOM_LEVEL_TIME_VECTOR);
            } else {
                EXPECT_EQ(message.shape_mode().value(), TavuProtocolMessage::LFO::SHAPE_MODE_SYMMETRIC);
            }
            EXPECT_EQ(message.has_sync_notes(), voiceLevel);

            LFO read(Slot(), 1, voiceLevel);
            read.ReadFromMessage(message);
            EXPECT_EQ(StoredOf(read), stored);
            // Equal bytes compare only the stored floats. These two lines also require the
            // integers to come back unchanged after the conversion to float and back.
            EXPECT_EQ(read.GetFrequency().GetStoredValue(), written.GetFrequency().GetStoredValue());
            EXPECT_EQ(read.GetStartPhase().GetStoredValue(), written.GetStartPhase().GetStoredValue());
        }
    }
}

TEST_F(LfoTest, OlderStoredFormsReadTheirModeDefaults)
{
    LFO fresh(Slot(), 1, true);
    EXPECT_EQ(fresh.GetShapeMode().GetStoredValue(), 0) << "a new LFO bends symmetrically";

    TavuProtocolMessage::LFO old;
    old.mutable_waveform()->set_value(99); // unknown
    old.mutable_frequency_hz()->set_value(3.0f);
    // A missing shape mode reads as 1 although a new LFO has 0, so reading must set the parameter
    // even when the field is absent. Skipping absent fields would leave such messages with the
    // symmetric bend.
    fresh.ReadFromMessage(old);
    EXPECT_EQ(fresh.GetShapeMode().GetStoredValue(), 1) << "without the mode: Asymmetric";
    EXPECT_EQ(fresh.GetSyncNotesMode()->GetStoredValue(), 0);
    EXPECT_EQ(fresh.GetWaveform().GetStoredValue(), 0);
    EXPECT_EQ(fresh.GetFrequency().GetStoredValue(), 3000);

    old.mutable_shape_mode()->set_value(7); // unknown code
    fresh.ReadFromMessage(old);
    EXPECT_EQ(fresh.GetShapeMode().GetStoredValue(), 1);
    // A message with no fields at all follows the same rule as the one above without the mode.
    fresh.ReadFromMessage(TavuProtocolMessage::LFO::default_instance());
    EXPECT_EQ(fresh.GetShapeMode().GetStoredValue(), 1);
}

} // namespace
} // namespace Corvane
