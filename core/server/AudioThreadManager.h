#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "EditTransactionFifo.h"
#include "LoadBalancer.h"
#include "ServerObject.h"

namespace Corvane {

class EngineContext;

class AudioDriver;
class MixerThread;
class SynthesisThread;
class DynamicTrack;
class AudioBarrier;

// Runs one audio block at a time for the audio driver, whose callback thread (the audio
// owner thread) calls ProcessBlock: the block's sub-rate work through the engine, then the
// rendering, spread over three "Synthesis" threads and one "Mixer" thread that meet at
// five barriers, or all of it on the calling thread in single-threaded mode and for a
// block that has no voice vector to share out. It also holds the edit rings through which
// the engine-side threads reach the object model.
class alignas(64) AudioThreadManager
{
public:
    static constexpr int kNumSynthesisThreads = 3;
    static constexpr int kNumAudioThreads = kNumSynthesisThreads + 1; // and the mixer thread
    static constexpr int kNumWorkLists = kNumAudioThreads;            // synthesis 0, 1, 2, then the mixer
    static constexpr uint64_t kMaxCycleFigure = 0xFFFFFFFFu;

    // The five hand-overs of a threaded block, A to E in block order.
    enum BarrierId
    {
        kBarrierA_BlockStart,     // the owner hands the block to the audio threads parked between blocks
        kBarrierB_TracksPrepared, // the audio threads' tracks are prepared: rendering begins
        kBarrierC_Phase1Done,     // the synthesis threads' first phase is done
        kBarrierD_Phase2Done,     // their second phase is done
        kBarrierE_BlockEnd,       // the block is rendered: the owner takes it back
        kNumBarriers
    };

    AudioThreadManager(EngineContext* engineContext, bool threadedAudio = false);
    ~AudioThreadManager();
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
    // Records the calling thread as the audio owner thread.
    void SetAudioThread() { SetOwnerThread(std::this_thread::get_id()); }

    // Made once, by the engine context at the end of its construction; until then the
    // threads do not synchronise.
    void CreateBarriers();
    // Waiting at a barrier that was never made returns at once.
    void WaitAtBarrier(BarrierId barrier) noexcept;
    // Null until made.
    const AudioBarrier* GetBarrier(BarrierId barrier) const { return barriers[barrier].get(); }
    void StartThreads();
    void StopThreads();
    bool IsRunning() const { return running.load(std::memory_order_acquire); }
    bool IsThreaded() const { return threaded; }
    // True on the audio owner thread and on the synthesis and mixer threads while started.
    bool IsAudioThread() const;

    // One block of 64 stereo frames, interleaved. load is the previous block's share of
    // the block period (above 1.0: overrun); reserve is the driver's headroom figure.
    void ProcessBlock(float* output, const float* input, float load, float reserve) noexcept;

    // Drivers that feed the block entry; the context stops them before it tears down.
    void AttachDriver(AudioDriver* driver);
    void DetachDriver(AudioDriver* driver);
    bool HasDriver() const { return numDrivers.load(std::memory_order_acquire) > 0; }
    // Stops every attached driver and refuses later blocks; a block in flight finishes first.
    void CloseBlockEntry();
    bool IsBlockEntryOpen() const { return !entryClosed.load(std::memory_order_seq_cst); }
    // Whether any synthesis thread has a voice vector to render; read between blocks, on
    // the audio owner thread.
    bool HasVoiceVectors() const noexcept;

    LoadBalancer& GetLoadBalancer() { return loadBalancer; }
    SynthesisThread& GetSynthesisThread(int index) { return *synthesisThreads[index]; }
    MixerThread& GetMixerThread() { return *mixerThread; }
    std::vector<DynamicTrack*>& GetWorkList(int index) { return workLists[index]; }
    // The mixer phase of a block: on the mixer thread, or on the owner thread when single-threaded.
    void RunMixerPhase() noexcept;
    uint64_t GetOwnerCycles() const { return ownerCycles; }
    EngineContext* GetContext() const { return context; }

private:
    void Drain(EditTransactionFifo& fifo);
    void StartMeasuring() noexcept;
    void PauseMeasuring() noexcept;
    void ResumeMeasuring() noexcept;
    void RunSingleThreaded() noexcept;
    EngineContext* context;
    const bool threaded;
    std::unique_ptr<AudioBarrier> barriers[kNumBarriers];
    // How long the owner spins for the block's end before it sleeps (set with the barriers).
    std::chrono::nanoseconds ownersBlockEndSpin{0};
    LoadBalancer loadBalancer;
    std::unique_ptr<SynthesisThread> synthesisThreads[kNumSynthesisThreads];
    std::unique_ptr<MixerThread> mixerThread;
    std::atomic<std::thread::id> ownerThread{std::thread::id()};
    std::vector<DynamicTrack*> workLists[kNumWorkLists];
    std::atomic<bool> running{false};
    std::mutex threadControlMutex; // serialises StartThreads and StopThreads
    uint64_t ownerCycles = 0;
    uint64_t previousOwnerCycles = 0;
    uint64_t measureStart = 0;
    bool measuring = true;

    std::atomic<bool> entryClosed{false};
    std::atomic<int> blocksInFlight{0};
    std::mutex driverMutex;
    std::vector<AudioDriver*> drivers;
    std::atomic<int> numDrivers{0};

    EditTransactionFifo mainFifo{"AudioThreadManager EditTransactionFifo"};
    std::vector<std::unique_ptr<EditTransactionFifo>> threadFifos;
    EditTransactionFifo fallbackFifo{"EditTransaction fallbackFifo"};
    std::mutex fallbackMutex;
    std::mutex registrationMutex;
    std::mutex drainMutex; // rings have one consumer at a time
    // The thread's current ring, tagged with the manager that owns it: a thread that
    // registered with a context that has gone, or with another one, must not use it.
    // Serials are never given twice, so a new manager at a freed address matches nothing.
    struct CurrentRing
    {
        uint64_t manager; // 0 until the thread registers (thread-local, so zeroed)
        EditTransactionFifo* fifo;
    };
    const uint64_t serial;
    static inline std::atomic<uint64_t> nextSerial{1};
    static inline thread_local CurrentRing currentThreadRing;
};

} // namespace Corvane
