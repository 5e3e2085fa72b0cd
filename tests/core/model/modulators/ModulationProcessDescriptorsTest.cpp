// The static descriptors of the key track and of the modulation processes: ranges, texts
// and stored forms.
#include <string>

#include <gtest/gtest.h>

#include "ModulationDescriptors.h"

namespace Corvane {
namespace {

// Gives the display text of one raw value. The string starts out empty, so a conversion that
// writes nothing for a value outside its list would also give "", the result expected one past the
// last entry.
std::string Text(const ParameterDescriptor& descriptor, int32_t value)
{
    std::string text;
    descriptor.ConvertValueToText(text, IntValue(value));
    return text;
}

Value ToStorage(const ParameterDescriptor& descriptor, int32_t value)
{
    Value stored;
    descriptor.ConvertValueToStorage(stored, IntValue(value));
    return stored;
}

// The way back from a stored value to the raw integer. The tests also feed it values that no
// descriptor wrote, to see how a foreign or out-of-range number is read.
int32_t FromStorage(const ParameterDescriptor& descriptor, const Value& stored)
{
    Value value;
    descriptor.ConvertValueFromStorage(value, stored);
    return IntOfValue(value);
}

// Raw values are hundredths, so 100 reads "+1.00" and -250 is stored as -2.5. The outermost raw
// values, -1201 and 1201, are the infinite slopes: they differ from a finite one only in their
// text, and +Inf is read back from a plain 12.01.
TEST(ModulationProcessDescriptorsTest, KeyTrackSlopeReachesOneStepBeyondTwelveEachWay)
{
    const auto& slope = KeyTrackSlopeDescriptor;
    EXPECT_EQ(slope.GetMinimumInt(), -1201);
    EXPECT_EQ(slope.GetMaximumInt(), 1201);
    EXPECT_EQ(Text(slope, -1201), "-Inf");
    EXPECT_EQ(Text(slope, 1201), "+Inf");
    EXPECT_EQ(Text(slope, 100), "+1.00");
    EXPECT_EQ(Text(slope, 0), "0.00");
    EXPECT_EQ(Text(slope, -50), "-0.50");
    EXPECT_EQ(Text(slope, 1200), "+12.00");
    EXPECT_TRUE(slope.IsRealTimeParameter());
    EXPECT_FALSE(slope.CanModulate());
    EXPECT_FLOAT_EQ(FloatOfValue(ToStorage(slope, -250)), -2.5f);
    EXPECT_EQ(FromStorage(slope, FloatValue(12.01f)), 1201);
}

TEST(ModulationProcessDescriptorsTest, TheProcessTypeStoresTheMemberNumbersOfItsAlternatives)
{
    const auto& type = ModulationProcessTypeDescriptor;
    EXPECT_EQ(std::string(type.GetName()), "Modulation Process Type");
    EXPECT_EQ(type.GetMinimumInt(), 0);
    EXPECT_EQ(type.GetMaximumInt(), 7);
    EXPECT_EQ(type.GetParameterType(), ParameterDescriptor::kStringList);
    const char* texts[] = {"Off", "Gate", "Offset", "Scale", "Shape", "Smooth", "Sum", "Quantize"};
    // Indexed by the type number: Gate is 1 in the list and 5 in storage. Types 1 to 7 are stored
    // as type + 4, but Off is 2 and not 4, so a single added constant cannot convert them all.
    const int32_t codes[] = {2, 5, 6, 7, 8, 9, 10, 11};
    for (int32_t t = 0; t < 8; ++t) {
        EXPECT_EQ(Text(type, t), texts[t]);
        EXPECT_EQ(IntOfValue(ToStorage(type, t)), codes[t]);
        EXPECT_EQ(FromStorage(type, IntValue(codes[t])), t);
    }
    EXPECT_EQ(Text(type, 8), "");
    // These numbers lie below the codes, in the gap between 2 and 5, and just past 11. Each must
    // read as type 0, "Off", rather than as a neighbouring type.
    for (int32_t unknown : {0, 1, 3, 4, 12})
        EXPECT_EQ(FromStorage(type, IntValue(unknown)), 0) << unknown;
}

TEST(ModulationProcessDescriptorsTest, TheModeChoicesStoreTheirIndex)
{
    struct Case
    {
        const ParameterDescriptor* descriptor;
        const char* name;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {&GateOutputModeDescriptor,
         "Modulation Process Gate Output Mode",
         {"Fixed Value", "Source Value", "Process Input Value"}},
        {&GateControlSourceModeDescriptor,
         "Modulation Process Gate Control Source Mode",
         {"Control Source", "Process Input"}},
        {&ShapeModeDescriptor, "Modulation Process Shape Mode", {"Symmetric", "Asymmetric"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(c.descriptor->GetName()), c.name);
        EXPECT_EQ(c.descriptor->GetMaximumInt(), int32_t(c.texts.size()) - 1);
        EXPECT_FALSE(c.descriptor->IsRealTimeParameter());
        for (int32_t i = 0; i < int32_t(c.texts.size()); ++i) {
            EXPECT_EQ(Text(*c.descriptor, i), c.texts[size_t(i)]);
            EXPECT_EQ(IntOfValue(ToStorage(*c.descriptor, i)), i);
        }
        // The first index past the list has an empty text. The 9 read from storage next lies
        // outside the three-entry and the two-entry lists alike and falls back to the first
        // choice.
        EXPECT_EQ(Text(*c.descriptor, int32_t(c.texts.size())), "");
        EXPECT_EQ(FromStorage(*c.descriptor, IntValue(9)), 0) << c.name;
    }
}

TEST(ModulationProcessDescriptorsTest, PercentsSpanTheirRangesAndStoreAsPercent)
{
    struct Case
    {
        const ParameterDescriptor* descriptor;
        const char* name;
        // Largest raw value in hundredths of a percent, mirrored for the minimum: 20000 is 200 %,
        // 10000 is 100 %.
        int32_t limit;
    };
    const Case cases[] = {
        {&ModulationProcessOffsetLevelDescriptor, "Modulation Process Offset Level", 20000},
        {&ModulationProcessOffsetOffsetDescriptor, "Modulation Process Offset Offset", 20000},
        {&ModulationProcessScaleAmountDescriptor, "Modulation Process Scale Amount", 10000},
        {&ModulationProcessSumAmountDescriptor, "Modulation Process Sum Amount", 10000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(c.descriptor->GetName()), c.name);
        EXPECT_EQ(c.descriptor->GetMinimumInt(), -c.limit);
        EXPECT_EQ(c.descriptor->GetMaximumInt(), c.limit);
        EXPECT_TRUE(c.descriptor->IsRealTimeParameter());
        EXPECT_FALSE(c.descriptor->CanModulate());
        EXPECT_EQ(c.descriptor->GetUnitText(), "%");
        EXPECT_EQ(Text(*c.descriptor, 1234), "+12.34");
        EXPECT_FLOAT_EQ(FloatOfValue(ToStorage(*c.descriptor, -1234)), -12.34f);
        // 33.335 % is about 3333.5 hundredths. Cutting off the fraction would give 3333, so the
        // expected 3334 shows that reading rounds.
        EXPECT_EQ(FromStorage(*c.descriptor, FloatValue(33.335f)), 3334) << "nearest hundredth";
    }
    // Steps are a plain count, stored as the same integer without the factor of 100. The minimum
    // of 1 matters to the quantizer, which scales its result by 1 / n.
    const auto& steps = ModulationProcessQuantizeStepsDescriptor;
    EXPECT_EQ(steps.GetMinimumInt(), 1);
    EXPECT_EQ(steps.GetMaximumInt(), 32);
    EXPECT_FALSE(steps.IsRealTimeParameter());
    EXPECT_EQ(IntOfValue(ToStorage(steps, 17)), 17);
}

} // namespace
} // namespace Corvane
