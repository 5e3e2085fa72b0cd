// The bank editor's documents: saving and opening a .tavubank, importing audio files as
// multisamples, and consolidating a bank into one folder.
#include "BankConsolidation.h"
#include "BankDocument.h"
#include "BankEditorFixture.h"
#include "FifoInPlace.h"
#include "Products/Common/Applications/Source/SampleData.pb.h"

#include <functional>

namespace BankTest
{
namespace
{
using Editor = BankEditorComponent;

// Reads the paths from the file itself rather than from the editor's list, so a test sees the form
// that was written, relative parts included. A failed read is reported by EXPECT_EQ, which does
// not stop the test.
juce::StringArray StoredPaths(ApplicationContext& context, const juce::File& bankFile)
{
    TavuTessary::MultiSampleBank bank;
    EXPECT_EQ(ReadBankDocument(context, bankFile, bank), BankReadResult::kRead);
    juce::StringArray paths;
    // The message holds UTF-8 bytes. The plain const char* constructor of juce::String is meant
    // for ASCII only, so a path with other letters needs fromUTF8.
    for (const std::string& path : bank.multisample_file_path())
        paths.add(juce::String::fromUTF8(path.c_str()));
    return paths;
}

// Takes in files and folders directly inside the folder, not what lies deeper; tests that check a
// subfolder call it again on that subfolder.
juce::StringArray FileNames(const juce::File& folder)
{
    juce::StringArray names;
    for (const juce::File& file : folder.findChildFiles(juce::File::findFilesAndDirectories, false))
        names.add(file.getFileName());
    // The directory search promises no order, so the names are sorted before comparing. The sort
    // is case-sensitive and goes by character: a space comes before a dot, so "Kick
    // 2.tavumultisample" stands ahead of "Kick.tavumultisample" in the expected lists.
    names.sort(false);
    return names;
}
} // namespace

// A round trip on one editor: save through the chooser, clear with NewBank, open the file again
// and compare. It ends with a second save, which has to reuse the file that was opened.
TEST_F(EditorFixture, ASavedBankOpensAgainEqual)
{
    // One document lies below the bank's folder and one beside it, so the stored paths cover both
    // a plain relative path and one that climbs with "..".
    const juce::File inside = WriteDocument("Alpha", 2, "Banks/Multisamples");
    const juce::File outside = WriteDocument("Beta", 1, "Elsewhere");
    Add({inside, outside});
    editor->GetMetaData().SetTexts({"My Bank", "Ann", "Line one\nline two"});

    // A new bank asks for its name first, then for the file.
    const juce::File bankFile = folder.Child("Banks/My Bank.tavubank");
    Dialogs().saveFiles = {bankFile};
    // The false asks for a synchronous call: the save and its scripted dialog are over when this
    // returns, which the checks right below depend on.
    ASSERT_TRUE(context.GetCommandManager().invokeDirectly(Editor::kSaveBankCommand, false));
    ASSERT_EQ(Dialogs().choosers.size(), 1u);
    EXPECT_EQ(Dialogs().choosers[0].title, "Select File Name for Bank");
    EXPECT_TRUE(bankFile.existsAsFile());
    EXPECT_FALSE(editor->IsBankModified());
    // Relative to the bank's folder, with "/".
    EXPECT_EQ(StoredPaths(context, bankFile),
              juce::StringArray({"Multisamples/Alpha.tavumultisample", "../Elsewhere/Beta.tavumultisample"}));
    EXPECT_EQ(context.GetUserSettings().getValue(BankSettings::kLastUsedBankFolder),
              bankFile.getParentDirectory().getFullPathName());

    // The bank was just saved, so there are no changes to ask about here. Emptying the list and
    // texts first makes sure that what is compared after the reopening came from the file.
    editor->NewBank();
    EXPECT_EQ(List().GetNumMultiSamples(), 0);
    EXPECT_EQ(editor->GetBankTexts().name, "");
    EXPECT_FALSE(editor->GetUndoManager().canUndo());

    editor->OpenBank(bankFile);
    WidgetTest::Pump();
    EXPECT_EQ(Names(), juce::StringArray({"Alpha", "Beta"}));
    EXPECT_EQ(editor->GetBankTexts().name, "My Bank");
    EXPECT_EQ(editor->GetBankTexts().author, "Ann");
    EXPECT_EQ(editor->GetBankTexts().notes, "Line one\nline two");
    // The stored "Multisamples/Alpha.tavumultisample" has been resolved against the bank's folder,
    // back to the absolute path it was added with.
    EXPECT_EQ(List().GetMultiSample(0)->GetDocumentPath(), inside);
    EXPECT_EQ(List().GetMultiSample(0)->GetNumKeyZones(), 2);
    EXPECT_FALSE(editor->IsBankModified());
    // Opening is no undoable edit; otherwise an undo could step from the opened bank back into the
    // one before it.
    EXPECT_FALSE(editor->GetUndoManager().canUndo());
    EXPECT_TRUE(Dialogs().warnings.empty());

    // "Save Bank..." on an opened bank writes at once, even with the name emptied.
    editor->GetMetaData().SetTexts({"", "Ann", ""});
    editor->SaveBank(false);
    // Still the one chooser of the first save: the opened bank already has its file.
    EXPECT_EQ(Dialogs().choosers.size(), 1u);
    EXPECT_FALSE(editor->IsBankModified());
}

// The dialog asked about the name as typed; the name with the extension added is another
// file, and replacing it is asked about once more.
TEST_F(EditorFixture, ABareNameThatNamesAnotherSavedBankAsksBeforeReplacingIt)
{
    const juce::File existing = folder.Child("Audit Bank.tavubank");
    // The scripted answer 1 is the box's first button, "Overwrite", and 0 is "Cancel". Cancel runs
    // first because it leaves the bank without a file, so the second round starts from the same
    // state as the first.
    const struct
    {
        int answer;
        bool replaced;
    } cases[] = {{0, false}, {1, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.answer);
        // Written anew in each round, so that a change of this text shows that the save replaced
        // the file.
        ASSERT_TRUE(existing.replaceWithText("another bank"));
        Dialogs().twoButtonQuestions.clear();
        editor->GetMetaData().SetTexts({"Audit Bank", "", ""});
        Dialogs().saveFiles = {folder.Child("Audit Bank")};
        Dialogs().answers = {c.answer};
        editor->SaveBank(true);

        ASSERT_EQ(Dialogs().twoButtonQuestions.size(), 1u);
        const auto& box = Dialogs().twoButtonQuestions[0];
        EXPECT_EQ(box.icon, UserDialogs::Icon::warning);
        EXPECT_EQ(box.title, "File already exists");
        EXPECT_EQ(box.message, "There's already a file called: " + existing.getFullPathName()
                                   + "\n\nAre you sure you want to overwrite it?");
        EXPECT_EQ(box.button, "Overwrite|Cancel");
        // For answer 0 the old text is still there, so the comparison gives false; for answer 1
        // the bank document has replaced it and the comparison gives true.
        EXPECT_EQ(existing.loadFileAsString() != "another bank", c.replaced);
        // Only an accepted save may make the file the bank's own. After a refusal the editor must
        // not point at a file it did not write, or the next plain save would replace it unasked.
        EXPECT_EQ(List().GetBankFile() == existing, c.replaced);
        EXPECT_FALSE(folder.Child("Audit Bank").exists());
    }
}

// The name is checked before any file is asked for, hence the empty chooser list. This holds for a
// bank without a file; one that was opened from a file is saved even with an empty name.
TEST_F(EditorFixture, SavingANewBankWithoutANameAsksForTheName)
{
    editor->SaveBank(false);
    ASSERT_EQ(Dialogs().warnings.size(), 1u);
    EXPECT_EQ(Dialogs().warnings[0].title, "Bank Name");
    EXPECT_EQ(Dialogs().warnings[0].message, "Please enter a bank name before saving");
    EXPECT_TRUE(Dialogs().choosers.empty());
}

TEST_F(EditorFixture, ABankThatCannotBeWrittenStaysModifiedAndTheOldFileStays)
{
    Add({WriteDocument("Alpha")});
    const juce::File bankFile = folder.Child("Bank.tavubank");
    editor->GetMetaData().SetTexts({"Bank", "", ""});
    ASSERT_TRUE(editor->WriteBankFile(bankFile));
    // The bytes of the good file are kept here, to be compared one for one after the failed write.
    const juce::MemoryBlock before = [&] {
        juce::MemoryBlock block;
        bankFile.loadFileAsData(block);
        return block;
    }();

    // Only the author differs from the file. That is enough to make the bank modified, which the
    // test needs in order to see that a failed write does not clear that state.
    editor->GetMetaData().SetTexts({"Bank", "Changed", ""});
    ASSERT_TRUE(editor->IsBankModified());
    // The new content goes to "Bank.tavubank.tmp" first. As a link to /dev/full it can be opened,
    // but writing to it fails as on a full disk, so the real file is not yet touched when the
    // error shows.
    ASSERT_TRUE(juce::File("/dev/full").createSymbolicLink(folder.Child("Bank.tavubank.tmp"), true));
    EXPECT_FALSE(editor->WriteBankFile(bankFile));
    ASSERT_EQ(Dialogs().warnings.size(), 1u);
    EXPECT_EQ(Dialogs().warnings[0].title, "File Error");
    EXPECT_EQ(Dialogs().warnings[0].message, "Failed to create file at\n'" + bankFile.getFullPathName() + "'");
    // Were the bank marked as saved here, the user could close or replace it without being asked
    // and lose the change.
    EXPECT_TRUE(editor->IsBankModified());
    juce::MemoryBlock after;
    bankFile.loadFileAsData(after);
    EXPECT_EQ(after, before);
}

// Three documents go three ways: Alpha loads, Beta is gone and leads to the locate question, Gamma
// exists but cannot be parsed and leads to a warning.
TEST_F(EditorFixture, OpeningABankWithMissingOrBrokenMultisamplesDropsThem)
{
    const juce::File kept = WriteDocument("Alpha");
    const juce::File moved = WriteDocument("Beta");
    const juce::File broken = WriteDocument("Gamma");
    Add({kept, moved, broken});
    editor->GetMetaData().SetTexts({"Bank", "", ""});
    const juce::File bankFile = folder.Child("Bank.tavubank");
    ASSERT_TRUE(editor->WriteBankFile(bankFile));
    ASSERT_TRUE(moved.deleteFile());
    ASSERT_TRUE(broken.replaceWithText("broken"));

    // The locate dialog for the missing one: "Skip" drops it without a note.
    Dialogs().answers = {3};
    editor->OpenBank(bankFile);
    EXPECT_EQ(Names(), juce::StringArray({"Alpha"}));
    ASSERT_EQ(Dialogs().questions.size(), 1u);
    EXPECT_EQ(Dialogs().questions[0].title, "Missing File");
    // The list now holds one multisample while the file still names three, so the bank differs
    // from its file and counts as modified.
    EXPECT_TRUE(editor->IsBankModified());
    // Only the broken document is in the note. The skipped one was the user's own decision.
    ASSERT_EQ(Dialogs().warnings.size(), 1u);
    EXPECT_EQ(Dialogs().warnings[0].title, "Some multisamples were removed:");
    EXPECT_EQ(Dialogs().warnings[0].message, "Failed to load multisample file '" + broken.getFullPathName() + "'");

    // "Cancel" gives a new bank.
    Dialogs().answers = {0};
    Dialogs().warnings.clear();
    // LoadBankFile is called directly because the bank is modified: OpenBank would first ask about
    // the unsaved changes, and that question would use up the scripted answer.
    editor->LoadBankFile(bankFile);
    EXPECT_EQ(List().GetNumMultiSamples(), 0);
    // A default juce::File means that the bank has no file. Alpha could have been loaded, yet
    // cancelling drops the whole load rather than leaving part of a bank tied to the file.
    EXPECT_EQ(List().GetBankFile(), juce::File());

    // A foreign file is told about and changes nothing.
    Add({kept});
    const juce::File foreign = folder.Child("Foreign.tavubank");
    ASSERT_TRUE(foreign.replaceWithText("foreign"));
    editor->LoadBankFile(foreign);
    // The warnings were cleared before the cancelled load, so this single title also shows that
    // cancelling gave no warning of its own.
    EXPECT_EQ(WarningTitles(), juce::StringArray({"File Error"}));
    EXPECT_EQ(List().GetNumMultiSamples(), 1);
}

// The bank is modified exactly when it differs from its file: an undo past the save leaves
// changes to lose, and a redo back to the saved bank leaves none.
TEST_F(EditorFixture, AnUndoPastTheSaveLeavesTheBankModified)
{
    Add({WriteDocument("Alpha"), WriteDocument("Beta")});
    editor->GetMetaData().SetTexts({"Bank", "Ann", ""});
    const juce::File bankFile = folder.Child("Bank.tavubank");
    ASSERT_TRUE(editor->WriteBankFile(bankFile));
    ASSERT_FALSE(editor->IsBankModified());
    const juce::File charlie = WriteDocument("Charlie");

    // One kind of edit with the name shown when a check fails. The edits capture local variables
    // by reference and run within this test only.
    struct Step
    {
        const char* name;
        std::function<void()> edit;
    };
    auto& undo = editor->GetUndoManager();
    // The steps run one after another on the same bank. Each ends with a redo back to the saved
    // state, so the next begins unmodified: "add" goes from two multisamples to three, "delete"
    // from three to two, and "texts" leaves the list alone.
    const Step steps[] = {
        {"add", [&] { Add({charlie}); }},
        {"delete",
         [&] {
             editor->GetListBox().selectRow(0);
             editor->DoDeleteSelectedMultiSamples();
         }},
        {"texts",
         [&] {
             // Starts a transaction of its own, so that the single undo below takes back the text
             // edit and nothing before it.
             undo.beginNewTransaction();
             editor->GetMetaData().SetTexts({"Bank", "Bo", "notes"});
         }},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        // Emptied in each round, because the counts below expect exactly one question per step.
        Dialogs().questions.clear();
        step.edit();
        ASSERT_TRUE(editor->IsBankModified());
        ASSERT_TRUE(editor->WriteBankFile(bankFile));
        ASSERT_FALSE(editor->IsBankModified());

        ASSERT_TRUE(undo.undo());
        // The undo leads away from what was written: after "add" the file has three multisamples
        // and the list two. A flag merely cleared on saving would miss this.
        EXPECT_TRUE(editor->IsBankModified());
        editor->NewBank(); // no answer scripted: Cancel
        ASSERT_EQ(Dialogs().questions.size(), 1u);
        EXPECT_EQ(Dialogs().questions[0].title, "Unsaved Changes");
        EXPECT_EQ(Dialogs().questions[0].message, "Any unsaved changes in Bank will be lost. Continue?");

        // The redo works only because the declined NewBank left both the bank and its undo history
        // in place.
        ASSERT_TRUE(undo.redo());
        EXPECT_FALSE(editor->IsBankModified());
        // Returns true without asking, as nothing would be lost; the count below is still the one
        // question from NewBank.
        EXPECT_TRUE(editor->ConfirmDiscardChanges());
        EXPECT_EQ(Dialogs().questions.size(), 1u);
    }

    // The list's order follows its sort column: sorting changes nothing of the bank.
    editor->GetListBox().getHeader().setSortColumnId(Editor::MultiSampleListModel::kNameColumn, false);
    // The table header reports a new sort column through an asynchronous update, so the messages
    // must run before the check means anything.
    WidgetTest::Pump();
    EXPECT_FALSE(editor->IsBankModified());

    // A file that is no bank leaves the bank and its changes as they were.
    undo.beginNewTransaction();
    editor->GetMetaData().SetTexts({"Bank", "Cy", ""});
    const juce::File foreign = folder.Child("Foreign.tavubank");
    ASSERT_TRUE(foreign.replaceWithText("foreign"));
    Dialogs().answers = {1}; // go on without the changes
    editor->OpenBank(foreign);
    EXPECT_EQ(WarningTitles(), juce::StringArray({"File Error"}));
    // The user agreed to lose the changes, but the file was refused, so the current bank must not
    // have been cleared before the new one was read.
    EXPECT_EQ(editor->GetBankTexts().author, "Cy");
    EXPECT_TRUE(editor->IsBankModified());
}

// A FIFO in place of the bank or of one of its multisamples would hold the reader until a
// writer came: it is told about at once, and the rest of the bank loads.
TEST_F(EditorFixture, AFifoInPlaceOfTheBankOrOfAMultisampleIsToldAtOnce)
{
    const juce::File kept = WriteDocument("Alpha");
    const juce::File piped = WriteDocument("Beta");
    Add({kept, piped});
    editor->GetMetaData().SetTexts({"Bank", "", ""});
    const juce::File bankFile = folder.Child("Bank.tavubank");
    ASSERT_TRUE(editor->WriteBankFile(bankFile));
    // Put in place only after the bank was written, so the bank lists the path as an ordinary
    // document and meets the FIFO on loading.
    Corvane::Testing::FifoInPlace pipedDocument(piped.getFullPathName().toStdString());
    ASSERT_TRUE(pipedDocument.IsMade());

    editor->LoadBankFile(bankFile);
    // Stop tells whether a reader had been waiting. False means that the load gave up on the FIFO
    // by itself.
    EXPECT_FALSE(pipedDocument.Stop()) << "the multisample's reader waited on the FIFO";
    EXPECT_EQ(Names(), juce::StringArray({"Alpha"}));
    ASSERT_EQ(Dialogs().warnings.size(), 1u);
    EXPECT_EQ(Dialogs().warnings[0].message, "Failed to load multisample file '" + piped.getFullPathName() + "'");

    Dialogs().warnings.clear();
    const juce::File pipedBank = folder.Child("Piped.tavubank");
    Corvane::Testing::FifoInPlace pipedBankFile(pipedBank.getFullPathName().toStdString());
    ASSERT_TRUE(pipedBankFile.IsMade());
    editor->LoadBankFile(pipedBank);
    EXPECT_FALSE(pipedBankFile.Stop()) << "the bank's reader waited on the FIFO";
    EXPECT_EQ(WarningTitles(), juce::StringArray({"File Error"}));
    // The refused bank file leaves the bank loaded before it as it was.
    EXPECT_EQ(Names(), juce::StringArray({"Alpha"}));
}

// Four files are chosen and three become documents; the unreadable one is named in the report and
// leaves nothing in the target folder.
TEST_F(EditorFixture, ImportedAudioFilesBecomeOneMultisampleEachInANewFolder)
{
    const juce::File source = folder.Child("Drums");
    // Makes "Drums" as well, which the audio files below need. The existing "Multisamples" folder
    // is what pushes the import on to "Multisamples 2".
    folder.Child("Drums/Multisamples").createDirectory();
    TestAudio::AudioShape audio;
    ASSERT_TRUE(TestAudio::WriteAudioFile(source.getChildFile("Kick.wav"), audio));
    // Another file of the same name: its document must not replace the first one's.
    ASSERT_TRUE(TestAudio::WriteAudioFile(source.getChildFile("Kick.aif"), audio));
    // Set after both Kick files were written, so only Snare carries a root key in its metadata.
    audio.metadata = TestAudio::UnityNote(36);
    ASSERT_TRUE(TestAudio::WriteAudioFile(source.getChildFile("Snare.wav"), audio));
    ASSERT_TRUE(source.getChildFile("Broken.wav").replaceWithText("no audio"));
    Dialogs().fileLists = {{source.getChildFile("Kick.wav"), source.getChildFile("Kick.aif"),
                            source.getChildFile("Snare.wav"), source.getChildFile("Broken.wav")}};
    context.GetUserSettings().setValue(SettingKeys::kDefaultAuthorName, "Ann");

    ASSERT_TRUE(context.GetCommandManager().invokeDirectly(Editor::kImportAudioFilesCommand, false));
    const juce::File target = source.getChildFile("Multisamples 2");
    EXPECT_EQ(FileNames(target),
              juce::StringArray({"Kick 2.tavumultisample", "Kick.tavumultisample", "Snare.tavumultisample"}));
    EXPECT_EQ(List().GetNumMultiSamples(), 3);
    // The whole import is named as one undo step, rather than by the last file added.
    EXPECT_EQ(editor->GetUndoManager().getUndoDescription(), "Add Multisamples");
    // The folder remembered is the one the audio came from, not the new one the documents went to.
    EXPECT_EQ(context.GetUserSettings().getValue(SettingKeys::kLastUsedWaveFileFolder), source.getFullPathName());
    for (const MultiSample* multiSample : List().GetMultiSamples())
    {
        EXPECT_EQ(multiSample->author.get(), "Ann");
        ASSERT_EQ(multiSample->GetNumKeyZones(), 1);
        const KeyZone& zone = *multiSample->GetKeyZone(0);
        EXPECT_EQ(zone.bottomKey.get(), 0);
        EXPECT_EQ(zone.topKey.get(), 127);
        // Snare takes key 36 from its file; the Kicks carry none and fall back to 60. Either way
        // the one zone spans all MIDI keys, 0 to 127.
        EXPECT_EQ(zone.originalKey.get(), multiSample->name.get() == "Snare" ? 36 : 60);
    }

    ASSERT_EQ(Dialogs().warnings.size(), 1u);
    EXPECT_EQ(Dialogs().warnings[0].title, "Import Multisamples");
    EXPECT_EQ(Dialogs().warnings[0].message,
              "Created and imported 3 new multisamples:\n'Kick.tavumultisample',\n'Kick 2.tavumultisample',\n"
              "'Snare.tavumultisample'\nin folder: '"
                  + target.getFullPathName() + "'\n\nSkipped 1 invalid audio files:\n'Broken.wav'");
}

TEST_F(EditorFixture, ImportingOnlyUnreadableFilesReportsThemAlone)
{
    ASSERT_TRUE(folder.Child("Bad.wav").replaceWithText("no audio"));
    Dialogs().fileLists = {{folder.Child("Bad.wav")}};
    editor->ImportAudioFilesAsMultiSamples();
    ASSERT_EQ(Dialogs().warnings.size(), 1u);
    // The part about created files is left out when there are none. The leading line break belongs
    // to the part about skipped files, which otherwise follows that text.
    EXPECT_EQ(Dialogs().warnings[0].message, "\nSkipped 1 invalid audio files:\n'Bad.wav'");
    EXPECT_EQ(List().GetNumMultiSamples(), 0);
}

// Sets up name clashes at each level a consolidation writes to: the bank folder, the documents and
// the audio files. The bank has no file yet, so the tests can tell from GetBankFile whether a
// consolidation went through.
struct ConsolidationFixture : EditorFixture
{
    ConsolidationFixture()
    {
        // Two documents of one name from two folders, and two zones of one document whose
        // audio files share a name.
        first = WriteDocument("Keys", 2, "One");
        second = WriteDocument("Keys", 1, "Two");
        Add({first});
        Add({second});
        // Has to be the document with two zones, since zone 1 is used below; the second document
        // has only one.
        MultiSample& keys = *List().GetMultiSample(0);
        sharedName = folder.Child("Three/Keys-audio0.wav");
        sharedName.getParentDirectory().createDirectory();
        // The audio is copied to the new place before the zone is pointed at it, so the zone
        // refers to an existing file. Both zones now use files called "Keys-audio0.wav", in
        // different folders.
        EXPECT_TRUE(keys.GetKeyZone(1)->GetSample().GetFilePath().copyFileTo(sharedName));
        keys.GetKeyZone(1)->GetSample().SetFilePath(sharedName);
        // The outer spaces and the "?" are there to be cleaned away: the folder and the bank file
        // are expected as "My Bank".
        editor->GetMetaData().SetTexts({" My Bank? ", "Ann", ""});
        chosen = folder.Child("Target");
        // Takes the cleaned name in advance, so the consolidation has to use "My Bank 2".
        chosen.getChildFile("My Bank").createDirectory();
    }

    // A consolidation that fails on the audio file tells so and puts every path back.
    void ExpectConsolidationStopsAt(const juce::File& audio)
    {
        // Taken before the start, because a consolidation points the open multisamples at their
        // copies as part of its work.
        const std::vector<juce::File> before = DocumentAndAudioPaths();
        Dialogs().folders = {chosen};
        editor->ConsolidateBank();
        // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
        ASSERT_EQ(Dialogs().warnings.size(), 1u);
        EXPECT_EQ(Dialogs().warnings[0].title, "File Error");
        // Only the beginning is compared: the source is known here, while the destination depends
        // on names the consolidation picks.
        EXPECT_TRUE(Dialogs().warnings[0].message.startsWith("Unable to copy sample from\n'" + audio.getFullPathName()
                                                             + "'\nto\n'"));
        EXPECT_EQ(DocumentAndAudioPaths(), before);
        EXPECT_EQ(List().GetBankFile(), juce::File());
    }

    // Lists each document followed by the audio of its zones, in list order. Comparing two such
    // lists therefore also catches a path that was put back on the wrong zone.
    std::vector<juce::File> DocumentAndAudioPaths()
    {
        std::vector<juce::File> paths;
        for (const MultiSample* multiSample : List().GetMultiSamples())
        {
            paths.push_back(multiSample->GetDocumentPath());
            for (const KeyZone* zone : multiSample->GetKeyZones())
                paths.push_back(zone->GetSample().GetFilePath());
        }
        return paths;
    }

    // The two source documents, the second audio file named like the first zone's, and the folder
    // that the scripted folder dialog returns.
    juce::File first, second, sharedName, chosen;
};

TEST_F(ConsolidationFixture, ConsolidationCopiesDocumentsAndAudioIntoOneNewFolder)
{
    Dialogs().folders = {chosen};
    ASSERT_TRUE(context.GetCommandManager().invokeDirectly(Editor::kConsolidateBankCommand, false));

    const juce::File bankFolder = chosen.getChildFile("My Bank 2");
    const juce::File multiSamples = bankFolder.getChildFile("Multisamples");
    // The folder name gets the " 2", the bank file does not: inside the new folder nothing clashes
    // with it.
    EXPECT_EQ(FileNames(bankFolder), juce::StringArray({"Multisamples", "My Bank.tavubank"}));
    EXPECT_EQ(FileNames(multiSamples),
              juce::StringArray({"Keys", "Keys 2", "Keys 2.tavumultisample", "Keys.tavumultisample"}));
    // The clash is settled within each multisample's own audio folder. The first document's two
    // zones meet here and one becomes "Keys-audio0 2.wav"; the second document's audio has a
    // folder to itself and keeps its name.
    EXPECT_EQ(FileNames(multiSamples.getChildFile("Keys")),
              juce::StringArray({"Keys-audio0 2.wav", "Keys-audio0.wav"}));
    EXPECT_EQ(FileNames(multiSamples.getChildFile("Keys 2")), juce::StringArray({"Keys-audio0.wav"}));

    ASSERT_EQ(Dialogs().warnings.size(), 1u);
    EXPECT_EQ(Dialogs().warnings[0].title, "Consolidate Complete");
    // Three samples: two zones of the first document and one of the second.
    EXPECT_EQ(Dialogs().warnings[0].message, "Copied 2 multisamples.\nCopied 3 samples.\n\nWrote new bank file in:\n'"
                                                 + bankFolder.getFullPathName() + "'");

    // The editor works on the copies; the bank lists them.
    EXPECT_EQ(List().GetBankFile(), bankFolder.getChildFile("My Bank.tavubank"));
    for (const MultiSample* multiSample : List().GetMultiSamples())
    {
        EXPECT_TRUE(multiSample->GetDocumentPath().isAChildOf(multiSamples));
        for (const KeyZone* zone : multiSample->GetKeyZones())
        {
            EXPECT_TRUE(zone->GetSample().GetFilePath().isAChildOf(multiSamples));
            EXPECT_TRUE(zone->GetSample().GetFilePath().existsAsFile());
        }
    }
    EXPECT_EQ(StoredPaths(context, List().GetBankFile()),
              juce::StringArray({"Multisamples/Keys.tavumultisample", "Multisamples/Keys 2.tavumultisample"}));
    // The copied documents open with their audio beside them.
    juce::StringArray searchFolders;
    MultiSample reread(documentUndo);
    ASSERT_TRUE(MultiSample::LoadFromFile(context, reread, multiSamples.getChildFile("Keys.tavumultisample"),
                                          searchFolders, false, nullptr, nullptr));
    // Reading the copy from disk shows that the renamed audio path was written into the document,
    // not just set on the open multisample.
    EXPECT_EQ(reread.GetKeyZone(1)->GetSample().GetFilePath(), multiSamples.getChildFile("Keys/Keys-audio0 2.wav"));
    // No question means that the audio was found without asking the user to locate it.
    EXPECT_TRUE(Dialogs().questions.empty());

    // The sources stay where they were; "Save Bank..." now writes the new document.
    EXPECT_TRUE(first.existsAsFile());
    editor->SaveBank(false);
    // The one chooser counted is the consolidation's folder dialog. The save adds none, because
    // the bank now has a file.
    EXPECT_TRUE(Dialogs().choosers.size() == 1u);
}

TEST_F(ConsolidationFixture, AMissingAudioFileStopsItAndPutsEveryPathBack)
{
    // A file of the second multisample, so that the paths of the one ahead of it in the list are
    // covered by the check as well.
    const juce::File missing = List().GetMultiSample(1)->GetKeyZone(0)->GetSample().GetFilePath();
    ASSERT_TRUE(missing.deleteFile());
    ExpectConsolidationStopsAt(missing);
}

// A FIFO in place of an audio file would hold the copy until a writer came.
TEST_F(ConsolidationFixture, AFifoInPlaceOfAnAudioFileStopsItAtOnce)
{
    // The path is read first and the FIFO then put there, so the zone still refers to it as its
    // audio file.
    const juce::File piped = List().GetMultiSample(1)->GetKeyZone(0)->GetSample().GetFilePath();
    Corvane::Testing::FifoInPlace fifo(piped.getFullPathName().toStdString());
    ASSERT_TRUE(fifo.IsMade());
    ExpectConsolidationStopsAt(piped);
    EXPECT_FALSE(fifo.Stop()) << "the copy waited on the FIFO";
}

TEST_F(ConsolidationFixture, ABankDocumentThatCannotBeWrittenEndsItWithoutTheCompletionAlert)
{
    // A name that fits a folder but is too long for the bank document's file name.
    const juce::String longName = juce::String::repeatedString("n", 250);
    editor->GetMetaData().SetTexts({longName, "", ""});
    const juce::File firstDocument = List().GetMultiSample(0)->GetDocumentPath();
    Dialogs().folders = {chosen};
    editor->ConsolidateBank();
    // A single title: the error is told and "Consolidate Complete" does not follow. The name has
    // 250 characters; with the 9 of ".tavubank" it comes to 259, past the 255 bytes that common
    // Linux file systems allow.
    EXPECT_EQ(WarningTitles(), juce::StringArray({"File Error"}));
    EXPECT_TRUE(Dialogs().warnings[0].message.startsWith("Failed to create file at"));
    // The copies were made before the bank document failed, so the editor has to go back to the
    // source documents instead of staying on copies that no bank lists.
    EXPECT_EQ(List().GetMultiSample(0)->GetDocumentPath(), firstDocument);
    EXPECT_EQ(List().GetBankFile(), juce::File());
}

TEST(BankConsolidationNames, FolderAndMultisampleNames)
{
    EXPECT_EQ(BankConsolidation::MakeFolderName(" My Bank? "), "My Bank");
    // The separators are removed, not replaced, so a name with a slash gives one folder and not a
    // nested path.
    EXPECT_EQ(BankConsolidation::MakeFolderName("a/b:c"), "abc");
    EXPECT_EQ(GetNameWithoutExtension(juce::File("/x/Piano C4.wav")), "Piano C4");
    // Nothing stands before the dot, so the whole name is kept rather than giving an empty one.
    // With several dots, as below, only the part after the last is cut.
    EXPECT_EQ(GetNameWithoutExtension(juce::File("/x/.wav")), ".wav");
    EXPECT_EQ(GetNameWithoutExtension(juce::File("/x/a.b.wav")), "a.b");
}
} // namespace BankTest
