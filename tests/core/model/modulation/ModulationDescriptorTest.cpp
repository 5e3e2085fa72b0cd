/*
 * Checks how the descriptors that a ModulationContext hands out judge source and target ids, turn
 * them into text and sort them into groups. A small context with just two sources of its own
 * stands behind them, so an id can be accepted either for its fixed built-in range or because the
 * context answers for it. No parameter is modulated here, and the context has no engine, parent or
 * owner object.
 */
#include <string>

#include <gtest/gtest.h>

#include "ModulationContext.h"
#include "ModulationSource.h"
#include "ServerObject.h"
#include "ValueKinds.h"

namespace Corvane {
namespace {

// The category is what a filtered descriptor selects by. The value is a constant 0, as these tests
// do not read it.
class CategorySource : public ModulationSource
{
public:
    CategorySource(const char* name, int sourceCategory) : ModulationSource(name), category(sourceCategory) {}
    void GetValue(FourFloats& out, const ModulationSourceData*, int) const noexcept override { out.fill(0.0f); }
    int GetCategory() const override { return category; }
    int category;
};

// A context that offers an envelope at 600 and an LFO at 601.
class TwoSourceContext : public ModulationContext
{
public:
    TwoSourceContext() : ModulationContext(nullptr, nullptr, "Source", "Target"), envelope("EG 1", 1), lfo("LFO 1", 2)
    {
    }
    Object* GetOwnerObject() const override { return nullptr; }
    // Ids other than 600 and 601 give null, and the validity checks below depend on that for 500,
    // 300 and 602.
    ModulationSource* FindLocalSource(int32_t id) const override
    {
        if (id == 600)
            return const_cast<CategorySource*>(&envelope);
        if (id == 601)
            return const_cast<CategorySource*>(&lfo);
        return nullptr;
    }
    CategorySource envelope;
    CategorySource lfo;
};

TEST(ModulationDescriptorTest, SourcesAreValidByTheirRangeOrTheContext)
{
    TwoSourceContext context;
    ModulationSourceParameterDescriptor& sources = context.GetSourceDescriptor();
    EXPECT_FALSE(sources.IsValidValue(IntValue(500)));
    // The context offers none of these ids itself, so they pass by their range alone.
    for (int32_t builtIn : {0, 267, 310, 443, 450})
        EXPECT_TRUE(sources.IsValidValue(IntValue(builtIn))) << builtIn << ": valid whatever the context has";
    EXPECT_FALSE(sources.IsValidValue(IntValue(300))) << "outside the built-in ranges and not offered";
    EXPECT_TRUE(sources.IsValidValue(IntValue(600)));
    EXPECT_TRUE(sources.IsValidValue(FloatValue(1.0f)));
    std::string text;
    // An id that nobody offers still gets a text, so a stored selection whose source is gone can
    // be shown.
    sources.ConvertValueToText(text, IntValue(500));
    EXPECT_EQ(text, "Unused");
    sources.ConvertValueToText(text, IntValue(601));
    EXPECT_EQ(text, "LFO 1");
    EXPECT_EQ(sources.GetMaximumInt(), 962);
    EXPECT_EQ(sources.GetMaxTextLength(), 32);
    EXPECT_FALSE(sources.CanModulate());
    EXPECT_EQ(sources.GetParameterType(), ParameterDescriptor::kStringList);
}

TEST(ModulationDescriptorTest, AFilteredDescriptorTakesOnlyItsCategoryAndOff)
{
    TwoSourceContext context;
    // Category 2 is that of the LFO at 601. The envelope at 600 exists but has category 1, and 602
    // does not exist; only 0 passes without a source behind it.
    FilteredModulationSourceParameterDescriptor& lfos = context.GetFilteredSourceDescriptor(2);
    EXPECT_STREQ(lfos.GetName(), "Source LFO");
    EXPECT_TRUE(lfos.IsValidValue(IntValue(0)));
    EXPECT_TRUE(lfos.IsValidValue(IntValue(601)));
    EXPECT_FALSE(lfos.IsValidValue(IntValue(600)));
    EXPECT_FALSE(lfos.IsValidValue(IntValue(602)));
}

TEST(ModulationDescriptorTest, ValueGroupsInRuleOrder)
{
    TwoSourceContext context;
    const ModulationSourceParameterDescriptor& sources = context.GetSourceDescriptor();
    struct Case
    {
        int32_t id;
        int32_t group;
    };
    // The order of the rules matters: 139 lies between 124 and 242, both in group 4, yet belongs
    // to group 0, so its own rule has to come before the one for the range.
    const Case cases[] = {{256, 1}, {308, 1}, {5, 0},   {139, 0}, {7, 3},   {123, 3}, {124, 4},
                          {242, 4}, {1, 2},   {251, 2}, {314, 2}, {600, 0}, {0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(sources.GetValueGroup(IntValue(c.id)), c.group) << c.id;
    EXPECT_EQ(sources.GetValueGroup(TextValue("5")), 0);
    EXPECT_EQ(sources.GetValueGroupName(3), "CC +");
}

TEST(ModulationDescriptorTest, ATargetShowsNoObjectAsEmptyAndReadsNoText)
{
    TwoSourceContext context;
    const ModulationTargetParameterDescriptor& targets = context.GetTargetDescriptor();
    // The text starts out filled, so the empty result shows that the conversion overwrites it.
    std::string text = "x";
    targets.ConvertValueToText(text, Int64Value(987654321));
    EXPECT_EQ(text, "");
    Value value;
    targets.ConvertTextToValue(value, "Level");
    // Text is not looked up as a target name: the result is the 64-bit 0, which stands for no
    // object.
    EXPECT_TRUE(ValuesEqual(value, Int64Value(0)));
    EXPECT_FALSE(targets.IsValidValue(Int64Value(987654321)));
    EXPECT_EQ(targets.GetMaxTextLength(), 256);
}

} // namespace
} // namespace Corvane
