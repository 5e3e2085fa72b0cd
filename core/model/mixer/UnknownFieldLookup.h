#pragma once

#include <cstdint>
#include <string>

#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>

namespace Corvane {

// Searches of the fields that a stored message carries but its type does not declare:
// the first such field, in the order they came, whose number the test accepts. The test
// is called once per field until it accepts one. None of them changes the message.
template <typename Test>
const google::protobuf::UnknownField* FindUnknownField(const google::protobuf::Message& message, Test&& test)
{
    const google::protobuf::UnknownFieldSet& fields = message.GetReflection()->GetUnknownFields(message);
    for (int i = 0; i < fields.field_count(); ++i)
        if (test(fields.field(i).number()))
            return &fields.field(i);
    return nullptr;
}

// The number of that field, or -1.
template <typename Test>
int32_t FindUnknownFieldNumber(const google::protobuf::Message& message, Test&& test)
{
    const google::protobuf::UnknownField* field = FindUnknownField(message, std::forward<Test>(test));
    return field != nullptr ? field->number() : -1;
}

// The process-wide empty string that the byte lookup answers when no field is found.
const std::string& EmptyUnknownFieldBytes();

// The bytes of that field (a length-delimited one), or the shared empty string.
template <typename Test>
const std::string& FindUnknownFieldBytes(const google::protobuf::Message& message, Test&& test)
{
    const google::protobuf::UnknownField* field = FindUnknownField(message, std::forward<Test>(test));
    if (field == nullptr || field->type() != google::protobuf::UnknownField::TYPE_LENGTH_DELIMITED)
        return EmptyUnknownFieldBytes();
    return field->length_delimited();
}

} // namespace Corvane
