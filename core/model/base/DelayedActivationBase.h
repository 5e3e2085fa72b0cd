#pragma once

#include <atomic>
#include <cstdint>

namespace Corvane {

// Switches an element on and off at block boundaries: activation waits until a target
// block has passed (or until the element can activate), deactivation until its target
// block has passed. States: 0 idle, 1 activation pending, 2 active, 3 deactivation
// pending. Targets count engine blocks, compared by signed 32-bit difference.
class DelayedActivationBase
{
public:
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kActivationPending = 1;
    static constexpr int32_t kActive = 2;
    static constexpr int32_t kDeactivationPending = 3;

    // Delays the owners use: a booking that exceeded the budget and an insert effect wait
    // two blocks; the EQ's fade-out nineteen.
    static constexpr int32_t kExceededDelayBlocks = 2;
    static constexpr int32_t kEqFadeOutBlocks = 19;

    explicit DelayedActivationBase(void* owner = nullptr) : owner(owner) {}
    virtual ~DelayedActivationBase() = default;

    virtual void Activate() {}
    virtual void Deactivate() {}
    // True once the block counter has passed the target.
    virtual bool CanActivate() const { return TargetPassed(); }

    // The owners' per-block step; whether the element is now active or deactivating.
    bool Update();

    // Starts a delay of the given number of blocks from the current block.
    void SetDelay(const std::atomic<uint32_t>* blockCounter, int32_t blocks);
    void SetBlockCounter(const std::atomic<uint32_t>* blockCounter) { counter = blockCounter; }
    void SetTarget(int32_t block) { target = block; }
    void SetState(int32_t newState) { state = newState; }
    void SetDeactivateAfterActivation(bool deactivate) { deactivateAfterActivation = deactivate; }

    int32_t GetState() const { return state; }
    int32_t GetTarget() const { return target; }
    bool GetDeactivateAfterActivation() const { return deactivateAfterActivation; }
    void* GetOwner() const { return owner; }
    int32_t CurrentBlock() const { return counter != nullptr ? int32_t(counter->load(std::memory_order_acquire)) : 0; }
    bool TargetPassed() const { return int32_t(uint32_t(CurrentBlock()) - uint32_t(target)) > 0; }

protected:
    const std::atomic<uint32_t>* counter = nullptr;
    int32_t state = kIdle;
    int32_t target = 0;
    bool deactivateAfterActivation = false;
    void* owner;
};

} // namespace Corvane
