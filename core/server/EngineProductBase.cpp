#include "EngineProductBase.h"

#include "ContextWriteLock.h"
#include "EngineContext.h"
#include "Performance.h"
#include "ProgressItem.h"
#include "SampleBankManager.h"
#include "SystemPreferences.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace Corvane
{
int64_t EngineProductBase::GetSampleDataPreloadAmount(EngineContext* context)
{
    SampleBankManager* banks = context != nullptr ? context->GetSampleBankManager() : nullptr;
    if (banks == nullptr)
        return 0;
    return int64_t(banks->GetPendingPreloadSize()) + int64_t(banks->CountPcmFileHandles()) * kPcmFilePreloadBytes;
}

void EngineProductBase::PreloadSampleBanks(EngineContext* context, ProgressItem* item,
                                           const std::atomic<bool>& cancel)
{
    SampleBankManager* banks = context != nullptr ? context->GetSampleBankManager() : nullptr;
    if (banks == nullptr || cancel.load())
        return;
    banks->PreloadBanks(item, cancel);
    if (!cancel.load())
        banks->OpenAllPcmFiles(item, kPcmFilePreloadBytes, cancel);
}

void EngineProductBase::PreloadSoundData(EngineContext* context, const std::atomic<bool>& cancel)
{
    const int64_t total = GetExtraPreloadAmount(context) + GetSampleDataPreloadAmount(context);
    // Progress counts in 32 bits; a larger total only coarsens the percentage.
    const int32_t itemTotal = int32_t(std::clamp<int64_t>(total, 0, std::numeric_limits<int32_t>::max()));

    // The item leaves its context under the write lock also when a step throws.
    struct ItemDeleter
    {
        EngineContext* context;
        void operator()(GlobalProgressItem* item) const
        {
            ContextWriteLock lock(context);
            delete item;
        }
    };
    std::unique_ptr<GlobalProgressItem, ItemDeleter> item(nullptr, ItemDeleter{context});
    {
        ContextWriteLock lock(context);
        item.reset(new GlobalProgressItem(context, "Loading Sound Data", itemTotal));
    }

    if (!cancel.load())
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (!preloaded)
        {
            PreloadSampleBanks(context, item.get(), cancel);
            // Also when cancelled meanwhile: the banks are not preloaded a second time.
            preloaded = true;
        }
    }
    if (!cancel.load())
        PreloadProductData(context, item.get());
}

MidiMessage EngineProductBase::BuildDamperHandOver(int globalChannel, uint8_t damperState)
{
    const int channel = std::clamp(globalChannel, 0, 15);
    const uint8_t bytes[3] = {uint8_t(0xB0 + channel), 64, uint8_t(int(damperState) & 0x7F)};
    return MidiMessage(bytes, 3);
}

void EngineProductBase::OnCurrentPerformanceChanged(Performance* oldPerformance, Performance* newPerformance)
{
    if (oldPerformance == nullptr || newPerformance == nullptr)
        return;
    EngineContext* context = newPerformance->GetContext();
    SystemPreferences* preferences = context != nullptr ? context->GetSystemPreferences() : nullptr;
    const int globalChannel = preferences != nullptr ? preferences->GetGlobalChannelValue() : 0;
    // From source 0 with kind 0, as if the pedal had been pressed on the new performance.
    const MidiMessageContext source;
    newPerformance->DispatchMidiEvent(
        source, BuildDamperHandOver(globalChannel, oldPerformance->GetDamperPedalState()), true);
}
} // namespace Corvane
