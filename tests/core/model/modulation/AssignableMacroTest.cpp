// Assignable macros: names from their index, the type's range and switch snapping, the
// source value per block (latched or not), their stored form, and a performance macro
// driving a modulation and letting go of its selectors when deleted.
#include <gtest/gtest.h>

#include <string>

#include "AssignableMacroParameterModulation.h"
#include "EngineContext.h"
#include "Modulation.h"
#include "Performance.h"
#include "ProgramMacroModifiers.h"

namespace Corvane {
namespace AssignableMacroTests {
namespace {

// Drives assignable macros directly, first as single objects and then inside a Performance that
// owns a list of them. A macro takes its value through a parameter in tenths of a percent, but as
// a modulation source it changes only when its block update runs, and latched data such as this
// type sees the value of the block before. The type parameter decides the range and whether values
// snap to the ends. In the Performance, sources are found by ids that start at 256, and the order
// of the list decides which macro is updated first.
struct LatchedData : ModulationSourceData
{
    bool UsesLatchedValues() const override { return true; }
};

void Set(ServerObject& parameter, int32_t value)
{
    parameter.SetValue(IntValue(value), kChangeModeDirect);
}

TEST(AssignableMacro, IsNamedAfterItsIndexAndItsSourceAfterThatName)
{
    PerformanceAssignableMacroParameterModulation performanceMacro("11", nullptr);
    // The index counts from 0 and the displayed number from 1, so index 11 reads as 12.
    performanceMacro.UpdateNameFromIndex(11);
    EXPECT_EQ(performanceMacro.GetNameText(), "Performance Assignable 12");
    // Called without an id, GetName still returns the name given to the constructor. With a source
    // id it returns the displayed name after "Macro"; 267 is 256 plus index 11.
    EXPECT_EQ(performanceMacro.GetName(), std::string("11"));
    EXPECT_EQ(performanceMacro.GetName(267), "Macro Performance Assignable 12");
    ProgramAssignableMacroParameterModulation programMacro("0", nullptr);
    programMacro.UpdateNameFromIndex(0);
    EXPECT_EQ(programMacro.GetNameText(), "Program Assignable 1");
    AssignableMacroParameterModulation plain("2", nullptr);
    plain.UpdateNameFromIndex(2);
    EXPECT_EQ(plain.GetNameText(), "Assignable 3");

    EXPECT_EQ(plain.GetCategory(), ModulationSource::kCategoryOther);
    EXPECT_EQ(plain.GetOwnerObject(), nullptr);
    EXPECT_TRUE(plain.HasOutput(0));
    // A macro has a single output, number 0.
    EXPECT_FALSE(plain.HasOutput(1));
    EXPECT_TRUE(plain.IsActive(nullptr));
}

TEST(AssignableMacro, ChildrenInOrderWithTheirDefaults)
{
    AssignableMacroParameterModulation macro("0", nullptr);
    // Children are reached by position, so this order is part of what the test fixes: value, name,
    // type.
    ASSERT_EQ(macro.GetNumChildren(), 3);
    EXPECT_EQ(macro.GetChild(0), &macro.GetValueParameter());
    EXPECT_EQ(macro.GetChild(1), &macro.GetNameParameter());
    EXPECT_EQ(macro.GetChild(2), &macro.GetTypeParameter());
    EXPECT_EQ(macro.GetValueParameter().GetStoredValue(), 0);
    EXPECT_EQ(macro.GetType(), 0);
    // The range is in tenths of a percent: -1000 to 1000 is -100 % to 100 %.
    EXPECT_EQ(macro.GetValueParameter().GetParameterDescriptor()->GetMinimumInt(), -1000);
    EXPECT_EQ(macro.GetValueParameter().GetParameterDescriptor()->GetMaximumInt(), 1000);
    EXPECT_TRUE(macro.GetValueParameter().GetParameterDescriptor()->CanModulate());
}

// One change of type: the value stored beforehand, the type chosen, then the value and the lower
// limit expected. The upper limit is 1000 for each type.
struct TypeCase
{
    const char* name;
    int32_t value; // before the type changes
    int32_t type;
    int32_t expected;
    int32_t minimum;
};

class MacroTypeChange : public ::testing::TestWithParam<TypeCase>
{
};

TEST_P(MacroTypeChange, SetsTheRangeAndTheValueOfTheType)
{
    const TypeCase& c = GetParam();
    AssignableMacroParameterModulation macro("0", nullptr);
    // The value goes in while the macro still has type 0, whose full signed range accepts it. Only
    // then does the new type clip or snap it.
    Set(macro.GetValueParameter(), c.value);
    Set(macro.GetTypeParameter(), c.type);
    EXPECT_EQ(macro.GetValueParameter().GetStoredValue(), c.expected);
    EXPECT_EQ(macro.GetValueParameter().GetParameterDescriptor()->GetMinimumInt(), c.minimum);
    EXPECT_EQ(macro.GetValueParameter().GetParameterDescriptor()->GetMaximumInt(), 1000);
}

// Types 0 and 1 are continuous, 2 and 3 are switches; 0 and 2 reach down to -1000, 1 and 3 stop at
// 0. Both switches turn at 500, not at the middle of their range, so 0 on a signed switch goes to
// -1000.
INSTANTIATE_TEST_SUITE_P(Types, MacroTypeChange,
                         ::testing::Values(TypeCase{"SignedKeepsNegative", -300, 0, -300, -1000},
                                           TypeCase{"UnsignedClipsNegative", -300, 1, 0, 0},
                                           TypeCase{"UnsignedKeepsPositive", 300, 1, 300, 0},
                                           TypeCase{"SignedSwitchLow", 499, 2, -1000, -1000},
                                           TypeCase{"SignedSwitchZeroIsLow", 0, 2, -1000, -1000},
                                           TypeCase{"SignedSwitchHigh", 500, 2, 1000, -1000},
                                           TypeCase{"UnsignedSwitchLow", 499, 3, 0, 0},
                                           TypeCase{"UnsignedSwitchHigh", 500, 3, 1000, 0},
                                           TypeCase{"UnsignedSwitchNegative", -800, 3, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AssignableMacro, SwitchesSnapEveryNewValue)
{
    AssignableMacroParameterModulation macro("0", nullptr);
    // The type is set once, and each later value is snapped as it arrives: 250 becomes -1000, 999
    // becomes 1000.
    Set(macro.GetTypeParameter(), 2);
    const struct
    {
        int32_t set;
        int32_t expected;
    } cases[] = {{250, -1000}, {500, 1000}, {-1000, -1000}, {999, 1000}, {499, -1000}};
    for (const auto& c : cases) {
        Set(macro.GetValueParameter(), c.set);
        EXPECT_EQ(macro.GetValueParameter().GetStoredValue(), c.expected) << c.set;
    }
    // A continuous type takes values as they come again.
    Set(macro.GetTypeParameter(), 0);
    Set(macro.GetValueParameter(), 250);
    EXPECT_EQ(macro.GetValueParameter().GetStoredValue(), 250);
}

TEST(AssignableMacro, TheSourceIsTheBlocksValueAndLatchedDataSeesTheBlockBefore)
{
    AssignableMacroParameterModulation macro("0", nullptr);
    LatchedData latched;
    ChannelValues* none = nullptr;
    FourFloats out{};
    macro.GetValue(out, none, 0);
    // Before the first update the source gives 0 in all four lanes.
    EXPECT_EQ(out, (FourFloats{0.0f, 0.0f, 0.0f, 0.0f})) << "nothing before the first block";

    const int32_t values[] = {400, -250, 1000, -1000, 0};
    // Holds the source value of the previous block, which is both what a plain read returns before
    // the update and what a latched read returns after it.
    float before = 0.0f;
    for (int32_t value : values) {
        Set(macro.GetValueParameter(), value);
        // The value changes only with the block update.
        macro.GetValue(out, nullptr, 0);
        // The parameter has already changed here. With 400 stored in the first round, the source
        // still reads 0 until UpdateValue runs.
        EXPECT_EQ(out[0], before);
        macro.UpdateValue(nullptr);
        const float now = float(value) / 1000.0f;
        macro.GetValue(out, nullptr, 0);
        for (float lane : out)
            EXPECT_FLOAT_EQ(lane, now) << value;
        // One block behind: after the second update, with -250, a plain read gives -0.25 and the
        // latched one still 0.4.
        macro.GetValue(out, &latched, 0);
        for (float lane : out)
            EXPECT_FLOAT_EQ(lane, before) << value;
        before = now;
    }
}

TEST(AssignableMacro, StoredFormRoundTripsAndReadsTheTypeBeforeTheValue)
{
    TavuProtocolMessage::AssignableMacroModifier stored;
    stored.set_name("Drive");
    // The message stores percent and the parameter tenths of it, so -30.0 is read as -300.
    stored.mutable_value_signed_percent()->set_value(-30.0f);
    stored.mutable_type()->set_value(TavuProtocolMessage::AssignableMacroModifier::CONTINUOUS_MINUS_PLUS);

    AssignableMacroParameterModulation macro("0", nullptr);
    Set(macro.GetTypeParameter(), 1); // unsigned before reading: the type must come first
    macro.ReadFromMessage(stored);
    EXPECT_EQ(macro.GetNameText(), "Drive");
    EXPECT_EQ(macro.GetType(), 0);
    // Applied under the old unsigned type, -300 would have been clipped to 0. Its survival shows
    // that the type is read before the value.
    EXPECT_EQ(macro.GetValueParameter().GetStoredValue(), -300);

    TavuProtocolMessage::AssignableMacroModifier written;
    macro.WriteToMessage(written);
    EXPECT_EQ(written.name(), "Drive");
    EXPECT_FLOAT_EQ(written.value_signed_percent().value(), -30.0f);
    EXPECT_EQ(written.type().value(), 0);

    // The same content goes through the byte buffer into a macro with another constructor name,
    // and the stored name replaces the displayed one.
    std::string bytes;
    ASSERT_TRUE(macro.WriteToBuffer(bytes));
    AssignableMacroParameterModulation copy("1", nullptr);
    ASSERT_TRUE(copy.ReadFromBuffer(bytes));
    EXPECT_EQ(copy.GetNameText(), "Drive");
    EXPECT_EQ(copy.GetValueParameter().GetStoredValue(), -300);
}

TEST(AssignableMacro, StoredTypesMapThroughTheirTable)
{
    using Stored = TavuProtocolMessage::AssignableMacroModifier;
    // The last two stored numbers match none of the four named types and fall back to type 0.
    const struct
    {
        int32_t stored;
        int32_t type;
    } cases[] = {{Stored::CONTINUOUS_MINUS_PLUS, 0},
                 {Stored::CONTINUOUS_ZERO_PLUS, 1},
                 {Stored::SWITCH_MINUS_PLUS, 2},
                 {Stored::SWITCH_ZERO_PLUS, 3},
                 {17, 0},
                 {-4, 0}};
    for (const auto& c : cases) {
        Stored message;
        message.mutable_type()->set_value(c.stored);
        message.mutable_value_signed_percent()->set_value(80.0f);
        AssignableMacroParameterModulation macro("0", nullptr);
        macro.ReadFromMessage(message);
        EXPECT_EQ(macro.GetType(), c.type) << c.stored;
        Stored written;
        macro.WriteToMessage(written);
        // An unknown stored number is not kept: a macro that read 17 has type 0 and writes
        // CONTINUOUS_MINUS_PLUS. The other types write back the number they were read from.
        const int32_t back = c.type == 0 ? int32_t(Stored::CONTINUOUS_MINUS_PLUS) : c.stored;
        EXPECT_EQ(written.type().value(), back) << c.stored;
    }
    // A missing value and type read as the defaults.
    AssignableMacroParameterModulation macro("0", nullptr);
    // Starting from 700 shows that a missing value is set to 0, not left as it was.
    Set(macro.GetValueParameter(), 700);
    macro.ReadFromMessage(Stored());
    EXPECT_EQ(macro.GetType(), 0);
    EXPECT_EQ(macro.GetValueParameter().GetStoredValue(), 0);
}

class PerformanceMacros : public ::testing::Test
{
protected:
    // The context is declared first because the performance takes its address, and it is destroyed
    // last for the same reason.
    EngineContext context;
    Performance performance{"Pool Object", &context};

    // Position -1 appends, so the new macro is the last child. The reference stays usable until
    // that macro is deleted from the list.
    AssignableMacroParameterModulation& AddMacro()
    {
        auto& list = performance.GetMacroModifiers();
        EXPECT_EQ(list.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
        return *list.GetMacro(list.GetNumChildren() - 1);
    }

    Modulation& AddModulation(IntParameter& parameter, int32_t source, int32_t intensity)
    {
        EXPECT_EQ(parameter.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
        // The cast relies on the parameter creating Modulation objects as its children; the new
        // one is again the last.
        auto& modulation = static_cast<Modulation&>(*parameter.GetServerChild(parameter.GetNumChildren() - 1));
        modulation.GetSourceSelector().SetValue(IntValue(source), kChangeModeDirect);
        modulation.GetIntensityParameter().SetValue(IntValue(intensity), kChangeModeDirect);
        return modulation;
    }
};

TEST_F(PerformanceMacros, IdsFrom256FindTheMacrosThatExist)
{
    auto& first = AddMacro();
    auto& second = AddMacro();
    EXPECT_EQ(first.GetNameText(), "Performance Assignable 1");
    EXPECT_EQ(second.GetNameText(), "Performance Assignable 2");
    EXPECT_EQ(performance.FindModulationSource(256), static_cast<ModulationSource*>(&first));
    EXPECT_EQ(performance.FindModulationSource(257), static_cast<ModulationSource*>(&second));
    // 258 would be the third macro. Ids up to 267 belong to the 12 places of the list, but a place
    // without a macro gives null.
    EXPECT_EQ(performance.FindModulationSource(258), nullptr);
    EXPECT_EQ(performance.FindModulationSource(267), nullptr);
    EXPECT_EQ(performance.FindModulationSource(257)->GetName(257), "Macro Performance Assignable 2");
    EXPECT_EQ(performance.GetMacroModifiers().GetMaxNumChildren(), 12);
}

TEST_F(PerformanceMacros, AMacroDrivesAModulationOfAnotherMacrosValue)
{
    auto& knob = AddMacro();
    auto& target = AddMacro();
    Set(target.GetValueParameter(), 100);
    // Intensity in the target's units: tenths of a percent.
    AddModulation(target.GetValueParameter(), 256, 400);
    const ModulationSourceData* channel = &performance.GetChannelValueSet(false);
    const struct
    {
        int32_t knob;
        int32_t expectedTarget;
    } cases[] = {{0, 100}, {500, 300}, {1000, 500}, {-1000, -300}, {-250, 0}};
    // The target is 100 + 400 * knob / 1000: a knob at 500 adds 200 and gives 300, and one at -250
    // takes away 100 and gives 0.
    for (const auto& c : cases) {
        Set(knob.GetValueParameter(), c.knob);
        // The performance's block update: the knob first, then the macro it moves.
        performance.GetMacroModifiers().UpdateValues(channel);
        // The modulated value stays in the parameter's units, tenths of a percent, while the
        // source value read below is that number divided by 1000.
        EXPECT_EQ(target.GetValueParameter().GetModulatedValue(channel)[0], c.expectedTarget) << c.knob;
        FourFloats out{};
        target.GetValue(out, channel, 0);
        EXPECT_FLOAT_EQ(out[0], float(100 + 400 * c.knob / 1000) / 1000.0f) << c.knob;
    }
}

TEST_F(PerformanceMacros, DeletingAMacroSetsTheSelectorsThatUseItToOff)
{
    AddMacro();
    auto& target = AddMacro();
    Modulation& one = AddModulation(target.GetValueParameter(), 256, 100);
    Modulation& two = AddModulation(target.GetValueParameter(), 256, 200);
    auto& knob = *performance.GetMacroModifiers().GetMacro(0);
    // The macro counts the selectors that point to it, one for each modulation made above.
    EXPECT_EQ(knob.GetSelectorCount(), 2);
    // The knob is gone after this call and its reference must not be used again. The modulations
    // belong to the target's parameter and live on.
    EXPECT_EQ(performance.GetMacroModifiers().DeleteChildObjects(0, 1, kChangeModeDirect), true);
    // Source id 0 means off, so neither selector is left pointing to the deleted macro.
    EXPECT_EQ(one.GetSourceSelector().GetSourceId(), 0);
    EXPECT_EQ(two.GetSourceSelector().GetSourceId(), 0);
}

} // namespace
} // namespace AssignableMacroTests
} // namespace Corvane
