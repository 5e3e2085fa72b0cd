#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "ParameterDescriptorRemapping.h"
#include "ParameterDescriptorStorage.h"
#include "ParameterTextConverter.h"
#include "RemapList.h"
#include "ValueKinds.h"

#include "API/Client/ParameterDescriptorRemapping.pb.h"
#include "Parameter/ParameterDescriptor.pb.h"

namespace Corvane {
namespace {

using Message = TavuProtocolMessage::ParameterDescriptorRemapping;
using TavuProtocolMessage::ParameterDescriptor_Type;

// The server's data for a descriptor of the given range.
std::unique_ptr<ParameterDescriptorStorage> ServerRange(const Value& minimum, const Value& maximum)
{
    auto storage = std::make_unique<ParameterDescriptorStorage>();
    storage->minimum = minimum;
    storage->maximum = maximum;
    return storage;
}

Message LinearMessage(const Value& minimum, const Value& maximum,
                      ParameterDescriptor_Type type = TavuProtocolMessage::ParameterDescriptor::NUMERIC_INT)
{
    Message message;
    message.set_remap_from_descriptor_name("Cutoff");
    message.set_transform_type(Message::TRANSFORM_LINEAR);
    minimum.ToMessage(*message.mutable_remap_to_descriptor()->mutable_min_value());
    maximum.ToMessage(*message.mutable_remap_to_descriptor()->mutable_max_value());
    message.mutable_remap_to_descriptor()->set_type(type);
    return message;
}

Message TableMessage(const std::vector<std::pair<int, int>>& pairs, const std::string& name = "Mode")
{
    Message message;
    message.set_remap_from_descriptor_name(name);
    message.set_transform_type(Message::TRANSFORM_TABLE);
    for (const auto& pair : pairs) {
        auto* element = message.add_transform_table();
        element->mutable_from()->set_int_value(pair.first);
        element->mutable_to()->set_int_value(pair.second);
    }
    return message;
}

TEST(LinearRemapping, MapsIntegersWithHalvesAwayFromZero)
{
    const auto server = ServerRange(IntValue(0), IntValue(127));
    const auto remapping = ParameterDescriptorRemapping::Create(LinearMessage(IntValue(0), IntValue(100)));
    ASSERT_NE(remapping, nullptr);
    struct Case
    {
        int value;
        bool forward;
        int expected;
    } cases[] = {
        {64, true, 50},                                                           // 64 / 127 * 100 = 50.39
        {50, false, 64},                                                          // 50 / 100 * 127 = 63.5
        {0, true, 0},    {127, true, 100}, {100, false, 127}, {-127, true, -100}, // outside the range: the line goes on
    };
    for (const Case& c : cases) {
        const Value out = c.forward ? remapping->ServerToClient(*server, IntValue(c.value))
                                    : remapping->ClientToServer(*server, IntValue(c.value));
        EXPECT_EQ(out.GetTag(), Value::kInt) << c.value;
        EXPECT_EQ(IntOfValue(out), c.expected) << c.value << (c.forward ? " to client" : " to server");
    }
}

TEST(LinearRemapping, MapsFloatsInSinglePrecision)
{
    const auto server = ServerRange(FloatValue(0.0f), FloatValue(1.0f));
    const auto remapping = ParameterDescriptorRemapping::Create(LinearMessage(FloatValue(-10.0f), FloatValue(10.0f)));
    const Value client = remapping->ServerToClient(*server, FloatValue(0.25f));
    EXPECT_EQ(client.GetTag(), Value::kFloat);
    EXPECT_FLOAT_EQ(FloatOfValue(client), -5.0f);
    EXPECT_FLOAT_EQ(FloatOfValue(remapping->ClientToServer(*server, FloatValue(-5.0f))), 0.25f);
}

TEST(LinearRemapping, EmptyRangeAnswersTheMinimumOfTheOtherSide)
{
    struct Case
    {
        Value serverMin, serverMax, targetMin, targetMax, value;
        bool forward;
        Value expected;
    } cases[] = {
        {IntValue(5), IntValue(5), IntValue(10), IntValue(20), IntValue(5), true, IntValue(10)},
        {IntValue(0), IntValue(127), IntValue(7), IntValue(7), IntValue(7), false, IntValue(0)},
        {FloatValue(1.0f), FloatValue(1.0f), FloatValue(-2.0f), FloatValue(2.0f), FloatValue(1.0f), true,
         FloatValue(-2.0f)},
        {FloatValue(0.0f), FloatValue(1.0f), FloatValue(3.0f), FloatValue(3.0f), FloatValue(3.0f), false,
         FloatValue(0.0f)},
    };
    for (const Case& c : cases) {
        const auto server = ServerRange(c.serverMin, c.serverMax);
        const auto remapping = ParameterDescriptorRemapping::Create(LinearMessage(c.targetMin, c.targetMax));
        const Value out =
            c.forward ? remapping->ServerToClient(*server, c.value) : remapping->ClientToServer(*server, c.value);
        EXPECT_TRUE(ValuesEqual(out, c.expected)) << out.ToText() << " instead of " << c.expected.ToText();
    }
}

TEST(TableRemapping, LooksUpBothWays)
{
    const ParameterDescriptorStorage server;
    const auto remapping = ParameterDescriptorRemapping::Create(TableMessage({{1, 10}, {2, 20}}));
    ASSERT_NE(remapping, nullptr);
    EXPECT_EQ(remapping->GetTransformType(), ParameterDescriptorRemapping::kTransformTable);
    EXPECT_EQ(IntOfValue(remapping->ClientToServer(server, IntValue(2))), 20);
    EXPECT_EQ(IntOfValue(remapping->ClientToServer(server, IntValue(3))), 3);
    EXPECT_EQ(IntOfValue(remapping->ServerToClient(server, IntValue(20))), 2);
    // No pair: the smallest client value.
    EXPECT_EQ(IntOfValue(remapping->ServerToClient(server, IntValue(30))), 1);
    // Kinds count: a 64-bit 20 is not the 32-bit 20 of the table.
    EXPECT_EQ(IntOfValue(remapping->ServerToClient(server, Int64Value(20))), 1);
}

TEST(TableRemapping, LaterPairOfTheSameClientValueReplacesTheServerValue)
{
    auto remapping = ParameterDescriptorRemapping::Create(TableMessage({{1, 10}, {1, 11}}));
    auto* table = dynamic_cast<ParameterDescriptorTableRemapping*>(remapping.get());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetTableSize(), 1u);
    EXPECT_EQ(IntOfValue(table->ClientToServer(ParameterDescriptorStorage(), IntValue(1))), 11);
}

TEST(TableRemapping, EmptyTableTranslatesNothing)
{
    const auto remapping = ParameterDescriptorRemapping::Create(TableMessage({}));
    EXPECT_EQ(IntOfValue(remapping->ServerToClient(ParameterDescriptorStorage(), IntValue(42))), 42);
    EXPECT_EQ(IntOfValue(remapping->ClientToServer(ParameterDescriptorStorage(), IntValue(42))), 42);
}

TEST(ParameterDescriptorRemapping, WritesWhatItReads)
{
    Message message = TableMessage({{2, 20}, {1, 10}}, "Shape");
    message.mutable_remap_to_descriptor()->set_name("Shown");
    message.mutable_remap_to_descriptor()->set_unit_text("dB");
    message.mutable_remap_to_descriptor()->set_type(TavuProtocolMessage::ParameterDescriptor::OBJECT_ALIAS);
    const auto remapping = ParameterDescriptorRemapping::Create(message);

    Message written;
    remapping->WriteToMessage(written);
    EXPECT_EQ(written.remap_from_descriptor_name(), "Shape");
    EXPECT_EQ(written.transform_type(), Message::TRANSFORM_TABLE);
    EXPECT_EQ(written.remap_to_descriptor().name(), "Shown");
    EXPECT_EQ(written.remap_to_descriptor().unit_text(), "dB");
    EXPECT_EQ(written.remap_to_descriptor().type(), TavuProtocolMessage::ParameterDescriptor::OBJECT_ALIAS);
    EXPECT_EQ(remapping->GetTargetDescriptor().GetParameterType(), ParameterDescriptor::kObjectAlias);
    // Key order.
    ASSERT_EQ(written.transform_table_size(), 2);
    EXPECT_EQ(written.transform_table(0).from().int_value(), 1);
    EXPECT_EQ(written.transform_table(1).to().int_value(), 20);
}

TEST(ParameterDescriptorRemapping, IntegerTextsExceptForTextTargets)
{
    struct Case
    {
        ParameterDescriptor_Type type;
        bool converts;
    } cases[] = {
        {TavuProtocolMessage::ParameterDescriptor::NUMERIC_INT, true},
        {TavuProtocolMessage::ParameterDescriptor::NUMERIC_FLOAT, true},
        {TavuProtocolMessage::ParameterDescriptor::STRING, false},
        {TavuProtocolMessage::ParameterDescriptor::STRING_LIST, false},
    };
    for (const Case& c : cases) {
        const auto remapping = ParameterDescriptorRemapping::Create(LinearMessage(IntValue(0), IntValue(1), c.type));
        EXPECT_EQ(remapping->GetTextConverter() != nullptr, c.converts) << c.type;
    }
    const auto remapping = ParameterDescriptorRemapping::Create(LinearMessage(IntValue(0), IntValue(1)));
    EXPECT_EQ(remapping->GetTextConverter()->ValueToText(-5), "-5");
    EXPECT_EQ(remapping->GetTextConverter()->TextToValue(" 42abc"), 42);
    EXPECT_EQ(remapping->GetTextConverter()->TextToValue("abc"), 0);
    EXPECT_EQ(IntegerNumberParameterTextConverter<1>::GetInstance().ValueToText(1), "+1");
    EXPECT_EQ(IntegerNumberParameterTextConverter<1>::GetInstance().ValueToText(0), "0");
}

TEST(ParameterDescriptorRemapping, UnknownTransformTypeGivesNone)
{
    Message message = LinearMessage(IntValue(0), IntValue(1));
    message.set_transform_type(Message::TransformType(7));
    EXPECT_EQ(ParameterDescriptorRemapping::Create(message), nullptr);
}

TEST(RemapList, FindsTheFirstOfANameAndRemovesOneOccurrence)
{
    RemapList list;
    const auto first = ParameterDescriptorRemapping::Create(TableMessage({{1, 1}}, "Mode"));
    const auto second = ParameterDescriptorRemapping::Create(TableMessage({{2, 2}}, "Mode"));
    list.AddRemapping(first);
    list.AddRemapping(second);
    list.AddRemapping(first);
    EXPECT_EQ(list.FindBySourceName("Mode"), first);
    EXPECT_EQ(list.FindBySourceName("Mod"), nullptr);

    list.RemoveRemapping(first);
    ASSERT_EQ(list.GetNumRemappings(), 2u);
    EXPECT_EQ(list.GetRemapping(0), second);
    EXPECT_EQ(list.GetRemapping(1), first);
}

TEST(RemapList, ReadSkipsUnknownTransformsAndWriteAppends)
{
    RemapList::Messages messages;
    *messages.Add() = TableMessage({{1, 10}}, "A");
    *messages.Add() = LinearMessage(IntValue(0), IntValue(1));
    messages.Mutable(1)->set_transform_type(Message::TransformType(5));
    *messages.Add() = TableMessage({{2, 20}}, "C");

    RemapList list;
    list.AddRemapping(ParameterDescriptorRemapping::Create(TableMessage({}, "Old")));
    list.ReadFromMessage(messages);
    ASSERT_EQ(list.GetNumRemappings(), 2u);
    EXPECT_EQ(list.GetRemapping(0)->GetSourceDescriptorName(), "A");
    EXPECT_EQ(list.GetRemapping(1)->GetSourceDescriptorName(), "C");

    RemapList::Messages written;
    *written.Add() = TableMessage({}, "Kept");
    list.WriteToMessage(written);
    ASSERT_EQ(written.size(), 3);
    EXPECT_EQ(written.Get(0).remap_from_descriptor_name(), "Kept");
    EXPECT_EQ(written.Get(2).remap_from_descriptor_name(), "C");
}

TEST(ParameterDescriptorStorage, ConvertsTheWireTypeTable)
{
    const int wireOfType[] = {0, 1, 2, 3, 4, 5, 8, 6, 7};
    for (int type = 0; type < 9; ++type) {
        EXPECT_EQ(ParameterDescriptorStorage::TypeToWire(ParameterDescriptor::ParameterType(type)), wireOfType[type]);
        EXPECT_EQ(ParameterDescriptorStorage::TypeFromWire(wireOfType[type]), type);
    }
    EXPECT_EQ(ParameterDescriptorStorage::TypeFromWire(42), ParameterDescriptor::kNumericInt);
}

TEST(ParameterDescriptorStorage, ReadsItsFieldsAndKeepsItsNameText)
{
    TavuProtocolMessage::ParameterDescriptor message;
    message.set_name("Level");
    message.set_type(TavuProtocolMessage::ParameterDescriptor::DATABASE_UUID_SELECTOR);
    message.set_can_modulate(true);
    message.mutable_min_value()->set_int_value(-3);
    message.mutable_max_value()->set_int_value(9);
    message.set_unit_text("%");
    message.set_max_text_length(12);
    message.add_value_group_name("Low");
    message.add_value_group_name("High");

    ParameterDescriptorStorage storage;
    EXPECT_EQ(storage.GetMinimumValue().GetTag(), Value::kInt);
    storage.ReadFromMessage(message);
    EXPECT_STREQ(storage.GetName(), "Level");
    EXPECT_EQ(storage.GetParameterType(), ParameterDescriptor::kDatabaseUuidSelector);
    EXPECT_TRUE(storage.CanModulate());
    EXPECT_FALSE(storage.AllowUndo());
    EXPECT_EQ(storage.GetMinimumInt(), -3);
    EXPECT_EQ(storage.GetMaximumInt(), 9);
    EXPECT_EQ(storage.GetUnitText(), "%");
    EXPECT_EQ(storage.GetMaxTextLength(), 12);
    EXPECT_EQ(storage.GetNumValueGroups(), 2);
    EXPECT_EQ(storage.GetValueGroupName(1), "High");
    EXPECT_EQ(storage.GetValueGroupName(2), "");

    const char* name = storage.GetName();
    storage.ReadFromMessage(message);
    EXPECT_EQ(storage.GetName(), name) << "an unchanged name keeps its text";

    TavuProtocolMessage::ParameterDescriptor written;
    storage.WriteToMessage(written);
    EXPECT_EQ(written.SerializeAsString(), message.SerializeAsString());
}

} // namespace
} // namespace Corvane
