#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "API/Message/ParameterDescriptorMessages.rpcz.h"
#include "ContextWriteLock.h"
#include "EngineContext.h"
#include "ParameterDescriptorServiceImpl.h"
#include "Server.h"
#include "ServerObject.h"
#include "ServerTestSupport.h"
#include "ValueKinds.h"
#include "descriptors/ModulationSourceParameterDescriptor.h"
#include "descriptors/SharedDescriptors.h"

namespace parameter_descriptor_service_test {
namespace {

using namespace TavuProtocolMessage;
using Corvane::BpmDescriptor;
using Corvane::BpmMidiSwitchDescriptor;
using Corvane::ContextWriteLock;
using Corvane::FloatValue;
using Corvane::IntOfValue;
using Corvane::IntValue;
using Corvane::ModulationSourceParameterDescriptor;
using Corvane::Object;
using Corvane::ParameterDescriptorServiceImpl;
using Corvane::ServerObject;
using Corvane::ValuesEqual;
using Corvane::Testing::RunningServer;

constexpr int32_t kDeadlineMs = 10000;

// Gains in tenths of a dB with the unit "dB"; it answers the associations that no shared
// descriptor has: database types, a root object, one leaf and one modulation source.
class DecibelDescriptor : public Corvane::ScaledValueParameterDescriptor<10>
{
public:
    static constexpr int32_t kSourceId = 7;
    static constexpr int kDatabaseTypes[] = {3, 9, 0};

    DecibelDescriptor() : ScaledValueParameterDescriptor<10>("Test Gain", -85.0f, 12.0f, false, false) {}

    std::string GetUnitText() const override { return "dB"; }
    const int* GetAssociatedDatabaseTypes() const override { return kDatabaseTypes; }
    Object* GetAssociatedRootObject() const override { return root; }
    bool IsAssociatedLeafObject(const Object* object) const override { return object != nullptr && object == leaf; }
    Object* GetModulationSourceObject(int32_t sourceId) const override
    {
        return sourceId == kSourceId ? leaf : nullptr;
    }

    Object* root = nullptr;
    Object* leaf = nullptr;
};

Corvane::Value ValueOf(const TavuProtocolMessage::Value& message)
{
    Corvane::Value value;
    value.FromMessage(message);
    return value;
}

TavuProtocolMessage::Value MessageOf(const Corvane::Value& value)
{
    TavuProtocolMessage::Value message;
    value.ToMessage(message);
    return message;
}

// A running server with a leaf object below its root and the test descriptor, and a
// stub of the parameter-descriptor service on its inproc endpoint.
class ParameterDescriptorServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<RunningServer>();
        {
            ContextWriteLock lock(&server->GetContext());
            server->GetServer().AddChild(&leaf);
        }
        gain.root = &server->GetServer();
        gain.leaf = &leaf;
        channel = server->CreateChannel(false);
        stub = std::make_unique<ParameterDescriptorService_Stub>(channel.get());
    }
    void TearDown() override
    {
        stub.reset();
        channel.reset();
        {
            ContextWriteLock lock(&server->GetContext());
            Object* parent = leaf.GetParent();
            if (parent != nullptr)
                parent->RemoveChildren(parent->IndexOfChild(&leaf), 1, false);
        }
        server.reset();
    }

    // One call of a method with a default request for the descriptor id.
    template <typename Request, typename Response>
    Response Call(void (ParameterDescriptorService_Stub::*method)(const Request&, Response*, int32_t), int64_t id)
    {
        Request request;
        request.set_value_descriptor_id(id);
        Response response;
        (stub.get()->*method)(request, &response, kDeadlineMs);
        return response;
    }

    GetParameterDescriptorDigestResponse Digest(int64_t id)
    {
        return Call(&ParameterDescriptorService_Stub::GetDigest, id);
    }

    ConvertTextToValueResponse TextToValue(int64_t id, const std::string& text)
    {
        ConvertTextToValueRequest request;
        request.set_value_descriptor_id(id);
        request.set_text(text);
        ConvertTextToValueResponse response;
        stub->ConvertTextToValue(request, &response, kDeadlineMs);
        return response;
    }

    std::unique_ptr<RunningServer> server;
    ServerObject leaf{"Leaf"};
    DecibelDescriptor gain;
    std::unique_ptr<rpcz::rpc_channel> channel;
    std::unique_ptr<ParameterDescriptorService_Stub> stub;
};

TEST_F(ParameterDescriptorServiceTest, DigestOfAStringListHasEveryTextAndTheValidValues)
{
    // "Off", "System Tempo", "BPM", stored as the protocol's sync-switch codes.
    const GetParameterDescriptorDigestResponse digest = Digest(BpmMidiSwitchDescriptor.GetID());
    ASSERT_EQ(digest.result(), RESULT_OK);
    EXPECT_EQ(digest.value_descriptor().type(), ParameterDescriptor_Type_STRING_LIST);
    EXPECT_EQ(IntOfValue(ValueOf(digest.value_descriptor().max_value())), 2);
    EXPECT_EQ(std::vector<std::string>(digest.string_list_value().begin(), digest.string_list_value().end()),
              (std::vector<std::string>{"Off", "System Tempo", "BPM"}));
    ASSERT_EQ(digest.valid_value_size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(digest.valid_value(i).int_value(), i);
    EXPECT_EQ(digest.value_group_size(), 0) << "the list has no value groups";
    EXPECT_EQ(digest.associated_database_type_size(), 0);
    EXPECT_EQ(digest.associated_root_object_id(), 0);
}

TEST_F(ParameterDescriptorServiceTest, DigestOfAStringListWithValueGroupsHasOneGroupPerValue)
{
    const ModulationSourceParameterDescriptor& sources = ModulationSourceParameterDescriptor::Unbound();
    const GetParameterDescriptorDigestResponse digest = Digest(sources.GetID());
    ASSERT_EQ(digest.result(), RESULT_OK);
    const int count = sources.GetMaximumInt() - sources.GetMinimumInt() + 1;
    ASSERT_GT(count, 1);
    ASSERT_EQ(digest.string_list_value_size(), count);
    ASSERT_EQ(digest.value_group_size(), count);
    EXPECT_EQ(digest.value_descriptor().value_group_name_size(), sources.GetNumValueGroups());
    int valid = 0;
    for (int i = 0; i < count; ++i) {
        const Corvane::Value value = IntValue(sources.GetMinimumInt() + i);
        std::string text;
        sources.ConvertValueToText(text, value);
        EXPECT_EQ(digest.string_list_value(i), text) << i;
        EXPECT_EQ(digest.value_group(i), sources.GetValueGroup(value)) << i;
        if (sources.IsValidValue(value)) {
            ASSERT_LT(valid, digest.valid_value_size());
            EXPECT_EQ(digest.valid_value(valid++).int_value(), sources.GetMinimumInt() + i);
        }
    }
    EXPECT_EQ(digest.valid_value_size(), valid) << "only the valid values, in order";
}

TEST_F(ParameterDescriptorServiceTest, DigestOfANumericDescriptorHasNoLists)
{
    const GetParameterDescriptorDigestResponse digest = Digest(BpmDescriptor.GetID());
    ASSERT_EQ(digest.result(), RESULT_OK);
    const TavuProtocolMessage::ParameterDescriptor& described = digest.value_descriptor();
    EXPECT_EQ(described.name(), "BPM");
    EXPECT_EQ(described.type(), ParameterDescriptor_Type_NUMERIC_INT);
    EXPECT_EQ(described.unit_text(), "bpm");
    EXPECT_EQ(IntOfValue(ValueOf(described.min_value())), 4000);
    EXPECT_EQ(IntOfValue(ValueOf(described.max_value())), 30000);
    EXPECT_TRUE(described.can_modulate());
    EXPECT_EQ(digest.string_list_value_size(), 0);
    EXPECT_EQ(digest.value_group_size(), 0);
    EXPECT_EQ(digest.valid_value_size(), 0);
    EXPECT_FALSE(BpmDescriptor.IsPublished()) << "only the object service publishes descriptors";
}

TEST_F(ParameterDescriptorServiceTest, DigestCarriesTheAssociations)
{
    const GetParameterDescriptorDigestResponse digest = Digest(gain.GetID());
    ASSERT_EQ(digest.result(), RESULT_OK);
    EXPECT_EQ(std::vector<int32_t>(digest.associated_database_type().begin(), digest.associated_database_type().end()),
              (std::vector<int32_t>{3, 9}))
        << "the list ends at its 0";
    EXPECT_EQ(digest.associated_root_object_id(), server->GetServer().GetID());
    EXPECT_EQ(digest.value_descriptor().unit_text(), "dB");
}

TEST_F(ParameterDescriptorServiceTest, MissingDescriptorsAnswerNoObject)
{
    int64_t goneId = 0;
    {
        DecibelDescriptor gone;
        goneId = gone.GetID();
        EXPECT_EQ(Digest(goneId).result(), RESULT_OK);
    }
    for (const int64_t id : {int64_t(0), int64_t(1), goneId}) {
        const GetParameterDescriptorDigestResponse digest = Digest(id);
        EXPECT_EQ(digest.result(), RESULT_NO_OBJECT) << id;
        EXPECT_FALSE(digest.has_value_descriptor()) << id;
    }
}

TEST_F(ParameterDescriptorServiceTest, EveryHandlerAnswersNoObjectForAnUnknownId)
{
    const int64_t unknown = 0;
    const std::vector<std::pair<const char*, std::function<QueryResult()>>> calls = {
        {"IsValidValue", [&] { return Call(&ParameterDescriptorService_Stub::IsValidValue, unknown).result(); }},
        {"GetValidValues", [&] { return Call(&ParameterDescriptorService_Stub::GetValidValues, unknown).result(); }},
        {"ClipValue", [&] { return Call(&ParameterDescriptorService_Stub::ClipValue, unknown).result(); }},
        {"ConvertValueToText",
         [&] { return Call(&ParameterDescriptorService_Stub::ConvertValueToText, unknown).result(); }},
        {"ConvertTextToValue", [&] { return TextToValue(unknown, "1").result(); }},
        {"IsAssociatedLeafObject",
         [&] {
             IsAssociatedLeafObjectRequest request;
             request.set_value_descriptor_id(unknown);
             request.set_object_id(leaf.GetID());
             IsAssociatedLeafObjectResponse response;
             stub->IsAssociatedLeafObject(request, &response, kDeadlineMs);
             return response.result();
         }},
        {"GetModulationSourceObject",
         [&] { return Call(&ParameterDescriptorService_Stub::GetModulationSourceObject, unknown).result(); }},
        {"GetValueGroup", [&] { return Call(&ParameterDescriptorService_Stub::GetValueGroup, unknown).result(); }},
        {"ConvertValueToStorage",
         [&] { return Call(&ParameterDescriptorService_Stub::ConvertValueToStorage, unknown).result(); }},
        {"ConvertValueFromStorage",
         [&] { return Call(&ParameterDescriptorService_Stub::ConvertValueFromStorage, unknown).result(); }},
    };
    for (const auto& [method, call] : calls)
        EXPECT_EQ(call(), RESULT_NO_OBJECT) << method;
}

TEST_F(ParameterDescriptorServiceTest, MultipleDigestsAnswerOnePerIdInOrder)
{
    const int64_t id = BpmMidiSwitchDescriptor.GetID();
    GetParameterDescriptorMultipleDigestsRequest request;
    for (const int64_t each : {id, int64_t(0), id})
        request.add_value_descriptor_id(each);
    GetParameterDescriptorMultipleDigestsResponse response;
    stub->GetMultipleDigests(request, &response, kDeadlineMs);

    EXPECT_EQ(response.result(), RESULT_OK);
    ASSERT_EQ(response.digest_size(), 3);
    const std::string single = Digest(id).SerializeAsString();
    EXPECT_EQ(response.digest(0).SerializeAsString(), single);
    EXPECT_EQ(response.digest(2).SerializeAsString(), single);
    GetParameterDescriptorDigestResponse missing;
    missing.set_result(RESULT_NO_OBJECT);
    EXPECT_EQ(response.digest(1).SerializeAsString(), missing.SerializeAsString()) << "only its result";

    GetParameterDescriptorMultipleDigestsResponse none;
    stub->GetMultipleDigests(GetParameterDescriptorMultipleDigestsRequest(), &none, kDeadlineMs);
    EXPECT_EQ(none.result(), RESULT_OK);
    EXPECT_EQ(none.digest_size(), 0);
}

// A peer asking for the valid values of the widest range gets a refusal, not a server that
// tries to build a list of four billion values.
TEST_F(ParameterDescriptorServiceTest, ValidValuesOfAHugeRangeAreRefused)
{
    Corvane::ScaledValueParameterDescriptor<1> wide("Test Wide", -2.0e9f, 2.0e9f, false, false);
    const GetValidValuesResponse response = Call(&ParameterDescriptorService_Stub::GetValidValues, wide.GetID());
    EXPECT_EQ(response.result(), RESULT_MEMORY_ERROR);
    EXPECT_EQ(response.valid_value_size(), 0);
}

TEST_F(ParameterDescriptorServiceTest, ValueChecksAndConversions)
{
    const int64_t bpm = BpmDescriptor.GetID();
    const int64_t sync = BpmMidiSwitchDescriptor.GetID();

    struct ValidCase
    {
        int64_t id;
        Corvane::Value value;
        bool valid;
    };
    for (const ValidCase& c : {ValidCase{bpm, IntValue(12000), true}, ValidCase{bpm, IntValue(3999), false},
                               ValidCase{bpm, IntValue(30001), false}, ValidCase{sync, IntValue(2), true},
                               ValidCase{sync, IntValue(3), false}}) {
        IsValidValueRequest request;
        request.set_value_descriptor_id(c.id);
        *request.mutable_value() = MessageOf(c.value);
        IsValidValueResponse response;
        stub->IsValidValue(request, &response, kDeadlineMs);
        EXPECT_EQ(response.result(), RESULT_OK);
        EXPECT_EQ(response.is_valid(), c.valid) << IntOfValue(c.value);
    }

    struct ClipCase
    {
        int32_t value;
        int32_t clipped;
    };
    for (const ClipCase& c : {ClipCase{99999, 30000}, ClipCase{1, 4000}, ClipCase{12000, 12000}}) {
        ClipValueRequest request;
        request.set_value_descriptor_id(bpm);
        *request.mutable_value() = MessageOf(IntValue(c.value));
        ClipValueResponse response;
        stub->ClipValue(request, &response, kDeadlineMs);
        EXPECT_EQ(response.result(), RESULT_OK);
        EXPECT_EQ(response.value().int_value(), c.clipped) << c.value;
    }

    {
        GetValidValuesRequest request;
        request.set_value_descriptor_id(sync);
        GetValidValuesResponse response;
        stub->GetValidValues(request, &response, kDeadlineMs);
        EXPECT_EQ(response.result(), RESULT_OK);
        ASSERT_EQ(response.valid_value_size(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(response.valid_value(i).int_value(), i);
    }

    struct TextCase
    {
        int64_t id;
        int32_t value;
        const char* text;
    };
    for (const TextCase& c :
         {TextCase{bpm, 12050, "120.50"}, TextCase{sync, 1, "System Tempo"}, TextCase{gain.GetID(), -60, "-6.0"}}) {
        ConvertValueToTextRequest request;
        request.set_value_descriptor_id(c.id);
        *request.mutable_value() = MessageOf(IntValue(c.value));
        ConvertValueToTextResponse response;
        stub->ConvertValueToText(request, &response, kDeadlineMs);
        EXPECT_EQ(response.result(), RESULT_OK);
        EXPECT_EQ(response.text(), c.text) << "without the unit";
        EXPECT_EQ(TextToValue(c.id, c.text).value().int_value(), c.value) << c.text;
    }

    {
        const ModulationSourceParameterDescriptor& sources = ModulationSourceParameterDescriptor::Unbound();
        for (int32_t v = sources.GetMinimumInt(); v <= sources.GetMaximumInt(); ++v) {
            GetValueGroupRequest request;
            request.set_value_descriptor_id(sources.GetID());
            *request.mutable_value() = MessageOf(IntValue(v));
            GetValueGroupResponse response;
            stub->GetValueGroup(request, &response, kDeadlineMs);
            EXPECT_EQ(response.result(), RESULT_OK);
            EXPECT_EQ(response.value_group(), sources.GetValueGroup(IntValue(v))) << v;
        }
    }

    // Storage: tempos as floats in beats per minute, sync switches as their protocol codes.
    struct StorageCase
    {
        int64_t id;
        Corvane::Value value;
        Corvane::Value stored;
    };
    for (const StorageCase& c : {StorageCase{bpm, IntValue(12050), FloatValue(120.5f)},
                                 StorageCase{sync, IntValue(2), IntValue(BPMParameter_SyncSwitch_SYNC_SWITCH_BPM)},
                                 StorageCase{sync, IntValue(1), IntValue(BPMParameter_SyncSwitch_SYNC_SWITCH_MIDI)}}) {
        ConvertValueToStorageRequest toRequest;
        toRequest.set_value_descriptor_id(c.id);
        *toRequest.mutable_value() = MessageOf(c.value);
        ConvertValueToStorageResponse toResponse;
        stub->ConvertValueToStorage(toRequest, &toResponse, kDeadlineMs);
        EXPECT_EQ(toResponse.result(), RESULT_OK);
        EXPECT_TRUE(ValuesEqual(ValueOf(toResponse.value()), c.stored)) << toResponse.value().ShortDebugString();

        ConvertValueFromStorageRequest fromRequest;
        fromRequest.set_value_descriptor_id(c.id);
        *fromRequest.mutable_value() = MessageOf(c.stored);
        ConvertValueFromStorageResponse fromResponse;
        stub->ConvertValueFromStorage(fromRequest, &fromResponse, kDeadlineMs);
        EXPECT_EQ(fromResponse.result(), RESULT_OK);
        EXPECT_TRUE(ValuesEqual(ValueOf(fromResponse.value()), c.value)) << fromResponse.value().ShortDebugString();
    }
}

TEST_F(ParameterDescriptorServiceTest, TextToValueDropsTheUnitAndWhatFollowsIt)
{
    struct Case
    {
        int64_t id;
        const char* text;
        int32_t value;
    };
    // The decimal converters parse strictly: a text that still holds its unit reads as 0.
    const Case cases[] = {
        {gain.GetID(), "-6 dB", -60},
        {gain.GetID(), "-6 DB", -60},
        {gain.GetID(), "-6 db", -60},
        {gain.GetID(), "-6dB extra", -60},
        {gain.GetID(), "-6", -60},
        {gain.GetID(), "-6 x", 0}, // no unit: passed as it is
        {gain.GetID(), "dB", 0},
        {BpmDescriptor.GetID(), "120.5 bpm", 12050},
        {BpmDescriptor.GetID(), "90BPM", 9000},
        {BpmDescriptor.GetID(), "1000 bpm", 30000}, // clipped by the descriptor
        // No unit text: the whole text reaches the descriptor.
        {BpmMidiSwitchDescriptor.GetID(), "System Tempo", 1},
    };
    for (const Case& c : cases) {
        const ConvertTextToValueResponse response = TextToValue(c.id, c.text);
        EXPECT_EQ(response.result(), RESULT_OK) << c.text;
        EXPECT_EQ(response.value().int_value(), c.value) << c.text;
    }
}

TEST(ParameterDescriptorUnitSuffix, CutsAtTheFirstOccurrenceInAnyCase)
{
    struct Case
    {
        const char* text;
        const char* unit;
        const char* kept;
    };
    const Case cases[] = {
        {"-6 dB", "dB", "-6 "}, {"-6dB extra", "dB", "-6"},         {"12 DB dB", "dB", "12 "},    {"-6", "dB", "-6"},
        {"7 %", "%", "7 "},     {"3 semitones", "Semitones", "3 "}, {"anything", "", "anything"}, {"ÄdB", "db", "Ä"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParameterDescriptorServiceImpl::RemoveUnitSuffix(c.text, c.unit), c.kept) << c.text;
}

TEST_F(ParameterDescriptorServiceTest, LeafObjectsAreLookedUpThroughTheServer)
{
    struct Case
    {
        const char* what;
        int64_t descriptor;
        int64_t object;
        QueryResult result;
        bool leaf;
    };
    const Case cases[] = {
        {"the leaf", gain.GetID(), leaf.GetID(), RESULT_OK, true},
        {"another object", gain.GetID(), server->GetServer().GetID(), RESULT_OK, false},
        {"object id 0", gain.GetID(), 0, RESULT_NO_OBJECT, false},
        {"no such object", gain.GetID(), INT64_MAX, RESULT_NO_OBJECT, false},
        {"no descriptor", 0, leaf.GetID(), RESULT_NO_OBJECT, false},
        {"a descriptor without leaves", BpmDescriptor.GetID(), leaf.GetID(), RESULT_OK, false},
    };
    for (const Case& c : cases) {
        IsAssociatedLeafObjectRequest request;
        request.set_value_descriptor_id(c.descriptor);
        request.set_object_id(c.object);
        IsAssociatedLeafObjectResponse response;
        stub->IsAssociatedLeafObject(request, &response, kDeadlineMs);
        EXPECT_EQ(response.result(), c.result) << c.what;
        EXPECT_EQ(response.is_leaf(), c.leaf) << c.what;
    }
}

TEST_F(ParameterDescriptorServiceTest, ModulationSourceObjectIsZeroForAnUnknownSource)
{
    struct Case
    {
        int64_t descriptor;
        int32_t source;
        int64_t object;
    };
    const Case cases[] = {
        {gain.GetID(), DecibelDescriptor::kSourceId, leaf.GetID()},
        {gain.GetID(), DecibelDescriptor::kSourceId + 1, 0},
        {BpmDescriptor.GetID(), DecibelDescriptor::kSourceId, 0},
    };
    for (const Case& c : cases) {
        GetModulationSourceObjectRequest request;
        request.set_value_descriptor_id(c.descriptor);
        request.set_source_id(c.source);
        GetModulationSourceObjectResponse response;
        stub->GetModulationSourceObject(request, &response, kDeadlineMs);
        EXPECT_EQ(response.result(), RESULT_OK) << c.source;
        EXPECT_EQ(response.object_id(), c.object) << c.source;
    }
}

TEST_F(ParameterDescriptorServiceTest, AnswersOverTcp)
{
    std::unique_ptr<rpcz::rpc_channel> tcp = server->CreateChannel(true);
    ParameterDescriptorService_Stub tcpStub(tcp.get());
    GetParameterDescriptorDigestRequest request;
    request.set_value_descriptor_id(BpmDescriptor.GetID());
    GetParameterDescriptorDigestResponse response;
    tcpStub.GetDigest(request, &response, kDeadlineMs);
    EXPECT_EQ(response.result(), RESULT_OK);
    EXPECT_EQ(response.SerializeAsString(), Digest(BpmDescriptor.GetID()).SerializeAsString());
}

} // namespace
} // namespace parameter_descriptor_service_test
