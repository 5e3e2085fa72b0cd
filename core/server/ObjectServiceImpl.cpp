/*
 * Answers object service requests that read or change one object: its identity, state, descriptor,
 * value or info. A handler passes a lock choice and a small lambda to Serve, whose template body
 * comes from ObjectServiceFrame.h. Serve takes the lock, finds the object through Resolve, runs
 * the lambda and replies once the lock is released. Reads here share the context lock, while
 * changes take it for writing, so lookup and work form one step that no writer can split. No
 * handler here sets a result itself: on success the field keeps its default.
 */
#include "ObjectServiceImpl.h"

#include "ObjectServiceFrame.h"
#include "Server.h"
#include "ServerParameterDescriptor.h"

namespace Corvane {

using namespace TavuProtocolMessage;

namespace {

// From now on the descriptor announces its changes to the clients.
void MarkDescriptorPublished(ParameterDescriptor* descriptor)
{
    // The cast gives null for a descriptor of another kind, which is then left unmarked.
    if (auto* published = dynamic_cast<ServerParameterDescriptor*>(descriptor))
        published->SetPublished();
}

} // namespace

// Both pointers are borrowed and fetched once, so the server and its context must outlive the
// service.
ObjectServiceImpl::ObjectServiceImpl(Server* owner) : server(owner), context(owner->GetContext()) {}

ObjectServiceImpl::~ObjectServiceImpl() = default;

std::string ObjectServiceImpl::ClientFullPath(const Object& object)
{
    std::string path = object.GetFullPath();
    return path.empty() ? std::string("|") : path;
}

ServerObject* ObjectServiceImpl::Resolve(const ObjectPath& path)
{
    // The message holds an id, a path or neither. With neither set the default branch yields null,
    // which Serve turns into RESULT_NO_OBJECT.
    switch (path.object_path_type_case()) {
    case ObjectPath::kId:
        return server->FindObjectById(path.id());
    case ObjectPath::kPath:
        return server->FindObjectByPath(path.path());
    default:
        return nullptr;
    }
}

ServerObject* ObjectServiceImpl::Resolve(const std::string& path)
{
    // Serve calls Resolve on whatever type the request's object_path() has, so this overload lets
    // GetID share the frame with requests that carry an ObjectPath.
    return server->FindObjectByPath(path);
}

void ObjectServiceImpl::GetID(const GetIDRequest& request, rpcz::reply_handle<GetIDResponse> reply)
{
    Serve(Lock::kShared, request, reply,
          [](ServerObject& object, GetIDResponse& response) { response.set_object_id(object.GetID()); });
}

void ObjectServiceImpl::GetName(const GetNameRequest& request, rpcz::reply_handle<GetNameResponse> reply)
{
    Serve(Lock::kShared, request, reply,
          [](ServerObject& object, GetNameResponse& response) { response.set_name(object.GetName()); });
}

void ObjectServiceImpl::IsEnabled(const IsEnabledRequest& request, rpcz::reply_handle<IsEnabledResponse> reply)
{
    Serve(Lock::kShared, request, reply,
          [](ServerObject& object, IsEnabledResponse& response) { response.set_enabled(object.IsEnabled()); });
}

void ObjectServiceImpl::GetFullPath(const GetFullPathRequest& request, rpcz::reply_handle<GetFullPathResponse> reply)
{
    Serve(Lock::kShared, request, reply,
          [](ServerObject& object, GetFullPathResponse& response) { response.set_full_path(ClientFullPath(object)); });
}

void ObjectServiceImpl::DebugString(const DebugStringRequest& request, rpcz::reply_handle<DebugStringResponse> reply)
{
    Serve(Lock::kShared, request, reply,
          [](ServerObject& object, DebugStringResponse& response) { response.set_debug_string(object.DebugString()); });
}

void ObjectServiceImpl::GetParameterDescriptor(const GetParameterDescriptorRequest& request,
                                               rpcz::reply_handle<GetParameterDescriptorResponse> reply)
{
    Serve(Lock::kShared, request, reply, [](ServerObject& object, GetParameterDescriptorResponse& response) {
        // Never null: an object without a value answers the placeholder, whose id is 0.
        ParameterDescriptor* descriptor = object.GetParameterDescriptor();
        // Marking comes before the reply leaves, so a client that holds the id can already count
        // on change announcements.
        MarkDescriptorPublished(descriptor);
        response.set_value_descriptor_id(descriptor->GetID());
    });
}

void ObjectServiceImpl::GetValue(const GetValueRequest& request, rpcz::reply_handle<GetValueResponse> reply)
{
    Serve(Lock::kShared, request, reply, [](ServerObject& object, GetValueResponse& response) {
        // mutable_value() creates the field, so the reply has a value even when it equals the
        // default.
        object.GetValue().ToMessage(*response.mutable_value());
    });
}

// Changes by rpc are applied in change mode 0; the request's change type is not read.
// What the object clips, refuses or drops is still answered RESULT_OK.
void ObjectServiceImpl::SetValue(const SetValueRequest& request, rpcz::reply_handle<SetValueResponse> reply)
{
    // Capturing the request by reference is sound because Serve runs the work before it returns.
    // The registry lock is taken after the context lock and held throughout the change.
    Serve(Lock::kWriteRegistry, request, reply, [&](ServerObject& object, SetValueResponse&) {
        Value value;
        value.FromMessage(request.value());
        object.SetValue(value, kChangeModeUndoable);
    });
}

void ObjectServiceImpl::SetValueByRelativeSteps(const SetValueByRelativeStepsRequest& request,
                                                rpcz::reply_handle<SetValueByRelativeStepsResponse> reply)
{
    // The step is relative to the object's current value, so reading that value and changing it
    // must happen under the same write lock.
    Serve(Lock::kWriteRegistry, request, reply, [&](ServerObject& object, SetValueByRelativeStepsResponse&) {
        object.SetValueByRelativeSteps(request.step(), request.coarse_change(), kChangeModeUndoable);
    });
}

void ObjectServiceImpl::SuggestValue(const SuggestValueRequest& request, rpcz::reply_handle<SuggestValueResponse> reply)
{
    // Unlike SetValue, this passes no change mode and does not take the registry lock.
    Serve(Lock::kWrite, request, reply, [&](ServerObject& object, SuggestValueResponse&) {
        Value value;
        value.FromMessage(request.value());
        object.SuggestValue(value);
    });
}

void ObjectServiceImpl::SetObjectInfo(const SetObjectInfoRequest& request,
                                      rpcz::reply_handle<SetObjectInfoResponse> reply)
{
    // A request without object_info passes the default message, not null.
    Serve(Lock::kWrite, request, reply,
          [&](ServerObject& object, SetObjectInfoResponse&) { object.SetObjectInfo(request.object_info()); });
}

} // namespace Corvane
