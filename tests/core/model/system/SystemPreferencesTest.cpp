// The system preferences: their children and defaults, the stored form with its
// conversions and defaults for unknown numbers, the universal tuning SysEx, the reactions
// to changes and the recall flag that keeps reads from asking for settings writes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "OfflineBlockStepper.h"
#include "QmtManager.h"
#include "SystemDescriptors.h"
#include "SystemPreferences.h"
#include "TestEngine.h"
#include "ValueKinds.h"

// The message's retired USB gadget field is read and written on purpose: it is never stored.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace Corvane {
namespace SystemPreferencesTests {
namespace {

using Testing::OfflineBlockStepper;
using Testing::TestEngine;

// A product with the optional rows and a server name per node.
class FullProduct : public Testing::HarnessProduct
{
public:
    bool HasTumbraPhysics() override { return physics; }
    bool HasMidiConvertPosition() override { return convertPosition; }
    bool DerivesServerNameFromNode() override { return namesFromNode; }
    std::string GetServerNameForNode(int node) override { return "Node " + std::to_string(node); }

    // A test that wants other answers changes these before it constructs its preferences; the
    // product is never handed to them, so it has to exist and be set up by then.
    bool physics = true;
    bool convertPosition = true;
    bool namesFromNode = false;
};

int32_t IntOf(const Object& object)
{
    return IntOfValue(object.GetValue());
}

std::string TextOf(const Object& object)
{
    return object.GetValueText(false);
}

TEST(SystemPreferencesChildren, ComeInTheirOrderWithTheirDefaultsAndEnablement)
{
    FullProduct product;
    SystemPreferences preferences(nullptr);
    struct Row
    {
        const char* name;
        int32_t value; // integers only; -1000 for texts and objects
        bool enabled;
    };
    // Rows are matched to children by index, so a child added or moved needs its row at the same
    // place. Choices are held as list positions, not as their texts: Midi Clock Source 3 shows as
    // Auto and Velocity Curve 3 as 4 (Normal).
    const Row rows[] = {
        {"Server Name", -1000, true},
        {"Ad-hoc SSID", -1000, true},
        {"Update Network IP Address", 0, true},
        {"Network IP Address", -1000, false},
        {"Network IP Node", 1, true},
        {"Master Tune", 0, true},
        {"Global Channel", 0, true},
        {"Local Control", 1, true},
        {"Midi Clock Source", 3, true},
        {"QMT Hold Time", 10, true},
        {"Using Ext Clock", 0, false},
        {"Auto Power Off", 1, true},
        {"Auto LCD Dark State", 0, false},
        {"USB Gadget Mode", 1, true},
        {"Velocity Curve", 3, true},
        {"Aftertouch Curve", 2, true},
        {"Aftertouch Source", 3, true},
        {"Convert Position", 0, true},
        {"Transpose", 0, true},
        {"Octave Shift", 0, true},
        {"Patch/Prog/Perf Transpose", 0, true},
        {"Use Global Scale", 0, true},
        {"Scale List", -1000, false},
        {"Scale", 0, false},
        {"Tumbra Physics CC Assignment", 1, true},
        {"Debug Settings", -1000, true},
        {"Version", -1000, true},
    };
    // Fatal on purpose: the loop runs over the number of children and indexes rows with it, so one
    // child too many would read past the array.
    ASSERT_EQ(preferences.GetNumChildren(), int(std::size(rows)));
    for (int i = 0; i < preferences.GetNumChildren(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        const Object* child = preferences.GetChild(i);
        EXPECT_STREQ(child->GetName(), row.name);
        // The cast is not checked at run time, so the test relies on each direct child being a
        // ServerObject, the type that IsEnabled is called on.
        EXPECT_EQ(static_cast<const ServerObject*>(child)->IsEnabled(), row.enabled);
        if (row.value != -1000) {
            EXPECT_EQ(IntOf(*child), row.value);
        }
    }
    EXPECT_EQ(TextOf(preferences.GetServerName()), "");
    EXPECT_EQ(TextOf(preferences.GetMidiClockSource()), "Auto");
    EXPECT_EQ(TextOf(preferences.GetVelocityCurve()), "4 (Normal)");
    EXPECT_EQ(TextOf(*preferences.GetPhysicsProtocol()), "18-20, 105-110");
    EXPECT_EQ(preferences.GetLastSelectedPerformance().GetParent(), nullptr) << "clients never see it";
    EXPECT_EQ(preferences.GetTypeName(), "SystemPreferences");
    EXPECT_EQ(preferences.GetAutoPowerOffMinutes(), 240);
}

TEST(SystemPreferencesChildren, TheOptionalRowsFollowTheProduct)
{
    FullProduct product;
    product.physics = false;
    product.convertPosition = false;
    SystemPreferences preferences(nullptr);
    EXPECT_EQ(preferences.FindChildByName("Convert Position"), nullptr);
    EXPECT_EQ(preferences.FindChildByName("Tumbra Physics CC Assignment"), nullptr);
    // The accessor hands back null for a child the product lacks, so users of the pointer have to
    // test it, as TranspositionResetsThePerformancesOnlyAfterMidi does.
    EXPECT_EQ(preferences.GetConvertPosition(), nullptr);
    TavuProtocolMessage::SystemPreferences message;
    preferences.WriteToMessage(message);
    // The fields are absent and not written with a default, so a reader can tell a product without
    // the setting from one that has it at 0.
    EXPECT_FALSE(message.has_midi_convert_position());
    EXPECT_FALSE(message.has_tumbra_physics_midi_protocol());
}

// ---- Stored form

struct StoredFormCase
{
    const char* name;
    std::function<void(SystemPreferences&)> fill;
};

class SystemPreferencesRoundTrip : public ::testing::TestWithParam<StoredFormCase>
{
protected:
    // As a fixture member the product exists before the test body starts, so original and fresh
    // are built with the same children. With different ones a field could be written that the
    // second object has nowhere to put.
    FullProduct product;
};

TEST_P(SystemPreferencesRoundTrip, WritesReadsAndWritesTheSameMessage)
{
    SystemPreferences original(nullptr);
    GetParam().fill(original);
    TavuProtocolMessage::SystemPreferences first;
    original.WriteToMessage(first);
    EXPECT_FALSE(first.has_usb_gadget_mode()) << "never stored";

    std::string bytes;
    // The read goes through the serialised bytes, so the buffer pair is covered as well as the
    // message pair.
    ASSERT_TRUE(original.WriteToBuffer(bytes));
    SystemPreferences fresh(nullptr);
    ASSERT_TRUE(fresh.ReadFromBuffer(bytes));
    TavuProtocolMessage::SystemPreferences second;
    fresh.WriteToMessage(second);
    EXPECT_EQ(first.SerializeAsString(), second.SerializeAsString());
    EXPECT_EQ(fresh.GetScaleList().GetNumChildren(), original.GetScaleList().GetNumChildren());
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SystemPreferencesRoundTrip,
    ::testing::Values(StoredFormCase{"Defaults", [](SystemPreferences&) {}},
                      StoredFormCase{"EverySetting",
                                     [](SystemPreferences& p) {
                                         // The numbers here that the children test also lists lie
                                         // away from their defaults, such as channel 9 against 0
                                         // or Hold Time 24 against 10. A field that is written but
                                         // not read would therefore differ in the second message.
                                         p.GetServerName().SetValue(TextValue("Studio"), kChangeModeDirect);
                                         p.GetAdhocSsid().SetValue(TextValue("Field"), kChangeModeDirect);
                                         p.GetNetworkIpNode().SetValue(IntValue(17), kChangeModeDirect);
                                         p.GetMasterTune().SetValue(IntValue(-23), kChangeModeDirect);
                                         p.GetGlobalChannel().SetValue(IntValue(9), kChangeModeDirect);
                                         p.GetLocalControl().SetValue(IntValue(0), kChangeModeDirect);
                                         p.GetMidiClockSource().SetValue(IntValue(2), kChangeModeDirect);
                                         p.GetQmtHoldTime().SetValue(IntValue(24), kChangeModeDirect);
                                         p.GetAutoPowerOff().SetValue(IntValue(0), kChangeModeDirect);
                                         p.GetVelocityCurve().SetValue(IntValue(8), kChangeModeDirect);
                                         p.GetAftertouchCurve().SetValue(IntValue(6), kChangeModeDirect);
                                         p.GetAftertouchSource().SetValue(IntValue(1), kChangeModeDirect);
                                         p.GetConvertPosition()->SetValue(IntValue(1), kChangeModeDirect);
                                         p.GetTranspose().SetValue(IntValue(-5), kChangeModeDirect);
                                         p.GetOctaveShift().SetValue(IntValue(3), kChangeModeDirect);
                                         p.GetPatchProgPerfTranspose().SetValue(IntValue(1), kChangeModeDirect);
                                         p.GetPhysicsProtocol()->SetValue(IntValue(5), kChangeModeDirect);
                                         p.GetDebugSettings().GetKeyboardType().SetValue(IntValue(2),
                                                                                         kChangeModeDirect);
                                     }},
                      StoredFormCase{"GlobalScale",
                                     [](SystemPreferences& p) {
                                         p.GetUseGlobalScale().SetValue(IntValue(1), kChangeModeDirect);
                                         // Entries 0 to 2 have to exist before GetEntry(1) can be
                                         // edited. Changing the one in the middle makes a mix-up
                                         // of the entries show in the second message.
                                         p.GetScaleList().CreateChildObjects(0, 3, kChangeModeDirect);
                                         p.GetScaleList().GetEntry(1)->GetBaseKey().SetValue(IntValue(7),
                                                                                             kChangeModeDirect);
                                         p.GetScale().SetValue(IntValue(2), kChangeModeDirect);
                                     }}),
    [](const ::testing::TestParamInfo<StoredFormCase>& info) { return std::string(info.param.name); });

TEST(SystemPreferencesStoredForm, FieldsTakeTheirStorageForms)
{
    FullProduct product;
    SystemPreferences preferences(nullptr);
    preferences.GetMasterTune().SetValue(IntValue(12), kChangeModeDirect);
    preferences.GetPhysicsProtocol()->SetValue(IntValue(5), kChangeModeDirect);
    preferences.GetPhysicsProtocol()->SetValue(IntValue(2), kChangeModeDirect);
    TavuProtocolMessage::SystemPreferences message;
    preferences.WriteToMessage(message);
    // The child holds 10 half-second steps and the message holds seconds, 10 / 2 = 5.0.
    EXPECT_EQ(message.qmt_hold_time_seconds().value(), 5.0f);
    EXPECT_EQ(message.master_tune_cents().value(), 12.0f);
    EXPECT_EQ(message.auto_power_off_minutes().value(), 240);
    EXPECT_EQ(message.midi_clock_source().value(), TavuProtocolMessage::SystemPreferences::MIDI_CLOCK_AUTO);
    // The stored number is not the list position: position 1 is 18-20, 105-110, while a stored 1
    // reads as 18-19 + SysEx in the test below. Writing and reading both have to convert, and by
    // the same mapping.
    EXPECT_EQ(message.tumbra_physics_midi_protocol().value(),
              TavuProtocolMessage::SystemPreferences::TUMBRA_PHYSICS_MIDI_PROTOCOL2B);
    EXPECT_EQ(message.local_control().value(), true);
}

TEST(SystemPreferencesStoredForm, UnknownNumbersReadAsEachListsDefault)
{
    FullProduct product;
    struct Case
    {
        const char* name;
        std::function<void(TavuProtocolMessage::SystemPreferences&)> set;
        std::function<IntParameter&(SystemPreferences&)> child;
        std::string text;
    };
    // A fallback need not be what new preferences start with: an unknown clock source reads as
    // Off, though a new object stands at Auto. Stored physics protocol 1 is a known number and
    // reads as its own entry, unlike 0 and 9, which fall back.
    const Case cases[] = {
        {"velocity curve 42", [](auto& m) { m.mutable_velocity_curve_index()->set_value(42); },
         [](SystemPreferences& p) -> IntParameter& { return p.GetVelocityCurve(); }, "4 (Normal)"},
        {"aftertouch curve 99", [](auto& m) { m.mutable_aftertouch_curve()->set_value(99); },
         [](SystemPreferences& p) -> IntParameter& { return p.GetAftertouchCurve(); }, "3 (Normal)"},
        {"aftertouch source -1", [](auto& m) { m.mutable_aftertouch_source()->set_value(-1); },
         [](SystemPreferences& p) -> IntParameter& { return p.GetAftertouchSource(); }, "Channel+Poly"},
        {"clock source 9", [](auto& m) { m.mutable_midi_clock_source()->set_value(9); },
         [](SystemPreferences& p) -> IntParameter& { return p.GetMidiClockSource(); }, "Off"},
        {"convert position 5", [](auto& m) { m.mutable_midi_convert_position()->set_value(5); },
         [](SystemPreferences& p) -> IntParameter& { return *p.GetConvertPosition(); }, "Pre-MIDI"},
        {"scale transpose 3", [](auto& m) { m.mutable_patch_prog_perf_scale_transpose()->set_value(3); },
         [](SystemPreferences& p) -> IntParameter& { return p.GetPatchProgPerfTranspose(); }, "Within Scale"},
        {"physics protocol 1", [](auto& m) { m.mutable_tumbra_physics_midi_protocol()->set_value(1); },
         [](SystemPreferences& p) -> IntParameter& { return *p.GetPhysicsProtocol(); }, "18-19 + SysEx"},
        {"physics protocol 0 lies below the range",
         [](auto& m) { m.mutable_tumbra_physics_midi_protocol()->set_value(0); },
         [](SystemPreferences& p) -> IntParameter& { return *p.GetPhysicsProtocol(); }, "18-20, 105-110"},
        {"physics protocol 9", [](auto& m) { m.mutable_tumbra_physics_midi_protocol()->set_value(9); },
         [](SystemPreferences& p) -> IntParameter& { return *p.GetPhysicsProtocol(); }, "18-20, 105-110"},
        {"usb gadget mode 0 still reads NCM", [](auto& m) { m.mutable_usb_gadget_mode()->set_value(0); },
         [](SystemPreferences& p) -> IntParameter& { return p.GetUsbGadgetMode(); }, "NCM"},
        {"auto power off 17 minutes", [](auto& m) { m.mutable_auto_power_off_minutes()->set_value(17); },
         [](SystemPreferences& p) -> IntParameter& { return p.GetAutoPowerOff(); }, "4 Hours"},
        {"hold time 200 s is clipped", [](auto& m) { m.mutable_qmt_hold_time_seconds()->set_value(200.0f); },
         [](SystemPreferences& p) -> IntParameter& { return p.GetQmtHoldTime(); }, "60 sec"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New preferences for each case keep one read from carrying over into the next. In the
        // last case 200 s would be 400 half-second steps and ends at 120.
        SystemPreferences preferences(nullptr);
        // Away from the defaults first, so that the read has to change them.
        c.child(preferences)
            .SetValue(IntValue(c.child(preferences).GetParameterDescriptor()->GetMinimumInt() + 1), kChangeModeDirect);
        TavuProtocolMessage::SystemPreferences message;
        message.set_server_name("x");
        c.set(message);
        preferences.ReadFromMessage(message);
        EXPECT_EQ(TextOf(c.child(preferences)), c.text);
    }
}

TEST(SystemPreferencesStoredForm, AbsentFieldsReadAsZeroOrKeepTheirValue)
{
    FullProduct product;
    SystemPreferences preferences(nullptr);
    // All four start away from their defaults, 1, 0, 1 and 3, so that a field put back to its
    // default can be told from one left alone. Local Control stays at 0, for example, and does not
    // return to 1.
    preferences.GetNetworkIpNode().SetValue(IntValue(40), kChangeModeDirect);
    preferences.GetMasterTune().SetValue(IntValue(30), kChangeModeDirect);
    preferences.GetLocalControl().SetValue(IntValue(0), kChangeModeDirect);
    preferences.GetVelocityCurve().SetValue(IntValue(6), kChangeModeDirect);
    TavuProtocolMessage::SystemPreferences message;
    message.set_adhoc_ssid("Ssid");
    preferences.ReadFromMessage(message);
    EXPECT_EQ(IntOf(preferences.GetNetworkIpNode()), 1) << "absent reads as 0, clipped to the minimum";
    EXPECT_EQ(IntOf(preferences.GetMasterTune()), 0);
    EXPECT_EQ(IntOf(preferences.GetLocalControl()), 0) << "read only when present";
    EXPECT_EQ(IntOf(preferences.GetVelocityCurve()), 6) << "read only when present";
    EXPECT_EQ(TextOf(preferences.GetAdhocSsid()), "Ssid");
}

TEST(SystemPreferencesStoredForm, AStoredFormThatDoesNotParseChangesNothing)
{
    SystemPreferences preferences(nullptr);
    preferences.GetGlobalChannel().SetValue(IntValue(4), kChangeModeDirect);
    // The length is passed along, so the string holds exactly these three bytes. The parse has to
    // fail before a child is touched, otherwise channel 4 would be lost to a read that reports
    // failure.
    EXPECT_FALSE(preferences.ReadFromBuffer(std::string("\xff\xff\xff", 3)));
    EXPECT_EQ(IntOf(preferences.GetGlobalChannel()), 4);
}

TEST(SystemPreferencesStoredForm, TheGlobalScaleSwitchEnablesTheList)
{
    SystemPreferences preferences(nullptr);
    preferences.GetUseGlobalScale().SetValue(IntValue(1), kChangeModeDirect);
    EXPECT_TRUE(preferences.GetScaleList().IsEnabled());
    EXPECT_TRUE(preferences.GetScale().IsEnabled());
    TavuProtocolMessage::SystemPreferences message;
    // The field is set to false and not left out, and the read has to update the enabling just as
    // SetValue does; otherwise the list and the scale would stay enabled with the switch off.
    message.mutable_use_scale_selector()->set_value(false);
    preferences.ReadFromMessage(message);
    EXPECT_FALSE(preferences.GetScaleList().IsEnabled());
    EXPECT_FALSE(preferences.GetScale().IsEnabled());
}

TEST(SystemPreferencesHoldTime, ShowsSecondsOrMillisecondsAndCountsBlocks)
{
    SystemPreferences preferences(nullptr);
    IntParameter& hold = preferences.GetQmtHoldTime();
    struct Case
    {
        int32_t value;
        const char* text;
    };
    // The value counts half seconds, and the text turns to milliseconds below one second: 3 is 1.5
    // sec, 1 is 500 msec.
    for (const Case& c : {Case{10, "5 sec"}, Case{3, "1.5 sec"}, Case{1, "500 msec"}, Case{0, "0 msec"}}) {
        hold.SetValue(IntValue(c.value), kChangeModeDirect);
        EXPECT_EQ(TextOf(hold), c.text);
        // 48000 / 128 is exactly 375 blocks a step, so the rounding up by + 127 changes nothing
        // here: 3 steps give 1125, 1 gives 375 and 0 gives 0.
        EXPECT_EQ(preferences.GetQmtHoldTimeBlocks(), (c.value * 48000 + 127) / 128);
    }
    Value parsed;
    // 250 msec is half of one 500 msec step and comes out as 0, not 1: this half step is not
    // rounded up.
    QmtHoldTimeDescriptor.ConvertTextToValue(parsed, "250 msec");
    EXPECT_EQ(IntOfValue(parsed), 0);
    hold.SetValue(IntValue(10), kChangeModeDirect);
    EXPECT_EQ(preferences.GetQmtHoldTimeBlocks(), 3750);
    hold.SetValue(IntValue(120), kChangeModeDirect);
    EXPECT_EQ(preferences.GetQmtHoldTimeBlocks(), 45000);
}

TEST(SystemPreferencesHoldTime, MasterTuneShowsTheFrequencyOfA)
{
    SystemPreferences preferences(nullptr);
    // 50 comes last because the check after the loop reads the value it leaves.
    for (const int32_t cents : {0, 10, 12, -50, 50}) {
        preferences.GetMasterTune().SetValue(IntValue(cents), kChangeModeDirect);
        char hz[32];
        // The frequency is worked out in float and widened only for printing, so the second
        // decimal is rounded from a float result. 50 cents give 440 * 2^(50 / 1200) = 452.89.
        std::snprintf(hz, sizeof hz, "%.2f", double(440.0f * std::pow(2.0f, float(cents) / 1200.0f)));
        // to_string supplies the minus but no plus, and 0 is shown without a sign.
        const std::string sign = cents > 0 ? "+" : "";
        EXPECT_EQ(TextOf(preferences.GetMasterTune()), sign + std::to_string(cents) + " cents (" + hz + " Hz)");
        EXPECT_FLOAT_EQ(preferences.GetMasterTuneScale(), float(cents) * 0.01f);
    }
    EXPECT_EQ(TextOf(preferences.GetMasterTune()), "+50 cents (452.89 Hz)");
    Value parsed;
    // Parsing takes the number at the front and leaves the rest, so the shown text can be read
    // back in. A fraction is rounded and not cut off, -7.6 to -8, and text without a number gives
    // 0.
    MasterTuneDescriptor.ConvertTextToValue(parsed, "+12 cents (443.06 Hz)");
    EXPECT_EQ(IntOfValue(parsed), 12);
    MasterTuneDescriptor.ConvertTextToValue(parsed, "-7.6");
    EXPECT_EQ(IntOfValue(parsed), -8);
    MasterTuneDescriptor.ConvertTextToValue(parsed, "sharp");
    EXPECT_EQ(IntOfValue(parsed), 0);
}

// ---- Universal real-time SysEx

TEST(SystemPreferencesSysEx, TuningMessagesAddressedToTheInstrumentTune)
{
    // The cents a fine-tuning message asks for, and the semitones of a coarse one.
    auto fineCents = [](uint8_t lsb, uint8_t msb) {
        // The two 7-bit halves make a 14-bit number with its centre at 8192, and 8192 steps away
        // is 100 cents. For lsb 0x60 and msb 0x20 that is 4192 - 8192 = -4000 steps, or -48.8
        // cents, rounded to -49.
        const double v = double(((int32_t(msb) << 7) | lsb) - 8192) * 100.0 / 8192.0;
        // Halves round away from zero on both sides: 12.5 becomes 13 and -12.5 becomes -13. The
        // result is then held to the range of Master Tune, so +100 ends at 50.
        return int32_t(std::max(-50.0, std::min(50.0, v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5))));
    };
    // 64 is the centre: 0x3D is 61, so -3, and 0x70 is 112, so +48, held to 12.
    auto coarse = [](uint8_t msb) { return std::max(-12, std::min(12, int32_t(msb) - 64)); };
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t masterTune;
        int32_t transpose;
    };
    // In an accepted message the third byte is the device id, with 0x7F for every device; the
    // fourth, 0x04, is device control, the fifth picks fine (0x03) or coarse (0x04), and the low
    // data byte comes before the high one. Each refused case changes one thing in the coarse +12
    // message, so its 0 and 0 can have only that cause.
    const Case cases[] = {
        {"fine centre", {0xF0, 0x7F, 0x7F, 0x04, 0x03, 0x00, 0x40, 0xF7}, fineCents(0x00, 0x40), 0},
        {"fine top asks for +100 cents", {0xF0, 0x7F, 0x7F, 0x04, 0x03, 0x7F, 0x7F, 0xF7}, fineCents(0x7F, 0x7F), 0},
        {"fine a little flat", {0xF0, 0x7F, 0x02, 0x04, 0x03, 0x00, 0x3C, 0xF7}, fineCents(0x00, 0x3C), 0},
        {"fine +2048 steps are 25 cents", {0xF0, 0x7F, 0x7F, 0x04, 0x03, 0x00, 0x50, 0xF7}, fineCents(0x00, 0x50), 0},
        {"fine -4000 steps are -48.8 cents",
         {0xF0, 0x7F, 0x7F, 0x04, 0x03, 0x60, 0x20, 0xF7},
         fineCents(0x60, 0x20),
         0},
        {"fine +12.5 cents round up", {0xF0, 0x7F, 0x7F, 0x04, 0x03, 0x00, 0x48, 0xF7}, fineCents(0x00, 0x48), 0},
        {"fine -12.5 cents round down", {0xF0, 0x7F, 0x7F, 0x04, 0x03, 0x00, 0x38, 0xF7}, fineCents(0x00, 0x38), 0},
        {"coarse +12", {0xF0, 0x7F, 0x7F, 0x04, 0x04, 0x00, 0x4C, 0xF7}, 0, coarse(0x4C)},
        {"coarse +48 is clipped", {0xF0, 0x7F, 0x7F, 0x04, 0x04, 0x00, 0x70, 0xF7}, 0, coarse(0x70)},
        {"coarse -3 to our device id", {0xF0, 0x7F, 0x02, 0x04, 0x04, 0x00, 0x3D, 0xF7}, 0, coarse(0x3D)},
        {"another device id", {0xF0, 0x7F, 0x00, 0x04, 0x04, 0x00, 0x4C, 0xF7}, 0, 0},
        {"seven bytes", {0xF0, 0x7F, 0x7F, 0x04, 0x04, 0x00, 0x4C}, 0, 0},
        {"not universal real-time", {0xF0, 0x7E, 0x7F, 0x04, 0x04, 0x00, 0x4C, 0xF7}, 0, 0},
        {"not device control", {0xF0, 0x7F, 0x7F, 0x05, 0x04, 0x00, 0x4C, 0xF7}, 0, 0},
        {"another sub-id", {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x4C, 0xF7}, 0, 0},
        {"not SysEx", {0xF1, 0x7F, 0x7F, 0x04, 0x04, 0x00, 0x4C, 0xF7}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SystemPreferences preferences(nullptr);
        // The device id is compared with the global channel's value as it stands, with no offset:
        // channel value 2 makes 0x02 our id, and 0x00 stays another device's.
        preferences.GetGlobalChannel().SetValue(IntValue(2), kChangeModeDirect);
        preferences.HandleSysEx(c.bytes.data(), int32_t(c.bytes.size()));
        EXPECT_EQ(IntOf(preferences.GetMasterTune()), c.masterTune);
        EXPECT_EQ(IntOf(preferences.GetTranspose()), c.transpose);
    }
    // The table takes its expected values from the two helpers, so their results are pinned to
    // plain numbers here. Fine top is 8191 steps, 99.99 cents, rounded to 100 and held to 50.
    EXPECT_EQ(fineCents(0x7F, 0x7F), 50);
    EXPECT_EQ(fineCents(0x00, 0x50), 25);
    EXPECT_EQ(fineCents(0x60, 0x20), -49);
    EXPECT_EQ(fineCents(0x00, 0x48), 13);
    EXPECT_EQ(fineCents(0x00, 0x38), -13);
    EXPECT_EQ(coarse(0x4C), 12);
}

// ---- Reactions and the recall flag

TEST(SystemPreferencesWrites, ReadsAndDefaultsAskForNoWriteButChangesDo)
{
    SystemPreferences preferences(nullptr);
    int writes = 0;
    preferences.SetSettingsChangedCallback([&] { ++writes; });
    TavuProtocolMessage::SystemPreferences message;
    message.set_server_name("Read");
    message.mutable_global_midi_channel()->set_value(6);
    message.add_scale_and_key()->mutable_base_key()->set_value(4);
    // Reading changes the name, the channel and the scale list, all under the recall flag, so the
    // callback stays silent. The flag has to be down again afterwards, or later changes would ask
    // for no write either.
    ASSERT_TRUE(preferences.ReadFromBuffer(message.SerializeAsString()));
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(IntOf(preferences.GetGlobalChannel()), 6);
    ASSERT_EQ(preferences.GetScaleList().GetNumChildren(), 1);
    EXPECT_EQ(IntOf(preferences.GetScaleList().GetEntry(0)->GetBaseKey()), 4);
    EXPECT_FALSE(preferences.IsRecalling());

    // The channel goes from 6 back to 0, a real change, and still asks for no write.
    EXPECT_TRUE(preferences.RecallDefaultSettings());
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(IntOf(preferences.GetGlobalChannel()), 0);
    EXPECT_EQ(TextOf(preferences.GetServerName()), "Read") << "texts keep their values";
    EXPECT_EQ(preferences.GetScaleList().GetNumChildren(), 1) << "so do the scale entries";

    // The first change outside a read or recall has to count, which also shows that
    // RecallDefaultSettings lowered the flag.
    preferences.GetAdhocSsid().SetValue(TextValue("Net"), kChangeModeDirect);
    EXPECT_EQ(writes, 1);
    preferences.GetAdhocSsid().SetValue(TextValue("Net"), kChangeModeDirect);
    EXPECT_EQ(writes, 1) << "an equal value is no change";
}

TEST(SystemPreferencesWrites, EveryNameChangeRestartsTheTwoSecondRename)
{
    SystemPreferences preferences(nullptr);
    SharedThreadTimer& rename = preferences.GetServerRenameTimer();
    EXPECT_FALSE(rename.IsTimerRunning());
    for (const char* name : {"One", "Two", "Three"}) {
        preferences.GetServerName().SetValue(TextValue(name), kChangeModeDirect);
        EXPECT_TRUE(rename.IsTimerRunning());
        EXPECT_EQ(rename.GetTimerPeriod(), SystemPreferences::kServerRenameDelayMs);
    }
    // The callback is called directly so that the test need not wait two seconds. It has to stop
    // its own timer, as a timer left running would rename again.
    rename.timerCallback();
    EXPECT_FALSE(rename.IsTimerRunning()) << "it renames once";

    SharedThreadTimer& address = preferences.GetNetworkAddressTimer();
    preferences.GetUpdateNetworkIpAddress().SetValue(IntValue(1), kChangeModeDirect);
    // Unlike the rename, this timer is tied to a switch: 1 starts it and 0 stops it.
    EXPECT_EQ(address.GetTimerPeriod(), SystemPreferences::kNetworkAddressPeriodMs);
    preferences.GetUpdateNetworkIpAddress().SetValue(IntValue(0), kChangeModeDirect);
    EXPECT_FALSE(address.IsTimerRunning());
}

TEST(SystemPreferencesWrites, TheServerNameFollowsTheNodeWhenTheProductSaysSo)
{
    FullProduct product;
    product.namesFromNode = true;
    SystemPreferences preferences(nullptr);
    preferences.GetNetworkIpNode().SetValue(IntValue(12), kChangeModeDirect);
    EXPECT_EQ(TextOf(preferences.GetServerName()), "Node 12");
    TavuProtocolMessage::SystemPreferences message;
    // The message carries both a name and a node. Deriving while the fields are still being read
    // could leave Stored or Node 12 behind, depending on their order, so the name is derived last.
    message.set_server_name("Stored");
    message.mutable_network_node()->set_value(30);
    preferences.ReadFromMessage(message);
    EXPECT_EQ(TextOf(preferences.GetServerName()), "Node 30") << "derived once the read is done";
}

// The reactions that reach the engine side need an engine that has processed a block;
// with the driver stopped again, the engine side runs the calls in place.
class SystemPreferencesReactions : public ::testing::Test
{
protected:
    SystemPreferencesReactions()
    {
        // The tests read a counter right after SetValue with no waiting, which works only because
        // of this sequence: start, one block, stop.
        OfflineBlockStepper stepper(engine.GetContext());
        stepper.Start();
        stepper.Render(1);
        stepper.StopDriver();
    }

    QmtManager& Qmt() { return *engine->GetQmtManager(); }

    // A member outlives the locals of a test body, so the preferences that were given its context
    // are destroyed before the engine.
    TestEngine engine;
};

TEST_F(SystemPreferencesReactions, LocalControlOffRefreshesThePerformances)
{
    FullProduct product;
    SystemPreferences preferences(&engine.GetContext());
    // Counts are compared with one taken just before, since the start of the engine may have
    // refreshed already.
    const int before = Qmt().GetNumRefreshes();
    preferences.GetLocalControl().SetValue(IntValue(0), kChangeModeDirect);
    EXPECT_EQ(Qmt().GetNumRefreshes(), before + 1);
    preferences.GetLocalControl().SetValue(IntValue(1), kChangeModeDirect);
    EXPECT_EQ(Qmt().GetNumRefreshes(), before + 1) << "turning it on asks for nothing";
}

TEST_F(SystemPreferencesReactions, TranspositionResetsThePerformancesOnlyAfterMidi)
{
    struct Case
    {
        bool convertAttached;
        int32_t convertPosition;
        bool resets;
    };
    // At position 0, before MIDI, transposition resets nothing; at position 1 it does, and a
    // product without the setting behaves like position 1.
    for (const Case& c : {Case{true, 0, false}, Case{true, 1, true}, Case{false, 0, true}}) {
        SCOPED_TRACE(testing::Message() << c.convertAttached << " " << c.convertPosition);
        FullProduct product;
        product.convertPosition = c.convertAttached;
        SystemPreferences preferences(&engine.GetContext());
        if (IntParameter* convert = preferences.GetConvertPosition()) {
            const int before = Qmt().GetNumResets();
            convert->SetValue(IntValue(c.convertPosition), kChangeModeDirect);
            // The move to position 1 is itself a change and resets once; 0 is the default, so
            // setting it changes nothing.
            EXPECT_EQ(Qmt().GetNumResets(), before + (c.convertPosition != 0 ? 1 : 0));
        }
        // Counted anew so that the reset from moving the position is left out. Transpose and
        // Octave Shift then bring one reset each, hence 2.
        const int before = Qmt().GetNumResets();
        preferences.GetTranspose().SetValue(IntValue(2), kChangeModeDirect);
        preferences.GetOctaveShift().SetValue(IntValue(-1), kChangeModeDirect);
        EXPECT_EQ(Qmt().GetNumResets(), before + (c.resets ? 2 : 0));
    }
}

TEST_F(SystemPreferencesReactions, APhysicsProtocolChangeResetsBothSlotsPhysicsOutput)
{
    FullProduct product;
    SystemPreferences preferences(&engine.GetContext());
    for (int slot = 0; slot < QmtManager::kNumSlots; ++slot) {
        QmtManager::PhysicsMidiOutput& output = Qmt().GetPhysicsMidiOutput(slot);
        // Each field is put away from its resting value, so that one left out of the reset would
        // show.
        output.x = 3;
        output.y = 16000;
        output.first = -9;
        output.second = 12;
        output.pending = true;
    }
    // 4 is not the default 1, so this is a real change; setting an equal value would count as
    // none.
    preferences.GetPhysicsProtocol()->SetValue(IntValue(4), kChangeModeDirect);
    for (int slot = 0; slot < QmtManager::kNumSlots; ++slot) {
        const QmtManager::PhysicsMidiOutput& output = Qmt().GetPhysicsMidiOutput(slot);
        // 8192 is the centre of a 14-bit range, 0 to 16383, so these two rest in the middle and
        // not at 0.
        EXPECT_EQ(output.x, 8192);
        EXPECT_EQ(output.y, 8192);
        EXPECT_EQ(output.first, 0);
        EXPECT_EQ(output.second, 0);
        EXPECT_FALSE(output.pending);
    }
}

} // namespace
} // namespace SystemPreferencesTests
} // namespace Corvane

#pragma GCC diagnostic pop
