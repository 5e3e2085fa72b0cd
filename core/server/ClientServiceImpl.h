/*
 * Answers a client's first requests by passing them to the one server it was built with and
 * sending the reply from within the call. The only state of its own is the checkpoint counter,
 * whose number goes out both in a published notice and in the reply, so that a client can match
 * the two.
 */
#pragma once

#include <atomic>
#include <cstdint>

#include "API/Message/ClientMessages.rpcz.h"

namespace Corvane {

class Server;

// The first service a client talks to: who the server is, admission and release of
// clients, and checkpoints that order replies against published notifications.
class ClientServiceImpl : public TavuProtocolMessage::ClientService
{
public:
    explicit ClientServiceImpl(Server* owner) : server(owner) {}

    void IdentifyServer(const TavuProtocolMessage::ClientIdentifyServerRequest& request,
                        ::rpcz::reply_handle<TavuProtocolMessage::ClientIdentifyServerResponse> reply) override;
    void Add(const TavuProtocolMessage::ClientAddRequest& request,
             ::rpcz::reply_handle<TavuProtocolMessage::ClientAddResponse> reply) override;
    void Remove(const TavuProtocolMessage::ClientRemoveRequest& request,
                ::rpcz::reply_handle<TavuProtocolMessage::ClientRemoveResponse> reply) override;
    void SetDateTime(const TavuProtocolMessage::SetDateTimeRequest& request,
                     ::rpcz::reply_handle<TavuProtocolMessage::SetDateTimeResponse> reply) override;
    void Quit(const TavuProtocolMessage::ServerQuitRequest& request,
              ::rpcz::reply_handle<TavuProtocolMessage::ServerQuitResponse> reply) override;
    void Checkpoint(const TavuProtocolMessage::CheckpointRequest& request,
                    ::rpcz::reply_handle<TavuProtocolMessage::CheckpointResponse> reply) override;

private:
    Server* server;
    // The number that the next checkpoint gets, starting at 0. Atomic, so that overlapping calls
    // still take different numbers.
    std::atomic<uint32_t> checkpointCounter{0};
};

} // namespace Corvane
