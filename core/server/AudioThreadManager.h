#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "ServerObject.h"

namespace Corvane {

class EngineContext;

// One queued edit: the closure runs under the context's write lock, and only while the
// object it names (id 0 names none) is still alive.
struct EditTransaction
{
    EngineContext* context = nullptr;
    int64_t objectId = 0;
    std::function<void()> closure;
};

// A single-producer, single-consumer ring of edits. One slot always stays empty.
class EditTransactionFifo
{
public:
    static constexpr int kNumSlots = 256;

    explicit EditTransactionFifo(const char* fifoName) : name(fifoName) {}
    EditTransactionFifo(const EditTransactionFifo&) = delete;
    EditTransactionFifo& operator=(const EditTransactionFifo&) = delete;

    const char* GetName() const { return name; }

    // False when the ring is full; the edit is then dropped.
    bool Push(EditTransaction&& edit)
    {
        const int write = writeIndex.load(std::memory_order_relaxed);
        const int next = Next(write);
        if (next == readIndex.load(std::memory_order_acquire))
            return false;
        slots[write] = std::move(edit);
        writeIndex.exchange(next, std::memory_order_acq_rel);
        return true;
    }

    bool Pop(EditTransaction& edit)
    {
        const int read = readIndex.load(std::memory_order_relaxed);
        if (read == writeIndex.load(std::memory_order_acquire))
            return false;
        edit = std::move(slots[read]);
        slots[read] = EditTransaction();
        readIndex.exchange(Next(read), std::memory_order_acq_rel);
        return true;
    }

private:
    static int Next(int index) { return index == kNumSlots - 1 ? 0 : index + 1; }

    const char* name;
    EditTransaction slots[kNumSlots];
    std::atomic<int32_t> readIndex{0};
    std::atomic<int32_t> writeIndex{0};
};

// The engine side's threads and the edit rings through which they reach the object
// model. Until an engine records its audio owner thread, no thread is the owner.
class AudioThreadManager
{
public:
    explicit AudioThreadManager(EngineContext* engineContext)
        : context(engineContext), serial(nextSerial.fetch_add(1, std::memory_order_relaxed))
    {
    }
    AudioThreadManager(const AudioThreadManager&) = delete;
    AudioThreadManager& operator=(const AudioThreadManager&) = delete;

    // Never blocks on the owner's and the registered threads' own rings; a full ring
    // drops the edit.
    void PostEditTransaction(ServerObject* object, std::function<void()> closure)
    {
        EditTransaction edit{context, object != nullptr ? object->GetID() : 0, std::move(closure)};
        if (std::this_thread::get_id() == ownerThread.load()) {
            mainFifo.Push(std::move(edit));
        } else if (currentThreadRing.manager == serial) {
            currentThreadRing.fifo->Push(std::move(edit));
        } else {
            std::lock_guard<std::mutex> lock(fallbackMutex);
            fallbackFifo.Push(std::move(edit));
        }
    }

    // Gives the calling thread a ring of its own; a second call gives it another.
    void RegisterThreadEditFifo();
    // Applies every queued edit: the main ring, the registered rings in registration
    // order, then the fallback ring. Run by the edit-transaction thread.
    void ApplyPendingEdits();

    std::thread::id GetOwnerThread() const { return ownerThread.load(); }
    void SetOwnerThread(std::thread::id thread) { ownerThread.store(thread); }

private:
    void Drain(EditTransactionFifo& fifo);

    EngineContext* context;
    std::atomic<std::thread::id> ownerThread{std::thread::id()};
    EditTransactionFifo mainFifo{"AudioThreadManager EditTransactionFifo"};
    std::vector<std::unique_ptr<EditTransactionFifo>> threadFifos;
    EditTransactionFifo fallbackFifo{"EditTransaction fallbackFifo"};
    std::mutex fallbackMutex;
    std::mutex registrationMutex;
    // The thread's current ring, tagged with the manager that owns it: a thread that
    // registered with a context that has gone, or with another one, must not use it.
    // Serials are never given twice, so a new manager at a freed address matches nothing.
    struct CurrentRing
    {
        uint64_t manager;  // 0 until the thread registers (thread-local, so zeroed)
        EditTransactionFifo* fifo;
    };
    const uint64_t serial;
    static inline std::atomic<uint64_t> nextSerial{1};
    static inline thread_local CurrentRing currentThreadRing;
};

} // namespace Corvane
