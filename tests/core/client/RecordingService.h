#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "rpcz/service.h"

namespace Corvane::Testing {

// Stands in the object server's place for one of its real services: every request is
// recorded and then handled by that service, which answers as it always does. A held
// method waits until Release, so that a test can watch the caller's deadline run out.
class RecordingService : public rpcz::service
{
public:
    explicit RecordingService(std::shared_ptr<rpcz::service> real);
    ~RecordingService() override;

    const google::protobuf::ServiceDescriptor* GetDescriptor() override;
    const google::protobuf::Message& GetRequestPrototype(
        const google::protobuf::MethodDescriptor* method) const override;
    const google::protobuf::Message& GetResponsePrototype(
        const google::protobuf::MethodDescriptor* method) const override;
    void call_method(const google::protobuf::MethodDescriptor* method, const google::protobuf::Message& request,
                     rpcz::server_channel* channel) override;

    // The names of the methods called so far, in order.
    std::vector<std::string> Methods() const;
    // The requests of one method, in order.
    template <typename Request>
    std::vector<Request> Requests(const std::string& method) const
    {
        std::vector<Request> requests;
        std::lock_guard<std::mutex> lock(mutex);
        for (const Call& call : calls)
            if (call.method == method) {
                requests.emplace_back();
                requests.back().ParseFromString(call.request);
            }
        return requests;
    }
    // The serialized requests of one method, in order.
    std::vector<std::string> Raw(const std::string& method) const;
    // The one request of a method; fails the test when there is not exactly one.
    template <typename Request>
    Request Only(const std::string& method) const;
    void Clear();
    // Bounded: false when fewer calls came.
    bool WaitForCalls(size_t count, int timeoutMs = 20000) const;

    void Hold(const std::string& method);
    bool WaitForHeld(size_t count, int timeoutMs = 20000) const;
    // Hands every held request to the real service, which answers it.
    void Release();

private:
    struct Call
    {
        std::string method;
        std::string request;
    };
    struct Held
    {
        const google::protobuf::MethodDescriptor* method;
        const google::protobuf::Message* request;
        rpcz::server_channel* channel;
    };

    std::shared_ptr<rpcz::service> real;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<Call> calls;
    std::set<std::string> heldMethods;
    std::vector<Held> held;
};

} // namespace Corvane::Testing

#include <gtest/gtest.h>

template <typename Request>
Request Corvane::Testing::RecordingService::Only(const std::string& method) const
{
    const std::vector<Request> requests = Requests<Request>(method);
    EXPECT_EQ(requests.size(), 1u) << method;
    return requests.empty() ? Request() : requests.front();
}
