// The bank editor's save and export through the on-screen file dialogs, names typed into
// them through the X server.
#include "BankDocument.h"
#include "BankEditorFixture.h"
#include "FileDialogScript.h"
#include "SampleBankManager.h"
#include "Products/Common/Applications/Source/SampleData.pb.h"

namespace BankTest
{
namespace
{
using Editor = BankEditorComponent;

// The scripted boxes, with the system's own save chooser.
class OnScreenSaveChooser : public TestDialogs
{
public:
    juce::File ChooseFileToSave(const juce::String& title, const juce::File& proposed,
                                const juce::String& patterns) override
    {
        choosers.push_back({title, proposed.getFullPathName()});
        return JuceUserDialogs().ChooseFileToSave(title, proposed, patterns);
    }
};

// As a user types into the on-screen dialogs: the bare name in each. Both propose the bank's
// name in one folder; without the extensions the export took the document's place.
TEST_F(EditorFixture, BareNamesTypedIntoTheDialogsKeepTheBankAndItsExport)
{
    auto owned = std::make_unique<OnScreenSaveChooser>();
    OnScreenSaveChooser& dialogs = *owned;
    context.SetDialogs(std::move(owned));
    Add({WriteDocument("Alpha")});
    editor->GetMetaData().SetTexts({"Audit Bank", "", ""});
    context.GetUserSettings().setValue(BankSettings::kLastUsedBankFolder, folder.Get().getFullPathName());
    context.GetUserSettings().setValue(BankSettings::kLastUsedCompiledBankFolder, folder.Get().getFullPathName());
    const juce::File bare = folder.Child("Audit Bank");
    {
        WidgetTest::FileDialogScript save;
        if (!save.Keyboard().IsAvailable())
            GTEST_SKIP() << "no X server";
        save.AddTypeAndConfirm("Audit Bank", bare);
        save.Start();
        ASSERT_TRUE(context.GetCommandManager().invokeDirectly(Editor::kSaveBankCommand, false));
        EXPECT_TRUE(save.failures.isEmpty()) << save.failures.joinIntoString("\n");
    }
    {
        WidgetTest::FileDialogScript exportDialog;
        exportDialog.AddTypeAndConfirm("Audit Bank", bare);
        exportDialog.Start();
        ASSERT_TRUE(context.GetCommandManager().invokeDirectly(Editor::kSaveBankForPluginCommand, false));
        EXPECT_TRUE(exportDialog.failures.isEmpty()) << exportDialog.failures.joinIntoString("\n");
    }
    ASSERT_TRUE(WidgetTest::PumpUntil([&] { return !editor->IsTransferRunning(); }, 30000));
    EXPECT_EQ(dialogs.choosers.size(), 2u);
    EXPECT_TRUE(dialogs.warnings.empty());
    EXPECT_TRUE(editor->GetLastTransferResult());
    EXPECT_FALSE(bare.exists());
    TavuTessary::MultiSampleBank bank;
    EXPECT_EQ(ReadBankDocument(context, folder.Child("Audit Bank.tavubank"), bank), BankReadResult::kRead);
    EXPECT_TRUE(Corvane::SampleBankManager::CheckBankFile(
        folder.Child("Audit Bank.tavucompiledbank").getFullPathName().toStdString()));
}
} // namespace
} // namespace BankTest
