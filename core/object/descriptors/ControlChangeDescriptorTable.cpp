/*
 * Keeps one process-wide table of entries indexed by controller number, created on first use, in
 * which five controllers get values of their own.
 */
#include "ControlChangeDescriptorTable.h"

#include <atomic>
#include <mutex>

namespace Corvane {

namespace {
std::atomic<ControlChangeDescriptorTable*> tableInstance{nullptr};
std::mutex tableCreation;

constexpr uint8_t kVolume = 7;
constexpr uint8_t kPan = 10;
constexpr uint8_t kExpression = 11;
constexpr uint8_t kGeneralPurpose1 = 16;
constexpr uint8_t kGeneralPurpose2 = 17;
} // namespace

ControlChangeDescriptorTable& ControlChangeDescriptorTable::GetInstance()
{
    // Once the table exists, callers return here without taking the lock.
    if (ControlChangeDescriptorTable* existing = tableInstance.load())
        return *existing;
    std::lock_guard<std::mutex> lock(tableCreation);
    // Checked again under the lock, since two threads may both have seen null above and the second
    // must not create another table.
    if (tableInstance.load() == nullptr)
        tableInstance.store(new ControlChangeDescriptorTable());
    return *tableInstance.load();
}

ControlChangeDescriptorTable::ControlChangeDescriptorTable()
{
    entries[kVolume] = {127, 1.0f, 1.0f};
    entries[kPan] = {64, 0.5f, 0.0f};
    entries[kExpression] = {127, 1.0f, 1.0f};
    // The joystick axes rest in the middle, which their sources show as 0.
    entries[kGeneralPurpose1] = {64, 0.0f, 0.0f};
    entries[kGeneralPurpose2] = {64, 0.0f, 0.0f};
}

ControlChangeDescriptorTable::~ControlChangeDescriptorTable()
{
    // Clears the shared pointer only if it still names this object; the next GetInstance then
    // builds a new table.
    ControlChangeDescriptorTable* self = this;
    tableInstance.compare_exchange_strong(self, nullptr);
}

const ControlChangeDescriptorTable::Entry& ControlChangeDescriptorTable::GetEntry(uint32_t controller) const
{
    // Numbers past the table share one fallback entry, so the returned reference is valid for
    // every input.
    return controller < uint32_t(kNumControllers) ? entries[controller] : beyondRange;
}

} // namespace Corvane
