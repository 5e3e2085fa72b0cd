#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <zmq.hpp>

#include "API/Message/UndoMessages.rpcz.h"
#include "Products/Common/MainLib/CommonProductMessages.rpcz.h"
#include "rpcz/application.h"

namespace rpcz_test {

// Bound on every wait of a test: reached only when something is broken.
constexpr int kGenerousWaitMs = 20000;

using Frames = std::vector<std::string>;

void SendFrames(zmq::socket_t& socket, const Frames& frames);
// One whole message, or false when none comes within the bound.
bool ReceiveFrames(zmq::socket_t& socket, Frames* frames, int timeoutMs = kGenerousWaitMs);

std::string RequestHeader(const std::string& service, const std::string& method);
std::string FailureHeader(std::int32_t status, std::int32_t code, const std::string& text);
std::string EventIdFrame(std::uint64_t eventId);

std::unique_ptr<rpcz::application> MakeApplication(zmq::context_t& context, int threads);

// Asks, every millisecond and within the bound, until what nothing announces holds; true
// when it did.
bool Eventually(const std::function<bool()>& holds, int timeoutMs = kGenerousWaitMs);

// Waits, bounded, until a condition holds; true when it did.
class Condition
{
public:
    void Notify(const std::function<void()>& change);
    bool WaitFor(const std::function<bool()>& holds, int timeoutMs = kGenerousWaitMs);

private:
    std::mutex mutex;
    std::condition_variable changed;
};

// Undo service of the tests. GetStatus answers "manager <id>" in the undo description,
// or, while holding, keeps the handle for the test to answer. SetDirty is left to the
// generated default (not implemented).
class TestUndoService : public TavuProtocolMessage::UndoService
{
public:
    explicit TestUndoService(std::string tag = "") : tag(std::move(tag)) {}

    using StatusHandle = rpcz::reply_handle<TavuProtocolMessage::GetStatusResponse>;

    void GetStatus(const TavuProtocolMessage::GetStatusRequest& request, StatusHandle response) override;
    void ClearUndoHistory(const TavuProtocolMessage::ClearUndoHistoryRequest& request,
                          rpcz::reply_handle<TavuProtocolMessage::ClearUndoHistoryResponse> response) override;
    void Redo(const TavuProtocolMessage::RedoRequest& request,
              rpcz::reply_handle<TavuProtocolMessage::RedoResponse> response) override;

    static TavuProtocolMessage::GetStatusResponse StatusFor(std::int64_t managerId, const std::string& tag = "");

    // While set, GetStatus requests wait in held() until the test answers them.
    void Hold(bool hold);
    // While set (and not holding), GetStatus keeps its worker until unset.
    void Block(bool block);
    // Bounded wait until this many workers are kept.
    bool WaitForBlocked(size_t count);
    // Bounded wait until this many requests are held.
    bool WaitForHeld(size_t count);
    std::deque<std::pair<std::int64_t, StatusHandle>> TakeHeld();

    const std::string tag;

private:
    Condition condition;
    bool holding = false;
    bool blocking = false;
    size_t blocked = 0;
    std::deque<std::pair<std::int64_t, StatusHandle>> held;
};

// Product service of the tests: ShowPopupMessage and Randomize answer OK and record the
// method names they served.
class TestProductService : public TavuProtocolMessage::CommonProduct::ProductService
{
public:
    void ShowPopupMessage(
        const TavuProtocolMessage::CommonProduct::ShowPopupMessageRequest& request,
        rpcz::reply_handle<TavuProtocolMessage::CommonProduct::ShowPopupMessageResponse> response) override;
    void Randomize(const TavuProtocolMessage::CommonProduct::RandomizeRequest& request,
                   rpcz::reply_handle<TavuProtocolMessage::CommonProduct::RandomizeResponse> response) override;

    std::vector<std::string> Served();

private:
    std::mutex mutex;
    std::vector<std::string> served;
};

} // namespace rpcz_test
