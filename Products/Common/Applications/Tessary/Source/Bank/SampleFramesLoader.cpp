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
constexpr int kMaxThreads = 8;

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

int SampleFramesLoader::GetDefaultThreadCount()
{
    // Half the processors this process may use (not the machine's): more loads at once
    // only slow the writing they wait for, and the application and the instrument's
    // connection keep some.
    return std::clamp(Thread::GetNumUsableProcessors() / 2, 1, kMaxThreads);
}

SampleFramesLoader::SampleFramesLoader(std::vector<Sample*> samples, int numThreads, uint64_t budgetBytes,
                                       LoadProgress onLoadedToCall)
    : budget(budgetBytes), onLoaded(std::move(onLoadedToCall)), owner(std::this_thread::get_id())
{
    entries.reserve(samples.size());
    for (Sample* sample : samples)
        entries.push_back({sample, GetLoadedBytes(*sample)});
    const int count = std::clamp(numThreads, 0, static_cast<int>(entries.size()));
    threads.reserve(static_cast<size_t>(count));
    try
    {
        for (int i = 0; i < count; ++i)
            threads.emplace_back([this] { Run(); });
    }
    catch (const std::system_error&)
    {
        // Fewer threads, or none: the compiler's thread loads what no other takes.
    }
}

SampleFramesLoader::~SampleFramesLoader()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    for (std::thread& thread : threads)
        thread.join();
    for (Entry& entry : entries)
        if (entry.state == State::kDone)
            FreeIfLoadedHere(entry);
}

bool SampleFramesLoader::MayStartNext() const
{
    if (nextToLoad >= entries.size())
        return false;
    return nextToLoad == firstUnreleased || bytesHeld + entries[nextToLoad].bytes <= budget;
}

void SampleFramesLoader::Run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;)
    {
        changed.wait(lock, [this] { return stopping || MayStartNext(); });
        if (stopping)
            return;
        LoadNext(lock);
    }
}

void SampleFramesLoader::LoadNext(std::unique_lock<std::mutex>& lock)
{
    Entry& entry = entries[nextToLoad++];
    entry.state = State::kLoading;
    bytesHeld += entry.bytes;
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
    changed.notify_all();
}

void SampleFramesLoader::AddLoaded(int64_t bytes)
{
    if (!onLoaded || bytes <= 0)
        return;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        unreported += static_cast<uint64_t>(bytes);
    }
    if (std::this_thread::get_id() == owner)
        ReportLoaded();
    else
        changed.notify_all();
}

void SampleFramesLoader::ReportLoaded()
{
    uint64_t bytes = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        bytes = std::exchange(unreported, 0);
    }
    if (bytes > 0)
        onLoaded(bytes);
}

void SampleFramesLoader::WaitUntilLoaded(size_t index)
{
    std::unique_lock<std::mutex> lock(mutex);
    // Samples are taken in order, so one that no thread has started is the next to load:
    // rather than wait for a thread, the caller loads it.
    if (entries[index].state == State::kWaiting && index == nextToLoad)
        LoadNext(lock);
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
        changed.wait(lock, [this, index] { return entries[index].state >= State::kDone || unreported > 0; });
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
    changed.notify_all();
}

void SampleFramesLoader::FreeIfLoadedHere(Entry& entry)
{
    if (entry.loadedHere)
        entry.sample->FreeFrames();
    entry.loadedHere = false;
}
} // namespace Corvane::Common
