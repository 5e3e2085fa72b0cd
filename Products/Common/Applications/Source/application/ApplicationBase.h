#pragma once

#include "ApplicationContext.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Corvane::Common
{
class AboutComponent;
class MainWindow;
class SingleInstance;
class VersionChecker;

// The common application layer: owns the context, the main window, the About box, the
// menu bar and the update check, and runs the start-up and shut-down that every
// application of the layer shares.
class ApplicationBase : public juce::JUCEApplication
{
public:
    // Ids of the commands this layer and its applications answer.
    enum CommandIds
    {
        kResetGlobalUtilitySettingsCommand = 1,
        kPreferencesCommand = 11,
        kMainWindowCommand = 20,
        kOpenOnlineManualCommand = 23,
        kAboutCommand = 24,
        kCheckForUpdatesCommand = 25
    };

    // The menu bar: asks the running application for its menus.
    class MainMenuModel : public juce::MenuBarModel
    {
    public:
        explicit MainMenuModel(juce::ApplicationCommandManager& commandManager);
        ~MainMenuModel() override;

        juce::StringArray getMenuBarNames() override;
        juce::PopupMenu getMenuForIndex(int topLevelMenuIndex, const juce::String& menuName) override;
        void menuItemSelected(int menuItemID, int topLevelMenuIndex) override;
    };

    explicit ApplicationBase(std::unique_ptr<ApplicationContext> context);
    ~ApplicationBase() override;

    // juce::JUCEApplication
    bool initialiseApp() override;
    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted(const juce::String&) override {}
    void systemRequestedQuit() override;
    void suspended() override {}
    void resumed() override {}
    void unhandledException(const std::exception*, const juce::String&, int) override {}
    void memoryWarningReceived() override {}

    // juce::ApplicationCommandTarget
    void getAllCommands(juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform(const InvocationInfo& info) override;

    // What a later start hands to the running instance: its command line, in a form that
    // does not depend on where it was started.
    virtual juce::String MakeHandoverCommandLine(const juce::String& commandLine) { return commandLine; }
    virtual void CreateAudio() {}
    virtual void CreateWindows();
    virtual void DeleteWindows();
    // Un-minimises the main window and raises it with keyboard focus; false without one.
    bool BringMainWindowToFront();
    virtual juce::Component* CreateMainComponent() = 0;
    virtual void ShowNewVersion(const juce::String& /*version*/, const juce::String& /*url*/) {}
    virtual bool SupportsUpdateCheck() { return true; }
    virtual juce::String GetManualUrl() { return {}; }
    virtual juce::StringArray GetMenuBarNames() = 0;
    virtual juce::PopupMenu GetMenuForIndex(int index, const juce::String& menuName);
    virtual void MenuItemSelected(int /*itemId*/) {}

    // Starts a check unless one is running. The version to skip is not offered; a check
    // the user started also reports "up to date" and failures.
    void CheckForUpdates(const juce::String& versionToSkip, bool startedByUser);
    VersionChecker* GetVersionChecker() const { return versionChecker.get(); }
    void OpenOnlineManual();

    // A device operation starts or ends: the busy flag disables commands and menus.
    void SetDeviceBusy();
    void ClearDeviceBusy();

    ApplicationContext& GetContext() { return *context; }
    MainWindow* GetMainWindow() const { return mainWindow.get(); }
    AboutComponent* GetAboutComponent() const { return aboutComponent.get(); }
    MainMenuModel* GetMenuModel() const { return menuModel.get(); }

    // The running application object, or null.
    static ApplicationBase* GetInstance();

protected:
    // Asks the command manager to read the command states again, which refreshes menus.
    void RefreshCommands();
    void AddHelpMenuItems(juce::PopupMenu& menu);

    std::unique_ptr<ApplicationContext> context;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<AboutComponent> aboutComponent;
    std::unique_ptr<MainMenuModel> menuModel;
    std::unique_ptr<VersionChecker> versionChecker;
    std::unique_ptr<SingleInstance> singleInstance;

    JUCE_DECLARE_WEAK_REFERENCEABLE(ApplicationBase)
};
} // namespace Corvane::Common
