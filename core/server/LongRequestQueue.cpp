/*
 * Runs long requests one after the other on a single thread, with limits on how many are in
 * flight. Post admits or refuses a request under the mutex, Run takes the next one by turn and
 * does its work unlocked, and Forget gives its place back when it leaves the queue or is done.
 * Requests to be refused are collected under the mutex and answered after it is released, so a
 * slow refusal holds up no other caller. Stop takes stopMutex before mutex, and that order must be
 * kept.
 */
#include "LongRequestQueue.h"

#include <exception>
#include <system_error>
#include <iostream>
#include <tuple>
#include <utility>
#include <vector>

#include "Thread.h"

namespace Corvane {

using TavuProtocolMessage::QueryResult;

namespace {

constexpr const char* kThreadName = "Long Requests";

// A missing key counts as 0, which serves both as no requests in flight and as never had a turn.
template <typename Value>
Value CountOf(const std::map<std::string, Value>& counts, const std::string& key)
{
    const auto found = counts.find(key);
    return found == counts.end() ? Value(0) : found->second;
}

} // namespace

LongRequestQueue::LongRequestQueue(std::function<void()> start) : threadStart(std::move(start)) {}

LongRequestQueue::~LongRequestQueue()
{
    Stop();
}

void LongRequestQueue::Post(const std::string& connection, const std::string& host, Work work, Refusal refusal,
                            Gone gone)
{
    Request request{connection, host, 0, std::move(work), std::move(refusal), std::move(gone)};
    Request givingWay;
    bool gaveWay = false;
    Requests dropped;
    QueryResult refused = TavuProtocolMessage::RESULT_OK;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A function rather than a stored value, because TakeGone may lower the counts between the
        // two times it is asked.
        const auto isConnectionOrHostFull = [&] {
            return CountOf(perConnection, request.connection) >= kMaxPerConnection
                   || CountOf(perHost, request.host) >= kMaxPerHost;
        };
        // Requests of a connection that has gone may still wait for the sweep.
        if (!stopping && (isConnectionOrHostFull() || inFlight >= kMaxInAll))
            TakeGone(dropped);
        // The order matters: a newcomer over its own limits is refused before TakeGivingWay could
        // push out another host's request for it.
        if (stopping)
            refused = TavuProtocolMessage::RESULT_GENERIC_FAILURE;
        else if (isConnectionOrHostFull())
            refused = TavuProtocolMessage::RESULT_MEMORY_ERROR;
        else if (inFlight >= kMaxInAll && !(gaveWay = TakeGivingWay(request.host, givingWay)))
            refused = TavuProtocolMessage::RESULT_MEMORY_ERROR;
        // The thread starts with the first admitted request. If that fails it stays unjoinable, so
        // the next Post tries again, and this request has not been counted yet.
        if (refused == TavuProtocolMessage::RESULT_OK && !thread.joinable()) {
            try {
                thread = std::thread([this] { Run(); });
            } catch (const std::system_error& error) {
                std::cerr << "LongRequestQueue: cannot start the thread: " << error.what() << "\n";
                refused = TavuProtocolMessage::RESULT_GENERIC_FAILURE;
            }
        }
        if (refused == TavuProtocolMessage::RESULT_OK) {
            // The counts are raised before the move, which may empty the strings used as keys. A
            // refused request is never moved and can still be answered below.
            request.arrival = ++arrivals;
            ++inFlight;
            ++perConnection[request.connection];
            ++perHost[request.host];
            queued.push_back(std::move(request));
        }
    }
    RefuseAll(dropped, TavuProtocolMessage::RESULT_GENERIC_FAILURE);
    if (gaveWay)
        Refuse(givingWay, TavuProtocolMessage::RESULT_MEMORY_ERROR);
    if (refused != TavuProtocolMessage::RESULT_OK)
        Refuse(request, refused);
    else
        wake.notify_one();
}

size_t LongRequestQueue::DropGone()
{
    Requests dropped;
    {
        std::lock_guard<std::mutex> lock(mutex);
        TakeGone(dropped);
    }
    RefuseAll(dropped, TavuProtocolMessage::RESULT_GENERIC_FAILURE);
    return dropped.size();
}

void LongRequestQueue::Stop()
{
    // A second caller waits here for the first, then finds an empty queue and no thread left to
    // join. The request's own work must not call Stop, as the thread would then join itself.
    std::lock_guard<std::mutex> stopLock(stopMutex);
    Requests dropped;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        dropped.swap(queued);
        for (const Request& request : dropped)
            Forget(request);
    }
    wake.notify_all();
    RefuseAll(dropped, TavuProtocolMessage::RESULT_GENERIC_FAILURE);
    // Joined without the mutex, which Run needs to finish its running request. No new thread can
    // appear, since Post starts none once stopping is set.
    if (thread.joinable())
        thread.join();
}

size_t LongRequestQueue::GetNumInFlight() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return inFlight;
}

void LongRequestQueue::Run()
{
    Thread::SetCurrentThreadName(kThreadName);
    if (threadStart)
        threadStart();
    for (;;) {
        Request next;
        Requests dropped;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // The condition is checked before sleeping and after each wake-up, so neither an early
            // notification nor a spurious wake-up does harm.
            wake.wait(lock, [this] { return stopping || !queued.empty(); });
            if (stopping)
                return;
            // Work for a peer that has left is not done.
            TakeGone(dropped);
            if (!queued.empty())
                next = TakeNext();
        }
        RefuseAll(dropped, TavuProtocolMessage::RESULT_GENERIC_FAILURE);
        // TakeGone may have emptied the queue; next then has no work, and the loop goes back to
        // waiting.
        if (!next.work)
            continue;
        try {
            next.work();
        } catch (const std::exception& error) {
            // The request's handle then tells its client that it went unanswered.
            std::cerr << "LongRequestQueue: a request failed: " << error.what() << "\n";
        } catch (...) {
            std::cerr << "LongRequestQueue: a request failed\n";
        }
        // The place is freed only now, so a running request counts against the limits. The lock is
        // declared after next and so released before next is destroyed, along with what its work
        // holds.
        std::lock_guard<std::mutex> lock(mutex);
        Forget(next);
    }
}

// Needs a non-empty queue. The smallest tuple wins: if host A last had turn 5 and host B none, B
// (0) goes first; within a host the connection with the older turn, then the earlier arrival.
LongRequestQueue::Request LongRequestQueue::TakeNext()
{
    auto next = queued.begin();
    const auto order = [this](const Request& request) {
        return std::make_tuple(CountOf(hostTurns, request.host), CountOf(connectionTurns, request.connection),
                               request.arrival);
    };
    for (auto candidate = queued.begin(); candidate != queued.end(); ++candidate)
        if (order(*candidate) < order(*next))
            next = candidate;
    // Raised before use, so a real turn is at least 1 and 0 stays free for newcomers.
    ++turns;
    hostTurns[next->host] = turns;
    connectionTurns[next->connection] = turns;
    Request taken = std::move(*next);
    queued.erase(next);
    return taken;
}

bool LongRequestQueue::TakeGivingWay(const std::string& host, Request& givingWay)
{
    // With 24 in flight, 16 of host A and 8 of host B, a newcomer from B would make 9, so A gives
    // one up and keeps 15. At 12 each, a newcomer would make 13 and nobody gives way.
    const size_t newcomerHolds = CountOf(perHost, host) + 1;
    auto newest = queued.end();
    for (auto candidate = queued.begin(); candidate != queued.end(); ++candidate) {
        const size_t holds = CountOf(perHost, candidate->host);
        // It keeps at least as many as the newcomer's host then holds.
        if (holds <= newcomerHolds)
            continue;
        const size_t newestHolds = newest == queued.end() ? 0 : CountOf(perHost, newest->host);
        // A host that holds more replaces the choice; within the chosen host the later arrival
        // does. Between hosts that hold equally many, the one found first stays.
        if (holds > newestHolds || (candidate->host == newest->host && candidate->arrival > newest->arrival))
            newest = candidate;
    }
    if (newest == queued.end())
        return false;
    givingWay = std::move(*newest);
    queued.erase(newest);
    Forget(givingWay);
    return true;
}

void LongRequestQueue::TakeGone(Requests& gone)
{
    for (auto request = queued.begin(); request != queued.end();) {
        if (!request->IsGone()) {
            ++request;
            continue;
        }
        // Forget reads the names, so it comes before the move. Erasing invalidates the deque's
        // iterators, hence the loop goes on from the one erase returns.
        Forget(*request);
        gone.push_back(std::move(*request));
        request = queued.erase(request);
    }
}

void LongRequestQueue::RefuseAll(Requests& requests, QueryResult result)
{
    for (Request& request : requests)
        Refuse(request, result);
}

void LongRequestQueue::Forget(const Request& request)
{
    const auto leave = [](std::map<std::string, size_t>& counts, std::map<std::string, uint64_t>& turnsOf,
                          const std::string& key) {
        auto count = counts.find(key);
        // The count is lowered within the condition. From 2 to 1 the entry and its turn stay; from
        // 1 to 0 both go, so the maps hold only peers with requests in flight.
        if (count == counts.end() || --count->second > 0)
            return;
        counts.erase(count);
        // A peer that comes back later queues as a newcomer.
        turnsOf.erase(key);
    };
    --inFlight;
    leave(perConnection, connectionTurns, request.connection);
    leave(perHost, hostTurns, request.host);
}

void LongRequestQueue::Refuse(Request& request, QueryResult result)
{
    // A failed refusal is logged and ends here, so that the others in RefuseAll still get their
    // answer and Stop goes on to join the thread.
    try {
        request.refusal(result);
    } catch (const std::exception& error) {
        std::cerr << "LongRequestQueue: a refusal failed: " << error.what() << "\n";
    }
}

} // namespace Corvane
