// The descriptors of quantized times, loop counts, tempo resolutions and speed scaling:
// their ranges, texts, stored forms and tapers, and the multiplicative modulation of times.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineContext.h"
#include "Modulation.h"
#include "ModulationContext.h"
#include "ModulationDescriptors.h"
#include "Parameter.h"
#include "TimeParameterDescriptors.h"
#include "TimingLane.h"

namespace Corvane {
namespace {

using TimeDescriptor = MultiplicativelyModulatedQuantizedTimeParameterDescriptor;
using ExponentialIntensity = ExponentialModulationIntensityParameterDescriptor<2, 100>;

// The step generators' descriptors, made as their kinds make them.
RhythmicStepGeneratorDurationParameterDescriptor& StepTime()
{
    // A function-local static is built on first use and keeps its address, so parameters and test
    // cases can hold a pointer to it. Values count quanta of 1/750 s: the maximum of 10 s is 7500.
    static RhythmicStepGeneratorDurationParameterDescriptor descriptor("Test RSG Step Time", 0.0f, 10.0f, 0.0f, 10.0f,
                                                                       0.001f, 750.0f, true);
    return descriptor;
}

RhythmicStepGeneratorDurationParameterDescriptor& MasterDuration()
{
    // The minimum is one quantum rather than zero, so this duration runs from 1 to 90000 and can
    // never be 0.
    static RhythmicStepGeneratorDurationParameterDescriptor descriptor("Test Master Duration ms", 1.0f / 750.0f, 120.0f,
                                                                       1.0f / 750.0f, 120.0f, 0.001f, 750.0f, true);
    return descriptor;
}

TimeDescriptor& ShortTime()
{
    // The range ends at 0.5 s, which is 375 quanta. Unlike the two longer descriptors, this one
    // shows and reads its text in milliseconds.
    static TimeDescriptor descriptor("Test Short Time", 0.0f, 0.5f, 0.0f, 0.5f, 0.001f, 750.0f, true);
    return descriptor;
}

std::string Text(const ParameterDescriptor& descriptor, int32_t value)
{
    std::string text;
    descriptor.ConvertValueToText(text, IntValue(value));
    return text;
}

int32_t FromText(const ParameterDescriptor& descriptor, const std::string& text)
{
    Value value;
    descriptor.ConvertTextToValue(value, text);
    return IntOfValue(value);
}

// For descriptors whose stored form is a float, such as seconds or a factor; an integer stored
// form is read with IntOfValue instead.
float Stored(const ParameterDescriptor& descriptor, int32_t value)
{
    Value stored;
    descriptor.ConvertValueToStorage(stored, IntValue(value));
    return FloatOfValue(stored);
}

// Takes a Value rather than a float because the stored form differs by descriptor: times store
// floats, tempo resolutions store integers.
int32_t FromStored(const ParameterDescriptor& descriptor, const Value& stored)
{
    Value value;
    descriptor.ConvertValueFromStorage(value, stored);
    return IntOfValue(value);
}

TEST(TimeParameterDescriptorTest, RangesTextsAndStoredFormsOfTheTimes)
{
    EXPECT_EQ(StepTime().GetMinimumInt(), 0);
    EXPECT_EQ(StepTime().GetMaximumInt(), 7500);
    EXPECT_EQ(MasterDuration().GetMinimumInt(), 1);
    EXPECT_EQ(MasterDuration().GetMaximumInt(), 90000);

    struct Case
    {
        const char* name;
        const ParameterDescriptor* descriptor;
        int32_t value;
        const char* text;
        const char* unit;
        float stored;
    };
    // The texts are rounded, so reading them back must round to the nearest quantum: "0.3333" x
    // 750 is 249.975 and has to give 250, and "0.0013" x 750 is 0.975 and has to give 1.
    const Case cases[] = {
        {"StepTimeInSeconds", &StepTime(), 250, "0.3333", "sec", 0.33333334f},
        {"StepTimeZero", &StepTime(), 0, "0.0000", "sec", 0.0f},
        {"StepTimeMaximum", &StepTime(), 7500, "10.0000", "sec", 10.0f},
        {"ShortTimeInMilliseconds", &ShortTime(), 250, "333.3", "ms", 0.33333334f},
        {"MasterDurationOneQuantum", &MasterDuration(), 1, "0.0013", "sec", 1.0f / 750.0f},
    };
    // Each case goes both ways, value to text and storage and back again, so a rounding slip in
    // either direction is caught.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Text(*c.descriptor, c.value), c.text);
        EXPECT_EQ(c.descriptor->GetUnitText(), c.unit);
        EXPECT_FLOAT_EQ(Stored(*c.descriptor, c.value), c.stored);
        EXPECT_EQ(FromStored(*c.descriptor, FloatValue(c.stored)), c.value);
        EXPECT_EQ(FromText(*c.descriptor, c.text), c.value);
    }
    // Either decimal separator is read.
    EXPECT_EQ(FromText(StepTime(), "0,5"), 375);
    EXPECT_EQ(FromText(StepTime(), "0.5"), 375);
    // A bare number is taken in the descriptor's own unit: 100 ms x 750 / 1000 is 75 quanta.
    EXPECT_EQ(FromText(ShortTime(), "100"), 75);
}

TEST(TimeParameterDescriptorTest, TheStepDurationTaperGivesShortTimesMostOfItsTravel)
{
    const ParameterControlTaper* taper = StepTime().GetControlTaper();
    ASSERT_NE(taper, nullptr);
    struct Point
    {
        float position;
        int32_t value;
    };
    // Half of the travel covers only 247 quanta, about 0.33 s of the 10 s, and the last quarter
    // alone runs from 1.7 s to 10 s. Each point is checked in both directions, so the two
    // conversions must stay inverse to each other here.
    for (const Point& p : {Point{0.0f, 0}, Point{0.25f, 45}, Point{0.5f, 247}, Point{0.75f, 1275}, Point{1.0f, 7500}}) {
        EXPECT_FLOAT_EQ(taper->ValueToPosition(IntValue(p.value)), p.position) << p.value;
        Value value;
        taper->PositionToValue(value, p.position, 0.0f, nullptr);
        EXPECT_EQ(IntOfValue(value), p.value) << p.position;
    }
}

TEST(TimeParameterDescriptorTest, TheExponentialIntensityShowsAndStoresItsFactor)
{
    // The cast is unchecked and the assertion below catches only null, so the alias must match the
    // intensity type that the descriptor really uses.
    const auto* intensity = static_cast<const ExponentialIntensity*>(StepTime().GetModulationIntensityDescriptor());
    ASSERT_NE(intensity, nullptr);
    // At 100 steps per doubling, -997 is a factor of about 0.001 and 333 a factor of about 10.06.
    EXPECT_EQ(StepTime().GetModulationRangeMinimum(), -997);
    EXPECT_EQ(StepTime().GetModulationRangeMaximum(), 333);
    struct Case
    {
        int32_t value;
        const char* text;
        float stored;
    };
    // The factor is 2^(value / 100): 200 gives 4 and -100 gives 0.5. Zero is therefore the neutral
    // setting, and its "(Off)" suffix must not disturb reading the text back.
    for (const Case& c : {Case{0, "1.0000x (Off)", 1.0f}, Case{100, "2.000x", 2.0f}, Case{-100, "0.5000x", 0.5f},
                          Case{200, "4.000x", 4.0f}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Text(*intensity, c.value), c.text);
        EXPECT_EQ(FromText(*intensity, c.text), c.value);
        EXPECT_FLOAT_EQ(Stored(*intensity, c.value), c.stored);
        EXPECT_EQ(FromStored(*intensity, FloatValue(c.stored)), c.value);
    }
    // The x may also stand in front of the number.
    EXPECT_EQ(FromText(*intensity, "x2"), 100);
    EXPECT_EQ(FromText(*intensity, "0"), intensity->GetMinimumInt()) << "no power of two reaches 0";
}

TEST(TimeParameterDescriptorTest, LoopCountsAndTempoResolutions)
{
    // The second argument is the top value, and it is the top value that reads "Inf". So 101 is
    // infinite here but an ordinary count for LoopRepeatDescriptor, whose top is 127.
    LoopCountParameterDescriptor shorter("Test Loop Repeat", 101);
    struct Case
    {
        const ParameterDescriptor* descriptor;
        int32_t value;
        const char* text;
    };
    for (const Case& c : {Case{&shorter, 0, "Off"}, Case{&shorter, 101, "Inf"}, Case{&shorter, 5, "5"},
                          Case{&LoopRepeatDescriptor, 127, "Inf"}, Case{&LoopRepeatDescriptor, 101, "101"}}) {
        EXPECT_EQ(Text(*c.descriptor, c.value), c.text);
        EXPECT_EQ(FromText(*c.descriptor, c.text), c.value) << c.text;
    }
    // The word is read without regard to case.
    EXPECT_EQ(FromText(shorter, "inf"), 101);

    TempoResolutionParameterDescriptor resolution("Test Tempo Resolution", false);
    // The parameter's value is an index into a table, while the stored form is the protocol's
    // constant, so the two numbers differ: a quarter is index 7, and index 0 stores the triplet
    // thirty-second.
    EXPECT_EQ(FromStored(resolution, IntValue(TavuProtocolMessage::TEMPO_RESOLUTION_QUARTER)), 7);
    // A stored number that the table lacks falls back to the entry for an eighth instead of
    // failing.
    EXPECT_EQ(Text(resolution, FromStored(resolution, IntValue(9))), "1/8") << "not in the table";
    Value stored;
    resolution.ConvertValueToStorage(stored, IntValue(0));
    EXPECT_EQ(IntOfValue(stored), int32_t(TavuProtocolMessage::TEMPO_RESOLUTION_TRIPLET_THIRTY_SECOND));
}

TEST(TimeParameterDescriptorTest, SpeedScalingAndItsIntensity)
{
    // Values are hundredths of the speed factor, so 100 is normal speed and 1, the minimum, keeps
    // the speed above zero.
    TimingLane::SpeedScaleParameterDescriptor& speed = TimingLane::SpeedScaleParameterDescriptor::GetInstance();
    EXPECT_EQ(speed.GetMinimumInt(), 1);
    EXPECT_EQ(speed.GetMaximumInt(), 10000);
    EXPECT_EQ(Text(speed, 100), "1.00");
    EXPECT_EQ(Text(speed, 1), "0.01");
    EXPECT_EQ(Text(speed, 10000), "100.00");
    EXPECT_FLOAT_EQ(Stored(speed, 100), 1.0f);
    // Normal speed sits in the middle of the control's travel.
    EXPECT_FLOAT_EQ(speed.GetControlTaper()->ValueToPosition(IntValue(100)), 0.5f);

    ParameterDescriptor* intensity = speed.GetModulationIntensityDescriptor();
    // Compares addresses: the descriptor must hand out the one shared intensity object, not an
    // equal copy.
    ASSERT_EQ(intensity, &TimingLane::SpeedScaleParameterDescriptor::GetIntensity());
    // This intensity is a linear factor in hundredths, so its neutral value is 100, not 0 as with
    // the exponential one; 0 multiplies by zero.
    EXPECT_EQ(Text(*intensity, 100), "1.00x (Off)");
    EXPECT_EQ(Text(*intensity, 200), "2.00x");
    EXPECT_EQ(Text(*intensity, 0), "0.00x");
    EXPECT_EQ(FromText(*intensity, "2.00x"), 200);
    EXPECT_EQ(FromText(*intensity, "1.00x (Off)"), 100);
    // The default has to be the neutral 100, so that a new modulation leaves the speed unchanged.
    EXPECT_EQ(TimingLane::SpeedScaleParameterDescriptor::GetIntensity().GetDefaultIntensity(), 100);
}

// Both control tapers are straight between their break points: "Speed Scaling" through
// (1, 0), (100, 0.5), (1000, 0.75), (10000, 1); its intensity through (0, 0), (100, 0.33),
// (1000, 0.67), (10000, 1).
TEST(TimeParameterDescriptorTest, SpeedTapersRunStraightBetweenTheirBreakPoints)
{
    struct Point
    {
        double position;
        int32_t value;
    };
    // The reference the tapers are measured against: it finds the first point at or above the
    // value and interpolates from the point before it. Points must be in ascending order, with no
    // value below the first. For speed, 550 lies halfway between 100 and 1000, giving 0.5 + 0.25 x
    // 450 / 900 = 0.625. Values past the last point get its position.
    const auto position = [](const std::vector<Point>& points, int32_t value) {
        for (size_t i = 1; i < points.size(); ++i)
            if (value <= points[i].value)
                return points[i - 1].position
                       + (points[i].position - points[i - 1].position) * double(value - points[i - 1].value)
                             / double(points[i].value - points[i - 1].value);
        return points.back().position;
    };
    struct Case
    {
        const char* name;
        const ParameterControlTaper* taper;
        std::vector<Point> points;
        std::vector<int32_t> values;
    };
    // The values mix the break points with values between them, so both the corners and the
    // straight runs are tested.
    const Case cases[] = {
        {"speed",
         TimingLane::SpeedScaleParameterDescriptor::GetInstance().GetControlTaper(),
         {{0.0, 1}, {0.5, 100}, {0.75, 1000}, {1.0, 10000}},
         {1, 50, 100, 550, 1000, 5500, 10000}},
        {"intensity",
         TimingLane::SpeedScaleParameterDescriptor::GetIntensity().GetControlTaper(),
         {{0.0, 0}, {0.33, 100}, {0.67, 1000}, {1.0, 10000}},
         {0, 50, 100, 200, 550, 1000, 5500, 10000}},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.taper, nullptr) << c.name;
        for (int32_t value : c.values)
            EXPECT_NEAR(c.taper->ValueToPosition(IntValue(value)), position(c.points, value), 1e-6)
                << c.name << " " << value;
        for (const Point& point : c.points) {
            Value back;
            // Only the break points are converted back, and each must return its exact integer
            // although a position such as 0.33 has no exact float.
            c.taper->PositionToValue(back, float(point.position), 0.0f, nullptr);
            EXPECT_EQ(IntOfValue(back), point.value) << c.name << " at " << point.position;
        }
    }
}

// ---- Modulated times

// A context whose source 451 gives the lane values a test sets.
class TimeOwner : public ServerObject, public ModulationContext
{
public:
    static constexpr int32_t kSource = 451;

    // The null argument leaves this context without a further one; the test's source is found
    // through FindLocalSource.
    explicit TimeOwner(EngineContext* engine)
        : ServerObject(""), ModulationContext(engine, nullptr, "Time Source Test", "Time Target Test")
    {
    }
    ~TimeOwner() override { RemoveChildren(0, GetNumChildren(), false); }
    // The interface is const but returns a mutable pointer, hence the cast. The object is its own
    // context and owner, so a parameter added to it resolves its sources here.
    ModulationContext* GetModulationContext() const override { return const_cast<TimeOwner*>(this); }
    Object* GetOwnerObject() const override { return const_cast<TimeOwner*>(this); }
    ModulationSource* FindLocalSource(int32_t id) const override
    {
        // Any other id is unknown here and gives null.
        return id == kSource ? const_cast<Settable*>(&source) : nullptr;
    }

    class Settable : public ModulationSource
    {
    public:
        Settable() : ModulationSource("Settable") {}
        // Ignores the voice data and the index and returns whatever the test last put into values,
        // so a change counts from the next evaluation on.
        void GetValue(FourFloats& out, const ModulationSourceData*, int) const noexcept override { out = values; }
        FourFloats values{};
    } source;
};

class ModulatedTimeTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The modulations go first, while the time still belongs to the owner. Then the time is
        // detached, because it is declared after the owner and so destroyed before it; the owner
        // would otherwise keep a pointer to a dead child.
        time.DeleteAllChildObjects();
        owner.RemoveChildren(0, owner.GetNumChildren(), false);
    }
    // Appends one modulation and picks it up as the last child. Calls add up, so a test that wants
    // a single modulation must delete the earlier ones first.
    void Modulate(int32_t intensity)
    {
        time.CreateChildObjects(-1, 1, kChangeModeDirect);
        auto& modulation = static_cast<Modulation&>(*time.GetServerChild(time.GetNumChildren() - 1));
        modulation.GetSourceSelector().SetValue(IntValue(TimeOwner::kSource), kChangeModeDirect);
        modulation.GetIntensityParameter().SetValue(IntValue(intensity), kChangeModeDirect);
    }

    EngineContext engine;
    TimeOwner owner{&engine};
    IntParameter time;
    ModulationSourceData voices;
    // Exists only for its initializer, which registers the time during construction. Members are
    // initialized in declaration order, so it must stay below both owner and time.
    bool added = [this] {
        owner.AddParameter(&time, "Time", &StepTime(), IntValue(0), 1);
        return true;
    }();
};

TEST_F(ModulatedTimeTest, ModulationsDoubleAndHalveTheTimePerLane)
{
    struct Case
    {
        const char* name;
        int32_t stored;
        int32_t intensity;
        FourFloats source;
        std::array<int32_t, 4> expected;
    };
    // Each expected value is stored x 2^(intensity / 100 x source), rounded and held at 7500. For
    // 1000 with intensity 100 and source 0.5 that is 1000 x 1.4142 = 1414; 3000 x 8 would be 24000
    // and stops at 7500. In the zero case the floor applies only when the source raises the time:
    // with source 0 the result stays 0, although 0.75 would round to 1.
    const Case cases[] = {
        {"AnOctaveUpAndDown", 1000, 100, {1.0f, -1.0f, 0.5f, 0.0f}, {2000, 500, 1414, 1000}},
        {"TwoOctaves", 300, 200, {1.0f, -1.0f, 0.0f, 0.25f}, {1200, 75, 300, 424}},
        // 0.75 quanta (1 ms) times 4 and 8: a zero time grows from the floor, and never shrinks.
        {"AZeroTimeGrowsFromTheFloor", 0, 300, {2.0f / 3.0f, 1.0f, -1.0f, 0.0f}, {3, 6, 0, 0}},
        {"TheMaximumHolds", 3000, 300, {1.0f, 0.1f, 0.0f, 0.0f}, {7500, 3693, 3000, 3000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        time.SetValue(IntValue(c.stored), kChangeModeDirect);
        // Drops the previous case's modulation, which would otherwise multiply with the new one,
        // and lets the next check see the unmodulated time in all lanes.
        time.DeleteAllChildObjects();
        EXPECT_EQ(StepTime().GetModulatedTime(time, &voices),
                  (std::array<int32_t, 4>{c.stored, c.stored, c.stored, c.stored}));
        Modulate(c.intensity);
        owner.source.values = c.source;
        EXPECT_EQ(StepTime().GetModulatedTime(time, &voices), c.expected);
        // The single-lane call must agree with the four-lane one.
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(StepTime().GetModulatedValue(time, &voices, lane), c.expected[size_t(lane)]);
        EXPECT_EQ(StepTime().GetModulatedTime(time, nullptr)[0], c.stored) << "no voices, no modulation";
    }
}

TEST_F(ModulatedTimeTest, TheControlPositionOfATimeBeyondTheMaximumIsThatOfTheMaximum)
{
    // Intensity 300 at source 1 asks for 5000 x 8 = 40000, far past 7500, so lane 0 sits at the
    // end of the travel. Lane 1 has source 0 and keeps the position of the stored 5000.
    time.SetValue(IntValue(5000), kChangeModeDirect);
    Modulate(300);
    owner.source.values = {1.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_FLOAT_EQ(StepTime().GetModulatedControlPosition(time, &voices, 0), 1.0f);
    EXPECT_FLOAT_EQ(StepTime().GetModulatedControlPosition(time, &voices, 1),
                    StepTime().ValueToControlPosition(IntValue(5000)));
}

TEST_F(ModulatedTimeTest, AScaledTimeMovesInTheLogarithmicDomainAndCanFadeTheModulations)
{
    // 750 quanta are 1 s. The fourth argument moves the time towards the maximum when positive and
    // towards the bottom when negative: 750 x 10^0.5 is 2371.7, and the root of 750 x 0.001 is
    // 0.87, which rounds to 1.
    time.SetValue(IntValue(750), kChangeModeDirect);
    // Half way from 1 s to 10 s in the logarithm: the square root of 10 seconds.
    EXPECT_EQ(StepTime().GetModulatedTimeScaled(time, &voices, 0, 0.5f, false), 2372);
    // Half way down to a thousandth of a quantum.
    EXPECT_EQ(StepTime().GetModulatedTimeScaled(time, &voices, 0, -0.5f, false), 1);
    Modulate(100);
    owner.source.values = {1.0f, 1.0f, 1.0f, 1.0f};
    // With no shift the octave doubles 750 to 1500, and the last argument makes no difference
    // because the reduction starts from zero.
    EXPECT_EQ(StepTime().GetModulatedTimeScaled(time, &voices, 0, 0.0f, false), 1500);
    EXPECT_EQ(StepTime().GetModulatedTimeScaled(time, &voices, 0, 0.0f, true), 1500);
    // From 0.25 on the reduction leaves the modulations out.
    EXPECT_EQ(StepTime().GetModulatedTimeScaled(time, &voices, 0, 0.25f, true), 1334);
    // 750 x 10^(1/8) is 1000.1; below 0.25 the reduction halves the octave at 0.125.
    EXPECT_EQ(StepTime().GetModulatedTimeScaled(time, &voices, 0, 0.125f, false), 2000);
    // The reduction keeps 1 - 0.125 / 0.25, half of the modulation, so the factor is 2^0.5 and
    // 1000.1 becomes 1414 instead of 2000.
    EXPECT_EQ(StepTime().GetModulatedTimeScaled(time, &voices, 0, 0.125f, true), 1414);
}

} // namespace
} // namespace Corvane
