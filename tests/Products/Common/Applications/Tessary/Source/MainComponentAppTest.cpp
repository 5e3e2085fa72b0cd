/*
 * Runs the application window through the fixture and checks its header, tabs, connection strip,
 * audio output notice and preferences dialog. Tests that need the window call Start() and then
 * reach it through Main() or app; a setting that has to count at launch is written before that
 * call. Two stub classes take the place of audio hardware: the device type creates the device, and
 * a juce::AudioDeviceManager opens, starts and closes it, so results don't hang on a sound card.
 * Clicks and notice updates travel through the message loop, so the tests pump before they look at
 * the outcome.
 */
#include "AppFixture.h"
#include "AudioOutputNotice.h"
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
    // At a width of 1300 the bank button spans 1160 to 1270, which leaves 30 on the right. The
    // multisample button ends at 1158, 2 before it, and the meter ends at 1018, 30 before that
    // one.
    EXPECT_EQ(juce::Rectangle<int>(1160, 15, 110, 25), main.GetBankTabButton().getBounds());
    EXPECT_EQ(juce::Rectangle<int>(1048, 15, 110, 25), main.GetMultisampleTabButton().getBounds());
    EXPECT_EQ(juce::Rectangle<int>(748, 15, 270, 28), main.GetLevelMeter().getBounds());
    // The editor and the connection view have the same bounds below the header: 56 + 804 = 860,
    // the full height. A change to the header height moves both.
    EXPECT_EQ(juce::Rectangle<int>(0, 56, 1300, 804), main.GetMultisampleEditor().getBounds());
    EXPECT_EQ(juce::Rectangle<int>(0, 56, 1300, 804), main.GetConnectionView().getBounds());
    EXPECT_EQ(main.getLocalBounds(), main.GetNewVersionDialog().getBounds());
    EXPECT_EQ(juce::String("MULTISAMPLE"), main.GetMultisampleTabButton().getButtonText());
    EXPECT_EQ(juce::String("BANK"), main.GetBankTabButton().getButtonText());

    // A window lower than the header would leave 40 - 56 = -16 for the editor; the height has to
    // stop at 0.
    main.setSize(1300, 40);
    EXPECT_EQ(0, main.GetMultisampleEditor().getHeight());
    main.setSize(1300, 860);
}

namespace
{
// An output that opens and plays on any machine: its one device calls nothing back.
class TestOutputDevice : public juce::AudioIODevice
{
public:
    TestOutputDevice() : juce::AudioIODevice("Test Output", "Test") {}
    // A callback still held hears audioDeviceStopped() before the device is gone.
    ~TestOutputDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256 }; }
    int getDefaultBufferSize() override { return 256; }
    // The rate and buffer size asked for are ignored, as the getters report 48000 and 256 whatever
    // is passed. The output channels are kept for getActiveOutputChannels(). An empty string means
    // success in JUCE.
    juce::String open(const juce::BigInteger&, const juce::BigInteger& outputs, double, int) override
    {
        active = outputs;
        opened = true;
        return {};
    }
    // Stops first, so the callback is told while isOpen() still answers true.
    void close() override
    {
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }
    // A null callback does nothing, and neither does a second start while one is held. The
    // callback is prepared before it is stored, so isPlaying() turns true only after
    // audioDeviceAboutToStart() has returned.
    void start(juce::AudioIODeviceCallback* newCallback) override
    {
        if (newCallback != nullptr && callback == nullptr)
        {
            newCallback->audioDeviceAboutToStart(this);
            callback = newCallback;
        }
    }
    void stop() override
    {
        // The exchange empties the field before the call, so a further stop finds null and the
        // callback is told once. A device can be stopped, closed and then destroyed, and each of
        // these steps ends up here.
        if (auto* stopped = std::exchange(callback, nullptr))
            stopped->audioDeviceStopped();
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 256; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 16; }
    juce::BigInteger getActiveOutputChannels() const override { return active; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    // Not owned. Null means that nothing is playing.
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::BigInteger active;
    bool opened = false;
};

// Lists the one test output, or no device at all.
class TestOutputType : public juce::AudioIODeviceType
{
public:
    // The name is what setCurrentAudioDeviceType() selects by, so types added to one manager need
    // different names. With listsOutput false the type exists but offers no device.
    explicit TestOutputType(const juce::String& name = "Test", bool listsOutput = true)
        : juce::AudioIODeviceType(name), outputs(listsOutput ? juce::StringArray("Test Output") : juce::StringArray())
    {
    }
    // Nothing to scan: the list is fixed at construction.
    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool wantInputNames) const override
    {
        return wantInputNames ? juce::StringArray() : outputs;
    }
    // -1 stands for no device: for inputs, and for outputs when the list is empty.
    int getDefaultDeviceIndex(bool forInput) const override { return forInput || outputs.isEmpty() ? -1 : 0; }
    // At most one output is listed, so a device that isn't null is number 0 without a look at its
    // name.
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override
    {
        return device != nullptr && !asInput ? 0 : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    // The caller owns the new device. A name that isn't listed gives null.
    juce::AudioIODevice* createDevice(const juce::String& outputName, const juce::String&) override
    {
        return outputs.contains(outputName) ? new TestOutputDevice() : nullptr;
    }

private:
    const juce::StringArray outputs;
};
} // namespace

// With no audio output the audition plays unheard: the header says so, and where to choose
// one, for as long as none is open. The machine's own devices are closed first, so that a
// machine with a sound card shows it too, and the test output is listed, so that a machine
// without one has an output to choose.
TEST_F(AppFixture, TheHeaderSaysWhileNoAudioOutputIsOpen)
{
    Start();
    auto& main = Main();
    auto& notice = main.GetAudioOutputNotice();
    auto* devices = app->GetAudioDeviceManager();
    ASSERT_NE(nullptr, devices);
    devices->addAudioDeviceType(std::make_unique<TestOutputType>());
    devices->closeAudioDevice();
    // The list of devices is read again within a second.
    ASSERT_TRUE(PumpUntil([&notice] {
        return notice.isVisible() && notice.GetLabel().getText() == juce::String(AudioOutputNotice::kText);
    }));
    // The wording is spelt out beside the constant, so that an edit to the constant alone fails
    // here.
    EXPECT_EQ(juce::String("No audio output is open, so nothing sounds.\n"
                           "Choose one under Edit > Preferences... > Audio/MIDI."),
              notice.GetLabel().getText());
    // In the header, between the logo and the meter.
    EXPECT_EQ(juce::Rectangle<int>(100, 7, 636, 40), notice.getBounds());
    // The notice ends at 100 + 636 = 736 and the meter starts at 748, which leaves 12 pixels
    // between them.
    EXPECT_FALSE(notice.getBounds().intersects(main.GetLevelMeter().getBounds()));

    // HasOpenOutput() is asserted before the wait, so that an output that failed to open is told
    // apart from a notice that doesn't follow it.
    devices->setCurrentAudioDeviceType("Test", true);
    ASSERT_TRUE(AudioOutputNotice::HasOpenOutput(devices)) << devices->getCurrentAudioDeviceType();
    EXPECT_TRUE(PumpUntil([&notice] { return !notice.isVisible(); }));

    // Closing once more shows that the notice comes back and isn't limited to its first showing.
    devices->closeAudioDevice();
    EXPECT_TRUE(PumpUntil([&notice] { return notice.isVisible(); }));
}

// A machine without an output device, as a container or a server: the notice says that none
// was found, and the preferences' type box shows the first type, not an empty text.
TEST_F(AppFixture, WithoutAnyOutputDeviceTheNoticeSaysSoAndTheFirstTypeIsShown)
{
    struct Case
    {
        const char* name;
        bool secondListsOutput;
        const char* notice;
    };
    // In the second case one type of the two lists an output. That is enough for the text about
    // choosing one, although nothing has been opened.
    const Case cases[] = {
        { "no type lists an output", false, AudioOutputNotice::kNoDeviceText },
        { "an output that is not open", true, AudioOutputNotice::kText },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Declared before the notice and so destroyed after it, as the notice is given a pointer
        // to the manager.
        juce::AudioDeviceManager devices;
        devices.addAudioDeviceType(std::make_unique<TestOutputType>("First", false));
        devices.addAudioDeviceType(std::make_unique<TestOutputType>("Second", c.secondListsOutput));
        AudioOutputNotice notice(&devices);
        // No pumping here: visibility and text have to be right as soon as the notice is
        // constructed.
        EXPECT_TRUE(notice.isVisible());
        EXPECT_EQ(juce::String(c.notice), notice.GetLabel().getText());
    }

    juce::AudioDeviceManager devices;
    devices.addAudioDeviceType(std::make_unique<TestOutputType>("First", false));
    devices.addAudioDeviceType(std::make_unique<TestOutputType>("Second", false));
    // Without a device in either type, initialise() still reports no error and the current type
    // stays empty. PreselectDeviceType() is tested from this state, so both facts are asserted
    // first.
    ASSERT_EQ(juce::String(), devices.initialise(0, 2, nullptr, true));
    ASSERT_EQ(juce::String(), devices.getCurrentAudioDeviceType());
    // Made before the type is preselected, so its box has to follow a change in the manager;
    // reading the type at construction wouldn't be enough.
    juce::AudioDeviceSelectorComponent selector(devices, 0, 0, 2, 2, true, false, true, false);
    TessaryPreferencesComponent::PreselectDeviceType(devices);
    EXPECT_EQ(juce::String("First"), devices.getCurrentAudioDeviceType());
    // The type box is the selector's first combo box.
    juce::ComboBox* typeBox = nullptr;
    for (auto* child : selector.getChildren())
        if (typeBox == nullptr)
            typeBox = dynamic_cast<juce::ComboBox*>(child);
    ASSERT_NE(nullptr, typeBox);
    EXPECT_TRUE(PumpUntil([typeBox] { return typeBox->getText() == "First"; }));

    // A type chosen before stays.
    devices.setCurrentAudioDeviceType("Second", true);
    // A preselection that ignored the current type would go back to "First" here.
    TessaryPreferencesComponent::PreselectDeviceType(devices);
    EXPECT_EQ(juce::String("Second"), devices.getCurrentAudioDeviceType());
}

TEST_F(AppFixture, TabsFollowTheButtonsAndTheStoredMode)
{
    // Written before Start(), since the window takes its first mode from the settings. The value 1
    // is the bank mode.
    WriteSettings({ { SettingKeys::kMainWindowMode, "1" } });
    Start();
    auto& main = Main();
    EXPECT_EQ(TessaryMainComponent::kBankMode, main.GetMode());
    EXPECT_TRUE(main.GetBankEditor().isVisible());
    EXPECT_FALSE(main.GetMultisampleEditor().isVisible());
    EXPECT_TRUE(main.GetBankTabButton().getToggleState());

    // triggerClick() posts the click, so the mode hasn't changed yet when it returns.
    main.GetMultisampleTabButton().triggerClick();
    ASSERT_TRUE(PumpUntil([&main] { return main.GetMode() == TessaryMainComponent::kMultisampleMode; }));
    EXPECT_TRUE(main.GetMultisampleEditor().isVisible());
    EXPECT_FALSE(main.GetBankTabButton().getToggleState());
    // The default of -1 keeps a missing key apart from a stored 0, the multisample mode.
    EXPECT_EQ(0, Context().GetUserSettings().getIntValue(SettingKeys::kMainWindowMode, -1));

    // The tab already shown writes nothing.
    Context().GetUserSettings().setValue(SettingKeys::kMainWindowMode, 7);
    // A write for the mode already shown would replace the 7 with 0.
    main.SetMode(TessaryMainComponent::kMultisampleMode);
    EXPECT_EQ(7, Context().GetUserSettings().getIntValue(SettingKeys::kMainWindowMode));
}

TEST_F(AppFixture, AnInstrumentReadyHidesTheStripAndItsLossShowsIt)
{
    Start();
    // The context's state is set before the application is told, here and for the loss below, so
    // that the handlers run with the new state in place.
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
    // The dialog window exists while the dialog is open; the waits below take its return to null
    // as the sign that closing is done.
    preferences->Show();
    ASSERT_NE(nullptr, preferences->GetDialogWindow());
    EXPECT_EQ(juce::String("Preferences"), preferences->GetDialogWindow()->getName());
    // The window may add to its content what a missing frame leaves; the layout is that
    // of the nominal size.
    preferences->setSize(620, 450);
    // The buttons are centred as a pair: they span 230 to 390, whose middle is 310, half of 620.
    // They end at 440, 10 above the bottom edge, and the tabs end at 408, 10 above the buttons.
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
    // Margins of 15 leave 600 - 30 = 570 for a toggle. In the folder row the editor ends at 550
    // and the browse button spans 555 to 580.
    EXPECT_EQ(juce::Rectangle<int>(15, 102, 570, 19), page.selectZoneKeyToggle.getBounds());
    EXPECT_EQ(juce::Rectangle<int>(15, 146, 160, 17), page.authorLabel.getBounds());
    EXPECT_EQ(juce::Rectangle<int>(180, 173, 370, 17), page.tempFolderEditor.getBounds());
    EXPECT_EQ(juce::Rectangle<int>(555, 173, 25, 17), page.browseButton.getBounds());

    // Typing: at most 48 characters of the name set.
    page.authorEditor.setText({});
    // Inserted text passes the editor's input filter, as typed text does. The two accented letters
    // are dropped, while the space and the brackets stay.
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
    // The key must be absent. A read with a default couldn't tell an untouched setting from a
    // stored one of the same value.
    EXPECT_FALSE(settings.containsKey(SettingKeys::kSaveMultiSampleAddsToBank));

    // The next opening shows the stored state again; Ok stores it all.
    preferences->Show();
    EXPECT_TRUE(page.addToBankToggle.getToggleState());
    page.addToBankToggle.setToggleState(false, juce::dontSendNotification);
    page.authorEditor.setText("Ada");
    // The chooser takes one queued folder per click. The last click of this test finds the queue
    // empty, which counts as a cancelled choice.
    dialogs->folders.push_back(folder.Get());
    page.browseButton.triggerClick();
    Pump(30);
    EXPECT_EQ(folder.Get().getFullPathName(), page.tempFolderEditor.getText());
    preferences->GetOkButton().triggerClick();
    ASSERT_TRUE(PumpUntil([preferences] { return preferences->GetDialogWindow() == nullptr; }));
    // The default passed is the opposite of what is expected, so a key that was never stored fails
    // the check.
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
