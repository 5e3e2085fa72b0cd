/*
 * Carries a pooled object through its life: a pool makes it on Acquire, the context's loader fills
 * it, and the last Release parks it for purging or drops it. Dropping marks the object and hands
 * the deletion to the loader when there is one, so that a running load can end first. When a load
 * ends, SetLoadState detaches the listeners that follow the object and then calls them. The
 * context write lock comes before a pool's mutex, and the load-state mutex before a listener's
 * own. Progress items and listener callbacks are called after those last two are released.
 */
#include "PoolObject.h"

#include "BinaryFileRead.h"
#include "ProgressItem.h"
#include "ValueKinds.h"

#include "ContextWriteLock.h"
#include "DynamicObjectPoolManager.h"
#include "EngineContext.h"

#include <algorithm>

namespace Corvane
{
namespace
{
constexpr int32_t kProgressFinished = 100; // percent

// Guards every pooled object's load state and listener list, and is taken before any
// listener's own mutex. Constant-initialised, so it exists before any start-up routine.
std::mutex poolLoadStateMutex;

std::mutex& LoadStateMutex()
{
    return poolLoadStateMutex;
}

// Removes all entries equal to value and keeps the order of the rest; a value that is not in the
// list changes nothing.
template <typename T>
void EraseValue(std::vector<T*>& list, const T* value)
{
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

DynamicObjectPoolManager* PoolManagerOf(const PoolObject* object)
{
    EngineContext* context = object->GetContext();
    return context != nullptr ? context->GetDynamicObjectPoolManager() : nullptr;
}

PoolObjectLoader* LoaderOf(EngineContext* context)
{
    return context != nullptr ? context->GetPoolObjectLoader() : nullptr;
}
} // namespace

// Needs both mutexes: the load-state mutex for the listener lists of the followed objects, the own
// one for the followed list.
PoolObject::LoadStatusListener::~LoadStatusListener()
{
    std::lock_guard<std::mutex> stateLock(LoadStateMutex());
    std::lock_guard<std::mutex> lock(mutex);
    for (PoolObject* object : followed)
        EraseValue(object->listeners, this);
    followed.clear();
}

// The state check and the registration share one hold of the load-state mutex, which SetLoadState
// also takes. A load that ends meanwhile is therefore either seen here as ended or finds this
// listener registered; otherwise its end could be missed. An object whose load was cancelled is
// followed like an unloaded one.
void PoolObject::LoadStatusListener::Follow(PoolObject* object)
{
    int32_t failedState = kLoadStateUnloaded;
    bool followedNow = false;
    bool first = false;
    int32_t total = 0;
    {
        std::lock_guard<std::mutex> stateLock(LoadStateMutex());
        const int32_t state = object->GetLoadState();
        if (state == kLoadStateLoaded)
            return;
        if (state == kLoadStateOutOfMemory || state == kLoadStateReadError)
        {
            failedState = state;
        }
        else
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (std::find(followed.begin(), followed.end(), object) == followed.end())
            {
                // An object counts once, however often it is followed. With weights 30 and then 50
                // the progress item gets SetTotal(30, true) and then SetTotal(80, false).
                first = followed.empty();
                followed.push_back(object);
                totalWeight += object->GetLoadWeight();
                total = totalWeight;
                followedNow = true;
            }
            // Tested apart from the followed list, because the two can differ: after Forget the
            // object still lists this listener although the listener's own list is empty.
            if (std::find(object->listeners.begin(), object->listeners.end(), this) == object->listeners.end())
                object->listeners.push_back(this);
        }
    }
    // The progress item takes the context lock: never under the load-state mutex.
    if (followedNow && progress != nullptr)
        progress->SetTotal(total, first);
    // kLoadStateUnloaded stands for "no failure" here. The call is made with neither mutex held,
    // so an override may use this listener's own methods again.
    if (failedState != kLoadStateUnloaded)
        LoadFailed(object, failedState);
}

int32_t PoolObject::LoadStatusListener::GetTotalWeight() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return totalWeight;
}

// Takes the context write lock, so callers must have left the load-state mutex and the listener's
// mutex first.
void PoolObject::LoadStatusListener::ShowFinished()
{
    if (progress == nullptr)
        return;
    ContextWriteLock lock(progress->GetContext());
    progress->SetValue(IntValue(kProgressFinished), kChangeModeDirect);
}

// Detaches both sides, so the end of a load that still runs no longer finds this listener in the
// object's list. AllLoaded is not called.
void PoolObject::LoadStatusListener::Complete()
{
    {
        std::lock_guard<std::mutex> stateLock(LoadStateMutex());
        std::lock_guard<std::mutex> lock(mutex);
        for (auto object = followed.rbegin(); object != followed.rend(); ++object)
            EraseValue((*object)->listeners, this);
        followed.clear();
        totalWeight = 0;
    }
    ShowFinished();
}

// Touches no object, which is why the load-state mutex is not needed. The objects still list this
// listener, so the end of their loads still reaches it.
void PoolObject::LoadStatusListener::Forget()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        followed.clear();
        totalWeight = 0;
    }
    ShowFinished();
}

bool PoolObject::LoadStatusListener::IsFollowing(const PoolObject* object) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return std::find(followed.begin(), followed.end(), object) != followed.end();
}

size_t PoolObject::LoadStatusListener::GetFollowedCount() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return followed.size();
}

// Detaches without any callback: a listener hears neither LoadFailed nor AllLoaded because a
// followed object was destroyed.
PoolObject::~PoolObject()
{
    if (purgeManager != nullptr)
        purgeManager->RemoveFromPurgeList(this);
    std::lock_guard<std::mutex> stateLock(LoadStateMutex());
    for (LoadStatusListener* listener : listeners)
    {
        std::lock_guard<std::mutex> lock(listener->mutex);
        EraseValue(listener->followed, this);
    }
    listeners.clear();
}

EngineContext* PoolObject::GetContext() const
{
    return pool != nullptr ? pool->GetContext() : nullptr;
}

// Works in two passes: under the mutexes it detaches the listeners and notes whom to call, then it
// calls them without the mutexes. For a listener that follows A and B, A becoming loaded gives a
// notice with allLoaded false and no callback; B then ending in a read error gives ShowFinished,
// LoadFailed and AllLoaded, in that order.
void PoolObject::SetLoadState(int32_t state)
{
    struct Notice
    {
        LoadStatusListener* listener;
        bool allLoaded;
    };
    std::vector<Notice> notices;
    {
        std::lock_guard<std::mutex> stateLock(LoadStateMutex());
        loadState.store(state, std::memory_order_release);
        // Relies on the order of the enum: unloaded (0) and loading (1) end no load, so the
        // listeners stay attached.
        if (state <= kLoadStateLoading)
            return;
        // The load has ended for every follower: each lets go of the object.
        for (LoadStatusListener* listener : listeners)
        {
            std::lock_guard<std::mutex> lock(listener->mutex);
            EraseValue(listener->followed, this);
            const bool empty = listener->followed.empty();
            if (empty)
                listener->totalWeight = 0;
            notices.push_back({listener, empty});
        }
        listeners.clear();
    }
    // The load-state mutex is not recursive, and an override may call Follow, which locks it;
    // ShowFinished needs the context write lock. Both rule out making these calls inside the block
    // above.
    for (const Notice& notice : notices)
    {
        if (notice.allLoaded)
            notice.listener->ShowFinished();
        if (state == kLoadStateOutOfMemory || state == kLoadStateReadError)
            notice.listener->LoadFailed(this, state);
        // Means that nothing followed is left, not that everything succeeded: it also comes after
        // a failed or cancelled last load.
        if (notice.allLoaded)
            notice.listener->AllLoaded();
    }
}

// Collects the progress items under the mutex and advances them after it is released, since a
// progress item takes the context lock.
void PoolObject::ReportLoadProgress(int64_t bytes)
{
    std::vector<ProgressItem*> items;
    {
        std::lock_guard<std::mutex> stateLock(LoadStateMutex());
        for (LoadStatusListener* listener : listeners)
            if (listener->progress != nullptr)
                items.push_back(listener->progress);
    }
    for (ProgressItem* item : items)
        item->Advance(int32_t(bytes));
}

bool PoolObject::ReadWithProgress(BinaryFileRead& file, void* buffer, size_t size, const std::atomic<bool>& cancel)
{
    return file.ReadWithProgress(
        buffer, size, [this](size_t bytes) { ReportLoadProgress(int64_t(bytes)); }, &cancel);
}

// A compare-and-swap loop rather than a plain subtraction keeps the count from going below 0. A
// failed exchange reloads count and the test runs again. From 2 it goes to 1 and returns false,
// from 1 to 0 and returns true, and at 0 it changes nothing and returns false.
bool PoolObject::DropUse() noexcept
{
    int32_t count = useCount.load(std::memory_order_acquire);
    while (count > 0)
    {
        if (useCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel))
            return count == 1;
    }
    return false;
}

void PoolObject::Release(bool dropNow)
{
    // A use that is not the last goes without a lock.
    int32_t count = useCount.load(std::memory_order_acquire);
    // With a count of 3 this stores 2 and returns. If other threads bring the count down to 1 in
    // the meantime, the failed exchange reloads it and the loop ends, leaving the last use to the
    // locked path below.
    while (count > 1)
    {
        if (useCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel))
            return;
    }
    if (count == 0)
        return;
    // An object without a pool only loses its use; nothing here deletes it.
    if (pool == nullptr)
    {
        DropUse();
        return;
    }
    // ReleaseUnused may delete this object, so nothing of it may be touched after that call.
    DynamicObjectPoolBase* owner = pool;
    // The last use goes under the context write lock and then the pool mutex, not the
    // pool mutex alone: what follows parks the object in the purge list or deletes it,
    // both of which need the context write lock, and every path that holds both locks
    // takes the context lock first. Taking it after the pool mutex could deadlock with
    // an acquire on another thread.
    ContextWriteLock writeLock(owner->context);
    // False when another thread added a use after the count was read above; the object then stays
    // in use and there is nothing to hand back.
    if (!DropUse())
        return;
    std::lock_guard<std::recursive_mutex> lock(owner->mutex);
    // Someone may have acquired it again meanwhile.
    if (GetUseCount() == 0)
        owner->ReleaseUnused(this, dropNow);
}

void PoolObject::RemoveFromPool()
{
    if (pool != nullptr)
        pool->Evict(this);
}

// The flag is taken with an atomic exchange, so of several callers one goes on to the unload and
// an object is not destroyed twice for one pending request.
void PoolObject::CarryOutPendingUnload()
{
    if (ClaimPendingUnload())
        PerformUnload();
}

void PoolObject::PerformUnload()
{
    ContextWriteLock lock(GetContext());
    // Destroy deletes the object by default, so a caller must not use it afterwards.
    if (droppedFromPool.load())
        Destroy();
    else
        UnloadIfUnused();
}

// Moves the map entry together with the id, under both locks. If A has id 5 and takes id 7 from B,
// entry 5 is erased, B leaves the map, and 7 then leads to A. If B is still in use, its last
// Release finds A under 7, sees that B is no longer held, and drops B.
void PoolObject::SetId(int64_t newId)
{
    if (pool == nullptr)
    {
        id = newId;
        return;
    }
    DynamicObjectPoolBase* owner = pool;
    ContextWriteLock writeLock(owner->context);
    std::lock_guard<std::recursive_mutex> lock(owner->mutex);
    auto found = owner->objects.find(id);
    // An object that already left the map, for example evicted while in use, just changes its
    // number and does not get back in.
    const bool keyed = found != owner->objects.end() && found->second == this;
    if (keyed)
        owner->objects.erase(found);
    id = newId;
    if (!keyed)
        return;
    auto displaced = owner->objects.find(newId);
    if (displaced != owner->objects.end() && displaced->second != this)
    {
        // The object that had the id leaves the pool: at once when unused, else with its
        // last release.
        PoolObject* other = displaced->second;
        owner->objects.erase(displaced);
        if (other->GetUseCount() == 0)
            owner->DropObject(other);
    }
    owner->objects[newId] = this;
}

// Having a pool is not enough: an object evicted while in use keeps its pool pointer but is no
// longer in the map.
bool PoolObject::IsInPool() const
{
    return pool != nullptr && pool->Holds(this);
}

DynamicObjectPoolBase::DynamicObjectPoolBase(EngineContext* engineContext, int32_t limit)
    : context(engineContext), maxObjects(limit)
{
}

DynamicObjectPoolBase::~DynamicObjectPoolBase()
{
    ContextWriteLock writeLock(context);
    std::vector<PoolObject*> kept;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        // Emptying the member first lets the releases below run over a list that nothing else
        // changes, and without the pool mutex held around them.
        kept.swap(held);
    }
    for (PoolObject* object : kept)
        object->Release(true);
    // Whatever is left goes as any object the pool drops: at once, or, while a load of it
    // still runs, by the loader when that load returns. Nothing waits for the load here.
    std::lock_guard<std::recursive_mutex> lock(mutex);
    while (!objects.empty())
    {
        PoolObject* object = objects.begin()->second;
        objects.erase(objects.begin());
        // The object may outlive the pool while its load still runs, so it must not keep a pointer
        // to it.
        object->pool = nullptr;
        DropObject(object);
    }
}

// An object out of the map goes: at once, or when the load of it that runs ends.
void DynamicObjectPoolBase::DropObject(PoolObject* object)
{
    if (DynamicObjectPoolManager* manager = context != nullptr ? context->GetDynamicObjectPoolManager() : nullptr)
        manager->RemoveFromPurgeList(object);
    // Set before the pending flag: whoever claims that flag must already see the object as
    // dropped, or PerformUnload would call UnloadIfUnused instead of Destroy.
    object->droppedFromPool.store(true);
    object->unloadPending.store(true);
    if (PoolObjectLoader* loader = LoaderOf(context))
        loader->RemoveRequest(object, true);
    else
        object->CarryOutPendingUnload();
}

bool DynamicObjectPoolBase::ReleaseUnused(PoolObject* object, bool dropNow)
{
    ContextWriteLock writeLock(context);
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // Reached when the object left the map while in use, through Evict, Forget or a new id of
    // another object; this was its last use.
    if (!Holds(object))
    {
        DropObject(object);
        return true;
    }
    if (dropNow)
    {
        Evict(object);
        return true;
    }
    // Without a manager the object simply stays in the map with no uses.
    if (DynamicObjectPoolManager* manager = PoolManagerOf(object))
        manager->AddToPurgeList(object);
    return false;
}

void DynamicObjectPoolBase::Evict(PoolObject* object)
{
    ContextWriteLock writeLock(context);
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!Holds(object))
        return;
    objects.erase(object->id);
    // An object in use only leaves the map: its last release deletes it.
    if (object->GetUseCount() == 0)
        DropObject(object);
}

// Unlike Evict, this sets neither the dropped nor the pending flag and ignores the use count. The
// object keeps its pool pointer, so a later last Release finds it not held and drops it.
void DynamicObjectPoolBase::Forget(PoolObject* object)
{
    ContextWriteLock writeLock(context);
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!Holds(object))
        return;
    objects.erase(object->id);
    if (PoolObjectLoader* loader = LoaderOf(context))
        loader->RemoveRequest(object, true);
}

// Borrows a use for the request: an unused object goes from 0 to 1 and back to 0, and that last
// release parks it. An object in use ends with the count it had.
void DynamicObjectPoolBase::Preload(int64_t id)
{
    ContextWriteLock writeLock(context);
    std::lock_guard<std::recursive_mutex> lock(mutex);
    PoolObject* object = Acquire(id, kLoadModeQueue, nullptr);
    if (object != nullptr)
        object->Release(false);
}

bool DynamicObjectPoolBase::HasId(int64_t id) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return objects.count(id) != 0;
}

PoolObject* DynamicObjectPoolBase::Find(int64_t id) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto found = objects.find(id);
    return found != objects.end() ? found->second : nullptr;
}

// Holding the same object twice adds two entries and two uses, and the pool's destructor releases
// one use per entry.
void DynamicObjectPoolBase::Hold(PoolObject* object)
{
    if (object == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    object->AddUse();
    held.push_back(object);
}

void DynamicObjectPoolBase::ReplaceHeld(PoolObject* oldObject, PoolObject* newObject)
{
    ContextWriteLock writeLock(context);
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto found = std::find(held.begin(), held.end(), oldObject);
    if (found == held.end() || newObject == nullptr)
        return;
    // The new use comes before the old one is released. If both are the same object with a count
    // of 1, it goes to 2 and back to 1 instead of touching 0 and being parked.
    newObject->AddUse();
    *found = newObject;
    oldObject->Release(false);
}

bool DynamicObjectPoolBase::IsHeld(const PoolObject* object) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return std::find(held.begin(), held.end(), object) != held.end();
}

PoolObject* DynamicObjectPoolBase::Acquire(int64_t id, int32_t mode, PoolObject::LoadStatusListener* listener)
{
    ContextWriteLock writeLock(context);
    std::lock_guard<std::recursive_mutex> lock(mutex);
    DynamicObjectPoolManager* manager = context != nullptr ? context->GetDynamicObjectPoolManager() : nullptr;
    PoolObject* object = nullptr;
    auto found = objects.find(id);
    if (found == objects.end())
    {
        // The limit is soft: the new object is made even if the purge frees nothing, so the pool
        // can grow past maxObjects.
        if (maxObjects > 0 && objects.size() >= static_cast<size_t>(maxObjects) && manager != nullptr)
            manager->PurgePool(this);
        std::unique_ptr<PoolObject> created = CreateObject(id);
        if (created == nullptr)
            return nullptr;
        object = created.release();
        object->id = id;
        object->pool = this;
        // Runs with id and pool already set but before the object enters the map, so a Find for
        // this id from inside it returns null.
        object->OnCreated();
        objects[id] = object;
    }
    else
    {
        object = found->second;
        // An object about to be used must leave the purge list, or a later purge could still pick
        // it.
        if (manager != nullptr)
            manager->RemoveFromPurgeList(object);
    }
    // An object whose earlier load failed or was cancelled is requested again here, not just a new
    // one.
    if (mode != kLoadModeNone && object->GetLoadState() != kLoadStateLoaded)
        if (PoolObjectLoader* loader = LoaderOf(context))
            loader->RequestLoad(object, mode);
    object->AddUse();
    // The state is read again because the request may have loaded the object in place. If it
    // failed instead, Follow calls LoadFailed while both locks are still held.
    if (listener != nullptr && object->GetLoadState() != kLoadStateLoaded)
        listener->Follow(object);
    return object;
}

// Compares the pointer as well as the id, since another object may have taken over this id in the
// map.
bool DynamicObjectPoolBase::Holds(const PoolObject* object) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto found = objects.find(object->id);
    return found != objects.end() && found->second == object;
}

size_t DynamicObjectPoolBase::GetObjectCount() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return objects.size();
}
} // namespace Corvane
