// The debug settings: their stored three, the switches they hand to the engine, the panic
// button, the software MIDI thru and the piano-type edit switch.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AudioThreadManager.h"
#include "CpuInfo.h"
#include "DebugSettings.h"
#include "Engine.h"
#include "LoopbackMidiDeviceType.h"
#include "MidiDeviceManager.h"
#include "MidiTestSupport.h"
#include "OfflineBlockStepper.h"
#include "PianoTypeEditSwitch.h"
#include "ProgressItem.h"
#include "QmtManager.h"
#include "SystemCost.h"
#include "TestEngine.h"
#include "ValueKinds.h"

namespace Corvane {
namespace {

using Testing::MidiBytes;
using Testing::OfflineBlockStepper;
using Testing::TestEngine;

// Goes through the Object base, so it serves children of any kind that hold an integer value,
// including those found by index.
int32_t IntOf(const Object& object)
{
    return IntOfValue(object.GetValue());
}

// Writes settings, reads them into a fresh object and writes that again. The three stored values
// must survive, the voice limit must fall back to its default, and both buffers must match.
TEST(DebugSettingsStoredForm, KeepsKeyboardTypeProgressAndOriginalProgramOnly)
{
    struct Case
    {
        int32_t keyboardType;
        bool progress;
        bool original;
    };
    // The first case holds the default values, so a default must survive storing too; the others
    // move away from them.
    for (const Case& c : {Case{0, true, false}, Case{3, false, true}, Case{2, true, true}}) {
        DebugSettings original(nullptr);
        original.GetKeyboardType().SetValue(IntValue(c.keyboardType), kChangeModeDirect);
        original.GetEnableProgress().SetValue(IntValue(c.progress), kChangeModeDirect);
        original.GetAlwaysLoadOriginalProgram().SetValue(IntValue(c.original), kChangeModeDirect);
        original.GetMaxVoicesToStart().SetValue(IntValue(5), kChangeModeDirect); // not stored
        std::string bytes;
        ASSERT_TRUE(original.WriteToBuffer(bytes));
        DebugSettings fresh(nullptr);
        ASSERT_TRUE(fresh.ReadFromBuffer(bytes));
        EXPECT_EQ(IntOf(fresh.GetKeyboardType()), c.keyboardType);
        EXPECT_EQ(IntOf(fresh.GetEnableProgress()), c.progress ? 1 : 0);
        EXPECT_EQ(IntOf(fresh.GetAlwaysLoadOriginalProgram()), c.original ? 1 : 0);
        EXPECT_EQ(IntOf(fresh.GetMaxVoicesToStart()), DebugSettings::kDefaultMaxVoicesToStart);
        std::string again;
        ASSERT_TRUE(fresh.WriteToBuffer(again));
        EXPECT_EQ(again, bytes);
    }
    // The progress switch is static and so shared by the whole process, and the cases above also
    // set it to off. Setting it here leaves it on for the tests that follow.
    ProgressItem::SetProgressEnabled(true);
}

// The message's retired fields are written on purpose: they must leave no trace.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
TEST(DebugSettingsStoredForm, FieldsOfOtherProductsLeaveNoTrace)
{
    DebugSettings settings(nullptr);
    TavuProtocolMessage::DebugSettings message;
    message.set_adjust_settings_for_product(true);
    message.set_product_type("Other");
    message.set_keyboard_type(TavuProtocolMessage::DebugSettings::KEYBOARD_TYPE_RA_VI_73_88);
    settings.ReadFromMessage(message);
    // Written into a new message, so a retired field could only turn up here if the settings had
    // kept it.
    TavuProtocolMessage::DebugSettings written;
    settings.WriteToMessage(written);
    EXPECT_FALSE(written.adjust_settings_for_product());
    EXPECT_TRUE(written.product_type().empty());
    EXPECT_EQ(settings.GetKeyboardType().GetValueText(false), "RA/VI 73/88");
    // Bytes that do not parse must make the read return false. The length is given because the
    // string holds raw bytes, not text.
    EXPECT_FALSE(settings.ReadFromBuffer(std::string("\x0a\xff", 2)));
}
#pragma GCC diagnostic pop

// Pins the name at each index and, where a row gives one, the default value.
TEST(DebugSettingsChildren, ComeInTheirOrderWithTheirDefaults)
{
    DebugSettings settings(nullptr);
    // A value of -1000 marks a row whose value is not compared; just its name and place are. -1 is
    // an ordinary default. The piano type row asks the process-wide switch, since the setting
    // takes its default from there.
    const std::vector<std::pair<const char*, int32_t>> rows = {
        {"Keyboard Type", 0},
        {"Key Contact Interval Bias", 1},
        {"Key Contact Interval Offset", 0},
        {"Last On Velocity", 100},
        {"Last On Interval", 0},
        {"Last Off Velocity", 64},
        {"Last Off Interval", 0},
        {"Enable Progress", 1},
        {"Max Number of Voices to Start", DebugSettings::kDefaultMaxVoicesToStart},
        {"Enable Predictive Voice Stealing", 1},
        {"Enable Reactive Stealing", 1},
        {"Enable Fixed Cost Stealing", 1},
        {"Synthesis Predictive CPU% Limit", 275},
        {"Fixed Synthesis Predictive CPU% Limit", 65},
        {"Reactive CPU% Limit", 82},
        {"Force In-Track MIDI Channel", -1},
        {"Enable Piano Type Edit", IsPianoTypeEditEnabled() ? 1 : 0},
        {"Panic", 0},
        {"MIDI Thru 1", -1000},
        {"MIDI Thru 2", -1000},
        {"Enable External MIDI Input", 1},
        {"Enable External MIDI Output", 1},
        {"Always Load Original Program", 0},
        {"Voice Load Balancing", 1},
        {"Balanced Voice Vector Allocation", 1},
        {"Force Synthesis Thread", -1},
        {"Test Signal Generator", -1000},
    };
    // Asserted before the loop, which uses one index for both lists.
    ASSERT_EQ(settings.GetNumChildren(), int(rows.size()));
    for (int i = 0; i < settings.GetNumChildren(); ++i) {
        SCOPED_TRACE(rows[size_t(i)].first);
        EXPECT_STREQ(settings.GetChild(i)->GetName(), rows[size_t(i)].first);
        if (rows[size_t(i)].second != -1000) {
            EXPECT_EQ(IntOf(*settings.GetChild(i)), rows[size_t(i)].second);
        }
    }
    EXPECT_EQ(settings.GetForceInTrackMidiChannel().GetValueText(false), "None");
    EXPECT_EQ(settings.GetTypeName(), "DebugSettings");
}

// Gives each test an engine of its own that has already rendered one block. The driver is stopped
// again in the constructor, so the tests change settings with no driver running.
class DebugSettingsReactions : public ::testing::Test
{
protected:
    DebugSettingsReactions()
    {
        OfflineBlockStepper stepper(engine.GetContext());
        stepper.Start();
        stepper.Render(1);
        stepper.StopDriver();
    }

    TestEngine engine;
};

// Each limit is a percentage of the cycles available for one block. With 1,000,000 cycles, a limit
// of 250 gives a budget of 2,500,000 and one of 40 gives 400,000.
TEST_F(DebugSettingsReactions, CpuLimitsBecomeShareOfTheBlocksCycles)
{
    DebugSettings settings(&engine.GetContext());
    SystemCost& cost = *engine->GetEngine()->GetSystemCost();
    const float budget = float(CpuInfo::GetInstance()->GetCyclesPerBlock());
    ASSERT_EQ(cost.GetTotalCycles(), uint32_t(budget));
    settings.GetSynthesisLimit().SetValue(IntValue(250), kChangeModeDirect);
    settings.GetFixedSynthesisLimit().SetValue(IntValue(40), kChangeModeDirect);
    settings.GetReactiveLimit().SetValue(IntValue(90), kChangeModeDirect);
    // The names do not line up: the synthesis limit sets the voice budget, the fixed synthesis
    // limit the synthesis budget, and the reactive limit the overload margin. The float expression
    // ends in a cut to an integer, so the order of its factors is part of the expected value.
    EXPECT_EQ(cost.GetVoiceBudget(), int32_t(budget * 250.0f * 0.01f));
    EXPECT_EQ(cost.GetSynthesisBudget(), int32_t(budget * 40.0f * 0.01f));
    EXPECT_EQ(cost.GetOverloadMargin(), int32_t(budget * 90.0f * 0.01f));

    // The two stealing switches are independent: turning reactive stealing off must leave fixed
    // cost stealing on.
    settings.GetEnableReactiveStealing().SetValue(IntValue(0), kChangeModeDirect);
    EXPECT_FALSE(cost.IsReactiveStealing());
    EXPECT_TRUE(cost.IsFixedCostStealing());
    settings.GetEnableFixedCostStealing().SetValue(IntValue(0), kChangeModeDirect);
    EXPECT_FALSE(cost.IsFixedCostStealing());
    // Changes the cost object without the settings knowing. ApplyToEngine must push the values
    // again although no setting has changed.
    cost.SetReactiveStealing(true);
    settings.ApplyToEngine();
    EXPECT_FALSE(cost.IsReactiveStealing()) << "the settings win at start-up";
}

TEST_F(DebugSettingsReactions, ThreadSwitchesReachTheLoadBalancerAndTheChannelIsProcessWide)
{
    DebugSettings settings(&engine.GetContext());
    LoadBalancer& balancer = engine->GetAudioThreadManager().GetLoadBalancer();
    settings.GetVoiceLoadBalancing().SetValue(IntValue(0), kChangeModeDirect);
    EXPECT_FALSE(balancer.IsEnabled());
    settings.GetForcedSynthesisThread().SetValue(IntValue(2), kChangeModeDirect);
    EXPECT_EQ(balancer.GetForcedThread(), 2);
    // -1 means that no thread is forced.
    settings.GetForcedSynthesisThread().SetValue(IntValue(-1), kChangeModeDirect);
    EXPECT_EQ(balancer.GetForcedThread(), -1);
    settings.GetVoiceLoadBalancing().SetValue(IntValue(1), kChangeModeDirect);

    settings.GetForceInTrackMidiChannel().SetValue(IntValue(9), kChangeModeDirect);
    EXPECT_EQ(DebugSettings::GetForcedInTrackMidiChannel(), 9);
    // The forced channel is read through a static function and outlives this settings object, so
    // it is put back to -1 before the test ends.
    settings.GetForceInTrackMidiChannel().SetValue(IntValue(-1), kChangeModeDirect);
    EXPECT_EQ(DebugSettings::GetForcedInTrackMidiChannel(), -1);
}

// Panic works as a button: setting it to 1 does the work and the value drops back to 0. The
// refresh count must grow by exactly one, so the return to zero may not refresh a second time.
TEST_F(DebugSettingsReactions, PanicRefreshesThePerformancesAndReadsZeroAgain)
{
    DebugSettings settings(&engine.GetContext());
    const int before = engine->GetQmtManager()->GetNumRefreshes();
    settings.GetPanic().SetValue(IntValue(1), kChangeModeDirect);
    EXPECT_EQ(engine->GetQmtManager()->GetNumRefreshes(), before + 1);
    EXPECT_EQ(IntOf(settings.GetPanic()), 0);
}

// Sends one message before an output is chosen and one after. The listener must have heard the
// second alone, byte for byte.
TEST_F(DebugSettingsReactions, AMidiThruPassesItsInputToItsOutputUnchanged)
{
    auto owned = std::make_unique<LoopbackMidiDeviceType>("Loopback", 0);
    // Taken before the pointer is moved into the device manager, because the test goes on using
    // the device type afterwards.
    LoopbackMidiDeviceType& type = *owned;
    type.SetPorts({"In", "Out"});
    engine->GetMidiDeviceManager()->AddDeviceType(std::move(owned), true);
    DebugSettings settings(&engine.GetContext());
    ServerObject* thru = settings.GetMidiThru(0);
    ASSERT_NE(thru, nullptr);
    EXPECT_STREQ(thru->GetName(), "MIDI Thru 1");
    Object* input = thru->FindChildByName("Input");
    Object* output = thru->FindChildByName("Output");
    ASSERT_NE(input, nullptr);
    ASSERT_NE(output, nullptr);

    // The test opens the loopback's "Out" port as an input, which lets it hear what the thru sends
    // there.
    std::shared_ptr<MidiInputDevice> outPort = type.OpenInputDevice(nullptr, "Out");
    Testing::RecordingMidiListener heard;
    outPort->AddListener(&heard);
    input->SetValue(IntValue(type.IndexOfInput("In")), kChangeModeDirect);
    EXPECT_TRUE(type.Deliver("In", {0x93, 40, 80}, 0)) << "dropped while no output is chosen";
    output->SetValue(IntValue(type.IndexOfOutput("Out")), kChangeModeDirect);
    // A system exclusive message, from 0xF0 to 0xF7, is longer than the three bytes of a channel
    // message, so its length must be passed on as well.
    const std::vector<uint8_t> sysEx = {0xF0, 0x7D, 1, 2, 3, 4, 5, 0xF7};
    type.Deliver("In", Testing::MessageOf(sysEx), 0);
    EXPECT_EQ(heard.Messages(), (std::vector<MidiBytes>{sysEx}));
    // The listener is a local declared after the port and is destroyed before it, so it is taken
    // off first.
    outPort->RemoveListener(&heard);
}

// A piano voice model object as the switch sees it.
class PianoTypeStandIn : public ServerObject
{
public:
    // Registers on construction and unregisters on destruction, so the switch is not left with a
    // pointer to an object that is gone.
    PianoTypeStandIn() : ServerObject("Piano Type") { RegisterPianoType(this); }
    ~PianoTypeStandIn() override { UnregisterPianoType(this); }
};

// Counts notifications, which tells a repeated switch-on apart from a real change; IsEnabled alone
// could not.
class EnablementCounter : public Object::Listener
{
public:
    void ObjectEnablementChanged(Object*) override { ++count; }
    int count = 0;
};

// Covers an object registered before the switch goes on and one registered after. The switch is
// process-wide: the test requires it to be off at the start and turns it off again at the end.
TEST(PianoTypeEditSwitch, EveryPianoTypeFollowsTheSwitch)
{
    ASSERT_FALSE(IsPianoTypeEditEnabled());
    PianoTypeStandIn before;
    EXPECT_FALSE(before.IsEnabled());
    EnablementCounter changes;
    before.AddListener(&changes);
    DebugSettings settings(nullptr);
    settings.GetEnablePianoTypeEdit().SetValue(IntValue(1), kChangeModeDirect);
    // The setting has already turned the switch on, so this second call changes nothing and must
    // not notify.
    SetPianoTypeEditEnabled(true);
    EXPECT_TRUE(before.IsEnabled());
    EXPECT_EQ(changes.count, 1) << "switching on twice notifies once";
    // Registered while the switch is on, so it has to take the current state at once, without
    // waiting for a change.
    PianoTypeStandIn after;
    EXPECT_TRUE(after.IsEnabled());
    DebugSettings later(nullptr);
    EXPECT_EQ(IntOf(later.GetEnablePianoTypeEdit()), 1) << "the switch is its default";
    settings.GetEnablePianoTypeEdit().SetValue(IntValue(0), kChangeModeDirect);
    EXPECT_FALSE(before.IsEnabled());
    EXPECT_FALSE(after.IsEnabled());
    // The counter is declared after the object it listens to and is destroyed first, so it must be
    // removed here.
    before.RemoveListener(&changes);
}

} // namespace
} // namespace Corvane
