/*
 * Steps integer parameters toward their targets once per block and takes in values queued by other
 * threads. StartSmoothing binds an object to one of a fixed set of slots; Process first drains the
 * ring, then advances the active slots through Apply, which stores the value and, at the target,
 * posts the notification and frees the slot. Between calls a slot number is either in freeStack or
 * in activeList. A queued object points back to its ring entry, so a newer value can blank the
 * older one.
 */
#include "ParameterSmoother.h"

#include <algorithm>
#include <cmath>

#include "AudioThreadManager.h"
#include "EngineContext.h"
#include "ParameterDescriptor.h"
#include "ServerObject.h"
#include "ValueKinds.h"

namespace Corvane {

namespace {
constexpr int kSmootherFreeChangeMode = 2;

// The walk begins at the parent, so an object does not lie below itself: FinishSmoothing with a
// parameter as its filter leaves that parameter's own slot running.
bool LiesBelow(const ServerObject* object, const ServerObject* ancestor)
{
    for (const Object* parent = object->GetParent(); parent != nullptr; parent = parent->GetParent())
        if (parent == ancestor)
            return true;
    return false;
}
} // namespace

ParameterSmoother::ParameterSmoother(EngineContext* engineContext) : context(engineContext)
{
    activeList.reserve(size_t(kNumSlots));
    freeStack.reserve(size_t(kNumSlots));
    for (int i = 0; i < kNumSlots; ++i)
        freeStack.push_back(i);
}

ParameterSmoother::~ParameterSmoother()
{
    // Queued objects hold pointers into the ring, which goes with the smoother; draining without
    // applying is there to take them back.
    DrainRing(false);
}

float ParameterSmoother::CoefficientFor(float jump)
{
    if (jump <= kSmallJump)
        return kSmallCoefficient;
    if (jump <= kMediumJump)
        return kMediumCoefficient;
    return kLargeCoefficient;
}

void ParameterSmoother::PostNotification(ServerObject* object, int changeMode)
{
    if (object == nullptr)
        return;
    if (context == nullptr) {
        object->NotifyValueChanged(changeMode);
        return;
    }
    context->GetAudioThreadManager().PostEditTransaction(
        object, [object, changeMode] { object->NotifyValueChanged(changeMode); });
}

int32_t ParameterSmoother::StartSmoothing(ServerObject* object, int32_t newValue, int changeMode)
{
    int32_t slot = -1;
    for (int index : activeList)
        if (owners[size_t(index)].object == object) {
            slot = index;
            break;
        }
    if (slot >= 0) {
        // Listeners see where the first move had got to.
        PostNotification(object, changeMode);
    } else {
        if (freeStack.empty()) {
            // The most recently started parameter gives its slot up at its target.
            const int32_t newest = activeList.back();
            // An empty freeStack means that all 64 slots are in activeList, so back() has an
            // entry. Applying the target itself makes Apply free the slot, which gives the pop
            // below its number.
            Apply(newest, int32_t(slots[size_t(newest)].target));
        }
        slot = freeStack.back();
        freeStack.pop_back();
        activeList.push_back(slot);
        activeCount.fetch_add(1, std::memory_order_acq_rel);
        Slot& s = slots[size_t(slot)];
        const ParameterDescriptor* descriptor = object->GetParameterDescriptor();
        s.range = descriptor != nullptr ? float(descriptor->GetMaximumInt() - descriptor->GetMinimumInt()) : 0.0f;
        // A fresh slot has current and target at the present value, so the jump below is measured
        // from where the parameter stands.
        const int32_t present = IntOfValue(object->GetValue());
        s.current = double(present);
        s.target = float(present);
        s.coefficient = 1.0f;
        owners[size_t(slot)] = SlotOwner{object, changeMode};
    }
    Slot& s = slots[size_t(slot)];
    // The jump counts from the previous target, not from current. With a range of 100, a target
    // moving from 10 to 40 jumps by 0.3, above 0.2 and within 0.35, so the coefficient becomes
    // 0.1719.
    const float jump = std::fabs(float(newValue) - s.target) / s.range;
    s.coefficient = CoefficientFor(jump);
    s.target = float(newValue);
    return slot;
}

void ParameterSmoother::FreeSlot(int32_t slot)
{
    owners[size_t(slot)] = SlotOwner{nullptr, kSmootherFreeChangeMode};
    activeList.erase(std::find(activeList.begin(), activeList.end(), int(slot)));
    freeStack.push_back(slot);
    activeCount.fetch_sub(1, std::memory_order_acq_rel);
}

void ParameterSmoother::Apply(int32_t slot, int32_t value)
{
    const SlotOwner owner = owners[size_t(slot)];
    owner.object->StoreIntValue(value);
    if (float(value) != slots[size_t(slot)].target)
        return;
    PostNotification(owner.object, owner.changeMode);
    FreeSlot(slot);
}

void ParameterSmoother::Process()
{
    DrainRing(true);
    for (size_t i = 0; i < activeList.size();) {
        const int32_t slot = activeList[i];
        Slot& s = slots[size_t(slot)];
        // Each block closes a fixed share of the remaining distance, and rounding ends the
        // approach. From 0 to 100 with coefficient 0.75, current goes 75, 93.75, 98.44, 99.61; the
        // last rounds to 100, so the fourth block finishes.
        s.current += (double(s.target) - s.current) * double(s.coefficient);
        const size_t before = activeList.size();
        Apply(slot, int32_t(std::lround(s.current)));
        // A freed slot left the list; the next one moved into its place.
        if (activeList.size() == before)
            ++i;
    }
}

void ParameterSmoother::FinishSmoothing(ServerObject* objectFilter, bool commit)
{
    DrainRing(false);
    size_t remembered = 0;
    for (size_t i = 0; i < activeList.size();) {
        const int32_t slot = activeList[i];
        const SlotOwner owner = owners[size_t(slot)];
        if (objectFilter != nullptr && !LiesBelow(owner.object, objectFilter)) {
            ++i;
            continue;
        }
        if (commit) {
            owner.object->StoreIntValue(int32_t(slots[size_t(slot)].target));
            finished[remembered++] = owner;
        }
        FreeSlot(slot);
    }
    // Announced only after the walk: without a context the object is called directly, and a
    // listener that started smoothing would change activeList under the loop.
    for (size_t i = 0; i < remembered; ++i)
        PostNotification(finished[i].object, finished[i].changeMode);
}

bool ParameterSmoother::QueueValueChange(ServerObject* object, int32_t value)
{
    if (object == nullptr || !object->IsActiveInEngine())
        return false;
    std::unique_lock<std::mutex> lock(object->GetObjectMutex(), std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    // Only the newest value of an object waits in the ring.
    if (auto* older = static_cast<RingEntry*>(object->GetPendingAutomationEntry())) {
        older->object.store(nullptr, std::memory_order_release);
        object->SetPendingAutomationEntry(nullptr);
    }
    // Room is claimed before a position is. The drain clears full before it gives the count back,
    // so a claimed position no longer holds an entry.
    if (ringCount.fetch_add(1, std::memory_order_acq_rel) >= kRingSize) {
        ringCount.fetch_sub(1, std::memory_order_acq_rel);
        return false;
    }
    RingEntry& entry = ring[size_t(ringWriteCounter.fetch_add(1, std::memory_order_acq_rel) & (kRingSize - 1))];
    entry.value = value;
    entry.object.store(object, std::memory_order_release);
    // Stored last, as this release makes value and object visible to the drain, which reads full
    // first.
    entry.full.store(1, std::memory_order_release);
    object->SetPendingAutomationEntry(&entry);
    return true;
}

void ParameterSmoother::DrainRing(bool apply)
{
    while (ring[size_t(ringReadIndex)].full.load(std::memory_order_acquire) != 0) {
        RingEntry& entry = ring[size_t(ringReadIndex)];
        ServerObject* object = entry.object.exchange(nullptr, std::memory_order_acq_rel);
        const int32_t value = entry.value;
        entry.full.store(0, std::memory_order_release);
        ringReadIndex = (ringReadIndex + 1) % kRingSize;
        ringCount.fetch_sub(1, std::memory_order_acq_rel);
        if (object == nullptr)
            continue;
        std::unique_lock<std::mutex> lock(object->GetObjectMutex(), std::try_to_lock);
        if (!lock.owns_lock())
            continue;
        if (apply)
            ServerObject::SetIntValueFromEngine(object, context, value);
        if (object->GetPendingAutomationEntry() == &entry)
            object->SetPendingAutomationEntry(nullptr);
    }
}

} // namespace Corvane
