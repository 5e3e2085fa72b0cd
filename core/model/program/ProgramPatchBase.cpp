#include "ProgramPatchBase.h"

#include "Voice.h"
#include "VoiceModelBase.h"

namespace Corvane {

float ProgramPatchBase::ComputeVoicePitch(const Voice& voice) const
{
    return float(voice.GetNote());
}

int32_t ProgramPatchBase::GetVectorCost() const
{
    return model != nullptr ? model->GetVectorCost(*this) : 0;
}

int32_t ProgramPatchBase::GetVoiceModelIndex() const
{
    return model != nullptr ? model->GetIndex() : 0;
}

void ProgramPatchBase::AllocateVoiceSlot(Voice& voice)
{
    for (int32_t slot = 0; slot < voiceSlotCount && slot < kMaxVoiceSlots; ++slot) {
        uint64_t& word = voiceSlots[size_t(slot / 64)];
        const uint64_t bit = uint64_t(1) << (slot % 64);
        if ((word & bit) == 0) {
            word |= bit;
            ++usedVoiceSlots;
            voice.SetSlotIndex(slot);
            return;
        }
    }
    voice.SetSlotIndex(-1);
}

void ProgramPatchBase::FreeVoiceSlot(Voice& voice)
{
    const int32_t slot = voice.GetSlotIndex();
    if (slot < 0 || slot >= kMaxVoiceSlots)
        return;
    uint64_t& word = voiceSlots[size_t(slot / 64)];
    const uint64_t bit = uint64_t(1) << (slot % 64);
    if ((word & bit) != 0) {
        word &= ~bit;
        --usedVoiceSlots;
    }
    voice.SetSlotIndex(-1);
}

} // namespace Corvane
