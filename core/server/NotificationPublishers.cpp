/*
 * Turns change callbacks from objects, parameter descriptors and undo managers into protocol
 * messages published through the server. Each callback first counts itself as in flight, then
 * checks that the publisher is live, and only then builds and sends its message; Detach relies on
 * that order to wait out running callbacks. The object and descriptor publishers register with the
 * engine context when built and unregister when destroyed. The undo publisher does no registering
 * here and answers whichever broadcaster calls it.
 */
#include "NotificationPublishers.h"

#include <thread>

#include "API/Message/ServerMessages.pb.h"
#include "EngineContext.h"
#include "Server.h"
#include "ServerObject.h"
#include "UndoManager.h"
#include "UuidConversions.h"

namespace Corvane {

// The flag is cleared before the count is read, while a callback raises the count before it reads
// the flag. As the atomics are sequentially consistent, one side must see the other: either the
// callback finds the publisher detached, or the loop finds a count above 0. A callback that called
// this would wait forever for its own count to drop.
void NotificationPublisherBase::Detach()
{
    attached.store(false);
    // A callback that saw the publisher attached finishes first; callbacks that start
    // later see it detached.
    while (inFlight.load() != 0)
        std::this_thread::yield();
}

bool NotificationPublisherBase::IsLive() const
{
    return attached.load() && !server->IsStopped();
}

// Makes no check of its own: the callbacks ask IsLive first, inside a CallbackScope.
void NotificationPublisherBase::Send(const TavuProtocolMessage::ServerPublishMessage& message)
{
    server->Publish(message);
}

ServerObjectNotificationPublisher::ServerObjectNotificationPublisher(Server* owner) : NotificationPublisherBase(owner)
{
    server->GetContext()->SetObjectNotificationPublisher(this);
}

ServerObjectNotificationPublisher::~ServerObjectNotificationPublisher()
{
    EngineContext* context = server->GetContext();
    // Another publisher may have taken the slot in the meantime, and clearing it regardless would
    // unhook that one.
    if (context->GetObjectNotificationPublisher() == this)
        context->SetObjectNotificationPublisher(nullptr);
}

// The scope opens before the live check and lasts until Send has returned, so Detach cannot return
// while a message is being built or sent. Because fill runs before this method returns, the
// callers' lambdas may capture by reference. When the publisher is not live, fill is skipped and
// the object is not read at all.
template <typename Fill>
void ServerObjectNotificationPublisher::PublishFor(Object* object, Fill fill)
{
    CallbackScope scope(*this);
    if (!IsLive())
        return;
    TavuProtocolMessage::ServerPublishMessage message;
    message.set_object_id(object->GetID());
    fill(message);
    Send(message);
}

void ServerObjectNotificationPublisher::ObjectDeleted(Object* object)
{
    // Touching the empty submessage is what selects the kind of notification; without it the
    // message would carry an object id and nothing else. The object must still exist here, as its
    // id is read.
    PublishFor(object, [](auto& message) { message.mutable_object_deleted(); });
}

void ServerObjectNotificationPublisher::ObjectEnablementChanged(Object* object)
{
    PublishFor(object, [object](auto& message) {
        message.mutable_object_enablement_changed()->set_enabled(object->IsEnabled());
    });
}

void ServerObjectNotificationPublisher::ObjectRenamed(Object* object)
{
    PublishFor(object, [object](auto& message) { message.mutable_object_renamed()->set_name(object->GetName()); });
}

void ServerObjectNotificationPublisher::ObjectValueChanged(Object* object, int /*changeMode*/)
{
    PublishFor(object, [object](auto& message) {
        auto* changed = message.mutable_object_value_changed();
        // One read serves both the value and its text, so a change in between cannot make them
        // differ. The change mode is not passed on to clients.
        const Value value = object->GetValue();
        value.ToMessage(*changed->mutable_value());
        changed->set_value_as_text(object->GetValueText(value));
    });
}

void ServerObjectNotificationPublisher::ObjectValueDescriptorReassigned(Object* object)
{
    PublishFor(object, [object](auto& message) {
        // An id of 0 tells the client that the object now has no descriptor.
        ParameterDescriptor* descriptor = object->GetParameterDescriptor();
        message.mutable_object_value_descriptor_reassigned()->set_value_descriptor_id(
            descriptor != nullptr ? descriptor->GetID() : 0);
    });
}

void ServerObjectNotificationPublisher::ObjectInfoChanged(Object* object)
{
    PublishFor(object, [object](auto& message) {
        auto* changed = message.mutable_object_info_changed();
        // Without info the notification still goes out, with its info field unset.
        if (const TavuProtocolMessage::ObjectInfo* info = object->GetObjectInfo())
            *changed->mutable_info() = *info;
    });
}

void ServerObjectNotificationPublisher::ObjectDatabaseIdChanged(Object* object)
{
    PublishFor(object, [object](auto& message) {
        auto* changed = message.mutable_object_database_id_changed();
        // The two row ids are tested separately, and a 0 leaves the matching uuid and row id
        // fields unset. An object with row id 12 and a copied-from row id of 0 sends its own pair
        // only.
        if (object->GetRowId() != 0) {
            UuidToBytes(object->GetUuid(), *changed->mutable_uuid());
            changed->set_row_id(object->GetRowId());
        }
        if (object->GetCopiedFromRowId() != 0) {
            UuidToBytes(object->GetCopiedFromUuid(), *changed->mutable_copied_from_uuid());
            changed->set_copied_from_row_id(object->GetCopiedFromRowId());
        }
    });
}

void ServerObjectNotificationPublisher::ObjectRecallStarted(Object* object)
{
    PublishFor(object, [](auto& message) { message.mutable_object_recall_started(); });
}

void ServerObjectNotificationPublisher::ObjectRecallCompleted(Object* object)
{
    PublishFor(object, [](auto& message) { message.mutable_object_recall_completed(); });
}

void ServerObjectNotificationPublisher::ChildChanged(Object* parent, int index, Object* replacedChild)
{
    PublishFor(parent, [=](auto& message) {
        auto* changed = message.mutable_object_child_changed();
        changed->set_child_index(index);
        // The new child is read back from the parent, so this callback has to come after the slot
        // has changed. The replaced child must still exist, because its id is read too. An id of 0
        // marks a side with no child.
        Object* child = parent->GetChild(index);
        changed->set_new_child_object_id(child != nullptr ? child->GetID() : 0);
        changed->set_old_child_object_id(replacedChild != nullptr ? replacedChild->GetID() : 0);
    });
}

void ServerObjectNotificationPublisher::ChildrenAdded(Object* parent, int start, int count)
{
    PublishFor(parent, [=](auto& message) {
        auto* added = message.mutable_object_child_added();
        added->set_start_index(start);
        // A start of 2 and a count of 3 list children 2, 3 and 4. An empty slot adds 0 instead of
        // being skipped, so entry n keeps belonging to index start + n.
        for (int i = start; i < start + count; ++i) {
            Object* child = parent->GetChild(i);
            added->add_child_object_id(child != nullptr ? child->GetID() : 0);
        }
    });
}

void ServerObjectNotificationPublisher::ChildrenRemoved(Object* parent, int start, int count)
{
    PublishFor(parent, [=](auto& message) {
        auto* removed = message.mutable_object_child_deleted();
        removed->set_start_index(start);
        removed->set_num_objects(count);
    });
}

void ServerObjectNotificationPublisher::ChildrenRearranged(Object* parent, const std::vector<int>& indices)
{
    PublishFor(parent, [&indices](auto& message) {
        auto* rearranged = message.mutable_object_child_rearranged();
        for (int index : indices)
            rearranged->add_index(index);
    });
}

ServerParameterDescriptorNotificationPublisher::ServerParameterDescriptorNotificationPublisher(Server* owner)
    : NotificationPublisherBase(owner)
{
    server->GetContext()->SetDescriptorNotificationPublisher(this);
}

ServerParameterDescriptorNotificationPublisher::~ServerParameterDescriptorNotificationPublisher()
{
    EngineContext* context = server->GetContext();
    if (context->GetDescriptorNotificationPublisher() == this)
        context->SetDescriptorNotificationPublisher(nullptr);
}

void ServerParameterDescriptorNotificationPublisher::DescriptorChanged(ParameterDescriptor* descriptor)
{
    CallbackScope scope(*this);
    if (!IsLive())
        return;
    TavuProtocolMessage::ServerPublishMessage message;
    message.set_object_id(descriptor->GetID());
    // Names only the kind of change; the descriptor's id travels in the object_id field and its
    // new contents are not included.
    message.mutable_parameter_descriptor_changed();
    Send(message);
}

int64_t UndoNotificationPublisher::GetUndoManagerHandle(const UndoManagerBase* undoManager)
{
    // The process-wide manager too is named by its own id: a client reads 0 in a digest
    // as "no undo manager", and the undo service accepts either for it.
    const auto* manager = dynamic_cast<const UndoManager*>(undoManager);
    // The cast gives null for a null argument as well as for any other kind of UndoManagerBase,
    // and both end up as 0.
    return manager != nullptr ? manager->GetId() : 0;
}

void UndoNotificationPublisher::ChangeListenerCallback(ChangeBroadcaster* broadcaster)
{
    CallbackScope scope(*this);
    // A broadcaster that is not an undo manager is ignored. For the others the complete status is
    // sent each time, not just the part that changed.
    auto* undoManager = dynamic_cast<UndoManagerBase*>(broadcaster);
    if (undoManager == nullptr || !IsLive())
        return;
    TavuProtocolMessage::ServerPublishMessage message;
    message.set_object_id(GetUndoManagerHandle(undoManager));
    auto* status = message.mutable_undo_status_changed()->mutable_status();
    status->set_can_undo(undoManager->CanUndo());
    status->set_undo_description(undoManager->GetUndoDescription());
    status->set_can_redo(undoManager->CanRedo());
    status->set_redo_description(undoManager->GetRedoDescription());
    status->set_is_dirty(undoManager->IsDirty());
    Send(message);
}

} // namespace Corvane
