/*
 * Preloads a product's sound data behind one progress item and hands the damper pedal state from
 * one performance to the next. The byte amounts size the item, then the sample banks load under a
 * mutex, then the product's own data loads outside it. The cancel flag is read again before each
 * step. A context without a sample bank manager counts zero bytes and loads no banks.
 */
#include "EngineProductBase.h"

#include "EngineContext.h"
#include "MidiStatus.h"
#include "Performance.h"
#include "ProgressItem.h"
#include "SampleBankManager.h"
#include "SoundLibraryProgress.h"
#include "SystemPreferences.h"

#include <algorithm>
#include <limits>

namespace Corvane
{
int64_t EngineProductBase::GetSampleDataPreloadAmount(EngineContext* context)
{
    SampleBankManager* banks = context != nullptr ? context->GetSampleBankManager() : nullptr;
    if (banks == nullptr)
        return 0;
    // Widened before multiplying: 410 handles at 5 MiB each make 2,149,580,800 bytes, already past
    // the 32-bit signed maximum.
    return int64_t(banks->GetPendingPreloadSize()) + int64_t(banks->CountPcmFileHandles()) * kPcmFilePreloadBytes;
}

void EngineProductBase::PreloadSampleBanks(EngineContext* context, ProgressItem* item, const std::atomic<bool>& cancel)
{
    SampleBankManager* banks = context != nullptr ? context->GetSampleBankManager() : nullptr;
    if (banks == nullptr || cancel.load())
        return;
    banks->PreloadBanks(item, cancel);
    if (!cancel.load())
        banks->OpenAllPcmFiles(item, kPcmFilePreloadBytes, cancel);
}

int32_t EngineProductBase::ToProgressTotal(int64_t bytes)
{
    // Clamps before narrowing, so 3 GiB gives 2,147,483,647 instead of wrapping negative.
    return int32_t(std::clamp<int64_t>(bytes, 0, std::numeric_limits<int32_t>::max()));
}

void EngineProductBase::PreloadSoundData(EngineContext* context, const std::atomic<bool>& cancel)
{
    // Made and removed under the context's write lock, also when a step throws.
    ScopedProgressItem item(context, kLoadingSoundDataText,
                            ToProgressTotal(GetExtraPreloadAmount(context) + GetSampleDataPreloadAmount(context)));
    if (!cancel.load())
    {
        // Held during the whole bank load: a second caller waits, then finds the flag set. If the
        // load throws, the flag stays false and a later call tries again.
        std::lock_guard<std::mutex> guard(mutex);
        if (!preloaded)
        {
            PreloadSampleBanks(context, item.Get(), cancel);
            // Also when cancelled meanwhile: the banks are not preloaded a second time.
            preloaded = true;
        }
    }
    // The flag does not cover this step; it runs in every call that is not cancelled.
    if (!cancel.load())
        PreloadProductData(context, item.Get());
}

MidiMessage EngineProductBase::BuildDamperHandOver(int globalChannel, uint8_t damperState)
{
    const int channel = std::clamp(globalChannel, 0, 15);
    // The mask keeps the value a valid MIDI data byte: 127 stays 127, 128 becomes 0.
    const uint8_t bytes[3] = {uint8_t(MidiStatus::kControlChange + channel), 64, uint8_t(int(damperState) & 0x7F)};
    return MidiMessage(bytes, 3);
}

void EngineProductBase::OnPerformanceChanged(Performance* oldPerformance, Performance* newPerformance)
{
    if (oldPerformance == nullptr || newPerformance == nullptr)
        return;
    EngineContext* context = newPerformance->GetContext();
    SystemPreferences* preferences = context != nullptr ? context->GetSystemPreferences() : nullptr;
    const int globalChannel = preferences != nullptr ? preferences->GetGlobalChannelValue() : 0;
    // From source 0 with kind 0, as if the pedal had been pressed on the new performance.
    const MidiMessageContext source;
    // Sent for a released pedal too, with value 0.
    newPerformance->DispatchMidiEvent(source, BuildDamperHandOver(globalChannel, oldPerformance->GetDamperPedalState()),
                                      true);
}
} // namespace Corvane
