// The global allocation functions and the blocking lock and wait functions of a test
// program that counts what real-time code does (CountingAllocator.h). Only the test
// programs that list this file get them. The lock hooks forward to the threads library's
// own functions; try-locks are not replaced, as they never wait.
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>

#include "AudioThread.h"
#include "CountingAllocatorState.h"
#include "SystemCost.h"

namespace {

using Corvane::Testing::CountingAllocatorState;

// Set while a hook does its own work (walking and printing the stack), whose allocations and
// locks are the harness's, not the code under test's.
thread_local bool t_inHook = false;

struct HookScope
{
    HookScope() { t_inHook = true; }
    ~HookScope() { t_inHook = false; }
};

bool IsCountedThread()
{
    return CountingAllocatorState::open.load(std::memory_order_relaxed) && !t_inHook
           && (CountingAllocatorState::IsAudioOwner() || Corvane::AudioThread::GetCurrentAudioThread() != nullptr
               || std::this_thread::get_id() == CountingAllocatorState::ownerThread.load(std::memory_order_relaxed));
}

// The program's own symbol table, read from its file: stack frames in the program are named
// from it, and it gives the code range of the barrier wait.
class ProgramSymbols
{
public:
    ProgramSymbols()
    {
        const int file = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        if (file < 0)
            return;
        struct stat info
        {
        };
        if (fstat(file, &info) == 0 && size_t(info.st_size) > sizeof(ElfW(Ehdr))) {
            void* mapped = mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, file, 0);
            if (mapped != MAP_FAILED)
                Index(static_cast<const char*>(mapped), size_t(info.st_size));
        }
        close(file);
    }

    // Calls found(start, end) with the run-time code range of every function whose mangled
    // name starts with prefix (a function and its split-off cold part).
    template <typename Found>
    void ForEachFunction(const char* prefix, Found found) const
    {
        const size_t length = std::strlen(prefix);
        for (size_t i = 0; i < numSymbols; ++i)
            if (IsFunction(symbols[i]) && std::strncmp(Name(symbols[i]), prefix, length) == 0)
                found(base + symbols[i].st_value, base + symbols[i].st_value + symbols[i].st_size);
    }

    // The mangled name of the program's function holding address, or null.
    const char* Find(uintptr_t address, uintptr_t& offset) const
    {
        for (size_t i = 0; i < numSymbols; ++i) {
            const ElfW(Sym)& symbol = symbols[i];
            if (IsFunction(symbol) && address >= base + symbol.st_value
                && address < base + symbol.st_value + symbol.st_size) {
                offset = address - (base + symbol.st_value);
                return Name(symbol);
            }
        }
        return nullptr;
    }

    uintptr_t GetBase() const { return base; }

private:
    static bool IsFunction(const ElfW(Sym) & symbol)
    {
        return ELF64_ST_TYPE(symbol.st_info) == STT_FUNC && symbol.st_size != 0 && symbol.st_shndx != SHN_UNDEF;
    }
    const char* Name(const ElfW(Sym) & symbol) const
    {
        return symbol.st_name < namesSize ? names + symbol.st_name : "";
    }

    void Index(const char* image, size_t size)
    {
        const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(image);
        if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_shoff == 0
            || header->e_shoff + size_t(header->e_shnum) * sizeof(ElfW(Shdr)) > size)
            return;
        const auto* sections = reinterpret_cast<const ElfW(Shdr)*>(image + header->e_shoff);
        for (int i = 0; i < header->e_shnum; ++i) {
            if (sections[i].sh_type != SHT_SYMTAB || sections[i].sh_link >= header->e_shnum)
                continue;
            const ElfW(Shdr)& strings = sections[sections[i].sh_link];
            if (sections[i].sh_offset + sections[i].sh_size > size || strings.sh_offset + strings.sh_size > size)
                return;
            symbols = reinterpret_cast<const ElfW(Sym)*>(image + sections[i].sh_offset);
            numSymbols = sections[i].sh_size / sizeof(ElfW(Sym));
            names = image + strings.sh_offset;
            namesSize = strings.sh_size;
        }
        // A position-independent program is loaded at an offset from its link addresses.
        const auto* phdr = reinterpret_cast<const ElfW(Phdr)*>(getauxval(AT_PHDR));
        ElfW(Addr) phdrAddress = header->e_phoff;
        for (int i = 0; i < header->e_phnum && header->e_phoff + size_t(i + 1) * sizeof(ElfW(Phdr)) <= size; ++i) {
            const auto* programHeader = reinterpret_cast<const ElfW(Phdr)*>(image + header->e_phoff) + i;
            if (programHeader->p_type == PT_PHDR)
                phdrAddress = programHeader->p_vaddr;
        }
        base = header->e_type == ET_DYN ? uintptr_t(phdr) - phdrAddress : 0;
    }

    const ElfW(Sym) * symbols = nullptr;
    size_t numSymbols = 0;
    const char* names = nullptr;
    size_t namesSize = 0;
    uintptr_t base = 0;
};

const ProgramSymbols& Symbols()
{
    static const ProgramSymbols symbols;
    return symbols;
}

// The code of some functions of the program, by the prefix of their mangled names (a
// function and its split-off cold part).
struct CodeRanges
{
    static constexpr int kMaxRanges = 4;
    uintptr_t start[kMaxRanges] = {};
    uintptr_t end[kMaxRanges] = {};
    int numRanges = 0;

    // An optional function may be missing (inlined everywhere); a required one is told.
    explicit CodeRanges(const char* prefix, bool required = true)
    {
        Symbols().ForEachFunction(prefix, [this](uintptr_t from, uintptr_t to) {
            if (numRanges < kMaxRanges) {
                start[numRanges] = from;
                end[numRanges] = to;
                ++numRanges;
            }
        });
        if (numRanges == 0 && required)
            std::fprintf(stderr, "CountingAllocatorHooks: %s is not in this program's symbols\n", prefix);
    }

    // frame is a return address, which points just past its call.
    bool Holds(void* frame) const
    {
        const uintptr_t address = uintptr_t(frame) - 1;
        for (int r = 0; r < numRanges; ++r)
            if (address >= start[r] && address < end[r])
                return true;
        return false;
    }
    bool HoldsAny(void* const* frames, int count) const
    {
        for (int f = 0; f < count; ++f)
            if (Holds(frames[f]))
                return true;
        return false;
    }
};

// The waits of the threading design, left out of the count:
// - the barriers at which the audio threads meet the owner thread every block (everything
//   below AudioThreadManager::WaitAtBarrier);
// - the release of an engine call's completion semaphore, whose implementation guards its
//   count with a mutex of its own (Poco::SemaphoreImpl::setImpl called by
//   EngineCallQueue::RunAndSignal, through Poco::Semaphore::set where that is not inlined,
//   as in a debug build);
// - the process-wide fixed-cost mutex (SystemCost::GetCostMutex), which every booking,
//   commit and release of fixed cost takes, also on the audio owner thread.
// A driver's thread counts only inside the block entry: its own loop (start-up, the wait
// for the next period, the shut-down) is the device's side.
struct DesignWaits
{
    CodeRanges barrier{"_ZN7Corvane18AudioThreadManager13WaitAtBarrierE"};
    CodeRanges semaphoreRelease{"_ZN4Poco13SemaphoreImpl7setImplEv"};
    CodeRanges semaphoreSet{"_ZN4Poco9Semaphore3setEv", false};
    CodeRanges callRun{"_ZN7Corvane15EngineCallQueue12RunAndSignalE"};
    CodeRanges blockEntry{"_ZN7Corvane18AudioThreadManager12ProcessBlockE"};
};

const DesignWaits& Design()
{
    static const DesignWaits design;
    return design;
}

bool IsCostMutex(const void* object)
{
    return object == Corvane::SystemCost::GetCostMutex().native_handle();
}

bool IsKnownBarrierObject(const void* object)
{
    for (const auto& slot : CountingAllocatorState::barrierObjects) {
        const void* known = slot.load(std::memory_order_relaxed);
        if (known == nullptr)
            return false;
        if (known == object)
            return true;
    }
    return false;
}

void RememberBarrierObject(const void* object)
{
    for (auto& slot : CountingAllocatorState::barrierObjects) {
        const void* expected = nullptr;
        if (slot.compare_exchange_strong(expected, object) || expected == object)
            return;
    }
}

// Each lock site is printed once: a site is the innermost frames of its stack.
constexpr int kSiteFrames = 8;
constexpr int kMaxSites = 4096;
std::atomic<uint64_t> seenSites[kMaxSites];

bool IsNewSite(void* const* frames, int count)
{
    uint64_t key = 1469598103934665603ull;
    for (int f = 0; f < count && f < kSiteFrames; ++f)
        key = (key ^ uint64_t(uintptr_t(frames[f]))) * 1099511628211ull;
    key |= 1;
    for (int probe = 0; probe < kMaxSites; ++probe) {
        auto& slot = seenSites[(key + uint64_t(probe)) % kMaxSites];
        uint64_t expected = 0;
        if (slot.compare_exchange_strong(expected, key))
            return true;
        if (expected == key)
            return false;
    }
    return false;
}

void PrintFrame(int index, void* frame)
{
    const uintptr_t address = uintptr_t(frame);
    const char* name = nullptr;
    const char* file = "";
    uintptr_t offset = 0;
    uintptr_t fileBase = 0;
    Dl_info info{};
    if (dladdr(frame, &info) != 0) {
        file = info.dli_fname != nullptr ? info.dli_fname : "";
        fileBase = uintptr_t(info.dli_fbase);
        if (info.dli_sname != nullptr) {
            name = info.dli_sname;
            offset = address - uintptr_t(info.dli_saddr);
        }
    }
    if (fileBase == Symbols().GetBase() || name == nullptr) {
        uintptr_t programOffset = 0;
        if (const char* programName = Symbols().Find(address - 1, programOffset)) {
            name = programName;
            offset = programOffset + 1;
        }
    }
    int status = -1;
    char* demangled = name != nullptr ? abi::__cxa_demangle(name, nullptr, nullptr, &status) : nullptr;
    const char* slash = std::strrchr(file, '/');
    std::fprintf(stderr, "    #%-2d %s+0x%lx (%s+0x%lx)\n", index,
                 status == 0 && demangled != nullptr ? demangled : (name != nullptr ? name : "?"),
                 (unsigned long)offset, slash != nullptr ? slash + 1 : file, (unsigned long)(address - fileBase));
    std::free(demangled);
}

// CORVANE_AUDIT_AUDIO_LOCKS=1 in the environment lists the lock sites of audio code outside
// the windows too: every lock on a synthesis or mixer thread and every one below the block
// entry, printed once per site and not counted. Slow: every lock of the program walks its
// stack then.
bool IsAuditing()
{
    static const bool auditing = std::getenv("CORVANE_AUDIT_AUDIO_LOCKS") != nullptr;
    return auditing;
}

// Counts a call that may block, unless it waits by design; a new site is printed.
void CountLock(const char* function, const void* object)
{
    const bool counted = IsCountedThread();
    if (!counted && (t_inHook || !IsAuditing()))
        return;
    if (object != nullptr && (IsKnownBarrierObject(object) || IsCostMutex(object)))
        return;
    HookScope scope;
    constexpr int kMaxFrames = 48;
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    const DesignWaits& design = Design();
    if (design.barrier.HoldsAny(frames, count)) {
        if (object != nullptr && counted)
            RememberBarrierObject(object);
        return;
    }
    // Frame 0 is this function, frame 1 the hook, frame 2 its caller.
    constexpr int kOwnFrames = 2;
    if (count > kOwnFrames + 1 && design.semaphoreRelease.Holds(frames[kOwnFrames])) {
        int caller = kOwnFrames + 1;
        if (caller + 1 < count && design.semaphoreSet.Holds(frames[caller]))
            ++caller;
        if (design.callRun.Holds(frames[caller]))
            return;
    }
    const bool engineThread = Corvane::AudioThread::GetCurrentAudioThread() != nullptr;
    const bool inBlock = engineThread || design.blockEntry.HoldsAny(frames, count);
    if (counted) {
        const bool driverThread = !CountingAllocatorState::IsAudioOwner() && !engineThread;
        if (driverThread && !inBlock)
            return;
        CountingAllocatorState::locks.fetch_add(1, std::memory_order_relaxed);
    } else if (!inBlock) {
        return;
    }
    if (count <= kOwnFrames || !IsNewSite(frames + kOwnFrames, count - kOwnFrames))
        return;
    char threadName[32] = "?";
    pthread_getname_np(pthread_self(), threadName, sizeof(threadName));
    // One stack at a time, whole.
    static std::mutex printing;
    std::lock_guard<std::mutex> lock(printing);
    std::fflush(stdout);
    std::fprintf(stderr, "CountingAllocator: %s%s on the audio thread \"%s\"%s\n", counted ? "" : "(audit) ", function,
                 threadName, CountingAllocatorState::IsAudioOwner() ? " (the window's own)" : "");
    for (int f = kOwnFrames; f < count; ++f)
        PrintFrame(f - kOwnFrames, frames[f]);
    std::fflush(stderr);
}

template <typename Function>
Function Resolve(std::atomic<Function>& slot, const char* name, const char* version)
{
    Function function = slot.load(std::memory_order_acquire);
    if (function == nullptr) {
        void* found = version != nullptr ? dlvsym(RTLD_NEXT, name, version) : nullptr;
        if (found == nullptr)
            found = dlsym(RTLD_NEXT, name);
        if (found == nullptr) {
            std::fprintf(stderr, "CountingAllocatorHooks: %s not found\n", name);
            std::abort();
        }
        function = reinterpret_cast<Function>(found);
        slot.store(function, std::memory_order_release);
    }
    return function;
}

struct Installed
{
    Installed()
    {
        CountingAllocatorState::hooksInstalled.store(true);
        // The first stack walk loads the unwinder, which allocates and locks; not in a window.
        void* frames[4];
        backtrace(frames, 4);
    }
} installed;

void Count()
{
    if (IsCountedThread())
        CountingAllocatorState::allocations.fetch_add(1, std::memory_order_relaxed);
}

void* Allocate(std::size_t size)
{
    Count();
    void* memory = std::malloc(size != 0 ? size : 1);
    if (memory == nullptr)
        throw std::bad_alloc();
    return memory;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment)
{
    Count();
    const std::size_t bytes = size != 0 ? size : 1;
    const std::size_t align = std::max(std::size_t(alignment), sizeof(void*));
    void* memory = std::aligned_alloc(align, (bytes + align - 1) / align * align);
    if (memory == nullptr)
        throw std::bad_alloc();
    return memory;
}

} // namespace

void* operator new(std::size_t size)
{
    return Allocate(size);
}
void* operator new[](std::size_t size)
{
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return AllocateAligned(size, alignment);
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free(memory);
}

// What std::mutex, std::shared_mutex, std::condition_variable, the timed locks, the boost
// locks and condition variables and the sleeps of this library reach. The condition waits
// have an older version as well; the current one is the one to forward to.
#define COUNTING_LOCK_HOOK(name, version, object, params, args) \
    extern "C" int name params                                  \
    {                                                           \
        using Real = int(*) params;                             \
        static std::atomic<Real> real{nullptr};                 \
        CountLock(#name, (const void*)(object));                \
        return Resolve(real, #name, version) args;              \
    }

COUNTING_LOCK_HOOK(pthread_mutex_lock, nullptr, mutex, (pthread_mutex_t * mutex), (mutex))
COUNTING_LOCK_HOOK(pthread_mutex_timedlock, nullptr, mutex, (pthread_mutex_t * mutex, const timespec* until),
                   (mutex, until))
COUNTING_LOCK_HOOK(pthread_mutex_clocklock, nullptr, mutex,
                   (pthread_mutex_t * mutex, clockid_t clock, const timespec* until), (mutex, clock, until))
COUNTING_LOCK_HOOK(pthread_rwlock_rdlock, nullptr, lock, (pthread_rwlock_t * lock), (lock))
COUNTING_LOCK_HOOK(pthread_rwlock_wrlock, nullptr, lock, (pthread_rwlock_t * lock), (lock))
COUNTING_LOCK_HOOK(pthread_rwlock_timedrdlock, nullptr, lock, (pthread_rwlock_t * lock, const timespec* until),
                   (lock, until))
COUNTING_LOCK_HOOK(pthread_rwlock_timedwrlock, nullptr, lock, (pthread_rwlock_t * lock, const timespec* until),
                   (lock, until))
COUNTING_LOCK_HOOK(pthread_rwlock_clockrdlock, nullptr, lock,
                   (pthread_rwlock_t * lock, clockid_t clock, const timespec* until), (lock, clock, until))
COUNTING_LOCK_HOOK(pthread_rwlock_clockwrlock, nullptr, lock,
                   (pthread_rwlock_t * lock, clockid_t clock, const timespec* until), (lock, clock, until))
COUNTING_LOCK_HOOK(pthread_spin_lock, nullptr, lock, (pthread_spinlock_t * lock), (lock))
COUNTING_LOCK_HOOK(pthread_cond_wait, "GLIBC_2.3.2", condition, (pthread_cond_t * condition, pthread_mutex_t* mutex),
                   (condition, mutex))
COUNTING_LOCK_HOOK(pthread_cond_timedwait, "GLIBC_2.3.2", condition,
                   (pthread_cond_t * condition, pthread_mutex_t* mutex, const timespec* until),
                   (condition, mutex, until))
COUNTING_LOCK_HOOK(pthread_cond_clockwait, nullptr, condition,
                   (pthread_cond_t * condition, pthread_mutex_t* mutex, clockid_t clock, const timespec* until),
                   (condition, mutex, clock, until))
COUNTING_LOCK_HOOK(sem_wait, nullptr, semaphore, (sem_t * semaphore), (semaphore))
COUNTING_LOCK_HOOK(sem_timedwait, nullptr, semaphore, (sem_t * semaphore, const timespec* until), (semaphore, until))
COUNTING_LOCK_HOOK(sem_clockwait, nullptr, semaphore, (sem_t * semaphore, clockid_t clock, const timespec* until),
                   (semaphore, clock, until))
COUNTING_LOCK_HOOK(pthread_join, nullptr, nullptr, (pthread_t thread, void** result), (thread, result))
COUNTING_LOCK_HOOK(nanosleep, nullptr, nullptr, (const timespec* duration, timespec* left), (duration, left))
COUNTING_LOCK_HOOK(clock_nanosleep, nullptr, nullptr,
                   (clockid_t clock, int flags, const timespec* duration, timespec* left),
                   (clock, flags, duration, left))
COUNTING_LOCK_HOOK(usleep, nullptr, nullptr, (useconds_t duration), (duration))
COUNTING_LOCK_HOOK(sched_yield, nullptr, nullptr, (), ())

#undef COUNTING_LOCK_HOOK
