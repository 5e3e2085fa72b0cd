#pragma once

#include <atomic>
#include <cstdint>

#include "Object.h"

namespace Corvane {

// Marks that something it listens to changed. Whoever evaluates the change clears it.
class DirtyFlag : public Object::Listener
{
public:
    void Set() { flag.exchange(1, std::memory_order_acq_rel); }
    // True when it was set; it is clear afterwards.
    bool TestAndClear() { return flag.exchange(0, std::memory_order_acq_rel) != 0; }
    bool IsSet() const { return flag.load(std::memory_order_acquire) != 0; }

    void ObjectValueChanged(Object*, int) override { Set(); }
    void ChildrenRemoved(Object*, int, int) override { Set(); }

private:
    std::atomic<uint8_t> flag{0};
};

} // namespace Corvane
