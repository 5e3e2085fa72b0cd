#include "NullAudioDriver.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "AudioThreadManager.h"
#include "Engine.h"
#include "EngineCallQueue.h"
#include "EngineContext.h"

namespace Corvane {

NullAudioDriver::NullAudioDriver(EngineContext* engineContext) : Thread("Null Audio"), context(engineContext) {}

NullAudioDriver::~NullAudioDriver()
{
    StopDriver();
}

bool NullAudioDriver::Start()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (started)
        return true;
    if (context == nullptr || context->GetEngine() == nullptr || !context->IsReady())
        return false;
    context->GetAudioThreadManager().AttachDriver(this);
    started = true;
    Thread::Start(kPriority, 0, -1);
    return true;
}

bool NullAudioDriver::IsStarted()
{
    std::lock_guard<std::mutex> lock(mutex);
    return started;
}

void NullAudioDriver::StopDriver()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!started)
        return;
    // The thread's own last act is to stop the audio threads: wait without limit, so
    // that no block can still be running when the caller tears down.
    Thread::Stop(-1);
    context->GetAudioThreadManager().DetachDriver(this);
    started = false;
}

void NullAudioDriver::run()
{
    AudioThreadManager& manager = context->GetAudioThreadManager();
    EngineCallQueue& calls = context->GetEngineCallQueue();
    manager.SetAudioThread();
    manager.StartThreads();

    alignas(64) float output[kFramesPerBlock * kChannels];
    alignas(64) float input[kFramesPerBlock * kChannels] = {};
    const auto period = std::chrono::nanoseconds(kBlockNanoseconds);
    // When the next block's time begins.
    auto due = std::chrono::steady_clock::now();
    float load = 0.0f;
    bool reported = false;
    while (!ShouldStop()) {
        const int buffer = blocksPerWake.load();
        const auto bufferTime = period * buffer / speed.load();
        const int buffersAtRest = std::max(1, kBlocksPerWakeAtRest / buffer);
        auto end = std::chrono::steady_clock::now();
        // At rest the wake-ups, not the blocks, are most of what the driver costs, and the
        // device plays nothing: the buffers whose time has come run together, a rest wake's
        // worth at most, and one comes early for a call that waits.
        const bool atRest = !manager.HasVoiceVectors();
        int buffers = 1;
        if (atRest) {
            buffers = end < due ? 0 : int(std::min<int64_t>((end - due) / bufferTime + 1, buffersAtRest));
            if (buffers == 0 && !calls.IsEmpty() && due - end <= bufferTime)
                buffers = 1;
        }
        for (int i = 0; i < buffers * buffer; ++i) {
            const auto begin = end;
            manager.ProcessBlock(output, input, load, kReserve);
            end = std::chrono::steady_clock::now();
            load = float(std::chrono::duration<double>(end - begin).count()
                         / std::chrono::duration<double>(period).count());
            numBlocks.fetch_add(1);
        }
        if (!reported && buffers > 0) {
            context->SetSynthRunning();
            reported = true;
        }
        due += bufferTime * buffers;
        // A late thread catches up by one wake at a time, never by a burst.
        if (due < end - bufferTime * (atRest ? buffersAtRest : 1))
            due = end;
        if (!atRest)
            std::this_thread::sleep_until(due);
        else if (calls.IsEmpty())
            calls.WaitForCall(due + bufferTime * (buffersAtRest - 1));
        else
            std::this_thread::sleep_until(due - bufferTime);
    }
    manager.StopThreads();
    manager.SetOwnerThread(std::thread::id());
}

} // namespace Corvane
