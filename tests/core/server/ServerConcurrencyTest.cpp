#include <atomic>
#include <thread>
#include <vector>

#include "API/Message/ServerMessages.pb.h"
#include "ObjectServiceFixture.h"

namespace Corvane::Testing {
namespace {

using namespace TavuProtocolMessage;

// Several clients, each on its own connection, change and read the same objects while the
// server publishes: a run for the thread sanitizer as much as a check of the answers.
TEST_F(ObjectServiceTest, SeveralClientsWritingAtOnceAllGetTheirAnswers)
{
    constexpr int kClients = 4;
    constexpr int kRounds = 40;
    const int64_t level = IdOf("Tree|P|Level");
    const int64_t groupId = IdOf("Tree|Group");
    NotificationSubscriber subscriber(*running);
    subscriber.Sync();

    std::atomic<int> failures{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            std::unique_ptr<rpcz::rpc_channel> own = running->CreateChannel(c % 2 == 1);
            ObjectService_Stub client(own.get());
            for (int round = 0; round < kRounds; ++round) {
                SetValueRequest set;
                *set.mutable_object_path() = ById(level);
                set.mutable_value()->set_int_value((c * kRounds + round) % 101);
                SetValueResponse setAnswer;
                client.SetValue(set, &setAnswer, kDeadlineMs);
                CreateChildRequest create;
                *create.mutable_object_path() = ById(groupId);
                create.set_start_index(-1);
                create.set_num_objects(1);
                CreateChildResponse created;
                client.CreateChildObject(create, &created, kDeadlineMs);
                GetDigestRequest read;
                *read.mutable_object_path() = ById(groupId);
                GetDigestResponse digest;
                client.GetDigest(read, &digest, kDeadlineMs);
                if (setAnswer.result() != RESULT_OK || created.result() != RESULT_OK || digest.result() != RESULT_OK)
                    ++failures;
            }
        });
    for (std::thread& client : clients)
        client.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(group.GetNumChildren(), kClients * kRounds);
    // Every change was published before the checkpoint that follows them all.
    int childrenAdded = 0;
    for (const ServerPublishMessage& message : subscriber.DrainUntilCheckpoint())
        if (message.object_id() == groupId && message.has_object_child_added())
            childrenAdded += message.object_child_added().child_object_id_size();
    EXPECT_EQ(childrenAdded, kClients * kRounds);
}

} // namespace
} // namespace Corvane::Testing
