#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace Corvane {

// A reusable barrier for a fixed number of parties, made for the hand-overs of an audio
// block, where the parties usually meet within microseconds of each other: a waiter spins
// for a while before it sleeps, so that a hand-over seldom goes through the scheduler. The
// spin reads one atomic and pauses the processor; after a few microseconds it also yields
// the processor at every look, which returns at once unless another thread waits for it
// (a party the scheduler put on the same processor). The sleep is a futex wait on the
// generation, which the last party wakes only when someone sleeps.
//
// Every wait spins to its whole limit before it sleeps. A barrier that learnt from late
// arrivals to sleep early fell into a state it did not leave: a sleeping party is woken
// late, comes late to the next barrier, and there too the others learnt to sleep. A barrier
// made without a spin parks its waiters at once: threads that idle there between blocks
// burn no core. Such a barrier can be roused ahead of its release by the party that will
// release it, so that the sleepers' wake-up overlaps that party's own work before it comes.
class AudioBarrier
{
public:
    AudioBarrier(int parties, std::chrono::microseconds spinLimit,
                 std::chrono::microseconds rousedSpinLimit = std::chrono::microseconds(0)) noexcept;
    AudioBarrier(const AudioBarrier&) = delete;
    AudioBarrier& operator=(const AudioBarrier&) = delete;

    int GetParties() const noexcept { return int(parties); }

    // Returns once all parties have arrived in this generation; the last to arrive releases
    // the others and goes on at once. What the parties did before their arrival happens
    // before what any of them does after it.
    void Wait() noexcept { Wait(spinLimit); }
    // A wait with a spin limit of its own, for a party whose late start after the release
    // costs more than the others' (a roused generation spins to the roused limit).
    void Wait(std::chrono::nanoseconds spin) noexcept;
    // Wakes the waiters of the current generation before it is released: they, and the
    // parties that arrive in it from now on, spin up to the roused limit for the release
    // before they sleep again. Without waiters asleep it costs no system call.
    void Rouse() noexcept;

    // How many times all parties have met.
    uint32_t GetGeneration() const noexcept { return generation.load(std::memory_order_acquire); }
    // The waiters asleep now, having spun out (for tests that need a sleeping waiter).
    int GetSleepers() const noexcept { return int(sleepers.load(std::memory_order_seq_cst)); }
    // The waits that went to sleep since the barrier was made: each costs a wake-up through
    // the scheduler.
    uint32_t GetSleeps() const noexcept { return sleeps.load(std::memory_order_relaxed); }

private:
    bool SpinUntilReleased(uint32_t waitedGeneration, std::chrono::nanoseconds spin) const noexcept;
    // Asleep until the release; a rouse meanwhile has the sleeper spin once for it.
    void Sleep(uint32_t waitedGeneration, bool spunForTheRouse) noexcept;
    bool IsRoused(uint32_t waitedGeneration) const noexcept
    {
        return roused.load(std::memory_order_seq_cst) == waitedGeneration + 1;
    }

    const uint32_t parties;
    const std::chrono::nanoseconds spinLimit;
    const std::chrono::nanoseconds rousedSpinLimit;
    std::atomic<uint32_t> arrived{0};
    // The roused generation + 1; another value: none.
    std::atomic<uint32_t> roused{0};
    // The futex word: the last party of a generation advances it.
    alignas(64) std::atomic<uint32_t> generation{0};
    std::atomic<uint32_t> sleepers{0};
    std::atomic<uint32_t> sleeps{0};
};

} // namespace Corvane
