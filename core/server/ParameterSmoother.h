#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Corvane {

class EngineContext;
class ServerObject;

// Moves integer parameters that the engine side changes toward their new value once per
// block instead of letting them jump, and tells listeners once, when the target is
// reached. Also carries the ring through which other threads hand the engine automation
// values. StartSmoothing and Process run on the audio owner thread and never allocate.
class ParameterSmoother
{
public:
    static constexpr int32_t kNumSlots = 64;
    static constexpr int32_t kRingSize = 512;
    // Step sizes by how far the target jumped, as a share of the range.
    static constexpr float kSmallJump = 0.2f;
    static constexpr float kMediumJump = 0.35f;
    static constexpr float kSmallCoefficient = 0.0975f;
    static constexpr float kMediumCoefficient = 0.1719f;
    static constexpr float kLargeCoefficient = 0.75f;

    struct Slot
    {
        float target = 0.0f;
        float coefficient = 1.0f;
        double current = 0.0;
        float range = 0.0f;
    };
    struct SlotOwner
    {
        ServerObject* object = nullptr;
        int changeMode = 2;
    };

    explicit ParameterSmoother(EngineContext* context);
    virtual ~ParameterSmoother();
    ParameterSmoother(const ParameterSmoother&) = delete;
    ParameterSmoother& operator=(const ParameterSmoother&) = delete;

    int32_t StartSmoothing(ServerObject* object, int32_t newValue, int changeMode);
    void Process();
    // Ends the smoothing of the objects below objectFilter (every object when null) at
    // once; with commit they take their targets and are announced, else they stay where
    // they are.
    void FinishSmoothing(ServerObject* objectFilter, bool commit);
    // From any thread; false when the value was dropped (object not active in the engine,
    // its mutex busy, or the ring full).
    bool QueueValueChange(ServerObject* object, int32_t value);

    int32_t GetActiveCount() const { return activeCount.load(std::memory_order_acquire); }
    const Slot& GetSlot(int32_t index) const { return slots[size_t(index)]; }
    const SlotOwner& GetOwner(int32_t index) const { return owners[size_t(index)]; }
    const std::vector<int>& GetActiveList() const { return activeList; }
    int32_t GetQueuedCount() const { return ringCount.load(std::memory_order_acquire); }

    static float CoefficientFor(float jump);

private:
    struct RingEntry
    {
        std::atomic<ServerObject*> object{nullptr};
        int32_t value = 0;
        std::atomic<uint8_t> full{0};
    };

    void Apply(int32_t slot, int32_t value);
    void FreeSlot(int32_t slot);
    void PostNotification(ServerObject* object, int changeMode);
    // Takes every queued entry; applied, or only unlinked from its object.
    void DrainRing(bool apply);

    EngineContext* context;
    std::array<Slot, kNumSlots> slots{};
    std::array<SlotOwner, kNumSlots> owners{};
    std::vector<int> activeList;
    std::vector<int> freeStack;
    std::atomic<int32_t> activeCount{0};
    std::array<RingEntry, kRingSize> ring;
    std::atomic<int32_t> ringCount{0};
    std::atomic<uint32_t> ringWriteCounter{0};
    int32_t ringReadIndex = 0;
    // What FinishSmoothing announces; fixed storage so that the engine side never allocates.
    std::array<SlotOwner, kNumSlots> finished{};
};

} // namespace Corvane
