#include "VoiceRecordPool.h"

#include "WaveSequencerBase.h"

#include "SynthLimits.h"

namespace Corvane {

VoiceRecordPool::VoiceRecordPool()
{
    Grow(2 * SynthLimits::GetMaxNumVoices());
}

void VoiceRecordPool::Grow(int count)
{
    records.reserve(records.size() + size_t(count));
    freeRecords.reserve(records.capacity());
    for (int i = 0; i < count; ++i) {
        records.push_back(std::make_unique<VoiceRecord>());
        freeRecords.push_back(records.back().get());
    }
}

VoiceRecord* VoiceRecordPool::Acquire()
{
    // The pool grows here, on the engine side, by design: twice the voice limit runs out
    // only when notes keep records far beyond their voices, and a note is not dropped for it.
    if (freeRecords.empty())
        Grow(kGrowth);
    VoiceRecord* record = freeRecords.back();
    freeRecords.pop_back();
    return record;
}

void VoiceRecordPool::Release(VoiceRecord* record)
{
    if (record == nullptr)
        return;
    // The note's wave-sequence state goes back with the last record that uses it.
    if (WaveSequencerSubRateParams* block = record->waveSequenceState)
        block->DetachVoice(*record);
    freeRecords.push_back(record);
}

void VoiceRecordPool::Clear()
{
    freeRecords.clear();
    records.clear();
}

} // namespace Corvane
