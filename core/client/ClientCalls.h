#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <memory>
#include <utility>

#include "rpcz/closure.h"
#include "rpcz/rpc.h"

#include "API/Message/QueryResult.pb.h"
#include "CallOutcome.h"

// How the client and its proxies call a stub: a failed call never leaves them as an
// exception, it is a false result.
namespace Corvane::ClientCalls {

// One synchronous call; false when there is no stub or the call does not end OK.
template <typename Stub, typename Request, typename Response>
bool Call(Stub* stub, void (Stub::*method)(const Request&, Response*, std::int32_t), const Request& request,
          Response& response, std::int32_t deadlineMs)
{
    CallOutcome& outcome = LastCallOutcome();
    if (stub == nullptr) {
        outcome = {CallOutcome::kUnanswered, 0};
        return false;
    }
    try {
        (stub->*method)(request, &response, deadlineMs);
        outcome = {};
        return true;
    } catch (const rpcz::rpc_error& error) {
        outcome = error.get_status() == rpcz::status::DEADLINE_EXCEEDED ? CallOutcome{CallOutcome::kUnanswered, 0}
                                                                        : CallOutcome{CallOutcome::kRefused, -1};
        return false;
    } catch (const std::exception&) {
        outcome = {CallOutcome::kRefused, -1};
        return false;
    }
}

// Whether an answer is RESULT_OK; one that is not is the thread's last outcome.
template <typename Response>
bool AnsweredOk(const Response& response)
{
    if (response.result() == TavuProtocolMessage::RESULT_OK)
        return true;
    LastCallOutcome() = {CallOutcome::kRefused, static_cast<int>(response.result())};
    return false;
}

// The same as Call, and the server answered RESULT_OK.
template <typename Stub, typename Request, typename Response>
bool CallOk(Stub* stub, void (Stub::*method)(const Request&, Response*, std::int32_t), const Request& request,
            Response& response, std::int32_t deadlineMs)
{
    return Call(stub, method, request, response, deadlineMs) && AnsweredOk(response);
}

// The asynchronous calls under way: their owner waits for them, bounded, before the rpc
// runtime that would complete them goes.
class PendingCalls
{
public:
    void Begin()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++count;
    }
    void End()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (--count == 0)
            ended.notify_all();
    }
    bool WaitForNone(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return count == 0; });
    }

private:
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;
};

// A one-shot closure over any callable; deletes itself after running it.
template <typename Function>
class FunctionClosure : public rpcz::closure
{
public:
    explicit FunctionClosure(Function function) : function(std::move(function)) {}
    void run() override
    {
        function();
        delete this;
    }

private:
    Function function;
};

// Starts an asynchronous call whose completion (status OK and RESULT_OK, the response)
// runs on an rpc worker thread; the call object and the response go with it. Returns
// false, and the completion never runs, when the request cannot be sent. deadlineMs -1
// waits without limit. The stub (and its channel) is held until the call ends.
template <typename Stub, typename Request, typename Response, typename Completion>
bool Start(PendingCalls& pending, std::shared_ptr<Stub> stub,
           void (Stub::*method)(const Request&, Response*, rpcz::rpc*, rpcz::closure*), const Request& request,
           std::int64_t deadlineMs, Completion completion)
{
    if (stub == nullptr)
        return false;
    pending.Begin();
    auto* call = new rpcz::rpc();
    call->set_deadline_ms(deadlineMs);
    auto* response = new Response();
    Stub* const caller = stub.get();
    auto finish = [&pending, call, response, stub = std::move(stub),
                   completion = std::optional<Completion>(std::move(completion))]() mutable {
        const bool ok = call->ok() && response->result() == TavuProtocolMessage::RESULT_OK;
        try {
            (*completion)(ok, static_cast<const Response*>(response));
        } catch (const std::exception&) {
        }
        delete response;
        delete call;
        // What the completion holds goes before its owner may stop waiting.
        completion.reset();
        stub.reset();
        pending.End();
    };
    auto* done = new FunctionClosure<decltype(finish)>(std::move(finish));
    try {
        (caller->*method)(request, response, call, done);
        return true;
    } catch (const std::exception&) {
        delete done;
        delete response;
        delete call;
        pending.End();
        return false;
    }
}

// Fire and forget: nobody looks at the answer.
template <typename Stub, typename Request, typename Response>
void Send(PendingCalls& pending, std::shared_ptr<Stub> stub,
          void (Stub::*method)(const Request&, Response*, rpcz::rpc*, rpcz::closure*), const Request& request,
          std::int64_t deadlineMs)
{
    Start(pending, std::move(stub), method, request, deadlineMs, [](bool, const Response*) {});
}

} // namespace Corvane::ClientCalls
