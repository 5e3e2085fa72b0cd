// The arpeggiator's static descriptors: names, ranges, flags and start-up order, their
// value names, and the codes they store with the index that an unknown code reads as.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SequencerDescriptors.h"
#include "ValueKinds.h"

namespace Corvane {
namespace ArpeggiatorDescriptorsTests {
namespace {

// ConvertValueToText fills a string passed by reference, so this wrapper gives the comparisons
// below a plain return value.
std::string Text(const ParameterDescriptor& descriptor, int32_t value)
{
    std::string text;
    descriptor.ConvertValueToText(text, IntValue(value));
    return text;
}

// Gives the code that an index is written as. IntOfValue reads the result, so this suits
// descriptors that store whole codes; float storage is checked separately with FloatOfValue.
int32_t StoredInt(const ParameterDescriptor& descriptor, int32_t value)
{
    Value stored;
    descriptor.ConvertValueToStorage(stored, IntValue(value));
    return IntOfValue(stored);
}

// The reverse of StoredInt, but it takes a ready Value, so a test can also hand in a float or a
// code that no index stores.
int32_t FromStored(const ParameterDescriptor& descriptor, const Value& stored)
{
    Value value;
    descriptor.ConvertValueFromStorage(value, stored);
    return IntOfValue(value);
}

TEST(ArpeggiatorDescriptorsTest, CatalogueEntriesHaveTheirRangesFlagsAndStartUpOrder)
{
    struct Entry
    {
        const ParameterDescriptor* descriptor;
        const char* name;
        int32_t minimum, maximum;
        bool realTime, modulatable;
    };
    // The order of the rows is part of the test: the loop below expects rising IDs, so a new
    // descriptor must be entered where it is constructed, not at the end.
    const Entry entries[] = {
        {&ArpeggiatorTypeDescriptor, "Arpeggiator Type", 0, 1, false, false},
        {&ArpOctaveDescriptor, "Arp Octave", 0, 3, false, false},
        {&ArpResolutionDescriptor, "Arp Resolution", 0, 7, false, true},
        {&ArpTypeDescriptor, "Arp Type", 0, 3, false, false},
        {&ArpOctaveMotionDescriptor, "Arp Octave Motion", 0, 3, false, false},
        {&ArpStepsPerBeatDescriptor, "Arp Steps Per Beat", 0, 2, false, false},
        {&ArpToneModeDescriptor, "Arp Tone Mode", 0, 1, false, false},
        {&ArpFixedMotionDescriptor, "Arp Fixed Motion", 0, 1, false, false},
        {&ArpModeDescriptor, "Arp Mode", 0, 4, false, false},
        {&ArpLengthDescriptor, "Arp Length", 1, 64, true, true},
        {&ArpVelocityDescriptor, "Arp Velocity", 0, 127, true, true},
        {&ArpVelocityNonModDescriptor, "Arp Velocity Non Mod", 0, 127, true, false},
        {&ArpFlamDescriptor, "Arp Flam", -99, 99, true, false},
        {&ArpStepModDescriptor, "Arp Step Mod", -64, 64, true, true},
        {&ArpStepPitchDescriptor, "Arp Step Pitch", -4800, 4800, true, false},
    };
    // Starting from 0 also requires the first descriptor's ID to be positive.
    int64_t previous = 0;
    for (const Entry& e : entries) {
        EXPECT_EQ(std::string(e.descriptor->GetName()), e.name);
        EXPECT_EQ(e.descriptor->GetMinimumInt(), e.minimum) << e.name;
        EXPECT_EQ(e.descriptor->GetMaximumInt(), e.maximum) << e.name;
        EXPECT_EQ(e.descriptor->IsRealTimeParameter(), e.realTime) << e.name;
        EXPECT_EQ(e.descriptor->CanModulate(), e.modulatable) << e.name;
        EXPECT_GT(e.descriptor->GetID(), previous) << e.name << " is built after the one before it";
        previous = e.descriptor->GetID();
    }
    // The loop orders the entries only among themselves; these three checks place them against
    // descriptors outside the table.
    EXPECT_LT(ArpeggiatorTypeDescriptor.GetID(), SequenceModeDescriptor.GetID()) << "the first of the catalogue";
    EXPECT_GT(ArpOctaveDescriptor.GetID(), StepTypeDescriptor.GetID());
    EXPECT_LT(ArpStepPitchDescriptor.GetID(), MasterDurationDescriptor.GetID());
}

TEST(ArpeggiatorDescriptorsTest, ChoiceNamesInIndexOrder)
{
    struct Case
    {
        const ParameterDescriptor* descriptor;
        std::vector<std::string> names;
    };
    // A name's position is the integer value that must convert to it, so {"x1", "x2", "x4"} means
    // that value 2 reads as "x4".
    const Case cases[] = {
        {&ArpeggiatorTypeDescriptor, {"Off", "Standard"}},
        {&ArpOctaveDescriptor, {"1", "2", "3", "4"}},
        {&ArpResolutionDescriptor,
         {"1/32 triplet", "1/32", "1/16 triplet", "1/16", "1/8 triplet", "1/8", "1/4 triplet", "1/4"}},
        {&ArpTypeDescriptor, {"As Played", "As Played(fill)", "Running up", "Up & Down"}},
        {&ArpOctaveMotionDescriptor, {"Up", "Down", "Both", "Parallel"}},
        {&ArpStepsPerBeatDescriptor, {"x1", "x2", "x4"}},
        {&ArpToneModeDescriptor, {"Normal", "Fixed"}},
        {&ArpFixedMotionDescriptor, {"Trigger As Played", "Trigger All Tones"}},
        {&ArpModeDescriptor, {"Up", "Down", "Alt1", "Alt2", "Random"}},
    };
    // The loop covers the listed names only; that the range ends with the list is left to the
    // range test above.
    for (const Case& c : cases)
        for (size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(Text(*c.descriptor, int32_t(i)), c.names[i]) << c.descriptor->GetName();
}

TEST(ArpeggiatorDescriptorsTest, StoredCodesAndTheIndexOfAnUnknownCode)
{
    struct Case
    {
        const ParameterDescriptor* descriptor;
        std::vector<int32_t> codes;
        // Must be absent from codes, otherwise the fallback is not what gets tested.
        int32_t unknownCode;
        int32_t unknownIndex;
    };
    // Codes need not follow the index. "Standard" is index 1 but stores 10, and the resolutions
    // store 6 for index 0 and 0 for index 7. The unknown resolution code 9 reads as index 5,
    // "1/8", while the other rows fall back to index 0.
    const Case cases[] = {
        {&ArpeggiatorTypeDescriptor, {0, 10}, 11, 0},  {&ArpResolutionDescriptor, {6, 5, 4, 3, 2, 1, 7, 0}, 9, 5},
        {&ArpOctaveDescriptor, {0, 1, 2, 3}, 7, 0},    {&ArpModeDescriptor, {0, 1, 2, 3, 4}, 5, 0},
        {&ArpStepsPerBeatDescriptor, {0, 1, 2}, 3, 0},
    };
    for (const Case& c : cases) {
        for (size_t i = 0; i < c.codes.size(); ++i) {
            // Both directions are checked for each index, because a wrong pair in one conversion
            // would not show in the other.
            EXPECT_EQ(StoredInt(*c.descriptor, int32_t(i)), c.codes[i]) << c.descriptor->GetName() << " " << i;
            EXPECT_EQ(FromStored(*c.descriptor, IntValue(c.codes[i])), int32_t(i)) << c.descriptor->GetName();
        }
        EXPECT_EQ(FromStored(*c.descriptor, IntValue(c.unknownCode)), c.unknownIndex) << c.descriptor->GetName();
    }
}

TEST(ArpeggiatorDescriptorsTest, ValueTextsAndFloatStorage)
{
    EXPECT_EQ(Text(ArpFlamDescriptor, 5), "+5");
    EXPECT_EQ(Text(ArpStepModDescriptor, -12), "-12");
    EXPECT_EQ(Text(ArpVelocityDescriptor, 100), "100");
    // The value counts hundredths of a semitone, so 1250 reads as 12.50 and the range of 4800
    // spans 48 semitones. Positive values carry a sign.
    EXPECT_EQ(Text(ArpStepPitchDescriptor, 1250), "+12.50");
    Value stored;
    ArpVelocityDescriptor.ConvertValueToStorage(stored, IntValue(99));
    // Velocity is an integer in use but is stored as a float, hence FloatOfValue here.
    EXPECT_FLOAT_EQ(FloatOfValue(stored), 99.0f);
    // Reading rounds to the nearest integer: -63.6 becomes -64, where truncation would give -63.
    EXPECT_EQ(FromStored(ArpStepModDescriptor, FloatValue(-63.6f)), -64);
    EXPECT_EQ(ArpStepPitchDescriptor.GetUnitText(), "semitones");
}

} // namespace
} // namespace ArpeggiatorDescriptorsTests
} // namespace Corvane
