// The seven processes of the modulation processor one by one: their arithmetic per lane
// for fixed inputs and source values, their per-lane state, and their stored forms
// through a process slot.
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ModulationFixture.h"
#include "ModulationProcesses.h"
#include "ModulationProcessor.h"

namespace Corvane {
namespace ModulationProcessesTests {
namespace {

// Parameter value that selects the source whose lanes the fixture fills through randomValues[2].
// The index counts from 0, the name from 1.
constexpr int32_t kRandom3 = 312;
// A lane mask: -1 has all bits set and selects the lane, 0 leaves it out. The note-on tests pass
// mixed masks to start single lanes.
constexpr FourInts kAllLanes{-1, -1, -1, -1};
// Both ends of the range and one value of each sign between them, so that every lane exercises a
// formula at a different point.
constexpr FourFloats kInput{-1.0f, -0.3f, 0.45f, 1.0f};
// What random 3 holds in each lane, the source value s of the formulas.
constexpr FourFloats kSource{0.5f, -0.25f, 1.0f, -1.0f};

// Turns a raw percent parameter into the factor used in the formulas: 10000 gives 1, -2500 gives
// -0.25.
float P(int32_t hundredthsOfPercent)
{
    return float(hundredthsOfPercent) * 0.0001f;
}

// The fatal assertion needs a function returning void and leaves only this helper. With an unknown
// name the test is marked as failed and nothing is set, but the caller runs on.
void Set(ServerObject& process, const char* name, int32_t value)
{
    Object* child = process.FindChildByName(name);
    ASSERT_NE(child, nullptr) << name;
    child->SetValue(IntValue(value), kChangeModeDirect);
}

// Returns a value here, so it cannot use a fatal assertion. A missing child gives the smallest
// int32_t instead, which equals none of the expected settings and makes the caller's comparison
// fail.
int32_t Get(ServerObject& process, const char* name)
{
    Object* child = process.FindChildByName(name);
    return child != nullptr ? IntOfValue(child->GetValue()) : std::numeric_limits<int32_t>::min();
}

class ModulationProcessesTest : public ::testing::Test
{
protected:
    void SetUp() override { vector.randomValues[2] = kSource; }

    // One tick of the process on the input, with a state of its own built first.
    FourFloats Run(const ModulationProcessBase& process, const FourFloats& input, bool noteOn = false)
    {
        // The first call builds the state and starts all four lanes with this input. Later calls
        // carry the state on, which the smoothing and note-on tests rely on. A test that moves to
        // another process sets state to nullptr first, otherwise the new process would run on the
        // state of the previous one.
        if (state == nullptr) {
            state = process.CreateSubRateParams(storage);
            process.NoteOn(input, vector, *state, kAllLanes);
        } else if (noteOn) {
            process.NoteOn(input, vector, *state, kAllLanes);
        }
        FourFloats out{};
        process.Process(out, input, vector, *state, kAllLanes);
        return out;
    }

    Testing::TestVoiceVector vector;
    // Raw memory in which CreateSubRateParams builds the state, sized and aligned by the constants
    // of the base class. The state pointer refers into it and owns nothing: setting it to nullptr
    // frees no memory, and the next Run builds over the same bytes.
    alignas(ModulationProcessBaseSubRateParams::kAlignment) unsigned char storage
        [ModulationProcessBaseSubRateParams::kCapacity];
    ModulationProcessBaseSubRateParams* state = nullptr;
};

// Level 5000 with offset 2500 turns the input 1 into 0.5 + 0.25 = 0.75. Level and offset of -20000
// turn it into -2 - 2 = -4, which has to come out as it is, far outside -1 to 1.
TEST_F(ModulationProcessesTest, OffsetIsLevelTimesInputPlusOffsetUnclamped)
{
    struct Case
    {
        int32_t level;
        int32_t offset;
    };
    const Case cases[] = {{10000, 0}, {-10000, 0}, {20000, 0}, {5000, 2500}, {-20000, -20000}, {0, 20000}};
    for (const Case& c : cases) {
        ModulationProcessOffset process;
        Set(process, "Level", c.level);
        Set(process, "Offset", c.offset);
        state = nullptr;
        const FourFloats out = Run(process, kInput);
        for (size_t lane = 0; lane < 4; ++lane)
            EXPECT_FLOAT_EQ(out[lane], P(c.level) * kInput[lane] + P(c.offset)) << c.level << " " << c.offset;
    }
    // With its defaults the process must be an exact identity, hence the comparison without
    // tolerance.
    ModulationProcessOffset defaults;
    state = nullptr;
    EXPECT_EQ(Run(defaults, kInput), kInput);
}

// Scale multiplies the input by a factor made of source and main amount, while Sum adds the two
// weighted signals. With main 5000 and amount -10000, lane 0 (source 0.5, input -1) gives (-0.5 +
// 0.5) * -1 = 0 for Scale and -0.5 - 0.5 = -1 for Sum.
TEST_F(ModulationProcessesTest, ScaleAndSumWeighTheirSourceAndTheInput)
{
    struct Case
    {
        int32_t main;
        int32_t amount;
        int32_t sourceId;
    };
    const Case cases[] = {{10000, 10000, 0},
                          {10000, 10000, kRandom3},
                          {5000, -10000, kRandom3},
                          {-10000, 2500, kRandom3},
                          {0, 10000, kRandom3}};
    for (const Case& c : cases) {
        // Source id 0 means no source and counts as 0 in every lane, so the first case must give
        // the input back although its source amount is 100 %.
        const FourFloats s = c.sourceId != 0 ? kSource : FourFloats{};
        ModulationProcessScale scale(nullptr);
        Set(scale, "Main Input Amount", c.main);
        Set(scale, "Scale Source Amount", c.amount);
        scale.GetScaleSource().SetValue(IntValue(c.sourceId), kChangeModeDirect);
        state = nullptr;
        const FourFloats scaled = Run(scale, kInput);
        ModulationProcessSum sum(nullptr);
        Set(sum, "Main Input Amount", c.main);
        Set(sum, "Sum Source Amount", c.amount);
        sum.GetSumSource().SetValue(IntValue(c.sourceId), kChangeModeDirect);
        state = nullptr;
        const FourFloats summed = Run(sum, kInput);
        for (size_t lane = 0; lane < 4; ++lane) {
            EXPECT_FLOAT_EQ(scaled[lane], (P(c.amount) * s[lane] + P(c.main)) * kInput[lane])
                << c.main << " lane " << lane;
            EXPECT_FLOAT_EQ(summed[lane], P(c.amount) * s[lane] + P(c.main) * kInput[lane])
                << c.main << " lane " << lane;
        }
    }
    // Without a source both give the input back with their defaults.
    ModulationProcessScale scale(nullptr);
    ModulationProcessSum sum(nullptr);
    state = nullptr;
    EXPECT_EQ(Run(scale, kInput), kInput);
    state = nullptr;
    EXPECT_EQ(Run(sum, kInput), kInput);
}

// At the ends both formulas return x: in the symmetric one the h terms cancel for |x| = 1, in the
// asymmetric one 1 - x * x is 0. Between them the symmetric curve treats both signs alike, while
// the asymmetric one shifts them in the same direction. For h = 0.3 and x = -0.5 the first gives
// -0.65 + 0.075 = -0.575, the second 0.75 * 0.15 - 0.5 = -0.3875.
TEST_F(ModulationProcessesTest, ShapeBendsTheMiddleAndKeepsTheEnds)
{
    const int32_t shapes[] = {0, 10000, -10000, 3000, -7500};
    const FourFloats inputs{-0.5f, 0.25f, 0.8f, -0.9f};
    for (int32_t mode : {ModulationProcessShape::kSymmetric, ModulationProcessShape::kAsymmetric})
        for (int32_t shape : shapes) {
            ModulationProcessShape process;
            Set(process, "Shape", shape);
            Set(process, "Mode", mode);
            state = nullptr;
            const FourFloats out = Run(process, inputs);
            const float h = P(shape);
            for (size_t lane = 0; lane < 4; ++lane) {
                const float x = inputs[lane];
                const float expected = mode == ModulationProcessShape::kSymmetric
                                           ? (1.0f + h) * x - h * x * std::fabs(x)
                                           : (1.0f - x * x) * (h * 0.5f) + x;
                EXPECT_NEAR(out[lane], expected, 1e-6f) << "mode " << mode << " shape " << shape;
            }
            const FourFloats ends = Run(process, FourFloats{-1.0f, 1.0f, -1.0f, 1.0f});
            for (size_t lane = 0; lane < 4; ++lane)
                EXPECT_NEAR(std::fabs(ends[lane]), 1.0f, 1e-6f) << "the ends stay";
            // With h = 0 both formulas reduce to x, and this must hold exactly, not just within
            // the tolerance above.
            if (shape == 0) {
                EXPECT_EQ(out, inputs);
            }
        }
}

// With two steps 0.34 becomes trunc(1.02) = 1 and so 0.5, while 0.9 becomes trunc(2.7) = 2 and so
// 1. Multiplying by n + 1 instead of n lets the top step be reached before the input is 1. An
// input of exactly 1 then gives n + 1, which is why the clamp is needed.
TEST_F(ModulationProcessesTest, QuantizeTruncatesOntoItsStepsAndSaturates)
{
    struct Case
    {
        int32_t steps;
        float input;
        float expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        // Two steps: [0, 1/3) gives 0, [1/3, 2/3) gives 0.5, from 2/3 up 1; negatives mirror.
        {2, 0.2f, 0.0f},
        {2, 0.34f, 0.5f},
        {2, 0.66f, 0.5f},
        {2, 0.67f, 1.0f},
        {2, -0.34f, -0.5f},
        {2, -0.9f, -1.0f},
        // One step: (-0.5, 0.5) gives 0, beyond +-1.
        {1, 0.49f, 0.0f},
        {1, 0.5f, 1.0f},
        {1, -0.49f, 0.0f},
        {1, -0.5f, -1.0f},
        // 33 is clamped to 32.
        {32, 1.0f, 1.0f},
        {32, 0.5f, 16.0f / 32.0f},
        {4, 2.0f, 1.0f},
        // Beyond the int range the conversion saturates by sign.
        {4, 1e30f, 1.0f},
        {4, -1e30f, -1.0f},
        {4, inf, 1.0f},
        {4, -inf, -1.0f},
    };
    for (const Case& c : cases) {
        ModulationProcessQuantize process;
        Set(process, "Steps", c.steps);
        state = nullptr;
        const FourFloats out = Run(process, FourFloats{c.input, c.input, c.input, c.input});
        // The formula: k = trunc(x (n + 1)) clamped to +-n, times 1 / n.
        EXPECT_EQ(out[0], c.expected) << "steps " << c.steps << " input " << c.input;
        EXPECT_EQ(out[3], c.expected);
    }
    // Calls the static scalar function directly. Every ordered comparison with NaN is false, so it
    // fails the test for a positive value and ends at the negative limit, -1.
    EXPECT_EQ(ModulationProcessQuantize::Quantize(std::numeric_limits<float>::quiet_NaN(), 3), -1.0f)
        << "not a number counts as not positive";
}

// A control value equal to the threshold counts as above. In the second case the threshold is 0.5:
// lane 0 has a control value of 0.5 and passes its input -1 on, lane 1 has -0.25 and gives the
// fixed -0.4.
TEST_F(ModulationProcessesTest, GateChoosesAboveFromTheThresholdUpAndBelowUnder)
{
    // Control from random 3 {0.5, -0.25, 1, -1}, or from the input {-1, -0.3, 0.45, 1}.
    struct Case
    {
        // 0 takes the control value from the selected source, 1 from the process input.
        int32_t controlMode;
        int32_t threshold;
        // Both output modes share one numbering: 0 is the fixed value, 1 the source value, 2 the
        // process input.
        int32_t belowMode;
        int32_t aboveMode;
    };
    // After the first case each threshold names the control value of one lane, such as 4500 for
    // the input 0.45 of lane 2. This puts the cases on the boundary, where "from the threshold up"
    // and "above the threshold" differ.
    const Case cases[] = {
        {0, 0, 0, 0},     {0, 5000, 0, 2},  {0, -2500, 1, 2}, {1, 4500, 2, 0},
        {1, -3000, 0, 1}, {0, 10000, 2, 1}, {1, 10000, 1, 0},
    };
    // As factors these are -0.4 and 0.7, values found in neither kInput nor kSource, so an output
    // taken from the wrong place cannot match by chance.
    const int32_t belowFixed = -4000;
    const int32_t aboveFixed = 7000;
    for (const Case& c : cases) {
        ModulationProcessGate gate(nullptr);
        gate.GetControlSource().SetValue(IntValue(kRandom3), kChangeModeDirect);
        gate.GetBelowSource().SetValue(IntValue(kRandom3), kChangeModeDirect);
        gate.GetAboveSource().SetValue(IntValue(kRandom3), kChangeModeDirect);
        Set(gate, "Control Source Mode", c.controlMode);
        Set(gate, "Threshold", c.threshold);
        Set(gate, "Below Threshold Mode", c.belowMode);
        Set(gate, "Above Threshold Mode", c.aboveMode);
        Set(gate, "Below Threshold Fixed Value", belowFixed);
        Set(gate, "Above Threshold Fixed Value", aboveFixed);
        state = nullptr;
        const FourFloats out = Run(gate, kInput);
        for (size_t lane = 0; lane < 4; ++lane) {
            // The output expected of either side of the gate. One lambda serves both because the
            // below and the above source are set to the same random source.
            auto value = [&](int32_t mode, int32_t fixed) {
                return mode == 0 ? P(fixed) : mode == 2 ? kInput[lane] : kSource[lane];
            };
            const float control = c.controlMode == 1 ? kInput[lane] : kSource[lane];
            const float expected =
                P(c.threshold) <= control ? value(c.aboveMode, aboveFixed) : value(c.belowMode, belowFixed);
            EXPECT_EQ(out[lane], expected) << "case threshold " << c.threshold << " lane " << lane;
        }
    }
    ModulationProcessGate defaults(nullptr);
    state = nullptr;
    EXPECT_EQ(Run(defaults, kInput), (FourFloats{})) << "both fixed values are 0";
}

// With the switch on, the comparison uses the control value held in the state since the lane's
// last NoteOn. The fixed outputs of -1 and 1 show directly which side each lane is on.
TEST_F(ModulationProcessesTest, GateAtNoteOnOnlyKeepsTheControlValueItStartedWith)
{
    ModulationProcessGate gate(nullptr);
    gate.GetControlSource().SetValue(IntValue(kRandom3), kChangeModeDirect);
    Set(gate, "Control at Note-On Only", 1);
    Set(gate, "Threshold", 0);
    Set(gate, "Below Threshold Fixed Value", -10000);
    Set(gate, "Above Threshold Fixed Value", 10000);
    // Captured {0.5, -0.25, 1, -1}: above, below, above, below.
    EXPECT_EQ(Run(gate, kInput), (FourFloats{1.0f, -1.0f, 1.0f, -1.0f}));
    // Every lane's source now lies on the chosen new side, but Run calls no NoteOn while the state
    // exists, so the held values still decide.
    vector.randomValues[2] = FourFloats{-1.0f, 1.0f, -1.0f, 1.0f};
    EXPECT_EQ(Run(gate, kInput), (FourFloats{1.0f, -1.0f, 1.0f, -1.0f})) << "the source moved, the gate not";
    // Only lane 1 starts again and takes the new control value.
    gate.NoteOn(kInput, vector, *state, FourInts{0, -1, 0, 0});
    FourFloats out{};
    gate.Process(out, kInput, vector, *state, kAllLanes);
    EXPECT_EQ(out, (FourFloats{1.0f, 1.0f, 1.0f, -1.0f}));
    // Without the switch the live value counts.
    Set(gate, "Control at Note-On Only", 0);
    EXPECT_EQ(Run(gate, kInput), (FourFloats{-1.0f, 1.0f, -1.0f, 1.0f}));
}

// Follows the process tick by tick with a reference in double precision. Attack and decay are
// counted in ticks, and the direction of the movement picks between them, not the sign: lane 2
// falls to -1 with the decay and returns to 0 with the attack.
TEST_F(ModulationProcessesTest, SmoothCoversAStepToNinetyNinePercentInItsTime)
{
    struct Case
    {
        int32_t attack;
        int32_t decay;
    };
    const Case cases[] = {{0, 0}, {10, 0}, {0, 25}, {35, 7}, {1, 1}};
    for (const Case& c : cases) {
        ModulationProcessSmooth smooth(1);
        Set(smooth, "Attack", c.attack);
        Set(smooth, "Decay", c.decay);
        // A lane starts at the input of its NoteOn, so the call with zeros below is what fixes the
        // starting point. Without it the first step would already be the start and there would be
        // no glide to measure.
        state = nullptr;
        // Starts at 0 in every lane, then lanes 0 and 1 step up to 1, lane 2 down to -1,
        // lane 3 holds; after 40 ticks all go back to 0.
        Run(smooth, FourFloats{});
        // Each tick leaves 100^(-1/n) of the distance, so after n ticks 1/100 remains. One tick
        // covers 0.99 at once, ten ticks cover about 0.369 each. A time of 0 gets the coefficient
        // 1 separately, as -1.0 / ticks would divide by zero.
        auto coefficient = [](int32_t ticks) { return ticks == 0 ? 1.0 : 1.0 - std::pow(100.0, -1.0 / ticks); };
        std::array<double, 4> y{};
        // 40 ticks out and 40 back. The longest time in the cases is 35 ticks, so the 99 % point
        // is reached before the input turns.
        for (int tick = 0; tick < 80; ++tick) {
            const FourFloats x = tick < 40 ? FourFloats{1.0f, 1.0f, -1.0f, 0.0f} : FourFloats{};
            const FourFloats out = Run(smooth, x);
            for (size_t lane = 0; lane < 4; ++lane) {
                // The reference is rounded to float before the comparison, so that a lane that has
                // arrived compares as equal to its input. Equality counts as attack.
                const double k = float(y[lane]) <= x[lane] ? coefficient(c.attack) : coefficient(c.decay);
                y[lane] += k * (x[lane] - y[lane]);
                ASSERT_NEAR(out[lane], y[lane], 1e-5) << "attack " << c.attack << " tick " << tick << " lane " << lane;
            }
            // tick counts from 0, so tick + 1 steps are done at this point. The decay check below
            // mirrors this with lane 2, the one that falls first.
            if (c.attack > 0 && tick + 1 == c.attack) {
                EXPECT_NEAR(out[0], 0.99f, 1e-5f) << "99 % after the attack time";
            }
            if (c.decay > 0 && tick + 1 == c.decay) {
                EXPECT_NEAR(out[2], -0.99f, 1e-5f) << "99 % after the decay time";
            }
            if (c.attack == 0 && c.decay == 0) {
                EXPECT_EQ(out, x) << "times of 0 follow at once";
            }
        }
    }
}

// With 500 ticks one step covers only about 0.0092 of the distance. A lane that glides therefore
// stays near 0 here, and one that jumped stands out clearly.
TEST_F(ModulationProcessesTest, SmoothJumpsToTheInputOfALaneThatStarts)
{
    ModulationProcessSmooth smooth(1);
    Set(smooth, "Attack", 500);
    Set(smooth, "Decay", 500);
    Run(smooth, FourFloats{});
    Run(smooth, FourFloats{1.0f, 1.0f, 1.0f, 1.0f});
    // Starts lane 2 alone. Its smoothed value becomes 0.7, the same input that Process gets next,
    // so no distance is left and the result is exact.
    smooth.NoteOn(FourFloats{0.7f, 0.7f, 0.7f, 0.7f}, vector, *state, FourInts{0, 0, -1, 0});
    FourFloats out{};
    smooth.Process(out, FourFloats{0.7f, 0.7f, 0.7f, 0.7f}, vector, *state, kAllLanes);
    EXPECT_EQ(out[2], 0.7f);
    EXPECT_LT(out[0], 0.1f) << "the others glide on";
    // A lane copied from another state takes its smoothed value.
    alignas(ModulationProcessBaseSubRateParams::kAlignment) unsigned char
        other[ModulationProcessBaseSubRateParams::kCapacity];
    // A second state in a buffer of its own, with no NoteOn called on it. Its lanes begin at 0, as
    // the check of lane 0 at the end shows.
    ModulationProcessBaseSubRateParams* copy = smooth.CreateSubRateParams(other);
    // The target lane comes first, then the source lane: lane 3 of the copy takes lane 2 of the
    // state, which stands at 0.7.
    copy->CopyLane(3, 2, *state);
    FourFloats copied{};
    smooth.Process(copied, FourFloats{0.7f, 0.7f, 0.7f, 0.7f}, vector, *copy, kAllLanes);
    EXPECT_FLOAT_EQ(copied[3], 0.7f);
    // Lane 0 was not copied, so it makes its first step from 0 towards 0.7: about 0.0092 * 0.7 =
    // 0.0064.
    EXPECT_NEAR(copied[0], (1.0 - std::pow(100.0, -1.0 / 500)) * 0.7, 1e-7);
}

// One tick lasts 64 * multiple samples at 48000 per second, so T is the number of ticks in a
// second: 750, 375 and about 107.14. The ten-second maximum becomes 7500, 3750 and 1071 ticks.
TEST_F(ModulationProcessesTest, TheSmoothTimeCountsTicksOfTheProcessorsRate)
{
    for (int32_t multiple : {1, 2, 7}) {
        ModulationProcessSmooth smooth(multiple);
        const double T = 48000.0 / (64.0 * multiple);
        // The range depends on the multiple given to the constructor, so the descriptor is asked
        // of the object. The reference is used only while smooth exists.
        const ParameterDescriptor& time = smooth.GetTimeDescriptor();
        EXPECT_EQ(time.GetMinimumInt(), 0);
        EXPECT_EQ(time.GetMaximumInt(), int32_t(std::lround(10.0 * T))) << "multiple " << multiple;
        EXPECT_FALSE(time.CanModulate());
        Value stored;
        // The raw value must be whole ticks. For multiple 7 half a second is cut to 53 ticks, and
        // the stored time is then 53 / 107.14, about 0.4947 s.
        time.ConvertValueToStorage(stored, IntValue(int32_t(T / 2)));
        EXPECT_NEAR(FloatOfValue(stored), float(int32_t(T / 2) / T), 1e-6f) << "stored in seconds";
        Value back;
        time.ConvertValueFromStorage(back, FloatValue(0.25f));
        EXPECT_EQ(IntOfValue(back), int32_t(std::lround(0.25 * T)));
        // The control travel gives short times most of its way.
        const auto* taper = dynamic_cast<const PiecewiseLinearParameterControlTaper*>(time.GetControlTaper());
        ASSERT_NE(taper, nullptr);
        const auto& points = taper->GetBreakPoints();
        ASSERT_EQ(points.size(), 5u);
        // For multiple 1 the points are 0, 17, 146, 1177 and 7500 ticks. Three quarters of the
        // travel thus cover the first 1.57 seconds, and the last quarter covers the rest up to
        // ten.
        const int32_t expected[] = {0, int32_t(std::floor(0.023 * T)), int32_t(std::floor(0.195 * T)),
                                    int32_t(std::floor(1.57 * T)), time.GetMaximumInt()};
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(points[i].position, 0.25f * float(i));
            EXPECT_EQ(IntOfValue(points[i].value), expected[i]) << "multiple " << multiple << " point " << i;
        }
    }
}

// ---- Stored forms through a slot

class ProcessSlotStorageTest : public ::testing::Test
{
protected:
    // Gives the slot's stored bytes, so that one comparison covers every field written, including
    // those a test does not name.
    static std::string Write(const DynamicModulationProcess& slot)
    {
        TavuProtocolMessage::ModulationProcess message;
        slot.WriteToMessage(message);
        return message.SerializeAsString();
    }
};

// Takes each type through set, write, read into a new slot and write again. Comparing the bytes of
// both writes also covers parameters missing from the settings list.
TEST_F(ProcessSlotStorageTest, EveryTypeReadsBackWhatItWrote)
{
    struct Setting
    {
        const char* name;
        int32_t value;
    };
    struct Case
    {
        ModulationProcessType type;
        // Member number of the message's alternative that this type must set. It differs from the
        // type number: Gate is type 1 and alternative 5.
        int32_t alternative;
        std::vector<Setting> settings;
    };
    const std::vector<Case> cases = {
        {kModulationProcessOff, 2, {}},
        {kModulationProcessGate,
         5,
         {{"Control at Note-On Only", 1},
          {"Control Source Mode", 1},
          {"Threshold", -1250},
          {"Below Threshold Mode", 2},
          {"Below Threshold Fixed Value", 3300},
          {"Above Threshold Mode", 1},
          {"Above Threshold Fixed Value", -10000},
          {"Control Source", kRandom3},
          {"Above Threshold Source", 313}}},
        {kModulationProcessOffset, 6, {{"Level", -15000}, {"Offset", 20000}}},
        {kModulationProcessScale,
         7,
         {{"Main Input Amount", 4321}, {"Scale Source Amount", -10000}, {"Scale Source", 311}}},
        {kModulationProcessShape, 8, {{"Shape", -3000}, {"Mode", 1}}},
        {kModulationProcessSmooth, 9, {{"Attack", 375}, {"Decay", 7500}}},
        {kModulationProcessSum, 10, {{"Main Input Amount", -1}, {"Sum Source Amount", 9999}, {"Sum Source", 310}}},
        {kModulationProcessQuantize, 11, {{"Steps", 17}}},
    };
    for (const Case& c : cases) {
        DynamicModulationProcess slot;
        // The type comes first, because it decides which process the slot holds, and the settings
        // are children of that process.
        slot.GetTypeParameter().SetValue(IntValue(c.type), kChangeModeDirect);
        ASSERT_NE(slot.GetProcess(), nullptr);
        for (const Setting& s : c.settings)
            Set(*slot.GetProcess(), s.name, s.value);
        slot.GetBypassParameter().SetValue(IntValue(1), kChangeModeDirect);
        TavuProtocolMessage::ModulationProcess message;
        slot.WriteToMessage(message);
        EXPECT_EQ(int32_t(message.modulation_process_type_case()), c.alternative) << "type " << c.type;
        EXPECT_TRUE(message.bypass().value());

        // A new slot carries none of the settings made above, so whatever matches afterwards has
        // come through the message.
        DynamicModulationProcess fresh;
        fresh.ReadFromMessage(message);
        EXPECT_EQ(fresh.GetProcessType(), c.type);
        EXPECT_TRUE(fresh.IsBypassed());
        for (const Setting& s : c.settings)
            EXPECT_EQ(Get(*fresh.GetProcess(), s.name), s.value) << "type " << c.type << " " << s.name;
        EXPECT_EQ(Write(fresh), message.SerializeAsString()) << "type " << c.type;
    }
}

// A raw 15050 is 150.5 %. The slot's smoothing counts 750 ticks per second, so 375 ticks are
// stored as 0.5 s.
TEST_F(ProcessSlotStorageTest, PercentsAreStoredAsPercentAndTimesAsSeconds)
{
    DynamicModulationProcess slot;
    slot.GetTypeParameter().SetValue(IntValue(kModulationProcessOffset), kChangeModeDirect);
    Set(*slot.GetProcess(), "Level", 15050);
    TavuProtocolMessage::ModulationProcess message;
    slot.WriteToMessage(message);
    EXPECT_FLOAT_EQ(message.offset().level_signed_percent(), 150.5f);

    slot.GetTypeParameter().SetValue(IntValue(kModulationProcessSmooth), kChangeModeDirect);
    Set(*slot.GetProcess(), "Attack", 375);
    // Emptied so that what the message holds afterwards comes from this write alone and not from
    // the offset written before.
    message.Clear();
    slot.WriteToMessage(message);
    EXPECT_FLOAT_EQ(message.smooth().attack_secs(), 0.5f);
    EXPECT_FALSE(message.has_offset()) << "one alternative";
}

TEST_F(ProcessSlotStorageTest, MissingOrUnknownAlternativesReadAsDefaults)
{
    DynamicModulationProcess slot;
    // Starts from another type, so that Off afterwards can only be the effect of reading the empty
    // message.
    slot.GetTypeParameter().SetValue(IntValue(kModulationProcessQuantize), kChangeModeDirect);
    TavuProtocolMessage::ModulationProcess none;
    slot.ReadFromMessage(none);
    EXPECT_EQ(slot.GetProcessType(), kModulationProcessOff) << "no alternative set";
    EXPECT_NE(dynamic_cast<ModulationProcessOff*>(slot.GetProcess()), nullptr);
    EXPECT_FALSE(slot.IsBypassed());

    // An empty offset message gives the message's zero values.
    TavuProtocolMessage::ModulationProcess offset;
    // Asking for the mutable member selects the alternative even though none of its fields is set.
    // Level then reads as 0, unlike in a new offset process, whose defaults pass the input
    // through.
    offset.mutable_offset();
    slot.ReadFromMessage(offset);
    EXPECT_EQ(Get(*slot.GetProcess(), "Level"), 0);

    // A mode outside the table reads as the first.
    TavuProtocolMessage::ModulationProcess shape;
    // The cast gives the enum a number without a name. Proto3 keeps such values, so the reader
    // does meet a 7 and has to map it itself.
    shape.mutable_shape()->set_mode(TavuProtocolMessage::ModulationProcessShape::Mode(7));
    slot.ReadFromMessage(shape);
    EXPECT_EQ(Get(*slot.GetProcess(), "Mode"), ModulationProcessShape::kSymmetric);
}

// Only the older field is set here, so the reader has to derive the shape from it: 30 % becomes
// -3000 for the symmetric curve and 3000 for the asymmetric one. Writing reverses the sign again,
// so the older field comes back unchanged beside the newer one.
TEST_F(ProcessSlotStorageTest, TheOlderShapeFieldIsNegatedForTheSymmetricCurve)
{
    struct Case
    {
        TavuProtocolMessage::ModulationProcessShape::Mode mode;
        float original;
        int32_t expected;
    };
    const Case cases[] = {{TavuProtocolMessage::ModulationProcessShape::SYMMETRIC, 30.0f, -3000},
                          {TavuProtocolMessage::ModulationProcessShape::ASYMMETRIC, 30.0f, 3000},
                          {TavuProtocolMessage::ModulationProcessShape::SYMMETRIC, -12.5f, 1250}};
    for (const Case& c : cases) {
        DynamicModulationProcess slot;
        TavuProtocolMessage::ModulationProcess message;
        message.mutable_shape()->set_mode(c.mode);
        message.mutable_shape()->set_original_shape_signed_percent(c.original);
        slot.ReadFromMessage(message);
        EXPECT_EQ(Get(*slot.GetProcess(), "Shape"), c.expected);
        // Written back, both fields carry it.
        TavuProtocolMessage::ModulationProcess written;
        slot.WriteToMessage(written);
        EXPECT_FLOAT_EQ(written.shape().original_shape_signed_percent(), c.original);
        EXPECT_FLOAT_EQ(written.shape().shape_signed_percent().value(), float(c.expected) / 100.0f);
    }
}

// The older field's bytes as the Part has them: a shape of 0 leaves it out in either mode,
// since a symmetric 0 negated would be -0.0, which proto3 writes (five bytes).
TEST_F(ProcessSlotStorageTest, TheOlderShapeFieldIsLeftOutForAShapeOfZero)
{
    struct Case
    {
        int32_t mode;
        int32_t shape;
        // Built with explicit lengths where bytes are given, because some of them are zero and
        // would end an ordinary C string early.
        std::string fieldsOneAndTwo;
    };
    const Case cases[] = {
        {ModulationProcessShape::kSymmetric, 0, std::string()},
        {ModulationProcessShape::kAsymmetric, 0, std::string("\x10\x01", 2)},
        // -40.0f and 40.0f are 0xC2200000 and 0x42200000, little-endian after the tag.
        {ModulationProcessShape::kSymmetric, 4000, std::string("\x0d\x00\x00\x20\xc2", 5)},
        {ModulationProcessShape::kAsymmetric, 4000, std::string("\x0d\x00\x00\x20\x42\x10\x01", 7)},
    };
    for (const Case& c : cases) {
        ModulationProcessShape process;
        Set(process, "Mode", c.mode);
        Set(process, "Shape", c.shape);
        TavuProtocolMessage::ModulationProcessShape message;
        process.WriteToMessage(message);
        // The newer field is present even for a shape of 0, so a reader can tell a stored 0 from a
        // message that has only the older field. It is then removed, leaving just the two fields
        // whose bytes are compared.
        EXPECT_TRUE(message.has_shape_signed_percent());
        message.clear_shape_signed_percent();
        EXPECT_EQ(message.SerializeAsString(), c.fieldsOneAndTwo) << "mode " << c.mode << " shape " << c.shape;
    }
}

} // namespace
} // namespace ModulationProcessesTests
} // namespace Corvane
