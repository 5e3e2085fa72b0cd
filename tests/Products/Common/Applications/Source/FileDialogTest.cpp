// The application's own file dialogs on an X server, driven as a user drives them: keys
// go through the server to the dialog's window, so they take the way of real key presses
// in the application: its key map, where it puts the keyboard, and the dialog's own
// handling of each key.
#include "ApplicationContext.h"
#include "FileDialogScript.h"
#include "TestAudioFiles.h"
#include "UserDialogs.h"
#include "WidgetTestUtils.h"

#include <cstdlib>
#include <functional>
#include <optional>

using Corvane::Common::JuceUserDialogs;

namespace
{
using WidgetTest::DialogBrowser;
using WidgetTest::DialogNameBox;
using WidgetTest::FileDialogScript;

// The environment variable for one test; the old value comes back at the end.
class ScopedEnvironment
{
public:
    // Keeps the pointer to the name and not a copy, so the name must outlive this object.
    ScopedEnvironment(const char* nameToSet, const juce::String& value) : name(nameToSet)
    {
        // Copied before setenv, which may invalidate the text that getenv returned. No value at
        // all means the variable was unset, which differs from set but empty.
        if (const char* old = std::getenv(name))
            previous = juce::String(old);
        setenv(name, value.toRawUTF8(), 1);
    }
    ~ScopedEnvironment()
    {
        if (previous.has_value())
            setenv(name, previous->toRawUTF8(), 1);
        else
            unsetenv(name);
    }

private:
    const char* name;
    std::optional<juce::String> previous;
};

// Gives a test two readable audio files in a temporary folder, the dialogs under test and a script
// to drive them. The script is declared last and so destroyed first, which stops its timer before
// the rest goes.
class FileDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running, so no dialog opens that nothing
        // could type into.
        if (!script.Keyboard().IsAvailable())
            GTEST_SKIP() << "no X server";
        audio = folder.Child("Samples/Piano C3.wav");
        audio.getParentDirectory().createDirectory();
        ASSERT_TRUE(TestAudio::WriteAudioFile(audio, {}));
        ASSERT_TRUE(TestAudio::WriteAudioFile(folder.Child("Samples/Piano D3.wav"), {}));
    }

    void ExpectScriptRan(const FileDialogScript& ran)
    {
        // An empty list says that no step ran out of time, not that all were played: a dialog that
        // closes early leaves the rest untried. The tests therefore check the chosen files as
        // well.
        EXPECT_TRUE(ran.failures.isEmpty()) << ran.failures.joinIntoString("\n");
    }

    TestAudio::TempFolder folder;
    juce::File audio;
    JuceUserDialogs dialogs;
    FileDialogScript script;
};

struct TypedPathCase
{
    const char* name;
    enum
    {
        openOne,
        openSeveral,
        save
    } kind;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TypedPathCase; failures then show the case's name instead of its bytes.
void PrintTo(const TypedPathCase& c, std::ostream* os)
{
    *os << c.name;
}

class TypedPath : public FileDialogTest, public ::testing::WithParamInterface<TypedPathCase>
{
};

// The import, open and save dialogs: a path typed into the name box names the file chosen.
TEST_P(TypedPath, NamesTheChosenFile)
{
    const auto& c = GetParam();
    // The save case names a file that does not exist, and expects it back exactly as typed,
    // without the extension of the filter.
    const juce::File expected = c.kind == TypedPathCase::save ? folder.Child("Samples/Typed Name") : audio;
    juce::Array<juce::File> chosen;
    switch (c.kind)
    {
        case TypedPathCase::openOne:
            script.AddTypeAndConfirm(audio.getFullPathName(), expected);
            script.Start();
            // Opens one level above Samples, so the typed path has to change the folder before the
            // script's wait for the file's folder can succeed.
            chosen.add(dialogs.ChooseFileToOpen("Open", folder.Get(), "*.wav"));
            break;
        case TypedPathCase::openSeveral:
            script.AddTypeAndConfirm(audio.getFullPathName(), expected);
            script.Start();
            chosen = dialogs.ChooseFilesToOpen("Import", folder.Get(), "*.wav");
            break;
        case TypedPathCase::save:
            // A bare name this time: the dialog opens in Samples with "Proposed" as its name, and
            // the typed text must replace that name while the folder stays.
            script.AddTypeAndConfirm("Typed Name", expected);
            script.Start();
            chosen.add(dialogs.ChooseFileToSave("Save", folder.Child("Samples/Proposed"), "*.tavubank"));
            break;
    }
    ExpectScriptRan(script);
    EXPECT_EQ(chosen, juce::Array<juce::File>({ expected }));
}

// With the empty prefix the tests are called like TypedPath.NamesTheChosenFile/Save. The
// generator's names must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, TypedPath,
                         ::testing::Values(TypedPathCase { "OpenOneFile", TypedPathCase::openOne },
                                           TypedPathCase { "ImportSeveralFiles", TypedPathCase::openSeveral },
                                           TypedPathCase { "Save", TypedPathCase::save }),
                         [](const ::testing::TestParamInfo<TypedPathCase>& info) {
                             return std::string(info.param.name);
                         });

// A name typed into the import dialog gives way to a later choice in the list, which still
// takes several files.
TEST_F(FileDialogTest, TheImportDialogStillTakesSeveralFilesFromTheList)
{
    const juce::String both = "Piano C3.wav, Piano D3.wav";
    script.AddShown();
    // "Pia" is the name of neither file, so the expected result can come only from the later
    // choice in the list.
    script.AddKeys("Pia");
    // The box must still be writable here; the wait after the list choice expects it read-only,
    // which tells the two states apart.
    script.AddWait("the name box shows what was typed", [](juce::FileChooserDialogBox& box) {
        auto* name = DialogNameBox(box);
        return name != nullptr && name->getText() == "Pia" && !name->isReadOnly();
    });
    // Changes nothing until two rows are there, so the repeated calls on later ticks are harmless.
    // Rows 0 and 1 are then the two audio files, C3 before D3, the order that the name box and the
    // result are checked against.
    script.Add("both files chosen in the list", [](juce::FileChooserDialogBox& box) {
        auto* list = dynamic_cast<juce::ListBox*>(DialogBrowser(box).getDisplayComponent());
        if (list == nullptr || list->getModel() == nullptr || list->getModel()->getNumRows() < 2)
            return false; // the folder is still being read
        list->selectRangeOfRows(0, 1);
        return true;
    });
    script.AddWait("the name box shows the list's choice", [both](juce::FileChooserDialogBox& box) {
        auto* name = DialogNameBox(box);
        return name != nullptr && name->getText() == both && name->isReadOnly();
    });
    script.AddKey("Return");
    script.AddClosed();
    script.Start();
    const auto chosen = dialogs.ChooseFilesToOpen("Import", audio.getParentDirectory(), "*.wav");
    ExpectScriptRan(script);
    EXPECT_EQ(chosen, juce::Array<juce::File>({ audio, folder.Child("Samples/Piano D3.wav") }));
}

// The first dialogs start at the Documents folder, which a fresh account may not have.
TEST_F(FileDialogTest, DialogsOpenAtAFolderThatExists)
{
    const juce::File home = folder.Child("home");
    ASSERT_TRUE(home.createDirectory());
    // Set before the Documents folder is looked up, and in force until the end of the test, so all
    // the dialogs below see the temporary home.
    const ScopedEnvironment homeVariable("HOME", home.getFullPathName());
    const juce::File documents(Corvane::Common::GetDocumentsFolder());
    // Both conditions are needed for the cases to mean anything: the folder lies in the temporary
    // home, and it is missing, so a dialog has to fall back to its parent.
    ASSERT_EQ(documents, home.getChildFile("Documents"));
    ASSERT_FALSE(documents.exists());

    // Each gives what was chosen; Escape cancels, so nothing.
    const struct
    {
        const char* name;
        std::function<juce::Array<juce::File>()> open;
        juce::String nameBoxText;
    } cases[] = {
        { "import", [&] { return dialogs.ChooseFilesToOpen("Import", documents, "*.wav"); }, {} },
        { "open",
          [&] { return juce::Array<juce::File> { dialogs.ChooseFileToOpen("Open", documents, "*.tavubank") }; },
          {} },
        { "save",
          [&] {
              return juce::Array<juce::File> { dialogs.ChooseFileToSave("Save", documents.getChildFile("My Bank"),
                                                                        "*.tavubank") };
          },
          "My Bank" },
        // A folder used last time and removed since.
        { "open in a removed folder",
          [&] {
              // Two levels are missing here, so the start has to climb from Gone/Banks past Gone
              // to the home folder.
              return juce::Array<juce::File> { dialogs.ChooseFileToOpen("Open", home.getChildFile("Gone/Banks"), "*") };
          },
          {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new script for each dialog, since a script never returns to its first step. The
        // fixture's own script serves just for the X server check.
        FileDialogScript opening;
        juce::File root;
        juce::String text;
        opening.AddShown();
        // Copies the values out while the dialog is alive, for the checks after it has closed. If
        // this step never runs, root stays an empty File and the comparison with home fails.
        opening.Add("read", [&](juce::FileChooserDialogBox& box) {
            root = DialogBrowser(box).getRoot();
            text = DialogNameBox(box)->getText();
            return true;
        });
        opening.AddKey("Escape");
        opening.AddClosed();
        opening.Start();
        auto chosen = c.open();
        // The single-file calls wrap their result in an array, so a cancelled one may hold an
        // empty File; taking those out lets one check serve all the cases.
        chosen.removeAllInstancesOf(juce::File());
        ExpectScriptRan(opening);
        EXPECT_TRUE(chosen.isEmpty());
        EXPECT_EQ(root, home);
        EXPECT_EQ(text, c.nameBoxText);
    }
}

// Tests the two path functions without a dialog, so it does not use the fixture and needs no
// keyboard.
TEST(FileDialogStart, IsTheNearestFolderThatExists)
{
    TestAudio::TempFolder folder;
    const juce::File file = folder.Child("file.txt");
    ASSERT_TRUE(file.replaceWithText("x"));
    const struct
    {
        juce::File start;
        juce::File expected;
    } starts[] = {
        { folder.Get(), folder.Get() },
        { file, file },
        { folder.Child("missing"), folder.Get() },
        { folder.Child("missing/deeper/still"), folder.Get() },
        { juce::File(), juce::File() },
    };
    for (const auto& c : starts)
        EXPECT_EQ(Corvane::Common::ExistingDialogStart(c.start), c.expected) << c.start.getFullPathName();

    const struct
    {
        juce::File proposed;
        // A proposal need not exist itself; what counts is its folder. For "missing/deeper/Bank"
        // the name is kept and moved to the nearest existing folder, giving "Bank" directly in the
        // temporary one.
        juce::File expected;
    } proposals[] = {
        { folder.Child("Bank"), folder.Child("Bank") },
        { folder.Child("missing/deeper/Bank"), folder.Child("Bank") },
        { juce::File(), juce::File() },
    };
    for (const auto& c : proposals)
        EXPECT_EQ(Corvane::Common::ExistingSaveProposal(c.proposed), c.expected) << c.proposed.getFullPathName();
}
} // namespace
