#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Corvane
{
class BinaryFileRead;
class DynamicObjectPoolBase;
class DynamicObjectPoolManager;
class EngineContext;
class ProgressItem;

// Load states of a pooled object.
enum PoolLoadState : int32_t
{
    kLoadStateUnloaded = 0,
    kLoadStateLoading = 1,
    kLoadStateLoaded = 2,
    kLoadStateOutOfMemory = 3, // a retry after memory was freed may succeed
    kLoadStateReadError = 4,
    kLoadStateCancelled = 5
};

// How a load is requested.
enum PoolLoadMode : int32_t
{
    kLoadModeQueue = 0,
    kLoadModeQueueOnly = 1, // queued, never loaded in place
    kLoadModePriority = 2,  // queued at the front
    kLoadModeNow = 3,       // loaded at once on the calling thread
    kLoadModeNone = 4
};

class PoolObject;

// What pooled objects need of the engine's background loader. The loader thread of an
// engine context implements it and is published through the context while it runs;
// without one no load is ever started.
class PoolObjectLoader
{
public:
    virtual ~PoolObjectLoader() = default;
    virtual void RequestLoad(PoolObject* object, int32_t mode) = 0;
    // Drops one queued request of the object (every one when all is set); cancels the
    // object's load when it is the one being loaded. An unload left pending on the
    // object is then carried out under the context write lock.
    virtual void RemoveRequest(PoolObject* object, bool all) = 0;
    // Drops every request of the object and waits a while for its running load to end.
    virtual void CancelLoad(PoolObject* object) = 0;
    virtual std::thread::id GetLoaderThreadId() const = 0;
    // The object whose load runs right now, or null.
    virtual PoolObject* GetLoadingObject() const = 0;
};

// An object that the engine loads on demand and may drop again. Users count themselves
// in the use count; an object nobody uses waits in the pool manager's purge list until
// memory or its pool's limit needs it gone.
class PoolObject
{
public:
    // Follows the loading of objects; told when a followed object ends its load.
    class LoadStatusListener
    {
    public:
        // The progress item (not owned; may be null) counts the followed objects' load
        // weights as its total and the bytes their loads report as done.
        explicit LoadStatusListener(ProgressItem* progressItem = nullptr) : progress(progressItem) {}
        virtual ~LoadStatusListener();
        LoadStatusListener(const LoadStatusListener&) = delete;
        LoadStatusListener& operator=(const LoadStatusListener&) = delete;

        // After the last followed object left the loading state.
        virtual void AllLoaded() {}
        virtual void LoadFailed(PoolObject* /*object*/, int32_t /*state*/) {}
        // Starts following an object whose load was requested for this listener: a
        // loaded object needs nothing, a failed one is reported at once.
        virtual void Follow(PoolObject* object);

        bool IsFollowing(const PoolObject* object) const;
        size_t GetFollowedCount() const;
        int32_t GetTotalWeight() const;
        ProgressItem* GetProgressItem() const { return progress; }
        // Lets go of every followed object; the progress shows 100.
        void Complete();
        // Empties the list without detaching from the objects; the progress shows 100.
        void Forget();

    private:
        friend class PoolObject;
        void ShowFinished();

        ProgressItem* progress;
        mutable std::mutex mutex;
        std::vector<PoolObject*> followed;
        int32_t totalWeight = 0;
    };

    PoolObject() = default;
    // Leaves the purge list and every listener that follows it.
    virtual ~PoolObject();
    PoolObject(const PoolObject&) = delete;
    PoolObject& operator=(const PoolObject&) = delete;

    // Called when a pool has created the object.
    virtual void OnCreated() {}
    // Not the stored type name of objects, which a pooled server object also has.
    virtual const char* GetPoolName() const = 0;
    // The pool's context by default.
    virtual EngineContext* GetContext() const;
    // Frees what the object holds and takes it out of the purge list; the object stays
    // unless the kind of object says otherwise (a pooled performance leaves its pool).
    virtual void Purge() = 0;
    // The pool drops the object (Evict); it goes once no load of it runs.
    virtual void RemoveFromPool();
    virtual int32_t Load(const std::atomic<bool>& cancel) = 0;
    virtual int64_t GetSizeUnits() const { return 0; }
    // The weight of the object in a listener's progress total.
    virtual int32_t GetLoadWeight() const { return 0; }
    virtual void UnloadIfUnused() {}
    virtual void Destroy() { delete this; }

    int32_t GetLoadState() const noexcept { return loadState.load(std::memory_order_acquire); }
    // States above loading (2..5) end a load: the following listeners are told.
    void SetLoadState(int32_t state);

    // A load reports the bytes it has read: the progress of every following listener advances.
    void ReportLoadProgress(int64_t bytes);
    // Reads through the file in chunks, reporting each as load progress; false when the
    // read was short or cancelled.
    bool ReadWithProgress(BinaryFileRead& file, void* buffer, size_t size, const std::atomic<bool>& cancel);

    int32_t GetUseCount() const noexcept { return useCount.load(std::memory_order_acquire); }
    void AddUse() noexcept { useCount.fetch_add(1, std::memory_order_acq_rel); }
    // One use less, never below 0; true when this took the count to 0.
    bool DropUse() noexcept;
    // Drops one use, taking a lock only for the last one; at 0 the object goes back to
    // its pool, which drops it at once when dropNow is set (Evict) and parks it in the
    // purge list otherwise.
    void Release(bool dropNow);

    bool IsUnloadPending() const noexcept { return unloadPending.load(); }
    void SetUnloadPending(bool pending) noexcept { unloadPending.store(pending); }
    // What a pending unload means: an object its pool dropped is deleted (under the
    // context write lock), any other frees what it holds (UnloadIfUnused). Called by the
    // loader once no load of the object runs; clears the pending flag.
    void CarryOutPendingUnload();
    // The two halves of it: taking the pending flag (true when it was set), then the unload.
    bool ClaimPendingUnload() noexcept { return unloadPending.exchange(false); }
    void PerformUnload();
    bool IsDroppedFromPool() const noexcept { return droppedFromPool.load(); }

    DynamicObjectPoolBase* GetPool() const { return pool; }
    int64_t GetId() const { return id; }
    // Re-keys the object in its pool.
    void SetId(int64_t newId);
    // Whether the pool holds this object under its id.
    bool IsInPool() const;

private:
    friend class DynamicObjectPoolBase;
    friend class DynamicObjectPoolManager;

    DynamicObjectPoolBase* pool = nullptr;
    int64_t id = 0;
    std::atomic<int32_t> useCount{0};
    std::atomic<int32_t> loadState{kLoadStateUnloaded};
    std::atomic<bool> unloadPending{false};
    std::atomic<bool> droppedFromPool{false};
    // Links of the purge list, changed only by the manager under the context write lock.
    DynamicObjectPoolManager* purgeManager = nullptr; // the list the object is in, or null
    PoolObject* purgePrevious = nullptr;
    PoolObject* purgeNext = nullptr;
    // Guarded by the process-wide load-state mutex.
    std::vector<LoadStatusListener*> listeners;
};

// A pool of pooled objects by id: at most one object per id, created on demand.
class DynamicObjectPoolBase
{
public:
    // maxObjects 0: no limit.
    explicit DynamicObjectPoolBase(EngineContext* context, int32_t maxObjects = 0);
    // Under the context write lock: releases the held objects, then drops every object
    // (Evict): deleted at once, or by the loader once a load of it that runs returns.
    virtual ~DynamicObjectPoolBase();
    DynamicObjectPoolBase(const DynamicObjectPoolBase&) = delete;
    DynamicObjectPoolBase& operator=(const DynamicObjectPoolBase&) = delete;

    // An object nobody uses any more: dropped from the pool at once with dropNow set
    // (Evict), else parked in the purge list. An object the pool no longer holds is
    // deleted. True when the object was dropped or deleted.
    virtual bool ReleaseUnused(PoolObject* object, bool dropNow);
    // A new object for id, or null when none can be made.
    virtual std::unique_ptr<PoolObject> CreateObject(int64_t id) = 0;

    // The object of id with one more use, created (and, unless mode is kLoadModeNone,
    // queued for loading) when missing; null when it cannot be created. A listener
    // follows the object when it is not loaded.
    PoolObject* Acquire(int64_t id, int32_t mode, PoolObject::LoadStatusListener* listener);
    // The object of id, created and queued for loading when missing; parked in the purge
    // list while nobody uses it.
    void Preload(int64_t id);
    // Drops the object from the pool: it is deleted at once, or by the loader when the
    // load of it that runs ends.
    void Evict(PoolObject* object);
    // Takes the object out of the map without deleting it.
    void Forget(PoolObject* object);
    bool HasId(int64_t id) const;
    // The object of id or null, without a use.
    PoolObject* Find(int64_t id) const;

    // Uses that the pool itself keeps: one per held object.
    void Hold(PoolObject* object);
    // When old is held, new takes its place (and a use), old loses the pool's use.
    void ReplaceHeld(PoolObject* oldObject, PoolObject* newObject);
    bool IsHeld(const PoolObject* object) const;

    EngineContext* GetContext() const { return context; }
    int32_t GetMaxObjects() const { return maxObjects; }
    bool Holds(const PoolObject* object) const;
    size_t GetObjectCount() const;

protected:
    std::recursive_mutex& GetMutex() const { return mutex; }

private:
    friend class PoolObject;
    void DropObject(PoolObject* object);

    EngineContext* context;
    int32_t maxObjects;
    mutable std::recursive_mutex mutex;
    std::map<int64_t, PoolObject*> objects; // owned
    std::vector<PoolObject*> held;
};
} // namespace Corvane
