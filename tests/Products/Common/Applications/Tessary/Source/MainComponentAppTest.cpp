#include "AppFixture.h"
#include "SimpleTextButton.h"
#include "TabComponent.h"
#include "TessaryPreferencesComponent.h"
#include "TessaryVuMeter.h"

using namespace AppTest;
using WidgetTest::Pump;
using WidgetTest::PumpUntil;

TEST_F(AppFixture, TheHeaderLaysOutItsButtonsAndMeterFromTheRight)
{
    Start();
    auto& main = Main();
    EXPECT_EQ(juce::Rectangle<int>(1160, 15, 110, 25), main.GetBankTabButton().getBounds());
    EXPECT_EQ(juce::Rectangle<int>(1048, 15, 110, 25), main.GetMultisampleTabButton().getBounds());
    EXPECT_EQ(juce::Rectangle<int>(748, 15, 270, 28), main.GetLevelMeter().getBounds());
    EXPECT_EQ(juce::Rectangle<int>(0, 56, 1300, 804), main.GetMultisampleEditor().getBounds());
    EXPECT_EQ(juce::Rectangle<int>(0, 56, 1300, 804), main.GetConnectionView().getBounds());
    EXPECT_EQ(main.getLocalBounds(), main.GetNewVersionDialog().getBounds());
    EXPECT_EQ(juce::String("MULTISAMPLE"), main.GetMultisampleTabButton().getButtonText());
    EXPECT_EQ(juce::String("BANK"), main.GetBankTabButton().getButtonText());

    main.setSize(1300, 40);
    EXPECT_EQ(0, main.GetMultisampleEditor().getHeight());
    main.setSize(1300, 860);
}

TEST_F(AppFixture, TabsFollowTheButtonsAndTheStoredMode)
{
    WriteSettings({ { SettingKeys::kMainWindowMode, "1" } });
    Start();
    auto& main = Main();
    EXPECT_EQ(TessaryMainComponent::kBankMode, main.GetMode());
    EXPECT_TRUE(main.GetBankEditor().isVisible());
    EXPECT_FALSE(main.GetMultisampleEditor().isVisible());
    EXPECT_TRUE(main.GetBankTabButton().getToggleState());

    main.GetMultisampleTabButton().triggerClick();
    ASSERT_TRUE(PumpUntil([&main] { return main.GetMode() == TessaryMainComponent::kMultisampleMode; }));
    EXPECT_TRUE(main.GetMultisampleEditor().isVisible());
    EXPECT_FALSE(main.GetBankTabButton().getToggleState());
    EXPECT_EQ(0, Context().GetUserSettings().getIntValue(SettingKeys::kMainWindowMode, -1));

    // The tab already shown writes nothing.
    Context().GetUserSettings().setValue(SettingKeys::kMainWindowMode, 7);
    main.SetMode(TessaryMainComponent::kMultisampleMode);
    EXPECT_EQ(7, Context().GetUserSettings().getIntValue(SettingKeys::kMainWindowMode));
}

TEST_F(AppFixture, AnInstrumentReadyHidesTheStripAndItsLossShowsIt)
{
    Start();
    Context().SetDeviceConnected(true);
    app->OnDeviceReady();
    EXPECT_FALSE(Main().GetConnectionView().isVisible());
    Context().SetDeviceConnected(false);
    app->OnDeviceDisconnected();
    EXPECT_TRUE(Main().GetConnectionView().isVisible());
    EXPECT_EQ(juce::String("Waiting for device..."), Main().GetConnectionView().statusLabel.getText());
}

TEST_F(AppFixture, PreferencesShowTheStoredSettingsAndStoreOnlyOnOk)
{
    Start();
    auto* preferences = app->GetPreferencesComponent();
    ASSERT_NE(nullptr, preferences);
    preferences->Show();
    ASSERT_NE(nullptr, preferences->GetDialogWindow());
    EXPECT_EQ(juce::String("Preferences"), preferences->GetDialogWindow()->getName());
    // The window may add to its content what a missing frame leaves; the layout is that
    // of the nominal size.
    preferences->setSize(620, 450);
    EXPECT_EQ(juce::Rectangle<int>(230, 418, 70, 22), preferences->GetOkButton().getBounds());
    EXPECT_EQ(juce::Rectangle<int>(320, 418, 70, 22), preferences->GetCancelButton().getBounds());
    EXPECT_EQ(juce::Rectangle<int>(10, 10, 600, 398), preferences->GetTabs().getBounds());
    EXPECT_EQ(juce::StringArray({ "Audio/MIDI", "Settings" }), preferences->GetTabs().getTabNames());

    auto& page = preferences->GetSettingsPage();
    // A first opening: the defaults.
    EXPECT_TRUE(page.versionCheckToggle.getToggleState() == false); // this test's settings switch it off
    EXPECT_TRUE(page.addToBankToggle.getToggleState());
    EXPECT_FALSE(page.fileNameKeyToggle.getToggleState());
    EXPECT_TRUE(page.selectZoneKeyToggle.getToggleState());
    EXPECT_EQ(juce::String("Require Ctrl key to select zone when playing keyboard"),
              page.selectZoneKeyToggle.getButtonText());
    EXPECT_EQ(juce::String(), page.authorEditor.getText());
    EXPECT_EQ(GetTemporaryFolder(), page.tempFolderEditor.getText());
    page.setSize(600, 370);
    EXPECT_EQ(juce::Rectangle<int>(15, 102, 570, 19), page.selectZoneKeyToggle.getBounds());
    EXPECT_EQ(juce::Rectangle<int>(15, 146, 160, 17), page.authorLabel.getBounds());
    EXPECT_EQ(juce::Rectangle<int>(180, 173, 370, 17), page.tempFolderEditor.getBounds());
    EXPECT_EQ(juce::Rectangle<int>(555, 173, 25, 17), page.browseButton.getBounds());

    // Typing: at most 48 characters of the name set.
    page.authorEditor.setText({});
    page.authorEditor.insertTextAtCaret(juce::String::fromUTF8("J\xc3\xa9r\xc3\xb4me [Studio]"));
    EXPECT_EQ(juce::String("Jrme [Studio]"), page.authorEditor.getText());
    page.authorEditor.setText({});
    page.authorEditor.insertTextAtCaret(juce::String::repeatedString("a", 60));
    EXPECT_EQ(48, page.authorEditor.getText().length());

    // Cancel stores nothing.
    page.addToBankToggle.setToggleState(false, juce::dontSendNotification);
    preferences->GetCancelButton().triggerClick();
    ASSERT_TRUE(PumpUntil([preferences] { return preferences->GetDialogWindow() == nullptr; }));
    auto& settings = Context().GetUserSettings();
    EXPECT_FALSE(settings.containsKey(SettingKeys::kSaveMultiSampleAddsToBank));

    // The next opening shows the stored state again; Ok stores it all.
    preferences->Show();
    EXPECT_TRUE(page.addToBankToggle.getToggleState());
    page.addToBankToggle.setToggleState(false, juce::dontSendNotification);
    page.authorEditor.setText("Ada");
    dialogs->folders.push_back(folder.Get());
    page.browseButton.triggerClick();
    Pump(30);
    EXPECT_EQ(folder.Get().getFullPathName(), page.tempFolderEditor.getText());
    preferences->GetOkButton().triggerClick();
    ASSERT_TRUE(PumpUntil([preferences] { return preferences->GetDialogWindow() == nullptr; }));
    EXPECT_FALSE(settings.getBoolValue(SettingKeys::kSaveMultiSampleAddsToBank, true));
    EXPECT_EQ(juce::String("Ada"), settings.getValue(SettingKeys::kDefaultAuthorName));
    EXPECT_EQ(folder.Get().getFullPathName(), settings.getValue(SettingKeys::kTempBankCreationFolder));
    // Without a device there is no chosen setup: the key holds none.
    EXPECT_TRUE(settings.containsKey(SettingKeys::kAudioSetup));

    // A cancelled folder choice leaves the text as it was.
    page.browseButton.triggerClick();
    Pump(30);
    EXPECT_EQ(folder.Get().getFullPathName(), page.tempFolderEditor.getText());
}
