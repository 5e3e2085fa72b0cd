/*
 * Keeps the selectors that use a macro in a list, with an atomic count beside it that can be read
 * without walking the list. The list is emptied either by switching the selectors off or, on
 * destruction, by unlinking them.
 */
#include "MacroModulationSource.h"

#include "ContextWriteLock.h"
#include "ModulationSourceSelector.h"
#include "Object.h"

namespace Corvane {

MacroModulationSource::~MacroModulationSource()
{
    // Whatever still points here must not reach a gone source.
    while (auto* link = selectors.GetFirst())
        selectors.Remove(*link);
}

std::string MacroModulationSource::GetName(int) const
{
    return "Macro " + GetMacroName();
}

std::string MacroModulationSource::GetMacroName() const
{
    return owner != nullptr ? owner->GetName() : std::string();
}

void MacroModulationSource::AttachSelector(ModulationSourceSelector* selector)
{
    selectors.Append(selector->GetSourceLink());
    // Stored after the list has changed; the release order pairs with the acquire in
    // GetSelectorCount.
    selectorCount.store(selectors.GetCount(), std::memory_order_release);
}

void MacroModulationSource::DetachSelector(ModulationSourceSelector* selector)
{
    selectors.Remove(selector->GetSourceLink());
    selectorCount.store(selectors.GetCount(), std::memory_order_release);
}

std::vector<ModulationSourceSelector*> MacroModulationSource::CollectSelectors() const
{
    std::vector<ModulationSourceSelector*> collected;
    collected.reserve(size_t(selectors.GetCount()));
    for (auto* link = selectors.GetFirst(); link != nullptr; link = link->next)
        collected.push_back(link->element);
    return collected;
}

void MacroModulationSource::ClearSelectors(ContextLock* lock)
{
    if (selectors.IsEmpty())
        return;
    // Held to the end of the function, so the copy, the value changes and the final count fall
    // under one hold.
    ContextWriteLock hold(lock);
    // Setting a selector takes it out of the list: walk a copy.
    for (ModulationSourceSelector* selector : CollectSelectors())
        selector->SetValue(IntValue(0), kChangeModeDirect);
    // Removes whatever link is still there after the selectors were set, so that the count of 0
    // below is true.
    while (auto* link = selectors.GetFirst())
        selectors.Remove(*link);
    selectorCount.store(0, std::memory_order_release);
}

} // namespace Corvane
