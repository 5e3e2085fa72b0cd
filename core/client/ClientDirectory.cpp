// The client's proxy directory: its indices, notification routing, deferred deletion,
// bulk digests and the descriptor cache.
#include "Client.h"

#include <algorithm>
#include <iostream>

#include "ClientCalls.h"
#include "ParameterDescriptorRemapping.h"
#include "RemapList.h"
#include "RemoteObject.h"
#include "RemoteParameterDescriptor.h"
#include "ServerMessageListener.h"

#include "API/Message/ObjectMessages.rpcz.h"
#include "API/Message/ParameterDescriptorMessages.rpcz.h"
#include "API/Message/ServerMessages.pb.h"

namespace Corvane {

using ClientCalls::Call;
using ClientCalls::CallOk;
using DigestList = google::protobuf::RepeatedPtrField<TavuProtocolMessage::GetDigestResponse>;

namespace {

// Maps the empty path to "|", so that both texts share one index entry; other paths pass through
// unchanged. The result refers either to the static or to the argument itself, so it must not
// outlive the string passed in.
const std::string& PathKey(const std::string& path)
{
    static const std::string root = "|";
    return path.empty() ? root : path;
}

// Whether the pointer was ever bound to an owner: an expired one was, an empty one not.
bool HasOwner(const std::weak_ptr<void>& owner)
{
    // owner_before compares control blocks, not pointers. An expired pointer still has its control
    // block and so orders before or after an empty one, while two empty pointers are equivalent in
    // both directions. Testing expired() alone could not tell these cases apart.
    const std::weak_ptr<void> none;
    return owner.owner_before(none) || none.owner_before(owner);
}

} // namespace

// ---- Finding and making proxies

ObjectReference Client::GetObject(const std::string& path)
{
    // An id of 0 stands for no object, so it ends here instead of becoming a proxy request.
    const int64_t id = GetID(path);
    return id != 0 ? GetObjectById(id) : nullptr;
}

// Returns a bare pointer, so a caller that hands it on must already hold directoryLock and take
// its reference before letting go. That nesting, and the call to ReleaseRemoteObject below, is why
// the mutex is recursive.
RemoteObject* Client::FindRemoteObject(int64_t id)
{
    std::lock_guard<std::recursive_mutex> lock(directoryLock);
    const auto found = proxiesById.find(id);
    if (found == proxiesById.end())
        return nullptr;
    // Copied out of the map first, because the release below erases the entry that the iterator
    // points to.
    RemoteObject* proxy = found->second;
    if (!proxy->IsUsable()) {
        // An unusable proxy is dropped from every index on the first lookup that meets it, so that
        // the caller can go on to make a fresh one.
        ReleaseRemoteObject(proxy);
        return nullptr;
    }
    return proxy;
}

RemoteObject* Client::FindRemoteObject(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> lock(directoryLock);
    // Looked up by exact text: only the empty path is normalised. An object registered under
    // several texts is found by each of them.
    const auto found = proxiesByPath.find(PathKey(path));
    if (found == proxiesByPath.end())
        return nullptr;
    RemoteObject* proxy = found->second;
    if (!proxy->IsUsable()) {
        ReleaseRemoteObject(proxy);
        return nullptr;
    }
    return proxy;
}

// Works for an id or a path, with the key type selecting both the FindRemoteObject overload and
// the RemoteObject constructor. Since the lock is dropped between the search and the registration,
// two threads can both miss and both make a proxy. Each caller then keeps a valid reference, and
// the index entries go to the one registered last.
template <typename Key>
ObjectReference Client::FindOrMakeProxy(const Key& key)
{
    if (!IsOpen())
        return nullptr;
    {
        // The reference is taken under the lock, before a release elsewhere can queue the proxy.
        std::lock_guard<std::recursive_mutex> lock(directoryLock);
        if (RemoteObject* found = FindRemoteObject(key))
            return ObjectReference(found);
    }
    // Made without the lock: making it asks the server.
    auto* proxy = new RemoteObject(this, key);
    // Taken before the usability check, so that the early return gives the new proxy up through
    // its reference rather than leaving it without an owner.
    ObjectReference reference(proxy);
    if (!proxy->IsUsable())
        return nullptr;
    // Registered under the path the proxy itself reports, whether the key was an id or a path.
    RegisterRemoteObject(proxy->GetFullPath(), proxy);
    return reference;
}

ObjectReference Client::GetObjectById(int64_t id)
{
    return FindOrMakeProxy(id);
}

ObjectReference Client::GetObjectByPath(const std::string& path)
{
    return FindOrMakeProxy(path);
}

// ---- The indices

void Client::InsertPathLocked(const std::string& path, RemoteObject* proxy)
{
    // The path index and the proxy's own record must change together, since a release walks the
    // record to find the index entries. A previous holder of the path would keep it in its record,
    // so callers first erase the path or see that it is free.
    proxiesByPath[path] = proxy;
    registrations[proxy].paths.insert(path);
}

// Removes a path whoever holds it, from the holder's record as well as from the index. Nothing
// happens for an unknown path. The argument must not be a reference into the holder's path set,
// because that element is destroyed halfway through.
void Client::ErasePathLocked(const std::string& path)
{
    const auto found = proxiesByPath.find(path);
    if (found == proxiesByPath.end())
        return;
    const auto registration = registrations.find(found->second);
    if (registration != registrations.end())
        registration->second.paths.erase(path);
    proxiesByPath.erase(found);
}

// Enters the proxy by id, path and ancestors, and notes each key in its record so that
// ReleaseRemoteObject can undo it. Calling it again with another path adds that path and keeps the
// earlier ones.
void Client::RegisterRemoteObject(const std::string& path, RemoteObject* proxy)
{
    // Nothing while closed: the next connection starts with empty indices.
    if (proxy == nullptr || !proxy->IsUsable() || !IsOpen())
        return;
    std::lock_guard<std::recursive_mutex> lock(directoryLock);
    const std::string& key = PathKey(path);
    // Replaces any other proxy of the same id. The older one keeps its record, which is why a
    // release compares the pointer before it erases an entry.
    proxiesById[proxy->GetID()] = proxy;
    // Takes the path out of the former holder's record too, so that its later release has no claim
    // on the new entry.
    ErasePathLocked(key);
    InsertPathLocked(key, proxy);
    Registration& registration = registrations[proxy];
    // The id is recorded as it is now, so that the release finds the entry by the recorded value.
    registration.ids.insert(proxy->GetID());
    // proxiesByAncestor can hold equal pairs, so the set in the record decides whether a pair is
    // new. Without that test, registering a proxy under a second path would list it twice below
    // each ancestor.
    for (int64_t ancestor : proxy->GetAncestorIds())
        if (registration.ancestors.insert(ancestor).second)
            proxiesByAncestor.emplace(ancestor, proxy);
}

// Takes the proxy out of the indices without deleting it: whoever holds a reference can go on
// using it. Calling it for a proxy that has no record is allowed and only clears the entry for its
// id.
void Client::ReleaseRemoteObject(RemoteObject* proxy)
{
    std::lock_guard<std::recursive_mutex> lock(directoryLock);
    const auto registration = registrations.find(proxy);
    if (registration != registrations.end()) {
        for (const std::string& path : registration->second.paths) {
            const auto found = proxiesByPath.find(path);
            // The path may have passed to another proxy since it was recorded, and that proxy's
            // entry has to stay.
            if (found != proxiesByPath.end() && found->second == proxy)
                proxiesByPath.erase(found);
        }
        for (int64_t ancestor : registration->second.ancestors) {
            // Many proxies can share an ancestor, so only the pairs naming this proxy go. The walk
            // continues from the iterator that erase returns, as the erased one is no longer
            // valid.
            auto range = proxiesByAncestor.equal_range(ancestor);
            for (auto entry = range.first; entry != range.second;)
                entry = entry->second == proxy ? proxiesByAncestor.erase(entry) : std::next(entry);
        }
        for (int64_t id : registration->second.ids) {
            const auto found = proxiesById.find(id);
            if (found != proxiesById.end() && found->second == proxy)
                proxiesById.erase(found);
        }
        // Last, because the loops above read their keys from this record.
        registrations.erase(registration);
    }
    // By id, whichever proxy the entry holds: a later request by id makes a fresh proxy.
    proxiesById.erase(proxy->GetID());
}

// The caller holds directoryLock. Only pointers are dropped here, no proxy is deleted. Clearing
// the withdrawn records as well means that a proxy referenced again later is not put back into
// indices that have since been emptied. The deletion queue has its own lock and is left alone.
void Client::ClearDirectoryLocked()
{
    proxiesById.clear();
    proxiesByPath.clear();
    proxiesByAncestor.clear();
    registrations.clear();
    withdrawn.clear();
}

// Takes a proxy out of the listener map and the directory but saves its record in withdrawn.
// ProcessDeferredDeletions either discards that record together with the proxy or uses it to put
// the proxy back.
void Client::WithdrawRemoteObject(int64_t listeningId, RemoteObject* proxy)
{
    // Under the directory lock, as ProcessDeferredDeletions claims: a proxy referenced again
    // is back in place before a new release can take it out.
    std::lock_guard<std::recursive_mutex> lock(directoryLock);
    // Takes listenerLock while directoryLock is held. Code holding listenerLock must therefore not
    // ask for directoryLock, or two threads could block each other; DispatchPublishedMessage ends
    // its directory scope first for this reason.
    RemoveServerMessageListener(listeningId, proxy);
    const auto registration = registrations.find(proxy);
    if (registration != registrations.end()) {
        // Only what is still its own: entries another proxy has taken over stay with it.
        Registration kept;
        for (int64_t id : registration->second.ids) {
            const auto found = proxiesById.find(id);
            if (found != proxiesById.end() && found->second == proxy)
                kept.ids.insert(id);
        }
        for (const std::string& path : registration->second.paths) {
            const auto found = proxiesByPath.find(path);
            if (found != proxiesByPath.end() && found->second == proxy)
                kept.paths.insert(path);
        }
        // Copied without a check, since an ancestor pair names its proxy and cannot be taken over
        // by another.
        kept.ancestors = registration->second.ancestors;
        // With no id left there is nothing to put back. This happens when a newer proxy has taken
        // the id, or when the deletion notice for the object has already erased the id entry.
        if (!kept.ids.empty())
            withdrawn[proxy] = std::move(kept);
    }
    // Must follow the copying above, because it erases the record being copied from.
    ReleaseRemoteObject(proxy);
}

// Puts back a withdrawn proxy that was referenced again before its deletion. The caller holds
// directoryLock.
void Client::ReinstateLocked(RemoteObject* proxy, const Registration& registration)
{
    if (!IsOpen() || !proxy->IsUsable())
        return;
    // A newer proxy of the object is the directory's now; this one lives on outside it.
    for (int64_t id : registration.ids) {
        // All ids are checked before anything is written, so a refusal leaves the directory
        // untouched rather than half restored.
        const auto found = proxiesById.find(id);
        if (found != proxiesById.end() && found->second != proxy)
            return;
    }
    Registration& restored = registrations[proxy];
    for (int64_t id : registration.ids) {
        proxiesById[id] = proxy;
        restored.ids.insert(id);
    }
    // A path that another proxy took in the meantime stays with that proxy; only free ones are
    // claimed again.
    for (const std::string& path : registration.paths)
        if (proxiesByPath.count(path) == 0)
            InsertPathLocked(path, proxy);
    for (int64_t ancestor : registration.ancestors)
        if (restored.ancestors.insert(ancestor).second)
            proxiesByAncestor.emplace(ancestor, proxy);
}

// ---- Renames and replaced children (on the client thread, before the dispatch)

void Client::HandleObjectRenamed(int64_t objectId, const std::string& newName)
{
    // Held for the whole rename, so that other threads do not see the object moved while its
    // descendants still have their old paths.
    std::lock_guard<std::recursive_mutex> lock(directoryLock);
    // The object may have no proxy of its own. Its descendants are still handled below, because
    // they are found by ancestor id and not through the parent proxy.
    if (RemoteObject* proxy = FindRemoteObject(objectId)) {
        const std::string path = proxy->GetFullPath();
        const size_t lastBar = path.rfind('|');
        if (lastBar != std::string::npos) {
            // Only the last part changes: "|A|B" renamed to "X" has its last bar at index 2, keeps
            // "|A|" and becomes "|A|X".
            const std::string newPath = path.substr(0, lastBar + 1) + newName;
            proxy->SetFullPath(newPath);
            // Frees the new path from another proxy that may still be listed there, before this
            // one claims it.
            ErasePathLocked(newPath);
            const auto registration = registrations.find(proxy);
            if (registration != registrations.end()) {
                // A copy, because ErasePathLocked removes elements from the very set that would be
                // walked. All texts the object was registered under go, and only the new path
                // comes back.
                const std::set<std::string> oldPaths = registration->second.paths;
                for (const std::string& oldPath : oldPaths)
                    ErasePathLocked(oldPath);
            }
            InsertPathLocked(newPath, proxy);
        }
    }

    // The descendants: each path holds the object's old path as a prefix.
    std::vector<std::pair<RemoteObject*, std::string>> changes;
    // The two prefixes are worked out once, from the first descendant whose path still shows the
    // old name, and then reused for the rest.
    bool prefixesFound = false;
    std::string oldPrefix;
    std::string newPrefix;
    const auto range = proxiesByAncestor.equal_range(objectId);
    for (auto entry = range.first; entry != range.second; ++entry) {
        RemoteObject* descendant = entry->second;
        const std::string path = descendant->GetFullPath();
        if (prefixesFound) {
            // This path already starts with the new prefix, so replacing the prefix again would
            // damage it.
            if (path.compare(0, newPrefix.size(), newPrefix) == 0)
                continue;
            // substr throws when its start lies past the end, so the start is capped at the path's
            // length and a shorter path gives an empty remainder.
            changes.emplace_back(descendant, newPrefix + path.substr(std::min(oldPrefix.size(), path.size())));
            continue;
        }
        const std::vector<int64_t> ancestors = descendant->GetAncestorIds();
        const auto level = std::find(ancestors.begin(), ancestors.end(), objectId);
        if (level == ancestors.end())
            continue;
        // Ancestors are listed nearest first, so k is the number of levels between the descendant
        // and the renamed object. For "|A|B|C|D" with B renamed, D's list starts with C, then B,
        // giving k = 1.
        const size_t k = size_t(level - ancestors.begin());
        // Counting the bars from the end: the k-th ends the object's old path, the next
        // one starts the object's old name.
        size_t count = 0;
        size_t prefixEnd = std::string::npos;
        size_t nameStart = std::string::npos;
        // With "|A|B|C|D" and k = 1, the bars from the end are at 6, 4 and 2: bar 0 is passed
        // over, bar 1 gives prefixEnd = 4 and bar 2 gives nameStart = 2. The name between them is
        // "B".
        for (size_t i = path.size(); i-- > 0;) {
            if (path[i] != '|')
                continue;
            if (count == k)
                prefixEnd = i;
            else if (count == k + 1) {
                nameStart = i;
                break;
            }
            ++count;
        }
        // The path has fewer levels than the ancestor list implies, so no prefix can be taken from
        // it. The next descendant may still supply one.
        if (prefixEnd == std::string::npos || nameStart == std::string::npos)
            continue;
        const std::string oldName = path.substr(nameStart + 1, prefixEnd - nameStart - 1);
        // This path already shows the new name. It cannot tell what the old prefix was, so the
        // search goes on with the next descendant.
        if (oldName == newName)
            continue;
        prefixesFound = true;
        // For B renamed to "X" in the example, the prefixes are "|A|B|" and "|A|X|", and the
        // descendant becomes "|A|X|C|D". Both end with a bar, so that a sibling such as "|A|B2"
        // does not match.
        oldPrefix = path.substr(0, prefixEnd + 1);
        newPrefix = path.substr(0, nameStart + 1) + newName + "|";
        changes.emplace_back(descendant, newPrefix + path.substr(prefixEnd + 1));
    }
    // All old paths go before any new one is entered. In a single pass, erasing one descendant's
    // old path could remove an entry just made for another.
    for (const auto& change : changes) {
        const auto registration = registrations.find(change.first);
        if (registration == registrations.end())
            continue;
        const std::set<std::string> oldPaths = registration->second.paths;
        for (const std::string& oldPath : oldPaths)
            ErasePathLocked(oldPath);
    }
    for (const auto& change : changes) {
        InsertPathLocked(change.second, change.first);
        change.first->SetFullPath(change.second);
    }
}

// Drops the proxies below a replaced child from the directory, since their paths and ids belong to
// the old subtree. The old child's own proxy is not touched here.
void Client::HandleChildChanged(int64_t oldChildId)
{
    std::lock_guard<std::recursive_mutex> lock(directoryLock);
    // Collected first, because each release erases entries from the range being walked.
    std::vector<RemoteObject*> descendants;
    const auto range = proxiesByAncestor.equal_range(oldChildId);
    for (auto entry = range.first; entry != range.second; ++entry)
        descendants.push_back(entry->second);
    // They stay alive for whoever holds them; a later request makes new proxies.
    for (RemoteObject* descendant : descendants)
        ReleaseRemoteObject(descendant);
}

// ---- Deferred deletion

void Client::QueueDeferredDeletion(RemoteObject* proxy)
{
    // A lock of its own lets a proxy be queued without waiting for the directory. Queuing the same
    // proxy twice leaves one entry, so it is deleted once.
    std::lock_guard<std::mutex> lock(deletionLock);
    deletionQueue.insert(proxy);
}

// Takes one proxy at a time until the queue is empty, so a proxy queued while another is being
// deleted is handled in the same run. The queue's lock is released before the directory's is
// taken; the two are not held together here.
void Client::ProcessDeferredDeletions()
{
    for (;;) {
        RemoteObject* proxy = nullptr;
        {
            std::lock_guard<std::mutex> lock(deletionLock);
            if (deletionQueue.empty())
                return;
            proxy = *deletionQueue.begin();
            deletionQueue.erase(deletionQueue.begin());
        }
        {
            // Finders take their references under this lock: a count of 0 here stays 0.
            std::lock_guard<std::recursive_mutex> lock(directoryLock);
            // Taken out whatever the claim decides. A record left behind would be keyed by a dead
            // pointer, and a later proxy allocated at the same address could be mistaken for its
            // owner.
            auto registration = withdrawn.extract(proxy);
            // A proxy referenced again since its count reached 0 lives on, where it was.
            if (!proxy->ClaimForDeletion()) {
                if (!registration.empty())
                    ReinstateLocked(proxy, registration.mapped());
                continue;
            }
        }
        // Runs with neither lock held, so that the destructor is free to take them itself or to
        // release further proxies.
        delete proxy;
    }
}

// ---- Notification routing

void Client::AddServerMessageListener(int64_t objectId, ServerMessageListener* listener)
{
    // A listener is entered once per object, so it gets each message once however often it is
    // added. One added during a dispatch lands behind the count that dispatch took, and hears only
    // later messages.
    if (!IsOpen() || listener == nullptr)
        return;
    std::lock_guard<std::mutex> lock(listenerLock);
    auto& list = serverMessageListeners[objectId];
    if (std::find(list.begin(), list.end(), listener) == list.end())
        list.push_back(listener);
}

// The caller holds listenerLock. An unknown object or listener is ignored, so removing twice does
// no harm.
void Client::RemoveListenerLocked(int64_t objectId, ServerMessageListener* listener)
{
    const auto list = serverMessageListeners.find(objectId);
    if (list == serverMessageListeners.end())
        return;
    auto& entries = list->second;
    const auto found = std::find(entries.begin(), entries.end(), listener);
    if (found == entries.end())
        return;
    // The depth covers dispatches for all objects, not just this one. While any is running, the
    // slot is set to null instead of erased: erasing would shift the later entries down, and the
    // walking index would skip one of them.
    if (dispatchDepth <= 0) {
        entries.erase(found);
        if (entries.empty())
            serverMessageListeners.erase(list);
    } else {
        *found = nullptr;
        pendingCompaction.insert(objectId);
    }
}

// Returns at once, even if a call to the listener is still running. A listener about to be
// destroyed on another thread needs UnregisterServerMessageListener, which waits.
void Client::RemoveServerMessageListener(int64_t objectId, ServerMessageListener* listener)
{
    if (!IsOpen())
        return;
    std::lock_guard<std::mutex> lock(listenerLock);
    RemoveListenerLocked(objectId, listener);
}

// Once this returns on a thread other than the client's, no call to the listener is in progress
// and the removed entry starts no new one. The wait lasts as long as the call does, so the caller
// must not hold a lock which that call needs.
void Client::UnregisterServerMessageListener(int64_t objectId, ServerMessageListener* listener)
{
    std::unique_lock<std::mutex> lock(listenerLock);
    if (IsOpen())
        RemoveListenerLocked(objectId, listener);
    // On the client thread a running call is further up this very stack.
    if (!IsClientThread())
        listenerCallEnded.wait(lock, [this, listener]() {
            // Nested dispatches can list the same listener more than once, so the wait ends only
            // when no entry is left. Waiting releases listenerLock, which the dispatch needs to
            // remove its entry.
            return std::find(listenersInCall.begin(), listenersInCall.end(), listener) == listenersInCall.end();
        });
}

bool Client::HasServerMessageListeners(int64_t objectId) const
{
    // Still true for a list whose entries have all been set to null, until the outermost dispatch
    // has compacted it.
    std::lock_guard<std::mutex> lock(listenerLock);
    return serverMessageListeners.count(objectId) != 0;
}

// Must run under listenerLock with no dispatch under way, since it moves entries. A list left
// empty is removed, which makes HasServerMessageListeners answer false.
void Client::CompactListenerList(int64_t objectId)
{
    const auto list = serverMessageListeners.find(objectId);
    if (list == serverMessageListeners.end())
        return;
    auto& entries = list->second;
    entries.erase(std::remove(entries.begin(), entries.end(), nullptr), entries.end());
    if (entries.empty())
        serverMessageListeners.erase(list);
}

void Client::DispatchPublishedMessage(const TavuProtocolMessage::ServerPublishMessage& message)
{
    const int64_t objectId = message.object_id();
    if (message.has_object_deleted()) {
        // Its path and ancestor entries stay until the proxy is released.
        std::lock_guard<std::recursive_mutex> lock(directoryLock);
        // Erased before the listeners run, so that a listener asking for this id no longer gets
        // the registered proxy of the deleted object.
        proxiesById.erase(objectId);
    }

    std::unique_lock<std::mutex> lock(listenerLock);
    const auto list = serverMessageListeners.find(objectId);
    if (list == serverMessageListeners.end())
        return;
    // Raised before the lock is first released, so that removals made during a call set slots to
    // null instead of erasing them.
    ++dispatchDepth;
    // Fixed at the start: listeners added during the calls are left out of this message. Indices
    // are used because such an addition may reallocate the list.
    const size_t count = list->second.size();
    for (size_t i = 0; i < count; ++i) {
        // Read afresh: a nested pass may have closed the connection and emptied the map.
        const auto current = serverMessageListeners.find(objectId);
        if (current == serverMessageListeners.end() || i >= current->second.size())
            break;
        ServerMessageListener* listener = current->second[i];
        if (listener == nullptr)
            continue;
        // A shared listener's destructor does not wait for this call; the share held here
        // keeps it alive instead, and one whose destruction has begun is not called.
        const std::weak_ptr<void> owner = listener->GetCallOwner();
        std::shared_ptr<void> held = owner.lock();
        // Three cases: a share was obtained and the call is covered by it; there was an owner but
        // it has expired, so the listener is skipped; or there never was an owner, and the
        // listener relies on UnregisterServerMessageListener waiting for the call.
        if (held == nullptr && HasOwner(owner))
            continue;
        // Entered while the lock is still held, so an unregistering thread sees either the emptied
        // slot's effect here or this entry to wait for.
        listenersInCall.push_back(listener);
        lock.unlock();
        // An exception from one listener is reported and the remaining ones still get the message.
        // Catching it here also lets the bookkeeping below run.
        try {
            listener->HandleServerMessage(message);
        } catch (const std::exception& error) {
            std::cerr << "Client: a listener of object " << objectId << " failed: " << error.what() << std::endl;
        }
        lock.lock();
        // Removes a single entry, because an outer dispatch may have its own entry for the same
        // listener.
        listenersInCall.erase(std::find(listenersInCall.begin(), listenersInCall.end(), listener));
        listenerCallEnded.notify_all();
        if (held != nullptr) {
            // The last share may be this one (its owner dropped it during the call): the
            // destructor unregisters, so it runs without the lock.
            lock.unlock();
            held.reset();
            lock.lock();
        }
    }
    --dispatchDepth;
    // Only the outermost dispatch compacts: an outer walk must not see its list shrink.
    if (dispatchDepth <= 0) {
        for (int64_t id : pendingCompaction)
            CompactListenerList(id);
        pendingCompaction.clear();
    }
}

// ---- Bulk digests

namespace {

// The descriptors of many new proxies in one request, held until the proxies have them.
std::vector<std::shared_ptr<RemoteParameterDescriptor>> PrefetchFor(Client& client, const DigestList& digests)
{
    // Ids are gathered without duplicates, in the order of the digests. An id of 0 means that the
    // object has no value descriptor.
    std::vector<int64_t> ids;
    for (const auto& digest : digests)
        if (digest.value_descriptor_id() != 0
            && std::find(ids.begin(), ids.end(), digest.value_descriptor_id()) == ids.end())
            ids.push_back(digest.value_descriptor_id());
    // The cache keeps only weak pointers, so without this vector the fetched descriptors would
    // expire before the proxies could pick them up. The callers keep it until they return.
    std::vector<std::shared_ptr<RemoteParameterDescriptor>> held;
    if (ids.size() >= 2)
        client.PrefetchParameterDescriptors(ids, held);
    return held;
}

} // namespace

// Drops the success flag: after a failure the caller sees an empty or partly filled list.
void Client::GetDeepDigest(const std::string& path, std::vector<ObjectReference>& objects)
{
    RequestDeepDigest(path, objects);
}

// False means that the call failed or a proxy was not usable. A server that answers with another
// result than OK gives true and an empty list, so the flag tells a broken exchange from a refusal.
bool Client::RequestDeepDigest(const std::string& path, std::vector<ObjectReference>& objects)
{
    objects.clear();
    TavuProtocolMessage::GetDeepDigestRequest request;
    request.mutable_object_path()->set_path(path);
    TavuProtocolMessage::GetDeepDigestResponse response;
    if (!Call(GetStubs()->object.get(), &TavuProtocolMessage::ObjectService_Stub::GetDeepDigest, request, response,
              GetShortDeadlineMs()))
        return false;
    if (response.result() != TavuProtocolMessage::RESULT_OK)
        return true;
    const auto held = PrefetchFor(*this, response.digest());
    objects.reserve(size_t(response.digest_size()));
    for (const auto& digest : response.digest()) {
        if (digest.object_id() == 0)
            continue;
        // Every digest gives a new proxy, which replaces one registered for its id.
        auto* proxy = new RemoteObject(this, digest);
        ObjectReference reference(proxy);
        if (!proxy->IsUsable())
            return false;
        RegisterRemoteObject(proxy->GetFullPath(), proxy);
        objects.push_back(reference);
    }
    return true;
}

void Client::GetMultipleDigests(const std::vector<std::string>& paths, std::vector<ObjectReference>& objects)
{
    RequestMultipleDigests(paths, objects);
}

bool Client::RequestMultipleDigests(const std::vector<std::string>& paths, std::vector<ObjectReference>& objects)
{
    objects.clear();
    if (paths.empty())
        return true;
    // A single path goes through the directory without a bulk request. A null object gives false
    // here, whereas in the bulk case below an unanswered path only leaves a null in its place.
    if (paths.size() == 1) {
        objects.push_back(GetObjectByPath(paths.front()));
        return objects.front() != nullptr;
    }

    // One slot per requested path, filled with null, so that objects[i] always belongs to paths[i]
    // whatever the server leaves out.
    objects.assign(paths.size(), nullptr);
    TavuProtocolMessage::GetMultipleDigestsRequest request;
    // positions[i]: where the answer to the request's i-th path goes.
    std::vector<std::vector<size_t>> positions;
    // For the paths A, B, A, C with B already registered, slot 1 is filled from the directory, the
    // request holds A and C, and positions becomes {0, 2} and {3}. The answer for A then fills
    // slots 0 and 2.
    for (size_t i = 0; i < paths.size(); ++i) {
        {
            std::lock_guard<std::recursive_mutex> lock(directoryLock);
            if (RemoteObject* found = FindRemoteObject(paths[i])) {
                objects[i] = ObjectReference(found);
                continue;
            }
        }
        int asked = -1;
        for (int j = 0; j < request.object_path_size(); ++j)
            if (request.object_path(j).path() == paths[i]) {
                asked = j;
                break;
            }
        if (asked >= 0) {
            positions[size_t(asked)].push_back(i);
        } else {
            request.add_object_path()->set_path(paths[i]);
            positions.push_back({i});
        }
    }
    if (request.object_path_size() == 0)
        return true;

    TavuProtocolMessage::GetMultipleDigestsResponse response;
    if (!Call(GetStubs()->object.get(), &TavuProtocolMessage::ObjectService_Stub::GetMultipleDigests, request, response,
              GetShortDeadlineMs()))
        return false;
    if (response.result() != TavuProtocolMessage::RESULT_OK)
        return true;
    const auto held = PrefetchFor(*this, response.digest());
    // Answers are matched to the request by position. Taking the smaller count keeps a reply that
    // is too short or too long from indexing past either list.
    const size_t answered = std::min(size_t(response.digest_size()), positions.size());
    for (size_t i = 0; i < answered; ++i) {
        const auto& digest = response.digest(int(i));
        if (digest.object_id() == 0)
            continue;
        auto* proxy = new RemoteObject(this, digest);
        ObjectReference reference(proxy);
        if (!proxy->IsUsable())
            return false;
        // Under the text that was asked for, so that asking again finds it.
        RegisterRemoteObject(request.object_path(int(i)).path(), proxy);
        // Repeated paths share one proxy instead of getting one each.
        for (size_t position : positions[i])
            objects[position] = reference;
    }
    return true;
}

bool Client::CollectModulationTargets(int64_t objectId, std::vector<ObjectReference>& targets)
{
    TavuProtocolMessage::CollectModulationTargetsRequest request;
    request.mutable_object_path()->set_id(objectId);
    TavuProtocolMessage::CollectModulationTargetsResponse response;
    if (!CallOk(GetStubs()->object.get(), &TavuProtocolMessage::ObjectService_Stub::CollectModulationTargets, request,
                response, GetShortDeadlineMs()))
        return true;
    // Found objects are appended, so whatever targets already held stays in front of them.
    for (const auto& digest : response.digest()) {
        {
            std::lock_guard<std::recursive_mutex> lock(directoryLock);
            if (RemoteObject* found = FindRemoteObject(digest.object_id())) {
                targets.push_back(ObjectReference(found));
                continue;
            }
        }
        // Not registered: these stand for the server's answer only.
        auto* proxy = new RemoteObject(this, digest);
        ObjectReference reference(proxy);
        if (proxy->IsUsable())
            targets.push_back(reference);
    }
    return true;
}

// ---- Descriptor cache

std::shared_ptr<RemoteParameterDescriptor> Client::GetRemoteParameterDescriptor(int64_t descriptorId)
{
    {
        // Held only for the lookup and again for the store, not while the descriptor is made. Two
        // threads may therefore each make one for the same id; both stay valid, and the cache
        // keeps the later.
        std::lock_guard<std::mutex> lock(descriptorLock);
        const auto found = descriptorCache.find(descriptorId);
        if (found != descriptorCache.end())
            if (auto live = found->second.lock())
                return live;
    }
    auto descriptor = std::make_shared<RemoteParameterDescriptor>(this, descriptorId);
    std::lock_guard<std::mutex> lock(descriptorLock);
    descriptorCache[descriptorId] = descriptor;
    return descriptor;
}

void Client::PrefetchParameterDescriptors(const std::vector<int64_t>& descriptorIds,
                                          std::vector<std::shared_ptr<RemoteParameterDescriptor>>& descriptors)
{
    TavuProtocolMessage::GetParameterDescriptorMultipleDigestsRequest request;
    {
        std::lock_guard<std::mutex> lock(descriptorLock);
        for (int64_t id : descriptorIds) {
            // An entry counts even if its descriptor has expired. Such an id is not fetched here;
            // GetRemoteParameterDescriptor replaces it when it is asked for.
            if (descriptorCache.count(id) != 0)
                continue;
            const auto& asked = request.value_descriptor_id();
            if (std::find(asked.begin(), asked.end(), id) == asked.end())
                request.add_value_descriptor_id(id);
        }
    }
    if (request.value_descriptor_id_size() == 0)
        return;
    TavuProtocolMessage::GetParameterDescriptorMultipleDigestsResponse response;
    if (!CallOk(GetStubs()->descriptor.get(), &TavuProtocolMessage::ParameterDescriptorService_Stub::GetMultipleDigests,
                request, response, GetShortDeadlineMs()))
        return;
    // The answers carry no id that is read here, so each one is matched to the request by
    // position, within the shorter of the two lists.
    const int answered = std::min(response.digest_size(), request.value_descriptor_id_size());
    for (int i = 0; i < answered; ++i) {
        if (response.digest(i).result() != TavuProtocolMessage::RESULT_OK)
            continue;
        const int64_t id = request.value_descriptor_id(i);
        auto descriptor = std::make_shared<RemoteParameterDescriptor>(this, id, response.digest(i));
        // The strong pointer goes to the caller, because the cache entry made below does not keep
        // the descriptor alive.
        descriptors.push_back(descriptor);
        std::lock_guard<std::mutex> lock(descriptorLock);
        descriptorCache[id] = descriptor;
    }
}

void Client::ForgetRemoteParameterDescriptor(int64_t descriptorId)
{
    std::lock_guard<std::mutex> lock(descriptorLock);
    const auto found = descriptorCache.find(descriptorId);
    // Only an expired entry goes. The id may have been given a new, live descriptor in the
    // meantime, and erasing that would make the next request build a duplicate.
    if (found != descriptorCache.end() && found->second.expired())
        descriptorCache.erase(found);
}

// ---- Remap lists

void Client::AddRemapList(const std::shared_ptr<RemapList>& list)
{
    // Lists are kept in the order they were added, and FindRemapping relies on that order. A list
    // must not be null, since the search calls each one without a check.
    if (std::find(remapLists.begin(), remapLists.end(), list) == remapLists.end())
        remapLists.push_back(list);
}

void Client::RemoveRemapList(const std::shared_ptr<RemapList>& list)
{
    const auto found = std::find(remapLists.begin(), remapLists.end(), list);
    if (found != remapLists.end())
        remapLists.erase(found);
}

std::shared_ptr<ParameterDescriptorRemapping> Client::FindRemapping(const std::string& descriptorName) const
{
    // The first list that knows the name wins, so a list added earlier takes precedence over a
    // later one.
    for (const auto& list : remapLists)
        if (auto remapping = list->FindBySourceName(descriptorName))
            return remapping;
    return nullptr;
}

} // namespace Corvane
