/*
 * Reads tempo, note and voice counts and legato state from the data passed in and writes them as
 * four-lane source values. The sources keep no values of their own: each call follows the pointers
 * from the data, and a missing link gives 0 in the lanes instead of an error.
 */
#include "BuiltInModulationSources.h"

#include "EngineContext.h"
#include "MidiSyncManager.h"
#include "Performance.h"

namespace Corvane {

void ModulationSourceTempo::GetValue(FourFloats& out, const ModulationSourceData* data, int) const noexcept
{
    Performance* performance = data != nullptr ? data->GetPerformance() : nullptr;
    EngineContext* context = performance != nullptr ? performance->GetContext() : nullptr;
    MidiSyncManager* sync = context != nullptr ? context->GetMidiSyncManager() : nullptr;
    if (sync == nullptr) {
        out.fill(0.0f);
        return;
    }
    // A non-null sync implies a non-null performance and data, so both can be used unchecked from
    // here. Latched data reads the previous block's clock, other data the current one.
    const int slot = performance->GetSlotIndex();
    out.fill(data->UsesLatchedValues() ? sync->GetPreviousBlock(slot).tempoOctaves
                                       : sync->GetSlotClock(slot).tempoOctaves);
}

void ModulationSourceNoteCount::GetValue(FourFloats& out, const ModulationSourceData* data, int) const noexcept
{
    Performance* performance = data != nullptr ? data->GetPerformance() : nullptr;
    out.fill(performance != nullptr ? SourceCurves::Count(performance->GetHeldNotes(data->UsesLatchedValues()).count)
                                    : 0.0f);
}

void ModulationSourceVoiceCount::GetValue(FourFloats& out, const ModulationSourceData* data, int) const noexcept
{
    Performance* performance = data != nullptr ? data->GetPerformance() : nullptr;
    out.fill(performance != nullptr ? SourceCurves::Count(performance->GetNumSoundingVoices()) : 0.0f);
}

void ModulationSourcePolyLegato::GetValue(FourFloats& out, const ModulationSourceData* data, int) const noexcept
{
    const VoiceVectorNotes* block = data != nullptr ? data->GetVoiceBlock() : nullptr;
    // The mask holds -1, all bits set, for a legato lane, so it is compared with -1 and not with
    // 1.
    for (size_t lane = 0; lane < 4; ++lane)
        out[lane] = block != nullptr && block->legatoMask[lane] == -1 ? 1.0f : 0.0f;
}

void PatchVoiceCount::GetValue(FourFloats& out, const ModulationSourceData* data, int) const noexcept
{
    out.fill(data != nullptr ? SourceCurves::Count(data->GetPatchVoiceCount()) : 0.0f);
}

} // namespace Corvane
