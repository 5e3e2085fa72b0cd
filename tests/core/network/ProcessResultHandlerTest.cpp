/*
 * Exercises the lifetime of ProcessResultHandler objects and of the shared HandlerThread that
 * serves them, against a fake DNS-SD library. A handler first starts a browse, then Start lists it
 * with the thread, the fake delivers replies to it, and the final Release has it deleted on the
 * thread named "Bonjour". Because the deletion happens on another thread, tests watch a Tracker
 * that outlives the handler and never touch the handler after releasing it. The thread can outlive
 * a test, so counts are compared with an earlier reading, or DeleteAll removes the thread first.
 */
#include "FakeDnsSd.h"
#include "ProcessResultHandler.h"

#include "DeletedAtShutdown.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <unistd.h>

using Bonjour::ProcessResultHandler;
using HandlerThread = Bonjour::ProcessResultHandler::HandlerThread;

namespace
{
// What a test handler leaves behind once deleted.
struct Tracker
{
    std::mutex mutex;
    std::condition_variable changed;
    bool deleted = false;
    std::string deletingThread;

    // Wakes the thread so that the deletion need not wait for its next round, then waits up to ten
    // seconds. The predicate also covers a handler deleted before the wait began, whose
    // notification nobody heard. Asking for an existing instance keeps this helper from creating
    // the thread that a test is checking for.
    bool WaitUntilDeleted()
    {
        if (auto* thread = HandlerThread::GetInstanceIfExists())
            thread->Wake();
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [this] { return deleted; });
    }
    bool IsDeleted()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return deleted;
    }
};

class TestHandler : public ProcessResultHandler
{
public:
    explicit TestHandler(Tracker& trackerToUse) : tracker(trackerToUse) {}
    ~TestHandler() override
    {
        // Notified under the lock: the waiting test destroys the tracker once it sees this.
        const std::lock_guard<std::mutex> lock(tracker.mutex);
        tracker.deleted = true;
        // Taken inside the destructor, so it names the thread that really runs the deletion.
        tracker.deletingThread = CurrentThreadName();
        tracker.changed.notify_all();
    }

    // Must run before Start, which needs the reference that Browse stores in the inherited
    // serviceRef. The handler passes itself as context so that the static Reply can find its way
    // back.
    void StartBrowse() { dnsSd.Browse(&serviceRef, 0, 0, "_tavu-synth._tcp", "local.", &Reply, this); }

    // Runs on the thread that processes the reply, so it is set before a reply is delivered. It
    // may stay empty.
    std::function<void()> onReply;

private:
    // The library takes a plain function pointer, hence a static function. Flags and error code
    // are ignored: any reply counts as a reply.
    static void Reply(DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType, const char*, const char*,
                      const char*, void* context)
    {
        auto* self = static_cast<TestHandler*>(context);
        if (self->onReply)
            self->onReply();
    }

    Tracker& tracker;
};

// Until done, bounded.
bool WaitFor(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Asked once more after the loop, so a condition that came true during the last sleep still
    // counts as met.
    return done();
}

struct HandlerTest : ::testing::Test
{
    ScopedFakeDnsSd fake;
};
} // namespace

TEST_F(HandlerTest, FailedStartIsNeverPolledYetItsReleaseCreatesTheThreadThatDeletesIt)
{
    // Removes a thread left over from an earlier test. Without this the check that a failed start
    // makes no thread would depend on the order of the tests.
    Corvane::DeletedAtShutdown::DeleteAll();
    ASSERT_EQ(nullptr, HandlerThread::GetInstanceIfExists());

    fake->SetServiceRunning(false);
    Tracker tracker;
    // Created with plain new and never deleted by the test, because the handler's own reference
    // count decides when it goes.
    auto* handler = new TestHandler(tracker);
    handler->StartBrowse();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(handler->Start());
    EXPECT_EQ("mDNS service is not available.\n", ::testing::internal::GetCapturedStderr());
    EXPECT_EQ(-1, handler->GetSocket());
    EXPECT_EQ(nullptr, HandlerThread::GetInstanceIfExists()) << "only a successful start makes the thread";

    // The failed handler was never listed with a thread. Taking one reference and dropping it is
    // what sends it off for deletion.
    handler->Retain();
    handler->Release();
    // The thread must exist as soon as Release returns, since the deletion is its work even when
    // no start ever succeeded.
    auto* thread = HandlerThread::GetInstanceIfExists();
    ASSERT_NE(nullptr, thread);
    EXPECT_TRUE(thread->IsRunning());
    ASSERT_TRUE(tracker.WaitUntilDeleted());
    EXPECT_EQ("Bonjour", tracker.deletingThread);
}

TEST_F(HandlerTest, StartedHandlerIsListedOnceAndFreedOnTheResultThread)
{
    Tracker tracker;
    auto* handler = new TestHandler(tracker);
    handler->StartBrowse();
    auto* operation = fake->Last(FakeDnsSd::Kind::browse);
    ASSERT_NE(nullptr, operation);
    ASSERT_TRUE(handler->Start());
    auto& thread = HandlerThread::GetInstance();
    // Compared with itself after the second Start, so other handlers that may still be listed do
    // not matter.
    const size_t listed = thread.GetNumHandlers();
    EXPECT_TRUE(handler->Start());
    EXPECT_EQ(listed, thread.GetNumHandlers());
    EXPECT_EQ(operation->readSocket, handler->GetSocket());

    // A plain int is enough, as the test relies on DeliverBrowse returning after the reply has
    // been processed.
    int replies = 0;
    handler->onReply = [&replies] { ++replies; };
    ASSERT_TRUE(fake->DeliverBrowse(operation, kDNSServiceFlagsAdd, "Tavu strelline"));
    EXPECT_EQ(1, replies);

    handler->Retain();
    handler->Release();
    ASSERT_TRUE(tracker.WaitUntilDeleted());
    EXPECT_EQ("Bonjour", tracker.deletingThread);
    // The base class frees the reference after the derived destructor has run.
    ASSERT_TRUE(fake->WaitUntilAllDeallocated());
    // The operation's record belongs to the fake and outlives the reference, so the name of the
    // freeing thread can still be read.
    EXPECT_EQ("Bonjour", operation->deallocatingThread);
}

TEST_F(HandlerTest, HandlerReleasedInItsOwnReplyLivesUntilTheReplyReturns)
{
    Tracker tracker;
    auto* handler = new TestHandler(tracker);
    handler->StartBrowse();
    ASSERT_TRUE(handler->Start());
    handler->Retain();
    // Starts as true so that the check below also fails if the reply never ran.
    bool deletedDuringReply = true;
    handler->onReply = [&] {
        // This lambda is itself stored in the handler. Deleting the handler here would destroy the
        // function while it is running, so the deletion has to wait until the reply has returned.
        handler->Release();
        deletedDuringReply = tracker.IsDeleted();
    };
    ASSERT_TRUE(fake->DeliverBrowse(fake->Last(FakeDnsSd::Kind::browse), kDNSServiceFlagsAdd, "Tavu strelline"));
    EXPECT_FALSE(deletedDuringReply);
    ASSERT_TRUE(tracker.WaitUntilDeleted());
    EXPECT_EQ("Bonjour", tracker.deletingThread);
}

TEST_F(HandlerTest, FirstUseFromTwoThreadsMakesOneThread)
{
    // The race is short; repeat it so a missing guard shows.
    for (int round = 0; round < 20; ++round)
    {
        Corvane::DeletedAtShutdown::DeleteAll();
        ASSERT_EQ(nullptr, HandlerThread::GetInstanceIfExists());
        // A small barrier: each thread announces itself and spins until both have arrived, so that
        // both calls to GetInstance start as close together as possible.
        std::atomic<int> ready { 0 };
        HandlerThread* seen[2] = {};
        auto firstUse = [&](int index) {
            ++ready;
            while (ready.load() < 2)
                std::this_thread::yield();
            seen[index] = &HandlerThread::GetInstance();
        };
        std::thread one(firstUse, 0), two(firstUse, 1);
        one.join();
        two.join();
        ASSERT_EQ(seen[0], seen[1]) << "round " << round;
        // Comparing the pointers is not enough. A second thread object that was made and then
        // dropped in favour of the first would still show up as a second registration.
        EXPECT_EQ(1u, Corvane::DeletedAtShutdown::GetNumRegistered()) << "round " << round;
        EXPECT_TRUE(seen[0]->IsRunning());
    }
    Corvane::DeletedAtShutdown::DeleteAll();
}

// The compatibility library hands over one message of its bus at each call, so replies
// come in runs: a run is processed as it comes, not one reply for each time the thread
// has waited for work.
TEST_F(HandlerTest, ARunOfRepliesIsProcessedWithoutWaitingForWorkBetweenThem)
{
    // If the thread waited for work between replies, ten replies would take about ten idle waits.
    // The limit of two leaves room for the waits around the run itself.
    constexpr int kReplies = 10;
    constexpr uint64_t kMaxIdleWaits = 2;
    Tracker tracker;
    auto* handler = new TestHandler(tracker);
    handler->StartBrowse();
    ASSERT_TRUE(handler->Start());
    handler->Retain();
    std::atomic<int> replies { 0 };
    handler->onReply = [&replies] { ++replies; };
    auto& thread = HandlerThread::GetInstance();
    auto* operation = fake->Last(FakeDnsSd::Kind::browse);

    // The count runs on for as long as the thread lives, so only the difference from here is
    // looked at.
    const uint64_t idleBefore = thread.GetNumIdleWaits();
    const auto idleWaits = [&] { return thread.GetNumIdleWaits() - idleBefore; };
    for (int i = 0; i < kReplies; ++i)
        ASSERT_TRUE(fake->Queue(operation, [operation](DNSServiceRef serviceRef, void* context) {
            // Calls the browse callback as the library would, with the reference and context that
            // the fake hands in. Queue does not wait for this to run, which is what lets the
            // replies pile up.
            operation->browseReply(serviceRef, kDNSServiceFlagsAdd, 1, kDNSServiceErr_NoError, "Tavu strelline",
                                   operation->type.c_str(), operation->domain.c_str(), context);
        }));
    // Ends early in either case, at ten replies or at a third idle wait. The result is ignored
    // because the two checks below tell which one it was.
    WaitFor([&] { return replies.load() == kReplies || idleWaits() > kMaxIdleWaits; });
    EXPECT_EQ(kReplies, replies.load());
    EXPECT_LE(idleWaits(), kMaxIdleWaits);

    handler->Release();
    ASSERT_TRUE(tracker.WaitUntilDeleted());
}

// Bytes that the library leaves unread, its call failing, are no reply: the thread does not
// look at them again and again but waits for work as before.
TEST_F(HandlerTest, BytesThatFailToProcessLeaveTheThreadIdle)
{
    Tracker tracker;
    auto* handler = new TestHandler(tracker);
    handler->StartBrowse();
    ASSERT_TRUE(handler->Start());
    handler->Retain();
    // A byte with no reply behind it: the fake's processing fails and leaves it there.
    auto* operation = fake->Last(FakeDnsSd::Kind::browse);
    const char stray = 1;
    ASSERT_EQ(1, write(operation->writeSocket, &stray, 1));

    auto& thread = HandlerThread::GetInstance();
    const uint64_t idleBefore = thread.GetNumIdleWaits();
    thread.Wake();
    // The stray byte keeps the socket readable. A thread that kept retrying it would never get
    // back to waiting, while two further idle waits show that it does.
    EXPECT_TRUE(WaitFor([&] { return thread.GetNumIdleWaits() - idleBefore >= 2; }));

    // The byte is still unread at this point, and that must not hold up the deletion.
    handler->Release();
    ASSERT_TRUE(tracker.WaitUntilDeleted());
}
