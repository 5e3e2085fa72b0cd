#include "SampleFramesLoader.h"

#include "Sample.h"
#include "Thread.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

namespace Corvane::Common
{
namespace
{
bool HasFrames(const Sample& sample)
{
    const juce::ScopedLock lock(sample.GetAudioLock());
    const SampleAudioData* audio = sample.GetAudioData();
    return audio != nullptr && audio->HasFrames();
}

// The 16-bit frames the whole file takes once loaded.
uint64_t GetLoadedBytes(const Sample& sample)
{
    const juce::ScopedLock lock(sample.GetAudioLock());
    const SampleAudioData* audio = sample.GetAudioData();
    if (audio == nullptr)
        return 0;
    return static_cast<uint64_t>(std::max(0, audio->numFrames)) * static_cast<uint64_t>(audio->numChannels)
           * static_cast<uint64_t>(audio->bytesPerSample);
}
} // namespace

uint64_t SampleFramesLoader::GetBytesToLoad(const Sample& sample)
{
    return HasFrames(sample) ? 0 : GetLoadedBytes(sample);
}

int SampleFramesLoader::GetProcessorThreadCount()
{
    return std::clamp(Thread::GetNumUsableProcessors() - 1, 1, kMaxThreads);
}

SampleFramesLoader::SampleFramesLoader(std::vector<Sample*> samples, int mostThreads, uint64_t budgetBytes,
                                       LoadProgress onLoadedToCall)
    : budget(budgetBytes), maxThreads(std::clamp(mostThreads, 0, static_cast<int>(samples.size()))),
      processorThreads(GetProcessorThreadCount()), onLoaded(std::move(onLoadedToCall)),
      owner(std::this_thread::get_id())
{
    entries.reserve(samples.size());
    for (Sample* sample : samples)
        entries.push_back({sample, GetLoadedBytes(*sample)});
    threads.reserve(static_cast<size_t>(maxThreads));
    // The first load starts at once; others join as the writing waits for them.
    if (maxThreads > 0)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        StartThread();
    }
}

SampleFramesLoader::~SampleFramesLoader()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    loadable.notify_all();
    // No thread starts once stopping is set.
    for (std::thread& thread : threads)
        thread.join();
    for (Entry& entry : entries)
        if (entry.state == State::kDone)
            FreeIfLoadedHere(entry);
}

bool SampleFramesLoader::StartThread()
{
    try
    {
        threads.emplace_back([this] { Run(); });
        return true;
    }
    catch (const std::system_error&)
    {
        // Fewer threads, or none: the compiler's thread loads what no other takes.
        return false;
    }
}

int SampleFramesLoader::GetThreadCount()
{
    const std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(threads.size());
}

bool SampleFramesLoader::MayStartNext() const
{
    if (nextToLoad >= entries.size())
        return false;
    return nextToLoad == firstUnreleased || bytesHeld + entries[nextToLoad].bytes <= budget;
}

void SampleFramesLoader::AddThreadIfItCouldLoad()
{
    if (!stopping && MayStartNext() && static_cast<int>(threads.size()) < std::min(maxThreads, processorThreads))
        StartThread();
}

void SampleFramesLoader::Run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;)
    {
        loadable.wait(lock, [this] { return stopping || MayStartNext(); });
        if (stopping)
            return;
        ++threadsLoading;
        Load(TakeNext(), lock);
        --threadsLoading;
    }
}

size_t SampleFramesLoader::TakeNext()
{
    Entry& entry = entries[nextToLoad];
    entry.state = State::kLoading;
    bytesHeld += entry.bytes;
    return nextToLoad++;
}

void SampleFramesLoader::Load(size_t index, std::unique_lock<std::mutex>& lock)
{
    Entry& entry = entries[index];
    lock.unlock();
    const bool hadFrames = HasFrames(*entry.sample);
    bool loaded = false;
    try
    {
        loaded = entry.sample->LoadFramesForCompile([this](int64_t bytes) { AddLoaded(bytes); });
    }
    catch (const std::bad_alloc&)
    {
        // Counted as a failed load: the compiler's own load of the sample meets it again.
    }

    lock.lock();
    entry.loadedHere = loaded && !hadFrames;
    entry.state = State::kDone;
    loadedOrRead.notify_all();
}

void SampleFramesLoader::AddLoaded(int64_t bytes)
{
    if (!onLoaded || bytes <= 0)
        return;
    unreported += static_cast<uint64_t>(bytes);
    if (std::this_thread::get_id() == owner)
        ReportLoaded();
    else if (ownerWaiting)
    {
        // Under the lock, or the owner could miss it between its test and its wait.
        const std::lock_guard<std::mutex> lock(mutex);
        loadedOrRead.notify_all();
    }
}

void SampleFramesLoader::ReportLoaded()
{
    const uint64_t bytes = unreported.exchange(0);
    if (bytes > 0)
        onLoaded(bytes);
}

void SampleFramesLoader::WaitUntilLoaded(size_t index)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (entries[index].state < State::kDone)
    {
        // Samples are taken in order, so one that no thread has started is the next to
        // load: rather than wait for a thread, the caller loads it.
        const bool loadHere = entries[index].state == State::kWaiting && index == nextToLoad;
        if (loadHere)
            TakeNext();
        // The writing waits on the loads: another thread joins them if it can start one.
        AddThreadIfItCouldLoad();
        if (loadHere)
            Load(index, lock);
    }
    for (;;)
    {
        if (unreported > 0)
        {
            lock.unlock();
            ReportLoaded();
            lock.lock();
            continue;
        }
        if (entries[index].state >= State::kDone)
            return;
        // Another thread has the sample and every thread is busy: rather than idle, this one
        // loads the next, so that the writing's processor loads too when the threads cannot
        // keep up. The writing then waits for that load even when its own sample is in
        // before: by one load at most. A thread that is free takes the next sooner.
        if (MayStartNext() && threadsLoading == static_cast<int>(threads.size()))
        {
            Load(TakeNext(), lock);
            continue;
        }
        ownerWaiting = true;
        loadedOrRead.wait(lock, [this, index] { return entries[index].state >= State::kDone || unreported > 0; });
        ownerWaiting = false;
    }
}

void SampleFramesLoader::Release(size_t index)
{
    Entry& entry = entries[index];
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (entry.state != State::kDone)
            return;
        entry.state = State::kReleased;
    }
    FreeIfLoadedHere(entry);
    {
        const std::lock_guard<std::mutex> lock(mutex);
        bytesHeld -= entry.bytes;
        firstUnreleased = std::max(firstUnreleased, index + 1);
    }
    loadable.notify_all();
}

void SampleFramesLoader::FreeIfLoadedHere(Entry& entry)
{
    if (entry.loadedHere)
        entry.sample->FreeFrames();
    entry.loadedHere = false;
}
} // namespace Corvane::Common
