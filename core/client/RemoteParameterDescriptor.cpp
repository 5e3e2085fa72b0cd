/*
 * Answers questions about one parameter on the client from a cached digest, and asks the server
 * where the digest does not settle the answer. Construction and change notifications both lead to
 * ApplyDigest, which fills the fields under dataMutex. If the client has a remapping for the
 * parameter's name, limits and type come from the remapping's target, and text, group and validity
 * lookups translate values to the server's form. Requests run with dataMutex released, so fields
 * may change while one is under way. Objects fetched by id are held by reference, which backs the
 * plain pointers handed out.
 */
#include "RemoteParameterDescriptor.h"

#include <algorithm>

#include "Client.h"
#include "ClientCalls.h"
#include "ParameterControlTaper.h"
#include "ParameterDescriptorRemapping.h"
#include "ParameterTextConverter.h"
#include "ValueKinds.h"

#include "API/Message/ParameterDescriptorMessages.rpcz.h"
#include "API/Message/ServerMessages.pb.h"

namespace Corvane {

using ClientCalls::Call;
using ClientCalls::CallOk;
using TavuProtocolMessage::ParameterDescriptorService_Stub;

// The id must be set before Register, which listens under GetID(). Listening starts before the
// digest is requested, so a change made on the server in between still brings a notification. A
// failed request is not reported here; callers find out through IsLoaded, since ApplyDigest is
// what sets the flag.
RemoteParameterDescriptor::RemoteParameterDescriptor(Client* owner, int64_t descriptorId)
    : ParameterDescriptor(""), client(owner)
{
    SetID(descriptorId);
    Register();
    RefreshDigest();
}

// For a caller that already holds the digest: it is applied directly and no request is sent.
// Registration still comes first, as in the other constructor.
RemoteParameterDescriptor::RemoteParameterDescriptor(
    Client* owner, int64_t descriptorId, const TavuProtocolMessage::GetParameterDescriptorDigestResponse& digest)
    : ParameterDescriptor(""), client(owner)
{
    SetID(descriptorId);
    Register();
    ApplyDigest(digest);
}

RemoteParameterDescriptor::~RemoteParameterDescriptor()
{
    // The client's two records of this descriptor go first, while the members are still whole.
    // Both calls need the id, and the unregistration undoes what Register did.
    client->ForgetRemoteParameterDescriptor(GetID());
    client->UnregisterServerMessageListener(GetID(), this);
    ObjectReference root;
    {
        std::lock_guard<std::recursive_mutex> lock(dataMutex);
        modulationSourceObjects.clear();
        // The reference is moved out so that RemoveListener and the final release of the root
        // happen after dataMutex is unlocked. The root is set only if GetAssociatedRootObject
        // stored one and ObjectDeleted has not taken it away since.
        root = std::move(associatedRootObject);
    }
    if (root != nullptr)
        root->RemoveListener(this);
}

void RemoteParameterDescriptor::Register()
{
    // Notifications of a descriptor come under its own id.
    SetName(storage.GetNameText().c_str());
    client->AddServerMessageListener(GetID(), this);
}

// Picks the description callers should see: the remapping's target if there is one, the server's
// own data otherwise. It returns a reference into data that ApplyDigest rewrites or replaces, and
// takes no lock itself, so the caller must hold dataMutex for as long as it uses the result.
const ParameterDescriptorStorage& RemoteParameterDescriptor::Target() const
{
    return remapping != nullptr ? remapping->GetTargetDescriptor() : storage;
}

// On failure the fields keep what the previous digest gave them, so a descriptor that was loaded
// once goes on answering from older data.
bool RemoteParameterDescriptor::RefreshDigest()
{
    TavuProtocolMessage::GetParameterDescriptorDigestRequest request;
    request.set_value_descriptor_id(GetID());
    TavuProtocolMessage::GetParameterDescriptorDigestResponse response;
    if (!CallOk(client->GetStubs()->descriptor.get(), &ParameterDescriptorService_Stub::GetDigest, request, response,
                client->GetShortDeadlineMs()))
        return false;
    ApplyDigest(response);
    return true;
}

void RemoteParameterDescriptor::ApplyDigest(const TavuProtocolMessage::GetParameterDescriptorDigestResponse& digest)
{
    // Looked up first: the client's lists take no lock of this descriptor.
    const std::string& newName = digest.value_descriptor().name();
    std::shared_ptr<ParameterDescriptorRemapping> newRemapping = client->FindRemapping(newName);

    std::lock_guard<std::recursive_mutex> lock(dataMutex);
    storage.ReadFromMessage(digest.value_descriptor());
    SetName(storage.GetNameText().c_str());
    // For other types the old texts stay in stringList. That does no harm because
    // HasStringListTexts and ConvertValueToText test the parameter type before they use the list.
    if (storage.GetParameterType() == kStringList)
        stringList.assign(digest.string_list_value().begin(), digest.string_list_value().end());
    // The flag is recomputed with each digest and decides whether valueGroups may be read. Without
    // groups in the digest the old vector is left alone, and GetValueGroup asks the server
    // instead.
    hasValueGroups = digest.value_group_size() > 0;
    if (hasValueGroups)
        valueGroups.assign(digest.value_group().begin(), digest.value_group().end());
    // Clearing the flag also discards a list that GetValidValues fetched after an earlier digest,
    // so the next call asks again.
    hasValidValues = digest.valid_value_size() > 0;
    if (hasValidValues) {
        validValues.clear();
        for (const auto& message : digest.valid_value()) {
            Value valid;
            valid.FromMessage(message);
            validValues.push_back(valid);
        }
    }
    if (digest.associated_database_type_size() > 0) {
        std::vector<int> types(digest.associated_database_type().begin(), digest.associated_database_type().end());
        // The 0 marks the end for readers of the plain array, which carries no length: types 5 and
        // 9 are stored as 5, 9, 0.
        types.push_back(0);
        // Replaced only on a change: the array is handed out as a plain pointer.
        if (types != associatedDatabaseTypes)
            associatedDatabaseTypes = std::move(types);
    }
    associatedRootObjectId = digest.associated_root_object_id();
    // Assigned even when the lookup found nothing, so a descriptor whose new name has no remapping
    // goes back to the server's own form. Whoever got the old one from GetRemapping keeps it alive
    // through the shared pointer.
    remapping = std::move(newRemapping);
    if (digest.value_descriptor().has_control_taper()) {
        const std::string form = digest.value_descriptor().control_taper().SerializeAsString();
        // The same taper keeps its object: GetControlTaper hands out a plain pointer.
        if (controlTaper == nullptr || form != controlTaperMessage) {
            if (auto taper = CreateControlTaper(digest.value_descriptor().control_taper())) {
                // The taper and its serialized form change together. If no taper could be created
                // both keep their old values, so the same message is tried again with the next
                // digest instead of being taken for the current one.
                controlTaper = std::move(taper);
                controlTaperMessage = form;
            }
        }
    }
    loaded = true;
}

bool RemoteParameterDescriptor::IsLoaded() const
{
    std::lock_guard<std::recursive_mutex> lock(dataMutex);
    return loaded;
}

std::shared_ptr<ParameterDescriptorRemapping> RemoteParameterDescriptor::GetRemapping() const
{
    std::lock_guard<std::recursive_mutex> lock(dataMutex);
    return remapping;
}

// Without a remapping the value passes through unchanged. The lock is held across the translation
// because it reads storage, which a new digest rewrites in place. The mutex is recursive, so
// callers may already hold it.
Value RemoteParameterDescriptor::ConvertFromServerValue(const Value& value) const
{
    std::lock_guard<std::recursive_mutex> lock(dataMutex);
    return remapping != nullptr ? remapping->ServerToClient(storage, value) : value;
}

Value RemoteParameterDescriptor::ConvertToServerValue(const Value& value) const
{
    std::lock_guard<std::recursive_mutex> lock(dataMutex);
    return remapping != nullptr ? remapping->ClientToServer(storage, value) : value;
}

bool RemoteParameterDescriptor::HasStringListTexts() const
{
    std::lock_guard<std::recursive_mutex> lock(dataMutex);
    return storage.GetParameterType() == kStringList && !stringList.empty();
}

// ---- The client-facing data

Value RemoteParameterDescriptor::GetMinimumValue() const
{
    std::lock_guard<std::recursive_mutex> lock(dataMutex);
    // A remapped parameter has integer limits, wrapped here as a Value; otherwise the server's
    // limit is returned in whatever kind it was sent.
    return remapping != nullptr ? IntValue(Target().GetMinimumInt()) : storage.minimum;
}

Value RemoteParameterDescriptor::GetMaximumValue() const
{
    std::lock_guard<std::recursive_mutex> lock(dataMutex);
    return remapping != nullptr ? IntValue(Target().GetMaximumInt()) : storage.maximum;
}

int32_t RemoteParameterDescriptor::GetMinimumInt() const
{
    std::lock_guard<std::recursive_mutex> lock(dataMutex);
    return Target().GetMinimumInt();
}

int32_t RemoteParameterDescriptor::GetMaximumInt() const
{
    std::lock_guard<std::recursive_mutex> lock(dataMutex);
    return Target().GetMaximumInt();
}

bool RemoteParameterDescriptor::AllowUndo() const
{
    std::lock_guard<std::recursive_mutex> lock(dataMutex);
    return Target().AllowUndo();
}

ParameterDescriptor::ParameterType RemoteParameterDescriptor::GetParameterType() const
{
    std::lock_guard<std::recursive_mutex> lock(dataMutex);
    return Target().GetParameterType();
}

bool RemoteParameterDescriptor::CanModulate() const
{
    std::lock_guard<std::recursive_mutex> lock(dataMutex);
    return Target().CanModulate();
}

const ParameterControlTaper* RemoteParameterDescriptor::GetControlTaper() const
{
    std::lock_guard<std::recursive_mutex> lock(dataMutex);
    // A remapped descriptor shows its target's, which has none.
    return remapping != nullptr ? nullptr : controlTaper.get();
}

int32_t RemoteParameterDescriptor::GetMaxTextLength() const
{
    std::lock_guard<std::recursive_mutex> lock(dataMutex);
    return Target().GetMaxTextLength();
}

std::string RemoteParameterDescriptor::GetUnitText() const
{
    std::lock_guard<std::recursive_mutex> lock(dataMutex);
    return Target().GetUnitText();
}

int32_t RemoteParameterDescriptor::GetNumValueGroups() const
{
    std::lock_guard<std::recursive_mutex> lock(dataMutex);
    // Groups are read from storage and not from Target(), so they stay those of the server even
    // under a remapping. GetValueGroup matches this by translating its value to the server's form
    // first.
    return storage.GetNumValueGroups();
}

std::string RemoteParameterDescriptor::GetValueGroupName(int32_t index) const
{
    std::lock_guard<std::recursive_mutex> lock(dataMutex);
    return storage.GetValueGroupName(index);
}

// Null when no digest has listed a type yet. The pointer outlives the lock, so it is good only
// until a digest brings a different list.
const int* RemoteParameterDescriptor::GetAssociatedDatabaseTypes() const
{
    std::lock_guard<std::recursive_mutex> lock(dataMutex);
    return associatedDatabaseTypes.empty() ? nullptr : associatedDatabaseTypes.data();
}

// ---- What the server answers

bool RemoteParameterDescriptor::GetValidValues(std::vector<Value>& values) const
{
    {
        std::lock_guard<std::recursive_mutex> lock(dataMutex);
        // A list from the digest or from an earlier request is copied out without asking the
        // server. The copy lets the caller use it after the lock is gone.
        if (hasValidValues) {
            values = validValues;
            return true;
        }
    }
    TavuProtocolMessage::GetValidValuesRequest request;
    request.set_value_descriptor_id(GetID());
    TavuProtocolMessage::GetValidValuesResponse response;
    if (!CallOk(client->GetStubs()->descriptor.get(), &ParameterDescriptorService_Stub::GetValidValues, request,
                response, client->GetShortDeadlineMs()))
        return false;
    std::lock_guard<std::recursive_mutex> lock(dataMutex);
    validValues.clear();
    for (const auto& message : response.valid_value()) {
        Value valid;
        valid.FromMessage(message);
        validValues.push_back(valid);
    }
    // Set for an empty answer too, so the server is not asked again before the next digest. From
    // here on IsValidValue also decides from this list without a request.
    hasValidValues = true;
    values = validValues;
    return true;
}

bool RemoteParameterDescriptor::IsValidValue(const Value& value) const
{
    // validValues holds values as the server sent them, so the caller's value must be brought to
    // the same form before it is compared or sent.
    const Value serverValue = ConvertToServerValue(value);
    {
        std::lock_guard<std::recursive_mutex> lock(dataMutex);
        if (hasValidValues)
            return std::any_of(validValues.begin(), validValues.end(),
                               [&serverValue](const Value& valid) { return ValuesEqual(valid, serverValue); });
    }
    TavuProtocolMessage::IsValidValueRequest request;
    request.set_value_descriptor_id(GetID());
    serverValue.ToMessage(*request.mutable_value());
    TavuProtocolMessage::IsValidValueResponse response;
    return CallOk(client->GetStubs()->descriptor.get(), &ParameterDescriptorService_Stub::IsValidValue, request,
                  response, client->GetShortDeadlineMs())
           && response.is_valid();
}

int32_t RemoteParameterDescriptor::GetValueGroup(const Value& value) const
{
    const Value serverValue = ConvertToServerValue(value);
    {
        std::lock_guard<std::recursive_mutex> lock(dataMutex);
        if (hasValueGroups) {
            // Groups are stored by distance from the server's minimum: with minimum 1 and four
            // groups, value 3 reads entry 2, while 0 gives -1 and 5 gives 4, both outside and
            // answered with group 0. The subtraction is done in 64 bits because the difference of
            // two 32-bit integers may not fit in 32.
            const int64_t index = int64_t(IntOfValue(serverValue)) - IntOfValue(storage.minimum);
            return index < 0 || index >= int64_t(valueGroups.size()) ? 0 : valueGroups[size_t(index)];
        }
    }
    TavuProtocolMessage::GetValueGroupRequest request;
    request.set_value_descriptor_id(GetID());
    serverValue.ToMessage(*request.mutable_value());
    TavuProtocolMessage::GetValueGroupResponse response;
    if (!CallOk(client->GetStubs()->descriptor.get(), &ParameterDescriptorService_Stub::GetValueGroup, request,
                response, client->GetShortDeadlineMs()))
        return 0;
    return response.value_group();
}

// Tries the cheapest source first: the remapping's text converter, then the cached string list,
// then a request. The converter takes the caller's value as it is, while the other two need the
// server's form.
void RemoteParameterDescriptor::ConvertValueToText(std::string& out, const Value& value) const
{
    Value serverValue;
    {
        std::lock_guard<std::recursive_mutex> lock(dataMutex);
        if (remapping != nullptr && remapping->GetTextConverter() != nullptr) {
            out = remapping->GetTextConverter()->ValueToText(IntOfValue(value));
            return;
        }
        // Translated under the same lock that covers the list lookup, so the remapping, the
        // minimum and the texts all belong to one digest.
        serverValue = remapping != nullptr ? remapping->ClientToServer(storage, value) : value;
        if (storage.GetParameterType() == kStringList) {
            // The list starts at the minimum: with minimum 2, value 5 shows entry 3. An index
            // outside the list is no error here; it falls through to the request below.
            const int64_t index = int64_t(IntOfValue(serverValue)) - IntOfValue(storage.minimum);
            if (index >= 0 && index < int64_t(stringList.size())) {
                out = stringList[size_t(index)];
                return;
            }
        }
    }
    TavuProtocolMessage::ConvertValueToTextRequest request;
    request.set_value_descriptor_id(GetID());
    serverValue.ToMessage(*request.mutable_value());
    TavuProtocolMessage::ConvertValueToTextResponse response;
    out = CallOk(client->GetStubs()->descriptor.get(), &ParameterDescriptorService_Stub::ConvertValueToText, request,
                 response, client->GetShortDeadlineMs())
              ? response.text()
              : kInvalidText;
}

void RemoteParameterDescriptor::ConvertTextToValue(Value& out, const std::string& text) const
{
    {
        std::lock_guard<std::recursive_mutex> lock(dataMutex);
        if (remapping != nullptr && remapping->GetTextConverter() != nullptr) {
            // The converter already yields a value in the caller's form, so it is not translated,
            // unlike the server's answer at the end of this method.
            out = IntValue(remapping->GetTextConverter()->TextToValue(text));
            return;
        }
    }
    TavuProtocolMessage::ConvertTextToValueRequest request;
    request.set_value_descriptor_id(GetID());
    request.set_text(text);
    TavuProtocolMessage::ConvertTextToValueResponse response;
    if (!CallOk(client->GetStubs()->descriptor.get(), &ParameterDescriptorService_Stub::ConvertTextToValue, request,
                response, client->GetShortDeadlineMs())) {
        // A default Value tells the caller that the text could not be converted; whatever out held
        // before is overwritten.
        out = Value();
        return;
    }
    Value received;
    received.FromMessage(response.value());
    out = ConvertFromServerValue(received);
}

void RemoteParameterDescriptor::ConvertValueToStorage(Value& out, const Value& value) const
{
    TavuProtocolMessage::ConvertValueToStorageRequest request;
    request.set_value_descriptor_id(GetID());
    value.ToMessage(*request.mutable_value());
    TavuProtocolMessage::ConvertValueToStorageResponse response;
    // Cleared only after the value has been copied into the request, so out and value may be the
    // same object. After a failed request out stays a default Value.
    out = Value();
    if (CallOk(client->GetStubs()->descriptor.get(), &ParameterDescriptorService_Stub::ConvertValueToStorage, request,
               response, client->GetShortDeadlineMs()))
        out.FromMessage(response.value());
}

void RemoteParameterDescriptor::ConvertValueFromStorage(Value& out, const Value& stored) const
{
    TavuProtocolMessage::ConvertValueFromStorageRequest request;
    request.set_value_descriptor_id(GetID());
    stored.ToMessage(*request.mutable_value());
    TavuProtocolMessage::ConvertValueFromStorageResponse response;
    out = Value();
    if (CallOk(client->GetStubs()->descriptor.get(), &ParameterDescriptorService_Stub::ConvertValueFromStorage, request,
               response, client->GetShortDeadlineMs()))
        out.FromMessage(response.value());
}

bool RemoteParameterDescriptor::IsAssociatedLeafObject(const Object* object) const
{
    if (object == nullptr)
        return false;
    TavuProtocolMessage::IsAssociatedLeafObjectRequest request;
    request.set_value_descriptor_id(GetID());
    request.set_object_id(object->GetID());
    TavuProtocolMessage::IsAssociatedLeafObjectResponse response;
    // The answer counts whatever its result says.
    return Call(client->GetStubs()->descriptor.get(), &ParameterDescriptorService_Stub::IsAssociatedLeafObject, request,
                response, client->GetShortDeadlineMs())
           && response.is_leaf();
}

// Returns a plain pointer backed by the reference in modulationSourceObjects. It may go stale once
// a change notification empties that map, so callers should not store it. Null means the request
// failed, the server named no object, or the client could not supply it; none of these is cached,
// so the next call tries again.
Object* RemoteParameterDescriptor::GetModulationSourceObject(int32_t sourceId) const
{
    {
        std::lock_guard<std::recursive_mutex> lock(dataMutex);
        const auto found = modulationSourceObjects.find(sourceId);
        if (found != modulationSourceObjects.end())
            return found->second.get();
    }
    TavuProtocolMessage::GetModulationSourceObjectRequest request;
    request.set_value_descriptor_id(GetID());
    request.set_source_id(sourceId);
    TavuProtocolMessage::GetModulationSourceObjectResponse response;
    if (!Call(client->GetStubs()->descriptor.get(), &ParameterDescriptorService_Stub::GetModulationSourceObject,
              request, response, client->GetShortDeadlineMs())
        || response.object_id() == 0)
        return nullptr;
    ObjectReference source = client->GetObjectById(response.object_id());
    if (source == nullptr)
        return nullptr;
    // Declared before the lock so that it is destroyed after the unlock. If another thread filled
    // the entry during the request, its reference is then released outside dataMutex.
    ObjectReference replaced;
    std::lock_guard<std::recursive_mutex> lock(dataMutex);
    ObjectReference& entry = modulationSourceObjects[sourceId];
    replaced = std::move(entry);
    entry = source;
    return source.get();
}

Object* RemoteParameterDescriptor::GetAssociatedRootObject() const
{
    int64_t rootId;
    {
        std::lock_guard<std::recursive_mutex> lock(dataMutex);
        if (associatedRootObject != nullptr)
            return associatedRootObject.get();
        rootId = associatedRootObjectId;
    }
    ObjectReference root = rootId != 0 ? client->GetObjectById(rootId) : nullptr;
    if (root == nullptr)
        return nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(dataMutex);
        // Another thread may have stored the root while this one was asking the client. Returning
        // its object here means that only the thread that stored the root goes on to add the
        // listener, so one stored root gets one registration.
        if (associatedRootObject != nullptr)
            return associatedRootObject.get();
        associatedRootObject = root;
    }
    // Called with dataMutex released, as is RemoveListener in the destructor, so this lock is not
    // held while the root's listener list is being changed. The registration is what brings
    // ObjectDeleted here.
    root->AddListener(const_cast<RemoteParameterDescriptor*>(this));
    return root.get();
}

void RemoteParameterDescriptor::ObjectDeleted(Object* object)
{
    // Declared ahead of the lock, so the root's reference is released after the unlock. Other
    // objects are ignored, and once the root is dropped GetAssociatedRootObject looks it up again
    // by id.
    ObjectReference dropped;
    std::lock_guard<std::recursive_mutex> lock(dataMutex);
    if (associatedRootObject.get() == object)
        dropped = std::move(associatedRootObject);
}

void RemoteParameterDescriptor::HandleServerMessage(const TavuProtocolMessage::ServerPublishMessage& message)
{
    if (message.server_message_type_case() != TavuProtocolMessage::ServerPublishMessage::kParameterDescriptorChanged)
        return;
    std::map<int32_t, ObjectReference> dropped;
    {
        std::lock_guard<std::recursive_mutex> lock(dataMutex);
        // Swapping empties the cache under the lock but leaves the releases to the clear below,
        // outside it. Sources are looked up afresh after a change, since the same source id may
        // now stand for another object.
        dropped.swap(modulationSourceObjects);
    }
    dropped.clear();
    RefreshDigest();
    // Comes after the refresh so that listeners who read the descriptor in their callback see the
    // new digest. They are told even if the request failed, and then read the previous data.
    NotifyChanged(&ParameterDescriptor::Listener::DescriptorChanged);
}

} // namespace Corvane
