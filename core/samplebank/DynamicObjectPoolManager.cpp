/*
 * Links unused pooled objects into a list through fields of the objects themselves, so joining or
 * leaving it allocates nothing. AddToPurgeList appends at the tail and PurgePool searches from the
 * head. An object's `purgeManager` names the manager whose list holds it and is null outside any
 * list. Unlink relies on its callers for the write lock.
 */
#include "DynamicObjectPoolManager.h"

#include "ContextWriteLock.h"
#include "EngineContext.h"
#include "PoolObject.h"

#include <thread>

namespace Corvane
{
DynamicObjectPoolManager::DynamicObjectPoolManager(EngineContext* engineContext) : context(engineContext)
{
}

DynamicObjectPoolManager::~DynamicObjectPoolManager()
{
    PurgeAll();
}

void DynamicObjectPoolManager::AddToPurgeList(PoolObject* object)
{
    if (object == nullptr)
        return;
    ContextWriteLock lock(context);
    // Only the other manager can repair its own head and tail, so it has to do the unlinking.
    if (object->purgeManager != nullptr && object->purgeManager != this)
        object->purgeManager->RemoveFromPurgeList(object);
    // Adding a listed object again makes it the newest: A, B, C becomes B, C, A.
    Unlink(object);
    object->purgeManager = this;
    object->purgePrevious = tail;
    object->purgeNext = nullptr;
    if (tail != nullptr)
        tail->purgeNext = object;
    else
        head = object;
    tail = object;
}

void DynamicObjectPoolManager::RemoveFromPurgeList(PoolObject* object)
{
    if (object == nullptr)
        return;
    ContextWriteLock lock(context);
    Unlink(object);
}

void DynamicObjectPoolManager::Unlink(PoolObject* object)
{
    // An object outside this list is left alone, so callers need not test for membership first.
    if (object->purgeManager != this)
        return;
    if (object->purgePrevious != nullptr)
        object->purgePrevious->purgeNext = object->purgeNext;
    else
        head = object->purgeNext;
    if (object->purgeNext != nullptr)
        object->purgeNext->purgePrevious = object->purgePrevious;
    else
        tail = object->purgePrevious;
    object->purgePrevious = nullptr;
    object->purgeNext = nullptr;
    object->purgeManager = nullptr;
}

bool DynamicObjectPoolManager::PurgePool(DynamicObjectPoolBase* pool)
{
    ContextWriteLock lock(context);
    PoolObjectLoader* loader = context != nullptr ? context->GetPoolObjectLoader() : nullptr;
    const bool onLoaderThread = loader != nullptr && loader->GetLoaderThreadId() == std::this_thread::get_id();
    PoolObject* loading = onLoaderThread ? loader->GetLoadingObject() : nullptr;
    // The walk ends with the first purge, because Unlink clears the `purgeNext` that the loop
    // would follow.
    for (PoolObject* object = head; object != nullptr; object = object->purgeNext)
    {
        // Other threads skip nothing, even while the loader is busy.
        if (onLoaderThread && object == loading)
            continue;
        if (pool != nullptr && object->GetPool() != pool)
            continue;
        // Out of the list before its purge runs, so that a purge that forgets to leave
        // it can never make the caller purge the same object forever.
        Unlink(object);
        object->Purge();
        return true;
    }
    return false;
}

void DynamicObjectPoolManager::PurgeAll()
{
    ContextWriteLock lock(context);
    // Starts from the head each time, so objects that join the list during a purge are purged too.
    while (head != nullptr)
    {
        PoolObject* object = head;
        Unlink(object);
        object->Purge();
    }
}

bool DynamicObjectPoolManager::IsInPurgeList(const PoolObject* object) const
{
    ContextWriteLock lock(context);
    return object->purgeManager == this;
}

PoolObject* DynamicObjectPoolManager::GetPurgeListHead() const
{
    return head;
}

PoolObject* DynamicObjectPoolManager::GetNextInPurgeList(const PoolObject* object)
{
    return object->purgeNext;
}
} // namespace Corvane
