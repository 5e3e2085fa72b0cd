/*
 * Keeps the voice records of a note in first-in, first-out chains, one per patch entry, linked
 * through the records themselves so that queueing allocates nothing.
 */
#include "NoteRequest.h"

#include "Voice.h"
#include "VoiceRecordPool.h"

namespace Corvane {

void NoteRequestEntry::Append(VoiceRecord* record)
{
    record->nextInRequest = nullptr;
    if (last != nullptr)
        last->nextInRequest = record;
    else
        first = record;
    last = record;
    ++count;
}

VoiceRecord* NoteRequestEntry::PopFront()
{
    VoiceRecord* record = first;
    if (record == nullptr)
        return nullptr;
    first = record->nextInRequest;
    if (first == nullptr)
        last = nullptr;
    record->nextInRequest = nullptr;
    --count;
    return record;
}

// Wipes and hands out the slot at entryCount without raising the count; until the count is raised,
// another call returns the same slot, wiped again.
NoteRequestEntry* NoteRequest::NextEntry(ProgramPatchBase* patch)
{
    if (entryCount >= kMaxEntries)
        return nullptr;
    NoteRequestEntry& entry = entries[entryCount];
    entry = NoteRequestEntry();
    entry.patch = patch;
    return &entry;
}

void NoteRequest::Discard(VoiceRecordPool* pool)
{
    // Walks all slots, not just the counted ones, so records in a slot handed out but not yet
    // counted are found too.
    for (int32_t i = 0; i < kMaxEntries; ++i)
        while (VoiceRecord* record = entries[i].PopFront())
            if (pool != nullptr)
                pool->Release(record);
    Clear();
}

void NoteRequest::TakeFrom(NoteRequest& other)
{
    *this = other;
    // Both requests now point at the same records; clearing the source leaves a single holder.
    other.Clear();
}

void NoteRequest::Clear()
{
    for (auto& entry : entries)
        entry = NoteRequestEntry();
    entryCount = 0;
    streamingBuffers = 0;
    unisonCount = 1;
    voiceTotal = 0;
    costTotal = 0;
}

} // namespace Corvane
