/*
 * Turns hex text into bytes and uses them to check how protobuf messages are encoded. The
 * expectations get a message from a case's builder or, by type name, from NewMessage, then
 * serialise or parse it against the case's bytes. Byte comparisons run both sides through
 * HexFromBytes, so a failure prints readable pairs, and the spacing or letter case of a table has
 * no effect.
 */
#include "SchemaTestSupport.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

namespace TessaryTest
{

std::string BytesFromHex(std::string_view hex)
{
    std::string bytes;
    // -1 means no digit is waiting; otherwise this is the first half of a pair, 0 to 15.
    int high = -1;
    for (char c : hex)
    {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c == ' ')
            continue;
        else
            throw std::invalid_argument("not a hex digit in a wire example");

        if (high < 0)
        {
            high = digit;
        }
        else
        {
            bytes.push_back(static_cast<char>((high << 4) | digit));
            high = -1;
        }
    }
    // A digit left without its partner, as in "08 1", is refused rather than dropped.
    if (high >= 0)
        throw std::invalid_argument("odd number of hex digits in a wire example");
    return bytes;
}

std::string HexFromBytes(const std::string& bytes)
{
    std::string hex;
    // Room for a blank, two digits and the terminating zero.
    char pair[4];
    // Unsigned, since a negative char would reach %02X as a wide value and 0xFF would not print as
    // two digits.
    for (unsigned char byte : bytes)
    {
        std::snprintf(pair, sizeof pair, hex.empty() ? "%02X" : " %02X", byte);
        hex += pair;
    }
    return hex;
}

void ExpectWireForm(const WireCase& wireCase)
{
    const auto built = wireCase.build();
    const std::string expected = BytesFromHex(wireCase.hex);
    EXPECT_EQ(HexFromBytes(built->SerializeAsString()), HexFromBytes(expected));

    std::unique_ptr<google::protobuf::Message> parsed(built->New());
    ASSERT_TRUE(parsed->ParseFromString(expected));
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*parsed, *built))
        << parsed->ShortDebugString() << " vs " << built->ShortDebugString();
}

void ExpectParsesAs(const WireCase& wireCase)
{
    // The built message's own bytes are not compared, so an unpacked list can stand for a packed
    // one.
    const auto expected = wireCase.build();
    std::unique_ptr<google::protobuf::Message> parsed(expected->New());
    ASSERT_TRUE(parsed->ParseFromString(BytesFromHex(wireCase.hex)));
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*parsed, *expected))
        << parsed->ShortDebugString() << " vs " << expected->ShortDebugString();
}

std::unique_ptr<google::protobuf::Message> NewMessage(const std::string& fullName)
{
    const auto* type = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(fullName);
    if (type == nullptr)
        return nullptr;
    // The factory keeps the prototype; the message from New() belongs to the caller.
    return std::unique_ptr<google::protobuf::Message>(
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(type)->New());
}

void ExpectRoundTripCase(const RoundTripCase& c)
{
    auto message = NewMessage(c.message);
    ASSERT_NE(message, nullptr) << c.message;
    ASSERT_TRUE(message->ParseFromString(BytesFromHex(c.inputHex))) << c.message << " " << c.inputHex;
    EXPECT_EQ(HexFromBytes(message->SerializeAsString()), HexFromBytes(BytesFromHex(c.outputHex)))
        << c.message << " " << c.inputHex;
    // Equal bytes cannot tell a known field from an unknown one that was carried through, so the
    // field's presence is asked separately.
    if (c.unsetField != nullptr)
    {
        const auto* field = message->GetDescriptor()->FindFieldByName(c.unsetField);
        ASSERT_NE(field, nullptr) << c.unsetField;
        EXPECT_FALSE(message->GetReflection()->HasField(*message, field)) << c.message << " " << c.unsetField;
    }
}

} // namespace TessaryTest
