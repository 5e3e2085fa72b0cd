/*
 * Hosts an engine with its object server inside the test process and reads what that server
 * publishes. RunningServer derives its endpoints from one port number: rpc calls go to the port
 * itself, notifications come from the next one up. NotificationSubscriber pairs a subscription
 * with an rpc channel, so it can ask for a checkpoint and then recognise that checkpoint's id in
 * the notification stream, which marks a position there. Call Sync before relying on the
 * notifications that follow, since earlier ones may be lost.
 */
#include "ServerTestSupport.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <zmq.hpp>

#include "API/Message/ClientMessages.rpcz.h"
#include "API/Message/ServerMessages.pb.h"
#include "ContextWriteLock.h"
#include "EngineContext.h"
#include "NullAudioDriver.h"
#include "SoundLibrary.h"
#include "WMQServer.h"
#include "ZmqContext.h"

namespace Corvane::Testing {

// A port passed in needs its successor free as well, because publishing uses port + 1.
RunningServer::RunningServer(int requestedPort) : port(requestedPort != 0 ? requestedPort : FindFreePortPair())
{
    // Process id and port together keep servers apart: process 77 on port 5000 gets
    // tessary-server-77-5000. Whatever an earlier run left under that name is cleared first.
    root = (std::filesystem::temp_directory_path()
            / ("tessary-server-" + std::to_string(::getpid()) + "-" + std::to_string(port)))
               .string();
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);

    ServerOptions options;
    options.bindAddress = "127.0.0.1";
    options.announce = false;
    context = std::make_unique<EngineContext>(0, root, 0, port, 2000.0, 1, false, true, options);
    driver = std::make_unique<NullAudioDriver>(context.get());
    driver->Start();

    // inproc endpoints exist only within one ZeroMQ context: the client shares the server's.
    rpcz::application::options clientOptions;
    clientOptions.zeromq_context = &API::ZmqContext::GetInstance();
    client = std::make_unique<rpcz::application>(clientOptions);
    // Tests start from a running synth, so that its announcement is behind them.
    WaitForSynthRunning(20000);
}

RunningServer::~RunningServer()
{
    // The driver was given a raw pointer to the context, so it goes before it. The resets are
    // explicit because members would otherwise outlive this body, and with it the removal of the
    // folder.
    client.reset();
    driver.reset();
    context.reset();
    // With an error code the removal reports failure instead of throwing, which in a destructor
    // would end the process.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

Server& RunningServer::GetServer()
{
    return *context->GetServer();
}

std::string RunningServer::RpcEndpoint(bool tcp) const
{
    return tcp ? "tcp://127.0.0.1:" + std::to_string(port) : "inproc://" + std::to_string(port);
}

std::string RunningServer::PublishEndpoint(bool tcp) const
{
    return tcp ? "tcp://127.0.0.1:" + std::to_string(port + 1) : "inproc://" + std::to_string(port + 1);
}

std::unique_ptr<rpcz::rpc_channel> RunningServer::CreateChannel(bool tcp)
{
    return std::unique_ptr<rpcz::rpc_channel>(client->create_rpc_channel(RpcEndpoint(tcp)));
}

bool RunningServer::WaitForSynthRunning(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The state is tested before the clock, so even a timeout of 0 succeeds when the synth already
    // runs.
    while (!GetServer().IsSynthRunning() || context->IsSynthUnavailable()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void RunningServer::Edit(const std::function<void()>& edit)
{
    ContextWriteLock lock(context.get());
    edit();
}

NotificationSubscriber::NotificationSubscriber(RunningServer& running, bool tcp)
    : socket(std::make_unique<zmq::socket_t>(API::ZmqContext::GetInstance(), ZMQ_SUB))
{
    socket->set(zmq::sockopt::linger, 0);
    socket->set(zmq::sockopt::subscribe, "");
    socket->connect(running.PublishEndpoint(tcp));
    // Checkpoints are requested over inproc even when the notifications come by tcp.
    channel = running.CreateChannel(false);
}

// Defaulted here because the header only forward-declares zmq::socket_t, and unique_ptr needs the
// complete type to delete it.
NotificationSubscriber::~NotificationSubscriber() = default;

uint32_t NotificationSubscriber::RequestCheckpoint()
{
    TavuProtocolMessage::ClientService_Stub stub(channel.get());
    TavuProtocolMessage::CheckpointResponse response;
    stub.Checkpoint(TavuProtocolMessage::CheckpointRequest(), &response, 5000);
    return response.checkpoint_id();
}

void NotificationSubscriber::Sync()
{
    // A subscription takes a moment to reach the publisher; until then frames are lost.
    for (;;) {
        // Each round asks for a new checkpoint, as the notice of the previous one may have been
        // lost for good.
        const uint32_t id = RequestCheckpoint();
        TavuProtocolMessage::ServerPublishMessage message;
        if (ReceiveMatching([id](const auto& m) { return m.has_checkpoint() && m.checkpoint().checkpoint_id() == id; },
                            message, 100))
            return;
    }
}

bool NotificationSubscriber::Receive(TavuProtocolMessage::ServerPublishMessage& message, int timeoutMs)
{
    socket->set(zmq::sockopt::rcvtimeo, timeoutMs);
    zmq::message_t frame;
    if (!socket->recv(frame))
        return false;
    // A frame that does not parse yields false just like a timeout, so loops over Receive end
    // there too.
    return message.ParseFromArray(frame.data(), int(frame.size()));
}

bool NotificationSubscriber::ReceiveMatching(
    const std::function<bool(const TavuProtocolMessage::ServerPublishMessage&)>& matches,
    TavuProtocolMessage::ServerPublishMessage& message, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // Each receive gets only the time left: with a bound of 100 ms and a ping after 30, the
        // next waits at most 70. Stopping at zero or below also keeps -1, which means no timeout
        // to ZeroMQ, from reaching the socket.
        if (left <= 0 || !Receive(message, int(left)))
            return false;
        if (matches(message))
            return true;
    }
}

std::vector<TavuProtocolMessage::ServerPublishMessage> NotificationSubscriber::DrainUntilCheckpoint()
{
    const uint32_t id = RequestCheckpoint();
    std::vector<TavuProtocolMessage::ServerPublishMessage> received;
    TavuProtocolMessage::ServerPublishMessage message;
    // The default bound applies to each message, not to the whole drain; if it runs out, what was
    // collected so far is returned.
    while (Receive(message)) {
        if (message.has_checkpoint() && message.checkpoint().checkpoint_id() == id)
            break;
        if (message.object_id() != Server::kServerObjectId)
            received.push_back(message);
    }
    return received;
}

void StorePerformanceRow(int64_t rowId)
{
    SoundLibrary::Record record;
    record.set_id(rowId);
    record.set_data_type(TavuProtocolMessage::SoundDatabase::DATA_TYPE_PERFORMANCE);
    record.mutable_info()->set_name("Performance " + std::to_string(rowId));
    // Storing the same row id again replaces the earlier record.
    SoundLibrary::GetInstance()->InsertOrReplaceRecord(record);
}

} // namespace Corvane::Testing
