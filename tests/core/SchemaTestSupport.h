#pragma once

#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace TessaryTest
{

// Bytes from hex pairs separated by blanks, as the wire examples are written ("08 01 5A 00").
std::string BytesFromHex(std::string_view hex);
std::string HexFromBytes(const std::string& bytes);

using MessageBuilder = std::function<std::unique_ptr<google::protobuf::Message>()>;

template <typename MessageType, typename Fill>
MessageBuilder Build(Fill fill)
{
    return [fill]() -> std::unique_ptr<google::protobuf::Message> {
        auto message = std::make_unique<MessageType>();
        fill(*message);
        return message;
    };
}

struct WireCase
{
    const char* name;
    MessageBuilder build;
    const char* hex;
};

// The built message serialises to exactly these bytes, and the bytes parse back into an
// equal message.
void ExpectWireForm(const WireCase& wireCase);

// Another encoding that readers must accept: the bytes parse into a message equal to the
// built one.
void ExpectParsesAs(const WireCase& wireCase);

inline std::string WireCaseName(const WireCase& wireCase)
{
    return wireCase.name;
}

// A new message of the generated type with this full name, or null when there is none.
std::unique_ptr<google::protobuf::Message> NewMessage(const std::string& fullName);

struct SerializeCase
{
    const char* name;
    std::function<std::string()> serialize;
    const char* expectedHex;
};

// Each case serialises to exactly its bytes.
template <size_t N>
void ExpectSerializeCases(const SerializeCase (&cases)[N])
{
    for (const auto& c : cases)
        EXPECT_EQ(HexFromBytes(c.serialize()), HexFromBytes(BytesFromHex(c.expectedHex))) << c.name;
}

struct RoundTripCase
{
    const char* message;
    const char* inputHex;
    const char* outputHex;            // what a parse and re-serialisation writes
    const char* unsetField = nullptr; // a field the input must not set
};

// Each input parses and writes back the expected bytes: known fields in number order,
// unknown ones after them in read order.
void ExpectRoundTripCase(const RoundTripCase& roundTrip);

template <size_t N>
void ExpectRoundTripCases(const RoundTripCase (&cases)[N])
{
    for (const auto& c : cases)
        ExpectRoundTripCase(c);
}

struct TextFieldCase
{
    const char* message;
    const char* prefixHex; // tag and length of a one-byte field holding 0xff
    bool isText;
};

// Text fields refuse bytes that are not UTF-8; UUID, identifier and opaque fields take them.
void ExpectTextFieldCase(const TextFieldCase& textField);

template <size_t N>
void ExpectTextFieldCases(const TextFieldCase (&cases)[N])
{
    for (const auto& c : cases)
        ExpectTextFieldCase(c);
}

} // namespace TessaryTest
