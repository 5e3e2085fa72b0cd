/*
 * Exercises the multisample editor from its commands down to the document, the undo history and
 * the files behind it. Answers to dialogs are queued before the action that asks for them, and the
 * dialogs shown are recorded for checking afterwards; a question or a chooser that finds no answer
 * queued counts as cancelled. Some edits go through the editor and others straight into the
 * document. Selection and fields follow document changes through the message loop, so checks on
 * them pump first. Whether there are unsaved changes depends on the content compared with the last
 * save, so undo and redo can turn it either way.
 */
#include "CategoryComboBox.h"
#include "EditorFixture.h"
#include "KeyZonePlan.h"

using namespace EditorTest;
using WidgetTest::Pump;
using WidgetTest::PumpUntil;

namespace
{
using Editor = MultiSampleEditorComponent;

TEST_F(EditorFixture, CommandsFollowZonesSelectionAndBusy)
{
    juce::Array<juce::CommandID> ids;
    editor->getAllCommands(ids);
    // The order counts as well as the set, and the list is used again below for the busy check.
    EXPECT_EQ(ids, juce::Array<juce::CommandID>({ 27, 28, 29, 30, 31, 32, 26, 44, 47 }));

    struct Expected
    {
        int id;
        const char* name;
        const char* description;
        // A default KeyPress is invalid and stands for a command without a shortcut, which must
        // then report no default key at all.
        juce::KeyPress key;
    };
    const auto ctrl = juce::ModifierKeys::commandModifier;
    const Expected table[] = {
        { 27, "New Multisample", "Create a new multisample", juce::KeyPress('n', ctrl, 0) },
        { 28, "Open Multisample...", "Load a multisample", juce::KeyPress('o', ctrl, 0) },
        { 29, "Save Multisample...", "Save a multisample", juce::KeyPress('s', ctrl, 0) },
        { 30, "Save Multisample As...", "Save a multisample",
          juce::KeyPress('s', juce::ModifierKeys(ctrl | juce::ModifierKeys::shiftModifier), 0) },
        { 31, "Reload Selected Sample", "Relead selected samples", {} },
        { 32, "Reload All Samples", "Reload all samples for the current multisample", juce::KeyPress('r', ctrl, 0) },
        { 26, "Import Audio File(s)...", "Import audio file(s) as new key zone(s)", juce::KeyPress('i', ctrl, 0) },
        { 44, "Delete Selected Key Zone", "Delete key zone", {} },
        { 47, "Auto Map Key Zones", "Automatically map key zones based on their original keys", {} },
    };
    for (const auto& expected : table)
    {
        SCOPED_TRACE(expected.id);
        // The info starts with nothing but its id; getCommandInfo() has to fill in the rest.
        juce::ApplicationCommandInfo info(expected.id);
        editor->getCommandInfo(expected.id, info);
        EXPECT_EQ(info.shortName, expected.name);
        EXPECT_EQ(info.description, expected.description);
        EXPECT_EQ(info.categoryName, "Editing");
        if (expected.key.isValid())
            EXPECT_EQ(info.defaultKeypresses, juce::Array<juce::KeyPress>({ expected.key }));
        else
            EXPECT_TRUE(info.defaultKeypresses.isEmpty());
    }

    // No zones: only new, open and import.
    for (int id : { 26, 27, 28 })
        EXPECT_TRUE(CommandActive(id)) << id;
    for (int id : { 29, 30, 31, 32, 44, 47 })
        EXPECT_FALSE(CommandActive(id)) << id;

    const juce::File file = WriteAudio("a.wav");
    // One zone is enough for save, reload all and auto map. Reload selected and delete stay off
    // until a zone is selected too.
    AddZone(0, 0, file);
    for (int id : { 29, 30, 32, 47 })
        EXPECT_TRUE(CommandActive(id)) << id;
    EXPECT_FALSE(CommandActive(31));
    EXPECT_FALSE(CommandActive(44));
    editor->SelectZone(0);
    EXPECT_TRUE(CommandActive(31));
    EXPECT_TRUE(CommandActive(44));

    // A busy device switches off the whole list, including new and open, which need no zone. Zone
    // and selection are in place here, so busy is the one thing that can disable them.
    context.SetDeviceBusy(true);
    for (int id : ids)
        EXPECT_FALSE(CommandActive(id)) << id;
    context.SetDeviceBusy(false);

    // Starts at 1 because zone 0 was added above. At kMaxKeyZones there is no room for another
    // zone, so import goes off.
    for (int i = 1; i < MultiSample::kMaxKeyZones; ++i)
        AddZone(i, i, file);
    EXPECT_FALSE(CommandActive(26));
}

TEST_F(EditorFixture, DefaultKeysReachTheEditorThroughTheCommandManager)
{
    // The document needs a name: saving an unnamed one stops at a warning and never reaches the
    // chooser.
    Document().name = "Keys";
    const juce::File target = folder.Child("keys.tavumultisample");
    Dialogs().saveFiles.push_back(target);
    AddZone(0, 127, WriteAudio("a.wav"));
    auto* mappings = context.GetCommandManager().getKeyMappings();
    ASSERT_NE(mappings, nullptr);
    // Ctrl+S without Shift has to find 29, plain save; with Shift it belongs to 30, save as.
    EXPECT_EQ(mappings->findCommandForKeyPress(juce::KeyPress('s', juce::ModifierKeys::commandModifier, 0)), 29);
    // The false asks for a synchronous call, so the file can be checked on the next line without
    // pumping.
    context.GetCommandManager().invokeDirectly(Editor::kSaveMultisampleCommand, false);
    EXPECT_TRUE(target.existsAsFile());
}

TEST_F(EditorFixture, SavingAnUnnamedMultisampleAsksForANameInstead)
{
    AddZone(0, 127, WriteAudio("a.wav"));
    // Keyboard focus needs a component that is showing, so the editor goes on the desktop before
    // the save.
    PutOnDesktop();
    editor->SaveMultisample(false);
    // The box is closed at once by the test form; the name field then has the focus.
    EXPECT_TRUE(editor->GetNameEditor().hasKeyboardFocus(true));
    ASSERT_EQ(Dialogs().warnings.size(), 1u);
    EXPECT_EQ(Dialogs().warnings[0].title, "Multisample Name");
    EXPECT_EQ(Dialogs().warnings[0].message, "Please enter a multisample name before saving");
    // The name is checked before a file is asked for, so no chooser was opened.
    EXPECT_TRUE(Dialogs().choosers.empty());
}

TEST_F(EditorFixture, FirstSaveAsksLaterSavesDoNotAndSaveAsGivesANewUuid)
{
    AddZone(0, 127, WriteAudio("a.wav"));
    // The chooser's proposal is built from this folder and the document's name.
    context.GetUserSettings().setValue(SettingKeys::kLastUsedMultisampleFolder, folder.Get().getFullPathName());
    // The name's slash and colon are no folder and no drive.
    Document().name = "Oak/Fern: Live";
    juce::File saved;
    editor->onMultisampleSaved = [&saved](const juce::File& file) { saved = file; };
    // Chosen without an extension: the save adds it, and the document path and the callback both
    // carry the completed name, "Live Set.tavumultisample".
    const juce::File chosen = folder.Child("Live Set");
    Dialogs().saveFiles.push_back(chosen);

    editor->SaveMultisample(false);
    ASSERT_EQ(Dialogs().choosers.size(), 1u);
    EXPECT_EQ(Dialogs().choosers[0].title, "Select File Name for Multisample");
    // Slash and colon are dropped and the space stays: "Oak/Fern: Live" becomes "OakFern Live".
    EXPECT_EQ(Dialogs().choosers[0].message, folder.Child("OakFern Live").getFullPathName());
    const juce::File target = folder.Child("Live Set.tavumultisample");
    EXPECT_TRUE(target.existsAsFile());
    EXPECT_EQ(Document().GetDocumentPath(), target);
    EXPECT_EQ(saved, target);
    EXPECT_FALSE(Document().IsModified());
    const auto uuid = Document().GetUuid();

    // Gives the second save something to write. The chooser count stays at 1, as the document
    // already has a path.
    Document().author = "me";
    editor->SaveMultisample(false);
    EXPECT_EQ(Dialogs().choosers.size(), 1u);
    EXPECT_EQ(Document().GetUuid(), uuid);
    EXPECT_FALSE(Document().IsModified());

    Dialogs().saveFiles.push_back(folder.Child("Other.tavumultisample"));
    editor->SaveMultisample(true);
    EXPECT_EQ(Dialogs().choosers.size(), 2u);
    // Saving under another name makes a separate document, so it can't share the identity of the
    // first file.
    EXPECT_NE(Document().GetUuid(), uuid);
    EXPECT_TRUE(folder.Child("Other.tavumultisample").existsAsFile());

    // Cancelling the dialog saves nothing; without the bank setting nobody is told.
    context.GetUserSettings().setValue(SettingKeys::kSaveMultiSampleAddsToBank, false);
    // Cleared so that a later call of the callback would show.
    saved = juce::File();
    editor->SaveMultisample(true);
    EXPECT_EQ(saved, juce::File());
    Dialogs().saveFiles.push_back(folder.Child("Third.tavumultisample"));
    // The file is written, yet the callback stays silent: the setting governs who is told and not
    // whether the save happens.
    editor->SaveMultisample(true);
    EXPECT_TRUE(folder.Child("Third.tavumultisample").existsAsFile());
    EXPECT_EQ(saved, juce::File());
}

TEST_F(EditorFixture, LoadingSelectsTheFirstZoneAndAFailedLoadGivesANewDocument)
{
    AddZone(0, 59, WriteAudio("low.wav"));
    AddZone(60, 127, WriteAudio("high.wav"));
    Document().name = "Two";
    const juce::File path = folder.Child("two.tavumultisample");
    // SaveToFile() is called on the document itself, without the editor, and MarkSaved() then
    // records the content as saved.
    ASSERT_TRUE(Document().SaveToFile(context, path));
    Document().MarkSaved();

    editor->NewMultisample(false);
    EXPECT_EQ(Document().GetNumKeyZones(), 0);
    editor->LoadMultisampleFile(path);
    EXPECT_EQ(Document().GetNumKeyZones(), 2);
    // Loading can't be undone: the history starts empty with the loaded document.
    EXPECT_FALSE(Undo().canUndo());
    // The selection is made after the load returns, so it has to be waited for; the panes are
    // compared with zone 0 after that.
    ASSERT_TRUE(PumpUntil([&] { return editor->GetSelectedZoneIndex() == 0; }));
    EXPECT_EQ(SamplePane().GetKeyZone(), Document().GetKeyZone(0));
    EXPECT_EQ(editor->GetKeyZonePanel().GetZone(), Document().GetKeyZone(0));
    EXPECT_GT(Waveform().GetThumbnail().getTotalLength(), 0.0);
    EXPECT_EQ(context.GetUserSettings().getValue(SettingKeys::kLastUsedMultisampleFolder),
              folder.Get().getFullPathName());

    // Set before the failed load, so that the author shows that a fresh document was made and the
    // old one wasn't just emptied.
    context.GetUserSettings().setValue(SettingKeys::kDefaultAuthorName, "Default Author");
    const juce::File broken = folder.Child("broken.tavumultisample");
    ASSERT_TRUE(broken.replaceWithText("not a document"));
    // The edit makes the document modified; without it no question would come up and the queued
    // answer would be left over.
    Document().name = "Edited";
    Dialogs().answers.push_back(1); // discard the edit
    editor->OpenMultisample(broken.getFullPathName());
    ASSERT_EQ(Dialogs().questions.size(), 1u);
    EXPECT_EQ(Dialogs().questions[0].title, "Unsaved Changes");
    EXPECT_EQ(Dialogs().questions[0].message, "Any unsaved changes in Multisample will be lost. Continue?");
    ASSERT_EQ(Dialogs().warnings.size(), 1u);
    EXPECT_EQ(Dialogs().warnings[0].title, "File Error");
    EXPECT_EQ(Dialogs().warnings[0].message, "Unable to read file '" + broken.getFullPathName() + "'");
    // The failed load keeps neither the edited document nor part of the broken one: no zones, no
    // name, no history and no selection.
    EXPECT_EQ(Document().GetNumKeyZones(), 0);
    EXPECT_EQ(Document().author.get(), "Default Author");
    EXPECT_EQ(Document().name.get(), "");
    EXPECT_FALSE(Undo().canUndo());
    EXPECT_EQ(editor->GetSelectedZoneIndex(), -1);
}

TEST_F(EditorFixture, UnsavedChangesAreKeptWhenTheUserCancels)
{
    Document().name = "Mine";
    ASSERT_TRUE(Document().IsModified());
    editor->NewMultisample(true); // no answer scripted: Cancel
    EXPECT_EQ(Document().name.get(), "Mine");
    // The answer 1 continues and gives up the edit. The document that results is unmodified, so
    // the third call asks nothing and the count stays at 2.
    Dialogs().answers.push_back(1);
    editor->NewMultisample(true);
    EXPECT_EQ(Document().name.get(), "");
    EXPECT_EQ(Dialogs().questions.size(), 2u);
    // Nothing to lose: no question.
    editor->NewMultisample(true);
    EXPECT_EQ(Dialogs().questions.size(), 2u);
}

// An edit undone back to the content as it was saved leaves nothing to lose.
TEST_F(EditorFixture, UndoingBackToTheSavedContentLeavesNothingUnsaved)
{
    const juce::File audio = WriteAudio("a.wav");
    AddZone(10, 20, audio);
    AddZone(30, 40, audio);
    Document().name = "Two";
    const juce::File path = folder.Child("two.tavumultisample");
    ASSERT_TRUE(Document().SaveToFile(context, path));
    // Loading gives a clean start: an unmodified document whose later edits are the ones undo
    // takes back.
    editor->LoadMultisampleFile(path);
    ASSERT_FALSE(Document().IsModified());

    // The return value is the number of zones mapped, here both.
    ASSERT_EQ(editor->AutoMapKeyZones(), 2);
    EXPECT_TRUE(Document().IsModified());
    Undo().undo();
    EXPECT_FALSE(Document().IsModified());
    // Redo brings the edit back and the document counts as modified again, so the state follows
    // the content and isn't just cleared by an undo.
    Undo().redo();
    EXPECT_TRUE(Document().IsModified());
    Undo().undo();
    editor->NewMultisample(true);
    EXPECT_TRUE(Dialogs().questions.empty());

    // A replaced sample's offsets undo, its file does not: the document is not as saved.
    editor->LoadMultisampleFile(path);
    // Starts a new transaction, so that the undo below takes back what follows and nothing
    // earlier.
    Undo().beginNewTransaction();
    Sample& sample = Document().GetKeyZone(0)->GetSample();
    sample.SetFilePath(WriteAudio("shorter.wav", 2000));
    ASSERT_TRUE(sample.ReloadAudioFile());
    Undo().undo();
    EXPECT_TRUE(Document().IsModified());
    editor->NewMultisample(true); // no answer scripted: Cancel
    ASSERT_EQ(Dialogs().questions.size(), 1u);
    EXPECT_EQ(Dialogs().questions[0].title, "Unsaved Changes");
}

// An undo past a save leaves the file behind the editor: new, open and quit ask first.
TEST_F(EditorFixture, AnUndoPastTheSaveLeavesUnsavedChanges)
{
    KeyZone::Ptr zone = AddZone(0, 127, WriteAudio("a.wav"));
    // This 60 goes into the file. The undo further down returns to it after 70 has been saved.
    zone->tuneTenthsOfCents = 60;
    Document().name = "Tuned";
    const juce::File path = folder.Child("tuned.tavumultisample");
    ASSERT_TRUE(Document().SaveToFile(context, path));
    editor->LoadMultisampleFile(path);
    ASSERT_FALSE(Document().IsModified());

    // Keeps the change to 70 in a transaction of its own, so one undo takes back exactly that.
    Undo().beginNewTransaction();
    Document().GetKeyZone(0)->tuneTenthsOfCents = 70;
    // The document was loaded from a path, so this save writes 70 there without a chooser.
    editor->SaveMultisample(false);
    ASSERT_FALSE(Document().IsModified());
    ASSERT_TRUE(Undo().undo());
    EXPECT_EQ(Document().GetKeyZone(0)->tuneTenthsOfCents.get(), 60);
    // The editor holds 60 and the file 70. A flag cleared by the save and left alone by undo would
    // miss this.
    EXPECT_TRUE(Document().IsModified());
    editor->NewMultisample(true); // no answer scripted: Cancel
    ASSERT_EQ(Dialogs().questions.size(), 1u);
    EXPECT_EQ(Dialogs().questions[0].title, "Unsaved Changes");
    EXPECT_EQ(Document().GetKeyZone(0)->tuneTenthsOfCents.get(), 60);
    // Opening asks just as new does, and with no answer queued it is cancelled too: the count goes
    // to 2 and the 60 stays.
    editor->OpenMultisample(path.getFullPathName());
    EXPECT_EQ(Dialogs().questions.size(), 2u);
    EXPECT_EQ(Document().GetKeyZone(0)->tuneTenthsOfCents.get(), 60);

    // Redone back to the content as saved: nothing to lose.
    ASSERT_TRUE(Undo().redo());
    EXPECT_FALSE(Document().IsModified());
    editor->NewMultisample(true);
    EXPECT_EQ(Dialogs().questions.size(), 2u);
    EXPECT_EQ(Document().GetNumKeyZones(), 0);
}

TEST_F(EditorFixture, OnlyOneDocumentFileIsTakenByDrop)
{
    struct Case
    {
        juce::StringArray files;
        bool interested;
    };
    // The extension is compared without regard to case. Two files are refused even though each
    // alone would be taken, and a file named "tavumultisample" has no extension, as there is no
    // dot.
    const Case cases[] = {
        { { "/tmp/a.tavumultisample" }, true },
        { { "/tmp/UPPER.TAVUMULTISAMPLE" }, true },
        { { "/tmp/a.tavumultisample", "/tmp/b.tavumultisample" }, false },
        { { "/tmp/a.wav" }, false },
        { { "/tmp/tavumultisample" }, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(editor->isInterestedInFileDrag(c.files), c.interested) << c.files.joinIntoString(",");
}

TEST_F(EditorFixture, MetadataFieldsEditTheDocumentUndoably)
{
    auto& name = editor->GetNameEditor();
    // Opens the label's inline text editor, so that typing can be left unfinished as a user would
    // leave it.
    name.showEditor();
    ASSERT_NE(name.getCurrentTextEditor(), nullptr);
    // The false suppresses the change notification, so the text waits in the field until it is
    // committed.
    name.getCurrentTextEditor()->setText("Grand", false);
    // A save or open first closes the field and keeps what was typed.
    editor->CommitPendingEdits();
    EXPECT_EQ(name.getCurrentTextEditor(), nullptr);
    EXPECT_EQ(Document().name.get(), "Grand");
    EXPECT_EQ(Undo().getUndoDescription(), "Change Name");
    Undo().undo();
    EXPECT_EQ(Document().name.get(), "");
    EXPECT_EQ(name.getText(), "");

    // The other direction: a change made in the document reaches the chooser after the message
    // loop has run.
    Document().category = "Pad";
    Pump();
    EXPECT_EQ(editor->GetCategoryChooser().getText(), "Pad");
}

TEST_F(EditorFixture, DeletingAZoneAndUndoingItPutsItBackLast)
{
    const juce::File file = WriteAudio("a.wav");
    // These references keep the zones alive after deletion, so the same object can be looked up by
    // pointer before and after the undo.
    auto first = AddZone(0, 40, file);
    auto second = AddZone(41, 80, file);
    auto third = AddZone(81, 127, file);
    editor->SelectZone(0);
    editor->DoDeleteKeyZone();
    EXPECT_EQ(Undo().getUndoDescription(), "Delete Key Zone");
    EXPECT_EQ(Document().GetNumKeyZones(), 2);
    EXPECT_EQ(Document().IndexOfKeyZone(first.get()), -1);
    // The selection and the sample pane let go of the deleted zone through the message loop.
    Pump();
    EXPECT_EQ(editor->GetSelectedZoneIndex(), -1);
    EXPECT_EQ(SamplePane().GetKeyZone(), nullptr);

    Undo().undo();
    // The zone comes back at the end and not at its old index 0: the second is now 0, the third 1
    // and the first 2. The selection moves with it.
    EXPECT_EQ(Document().IndexOfKeyZone(first.get()), 2);
    ASSERT_TRUE(PumpUntil([&] { return editor->GetSelectedZoneIndex() == 2; }));
    EXPECT_EQ(editor->GetSelectedZone(), first);

    // Redo has to find the zone where it is now, at index 2. Removing index 0 again would take the
    // second zone instead.
    Undo().redo();
    EXPECT_EQ(Document().IndexOfKeyZone(first.get()), -1);
    EXPECT_EQ(Document().IndexOfKeyZone(second.get()), 0);
    EXPECT_EQ(Document().IndexOfKeyZone(third.get()), 1);
}

TEST_F(EditorFixture, ReloadingReportsEachOutcome)
{
    const juce::File a = WriteAudio("a.wav");
    const juce::File b = WriteAudio("b.wav");
    AddZone(0, 59, a);
    AddZone(60, 127, b);
    editor->ReloadAllSamples();
    ASSERT_EQ(Dialogs().warnings.size(), 1u);
    EXPECT_EQ(Dialogs().warnings[0].title, "Sample Reloaded");
    EXPECT_EQ(Dialogs().warnings[0].message, "Reloaded 2 samples");

    // Reloading one sample names its file in the message, whereas reloading all gives a count.
    editor->SelectZone(1);
    editor->ReloadSelectedSample();
    EXPECT_EQ(Dialogs().warnings.back().message, "Reloaded sample from  'b.wav'");

    // The second zone's file is removed, so the reload gets through the first zone before it
    // fails. The error message gives the full path.
    ASSERT_TRUE(b.deleteFile());
    editor->ReloadAllSamples();
    EXPECT_EQ(Dialogs().warnings.back().title, "File Error");
    EXPECT_EQ(Dialogs().warnings.back().message, "Unable to reload sample from '" + b.getFullPathName() + "'");
    // The zone before the failure kept its reloaded audio; the failed one has none.
    EXPECT_NE(Document().GetKeyZone(0)->GetSample().GetAudioData(), nullptr);
    EXPECT_EQ(Document().GetKeyZone(1)->GetSample().GetAudioData(), nullptr);
}

TEST_F(EditorFixture, ImportByTheMenuMakesZonesAndSelectsTheFirst)
{
    // The original key is read from the file name: "C3" gives 48, as checked below. The files are
    // queued first, since the command opens its chooser at once.
    Dialogs().fileLists.push_back({ WriteAudio("Piano C3.wav"), WriteAudio("Piano C5.wav") });
    context.GetCommandManager().invokeDirectly(Editor::kImportAudioFilesCommand, false);
    ASSERT_EQ(Document().GetNumKeyZones(), 2);
    EXPECT_EQ(Undo().getUndoDescription(), "Add Key Zone");
    ASSERT_TRUE(PumpUntil([&] { return editor->GetSelectedZoneIndex() == 0; }));
    EXPECT_EQ(Document().GetKeyZone(0)->originalKey.get(), 48);
    // The outer zones reach the ends of the key range: the first starts at 0 and the last ends at
    // 127, so no key outside the two originals is left silent.
    EXPECT_EQ(Document().GetKeyZone(0)->bottomKey.get(), 0);
    EXPECT_EQ(Document().GetKeyZone(1)->topKey.get(), 127);
    // Save becomes available once there are zones.
    EXPECT_TRUE(CommandActive(Editor::kSaveMultisampleCommand));
}

TEST_F(EditorFixture, LayoutFollowsTheEditorSize)
{
    editor->setBounds(0, 0, 1300, 760);
    const auto keyboardBounds = Keyboard().getBounds();
    // The keyboard starts at 760 - 5 - 122 + 2 = 635 and ends at 755, 5 above the bottom edge. Its
    // width is 1300 less 5 on both sides.
    EXPECT_EQ(keyboardBounds, juce::Rectangle<int>(5, 760 - 5 - 122 + 2, 1290, 120));
    EXPECT_EQ(editor->GetKeyZonePanel().getBounds(), juce::Rectangle<int>(20, 91, 1260, 85));
    // The pane takes the height that is left: from 192 to 628, which is 5 above 633, where the
    // keyboard's area of 122 begins. It grows with the editor, while the panel above has a height
    // of 85.
    EXPECT_EQ(SamplePane().getBounds(), juce::Rectangle<int>(20, 192, 1260, 633 - 5 - 192));
    EXPECT_EQ(editor->GetNameEditor().getBounds(), juce::Rectangle<int>(75, 35, 180, 20));
    EXPECT_EQ(editor->GetNotesEditor().getBounds().getHeight(), 40);
    // A tiny editor lays out without negative sizes.
    editor->setBounds(0, 0, 4, 4);
    for (auto* child : editor->getChildren())
        EXPECT_GE(child->getWidth(), 0);
}
} // namespace
