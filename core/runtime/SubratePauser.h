#pragma once

#include <atomic>
#include <cstdint>

namespace Corvane {

// Counts the edits during which the engine side leaves its owner's tick alone; the tick
// reads the count without a lock.
template <typename Owner>
class SubratePauser
{
public:
    explicit SubratePauser(Owner* owner) noexcept : owner(owner) {}
    SubratePauser(const SubratePauser&) = delete;
    SubratePauser& operator=(const SubratePauser&) = delete;

    void Pause() noexcept { pauseCount.fetch_add(1, std::memory_order_acq_rel); }
    void Resume() noexcept { pauseCount.fetch_sub(1, std::memory_order_acq_rel); }
    bool IsPaused() const noexcept { return pauseCount.load(std::memory_order_acquire) != 0; }
    int32_t GetPauseCount() const noexcept { return pauseCount.load(std::memory_order_acquire); }
    Owner* GetOwner() const noexcept { return owner; }

    // Pauses for its lifetime, exceptions included.
    class Scope
    {
    public:
        explicit Scope(SubratePauser& pauser) noexcept : pauser(pauser) { pauser.Pause(); }
        ~Scope() { pauser.Resume(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        SubratePauser& pauser;
    };

private:
    Owner* owner;
    std::atomic<int32_t> pauseCount{0};
};

} // namespace Corvane
