#pragma once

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
// next sample to write always loads, however large). Decoding and dithering are most of a
// compile's work; the writing stays on the compiler's thread, in order.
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
    using LoadProgress = std::function<void(uint64_t bytes)>;

    // numThreads 0: the compiler's thread loads every sample itself, as it waits for it.
    SampleFramesLoader(std::vector<Sample*> samples, int numThreads, uint64_t budgetBytes = kDefaultBudgetBytes,
                       LoadProgress onLoaded = {});
    // Lets the loads under way finish, starts no other and frees what was not released.
    ~SampleFramesLoader();

    SampleFramesLoader(const SampleFramesLoader&) = delete;
    SampleFramesLoader& operator=(const SampleFramesLoader&) = delete;

    // Blocks until the load of samples[index] has ended, well or not (loading it on the
    // caller's thread when no other has started it). Samples are taken in their order,
    // each once.
    void WaitUntilLoaded(size_t index);
    // The compiler is done with samples[index]: its frames go if this loader read them.
    void Release(size_t index);
    // Tells onLoaded what the threads have read since it last heard.
    void ReportLoaded();

    // The threads a compile loads on.
    static int GetDefaultThreadCount();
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
    // Loads entries[nextToLoad]; called with the lock held, which it lets go meanwhile.
    void LoadNext(std::unique_lock<std::mutex>& lock);
    bool MayStartNext() const;
    void FreeIfLoadedHere(Entry& entry);
    // Any thread, without the lock: a block of frames has been read.
    void AddLoaded(int64_t bytes);

    std::vector<Entry> entries;
    const uint64_t budget;
    std::mutex mutex;
    std::condition_variable changed;
    size_t nextToLoad = 0;
    size_t firstUnreleased = 0;
    uint64_t bytesHeld = 0;
    bool stopping = false;
    const LoadProgress onLoaded;
    const std::thread::id owner;
    // Read, not yet told to onLoaded.
    uint64_t unreported = 0;
    std::vector<std::thread> threads;
};
} // namespace Corvane::Common
