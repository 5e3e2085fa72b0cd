#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Parameter.h"
#include "ServerParameterDescriptor.h"

namespace Corvane {
namespace {

// Logs the owner hook and listener callbacks in the order they arrive.
class Owner : public ServerObject
{
public:
    Owner() : ServerObject("Owner") {}
    void OnChildValueAboutToChange(Object*, const Value& value) override
    {
        log->push_back("owner:about " + std::to_string(IntOfValue(value)));
    }
    void OnChildValueChanged(Object*, int mode) override { log->push_back("owner:changed " + std::to_string(mode)); }
    void OnChildValueSuggested(ServerObject*, const Value& value) override
    {
        log->push_back("owner:suggested " + std::to_string(IntOfValue(value)));
    }
    std::vector<std::string>* log = nullptr;
};

class ValueListener : public Object::Listener
{
public:
    void ObjectValueAboutToChange(Object* object) override
    {
        log->push_back("listener:about, stored " + object->GetValue().ToText());
    }
    void ObjectValueChanged(Object* object, int mode) override
    {
        log->push_back("listener:changed " + std::to_string(mode) + ", stored " + object->GetValue().ToText());
    }
    std::vector<std::string>* log = nullptr;
};

class NoUndoDescriptor : public BasicParameterDescriptor
{
public:
    NoUndoDescriptor() : BasicParameterDescriptor("No Undo", 0, 100, nullptr, kNumericInt, nullptr, false, true) {}
    bool AllowUndo() const override { return false; }
};

// Odd values are invalid, to see validation after clipping.
class EvenDescriptor : public BasicParameterDescriptor
{
public:
    EvenDescriptor() : BasicParameterDescriptor("Even", 0, 100, nullptr, kNumericInt, nullptr, false, true) {}
    bool IsValidValue(const Value& value) const override
    {
        return BasicParameterDescriptor::IsValidValue(value) && IntOfValue(value) % 2 == 0;
    }
};

BasicParameterDescriptor& Level()
{
    static BasicParameterDescriptor descriptor("Level", 0, 100, nullptr, ParameterDescriptor::kNumericInt, nullptr,
                                               false, true);
    return descriptor;
}

class ValueChangeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        owner.log = &log;
        listener.log = &log;
        owner.AddParameter(&parameter, "Level", &Level(), IntValue(10), 1);
        parameter.AddListener(&listener);
    }
    void TearDown() override
    {
        parameter.RemoveListener(&listener);
        owner.RemoveChildren(0, owner.GetNumChildren(), false);
    }

    std::vector<std::string> log;
    ValueListener listener;
    Owner owner;
    IntParameter parameter;
};

TEST_F(ValueChangeTest, EachModeClipsNotifiesInOrderAndReportsItsMode)
{
    struct Case
    {
        int mode;
        int reported;
    };
    // Undoable changes outside any tree with an undo manager apply directly; unknown
    // modes count as direct; real-time without smoothing applies at once.
    const Case cases[] = {{0, 2}, {1, 1}, {2, 2}, {5, 2}, {-1, 2}};
    int next = 20;
    for (const Case& c : cases) {
        log.clear();
        parameter.SetValue(IntValue(next), c.mode);
        const std::string stored = std::to_string(next);
        const std::string before = std::to_string(next - 10);
        EXPECT_EQ(log,
                  (std::vector<std::string>{"owner:about " + stored, "listener:about, stored " + before,
                                            "owner:changed " + std::to_string(c.reported),
                                            "listener:changed " + std::to_string(c.reported) + ", stored " + stored}))
            << "mode " << c.mode;
        next += 10;
    }
}

TEST_F(ValueChangeTest, AnEqualValueChangesNothingInAnyMode)
{
    for (int mode : {0, 1, 2, 7}) {
        log.clear();
        parameter.SetValue(IntValue(10), mode);
        EXPECT_TRUE(log.empty()) << "mode " << mode;
    }
}

TEST_F(ValueChangeTest, ValuesAreClippedToTheRangeAndOtherKindsReadAsZero)
{
    parameter.SetValue(IntValue(250), kChangeModeDirect);
    EXPECT_EQ(IntOfValue(parameter.GetValue()), 100);
    EXPECT_EQ(log.back(), "listener:changed 2, stored 100");
    parameter.SetValue(IntValue(-7), kChangeModeDirect);
    EXPECT_EQ(IntOfValue(parameter.GetValue()), 0);
    parameter.SetValue(IntValue(40), kChangeModeDirect);
    parameter.SetValue(TextValue("55"), kChangeModeDirect);
    EXPECT_EQ(IntOfValue(parameter.GetValue()), 0) << "a text is no integer for an integer descriptor";
}

TEST_F(ValueChangeTest, AValueInvalidAfterClippingIsDropped)
{
    static EvenDescriptor even;
    parameter.SetDescriptor(&even);
    log.clear();
    parameter.SetValue(IntValue(31), kChangeModeDirect);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(IntOfValue(parameter.GetValue()), 10);
    parameter.SetValue(IntValue(32), kChangeModeDirect);
    EXPECT_EQ(IntOfValue(parameter.GetValue()), 32);
}

TEST_F(ValueChangeTest, AnUndoableChangeWhoseDescriptorForbidsUndoAppliesDirectly)
{
    static NoUndoDescriptor noUndo;
    parameter.SetDescriptor(&noUndo);
    log.clear();
    parameter.SetValue(IntValue(60), kChangeModeUndoable);
    EXPECT_EQ(log.back(), "listener:changed 2, stored 60");
}

TEST_F(ValueChangeTest, SetDescriptorClipsAndAnnouncesEvenAnEqualValue)
{
    static BasicParameterDescriptor narrow("Narrow", 0, 5, nullptr, ParameterDescriptor::kNumericInt, nullptr, false,
                                           true);
    parameter.SetDescriptor(&Level());
    EXPECT_TRUE(log.empty()) << "the same descriptor fires nothing";
    parameter.SetDescriptor(&narrow);
    EXPECT_EQ(IntOfValue(parameter.GetValue()), 5);
    EXPECT_EQ(log.back(), "listener:changed 2, stored 5");
    log.clear();
    parameter.SetDescriptor(&Level());
    EXPECT_EQ(log.back(), "listener:changed 2, stored 5");
}

TEST_F(ValueChangeTest, SuggestionsReachTheOwnerWithoutStoringAnything)
{
    parameter.SuggestValue(IntValue(500));
    EXPECT_EQ(log, (std::vector<std::string>{"owner:suggested 100"}));
    EXPECT_EQ(IntOfValue(parameter.GetValue()), 10);
    log.clear();
    parameter.SuggestValue(IntValue(10));
    EXPECT_TRUE(log.empty());
}

TEST_F(ValueChangeTest, RelativeStepsAndTextGoThroughTheDescriptor)
{
    parameter.SetValueByRelativeSteps(5, false, kChangeModeDirect);
    EXPECT_EQ(IntOfValue(parameter.GetValue()), 15);
    parameter.SetValueByRelativeSteps(-100, false, kChangeModeDirect);
    EXPECT_EQ(IntOfValue(parameter.GetValue()), 0);
    parameter.SetValueFromText("  42abc", kChangeModeDirect);
    EXPECT_EQ(IntOfValue(parameter.GetValue()), 42);
    EXPECT_EQ(parameter.GetValueText(false), "42");
}

TEST(ValueEqualityTest, FloatsCompareBitForBit)
{
    EXPECT_FALSE(ValuesEqual(FloatValue(0.0f), FloatValue(-0.0f)));
    EXPECT_TRUE(ValuesEqual(FloatValue(1.5f), FloatValue(1.5f)));
    EXPECT_FALSE(ValuesEqual(IntValue(1), Int64Value(1)));
    EXPECT_TRUE(ValuesEqual(TextValue(std::string(60, 'x')), TextValue(std::string(60, 'x'))));
    EXPECT_TRUE(ValuesEqual(Value(), Value()));
}

} // namespace
} // namespace Corvane
