/*
 * Chooses between installed entry points and the system library's.
 */
#include "DnsSdInterface.h"

#include "DnsSdLibrary.h"

#include <atomic>

namespace Bonjour
{
namespace
{
std::atomic<DnsSdInterface*> installed { nullptr };
}

DnsSdInterface& GetDnsSd()
{
    // Acquire pairs with the exchange below, so another thread sees the installed object fully
    // built.
    auto* entryPoints = installed.load(std::memory_order_acquire);
    return entryPoints != nullptr ? *entryPoints : DnsSdLibrary::GetSystemLibrary();
}

DnsSdInterface* SetDnsSd(DnsSdInterface* entryPoints)
{
    return installed.exchange(entryPoints, std::memory_order_acq_rel);
}
} // namespace Bonjour
