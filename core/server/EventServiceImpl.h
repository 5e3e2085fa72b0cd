#pragma once

#include "API/Message/EventMessages.rpcz.h"

namespace Corvane {

class Server;

// Registered so that its calls reach the server; the handlers come with their own change.
class EventServiceImpl : public TavuProtocolMessage::EventService
{
public:
    explicit EventServiceImpl(Server* owner) : server(owner) {}

private:
    [[maybe_unused]] Server* server;
};

} // namespace Corvane
