/*
 * Runs the application's life from the single-instance check to an ordered shutdown, and serves
 * its commands and menus. A start first tries to hand over to a running instance; only if there is
 * none does initialise set up the context, commands, menu, audio and windows, in that order. Menu
 * choices and key presses arrive as command IDs in perform, while getCommandInfo supplies their
 * names and state. Callbacks that may outlive the application hold weak references to it.
 */
#include "ApplicationBase.h"

#include "AboutComponent.h"
#include "DeletedAtShutdown.h"
#include "DesktopIntegration.h"
#include "MainWindow.h"
#include "SingleInstance.h"
#include "VersionChecker.h"

#include <google/protobuf/stubs/common.h>

#include <iostream>

namespace Corvane::Common
{
namespace
{
constexpr int kVersionCheckStopMs = 3000;
// How long a later start waits for the running instance to answer.
constexpr int kHandOverAnswerMs = 5000;
} // namespace

ApplicationBase::MainMenuModel::MainMenuModel(juce::ApplicationCommandManager& commandManager)
{
    // Watching the manager lets the menu bar follow changes in the commands' state.
    setApplicationCommandManagerToWatch(&commandManager);
}

ApplicationBase::MainMenuModel::~MainMenuModel()
{
    setApplicationCommandManagerToWatch(nullptr);
}

// The model holds no menus of its own: it asks the application each time and gives an empty result
// when there is none.
juce::StringArray ApplicationBase::MainMenuModel::getMenuBarNames()
{
    auto* application = ApplicationBase::GetInstance();
    return application != nullptr ? application->GetMenuBarNames() : juce::StringArray();
}

juce::PopupMenu ApplicationBase::MainMenuModel::getMenuForIndex(int topLevelMenuIndex, const juce::String& menuName)
{
    auto* application = ApplicationBase::GetInstance();
    return application != nullptr ? application->GetMenuForIndex(topLevelMenuIndex, menuName) : juce::PopupMenu();
}

void ApplicationBase::MainMenuModel::menuItemSelected(int menuItemID, int)
{
    if (auto* application = ApplicationBase::GetInstance())
        application->MenuItemSelected(menuItemID);
}

ApplicationBase::ApplicationBase(std::unique_ptr<ApplicationContext> contextToOwn) : context(std::move(contextToOwn))
{
    // Ends the program when the linked protobuf runtime does not fit the generated code.
    GOOGLE_PROTOBUF_VERIFY_VERSION;
}

ApplicationBase::~ApplicationBase() = default;

ApplicationBase* ApplicationBase::GetInstance()
{
    // Null when no application exists and also when the running one is not derived from this
    // class, so callers check the result.
    return dynamic_cast<ApplicationBase*>(juce::JUCEApplicationBase::getInstance());
}

bool ApplicationBase::initialiseApp()
{
    // The library's own handover does not reach a running instance on this platform.
    if (!moreThanOneInstanceAllowed())
    {
        singleInstance = std::make_unique<SingleInstance>(getApplicationName());
        // Either callback may come after this object is gone; the weak reference then turns it
        // into a no-op or a false answer.
        juce::WeakReference<ApplicationBase> weak(this);
        if (singleInstance->HandOverOrListen(
                MakeHandoverCommandLine(getCommandLineParameters()),
                [weak](const juce::String& commandLine) {
                    if (weak != nullptr)
                        weak->anotherInstanceStarted(commandLine);
                },
                [weak] { return weak != nullptr && weak->BringMainWindowToFront(); }))
        {
            // Whoever started this one, from a terminal or a script, learns where the window is.
            if (singleInstance->WaitUntilBroughtToFront(kHandOverAnswerMs))
            {
                std::cout << getApplicationName() << " is already running: its window was brought to the front."
                          << std::endl;
            }
            else
            {
                std::cerr << getApplicationName()
                          << " is already running, but its window could not be brought to the front." << std::endl;
                // Lets a calling script tell this case from a successful handover, which leaves
                // the return value alone.
                setApplicationReturnValue(1);
            }
            return false;
        }
    }
    // Reached only when no other instance took over, so a second start creates no audio or
    // windows.
    initialise(getCommandLineParameters());
    // A quit requested during initialise makes the start count as failed.
    return !juce::MessageManager::getInstance()->hasStopMessageBeenSent();
}

// The order matters. Default key mappings come from the registered commands, so registration goes
// first, and the menu model must exist before CreateWindows hands it to the main window.
void ApplicationBase::initialise(const juce::String&)
{
    context->initialise(getApplicationName(), getApplicationVersion());
    auto& commandManager = context->GetCommandManager();
    commandManager.registerAllCommandsForTarget(this);
    commandManager.getKeyMappings()->resetToDefaultMappings();
    menuModel = std::make_unique<MainMenuModel>(commandManager);
    CreateAudio();
    CreateWindows();
    if (SupportsUpdateCheck()
        && context->GetUserSettings().getBoolValue(SettingKeys::kEnableAutomaticVersionCheck,
                                                   SettingKeys::kEnableAutomaticVersionCheckDefault))
        CheckForUpdates(context->GetUserSettings().getValue(SettingKeys::kDontAskAgainForUpdateToVersion, {}), false);
}

void ApplicationBase::shutdown()
{
    // The command manager belongs to the context and is destroyed below, while the model itself
    // lives on. It must stop watching while the manager still exists.
    if (menuModel != nullptr)
        menuModel->setApplicationCommandManagerToWatch(nullptr);
    // Null unless CheckForUpdates has run. It is stopped first because it was given a reference to
    // the context.
    if (versionChecker != nullptr)
        versionChecker->Stop(kVersionCheckStopMs);
    // The windows write their state into the settings, so they go before the context.
    DeleteWindows();
    // From here on context is null, which RefreshCommands, getCommandInfo and the undo and redo
    // commands check for.
    context.reset();
    DeletedAtShutdown::DeleteAll();
    // A request to come to the front that arrives before this finds mainWindow null and gets
    // false.
    singleInstance.reset();
}

void ApplicationBase::systemRequestedQuit()
{
    quit();
}

void ApplicationBase::CreateWindows()
{
    // The window receives only a plain pointer to the menu model, so the model must outlive it;
    // shutdown deletes the windows and leaves the model in place.
    mainWindow = std::make_unique<MainWindow>(*context, getApplicationName(), CreateMainComponent(), menuModel.get());
    aboutComponent = std::make_unique<AboutComponent>(context->GetLogoResourceName());
}

// The result is also the answer to a second start: true only if the window is really on the
// desktop and visible. Before CreateWindows and after DeleteWindows it is false.
bool ApplicationBase::BringMainWindowToFront()
{
    if (mainWindow == nullptr)
        return false;
    if (mainWindow->isMinimised())
        mainWindow->setMinimised(false);
    mainWindow->toFront(true);
    return mainWindow->isOnDesktop() && mainWindow->isVisible();
}

void ApplicationBase::DeleteWindows()
{
    mainWindow.reset();
    aboutComponent.reset();
}

void ApplicationBase::RefreshCommands()
{
    if (context != nullptr)
        context->GetCommandManager().commandStatusChanged();
}

// The flag changes before the refresh, because getCommandInfo reads it to disable undo and redo.
// It does not count: one ClearDeviceBusy ends the busy state however often this was called.
void ApplicationBase::SetDeviceBusy()
{
    context->SetDeviceBusy(true);
    RefreshCommands();
}

void ApplicationBase::ClearDeviceBusy()
{
    context->SetDeviceBusy(false);
    RefreshCommands();
}

void ApplicationBase::CheckForUpdates(const juce::String& versionToSkip, bool startedByUser)
{
    // A check under way is left to finish, so a request by the user during the automatic check
    // starts no second one.
    if (versionChecker != nullptr && versionChecker->isThreadRunning())
        return;
    juce::WeakReference<ApplicationBase> weak(this);
    versionChecker.reset();
    versionChecker = std::make_unique<VersionChecker>(*context, startedByUser, versionToSkip,
                                                      [weak](const juce::String& version, const juce::String& url) {
                                                          if (weak != nullptr)
                                                              weak->ShowNewVersion(version, url);
                                                      });
    versionChecker->startThread();
}

void ApplicationBase::OpenOnlineManual()
{
    const juce::String url = GetManualUrl();
    // The address goes through the translations, so a language can point to its own manual.
    if (url.isNotEmpty())
        Desktop::OpenWithDefaultApplication(juce::translate(url));
}

void ApplicationBase::AddHelpMenuItems(juce::PopupMenu& menu)
{
    auto* commandManager = &context->GetCommandManager();
    menu.addCommandItem(commandManager, kAboutCommand);
    if (SupportsUpdateCheck())
        menu.addCommandItem(commandManager, kCheckForUpdatesCommand);
    if (GetManualUrl().isNotEmpty())
        menu.addCommandItem(commandManager, kOpenOnlineManualCommand);
}

// Menus are told apart by name, not by index; any name other than "Help" gives an empty menu.
juce::PopupMenu ApplicationBase::GetMenuForIndex(int, const juce::String& menuName)
{
    juce::PopupMenu menu;
    if (menuName == "Help")
        AddHelpMenuItems(menu);
    return menu;
}

// The update command is registered under the same condition that puts it in the Help menu. The
// main window, undo and redo commands are not listed, though getCommandInfo and perform handle
// them; a subclass that wants them has to add them.
void ApplicationBase::getAllCommands(juce::Array<juce::CommandID>& commands)
{
    commands.add(juce::StandardApplicationCommandIDs::quit, kOpenOnlineManualCommand, kAboutCommand);
    if (SupportsUpdateCheck())
        commands.add(kCheckForUpdatesCommand);
}

void ApplicationBase::getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    const bool busy = context != nullptr && context->IsDeviceBusy();
    switch (commandID)
    {
        case juce::StandardApplicationCommandIDs::quit:
            result.setInfo("Quit", "Quits the application", "Application", 0);
            result.addDefaultKeypress('q', juce::ModifierKeys::commandModifier);
            break;
        case kMainWindowCommand:
            result.setInfo("Main Window", "Shows the main window", "Windows", 0);
            break;
        case kOpenOnlineManualCommand:
            result.setInfo("Open Online Manual", "Shows the application documentation", "General", 0);
            break;
        case kAboutCommand:
            result.setInfo("About " + getApplicationName(), "Shows information about this application", "General", 0);
            break;
        case kCheckForUpdatesCommand:
            result.setInfo("Check For Updates...", "Checks for a version update", "General", 0);
            break;
        case juce::StandardApplicationCommandIDs::undo:
        case juce::StandardApplicationCommandIDs::redo:
        {
            const bool undo = commandID == juce::StandardApplicationCommandIDs::undo;
            auto* undoManager = context != nullptr ? &context->GetUndoManager() : nullptr;
            juce::String name = undo ? "Undo" : "Redo";
            if (undoManager != nullptr)
            {
                // Names the step when the undo manager has a description: with "Move Zone" the
                // entry reads "Undo Move Zone", without one just "Undo".
                const juce::String step = undo ? undoManager->getUndoDescription() : undoManager->getRedoDescription();
                if (step.isNotEmpty())
                    name << " " << step;
            }
            result.setInfo(name, undo ? "Undo the last operation" : "Redo the last operation", "Editing", 0);
            result.addDefaultKeypress('z',
                                      undo ? juce::ModifierKeys::commandModifier
                                           : juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier);
            const bool can = undoManager != nullptr && (undo ? undoManager->canUndo() : undoManager->canRedo());
            // Needs both an idle device and a step to go to, so while the device is busy neither
            // command can be chosen.
            result.setActive(!busy && can);
            break;
        }
        default:
            break;
    }
}

bool ApplicationBase::perform(const InvocationInfo& info)
{
    switch (info.commandID)
    {
        case juce::StandardApplicationCommandIDs::quit:
            systemRequestedQuit();
            return true;
        case kMainWindowCommand:
            BringMainWindowToFront();
            return true;
        case kOpenOnlineManualCommand:
            OpenOnlineManual();
            return true;
        case kAboutCommand:
            if (aboutComponent != nullptr)
                ShowAboutBox(*aboutComponent);
            return true;
        case kCheckForUpdatesCommand:
            // Unlike the automatic check, this passes no version to skip and marks the check as
            // started by the user.
            CheckForUpdates({}, true);
            return true;
        case juce::StandardApplicationCommandIDs::undo:
            return context != nullptr && context->GetUndoManager().undo();
        case juce::StandardApplicationCommandIDs::redo:
            return context != nullptr && context->GetUndoManager().redo();
        default:
            // False tells the command manager that this target did not handle the command.
            return false;
    }
}
} // namespace Corvane::Common
