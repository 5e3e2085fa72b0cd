// The descriptors of the voice pitch: range, texts, modulation span, stored form and the
// tune control's break points.
#include <string>

#include <gtest/gtest.h>

#include "DescriptorCatalogueRow.h"
#include "PerformanceDescriptors.h"
#include "ValueKinds.h"

namespace Corvane {
namespace {

using Row = Testing::CatalogueRow;

class PitchCatalogue : public ::testing::TestWithParam<Row>
{
};

// Runs once for each row below. These runs are registered under the prefix "Rows/", so the plain
// tests that also use the name PitchCatalogue form a separate suite and get no row.
TEST_P(PitchCatalogue, RowsAsListed)
{
    Testing::ExpectRowAsListed(GetParam(), true);
}

// Slope and tune appear twice, to check a text of either sign. Both show the value divided by 100
// with two decimals; -5 becomes "-0.05", which must keep its minus although the whole part is 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, PitchCatalogue,
    ::testing::Values(
        Row{"Pitch Slope", &PitchSlopeDescriptor, -100, 200, true, true, 100, "+1.00", ""},
        Row{"Pitch Slope", &PitchSlopeDescriptor, -100, 200, true, true, -50, "-0.50", ""},
        Row{"Pitch Bend Range", &PitchBendRangeDescriptor, -60, 60, false, false, 12, "+12", "semitones"},
        Row{"Pitch Octave", &PitchOctaveDescriptor, -2, 2, true, false, 2, "+2", "octaves"},
        Row{"Pitch Transpose", &PitchModTransposeDescriptor, -12, 12, true, false, -7, "-7", "semitones"},
        Row{"Pitch Mod Tune", &PitchModTuneDescriptor, -1200, 1200, true, true, 1200, "+12.00", "semitones"},
        Row{"Pitch Mod Tune", &PitchModTuneDescriptor, -1200, 1200, true, true, -5, "-0.05", "semitones"}));

TEST(PitchCatalogue, StoredForms)
{
    // Text and stored form scale separately. Slope divides by 100 in both, 150 giving 1.5, but
    // tune shows semitones and stores its cents undivided as a float. The bend range stays an
    // integer.
    Value stored;
    PitchSlopeDescriptor.ConvertValueToStorage(stored, IntValue(150));
    EXPECT_FLOAT_EQ(FloatOfValue(stored), 1.5f) << "slope stored as the factor";
    PitchModTuneDescriptor.ConvertValueToStorage(stored, IntValue(-350));
    EXPECT_FLOAT_EQ(FloatOfValue(stored), -350.0f) << "tune stored in cents";
    PitchBendRangeDescriptor.ConvertValueToStorage(stored, IntValue(-5));
    EXPECT_EQ(IntOfValue(stored), -5);
}

TEST(PitchCatalogue, TuneModulationsSpanSixOctavesEitherWay)
{
    auto* intensity = dynamic_cast<ModulationIntensityParameterDescriptor*>(
        PitchModTuneDescriptor.GetModulationIntensityDescriptor());
    ASSERT_NE(intensity, nullptr);
    // 7200 cents are 72 semitones, or six octaves, and the intensity limits are twice that. The
    // normalized ends are still -1 and 1, so they do not come from dividing the target's 1200 by
    // this span.
    EXPECT_EQ(intensity->GetSpan(), 7200);
    EXPECT_EQ(intensity->GetMinimumInt(), -14400);
    EXPECT_EQ(intensity->GetMaximumInt(), 14400);
    EXPECT_FLOAT_EQ(intensity->GetNormalizedMinimum(), -1.0f);
    EXPECT_FLOAT_EQ(intensity->GetNormalizedMaximum(), 1.0f);
    std::string text;
    intensity->ConvertValueToText(text, IntValue(1250));
    EXPECT_EQ(text, "+12.50") << "intensities in semitones";
}

struct TaperPoint
{
    float position;
    int32_t cents;
};

class TuneTaper : public ::testing::TestWithParam<TaperPoint>
{
};

TEST_P(TuneTaper, BreakPointsLieSymmetricallyAroundTheCentre)
{
    // The centre of the travel is the fine part: positions 0.3 to 0.7 cover just 40 cents, while
    // the outer fifth on either side covers 1100.
    const ParameterControlTaper* taper = PitchModTuneDescriptor.GetControlTaper();
    ASSERT_NE(taper, nullptr);
    EXPECT_NEAR(taper->ValueToPosition(IntValue(GetParam().cents)), GetParam().position, 1e-5f);
}

// 0.5 -/+ span / 2; the detents hold the value across their width, so a value's position
// is within its detent.
INSTANTIATE_TEST_SUITE_P(Points, TuneTaper,
                         ::testing::Values(TaperPoint{0.3f, -20}, TaperPoint{0.7f, 20}, TaperPoint{0.2f, -100},
                                           TaperPoint{0.8f, 100}, TaperPoint{0.0f, -1200}, TaperPoint{1.0f, 1200},
                                           TaperPoint{0.5f, 0}));

} // namespace
} // namespace Corvane
