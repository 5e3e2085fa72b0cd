// Sending a compiled bank to the loopback instrument, the framework's real object server in
// this process, over tcp on 127.0.0.1: the files arrive in order and in chunks, byte for
// byte, and the bank is installed; every way a send can fail ends with the user bank
// removed and the local bank as it was, and the next send succeeds.
#include "BankCompiler.h"
#include "BankDevice.h"
#include "BankSender.h"
#include "BankTestSupport.h"
#include "EngineContext.h"
#include "LoopbackInstrument.h"
#include "SampleBankBase.h"
#include "SampleBankManager.h"
#include "ServerTestSupport.h"
#include "SQLiteSession.h"
#include "ServiceBankDevice.h"
#include "SoundDatabase.h"
#include "SoundLibrary.h"
#include "rpcz/application.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>

namespace BankTest
{
namespace
{
constexpr size_t kChunk = BankSender::kChunkBytes;

struct SenderFixture : ::testing::Test
{
    SenderFixture()
    {
        StartInstrument();
        compiled.createDirectory();
        // 400,000 bytes of frames in PCM file 0: four chunks, the last one short.
        documents.push_back(maker.Make("Keys", {ZoneShape{2, 100000}, ZoneShape{1, 3000}}));
        Compile();
        job.pausesEnabled = false;
        job.onAlert = [this](const juce::String& title, const juce::String& text) { alerts.push_back({title, text}); };
        job.onMessage = [this](const juce::String& text) {
            messages.add(text);
            if (onMessage)
                onMessage(text);
        };
    }

    void StartInstrument()
    {
        device.reset();
        instrument.reset();
        const int port = Corvane::Testing::FindFreePortPair();
        instrument = std::make_unique<Tessary::Instrument::LoopbackInstrument>(
            port, std::filesystem::canonical(root.Get().getFullPathName().toStdString()).string());
        device = std::make_unique<ServiceBankDevice>(application, "tcp://127.0.0.1:" + std::to_string(port));
    }

    void Compile()
    {
        TransferJob compileJob;
        compileJob.pausesEnabled = false;
        BankCompiler compiler(compileJob, compiled);
        ASSERT_TRUE(compiler.Compile({documents[0].get()}, "My Bank"));
        files = compiler.GetFiles();
        for (const TransferFile& file : files)
            localBytes.push_back(ReadBytes(file.path));
    }

    bool Send()
    {
        BankSender sender(job, *device);
        const bool sent = sender.SendBank(files);
        removedUserBank = sender.HasRemovedUserBank();
        return sent;
    }

    juce::File DeviceFolder() const
    {
        return juce::File(juce::String(instrument->GetRoot())).getChildFile("Internal/Collections/Sample/02-0000");
    }

    Corvane::SampleBankBase* InstalledBank()
    {
        return instrument->GetContext().GetSampleBankManager()->FindBank(MakeUserBankId().ToUuid());
    }

    const TransferFile& FileOfKind(int kind) const
    {
        return *std::find_if(files.begin(), files.end(), [kind](const TransferFile& f) { return f.kind == kind; });
    }

    // The instrument has no user bank, and the compiled files are as they were.
    void ExpectRemovedAndLocalBankUntouched()
    {
        EXPECT_EQ(InstalledBank(), nullptr);
        EXPECT_FALSE(DeviceFolder().exists());
        for (size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(ReadBytes(files[i].path), localBytes[i]) << files[i].path.getFileName();
    }

    void ExpectALaterSendSucceeds()
    {
        alerts.clear();
        onMessage = nullptr;
        device->beforeWrite = nullptr;
        job.ClearCancel();
        ASSERT_TRUE(Send());
        EXPECT_TRUE(alerts.empty());
        ASSERT_NE(InstalledBank(), nullptr);
        EXPECT_EQ(InstalledBank()->GetName(), "My Bank");
    }

    TestAudio::TempFolder folder;
    TestAudio::TempFolder root;
    juce::UndoManager undo;
    MultiSampleMaker maker{folder.Get(), undo};
    std::vector<std::unique_ptr<MultiSample>> documents;
    juce::File compiled = folder.Child("compiled");
    std::vector<TransferFile> files;
    std::vector<std::vector<uint8_t>> localBytes;
    std::unique_ptr<Tessary::Instrument::LoopbackInstrument> instrument;
    // Its channels go before the instrument's context goes.
    rpcz::application application;
    std::unique_ptr<ServiceBankDevice> device;
    TransferJob job;
    std::vector<TestDialogs::Shown> alerts;
    juce::StringArray messages;
    std::function<void(const juce::String&)> onMessage;
    bool removedUserBank = false;
};
} // namespace

TEST_F(SenderFixture, EveryFileArrivesInChunksInOrderAndTheBankIsInstalled)
{
    std::vector<double> fractions;
    job.onProgress = [&](double fraction) { fractions.push_back(fraction); };
    ASSERT_TRUE(Send());
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(messages,
              juce::StringArray({"Removing current user bank if present", "Sending bank to synth", "Installing bank"}));

    // Precache, PCM 0, metadata; each in ascending 131072-byte chunks, the last one short.
    const std::vector<ServiceBankDevice::Write> writes = device->GetWrites();
    size_t next = 0;
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].kind, TransferFile::kPrecache);
    EXPECT_EQ(files[1].kind, TransferFile::kPcm);
    EXPECT_EQ(files[2].kind, TransferFile::kMetadata);
    for (size_t f = 0; f < files.size(); ++f)
    {
        const juce::File remote = DeviceFolder().getChildFile(files[f].path.getFileName());
        const size_t size = localBytes[f].size();
        for (size_t offset = 0; offset < size; offset += kChunk, ++next)
        {
            ASSERT_LT(next, writes.size());
            EXPECT_EQ(writes[next].path, remote.getFullPathName().toStdString());
            EXPECT_EQ(writes[next].offset, offset);
            EXPECT_EQ(writes[next].size, std::min(kChunk, size - offset));
        }
        // What the instrument holds is what was compiled, byte for byte.
        EXPECT_EQ(ReadBytes(remote), localBytes[f]) << remote.getFileName();
    }
    EXPECT_EQ(next, writes.size());
    EXPECT_GT(localBytes[1].size(), 3 * kChunk);

    ASSERT_NE(InstalledBank(), nullptr);
    EXPECT_EQ(InstalledBank()->GetName(), "My Bank");
    EXPECT_EQ(InstalledBank()->GetNumSamples(), 2);

    // The popup and the blocked activity for exactly the length of the send.
    const auto popups = instrument->GetProduct().GetCallLog().GetPopups();
    ASSERT_EQ(popups.size(), 2u);
    EXPECT_EQ(popups[0].text, "Transferring data");
    EXPECT_EQ(popups[0].timeMs, -1);
    EXPECT_EQ(popups[1].text, "");
    const auto activity = instrument->GetProduct().GetCallLog().GetActivityRequests();
    ASSERT_EQ(activity.size(), 2u);
    EXPECT_TRUE(activity[0].prevent && activity[0].alsoStealVoices);
    EXPECT_FALSE(activity[1].prevent || activity[1].alsoStealVoices);

    // A twentieth of the bytes for each of removal (twice) and installation.
    uint64_t sum = 0;
    for (const auto& bytes : localBytes)
        sum += bytes.size();
    const uint64_t step = sum / 20;
    EXPECT_EQ(job.GetTotal(), sum + 3 * step);
    ASSERT_GE(fractions.size(), 3u);
    EXPECT_EQ(fractions[0], 0.0);
    EXPECT_DOUBLE_EQ(fractions[2], 2.0 * double(step) / double(sum + 3 * step));
    EXPECT_EQ(fractions.back(), 1.0);
    EXPECT_EQ(job.GetDone(), job.GetTotal());
}

TEST_F(SenderFixture, ACancelAtEachStepLeavesNoUserBankAndALaterSendSucceeds)
{
    struct Step
    {
        const char* name;
        std::function<void(SenderFixture&)> arm;
        size_t writes;
    };
    const Step steps[] = {
        {"after the removal",
         [](SenderFixture& f) {
             f.onMessage = [&f](const juce::String& text) {
                 if (text == "Removing current user bank if present")
                     f.job.RequestCancel();
             };
         },
         0},
        // The file being written stops after the chunk under way.
        {"in the PCM file",
         [](SenderFixture& f) {
             const std::string pcm = f.FileOfKind(TransferFile::kPcm).path.getFileName().toStdString();
             f.device->beforeWrite = [&f, pcm](const ServiceBankDevice::Write& write) {
                 if (juce::String(write.path).endsWith(pcm) && write.offset == kChunk)
                     f.job.RequestCancel();
             };
         },
         3},
        {"in the metadata file",
         [](SenderFixture& f) {
             const std::string metadata = f.FileOfKind(TransferFile::kMetadata).path.getFileName().toStdString();
             f.device->beforeWrite = [&f, metadata](const ServiceBankDevice::Write& write) {
                 if (juce::String(write.path).endsWith(metadata))
                     f.job.RequestCancel();
             };
         },
         0},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        ExpectALaterSendSucceeds();
        const size_t before = device->GetWrites().size();
        step.arm(*this);
        EXPECT_FALSE(Send());
        EXPECT_TRUE(alerts.empty());
        if (step.writes != 0)
        {
            EXPECT_EQ(device->GetWrites().size() - before, step.writes);
        }
        ExpectRemovedAndLocalBankUntouched();
    }
    ExpectALaterSendSucceeds();
}

TEST_F(SenderFixture, AServerStoppedInTheMiddleEndsWithTheSendError)
{
    const juce::File pcm = FileOfKind(TransferFile::kPcm).path;
    device->beforeWrite = [&](const ServiceBankDevice::Write& write) {
        if (juce::String(write.path).endsWith(pcm.getFileName()) && write.offset == kChunk)
            instrument.reset();
    };
    EXPECT_FALSE(Send());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Send Error");
    EXPECT_EQ(alerts[0].message,
              "Error sending bank file:\n'" + pcm.getFullPathName() + "'\nThe instrument is not connected.");
    // Without a connection nothing more is asked of the instrument.
    EXPECT_EQ(device->GetNumRemovals(), 1);
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(ReadBytes(files[i].path), localBytes[i]);

    // The instrument comes back, and its half-sent bank is replaced.
    StartInstrument();
    ExpectALaterSendSucceeds();
    EXPECT_EQ(ReadBytes(DeviceFolder().getChildFile(pcm.getFileName())), localBytes[1]);
}

TEST_F(SenderFixture, AFullInstrumentDiskEndsWithTheSendErrorAndNoUserBank)
{
    ExpectALaterSendSucceeds();
    // The instrument runs in this process: a limit on the size of files it writes fails
    // its writes as a full disk does. The compiled files are written before it is set.
    struct rlimit previous
    {
    };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    onMessage = [&](const juce::String& text) {
        if (text == "Sending bank to synth")
        {
            struct rlimit limited = previous;
            limited.rlim_cur = 3 * kChunk - 1000;
            ::setrlimit(RLIMIT_FSIZE, &limited);
        }
    };
    const bool sent = Send();
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousSignal);

    EXPECT_FALSE(sent);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Send Error");
    EXPECT_EQ(alerts[0].message,
              "Error sending bank file:\n'" + FileOfKind(TransferFile::kPcm).path.getFullPathName() + "'");
    ExpectRemovedAndLocalBankUntouched();
    ExpectALaterSendSucceeds();
}

TEST_F(SenderFixture, ARemovalThatTheInstrumentRefusesEndsWithTheSendErrorAndKeepsItsBank)
{
    ExpectALaterSendSucceeds();
    const size_t writes = device->GetWrites().size();
    // The instrument's library cannot forget the bank's rows, as on a full disk, and keeps the
    // bank with its files.
    Corvane::SQLiteSession& session = Corvane::SoundLibrary::GetInstance()->GetDatabase()->RequireSession();
    session.Execute("PRAGMA query_only=1");
    const bool sent = Send();
    session.Execute("PRAGMA query_only=0");

    EXPECT_FALSE(sent);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Send Error");
    EXPECT_EQ(alerts[0].message, "Error removing current user bank");
    // The BANK tab must not say that the instrument has lost its bank.
    EXPECT_FALSE(removedUserBank);
    EXPECT_EQ(device->GetWrites().size(), writes);
    ASSERT_NE(InstalledBank(), nullptr);
    EXPECT_EQ(InstalledBank()->GetName(), "My Bank");
    ExpectALaterSendSucceeds();
}

TEST_F(SenderFixture, AFileThatArrivesWithAnotherSizeIsNotInstalled)
{
    // Something on the instrument lengthens PCM file 0 once it has arrived.
    const juce::File pcm = FileOfKind(TransferFile::kPcm).path;
    const juce::String metadata = FileOfKind(TransferFile::kMetadata).path.getFileName();
    device->beforeWrite = [&](const ServiceBankDevice::Write& write) {
        if (juce::String(write.path).endsWith(metadata))
            DeviceFolder().getChildFile(pcm.getFileName()).appendText("left over");
    };
    EXPECT_FALSE(Send());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Send Error");
    const juce::String sentBytes(juce::int64(localBytes[1].size()));
    const juce::String heldBytes(juce::int64(localBytes[1].size() + juce::String("left over").length()));
    EXPECT_EQ(alerts[0].message, "Error sending bank file:\n'" + pcm.getFullPathName() + "'\nThe instrument holds "
                                     + heldBytes + " bytes of it where " + sentBytes + " were sent.");
    EXPECT_EQ(messages.indexOf("Installing bank"), -1);
    EXPECT_TRUE(removedUserBank);
    ExpectRemovedAndLocalBankUntouched();
    ExpectALaterSendSucceeds();
}

TEST_F(SenderFixture, AnInstrumentWithoutAConnectionIsNotWrittenTo)
{
    device->Disconnect();
    EXPECT_FALSE(Send());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Send Error");
    EXPECT_EQ(alerts[0].message, "Error retrieving bank path\nThe instrument is not connected.");
    EXPECT_TRUE(device->GetWrites().empty());
    EXPECT_EQ(MakeDeviceBankPath("/root/"), "/root/Internal/Collections/Sample/02-0000");
    EXPECT_EQ(MakeDeviceBankPath(""), "");
}
} // namespace BankTest
