/*
 * Checks how parameter values travel into protocol buffer messages and back, and how progress
 * items turn work done into a percentage. A small test object registers integer parameters as its
 * children; two of these under one root are found by path, changed, serialized from the one and
 * read into the other. The descriptor given to a parameter sets its range and stored form, so the
 * same integer may be stored as itself, as a float or as an enum value. Later tests drive the
 * parameter kinds directly, without a tree, and the last ones cover progress items alone and under
 * the context's progress object.
 */
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineContext.h"
#include "ObjectTreeFixture.h"
#include "Parameter.h"
#include "Parameter/ParameterValue.pb.h"
#include "Parameter/SlopedDiscreteRange.pb.h"
#include "ParameterStorageConverter.h"
#include "ProgressItem.h"
#include "ProgressManager.h"
#include "ServerParameterDescriptor.h"
#include "StorableServerObject.h"

namespace Corvane {
namespace {

// Built on the first call and shared by all callers, so its address stays valid for every
// parameter that was given it.
BasicParameterDescriptor& Key()
{
    static BasicParameterDescriptor descriptor("Key", 0, 127, nullptr, ParameterDescriptor::kNumericInt, nullptr, true,
                                               true);
    return descriptor;
}

// Percent in hundredths, stored as a float percentage.
BasicParameterDescriptor& Fade()
{
    // The integer 1234 is stored as 12.34 and -1250 as -12.5, so range limits of 10000 mean 100
    // percent either way.
    static BasicParameterDescriptor descriptor("Fade", -10000, 10000, nullptr, ParameterDescriptor::kNumericInt,
                                               &ScaledFloatParameterStorageConverter<100>::GetInstance(), false, true);
    return descriptor;
}

BasicParameterDescriptor& Curve()
{
    // The descriptor below takes this table's address, so the table must be static too and come
    // first. Index 0 is stored as the linear curve and index 1 as the exponential one.
    static const TableMappingStorageConverter<TavuProtocolMessage::SlopedDiscreteRange_Curve, int, 2, 0> table(
        {TavuProtocolMessage::SlopedDiscreteRange::CURVE_LINEAR,
         TavuProtocolMessage::SlopedDiscreteRange::CURVE_EXPONENTIAL});
    static BasicParameterDescriptor descriptor("Curve", 0, 1, nullptr, ParameterDescriptor::kStringList, &table, false,
                                               false);
    return descriptor;
}

// A key range with fades and curves, stored as its schema message.
class KeyRange : public StorableServerObject<TavuProtocolMessage::SlopedDiscreteRange, DynamicSizeObjectGroupBase, 0>
{
public:
    explicit KeyRange(const char* name) : StorableServerObject(name)
    {
        // The names given here become path segments: a range called "Upper" makes this one's
        // neighbour reachable as "|Upper|Max". Spaces are allowed, as in "Upper|Min Slope".
        AddParameter(&minimum, "Min", &Key(), IntValue(0), 1);
        AddParameter(&maximum, "Max", &Key(), IntValue(127), 1);
        AddParameter(&minSlope, "Min Slope", &Fade(), IntValue(0), 1);
        AddParameter(&minCurve, "Min Curve", &Curve(), IntValue(0), 1);
    }
    // The children are data members, so the child list must not delete them. A destructor body
    // runs before the members are destroyed, which means they leave the list while they still
    // exist.
    ~KeyRange() override { RemoveChildren(0, GetNumChildren(), false); }

    // The set of children is fixed by the constructor, so none is made on request.
    ServerObject* CreateChild(int) override { return nullptr; }

    // The mutable accessors create the nested messages, so these are present even when a value is
    // at its default.
    void WriteToMessage(TavuProtocolMessage::SlopedDiscreteRange& message) const override
    {
        IntParameter::WriteToMessage(minimum, *message.mutable_range()->mutable_min());
        IntParameter::WriteToMessage(maximum, *message.mutable_range()->mutable_max());
        // The slope goes through the integer writer although its converter yields a float. The
        // integer field then stays at 0: a slope of -1250 converts to -12.5 and is not stored.
        IntParameter::WriteToMessage(minSlope, *message.mutable_min_slope());
        IntParameter::WriteToMessage(minCurve, *message.mutable_min_curve_type());
    }
    // Fields absent from the message read as their protobuf defaults, not as the values given in
    // the constructor. An empty message therefore sets the maximum to 0, not to 127.
    void ReadFromMessage(const TavuProtocolMessage::SlopedDiscreteRange& message) override
    {
        IntParameter::ReadFromMessage(minimum, message.range().min());
        IntParameter::ReadFromMessage(maximum, message.range().max());
        IntParameter::ReadFromMessage(minSlope, message.min_slope());
        IntParameter::ReadFromMessage(minCurve, message.min_curve_type());
    }

    IntParameter minimum, maximum, minSlope, minCurve;
};

// Keeps the callbacks in the order they arrive. Additions are logged as well, so comparing the
// whole log also shows that a recall added no children.
class RecallListener : public Object::Listener
{
public:
    void ObjectRecallStarted(Object*) override { log.push_back("started"); }
    void ObjectRecallCompleted(Object*) override { log.push_back("completed"); }
    void ChildrenAdded(Object*, int, int) override { log.push_back("added"); }
    std::vector<std::string> log;
};

using ContextRoot = TestTree::Root;

TEST(StorableObjectTest, ATreeIsBuiltFoundChangedStoredAndReadBack)
{
    EngineContext context;
    ContextRoot root(&context);
    KeyRange lower("Lower"), upper("Upper");
    root.AddChild(&lower);
    root.AddChild(&upper);

    // A path may start with a bar, which is the form GetFullPath returns, or leave it out, as the
    // lookups below do.
    Object* found = root.FindObjectByPath("|Upper|Max");
    ASSERT_EQ(found, &upper.maximum);
    EXPECT_EQ(found->GetFullPath(), "|Upper|Max");
    {
        // The write lock covers just the changes; the closing brace releases it before anything is
        // checked or serialized.
        ContextWriteLock lock(&context);
        found->SetValue(IntValue(96), kChangeModeRealTime);
        root.FindObjectByPath("Upper|Min")->SetValue(IntValue(36), kChangeModeDirect);
        root.FindObjectByPath("Upper|Min Slope")->SetValue(IntValue(-1250), kChangeModeDirect);
        root.FindObjectByPath("Upper|Min Curve")->SetValue(IntValue(1), kChangeModeRealTime);
    }
    EXPECT_EQ(upper.GetTypeName(), "SlopedDiscreteRange");
    EXPECT_TRUE(upper.IsStorable());
    // The search counts the object it starts from, so a storable object is its own nearest
    // storable ancestor.
    EXPECT_EQ(root.FindObjectByPath("Upper")->FindStorableAncestor(), &upper);

    std::string bytes;
    // The buffer holds the bare message with no length in front, which is why protobuf can parse
    // it directly.
    ASSERT_TRUE(upper.WriteToBuffer(bytes));
    TavuProtocolMessage::SlopedDiscreteRange stored;
    ASSERT_TRUE(stored.ParseFromString(bytes));
    EXPECT_EQ(stored.range().min().value(), 36);
    EXPECT_EQ(stored.range().max().value(), 96);
    EXPECT_EQ(stored.min_slope().value(), 0) << "a float stored form has no integer for an integer field";
    EXPECT_EQ(stored.min_curve_type().value(), TavuProtocolMessage::SlopedDiscreteRange::CURVE_EXPONENTIAL);
    EXPECT_TRUE(stored.range().min().has_modulation_list()) << "the key descriptor can modulate";
    EXPECT_NE(upper.DebugString().find("value: 96"), std::string::npos);

    RecallListener recall;
    lower.AddListener(&recall);
    ASSERT_TRUE(lower.ReadFromBuffer(bytes));
    EXPECT_EQ(recall.log, (std::vector<std::string>{"started", "completed"}));
    EXPECT_EQ(IntOfValue(lower.minimum.GetValue()), 36);
    EXPECT_EQ(IntOfValue(lower.maximum.GetValue()), 96);
    EXPECT_EQ(IntOfValue(lower.minCurve.GetValue()), 1);

    recall.log.clear();
    // These bytes start a number that never ends, so parsing fails. The message is parsed before
    // the recall begins: listeners hear nothing and the old values stay.
    EXPECT_FALSE(lower.ReadFromBuffer("\xff\xff\xff"));
    EXPECT_TRUE(recall.log.empty());
    EXPECT_EQ(IntOfValue(lower.maximum.GetValue()), 96);
    ASSERT_TRUE(lower.ReadFromBuffer(std::string()));
    EXPECT_EQ(IntOfValue(lower.maximum.GetValue()), 0) << "an empty buffer is a message at its defaults";

    // The stream form is the same message behind a 4-byte length.
    std::ostringstream written;
    {
        CodedStreamOutput output;
        output.OpenStdStream(written);
        upper.WriteToStream(output);
        // The output has to be finished before the string stream is read, or bytes could still be
        // missing from it.
        ASSERT_TRUE(output.Finish());
    }
    const std::string block = written.str();
    ASSERT_EQ(block.size(), bytes.size() + 4);
    EXPECT_EQ(block.substr(4), bytes);
    recall.log.clear();
    CodedStreamInput input;
    ASSERT_TRUE(input.OpenBuffer(block.data(), int(block.size())));
    ASSERT_TRUE(lower.ReadFromStream(input));
    EXPECT_EQ(recall.log, (std::vector<std::string>{"started", "completed"}));
    // The empty buffer had set this to 0, so 96 can only come from the stream.
    EXPECT_EQ(IntOfValue(lower.maximum.GetValue()), 96);
    CodedStreamInput shortInput;
    // One byte short, the block holds less than its length prefix announces, and the read must
    // report failure.
    ASSERT_TRUE(shortInput.OpenBuffer(block.data(), int(block.size()) - 1));
    EXPECT_FALSE(lower.ReadFromStream(shortInput));

    lower.RemoveListener(&recall);
    // Both ranges were declared after the root and are destroyed before it, so they have to leave
    // its child list first.
    root.RemoveChildren(0, 2, false);
}

TEST(ParameterStorageTest, EachKindWritesAndReadsItsMessage)
{
    static BasicParameterDescriptor toggle("Toggle", 0, 1, nullptr, ParameterDescriptor::kToggle, nullptr, false,
                                           false);
    BoolParameter flag;
    flag.Init("Flag", &toggle, IntValue(0), 1);
    // Setting a value clips it to the descriptor: 5 on a range of 0 to 1 becomes 1.
    flag.SetValue(IntValue(5), kChangeModeDirect);
    EXPECT_EQ(IntOfValue(flag.GetValue()), 1);
    TavuProtocolMessage::BoolParameter boolMessage;
    BoolParameter::WriteToMessage(flag, boolMessage);
    EXPECT_TRUE(boolMessage.value());
    boolMessage.set_value(false);
    BoolParameter::ReadFromMessage(flag, boolMessage);
    EXPECT_EQ(IntOfValue(flag.GetValue()), 0);
    flag.StoreValue(FloatValue(1.0f));
    EXPECT_EQ(IntOfValue(flag.GetValue()), 0) << "a float is no integer";

    IntParameter fade;
    fade.Init("Fade", &Fade(), IntValue(1234), 1);
    TavuProtocolMessage::FloatParameter floatMessage;
    // The function called selects the message type, not the class of the parameter, so an integer
    // parameter can be written to a float message.
    FloatParameter::WriteToMessage(fade, floatMessage);
    EXPECT_FLOAT_EQ(floatMessage.value(), 12.34f);
    floatMessage.set_value(-0.015f);
    FloatParameter::ReadFromMessage(fade, floatMessage);
    // -0.015 times 100 is about -1.5 and is rounded to -2; cutting off the fraction would give -1.
    EXPECT_EQ(IntOfValue(fade.GetValue()), -2);

    StringParameter text;
    text.Init("Name", nullptr, TextValue("Lead"), 1);
    TavuProtocolMessage::StringParameter stringMessage;
    StringParameter::WriteToMessage(text, stringMessage);
    EXPECT_EQ(stringMessage.value(), "Lead");
    stringMessage.set_value(std::string(70, 'p'));
    StringParameter::ReadFromMessage(text, stringMessage);
    EXPECT_EQ(TextOfValue(text.GetValue()), std::string(70, 'p'));

    UuidParameter id;
    id.Init("Id", nullptr, Value(), 1);
    const Poco::UUID uuid("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    TavuProtocolMessage::UuidParameter uuidMessage;
    id.SetValue(UuidValue(uuid), kChangeModeDirect);
    UuidParameter::WriteToMessage(id, uuidMessage);
    ASSERT_EQ(uuidMessage.value().size(), 16u);
    // The sixteen bytes are raw and in the order of the printed form, so the first is the leading
    // "6b".
    EXPECT_EQ(uint8_t(uuidMessage.value()[0]), 0x6b);
    UuidParameter::ReadFromMessage(id, uuidMessage);
    EXPECT_EQ(UuidOfValue(id.GetValue()), uuid);
    // Five bytes cannot form a UUID. Reading them clears the parameter to the null UUID instead of
    // keeping the old one, and writing that gives sixteen zero bytes rather than an empty field.
    uuidMessage.set_value("short");
    UuidParameter::ReadFromMessage(id, uuidMessage);
    EXPECT_TRUE(UuidOfValue(id.GetValue()).isNull());
    UuidParameter::WriteToMessage(id, uuidMessage);
    EXPECT_EQ(uuidMessage.value(), std::string(16, '\0'));
}

// The stored forms hold a modulation list even for parameters that cannot be modulated.
TEST(ParameterStorageTest, ModulationListIsWrittenEvenWhenItCannotHoldAnything)
{
    static BasicParameterDescriptor plain("Plain", -10, 10, nullptr, ParameterDescriptor::kNumericInt, nullptr, false,
                                          false);
    ASSERT_FALSE(plain.CanModulate());
    IntParameter parameter;
    parameter.Init("Plain", &plain, IntValue(0), 1);
    // The explicit length is needed because the text contains a zero byte, where a plain C string
    // would end.
    const std::string emptyList("\x12\x00", 2);

    TavuProtocolMessage::BoolParameter boolMessage;
    BoolParameter::WriteToMessage(parameter, boolMessage);
    // A value of zero is the default and takes no bytes, so only the empty list remains.
    EXPECT_EQ(boolMessage.SerializeAsString(), emptyList);
    TavuProtocolMessage::FloatParameter floatMessage;
    FloatParameter::WriteToMessage(parameter, floatMessage);
    EXPECT_EQ(floatMessage.SerializeAsString(), emptyList);
    TavuProtocolMessage::IntParameter intMessage;
    IntParameter::WriteToMessage(parameter, intMessage);
    EXPECT_EQ(intMessage.SerializeAsString(), emptyList);
    parameter.SetValue(IntValue(-1), kChangeModeDirect);
    IntParameter::WriteToMessage(parameter, intMessage);
    // Minus one is written as 1, as in protobuf's zigzag form for signed integers, and precedes
    // the list. The message is reused, yet the list appears once.
    EXPECT_EQ(intMessage.SerializeAsString(), std::string("\x08\x01", 2) + emptyList);
}

TEST(ProgressItemTest, PercentagesFollowTheAmountDone)
{
    ProgressItem item("Import", 200);
    EXPECT_EQ(IntOfValue(item.GetValue()), 0);
    EXPECT_FALSE(item.IsUserSettable());
    item.Advance(50);
    EXPECT_EQ(IntOfValue(item.GetValue()), 25);
    item.Advance(50);
    EXPECT_EQ(IntOfValue(item.GetValue()), 50);
    // SetDone replaces the amount where Advance adds to it. With 100 done, raising the total from
    // 200 to 400 gives 25 percent; passing true also resets the amount done to 0.
    item.SetDone(100);
    item.SetTotal(400, false);
    EXPECT_EQ(IntOfValue(item.GetValue()), 25);
    item.SetTotal(400, true);
    EXPECT_EQ(IntOfValue(item.GetValue()), 0);
    item.SetDone(600);
    // The percentage is not clamped, but setting the value clips it to the descriptor.
    EXPECT_EQ(IntOfValue(item.GetValue()), 100);
    item.SetTotal(0, false);
    EXPECT_EQ(IntOfValue(item.GetValue()), 0) << "a total of zero publishes nothing done";
    item.SetTotal(-5, false);
    EXPECT_EQ(IntOfValue(item.GetValue()), 0);
}

TEST(ProgressItemTest, GlobalItemsJoinTheProgressObjectWhileEnabled)
{
    EngineContext context;
    ProgressManager* progress = context.GetProgressManager();
    ASSERT_NE(progress, nullptr);
    EXPECT_STREQ(progress->GetName(), "Progress");
    {
        // The item joins the progress object when constructed and leaves it when destroyed at the
        // closing brace.
        GlobalProgressItem item(&context, "Scan", 10);
        EXPECT_EQ(progress->GetNumChildren(), 1);
        EXPECT_EQ(progress->FindChildByName("Scan"), &item);
    }
    EXPECT_EQ(progress->GetNumChildren(), 0) << "a deleted item leaves the progress object";
    // The switch is shared by the whole process, so it must be turned on again for later tests. An
    // item constructed while it is off does not join.
    ProgressItem::SetProgressEnabled(false);
    GlobalProgressItem hidden(&context, "Hidden", 10);
    EXPECT_EQ(progress->GetNumChildren(), 0);
    ProgressItem::SetProgressEnabled(true);
}

} // namespace
} // namespace Corvane
