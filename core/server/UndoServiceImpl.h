#pragma once

#include "API/Message/UndoMessages.rpcz.h"

namespace Corvane {

class Server;

// Registered so that its calls reach the server; the handlers come with their own change.
class UndoServiceImpl : public TavuProtocolMessage::UndoService
{
public:
    explicit UndoServiceImpl(Server* owner) : server(owner) {}

private:
    [[maybe_unused]] Server* server;
};

} // namespace Corvane
