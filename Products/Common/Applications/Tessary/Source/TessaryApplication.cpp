/*
 * Runs the application around its two editors: it creates the audio chain and the window, opens
 * documents, and supplies commands and menus. Document paths from the command line or a later
 * start are posted as messages and reach OpenDocumentFile through HandleInternalMessage. Much of
 * the rest goes through GetMainComponent, which is null without a main window, so callers test it
 * first. The editor mode decides which undo manager and which command target are in use.
 * CreateAudio links player, processor and device manager, and shutdown takes them apart in an
 * order that leaves no pointer to a destroyed object.
 */
#include "TessaryApplication.h"

#include "AudioDevices.h"
#include "BankEditorComponent.h"
#include "DesktopIntegration.h"
#include "KeyZone.h"
#include "MainWindow.h"
#include "MultiSampleEditorComponent.h"
#include "ScaledComponent.h"
#include "TessaryApplicationContext.h"
#include "TessaryAudioProcessor.h"
#include "TessaryKeyboardComponent.h"
#include "TessaryMainComponent.h"
#include "TessaryPreferencesComponent.h"

#include <cmath>

namespace Corvane::Common
{
namespace
{
constexpr int kMinZoom = 50;
constexpr int kZoomStep = 10;
constexpr int kOutputChannels = 2;
// The low four bits of both status bytes are 0, which selects MIDI channel 1.
constexpr juce::uint8 kNoteOnStatus = 0x90;
constexpr juce::uint8 kNoteOffStatus = 0x80;

bool IsZoomCommand(int commandID)
{
    return commandID >= TessaryApplication::kFirstZoomCommand && commandID <= TessaryApplication::kLastZoomCommand;
}

// The command ids are consecutive, so the distance from the first gives the zoom: 52 is 50%, 57 is
// 100% and 62 is 150%. A new zoom step needs an id inside that run.
int ZoomForCommand(int commandID)
{
    return kMinZoom + kZoomStep * (commandID - TessaryApplication::kFirstZoomCommand);
}
} // namespace

TessaryApplication::TessaryApplication() : ClientApplicationBase(std::make_unique<TessaryApplicationContext>())
{
}

TessaryApplication::~TessaryApplication() = default;

void TessaryApplication::initialise(const juce::String& commandLine)
{
    ClientApplicationBase::initialise(commandLine);
    // Opened once start-up is over and the message loop runs.
    postMessage(new OpenDocumentMessage(Unquote(commandLine)));
}

// A closing quote is removed only if there was an opening one, so a bare path that happens to end
// in an apostrophe stays whole. The two need not be the same kind of quote.
juce::String TessaryApplication::Unquote(const juce::String& commandLine)
{
    juce::String path = commandLine;
    const auto isQuote = [](juce::juce_wchar c) { return c == '"' || c == '\''; };
    if (isQuote(path[0]))
    {
        path = path.substring(1);
        if (isQuote(path.getLastCharacter()))
            path = path.dropLastCharacters(1);
    }
    return path;
}

// An absolute path comes back as it is, because getChildFile ignores the folder in that case. An
// empty path must be caught first, or it would name the working folder itself.
juce::File TessaryApplication::ResolvePath(const juce::String& path)
{
    if (path.isEmpty())
        return {};
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

// The path is made absolute here because another process may have a different working folder. It
// is quoted so that Unquote gives back the same path, spaces included.
juce::String TessaryApplication::MakeHandoverCommandLine(const juce::String& commandLine)
{
    const juce::String path = Unquote(commandLine);
    return path.isEmpty() ? juce::String() : ResolvePath(path).getFullPathName().quoted();
}

void TessaryApplication::shutdown()
{
    preferencesComponent.reset();
    if (audioDeviceManager != nullptr)
    {
        // The state is taken before the MIDI inputs are switched off below; taken later, it would
        // list none of them and the choice would be lost at the next start.
        const auto state = audioDeviceManager->createStateXml();
        if (context != nullptr)
            context->GetUserSettings().setValue(SettingKeys::kAudioSetup, state.get());
        audioDeviceManager->removeAudioCallback(&audioPlayer);
        audioDeviceManager->removeMidiInputDeviceCallback({}, &audioPlayer);
        // The player and the context hold plain pointers to the processor, so both are cleared
        // before it is destroyed.
        audioPlayer.setProcessor(nullptr);
        if (context != nullptr)
            context->SetAudioProcessor(nullptr);
        audioProcessor.reset();
        // The state saved above still lists the inputs that were enabled.
        for (const auto& device : juce::MidiInput::getAvailableDevices())
            audioDeviceManager->setMidiInputDeviceEnabled(device.identifier, false);
        audioDeviceManager.reset();
    }
    ClientApplicationBase::shutdown();
}

void TessaryApplication::anotherInstanceStarted(const juce::String& commandLine)
{
    postMessage(new OpenDocumentMessage(Unquote(commandLine)));
}

// An empty result tells the caller that no question is needed. With both flags set the text reads
// "Any unsaved changes in Multisample and Bank will be lost. Continue?"
juce::String TessaryApplication::UnsavedChangesText(bool multisampleChanged, bool bankChanged)
{
    if (!multisampleChanged && !bankChanged)
        return {};
    juce::String text = "Any unsaved changes in ";
    if (multisampleChanged)
        text << "Multisample";
    if (multisampleChanged && bankChanged)
        text << " and ";
    if (bankChanged)
        text << "Bank";
    return text + " will be lost. Continue?";
}

void TessaryApplication::systemRequestedQuit()
{
    if (auto* main = GetMainComponent())
    {
        const juce::String question = UnsavedChangesText(main->GetMultisampleEditor().GetDocument().IsModified(),
                                                         main->GetBankEditor().IsBankModified());
        // Cancelling returns before quit, and the application carries on. Without a main component
        // there is nothing to ask about and it quits at once.
        if (question.isNotEmpty() && !context->GetDialogs().AskOkCancel("Unsaved Changes", question))
            return;
    }
    quit();
}

void TessaryApplication::CreateAudio()
{
    // The player lets go first, because the next assignment destroys any processor it may still
    // point to.
    audioPlayer.setProcessor(nullptr);
    audioProcessor = std::make_unique<TessaryAudioProcessor>();
    context->SetAudioProcessor(audioProcessor.get());
    Desktop::QuietenAudioServerProbes();
    audioDeviceManager = std::make_unique<juce::AudioDeviceManager>();
    RestoreAudioSetup();
    audioDeviceManager->addAudioCallback(&audioPlayer);
    // The empty identifier subscribes the player to all enabled MIDI inputs, not to one device.
    audioDeviceManager->addMidiInputDeviceCallback({}, &audioPlayer);
    // Connected last, when the player already knows the rate and block size of an open device and
    // can prepare the processor with them.
    audioPlayer.setProcessor(audioProcessor.get());
}

void TessaryApplication::RestoreAudioSetup()
{
    if (audioDeviceManager == nullptr)
        return;
    auto saved = context->GetUserSettings().getXmlValue(SettingKeys::kAudioSetup);
    // A stored element with another tag is not a device manager state; dropping it makes
    // initialise start from the default devices.
    if (saved != nullptr && !saved->hasTagName("DEVICESETUP"))
        saved.reset();
    // Without any device the application runs silently; the error text is of no use then.
    audioDeviceManager->initialise(0, kOutputChannels, saved.get(), true, {}, nullptr);
}

// The order matters: SetWindowScale can resize only a window that exists, and
// ConnectKeyboardMidiInputs needs both the main component and the device manager, returning
// without effect if either is missing.
void TessaryApplication::CreateWindows()
{
    preferencesComponent = std::make_unique<TessaryPreferencesComponent>(*this);
    ClientApplicationBase::CreateWindows();
    SetWindowScale(
        context->GetUserSettings().getIntValue(SettingKeys::kMainWindowScale, SettingKeys::kMainWindowScaleDefault));
    ConnectKeyboardMidiInputs();
}

juce::Component* TessaryApplication::CreateMainComponent()
{
    // GetMainComponent unwraps exactly this nesting, so a change to the layers here has to be made
    // there too.
    return new ScaledComponent(new TessaryMainComponent(*this), true, (float) kBaseWidth, (float) kBaseHeight);
}

// Can be called again whenever the set of enabled inputs changes: it brings the on-screen
// keyboard's subscriptions into line with the device manager.
void TessaryApplication::ConnectKeyboardMidiInputs()
{
    auto* main = GetMainComponent();
    if (main == nullptr || audioDeviceManager == nullptr)
        return;
    auto& keyboard = main->GetMultisampleEditor().GetKeyboard().GetKeyboard();
    // Keys held through an input that is about to be dropped would never get their note-off, so
    // held keys are cleared first.
    keyboard.ClearMidiHeldKeys();
    for (const auto& device : juce::MidiInput::getAvailableDevices())
    {
        // Removing before adding avoids a double subscription on repeated calls, and it also drops
        // devices that have since been disabled.
        audioDeviceManager->removeMidiInputDeviceCallback(device.identifier, &keyboard);
        if (audioDeviceManager->isMidiInputDeviceEnabled(device.identifier))
            audioDeviceManager->addMidiInputDeviceCallback(device.identifier, &keyboard);
    }
}

// Returns null as well when the content is not the expected pair of components, since both casts
// are checked.
TessaryMainComponent* TessaryApplication::GetMainComponent() const
{
    if (mainWindow == nullptr)
        return nullptr;
    auto* scaled = dynamic_cast<ScaledComponent*>(mainWindow->GetContent());
    return scaled != nullptr ? dynamic_cast<TessaryMainComponent*>(scaled->GetChild()) : nullptr;
}

ClientMainWindowComponentBase* TessaryApplication::GetClientMainComponent()
{
    return GetMainComponent();
}

// Scales the base size, so 150 percent gives a content of 1950 by 1290. Without a window the value
// is still recorded and saved.
void TessaryApplication::SetWindowScale(int percent)
{
    windowScale = percent;
    const float scale = (float) percent / 100.0f;
    const int width = (int) (scale * (float) kBaseWidth);
    const int height = (int) (scale * (float) kBaseHeight);
    if (mainWindow != nullptr)
    {
        if (auto* content = mainWindow->GetContent())
            content->setSize(width, height);
        const auto border = mainWindow->getContentComponentBorder();
        // The window is larger than its content by the border, which is added unscaled so the
        // content keeps the size computed above.
        mainWindow->setSize(width + border.getLeftAndRight(), height + border.getTopAndBottom());
        mainWindow->KeepOnDisplay();
    }
    context->GetUserSettings().setValue(SettingKeys::kMainWindowScale, percent);
}

void TessaryApplication::ShowEditor(int mode)
{
    auto* main = GetMainComponent();
    // If the wanted editor is already showing, nothing happens and the window is not brought
    // forward.
    if (main == nullptr || main->GetMode() == mode)
        return;
    // No null test is needed here, as a non-null main component implies a main window.
    mainWindow->toFront(true);
    main->SetMode(mode);
}

void TessaryApplication::ShowNewVersion(const juce::String& version, const juce::String& url)
{
    if (auto* main = GetMainComponent())
        main->ShowUpdateNotice(version, url);
}

void TessaryApplication::ShowPreferences()
{
    if (preferencesComponent != nullptr)
        preferencesComponent->Show();
}

void TessaryApplication::OnDeviceReady()
{
    ClientApplicationBase::OnDeviceReady();
}

void TessaryApplication::OnDeviceDisconnected()
{
    ClientApplicationBase::OnDeviceDisconnected();
}

void TessaryApplication::HandleInternalMessage(const InternalMessage& message)
{
    // The message's type decides, not its number; other messages belong to the base class.
    if (const auto* open = dynamic_cast<const OpenDocumentMessage*>(&message))
        OpenDocumentFile(open->path);
    else
        ClientApplicationBase::HandleInternalMessage(message);
}

void TessaryApplication::OpenDocumentFile(const juce::String& path)
{
    auto* main = GetMainComponent();
    const juce::File file = ResolvePath(path);
    // Folders and missing files are dropped silently, and so is a file with neither of the two
    // extensions below.
    if (main == nullptr || file == juce::File() || !file.existsAsFile())
        return;
    if (file.hasFileExtension("tavumultisample"))
    {
        // The tab is switched before the file is opened, so the editor concerned is the one on
        // show while it loads.
        main->SetMode(TessaryMainComponent::kMultisampleMode);
        main->GetMultisampleEditor().OpenMultisample(file.getFullPathName());
    }
    else if (file.hasFileExtension("tavubank"))
    {
        main->SetMode(TessaryMainComponent::kBankMode);
        main->GetBankEditor().OpenBank(file);
    }
}

// Queues a three-byte MIDI message for the processor, and does nothing while there is no
// processor.
void TessaryApplication::AddNoteMessage(int status, int note, float velocity)
{
    if (audioProcessor == nullptr)
        return;
    // Velocity 0.5 gives 63.5 and rounds to 64. Values outside 0 to 1 are held to 0 and 127, which
    // keeps the result a valid data byte.
    const int scaled = juce::jlimit(0, 127, (int) std::nearbyint(velocity * 127.0f));
    const juce::uint8 bytes[3] = { (juce::uint8) status, (juce::uint8)(note & 0x7f), (juce::uint8) scaled };
    // The lock must be held until the event is in the buffer, as the pending events are shared
    // with the processor.
    const juce::ScopedLock lock(audioProcessor->GetPendingMidiLock());
    audioProcessor->GetPendingMidi().addEvent(bytes, 3, 0);
}

// A velocity that rounds to 0, such as 0.003, acts as a note-off, because MIDI reads a note-on
// with velocity 0 that way.
void TessaryApplication::NoteOn(int note, float velocity)
{
    AddNoteMessage(kNoteOnStatus, note, velocity);
}

void TessaryApplication::NoteOff(int note, float velocity)
{
    AddNoteMessage(kNoteOffStatus, note, velocity);
}

// Commands and menus.

juce::ApplicationCommandTarget* TessaryApplication::getNextCommandTarget()
{
    // Commands this object does not list are passed on to the editor on show, so one menu item can
    // serve either tab.
    auto* main = GetMainComponent();
    if (main == nullptr)
        return nullptr;
    if (main->GetMode() == TessaryMainComponent::kBankMode)
        return &main->GetBankEditor();
    return &main->GetMultisampleEditor();
}

// Each editor has its own history, so undo and redo touch only the tab on show.
juce::UndoManager* TessaryApplication::GetCurrentUndoManager() const
{
    auto* main = GetMainComponent();
    if (main == nullptr)
        return nullptr;
    if (main->GetMode() == TessaryMainComponent::kBankMode)
        return &main->GetBankEditor().GetUndoManager();
    return &main->GetMultisampleEditor().GetUndoManager();
}

void TessaryApplication::getAllCommands(juce::Array<juce::CommandID>& commands)
{
    // Ids without a case in getCommandInfo, such as quit, are described by the base class through
    // its default branch.
    commands.add(juce::StandardApplicationCommandIDs::quit, kOpenOnlineManualCommand, kAboutCommand);
    if (SupportsUpdateCheck())
        commands.add(kCheckForUpdatesCommand);
    commands.add(kPreferencesCommand, juce::StandardApplicationCommandIDs::undo,
                 juce::StandardApplicationCommandIDs::redo, kShowMultisampleCommand, kShowBankCommand,
                 kRevealFileCommand);
    for (int id = kFirstZoomCommand; id <= kLastZoomCommand; ++id)
        commands.add(id);
}

void TessaryApplication::getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    const bool busy = context != nullptr && context->IsDeviceBusy();
    auto* main = GetMainComponent();
    const bool bankTab = main != nullptr && main->GetMode() == TessaryMainComponent::kBankMode;
    const auto command = juce::ModifierKeys::commandModifier;

    // Zoom commands return before the busy state is considered, so they stay available while the
    // device is busy.
    if (IsZoomCommand(commandID))
    {
        const int zoom = ZoomForCommand(commandID);
        result.setInfo("Zoom " + juce::String(zoom) + "%", "Scales the window display", "Windows", 0);
        result.setTicked(zoom == windowScale);
        return;
    }
    switch (commandID)
    {
        case kPreferencesCommand:
            result.setInfo("Preferences...", "Edit application preferences", "General", 0);
            result.addDefaultKeypress(',', command);
            result.setActive(!busy);
            break;
        case juce::StandardApplicationCommandIDs::undo:
        case juce::StandardApplicationCommandIDs::redo:
        {
            const bool undo = commandID == juce::StandardApplicationCommandIDs::undo;
            auto* undoManager = GetCurrentUndoManager();
            juce::String name = undo ? "Undo" : "Redo";
            if (undoManager != nullptr)
            {
                // Names the history that will be affected, followed by the step if it has a
                // description, as in "Bank Undo: " and the step's text. The tab is read from the
                // same mode GetCurrentUndoManager uses, so name and action agree.
                name = juce::String(bankTab ? "Bank" : "Multisample") + (undo ? " Undo" : " Redo");
                const juce::String step = undo ? undoManager->getUndoDescription() : undoManager->getRedoDescription();
                if (step.isNotEmpty())
                    name << ": " << step;
            }
            result.setInfo(name, {}, {}, 0);
            if (undo)
                result.addDefaultKeypress('z', command);
            else
            {
                result.addDefaultKeypress('z', command | juce::ModifierKeys::shiftModifier);
                result.addDefaultKeypress('y', command);
            }
            const bool can = undoManager != nullptr && (undo ? undoManager->canUndo() : undoManager->canRedo());
            result.setActive(!busy && can);
            break;
        }
        case kShowMultisampleCommand:
            result.setInfo("Show Multisample", "Shows the multisample editor window", "Windows", 0);
            result.addDefaultKeypress('1', command);
            result.setActive(!busy);
            break;
        case kShowBankCommand:
            result.setInfo("Show Bank", "Shows the bank editor window", "Windows", 0);
            result.addDefaultKeypress('2', command);
            result.setActive(!busy);
            break;
        case kRevealFileCommand:
        {
            result.setInfo(juce::String("Show ") + (bankTab ? "Multisample" : "Sample") + " in "
                               + Desktop::GetFileManagerName(),
                           "Reveal file to user", "Editing", 0);
            bool enabled = false;
            // The bank tab needs exactly one selected multisample, since only one file can be
            // revealed; the other tab needs a selected zone.
            if (main != nullptr)
                enabled = bankTab ? main->GetBankEditor().GetNumSelectedMultiSamples() == 1
                                  : main->GetMultisampleEditor().GetSelectedZone() != nullptr;
            result.setActive(!busy && enabled);
            break;
        }
        default:
            ClientApplicationBase::getCommandInfo(commandID, result);
            break;
    }
}

// Returning true marks a command as handled even when there was nothing to act on, so it is not
// offered to the next target.
bool TessaryApplication::perform(const InvocationInfo& info)
{
    const int commandID = info.commandID;
    if (IsZoomCommand(commandID))
    {
        SetWindowScale(ZoomForCommand(commandID));
        // The tick beside the current zoom comes from getCommandInfo, so the commands must be
        // queried again after the scale changes.
        RefreshCommands();
        return true;
    }
    auto* main = GetMainComponent();
    switch (commandID)
    {
        case kPreferencesCommand:
            ShowPreferences();
            return true;
        case juce::StandardApplicationCommandIDs::undo:
            if (auto* undoManager = GetCurrentUndoManager())
                undoManager->undo();
            return true;
        case juce::StandardApplicationCommandIDs::redo:
            if (auto* undoManager = GetCurrentUndoManager())
                undoManager->redo();
            return true;
        case kShowMultisampleCommand:
            ShowEditor(TessaryMainComponent::kMultisampleMode);
            return true;
        case kShowBankCommand:
            ShowEditor(TessaryMainComponent::kBankMode);
            return true;
        case kRevealFileCommand:
            if (main == nullptr)
                return true;
            if (main->GetMode() == TessaryMainComponent::kBankMode)
                main->GetBankEditor().RevealSelectedMultiSample();
            else if (auto zone = main->GetMultisampleEditor().GetSelectedZone())
                Desktop::RevealInFileManager(zone->GetSample().GetFilePath());
            return true;
        default:
            return ClientApplicationBase::perform(info);
    }
}

juce::StringArray TessaryApplication::GetMenuBarNames()
{
    return { "File", "Edit", "Device", "View", "Help" };
}

// Picks the menu by name, not by index, so the names here must match those in GetMenuBarNames.
// Device and Help fall through to the base class. Item texts, ticks and shortcuts come from the
// command manager.
juce::PopupMenu TessaryApplication::GetMenuForIndex(int index, const juce::String& menuName)
{
    auto* commandManager = &context->GetCommandManager();
    juce::PopupMenu menu;
    const auto add = [&menu, commandManager](std::initializer_list<int> ids) {
        for (int id : ids)
        {
            if (id == 0)
                menu.addSeparator();
            else
                menu.addCommandItem(commandManager, id);
        }
    };
    const int quit = juce::StandardApplicationCommandIDs::quit;
    const int undo = juce::StandardApplicationCommandIDs::undo;
    const int redo = juce::StandardApplicationCommandIDs::redo;
    // 0 stands for a separator.
    if (menuName == "File")
        add({ 27, 28, 29, 30, 26, 0, 31, 32, 0, 34, 35, 37, 38, 33, 36, 0, 39, 41, 0, kRevealFileCommand, 0, quit });
    else if (menuName == "Edit")
        add({ undo, redo, 0, 42, 43, 44, 45, 46, 0, 47, 0, kPreferencesCommand });
    else if (menuName == "View")
    {
        add({ kShowMultisampleCommand, kShowBankCommand, 0 });
        for (int id = kFirstZoomCommand; id <= kLastZoomCommand; ++id)
            menu.addCommandItem(commandManager, id);
    }
    else
        menu = ClientApplicationBase::GetMenuForIndex(index, menuName);
    return menu;
}

// Adds two further commands, set off by a separator, below the entries that BuildDeviceMenu
// supplies.
void TessaryApplication::GetDeviceMenu(juce::PopupMenu& menu)
{
    BuildDeviceMenu(menu);
    menu.addSeparator();
    menu.addCommandItem(&context->GetCommandManager(), 48);
    menu.addCommandItem(&context->GetCommandManager(), 49);
}
} // namespace Corvane::Common
