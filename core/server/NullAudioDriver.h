#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "AudioDriver.h"
#include "SynthLimits.h"
#include "Thread.h"

namespace Corvane {

class EngineContext;

// An audio driver without hardware: its thread is the audio owner thread and calls the
// block entry every 64 frames at 48 kHz, on a steady clock, and drops what it renders.
// It starts the audio threads before the first block, reports the synth running after
// it, and stops the audio threads after its last block. While no voice sounds it wakes
// once every sixteen blocks, and at once when something arrives for the engine (a call,
// a MIDI message): it brings the engine up to date, answers a call at once and hands a
// message to the next callback's buffer, as while voices sound.
class NullAudioDriver : public AudioDriver, private Thread
{
public:
    using Clock = std::chrono::steady_clock;
    using ClockFunction = Clock::time_point (*)();

    static constexpr int kSampleRate = 48000;
    static constexpr int kFramesPerBlock = SynthLimits::kFramesPerBlock;
    static constexpr int kChannels = 2;
    static constexpr int64_t kBlockNanoseconds = int64_t(kFramesPerBlock) * 1000000000 / kSampleRate;
    static constexpr int kPriority = 9;
    // Nothing buffers ahead of a null device, so every block has the same ample headroom.
    static constexpr float kReserve = 8.0f;
    // At rest (no voice vector to render) a wake renders the buffers of blocks due since the
    // last one, up to this many blocks (or one buffer when it is larger): 21.3 ms of them,
    // the time the engine call queue gives a drain.
    static constexpr int kBlocksPerWakeAtRest = 16;

    // Until when the thread sleeps after a wake, and whether an arrival ends the sleep.
    struct Sleep
    {
        Clock::time_point until;
        bool endsOnArrival = false;
    };

    // The clock is the steady clock's now unless a test runs the wakes on its own.
    explicit NullAudioDriver(EngineContext* engineContext, ClockFunction clock = &Clock::now);
    ~NullAudioDriver() override;

    // False when the context has no running engine.
    bool Start();
    // Returns after the last block, with the audio threads stopped. Safe to call twice,
    // and after the context has stopped the driver itself.
    void StopDriver() override;

    bool IsStarted();
    uint64_t GetNumBlocks() const { return numBlocks.load(); }
    // Blocks called in the time of one: 1, at the sample rate, unless a test that drives
    // the engine's time asks for more. A block's load stays measured against its own period.
    void SetSpeed(int blocksPerPeriod) { speed.store(blocksPerPeriod < 1 ? 1 : blocksPerPeriod); }
    // Blocks rendered back to back at each wake, as a device with a buffer of that many
    // blocks calls back: 1 by default; more wake the thread less often for the same blocks.
    // At rest a wake renders several such buffers, always whole ones.
    void SetBlocksPerWake(int blocks) { blocksPerWake.store(blocks < 1 ? 1 : blocks); }

    // One wake of the driver's thread: renders what has come due at the clock's now. The
    // driver's thread calls it in a loop; a test that has taken the audio owner thread
    // calls it without starting the driver, on a clock of its own. Audio owner thread.
    Sleep Wake();

private:
    void run() override;
    bool HasQueuedCalls() const noexcept;
    bool HasQueuedMidi() const noexcept;

    std::mutex mutex; // guards context against a stop from the context's teardown
    EngineContext* context;
    ClockFunction clock;
    bool started = false;
    std::atomic<uint64_t> numBlocks{0};
    std::atomic<int> speed{1};
    std::atomic<int> blocksPerWake{1};
    // The audio owner thread's: when the next block's time begins, and the last block's load.
    bool begun = false;
    Clock::time_point due;
    float load = 0.0f;
    bool reported = false;
    // At rest: the thread sleeps until the next callback's time for the MIDI that waits.
    bool midiWaitsForBuffer = false;
};

} // namespace Corvane
