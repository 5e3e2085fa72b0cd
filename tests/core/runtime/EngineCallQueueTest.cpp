#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AudioDriver.h"
#include "Engine.h"
#include "EngineFixture.h"

namespace Corvane {
namespace {

using Testing::WaitFor;

// A driver whose blocks the test runs by hand on its own thread, so that it decides when
// the engine side drains the queue.
class ManualDriver : public AudioDriver
{
public:
    explicit ManualDriver(AudioThreadManager& threadManager) : manager(threadManager)
    {
        manager.AttachDriver(this);
        manager.SetAudioThread();
    }
    ~ManualDriver() override { StopDriver(); }
    void StopDriver() override { manager.DetachDriver(this); }
    void RunBlock() { manager.ProcessBlock(output, nullptr, 0.0f, 8.0f); }

private:
    AudioThreadManager& manager;
    float output[128];
};

class EngineCallQueueTest : public Testing::EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        // Single-threaded: the test's own blocks need no audio threads.
        context = MakeEngine(0, false);
        driver = std::make_unique<ManualDriver>(context->GetAudioThreadManager());
        driver->RunBlock(); // the engine counts as running from its first block
        ASSERT_TRUE(context->IsEngineProcessing());
    }
    void TearDown() override
    {
        driver.reset();
        context.reset();
        EngineFixture::TearDown();
    }
    EngineCallQueue& Queue() { return context->GetEngineCallQueue(); }
    // Runs blocks until the condition holds.
    bool RunBlocksUntil(const std::function<bool()>& condition)
    {
        return WaitFor([&] {
            driver->RunBlock();
            return condition();
        });
    }

    std::unique_ptr<EngineContext> context;
    std::unique_ptr<ManualDriver> driver;
};

TEST_F(EngineCallQueueTest, CallsOfEachCallerRunOnTheEngineSideInOrder)
{
    constexpr int kCallers = 4;
    constexpr int kCallsEach = 50;
    std::mutex logMutex;
    std::vector<std::vector<int>> perCaller(kCallers);
    std::atomic<int> wrongThread{0};
    std::atomic<int> finished{0};
    const std::thread::id engineSide = std::this_thread::get_id();
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c)
        callers.emplace_back([&, c] {
            for (int i = 0; i < kCallsEach; ++i)
                Queue().CallAndWait([&, c, i] {
                    if (std::this_thread::get_id() != engineSide)
                        ++wrongThread;
                    std::lock_guard<std::mutex> lock(logMutex);
                    perCaller[c].push_back(i);
                });
            ++finished;
        });
    EXPECT_TRUE(RunBlocksUntil([&] { return finished.load() == kCallers; }));
    for (auto& caller : callers)
        caller.join();
    EXPECT_EQ(wrongThread.load(), 0);
    for (const auto& calls : perCaller) {
        ASSERT_EQ(calls.size(), size_t(kCallsEach));
        for (int i = 0; i < kCallsEach; ++i)
            EXPECT_EQ(calls[size_t(i)], i);
    }
    EXPECT_FALSE(Queue().IsBypassed());
}

TEST_F(EngineCallQueueTest, WaitUntilEmptyNeverBypassesAProcessingEngine)
{
    std::vector<std::string> order;
    std::mutex orderMutex;
    auto log = [&](const char* text) {
        std::lock_guard<std::mutex> lock(orderMutex);
        order.push_back(text);
    };
    std::thread::id queuedRanOn;
    std::atomic<bool> callDone{false};
    std::atomic<bool> waitDone{false};
    std::thread caller([&] {
        Queue().CallAndWait([&] {
            queuedRanOn = std::this_thread::get_id();
            log("queued call");
        });
        callDone = true;
    });
    ASSERT_TRUE(WaitFor([&] { return !Queue().IsEmpty(); }));
    std::thread waiter([&] {
        Queue().WaitUntilEmpty([&] { log("closure"); });
        waitDone = true;
    });
    // Far longer than the wait bound of several blocks: a processing engine is waited for.
    std::this_thread::sleep_for(std::chrono::milliseconds(10 * EngineCallQueue::kEmptyWaitMs));
    EXPECT_FALSE(waitDone.load());
    EXPECT_FALSE(callDone.load());
    EXPECT_FALSE(Queue().IsBypassed());

    EXPECT_TRUE(RunBlocksUntil([&] { return waitDone.load() && callDone.load(); }));
    caller.join();
    waiter.join();
    EXPECT_EQ(queuedRanOn, std::this_thread::get_id()) << "the engine side ran the queued call";
    EXPECT_EQ(order, (std::vector<std::string>{"queued call", "closure"}));
    EXPECT_FALSE(Queue().IsBypassed()) << "no switch for good";
}

// The ring empties only once the engine side has run the call it took: a waiter's closure
// never runs beside a call that is still running there.
TEST_F(EngineCallQueueTest, WaitUntilEmptyWaitsForACallThatIsStillRunning)
{
    std::atomic<bool> callRunning{false};
    std::atomic<bool> waitDone{false};
    std::atomic<bool> closureBesideCall{false};
    std::thread caller([&] {
        Queue().CallAndWait([&] {
            callRunning = true;
            // Until the waiter is done, or for long enough that it could have been.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
            while (!waitDone.load() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            callRunning = false;
        });
    });
    ASSERT_TRUE(WaitFor([&] { return !Queue().IsEmpty(); }));
    std::thread waiter([&] {
        Queue().WaitUntilEmpty([&] { closureBesideCall = callRunning.load(); });
        waitDone = true;
    });
    driver->RunBlock(); // takes the call and runs it
    waiter.join();
    caller.join();
    EXPECT_FALSE(closureBesideCall.load());
    EXPECT_FALSE(Queue().IsBypassed());
}

// A driver that sleeps long between blocks while the engine rests wakes for a call, since
// its caller waits for the next block; a call queued before the sleep ends it at once. (A
// lost wake would hold this test for the whole deadline, past the test's time-out.)
TEST_F(EngineCallQueueTest, AWaitForACallEndsWhenACallIsQueued)
{
    const auto distant = std::chrono::steady_clock::now() + std::chrono::hours(1);
    for (const bool queuedFirst : {false, true}) {
        std::atomic<bool> ran{false};
        std::atomic<bool> waking{false};
        std::thread caller([&] {
            if (!queuedFirst) {
                while (!waking.load())
                    std::this_thread::yield();
                // Most likely after the driver has gone to sleep; either order must end it.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            Queue().CallAndWait([&] { ran = true; });
        });
        if (queuedFirst)
            ASSERT_TRUE(WaitFor([&] { return !Queue().IsEmpty(); }));
        waking = true;
        EXPECT_TRUE(Queue().GetDoorbell().Wait(distant));
        EXPECT_FALSE(Queue().IsEmpty()) << "queued first: " << queuedFirst;
        EXPECT_FALSE(ran.load());
        EXPECT_TRUE(RunBlocksUntil([&] { return ran.load(); }));
        caller.join();
    }
}

TEST_F(EngineCallQueueTest, CallersRunTheirCallsThemselvesOnceTheEngineStopsProcessing)
{
    std::thread::id ranOn;
    std::atomic<bool> done{false};
    std::thread caller([&] {
        Queue().CallAndWait([&] { ranOn = std::this_thread::get_id(); });
        done = true;
    });
    ASSERT_TRUE(WaitFor([&] { return !Queue().IsEmpty(); }));
    const std::thread::id callerId = caller.get_id();
    driver->StopDriver(); // blocks stop: nobody would drain the queue any more
    EXPECT_TRUE(WaitFor([&] { return done.load(); }));
    caller.join();
    EXPECT_EQ(ranOn, callerId);
    EXPECT_TRUE(Queue().IsEmpty());

    // WaitUntilEmpty and later calls run at once, without a lasting bypass.
    bool ran = false;
    Queue().WaitUntilEmpty([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(Queue().IsBypassed());
    EXPECT_FALSE(Queue().RunNowIfBypassed([] {}));
}

TEST_F(EngineCallQueueTest, ASetTimeOutSwitchesToBypassAndTheCallerRunsItsCall)
{
    Queue().SetTimeout(5);
    std::thread::id ranOn;
    Queue().CallAndWait([&] { ranOn = std::this_thread::get_id(); }); // no block runs meanwhile
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(Queue().IsBypassed());
    bool inPlace = false;
    EXPECT_TRUE(Queue().RunNowIfBypassed([&] { inPlace = true; }));
    EXPECT_TRUE(inPlace);
}

TEST_F(EngineCallQueueTest, ShutdownRunsWhatIsQueuedAndThenEveryCallAtOnce)
{
    std::atomic<bool> ran{false};
    std::thread caller([&] { Queue().CallAndWait([&] { ran = true; }); });
    ASSERT_TRUE(WaitFor([&] { return !Queue().IsEmpty(); }));
    Queue().Shutdown();
    caller.join();
    EXPECT_TRUE(ran.load());
    EXPECT_TRUE(Queue().IsShutDown());

    std::thread::id ranOn;
    Queue().CallAndWait([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    bool now = false;
    EXPECT_TRUE(Queue().RunNowIfBypassed([&] { now = true; }));
    EXPECT_TRUE(now);
}

TEST_F(EngineCallQueueTest, AThrowingCallReachesItsCallerAndTheEngineGoesOn)
{
    std::atomic<bool> threw{false};
    std::atomic<bool> done{false};
    std::thread caller([&] {
        try {
            Queue().CallAndWait([] { throw std::runtime_error("refused"); });
        } catch (const std::runtime_error&) {
            threw = true;
        }
        done = true;
    });
    EXPECT_TRUE(RunBlocksUntil([&] { return done.load(); }));
    caller.join();
    EXPECT_TRUE(threw.load());
    EXPECT_TRUE(context->GetEngine()->IsRunning());
}

TEST(EngineCallQueueWithoutEngine, EveryCallRunsAtOnceOnTheCaller)
{
    EngineContext bare;
    std::thread::id ranOn;
    bare.GetEngineCallQueue().CallAndWait([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    bool ran = false;
    bare.GetEngineCallQueue().WaitUntilEmpty([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(bare.GetEngineCallQueue().RunNowIfBypassed([] {}));
}

} // namespace
} // namespace Corvane
