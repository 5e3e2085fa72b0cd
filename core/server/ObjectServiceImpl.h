#pragma once

#include "API/Message/ObjectMessages.rpcz.h"

namespace Corvane {

class Server;

// Registered so that its calls reach the server; the handlers come with their own change.
class ObjectServiceImpl : public TavuProtocolMessage::ObjectService
{
public:
    explicit ObjectServiceImpl(Server* owner) : server(owner) {}

private:
    [[maybe_unused]] Server* server;
};

} // namespace Corvane
