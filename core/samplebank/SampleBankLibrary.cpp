/*
 * Keeps one process-wide library pointer in an atomic; the release store in Set pairs with the
 * acquire load in Get.
 */
#include "SampleBankLibrary.h"

#include <atomic>

namespace Corvane
{
namespace
{
std::atomic<SampleBankLibrary*> registeredLibrary{nullptr};
} // namespace

SampleBankLibrary* SampleBankLibrary::Get()
{
    return registeredLibrary.load(std::memory_order_acquire);
}

void SampleBankLibrary::Set(SampleBankLibrary* library)
{
    registeredLibrary.store(library, std::memory_order_release);
}
} // namespace Corvane
