// The client against the loopback instrument, as the application meets an instrument:
// over tcp on 127.0.0.1 with the application's deadlines.
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Client.h"
#include "ContextWriteLock.h"
#include "LoopbackInstrument.h"
#include "ObjectId.h"
#include "ObjectTreeFixture.h"
#include "RemoteContentInstaller.h"
#include "Server.h"
#include "ServerTestSupport.h"
#include "ValueKinds.h"

namespace Corvane::Testing {
namespace {

using Tessary::Instrument::LoopbackInstrument;
using Tessary::Instrument::LoopbackProduct;

class LoopbackInstrumentClient : public ::testing::Test
{
protected:
    LoopbackInstrumentClient()
    {
        std::filesystem::create_directories(root);
        instrument =
            std::make_unique<LoopbackInstrument>(FindFreePortPair(), std::filesystem::canonical(root).string());
        client = std::make_unique<Client>();
        // The application's deadlines.
        client->SetShortDeadlineMs(1000);
        client->SetLongDeadlineMs(4000);
    }
    ~LoopbackInstrumentClient() override
    {
        client.reset();
        {
            ContextWriteLock lock(&instrument->GetContext());
            Server& server = instrument->GetServer();
            server.RemoveChildren(server.IndexOfChild(&patch), 1, false);
        }
        instrument.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("tessary-client-loopback-" + std::to_string(::getpid()));
    TestTree::Patch patch{"Patch"};
    std::unique_ptr<LoopbackInstrument> instrument;
    std::unique_ptr<Client> client;
};

TEST_F(LoopbackInstrumentClient, ConnectsIdentifiesOpensTheRootAndFollowsAValue)
{
    {
        ContextWriteLock lock(&instrument->GetContext());
        instrument->GetServer().AddChild(&patch);
    }
    ASSERT_EQ(client->Connect("Tessary", "1.0.0", "127.0.0.1", instrument->GetPort(), ""), Client::kConnected);
    EXPECT_EQ(client->GetProductNameCode(), LoopbackProduct::kProductNameCode);
    EXPECT_EQ(client->GetProductNameCode(), "m52730");
    EXPECT_EQ(client->GetProductVersion(), "2.0.0");
    EXPECT_EQ(client->GetProductName(), LoopbackProduct::kProductName);

    ObjectReference root = client->GetObjectByPath("|");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetID(), instrument->GetServer().GetID());

    ObjectReference level = client->GetObjectByPath("|Patch|Level");
    ASSERT_NE(level, nullptr);
    {
        ContextWriteLock lock(&instrument->GetContext());
        patch.SetLevel(64);
    }
    // Everything published before the checkpoint has been handled once it returns.
    ASSERT_TRUE(client->Checkpoint(10000));
    EXPECT_EQ(IntOfValue(level->GetValue()), 64);

    client->Disconnect();
    EXPECT_TRUE(client->IsDisconnected());
    EXPECT_EQ(instrument->GetServer().GetNumClients(), 0);
}

TEST_F(LoopbackInstrumentClient, ContentInstallationReachesTheProductsService)
{
    ASSERT_EQ(client->Connect("Tessary", "1.0.0", "127.0.0.1", instrument->GetPort(), ""), Client::kConnected);
    auto installer = client->GetContentInstaller();
    ASSERT_NE(installer, nullptr);
    const ObjectId userBank{kVendorUser, kDataTypeSample, 0, kBankIndex};
    // No user bank is installed: removing it leaves nothing to do and succeeds.
    EXPECT_TRUE(installer->UninstallFeature(userBank.ToBytes()));
    // Not a user bank's id: refused.
    EXPECT_FALSE(installer->InstallFeature(std::string(16, '\0')));
    EXPECT_FALSE(installer->UninstallFeature("short"));
    client->Disconnect();
}

} // namespace
} // namespace Corvane::Testing
