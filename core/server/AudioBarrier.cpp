#include "AudioBarrier.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Corvane {

namespace {

using std::chrono::nanoseconds;

// The futex word must be a plain 32-bit integer in memory, which the atomic is.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

// The clock is read once per this many pauses, so that a spin costs a few reads of it.
constexpr int kPausesPerClockRead = 32;

void PauseProcessor() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#endif
}

// Sleeps while the word holds expected; returns at once when it does not, and may return
// spuriously.
void FutexWait(std::atomic<uint32_t>& word, uint32_t expected) noexcept
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void FutexWakeAll(std::atomic<uint32_t>& word) noexcept
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// A waiter that spins longer than a hand-over usually takes lets another thread of its
// processor run: the scheduler may have placed a party that it waits for on the same
// processor, which its spin would otherwise keep from its work for a whole time slice.
// Without another thread there the call returns at once.
constexpr nanoseconds kSpinWithoutYield{5000};

// Part of the barrier's wait, as the futex calls are.
void YieldProcessor() noexcept
{
    syscall(SYS_sched_yield);
}

} // namespace

AudioBarrier::AudioBarrier(int numParties, std::chrono::microseconds limit,
                           std::chrono::microseconds rousedLimit) noexcept
    : parties(uint32_t(std::max(numParties, 1))),
      spinLimit(std::max(nanoseconds(limit), nanoseconds(0))),
      rousedSpinLimit(std::max(nanoseconds(rousedLimit), nanoseconds(0)))
{
}

void AudioBarrier::Wait(nanoseconds ownSpin) noexcept
{
    // Read before arriving: the generation cannot advance until this party has arrived.
    const uint32_t waited = generation.load(std::memory_order_acquire);
    if (arrived.fetch_add(1, std::memory_order_acq_rel) + 1 == parties) {
        // The next generation's parties arrive only after they have seen this one advance.
        arrived.store(0, std::memory_order_relaxed);
        generation.store(waited + 1, std::memory_order_seq_cst);
        // Either a sleeper counted itself before this read, or it sees the new generation
        // before it sleeps (both sides are sequentially consistent).
        if (sleepers.load(std::memory_order_seq_cst) != 0)
            FutexWakeAll(generation);
        return;
    }
    const bool roused = IsRoused(waited);
    const nanoseconds spin = roused ? rousedSpinLimit : ownSpin;
    if (spin.count() > 0 && SpinUntilReleased(waited, spin))
        return;
    Sleep(waited, roused);
}

void AudioBarrier::Rouse() noexcept
{
    roused.store(generation.load(std::memory_order_seq_cst) + 1, std::memory_order_seq_cst);
    // A sleeper that counted itself after this read sees the rouse before it sleeps; one
    // that is just going to sleep may miss it, and then wakes at the release as before.
    if (sleepers.load(std::memory_order_seq_cst) != 0)
        FutexWakeAll(generation);
}

bool AudioBarrier::SpinUntilReleased(uint32_t waited, nanoseconds spin) const noexcept
{
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + spin;
    const auto yieldFrom = start + kSpinWithoutYield;
    for (;;) {
        for (int i = 0; i < kPausesPerClockRead; ++i) {
            if (generation.load(std::memory_order_acquire) != waited)
                return true;
            PauseProcessor();
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        if (now >= yieldFrom)
            YieldProcessor();
    }
}

void AudioBarrier::Sleep(uint32_t waited, bool spunForTheRouse) noexcept
{
    sleeps.fetch_add(1, std::memory_order_relaxed);
    sleepers.fetch_add(1, std::memory_order_seq_cst);
    while (generation.load(std::memory_order_seq_cst) == waited) {
        if (!spunForTheRouse && rousedSpinLimit.count() > 0 && IsRoused(waited)) {
            // Awake until the release comes, or asleep again after the roused spin.
            spunForTheRouse = true;
            sleepers.fetch_sub(1, std::memory_order_seq_cst);
            if (SpinUntilReleased(waited, rousedSpinLimit))
                return;
            sleepers.fetch_add(1, std::memory_order_seq_cst);
            continue;
        }
        FutexWait(generation, waited);
    }
    sleepers.fetch_sub(1, std::memory_order_relaxed);
}

} // namespace Corvane
