// The current performance over the protocol: a client of the loopback instrument selects
// the built-in performance, finds it under the server's "Current Performance" and reads
// its children and their values, and follows an edit made on the instrument.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Client.h"
#include "ContextWriteLock.h"
#include "LoopbackInstrument.h"
#include "Performance.h"
#include "PerformanceSelect.h"
#include "Server.h"
#include "ServerTestSupport.h"
#include "ValueKinds.h"

namespace Corvane::Testing {
namespace {

using Tessary::Instrument::LoopbackInstrument;

// Polls until the condition holds; the bound only ends a test that would hang.
bool Eventually(const std::function<bool()>& condition)
{
    // The condition is tested before the clock, so one that already holds returns at once, and it
    // gets a last try after the final sleep.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Keeps child order, so callers can compare whole lists and look at fixed positions. It serves
// both the client's proxies and the instrument's own objects.
std::vector<std::string> ChildNamesOf(const Object& object)
{
    std::vector<std::string> names;
    for (int i = 0; i < object.GetNumChildren(); ++i)
        names.emplace_back(object.GetChild(i)->GetName());
    return names;
}

class CurrentPerformanceClient : public ::testing::Test
{
protected:
    CurrentPerformanceClient()
    {
        // The folder has to exist before canonical resolves it below, since that call fails on a
        // missing path.
        std::filesystem::create_directories(root);
        instrument =
            std::make_unique<LoopbackInstrument>(FindFreePortPair(), std::filesystem::canonical(root).string());
        client = std::make_unique<Client>();
        // One second and four seconds; the checkpoints in the test pass a longer limit of their
        // own, 10 seconds.
        client->SetShortDeadlineMs(1000);
        client->SetLongDeadlineMs(4000);
    }
    ~CurrentPerformanceClient() override
    {
        // The client goes first, while the server it talks to still exists, and the folder last,
        // once the instrument is gone. The error_code form of remove_all reports a failure without
        // throwing from the destructor.
        client.reset();
        instrument.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // Finds the selector by type among the server's direct children and returns null if there is
    // none. The test asserts on that once, before it dereferences later results.
    PerformanceSelect* Selector()
    {
        Server& server = instrument->GetServer();
        for (int i = 0; i < server.GetNumChildren(); ++i)
            if (auto* selector = dynamic_cast<PerformanceSelect*>(server.GetChild(i)))
                return selector;
        return nullptr;
    }

    // The process id keeps test processes running at the same time out of each other's folders.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("tessary-current-performance-" + std::to_string(::getpid()));
    std::unique_ptr<LoopbackInstrument> instrument;
    std::unique_ptr<Client> client;
};

TEST_F(CurrentPerformanceClient, SelectingTheBuiltInPerformanceShowsItWithItsChildrenAndValues)
{
    ASSERT_NE(Selector(), nullptr);
    ASSERT_EQ(client->Connect("Tessary", "1.0.0", "127.0.0.1", instrument->GetPort(), ""), Client::kConnected);

    ObjectReference select = client->GetObjectByPath("|Current Performance|Select");
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(Int64OfValue(select->GetValue()), -1) << "nothing selected yet";
    EXPECT_EQ(client->GetObjectByPath("|Current Performance|Object"), nullptr);

    // Row 0 is the built-in performance.
    select->SetValue(Int64Value(0), 2);
    // The selection travels from client to server, so the instrument takes it up some time later.
    // The lock is taken anew for each poll and released between polls, which leaves the instrument
    // room to apply the change.
    ASSERT_TRUE(Eventually([&] {
        ContextWriteLock lock(&instrument->GetContext());
        return Selector()->GetPerformance() != nullptr;
    }));
    // The instrument having the performance does not mean the client has heard of it; the
    // checkpoint comes before the path lookup for that reason.
    ASSERT_TRUE(client->Checkpoint(10000));

    ObjectReference performance = client->GetObjectByPath("|Current Performance|Object");
    ASSERT_NE(performance, nullptr);
    // The whole subtree at once, so that every child has its proxy.
    std::vector<ObjectReference> subtree;
    ASSERT_TRUE(client->RequestDeepDigest("|Current Performance|Object", subtree));
    // More objects than direct children means that the digest went below the first level.
    EXPECT_GT(subtree.size(), ChildNamesOf(*performance).size());
    {
        // Holding the instrument's lock keeps its side from changing while IDs and child names are
        // compared with the client's copy.
        ContextWriteLock lock(&instrument->GetContext());
        EXPECT_EQ(performance->GetID(), Selector()->GetPerformance()->GetID());
        EXPECT_EQ(ChildNamesOf(*performance), ChildNamesOf(*Selector()->GetPerformance()));
    }
    const std::vector<std::string> names = ChildNamesOf(*performance);
    // Guards the fixed indexes 0 and 2 below.
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[0], "Name");
    EXPECT_EQ(names[2], "Tracks");

    ObjectReference tempo = client->GetObjectByPath("|Current Performance|Object|Tempo");
    ASSERT_NE(tempo, nullptr);
    // The value counts hundredths, as the text shows: 12000 reads "120.00", so the later edit to
    // 9000 stands for 90.00.
    EXPECT_EQ(IntOfValue(tempo->GetValue()), 12000);
    EXPECT_EQ(tempo->GetValueText(tempo->GetValue()), "120.00");
    ObjectReference tracks = client->GetObjectByPath("|Current Performance|Object|Tracks");
    ASSERT_NE(tracks, nullptr);
    EXPECT_EQ(tracks->GetNumChildren(), 1) << "the built-in performance has one instrument track";
    ObjectReference trackType = client->GetObjectByPath("|Current Performance|Object|Tracks|0|Type");
    ASSERT_NE(trackType, nullptr);
    EXPECT_EQ(IntOfValue(trackType->GetValue()), 1) << "an instrument track";
    ObjectReference progress = client->GetObjectByPath("|Current Performance|Object|Loading Performance Data");
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(IntOfValue(progress->GetValue()), 100);

    // An edit on the instrument reaches the client.
    {
        // The inner scope releases the lock before the checkpoint, which would otherwise wait for
        // the server with the instrument's context still held.
        ContextWriteLock lock(&instrument->GetContext());
        Selector()->GetPerformance()->GetTempo().SetValue(IntValue(9000), kChangeModeDirect);
    }
    ASSERT_TRUE(client->Checkpoint(10000));
    // The same proxy is read again without a new lookup, so the new value must have been delivered
    // to it.
    EXPECT_EQ(IntOfValue(tempo->GetValue()), 9000);

    client->Disconnect();
}

} // namespace
} // namespace Corvane::Testing
