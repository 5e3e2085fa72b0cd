/*
 * Stands in, on the client, for an object that lives on a server. A digest fetched by id or path
 * fills the cached facts, the child ids and the value; later server messages arrive in
 * HandleServerMessage, which updates the cache and then tells the listeners. Child proxies are
 * made on demand from the stored ids. Tree links, values, value texts and reference counts each
 * have one lock shared by all proxies, while the other cached facts use mutexes of the single
 * proxy. Changes go to the server as requests by id, and a proxy that has a client is queued for
 * deletion rather than deleted at its last release.
 */
#include "RemoteObject.h"

#include <algorithm>
#include <iostream>
#include <shared_mutex>

#include "Client.h"
#include "ClientCalls.h"
#include "CodedStreamInput.h"
#include "CodedStreamOutput.h"
#include "RemoteParameterDescriptor.h"
#include "RemoteUndoManager.h"
#include "UuidConversions.h"
#include "ValueKinds.h"

#include "API/Message/ObjectMessages.rpcz.h"
#include "API/Message/ServerMessages.pb.h"

namespace Corvane {

using ClientCalls::Call;
using ClientCalls::CallOk;
using TavuProtocolMessage::ObjectService_Stub;
using TavuProtocolMessage::ServerPublishMessage;

namespace {

// Shared by all proxies. Never destroyed: proxies may outlive static destruction.
std::recursive_mutex& ValueLock()
{
    // Recursive, so code that already holds it can still call a method such as GetValue that takes
    // it again. It guards value and pendingValue, which SetValue compares as a pair.
    static auto* lock = new std::recursive_mutex();
    return *lock;
}

// Guards valueText. Readers share it, so several threads can return cached texts at once, while
// storing or resetting a text needs it exclusively. It is not recursive, and DescriptorChanged
// takes it, so nothing that may call back into the proxy can run under it.
std::shared_mutex& ValueTextLock()
{
    static auto* lock = new std::shared_mutex();
    return *lock;
}

// Guards referenceCount and released together, so that reaching zero and marking the proxy as
// released are one step. It is not recursive: no reference may be taken or dropped while it is
// held.
std::mutex& ReferenceCountLock()
{
    static auto* lock = new std::mutex();
    return *lock;
}

// What a proxy without a value descriptor answers.
class DefaultDescriptor : public ParameterDescriptor
{
public:
    DefaultDescriptor() : ParameterDescriptor("Dummy") {}
    ParameterType GetParameterType() const override { return kNumericInt; }
    // Text of whatever content reads as 0, and a value of whatever kind shows as empty text, so
    // callers can use this descriptor without a special case.
    void ConvertTextToValue(Value& out, const std::string&) const override { out = IntValue(0); }
    void ConvertValueToText(std::string& out, const Value&) const override { out.clear(); }
};

DefaultDescriptor& GetDefaultDescriptor()
{
    // One instance for the whole process, deliberately not freed, so the bare pointer that
    // GetParameterDescriptor hands out for it stays valid.
    static auto* descriptor = new DefaultDescriptor();
    return *descriptor;
}

// The cast is not checked: the reference must hold a RemoteObject or be null. Null comes back as
// null, which MakeChildProxy relies on for its result.
RemoteObject* AsRemote(const ObjectReference& object)
{
    return static_cast<RemoteObject*>(object.get());
}

} // namespace

// One lock covers children, parentPointer and parentHolder of all proxies, because linking or
// unlinking touches a parent and a child together and separate locks would need an order between
// them. It is recursive because a proxy built while GetChild holds it takes it again in
// ApplyDigest.
std::recursive_mutex& RemoteObject::ChildrenLock()
{
    static auto* lock = new std::recursive_mutex();
    return *lock;
}

// Modes 1 and 2 count as internal; 0 and unlisted modes count as a user action. The two functions
// below draw the line elsewhere, so they are not interchangeable with this one.
int RemoteObject::ChangeTypeOfMode(int changeMode)
{
    switch (changeMode) {
    case 1:
    case 2:
        return TavuProtocolMessage::OBJECT_CHANGED_INTERNALLY;
    default:
        return TavuProtocolMessage::OBJECT_CHANGED_BY_USER_ACTION;
    }
}

// Mode 2 alone is internal here. Mode 1, which is internal for ChangeTypeOfMode, creates children
// as a user action.
int RemoteObject::CreateChangeTypeOfMode(int changeMode)
{
    return changeMode == 2 ? TavuProtocolMessage::OBJECT_CHANGED_INTERNALLY
                           : TavuProtocolMessage::OBJECT_CHANGED_BY_USER_ACTION;
}

// Mode 0 alone is a user action here. An unlisted mode such as 3 therefore counts as internal,
// while the two functions above treat it as a user action.
int RemoteObject::CopyChangeTypeOfMode(int changeMode)
{
    return changeMode == 0 ? TavuProtocolMessage::OBJECT_CHANGED_BY_USER_ACTION
                           : TavuProtocolMessage::OBJECT_CHANGED_INTERNALLY;
}

// ---- Making and losing the digest

RemoteObject::RemoteObject(Client* owner, int64_t id) : client(owner)
{
    TavuProtocolMessage::ObjectPath path;
    path.set_id(id);
    // Blocks until the server answers or the deadline passes. Construction does not report
    // failure: the proxy then exists with id 0.
    FetchDigest(path);
}

RemoteObject::RemoteObject(Client* owner, const std::string& pathText) : client(owner)
{
    TavuProtocolMessage::ObjectPath path;
    path.set_path(pathText);
    // The id is not known yet; it comes from the digest, and the later requests use that id and
    // not the path.
    FetchDigest(path);
}

RemoteObject::RemoteObject(Client* owner, const TavuProtocolMessage::GetDigestResponse& digest) : client(owner)
{
    // The digest is already at hand, so no GetDigest call is made, though ApplyDigest may still
    // ask for the descriptor and the undo manager.
    ApplyDigest(digest);
}

RemoteObject::~RemoteObject()
{
    {
        // Deregistered before anything else is taken down, so the descriptor does not go on
        // calling DescriptorChanged on a proxy that is half gone.
        std::lock_guard<std::recursive_mutex> lock(objectMutex);
        if (descriptor != nullptr)
            descriptor->RemoveListener(this);
    }
    // Filled under the lock and emptied after it. Dropping a child's last reference can run that
    // child's destructor, which does its own work on the tree.
    std::vector<ChildEntry> dropped;
    RemoteObject* parent = nullptr;
    int indexInParent = -1;
    {
        std::lock_guard<std::recursive_mutex> lock(ChildrenLock());
        // parentPointer is a bare pointer and would dangle in children that outlive this proxy.
        // Children that name another parent are left alone.
        for (ChildEntry& entry : children)
            if (entry.proxy != nullptr && AsRemote(entry.proxy)->parentPointer == this)
                AsRemote(entry.proxy)->parentPointer = nullptr;
        dropped.swap(children);
        parent = parentPointer;
        // Looks for this proxy among the parent's entries. The index stays -1 when the parent has
        // no proxy entry for it, as when GetParent alone made the link, and then there is nothing
        // to remove from the parent.
        if (parent != nullptr)
            for (size_t i = 0; i < parent->children.size(); ++i)
                if (parent->children[i].proxy.get() == this)
                    indexInParent = int(i);
    }
    dropped.clear();
    if (parent != nullptr && indexInParent >= 0)
        parent->RemoveChildren(indexInParent, 1, false);
    // Released only now: where GetParent made the link, this reference is what kept the parent
    // alive during the steps above.
    parentHolder.reset();
    NotifyDeletedAndClearListeners();
}

// Returns a copy, so the caller works on it without holding pathMutex. The nearest ancestor comes
// first, which is why GetParent takes the front element.
std::vector<int64_t> RemoteObject::GetAncestorIds() const
{
    std::lock_guard<std::mutex> lock(pathMutex);
    return parentIds;
}

void RemoteObject::SetFullPath(const std::string& path)
{
    // The path and the ancestor ids have a mutex of their own, so reading them does not wait for
    // work done under objectMutex.
    std::lock_guard<std::mutex> lock(pathMutex);
    fullPath = path;
}

std::string RemoteObject::GetFullPath() const
{
    std::lock_guard<std::mutex> lock(pathMutex);
    return fullPath;
}

void RemoteObject::FetchDigest(const TavuProtocolMessage::ObjectPath& path)
{
    // The path message carries either an id or a path text. An id of 0, an empty text or neither
    // one set names no object, and the request is then not sent.
    const bool named = path.object_path_type_case() == TavuProtocolMessage::ObjectPath::kId     ? path.id() != 0
                       : path.object_path_type_case() == TavuProtocolMessage::ObjectPath::kPath ? !path.path().empty()
                                                                                                : false;
    if (!named || client == nullptr) {
        Invalidate();
        return;
    }
    TavuProtocolMessage::GetDigestRequest request;
    *request.mutable_object_path() = path;
    TavuProtocolMessage::GetDigestResponse response;
    if (!CallOk(client->GetStubs()->object.get(), &ObjectService_Stub::GetDigest, request, response,
                client->GetShortDeadlineMs())) {
        // An unreachable server and an unknown object end the same way: the id becomes 0, while
        // the name and value from an earlier digest stay cached.
        Invalidate();
        return;
    }
    ApplyDigest(response);
}

void RemoteObject::ApplyDigest(const TavuProtocolMessage::GetDigestResponse& digest)
{
    // An id of 0 in the answer means that there is no object to stand for, so nothing of the
    // digest is taken over.
    if (digest.object_id() == 0) {
        Invalidate();
        return;
    }

    // Takes the former entries out of the lock's scope, so their references are dropped after
    // ChildrenLock is free again.
    std::vector<ChildEntry> oldChildren;
    {
        std::lock_guard<std::recursive_mutex> lock(ChildrenLock());
        for (ChildEntry& entry : children)
            if (entry.proxy != nullptr && AsRemote(entry.proxy)->parentPointer == this)
                AsRemote(entry.proxy)->parentPointer = nullptr;
        oldChildren.swap(children);
        children.reserve(size_t(digest.child_id_size()));
        // Only ids are stored. A child's proxy is made when GetChild first asks for it, so loading
        // one digest does not load the whole subtree.
        for (int64_t id : digest.child_id())
            children.push_back(ChildEntry{nullptr, id});
    }
    oldChildren.clear();
    {
        std::lock_guard<std::mutex> lock(pathMutex);
        parentIds.assign(digest.parent_id().begin(), digest.parent_id().end());
    }

    // Both may ask the server: made before any lock of this proxy is taken.
    std::shared_ptr<RemoteParameterDescriptor> newDescriptor;
    Value newValue;
    if (digest.has_value() && client != nullptr) {
        newDescriptor = client->GetRemoteParameterDescriptor(digest.value_descriptor_id());
        // Without its descriptor the value cannot be turned into the client's form, so the proxy
        // becomes invalid instead of holding a value it would misread.
        if (newDescriptor == nullptr || !newDescriptor->IsLoaded()) {
            Invalidate();
            return;
        }
        // Two steps: the message is first read into the server's form of the value and then
        // converted by the descriptor. SetValue goes the same way backwards.
        Value received;
        received.FromMessage(digest.value());
        newValue = newDescriptor->ConvertFromServerValue(received);
    }
    std::shared_ptr<RemoteUndoManager> newUndoManager;
    if (digest.undo_manager_id() != 0 && client != nullptr)
        newUndoManager = RemoteUndoManager::GetOrCreate(client, digest.undo_manager_id());

    // Released after the lock.
    std::shared_ptr<RemoteParameterDescriptor> oldDescriptor;
    std::shared_ptr<RemoteUndoManager> oldUndoManager;
    {
        std::lock_guard<std::recursive_mutex> lock(objectMutex);
        if (newDescriptor != nullptr) {
            // The proxy must leave the old descriptor's listeners before the pointer is replaced,
            // since afterwards it could no longer reach that descriptor to deregister.
            if (descriptor != newDescriptor) {
                if (descriptor != nullptr)
                    descriptor->RemoveListener(this);
                oldDescriptor = std::move(descriptor);
                descriptor = newDescriptor;
            }
            descriptor->AddListener(this);
            if (!digest.value_as_text().empty()) {
                // objectMutex is held while ValueTextLock is taken, and likewise ValueLock further
                // down. Code that holds one of those two must therefore not go on to take
                // objectMutex, or two threads could block each other.
                std::unique_lock<std::shared_mutex> text(ValueTextLock());
                valueText = digest.value_as_text();
            }
        }
        if (newUndoManager != nullptr) {
            oldUndoManager = std::move(undoManager);
            undoManager = newUndoManager;
        }
        valueEditable = digest.value_editable();
        isStorable = digest.is_storable();
        storageTypeName = digest.storage_type_name();
        childStorageTypeName = digest.child_storage_type_name();
        storageVersion = digest.storage_version();
        databaseTypes.assign(digest.database_type().begin(), digest.database_type().end());
        // Ends the list with 0, because GetDatabaseDataType hands it out as a bare pointer without
        // a length: types 3 and 7 are stored as 3, 7, 0.
        databaseTypes.push_back(0);
        databaseRowId = digest.database_row_id();
        copiedFromRowId = digest.copied_from_database_row_id();
        UuidFromBytes(digest.copied_from_database_uuid(), copiedFromUuid);
        // A digest without object info leaves the earlier info in place, including the uuid that
        // GetUuid reads from it.
        if (digest.has_object_info())
            objectInfo = digest.object_info();
        name = digest.name();
        {
            std::lock_guard<std::recursive_mutex> values(ValueLock());
            value = newValue;
        }
        SetEnabledField(digest.enabled());
        // Written after the facts that belong to it, because a nonzero id is what lets SetValue
        // and the other requests go ahead.
        objectId = digest.object_id();
    }
    SetFullPath(digest.full_path());
    if (client != nullptr) {
        // Kept apart from objectId: Invalidate sets objectId to 0, and the listener could then no
        // longer be found under the id it was registered with.
        listeningId = digest.object_id();
        // Registered as the last step, so that a message does not reach a proxy whose fields are
        // still being filled.
        client->AddServerMessageListener(listeningId, this);
    }
}

// Clears the id and the facts that would permit editing or storing. Name, value, children and
// descriptor stay readable, and listeningId is kept for StopListening.
void RemoteObject::Invalidate()
{
    std::lock_guard<std::recursive_mutex> lock(objectMutex);
    objectId = 0;
    valueEditable = false;
    isStorable = false;
    storageVersion = 0;
}

void RemoteObject::StopListening()
{
    if (client == nullptr)
        return;
    // Under the id it registered with, which an invalidated proxy no longer carries.
    client->RemoveServerMessageListener(listeningId.load(), this);
    client->ReleaseRemoteObject(this);
}

void RemoteObject::Refresh()
{
    // The children go first, through RemoveChildren, so the new digest starts from an empty list.
    // For an invalid proxy the id read below is 0 and FetchDigest returns without asking the
    // server.
    RemoveChildren(0, GetNumChildren(), false);
    TavuProtocolMessage::ObjectPath path;
    path.set_id(GetID());
    FetchDigest(path);
}

// Runs both for the answer to CreateChildObjects and for the server's message about added
// children, in whichever order they come. Ids already listed are skipped, so the second run adds
// nothing. With children 10, 20, start 1 and ids 30, 40 the result is 10, 30, 40, 20.
void RemoteObject::InsertChildIds(int start, const std::vector<int64_t>& ids)
{
    std::lock_guard<std::recursive_mutex> lock(ChildrenLock());
    for (size_t i = 0; i < ids.size(); ++i) {
        const int64_t id = ids[i];
        if (std::any_of(children.begin(), children.end(), [id](const ChildEntry& entry) { return entry.id == id; }))
            continue;
        // Added in 64 bits, so a large start index cannot overflow. A position at or past the end
        // appends: start 5 on a list of two puts the first new id third.
        const int64_t position = int64_t(start) + int64_t(i);
        if (position < 0 || position >= int64_t(children.size()))
            children.push_back(ChildEntry{nullptr, id});
        else
            children.insert(children.begin() + position, ChildEntry{nullptr, id});
    }
}

// ---- Reference counting

void RemoteObject::AddReference()
{
    std::lock_guard<std::mutex> lock(ReferenceCountLock());
    ++referenceCount;
}

// Dropping the last reference does not delete a proxy that has a client; it takes the proxy out of
// message delivery and leaves the decision to ClaimForDeletion.
void RemoteObject::ReleaseReference()
{
    {
        std::lock_guard<std::mutex> lock(ReferenceCountLock());
        --referenceCount;
        // The released flag keeps the proxy from being queued twice. If the count goes from 1 to
        // 0, back to 1 and to 0 again before the claim, the second drop returns here.
        if (referenceCount != 0 || released)
            return;
        released = true;
    }
    // Without a client there is no queue to put it in. Deleted outside the lock, because the
    // destructor may release other proxies, which takes this same lock.
    if (client == nullptr) {
        delete this;
        return;
    }
    // Never deleted here: a notification may be on its way to this proxy.
    client->WithdrawRemoteObject(listeningId.load(), this);
    // References may still be taken while the proxy waits in the queue, so being queued does not
    // yet mean being deleted.
    client->QueueDeferredDeletion(this);
}

int RemoteObject::GetReferenceCount() const
{
    std::lock_guard<std::mutex> lock(ReferenceCountLock());
    return referenceCount;
}

// True means that the proxy is still unreferenced and the caller may delete it. False means that
// somebody took a reference in the meantime and the proxy lives on.
bool RemoteObject::ClaimForDeletion()
{
    {
        std::lock_guard<std::mutex> lock(ReferenceCountLock());
        if (referenceCount <= 0)
            return true;
        // Referenced again: the next release queues it anew.
        released = false;
    }
    // ReleaseReference had withdrawn the proxy, so it must be registered again or it would miss
    // the server's messages from here on.
    if (IsUsable())
        client->AddServerMessageListener(listeningId.load(), this);
    return false;
}

// For an object alias the reference leads to the target and not to the alias itself: the alias's
// value holds the target's id, so a value of 42 gives a reference to object 42.
ObjectReference RemoteObject::MakeReference()
{
    std::shared_ptr<RemoteParameterDescriptor> current;
    {
        std::lock_guard<std::recursive_mutex> lock(objectMutex);
        // Copying the shared pointer keeps the descriptor alive once the mutex is released, even
        // if a message replaces it meanwhile.
        current = descriptor;
    }
    if (current != nullptr && current->GetParameterType() == ParameterDescriptor::kObjectAlias) {
        const Value target = GetValue();
        // A value of another kind counts as id 0, and an alias with id 0 yields a null reference,
        // not one to the alias.
        const int64_t id = target.GetTag() == Value::kInt64 ? target.ToInt64() : 0;
        return id != 0 && client != nullptr ? client->GetObjectById(id) : nullptr;
    }
    return ObjectReference(this);
}

// ---- Cached facts

std::string RemoteObject::GetTypeName() const
{
    // Answered from the last digest without a request. The name survives Invalidate, so it does
    // not show whether the object still exists.
    std::lock_guard<std::recursive_mutex> lock(objectMutex);
    return storageTypeName;
}

int RemoteObject::GetFileVersion() const
{
    // Reads 0 once the proxy has been invalidated.
    std::lock_guard<std::recursive_mutex> lock(objectMutex);
    return storageVersion;
}

bool RemoteObject::IsStorable() const
{
    std::lock_guard<std::recursive_mutex> lock(objectMutex);
    return isStorable;
}

void RemoteObject::SetName(const char* newName)
{
    std::lock_guard<std::recursive_mutex> lock(objectMutex);
    // Null becomes an empty name, since a std::string must not be built from a null pointer. This
    // changes the cached name alone; nothing is sent to the server.
    name = newName != nullptr ? newName : "";
}

const char* RemoteObject::GetName() const
{
    std::lock_guard<std::recursive_mutex> lock(objectMutex);
    return name.c_str();
}

// Shows the path below root with indices counted from 1. With root path "A" and own path
// "A|0|Freq" the parts are "0" and "Freq", which give "1" and "Freq" with the display separator
// between them, provided neither part is hidden.
std::string RemoteObject::GetDisplayPath(const Object* root) const
{
    const std::string rootPath = root != nullptr ? root->GetFullPath() : std::string();
    const std::string path = GetFullPath();
    // Also covers the root itself, whose path below itself is empty. Lengths alone are compared,
    // not the texts, so root must be an ancestor for the result to make sense.
    if (rootPath.size() >= path.size())
        return std::string();
    std::string result;
    size_t begin = rootPath.size() + 1;
    while (begin <= path.size()) {
        size_t end = path.find('|', begin);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(begin, end - begin);
        // Moved on before the hidden check, because its continue would otherwise examine the same
        // part forever.
        begin = end + 1;
        if (IsHiddenInDisplayPath(part.c_str()))
            continue;
        // The test for an empty part is needed: all_of is true for an empty range, and stoll
        // throws on text without digits.
        const bool number =
            !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
        result += number ? std::to_string(std::stoll(part) + 1) : part;
        result += GetDisplayPathSeparator();
    }
    // The loop puts a separator after each shown part, so the last one is cut off. The size check
    // covers a path whose parts are all hidden, where the subtraction would wrap around.
    if (result.size() >= GetDisplayPathSeparator().size())
        result.resize(result.size() - GetDisplayPathSeparator().size());
    return result;
}

const int* RemoteObject::GetDatabaseDataType() const
{
    std::lock_guard<std::recursive_mutex> lock(objectMutex);
    // Null until a digest has been applied. After that the list is at least the closing 0, even
    // for an object without database types.
    return databaseTypes.empty() ? nullptr : databaseTypes.data();
}

Poco::UUID RemoteObject::GetUuid() const
{
    std::lock_guard<std::recursive_mutex> lock(objectMutex);
    Poco::UUID uuid;
    // Decoded from the cached object info at each call, so a message that replaces the info or
    // just its uuid takes effect without a second field to keep in step.
    UuidFromBytes(objectInfo.uuid(), uuid);
    return uuid;
}

int64_t RemoteObject::GetRowId() const
{
    std::lock_guard<std::recursive_mutex> lock(objectMutex);
    return databaseRowId;
}

Poco::UUID RemoteObject::GetCopiedFromUuid() const
{
    std::lock_guard<std::recursive_mutex> lock(objectMutex);
    return copiedFromUuid;
}

int64_t RemoteObject::GetCopiedFromRowId() const
{
    std::lock_guard<std::recursive_mutex> lock(objectMutex);
    return copiedFromRowId;
}

std::string RemoteObject::GetChildTypeName() const
{
    std::lock_guard<std::recursive_mutex> lock(objectMutex);
    return childStorageTypeName;
}

bool RemoteObject::IsUserSettable() const
{
    std::lock_guard<std::recursive_mutex> lock(objectMutex);
    // False once the proxy has been invalidated, whatever the last digest said.
    return valueEditable;
}

ParameterDescriptor* RemoteObject::GetParameterDescriptor() const
{
    std::lock_guard<std::recursive_mutex> lock(objectMutex);
    if (descriptor != nullptr)
        return descriptor.get();
    // Callers get a usable descriptor even for an object without a value; HasValue tells the two
    // cases apart.
    return &GetDefaultDescriptor();
}

bool RemoteObject::HasValue() const
{
    std::lock_guard<std::recursive_mutex> lock(objectMutex);
    return descriptor != nullptr;
}

UndoManagerBase* RemoteObject::GetUndoManager() const
{
    std::lock_guard<std::recursive_mutex> lock(objectMutex);
    return undoManager.get();
}

ListenerDomain& RemoteObject::GetListenerDomain() const
{
    return GetRemoteObjectListenerDomain();
}

// ---- Children and parent

int RemoteObject::GetNumChildren() const
{
    std::lock_guard<std::recursive_mutex> lock(ChildrenLock());
    return int(children.size());
}

// ChildrenLock must be held, since links of several proxies are read. A refused child stays listed
// by its id but gets no proxy in this list.
bool RemoteObject::MayHoldChild(const RemoteObject* child) const
{
    // Reached through a parent already, this one or another; a parent that it holds is none.
    if (child->parentPointer != nullptr && child->parentHolder == nullptr)
        return false;
    // Walks up from this proxy. If the child were this proxy or one of its ancestors, each would
    // hold the next alive in a ring and none would ever be released.
    for (const RemoteObject* above = this; above != nullptr; above = above->parentPointer)
        if (above == child)
            return false;
    return true;
}

// The caller must hold ChildrenLock and have checked the index. The proxy is stored in the entry,
// so later calls return the same one without asking the client.
RemoteObject* RemoteObject::MakeChildProxy(size_t index) const
{
    ChildEntry& entry = children[index];
    if (entry.proxy == nullptr && client != nullptr) {
        ObjectReference child = client->GetObjectById(entry.id);
        if (child != nullptr && MayHoldChild(AsRemote(child))) {
            RemoteObject* remote = AsRemote(child);
            // The child is reached through this proxy now: it must not also hold this one alive.
            ObjectReference formerParent = std::move(remote->parentHolder);
            // formerParent lives until the end of this block, so the old holding reference is
            // dropped after both new links are in place.
            remote->parentPointer = const_cast<RemoteObject*>(this);
            children[index].proxy = std::move(child);
        }
    }
    // Null when the client is missing, does not find the id, or MayHoldChild refused the link. The
    // entry keeps its id, so a later call tries again.
    return AsRemote(children[index].proxy);
}

Object* RemoteObject::GetChild(int index) const
{
    // Making the child's proxy asks the server with this lock held.
    std::lock_guard<std::recursive_mutex> lock(ChildrenLock());
    if (index < 0 || size_t(index) >= children.size())
        return nullptr;
    return MakeChildProxy(size_t(index));
}

Object* RemoteObject::ChildAt(int index) const
{
    // No lock, no range check and no proxy creation: the caller must see to the first two, and
    // gets null for a child whose proxy has not been made.
    return children[size_t(index)].proxy.get();
}

Object* RemoteObject::FindChildByName(const char* childName) const
{
    // Held around the whole base-class search, so the list cannot change between reading its
    // length and reading its entries. The next two searches hold it for the same reason.
    std::lock_guard<std::recursive_mutex> lock(ChildrenLock());
    return Object::FindChildByName(childName);
}

Object* RemoteObject::FindObjectByPath(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> lock(ChildrenLock());
    return Object::FindObjectByPath(path);
}

int RemoteObject::IndexOfChildByName(const char* childName) const
{
    std::lock_guard<std::recursive_mutex> lock(ChildrenLock());
    return Object::IndexOfChildByName(childName);
}

int RemoteObject::IndexOfChild(const Object* child) const
{
    if (child == nullptr)
        return -1;
    // By proxy or by id: no child proxy needs to be made for the answer.
    const int64_t id = child->GetID();
    std::lock_guard<std::recursive_mutex> lock(ChildrenLock());
    // Id 0 stands for no object and is not compared, so an invalidated proxy is found by its
    // pointer or not at all.
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i].proxy.get() == child || (id != 0 && children[i].id == id))
            return int(i);
    return -1;
}

Object* RemoteObject::GetParent() const
{
    {
        std::lock_guard<std::recursive_mutex> lock(ChildrenLock());
        if (parentPointer != nullptr)
            return parentPointer;
    }
    // No link yet, so the nearest ancestor's id leads to the parent. The lock is not held while
    // the client looks it up, as that may ask the server.
    const std::vector<int64_t> ancestors = GetAncestorIds();
    if (ancestors.empty() || client == nullptr)
        return nullptr;
    ObjectReference parent = client->GetObjectById(ancestors.front());
    if (parent == nullptr)
        return nullptr;
    // Declared before the lock guard, so it is destroyed after it and an old parent is released
    // with the lock already free.
    ObjectReference previous;
    std::lock_guard<std::recursive_mutex> lock(ChildrenLock());
    // Checked again, because another thread may have linked a parent while this one was asking the
    // client; that link then wins.
    if (parentPointer == nullptr) {
        previous = std::move(parentHolder);
        // The parent does not list this proxy yet, so nothing else ties their lifetimes. This
        // reference keeps the bare parentPointer valid, and MakeChildProxy takes it away once the
        // parent holds the child.
        parentHolder = parent;
        parentPointer = AsRemote(parent);
    }
    return parentPointer;
}

void RemoteObject::DetachChildren(int start, int count, bool)
{
    // Holds the removed proxies until the lock is released, so that destructors triggered by the
    // last reference run outside it.
    std::vector<ObjectReference> detached;
    {
        std::lock_guard<std::recursive_mutex> lock(ChildrenLock());
        if (start < 0 || size_t(start) >= children.size())
            return;
        const size_t first = size_t(start);
        // Limits the range to the list: with 5 children, start 3 and count 10 the end is 5, so two
        // are removed. A negative count becomes 0 and removes nothing.
        const size_t last = first + std::min(size_t(std::max(count, 0)), children.size() - first);
        for (size_t i = first; i < last; ++i)
            if (children[i].proxy != nullptr) {
                if (AsRemote(children[i].proxy)->parentPointer == this)
                    AsRemote(children[i].proxy)->parentPointer = nullptr;
                detached.push_back(children[i].proxy);
            }
        children.erase(children.begin() + std::ptrdiff_t(first), children.begin() + std::ptrdiff_t(last));
    }
}

// ---- Values

Value RemoteObject::GetValue() const
{
    std::lock_guard<std::recursive_mutex> lock(ValueLock());
    return value;
}

// A value is pending from SetValue until the server has answered the call or sent a value change.
bool RemoteObject::HasPendingValue() const
{
    std::lock_guard<std::recursive_mutex> lock(ValueLock());
    return pendingValue.has_value();
}

// Sends the value but does not change the cached one; that happens when the server's message
// arrives in HandleValueChanged. Until then pendingValue remembers what was asked for.
void RemoteObject::SetValue(const Value& newValue, int changeMode)
{
    if (GetID() == 0 || client == nullptr)
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(ValueLock());
        // Compared with what was last asked for, if that is still open. With value 1 and pending
        // 2, setting 2 again is dropped, whereas setting 1 is sent, since it takes back the 2.
        const Value& reference = pendingValue.has_value() ? *pendingValue : value;
        if (ValuesEqual(reference, newValue))
            return;
        pendingValue = newValue;
    }
    TavuProtocolMessage::SetValueRequest request;
    {
        std::lock_guard<std::recursive_mutex> lock(objectMutex);
        const Value serverValue = descriptor != nullptr ? descriptor->ConvertToServerValue(newValue) : newValue;
        serverValue.ToMessage(*request.mutable_value());
        request.mutable_object_path()->set_id(GetID());
    }
    request.set_change_type(TavuProtocolMessage::ObjectChangeType(ChangeTypeOfMode(changeMode)));
    // The proxy stays alive until the answer: its pending value waits for it.
    ObjectReference self(this);
    // The answer may come after this method has returned, so the callback holds its own copies of
    // the reference and the value. Its success flag is ignored, because SetValueCompleted treats
    // both results alike.
    const bool sent = ClientCalls::Start(client->GetPendingCalls(), client->GetStub(&Client::Stubs::object),
                                         &ObjectService_Stub::SetValue, request, client->GetShortDeadlineMs(),
                                         [self, newValue](bool, const TavuProtocolMessage::SetValueResponse*) {
                                             AsRemote(self)->SetValueCompleted(newValue);
                                         });
    // When the call was not started, the pending value is cleared here; otherwise it would block
    // the same value from being sent again.
    if (!sent)
        SetValueCompleted(newValue);
}

void RemoteObject::SetValueCompleted(const Value& sent)
{
    // Whether or not the call succeeded: a failed call, or a value the server clipped to
    // the one it has, is never echoed, and the same value must then be sendable again.
    // An echo still to come sets the value by itself.
    std::lock_guard<std::recursive_mutex> lock(ValueLock());
    // A newer value may have become pending since. If 2 and then 3 were sent, the answer to 2
    // finds 3 pending and leaves it there.
    if (pendingValue.has_value() && ValuesEqual(*pendingValue, sent))
        pendingValue.reset();
}

// The server works out the resulting value, so there is nothing to mark as pending here and the
// cached value stays as it is.
void RemoteObject::SetValueByRelativeSteps(int steps, bool coarse, int changeMode)
{
    if (GetID() == 0 || client == nullptr)
        return;
    TavuProtocolMessage::SetValueByRelativeStepsRequest request;
    request.mutable_object_path()->set_id(GetID());
    request.set_step(steps);
    request.set_coarse_change(coarse);
    request.set_change_type(TavuProtocolMessage::ObjectChangeType(ChangeTypeOfMode(changeMode)));
    // Sent without a handler for the answer, so the caller does not learn of a failure.
    ClientCalls::Send(client->GetPendingCalls(), client->GetStub(&Client::Stubs::object),
                      &ObjectService_Stub::SetValueByRelativeSteps, request, client->GetShortDeadlineMs());
}

void RemoteObject::SuggestValue(const Value& suggested)
{
    if (client == nullptr)
        return;
    TavuProtocolMessage::SuggestValueRequest request;
    {
        std::lock_guard<std::recursive_mutex> lock(objectMutex);
        // Converted to the server's form like a value being set, but neither the cached nor the
        // pending value is touched.
        const Value serverValue = descriptor != nullptr ? descriptor->ConvertToServerValue(suggested) : suggested;
        serverValue.ToMessage(*request.mutable_value());
        request.mutable_object_path()->set_id(GetID());
    }
    ClientCalls::Send(client->GetPendingCalls(), client->GetStub(&Client::Stubs::object),
                      &ObjectService_Stub::SuggestValue, request, client->GetShortDeadlineMs());
}

std::string RemoteObject::GetValueText(const Value& shown) const
{
    std::shared_ptr<RemoteParameterDescriptor> current;
    {
        std::lock_guard<std::recursive_mutex> lock(objectMutex);
        current = descriptor;
    }
    bool cached;
    {
        std::lock_guard<std::recursive_mutex> lock(ValueLock());
        // The cached text belongs to the current value. Another value, such as one shown in a
        // preview, is converted at each call and does not replace the cached text.
        cached = ValuesEqual(shown, value);
    }
    // Descriptors that take their texts from a string list bypass the cache, so their text is
    // converted anew each time.
    if (current != nullptr && current->HasStringListTexts())
        cached = false;
    // Captures by reference, which is enough because it is called only before this method returns.
    // Without a descriptor the text is empty.
    auto convert = [&current, &shown]() {
        std::string text;
        if (current != nullptr)
            current->ConvertValueToText(text, shown);
        return text;
    };
    if (!cached)
        return convert();
    {
        std::shared_lock<std::shared_mutex> lock(ValueTextLock());
        if (valueText.has_value())
            return *valueText;
    }
    // Converted without the lock: the conversion may be a request.
    const std::string text = convert();
    std::unique_lock<std::shared_mutex> lock(ValueTextLock());
    // Another thread may have stored a text while this one was converting. The first one stored
    // stays, and both threads return it.
    if (!valueText.has_value())
        valueText = text;
    return *valueText;
}

// Listeners are called before and after the change, so the first call still reads the old value
// and the second reads the new one. ValueLock is free during both, so a slow listener does not
// hold up other proxies' values.
void RemoteObject::ApplyValue(const Value& newValue, int changeMode)
{
    FireValueAboutToChange();
    {
        std::lock_guard<std::recursive_mutex> lock(ValueLock());
        value = newValue;
    }
    FireValueChanged(changeMode);
}

// Replaces the cached value without telling listeners, unlike ApplyValue.
void RemoteObject::StoreValue(const Value& newValue)
{
    std::lock_guard<std::recursive_mutex> lock(ValueLock());
    value = newValue;
}

void RemoteObject::DescriptorChanged(ParameterDescriptor*)
{
    std::unique_lock<std::shared_mutex> lock(ValueTextLock());
    // The same value may read differently once its descriptor has changed, so the next
    // GetValueText converts it anew.
    valueText.reset();
}

// ---- Requests

void RemoteObject::SetObjectInfo(const TavuProtocolMessage::ObjectInfo& info)
{
    if (client == nullptr)
        return;
    TavuProtocolMessage::SetObjectInfoRequest request;
    request.mutable_object_path()->set_id(GetID());
    *request.mutable_object_info() = info;
    TavuProtocolMessage::SetObjectInfoResponse response;
    // The answer is not looked at and the cached info is not changed here; it follows when the
    // server reports the new info.
    Call(client->GetStubs()->object.get(), &ObjectService_Stub::SetObjectInfo, request, response,
         client->GetShortDeadlineMs());
}

// The server reads the bytes into its object. This proxy's cached facts are not touched, and false
// covers a missing client as well as a failed call.
bool RemoteObject::ReadBuffer(const std::string& bytes, bool undoable)
{
    if (client == nullptr)
        return false;
    TavuProtocolMessage::ReadFromBufferRequest request;
    request.mutable_object_path()->set_id(GetID());
    request.set_buffer(bytes);
    request.set_should_be_undoable(undoable);
    TavuProtocolMessage::ReadFromBufferResponse response;
    return CallOk(client->GetStubs()->object.get(), &ObjectService_Stub::ReadFromBuffer, request, response,
                  client->GetShortDeadlineMs());
}

bool RemoteObject::ReadFromBuffer(const std::string& bytes)
{
    return ReadBuffer(bytes, false);
}

bool RemoteObject::ReadFromBufferUndoable(const std::string& bytes)
{
    return ReadBuffer(bytes, true);
}

bool RemoteObject::WriteToBuffer(std::string& bytes) const
{
    if (client == nullptr)
        return false;
    TavuProtocolMessage::WriteToBufferRequest request;
    request.mutable_object_path()->set_id(GetID());
    TavuProtocolMessage::WriteToBufferResponse response;
    // On failure the caller's string is left as it was, because it is assigned only after a
    // successful answer.
    if (!CallOk(client->GetStubs()->object.get(), &ObjectService_Stub::WriteToBuffer, request, response,
                client->GetShortDeadlineMs()))
        return false;
    bytes = response.buffer();
    return true;
}

void RemoteObject::WriteToStream(CodedStreamOutput& stream) const
{
    std::string bytes;
    if (WriteToBuffer(bytes))
        stream.WriteBytes(bytes);
}

bool RemoteObject::ReadFromStream(CodedStreamInput& stream)
{
    std::string bytes;
    // Nothing is sent unless the bytes could be read. False therefore means either an unreadable
    // stream or a failed request.
    if (!stream.ReadBytes(bytes))
        return false;
    return ReadFromBuffer(bytes);
}

std::string RemoteObject::DebugString() const
{
    if (client == nullptr)
        return std::string();
    TavuProtocolMessage::DebugStringRequest request;
    request.mutable_object_path()->set_id(GetID());
    TavuProtocolMessage::DebugStringResponse response;
    // Empty for a failed call too, so an empty result does not prove that the object has no debug
    // text.
    if (!CallOk(client->GetStubs()->object.get(), &ObjectService_Stub::DebugString, request, response,
                client->GetShortDeadlineMs()))
        return std::string();
    return response.debug_string();
}

bool RemoteObject::HasDefaultSettings()
{
    if (client == nullptr)
        return false;
    TavuProtocolMessage::HasDefaultSettingsRequest request;
    request.mutable_object_path()->set_id(GetID());
    TavuProtocolMessage::HasDefaultSettingsResponse response;
    // False also stands for a failed call, so it does not prove that no default settings exist.
    return CallOk(client->GetStubs()->object.get(), &ObjectService_Stub::HasDefaultSettings, request, response,
                  client->GetShortDeadlineMs())
           && response.has_default_settings();
}

bool RemoteObject::WriteAsDefaults()
{
    if (client == nullptr)
        return false;
    TavuProtocolMessage::WriteAsDefaultsRequest request;
    request.mutable_object_path()->set_id(GetID());
    TavuProtocolMessage::WriteAsDefaultsResponse response;
    return CallOk(client->GetStubs()->object.get(), &ObjectService_Stub::WriteAsDefaults, request, response,
                  client->GetShortDeadlineMs());
}

bool RemoteObject::RecallDefaults(bool undoable)
{
    if (client == nullptr)
        return false;
    TavuProtocolMessage::RecallDefaultSettingsRequest request;
    request.mutable_object_path()->set_id(GetID());
    request.set_should_be_undoable(undoable);
    TavuProtocolMessage::RecallDefaultSettingsResponse response;
    // Both must hold: the call succeeded and there were defaults to recall. A successful call on
    // an object without defaults returns false.
    return CallOk(client->GetStubs()->object.get(), &ObjectService_Stub::RecallDefaultSettings, request, response,
                  client->GetShortDeadlineMs())
           && response.had_default_settings();
}

bool RemoteObject::RecallDefaultSettings()
{
    return RecallDefaults(false);
}

bool RemoteObject::RecallDefaultSettingsUndoable()
{
    return RecallDefaults(true);
}

int64_t RemoteObject::WriteToDatabase(int64_t rowId, const Poco::UUID* uuid)
{
    if (client == nullptr)
        return 0;
    TavuProtocolMessage::WriteToDatabaseRequest request;
    request.mutable_object_path()->set_id(GetID());
    request.set_database_row_id(rowId);
    // The new uuid is set in the request only if the caller gave one; with null the field stays
    // unset.
    if (uuid != nullptr)
        UuidToBytes(*uuid, *request.mutable_new_uuid());
    TavuProtocolMessage::WriteToDatabaseResponse response;
    if (!CallOk(client->GetStubs()->object.get(), &ObjectService_Stub::WriteToDatabase, request, response,
                client->GetShortDeadlineMs()))
        return 0;
    // The row id comes from the server and may differ from the one passed in. The failure paths
    // above return 0 in its place.
    return response.database_row_id();
}

bool RemoteObject::CopyFromDatabase(int64_t rowId, int changeMode)
{
    if (client == nullptr)
        return false;
    TavuProtocolMessage::CopyFromDatabaseRequest request;
    request.mutable_object_path()->set_id(GetID());
    request.set_database_row_id(rowId);
    request.set_change_type(TavuProtocolMessage::ObjectChangeType(CopyChangeTypeOfMode(changeMode)));
    TavuProtocolMessage::CopyFromDatabaseResponse response;
    if (!CallOk(client->GetStubs()->object.get(), &ObjectService_Stub::CopyFromDatabase, request, response,
                client->GetShortDeadlineMs()))
        return false;
    // The lock is taken after the call, so other threads can read the cached facts while the
    // server works. Info sent with the answer is taken over at once, without waiting for a
    // message.
    std::lock_guard<std::recursive_mutex> lock(objectMutex);
    if (response.has_object_info())
        objectInfo = response.object_info();
    return true;
}

bool RemoteObject::HasDynamicChildren() const
{
    if (client == nullptr)
        return false;
    TavuProtocolMessage::HasDynamicChildrenRequest request;
    request.mutable_object_path()->set_id(GetID());
    TavuProtocolMessage::HasDynamicChildrenResponse response;
    // Asks the server at each call and waits for it, since the answer is not cached. A failed call
    // reads as no.
    return Call(client->GetStubs()->object.get(), &ObjectService_Stub::HasDynamicChildren, request, response,
                client->GetShortDeadlineMs())
           && response.has_dynamic_children();
}

bool RemoteObject::CanCreateChildObject() const
{
    if (client == nullptr)
        return false;
    TavuProtocolMessage::CanCreateChildRequest request;
    request.mutable_object_path()->set_id(GetID());
    TavuProtocolMessage::CanCreateChildResponse response;
    return Call(client->GetStubs()->object.get(), &ObjectService_Stub::CanCreateChildObject, request, response,
                client->GetShortDeadlineMs())
           && response.can_create_child();
}

bool RemoteObject::CanCreateType(const std::string& typeName) const
{
    if (client == nullptr)
        return false;
    TavuProtocolMessage::CanCreateTypeRequest request;
    request.mutable_object_path()->set_id(GetID());
    request.set_storage_type_name(typeName);
    TavuProtocolMessage::CanCreateTypeResponse response;
    return Call(client->GetStubs()->object.get(), &ObjectService_Stub::CanCreateType, request, response,
                client->GetShortDeadlineMs())
           && response.can_create_type();
}

int RemoteObject::CreateChildObjects(int index, int count, int changeMode)
{
    if (client == nullptr)
        return 0;
    TavuProtocolMessage::CreateChildRequest request;
    request.mutable_object_path()->set_id(GetID());
    request.set_change_type(TavuProtocolMessage::ObjectChangeType(CreateChangeTypeOfMode(changeMode)));
    request.set_start_index(index);
    request.set_num_objects(count);
    TavuProtocolMessage::CreateChildResponse response;
    if (!CallOk(client->GetStubs()->object.get(), &ObjectService_Stub::CreateChildObject, request, response,
                client->GetShortDeadlineMs()))
        return 0;
    // Listed at once, so the caller finds the new children as soon as this returns. Listeners are
    // not told here but when the server's message arrives, whose ids are then already known and
    // skipped.
    InsertChildIds(response.start_index(),
                   std::vector<int64_t>(response.child_object_id().begin(), response.child_object_id().end()));
    // Counts what the server made, which may differ from the number asked for.
    return response.child_object_id_size();
}

bool RemoteObject::DeleteChildObjects(int index, int count, int changeMode)
{
    if (client == nullptr)
        return false;
    TavuProtocolMessage::DeleteChildRequest request;
    request.mutable_object_path()->set_id(GetID());
    request.set_start_index(index);
    request.set_num_objects(count);
    request.set_change_type(TavuProtocolMessage::ObjectChangeType(ChangeTypeOfMode(changeMode)));
    TavuProtocolMessage::DeleteChildResponse response;
    // The local list is left alone until the server's message removes the entries. Removal goes by
    // index, so doing it here too would hit twice: deleting index 0 of 10, 20, 30 would also drop
    // 20.
    return CallOk(client->GetStubs()->object.get(), &ObjectService_Stub::DeleteChildObject, request, response,
                  client->GetShortDeadlineMs());
}

void RemoteObject::RearrangeChildObjects(const std::vector<int>& positions)
{
    if (client == nullptr)
        return;
    TavuProtocolMessage::RearrangeChildRequest request;
    request.mutable_object_path()->set_id(GetID());
    for (int position : positions)
        request.add_index(position);
    request.set_change_type(TavuProtocolMessage::OBJECT_CHANGED_BY_USER_ACTION);
    // Returns without waiting. The local order changes when the server's message reaches
    // HandleChildRearranged.
    ClientCalls::Send(client->GetPendingCalls(), client->GetStub(&Client::Stubs::object),
                      &ObjectService_Stub::RearrangeChildObject, request, client->GetShortDeadlineMs());
}

void RemoteObject::CollectModulationTargets(std::vector<ObjectReference>& targets)
{
    if (client != nullptr)
        client->CollectModulationTargets(GetID(), targets);
}

// ---- Notifications

void RemoteObject::HandleServerMessage(const ServerPublishMessage& message)
{
    // Alive until the handling is done, whatever a listener releases.
    ObjectReference self(this);
    switch (message.server_message_type_case()) {
    case ServerPublishMessage::kObjectDeleted:
        // Deregistered and invalidated before the listeners hear of it, so that they already see a
        // proxy without an id.
        StopListening();
        Invalidate();
        NotifyDeleted();
        break;
    case ServerPublishMessage::kObjectEnablementChanged:
        SetEnabledField(message.object_enablement_changed().enabled());
        NotifyEnablementChanged();
        break;
    case ServerPublishMessage::kObjectRenamed:
        SetNameAndNotify(message.object_renamed().name().c_str());
        break;
    case ServerPublishMessage::kObjectValueChanged:
        HandleValueChanged(message);
        break;
    case ServerPublishMessage::kObjectValueDescriptorReassigned:
        HandleDescriptorReassigned(message.object_value_descriptor_reassigned().value_descriptor_id());
        break;
    case ServerPublishMessage::kObjectInfoChanged: {
        {
            std::lock_guard<std::recursive_mutex> lock(objectMutex);
            // A message without info clears the cached one, unlike a digest without info, which
            // keeps it.
            objectInfo = message.object_info_changed().has_info() ? message.object_info_changed().info()
                                                                  : TavuProtocolMessage::ObjectInfo();
        }
        NotifyInfoChanged();
        break;
    }
    case ServerPublishMessage::kObjectDatabaseIdChanged: {
        const auto& change = message.object_database_id_changed();
        {
            std::lock_guard<std::recursive_mutex> lock(objectMutex);
            // The uuid is written into the cached object info, because that is where GetUuid reads
            // it.
            objectInfo.set_uuid(change.uuid());
            databaseRowId = change.row_id();
            UuidFromBytes(change.copied_from_uuid(), copiedFromUuid);
            copiedFromRowId = change.copied_from_row_id();
        }
        // The mutex has been released by now, so a listener that waits for another thread using
        // this proxy does not block it.
        NotifyDatabaseIdChanged();
        break;
    }
    case ServerPublishMessage::kObjectRecallStarted:
        NotifyRecallStarted();
        break;
    case ServerPublishMessage::kObjectRecallCompleted:
        NotifyRecallCompleted();
        break;
    case ServerPublishMessage::kObjectChildChanged:
        HandleChildChanged(message.object_child_changed().child_index(),
                           message.object_child_changed().new_child_object_id());
        break;
    case ServerPublishMessage::kObjectChildAdded: {
        const auto& added = message.object_child_added();
        // Inserted before the notification, so that listeners can already reach the new children
        // by index.
        InsertChildIds(added.start_index(),
                       std::vector<int64_t>(added.child_object_id().begin(), added.child_object_id().end()));
        NotifyChildAdded(added.start_index(), added.child_object_id_size());
        break;
    }
    case ServerPublishMessage::kObjectChildDeleted:
        RemoveChildren(message.object_child_deleted().start_index(), message.object_child_deleted().num_objects(),
                       false);
        break;
    case ServerPublishMessage::kObjectChildRearranged:
        HandleChildRearranged(std::vector<int>(message.object_child_rearranged().index().begin(),
                                               message.object_child_rearranged().index().end()));
        break;
    default:
        break;
    }
}

void RemoteObject::HandleValueChanged(const ServerPublishMessage& message)
{
    std::shared_ptr<RemoteParameterDescriptor> current;
    {
        std::lock_guard<std::recursive_mutex> lock(objectMutex);
        current = descriptor;
    }
    // Without a descriptor the received value cannot be converted, so the message is dropped and
    // the cached value stays.
    if (current == nullptr)
        return;
    Value received;
    received.FromMessage(message.object_value_changed().value());
    const Value newValue = current->ConvertFromServerValue(received);
    {
        std::unique_lock<std::shared_mutex> lock(ValueTextLock());
        // The server sends the text along with the value, which spares GetValueText a conversion
        // that might need a request.
        valueText = message.object_value_changed().value_as_text();
    }
    // Proxies have no child hooks: the parent is not looked up for them.
    FireValueAboutToChange();
    {
        std::lock_guard<std::recursive_mutex> lock(ValueLock());
        value = newValue;
    }
    // Mode 2 is the one that all three mapping functions at the top treat as an internal change.
    FireValueChanged(2);
    std::lock_guard<std::recursive_mutex> lock(ValueLock());
    // Cleared after the listeners have run, so HasPendingValue can still answer true for them
    // during the notification.
    pendingValue.reset();
}

void RemoteObject::HandleDescriptorReassigned(int64_t descriptorId)
{
    {
        // The cached text was made by the old descriptor and must not be shown for the new one.
        std::unique_lock<std::shared_mutex> lock(ValueTextLock());
        valueText.reset();
    }
    std::shared_ptr<RemoteParameterDescriptor> newDescriptor =
        client != nullptr ? client->GetRemoteParameterDescriptor(descriptorId) : nullptr;
    // Keeps the old descriptor alive past the locked block, so that if this was its last reference
    // it is destroyed with the mutex free.
    std::shared_ptr<RemoteParameterDescriptor> oldDescriptor;
    {
        std::lock_guard<std::recursive_mutex> lock(objectMutex);
        if (descriptor != nullptr)
            descriptor->RemoveListener(this);
        oldDescriptor = std::move(descriptor);
        // May become null when the client has no such descriptor. HasValue is then false and
        // GetParameterDescriptor answers with the shared default.
        descriptor = newDescriptor;
        if (descriptor != nullptr)
            descriptor->AddListener(this);
    }
    NotifyValueDescriptorReassigned();
}

void RemoteObject::HandleChildChanged(int index, int64_t newChildId)
{
    // Looked up before ChildrenLock is taken, since it may ask the server and the lock is shared
    // by all proxies.
    ObjectReference newChild = client != nullptr ? client->GetObjectById(newChildId) : nullptr;
    if (newChild == nullptr) {
        // The entry at that index keeps its former child, and listeners are not told.
        std::cerr << "Client: object " << GetID() << " reported a new child " << newChildId
                  << " that the server does not know" << std::endl;
        return;
    }
    RemoteObject* child = AsRemote(newChild);
    bool sameId;
    {
        std::lock_guard<std::recursive_mutex> lock(ChildrenLock());
        if (index < 0 || size_t(index) >= children.size())
            return;
        sameId = children[size_t(index)].id == newChildId;
    }
    // The slot still names the same object, so its existing proxy is refilled in place: its
    // children go, a new digest is fetched, and listeners get that same proxy.
    if (sameId) {
        child->RemoveChildren(0, child->GetNumChildren(), false);
        TavuProtocolMessage::ObjectPath path;
        path.set_id(newChildId);
        child->FetchDigest(path);
        NotifyChildChanged(index, child);
        return;
    }
    // Both are declared outside the locked block, so the former child and the new child's former
    // parent are released after the lock.
    ObjectReference oldChild;
    ObjectReference formerParent;
    {
        std::lock_guard<std::recursive_mutex> lock(ChildrenLock());
        // The lock was free in between, so the list may have become shorter. A negative index was
        // already ruled out above.
        if (size_t(index) >= children.size())
            return;
        ChildEntry& entry = children[size_t(index)];
        oldChild = entry.proxy;
        if (oldChild != nullptr && AsRemote(oldChild)->parentPointer == this)
            AsRemote(oldChild)->parentPointer = nullptr;
        entry.id = newChildId;
        entry.proxy = nullptr;
        // If the child may not be linked here, the entry keeps the new id with no proxy, and
        // GetChild can try again later.
        if (MayHoldChild(child)) {
            formerParent = std::move(child->parentHolder);
            child->parentPointer = this;
            entry.proxy = newChild;
        }
    }
    // Listeners receive the child that was replaced, kept alive by oldChild until they are done.
    // It is null if no proxy for it had been made.
    NotifyChildChanged(index, oldChild.get());
}

void RemoteObject::HandleChildRearranged(const std::vector<int>& indices)
{
    std::vector<ChildEntry> previous;
    {
        std::lock_guard<std::recursive_mutex> lock(ChildrenLock());
        std::vector<ChildEntry> rearranged(children.size());
        const size_t count = std::min(indices.size(), children.size());
        // indices[k] is the new position of the child now at k, not the other way round. With
        // children A, B, C and indices 2, 0, 1, A goes to 2, B to 0 and C to 1, giving B, C, A.
        for (size_t k = 0; k < count; ++k) {
            const int position = indices[k];
            // Not a permutation of the current positions: that child is not placed.
            if (position < 0 || size_t(position) >= children.size())
                continue;
            rearranged[size_t(position)] = children[k];
        }
        // A child left out is no longer reached through this proxy: it must not name it as
        // its parent, which may go before it.
        for (const ChildEntry& entry : children)
            if (entry.proxy != nullptr && AsRemote(entry.proxy)->parentPointer == this
                && std::none_of(rearranged.begin(), rearranged.end(),
                                [&entry](const ChildEntry& placed) { return placed.proxy == entry.proxy; }))
                AsRemote(entry.proxy)->parentPointer = nullptr;
        // The old entries are kept until the lock is released, so that a child left out of the new
        // order is not destroyed under it.
        previous.swap(children);
        children = std::move(rearranged);
    }
    previous.clear();
    NotifyChildRearranged(indices);
}

} // namespace Corvane
