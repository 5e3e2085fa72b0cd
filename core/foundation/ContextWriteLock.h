#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Corvane {

// The reader-writer lock that sits at the start of every engine context and guards its
// object tree. The exclusive side is recursive for the thread that holds it.
class ContextLock
{
public:
    ContextLock() = default;
    ContextLock(const ContextLock&) = delete;
    ContextLock& operator=(const ContextLock&) = delete;

    void LockShared();
    void UnlockShared();

    // Used by ContextWriteLock; exposed for tests of the recursion.
    void LockExclusive();
    // The exclusive hold at once, or false without waiting; recursive like LockExclusive.
    // For a thread that holds another lock which the context's holders may wait for.
    bool TryLockExclusive();
    void UnlockExclusive();
    uint32_t GetWriterThread() const { return writerThread.load(); }
    int32_t GetWriterDepth() const { return writerDepth; }
    // True from the moment a writer announces itself (even while it still waits for the
    // readers) until it releases the lock.
    bool IsWriterPresent() const;

private:
    mutable std::mutex innerMutex;
    std::condition_variable readersGone; // a writer waits here for the readers to leave
    std::condition_variable writerGone;  // readers and writers wait here for a writer to leave
    uint32_t readerCount = 0;
    bool writing = false;
    std::atomic<uint32_t> writerThread{0};
    int32_t writerDepth = 0;
};

// Scoped exclusive hold of a context's lock; a null context locks nothing.
class ContextWriteLock
{
public:
    explicit ContextWriteLock(ContextLock* context);
    ~ContextWriteLock();

    ContextWriteLock(const ContextWriteLock&) = delete;
    ContextWriteLock& operator=(const ContextWriteLock&) = delete;

    bool OwnsLock() const { return owns; }

private:
    ContextLock* context;
    bool owns = false;
};

// Scoped shared hold of a context's lock; a null context locks nothing.
class ContextReadLock
{
public:
    explicit ContextReadLock(ContextLock* context);
    ~ContextReadLock();

    ContextReadLock(const ContextReadLock&) = delete;
    ContextReadLock& operator=(const ContextReadLock&) = delete;

private:
    ContextLock* context;
};

} // namespace Corvane
