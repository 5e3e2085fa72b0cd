/*
 * Creates the one processor record on first use and derives its cycle figures from a clock in MHz.
 * Once the instance is published the lookup takes no lock; deleting it clears the pointer, so a
 * later request makes a new one with zero figures.
 */
#include "CpuInfo.h"

#include <atomic>
#include <chrono>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace Corvane {

namespace {
std::atomic<CpuInfo*> g_instance{nullptr};
std::recursive_mutex g_creationMutex; // recursive: a request made during creation gets null
bool g_creating = false;
} // namespace

CpuInfo* CpuInfo::GetInstance()
{
    if (CpuInfo* existing = g_instance.load(std::memory_order_acquire))
        return existing;
    std::lock_guard<std::recursive_mutex> lock(g_creationMutex);
    if (CpuInfo* existing = g_instance.load(std::memory_order_acquire))
        return existing;
    if (g_creating)
        return nullptr;
    g_creating = true;
    CpuInfo* created = new CpuInfo();
    g_creating = false;
    g_instance.store(created, std::memory_order_release);
    return created;
}

CpuInfo::~CpuInfo()
{
    CpuInfo* self = this;
    g_instance.compare_exchange_strong(self, nullptr);
}

void CpuInfo::Initialise(int mhz, int processorClass)
{
    initialised = true;
    cpuClass = processorClass;
    clockMHz = double(mhz);
    // At 2000 MHz a cycle takes 5e-10 s and a block 2000 * 1333.33 = 2666666 cycles, the fraction
    // cut off. A clock of 0 makes both figures 0 instead of dividing by it.
    secondsPerCycle = mhz != 0 ? 1e-6 / clockMHz : 0.0;
    cyclesPerBlock = int64_t(clockMHz * kBlockMicroseconds);
}

void CpuInfo::SetCycleCounter(CycleCounter counter)
{
    cycleCounter.store(counter != nullptr ? counter : &ReadProcessorCycleCounter, std::memory_order_relaxed);
}

uint64_t CpuInfo::ReadProcessorCycleCounter()
{
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

} // namespace Corvane
