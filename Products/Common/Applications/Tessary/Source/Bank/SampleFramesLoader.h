#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Corvane::Common
{
class Sample;

// Loads the frames of a bank's samples on threads of its own, in the order the compiler
// writes them and ahead of it, with no more than a budget of frames in memory at once (the
// next sample to write always loads, however large). Reading and converting the audio are
// most of a compile's work; the writing stays on the compiler's thread, in order.
//
// The threads are counted by what the writing and the loads wait on. One starts with the
// loader, and another joins each time the writer must wait for the loads while a thread
// could start the next one: loads that keep up with the writing stay on few threads, and
// loads held back by the budget (waiting on the writer) get none. A load reads a file and
// converts its frames, which keeps a processor busy: no more threads than the processors
// the process may use besides the writer's (at least one), since more would only take
// processor time from the writing. Where the loads are the slower side, the writer's
// processor would idle while it waits for them, so the waiting writer loads the next
// samples itself while every thread is in a load, within the budget, until the one it waits
// for is in.
//
// Frames this loader read are freed when the compiler releases their sample, or at the
// latest when the loader goes; frames a sample held before are left to it. A load that
// fails leaves the sample as it was, so that the compiler's own load reports it.
//
// The loads are most of a compile's time, so their progress is told as they go: onLoaded
// hears the 16-bit bytes of frames read since it last heard, always on the thread that made
// the loader (the compiler's, which alone calls the operations below): block by block while
// that thread waits for a sample or loads one itself, else when it asks with ReportLoaded.
class SampleFramesLoader
{
public:
    static constexpr uint64_t kDefaultBudgetBytes = 256u * 1024u * 1024u;
    static constexpr int kMaxThreads = 8;
    using LoadProgress = std::function<void(uint64_t bytes)>;

    // maxThreads 0: the compiler's thread loads every sample itself, as it waits for it.
    SampleFramesLoader(std::vector<Sample*> samples, int maxThreads = kMaxThreads,
                       uint64_t budgetBytes = kDefaultBudgetBytes, LoadProgress onLoaded = {});
    // Lets the loads under way finish, starts no other and frees what was not released.
    ~SampleFramesLoader();

    SampleFramesLoader(const SampleFramesLoader&) = delete;
    SampleFramesLoader& operator=(const SampleFramesLoader&) = delete;

    // Blocks until the load of samples[index] has ended, well or not, loading on the
    // caller's thread meanwhile: samples[index] when no other thread has started it, else
    // the next ones the budget allows while every thread is in a load. Samples are taken in
    // their order, each once.
    void WaitUntilLoaded(size_t index);
    // The compiler is done with samples[index]: its frames go if this loader read them.
    void Release(size_t index);
    // Tells onLoaded what the threads have read since it last heard.
    void ReportLoaded();

    // The threads started so far.
    int GetThreadCount();
    // The most threads the loads take: one per processor this process may use besides the
    // writer's, at least one, at most kMaxThreads.
    static int GetProcessorThreadCount();
    // The 16-bit bytes that loading the sample's frames reads: 0 when they are in memory.
    static uint64_t GetBytesToLoad(const Sample& sample);

private:
    enum class State
    {
        kWaiting,
        kLoading,
        kDone,
        kReleased
    };

    struct Entry
    {
        Sample* sample = nullptr;
        uint64_t bytes = 0;
        State state = State::kWaiting;
        bool loadedHere = false;
    };

    void Run();
    // The operations below are called with the lock held.
    // Starts a thread; false when none could start.
    bool StartThread();
    // When a thread could start a load now and the limit allows one more, starts it.
    void AddThreadIfItCouldLoad();
    bool MayStartNext() const;
    // Marks entries[nextToLoad] as loading and returns its index.
    size_t TakeNext();
    // Loads a taken entry, letting go of the lock meanwhile.
    void Load(size_t index, std::unique_lock<std::mutex>& lock);
    void FreeIfLoadedHere(Entry& entry);
    // Any thread, without the lock: a block of frames has been read.
    void AddLoaded(int64_t bytes);

    std::vector<Entry> entries;
    const uint64_t budget;
    const int maxThreads;
    const int processorThreads;
    std::mutex mutex;
    // The loader threads wait here for a sample they may start; the compiler's thread for
    // a load to end or for progress to tell.
    std::condition_variable loadable;
    std::condition_variable loadedOrRead;
    size_t nextToLoad = 0;
    // The threads in a load (the others wait for one they may start, or are starting).
    int threadsLoading = 0;
    size_t firstUnreleased = 0;
    uint64_t bytesHeld = 0;
    bool stopping = false;
    const LoadProgress onLoaded;
    const std::thread::id owner;
    // Read, not yet told to onLoaded; the threads add to it without the lock, and take the
    // lock to wake the compiler's thread only while it waits.
    std::atomic<uint64_t> unreported{0};
    std::atomic<bool> ownerWaiting{false};
    std::vector<std::thread> threads;
};
} // namespace Corvane::Common
