/*
 * Builds a reader-writer lock from a mutex, a reader count and two condition variables. The mutex
 * is held just while this state is tested or changed, not for the length of a hold. A writer first
 * claims writing, then waits for the readers to leave, and the scoped classes pair locking with
 * unlocking.
 */
#include "ContextWriteLock.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace Corvane {

namespace {
uint32_t CallingThreadId()
{
    return uint32_t(syscall(SYS_gettid));
}
} // namespace

void ContextLock::LockShared()
{
    std::unique_lock<std::mutex> lock(innerMutex);
    // A thread with the exclusive hold must not come here: writing stays true, and it would wait
    // for itself.
    writerGone.wait(lock, [this] { return !writing; });
    ++readerCount;
}

void ContextLock::UnlockShared()
{
    std::unique_lock<std::mutex> lock(innerMutex);
    --readerCount;
    if (writing && readerCount == 0) {
        lock.unlock();
        // One wake-up is enough, since writing admits a single writer at a time to this wait.
        readersGone.notify_one();
    }
}

void ContextLock::LockExclusive()
{
    const uint32_t self = CallingThreadId();
    // Only the owner can find its own id here, so the unlocked read is exact for it.
    if (writerThread.load() == self) {
        ++writerDepth;
        return;
    }
    {
        std::unique_lock<std::mutex> lock(innerMutex);
        writerGone.wait(lock, [this] { return !writing; });
        // Set before waiting for the readers, so later readers queue behind this writer.
        writing = true;
        readersGone.wait(lock, [this] { return readerCount == 0; });
    }
    writerThread.exchange(self);
    writerDepth = 1;
}

bool ContextLock::TryLockExclusive()
{
    const uint32_t self = CallingThreadId();
    if (writerThread.load() == self) {
        ++writerDepth;
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(innerMutex);
        // Nothing is claimed before this test, so a refused try holds up no readers.
        if (writing || readerCount != 0)
            return false;
        writing = true;
    }
    writerThread.exchange(self);
    writerDepth = 1;
    return true;
}

void ContextLock::UnlockExclusive()
{
    if (writerDepth >= 2) {
        --writerDepth;
        return;
    }
    // Cleared before writing is, or the 0 could overwrite the id of the next writer.
    writerThread.exchange(0);
    writerDepth = 0;
    {
        std::lock_guard<std::mutex> lock(innerMutex);
        writing = false;
    }
    writerGone.notify_all();
}

bool ContextLock::IsWriterPresent() const
{
    std::lock_guard<std::mutex> lock(innerMutex);
    return writing;
}

ContextWriteLock::ContextWriteLock(ContextLock* lockedContext) : context(lockedContext)
{
    if (context != nullptr) {
        context->LockExclusive();
        owns = true;
    }
}

ContextWriteLock::~ContextWriteLock()
{
    if (owns)
        context->UnlockExclusive();
}

ContextReadLock::ContextReadLock(ContextLock* lockedContext) : context(lockedContext)
{
    if (context != nullptr)
        context->LockShared();
}

ContextReadLock::~ContextReadLock()
{
    if (context != nullptr)
        context->UnlockShared();
}

} // namespace Corvane
