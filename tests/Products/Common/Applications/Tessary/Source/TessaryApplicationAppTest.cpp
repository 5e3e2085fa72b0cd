/*
 * These tests start the whole application, look at its menus, commands, window, settings and quit
 * question from outside, and start a second process against the running one. Settings and files a
 * run depends on are written before Start, which reads them; Stop then Start stands for a restart.
 * The command manager links most checks, because the same command ids appear in the menus, the key
 * mappings and the active state. What the application would ask or warn about lands in a dialog
 * record that the tests read and fill with answers.
 */
#include "AppFixture.h"
#include "ModelIdentifiers.h"
#include "ScaledComponent.h"
#include "TessaryAudioProcessor.h"

using namespace AppTest;
using WidgetTest::Pump;
using WidgetTest::PumpUntil;

namespace
{
// These three ids come from JUCE. The plain numbers used in the tests below are the application's
// own command ids, and 0 stands for a separator.
const int kQuit = juce::StandardApplicationCommandIDs::quit;
const int kUndo = juce::StandardApplicationCommandIDs::undo;
const int kRedo = juce::StandardApplicationCommandIDs::redo;

// The menu's expected ids with those of commands nobody registered left out, and
// separators merged as the menu merges them.
std::vector<int> Expected(juce::ApplicationCommandManager& commands, std::initializer_list<int> ids)
{
    // Unregistered ids are dropped before separators are looked at, so separators on both sides of
    // a dropped group become neighbours and merge. With 31 unregistered, { 27, 0, 31, 0, 40 }
    // gives { 27, 0, 40 }. A separator at the front is dropped as well, but one left at the end is
    // kept.
    std::vector<int> out;
    for (int id : ids)
    {
        // 299 is the device menu's own item, not a command.
        if (id != 0 && id != ClientApplicationBase::kNoDevicesItemId && commands.getCommandForID(id) == nullptr)
            continue;
        if (id == 0 && (out.empty() || out.back() == 0))
            continue;
        out.push_back(id);
    }
    return out;
}

// Keeps the order and the separators, so the result can be compared directly with what Expected
// returns.
std::vector<int> Ids(const std::vector<MenuItem>& items)
{
    std::vector<int> ids;
    for (const auto& item : items)
        ids.push_back(item.id);
    return ids;
}

// Returns the first item with the id, or null. The pointer goes into the given vector, so that
// vector has to outlive it; this is why the tests keep their menus in local variables.
const MenuItem* Find(const std::vector<MenuItem>& items, int id)
{
    for (const auto& item : items)
        if (item.id == id)
            return &item;
    return nullptr;
}

// A multisample document with one zone, saved at the path.
juce::File SaveDocument(ApplicationContext& context, const juce::File& folder, const juce::String& fileName)
{
    // Default audio is enough here, since the tests count zones and compare paths but never look
    // at the sound. The wave file goes into the same folder as the document.
    TestAudio::AudioShape audio;
    const juce::File wav = folder.getChildFile("tone.wav");
    TestAudio::WriteAudioFile(wav, audio);
    // Declared before the document that is built on it, so it is destroyed after it.
    juce::UndoManager undo;
    MultiSample document(undo);
    auto zone = document.CreateAndAddKeyZone();
    zone->LoadSampleFile(wav, true);
    document.name = "Tone";
    const juce::File path = folder.getChildFile(fileName);
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
    // void. On failure the path is still returned and the caller goes on.
    EXPECT_TRUE(document.SaveToFile(context, path));
    return path;
}
} // namespace

TEST_F(AppFixture, StartsWithItsWindowMenusAndTheWaitingStrip)
{
    Start();
    ASSERT_NE(nullptr, app->GetMainWindow());
    EXPECT_EQ(juce::String("Tessary"), app->GetMainWindow()->getName());
    EXPECT_EQ(juce::StringArray({ "File", "Edit", "Device", "View", "Help" }), app->GetMenuBarNames());
    EXPECT_EQ(TessaryMainComponent::kMultisampleMode, Main().GetMode());
    EXPECT_TRUE(Main().GetConnectionView().isVisible());
    EXPECT_EQ(juce::String("Waiting for device..."), Main().GetConnectionView().statusLabel.getText());
    EXPECT_NE(nullptr, app->GetNetworkDiscovery());
    EXPECT_EQ(Context().GetAudioProcessor(), app->GetAudioProcessor());
    // The supported devices, in table order, none beginning with an earlier one's name.
    const auto devices = Context().GetSupportedDevices();
    // Fatal, because the lines below index the list.
    ASSERT_EQ(8u, devices.size());
    EXPECT_EQ(juce::String("Tavu strelline"), devices[0].deviceName);
    EXPECT_EQ(juce::String("Tavu quorbit"), devices[1].deviceName);
    for (size_t i = 0; i < devices.size(); ++i)
    {
        EXPECT_TRUE(devices[i].deviceName.startsWith("Tavu "));
        // Read together with the versions below, the table is: entry 0 m52730 from 2.0.0, entry 1
        // m64085 from 1.1.0, entries 2 to 4 m64085 from 2.0.0, entries 5 to 7 m52730 from 3.0.9. A
        // new device or a changed order has to be carried over to both expressions.
        EXPECT_EQ(juce::String(i < 2 ? (i == 0 ? "m52730" : "m64085") : (i < 5 ? "m64085" : "m52730")),
                  devices[i].modelCode);
        EXPECT_EQ(juce::String(i == 0   ? "2.0.0"
                               : i == 1 ? "1.1.0"
                               : i < 5  ? "2.0.0"
                                        : "3.0.9"),
                  devices[i].minimumVersion);
        // Only earlier entries are compared, so a name that extends another has to stand before
        // it. In the other order, a search by prefix down the table would stop at the shorter
        // name.
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(devices[i].deviceName.startsWith(devices[j].deviceName)) << i;
    }
}

// The audio devices are opened as a desktop program opens them: a JACK server that does
// not run (as on this machine) is no device, and nothing is printed about it.
TEST_F(AppFixture, OpensTheAudioDevicesWithoutSoundServerMessages)
{
    ::testing::internal::CaptureStderr();
    // Start runs between the two capture calls, so whatever the device set-up prints to stderr is
    // caught. The text is put in lower case so that one spelling of each word covers them all.
    Start();
    const juce::String printed = juce::String(::testing::internal::GetCapturedStderr()).toLowerCase();
    EXPECT_FALSE(printed.contains("jack")) << printed;
    EXPECT_FALSE(printed.contains("cannot connect to server")) << printed;
    ASSERT_NE(nullptr, app->GetAudioDeviceManager());
}

// The menu index must match the order of the menu bar names: File 0, Edit 1, Device 2, View 3,
// Help 4. Index 5 lies past the last menu and must give an empty one, not fail.
TEST_F(AppFixture, MenusListTheirCommandsInOrder)
{
    Start();
    auto& commands = Commands();
    const auto file = Items(app->GetMenuForIndex(0, "File"));
    EXPECT_EQ(
        Expected(commands, { 27, 28, 29, 30, 26, 0, 31, 32, 0, 34, 35, 37, 38, 33, 36, 0, 39, 41, 0, 40, 0, kQuit }),
        Ids(file));
    EXPECT_EQ(Expected(commands, { kUndo, kRedo, 0, 42, 43, 44, 45, 46, 0, 47, 0, 11 }),
              Ids(Items(app->GetMenuForIndex(1, "Edit"))));
    // Ids 52 to 62 are the eleven zoom steps from 50% to 150%, ten percent apart, so an id stands
    // for 50 + 10 * (id - 52) percent.
    EXPECT_EQ(Expected(commands, { 50, 51, 0, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62 }),
              Ids(Items(app->GetMenuForIndex(3, "View"))));
    EXPECT_EQ(Expected(commands, { 24, 25, 23 }), Ids(Items(app->GetMenuForIndex(4, "Help"))));
    EXPECT_EQ(Expected(commands, { 299, 0, 48, 49 }), Ids(Items(app->GetMenuForIndex(2, "Device"))));
    EXPECT_TRUE(Items(app->GetMenuForIndex(5, "Other")).empty());

    const auto view = Items(app->GetMenuForIndex(3, "View"));
    const auto edit = Items(app->GetMenuForIndex(1, "Edit"));
    const auto help = Items(app->GetMenuForIndex(4, "Help"));
    // Pairs a menu with an id and its text. The menus are held by pointer, so they are not copied
    // and have to stay alive through the loop. The undo and redo texts begin with Multisample
    // because that tab is shown after a start without settings.
    const std::pair<const std::vector<MenuItem>*, std::pair<int, const char*>> texts[] = {
        { &file, { kQuit, "Quit" } },
        { &file, { 40, "Show Sample in File Manager" } },
        { &file, { 27, "New Multisample" } },
        { &edit, { 11, "Preferences..." } },
        { &edit, { kUndo, "Multisample Undo" } },
        { &edit, { kRedo, "Multisample Redo" } },
        { &view, { 50, "Show Multisample" } },
        { &view, { 51, "Show Bank" } },
        { &view, { 52, "Zoom 50%" } },
        { &view, { 62, "Zoom 150%" } },
        { &help, { 24, "About Tessary" } },
        { &help, { 25, "Check For Updates..." } },
        { &help, { 23, "Open Online Manual" } },
    };
    for (const auto& [menu, item] : texts)
    {
        const auto* found = Find(*menu, item.first);
        ASSERT_NE(nullptr, found) << item.first;
        EXPECT_EQ(juce::String(item.second), found->text);
    }
    // Nothing to undo yet, and no zone to reveal; the rest of the application's own items
    // are on.
    EXPECT_FALSE(Find(edit, kUndo)->enabled);
    EXPECT_FALSE(Find(file, 40)->enabled);
    EXPECT_TRUE(Find(file, kQuit)->enabled);
    EXPECT_TRUE(Find(edit, 11)->enabled);
    const auto device = Items(app->GetMenuForIndex(2, "Device"));
    // The item is there even when no device is connected, and then its text says so.
    EXPECT_EQ(juce::String("No connected devices"), Find(device, 299)->text);
}

TEST_F(AppFixture, CommandsHaveTheirDefaultKeys)
{
    Start();
    // The command modifier is Ctrl on Windows and Linux and the Command key on macOS, so the same
    // table holds on each platform.
    const auto ctrl = juce::ModifierKeys::commandModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;
    const std::pair<int, std::vector<juce::KeyPress>> cases[] = {
        { kQuit, { juce::KeyPress('q', ctrl, 0) } },
        { 11, { juce::KeyPress(',', ctrl, 0) } },
        { kUndo, { juce::KeyPress('z', ctrl, 0) } },
        { kRedo, { juce::KeyPress('z', ctrl | shift, 0), juce::KeyPress('y', ctrl, 0) } },
        { 50, { juce::KeyPress('1', ctrl, 0) } },
        { 51, { juce::KeyPress('2', ctrl, 0) } },
        { 23, {} },
        { 24, {} },
        { 25, {} },
        { 40, {} },
        { 52, {} },
    };
    auto* mappings = Commands().getKeyMappings();
    for (const auto& [id, keys] : cases)
    {
        const auto assigned = mappings->getKeyPressesAssignedToCommand(id);
        // Equal counts together with the search below mean that the two sets of keys are the same.
        // Their order is not checked, and an empty list demands that the command has no key at
        // all.
        ASSERT_EQ((int) keys.size(), assigned.size()) << id;
        for (size_t i = 0; i < keys.size(); ++i)
            EXPECT_TRUE(assigned.contains(keys[i])) << id << " " << keys[i].getTextDescription();
    }
    // Commands the base layers answer are not registered here.
    EXPECT_EQ(nullptr, Commands().getCommandForID(ApplicationBase::kResetGlobalUtilitySettingsCommand));
    EXPECT_EQ(nullptr, Commands().getCommandForID(ApplicationBase::kMainWindowCommand));
}

TEST_F(AppFixture, ABusyDeviceDisablesTheCommandsThatWouldDisturbIt)
{
    Start();
    auto& editor = Main().GetMultisampleEditor();
    // A zone is imported first because undo and the reveal command need a change and a selected
    // zone. Without them both would be off anyway, and the busy state would prove nothing. The
    // file is written by a lambda called on the spot.
    editor.ImportAudioFiles({ [&] {
        TestAudio::AudioShape audio;
        const auto wav = folder.Child("busy.wav");
        TestAudio::WriteAudioFile(wav, audio);
        return wav;
    }() });
    ASSERT_TRUE(PumpUntil([&editor] { return editor.GetSelectedZone() != nullptr; }));
    // The same commands are checked as active before the device becomes busy, so the later change
    // can be put down to the busy state alone.
    for (int id : { 11, 50, 51, 40, kUndo, kQuit, 52, 62 })
        EXPECT_TRUE(IsActive(id)) << id;
    app->SetDeviceBusy();
    EXPECT_TRUE(Context().IsDeviceBusy());
    for (int id : { 11, 50, 51, 40, kUndo })
        EXPECT_FALSE(IsActive(id)) << id;
    // Quitting, zooming and the help items stay available, since they are not among the commands
    // the busy state turns off.
    for (int id : { kQuit, 52, 62, 23, 24, 25 })
        EXPECT_TRUE(IsActive(id)) << id;
    app->ClearDeviceBusy();
    EXPECT_TRUE(IsActive(11));
}

TEST_F(AppFixture, RevealAndUndoFollowTheTabShown)
{
    Start();
    auto& editor = Main().GetMultisampleEditor();
    TestAudio::AudioShape audio;
    const auto wav = folder.Child("reveal me.wav");
    TestAudio::WriteAudioFile(wav, audio);
    editor.ImportAudioFiles({ wav });
    ASSERT_TRUE(PumpUntil([&editor] { return editor.GetSelectedZone() != nullptr; }));

    EXPECT_EQ(juce::String("Show Sample in File Manager"), Info(40).shortName);
    EXPECT_TRUE(IsActive(40));
    // Empties the record of opened targets, so that the single entry awaited below belongs to this
    // command.
    DesktopTest::OpenLog().deleteFile();
    EXPECT_TRUE(Commands().invokeDirectly(40, false));
    // The command itself runs at once, as false asks for no delay, but the opening is recorded by
    // something that may finish later. The target is the folder that holds the sample, not the
    // file.
    ASSERT_TRUE(PumpUntil([] { return DesktopTest::OpenedTargets().size() == 1; }));
    EXPECT_EQ(wav.getParentDirectory().getFullPathName(), DesktopTest::OpenedTargets()[0]);

    const juce::String undoName = Info(kUndo).shortName;
    EXPECT_TRUE(undoName.startsWith("Multisample Undo: ")) << undoName;
    EXPECT_TRUE(IsActive(kUndo));
    // Commands the application does not answer itself go on to this target, so it has to be the
    // editor of the tab shown.
    EXPECT_EQ(&editor, app->getNextCommandTarget());

    // On the bank tab the same ids get other names. Both are off here, since nothing has been done
    // in the bank, though the multisample still has a step to undo.
    EXPECT_TRUE(Commands().invokeDirectly(51, false));
    EXPECT_EQ(TessaryMainComponent::kBankMode, Main().GetMode());
    EXPECT_EQ(&Main().GetBankEditor(), app->getNextCommandTarget());
    EXPECT_EQ(juce::String("Show Multisample in File Manager"), Info(40).shortName);
    EXPECT_FALSE(IsActive(40));
    EXPECT_EQ(juce::String("Bank Undo"), Info(kUndo).shortName);
    EXPECT_FALSE(IsActive(kUndo));

    // Undo acts on the editor of the tab shown.
    EXPECT_TRUE(Commands().invokeDirectly(50, false));
    // Back on the first tab, one undo removes the imported zone, so the whole import was a single
    // step. It can then be redone under the Multisample name.
    EXPECT_TRUE(Commands().invokeDirectly(kUndo, false));
    EXPECT_EQ(0, editor.GetDocument().GetNumKeyZones());
    EXPECT_TRUE(Info(kRedo).shortName.startsWith("Multisample Redo: "));
}

TEST_F(AppFixture, ZoomScalesTheContentAndTicksItsItem)
{
    // Written before the start, because the scale is checked as soon as the application is up. 70%
    // belongs to id 54, as 50 + 10 * 2 is 70, and no other zoom item may be ticked.
    WriteSettings({ { SettingKeys::kMainWindowScale, "70" } });
    Start();
    EXPECT_EQ(70, app->GetWindowScale());
    for (int id = 52; id <= 62; ++id)
        EXPECT_EQ(id == 54, Info(id).flags & juce::ApplicationCommandInfo::isTicked ? true : false) << id;

    auto* scaled = dynamic_cast<Corvane::ScaledComponent*>(app->GetMainWindow()->GetContent());
    ASSERT_NE(nullptr, scaled);
    EXPECT_TRUE(Commands().invokeDirectly(62, false));
    // The outer component takes the zoomed size, 1300 * 1.5 by 860 * 1.5, while the main component
    // inside keeps its design size of 1300 by 860. Its layout therefore does not depend on the
    // zoom.
    EXPECT_EQ(juce::Rectangle<int>(0, 0, 1950, 1290), scaled->getBounds().withPosition(0, 0));
    EXPECT_FLOAT_EQ(1.5f, scaled->GetScale());
    EXPECT_EQ(juce::Rectangle<int>(0, 0, 1300, 860), Main().getBounds());

    app->SetWindowScale(55);
    EXPECT_EQ(juce::Rectangle<int>(0, 0, 715, 473), scaled->getBounds().withPosition(0, 0));
    // The scale is the smaller of the two ratios, so the content fits both ways when rounding
    // makes them differ slightly. Here 473 / 860 and 715 / 1300 are both 0.55.
    EXPECT_FLOAT_EQ(juce::jmin(473.0f / 860.0f, 715.0f / 1300.0f), scaled->GetScale());
    // 55% lies between two zoom items, so none is ticked, yet the value is stored as it is and not
    // rounded to a step.
    for (int id = 52; id <= 62; ++id)
        EXPECT_FALSE(Info(id).flags & juce::ApplicationCommandInfo::isTicked) << id;
    EXPECT_EQ(55, Context().GetUserSettings().getIntValue(SettingKeys::kMainWindowScale));
}

// Whatever the zoom, the window stays on the display it opens on (this one is 1280 x 1024,
// smaller than the design size): it is as large as its zoomed content, or as large as the
// display allows with the content scrolling inside it.
TEST_F(AppFixture, TheWindowStaysOnItsDisplayAtEveryZoom)
{
    // The application is started afresh for each percentage, because the placement under test is
    // the one made when the window opens.
    for (const int percent : { 50, 100, 150 })
    {
        SCOPED_TRACE(percent);
        WriteSettings({ { SettingKeys::kMainWindowScale, juce::String(percent) } });
        Start();
        auto& window = *app->GetMainWindow();
        const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(window.getBounds());
        ASSERT_NE(nullptr, display);
        // Stays zero when the window system reports no frame. The window's bounds do not include
        // the native frame, so it is added before comparing with the usable area of the display.
        juce::BorderSize<int> frame;
        if (const auto size = window.getPeer()->getFrameSizeIfPresent())
            frame = *size;
        EXPECT_TRUE(display->userArea.contains(frame.addedTo(window.getBounds())))
            << window.getBounds().toString() << " in " << display->userArea.toString();

        // The expected content size is 650 by 430 at 50%, 1300 by 860 at 100% and 1950 by 1290 at
        // 150%, cut down to whole pixels. On a display 1280 wide just the first can fit.
        const int width = (int) ((float) percent / 100.0f * 1300.0f);
        const int height = (int) ((float) percent / 100.0f * 860.0f);
        EXPECT_EQ(juce::Rectangle<int>(0, 0, width, height), window.GetContent()->getBounds().withPosition(0, 0));
        const auto border = window.getContentComponentBorder();
        // The window's own border and the native frame both take room from the display, so they
        // count along with the content.
        const bool fits =
            width + border.getLeftAndRight() + frame.getLeftAndRight() <= display->userArea.getWidth()
            && height + border.getTopAndBottom() + frame.getTopAndBottom() <= display->userArea.getHeight();
        auto& viewport = window.GetViewport();
        if (fits)
        {
            EXPECT_EQ(width, window.getWidth() - border.getLeftAndRight());
            EXPECT_EQ(height, window.getHeight() - border.getTopAndBottom());
        }
        else
        {
            // The content scrolls inside the smaller window.
            EXPECT_TRUE(viewport.getVerticalScrollBar().isVisible() || viewport.getHorizontalScrollBar().isVisible())
                << viewport.getBounds().toString();
        }
        // Ends this run before the next percentage is written and read by a new start.
        Stop();
    }
}

TEST_F(AppFixture, SettingsOutliveARestart)
{
    Start();
    // Id 61 is the 140% step. The scale, the tab and the author name are changed in three
    // different ways, and each has to be found again after the restart.
    Commands().invokeDirectly(61, false);
    Main().SetMode(TessaryMainComponent::kBankMode);
    Context().GetUserSettings().setValue(SettingKeys::kDefaultAuthorName, "Ada");
    Stop();
    EXPECT_TRUE(SettingsFile().existsAsFile());

    Start();
    EXPECT_EQ(140, app->GetWindowScale());
    EXPECT_EQ(TessaryMainComponent::kBankMode, Main().GetMode());
    EXPECT_EQ(juce::String("Ada"), Context().GetUserSettings().getValue(SettingKeys::kDefaultAuthorName));
    EXPECT_EQ(SettingsFile().getParentDirectory().getFullPathName(), Context().GetSettingsFolder());
    // The window's own state was stored too, though the test never set it. Just its presence is
    // checked, as the value depends on the display.
    EXPECT_TRUE(Context().GetUserSettings().getValue(SettingKeys::kMainWindow).isNotEmpty());
}

TEST_F(AppFixture, TheCommandLineDocumentOpensOnceStartUpIsOver)
{
    Start();
    const juce::File documents = folder.Child("my documents");
    documents.createDirectory();
    // The extension in capitals and the space in the folder's name are deliberate: the first must
    // still be taken for a multisample document, and the second is why the path is quoted on the
    // command line.
    const juce::File path = SaveDocument(Context(), documents, "Tone.TAVUMULTISAMPLE");
    // The next run would open on the bank tab, so finding the multisample tab there shows that
    // opening the document switched it.
    Context().GetUserSettings().setValue(SettingKeys::kMainWindowMode, TessaryMainComponent::kBankMode);
    Stop();

    Start("\"" + path.getFullPathName() + "\"");
    // The document is opened after start-up has finished, so messages are pumped until its zone
    // appears.
    ASSERT_TRUE(PumpUntil([this] { return Main().GetMultisampleEditor().GetDocument().GetNumKeyZones() == 1; }));
    EXPECT_EQ(TessaryMainComponent::kMultisampleMode, Main().GetMode());
    EXPECT_EQ(path, Main().GetMultisampleEditor().GetDocument().GetDocumentPath());

    // A bank document switches to the bank tab; a folder, a missing file or another
    // extension change nothing.
    const juce::File bank = documents.getChildFile("Set.tavubank");
    ASSERT_TRUE(Main().GetBankEditor().WriteBankFile(bank));
    app->OpenDocumentFile(bank.getFullPathName());
    EXPECT_EQ(TessaryMainComponent::kBankMode, Main().GetMode());
    for (const juce::File& other : { documents, documents.getChildFile("gone.tavumultisample"), folder.Child("x.wav") })
    {
        // Bank mode is set before each path, so that a wrong switch to the multisample tab would
        // show, above all for the missing file, whose extension is that of a multisample. None of
        // the three may raise a warning either.
        Main().SetMode(TessaryMainComponent::kBankMode);
        app->OpenDocumentFile(other.getFullPathName());
        EXPECT_EQ(TessaryMainComponent::kBankMode, Main().GetMode()) << other.getFullPathName();
    }
    EXPECT_TRUE(dialogs->warnings.empty());
}

TEST_F(AppFixture, CommandLinesAreUnquotedAndResolved)
{
    // The cases cover double and single quotes, a quote that is never closed, a plain path and an
    // empty line. Quotes are taken off and the rest, spaces included, is left as it is.
    const std::pair<const char*, const char*> cases[] = {
        { "\"/a b/c.tavubank\"", "/a b/c.tavubank" },
        { "'/a b/c'", "/a b/c" },
        { "\"/a", "/a" },
        { "/plain", "/plain" },
        { "", "" },
    };
    for (const auto& [line, path] : cases)
        EXPECT_EQ(juce::String(path), TessaryApplication::Unquote(line)) << line;
    // A relative name is taken from the current working directory. Neither function needs a
    // running application, so this test never calls Start.
    EXPECT_EQ(juce::File::getCurrentWorkingDirectory().getChildFile("x.tavubank"),
              TessaryApplication::ResolvePath("x.tavubank"));
}

TEST_F(AppFixture, QuittingAsksOnlyAboutUnsavedChanges)
{
    // The first flag stands for the multisample and the second for the bank. With both off the
    // text is empty, which means there is nothing to ask.
    EXPECT_EQ(juce::String(), TessaryApplication::UnsavedChangesText(false, false));
    EXPECT_EQ(juce::String("Any unsaved changes in Bank will be lost. Continue?"),
              TessaryApplication::UnsavedChangesText(false, true));
    EXPECT_EQ(juce::String("Any unsaved changes in Multisample and Bank will be lost. Continue?"),
              TessaryApplication::UnsavedChangesText(true, true));

    Start();
    Main().GetMultisampleEditor().GetDocument().name = "Changed";
    ASSERT_TRUE(Main().GetMultisampleEditor().GetDocument().IsModified());
    // Cancel keeps the program running.
    app->systemRequestedQuit();
    // No answer has been queued, and the question then counts as cancelled. The stop message must
    // not have been sent, and the document must still hold its change.
    ASSERT_EQ(1u, dialogs->questions.size());
    EXPECT_EQ(juce::String("Unsaved Changes"), dialogs->questions[0].title);
    EXPECT_EQ(juce::String("Any unsaved changes in Multisample will be lost. Continue?"),
              dialogs->questions[0].message);
    EXPECT_FALSE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    EXPECT_EQ(juce::String("Changed"), Main().GetMultisampleEditor().GetDocument().name.get());

    // Saved, then undone through the Edit menu: the window no longer shows what the file holds.
    auto& editor = Main().GetMultisampleEditor();
    // The question further down must name Multisample alone, so the save is kept from changing the
    // bank as well.
    Context().GetUserSettings().setValue(SettingKeys::kSaveMultiSampleAddsToBank, false);
    dialogs->saveFiles.push_back(folder.Child("changed.tavumultisample"));
    editor.SaveMultisample(false);
    ASSERT_FALSE(editor.GetDocument().IsModified());
    // Undo after a save makes the document differ from its file again, so it counts as modified
    // although nothing new was typed.
    ASSERT_TRUE(Commands().invokeDirectly(kUndo, false));
    app->systemRequestedQuit();
    ASSERT_EQ(2u, dialogs->questions.size());
    EXPECT_EQ(juce::String("Any unsaved changes in Multisample will be lost. Continue?"),
              dialogs->questions[1].message);
    EXPECT_FALSE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
}

TEST_F(AppFixture, NotesFromTheInterfaceReachTheAudition)
{
    Start();
    auto* processor = app->GetAudioProcessor();
    {
        // The pending messages are shared with the processor, so they are touched only under its
        // lock. They are cleared first so that nothing left from start-up gets into the
        // comparison, and the block gives the lock back before the notes are sent.
        const juce::ScopedLock lock(processor->GetPendingMidiLock());
        processor->GetPendingMidi().clear();
    }
    // The note number is cut to seven bits: 60 + 128 = 188 becomes 60. The velocities try a value
    // halfway between two steps, 0.5 * 127 = 63.5, and one above the allowed range.
    app->NoteOn(60 + 128, 0.5f);
    app->NoteOff(61, 1.5f);
    std::vector<std::vector<int>> messages;
    {
        const juce::ScopedLock lock(processor->GetPendingMidiLock());
        for (const auto metadata : processor->GetPendingMidi())
        {
            EXPECT_EQ(0, metadata.samplePosition);
            // Status, note and velocity of each message. 0x90 is note on and 0x80 note off, both
            // on the first channel. Messages at the same sample position keep the order in which
            // they were added, so the note on comes first.
            messages.push_back({ metadata.data[0], metadata.data[1], metadata.data[2] });
        }
    }
    // 63.5 goes to the even 64; a velocity above 1 is held at 127.
    EXPECT_EQ((std::vector<std::vector<int>> { { 0x90, 60, 64 }, { 0x80, 61, 127 } }), messages);
}

// A second start hands its document to the running instance and says, where it was started
// from, whether that instance brought its window to the front: not when it has none.
struct SecondStartCase
{
    const char* name;
    bool windowOpen;
    int exitCode;
    // The whole text the second process prints, compared after trimming the space around it.
    const char* said;
};

// GoogleTest finds this function through the type's namespace and prints the case's name in its
// messages, where it would otherwise print the raw bytes of the struct.
void PrintTo(const SecondStartCase& c, std::ostream* os)
{
    *os << c.name;
}

// Takes the parameter interface by itself, because the fixture already derives from the test class
// and TestWithParam would bring in that base a second time.
class SecondStart : public AppFixture, public ::testing::WithParamInterface<SecondStartCase>
{
};

TEST_P(SecondStart, HandsItsDocumentToTheFirstAndSaysWhereTheWindowIs)
{
    const auto& c = GetParam();
    Start();
    // The document is saved with the running application's context, so Start has to come first.
    // The space in its name checks that the path reaches the other process in one piece.
    const juce::File path = SaveDocument(Context(), folder.Get(), "Second Start.tavumultisample");
    // Removes the window but leaves the application running, so it can still answer the second
    // start but has nothing to bring to the front.
    if (!c.windowOpen)
        app->DeleteWindows();
    juce::ChildProcess second;
    ASSERT_TRUE(second.start(juce::StringArray { TESSARY_PROGRAM, path.getFullPathName() },
                             juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    // The running instance answers on its message thread, which the wait keeps turning.
    ASSERT_TRUE(PumpUntil([&] { return !second.isRunning(); }, 60000));
    EXPECT_EQ(juce::String(c.said), second.readAllProcessOutput().trim());
    EXPECT_EQ((juce::uint32) c.exitCode, second.getExitCode());
    // Whether the document was opened is checked only with a window, because the main component is
    // reached through it. The hand-over may finish after the second process has gone, hence
    // another wait.
    if (c.windowOpen)
    {
        ASSERT_TRUE(PumpUntil([this] { return Main().GetMultisampleEditor().GetDocument().GetNumKeyZones() == 1; }));
        EXPECT_EQ(path, Main().GetMultisampleEditor().GetDocument().GetDocumentPath());
    }
}

// The prefix before the comma is left empty, so the test names begin with the suite's own name.
// The last argument appends the case's name, which may hold only letters, digits and underscores
// and has to differ between cases.
INSTANTIATE_TEST_SUITE_P(
    , SecondStart,
    ::testing::Values(SecondStartCase { "WindowOpen", true, 0,
                                        "Tessary is already running: its window was brought to the front." },
                      SecondStartCase { "NoWindow", false, 1,
                                        "Tessary is already running, but its window could not be brought to the "
                                        "front." }),
    [](const ::testing::TestParamInfo<SecondStartCase>& info) { return std::string(info.param.name); });
