#include "Value.h"

#include "UuidConversions.h"

#include "Parameter/Value.pb.h"

#include <Poco/NumberParser.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace Corvane
{
namespace
{
constexpr char kThousandSeparator = ',';
constexpr char kDecimalPoint = '.';

// "%f" of the largest float is 47 characters; a 32-character buffer would overflow.
constexpr std::size_t kFormatBufferSize = 64;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The number parser skips leading blanks and reads past trailing junk in places ("1.5f",
// "12 "); these checks make any character other than sign, digits, separators, decimal point
// and exponent a text that does not parse.
bool IsIntegerText(const std::string& text)
{
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    bool anyDigit = false;
    for (; i < text.size(); ++i)
    {
        if (IsDigit(text[i]))
            anyDigit = true;
        else if (text[i] != kThousandSeparator)
            return false;
    }
    return anyDigit;
}

bool IsFloatText(const std::string& text)
{
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    bool anyDigit = false;
    for (; i < text.size() && (IsDigit(text[i]) || text[i] == kThousandSeparator); ++i)
        anyDigit = anyDigit || IsDigit(text[i]);
    if (i < text.size() && text[i] == kDecimalPoint)
        for (++i; i < text.size() && IsDigit(text[i]); ++i)
            anyDigit = true;
    if (!anyDigit)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            ++i;
        bool anyExponentDigit = false;
        for (; i < text.size() && IsDigit(text[i]); ++i)
            anyExponentDigit = true;
        if (!anyExponentDigit)
            return false;
    }
    return i == text.size();
}

// Truncation toward zero that stays defined for NaN (0) and for floats outside the integer's
// range (the nearest limit).
template <typename Integer>
Integer TruncateFloat(float value)
{
    if (std::isnan(value))
        return 0;
    // 2^(bits-1) as a float is exact; the maximum itself is not representable.
    constexpr float kLimit = -static_cast<float>(std::numeric_limits<Integer>::min());
    if (value >= kLimit)
        return std::numeric_limits<Integer>::max();
    if (value < -kLimit)
        return std::numeric_limits<Integer>::min();
    return static_cast<Integer>(value);
}
} // namespace

Value::Value() noexcept : m_payload{}, m_tag(kNull)
{
}

Value::Value(const Value& other) : Value()
{
    *this = other;
}

Value::Value(Value&& other) noexcept : m_payload(other.m_payload), m_tag(other.m_tag)
{
    other.m_payload = Payload{};
    other.m_tag = kNull;
}

Value& Value::operator=(const Value& other)
{
    if (this == &other)
        return *this;
    switch (other.m_tag)
    {
    case kInt:
        SetInt(other.m_payload.int32);
        break;
    case kInt64:
        SetInt64(other.m_payload.int64);
        break;
    case kFloat:
        SetFloat(other.m_payload.real);
        break;
    case kInlineText:
    case kHeapText:
        SetString(other.TextData());
        break;
    case kUuid:
        Clear();
        m_payload.uuid = other.m_payload.uuid;
        m_tag = kUuid;
        break;
    default:
        Clear();
        break;
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept
{
    if (this == &other)
        return *this;
    Clear();
    m_payload = other.m_payload;
    m_tag = other.m_tag;
    other.m_payload = Payload{};
    other.m_tag = kNull;
    return *this;
}

Value::~Value()
{
    Clear();
}

void Value::Clear() noexcept
{
    if (m_tag == kHeapText)
        delete[] m_payload.heapText;
    m_payload = Payload{};
    m_tag = kNull;
}

const char* Value::TextData() const
{
    if (m_tag == kInlineText)
        return m_payload.inlineText.chars;
    if (m_tag == kHeapText)
        return m_payload.heapText;
    return "";
}

void Value::SetInt(std::int32_t value)
{
    Clear();
    m_payload.int32 = value;
    m_tag = kInt;
}

void Value::SetInt64(std::int64_t value)
{
    Clear();
    m_payload.int64 = value;
    m_tag = kInt64;
}

void Value::SetFloat(float value)
{
    Clear();
    m_payload.real = value;
    m_tag = kFloat;
}

void Value::SetString(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    // The new text is copied out before the old one is freed, so a text that points into this
    // value's own storage stays valid.
    if (text.size() <= kMaxInlineTextLength)
    {
        InlineText copy{};
        if (!text.empty())
            std::memcpy(copy.chars, text.data(), text.size());
        Clear();
        m_payload.inlineText = copy;
        m_tag = kInlineText;
    }
    else
    {
        char* heapText = new char[text.size() + 1];
        std::memcpy(heapText, text.data(), text.size());
        heapText[text.size()] = '\0';
        Clear();
        m_payload.heapText = heapText;
        m_tag = kHeapText;
    }
}

void Value::SetUuid(const Poco::UUID& uuid)
{
    Clear();
    m_payload.uuid = UuidBytes{};
    uuid.copyTo(reinterpret_cast<char*>(m_payload.uuid.bytes));
    m_tag = kUuid;
}

Poco::UUID Value::GetUuid() const
{
    if (m_tag != kUuid)
        return Poco::UUID::null();
    Poco::UUID uuid;
    uuid.copyFrom(reinterpret_cast<const char*>(m_payload.uuid.bytes));
    return uuid;
}

bool Value::ToBool() const
{
    switch (m_tag)
    {
    case kInt:
        return m_payload.int32 != 0;
    case kInt64:
        return m_payload.int64 != 0;
    case kFloat:
        return m_payload.real != 0.0f && !std::isnan(m_payload.real);
    case kInlineText:
    case kHeapText:
        return TextData()[0] != '\0';
    case kUuid:
        return !GetUuid().isNull();
    default:
        return false;
    }
}

std::int32_t Value::ToInt() const
{
    switch (m_tag)
    {
    case kInt:
        return m_payload.int32;
    case kInt64:
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(m_payload.int64 & 0xFFFFFFFF));
    case kFloat:
        return TruncateFloat<std::int32_t>(m_payload.real);
    case kInlineText:
    case kHeapText:
    {
        const std::string text = TextData();
        int parsed = 0;
        if (IsIntegerText(text) && Poco::NumberParser::tryParse(text, parsed, kThousandSeparator))
            return parsed;
        return 0;
    }
    default:
        return 0;
    }
}

std::int64_t Value::ToInt64() const
{
    switch (m_tag)
    {
    case kInt:
        return m_payload.int32;
    case kInt64:
        return m_payload.int64;
    case kFloat:
        return TruncateFloat<std::int64_t>(m_payload.real);
    case kInlineText:
    case kHeapText:
    {
        const std::string text = TextData();
        Poco::Int64 parsed = 0;
        if (IsIntegerText(text) && Poco::NumberParser::tryParse64(text, parsed, kThousandSeparator))
            return parsed;
        return 0;
    }
    default:
        return 0;
    }
}

float Value::ToFloat() const
{
    switch (m_tag)
    {
    case kInt:
        return static_cast<float>(m_payload.int32);
    case kInt64:
        return static_cast<float>(m_payload.int64);
    case kFloat:
        return m_payload.real;
    case kInlineText:
    case kHeapText:
    {
        const std::string text = TextData();
        double parsed = 0.0;
        if (IsFloatText(text) && Poco::NumberParser::tryParseFloat(text, parsed, kDecimalPoint, kThousandSeparator))
            return static_cast<float>(parsed);
        return 0.0f;
    }
    default:
        return 0.0f;
    }
}

std::string Value::ToText() const
{
    char buffer[kFormatBufferSize];
    switch (m_tag)
    {
    case kNull:
        return "<null>";
    case kInt:
        std::snprintf(buffer, sizeof buffer, "%d", m_payload.int32);
        return buffer;
    case kInt64:
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(m_payload.int64));
        return buffer;
    case kFloat:
        std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(m_payload.real));
        return buffer;
    case kInlineText:
    case kHeapText:
        return TextData();
    case kUuid:
        return GetUuid().toString();
    default:
    {
        std::int32_t first;
        std::memcpy(&first, &m_payload, sizeof first);
        std::snprintf(buffer, sizeof buffer, "%d", first);
        return buffer;
    }
    }
}

Poco::UUID Value::ToUuid() const
{
    if (m_tag == kUuid)
        return GetUuid();
    if (IsText())
        return ParseUuidOrNull(TextData());
    return Poco::UUID::null();
}

void Value::ToMessage(TavuProtocolMessage::Value& message) const
{
    switch (m_tag)
    {
    case kInt:
        message.set_int_value(m_payload.int32);
        break;
    case kInt64:
        message.set_int_64_value(m_payload.int64);
        break;
    case kFloat:
        message.set_float_value(m_payload.real);
        break;
    case kInlineText:
    case kHeapText:
        message.set_string_value(TextData());
        break;
    case kUuid:
        message.set_uuid_value(reinterpret_cast<const char*>(m_payload.uuid.bytes), sizeof m_payload.uuid.bytes);
        break;
    default:
        message.set_null_value(0);
        break;
    }
}

void Value::FromMessage(const TavuProtocolMessage::Value& message)
{
    switch (message.value_type_case())
    {
    case TavuProtocolMessage::Value::kIntValue:
        SetInt(message.int_value());
        break;
    case TavuProtocolMessage::Value::kInt64Value:
        SetInt64(message.int_64_value());
        break;
    case TavuProtocolMessage::Value::kFloatValue:
        SetFloat(message.float_value());
        break;
    case TavuProtocolMessage::Value::kStringValue:
        SetString(message.string_value());
        break;
    case TavuProtocolMessage::Value::kUuidValue:
    {
        Poco::UUID uuid;
        UuidFromBytes(message.uuid_value(), uuid); // a wrong length leaves the null UUID
        SetUuid(uuid);
        break;
    }
    default:
        Clear();
        break;
    }
}

void Value::FromMessageAsType(const TavuProtocolMessage::Value& message, std::uint8_t tag)
{
    Value read;
    read.FromMessage(message);
    switch (tag)
    {
    case kInt:
        SetInt(read.ToInt());
        break;
    case kInt64:
        SetInt64(read.ToInt64());
        break;
    case kFloat:
        SetFloat(read.ToFloat());
        break;
    case kInlineText:
    case kHeapText:
        SetString(read.ToText());
        break;
    case kUuid:
        SetUuid(read.ToUuid());
        break;
    default:
        Clear();
        break;
    }
}
} // namespace Corvane
