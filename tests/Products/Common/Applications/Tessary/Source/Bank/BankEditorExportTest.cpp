// Transfers started from the bank editor that need no instrument: the export through the
// transfer thread, and the checks that refuse a transfer before it starts.
#include "BankDocument.h"
#include "BankEditorFixture.h"
#include "SampleBankManager.h"
#include "Products/Common/Applications/Source/SampleData.pb.h"

#include <unistd.h>

namespace BankTest
{
namespace
{
using Editor = BankEditorComponent;

// A WAV file that announces 500,000,000 bytes of stereo frames held as a hole of a sparse
// file: banks far past the limits can be planned without writing them.
juce::File WriteHugeWav(const juce::File& file)
{
    constexpr uint32_t kDataBytes = 500000000;
    juce::MemoryOutputStream header;
    header.write("RIFF", 4);
    header.writeInt(static_cast<int>(36 + kDataBytes));
    header.write("WAVEfmt ", 8);
    header.writeInt(16);
    header.writeShort(1);
    header.writeShort(2);
    header.writeInt(48000);
    header.writeInt(48000 * 4);
    header.writeShort(4);
    header.writeShort(16);
    header.write("data", 4);
    header.writeInt(static_cast<int>(kDataBytes));
    EXPECT_TRUE(file.replaceWithData(header.getData(), header.getDataSize()));
    EXPECT_EQ(::truncate(file.getFullPathName().toRawUTF8(), static_cast<off_t>(44 + uint64_t(kDataBytes))), 0);
    return file;
}

juce::Array<juce::File> TemporaryFolders(const juce::File& base)
{
    return base.findChildFiles(juce::File::findDirectories, false, "temp_*");
}
} // namespace

struct ExportFixture : EditorFixture
{
    // Adds multisamples of the given number of huge zones straight to the list.
    void AddHugeZones(int zones)
    {
        const juce::File huge = WriteHugeWav(folder.Child("huge.wav"));
        while (zones > 0)
        {
            auto multiSample = std::make_unique<MultiSample>(editor->GetDocumentUndoManager());
            for (int i = 0; i < std::min(zones, MultiSample::kMaxKeyZones); ++i)
                EXPECT_TRUE(multiSample->CreateAndAddKeyZone()->LoadSampleFile(huge, false));
            zones -= multiSample->GetNumKeyZones();
            multiSample->UpdateMemoryUsage();
            List().AppendMultiSample(std::move(multiSample));
        }
    }

    bool RunExport(const juce::File& target)
    {
        Dialogs().saveFiles = {target};
        editor->ExportBank();
        return WidgetTest::PumpUntil([&] { return !editor->IsTransferRunning(); }, 30000);
    }
};

TEST_F(ExportFixture, TheExportCompilesAndPacksTheBankOnTheTransferThread)
{
    Add({WriteDocument("Alpha", 2), WriteDocument("Beta", 1, {}, 20000)});
    editor->GetMetaData().SetTexts({"a/b:c", "Ann", "Notes"});

    // The start folder's child named after the bank, cleaned of what names may not hold.
    const juce::File target = folder.Child("Exports/abc.tavucompiledbank");
    target.getParentDirectory().createDirectory();
    context.GetUserSettings().setValue(BankSettings::kLastUsedCompiledBankFolder,
                                       target.getParentDirectory().getFullPathName());
    Dialogs().saveFiles = {target};
    ASSERT_TRUE(context.GetCommandManager().invokeDirectly(Editor::kSaveBankForPluginCommand, false));
    ASSERT_EQ(Dialogs().choosers.size(), 1u);
    EXPECT_EQ(Dialogs().choosers[0].message, target.getParentDirectory().getChildFile("abc").getFullPathName());

    // While it runs: the progress pane covers the list, the editor and the tabs are busy.
    EXPECT_TRUE(editor->IsTransferRunning());
    EXPECT_TRUE(context.IsDeviceBusy());
    EXPECT_TRUE(editor->GetProgressPane().isVisible());
    EXPECT_FALSE(editor->GetListBox().isVisible());
    EXPECT_FALSE(editor->GetMetaData().isEnabled());
    EXPECT_FALSE(editor->GetOverview().isEnabled());
    EXPECT_FALSE(CommandActive(Editor::kNewBankCommand));

    ASSERT_TRUE(WidgetTest::PumpUntil([&] { return !editor->IsTransferRunning(); }, 30000));
    EXPECT_TRUE(editor->GetLastTransferResult());
    EXPECT_TRUE(Dialogs().warnings.empty());
    EXPECT_TRUE(Corvane::SampleBankManager::CheckBankFile(target.getFullPathName().toStdString()));
    EXPECT_TRUE(TemporaryFolders(folder.Child("temp")).isEmpty());
    EXPECT_FALSE(editor->GetProgressPane().isVisible());
    EXPECT_TRUE(editor->GetListBox().isVisible());
    EXPECT_TRUE(editor->GetMetaData().isEnabled());
    EXPECT_TRUE(editor->GetOverview().isEnabled());
    EXPECT_FALSE(context.IsDeviceBusy());
    EXPECT_EQ(context.GetUserSettings().getValue(BankSettings::kLastUsedCompiledBankFolder),
              target.getParentDirectory().getFullPathName());
    EXPECT_EQ(editor->GetProgressPane().GetProgressBar().progress, 1.0);
}

TEST_F(ExportFixture, ACancelledExportKeepsTheUsersFile)
{
    Add({WriteDocument("Alpha", 1, {}, 400000)});
    editor->GetMetaData().SetTexts({"Bank", "", ""});
    const juce::File target = folder.Child("Bank.tavucompiledbank");
    ASSERT_TRUE(target.replaceWithText("earlier"));
    // Cancelled by the progress pane's button as soon as the thread reports progress.
    editor->GetTransferThread().GetJob().onProgress = [this](double) { editor->GetTransferThread().RequestCancel(); };
    ASSERT_TRUE(RunExport(target));
    EXPECT_FALSE(editor->GetLastTransferResult());
    EXPECT_TRUE(Dialogs().warnings.empty());
    EXPECT_EQ(target.loadFileAsString(), "earlier");
    EXPECT_TRUE(TemporaryFolders(folder.Child("temp")).isEmpty());
}

// As a user types a name into the save dialogs: without an extension. Both dialogs propose
// the bank's name in one folder, so without the extensions the export took the document's place.
TEST_F(ExportFixture, ABankSavedAndExportedWithBareNamesKeepsBothFiles)
{
    Add({WriteDocument("Alpha")});
    editor->GetMetaData().SetTexts({"Audit Bank", "Ann", ""});
    context.GetUserSettings().setValue(BankSettings::kLastUsedBankFolder, folder.Get().getFullPathName());
    context.GetUserSettings().setValue(BankSettings::kLastUsedCompiledBankFolder, folder.Get().getFullPathName());
    const juce::File bare = folder.Child("Audit Bank");

    Dialogs().saveFiles = {bare};
    ASSERT_TRUE(context.GetCommandManager().invokeDirectly(Editor::kSaveBankCommand, false));
    const juce::File bankFile = folder.Child("Audit Bank.tavubank");
    EXPECT_TRUE(bankFile.existsAsFile());
    EXPECT_EQ(List().GetBankFile(), bankFile);

    ASSERT_TRUE(RunExport(bare));
    ASSERT_EQ(Dialogs().choosers.size(), 2u);
    EXPECT_EQ(Dialogs().choosers[1].message, bare.getFullPathName());
    EXPECT_TRUE(editor->GetLastTransferResult());
    const juce::File compiled = folder.Child("Audit Bank.tavucompiledbank");
    EXPECT_TRUE(Corvane::SampleBankManager::CheckBankFile(compiled.getFullPathName().toStdString()));
    EXPECT_FALSE(bare.exists());
    EXPECT_TRUE(Dialogs().twoButtonQuestions.empty());
    EXPECT_TRUE(Dialogs().warnings.empty());

    TavuTessary::MultiSampleBank bank;
    ASSERT_EQ(ReadBankDocument(context, bankFile, bank), BankReadResult::kRead);
    EXPECT_EQ(bank.name(), "Audit Bank");
    EXPECT_EQ(bank.multisample_file_path_size(), 1);
}

// A bank document whose name ends as a compiled bank's does (the save dialog adds its own
// extension only to names without one).
TEST_F(ExportFixture, AnExportNeverReplacesTheBankBeingEdited)
{
    Add({WriteDocument("Alpha")});
    editor->GetMetaData().SetTexts({"Odd", "", ""});
    const juce::File bankFile = folder.Child("Odd.tavucompiledbank");
    ASSERT_TRUE(editor->WriteBankFile(bankFile));
    const juce::MemoryBlock before = [&] {
        juce::MemoryBlock data;
        bankFile.loadFileAsData(data);
        return data;
    }();

    ASSERT_TRUE(RunExport(bankFile));
    EXPECT_FALSE(editor->IsTransferRunning());
    ASSERT_EQ(Dialogs().warnings.size(), 1u);
    EXPECT_EQ(Dialogs().warnings[0].title, "Export Error");
    EXPECT_EQ(Dialogs().warnings[0].message,
              "The compiled bank cannot replace the bank being edited:\n'" + bankFile.getFullPathName() + "'");
    juce::MemoryBlock after;
    bankFile.loadFileAsData(after);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(TemporaryFolders(folder.Child("temp")).isEmpty());
}

TEST_F(ExportFixture, BanksTheCompiledFormCannotCarryAreRefusedBeforeCompiling)
{
    editor->GetMetaData().SetTexts({"Bank", "", ""});
    // Nine zones of 500 MB need three PCM files; an exported file holds at most two.
    AddHugeZones(9);
    const juce::File target = folder.Child("Bank.tavucompiledbank");
    ASSERT_TRUE(RunExport(target));
    ASSERT_EQ(Dialogs().warnings.size(), 1u);
    EXPECT_EQ(Dialogs().warnings[0].title, "Export Error");
    EXPECT_TRUE(
        Dialogs().warnings[0].message.startsWith("Failed to create bank file:\n'" + target.getFullPathName() + "'\n"));
    EXPECT_FALSE(target.exists());
    EXPECT_TRUE(TemporaryFolders(folder.Child("temp")).isEmpty());

    // 1029 such zones need 258 PCM files, more than a bank can address: no transfer at all.
    Dialogs().warnings.clear();
    List().DeleteAll();
    AddHugeZones(1029);
    editor->PrepareTransfer(Editor::kSendMode);
    ASSERT_EQ(Dialogs().warnings.size(), 1u);
    EXPECT_EQ(Dialogs().warnings[0].title, "Bank Too Large");
    EXPECT_FALSE(editor->IsTransferRunning());
    EXPECT_TRUE(TemporaryFolders(folder.Child("temp")).isEmpty());
}

TEST_F(ExportFixture, NoRoomForTheCompiledFilesStopsTheTransferBeforeItStarts)
{
    editor->GetMetaData().SetTexts({"Bank", "", ""});
    const juce::File temp = folder.Child("temp");
    const auto free = static_cast<uint64_t>(temp.getBytesFreeOnVolume());
    AddHugeZones(static_cast<int>(free / 500000000 + 2));
    editor->PrepareTransfer(Editor::kSendMode);
    ASSERT_EQ(Dialogs().warnings.size(), 1u);
    EXPECT_EQ(Dialogs().warnings[0].title, "Not Enough Space");
    const juce::Array<juce::File> made = TemporaryFolders(temp);
    ASSERT_EQ(made.size(), 1);
    EXPECT_TRUE(Dialogs().warnings[0].message.startsWith("There is not free enough space in:\n'"
                                                         + made[0].getFullPathName() + "'\nRequires "));
    EXPECT_TRUE(Dialogs().warnings[0].message.endsWith(" bytes are free."));
    EXPECT_FALSE(editor->IsTransferRunning());

    // A temporary folder that cannot be made.
    Dialogs().warnings.clear();
    context.GetUserSettings().setValue(BankSettings::kTempBankCreationFolder, "/dev/null/banks");
    editor->PrepareTransfer(Editor::kSendMode);
    ASSERT_EQ(Dialogs().warnings.size(), 1u);
    EXPECT_EQ(Dialogs().warnings[0].title, "File Error");
    EXPECT_TRUE(
        Dialogs().warnings[0].message.startsWith("Unable to create temporary bank folder:\n'/dev/null/banks/temp_"));
    EXPECT_TRUE(Dialogs().warnings[0].message.endsWith("'.\nNote: temp folder location is set in preferences."));
}
} // namespace BankTest
