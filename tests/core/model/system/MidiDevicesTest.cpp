// MIDI device types, input and output devices, device groups and device selectors: what
// a type lists and shares, what an input passes on and queues, what a group merges and
// sends, and how a selector keeps its device across list changes.
#include <gtest/gtest.h>

#include <boost/ptr_container/exception.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LoopbackMidiDeviceType.h"
#include "MidiClockSyncTracker.h"
#include "MidiDeviceGroup.h"
#include "MidiDeviceManager.h"
#include "MidiDeviceSelector.h"
#include "MidiStatus.h"
#include "MidiTestSupport.h"
#include "ValueKinds.h"

namespace Corvane {
namespace {

using Testing::BytesOf;
using Testing::CountingChangeListener;
using Testing::MessageOf;
using Testing::MidiBytes;
using Testing::RecordingMidiListener;
using Testing::RecordingMidiOutput;

// Shows a value through its descriptor. The tests rely on -1 giving "None" and on an index outside
// the list giving an empty text.
std::string TextOf(const ParameterDescriptor& descriptor, int32_t value)
{
    std::string text;
    descriptor.ConvertValueToText(text, IntValue(value));
    return text;
}

// Turns a stored value back into a list index; what the descriptor cannot match comes out as -1.
int32_t FromStorage(const ParameterDescriptor& descriptor, const Value& stored)
{
    Value value;
    descriptor.ConvertValueFromStorage(value, stored);
    return IntOfValue(value);
}

// ---- Device types and the manager

TEST(MidiDeviceManagerTypes, TheDummyTypeOffersNoDeviceAndIsTheDefault)
{
    MidiDeviceManager manager;
    MidiDeviceType* dummy = manager.GetDefaultType();
    ASSERT_NE(dummy, nullptr);
    EXPECT_STREQ(dummy->GetName(), "Dummy");
    EXPECT_EQ(dummy, manager.GetDummyType());
    for (const ParameterDescriptor* descriptor :
         {static_cast<const ParameterDescriptor*>(&dummy->GetInputDescriptor()),
          static_cast<const ParameterDescriptor*>(&dummy->GetOutputDescriptor())}) {
        // With minimum and maximum both at -1, "None" is the only choice the dummy type leaves.
        EXPECT_EQ(descriptor->GetMinimumInt(), -1);
        EXPECT_EQ(descriptor->GetMaximumInt(), -1);
        EXPECT_EQ(TextOf(*descriptor, -1), "None");
        EXPECT_EQ(TextOf(*descriptor, 0), "");
        EXPECT_FALSE(descriptor->CanModulate());
    }
    EXPECT_EQ(dummy->GetInputDescriptor().GetName(), std::string("Dummy Input"));
    EXPECT_EQ(dummy->GetOutputDescriptor().GetName(), std::string("Dummy Output"));
    EXPECT_EQ(dummy->OpenInputDevice(nullptr, "anything"), nullptr);
    EXPECT_EQ(dummy->OpenOutputDevice("anything"), nullptr);
}

TEST(MidiDeviceManagerTypes, ANullTypeIsRefusedAndAnAddedTypeIsRefreshedFirst)
{
    MidiDeviceManager manager;
    // The refused call also asked to make the type the default. The checks after it show that
    // neither the count nor the default moved.
    EXPECT_THROW(manager.AddDeviceType(static_cast<MidiDeviceType*>(nullptr), true), boost::bad_pointer);
    EXPECT_EQ(manager.GetNumDeviceTypes(), 0);
    EXPECT_EQ(manager.GetDefaultType(), manager.GetDummyType());

    auto type = std::make_unique<LoopbackMidiDeviceType>("Loopback");
    type->SetPorts({"A", "B"});
    // Ownership passes to the manager in the move below, so the plain pointer is kept to compare
    // and query the type afterwards.
    LoopbackMidiDeviceType* loopback = type.get();
    manager.AddDeviceType(std::move(type), true);
    EXPECT_EQ(manager.GetNumDeviceTypes(), 1);
    EXPECT_EQ(manager.GetDefaultType(), loopback);
    EXPECT_EQ(loopback->GetNumInputs(), 2) << "the lists were read when the type was added";
    EXPECT_EQ(manager.FindDeviceType("Loopback"), loopback);
}

TEST(MidiDeviceTypeLists, OnlyAChangedListTellsEveryListenerOnce)
{
    struct Case
    {
        const char* name;
        std::function<void(LoopbackMidiDeviceType&)> change;
        bool changed;
    };
    const Case cases[] = {
        {"unchanged", [](LoopbackMidiDeviceType&) {}, false},
        {"a port added", [](LoopbackMidiDeviceType& t) { t.AddPort("C"); }, true},
        {"a port removed", [](LoopbackMidiDeviceType& t) { t.RemovePort("A"); }, true},
        {"a port renamed", [](LoopbackMidiDeviceType& t) { t.RenamePort("B", "B2"); }, true},
        {"two ports reordered",
         [](LoopbackMidiDeviceType& t) {
             t.SetPorts({"B", "A"});
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackMidiDeviceType type("Loopback");
        // Reading the lists once before any listener is added sets the state that each case is
        // compared with. Without it, even the unchanged case would find new ports.
        type.SetPorts({"A", "B"});
        type.RefreshDeviceLists();
        CountingChangeListener first;
        CountingChangeListener second;
        type.AddChangeListener(&first);
        type.AddChangeListener(&second);
        type.AddChangeListener(&first); // no duplicate
        c.change(type);
        // The listener counts cover both the change and the refresh, so a change that told
        // listeners by itself as well would show up as 2.
        EXPECT_EQ(type.RefreshDeviceLists(), c.changed);
        EXPECT_EQ(first.count, c.changed ? 1 : 0);
        EXPECT_EQ(second.count, c.changed ? 1 : 0);
        type.RemoveChangeListener(&first);
        type.RemoveChangeListener(&second);
    }
}

TEST(MidiDeviceTypeLists, AStoredSelectionFindsItsDeviceByName)
{
    LoopbackMidiDeviceType type("Loopback");
    type.SetPorts({"Keys", "Pads", "Drums"});
    type.RefreshDeviceLists();
    const auto& inputs = type.GetInputDescriptor();
    // Indices run from 0, so three ports give a maximum of 2, and -1 stays free for "None".
    EXPECT_EQ(inputs.GetMaximumInt(), 2);
    EXPECT_EQ(TextOf(inputs, 1), "Pads");
    EXPECT_EQ(TextOf(inputs, 3), "") << "an index outside the list";

    struct Case
    {
        Value stored;
        int32_t index;
    };
    // A selection is stored as a name. A number is not taken as an index: the stored 1 gives -1,
    // although the list has a port at that place.
    const Case cases[] = {{TextValue("Drums"), 2}, {TextValue("None"), -1}, {TextValue("Gone"), -1}, {IntValue(1), -1}};
    for (const Case& c : cases)
        EXPECT_EQ(FromStorage(inputs, c.stored), c.index) << c.stored.ToText();

    // The way back writes the name for an index in the list, "None" for -1 and an empty text for
    // an index past the end.
    Value stored;
    inputs.ConvertValueToStorage(stored, IntValue(2));
    EXPECT_EQ(TextOfValue(stored), "Drums");
    inputs.ConvertValueToStorage(stored, IntValue(-1));
    EXPECT_EQ(TextOfValue(stored), "None");
    inputs.ConvertValueToStorage(stored, IntValue(7));
    EXPECT_EQ(TextOfValue(stored), "");

    // The same name moves from index 2 to index 0. The descriptor reference taken earlier stays in
    // use and answers from the refreshed list.
    type.SetPorts({"Drums", "Keys"});
    type.RefreshDeviceLists();
    EXPECT_EQ(FromStorage(inputs, TextValue("Drums")), 0) << "its index now";
}

TEST(MidiDeviceTypeLists, HoldersOfAPortShareOneDeviceUntilTheLastLetsGo)
{
    LoopbackMidiDeviceType type("Loopback");
    type.SetPorts({"Keys"});
    type.RefreshDeviceLists();
    std::shared_ptr<MidiInputDevice> first = type.OpenInputDevice(nullptr, "Keys");
    ASSERT_NE(first, nullptr);
    // The second handle is a temporary that dies at the end of this statement, so first is again
    // the only holder when it is reset below.
    EXPECT_EQ(type.OpenInputDevice(nullptr, "Keys"), first);
    // A weak pointer watches the device without holding it. A second shared pointer here would
    // keep the port open and defeat the check.
    std::weak_ptr<MidiInputDevice> watch = first;
    first.reset();
    EXPECT_TRUE(watch.expired()) << "the port closes with its last holder";
    std::shared_ptr<MidiInputDevice> again = type.OpenInputDevice(nullptr, "Keys");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetOwningType(), &type);

    std::shared_ptr<MidiOutputDevice> output = type.OpenOutputDevice("Keys");
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(type.OpenOutputDevice("Keys"), output);
    EXPECT_EQ(type.OpenInputDevice(nullptr, "Absent"), nullptr);
}

TEST(MidiDeviceTypeLists, ALoopbackPortDeliversWhatItsOutputIsSentStampedWithItsClock)
{
    LoopbackMidiDeviceType type("Loopback", 0);
    type.SetPorts({"Port"});
    type.RefreshDeviceLists();
    type.SetClock([] { return int64_t(4242); });
    std::shared_ptr<MidiInputDevice> input = type.OpenInputDevice(nullptr, "Port");
    std::shared_ptr<MidiOutputDevice> output = type.OpenOutputDevice("Port");
    RecordingMidiListener listener;
    input->AddListener(&listener);
    // The listener's record is compared without any wait, so both ways in, the output and Deliver,
    // have to hand the message on before they return.
    output->Send(MessageOf({0x90, 60, 100}));
    EXPECT_TRUE(type.Deliver("Port", {0x80, 60, 0}, 17));
    // No port has this name, so the call reports false and adds nothing to the messages compared
    // below.
    EXPECT_FALSE(type.Deliver("Closed", {0x80, 60, 0}, 17));
    EXPECT_EQ(listener.Messages(), (std::vector<MidiBytes>{{0x90, 60, 100}, {0x80, 60, 0}}));
    // The listener is declared after the input and destroyed before it, so it is taken off while
    // both still exist.
    input->RemoveListener(&listener);
}

TEST(MidiDeviceModule, BytesAsHexAndTwoByTwoProducts)
{
    const uint8_t bytes[] = {0xF0, 0x7F, 0x0A};
    std::string text;
    // Each byte becomes two lower-case digits, with one space between bytes and none at the end;
    // 0x0A keeps its leading zero.
    FormatMidiBytesHex(bytes, 3, text);
    EXPECT_EQ(text, "f0 7f 0a");

    const Matrix2x2 left{1.0f, 2.0f, 3.0f, 4.0f};
    const Matrix2x2 right{0.5f, -1.0f, 2.0f, 0.25f};
    // Rows of the left matrix meet columns of the right one, so the order of the arguments
    // matters. Here m00 is 1 × 0.5 + 2 × 2 = 4.5, while the swapped product would have 0.5 × 1 − 1
    // × 3 = −2.5.
    const Matrix2x2 product = Multiply2x2(left, right);
    EXPECT_FLOAT_EQ(product.m00, left.m00 * right.m00 + left.m01 * right.m10);
    EXPECT_FLOAT_EQ(product.m01, left.m00 * right.m01 + left.m01 * right.m11);
    EXPECT_FLOAT_EQ(product.m10, left.m10 * right.m00 + left.m11 * right.m10);
    EXPECT_FLOAT_EQ(product.m11, left.m10 * right.m01 + left.m11 * right.m11);
}

// ---- Input devices

TEST(MidiInputDeviceIntake, ClockBytesQueueWhileEnabledAndEightFit)
{
    MidiInputDevice input(nullptr, nullptr, "Clocked", MidiInputDevice::kKeepsClockSyncRing);
    MidiClockSyncTracker* tracker = input.GetClockSyncTracker();
    ASSERT_NE(tracker, nullptr);
    const MidiMessage clock = MessageOf({0xF8});
    // The queue opens with the first BlockStep, so this clock is refused and the count is still 0
    // afterwards.
    input.HandleIncomingMessage(&input, clock, 0);
    MidiClockTickRecord record;
    tracker->BlockStep(record);
    EXPECT_EQ(tracker->GetClockCount(), 0) << "nothing is queued before the reader enables the queue";
    for (int i = 0; i < 9; ++i)
        input.HandleIncomingMessage(&input, clock, 1000 * (i + 1));
    // A single step drains all that waits. The count therefore equals the number of clocks the
    // queue accepted, eight out of nine.
    tracker->BlockStep(record);
    EXPECT_EQ(tracker->GetClockCount(), MidiClockSyncTracker::kQueueSlots - 1) << "the ninth was dropped";
}

TEST(MidiInputDeviceIntake, SystemRealTimeReachesListenersOnlyWithItsFlag)
{
    for (const bool passes : {false, true}) {
        SCOPED_TRACE(passes);
        const int flags = MidiInputDevice::kKeepsClockSyncRing | (passes ? MidiInputDevice::kPassesSystemRealTime : 0);
        MidiInputDevice input(nullptr, nullptr, "Input", flags);
        MidiClockTickRecord record;
        // Opens the queue. Without this step the start message below would be refused, and the
        // tracker would stay idle in both rounds.
        input.GetClockSyncTracker()->BlockStep(record);
        RecordingMidiListener listener;
        input.AddListener(&listener);
        input.HandleIncomingMessage(&input, MessageOf({0xFA}), 10);
        // A controller message is no real-time message, so it arrives with or without the flag and
        // shows that the listener is connected.
        input.HandleIncomingMessage(&input, MessageOf({0xB0, 7, 100}), 20);
        const std::vector<MidiBytes> expected =
            passes ? std::vector<MidiBytes>{{0xFA}, {0xB0, 7, 100}} : std::vector<MidiBytes>{{0xB0, 7, 100}};
        EXPECT_EQ(listener.Messages(), expected);
        // Reads the queued start. No clock follows it, so the state stays at transport instead of
        // going on to running.
        input.GetClockSyncTracker()->BlockStep(record);
        EXPECT_EQ(input.GetClockSyncTracker()->GetState(), MidiClockSyncTracker::kTransport)
            << "the start went into the queue either way";
        input.RemoveListener(&listener);
    }
}

TEST(MidiInputDeviceIntake, SilenceAfterActiveSensingResetsEveryChannel)
{
    MidiInputDevice input(nullptr, nullptr, "Watched", MidiInputDevice::kWatchesActiveSensing);
    RecordingMidiListener listener;
    input.AddListener(&listener);
    input.HandleIncomingMessage(&input, MessageOf({0x90, 60, 1}), 0);
    EXPECT_FALSE(input.IsActiveSensingTimerRunning()) << "not armed before the first 0xFE";
    input.HandleIncomingMessage(&input, MessageOf({0xFE}), 0);
    EXPECT_TRUE(input.IsActiveSensingSeen());
    EXPECT_TRUE(input.IsActiveSensingTimerRunning());

    // The timeout is called directly, so the test does not have to wait for the timer.
    input.HandleActiveSensingTimeout();
    std::vector<MidiBytes> expected = {{0x90, 60, 1}};
    // For each of the 16 channels, in this order: all sound off (120), all notes off (123) and
    // reset all controllers (121). That makes 48 messages after the note; channel 3, for example,
    // gets B3 78 00, B3 7B 00 and B3 79 00.
    for (uint8_t channel = 0; channel < 16; ++channel)
        for (uint8_t controller : {120, 123, 121})
            expected.push_back({uint8_t(MidiStatus::kControlChange | channel), controller, 0});
    EXPECT_EQ(listener.Messages(), expected);
    EXPECT_FALSE(input.IsActiveSensingSeen());
    EXPECT_FALSE(input.IsActiveSensingTimerRunning());
    input.HandleIncomingMessage(&input, MessageOf({0x90, 61, 1}), 0);
    EXPECT_FALSE(input.IsActiveSensingTimerRunning()) << "disarmed until the next 0xFE";
    input.RemoveListener(&listener);
}

// Removes itself, and adds another listener, while it is being called.
class SelfRemovingListener : public MidiInputDevice::Listener
{
public:
    SelfRemovingListener(MidiInputDevice& owner, MidiInputDevice::Listener& late) : device(owner), added(late) {}
    void MessageReceived(MidiInputDevice*, const MidiMessage&) override
    {
        ++calls;
        // Both calls change the device's listener list while the device is still walking through
        // it. The device has to tolerate that, and the new listener must not hear the message in
        // progress.
        device.RemoveListener(this);
        device.AddListener(&added);
    }
    int calls = 0;

private:
    // Held by reference, so the device and the second listener must outlive this object.
    MidiInputDevice& device;
    MidiInputDevice::Listener& added;
};

TEST(MidiInputDeviceIntake, ListenersChangedDuringADeliveryTakeEffectAfterIt)
{
    MidiInputDevice input(nullptr, nullptr, "Input", 0);
    RecordingMidiListener late;
    RecordingMidiListener after;
    SelfRemovingListener remover(input, late);
    // The remover goes in ahead of the other listener on purpose: if removing it shifted the list
    // in mid-delivery, the listener behind it would be skipped.
    input.AddListener(&remover);
    input.AddListener(&after);
    input.HandleIncomingMessage(&input, MessageOf({0x90, 1, 1}), 0);
    EXPECT_EQ(remover.calls, 1);
    EXPECT_TRUE(late.Messages().empty()) << "added during the delivery";
    EXPECT_EQ(after.Messages().size(), 1u);
    // Two entries are left: the listener that was there from the start and the late one.
    EXPECT_EQ(input.GetNumListeners(), 2u) << "the removed entry was compacted away";
    input.HandleIncomingMessage(&input, MessageOf({0x90, 2, 1}), 0);
    EXPECT_EQ(remover.calls, 1);
    EXPECT_EQ(late.Messages().size(), 1u);
    input.RemoveListener(&late);
    input.RemoveListener(&after);
}

// ---- Device groups

TEST(MidiDeviceGroups, MemberMessagesReachTheGroupsListenersWithoutRealTime)
{
    MidiDeviceGroup group(nullptr, "External MIDI");
    // The member itself passes real-time messages on, so the 0xF8 sent below reaches the group,
    // and it is the group that holds it back.
    auto member = std::make_shared<MidiInputDevice>(nullptr, nullptr, "Member", MidiInputDevice::kPassesSystemRealTime);
    RecordingMidiListener listener;
    group.AddListener(&listener);
    group.AddInput(member);
    group.AddInput(member); // no second membership
    // A null input is ignored without an exception, unlike a null device type in the manager.
    group.AddInput(static_cast<MidiInputDevice*>(nullptr));
    EXPECT_EQ(group.GetMemberInputs().size(), 1u);

    member->HandleIncomingMessage(member.get(), MessageOf({0x91, 64, 90}), 1234);
    member->HandleIncomingMessage(member.get(), MessageOf({0xF8}), 1235);
    EXPECT_EQ(listener.Messages(), (std::vector<MidiBytes>{{0x91, 64, 90}}));
    // The source reported is the member that received the message, not the group, so a listener
    // can still tell the inputs apart.
    EXPECT_EQ(listener.Sources(), (std::vector<MidiInputDevice*>{member.get()}));

    group.RemoveInput(member.get());
    // Leaving the group also takes the group's own listener off the member, so the member keeps no
    // link to the group.
    EXPECT_EQ(member->GetNumListeners(), 0u);
    member->HandleIncomingMessage(member.get(), MessageOf({0x91, 65, 90}), 0);
    EXPECT_EQ(listener.Messages().size(), 1u) << "a removed input is heard no more";
    group.RemoveListener(&listener);
}

TEST(MidiDeviceGroups, SendingReachesEveryOutputAndKeepsTheLineAlive)
{
    MidiDeviceGroup group(nullptr, "External MIDI");
    RecordingMidiOutput plain;
    auto held = std::make_shared<RecordingMidiOutput>("Held");
    // Outputs can be given as a plain pointer or as a shared one. This one lives on the test's
    // stack, so the group must not delete it.
    group.AddOutput(&plain);
    group.AddOutput(held);
    group.Send(MessageOf({0xC0, 5}));
    EXPECT_FALSE(group.IsActiveSensingTransmitTimerRunning()) << "transmission is off";

    group.EnableActiveSensingTransmit();
    group.Send(MessageOf({0xC0, 6}));
    EXPECT_TRUE(group.IsActiveSensingTransmitTimerRunning()) << "every message restarts the 270 ms count";
    // Sends the 0xFE at once; the test does not wait for the timer to run out.
    group.SendActiveSensing();
    group.DisableActiveSensingTransmit();
    EXPECT_FALSE(group.IsActiveSensingTransmitTimerRunning());
    const std::vector<MidiBytes> expected = {{0xC0, 5}, {0xC0, 6}, {0xFE}};
    EXPECT_EQ(plain.Sent(), expected);
    EXPECT_EQ(held->Sent(), expected);

    // Drops the plain pointer while its output still exists. The group is declared first and so is
    // destroyed after the output.
    group.ClearMembers();
    group.Send(MessageOf({0xC0, 7}));
    EXPECT_EQ(plain.Sent().size(), 3u);
}

TEST(MidiDeviceGroups, ReleasingAKeySendsANoteOffForEachNoteItHeld)
{
    MidiDeviceGroup group(nullptr, "External MIDI");
    RecordingMidiOutput output;
    group.AddOutput(&output);
    // A key can hold several notes at once, each with its own note number and channel; key 60 gets
    // two entries here.
    MidiDeviceGroup::HeldNoteMap held;
    held.insert({60, {60, 0}});
    held.insert({60, {0xC7, 20}}); // note masked to 7 bits, channel clamped to 15
    held.insert({62, {62, 1}});
    // The velocity 0x85 is clamped to 127, where masking would have given 5. The note 0xC7 is
    // masked to 0x47, and channel 20 becomes 15, which makes the status 0x8F.
    group.ReleaseHeldNotes(held, 60, 0x85);
    EXPECT_EQ(output.Sent(), (std::vector<MidiBytes>{{0x80, 60, 127}, {0x8F, 0x47, 127}}));
    EXPECT_EQ(held.count(60), 0u);
    EXPECT_EQ(held.count(62), 1u);
    group.ClearMembers();
}

TEST(MidiDeviceGroups, TheTransmitListenerSendsWhatAnInputReceives)
{
    MidiDeviceGroup group(nullptr, "External MIDI");
    RecordingMidiOutput output;
    group.AddOutput(&output);
    MidiInputDevice keyboard(nullptr, nullptr, "Keyboard", 0);
    // The keyboard is no member of the group. Attaching the transmit listener is enough to send
    // what it receives to the group's outputs.
    keyboard.AddListener(&group.GetTransmitListener());
    keyboard.HandleIncomingMessage(&keyboard, MessageOf({0x90, 48, 70}), 0);
    keyboard.RemoveListener(&group.GetTransmitListener());
    EXPECT_EQ(output.Sent(), (std::vector<MidiBytes>{{0x90, 48, 70}}));
    // Both names are the group's own name with a suffix, which tells the listeners of several
    // groups apart.
    EXPECT_EQ(group.GetTransmitListener().GetListenerName(), "External MIDI Transmit Listener");
    EXPECT_EQ(group.GetReceiveListener().GetListenerName(), "External MIDI Receive Listener");
    group.ClearMembers();
}

// ---- Selectors

class MidiSelectors : public ::testing::Test
{
protected:
    // The ports become visible to selectors only once the lists have been refreshed, so that is
    // done before each test creates one.
    void SetUp() override
    {
        type.SetPorts({"Keys", "Pads"});
        type.RefreshDeviceLists();
    }

    // As a fixture member the type outlives the selectors, which are local to the test bodies and
    // hold a pointer to it.
    LoopbackMidiDeviceType type{"Loopback", 0};
};

TEST_F(MidiSelectors, AnIndexOpensItsDeviceAndMinusOneReleasesIt)
{
    MidiInputSelector selector("Input", &type);
    EXPECT_EQ(IntOfValue(selector.GetValue()), -1);
    EXPECT_EQ(selector.GetDevice(), nullptr);
    selector.SetValue(IntValue(1), kChangeModeDirect);
    ASSERT_NE(selector.GetDevice(), nullptr);
    EXPECT_EQ(selector.GetDevice()->GetName(), "Pads");
    // Opening the port again yields the shared device, and the temporary handle is gone after this
    // line. If the device expires below, the selector was its last holder.
    std::weak_ptr<MidiInputDevice> watch = type.OpenInputDevice(nullptr, "Pads");
    selector.SetValue(IntValue(-1), kChangeModeDirect);
    EXPECT_EQ(selector.GetDevice(), nullptr);
    EXPECT_TRUE(watch.expired());
}

TEST_F(MidiSelectors, TwoSelectorsShareTheirInput)
{
    MidiInputSelector first("First", &type);
    MidiInputSelector second("Second", &type);
    first.SetValue(IntValue(0), kChangeModeDirect);
    second.SetValue(IntValue(0), kChangeModeDirect);
    EXPECT_EQ(first.GetDevice(), second.GetDevice());
    std::weak_ptr<MidiInputDevice> watch = type.OpenInputDevice(nullptr, "Keys");
    first.SetValue(IntValue(-1), kChangeModeDirect);
    EXPECT_FALSE(watch.expired()) << "still held by the second selector";
    // Each selector listens to the shared device on its own account, so one listener is left after
    // the first selector has let go.
    EXPECT_EQ(second.GetDevice()->GetNumListeners(), 1u);
}

TEST_F(MidiSelectors, ADeviceThatLeavesAndReturnsIsFoundAgainByName)
{
    MidiInputSelector selector("Input", &type);
    MidiOutputSelector output("Output", &type);
    selector.SetValue(IntValue(1), kChangeModeDirect);
    output.SetValue(IntValue(1), kChangeModeDirect);
    // Kept only to compare identity. An equal pointer after the reorder shows that the selector
    // followed the name from index 1 to index 0 and kept its device.
    MidiInputDevice* opened = selector.GetDevice();

    type.SetPorts({"Pads", "Keys"}); // same device, new index
    type.RefreshDeviceLists();
    EXPECT_EQ(IntOfValue(selector.GetValue()), 0);
    EXPECT_EQ(selector.GetDevice(), opened) << "moved, not reopened";

    type.SetPorts({"Keys"});
    type.RefreshDeviceLists();
    EXPECT_EQ(IntOfValue(selector.GetValue()), -1);
    EXPECT_EQ(selector.GetDevice(), nullptr);
    EXPECT_EQ(output.GetDevice(), nullptr);
    // The value falls to -1 when the port vanishes, but the name is kept. It leads the selector to
    // index 2 when "Pads" comes back behind two other ports.
    EXPECT_EQ(selector.GetRememberedName(), "Pads");

    type.SetPorts({"Drums", "Keys", "Pads"});
    type.RefreshDeviceLists();
    EXPECT_EQ(IntOfValue(selector.GetValue()), 2);
    ASSERT_NE(selector.GetDevice(), nullptr);
    EXPECT_EQ(selector.GetDevice()->GetName(), "Pads");
    ASSERT_NE(output.GetDevice(), nullptr);
    EXPECT_EQ(output.GetDevice()->GetOutputName(), "Pads");
}

TEST_F(MidiSelectors, TheInputSelectorRelaysWithTheInputAsSource)
{
    MidiInputSelector selector("Input", &type);
    RecordingMidiListener first;
    RecordingMidiListener second;
    // The listeners are added before any device is chosen. They belong to the selector, so
    // choosing an input afterwards is enough for them to hear it.
    selector.AddListener(static_cast<MidiInputDevice::Listener*>(&first));
    selector.AddListener(static_cast<MidiInputDevice::Listener*>(&second));
    selector.SetValue(IntValue(0), kChangeModeDirect);
    EXPECT_TRUE(type.Deliver("Keys", {0xE0, 0, 64}, 5));
    for (RecordingMidiListener* listener : {&first, &second}) {
        EXPECT_EQ(listener->Messages(), (std::vector<MidiBytes>{{0xE0, 0, 64}}));
        // The source is the selected input and not the selector, so a listener sees the same
        // source as if it were attached to the device directly.
        EXPECT_EQ(listener->Sources(), (std::vector<MidiInputDevice*>{selector.GetDevice()}));
    }
    selector.RemoveListener(static_cast<MidiInputDevice::Listener*>(&first));
    selector.RemoveListener(static_cast<MidiInputDevice::Listener*>(&second));
}

TEST(MidiSelectorsWithoutType, OfferNoDevice)
{
    MidiInputSelector selector("Input", nullptr);
    // With no type there is no list to choose from, so index 0 is not kept and the value stays at
    // -1.
    selector.SetValue(IntValue(0), kChangeModeDirect);
    EXPECT_EQ(IntOfValue(selector.GetValue()), -1);
    EXPECT_EQ(selector.GetDevice(), nullptr);
}

} // namespace
} // namespace Corvane
