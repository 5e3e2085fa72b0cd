#include "ValueKinds.h"

#include <cstring>

namespace Corvane {

int32_t IntOfValue(const Value& value)
{
    return value.GetTag() == Value::kInt ? value.ToInt() : 0;
}

int64_t Int64OfValue(const Value& value)
{
    return value.GetTag() == Value::kInt64 ? value.ToInt64() : 0;
}

float FloatOfValue(const Value& value)
{
    return value.GetTag() == Value::kFloat ? value.ToFloat() : 0.0f;
}

std::string TextOfValue(const Value& value)
{
    return value.IsText() ? value.ToText() : std::string();
}

Poco::UUID UuidOfValue(const Value& value)
{
    return value.GetUuid();
}

Value IntValue(int32_t integer)
{
    Value value;
    value.SetInt(integer);
    return value;
}

Value Int64Value(int64_t integer)
{
    Value value;
    value.SetInt64(integer);
    return value;
}

Value FloatValue(float real)
{
    Value value;
    value.SetFloat(real);
    return value;
}

Value TextValue(const std::string& text)
{
    Value value;
    value.SetString(text);
    return value;
}

Value UuidValue(const Poco::UUID& uuid)
{
    Value value;
    value.SetUuid(uuid);
    return value;
}

bool ValuesEqual(const Value& a, const Value& b)
{
    if (a.GetTag() != b.GetTag())
        return false;
    switch (a.GetTag()) {
    case Value::kNull:
        return true;
    case Value::kInt:
        return a.ToInt() == b.ToInt();
    case Value::kInt64:
        return a.ToInt64() == b.ToInt64();
    case Value::kFloat: {
        const float x = a.ToFloat();
        const float y = b.ToFloat();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case Value::kInlineText:
    case Value::kHeapText:
        return a.ToText() == b.ToText();
    case Value::kUuid:
        return a.GetUuid() == b.GetUuid();
    default:
        return false;
    }
}

} // namespace Corvane
