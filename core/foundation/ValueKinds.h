#pragma once

#include <cstdint>
#include <string>

#include "Value.h"

namespace Corvane {

// How descriptors and parameters read values: the payload of the expected kind, or that
// kind's zero for a value of any other kind.
int32_t IntOfValue(const Value& value);
int64_t Int64OfValue(const Value& value);
float FloatOfValue(const Value& value);
std::string TextOfValue(const Value& value);
Poco::UUID UuidOfValue(const Value& value);

Value IntValue(int32_t integer);
Value Int64Value(int64_t integer);
Value FloatValue(float real);
Value TextValue(const std::string& text);
Value UuidValue(const Poco::UUID& uuid);

// Same kind and same payload bytes; floats compare bit for bit, so -0.0 and 0.0 differ.
bool ValuesEqual(const Value& a, const Value& b);

} // namespace Corvane
