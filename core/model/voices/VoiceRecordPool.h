#pragma once

#include <memory>
#include <vector>

#include "Voice.h"

namespace Corvane {

// The engine context's free list of voice records: every prepared note takes one per
// voice and gives it back when the voice is freed. Used on the engine side only, so it
// takes no lock; it holds 2 x the voice limit from the start and grows by 16 only when
// that is exhausted.
class VoiceRecordPool
{
public:
    static constexpr int kGrowth = 16;

    VoiceRecordPool();
    VoiceRecordPool(const VoiceRecordPool&) = delete;
    VoiceRecordPool& operator=(const VoiceRecordPool&) = delete;

    VoiceRecord* Acquire();
    void Release(VoiceRecord* record);
    void Clear();

    int GetNumRecords() const { return int(records.size()); }
    int GetNumFree() const { return int(freeRecords.size()); }

private:
    void Grow(int count);

    std::vector<std::unique_ptr<VoiceRecord>> records;
    std::vector<VoiceRecord*> freeRecords;
};

} // namespace Corvane
