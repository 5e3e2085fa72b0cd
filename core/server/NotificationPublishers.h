#pragma once

#include <atomic>

#include "Object.h"
#include "ParameterDescriptor.h"
#include "UndoManagerBase.h"

namespace TavuProtocolMessage {
class ServerPublishMessage;
}

namespace Corvane {

class Server;

// What the three publishers share: a server to publish through while one is attached,
// and a count of callbacks in flight, so that the server can let go of them safely.
class NotificationPublisherBase
{
public:
    explicit NotificationPublisherBase(Server* owner) : server(owner) {}
    NotificationPublisherBase(const NotificationPublisherBase&) = delete;
    NotificationPublisherBase& operator=(const NotificationPublisherBase&) = delete;

    // From now on callbacks publish nothing; returns once every callback that started
    // before has left. Never call it from a callback.
    void Detach();
    void Attach() { attached.store(true); }

protected:
    ~NotificationPublisherBase() = default;
    // Publishes unless detached or the server stopped; send errors are the server's.
    void Send(const TavuProtocolMessage::ServerPublishMessage& message);
    // Inside a callback: whether it should build a message at all.
    bool IsLive() const;

    // Counts one callback for as long as it runs.
    class CallbackScope
    {
    public:
        explicit CallbackScope(NotificationPublisherBase& publisher) : owner(publisher) { owner.inFlight.fetch_add(1); }
        ~CallbackScope() { owner.inFlight.fetch_sub(1); }
        CallbackScope(const CallbackScope&) = delete;
        CallbackScope& operator=(const CallbackScope&) = delete;

    private:
        NotificationPublisherBase& owner;
    };

    Server* const server;

private:
    std::atomic<bool> attached{true};
    std::atomic<int> inFlight{0};
};

// Turns the change callbacks of client-visible objects into notification frames.
class ServerObjectNotificationPublisher : public Object::Listener, public NotificationPublisherBase
{
public:
    explicit ServerObjectNotificationPublisher(Server* server);
    ~ServerObjectNotificationPublisher() override;

    void ObjectDeleted(Object* object) override;
    void ObjectEnablementChanged(Object* object) override;
    void ObjectRenamed(Object* object) override;
    void ObjectValueChanged(Object* object, int changeMode) override;
    void ObjectValueDescriptorReassigned(Object* object) override;
    void ObjectInfoChanged(Object* object) override;
    void ObjectDatabaseIdChanged(Object* object) override;
    void ObjectRecallStarted(Object* object) override;
    void ObjectRecallCompleted(Object* object) override;
    void ChildChanged(Object* parent, int index, Object* replacedChild) override;
    void ChildrenAdded(Object* parent, int start, int count) override;
    void ChildrenRemoved(Object* parent, int start, int count) override;
    void ChildrenRearranged(Object* parent, const std::vector<int>& indices) override;

private:
    template <typename Fill>
    void PublishFor(Object* object, Fill fill);
};

// Announces changes of descriptors that a client has learnt.
class ServerParameterDescriptorNotificationPublisher : public ParameterDescriptor::Listener,
                                                       public NotificationPublisherBase
{
public:
    explicit ServerParameterDescriptorNotificationPublisher(Server* server);
    ~ServerParameterDescriptorNotificationPublisher() override;

    void DescriptorChanged(ParameterDescriptor* descriptor) override;
};

// Announces the undo status of the undo managers it listens to; performances add it to
// their own undo manager.
class UndoNotificationPublisher : public ChangeListener, public NotificationPublisherBase
{
public:
    explicit UndoNotificationPublisher(Server* server) : NotificationPublisherBase(server) {}

    void ChangeListenerCallback(ChangeBroadcaster* broadcaster) override;
    // The handle by which undo requests and notifications name an undo manager.
    static int64_t GetUndoManagerHandle(const UndoManagerBase* undoManager);
};

} // namespace Corvane
