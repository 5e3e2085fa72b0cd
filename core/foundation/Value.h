#pragma once

#include <Poco/UUID.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace TavuProtocolMessage
{
class Value;
}

namespace Corvane
{
// The framework's value variant: nothing, a 32-bit integer (booleans too), a 64-bit integer,
// a float, a text or a UUID. A fixed 56-byte payload keeps short texts and every number free of
// heap allocation; longer texts are owned on the heap and copied, never shared.
class Value
{
public:
    enum Tag : std::uint8_t
    {
        kNull = 0,
        kInt = 1,
        kInt64 = 2,
        kFloat = 3,
        kInlineText = 4, // length below kPayloadSize
        kHeapText = 5,
        kUuid = 6
    };

    static constexpr std::size_t kPayloadSize = 56;
    static constexpr std::size_t kMaxInlineTextLength = kPayloadSize - 1; // room for the zero

    Value() noexcept;
    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value();

    void SetInt(std::int32_t value);
    void SetInt64(std::int64_t value);
    void SetFloat(float value);
    // Texts are zero-terminated: a text ends at its first zero byte.
    void SetString(std::string_view text);
    void SetUuid(const Poco::UUID& uuid);

    std::uint8_t GetTag() const { return m_tag; }
    bool IsText() const { return m_tag == kInlineText || m_tag == kHeapText; }
    // The UUID of a UUID value; the null UUID for every other kind.
    Poco::UUID GetUuid() const;

    // Conversions never fail: text that does not parse gives 0 or the null UUID.
    bool ToBool() const;
    std::int32_t ToInt() const;
    std::int64_t ToInt64() const;
    float ToFloat() const;
    std::string ToText() const;
    Poco::UUID ToUuid() const;

    void ToMessage(TavuProtocolMessage::Value& message) const;
    void FromMessage(const TavuProtocolMessage::Value& message);
    // Reads the message, then converts it to the kind of the given tag; any unknown tag gives null.
    void FromMessageAsType(const TavuProtocolMessage::Value& message, std::uint8_t tag);

private:
    struct InlineText
    {
        char chars[kPayloadSize];
    };
    struct UuidBytes
    {
        unsigned char bytes[16];
    };
    // InlineText comes first so that value-initialising the union zeroes all 56 bytes.
    union Payload
    {
        InlineText inlineText;
        std::int32_t int32;
        std::int64_t int64;
        float real;
        char* heapText;
        UuidBytes uuid;
    };
    static_assert(sizeof(Payload) == kPayloadSize, "the payload is 56 bytes");

    void Clear() noexcept;
    const char* TextData() const;

    Payload m_payload;
    std::uint8_t m_tag;
};
} // namespace Corvane
