/*
 * Acts as the audio driver of an engine, rendering blocks on the calling thread only when asked.
 * Start attaches it and makes the engine run, RenderBlock pushes one block through the
 * AudioThreadManager, and StopDriver undoes the attachment. Between wraps an edit in a stop and a
 * restart, so blocks and edits never overlap on the calling thread.
 */
#include "OfflineBlockStepper.h"

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "AudioThreadManager.h"
#include "ContextWriteLock.h"
#include "EngineContext.h"

namespace Corvane::Testing {

OfflineBlockStepper::OfflineBlockStepper(EngineContext& engineContext) : OfflineBlockStepper(engineContext, Options())
{
}

OfflineBlockStepper::OfflineBlockStepper(EngineContext& engineContext, Options stepperOptions)
    : context(engineContext), options(stepperOptions)
{
}

OfflineBlockStepper::~OfflineBlockStepper()
{
    StopDriver();
}

void OfflineBlockStepper::Start()
{
    // A repeated call changes nothing, so the driver is attached once per run.
    if (started)
        return;
    if (context.GetEngine() == nullptr || !context.IsReady())
        throw std::logic_error("OfflineBlockStepper: the context has no running engine");
    AudioThreadManager& manager = context.GetAudioThreadManager();
    manager.AttachDriver(this);
    manager.SetAudioThread();
    if (manager.IsThreaded())
        manager.StartThreads();
    started = true;
    context.SetSynthRunning();
}

void OfflineBlockStepper::StopDriver()
{
    if (!started)
        return;
    AudioThreadManager& manager = context.GetAudioThreadManager();
    manager.StopThreads();
    // A default id names no thread, so the manager keeps no owner once the driver is gone.
    manager.SetOwnerThread(std::thread::id());
    manager.DetachDriver(this);
    started = false;
}

// Leaves the driver running even if it was stopped before the call. If work throws, the lock is
// released but the driver stays stopped.
void OfflineBlockStepper::Between(const std::function<void()>& work)
{
    StopDriver();
    {
        ContextWriteLock lock(&context);
        work();
    }
    Start();
}

// Tests the condition before each block, so one that already holds renders nothing. Every block
// goes to the same output, leaving only the last. Returns false once ten seconds pass with the
// condition unmet.
bool OfflineBlockStepper::RenderUntil(const std::function<bool()>& condition, float* output)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        RenderBlock(output);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void OfflineBlockStepper::RenderBlock(float* output)
{
    if (!started)
        throw std::logic_error("OfflineBlockStepper: blocks render only between Start and StopDriver");
    context.GetAudioThreadManager().ProcessBlock(output, input.data(), options.load, options.reserve);
    ++numBlocks;
}

void OfflineBlockStepper::Render(std::vector<Block>& blocks)
{
    for (Block& block : blocks)
        RenderBlock(block.data());
}

std::vector<OfflineBlockStepper::Block> OfflineBlockStepper::Render(int count)
{
    // A negative count gives an empty result instead of wrapping to a huge size.
    std::vector<Block> blocks(size_t(count > 0 ? count : 0));
    Render(blocks);
    return blocks;
}

bool BlocksAreByteEqual(const std::vector<OfflineBlockStepper::Block>& a,
                        const std::vector<OfflineBlockStepper::Block>& b)
{
    // Compares bits, not values: 0.0 and -0.0 differ. Empty vectors skip memcmp, as their data may
    // be null.
    return a.size() == b.size()
           && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(OfflineBlockStepper::Block)) == 0);
}

} // namespace Corvane::Testing
