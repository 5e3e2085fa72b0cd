/*
 * Checks how a value converts, copies, moves and travels as a protobuf message. One table of
 * values with their expected conversions feeds the conversion, copy and round-trip tests, so a row
 * added there runs through all three. The remaining tests cover heap text after a copy, text with
 * a zero byte, odd messages and reading a message as a chosen type. Targets often start out
 * holding heap text or another number, so that a read or an assignment that does nothing is
 * noticed.
 */
#include "Value.h"
#include "ValueKinds.h"

#include "Parameter/Value.pb.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace
{
using Corvane::Value;

const Poco::UUID kSampleUuid("6ba7b810-9dad-11d1-80b4-00c04fd430c8");

constexpr auto& Int = Corvane::IntValue;
constexpr auto& Int64 = Corvane::Int64Value;
constexpr auto& Float = Corvane::FloatValue;
constexpr auto& Text = Corvane::TextValue;
constexpr auto& Uuid = Corvane::UuidValue;

// 55 characters stay inside the value, 56 go to the heap.
const std::string k55 = std::string(50, '0') + "1,234";
// The zeros only pad the length (50 + 5 = 55 and 51 + 5 = 56), so both texts still convert to 1234
// and differ in where they are kept.
const std::string k56 = std::string(51, '0') + "1,234";

// One value with the result expected from each conversion. The tag is written as a number in the
// table: 0 null, 1 int, 2 int64, 3 float, 4 inline text, 5 heap text, 6 UUID.
struct ConversionCase
{
    const char* name;
    Value value;
    std::uint8_t tag;
    bool toBool;
    std::int32_t toInt;
    std::int64_t toInt64;
    float toFloat; // NaN means "is NaN"
    std::string toText;
    Poco::UUID toUuid;
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
const Poco::UUID kNull = Poco::UUID::null();

// Truth follows the kind of value: a number is true unless it is zero or NaN, a text is true
// unless it is empty, so "0" is true, and a UUID is true unless it is null. The row of 32 hex
// digits reads both as a number and as a UUID, since all its digits are decimal.
std::vector<ConversionCase> ConversionCases()
{
    // Integer results depend on the source. An int64 keeps its low 32 bits, so 2^32 + 1 gives 1. A
    // float is cut toward zero and saturates, so -2.75 gives -2 and 3e9 gives the largest int. A
    // text counts only if the whole of it is an integer within range, otherwise it gives 0: "12.5"
    // gives 0 and not 12, and "2147483648" gives 0 as int but its full value as int64. Thousands
    // separators are accepted.
    return {
        {"null", Value(), 0, false, 0, 0, 0.0f, "<null>", kNull},
        {"int 0", Int(0), 1, false, 0, 0, 0.0f, "0", kNull},
        {"int -7", Int(-7), 1, true, -7, -7, -7.0f, "-7", kNull},
        {"int min sign-extends", Int(kIntMin), 1, true, kIntMin, kIntMin, -2147483648.0f, "-2147483648", kNull},
        {"int64 2^32+1 keeps low bits", Int64(4294967297LL), 2, true, 1, 4294967297LL, 4294967296.0f, "4294967297",
         kNull},
        {"int64 2^32 is true though its low bits are 0", Int64(4294967296LL), 2, true, 0, 4294967296LL, 4294967296.0f,
         "4294967296", kNull},
        {"int64 -5", Int64(-5), 2, true, -5, -5, -5.0f, "-5", kNull},
        {"float 0.5", Float(0.5f), 3, true, 0, 0, 0.5f, "0.500000", kNull},
        {"float -2.75 truncates", Float(-2.75f), 3, true, -2, -2, -2.75f, "-2.750000", kNull},
        {"float -0", Float(-0.0f), 3, false, 0, 0, -0.0f, "-0.000000", kNull},
        {"float NaN", Float(kNaN), 3, false, 0, 0, kNaN, "nan", kNull},
        {"float 3e9 saturates int", Float(3e9f), 3, true, kIntMax, 3000000000LL, 3e9f, "3000000000.000000", kNull},
        {"float -1e20 saturates", Float(-1e20f), 3, true, kIntMin, kInt64Min, -1e20f, "-100000002004087734272.000000",
         kNull},
        {"float max needs a long text", Float(FLT_MAX), 3, true, kIntMax, kInt64Max, FLT_MAX,
         "340282346638528859811704183484516925440.000000", kNull},
        {"float -max", Float(-FLT_MAX), 3, true, kIntMin, kInt64Min, -FLT_MAX,
         "-340282346638528859811704183484516925440.000000", kNull},
        {"float infinity", Float(kInf), 3, true, kIntMax, kInt64Max, kInf, "inf", kNull},
        {"empty text", Text(""), 4, false, 0, 0, 0.0f, "", kNull},
        {"text 0 is not empty", Text("0"), 4, true, 0, 0, 0.0f, "0", kNull},
        {"thousands", Text("1,234"), 4, true, 1234, 1234, 1234.0f, "1,234", kNull},
        {"thousands and decimals", Text("1,234.5"), 4, true, 0, 0, 1234.5f, "1,234.5", kNull},
        {"decimal point", Text("12.5"), 4, true, 0, 0, 12.5f, "12.5", kNull},
        {"negative", Text("-42"), 4, true, -42, -42, -42.0f, "-42", kNull},
        {"exponent", Text("1e3"), 4, true, 0, 0, 1000.0f, "1e3", kNull},
        {"letters", Text("abc"), 4, true, 0, 0, 0.0f, "abc", kNull},
        {"leading blank", Text(" 12"), 4, true, 0, 0, 0.0f, " 12", kNull},
        {"trailing blank", Text("12 "), 4, true, 0, 0, 0.0f, "12 ", kNull},
        {"float suffix", Text("1.5f"), 4, true, 0, 0, 0.0f, "1.5f", kNull},
        {"hexadecimal", Text("0x10"), 4, true, 0, 0, 0.0f, "0x10", kNull},
        {"sign alone", Text("-"), 4, true, 0, 0, 0.0f, "-", kNull},
        {"not a number", Text("nan"), 4, true, 0, 0, 0.0f, "nan", kNull},
        {"beyond int32", Text("2147483648"), 4, true, 0, 2147483648LL, 2147483648.0f, "2147483648", kNull},
        {"int64 min", Text("-9,223,372,036,854,775,808"), 4, true, 0, kInt64Min, -9223372036854775808.0f,
         "-9,223,372,036,854,775,808", kNull},
        {"beyond float", Text("1e39"), 4, true, 0, 0, kInf, "1e39", kNull},
        {"uuid text", Text(kSampleUuid.toString()), 4, true, 0, 0, 0.0f, kSampleUuid.toString(), kSampleUuid},
        {"uuid hex digits", Text("12345678123456781234567812345678"), 4, true, 0, 0,
         static_cast<float>(12345678123456781234567812345678.0), "12345678123456781234567812345678",
         Poco::UUID("12345678-1234-5678-1234-567812345678")},
        {"55 bytes inline", Text(k55), 4, true, 1234, 1234, 1234.0f, k55, kNull},
        {"56 bytes on the heap", Text(k56), 5, true, 1234, 1234, 1234.0f, k56, kNull},
        {"uuid", Uuid(kSampleUuid), 6, true, 0, 0, 0.0f, kSampleUuid.toString(), kSampleUuid},
        {"null uuid", Uuid(kNull), 6, false, 0, 0, 0.0f, "00000000-0000-0000-0000-000000000000", kNull},
    };
}

void ExpectFloat(float actual, float expected)
{
    // NaN compares unequal even to itself, so it needs a check of its own.
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << actual;
    else
    {
        EXPECT_EQ(actual, expected);
        // -0.0 equals 0.0 in a comparison; only the sign bit tells a lost minus sign.
        EXPECT_EQ(std::signbit(actual), std::signbit(expected));
    }
}

TavuProtocolMessage::Value MessageOf(const Value& value)
{
    TavuProtocolMessage::Value message;
    value.ToMessage(message);
    return message;
}

// The tag is compared as well because the text alone would take the int 7 and the text "7" for the
// same value. Floats are compared here only to the six decimals of their text.
void ExpectSameValue(const Value& actual, const Value& expected)
{
    EXPECT_EQ(actual.GetTag(), expected.GetTag());
    EXPECT_EQ(actual.ToText(), expected.ToText());
}
} // namespace

TEST(Value, Conversions)
{
    for (const auto& c : ConversionCases())
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.GetTag(), c.tag);
        EXPECT_EQ(c.value.ToBool(), c.toBool);
        EXPECT_EQ(c.value.ToInt(), c.toInt);
        EXPECT_EQ(c.value.ToInt64(), c.toInt64);
        ExpectFloat(c.value.ToFloat(), c.toFloat);
        EXPECT_EQ(c.value.ToText(), c.toText);
        EXPECT_EQ(c.value.ToUuid(), c.toUuid);
        // Unlike ToUuid, GetUuid does not convert: a text that spells a UUID gives the null UUID
        // here.
        EXPECT_EQ(c.value.GetUuid(), c.tag == Value::kUuid ? c.toUuid : kNull);
    }
}

TEST(Value, CopiesAndMovesKeepTheValue)
{
    for (const auto& c : ConversionCases())
    {
        SCOPED_TRACE(c.name);
        Value copy(c.value);
        ExpectSameValue(copy, c.value);

        Value assigned = Text(k56 + "x"); // the old heap text is freed
        assigned = c.value;
        ExpectSameValue(assigned, c.value);
        // A second name for the same object makes the next line a self-assignment. With the
        // 56-byte row, an assignment that freed its own text before reading the source would lose
        // it.
        const Value& self = assigned;
        assigned = self;
        ExpectSameValue(assigned, c.value);

        Value moved(std::move(copy));
        ExpectSameValue(moved, c.value);
        // Every kind of value, not only heap text, must leave null behind when it is moved from.
        EXPECT_EQ(copy.GetTag(), Value::kNull);
        Value moveAssigned = Text(k56);
        moveAssigned = std::move(moved);
        ExpectSameValue(moveAssigned, c.value);
        EXPECT_EQ(moved.GetTag(), Value::kNull);
    }
}

TEST(Value, HeapTextIsNeverShared)
{
    Value original = Text(k56);
    Value copy = original;
    // Replacing the original gives up its heap text; the copy must still read its own.
    original.SetInt(3);
    EXPECT_EQ(copy.ToText(), k56);
    copy.SetString("short");
    EXPECT_EQ(copy.GetTag(), Value::kInlineText);
    // The copy goes from heap to inline, back to heap and then to a number, so text storage is
    // taken up and given up in each direction.
    copy.SetString(k56);
    copy.SetFloat(1.0f);
    EXPECT_EQ(copy.GetTag(), Value::kFloat);
}

TEST(Value, TextEndsAtItsFirstZeroByte)
{
    // The explicit length of 5 carries the zero byte into the string; without it the literal would
    // already end after "ab".
    const Value value = Text(std::string("ab\0cd", 5));
    EXPECT_EQ(value.ToText(), "ab");
    EXPECT_EQ(MessageOf(value).string_value(), "ab");
}

TEST(Value, MessageRoundTrips)
{
    using Message = TavuProtocolMessage::Value;
    for (const auto& c : ConversionCases())
    {
        SCOPED_TRACE(c.name);
        const Message message = MessageOf(c.value);
        // Inline and heap text both fall through to the string case, since the message does not
        // tell them apart. Reading it back must choose the storage again by length, which the tag
        // comparison below checks.
        const auto expectedCase = c.tag == Value::kNull    ? Message::kNullValue
                                  : c.tag == Value::kInt   ? Message::kIntValue
                                  : c.tag == Value::kInt64 ? Message::kInt64Value
                                  : c.tag == Value::kFloat ? Message::kFloatValue
                                  : c.tag == Value::kUuid  ? Message::kUuidValue
                                                           : Message::kStringValue;
        EXPECT_EQ(message.value_type_case(), expectedCase);

        // Through the wire form, as the value travels between client and server.
        Message parsed;
        ASSERT_TRUE(parsed.ParseFromString(message.SerializeAsString()));
        EXPECT_EQ(parsed.value_type_case(), expectedCase);
        // Starts as 99 so that leftovers of the old value would show, above all in the null row.
        Value back = Int(99);
        back.FromMessage(parsed);
        ExpectSameValue(back, c.value);
        EXPECT_EQ(back.ToUuid(), c.value.ToUuid());
        // Compares the exact float, its sign and NaN, which the six decimals of the text cannot
        // do.
        ExpectFloat(back.ToFloat(), c.value.ToFloat());
    }
}

TEST(Value, MessageForms)
{
    // A null value still sets the oneof, so the reader sees a value and not a missing one.
    const auto null = MessageOf(Value());
    EXPECT_EQ(null.value_type_case(), TavuProtocolMessage::Value::kNullValue);
    EXPECT_EQ(null.null_value(), 0);
    // A oneof member that is set is written even at its default of 0, so the message does not
    // serialize to nothing.
    EXPECT_FALSE(null.SerializeAsString().empty());

    // UUID bytes in the order of the UUID text.
    const std::string bytes = MessageOf(Uuid(kSampleUuid)).uuid_value();
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x6B);
    // The first group of the text fills bytes 0 to 3, so byte 4 is the start of the second group,
    // "9dad".
    EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 0x9D);
    EXPECT_EQ(static_cast<unsigned char>(bytes[15]), 0xC8);

    // Inline and heap texts are one kind on the wire.
    EXPECT_EQ(MessageOf(Text(k55)).string_value(), k55);
    EXPECT_EQ(MessageOf(Text(k56)).string_value(), k56);
}

// An unset oneof and any null_value, whatever number it carries, read as null. UUID bytes of a
// wrong length keep the UUID tag but give the null UUID, so the kind survives while the content is
// dropped.
TEST(Value, FromUnusualMessages)
{
    struct Case
    {
        const char* name;
        TavuProtocolMessage::Value message;
        std::uint8_t tag;
    };
    std::vector<Case> cases(5);
    cases[0] = {"unset oneof", {}, Value::kNull};
    cases[1].name = "null_value 0";
    cases[1].message.set_null_value(0);
    cases[1].tag = Value::kNull;
    cases[2].name = "null_value 5";
    cases[2].message.set_null_value(5);
    cases[2].tag = Value::kNull;
    cases[3].name = "15-byte uuid";
    cases[3].message.set_uuid_value(std::string(15, '\x11'));
    cases[3].tag = Value::kUuid;
    cases[4].name = "17-byte uuid";
    cases[4].message.set_uuid_value(std::string(17, '\x11'));
    cases[4].tag = Value::kUuid;

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Heap text as the starting value makes sure that each of these messages replaces it and
        // does not leave it standing.
        Value value = Text(k56);
        value.FromMessage(c.message);
        EXPECT_EQ(value.GetTag(), c.tag);
        EXPECT_TRUE(value.ToUuid().isNull());
        EXPECT_FALSE(value.ToBool());
    }
}

TEST(Value, FromMessageAsType)
{
    struct Case
    {
        const char* name;
        Value stored;
        // The kind that is asked for. expectedTag differs from it where the length of a text
        // decides between inline and heap, and where the tag is unknown and the result is null.
        std::uint8_t tag;
        std::uint8_t expectedTag;
        std::string expectedText;
    };
    // The stored value is converted by the same rules as in the conversion table: 2.9 becomes 2,
    // 2^32 + 1 as int becomes 1, and "abc" becomes 0. A conversion that finds nothing usable still
    // gives the asked kind with its zero or null content, not a null value.
    const Case cases[] = {
        {"text to int", Text("1,234"), Value::kInt, Value::kInt, "1234"},
        {"bad text to int64", Text("abc"), Value::kInt64, Value::kInt64, "0"},
        {"float to int", Float(2.9f), Value::kInt, Value::kInt, "2"},
        {"int to float", Int(7), Value::kFloat, Value::kFloat, "7.000000"},
        {"int64 to int", Int64(4294967297LL), Value::kInt, Value::kInt, "1"},
        {"float to text", Float(2.5f), Value::kInlineText, Value::kInlineText, "2.500000"},
        {"short text asked as heap text stays inline", Float(2.5f), Value::kHeapText, Value::kInlineText, "2.500000"},
        {"long text", Text(k56), Value::kInlineText, Value::kHeapText, k56},
        {"uuid to text", Uuid(kSampleUuid), Value::kInlineText, Value::kInlineText, kSampleUuid.toString()},
        {"null to text", Value(), Value::kInlineText, Value::kInlineText, "<null>"},
        {"uuid text to uuid", Text(kSampleUuid.toString()), Value::kUuid, Value::kUuid, kSampleUuid.toString()},
        {"bad text to uuid", Text("nope"), Value::kUuid, Value::kUuid, kNull.toString()},
        {"int to uuid", Int(5), Value::kUuid, Value::kUuid, kNull.toString()},
        {"uuid to uuid", Uuid(kSampleUuid), Value::kUuid, Value::kUuid, kSampleUuid.toString()},
        {"int to null", Int(5), Value::kNull, Value::kNull, "<null>"},
        {"unknown tag 7", Int(5), 7, Value::kNull, "<null>"},
        {"unknown tag 255", Text("x"), 255, Value::kNull, "<null>"},
        {"null to int", Value(), Value::kInt, Value::kInt, "0"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Value value = Text(k56);
        value.FromMessageAsType(MessageOf(c.stored), c.tag);
        EXPECT_EQ(value.GetTag(), c.expectedTag);
        EXPECT_EQ(value.ToText(), c.expectedText);
    }

    // An unset message counts as null and so becomes the zero of the asked type, replacing the old
    // text.
    Value fromUnset = Text("x");
    fromUnset.FromMessageAsType(TavuProtocolMessage::Value(), Value::kFloat);
    EXPECT_EQ(fromUnset.GetTag(), Value::kFloat);
    EXPECT_EQ(fromUnset.ToFloat(), 0.0f);
}
