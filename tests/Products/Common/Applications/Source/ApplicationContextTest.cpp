#include "ApplicationContext.h"
#include "TestAudioFiles.h"
#include "TestDialogs.h"
#include "WidgetTestUtils.h"

#include <gtest/gtest.h>

namespace
{
// A full disk: the settings file's save fails and the change stays pending; it is saved
// once the disk takes it again, not only by a clean exit.
TEST(ApplicationContextTest, ASettingsChangeThatCouldNotBeSavedIsSavedWhenItCanBe)
{
    TestAudio::TempFolder folder;
    TestContext context(folder.Get());
    auto options = context.MakeSettingsOptions();
    options.folderName = folder.Child("settings").getFullPathName();
    options.millisecondsBeforeSaving = 50;
    context.SetSettingsOptions(options);
    // The settings folder cannot be made where a file stands, whoever runs the test.
    const juce::File blocker = folder.Child("settings");
    ASSERT_TRUE(blocker.replaceWithText("in the way"));

    juce::PropertiesFile& settings = context.GetUserSettings();
    settings.setValue(Corvane::Common::SettingKeys::kDefaultAuthorName, "Ada");
    // What the file's own timer does after a change; it fails and is not tried again by
    // the file itself.
    EXPECT_FALSE(settings.save());
    ASSERT_TRUE(settings.needsToBeSaved());

    ASSERT_TRUE(blocker.deleteFile());
    ASSERT_TRUE(WidgetTest::PumpUntil([&settings] { return !settings.needsToBeSaved(); }));
    // What a start after a crash would read: this context has not ended.
    juce::PropertiesFile saved(settings.getFile(), options);
    EXPECT_EQ(saved.getValue(Corvane::Common::SettingKeys::kDefaultAuthorName), "Ada");
}
} // namespace
