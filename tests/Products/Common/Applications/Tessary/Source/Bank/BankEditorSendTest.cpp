// The bank editor connected to the loopback instrument in this process: the overview's
// device figures, a send through the transfer thread and its cancel, and the removal of the
// bank on the instrument.
#include "BankCompiler.h"
#include "BankEditorFixture.h"
#include "EngineContext.h"
#include "FormatByteSize.h"
#include "LoopbackInstrument.h"
#include "SampleBankBase.h"
#include "SampleBankManager.h"
#include "ServerTestSupport.h"
#include "BankSender.h"
#include "ServiceBankDevice.h"
#include "rpcz/application.h"

#include <filesystem>

namespace BankTest
{
namespace
{
using Editor = BankEditorComponent;

// Joins an editor that owns a device to a loopback instrument in the same process, so a send goes
// from the editor's transfer thread through the device into files under a temporary root. The
// constructor connects first, then adds two documents and names the bank. The tests hook into the
// device's writes or the job's callbacks, start a transfer, pump messages until it ends, and
// compare the editor's state with what the instrument holds.
struct SendFixture : EditorFixture
{
    SendFixture()
    {
        Connect();
        // Alpha is the large document, 2 zones of 200000 frames, so 400000 in all. The hooks that
        // wait for the offset kChunkBytes need a compiled file longer than one chunk; with small
        // documents alone they might not fire.
        Add({WriteDocument("Alpha", 2, {}, 200000), WriteDocument("Beta", 1, {}, 3000)});
        editor->GetMetaData().SetTexts({"Sent Bank", "Ann", ""});
    }

    ~SendFixture() override
    {
        // The members of this struct are destroyed before those of the base, where the editor
        // lives. Resetting the editor here destroys the device it owns while the rpcz application
        // and the instrument still exist. The base destructor's own reset then finds a null
        // pointer and does nothing.
        editor.reset();
        device = nullptr;
    }

    void Connect()
    {
        // The port is looked up anew for each fixture, and the same number goes to the instrument
        // and into the device's address below.
        const int port = Corvane::Testing::FindFreePortPair();
        // canonical() resolves symbolic links and throws when the folder does not exist, so the
        // temporary root has to be there before the instrument is made.
        instrument = std::make_unique<Tessary::Instrument::LoopbackInstrument>(
            port, std::filesystem::canonical(root.Get().getFullPathName().toStdString()).string());
        auto made = std::make_unique<ServiceBankDevice>(application, "tcp://127.0.0.1:" + std::to_string(port));
        // Ownership moves to the editor in the next step, so the raw pointer is taken first. It is
        // valid for as long as the editor keeps this device.
        device = made.get();
        editor->SetDevice(std::move(made));
        context.SetDeviceConnected(true);
        context.SetCurrentDeviceName("Tavu strelline");
        // Comes last because the overview shows the connection and the name that were put into the
        // context just before.
        editor->GetOverview().UpdateDeviceStatus();
    }

    // Looks the bank up in the instrument's own manager, not through the device, so the answer
    // does not depend on what the editor believes. It is null when no user bank is installed, and
    // it needs a live instrument. Ask again after each transfer instead of keeping the pointer.
    Corvane::SampleBankBase* InstalledBank()
    {
        return instrument->GetContext().GetSampleBankManager()->FindBank(MakeUserBankId().ToUuid());
    }

    // The folder on disk where the instrument keeps the user bank's files. Its existence alone
    // does not prove an installed bank, since a broken send can leave pieces in it.
    juce::File DeviceFolder() const
    {
        return juce::File(juce::String(instrument->GetRoot())).getChildFile("Internal/Collections/Sample/02-0000");
    }

    // The connection goes while the send writes its second chunk, after the removal.
    void LoseTheConnectionAtTheSecondChunk()
    {
        // Offsets count from 0 within a file, so the write at kChunkBytes is the second one. A
        // file that fits in one chunk never gets there. The hook stays set until a test clears it,
        // and would break the following send too.
        device->beforeWrite = [this](const ServiceBankDevice::Write& write) {
            if (write.offset == BankSender::kChunkBytes)
                device->Disconnect();
        };
    }

    // Runs the message loop while it waits, so that work posted to the message thread gets done,
    // and gives false after 60 seconds. With no transfer running it gives true at once, so call it
    // after the send has been started.
    bool WaitForTheTransfer()
    {
        return WidgetTest::PumpUntil([&] { return !editor->IsTransferRunning(); }, 60000);
    }

    // Declared before the instrument and thus destroyed after it: the folder outlives the server
    // that works in it.
    TestAudio::TempFolder root;
    rpcz::application application;
    std::unique_ptr<Tessary::Instrument::LoopbackInstrument> instrument;
    // Not owned; the editor holds the device. Null before Connect() and after the editor is reset.
    ServiceBankDevice* device = nullptr;
};
} // namespace

TEST_F(SendFixture, TheOverviewShowsTheInstrumentsCapacities)
{
    auto& overview = editor->GetOverview();
    WidgetTest::Pump();
    EXPECT_EQ(overview.GetConnectionLabel().getText(), "Connected to Tavu strelline");
    const auto memory =
        static_cast<uint64_t>(instrument->GetContext().GetSampleBankManager()->GetUserSampleBankMemory());
    // The bank memory is capped at 50000000 bytes. An instrument reporting 64000000 would show
    // 50000000, one reporting 30000000 would show 30000000.
    EXPECT_EQ(overview.GetRamCapacity(), std::min<uint64_t>(memory, 50000000));
    EXPECT_LE(overview.GetStorageCapacity(), 4000000000ull);
    EXPECT_EQ(overview.GetRamLabel().getText(), "Bank RAM Size: " + FormatByteSize(int64_t(overview.GetBankRamSize()))
                                                    + " / " + FormatByteSize(int64_t(overview.GetRamCapacity())));
    EXPECT_TRUE(overview.GetSendButton().isVisible());
    // The expected state is worked out from the overview's own figures, because the capacities
    // depend on the instrument. A bank that needs exactly the capacity still counts as fitting,
    // and both RAM and storage have to suffice.
    EXPECT_EQ(overview.GetSendButton().isEnabled(),
              overview.GetRamCapacity() >= overview.GetBankRamSize()
                  && overview.GetStorageCapacity() >= overview.GetBankStorageSize());
    EXPECT_TRUE(CommandActive(Editor::kSendBankCommand));
    // Nothing on the instrument yet.
    EXPECT_FALSE(CommandActive(Editor::kRemoveBankOnDeviceCommand));

    // The instrument's memory protection hides the button and disables the device commands.
    device->SetMemoryProtected(true);
    // A change of the protection reaches the overview by way of the message loop, so the test
    // pumps until the label shows before it looks at the button and the command.
    ASSERT_TRUE(WidgetTest::PumpUntil([&] { return overview.GetMemoryProtectLabel().isVisible(); }));
    EXPECT_FALSE(overview.GetSendButton().isVisible());
    EXPECT_FALSE(CommandActive(Editor::kSendBankCommand));
    device->SetMemoryProtected(false);
    ASSERT_TRUE(WidgetTest::PumpUntil([&] { return overview.GetSendButton().isVisible(); }));

    overview.ShowNotConnected();
    // The checks below follow without pumping: the label, the capacities and the command have to
    // be right as soon as these two calls return.
    context.SetDeviceConnected(false);
    EXPECT_EQ(overview.GetConnectionLabel().getText(), "Not connected to device");
    EXPECT_EQ(overview.GetRamCapacity(), 0u);
    EXPECT_FALSE(overview.GetSendButton().isEnabled());
    EXPECT_FALSE(CommandActive(Editor::kSendBankCommand));
}

TEST_F(SendFixture, ABankSentFromTheEditorIsInstalledByteForByte)
{
    // The compiled files as the thread sends them, taken just before the installation.
    std::vector<std::pair<juce::String, juce::MemoryBlock>> compiled;
    TransferJob& job = editor->GetTransferThread().GetJob();
    // The editor's own callback is kept and called from the replacement, so its messages still
    // appear during the test.
    auto showMessage = job.onMessage;
    job.onMessage = [&](const juce::String& text) {
        // The message marks the moment when the compiled files are complete and still on disk;
        // after the transfer the temp folder is expected to hold no directories. If this text
        // changes in the sender, nothing is collected and the count of 3 below fails.
        if (text == "Installing bank")
            for (const TransferFile& file : editor->GetTransferThread().GetFiles())
            {
                juce::MemoryBlock bytes;
                file.path.loadFileAsData(bytes);
                compiled.emplace_back(file.path.getFileName(), bytes);
            }
        showMessage(text);
    };
    // The false runs the command synchronously, so the running state and the CANCEL button can be
    // checked on the next lines without pumping.
    ASSERT_TRUE(context.GetCommandManager().invokeDirectly(Editor::kSendBankCommand, false));
    EXPECT_TRUE(editor->IsTransferRunning());
    EXPECT_EQ(editor->GetOverview().GetSendButton().getButtonText(), "CANCEL");
    EXPECT_TRUE(editor->GetOverview().GetSendButton().getToggleState());
    EXPECT_FALSE(CommandActive(Editor::kSendBankCommand));

    ASSERT_TRUE(WaitForTheTransfer());
    EXPECT_TRUE(editor->GetLastTransferResult());
    EXPECT_TRUE(Dialogs().warnings.empty());
    EXPECT_EQ(editor->GetOverview().GetSendButton().getButtonText(), "SEND BANK");
    EXPECT_FALSE(editor->GetOverview().GetSendButton().getToggleState());
    EXPECT_FALSE(context.IsDeviceBusy());
    EXPECT_TRUE(folder.Child("temp").findChildFiles(juce::File::findDirectories, false).isEmpty());

    // The two documents compile to 3 files. Without this count the loop below would pass on an
    // empty list.
    ASSERT_EQ(compiled.size(), 3u);
    for (const auto& [name, bytes] : compiled)
    {
        juce::MemoryBlock held;
        ASSERT_TRUE(DeviceFolder().getChildFile(name).loadFileAsData(held)) << name;
        EXPECT_EQ(held, bytes) << name;
    }
    ASSERT_NE(InstalledBank(), nullptr);
    EXPECT_EQ(InstalledBank()->GetName(), "Sent Bank");
    EXPECT_EQ(InstalledBank()->GetNumMultiSamples(), 2);
    // The overview measured the bank's folder again: now it can be removed.
    EXPECT_GT(editor->GetOverview().GetBankFolderSize(), 0u);
    EXPECT_TRUE(CommandActive(Editor::kRemoveBankOnDeviceCommand));
}

TEST_F(SendFixture, TheSendButtonCancelsARunningSend)
{
    // Pressed while the first PCM chunk goes out.
    device->beforeWrite = [&](const ServiceBankDevice::Write& write) {
        // The hook only posts the click: callAsync hands it to the message thread, where
        // components have to be used, while the send goes on.
        if (write.offset == BankSender::kChunkBytes)
            juce::MessageManager::callAsync([this] { editor->GetOverview().GetSendButton().triggerClick(); });
        // The pause before the third chunk gives the message thread 200 ms to handle the click, so
        // that the cancel arrives while data is still left to send.
        if (write.offset == 2 * BankSender::kChunkBytes)
            juce::Thread::sleep(200);
    };
    editor->SendBank();
    ASSERT_TRUE(WaitForTheTransfer());
    EXPECT_FALSE(editor->GetLastTransferResult());
    // A cancel is the user's wish and not an error, so no box appears. The instrument ends up with
    // neither an installed bank nor a leftover folder.
    EXPECT_TRUE(Dialogs().warnings.empty());
    EXPECT_EQ(InstalledBank(), nullptr);
    EXPECT_FALSE(DeviceFolder().exists());
    EXPECT_EQ(Names(), juce::StringArray({"Alpha", "Beta"}));

    // Without clearing the hook, the second send would press the button again and cancel itself.
    device->beforeWrite = nullptr;
    editor->SendBank();
    ASSERT_TRUE(WaitForTheTransfer());
    EXPECT_TRUE(editor->GetLastTransferResult());
    EXPECT_NE(InstalledBank(), nullptr);
}

TEST_F(SendFixture, AConnectionLostDuringTheSendEndsWithTheSendErrorAndSendBankOff)
{
    LoseTheConnectionAtTheSecondChunk();
    editor->SendBank();
    ASSERT_TRUE(WaitForTheTransfer());
    EXPECT_FALSE(editor->GetLastTransferResult());
    // Compares the whole list, so a second box for the same failure would fail the test as well.
    EXPECT_EQ(WarningTitles(), juce::StringArray({"Send Error"}));
    EXPECT_TRUE(Dialogs().warnings[0].message.startsWith("Error sending bank file:\n'"));
    EXPECT_EQ(editor->GetOverview().GetSendButton().getButtonText(), "SEND BANK");
    // The button is back to its idle text but cannot be pressed, because the device can no longer
    // be reached. The list of the bank is untouched.
    EXPECT_FALSE(editor->GetOverview().GetSendButton().isEnabled());
    EXPECT_FALSE(CommandActive(Editor::kSendBankCommand));
    EXPECT_EQ(Names(), juce::StringArray({"Alpha", "Beta"}));

    // Ready again, the application takes the stale box down.
    EXPECT_FALSE(Dialogs().warnings[0].closed);
    editor->CloseStaleSendErrors();
    EXPECT_TRUE(Dialogs().warnings[0].closed);
}

// A send that breaks off after the removal leaves the instrument without a user bank: the
// tab says so until the next send, also once the instrument is reached again, and reads
// there what the instrument holds. The pieces the send wrote before it broke off are no bank
// to remove; an instrument that kept its bank (the removal never reached it) shows it.
struct BrokenSendCase
{
    // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
    // or underscores.
    const char* name;
    // True when the test puts the earlier bank's files back before reconnecting, as if the removal
    // had never reached the instrument.
    bool bankKept;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Failures then show the case's name instead of its raw bytes.
void PrintTo(const BrokenSendCase& c, std::ostream* os)
{
    *os << c.name;
}

struct BrokenSend : SendFixture, ::testing::WithParamInterface<BrokenSendCase>
{
};

TEST_P(BrokenSend, SaysWhatTheInstrumentHoldsUntilTheNextSend)
{
    auto& overview = editor->GetOverview();
    auto& note = overview.GetNoUserBankLabel();
    // A complete send comes first, so that there is a bank for the second send to remove and a
    // folder to copy for the BankKept case.
    editor->SendBank();
    ASSERT_TRUE(WaitForTheTransfer());
    ASSERT_TRUE(editor->GetLastTransferResult());
    EXPECT_TRUE(overview.HasUserBank());
    EXPECT_TRUE(CommandActive(Editor::kRemoveBankOnDeviceCommand));
    EXPECT_FALSE(note.isVisible());
    const TestAudio::TempFolder kept;
    ASSERT_TRUE(DeviceFolder().copyDirectoryTo(kept.Get()));

    LoseTheConnectionAtTheSecondChunk();
    editor->SendBank();
    ASSERT_TRUE(WaitForTheTransfer());
    EXPECT_FALSE(editor->GetLastTransferResult());
    EXPECT_EQ(WarningTitles(), juce::StringArray({"Send Error"}));
    EXPECT_TRUE(editor->DidLastSendRemoveTheUserBank());
    EXPECT_TRUE(note.isVisible());
    EXPECT_EQ(note.getText(), "The last send did not finish; the instrument has no user bank");
    EXPECT_EQ(InstalledBank(), nullptr);

    if (GetParam().bankKept)
    {
        // The pieces of the broken send are deleted first, so that the folder ends up with the
        // earlier bank's files and nothing else.
        ASSERT_TRUE(DeviceFolder().deleteRecursively());
        ASSERT_TRUE(kept.Get().copyDirectoryTo(DeviceFolder()));
    }
    // Reached again, the instrument is read as the main window reads it on a reconnection.
    device->beforeWrite = nullptr;
    device->Reconnect();
    editor->GetOverview().UpdateDeviceStatus();
    // The folder has a size in both cases, from leftover pieces or from the whole bank. The size
    // therefore cannot tell whether there is a user bank, and HasUserBank() is checked separately.
    ASSERT_GT(overview.GetBankFolderSize(), 0u);
    EXPECT_EQ(overview.HasUserBank(), GetParam().bankKept);
    EXPECT_EQ(CommandActive(Editor::kRemoveBankOnDeviceCommand), GetParam().bankKept);
    EXPECT_EQ(note.isVisible(), !GetParam().bankKept);

    editor->SendBank();
    // Checked before the wait: the note goes when the next send starts, not when it succeeds.
    EXPECT_FALSE(note.isVisible());
    ASSERT_TRUE(WaitForTheTransfer());
    EXPECT_TRUE(editor->GetLastTransferResult());
    EXPECT_FALSE(editor->DidLastSendRemoveTheUserBank());
    EXPECT_FALSE(note.isVisible());
    EXPECT_TRUE(CommandActive(Editor::kRemoveBankOnDeviceCommand));
}

INSTANTIATE_TEST_SUITE_P(, BrokenSend,
                         ::testing::Values(BrokenSendCase{"PiecesLeft", false}, BrokenSendCase{"BankKept", true}),
                         [](const ::testing::TestParamInfo<BrokenSendCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SendFixture, ACancelWhileCompilingSendsNothing)
{
    editor->SendBank();
    ASSERT_TRUE(WaitForTheTransfer());
    ASSERT_NE(InstalledBank(), nullptr);
    // The first send has already written to the device, so the later check compares against this
    // count and not against 0.
    const size_t writes = device->GetWrites().size();

    TransferJob& job = editor->GetTransferThread().GetJob();
    auto showProgress = job.onProgress;
    job.onProgress = [&](double fraction) {
        // Every progress report asks for the cancel, so the first one, which comes while
        // compiling, already stops the job before anything is written.
        editor->GetTransferThread().RequestCancel();
        showProgress(fraction);
    };
    editor->SendBank();
    ASSERT_TRUE(WaitForTheTransfer());
    EXPECT_FALSE(editor->GetLastTransferResult());
    // An unchanged count shows that the device was not written to, which is why the bank of the
    // first send must still be installed.
    EXPECT_EQ(device->GetWrites().size(), writes);
    // The instrument keeps the bank it had, and the tab says nothing else.
    EXPECT_NE(InstalledBank(), nullptr);
    EXPECT_FALSE(editor->DidLastSendRemoveTheUserBank());
    EXPECT_FALSE(editor->GetOverview().GetNoUserBankLabel().isVisible());
    EXPECT_TRUE(CommandActive(Editor::kRemoveBankOnDeviceCommand));
}

TEST_F(SendFixture, RemovingTheBankOnTheInstrumentSaysWhetherItWorked)
{
    editor->SendBank();
    ASSERT_TRUE(WaitForTheTransfer());
    ASSERT_TRUE(CommandActive(Editor::kRemoveBankOnDeviceCommand));
    ASSERT_TRUE(context.GetCommandManager().invokeDirectly(Editor::kRemoveBankOnDeviceCommand, false));
    // The command ran synchronously, so its result box is already recorded. Success is reported
    // through the same list of warnings as errors are.
    ASSERT_EQ(Dialogs().warnings.size(), 1u);
    EXPECT_EQ(Dialogs().warnings[0].title, "Bank Deleted");
    EXPECT_EQ(Dialogs().warnings[0].message, "User bank deleted on device");
    EXPECT_EQ(InstalledBank(), nullptr);
    EXPECT_EQ(editor->GetOverview().GetBankFolderSize(), 0u);
    const auto popups = instrument->GetProduct().GetCallLog().GetPopups();
    // Guards the index below: with fewer than 2 popups, size() - 2 would wrap around to a huge
    // unsigned number.
    ASSERT_GE(popups.size(), 2u);
    EXPECT_EQ(popups[popups.size() - 2].text, "Deleting bank");
    EXPECT_EQ(popups.back().text, "");

    // An instrument that answers the removal with a failure is not reported as emptied.
    Dialogs().warnings.clear();
    // Destroying the server makes the next removal fail, while the editor keeps its device and
    // still believes it is connected. InstalledBank() and DeviceFolder() must not be used from
    // here on, as both go through the instrument.
    instrument.reset();
    editor->DeleteBankOnDevice();
    ASSERT_EQ(Dialogs().warnings.size(), 1u);
    EXPECT_EQ(Dialogs().warnings[0].title, "Delete Error");
}
} // namespace BankTest
