#pragma once

namespace TavuProtocolMessage {
class ServerPublishMessage;
}

namespace Corvane {

// Receives the notifications that a server publishes under one object id; the client
// calls it on its notification thread.
class ServerMessageListener
{
public:
    virtual ~ServerMessageListener() = default;
    virtual void HandleServerMessage(const TavuProtocolMessage::ServerPublishMessage& message) = 0;
};

} // namespace Corvane
