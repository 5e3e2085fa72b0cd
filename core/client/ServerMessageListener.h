#pragma once

#include <memory>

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

    // The owner a call holds while it runs. Empty (the default): the listener's destructor
    // waits until no call is under way. A listener held by std::shared_ptr answers a weak
    // pointer to itself instead: a call then keeps it alive, so its owner need not wait for
    // a client thread that may be stuck, and a listener whose last owner has gone is skipped.
    virtual std::weak_ptr<void> GetCallOwner() { return {}; }
};

// A listener that lives in a std::shared_ptr: a call under way holds a share of it.
template <typename Derived>
class SharedServerMessageListener : public ServerMessageListener, public std::enable_shared_from_this<Derived>
{
public:
    std::weak_ptr<void> GetCallOwner() override { return this->weak_from_this(); }
};

} // namespace Corvane
