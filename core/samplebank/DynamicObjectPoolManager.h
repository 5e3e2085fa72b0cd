#pragma once

#include "SoundLibraryBase.h"

namespace Corvane
{
class DynamicObjectPoolBase;
class EngineContext;
class PoolObject;

// Keeps the pooled objects that nobody uses in one purge list, oldest release first,
// and purges them when memory or a pool's limit needs them gone. Every change of the
// list happens under the engine context's write lock, so objects may be released on
// any engine thread. It listens to the sound library: a removed collection purges all.
class DynamicObjectPoolManager : public SoundLibraryBase::Listener
{
public:
    explicit DynamicObjectPoolManager(EngineContext* context);
    // Purges every object still in the list.
    ~DynamicObjectPoolManager() override;
    DynamicObjectPoolManager(const DynamicObjectPoolManager&) = delete;
    DynamicObjectPoolManager& operator=(const DynamicObjectPoolManager&) = delete;

    // Appends the object at the tail, first taking it out when it is in the list.
    void AddToPurgeList(PoolObject* object);
    void RemoveFromPurgeList(PoolObject* object);
    // Purges the oldest object that qualifies: of the given pool when one is given, and
    // never the one the background loader is loading when the loader itself asks.
    // False when none qualified.
    bool PurgePool(DynamicObjectPoolBase* pool);
    void PurgeAll();

    // A sound-library collection went away: nothing may survive that could refer to it.
    void SampleCollectionRemoved() { PurgeAll(); }
    void SampleCollectionRemoved(SoundLibraryBase*, const SoundLibraryBase::CollectionNames&) override { PurgeAll(); }

    bool IsInPurgeList(const PoolObject* object) const;
    // Oldest first; for inspection.
    PoolObject* GetPurgeListHead() const;
    static PoolObject* GetNextInPurgeList(const PoolObject* object);

private:
    void Unlink(PoolObject* object);

    EngineContext* context;
    PoolObject* head = nullptr;
    PoolObject* tail = nullptr;
};
} // namespace Corvane
