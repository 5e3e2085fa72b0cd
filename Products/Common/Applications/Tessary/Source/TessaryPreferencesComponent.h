#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

namespace Corvane::Common
{
class ApplicationContext;
class TabComponent;
class TessaryApplication;

// The content of the "Preferences" dialog: the audition's audio and MIDI devices and the
// application's settings. "Ok" stores everything; "Cancel" puts the audio devices back
// as stored.
class TessaryPreferencesComponent : public juce::Component, public juce::Button::Listener
{
public:
    // The "Settings" page: four switches, the default author and the folder in which
    // banks are compiled.
    class SettingsComponent : public juce::Component, public juce::Button::Listener
    {
    public:
        static constexpr int kMaxAuthorLength = 48;
        // The application's shared set of characters for names.
        static constexpr const char* kNameCharacters =
            " ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789:;\"!?,-.~/&'+<=>@#$%*()_[]|";

        explicit SettingsComponent(ApplicationContext& context);
        ~SettingsComponent() override;

        void Load();
        void Store();

        void buttonClicked(juce::Button* button) override;
        void resized() override;

        juce::ToggleButton versionCheckToggle;
        juce::ToggleButton addToBankToggle;
        juce::ToggleButton fileNameKeyToggle;
        juce::ToggleButton selectZoneKeyToggle;
        juce::Label authorLabel;
        juce::TextEditor authorEditor;
        juce::Label tempFolderLabel;
        juce::TextEditor tempFolderEditor;
        juce::TextButton browseButton;

    private:
        ApplicationContext& context;
    };

    static constexpr int kWidth = 620;
    static constexpr int kHeight = 450;

    explicit TessaryPreferencesComponent(TessaryApplication& application);
    ~TessaryPreferencesComponent() override;

    // Opens the dialog around this component.
    void Show();
    // A manager that found no device chose no type; the selector then shows none.
    static void PreselectDeviceType(juce::AudioDeviceManager& deviceManager);
    // The dialog window of the current opening, null while closed.
    juce::DialogWindow* GetDialogWindow() const { return dialogWindow.getComponent(); }
    // What the dialog's end does: 1 for "Ok", 0 for "Cancel", the close button or escape.
    void Finish(int result);

    void buttonClicked(juce::Button* button) override;
    void resized() override;

    SettingsComponent& GetSettingsPage() { return *settingsPage; }
    TabComponent& GetTabs() { return *tabs; }
    juce::AudioDeviceSelectorComponent& GetAudioDeviceSelector() { return *audioDeviceSelector; }
    juce::TextButton& GetOkButton() { return okButton; }
    juce::TextButton& GetCancelButton() { return cancelButton; }

private:
    std::unique_ptr<juce::AudioDeviceSelectorComponent> audioDeviceSelector;
    std::unique_ptr<TabComponent> tabs;
    juce::TextButton okButton;
    juce::TextButton cancelButton;
    juce::Component::SafePointer<juce::DialogWindow> dialogWindow;
    TessaryApplication& application;
    SettingsComponent* settingsPage = nullptr;
};
} // namespace Corvane::Common
