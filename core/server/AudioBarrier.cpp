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

} // namespace

AudioBarrier::AudioBarrier(int numParties, std::chrono::microseconds limit) noexcept
    : parties(uint32_t(std::max(numParties, 1))),
      spinLimit(std::max(nanoseconds(limit), nanoseconds(0))),
      // A new barrier starts out spinning to its limit.
      typicalWaitNs(spinLimit.count() / 2)
{
}

nanoseconds AudioBarrier::GetSpin() const noexcept
{
    if (spinLimit.count() == 0)
        return nanoseconds(0);
    const nanoseconds typical(typicalWaitNs.load(std::memory_order_relaxed));
    return std::clamp(2 * typical + kMinimumSpin, kMinimumSpin, std::max(spinLimit, kMinimumSpin));
}

void AudioBarrier::Wait() noexcept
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
    const nanoseconds spin = GetSpin();
    if (spin.count() > 0) {
        const nanoseconds spun = SpinUntilReleased(waited, spin);
        LearnWait(spun, spun.count() >= 0);
        if (spun.count() >= 0)
            return;
    }
    Sleep(waited);
}

nanoseconds AudioBarrier::SpinUntilReleased(uint32_t waited, nanoseconds spin) const noexcept
{
    const auto start = std::chrono::steady_clock::now();
    auto now = start;
    do {
        for (int i = 0; i < kPausesPerClockRead; ++i) {
            if (generation.load(std::memory_order_acquire) != waited)
                return now - start;
            PauseProcessor();
        }
        now = std::chrono::steady_clock::now();
    } while (now - start < spin);
    return nanoseconds(-1);
}

void AudioBarrier::LearnWait(nanoseconds spun, bool released) noexcept
{
    // A wait that ended in the spin pulls the typical wait toward it by an eighth; one that
    // ran out shrinks it by a quarter, so that waits that are mostly long stop the spinning.
    const int64_t typical = typicalWaitNs.load(std::memory_order_relaxed);
    typicalWaitNs.store(released ? typical + (spun.count() - typical) / 8 : typical - typical / 4,
                        std::memory_order_relaxed);
}

void AudioBarrier::Sleep(uint32_t waited) noexcept
{
    sleepers.fetch_add(1, std::memory_order_seq_cst);
    while (generation.load(std::memory_order_seq_cst) == waited)
        FutexWait(generation, waited);
    sleepers.fetch_sub(1, std::memory_order_relaxed);
}

} // namespace Corvane
