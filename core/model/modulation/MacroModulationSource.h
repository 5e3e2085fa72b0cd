#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "IntrusiveList.h"
#include "ModulationSource.h"

namespace Corvane {

class ContextLock;
class Object;

// The source face of a macro: the value of the current sub-rate block and of the one
// before, which latched evaluations read. It keeps the selectors that use it, so that a
// macro that goes can switch them off.
class MacroModulationSource : public ModulationSource
{
public:
    MacroModulationSource() : ModulationSource("") {}
    // A macro that is a parameter of its own: its name is the owner's.
    explicit MacroModulationSource(const Object& owner) : ModulationSource(""), owner(&owner) {}
    ~MacroModulationSource() override;

    void GetValue(FourFloats& out, const ModulationSourceData* data, int) const noexcept override
    {
        const bool latched = data != nullptr && data->UsesLatchedValues();
        out.fill(latched ? previous.load(std::memory_order_relaxed) : current.load(std::memory_order_relaxed));
    }
    std::string GetName(int sourceId) const override;
    Object* GetOwnerObject() const override { return const_cast<Object*>(owner); }
    void AttachSelector(ModulationSourceSelector* selector) override;
    void DetachSelector(ModulationSourceSelector* selector) override;
    // Once per sub-rate block: recomputes the value for the data. Macros whose holder
    // computes the value itself pass it through Update instead.
    virtual void UpdateValue(const ModulationSourceData* /*data*/) noexcept {}

    void Update(float value) noexcept
    {
        previous.store(current.load(std::memory_order_relaxed), std::memory_order_relaxed);
        current.store(value, std::memory_order_relaxed);
    }
    float GetCurrent() const noexcept { return current.load(std::memory_order_relaxed); }
    float GetPrevious() const noexcept { return previous.load(std::memory_order_relaxed); }
    int32_t GetSelectorCount() const noexcept { return selectorCount.load(std::memory_order_acquire); }

protected:
    // The name after "Macro ".
    virtual std::string GetMacroName() const;
    // Sets every selector that uses this source to "Off", holding the lock.
    void ClearSelectors(ContextLock* lock);

private:
    std::vector<ModulationSourceSelector*> CollectSelectors() const;

    const Object* owner = nullptr;
    std::atomic<float> current{0.0f};
    std::atomic<float> previous{0.0f};
    IntrusiveList<ModulationSourceSelector> selectors;
    std::atomic<int32_t> selectorCount{0};
};

} // namespace Corvane
