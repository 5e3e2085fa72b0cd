#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ParameterTextConverter.h"
#include "ValueKinds.h"
#include "descriptors/SharedDescriptors.h"

namespace Corvane {
namespace {

std::string TextOf(const ParameterDescriptor& descriptor, const Value& value)
{
    std::string text;
    descriptor.ConvertValueToText(text, value);
    return text;
}

Value ValueOf(const ParameterDescriptor& descriptor, const std::string& text)
{
    Value value;
    descriptor.ConvertTextToValue(value, text);
    return value;
}

struct DecimalCase
{
    int32_t scale;
    bool plus;
    int32_t value;
    const char* text;
};

TEST(DecimalNumberTextConverterTest, ShowsAsManyDecimalsAsTheScaleNeeds)
{
    const DecimalCase cases[] = {
        {100, false, 1234, "12.34"}, {10, false, -5, "-0.5"},       {100, true, 250, "+2.50"},
        {1000, false, 1, "0.001"},   {2, false, 3, "1.5"},          {100, false, 0, "0.00"},
        {100, false, -1, "-0.01"},   {100, false, 100, "1.00"},     {100, true, 0, "0.00"},
        {1, true, 7, "+7"},          {1, true, -7, "-7"},           {1, false, 0, "0"},
        {10, true, -1, "-0.1"},      {1000, true, -1500, "-1.500"},
    };
    for (const DecimalCase& c : cases) {
        const DecimalNumberParameterTextConverter converter(c.scale, c.plus);
        EXPECT_EQ(converter.ValueToText(c.value), c.text) << c.scale << " " << c.value;
    }
    EXPECT_EQ(DecimalNumberParameterTextConverter(10, false).GetDecimals(), 1);
    EXPECT_EQ(DecimalNumberParameterTextConverter(100, false).GetDecimals(), 2);
    EXPECT_EQ(DecimalNumberParameterTextConverter(1000, false).GetDecimals(), 3);
}

struct ParseCase
{
    int32_t scale;
    const char* text;
    int32_t value;
};

TEST(DecimalNumberTextConverterTest, ReadsTextRoundedHalfAwayFromZero)
{
    const ParseCase cases[] = {
        {100, "12.345", 1235},
        {1, "1,000", 1000},
        {1, "no number", 0},
        {10, "1.25", 13},
        {10, "-1.25", -13},
        {100, "+2.50", 250},
        {1, "", 0},
        {100, "12.34 %", 0},
        // Beyond the 32-bit range a number reads as the range's end, not as garbage.
        {1, "1e30", INT32_MAX},
        {1, "-1e30", INT32_MIN},
        {1000, "3e6", INT32_MAX},
        {1, "nan", 0},
    };
    for (const ParseCase& c : cases) {
        const DecimalNumberParameterTextConverter converter(c.scale, false);
        EXPECT_EQ(converter.TextToValue(c.text), c.value) << c.scale << " '" << c.text << "'";
    }
}

TEST(IntegerTextConverterTest, ReadsLikeStrtolAndShowsThePlusOnlyAboveZero)
{
    const auto& plain = IntegerNumberParameterTextConverter<0>::GetInstance();
    const auto& signed_ = IntegerNumberParameterTextConverter<1>::GetInstance();
    EXPECT_EQ(plain.ValueToText(-12), "-12");
    EXPECT_EQ(signed_.ValueToText(5), "+5");
    EXPECT_EQ(signed_.ValueToText(0), "0");
    EXPECT_EQ(signed_.ValueToText(-5), "-5");
    const ParseCase cases[] = {{0, "  42abc", 42},
                               {0, "abc", 0},
                               {0, "-7", -7},
                               {0, "99999999999", INT32_MAX},
                               {0, "-99999999999", INT32_MIN}};
    for (const ParseCase& c : cases)
        EXPECT_EQ(plain.TextToValue(c.text), c.value) << c.text;
}

struct ConverterTextCase
{
    const ParameterDescriptor* descriptor;
    Value value;
    const char* text;
};

TEST(DescriptorTextTest, ValuesShowAsTheirClassesSay)
{
    static const char* const offOn[] = {"Off", "On"};
    const FixedStringListParameterDescriptor list("Off On", offOn, 2, nullptr, false, 0);
    const ConverterTextCase cases[] = {
        {&list, IntValue(1), "On"},
        {&list, IntValue(2), ""},
        {&list, IntValue(-1), ""},
        {&list, FloatValue(1.0f), "Off"},
        {&NameStringDescriptor, TextValue("Lead"), "Lead"},
        {&NameStringDescriptor, IntValue(3), ""},
        {&ObjectIdDescriptor, Int64Value(500), "1F4"},
        {&ObjectIdDescriptor, Int64Value(0), "0"},
        {&ObjectIdDescriptor, IntValue(500), "0"},
        {&BoolModulatableDescriptor, IntValue(0), "Off"},
        {&BoolModulatableDescriptor, IntValue(1), "On"},
        {&BoolModulatableDescriptor, IntValue(2), ""},
        {&BoolModulatableDescriptor, TextValue("1"), "Off"},
        {&StandardMidiKeyDescriptor, IntValue(0), "C-1"},
        {&StandardMidiKeyDescriptor, IntValue(60), "C4"},
        {&StandardMidiKeyDescriptor, IntValue(63), "D#4"},
        {&StandardMidiKeyDescriptor, IntValue(127), "G9"},
        {&StandardMidiKeyDescriptor, TextValue("x"), "C-1"},
        {&PanDescriptor, IntValue(-50), "L50"},
        {&PanDescriptor, IntValue(100), "R100"},
        {&PanDescriptor, IntValue(-100), "L100"},
        {&PanDescriptor, IntValue(0), "C0"},
        {&PanDescriptor, FloatValue(3.0f), "C0"},
        {&CrossfadeShapeDescriptor, IntValue(-100), "Log"},
        {&CrossfadeShapeDescriptor, IntValue(0), "Linear"},
        {&CrossfadeShapeDescriptor, IntValue(100), "Exp"},
        {&CrossfadeShapeDescriptor, IntValue(40), "+40"},
        {&CrossfadeShapeDescriptor, IntValue(-40), "-40"},
        {&CrossfadeShapeDescriptor, TextValue("Exp"), "Linear"},
        {&NullableMidiChannelDescriptor, IntValue(-1), "None"},
        {&NullableMidiChannelDescriptor, IntValue(9), "10"},
        {&NonModulatableKeySignatureDescriptor, IntValue(6), "F#"},
        {&NoteLengthDescriptor, IntValue(3), "1/32"},
        {&ScaleTypeDescriptor, IntValue(2), "Hrmnic Maj"},
        {&BpmMidiSwitchDescriptor, IntValue(1), "System Tempo"},
    };
    for (const ConverterTextCase& c : cases)
        EXPECT_EQ(TextOf(*c.descriptor, c.value), c.text) << c.descriptor->GetName() << " -> " << c.text;
}

struct ReadCase
{
    const ParameterDescriptor* descriptor;
    const char* text;
    Value value;
};

TEST(DescriptorTextTest, TextsReadBackAsTheirClassesSay)
{
    static const char* const offOn[] = {"Off", "On"};
    const FixedStringListParameterDescriptor list("Off On", offOn, 2, nullptr, false, 0);
    const ReadCase cases[] = {
        {&list, "On", IntValue(1)},
        {&list, "on", IntValue(0)},
        {&list, "On ", IntValue(0)},
        {&NameStringDescriptor, "Lead", TextValue("Lead")},
        {&ObjectIdDescriptor, "1F4", Int64Value(500)},
        {&ObjectIdDescriptor, "0x1f4", Int64Value(500)},
        {&ObjectIdDescriptor, "0X  +1F4", Int64Value(500)},
        {&ObjectIdDescriptor, "0x", Int64Value(0)},
        {&ObjectIdDescriptor, "FFFFFFFFFFFFFFFF", Int64Value(-1)},
        {&ObjectIdDescriptor, "10000000000000000", Int64Value(0)},
        {&ObjectIdDescriptor, "1F4 ", Int64Value(0)},
        {&ObjectIdDescriptor, "", Int64Value(0)},
        {&BoolModulatableDescriptor, "1", IntValue(1)},
        {&BoolModulatableDescriptor, "0", IntValue(0)},
        {&BoolModulatableDescriptor, "On", IntValue(0)},
        {&BoolModulatableDescriptor, "7", IntValue(1)},
        {&StandardMidiKeyDescriptor, "c4", IntValue(60)},
        {&StandardMidiKeyDescriptor, "  G#-1 ", IntValue(8)},
        {&StandardMidiKeyDescriptor, "64", IntValue(64)},
        {&StandardMidiKeyDescriptor, "B#3", IntValue(60)},
        {&StandardMidiKeyDescriptor, "Db4", IntValue(60)},
        {&StandardMidiKeyDescriptor, "D#4", IntValue(63)},
        {&StandardMidiKeyDescriptor, "", IntValue(60)},
        {&StandardMidiKeyDescriptor, "C", IntValue(60)},
        {&PanDescriptor, "l25", IntValue(-25)},
        {&PanDescriptor, "R", IntValue(0)},
        {&PanDescriptor, "-30", IntValue(-30)},
        {&PanDescriptor, "C", IntValue(0)},
        {&PanDescriptor, " c0 ", IntValue(0)},
        {&PanDescriptor, "R100", IntValue(100)},
        {&PanDescriptor, "L100", IntValue(-100)},
        {&PanDescriptor, "L-2147483648", IntValue(INT32_MAX)},
        {&CrossfadeShapeDescriptor, "my Log", IntValue(-100)},
        {&CrossfadeShapeDescriptor, "Linear", IntValue(0)},
        {&CrossfadeShapeDescriptor, "Exp", IntValue(100)},
        {&CrossfadeShapeDescriptor, "exp", IntValue(0)},
        {&CrossfadeShapeDescriptor, "40.5", IntValue(41)},
        {&CrossfadeShapeDescriptor, "-40.5", IntValue(-41)},
        {&NullableMidiChannelDescriptor, "None", IntValue(-1)},
        {&NoteLengthDescriptor, "1/4", IntValue(12)},
        {&ScaleTypeDescriptor, "Enigmatic", IntValue(25)},
    };
    for (const ReadCase& c : cases) {
        const Value read = ValueOf(*c.descriptor, c.text);
        EXPECT_TRUE(ValuesEqual(read, c.value))
            << c.descriptor->GetName() << " '" << c.text << "' gave " << read.ToText();
    }
}

struct LagCase
{
    int32_t milliseconds;
    const char* text;
};

TEST(LagTimeTextTest, SecondsFromOneSecondUpMillisecondsBelow)
{
    const LagTimeParameterDescriptor lag("Lag", 0.0f, 10.0f, true, true);
    const LagCase shown[] = {{1500, "1.5 sec"}, {1000, "1 sec"}, {250, "250 msec"}, {0, "0 msec"}, {10000, "10 sec"}};
    for (const LagCase& c : shown)
        EXPECT_EQ(TextOf(lag, IntValue(c.milliseconds)), c.text);
    const LagCase read[] = {
        {1500, "1.5"}, {250, "250 msec"}, {250, "250msec"}, {2000, "2 sec"},           {5, "5msec"},   {5000, "5 ms"},
        {0, "abc"},    {0, ""},           {3, "3 msec"},    {INT32_MAX, "9999999999"}, {0, "1..5 sec"}};
    for (const LagCase& c : read)
        EXPECT_EQ(IntOfValue(ValueOf(lag, c.text)), c.milliseconds) << c.text;
    EXPECT_EQ(lag.GetMaxTextLength(), 0);
    EXPECT_EQ(lag.GetUnitText(), "");
}

struct UnitCase
{
    const ParameterDescriptor* descriptor;
    const char* unit;
    int32_t maxTextLength;
};

TEST(DescriptorTextTest, UnitsAndTextLengthsOfTheClasses)
{
    const CentsParameterDescriptorTemplate<1> cents("Cents", -100.0f, 100.0f, false, true);
    const PitchModParamDescriptors::TransposeSemitonesParameterDescriptor transpose("Transpose", -24, 24, false, true);
    const PitchTuneParameterDescriptorTemplate<1> tune("Tune", -4800.0f, 4800.0f, -4800.0f, 4800.0f, true);
    static const char* const names[] = {"A", "Longest", "Mid"};
    const FixedStringListParameterDescriptor list("List", names, 3, nullptr, false, 0);
    const UnitCase cases[] = {
        {&cents, "cents", 0},
        {&PercentSignedDescriptor, "%", 0},
        {&PercentTenthsSignedDescriptor, "%", 0},
        {&PercentHundredthsUnsignedDescriptor, "%", 0},
        {&transpose, "semitones", 0},
        {&tune, "semitones", 0},
        {tune.GetModulationIntensityDescriptor(), "semitones", 0},
        {&BpmDescriptor, "bpm", 0},
        {&list, "", 7},
        {&BoolModulatableDescriptor, "", 3},
        {&StandardMidiKeyDescriptor, "", 4},
        {&PanDescriptor, "", 4},
        {&ObjectIdDescriptor, "", 16},
        {&NameStringDescriptor, "", 256},
    };
    for (const UnitCase& c : cases) {
        EXPECT_EQ(c.descriptor->GetUnitText(), c.unit) << c.descriptor->GetName();
        EXPECT_EQ(c.descriptor->GetMaxTextLength(), c.maxTextLength) << c.descriptor->GetName();
    }
}

} // namespace
} // namespace Corvane
