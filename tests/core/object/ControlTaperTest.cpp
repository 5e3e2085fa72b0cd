/*
 * Checks the mapping between a control position, 0 to 1, and a parameter value, first on piecewise
 * linear tapers built by hand and then on tapers that go with descriptors. The hand-built tests
 * add break points and look up values and positions, covering detent zones, ordering, end values
 * and the message form. The later tests mostly read generated break points back and compare them
 * with listed numbers. No state is shared: each test builds its own taper or descriptor.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Parameter/ControlTaper.pb.h"
#include "ParameterControlTaper.h"
#include "ValueKinds.h"
#include "descriptors/ScaledValueParameterDescriptor.h"

namespace Corvane {
namespace {

// (0, 0), (0.5, 100, detent 0.1), (1, 200).
PiecewiseLinearParameterControlTaper MakeDetentTaper()
{
    PiecewiseLinearParameterControlTaper taper;
    taper.AddBreakPoint(0.0f, IntValue(0), 0.0f);
    taper.AddBreakPoint(1.0f, IntValue(200), 0.0f);
    // The middle point is added last, so tests that find it at index 1 rely on AddBreakPoint
    // keeping the list ordered by position.
    taper.AddBreakPoint(0.5f, IntValue(100), 0.1f);
    return taper;
}

int32_t PositionToInt(const ParameterControlTaper& taper, float position, float resolution)
{
    Value out;
    taper.PositionToValue(out, position, resolution, nullptr);
    return IntOfValue(out);
}

struct PositionCase
{
    float position;
    float resolution;
    int32_t value;
};

// A detent holds its value for half its width on each side, and the resolution multiplies that
// width: 0.1 at 0.5 covers 0.45 to 0.55 at resolution 1 and 0.4 to 0.6 at 2. Interpolation runs
// between zone edges, not centres, so 0.25 gives 0.25 / 0.45 x 100 = 55.6, rounded to 56.
TEST(PiecewiseLinearTaperTest, DetentsHoldTheirValueOverTheirWidth)
{
    const PiecewiseLinearParameterControlTaper taper = MakeDetentTaper();
    const PositionCase cases[] = {
        {0.45f, 1.0f, 100}, {0.5f, 1.0f, 100}, {0.55f, 1.0f, 100},  {0.25f, 1.0f, 56},
        {0.0f, 1.0f, 0},    {1.0f, 1.0f, 200}, {0.44f, 1.0f, 98},   {0.4f, 2.0f, 100},
        {0.6f, 2.0f, 100},  {0.39f, 2.0f, 98}, {0.775f, 1.0f, 150},
    };
    for (const PositionCase& c : cases)
        EXPECT_EQ(PositionToInt(taper, c.position, c.resolution), c.value) << c.position << " @" << c.resolution;
    // The way back gives the centre of a detent for its value. Between points it uses the same
    // zone edges, so 50 lies at half of 0.45, and values outside the range stop at the ends.
    EXPECT_FLOAT_EQ(taper.ValueToPosition(IntValue(100)), 0.5f);
    EXPECT_FLOAT_EQ(taper.ValueToPosition(IntValue(50)), 0.225f);
    EXPECT_FLOAT_EQ(taper.ValueToPosition(IntValue(-5)), 0.0f);
    EXPECT_FLOAT_EQ(taper.ValueToPosition(IntValue(500)), 1.0f);
}

TEST(PiecewiseLinearTaperTest, OverlappingZonesMeetAtTheirMidpoint)
{
    PiecewiseLinearParameterControlTaper taper;
    // Zones of 1.0 reach 0.75 and 0.25: they cross, and meet at 0.5.
    taper.AddBreakPoint(0.25f, IntValue(10), 1.0f);
    taper.AddBreakPoint(0.75f, IntValue(21), 1.0f);
    EXPECT_EQ(PositionToInt(taper, 0.5f, 1.0f), 16); // roundf(15.5)
    // The zones touch at 0.5 with no slope left between them, so a small step to either side
    // already gives that side's full value.
    EXPECT_EQ(PositionToInt(taper, 0.49f, 1.0f), 10);
    EXPECT_EQ(PositionToInt(taper, 0.51f, 1.0f), 21);
    ParameterControlTaper::Span span;
    Value out;
    taper.PositionToValue(out, 0.5f, 1.0f, &span);
    EXPECT_EQ(IntOfValue(span.lowValue), 16);
    EXPECT_EQ(IntOfValue(span.highValue), 16);
}

TEST(PiecewiseLinearTaperTest, EndsKeepTheirValuesAndFewPointsGiveZero)
{
    PiecewiseLinearParameterControlTaper taper;
    taper.AddBreakPoint(0.2f, FloatValue(2.5f), 0.0f);
    Value out;
    taper.PositionToValue(out, 0.0f, 1.0f, nullptr);
    // With a single point the result is the integer 0, even though that point holds a float.
    EXPECT_EQ(out.GetTag(), Value::kInt) << "one point is no taper";
    EXPECT_EQ(IntOfValue(out), 0);
    taper.AddBreakPoint(0.8f, IntValue(9), 0.0f);
    taper.PositionToValue(out, 0.1f, 1.0f, nullptr);
    EXPECT_TRUE(ValuesEqual(out, FloatValue(2.5f))) << "below the first point its value comes unchanged";
}

TEST(PiecewiseLinearTaperTest, PointsAtOnePositionKeepTheOrderOfArrivalReversed)
{
    PiecewiseLinearParameterControlTaper taper;
    taper.AddBreakPoint(0.5f, IntValue(1), 0.0f);
    // The second point added at 0.5 goes in front of the first, so index 0 holds 2.
    taper.AddBreakPoint(0.5f, IntValue(2), 0.0f);
    ASSERT_EQ(taper.GetBreakPoints().size(), 2u);
    EXPECT_EQ(IntOfValue(taper.GetBreakPoints()[0].value), 2);
    // The first argument is the distance between the two points, centred on 0.5: 0.4 gives 0.5 -
    // 0.2 = 0.3 for the negated value and 0.7 for the value itself.
    taper.AddSymmetricBreakPoints(0.4f, IntValue(7), 0.02f);
    EXPECT_FLOAT_EQ(taper.GetBreakPoints().front().position, 0.3f);
    EXPECT_EQ(IntOfValue(taper.GetBreakPoints().front().value), -7);
    EXPECT_FLOAT_EQ(taper.GetBreakPoints().back().position, 0.7f);
}

TEST(PiecewiseLinearTaperTest, TheProtocolFormRoundTripsAndCleansTheQuantization)
{
    PiecewiseLinearParameterControlTaper taper = MakeDetentTaper();
    taper.AddQuantization(10);
    taper.AddQuantization(5);
    taper.AddQuantization(10);
    TavuProtocolMessage::ControlTaper message;
    taper.WriteToMessage(message);
    ASSERT_EQ(message.piecewise_linear().break_point_size(), 3);
    EXPECT_FLOAT_EQ(message.piecewise_linear().break_point(1).detent(), 0.1f);
    EXPECT_EQ(message.piecewise_linear().break_point(2).value().int_value(), 200);
    ASSERT_EQ(message.quantization_size(), 2);
    EXPECT_EQ(message.quantization(0), 5);

    // Fields added straight to the message bypass AddQuantization, so reading has to drop the
    // second 5, the 0 and the -3, and sort the 1 to the front.
    message.add_quantization(5);
    message.add_quantization(0);
    message.add_quantization(-3);
    message.add_quantization(1);
    const std::shared_ptr<ParameterControlTaper> copy = CreateControlTaper(message);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetQuantization(), (std::vector<int32_t>{1, 5, 10}));
    EXPECT_EQ(PositionToInt(*copy, 0.25f, 1.0f), 56);
    EXPECT_EQ(CreateControlTaper(TavuProtocolMessage::ControlTaper()), nullptr);
}

// Leaves the detents out and gives pairs that compare with ==. Positions must then match exactly,
// which works for multiples of 0.25 because binary floats hold them exactly.
std::vector<std::pair<float, int32_t>> PointsOf(const PiecewiseLinearParameterControlTaper& taper)
{
    std::vector<std::pair<float, int32_t>> points;
    for (const auto& point : taper.GetBreakPoints())
        points.emplace_back(point.position, IntOfValue(point.value));
    return points;
}

TEST(ExpPiecewiseTaperTest, AScale1000RangeBendsExponentially)
{
    const ScaledValueParameterDescriptor<1000> seconds("Time", 0.02f, 20.0f, false, true);
    const ScaledValueParameterDescriptorSupport<1000>::ExpPiecewiseControlTaper taper(seconds, 0.02f, 20.0f, 3.0f);
    // Values are stored at 1000 per unit, so 0.02 to 20 becomes 20 to 20000. The points follow an
    // exponential in (seconds + 1): halfway, sqrt(1.02 x 21) - 1 = 3.628, stored as 3628.
    const std::vector<std::pair<float, int32_t>> expected = {
        {0.0f, 20}, {0.25f, 1173}, {0.5f, 3628}, {0.75f, 8859}, {1.0f, 20000}};
    EXPECT_EQ(PointsOf(taper), expected);
}

TEST(ExpPiecewiseTaperTest, RangesAcrossZeroBendEachSideTowardZero)
{
    const ScaledValueParameterDescriptor<1> bipolar("Bipolar", -100.0f, 100.0f, false, true);
    const ScaledValueParameterDescriptorSupport<1>::ExpPiecewiseControlTaper taper(bipolar, -100.0f, 100.0f, 3.0f);
    const auto points = PointsOf(taper);
    // A range across zero gets four segments on each side and one shared point at zero, 4 + 4 + 1
    // = 9, which puts zero at index 4.
    ASSERT_EQ(points.size(), 9u);
    EXPECT_EQ(points.front(), std::make_pair(0.0f, -100));
    EXPECT_EQ(points[4], std::make_pair(0.5f, 0));
    EXPECT_EQ(points.back(), std::make_pair(1.0f, 100));
    for (size_t i = 1; i < points.size(); ++i)
        EXPECT_LT(points[i - 1].second, points[i].second);
    // Mirror images of each other.
    for (size_t i = 1; i < 4; ++i)
        EXPECT_EQ(points[i].second, -points[8 - i].second);

    const ScaledValueParameterDescriptor<10> negative("Negative", -20.0f, -1.0f, false, true);
    const ScaledValueParameterDescriptorSupport<10>::ExpPiecewiseControlTaper below(negative, -20.0f, -1.0f, 3.0f);
    const auto belowPoints = PointsOf(below);
    // A range on one side of zero needs a single run of four segments, so five points.
    ASSERT_EQ(belowPoints.size(), 5u);
    EXPECT_EQ(belowPoints.front().second, -200);
    EXPECT_EQ(belowPoints.back().second, -10);
}

TEST(PitchTuneTaperTest, AnIntensityOfFourOctavesHasFlatOctavesAndSemitoneSteps)
{
    // A ±2400 cent modulation range gives an intensity range of ±4800.
    const PitchTuneParameterDescriptorTemplate<1> tune("Tune", -2400.0f, 2400.0f, -2400.0f, 2400.0f, true);
    const ParameterDescriptor* intensity = tune.GetModulationIntensityDescriptor();
    ASSERT_NE(intensity, nullptr);
    // The intensity covers the whole distance between the modulation limits in either direction:
    // 2400 - (-2400) = 4800.
    ASSERT_EQ(intensity->GetMaximumInt(), 4800);
    const auto* taper = dynamic_cast<const PiecewiseLinearParameterControlTaper*>(intensity->GetControlTaper());
    ASSERT_NE(taper, nullptr);
    struct Point
    {
        float position;
        int32_t value;
        float detent;
    };
    const Point expected[] = {{0.0f, -4800, 0.0f}, {0.1f, -1200, 0.02f}, {0.3f, -200, 0.0f},
                              {0.7f, 200, 0.0f},   {0.9f, 1200, 0.02f},  {1.0f, 4800, 0.0f}};
    ASSERT_EQ(taper->GetBreakPoints().size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(taper->GetBreakPoints()[i].position, expected[i].position, 1e-6);
        EXPECT_EQ(IntOfValue(taper->GetBreakPoints()[i].value), expected[i].value);
        EXPECT_FLOAT_EQ(taper->GetBreakPoints()[i].detent, expected[i].detent);
    }
    EXPECT_EQ(taper->GetQuantization(), (std::vector<int32_t>{1, 5, 10, 50, 100, 1200}));
    EXPECT_EQ(tune.GetControlTaper(), nullptr) << "the tune itself maps linearly";
}

// The intensity limit here is 100 - (-100) = 200, so there are no inner points at 200 and 1200
// cents, and the taper is a straight line between its ends.
TEST(PitchTuneTaperTest, SmallIntensitiesHaveOnlyTheirEnds)
{
    const PitchTuneParameterDescriptorTemplate<1> tune("Tune", -100.0f, 100.0f, -100.0f, 100.0f, true);
    const auto* taper = dynamic_cast<const PiecewiseLinearParameterControlTaper*>(
        tune.GetModulationIntensityDescriptor()->GetControlTaper());
    ASSERT_NE(taper, nullptr);
    const std::vector<std::pair<float, int32_t>> expected = {{0.0f, -200}, {1.0f, 200}};
    EXPECT_EQ(PointsOf(*taper), expected);
}

TEST(LagTimeTaperTest, TheLagTimeBendsFromZeroToTenSeconds)
{
    const LagTimeParameterDescriptor lag("Lag", 0.0f, 10.0f, true, true);
    const ParameterControlTaper* taper = lag.GetControlTaper();
    ASSERT_NE(taper, nullptr);
    Value middle;
    lag.ControlPositionToValue(middle, 0.5f, false, 1.0f);
    // (11^0.5 - 1) x 1000 ms at half travel: exponential in (seconds + 1).
    EXPECT_EQ(IntOfValue(middle), 2317);
    EXPECT_FLOAT_EQ(lag.ValueToControlPosition(IntValue(10000)), 1.0f);
}

} // namespace
} // namespace Corvane
