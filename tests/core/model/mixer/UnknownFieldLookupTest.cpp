// Lookups of fields that a stored message carries without its type declaring them.
#include <gtest/gtest.h>

#include <string>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "SubRate/Fx/Effect.pb.h"
#include "UnknownFieldLookup.h"

namespace Corvane {
namespace {

// A message of the effect type with fields its schema does not know, in the given order.
TavuProtocolMessage::Effect WithUnknownFields()
{
    std::string wire;
    {
        // The inner scope matters: the coded stream hands back its unused buffer when destroyed,
        // so the string has its final length only after the closing brace.
        google::protobuf::io::StringOutputStream stream(&wire);
        google::protobuf::io::CodedOutputStream out(&stream);
        // A tag is the field number shifted left by three plus the wire type: 40 with type 2,
        // length-delimited, is 322. Type 0, used for field 41, is a varint.
        out.WriteTag((40u << 3) | 2);
        out.WriteVarint32(3);
        out.WriteRaw("abc", 3);
        out.WriteTag((41u << 3) | 0);
        out.WriteVarint32(7);
        out.WriteTag((42u << 3) | 2);
        out.WriteVarint32(2);
        out.WriteRaw("xy", 2);
    }
    TavuProtocolMessage::Effect message;
    message.set_name("Reverb");
    std::string known;
    message.SerializeToString(&known);
    TavuProtocolMessage::Effect parsed;
    // Joined serialized messages parse as one, and the parser keeps the fields it has no
    // declaration for as unknown fields.
    EXPECT_TRUE(parsed.ParseFromString(known + wire));
    return parsed;
}

TEST(UnknownFields, AMessageWithoutThemFindsNothing)
{
    TavuProtocolMessage::Effect message;
    message.set_name("Off");
    // The test accepts every number, so finding nothing means that the declared name was never
    // offered to it.
    EXPECT_EQ(FindUnknownField(message, [](int) { return true; }), nullptr);
    EXPECT_EQ(FindUnknownFieldNumber(message, [](int) { return true; }), -1);
    // Comparing addresses shows that a miss returns a reference to the one shared empty string.
    EXPECT_EQ(&FindUnknownFieldBytes(message, [](int) { return true; }), &EmptyUnknownFieldBytes());
    EXPECT_TRUE(FindUnknownFieldBytes(message, [](int) { return true; }).empty());
}

struct LookupCase
{
    const char* name;
    int lowest;
    int highest;
    int number;
    std::string bytes;
};

class UnknownFieldLookups : public ::testing::TestWithParam<LookupCase>
{
};

TEST_P(UnknownFieldLookups, AnswerTheFirstFieldTheTestAccepts)
{
    const LookupCase& c = GetParam();
    const TavuProtocolMessage::Effect message = WithUnknownFields();
    // Counts over both lookups below, and shows that the test is consulted even when nothing
    // matches.
    int calls = 0;
    const auto test = [&](int number) {
        ++calls;
        return number >= c.lowest && number <= c.highest;
    };
    EXPECT_EQ(FindUnknownFieldNumber(message, test), c.number);
    EXPECT_EQ(FindUnknownFieldBytes(message, test), c.bytes);
    EXPECT_GT(calls, 0);
}

// Field 41 separates the two lookups: its number is found, but a varint has no bytes to return. A
// miss gives -1 and an empty string.
INSTANTIATE_TEST_SUITE_P(Tests, UnknownFieldLookups,
                         ::testing::Values(LookupCase{"BothPassTheFirstOnTheWireWins", 40, 42, 40, "abc"},
                                           LookupCase{"OnlyTheLast", 42, 50, 42, "xy"},
                                           LookupCase{"AVarintHasNoBytes", 41, 41, 41, ""},
                                           LookupCase{"NoneAccepted", 100, 200, -1, ""},
                                           LookupCase{"KnownFieldsAreNotUnknown", 1, 1, -1, ""}),
                         [](const ::testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

TEST(UnknownFields, TheTestIsAskedOncePerFieldUntilItAccepts)
{
    const TavuProtocolMessage::Effect message = WithUnknownFields();
    std::vector<int> asked;
    FindUnknownField(message, [&](int number) {
        asked.push_back(number);
        return number == 41;
    });
    // Field 42 is not asked about, because the search ends at the first accepted field.
    EXPECT_EQ(asked, (std::vector<int>{40, 41}));
}

} // namespace
} // namespace Corvane
