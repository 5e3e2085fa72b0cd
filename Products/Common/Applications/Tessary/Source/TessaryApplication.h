#pragma once

#include "ClientApplicationBase.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

namespace Corvane::Common
{
class TessaryAudioProcessor;
class TessaryMainComponent;
class TessaryPreferencesComponent;

// The program a musician starts: the main window with the multisample and bank editors,
// the audition audio, the preferences, the menus and the documents named on the command
// line or handed over by a later start.
class TessaryApplication : public ClientApplicationBase
{
public:
    // A document to open, posted to the application's own message queue.
    class OpenDocumentMessage : public InternalMessage
    {
    public:
        explicit OpenDocumentMessage(const juce::String& pathToOpen)
            : InternalMessage(kOpenDocumentMessage, {}), path(pathToOpen)
        {
        }

        const juce::String path;
    };

    static constexpr int kOpenDocumentMessage = kFirstApplicationMessage;

    enum CommandIds
    {
        kRevealFileCommand = 40,
        kShowMultisampleCommand = 50,
        kShowBankCommand = 51,
        kFirstZoomCommand = 52,
        kLastZoomCommand = 62
    };

    static constexpr int kBaseWidth = 1300;
    static constexpr int kBaseHeight = 860;
    static constexpr const char* kManualUrl = "https://www.tavu.example/support/Tessary/Tessary_OM_E.pdf";

    TessaryApplication();
    ~TessaryApplication() override;

    // juce::JUCEApplication
    const juce::String getApplicationName() override { return "Tessary"; }
    const juce::String getApplicationVersion() override { return "1.2.6"; }
    bool moreThanOneInstanceAllowed() override { return false; }
    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted(const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    // juce::ApplicationCommandTarget
    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands(juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform(const InvocationInfo& info) override;

    // ApplicationBase
    void CreateAudio() override;
    void CreateWindows() override;
    juce::Component* CreateMainComponent() override;
    void ShowNewVersion(const juce::String& version, const juce::String& url) override;
    juce::String GetManualUrl() override { return kManualUrl; }
    juce::String MakeHandoverCommandLine(const juce::String& commandLine) override;
    juce::StringArray GetMenuBarNames() override;
    juce::PopupMenu GetMenuForIndex(int index, const juce::String& menuName) override;

    // ClientApplicationBase
    ClientMainWindowComponentBase* GetClientMainComponent() override;
    void OnDeviceReady() override;
    void OnDeviceDisconnected() override;
    bool RequiresSynthRunning() override { return true; }
    void GetDeviceMenu(juce::PopupMenu& menu) override;
    void HandleInternalMessage(const InternalMessage& message) override;

    // The main window's content, null while there is no main window.
    TessaryMainComponent* GetMainComponent() const;
    void OpenDocumentFile(const juce::String& path);
    // 0 the multisample tab, 1 the bank tab.
    void ShowEditor(int mode);
    void SetWindowScale(int percent);
    int GetWindowScale() const { return windowScale; }
    void RestoreAudioSetup();
    void ConnectKeyboardMidiInputs();
    // Plays a note of the audition as the on-screen keyboard does (velocity 0 to 1).
    void NoteOn(int note, float velocity);
    void NoteOff(int note, float velocity);
    void ShowPreferences();

    // The text of the unsaved-changes question, empty when neither editor holds changes.
    static juce::String UnsavedChangesText(bool multisampleChanged, bool bankChanged);
    // The command line as one path: a leading quote and a trailing quote are removed.
    static juce::String Unquote(const juce::String& commandLine);
    // The file a command-line path names; a relative path is taken from the working folder.
    static juce::File ResolvePath(const juce::String& path);

    juce::AudioDeviceManager* GetAudioDeviceManager() const { return audioDeviceManager.get(); }
    TessaryAudioProcessor* GetAudioProcessor() const { return audioProcessor.get(); }
    TessaryPreferencesComponent* GetPreferencesComponent() const { return preferencesComponent.get(); }

private:
    juce::UndoManager* GetCurrentUndoManager() const;
    void AddNoteMessage(int status, int note, float velocity);

    std::unique_ptr<TessaryPreferencesComponent> preferencesComponent;
    std::unique_ptr<juce::AudioDeviceManager> audioDeviceManager;
    juce::AudioProcessorPlayer audioPlayer;
    std::unique_ptr<TessaryAudioProcessor> audioProcessor;
    int windowScale = 100;
};
} // namespace Corvane::Common
