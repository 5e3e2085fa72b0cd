// The bank editor's instrument through the application's client, connected to the
// loopback instrument in this process over tcp on 127.0.0.1: the connection, the user
// bank's installation and removal, and the memory-protect setting followed as it changes.
#include "BankCompiler.h"
#include "BankTestSupport.h"
#include "Client.h"
#include "ClientBankDevice.h"
#include "ContextWriteLock.h"
#include "EngineContext.h"
#include "LoopbackInstrument.h"
#include "Parameter.h"
#include "SampleBankBase.h"
#include "SampleBankManager.h"
#include "Server.h"
#include "ServerObject.h"
#include "ServerTestSupport.h"
#include "ValueKinds.h"
#include "descriptors/SharedDescriptors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

namespace BankTest
{
namespace
{
// Gives each test its own instrument, rooted in a temporary folder, and a device that reaches it
// through the client. Members are built in declaration order and destroyed in reverse: root has to
// exist before instrument takes its path, and device, which is built from client and context,
// comes last.
struct ClientDeviceFixture : ::testing::Test
{
    // canonical throws for a path that does not exist, so root must already be a folder on disk
    // here.
    ClientDeviceFixture()
        : instrument(Corvane::Testing::FindFreePortPair(),
                     std::filesystem::canonical(root.Get().getFullPathName().toStdString()).string()),
          device(client, context)
    {
        // The application's deadlines.
        client.SetShortDeadlineMs(1000);
        client.SetLongDeadlineMs(4000);
    }

    // Runs after a failed ASSERT too, and after tests that have already made one of these calls
    // themselves. The watch ends before the connection does, and both end while the instrument
    // still exists.
    ~ClientDeviceFixture() override
    {
        device.StopWatchingMemoryProtect();
        client.Disconnect();
    }

    bool Connect()
    {
        return client.Connect("Tessary", "1.0.0", "127.0.0.1", instrument.GetPort(), "") == Corvane::Client::kConnected;
    }

    // The instrument's own settings object, under its product name.
    void SetMemoryProtect(int value)
    {
        // Held for both the lookup and the change, and released on return, before the caller waits
        // at a checkpoint.
        Corvane::ContextWriteLock lock(&instrument.GetContext());
        Corvane::Object* protect = instrument.GetServer().FindObjectByPath("Tavu strelline|Memory Protect");
        ASSERT_NE(protect, nullptr);
        protect->SetValue(Corvane::IntValue(value), Corvane::kChangeModeDirect);
    }

    // Asks the instrument's own manager rather than the client, so the device's answers are
    // checked against what is really installed; null when the bank is not there.
    Corvane::SampleBankBase* InstalledBank()
    {
        return instrument.GetContext().GetSampleBankManager()->FindBank(MakeUserBankId().ToUuid());
    }

    TestAudio::TempFolder folder;
    TestAudio::TempFolder root;
    TestContext context{folder.Get()};
    Tessary::Instrument::LoopbackInstrument instrument;
    Corvane::Client client;
    ClientBankDevice device;
};
} // namespace

TEST_F(ClientDeviceFixture, TheUserBankIsInstalledAndRemovedThroughTheClient)
{
    EXPECT_FALSE(device.IsConnected());
    EXPECT_FALSE(device.InstallUserBank(MakeUserBankId().ToBytes()));
    ASSERT_TRUE(Connect());
    EXPECT_TRUE(device.IsConnected());

    // A bank compiled straight into the instrument's user-bank folder.
    juce::UndoManager undo;
    MultiSampleMaker maker(folder.Get(), undo);
    // Two channels and 5000 frames; the other fields keep their defaults, so end -1 becomes frame
    // 4999 and the zone covers keys 0 to 127.
    std::unique_ptr<MultiSample> keys = maker.Make("Keys", {ZoneShape{2, 5000}});
    const juce::File bankFolder =
        juce::File(juce::String(instrument.GetRoot())).getChildFile("Internal/Collections/Sample/02-0000");
    ASSERT_TRUE(bankFolder.createDirectory());
    TransferJob job;
    job.pausesEnabled = false;
    BankCompiler compiler(job, bankFolder);
    ASSERT_TRUE(compiler.Compile({keys.get()}, "Client Bank"));

    EXPECT_TRUE(device.InstallUserBank(MakeUserBankId().ToBytes()));
    ASSERT_NE(InstalledBank(), nullptr);
    EXPECT_EQ(InstalledBank()->GetName(), "Client Bank");
    EXPECT_TRUE(device.RemoveUserBank(MakeUserBankId().ToBytes()));
    EXPECT_EQ(InstalledBank(), nullptr);
    // Removal deletes the folder as well, which is why the next installation fails.
    EXPECT_FALSE(bankFolder.exists());
    // Nothing left to install.
    EXPECT_FALSE(device.InstallUserBank(MakeUserBankId().ToBytes()));

    client.Disconnect();
    EXPECT_FALSE(device.IsConnected());
}

TEST_F(ClientDeviceFixture, TheMemoryProtectSettingIsFollowed)
{
    ASSERT_TRUE(Connect());
    EXPECT_EQ(ClientBankDevice::MakeMemoryProtectPath(client.GetProductName()), "Tavu strelline|Memory Protect");

    // Nothing watched counts as protected.
    EXPECT_TRUE(device.IsMemoryProtected());
    std::atomic<int> changes{0};
    device.WatchMemoryProtect([&] { ++changes; });
    // The current value is known once the watch is set up, and is not reported as a change.
    EXPECT_FALSE(device.IsMemoryProtected());
    EXPECT_EQ(changes.load(), 0);

    SetMemoryProtect(1);
    // The value was set on the instrument's side; the checkpoint lets it reach the client before
    // the checks.
    ASSERT_TRUE(client.Checkpoint(10000));
    EXPECT_TRUE(device.IsMemoryProtected());
    EXPECT_GE(changes.load(), 1);
    SetMemoryProtect(0);
    ASSERT_TRUE(client.Checkpoint(10000));
    EXPECT_FALSE(device.IsMemoryProtected());

    device.StopWatchingMemoryProtect();
    // Protected again, although the last value followed was 0.
    EXPECT_TRUE(device.IsMemoryProtected());
}
} // namespace BankTest
