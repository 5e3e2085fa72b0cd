// The bank editor: its commands, the list with adding, removing, sorting and type-ahead,
// drag and drop, the layout and the overview's texts.
#include "BankEditorFixture.h"
#include "FormatByteSize.h"

namespace BankTest
{
namespace
{
using Editor = BankEditorComponent;

// The commands that the busy test loops over. A command added to the editor is covered by that
// loop only once it is listed here as well.
const int kTableCommands[] = {Editor::kNewBankCommand,
                              Editor::kOpenBankCommand,
                              Editor::kSaveBankCommand,
                              Editor::kSaveBankAsCommand,
                              Editor::kConsolidateBankCommand,
                              Editor::kAddMultiSamplesCommand,
                              Editor::kImportAudioFilesCommand,
                              Editor::kSaveBankForPluginCommand,
                              Editor::kEditSelectedMultiSampleCommand,
                              Editor::kRemoveSelectedMultiSamplesCommand,
                              Editor::kSendBankCommand,
                              Editor::kRemoveBankOnDeviceCommand};
} // namespace

TEST_F(EditorFixture, CommandsFollowTheBankTheSelectionAndTheBusyFlag)
{
    juce::Array<juce::CommandID> commands;
    editor->getAllCommands(commands);
    // The numbers are written out on purpose: the test pins the values of the IDs as well as their
    // order, since arrays compare element by element. Renumbering the enum or reordering
    // getAllCommands() fails here.
    EXPECT_EQ(commands, juce::Array<juce::CommandID>({34, 35, 37, 38, 36, 39, 41, 33, 42, 43, 48, 49}));

    // These seven work on an empty bank with nothing selected and no instrument. The five below
    // need multisamples, a selection or a connected device.
    for (int id : {34, 35, 37, 38, 36, 39, 41})
        EXPECT_TRUE(CommandActive(id)) << id;
    for (int id : {33, 42, 43, 48, 49})
        EXPECT_FALSE(CommandActive(id)) << id;

    Add({WriteDocument("Alpha"), WriteDocument("Beta")});
    ASSERT_EQ(List().GetNumMultiSamples(), 2);
    EXPECT_TRUE(CommandActive(Editor::kSaveBankForPluginCommand));
    // No instrument: nothing to send to or remove from.
    EXPECT_FALSE(CommandActive(Editor::kSendBankCommand));
    EXPECT_FALSE(CommandActive(Editor::kRemoveBankOnDeviceCommand));

    editor->GetListBox().selectRow(0);
    EXPECT_TRUE(CommandActive(Editor::kEditSelectedMultiSampleCommand));
    EXPECT_EQ(CommandName(Editor::kRemoveSelectedMultiSamplesCommand), "Remove Selected Multisample");
    // Selects rows 0 and 1. Editing needs exactly one selected row, while removing takes several
    // and changes its name to the plural.
    editor->GetListBox().selectRangeOfRows(0, 1);
    EXPECT_FALSE(CommandActive(Editor::kEditSelectedMultiSampleCommand));
    EXPECT_TRUE(CommandActive(Editor::kRemoveSelectedMultiSamplesCommand));
    EXPECT_EQ(CommandName(Editor::kRemoveSelectedMultiSamplesCommand), "Remove Selected Multisamples");

    // A device operation disables every command, the file ones included.
    context.SetDeviceBusy(true);
    for (int id : kTableCommands)
        EXPECT_FALSE(CommandActive(id)) << id;
    context.SetDeviceBusy(false);

    juce::ApplicationCommandInfo info(Editor::kSendBankCommand);
    editor->getCommandInfo(Editor::kSendBankCommand, info);
    ASSERT_EQ(info.defaultKeypresses.size(), 1);
    // commandModifier is the Command key on macOS and Ctrl on the other platforms.
    EXPECT_EQ(info.defaultKeypresses[0], juce::KeyPress('t', juce::ModifierKeys::commandModifier, 0));
    // An ID that is not the editor's has to be answered with false, which tells JUCE that this
    // target did not handle it.
    EXPECT_FALSE(editor->perform(juce::ApplicationCommandTarget::InvocationInfo(12345)));
}

TEST_F(EditorFixture, AddingSkipsFilesOfTheBankInOneUndoStep)
{
    const juce::File a = WriteDocument("Alpha");
    Add({a});
    EXPECT_TRUE(Dialogs().warnings.empty());
    // Drops the step that added Alpha, so the history below holds nothing but the second request.
    editor->GetUndoManager().clearUndoHistory();

    // Alpha is already in the bank and is passed over without a warning. The other two are
    // requested as Charlie, Beta and still land in sorted order.
    Add({WriteDocument("Charlie"), a, WriteDocument("Beta")});
    EXPECT_EQ(Names(), juce::StringArray({"Alpha", "Beta", "Charlie"}));
    EXPECT_TRUE(editor->IsBankModified());
    EXPECT_EQ(editor->GetUndoManager().getUndoDescription(), "Add Multisamples");

    // One undo takes out both new multisamples, so the whole request is a single transaction.
    ASSERT_TRUE(editor->GetUndoManager().undo());
    EXPECT_EQ(Names(), juce::StringArray({"Alpha"}));
    ASSERT_TRUE(editor->GetUndoManager().redo());
    EXPECT_EQ(Names(), juce::StringArray({"Alpha", "Beta", "Charlie"}));

    // An unreadable document is told about; the others of the request go on.
    const juce::File broken = folder.Child("Broken.tavumultisample");
    ASSERT_TRUE(broken.replaceWithText("no document"));
    Add({broken, WriteDocument("Delta")});
    ASSERT_EQ(Dialogs().warnings.size(), 1u);
    EXPECT_EQ(Dialogs().warnings[0].title, "File Error");
    EXPECT_EQ(Dialogs().warnings[0].message, "Unable to read file '" + broken.getFullPathName() + "'");
    // Three were there and Delta makes four; the broken file adds no entry.
    EXPECT_EQ(List().GetNumMultiSamples(), 4);
    // Singular although two files were requested: the text counts what was added, not what was
    // asked for.
    EXPECT_EQ(editor->GetUndoManager().getUndoDescription(), "Add Multisample");
}

TEST_F(EditorFixture, ADuplicateUuidIsSkippedOrGivenANewUuid)
{
    const juce::File original = WriteDocument("Alpha");
    const juce::File copy = folder.Child("Copy.tavumultisample");
    // A byte copy carries the same UUID under another path, which is the case that raises the
    // question. The same path again, as in the test above, is skipped silently.
    ASSERT_TRUE(original.copyFileTo(copy));

    // In one request, against the files earlier in it.
    Dialogs().answers = {Editor::kSkipDuplicate};
    Add({original, copy});
    ASSERT_EQ(Dialogs().questions.size(), 1u);
    EXPECT_EQ(Dialogs().questions[0].title, "Duplicate UUID");
    // The message names the later file first: the copy is the one in question, and the original
    // before it in the request keeps its place.
    EXPECT_TRUE(Dialogs().questions[0].message.startsWith("The multisample at\n    '" + copy.getFullPathName()
                                                          + "'\nhas the same UUID as the multisample at\n    '"
                                                          + original.getFullPathName() + "'."));
    ASSERT_EQ(Dialogs().lastButtons.size(), 2u);
    EXPECT_EQ(Dialogs().lastButtons[0].text, "Skip");
    EXPECT_EQ(Dialogs().lastButtons[1].text, "Modify");
    EXPECT_EQ(List().GetNumMultiSamples(), 1);

    // Against the bank: "Modify" writes a new UUID into the copy and keeps both.
    Dialogs().answers = {Editor::kRewritten};
    Add({copy});
    ASSERT_EQ(List().GetNumMultiSamples(), 2);
    EXPECT_NE(List().GetMultiSample(0)->GetUuid(), List().GetMultiSample(1)->GetUuid());
    juce::StringArray searchFolders;
    MultiSample reread(documentUndo);
    // Reading the file again shows that the new UUID was written to disk and not just set on the
    // entry in the list.
    ASSERT_TRUE(MultiSample::LoadFromFile(context, reread, copy, searchFolders, false, nullptr, nullptr));
    // Both entries carry the same name, so the copy may be in row 0 or row 1. The expression picks
    // the UUID of whichever row is not the copy.
    EXPECT_NE(reread.GetUuid(), List().GetMultiSample(0)->GetDocumentPath() == copy
                                    ? List().GetMultiSample(1)->GetUuid()
                                    : List().GetMultiSample(0)->GetUuid());
}

TEST_F(EditorFixture, DeletedRowsComeBackAtTheirSortedPlacesOnUndo)
{
    Add({WriteDocument("Alpha"), WriteDocument("Beta"), WriteDocument("Charlie")});
    editor->GetUndoManager().clearUndoHistory();
    editor->GetListBox().selectRow(0);
    // The last argument keeps the earlier selection, so rows 0 and 2 are selected and Beta between
    // them is not.
    editor->GetListBox().selectRow(2, false, false);
    ASSERT_TRUE(context.GetCommandManager().invokeDirectly(Editor::kRemoveSelectedMultiSamplesCommand, false));
    EXPECT_EQ(Names(), juce::StringArray({"Beta"}));
    EXPECT_EQ(editor->GetUndoManager().getUndoDescription(), "Delete Multisamples");
    ASSERT_TRUE(editor->GetUndoManager().undo());
    // The two rows return to places 0 and 2, on either side of Beta, and not together at one end.
    EXPECT_EQ(Names(), juce::StringArray({"Alpha", "Beta", "Charlie"}));
    ASSERT_TRUE(editor->GetUndoManager().redo());
    EXPECT_EQ(Names(), juce::StringArray({"Beta"}));
}

TEST_F(EditorFixture, AFullBankTakesNoFurtherRequests)
{
    for (int i = 0; i < Editor::kMaxMultiSamples - 1; ++i)
        List().AppendMultiSample(std::make_unique<MultiSample>(editor->GetDocumentUndoManager()));
    EXPECT_TRUE(CommandActive(Editor::kAddMultiSamplesCommand));
    EXPECT_TRUE(CommandActive(Editor::kImportAudioFilesCommand));

    // A request is never cut to fit.
    juce::Array<juce::File> ten;
    for (int i = 0; i < 10; ++i)
        ten.add(WriteDocument("Doc" + juce::String(i)));
    Add(ten);
    // 3999 entries plus the 10 of the request make 4009, above the limit of 4000. The limit is
    // checked when a request begins, not for each file in it, so code that handles the list must
    // cope with more than kMaxMultiSamples entries.
    EXPECT_EQ(List().GetNumMultiSamples(), 4009);
    EXPECT_FALSE(CommandActive(Editor::kAddMultiSamplesCommand));
    EXPECT_FALSE(CommandActive(Editor::kImportAudioFilesCommand));
    Add({WriteDocument("Late")});
    EXPECT_EQ(List().GetNumMultiSamples(), 4009);
    // The way in from the multisample editor obeys the same limit as adding files does.
    editor->AddSavedMultiSample(WriteDocument("Saved"));
    EXPECT_EQ(List().GetNumMultiSamples(), 4009);
}

TEST_F(EditorFixture, SortedInsertionFollowsTheSortColumnAndDirection)
{
    Add({WriteDocument("Small", 1, {}, 500), WriteDocument("Large", 1, {}, 5000)});
    auto& header = editor->GetListBox().getHeader();
    // The false sorts descending, so the 5000 frames of Large come before the 500 of Small. The
    // order is checked after the message loop has run.
    header.setSortColumnId(Editor::MultiSampleListModel::kRamSizeColumn, false);
    WidgetTest::Pump();
    EXPECT_EQ(Names(), juce::StringArray({"Large", "Small"}));

    Add({WriteDocument("Middle", 1, {}, 2000)});
    // Its 2000 frames lie between 5000 and 500. Sorted by name it would also be in the middle only
    // by chance of these names, so the sizes are what the next check adds to.
    EXPECT_EQ(Names(), juce::StringArray({"Large", "Middle", "Small"}));

    // A multisample saved in the multisample editor goes to the end, unsorted.
    editor->AddSavedMultiSample(WriteDocument("Huge", 1, {}, 9000));
    // With 9000 frames Huge would come first if this path sorted.
    EXPECT_EQ(Names(), juce::StringArray({"Large", "Middle", "Small", "Huge"}));
    EXPECT_TRUE(editor->IsBankModified());
    EXPECT_EQ(List().GetCellValue(0, Editor::MultiSampleListModel::kZonesColumn), juce::var(1));
    EXPECT_EQ(List().GetCellValue(0, Editor::MultiSampleListModel::kRamSizeColumn).toString(),
              FormatByteSize(List().GetMultiSample(0)->GetRamSize()));
    // Row 9 is past the four entries: the model answers with a void value instead of reading out
    // of range.
    EXPECT_TRUE(List().GetCellValue(9, 1).isVoid());
}

TEST_F(EditorFixture, TypedKeysSelectTheFirstMatchingName)
{
    // Sorted by name the list is Abacus, Absolute, Bass, Organ.
    Add({WriteDocument("Organ"), WriteDocument("Bass"), WriteDocument("Abacus"), WriteDocument("Absolute")});
    auto& list = editor->GetListBox();
    EXPECT_TRUE(list.keyPressed(juce::KeyPress('a', 0, 'a')));
    EXPECT_TRUE(list.keyPressed(juce::KeyPress('b', 0, 'b')));
    // The letters add up to one search text. "ab" still matches Abacus first; the "s" makes it
    // "abs", which leaves Absolute. Lower-case keys match names that begin with a capital.
    EXPECT_TRUE(list.keyPressed(juce::KeyPress('s', 0, 's')));
    EXPECT_EQ(list.getSelectedRow(), Names().indexOf("Absolute"));
    EXPECT_EQ(list.getNumSelectedRows(), 1);
    // After a pause the search starts again.
    list.timerCallback();
    EXPECT_TRUE(list.keyPressed(juce::KeyPress('o', 0, 'o')));
    EXPECT_EQ(list.getSelectedRow(), Names().indexOf("Organ"));
    EXPECT_EQ(list.GetSearchText(), "o");
}

TEST_F(EditorFixture, OnlyBankFilesAloneOrExistingMultisampleFilesMayBeDropped)
{
    const juce::String document = WriteDocument("Alpha").getFullPathName();
    // This file is never created and its extension is in capitals, yet the drag is accepted: the
    // extension is compared without regard to case, and a bank file is not checked for existence.
    // A missing multisample file is refused.
    const juce::String bank = folder.Child("Some.TAVUBANK").getFullPathName();
    const juce::String audio = folder.Child("Alpha-audio0.wav").getFullPathName();
    struct Case
    {
        juce::StringArray files;
        bool interested;
    };
    // The same document twice is still accepted, since duplicates are dealt with when the files
    // are added. A bank mixed with a document is refused, and so are audio files and folders.
    const Case cases[] = {
        {{bank}, true},
        {{document}, true},
        {{document, document}, true},
        {{bank, document}, false},
        {{folder.Child("Missing.tavumultisample").getFullPathName()}, false},
        {{audio}, false},
        {{folder.Get().getFullPathName()}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(editor->isInterestedInFileDrag(c.files), c.interested) << c.files.joinIntoString(", ");

    // A drag of multisamples draws the green outline around the list until it leaves.
    editor->fileDragMove({document}, 10, 10);
    EXPECT_EQ(editor->GetNumDraggedFiles(), 1);
    const juce::Image image = editor->createComponentSnapshot(editor->getLocalBounds());
    const auto list = editor->GetListBox().getBounds();
    // Reads the pixel just left of the list at half its height, so the outline has to lie outside
    // the list's bounds, where the table does not paint over it.
    EXPECT_ARGB(0xff39ff14, image.getPixelAt(list.getX() - 1, list.getCentreY()).getARGB());
    editor->fileDragExit({document});
    EXPECT_EQ(editor->GetNumDraggedFiles(), 0);
    // A bank file may be dropped, but it does not count as a dragged multisample, so no outline is
    // drawn for it.
    editor->fileDragMove({bank}, 10, 10);
    EXPECT_EQ(editor->GetNumDraggedFiles(), 0);

    editor->filesDropped({document}, 10, 10);
    WidgetTest::Pump();
    EXPECT_EQ(Names(), juce::StringArray({"Alpha"}));
    // Dropping it again adds nothing and tells nothing.
    editor->filesDropped({document}, 10, 10);
    EXPECT_EQ(List().GetNumMultiSamples(), 1);
    EXPECT_TRUE(Dialogs().warnings.empty());
}

TEST_F(EditorFixture, ChangesOfTheListCannotReachItWhileATransferRuns)
{
    Add({WriteDocument("Alpha")});
    const juce::File other = WriteDocument("Beta");
    Dialogs().saveFiles = {folder.Child("Kept.tavubank")};
    editor->GetMetaData().SetTexts({"Kept", "", ""});
    // Saved so that there is a real bank file to drop and to open below.
    editor->SaveBank(true);
    const juce::File bankFile = folder.Child("Kept.tavubank");
    ASSERT_TRUE(bankFile.existsAsFile());

    // The flag alone stands for the transfer; no send runs. The calls that follow try each way in
    // turn: dropped documents, a dropped bank, opening, a saved multisample and an edited one.
    context.SetDeviceBusy(true);
    editor->filesDropped({other.getFullPathName()}, 10, 10);
    editor->filesDropped({bankFile.getFullPathName()}, 10, 10);
    editor->OpenBank(bankFile);
    editor->AddSavedMultiSample(other);
    // A separate object with the content of the entry's document, as the multisample editor would
    // hand it over. The entry in the list stays as it is until the update is accepted.
    MultiSample edited(documentUndo);
    juce::StringArray searchFolders;
    ASSERT_TRUE(MultiSample::LoadFromFile(context, edited, List().GetMultiSample(0)->GetDocumentPath(), searchFolders,
                                          false, nullptr, nullptr));
    edited.name = "Changed";
    editor->UpdateMultiSampleFromEditor(edited);
    WidgetTest::Pump();
    EXPECT_EQ(Names(), juce::StringArray({"Alpha"}));
    // The refusal comes before any dialog, so the user is not asked about a change that could not
    // be made.
    EXPECT_TRUE(Dialogs().questions.empty());
    context.SetDeviceBusy(false);

    // Once the transfer is over, the same change is taken.
    editor->UpdateMultiSampleFromEditor(edited);
    EXPECT_EQ(Names(), juce::StringArray({"Changed"}));
}

TEST_F(EditorFixture, LoadingAndRefreshingMultisamplesAddNoStepsToTheBanksHistory)
{
    Add({WriteDocument("Alpha"), WriteDocument("Beta")});
    editor->GetListBox().selectRow(Names().indexOf("Beta"));
    editor->DoDeleteSelectedMultiSamples();
    // The delete is the latest step here. An update that wrote to the bank's history would raise
    // this count.
    const int steps = editor->GetUndoManager().getNumActionsInCurrentTransaction();

    // The multisample editor's content reaches the entry, and stays there when the delete
    // before it is undone.
    MultiSample edited(documentUndo);
    juce::StringArray searchFolders;
    ASSERT_TRUE(MultiSample::LoadFromFile(context, edited, List().GetMultiSample(0)->GetDocumentPath(), searchFolders,
                                          false, nullptr, nullptr));
    edited.name = "Alpha Edited";
    editor->UpdateMultiSampleFromEditor(edited);
    EXPECT_EQ(editor->GetUndoManager().getNumActionsInCurrentTransaction(), steps);
    // Undoes the delete of Beta and nothing else. If the update had become a step of its own, this
    // undo would have taken back the new name instead.
    ASSERT_TRUE(editor->GetUndoManager().undo());
    EXPECT_EQ(Names(), juce::StringArray({"Alpha Edited", "Beta"}));
    // The entry's zones are replaced by those of the edited multisample, not added to them;
    // otherwise there would be 2.
    EXPECT_EQ(List().GetMultiSample(0)->GetNumKeyZones(), 1);
}

TEST_F(EditorFixture, TheLayoutSplitsTheTopStripAndCoversTheListWithTheProgressPane)
{
    editor->setBounds(0, 0, 1000, 600);
    // The strip has margins of 5 and a gap of 11: the left pane ends at 5 + 613 = 618, the right
    // one starts at 629 and ends at 995. The list starts 11 below the strip, at 115 + 11 = 126,
    // and keeps 10 from the other edges, ending at 990 and 590.
    EXPECT_EQ(editor->GetMetaData().getBounds(), juce::Rectangle<int>(5, 5, 613, 110));
    EXPECT_EQ(editor->GetOverview().getBounds(), juce::Rectangle<int>(629, 5, 366, 110));
    EXPECT_EQ(editor->GetListBox().getBounds(), juce::Rectangle<int>(10, 126, 980, 464));
    EXPECT_EQ(editor->GetProgressPane().getBounds(), editor->GetListBox().getBounds());

    // Narrower than the margins: everything gets width 0.
    editor->setBounds(0, 0, 8, 300);
    for (auto* child : editor->getChildren())
        EXPECT_EQ(child->getWidth(), 0) << child->getName();
}

TEST_F(EditorFixture, TheHeaderStateIsStoredAfterItsChangesAndRestored)
{
    EXPECT_EQ(editor->GetListBox().getHeader().getSortColumnId(), 1);
    EXPECT_TRUE(editor->GetListBox().getHeader().isSortedForwards());
    editor->GetListBox().getHeader().setSortColumnId(Editor::MultiSampleListModel::kAuthorColumn, false);
    editor->GetListBox().getHeader().setColumnWidth(Editor::MultiSampleListModel::kNameColumn, 300);
    // The header state is stored some time after a change, so the test pumps until the setting
    // appears. The comparison below then needs both the new sort column and the new width to be in
    // it.
    ASSERT_TRUE(WidgetTest::PumpUntil(
        [&] { return context.GetUserSettings().getValue(BankSettings::kBankListBox).isNotEmpty(); }));
    EXPECT_EQ(context.GetUserSettings().getValue(BankSettings::kBankListBox),
              editor->GetListBox().getHeader().toString());

    // The old editor goes first. Assigning the new one directly would construct it while the old
    // one is still alive.
    editor.reset();
    editor = std::make_unique<Editor>(context);
    EXPECT_EQ(editor->GetListBox().getHeader().getSortColumnId(), Editor::MultiSampleListModel::kAuthorColumn);
    EXPECT_FALSE(editor->GetListBox().getHeader().isSortedForwards());
}

TEST_F(EditorFixture, TheOverviewShowsTheBankSizesAndKeepsSendOffWithoutAnInstrument)
{
    auto& overview = editor->GetOverview();
    EXPECT_EQ(overview.GetRamLabel().getText(), "RAM Size: 0 B");
    // Until the first refresh the labels show their initial text without "Bank"; the refresh
    // rewrites them even when the bank is empty.
    List().ScheduleRefresh();
    WidgetTest::Pump();
    EXPECT_EQ(overview.GetRamLabel().getText(), "Bank RAM Size: 0 B");
    EXPECT_EQ(overview.GetStorageLabel().getText(), "Bank Storage Size: 0 B");
    EXPECT_FALSE(overview.GetSendButton().isEnabled());
    EXPECT_EQ(overview.GetConnectionLabel().getText(), "Not connected to device");

    Add({WriteDocument("Alpha")});
    const MultiSample& alpha = *List().GetMultiSample(0);
    EXPECT_EQ(overview.GetRamLabel().getText(), "Bank RAM Size: " + FormatByteSize(alpha.GetRamSize()));
    EXPECT_EQ(overview.GetStorageLabel().getText(), "Bank Storage Size: " + FormatByteSize(alpha.GetStorageSize()));
    EXPECT_FALSE(overview.GetSendButton().isEnabled());
    // Having no instrument counts as protected, but the button is merely disabled. It is hidden
    // only when a connected instrument reports the protection.
    EXPECT_TRUE(overview.GetSendButton().isVisible());
    // Without an instrument nothing is watched, which counts as protected.
    EXPECT_TRUE(overview.IsMemoryProtected());
}

TEST(UsageBar, OneUsedByteShowsAsOnePixel)
{
    uint64_t used = 1;
    uint64_t capacity = 4000000000ull;
    // The bar refers to the two variables instead of copying them: the assignments below change
    // its result with no further call. Both must outlive it.
    BankEditorComponent::OverviewComponent::UsageBar bar(used, capacity);
    bar.setSize(100, 4);
    // One byte of 4000000000 is far less than a pixel, but any use above 0 is raised to 1 so that
    // it can be seen.
    EXPECT_EQ(bar.GetFilledWidth(), 1);
    used = capacity * 2;
    // Twice the capacity would give 196 pixels and is cut to the inner width: 100 less one pixel
    // at either side.
    EXPECT_EQ(bar.GetFilledWidth(), 98);
    capacity = 0;
    // No capacity gives an empty bar, although used is still 8000000000, and there must be no
    // division by it.
    EXPECT_EQ(bar.GetFilledWidth(), 0);
}

TEST_F(EditorFixture, EditingTheSelectedMultisampleHandsItsFileToTheApplication)
{
    const juce::File alpha = WriteDocument("Alpha");
    Add({alpha});
    juce::File opened;
    // The callback writes to a local variable, so the test must see the call before it returns.
    editor->onEditMultiSample = [&](const juce::File& file) { opened = file; };
    editor->GetListBox().selectRow(0);
    ASSERT_TRUE(context.GetCommandManager().invokeDirectly(Editor::kEditSelectedMultiSampleCommand, false));
    // The command returns before the file is handed over, so the test pumps until the callback has
    // run.
    ASSERT_TRUE(WidgetTest::PumpUntil([&] { return opened != juce::File(); }));
    EXPECT_EQ(opened, alpha);
    EXPECT_EQ(editor->GetSelectedMultiSampleFile(), alpha);
}
} // namespace BankTest
