// Closures, sync events and the broker's reactor.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <zmq.hpp>

#include "rpcz/clock.h"
#include "rpcz/closure.h"
#include "rpcz/reactor.h"
#include "rpcz/sync_event.h"

namespace {

void Append(std::vector<std::string>* log, std::string entry)
{
    log->push_back(entry);
}

void Sum5(int* total, int a, int b, int c, int d)
{
    *total += a + b + c + d;
}

// Does nothing with its argument, so the use count afterwards shows only the copies that a closure
// still holds.
void Keep(std::shared_ptr<int>) {}

struct Appender
{
    // Records the text first and then changes its own copy. A closure that runs twice must
    // therefore pass a fresh copy each time: moving its stored string into the first call could
    // leave the second with something other than "a".
    void Take(std::string text)
    {
        seen.push_back(text);
        text += "!";
    }
    void TakeTwo(int index, std::string text)
    {
        seen.push_back(std::to_string(index) + text);
        text.clear();
    }
    std::vector<std::string> seen;
};

TEST(Closure, OneShotDeletesItselfAndPermanentStaysWithItsOwner)
{
    auto tracked = std::make_shared<int>(0);
    auto* oneShot = new rpcz::internal::function_closure_1<std::shared_ptr<int>>(&Keep, true, tracked);
    // Two owners: the local variable and the value bound inside the closure.
    EXPECT_EQ(tracked.use_count(), 2);
    // With true as second argument the closure deletes itself in run, so the pointer must not be
    // used after this line.
    oneShot->run();
    EXPECT_EQ(tracked.use_count(), 1);

    // False leaves deletion to the unique_ptr. With true the first run would delete the closure,
    // and the second run and the unique_ptr would then touch freed memory.
    std::unique_ptr<rpcz::closure> permanent(
        new rpcz::internal::function_closure_1<std::shared_ptr<int>>(&Keep, false, tracked));
    permanent->run();
    permanent->run();
    EXPECT_EQ(tracked.use_count(), 2);
    permanent.reset();
    EXPECT_EQ(tracked.use_count(), 1);
}

TEST(Closure, MethodClosuresCallTheirObjectAndEachRunGetsAFreshSecondValue)
{
    Appender appender;
    std::unique_ptr<rpcz::closure> one(
        new rpcz::internal::method_closure_1<Appender, std::string>(&appender, &Appender::Take, false, "a"));
    one->run();
    one->run();
    std::unique_ptr<rpcz::closure> two(
        new rpcz::internal::method_closure_2<Appender, int, std::string>(&appender, &Appender::TakeTwo, false, 7, "b"));
    two->run();
    two->run();
    // Both closures ran twice with unchanged bound values; 7 and "b" are joined to "7b" by
    // TakeTwo.
    EXPECT_EQ(appender.seen, (std::vector<std::string>{"a", "a", "7b", "7b"}));
}

TEST(Closure, FunctionClosuresBindUpToFiveValues)
{
    std::vector<std::string> log;
    (new rpcz::internal::function_closure_2<std::vector<std::string>*, std::string>(&Append, true, &log, "x"))->run();
    EXPECT_EQ(log, std::vector<std::string>{"x"});
    int total = 0;
    (new rpcz::internal::function_closure_5<int*, int, int, int, int>(&Sum5, true, &total, 1, 2, 3, 4))->run();
    EXPECT_EQ(total, 10);
}

TEST(SyncEvent, SignalWakesEveryWaiterAndStaysSignalled)
{
    rpcz::sync_event event;
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    // A thread may reach wait before or after the signal below. The test accepts either order, as
    // both must end with the thread released.
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            event.wait();
            ++woken;
        });
    event.signal();
    event.signal();
    // Joining first makes the count final and ensures that no thread still uses the event when it
    // is destroyed.
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(woken, 3);
    event.wait(); // already signalled: returns at once
}

// Counts its runs and its destruction, and can stop the loop.
class Probe : public rpcz::closure
{
public:
    // A null quit leaves the loop running. Pass oneShot as false when something else deletes the
    // probe, as for socket closures that the reactor keeps; otherwise it would be deleted twice.
    Probe(std::vector<std::string>* log, std::string name, rpcz::reactor* quit = nullptr, bool oneShot = true)
        : log(log), name(std::move(name)), quit(quit), oneShot(oneShot)
    {
    }
    // The "~" entry puts the moment of deletion into the same ordered log as the runs. The log
    // must therefore outlive the probe, which is why the tests declare it before the reactor.
    ~Probe() override { log->push_back("~" + name); }
    void run() override
    {
        log->push_back(name);
        if (quit != nullptr)
            quit->set_should_quit();
        // Must stay the last step, since no member may be touched after the deletion.
        if (oneShot)
            delete this;
    }

private:
    std::vector<std::string>* log;
    std::string name;
    rpcz::reactor* quit;
    bool oneShot;
};

TEST(Reactor, DestroyingItDeletesTimersThatNeverRan)
{
    std::vector<std::string> log;
    {
        rpcz::reactor reactor;
        // 3600 * 1000 ms is one hour ahead, and the loop is never entered, so only the reactor's
        // destructor can add to the log.
        reactor.run_closure_at(rpcz::now_ms() + 3600 * 1000, new Probe(&log, "never"));
    }
    EXPECT_EQ(log, std::vector<std::string>{"~never"});
}

// An answered request takes its deadline's timer back: it is deleted at once and never runs,
// and a timer beside it in the same millisecond stays.
TEST(Reactor, ACancelledTimerIsDeletedAtOnceAndTheOthersStay)
{
    std::vector<std::string> log;
    {
        rpcz::reactor reactor;
        const std::uint64_t at = rpcz::now_ms() + 3600 * 1000;
        auto* cancelled = new Probe(&log, "cancelled");
        reactor.run_closure_at(at, new Probe(&log, "kept"));
        // Same time as the kept timer, so the time alone cannot identify the one to cancel; the
        // closure pointer has to decide.
        reactor.run_closure_at(at, cancelled);
        reactor.cancel_closure_at(at, cancelled);
        EXPECT_EQ(log, std::vector<std::string>{"~cancelled"});
        // One that is not there any more is not looked for.
        reactor.cancel_closure_at(at + 5, cancelled);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"~cancelled", "~kept"}));
}

class ReactorSockets : public ::testing::Test
{
protected:
    // A PAIR socket for the reactor, with the peer that makes it readable.
    zmq::socket_t* MakeReadable(const std::string& name)
    {
        // The fixture keeps no pointer to this socket: the caller must hand it to a reactor, which
        // has to close it before the context is destroyed.
        auto* inside = new zmq::socket_t(context, ZMQ_PAIR);
        // The name is part of the endpoint, so each socket made within one test needs its own
        // name.
        inside->bind("inproc://reactor-" + name);
        peers.emplace_back(context, ZMQ_PAIR);
        peers.back().connect("inproc://reactor-" + name);
        // Sent before the loop starts, and the probes never receive it, so the socket is readable
        // from the first poll on.
        peers.back().send(zmq::str_buffer("x"));
        return inside;
    }

    // Declared before the peers so that it is destroyed after them: the context's destructor waits
    // until its sockets are closed.
    zmq::context_t context;
    std::vector<zmq::socket_t> peers;
};

TEST_F(ReactorSockets, DueTimersRunBeforeThePollInTimeOrderAndInTheOrderAddedWithinOneMillisecond)
{
    std::vector<std::string> log;
    {
        rpcz::reactor reactor;
        const std::uint64_t now = rpcz::now_ms();
        // Times in the past make all three timers due when the loop starts. They are added out of
        // order, now - 1, now - 2, now - 1, so the log shows sorting by time and, for the equal
        // pair, the order of adding.
        reactor.run_closure_at(now - 1, new Probe(&log, "second-a"));
        reactor.run_closure_at(now - 2, new Probe(&log, "first"));
        reactor.run_closure_at(now - 1, new Probe(&log, "second-b"));
        // Only this probe stops the loop, so the timers' entries must already be in the log when
        // it runs.
        reactor.add_socket(MakeReadable("timers"), new Probe(&log, "socket", &reactor, false));
        EXPECT_EQ(reactor.loop(), 0);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"first", "~first", "second-a", "~second-a", "second-b", "~second-b",
                                             "socket", "~socket"}));
}

TEST_F(ReactorSockets, QuitFromAClosureEndsTheLoopAfterTheRestOfTheRound)
{
    std::vector<std::string> log;
    {
        rpcz::reactor reactor;
        reactor.add_socket(MakeReadable("a"), new Probe(&log, "a", &reactor, false));
        // Readable in the same round as "a", which has asked to quit by then; its entry shows that
        // the round is still finished.
        reactor.add_socket(MakeReadable("b"), new Probe(&log, "b", nullptr, false));
        EXPECT_EQ(reactor.loop(), 0);
        EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    }
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "~a", "~b"}));
}

// Closes another socket of the reactor from inside its own closure.
class Closer : public rpcz::closure
{
public:
    // Takes the address of the caller's pointer because the victim socket is created only after
    // this closure; the pointer is read when run is called.
    Closer(rpcz::reactor* reactor, zmq::socket_t** victim) : reactor(reactor), victim(victim) {}
    void run() override
    {
        reactor->close_socket(*victim);
        reactor->set_should_quit();
    }

private:
    rpcz::reactor* reactor;
    zmq::socket_t** victim;
};

TEST_F(ReactorSockets, ASocketClosedDuringARoundIsNotServedAgain)
{
    std::vector<std::string> log;
    rpcz::reactor reactor;
    zmq::socket_t* victim = nullptr;
    // Added before the victim, so that it runs first in the round in which both sockets are
    // readable.
    reactor.add_socket(MakeReadable("closer"), new Closer(&reactor, &victim));
    victim = MakeReadable("victim");
    reactor.add_socket(victim, new Probe(&log, "victim", nullptr, false));
    EXPECT_EQ(reactor.loop(), 0);
    // The victim had a message waiting, yet its closure was deleted without having run, and while
    // the reactor was still alive.
    EXPECT_EQ(log, std::vector<std::string>{"~victim"});
}

TEST_F(ReactorSockets, WritableClosureRunsOnlyWhileEnabled)
{
    std::vector<std::string> log;
    rpcz::reactor reactor;
    auto* socket = new zmq::socket_t(context, ZMQ_PAIR);
    socket->bind("inproc://reactor-writable");
    peers.emplace_back(context, ZMQ_PAIR);
    peers.back().connect("inproc://reactor-writable");
    reactor.add_socket(socket, new Probe(&log, "readable", nullptr, false));
    reactor.set_writable_closure(socket, new Probe(&log, "writable", &reactor, false));
    // The connected peer can take a message, so the socket is writable at once. The peer sends
    // nothing, so the readable closure has no reason to run.
    reactor.enable_writable(socket, true);
    EXPECT_EQ(reactor.loop(), 0);
    EXPECT_EQ(log, std::vector<std::string>{"writable"});
}

TEST(Reactor, ATerminatedContextEndsTheLoopWithMinusOne)
{
    zmq::context_t context;
    std::vector<std::string> log;
    int result = 0;
    {
        rpcz::reactor reactor;
        auto* socket = new zmq::socket_t(context, ZMQ_PAIR);
        socket->bind("inproc://reactor-term");
        reactor.add_socket(socket, new Probe(&log, "never", nullptr, false));
        // Shutdown does not wait for open sockets, so this thread can finish while the reactor
        // still holds one. It may act before or during the loop, and the result must be -1 in both
        // cases.
        std::thread stopper([&] { context.shutdown(); });
        result = reactor.loop();
        stopper.join();
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(log, std::vector<std::string>{"~never"});
}

} // namespace
