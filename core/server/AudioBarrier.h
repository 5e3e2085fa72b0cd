#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace Corvane {

// A reusable barrier for a fixed number of parties, made for the hand-overs of an audio
// block, where the parties usually meet within microseconds of each other: a waiter spins
// for a while before it sleeps, so that a hand-over seldom goes through the scheduler. The
// spin reads one atomic and pauses the processor, nothing else; the sleep is a futex wait on
// the generation, which the last party wakes only when someone sleeps.
//
// The barrier learns whether its waits end within the spin limit: while most of the recent
// ones have, a waiter spins to the limit; once most have run out (the parties come late:
// asleep, or preempted on a busy machine) it spins only briefly and sleeps, and every
// kProbeInterval-th wait still spins to the limit, to find out when they come in time once
// more. A barrier made without a spin parks its waiters at once: threads that idle there
// between blocks burn no core.
class AudioBarrier
{
public:
    // The spin of a barrier whose waits mostly run out: a party that is running arrives within it.
    static constexpr std::chrono::nanoseconds kBriefSpin{2000};
    static constexpr uint32_t kProbeInterval = 16;

    AudioBarrier(int parties, std::chrono::microseconds spinLimit) noexcept;
    AudioBarrier(const AudioBarrier&) = delete;
    AudioBarrier& operator=(const AudioBarrier&) = delete;

    int GetParties() const noexcept { return int(parties); }

    // Returns once all parties have arrived in this generation; the last to arrive releases
    // the others and goes on at once. What the parties did before their arrival happens
    // before what any of them does after it.
    void Wait() noexcept;

    // How many times all parties have met.
    uint32_t GetGeneration() const noexcept { return generation.load(std::memory_order_acquire); }
    // The waiters asleep now, having spun out (for tests that need a sleeping waiter).
    int GetSleepers() const noexcept { return int(sleepers.load(std::memory_order_seq_cst)); }
    // Whether the recent waits mostly ended within the spin limit.
    bool WaitsEndInTheSpin() const noexcept;

private:
    static constexpr int32_t kFullScore = 1024;

    bool SpinUntilReleased(uint32_t waitedGeneration, std::chrono::nanoseconds spin) const noexcept;
    void Sleep(uint32_t waitedGeneration) noexcept;

    const uint32_t parties;
    const std::chrono::nanoseconds spinLimit;
    std::atomic<uint32_t> arrived{0};
    // The share of recent full spins that ended in a release, of kFullScore, smoothed; and
    // the waits counted for the probes. Written by every waiter: a lost update only delays
    // the learning.
    std::atomic<int32_t> score{kFullScore};
    std::atomic<uint32_t> waits{0};
    // The futex word: the last party of a generation advances it.
    alignas(64) std::atomic<uint32_t> generation{0};
    std::atomic<uint32_t> sleepers{0};
};

} // namespace Corvane
