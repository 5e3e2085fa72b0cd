/*
 * Gives the rpcz tests their common tools: raw multipart messages on ZeroMQ sockets, encoded
 * protocol headers, bounded waits, and two services with known answers. The undo service keeps its
 * switches, counters and held replies behind one Condition, so a test thread can steer the workers
 * and wait for them to reach a state. A test sets Hold or Block first, sends its requests, waits
 * for the matching count and then releases or answers them.
 */
#include "RpczTestSupport.h"

#include <chrono>
#include <thread>

#include "rpcz/proto/rpcz.pb.h"
#include "rpcz/zmq_utils.h"

namespace rpcz_test {

void SendFrames(zmq::socket_t& socket, const Frames& frames)
{
    // Every frame but the last announces another, so the receiver sees one message. An empty list
    // sends nothing.
    for (size_t i = 0; i < frames.size(); ++i)
        socket.send(zmq::buffer(frames[i]), i + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
}

bool ReceiveFrames(zmq::socket_t& socket, Frames* frames, int timeoutMs)
{
    frames->clear();
    zmq::pollitem_t item{socket.handle(), 0, ZMQ_POLLIN, 0};
    // The timeout covers only the arrival of the message: ZeroMQ delivers a multipart message
    // whole, so the later frames are there once the first is. After a timeout the list is empty.
    if (zmq::poll(&item, 1, std::chrono::milliseconds(timeoutMs)) == 0)
        return false;
    bool more = true;
    while (more) {
        zmq::message_t frame;
        if (!socket.recv(frame))
            return false;
        frames->push_back(frame.to_string());
        more = frame.more();
    }
    return true;
}

std::string RequestHeader(const std::string& service, const std::string& method)
{
    rpcz::rpc_request_header header;
    header.set_service(service);
    header.set_method(method);
    return header.SerializeAsString();
}

std::string FailureHeader(std::int32_t status, std::int32_t code, const std::string& text)
{
    rpcz::rpc_response_header header;
    header.set_status(static_cast<rpcz::rpc_response_header::status_code>(status));
    header.set_application_error(code);
    header.set_error(text);
    return header.SerializeAsString();
}

std::string EventIdFrame(std::uint64_t eventId)
{
    // Sized to the eight bytes before the call, which writes through a bare pointer.
    std::string frame(8, '\0');
    rpcz::internal::write_event_id(eventId, &frame[0]);
    return frame;
}

std::unique_ptr<rpcz::application> MakeApplication(zmq::context_t& context, int threads)
{
    rpcz::application::options options;
    // Only a pointer is passed, so the caller's context has to outlive the application.
    options.zeromq_context = &context;
    options.connection_manager_threads = threads;
    return std::make_unique<rpcz::application>(options);
}

bool Eventually(const std::function<bool()>& holds, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested at least once, even with a timeout of zero, and again after each
    // sleep before the clock is looked at. One that comes true during the last sleep still counts.
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void Condition::Notify(const std::function<void()>& change)
{
    // Notified under the lock: a waiter that sees the change may destroy the condition
    // as soon as it has the lock back.
    std::lock_guard<std::mutex> lock(mutex);
    // The change runs with the mutex held, so it must not call Notify or WaitFor on the same
    // condition: the mutex is not recursive and the thread would lock itself out.
    change();
    changed.notify_all();
}

bool Condition::WaitFor(const std::function<bool()>& holds, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate is tested under the lock, so it may read what Notify changes. It is tested
    // again after each wake-up, and its last value is the result.
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), holds);
}

TavuProtocolMessage::GetStatusResponse TestUndoService::StatusFor(std::int64_t managerId, const std::string& tag)
{
    TavuProtocolMessage::GetStatusResponse response;
    response.set_result(TavuProtocolMessage::RESULT_OK);
    // With tag "a " and id 7 the text is "a manager 7", so a test can tell which service answered
    // and for which request.
    response.mutable_status()->set_undo_description(tag + "manager " + std::to_string(managerId));
    return response;
}

void TestUndoService::GetStatus(const TavuProtocolMessage::GetStatusRequest& request, StatusHandle response)
{
    bool hold = false;
    bool block = false;
    // The choice and its record are made in one step under the lock, and the local copies keep it
    // fixed if a test flips a switch meanwhile. Holding wins over blocking: with both set, the
    // request is held and the worker goes free.
    condition.Notify([&] {
        hold = holding;
        block = !hold && blocking;
        if (hold)
            held.emplace_back(request.undo_manager_id(), response);
        if (block)
            ++blocked;
    });
    if (block) {
        // This occupies the worker until Block(false) or the default timeout; the result is
        // ignored, so the request is answered either way.
        condition.WaitFor([&] { return !blocking; });
        // Counted down before the reply goes out, so a client that has its answer is no longer
        // among the blocked.
        condition.Notify([&] { --blocked; });
    }
    if (!hold)
        response.send(StatusFor(request.undo_manager_id(), tag));
}

void TestUndoService::ClearUndoHistory(const TavuProtocolMessage::ClearUndoHistoryRequest&,
                                       rpcz::reply_handle<TavuProtocolMessage::ClearUndoHistoryResponse> response)
{
    // Two answers through two copies: only the first may reach the client.
    rpcz::reply_handle<TavuProtocolMessage::ClearUndoHistoryResponse> copy = response;
    TavuProtocolMessage::ClearUndoHistoryResponse first;
    first.set_result(TavuProtocolMessage::RESULT_OK);
    // The three answers differ (OK, a generic failure, error 99), so the client's result shows
    // which one came through.
    copy.send(first);
    TavuProtocolMessage::ClearUndoHistoryResponse second;
    second.set_result(TavuProtocolMessage::RESULT_GENERIC_FAILURE);
    response.send(second);
    response.send_error(99, "too late");
}

void TestUndoService::Redo(const TavuProtocolMessage::RedoRequest&,
                           rpcz::reply_handle<TavuProtocolMessage::RedoResponse> response)
{
    // Returns without answering, having made and dropped a few copies.
    std::vector<rpcz::reply_handle<TavuProtocolMessage::RedoResponse>> copies(3, response);
    // Dropping the copies leaves `response` as this method's last handle, and that goes at the
    // return, also unanswered.
    copies.clear();
}

void TestUndoService::Hold(bool hold)
{
    // Turning holding off affects only later requests; those already held stay until TakeHeld.
    condition.Notify([&] { holding = hold; });
}

void TestUndoService::Block(bool block)
{
    condition.Notify([&] { blocking = block; });
}

bool TestUndoService::WaitForBlocked(size_t count)
{
    // Counts the workers blocked at this moment, not all that ever were.
    return condition.WaitFor([&] { return blocked >= count; });
}

bool TestUndoService::WaitForHeld(size_t count)
{
    return condition.WaitFor([&] { return held.size() >= count; });
}

std::deque<std::pair<std::int64_t, TestUndoService::StatusHandle>> TestUndoService::TakeHeld()
{
    std::deque<std::pair<std::int64_t, StatusHandle>> taken;
    // The swap empties the list under the lock, and the caller then answers the handles without
    // it. A second call returns only what was held since.
    condition.Notify([&] { taken.swap(held); });
    return taken;
}

void TestProductService::ShowPopupMessage(
    const TavuProtocolMessage::CommonProduct::ShowPopupMessageRequest&,
    rpcz::reply_handle<TavuProtocolMessage::CommonProduct::ShowPopupMessageResponse> response)
{
    {
        // Recorded before the reply is sent, so a client that has its answer finds the name in
        // Served(). The inner scope releases the lock before sending.
        std::lock_guard<std::mutex> lock(mutex);
        served.push_back("ShowPopupMessage");
    }
    TavuProtocolMessage::CommonProduct::ShowPopupMessageResponse answer;
    answer.set_result(TavuProtocolMessage::RESULT_OK);
    response.send(answer);
}

void TestProductService::Randomize(const TavuProtocolMessage::CommonProduct::RandomizeRequest&,
                                   rpcz::reply_handle<TavuProtocolMessage::CommonProduct::RandomizeResponse> response)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        served.push_back("Randomize");
    }
    TavuProtocolMessage::CommonProduct::RandomizeResponse answer;
    answer.set_result(TavuProtocolMessage::RESULT_OK);
    response.send(answer);
}

std::vector<std::string> TestProductService::Served()
{
    // The returned copy is made while the lock is still held, so workers may go on adding names.
    std::lock_guard<std::mutex> lock(mutex);
    return served;
}

} // namespace rpcz_test
