#pragma once

#include "API/Message/FileSystemMessages.rpcz.h"

namespace Corvane {

class Server;

// Registered so that its calls reach the server; the handlers come with their own change.
class FileSystemServiceImpl : public TavuProtocolMessage::FileSystemService
{
public:
    explicit FileSystemServiceImpl(Server* owner) : server(owner) {}

private:
    [[maybe_unused]] Server* server;
};

} // namespace Corvane
