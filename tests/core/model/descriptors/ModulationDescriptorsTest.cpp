// The static descriptors of modulation: range, texts, modulation, real-time and stored form
// of the macro, effect LFO, XY physics, vector envelope and layer rotation rows, the
// control tapers of the effect LFO frequency and the lag time, and the start-up order of
// the whole catalogue.
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DescriptorCatalogueRow.h"
#include "ModulationDescriptors.h"
#include "ValueKinds.h"

namespace Corvane {
namespace {

using Row = Testing::CatalogueRow;

// Test names from the descriptor's name and the row's place, in letters and digits only.
std::string NameOfRow(const char* descriptorName, size_t index)
{
    // Parameterised test names may hold only letters, digits and underscores, so spaces, dashes
    // and other marks are dropped. "Non-mod Position" at index 5 becomes "NonmodPosition_5".
    std::string name;
    // The cast to unsigned char matters because isalnum is undefined for a negative char other
    // than EOF.
    for (const char* c = descriptorName; *c != 0; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
    // The index keeps names unique within an instantiation, which GoogleTest requires. "Loop Type"
    // is listed twice and gives LoopType_13 and LoopType_14.
    return name + "_" + std::to_string(index);
}

// Holds no state: the row arrives through GetParam(), so each row runs and fails as a test of its
// own.
class ModulationCatalogue : public ::testing::TestWithParam<Row>
{
};

TEST_P(ModulationCatalogue, RowsAsListed)
{
    Testing::ExpectRowAsListed(GetParam(), true);
}

// The two flags in a row are modulatable first, then real-time, the reverse of the columns in
// StaticDescriptorCataloguesTest. The lag time shows the difference with true, false: it can be
// modulated but is not a real-time parameter. Its unit is empty because the text carries its own,
// 250 giving "250 msec" and 1500 giving "1.5 sec". Rows that share a descriptor must repeat the
// same range and flags and differ only in the sample value and its text.
INSTANTIATE_TEST_SUITE_P(
    Rows, ModulationCatalogue,
    ::testing::Values(
        Row{"Assignable Macro Type", &AssignableMacroTypeDescriptor, 0, 3, false, false, 1, "Continuous (+)", ""},
        Row{"Assignable Macro Type", &AssignableMacroTypeDescriptor, 0, 3, false, false, 3, "Switch (0/+)", ""},
        Row{"Common Effect Lfo Frequency", &CommonEffectLfoFrequencyDescriptor, 20, 20000, true, true, 440, "0.440",
            "Hz"},
        Row{"Common Effect Lfo Frequency", &CommonEffectLfoFrequencyDescriptor, 20, 20000, true, true, 20000, "20.000",
            "Hz"},
        Row{"Position", &PhysicsPositionDescriptor, 0, 100, true, true, 37, "37", ""},
        Row{"Non-mod Position", &PhysicsNonModPositionDescriptor, 0, 100, false, false, 100, "100", ""},
        Row{"Time", &PhysicsTimeDescriptor, 0, 100, true, true, 25, "0.25", ""},
        Row{"Degrees", &PhysicsDegreesDescriptor, 0, 360, false, false, 270, "270", ""},
        Row{"Gravity Contour", &GravityContourDescriptor, 0, 3, false, false, 0, "Gravity", ""},
        Row{"Gravity Contour", &GravityContourDescriptor, 0, 3, false, false, 3, "Steep", ""},
        Row{"Tumbra Physics Lag Time", &TumbraPhysicsLagTimeDescriptor, 0, 10000, true, false, 1500, "1.5 sec", ""},
        Row{"Tumbra Physics Lag Time", &TumbraPhysicsLagTimeDescriptor, 0, 10000, true, false, 250, "250 msec", ""},
        Row{"Volume Mode", &ClassicVEGVolumeModeDescriptor, 0, 1, false, false, 1, "Smooth", ""},
        Row{"Loop Type", &ClassicVEGLoopTypeDescriptor, 0, 4, false, false, 1, "1->3", ""},
        Row{"Loop Type", &ClassicVEGLoopTypeDescriptor, 0, 4, false, false, 3, "0<->3", ""},
        Row{"Loop Repeat", &LoopRepeatDescriptor, 0, 127, true, false, 0, "Off", ""},
        Row{"Loop Repeat", &LoopRepeatDescriptor, 0, 127, true, false, 127, "Inf", ""},
        Row{"Layer Rotate Direction", &LayerRotateDirectionDescriptor, 0, 3, false, false, 2, "Forward/Backward", ""},
        Row{"Layer Rotate Direction", &LayerRotateDirectionDescriptor, 0, 3, false, false, 3, "Random", ""},
        Row{"Layer Rotate Layers Per Note", &LayerRotateLayersPerNoteDescriptor, 1, 3, false, false, 2, "2", ""},
        Row{"VEG Output Select", &VEGOutputSelectDescriptor, 0, 4, false, false, 1, "X-", ""},
        Row{"VEG Output Select", &VEGOutputSelectDescriptor, 0, 4, false, false, 4, "Off", ""}),
    [](const ::testing::TestParamInfo<Row>& info) { return NameOfRow(info.param.name, info.index); });

// A choice list's stored code of each index, and the index every unknown code reads back as.
struct CodeRow
{
    const ParameterDescriptor* descriptor;
    // Position is the index and content is the stored code, so the length must be the descriptor's
    // maximum plus one.
    std::vector<int32_t> codes;
    // Zero for most lists, but 4 for the VEG output, whose fallback is its last entry, "Off".
    int32_t unknownIndex;
};

class ModulationChoiceCodes : public ::testing::TestWithParam<CodeRow>
{
};

// Checks both directions of the mapping for each index, then the fallback. For the macro type,
// index 1 must store 3 and a stored 3 must read back as 1.
TEST_P(ModulationChoiceCodes, EachIndexStoresItsCodeAndUnknownCodesReadAsListed)
{
    const CodeRow& row = GetParam();
    // The parameter is a struct with a bare pointer, so the trace is what puts a readable
    // descriptor name into a failure message.
    SCOPED_TRACE(row.descriptor->GetName());
    EXPECT_EQ(row.descriptor->GetParameterType(), ParameterDescriptor::kStringList);
    // An assertion rather than an expectation: the loop below takes its bounds from the code list,
    // so a list of the wrong length would test missing indices or skip real ones.
    ASSERT_EQ(row.descriptor->GetMaximumInt() + 1, int32_t(row.codes.size()));
    for (int32_t index = 0; index < int32_t(row.codes.size()); ++index) {
        Value stored;
        row.descriptor->ConvertValueToStorage(stored, IntValue(index));
        EXPECT_EQ(IntOfValue(stored), row.codes[size_t(index)]) << "index " << index;
        Value read;
        // Reads the listed code, not the value just stored, so a fault in storing cannot hide or
        // cause a fault in reading.
        row.descriptor->ConvertValueFromStorage(read, IntValue(row.codes[size_t(index)]));
        EXPECT_EQ(IntOfValue(read), index) << "code " << row.codes[size_t(index)];
    }
    // No list here holds a code as large as its length, nor 7, nor a negative one.
    for (const int32_t unknown : {-1, int32_t(row.codes.size()), 7}) {
        Value read;
        // For the VEG output the three inputs are -1, 5 and 7, and each must read back as index 4.
        row.descriptor->ConvertValueFromStorage(read, IntValue(unknown));
        EXPECT_EQ(IntOfValue(read), row.unknownIndex) << "unknown code " << unknown;
    }
}

// Two lists store codes that differ from their indices. The macro type reverses its last three,
// and the VEG output shifts by one so that index 4 stores 0. The others store the index itself,
// but still need the fallback check.
INSTANTIATE_TEST_SUITE_P(Lists, ModulationChoiceCodes,
                         ::testing::Values(CodeRow{&AssignableMacroTypeDescriptor, {0, 3, 2, 1}, 0},
                                           CodeRow{&GravityContourDescriptor, {0, 1, 2, 3}, 0},
                                           CodeRow{&ClassicVEGVolumeModeDescriptor, {0, 1}, 0},
                                           CodeRow{&ClassicVEGLoopTypeDescriptor, {0, 1, 2, 3, 4}, 0},
                                           CodeRow{&LayerRotateDirectionDescriptor, {0, 1, 2, 3}, 0},
                                           CodeRow{&VEGOutputSelectDescriptor, {1, 2, 3, 4, 0}, 4}),
                         [](const ::testing::TestParamInfo<CodeRow>& info) {
                             // CodeRow has no name field, so the test name is taken from the
                             // descriptor itself.
                             return NameOfRow(info.param.descriptor->GetName(), info.index);
                         });

// Covers the two stored forms of numeric descriptors, a scaled float and a plain integer, with the
// divisor of each case choosing the branch.
TEST(ModulationCatalogueStorage, NumbersStoreAsListed)
{
    // Floats of value / divisor read back as the nearest integer; "as is" keeps the integer.
    struct Case
    {
        const ParameterDescriptor* descriptor;
        int32_t value;
        // Steps per stored unit: 440 with 1000 must store 0.44.
        float divisor; // 0: stored as is
        // Lies off the step grid on purpose, so that reading it back shows rounding. Unused when
        // the divisor is 0.
        float storedBack;
        // The step expected from storedBack, which need not equal value: the lag time stores 1500
        // but reads 0.2504 as 250.
        int32_t readBack;
    };
    // The samples round in both directions. 0.3749 x 100 is 37.49 and gives 37, while 0.996 x 100
    // is 99.6 and gives 100. Truncation would give 99 there, 24 for 0.2451 and 269 for 269.6.
    const Case cases[] = {
        {&CommonEffectLfoFrequencyDescriptor, 440, 1000.0f, 0.4404f, 440},
        {&PhysicsPositionDescriptor, 37, 100.0f, 0.3749f, 37},
        {&PhysicsNonModPositionDescriptor, 100, 100.0f, 0.996f, 100},
        {&PhysicsTimeDescriptor, 25, 100.0f, 0.2451f, 25},
        {&PhysicsDegreesDescriptor, 270, 1.0f, 269.6f, 270},
        {&TumbraPhysicsLagTimeDescriptor, 1500, 1000.0f, 0.2504f, 250},
        {&LoopRepeatDescriptor, 127, 0.0f, 0.0f, 0},
        {&LayerRotateLayersPerNoteDescriptor, 3, 0.0f, 0.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.descriptor->GetName());
        EXPECT_EQ(c.descriptor->GetParameterType(), ParameterDescriptor::kNumericInt);
        Value stored;
        c.descriptor->ConvertValueToStorage(stored, IntValue(c.value));
        Value read;
        // Comparing a float with == is exact here because the divisor is a literal copied from the
        // table, never a computed number.
        if (c.divisor == 0.0f) {
            // The tag is asserted before the integer is read. A failure leaves the whole test, so
            // the cases after it do not run.
            ASSERT_EQ(stored.GetTag(), Value::kInt);
            EXPECT_EQ(IntOfValue(stored), c.value);
            c.descriptor->ConvertValueFromStorage(read, stored);
            EXPECT_EQ(IntOfValue(read), c.value);
            continue;
        }
        ASSERT_EQ(stored.GetTag(), Value::kFloat);
        // Allows a few units in the last place, since value / divisor is rarely exact in binary.
        EXPECT_FLOAT_EQ(FloatOfValue(stored), float(c.value) / c.divisor);
        c.descriptor->ConvertValueFromStorage(read, FloatValue(c.storedBack));
        EXPECT_EQ(IntOfValue(read), c.readBack) << "the nearest step of " << c.storedBack;
    }
}

// Recomputes the curve in double precision and compares it with the descriptor's own conversion at
// five control positions.
TEST(ModulationCatalogueTapers, EffectLfoFrequencyAndLagTimeBendExponentially)
{
    // Exponential in (shown + 1) between the bottom a and top b: at travel k the value is
    // ((a + 1) x ((b + 1) / (a + 1))^k - 1) in shown units.
    struct Case
    {
        const ParameterDescriptor* descriptor;
        // Bottom and top are in shown units, and steps is how many parameter values make one such
        // unit: 0.02 Hz x 1000 is the minimum value 20.
        double bottom, top, steps;
    };
    // The lag time starts at 0, which a plain exponential could not do. Adding 1 to both ends
    // keeps the ratio finite, here 11 / 1.
    const Case cases[] = {{&CommonEffectLfoFrequencyDescriptor, 0.02, 20.0, 1000.0},
                          {&TumbraPhysicsLagTimeDescriptor, 0.0, 10.0, 1000.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.descriptor->GetName());
        ASSERT_NE(c.descriptor->GetControlTaper(), nullptr);
        // Halfway along, the lag time is the square root of 11 minus 1, about 2.317 seconds, so
        // roughly 2317 rather than the 5000 of a straight line. These positions are exact in
        // binary, so the cast to float loses nothing.
        for (const double k : {0.0, 0.25, 0.5, 0.75, 1.0}) {
            const double shown = (c.bottom + 1.0) * std::pow((c.top + 1.0) / (c.bottom + 1.0), k) - 1.0;
            Value value;
            c.descriptor->ControlPositionToValue(value, float(k), false, 1.0f);
            // One step of tolerance absorbs the rounding to an integer value and the float
            // arithmetic.
            EXPECT_NEAR(IntOfValue(value), shown * c.steps, 1.0) << "travel " << k;
        }
    }
}

TEST(ModulationCatalogueOrder, TheCatalogueHoldsTheRowsInStartUpOrder)
{
    // Position is significant: entry i is compared with row i of the catalogue, so a new
    // descriptor must be inserted at its start-up place.
    const char* const names[] = {"Common Modulator Type",
                                 "Assignable Macro Type",
                                 "Common Effect Lfo Frequency",
                                 "Position",
                                 "Non-mod Position",
                                 "Time",
                                 "Degrees",
                                 "Gravity Contour",
                                 "Tumbra Physics Lag Time",
                                 "Volume Mode",
                                 "Loop Type",
                                 "Loop Repeat",
                                 "Layer Rotate Direction",
                                 "Layer Rotate Layers Per Note",
                                 "LFO Waveform",
                                 "LFO Shape Mode",
                                 "LFO Sync Notes Mode",
                                 "LFO Shape",
                                 "LFO Offset",
                                 "Phase",
                                 "Analog ADSR Time",
                                 "EG Start From",
                                 "Analog ADSR Attack Overshoot",
                                 "KeyTrack Slope",
                                 "NumberGenerator Value",
                                 "Voice Modulator Type",
                                 "VEG Output Select",
                                 "EG Curve Integer",
                                 "EG Curve Tenths",
                                 "EG Level Unipolar Extended",
                                 "EG Level Bipolar",
                                 "Modulation Process Type",
                                 "Modulation Process Gate Output Mode",
                                 "Modulation Process Gate Control Source Mode",
                                 "Modulation Process Offset Level",
                                 "Modulation Process Offset Offset",
                                 "Modulation Process Scale Amount",
                                 "Modulation Process Shape Mode",
                                 "Modulation Process Sum Amount",
                                 "Modulation Process Quantize Steps"};
    // Must stop the test on a mismatch, because the loop runs to the catalogue's count and would
    // otherwise read past the end of names.
    ASSERT_EQ(kNumModulationDescriptors, int(std::size(names)));
    for (int i = 0; i < kNumModulationDescriptors; ++i) {
        const ServerParameterDescriptor* descriptor = kModulationDescriptors[i].descriptor;
        EXPECT_STREQ(descriptor->GetName(), names[i]) << "row " << i;
        if (i > 0) {
            // Ids need only rise, not be consecutive, since a modulatable descriptor's intensity
            // descriptor takes an id in between.
            EXPECT_LT(kModulationDescriptors[i - 1].descriptor->GetID(), descriptor->GetID())
                << descriptor->GetName() << " is built after the row before it";
        }
    }
}

} // namespace
} // namespace Corvane
