// Gain, Q and frequency descriptors: "-Inf" at -850 and 10^(v/200) as the factor, their
// texts, stored forms, tapers and modulation spans, and the static catalogues of them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "DescriptorCatalogueRow.h"
#include "EffectDescriptors.h"
#include "GainDecibelParameterDescriptor.h"
#include "Parameter.h"
#include "PerformanceDescriptors.h"
#include "SystemDescriptors.h"
#include "ValueKinds.h"

namespace Corvane {
namespace {

struct GainTextCase
{
    int32_t value;
    const char* text;
};

class GainTexts : public ::testing::TestWithParam<GainTextCase>
{
};

// The text is the value over ten with one decimal, so -65 reads -6.5, and a positive value gets no
// plus sign. -849 stands next to the bottom to show where -Inf begins.
TEST_P(GainTexts, ShowTenthsOfADecibelAndMinusInfinity)
{
    std::string text;
    VolumeDescriptor.ConvertValueToText(text, IntValue(GetParam().value));
    EXPECT_EQ(text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Values, GainTexts,
                         ::testing::Values(GainTextCase{-850, "-Inf"}, GainTextCase{-849, "-84.9"},
                                           GainTextCase{60, "6.0"}, GainTextCase{0, "0.0"}, GainTextCase{-65, "-6.5"}));

struct GainParseCase
{
    const char* text;
    int32_t value;
};

class GainParsing : public ::testing::TestWithParam<GainParseCase>
{
};

// Blanks around the text and the case of its letters don't matter. A number beyond the range is
// clipped: 99 dB would be 990 tenths and becomes the maximum of 60.
TEST_P(GainParsing, ReadsMinusInfinityInAnyCase)
{
    Value value;
    VolumeDescriptor.ConvertTextToValue(value, GetParam().text);
    EXPECT_EQ(IntOfValue(value), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Texts, GainParsing,
                         ::testing::Values(GainParseCase{"-Inf", -850}, GainParseCase{" -inf ", -850},
                                           GainParseCase{"-INF", -850}, GainParseCase{"-iNf", -850},
                                           GainParseCase{"3.2", 32}, GainParseCase{"-12", -120},
                                           GainParseCase{"99", 60}));

TEST(GainStorage, TheBottomIsStoredAsMinusOneThousand)
{
    Value stored;
    // Storage holds decibels as a float, so 35 becomes 3.5. The bottom is the exception: it goes
    // out as -1000.0 and not as -85.0.
    VolumeDescriptor.ConvertValueToStorage(stored, IntValue(-850));
    EXPECT_EQ(FloatOfValue(stored), -1000.0f);
    VolumeDescriptor.ConvertValueToStorage(stored, IntValue(35));
    EXPECT_EQ(FloatOfValue(stored), 3.5f);
    Value value;
    VolumeDescriptor.ConvertValueFromStorage(value, FloatValue(-1000.0f));
    // -1000.0 dB is -10000 tenths, far below the range, so the value is clipped before it is
    // compared with the minimum.
    VolumeDescriptor.ClipValue(value);
    EXPECT_EQ(IntOfValue(value), -850);
    VolumeDescriptor.ConvertValueFromStorage(value, FloatValue(-6.04f));
    EXPECT_EQ(IntOfValue(value), -60);
}

TEST(GainFactor, TenToTheValueOverTwoHundred)
{
    // At and below the bottom the factor is exactly zero, where the power alone would still give
    // about 0.00006 for -850.
    EXPECT_EQ(MinusInfinityGainDecibelParameterDescriptor::TenthsDbToLinear(-850.0f), 0.0f);
    EXPECT_EQ(MinusInfinityGainDecibelParameterDescriptor::TenthsDbToLinear(-900.0f), 0.0f);
    // exp(v x 0.011512927): the single-precision ln(10) / 200, within 2e-6 of 10^(v/200)
    // down to the bottom of the range.
    for (int32_t value : {60, 0, -60, -200, -849}) {
        const double exact = std::pow(10.0, double(value) / 200.0);
        const float factor = MinusInfinityGainDecibelParameterDescriptor::TenthsDbToLinear(float(value));
        // The tolerances are scaled by the exact factor because at -849 it is only about 0.00006,
        // where a fixed 1e-6 would hide an error of more than one percent. The constant is widened
        // from float, so the reference carries the same rounding as the single-precision one.
        EXPECT_NEAR(factor, std::exp(double(value) * double(0.011512927f)), 1e-6 * exact) << value;
        EXPECT_NEAR(factor, exact, 2e-6 * exact) << value;
    }
    EXPECT_NEAR(MinusInfinityGainDecibelParameterDescriptor::TenthsDbToLinear(60.0f), 1.9953f, 1e-4f);
}

TEST(GainFactor, AnUnmodulatedParameterGivesTheSameFactorOnEveryLane)
{
    IntParameter volume;
    volume.Init("Volume", &VolumeDescriptor, IntValue(-60), 1);
    const float expected = float(std::pow(10.0, -60.0 / 200.0));
    // -60 tenths give 10^-0.3, about 0.501. The null argument leaves the parameter unmodulated, so
    // the single factor and the lanes have to agree.
    EXPECT_NEAR(MinusInfinityGainDecibelParameterDescriptor::GainToLinear(volume, nullptr), expected, 1e-6f);
    for (float lane : MinusInfinityGainDecibelParameterDescriptor::GainToLinearLanes(volume, nullptr))
        EXPECT_NEAR(lane, expected, 1e-6f);
    volume.SetValue(IntValue(-850), kChangeModeDirect);
    EXPECT_EQ(MinusInfinityGainDecibelParameterDescriptor::GainToLinear(volume, nullptr), 0.0f);
}

// value and moved are tenths of a decibel, modulation is a share of the span of 1000 tenths. The
// name becomes part of the test name, so it has to be unique and free of blanks and punctuation.
struct ModulationCase
{
    const char* name;
    int32_t value;
    float modulation;
    float moved;
};

class GainModulation : public ::testing::TestWithParam<ModulationCase>
{
};

TEST_P(GainModulation, MovesBySharesOfTheThousandTenthSpan)
{
    const ModulationCase& c = GetParam();
    EXPECT_FLOAT_EQ(
        MinusInfinityGainDecibelParameterDescriptor::ApplyModulation(VolumeDescriptor, c.value, c.modulation), c.moved);
}

INSTANTIATE_TEST_SUITE_P(Cases, GainModulation,
                         ::testing::Values(ModulationCase{"SilentLiftedFromMinusHundredDb", -850, 0.5f, -500.0f},
                                           ModulationCase{"SilentLoweredStaysSilent", -850, -0.5f, -850.0f},
                                           ModulationCase{"HeldToTheTop", 0, 0.5f, 60.0f},
                                           ModulationCase{"HeldToTheBottom", -300, -0.9f, -850.0f},
                                           ModulationCase{"InsideTheRange", -200, 0.1f, -100.0f}),
                         [](const ::testing::TestParamInfo<ModulationCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(GainDescriptors, TheIntensitySpanIsAThousandTenths)
{
    // Asserted, not expected, because the cast and the calls below need an intensity descriptor.
    ASSERT_TRUE(VolumeDescriptor.CanModulate());
    auto* intensity =
        static_cast<ModulationIntensityParameterDescriptor*>(VolumeDescriptor.GetModulationIntensityDescriptor());
    // The span is wider than the 910 tenths between -850 and 60, in step with the count from -1000
    // in the modulation cases.
    EXPECT_EQ(intensity->GetSpan(), 1000);
    EXPECT_EQ(intensity->GetID(), VolumeDescriptor.GetID() + 1) << "the intensity comes right after its descriptor";
    EXPECT_STREQ(intensity->GetName(), "Volume Modulation Intensity");
    std::string text;
    intensity->ConvertValueToText(text, IntValue(25));
    EXPECT_EQ(text, "+2.5");
    EXPECT_FALSE(ProgramVolumeDescriptor.CanModulate());
    EXPECT_TRUE(ProgramVolumeDescriptor.IsRealTimeParameter());
    EXPECT_EQ(VolumeDescriptor.GetUnitText(), "dB");
}

struct TaperCase
{
    const MinusInfinityGainDecibelParameterDescriptor* descriptor;
    std::vector<std::pair<float, int32_t>> points;
};

class GainTapers : public ::testing::TestWithParam<TaperCase>
{
};

TEST_P(GainTapers, BreakAtMinusFortyAndMinusSixDecibels)
{
    // The cast gives null for a taper of another kind. The size is asserted before the loop as
    // well, since the loop indexes both lists by the same counter.
    const auto* taper =
        dynamic_cast<const PiecewiseLinearParameterControlTaper*>(GetParam().descriptor->GetControlTaper());
    ASSERT_NE(taper, nullptr);
    const auto& points = taper->GetBreakPoints();
    ASSERT_EQ(points.size(), GetParam().points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_FLOAT_EQ(points[i].position, GetParam().points[i].first) << i;
        EXPECT_EQ(IntOfValue(points[i].value), GetParam().points[i].second) << i;
    }
}

// The curves share the breaks at -400 and -60 and differ in where -60 sits: a top of 60 gives the
// last quarter of the travel to 120 tenths, a top of 0 gives the last 0.15 to 60 tenths.
INSTANTIATE_TEST_SUITE_P(
    Tops, GainTapers,
    ::testing::Values(TaperCase{&ProgramVolumeDescriptor, {{0.0f, -850}, {0.15f, -400}, {0.85f, -60}, {1.0f, 0}}},
                      TaperCase{&VolumeDescriptor, {{0.0f, -850}, {0.15f, -400}, {0.75f, -60}, {1.0f, 60}}}));

TEST(FrequencyDescriptors, TheMidFrequencyTaperIsExponential)
{
    const auto* taper = dynamic_cast<const PiecewiseLinearParameterControlTaper*>(
        ThreeBandEQMidFrequencyModulatableDescriptor.GetControlTaper());
    ASSERT_NE(taper, nullptr);
    // These are exact integers, slightly above 100 x 100^p, which gives about 316, 1000 and 3162
    // at the inner positions. A check against that formula would need a tolerance.
    const int32_t expected[] = {100, 318, 1004, 3169, 10000};
    const float positions[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    ASSERT_EQ(taper->GetBreakPoints().size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(taper->GetBreakPoints()[i].position, positions[i]);
        EXPECT_EQ(IntOfValue(taper->GetBreakPoints()[i].value), expected[i]) << i;
    }
    EXPECT_EQ(ThreeBandEQMidFrequencyModulatableDescriptor.GetUnitText(), "Hz");
}

// The catalogue rows: range, unit, modulation, real-time and one shown value each.
using CatalogueCase = Testing::CatalogueRow;

// The rows run as suite Rows/Catalogue, so the plain tests of suite Catalogue further down can use
// another fixture class without a clash.
class Catalogue : public ::testing::TestWithParam<CatalogueCase>
{
};

TEST_P(Catalogue, RowsAsListed)
{
    Testing::ExpectRowAsListed(GetParam(), false);
}

// Each row gives name, descriptor, minimum, maximum, whether it can modulate, whether it is
// real-time, then a value with its text and unit. Names need not be unique: the two mid frequency
// rows differ in the modulation column. The same number can read differently, as 60 is +6.0 for
// Trim and 6.0 for Volume. QMT Hold Time has two rows because 3 reads 1.5 sec while 1, under a
// second, reads 500 msec.
INSTANTIATE_TEST_SUITE_P(
    Rows, Catalogue,
    ::testing::Values(
        CatalogueCase{"3 Band EQ Mid Freq", &ThreeBandEQMidFrequencyModulatableDescriptor, 100, 10000, true, true, 440,
                      "440", "Hz"},
        CatalogueCase{"3 Band EQ Mid Freq", &ThreeBandEQMidFrequencyDescriptor, 100, 10000, false, true, 440, "440",
                      "Hz"},
        CatalogueCase{"EQ Trim Major Range", &EQTrimMajorRangeDescriptor, -850, 0, true, true, -850, "-Inf", "dB"},
        CatalogueCase{"EQ Q Major Range", &EQQMajorRangeDescriptor, 5, 100, true, true, 7, "0.7", ""},
        CatalogueCase{"EQ Gain Major Range", &EQGainMajorRangeDescriptor, -180, 180, true, true, 35, "+3.5", "dB"},
        CatalogueCase{"EQ Major Frequency", &EQMajorFrequencyDescriptor, 20, 20000, true, true, 20, "20", "Hz"},
        CatalogueCase{"EQ Trim Major Range Non-Mod", &EQTrimMajorRangeNonModDescriptor, -850, 0, false, true, -10,
                      "-1.0", "dB"},
        CatalogueCase{"EQ Q Major Range Non-Mod", &EQQMajorRangeNonModDescriptor, 5, 100, false, true, 100, "10.0", ""},
        CatalogueCase{"EQ Gain Major Range Non-Mod", &EQGainMajorRangeNonModDescriptor, -180, 180, false, true, -180,
                      "-18.0", "dB"},
        CatalogueCase{"EQ Major Frequency Non-Mod", &EQMajorFrequencyNonModDescriptor, 20, 20000, false, true, 20000,
                      "20000", "Hz"},
        CatalogueCase{"Vyl Keybed Size", &KeybedSizeDescriptor, 0, 2, true, false, 2, "97 Keys", ""},
        CatalogueCase{"Vyl Output Select", &OutputSelectDescriptor, 0, 3, false, false, 3, "L + R", ""},
        CatalogueCase{"Trim", &TrimDescriptor, -480, 60, true, true, 60, "+6.0", "dB"},
        CatalogueCase{"Volume Decibel", &VolumeDecibelDescriptor, -850, 0, true, true, -850, "-Inf", "dB"},
        CatalogueCase{"Volume", &VolumeDescriptor, -850, 60, true, true, 60, "6.0", "dB"},
        CatalogueCase{"Track Volume", &TrackVolumeDescriptor, -850, 60, true, true, -60, "-6.0", "dB"},
        CatalogueCase{"Program Volume", &ProgramVolumeDescriptor, -850, 0, false, true, 0, "0.0", "dB"},
        CatalogueCase{"PanOutput Level", &PanOutputLevelDescriptor, -850, 0, true, true, -850, "-Inf", "dB"},
        CatalogueCase{"Test Signal Generator Level", &TestSignalGeneratorLevelDescriptor, -850, 0, true, true, -30,
                      "-3.0", "dB"},
        CatalogueCase{"QMT Hold Time", &QmtHoldTimeDescriptor, 0, 120, false, false, 3, "1.5 sec", ""},
        CatalogueCase{"QMT Hold Time", &QmtHoldTimeDescriptor, 0, 120, false, false, 1, "500 msec", ""},
        CatalogueCase{"Last Damper Note", &LastDamperNoteDescriptor, 83, 108, false, false, 83, "B5", ""},
        CatalogueCase{"MS Velocity Fade State Range", &MSVelocityFadeStateRangeDescriptor, 0, 254, false, false, 254,
                      "254", ""},
        CatalogueCase{"MS Velocity Fade Range", &MSVelocityFadeRangeDescriptor, 0, 126, false, false, 126, "126", ""},
        CatalogueCase{"Velocity Zone Detune", &VelocityZoneDetuneDescriptor, -100, 100, false, true, 5, "+5",
                      "cents"}));

TEST(Catalogue, TheQmtHoldTimeReadsSecondsAndMilliseconds)
{
    Value value;
    // One step is half a second, so 5 sec is 10 steps and 500 msec is 1. The stored float is in
    // seconds again, 10 steps as 5.0.
    QmtHoldTimeDescriptor.ConvertTextToValue(value, "5 sec");
    EXPECT_EQ(IntOfValue(value), 10);
    QmtHoldTimeDescriptor.ConvertTextToValue(value, "500 msec");
    EXPECT_EQ(IntOfValue(value), 1);
    Value stored;
    QmtHoldTimeDescriptor.ConvertValueToStorage(stored, IntValue(10));
    EXPECT_EQ(FloatOfValue(stored), 5.0f);
}

TEST(Catalogue, StartUpOrderGivesIdsInOrder)
{
    // The order is checked and not the distance, because an intensity descriptor takes an id of
    // its own: the one of VolumeDescriptor has the next id, so TrackVolumeDescriptor is at least
    // two further on.
    EXPECT_LT(EffectTypeDescriptor.GetID(), ThreeBandEQMidFrequencyModulatableDescriptor.GetID());
    EXPECT_LT(ThreeBandEQMidFrequencyModulatableDescriptor.GetID(), ThreeBandEQMidFrequencyDescriptor.GetID());
    EXPECT_LT(KeybedSizeDescriptor.GetID(), OutputSelectDescriptor.GetID());
    EXPECT_LT(OutputSelectDescriptor.GetID(), TrimDescriptor.GetID());
    EXPECT_LT(TrimDescriptor.GetID(), VolumeDecibelDescriptor.GetID());
    EXPECT_LT(VolumeDescriptor.GetID(), TrackVolumeDescriptor.GetID());
}

} // namespace
} // namespace Corvane
