#include "NullAudioDriver.h"

#include <chrono>
#include <thread>

#include "AudioThreadManager.h"
#include "Engine.h"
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
    manager.SetAudioThread();
    manager.StartThreads();

    alignas(64) float output[kFramesPerBlock * kChannels];
    alignas(64) float input[kFramesPerBlock * kChannels] = {};
    const auto period = std::chrono::nanoseconds(kBlockNanoseconds);
    auto due = std::chrono::steady_clock::now();
    float load = 0.0f;
    bool reported = false;
    while (!ShouldStop()) {
        const int blocks = blocksPerWake.load();
        auto end = std::chrono::steady_clock::now();
        for (int i = 0; i < blocks; ++i) {
            const auto begin = end;
            manager.ProcessBlock(output, input, load, kReserve);
            end = std::chrono::steady_clock::now();
            load = float(std::chrono::duration<double>(end - begin).count()
                         / std::chrono::duration<double>(period).count());
            numBlocks.fetch_add(1);
        }
        if (!reported) {
            context->SetSynthRunning();
            reported = true;
        }
        const auto paced = period * blocks / speed.load();
        due += paced;
        // A late thread catches up by one wake at a time, never by a burst.
        if (due < end - paced)
            due = end;
        std::this_thread::sleep_until(due);
    }
    manager.StopThreads();
    manager.SetOwnerThread(std::thread::id());
}

} // namespace Corvane
