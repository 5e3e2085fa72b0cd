/*
 * Checks that the client's descriptor proxies describe values as the server's descriptors do.
 * Level uses a numeric descriptor whose texts are compared with the server's own, and an added
 * oscillator supplies a list of fixed texts that can be answered without a connection. Further
 * tests put a remapping between the two sides and announce a changed descriptor. The descriptors
 * themselves are globals shared with the server, so a test can question both ends directly.
 */
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ClientTestSupport.h"
#include "Parameter.h"
#include "ParameterDescriptorRemapping.h"
#include "RemapList.h"
#include "RemoteObject.h"
#include "RemoteParameterDescriptor.h"
#include "ValueKinds.h"
#include "descriptors/SharedDescriptors.h"
#include "descriptors/ValueParameterDescriptors.h"

#include "API/Client/ParameterDescriptorRemapping.pb.h"

namespace Corvane::Testing {
namespace {

using namespace TavuProtocolMessage;

// A value is an index into this list: 1 is Square and 2 is Saw. The descriptor below is told the
// length separately, so the 3 must follow any change here.
const char* const kShapes[] = {"Sine", "Square", "Saw"};
FixedStringListParameterDescriptor ShapeDescriptor("Client Test Shape", kShapes, 3, nullptr, false, 0);

// An object whose one parameter chooses among fixed texts.
class Oscillator : public ServerObject
{
public:
    Oscillator() : ServerObject("Osc") { AddParameter(&shape, "Shape", &ShapeDescriptor, IntValue(1), 1); }
    IntParameter shape;
};

class CountingDescriptorListener : public ParameterDescriptor::Listener
{
public:
    void DescriptorChanged(ParameterDescriptor*) override { ++changed; }
    // Atomic because the notification is handled on a different thread from the one that reads the
    // count.
    std::atomic<int> changed{0};
};

class RemoteParameterDescriptorTest : public ProxyFixture
{
protected:
    void SetUp() override
    {
        // The oscillator joins the tree before the base class sets up, so it is simply there from
        // the start and needs no OnServer.
        tree.AddChild(&oscillator);
        ProxyFixture::SetUp();
    }

    RemoteParameterDescriptor* DescriptorOf(const ObjectReference& object)
    {
        // Gives null when the descriptor is of another kind, so tests check the result before use.
        // The object itself must not be null.
        return dynamic_cast<RemoteParameterDescriptor*>(object->GetParameterDescriptor());
    }

    Oscillator oscillator;
};

TEST_F(RemoteParameterDescriptorTest, DescribesTheServersDescriptorAndSharesIt)
{
    OnServer([&] { group.CreateChildObjects(-1, 1, kChangeModeDirect); });
    ObjectReference level = Proxy("|Tree|P|Level");
    // A second Level in another patch, reached by id. Both use the same server descriptor, so both
    // must lead to one proxy.
    ObjectReference other = client->GetObjectById(group.GetChild(0)->FindChildByName("Level")->GetID());
    ASSERT_NE(level, nullptr);
    ASSERT_NE(other, nullptr);
    RemoteParameterDescriptor* descriptor = DescriptorOf(level);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(DescriptorOf(other), descriptor) << "one descriptor proxy per id";
    EXPECT_EQ(client->GetRemoteParameterDescriptor(PercentUnsignedDescriptor.GetID()).get(), descriptor);

    EXPECT_TRUE(descriptor->IsLoaded());
    EXPECT_EQ(descriptor->GetID(), PercentUnsignedDescriptor.GetID());
    EXPECT_STREQ(descriptor->GetName(), PercentUnsignedDescriptor.GetName());
    EXPECT_EQ(descriptor->GetMinimumInt(), PercentUnsignedDescriptor.GetMinimumInt());
    EXPECT_EQ(descriptor->GetMaximumInt(), PercentUnsignedDescriptor.GetMaximumInt());
    EXPECT_EQ(descriptor->GetParameterType(), PercentUnsignedDescriptor.GetParameterType());
    EXPECT_EQ(descriptor->GetUnitText(), PercentUnsignedDescriptor.GetUnitText());

    for (int value : {0, 37, 100}) {
        std::string expected;
        PercentUnsignedDescriptor.ConvertValueToText(expected, IntValue(value));
        std::string text;
        descriptor->ConvertValueToText(text, IntValue(value));
        EXPECT_EQ(text, expected) << value;
        Value back;
        descriptor->ConvertTextToValue(back, expected);
        // The text comes from the server's descriptor, so a proxy that merely understood its own
        // texts would not pass.
        EXPECT_EQ(IntOfValue(back), value) << expected;
    }
}

TEST_F(RemoteParameterDescriptorTest, StringListTextsNeedNoRequest)
{
    ObjectReference shape = Proxy("|Tree|Osc|Shape");
    ASSERT_NE(shape, nullptr);
    RemoteParameterDescriptor* descriptor = DescriptorOf(shape);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor->GetParameterType(), ParameterDescriptor::kStringList);
    EXPECT_TRUE(descriptor->HasStringListTexts());
    // The oscillator starts with value 1, the second text.
    EXPECT_EQ(shape->GetValueText(shape->GetValue()), "Square");

    // Without a server, the list still answers; anything else is a failed request.
    client->SetShortDeadlineMs(300);
    server->GetServer().Stop();
    ASSERT_TRUE(WaitFor([&] { return client->IsDisconnected(); }));
    std::string text;
    descriptor->ConvertValueToText(text, IntValue(2));
    EXPECT_EQ(text, "Saw");
    // The list ends at 2, so 7 cannot be answered from it. The failed request gives the fixed
    // invalid text and not the "Saw" left from the call before.
    descriptor->ConvertValueToText(text, IntValue(7));
    EXPECT_EQ(text, RemoteParameterDescriptor::kInvalidText);
    // Starts as 5 so that the null afterwards shows the output was overwritten. Turning text into
    // a value is a request even for a text in the list.
    Value value = IntValue(5);
    descriptor->ConvertTextToValue(value, "Saw");
    EXPECT_EQ(value.GetTag(), Value::kNull);
    EXPECT_EQ(descriptor->GetValueGroup(IntValue(1)), 0);
    std::vector<Value> valid;
    EXPECT_TRUE(descriptor->GetValidValues(valid)) << "the server sent them with the digest";
    EXPECT_EQ(valid.size(), 3u);
    EXPECT_TRUE(descriptor->IsValidValue(IntValue(2)));
    // The valid values are ints, so a 64-bit 2 is refused although the number matches.
    EXPECT_FALSE(descriptor->IsValidValue(Int64Value(2))) << "the kind counts";
}

TEST_F(RemoteParameterDescriptorTest, ARemappingTranslatesEveryCrossing)
{
    TavuProtocolMessage::ParameterDescriptorRemapping message;
    message.set_remap_from_descriptor_name(PercentUnsignedDescriptor.GetName());
    message.set_transform_type(TavuProtocolMessage::ParameterDescriptorRemapping::TRANSFORM_LINEAR);
    message.mutable_remap_to_descriptor()->mutable_min_value()->set_int_value(0);
    message.mutable_remap_to_descriptor()->mutable_max_value()->set_int_value(10);
    auto list = std::make_shared<RemapList>();
    list->AddRemapping(ParameterDescriptorRemapping::Create(message));
    // Added before Level is opened, so that its descriptor finds the remapping when it is set up.
    client->AddRemapList(list);

    OnServer([&] { patch.SetLevel(50); });
    ObjectReference level = Proxy("|Tree|P|Level");
    ASSERT_NE(level, nullptr);
    RemoteParameterDescriptor* descriptor = DescriptorOf(level);
    ASSERT_NE(descriptor->GetRemapping(), nullptr);
    EXPECT_EQ(descriptor->GetMaximumInt(), 10);
    // Linear from 0..100 on the server to 0..10 on the client: 50 becomes 5.
    EXPECT_EQ(IntOfValue(level->GetValue()), 5);
    std::string text;
    descriptor->ConvertValueToText(text, IntValue(7));
    EXPECT_EQ(text, "7");

    level->SetValue(IntValue(10), 2);
    // The way out is the inverse, 10 becoming 100. The server's value is awaited, because the
    // proxy's own would not show what was sent.
    ASSERT_TRUE(WaitFor([&] { return ServerLevel() == 100; }));
    Settle();
    // The echo carries 100 and must be translated again. Taken over as it is, it would leave the
    // proxy outside its range.
    EXPECT_EQ(IntOfValue(level->GetValue()), 10);
    client->RemoveRemapList(list);
}

TEST_F(RemoteParameterDescriptorTest, AChangedDescriptorRefreshesAndTellsItsListeners)
{
    ObjectReference level = Proxy("|Tree|P|Level");
    RemoteParameterDescriptor* descriptor = DescriptorOf(level);
    ASSERT_NE(descriptor, nullptr);
    CountingDescriptorListener listener;
    descriptor->AddListener(&listener);
    // Only a notice, with no property altered: one notice must give one call and leave the
    // descriptor loaded again.
    OnServer([] { PercentUnsignedDescriptor.NotifyChanged(&ParameterDescriptor::Listener::DescriptorChanged); });
    Settle();
    EXPECT_EQ(listener.changed, 1);
    EXPECT_TRUE(descriptor->IsLoaded());
    descriptor->RemoveListener(&listener);
}

} // namespace
} // namespace Corvane::Testing
