// The descriptors of a multisample zone: start offsets that follow the multisample's
// start-offset count, their stored codes, the stereo channel selection and the layer type.

#include "EffectDescriptors.h"
#include "MultiSampleDescriptors.h"
#include "SampleBankBase.h"
#include "ValueKinds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Corvane {
namespace {

// Works through the base class of the descriptors, so one helper serves the start-offset, stereo
// and zone-type tests. The text starts empty, so the result is what this one conversion wrote.
std::string DescriptorText(const ParameterDescriptor& descriptor, const Value& value)
{
    std::string text;
    descriptor.ConvertValueToText(text, value);
    return text;
}

// One half of the round trip, with ValueOfStoredCode as the other. The two are not exact inverses:
// the start-offset codes 3 and 9 both read as 0, and 0 is written back as code 0.
int32_t StoredCodeOf(const ParameterDescriptor& descriptor, int32_t value)
{
    Value stored;
    descriptor.ConvertValueToStorage(stored, IntValue(value));
    return IntOfValue(stored);
}

int32_t ValueOfStoredCode(const ParameterDescriptor& descriptor, int32_t stored)
{
    Value value;
    descriptor.ConvertValueFromStorage(value, IntValue(stored));
    return IntOfValue(value);
}

// Each row holds the answers expected for one count. With 5 start offsets, values 1 to 3 are the
// additional offsets, and 7 and 8 follow them as the 4th and 5th.
struct StartOffsetCase
{
    int startOffsets;
    std::vector<int32_t> valid; // of 0..8
    std::string text7;
    std::string text8;
    // The count less two, held between 0 and 6: 1 gives 0, 5 gives 3, and both 9 and 20 give 6.
    int32_t additionalCount;
};

class StartOffsetValues : public ::testing::TestWithParam<StartOffsetCase>
{
};

// A multisample that answers a start-offset count of its own and has no key zones, whose
// samples could tell another.
class CountedMultiSample : public MultiSampleBase
{
public:
    explicit CountedMultiSample(uint8_t count) : MultiSampleBase(nullptr, 0), count(count) {}
    std::string GetName() const override { return "Counted"; }
    std::string GetAuthor() const override { return ""; }
    int GetNumKeyZones() const override { return 0; }
    MultiSampleKeyZoneBase* GetKeyZone(int) override { return nullptr; }
    bool IsAvailable() const override { return true; }
    uint8_t GetStartOffsetCount() override { return count; }

private:
    uint8_t count;
};

// Fills one descriptor from the bare number and another from a multisample that answers the same
// number, then holds both to one set of expectations, so the two update paths cannot drift apart.
TEST_P(StartOffsetValues, FollowTheStartOffsetCount)
{
    const StartOffsetCase& c = GetParam();
    StartOffsetParameterDescriptor fromCount;
    fromCount.UpdateFromStartOffsetCount(c.startOffsets);
    CountedMultiSample multiSample(uint8_t(c.startOffsets));
    StartOffsetParameterDescriptor fromMultiSample;
    fromMultiSample.UpdateFromMultiSample(&multiSample);
    for (const StartOffsetParameterDescriptor* descriptor : {&fromCount, &fromMultiSample}) {
        SCOPED_TRACE(descriptor == &fromCount ? "from the count" : "from the multisample");
        EXPECT_EQ(descriptor->GetAdditionalCount(), c.additionalCount);
        // The accepted values are gathered in ascending order, so one comparison covers both what
        // must be accepted and what must be refused.
        std::vector<int32_t> valid;
        for (int32_t v = 0; v <= 8; ++v)
            if (descriptor->IsValidValue(IntValue(v)))
                valid.push_back(v);
        EXPECT_EQ(valid, c.valid);
        // An offset that is not offered still converts to text. With one start offset, 7 is
        // invalid and reads "Off", while 8 reads "1st".
        EXPECT_EQ(DescriptorText(*descriptor, IntValue(7)), c.text7);
        EXPECT_EQ(DescriptorText(*descriptor, IntValue(8)), c.text8);
        EXPECT_EQ(DescriptorText(*descriptor, IntValue(0)), "Off");
        // Only what the descriptor reads as a number is checked.
        EXPECT_TRUE(descriptor->IsValidValue(Value()));
        EXPECT_EQ(DescriptorText(*descriptor, Value()), "Off");
    }
}

// The counts sit at the turning points: 1 offers only value 8, 2 offers both 7 and 8, 5 adds some
// additional offsets, and 9 and 20 lie beyond the eight that can be offered.
INSTANTIATE_TEST_SUITE_P(Counts, StartOffsetValues,
                         ::testing::Values(StartOffsetCase{0, {0}, "Off", "Off", 0},
                                           StartOffsetCase{1, {0, 8}, "Off", "1st", 0},
                                           StartOffsetCase{2, {0, 7, 8}, "1st", "2nd", 0},
                                           StartOffsetCase{5, {0, 1, 2, 3, 7, 8}, "4th", "5th", 3},
                                           StartOffsetCase{9, {0, 1, 2, 3, 4, 5, 6, 7, 8}, "7th", "8th", 6},
                                           StartOffsetCase{20, {0, 1, 2, 3, 4, 5, 6, 7, 8}, "7th", "8th", 6}));

TEST(StartOffsetDescriptor, AdditionalOffsetsAreOrdinalsAndNegativeValuesPass)
{
    StartOffsetParameterDescriptor descriptor;
    descriptor.UpdateFromStartOffsetCount(5);
    EXPECT_EQ(DescriptorText(descriptor, IntValue(1)), "1st");
    EXPECT_EQ(DescriptorText(descriptor, IntValue(2)), "2nd");
    EXPECT_EQ(DescriptorText(descriptor, IntValue(3)), "3rd");
    // The text of an additional offset comes from the value itself. Five offsets allow only 1 to 3
    // as additional ones, yet 4 still reads "4th", the same text that 7 has at this count.
    EXPECT_EQ(DescriptorText(descriptor, IntValue(4)), "4th");
    EXPECT_TRUE(descriptor.IsValidValue(IntValue(-1)));
    // A null multisample is accepted and replaces the earlier count of five, so 8 is no longer
    // offered.
    descriptor.UpdateFromMultiSample(nullptr);
    EXPECT_FALSE(descriptor.IsValidValue(IntValue(8)));
    EXPECT_FALSE(descriptor.IsLegatoAvailable());
}

TEST(StartOffsetDescriptor, StoredCodes)
{
    // No count is set here: the stored codes convert without regard to what a multisample offers.
    StartOffsetParameterDescriptor descriptor;
    struct Case
    {
        int32_t value;
        int32_t stored;
    };
    // Values 1 to 6 are stored as the value plus 9, and 7 and 8 as the value less 6. So 6 becomes
    // 15 and 8 becomes 2.
    for (const Case& c : std::vector<Case>{{0, 0}, {1, 10}, {6, 15}, {7, 1}, {8, 2}})
        EXPECT_EQ(StoredCodeOf(descriptor, c.value), c.stored) << c.value;
    // Codes outside 0 to 2 and 10 to 15 read as 0. The rows 3, 9 and 16 lie right at the edges of
    // those gaps.
    for (const Case& c :
         std::vector<Case>{{0, 0}, {7, 1}, {8, 2}, {0, 3}, {0, 9}, {1, 10}, {6, 15}, {0, 16}, {0, 100}, {0, -1}})
        EXPECT_EQ(ValueOfStoredCode(descriptor, c.stored), c.value) << c.stored;
    Value stored;
    descriptor.ConvertValueToStorage(stored, Value());
    EXPECT_EQ(IntOfValue(stored), 0);
}

TEST(StereoChannelSelect, NamesAndStoredForm)
{
    const StereoChannelSelectParameterDescriptor& descriptor = StereoChannelSelectDescriptor;
    EXPECT_STREQ(descriptor.GetName(), "StereoChannelSelectParameterDescriptor");
    EXPECT_EQ(descriptor.GetMinimumInt(), 0);
    EXPECT_EQ(descriptor.GetMaximumInt(), 2);
    EXPECT_EQ(DescriptorText(descriptor, IntValue(0)), "Stereo");
    EXPECT_EQ(DescriptorText(descriptor, IntValue(1)), "Left");
    EXPECT_EQ(DescriptorText(descriptor, IntValue(2)), "Right");
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(StoredCodeOf(descriptor, i), i);
        EXPECT_EQ(ValueOfStoredCode(descriptor, i), i);
    }
    // A stored number above the maximum of 2 falls back to 0, "Stereo", instead of being clamped
    // to "Right".
    EXPECT_EQ(ValueOfStoredCode(descriptor, 5), 0);
    EXPECT_FALSE(descriptor.IsRealTimeParameter());
}

TEST(VelocityZoneType, StoredAsTheCaseNumbersOfTheZoneMessage)
{
    const ParameterDescriptorVelocityZoneType& descriptor = VelocityZoneTypeDescriptor;
    EXPECT_STREQ(descriptor.GetName(), "Velocity Zone Types");
    EXPECT_EQ(DescriptorText(descriptor, IntValue(0)), "Multisample Velocity Zone");
    EXPECT_EQ(DescriptorText(descriptor, IntValue(1)), "Wave Sequence");
    EXPECT_EQ(StoredCodeOf(descriptor, 0), 1);
    EXPECT_EQ(StoredCodeOf(descriptor, 1), 12);
    EXPECT_EQ(ValueOfStoredCode(descriptor, 1), 0);
    EXPECT_EQ(ValueOfStoredCode(descriptor, 12), 1);
    // Only 1 and 12 are written. Other codes, such as 0 and 7, read as the multisample type.
    EXPECT_EQ(ValueOfStoredCode(descriptor, 0), 0);
    EXPECT_EQ(ValueOfStoredCode(descriptor, 7), 0);
    // Only the relative order of the IDs is checked, not their numbers.
    EXPECT_LT(VelocityZoneTypeDescriptor.GetID(), VelocityZoneDetuneDescriptor.GetID());
    EXPECT_LT(StereoChannelSelectDescriptor.GetID(), VolumeDecibelDescriptor.GetID());
}

} // namespace
} // namespace Corvane
