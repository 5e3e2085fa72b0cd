/*
 * Checks that objects registered for deletion at shutdown go newest first, that those already
 * deleted by their owner are skipped, and that the ZeroMQ context singleton can be made anew
 * afterwards. Test objects write their names to a shared log as they are destroyed, and the tests
 * compare that log with the expected order.
 */
#include "DeletedAtShutdown.h"
#include "ZmqContext.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace Corvane {
namespace {

std::vector<std::string> deletions;

class Named : public DeletedAtShutdown
{
public:
    explicit Named(std::string n, bool spawn = false) : name(std::move(n)), spawnOnDelete(spawn) {}
    ~Named() override
    {
        deletions.push_back(name);
        // Registers a new object while DeleteAll is still running.
        if (spawnOnDelete)
            new Named(name + "-child");
    }
    std::string name;
    bool spawnOnDelete;
};

class DeletedAtShutdownTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Runs before the log is cleared, because deleting leftovers of an earlier test writes to
        // the log as well.
        DeletedAtShutdown::DeleteAll();
        deletions.clear();
    }
};

TEST_F(DeletedAtShutdownTest, DeletesNewestFirstAndSkipsObjectsDeletedByTheirOwner)
{
    new Named("A");
    auto* b = new Named("B");
    new Named("C");
    delete b;
    // Drops the entry made by the direct delete, so the log shows only what DeleteAll destroyed.
    deletions.clear();
    DeletedAtShutdown::DeleteAll();
    EXPECT_EQ(deletions, (std::vector<std::string>{"C", "A"}));
    EXPECT_EQ(DeletedAtShutdown::GetNumRegistered(), 0u);
}

TEST_F(DeletedAtShutdownTest, ASingletonMadeByADestructorGoesInTheSamePass)
{
    new Named("A");
    new Named("B", true);
    DeletedAtShutdown::DeleteAll();
    // The child is the newest object once B is gone, so it goes before the older A.
    EXPECT_EQ(deletions, (std::vector<std::string>{"B", "B-child", "A"}));
}

TEST_F(DeletedAtShutdownTest, DeleteAllWithNothingRegisteredIsHarmlessTwice)
{
    DeletedAtShutdown::DeleteAll();
    DeletedAtShutdown::DeleteAll();
    EXPECT_TRUE(deletions.empty());
    new Named("later");
    EXPECT_EQ(DeletedAtShutdown::GetNumRegistered(), 1u);
    DeletedAtShutdown::DeleteAll();
    EXPECT_EQ(deletions, (std::vector<std::string>{"later"}));
}

TEST_F(DeletedAtShutdownTest, ZmqContextIsOneUntilShutdownThenANewOne)
{
    zmq::context_t& first = API::ZmqContext::GetInstance();
    EXPECT_EQ(&first, &API::ZmqContext::GetInstance());
    EXPECT_EQ(first.get(zmq::ctxopt::io_threads), 1);
    EXPECT_EQ(first.get(zmq::ctxopt::max_sockets), 1023);
    {
        // The scope closes the socket before DeleteAll, since ending a ZeroMQ context waits for
        // its open sockets.
        zmq::socket_t pair(first, zmq::socket_type::pair);
        pair.bind("inproc://singleton-test");
    }
    DeletedAtShutdown::DeleteAll();
    zmq::context_t& second = API::ZmqContext::GetInstance();
    // Addresses are not compared, as the new context may lie where the old one was.
    EXPECT_NE(second.handle(), nullptr);
    zmq::socket_t pair(second, zmq::socket_type::pair);
    pair.bind("inproc://singleton-test");
    pair.close();
    DeletedAtShutdown::DeleteAll();
}

} // namespace
} // namespace Corvane
