#include "NullAudioDriver.h"

#include <algorithm>
#include <thread>

#include "AudioThreadManager.h"
#include "Engine.h"
#include "EngineCallQueue.h"
#include "EngineContext.h"
#include "SubrateEventProcessor.h"

namespace Corvane {

NullAudioDriver::NullAudioDriver(EngineContext* engineContext, ClockFunction clockFunction)
    : Thread("Null Audio"), context(engineContext), clock(clockFunction)
{
}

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

bool NullAudioDriver::HasQueuedCalls() const noexcept
{
    return !context->GetEngineCallQueue().IsEmpty();
}

bool NullAudioDriver::HasQueuedMidi() const noexcept
{
    const Engine* engine = context->GetEngine();
    const SubrateEventProcessor* midi = engine != nullptr ? engine->GetSubrateEventProcessor() : nullptr;
    return midi != nullptr && midi->HasQueuedMidi();
}

NullAudioDriver::Sleep NullAudioDriver::Wake()
{
    AudioThreadManager& manager = context->GetAudioThreadManager();
    const Engine* engine = context->GetEngine();
    SubrateEventProcessor* arrivals = engine != nullptr ? engine->GetSubrateEventProcessor() : nullptr;
    const auto period = std::chrono::nanoseconds(kBlockNanoseconds);
    const int buffer = blocksPerWake.load();
    const auto bufferTime = period * buffer / speed.load();
    const int buffersAtRest = std::max(1, kBlocksPerWakeAtRest / buffer);
    auto end = clock();
    if (!begun) {
        due = end;
        begun = true;
    }
    // At rest the wake-ups, not the blocks, are most of what the driver costs, and the device
    // plays nothing: the buffers whose time has come run together, a rest wake's worth at
    // most. All but the last stand for time gone by, so a call that came meanwhile waits for
    // the last of them and finds the engine as of now. MIDI keeps a device's time, as while
    // voices sound: a message that has just come goes to the buffer of the next callback,
    // one that waited for that callback goes to its buffer. With no buffer due, one comes
    // early for a call, unless the engine is a buffer ahead already.
    const bool atRest = !manager.HasVoiceVectors();
    const bool midiBufferDue = midiWaitsForBuffer;
    midiWaitsForBuffer = false;
    int buffers = 1;
    bool catchingUp = false;
    if (atRest) {
        buffers = end < due ? 0 : int(std::min<int64_t>((end - due) / bufferTime + 1, buffersAtRest));
        catchingUp = buffers > 0;
        if (buffers == 0 && HasQueuedCalls() && due - end <= bufferTime)
            buffers = 1;
    }
    const int blocks = buffers * buffer;
    alignas(64) float output[kFramesPerBlock * kChannels];
    alignas(64) float input[kFramesPerBlock * kChannels] = {};
    for (int i = 0; i < blocks; ++i) {
        if (arrivals != nullptr)
            arrivals->HoldArrivals(catchingUp && i + 1 < blocks,
                                   catchingUp && !(midiBufferDue && i >= blocks - buffer));
        const auto begin = end;
        manager.ProcessBlock(output, input, load, kReserve);
        end = clock();
        load =
            float(std::chrono::duration<double>(end - begin).count() / std::chrono::duration<double>(period).count());
        numBlocks.fetch_add(1);
    }
    if (arrivals != nullptr)
        arrivals->HoldArrivals(false, false);
    if (!reported && buffers > 0) {
        context->SetSynthRunning();
        reported = true;
    }
    due += bufferTime * buffers;
    // A late thread catches up by one wake at a time, never by a burst.
    if (due < end - bufferTime * (atRest ? buffersAtRest : 1))
        due = end;
    // A voice that started in these blocks sounds from the next buffer on, in time.
    if (manager.HasVoiceVectors())
        return {due, false};
    // A call that still waits (the engine was a buffer ahead) is taken a buffer early.
    if (HasQueuedCalls())
        return {due - bufferTime, false};
    if (HasQueuedMidi()) {
        midiWaitsForBuffer = true;
        return {due, false};
    }
    return {due + bufferTime * (buffersAtRest - 1), true};
}

void NullAudioDriver::run()
{
    AudioThreadManager& manager = context->GetAudioThreadManager();
    Doorbell& doorbell = context->GetEngineCallQueue().GetDoorbell();
    manager.SetAudioThread();
    manager.StartThreads();
    while (!ShouldStop()) {
        const Sleep sleep = Wake();
        if (sleep.endsOnArrival)
            doorbell.Wait(sleep.until);
        else
            std::this_thread::sleep_until(sleep.until);
    }
    manager.StopThreads();
    manager.SetOwnerThread(std::thread::id());
}

} // namespace Corvane
