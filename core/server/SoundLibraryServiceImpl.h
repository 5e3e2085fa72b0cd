#pragma once

#include "API/Message/SoundLibraryMessages.rpcz.h"

namespace Corvane {

class Server;

// The sound library over the protocol. Its methods come with the library; until then
// every call answers the not-implemented error.
class SoundLibraryServiceImpl : public TavuProtocolMessage::SoundLibraryService
{
public:
    explicit SoundLibraryServiceImpl(Server* owner) : server(owner) {}
    Server* GetServer() const { return server; }

private:
    Server* server;
};

} // namespace Corvane
