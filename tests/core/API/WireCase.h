#pragma once

#include <google/protobuf/message.h>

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

inline std::string WireCaseName(const WireCase& wireCase) { return wireCase.name; }

} // namespace TessaryTest
