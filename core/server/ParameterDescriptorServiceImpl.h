#pragma once

#include "API/Message/ParameterDescriptorMessages.rpcz.h"

namespace Corvane {

class Server;

// Registered so that its calls reach the server; the handlers come with their own change.
class ParameterDescriptorServiceImpl : public TavuProtocolMessage::ParameterDescriptorService
{
public:
    explicit ParameterDescriptorServiceImpl(Server* owner) : server(owner) {}

private:
    [[maybe_unused]] Server* server;
};

} // namespace Corvane
