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
// A waiter spins for about twice the recent waits that ended in a spin, within the
// barrier's spin limit: where the parties come late (asleep, or preempted on a busy
// machine) the spin soon shrinks to a token one and the waiters sleep. A barrier made
// without a spin parks its waiters at once: threads that idle there between blocks burn no
// core.
class AudioBarrier
{
public:
    // The shortest spin once a barrier spins at all: a party that is running arrives within it.
    static constexpr std::chrono::nanoseconds kMinimumSpin{2000};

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
    // The spin a waiter would start with now.
    std::chrono::nanoseconds GetSpin() const noexcept;

private:
    // The time the spin took until the release, or a negative time when it ran out.
    std::chrono::nanoseconds SpinUntilReleased(uint32_t waitedGeneration, std::chrono::nanoseconds spin) const noexcept;
    void Sleep(uint32_t waitedGeneration) noexcept;
    void LearnWait(std::chrono::nanoseconds spun, bool released) noexcept;

    const uint32_t parties;
    const std::chrono::nanoseconds spinLimit;
    std::atomic<uint32_t> arrived{0};
    // The recent waits that ended in a spin, smoothed; written by every waiter, and a lost
    // update only delays the learning.
    std::atomic<int64_t> typicalWaitNs;
    // The futex word: the last party of a generation advances it.
    alignas(64) std::atomic<uint32_t> generation{0};
    std::atomic<uint32_t> sleepers{0};
};

} // namespace Corvane
