// The system preferences' stored form: written, read into fresh preferences and written
// again, it gives the same message, for the defaults and for changed values.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "SystemPreferences.h"
#include "ValueKinds.h"

namespace Corvane {
namespace {

struct StoredFormCase
{
    const char* name;
    std::function<void(SystemPreferences&)> fill;
};

class SystemPreferencesStoredForm : public ::testing::TestWithParam<StoredFormCase>
{
};

TEST_P(SystemPreferencesStoredForm, RoundTripsEqual)
{
    SystemPreferences original(nullptr);
    GetParam().fill(original);
    TavuProtocolMessage::SystemPreferences first;
    original.WriteToMessage(first);

    SystemPreferences fresh(nullptr);
    fresh.ReadFromMessage(first);
    TavuProtocolMessage::SystemPreferences second;
    fresh.WriteToMessage(second);
    // The serialised bytes compare whatever the messages carry in one step. The block count is not
    // part of them, being derived from the hold time, so it gets a check of its own.
    EXPECT_EQ(first.SerializeAsString(), second.SerializeAsString());
    EXPECT_EQ(fresh.GetQmtHoldTimeBlocks(), original.GetQmtHoldTimeBlocks());
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SystemPreferencesStoredForm,
    ::testing::Values(StoredFormCase{"Defaults", [](SystemPreferences&) {}},
                      StoredFormCase{"Filled",
                                     [](SystemPreferences& preferences) {
                                         preferences.GetQmtHoldTime().SetValue(IntValue(24), kChangeModeDirect);
                                         preferences.GetGlobalChannel().SetValue(IntValue(3), kChangeModeDirect);
                                         preferences.GetServerName().SetValue(TextValue("Studio"), kChangeModeDirect);
                                     }}),
    [](const ::testing::TestParamInfo<StoredFormCase>& info) { return std::string(info.param.name); });

TEST(SystemPreferencesHoldTime, IsStoredInSecondsAndCountedInBlocks)
{
    SystemPreferences preferences(nullptr);
    EXPECT_EQ(IntOfValue(preferences.GetQmtHoldTime().GetValue()), 10);
    // One step is half a second, so 121 would be 60.5 s; it is clipped to 120 and not refused.
    preferences.GetQmtHoldTime().SetValue(IntValue(121), kChangeModeDirect);
    EXPECT_EQ(IntOfValue(preferences.GetQmtHoldTime().GetValue()), 120) << "60 s at the most";
    // A step of half a second is 48000 / 128 = 375 blocks, so 120 steps make 45000. The + 127
    // rounds a part block up; with these numbers the division comes out even.
    EXPECT_EQ(preferences.GetQmtHoldTimeBlocks(), (120 * 48000 + 127) / 128);
    TavuProtocolMessage::SystemPreferences message;
    preferences.WriteToMessage(message);
    // The message holds seconds, so 120 steps become 60. Comparing floats exactly works because
    // half seconds have an exact binary form.
    EXPECT_EQ(message.qmt_hold_time_seconds().value(), 60.0f);
}

} // namespace
} // namespace Corvane
