#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "API/Message/QueryResult.pb.h"

namespace Corvane {

// Requests whose work takes long (seconds over a big library), run one at a time on a
// thread of their own, so that they never hold the rpc workers that every short request
// needs. The turns go round the hosts, and within a host round its connections: however
// many requests a peer queues, a newcomer waits for the running request and for one of
// each other host at most. What a connection queued and then left is dropped with it.
class LongRequestQueue
{
public:
    // The requests in flight (queued or running) that one connection, one remote host and
    // all together hold at most.
    static constexpr size_t kMaxPerConnection = 8;
    static constexpr size_t kMaxPerHost = 16;
    static constexpr size_t kMaxInAll = 24;

    using Work = std::function<void()>;
    // Answers the request with the result instead of doing its work.
    using Refusal = std::function<void(TavuProtocolMessage::QueryResult)>;
    // Whether the request's connection has gone (Server::IsOpen); cheap, and called with
    // the queue's mutex held.
    using Gone = std::function<bool()>;

    // threadStart runs first on the queue's thread, which starts with the first request.
    explicit LongRequestQueue(std::function<void()> threadStart = {});
    ~LongRequestQueue();
    LongRequestQueue(const LongRequestQueue&) = delete;
    LongRequestQueue& operator=(const LongRequestQueue&) = delete;

    // Queues the work, or refuses it at once with RESULT_MEMORY_ERROR when its connection
    // or its host holds its most. When all hold theirs, the host with the most in flight
    // gives way to a newcomer of another host as long as it keeps at least as many as the
    // newcomer's then holds: its newest queued request is refused in the newcomer's place.
    // The queued requests of gone connections count for nothing there. After Stop every
    // request is refused with RESULT_GENERIC_FAILURE.
    // connection names the peer's connection (Server::ClientConnection::peer), host its
    // remote host (empty for the process's own); without gone the connection never goes.
    void Post(const std::string& connection, const std::string& host, Work work, Refusal refusal, Gone gone = {});
    // Drops the queued requests whose connection has gone, which frees their places; their
    // refusal (RESULT_GENERIC_FAILURE) reaches no one. A request whose connection goes
    // before its turn is dropped then, too. Answers how many were dropped.
    size_t DropGone();
    // Refuses the queued requests with RESULT_GENERIC_FAILURE and returns once the running
    // one is done.
    void Stop();
    size_t GetNumInFlight() const;

private:
    struct Request
    {
        std::string connection;
        std::string host;
        uint64_t arrival = 0;
        Work work;
        Refusal refusal;
        Gone gone;
        bool IsGone() const { return gone && gone(); }
    };
    using Requests = std::deque<Request>;

    void Run();
    // With mutex held: the queued request whose host, and then connection, had its turn
    // longest ago, taken out of the queue.
    Request TakeNext();
    // With mutex held: the queued requests of gone connections, taken out of the queue.
    void TakeGone(Requests& gone);
    // Without mutex: each request is refused with the result.
    static void RefuseAll(Requests& requests, TavuProtocolMessage::QueryResult result);
    // With mutex held: the newest queued request of the host that gives way to a newcomer
    // of host, taken out of the queue; false when no host gives way.
    bool TakeGivingWay(const std::string& host, Request& givingWay);
    // With mutex held: the request leaves the counts.
    void Forget(const Request& request);
    static void Refuse(Request& request, TavuProtocolMessage::QueryResult result);

    const std::function<void()> threadStart;
    mutable std::mutex mutex;
    std::condition_variable wake;
    Requests queued;
    size_t inFlight = 0;
    std::map<std::string, size_t> perConnection;
    std::map<std::string, size_t> perHost;
    // The last turn given to each host and connection with requests in flight.
    std::map<std::string, uint64_t> hostTurns;
    std::map<std::string, uint64_t> connectionTurns;
    uint64_t turns = 0;
    uint64_t arrivals = 0;
    bool stopping = false;
    std::thread thread;
    // Serialises the stops, of which one joins the thread.
    std::mutex stopMutex;
};

} // namespace Corvane
