#pragma once

#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

namespace Corvane::Testing {

namespace Detail {

inline std::string FieldText(const google::protobuf::Message& message, const google::protobuf::FieldDescriptor* field,
                             int index)
{
    std::string text;
    google::protobuf::TextFormat::PrintFieldValueToString(message, field, index, &text);
    return text;
}

inline void CompareCarried(const google::protobuf::Message& expected, const google::protobuf::Message& actual,
                           const std::string& path, std::string& differences)
{
    using google::protobuf::FieldDescriptor;
    const google::protobuf::Descriptor* descriptor = expected.GetDescriptor();
    const google::protobuf::Reflection* expectedFields = expected.GetReflection();
    const google::protobuf::Reflection* actualFields = actual.GetReflection();
    for (int i = 0; i < descriptor->field_count(); ++i) {
        const FieldDescriptor* field = descriptor->field(i);
        const std::string name = path + field->name();
        if (field->is_repeated()) {
            const int count = expectedFields->FieldSize(expected, field);
            if (count == 0)
                continue;
            const int actualCount = actualFields->FieldSize(actual, field);
            if (actualCount != count) {
                differences +=
                    name + ": " + std::to_string(actualCount) + " elements, expected " + std::to_string(count) + "\n";
                continue;
            }
            for (int j = 0; j < count; ++j) {
                const std::string element = name + "[" + std::to_string(j) + "]";
                if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE)
                    CompareCarried(expectedFields->GetRepeatedMessage(expected, field, j),
                                   actualFields->GetRepeatedMessage(actual, field, j), element + ".", differences);
                else if (FieldText(expected, field, j) != FieldText(actual, field, j))
                    differences += element + ": " + FieldText(actual, field, j) + ", expected "
                                   + FieldText(expected, field, j) + "\n";
            }
        } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
            if (!expectedFields->HasField(expected, field))
                continue;
            if (!actualFields->HasField(actual, field)) {
                differences += name + ": missing\n";
                continue;
            }
            CompareCarried(expectedFields->GetMessage(expected, field), actualFields->GetMessage(actual, field),
                           name + ".", differences);
        } else {
            if (field->containing_oneof() != nullptr && !expectedFields->HasField(expected, field))
                continue;
            if (FieldText(expected, field, -1) != FieldText(actual, field, -1))
                differences +=
                    name + ": " + FieldText(actual, field, -1) + ", expected " + FieldText(expected, field, -1) + "\n";
        }
    }
}

} // namespace Detail

// The actual message carries what the expected one holds: every plain field of every
// message the expected one contains is equal (zero and empty values too), repeated fields
// the expected one fills have as many elements, compared in order, and each message field
// that it holds is present and carries the same. Message fields and repeated fields that
// the expected message leaves out (a writer's defaults) are not compared.
inline ::testing::AssertionResult CarriesMessage(const google::protobuf::Message& expected,
                                                 const google::protobuf::Message& actual)
{
    if (expected.GetDescriptor() != actual.GetDescriptor())
        return ::testing::AssertionFailure() << "different message types";
    std::string differences;
    Detail::CompareCarried(expected, actual, "", differences);
    if (differences.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differences;
}

// Passes over a group of on/off fields of one message such that every two of them differ
// in some pass, so that a field written or read in place of another is seen: pass 0 sets
// every field of the group, pass p from 1 sets field k when bit p - 1 of k + 1 is set.
inline int FlagPasses(int fields)
{
    int bits = 0;
    while ((1 << bits) <= fields)
        ++bits;
    return 1 + bits;
}

inline bool FlagInPass(int pass, int field)
{
    return pass == 0 || (((field + 1) >> (pass - 1)) & 1) != 0;
}

} // namespace Corvane::Testing
