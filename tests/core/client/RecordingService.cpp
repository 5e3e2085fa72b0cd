/*
 * Logs each request under its method's name and then either passes it to the wrapped service or
 * parks it until Release. One mutex guards the log, the set of held methods and the parked
 * requests, and a condition variable wakes the two waiting methods when a call is logged. The
 * wrapped service's call_method runs outside that mutex, so a logged call need not have been
 * handled yet.
 */
#include "RecordingService.h"

#include <chrono>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "rpcz/server.h"

namespace Corvane::Testing {

RecordingService::RecordingService(std::shared_ptr<rpcz::service> realService) : real(std::move(realService)) {}

RecordingService::~RecordingService()
{
    // Requests still held go unanswered with their channels.
    for (const Held& entry : held)
        delete entry.channel;
}

// The wrapped service's own descriptor and prototypes are handed out, so requests are matched and
// parsed just as they would be for it.
const google::protobuf::ServiceDescriptor* RecordingService::GetDescriptor()
{
    return real->GetDescriptor();
}

const google::protobuf::Message& RecordingService::GetRequestPrototype(
    const google::protobuf::MethodDescriptor* method) const
{
    return real->GetRequestPrototype(method);
}

const google::protobuf::Message& RecordingService::GetResponsePrototype(
    const google::protobuf::MethodDescriptor* method) const
{
    return real->GetResponsePrototype(method);
}

void RecordingService::call_method(const google::protobuf::MethodDescriptor* method,
                                   const google::protobuf::Message& request, rpcz::server_channel* channel)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Serialized to a copy, because the request itself does not outlive its channel and the
        // log is read much later.
        calls.push_back({method->name(), request.SerializeAsString()});
        if (heldMethods.count(method->name()) != 0) {
            // The request lives in its channel until it is answered.
            held.push_back({method, &request, channel});
            changed.notify_all();
            return;
        }
        changed.notify_all();
    }
    real->call_method(method, request, channel);
}

std::vector<std::string> RecordingService::Methods() const
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> methods;
    for (const Call& call : calls)
        methods.push_back(call.method);
    return methods;
}

std::vector<std::string> RecordingService::Raw(const std::string& method) const
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> requests;
    for (const Call& call : calls)
        if (call.method == method)
            requests.push_back(call.request);
    return requests;
}

// Empties the log only: parked requests stay parked and held methods stay held.
void RecordingService::Clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    calls.clear();
}

// Counts everything logged since the last Clear, including calls that came before the wait began.
bool RecordingService::WaitForCalls(size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return calls.size() >= count; });
}

void RecordingService::Hold(const std::string& method)
{
    std::lock_guard<std::mutex> lock(mutex);
    heldMethods.insert(method);
}

// Counts parked requests of all held methods together.
bool RecordingService::WaitForHeld(size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return held.size() >= count; });
}

void RecordingService::Release()
{
    std::vector<Held> answering;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Cleared under the same lock as the swap, so no request can be parked in between and left
        // behind. A method has to be held anew after this.
        heldMethods.clear();
        answering.swap(held);
    }
    // Done without the lock, so that new calls can be logged while these are answered.
    for (const Held& entry : answering)
        real->call_method(entry.method, *entry.request, entry.channel);
}

} // namespace Corvane::Testing
