// Every schema file of the source tree must be in the generated pool with its imports
// resolved: a file that is missing, misnamed or imports a path that does not exist breaks
// reflection for every message built on it.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cctype>
#include <string>

namespace
{
const char* const kSchemaFileNames[] = {
#include "TessarySchemaFileNames.inc"
};

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptor;
using google::protobuf::MessageFactory;

void ExpectPrototypes(const Descriptor* type)
{
    EXPECT_NE(MessageFactory::generated_factory()->GetPrototype(type), nullptr) << type->full_name();
    for (int i = 0; i < type->nested_type_count(); ++i)
        ExpectPrototypes(type->nested_type(i));
}

class AllSchemasLoad : public ::testing::TestWithParam<const char*>
{
};

TEST_P(AllSchemasLoad, FileIsInGeneratedPoolWithImportsResolved)
{
    const std::string name = GetParam();
    const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName(name);
    ASSERT_NE(file, nullptr) << name << " is not registered";
    EXPECT_EQ(file->name(), name);

    for (int i = 0; i < file->dependency_count(); ++i)
        EXPECT_NE(file->dependency(i), nullptr) << name << " import " << i;

    for (int i = 0; i < file->message_type_count(); ++i)
        ExpectPrototypes(file->message_type(i));
}

std::string CaseName(const ::testing::TestParamInfo<const char*>& info)
{
    std::string out;
    for (const char* c = info.param; *c != '\0'; ++c)
        out += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return out;
}

INSTANTIATE_TEST_SUITE_P(EverySchema, AllSchemasLoad, ::testing::ValuesIn(kSchemaFileNames), CaseName);

TEST(AllSchemasLoadList, ListsTheSchemaTree)
{
    // Guards the list itself: an empty or mis-rooted list would make the test above vacuous.
    bool foundHeader = false;
    for (const char* name : kSchemaFileNames)
        foundHeader = foundHeader || std::string(name) == "Storage/FileInfo.proto";
    EXPECT_TRUE(foundHeader);
}
} // namespace
