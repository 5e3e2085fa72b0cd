#include "ModulationSource.h"

#include <atomic>

#include "DeletedAtShutdown.h"

namespace Corvane {

namespace {
std::atomic<ModulationSourceOff*> offSource{nullptr};
std::atomic<bool> offUnderConstruction{false};
} // namespace

// Owns the source for the shut-down pass, which deletes DeletedAtShutdown objects.
class ModulationSourceOffHolder : public DeletedAtShutdown
{
public:
    ModulationSourceOff source;
};

ModulationSourceOff* ModulationSourceOff::GetInstance()
{
    if (ModulationSourceOff* existing = offSource.load())
        return existing;
    // Looked up first on the editing thread, when a selector takes its value.
    if (offUnderConstruction.exchange(true))
        return nullptr;
    auto* holder = new ModulationSourceOffHolder();
    offSource.store(&holder->source);
    offUnderConstruction.store(false);
    return &holder->source;
}

ModulationSourceOff::~ModulationSourceOff()
{
    ModulationSourceOff* self = this;
    offSource.compare_exchange_strong(self, nullptr);
}

} // namespace Corvane
