// The static descriptors of performances and tracks: range, texts, modulation, real-time
// and stored form of each row, the track type's stored codes, and their start-up order.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "DescriptorCatalogueRow.h"
#include "PerformanceDescriptors.h"
#include "ValueKinds.h"

namespace Corvane {
namespace {

using Row = Testing::CatalogueRow;

// Carries no state. The plain tests below use the same suite name but not this fixture; the
// instantiated suite is registered with the prefix "Rows/", which keeps the two apart.
class PerformanceCatalogue : public ::testing::TestWithParam<Row>
{
};

TEST_P(PerformanceCatalogue, RowsAsListed)
{
    Testing::ExpectRowAsListed(GetParam(), true);
}

// The flags are modulatable first, then real-time, so random pitch with false, true is real-time
// but cannot be modulated. In the signed ranges a positive value is shown with a plus, while 0
// stays bare.
INSTANTIATE_TEST_SUITE_P(
    Rows, PerformanceCatalogue,
    ::testing::Values(
        Row{"Keyboard Octave Shift", &KeyboardOctaveShiftDescriptor, -2, 2, false, false, 2, "+2", ""},
        Row{"Keyboard Octave Shift", &KeyboardOctaveShiftDescriptor, -2, 2, false, false, -1, "-1", ""},
        Row{"Keyboard Transpose", &KeyboardTransposeDescriptor, -12, 12, false, false, 7, "+7", ""},
        Row{"Keyboard Transpose", &KeyboardTransposeDescriptor, -12, 12, false, false, 0, "0", ""},
        Row{"Performance Random Pitch", &PerformanceRandomPitchDescriptor, 0, 500, false, true, 125, "12.5", "cents"},
        Row{"Key Fade Range", &TrackKeyFadeRangeDescriptor, 0, 127, false, false, 127, "127", ""},
        Row{"Velocity Fade Range", &TrackVelocityFadeRangeDescriptor, 0, 126, false, false, 126, "126", ""},
        Row{"Track Type", &TrackTypeDescriptor, 0, 3, false, false, 3, "Aux", ""},
        Row{"Track Type", &TrackTypeDescriptor, 0, 3, false, false, 0, "Off", ""}));

TEST(PerformanceCatalogue, RandomPitchStoresCentsAsAFloat)
{
    Value stored;
    PerformanceRandomPitchDescriptor.ConvertValueToStorage(stored, IntValue(125));
    EXPECT_FLOAT_EQ(FloatOfValue(stored), 12.5f);
    Value read;
    // 49.96 cents x 10 is 499.6 tenths, which must round to 500. Truncating would give 499.
    PerformanceRandomPitchDescriptor.ConvertValueFromStorage(read, FloatValue(49.96f));
    EXPECT_EQ(IntOfValue(read), 500) << "the nearest tenth";
}

TEST(PerformanceCatalogue, TrackTypesStoreTheTrackMessagesMemberNumbers)
{
    const char* const names[] = {"Off", "Instrument", "Audio", "Aux"};
    // The codes have gaps, so index and code must not be mixed up: index 2, "Audio", is stored as
    // 12.
    const int32_t codes[] = {0, 10, 12, 13};
    for (int32_t type = 0; type < 4; ++type) {
        std::string text;
        TrackTypeDescriptor.ConvertValueToText(text, IntValue(type));
        EXPECT_EQ(text, names[type]);
        Value stored;
        TrackTypeDescriptor.ConvertValueToStorage(stored, IntValue(type));
        EXPECT_EQ(IntOfValue(stored), codes[type]) << names[type];
        Value read;
        // Starts from the listed code rather than the stored value, so each direction is checked
        // alone.
        TrackTypeDescriptor.ConvertValueFromStorage(read, IntValue(codes[type]));
        EXPECT_EQ(IntOfValue(read), type) << names[type];
    }
    // 1 is a valid index but not a code, so passing it through unchanged would wrongly give
    // "Instrument". 11 falls in the gap between codes, 14 lies just past the last and -1 is
    // negative.
    for (const int32_t unknown : {1, 11, 14, -1}) {
        Value read;
        TrackTypeDescriptor.ConvertValueFromStorage(read, IntValue(unknown));
        EXPECT_EQ(IntOfValue(read), 0) << unknown << " reads back as Off";
    }
}

TEST(PerformanceCatalogue, StartUpOrderGivesIdsInOrder)
{
    // A selection in start-up order, not the full catalogue, so the ids between neighbours may be
    // skipped.
    const ParameterDescriptor* const order[] = {&KeyboardOctaveShiftDescriptor,
                                                &KeyboardTransposeDescriptor,
                                                &PerformanceRandomPitchDescriptor,
                                                &VolumeDescriptor,
                                                &TrackKeyFadeRangeDescriptor,
                                                &TrackVelocityFadeRangeDescriptor,
                                                &TrackVolumeDescriptor,
                                                &TrackTypeDescriptor,
                                                &ProgramVolumeDescriptor,
                                                &PanOutputLevelDescriptor,
                                                &PatchVoiceTypeDescriptor};
    // Starts at 1 because each descriptor is compared with the one before it.
    for (size_t i = 1; i < std::size(order); ++i)
        EXPECT_LT(order[i - 1]->GetID(), order[i]->GetID()) << order[i]->GetName();
}

} // namespace
} // namespace Corvane
