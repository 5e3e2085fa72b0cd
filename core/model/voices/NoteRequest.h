#pragma once

#include <cstdint>

namespace Corvane {

class ProgramPatchBase;
struct VoiceRecord;

// What one patch asks for a note: its voice records chained through the records' request
// links, oldest first, and the new vectors the budget check reserved for it.
struct NoteRequestEntry
{
    ProgramPatchBase* patch = nullptr;
    VoiceRecord* first = nullptr;
    VoiceRecord* last = nullptr;
    int32_t count = 0;
    int32_t reservedVectors = 0;
    // What the budget check reserved for the entry, until its voices are allocated or the
    // note is dropped.
    bool reserved = false;
    int32_t reservedCount = 0;
    int32_t reservedCost = 0;
    int32_t reservedBuffers = 0;

    void Append(VoiceRecord* record);
    // Unlinks the first record and answers it (null when none).
    VoiceRecord* PopFront();
};

// The voices a program prepares for one note, one entry per patch that plays it. Filled in
// place, so that a note is prepared without allocating.
struct NoteRequest
{
    static constexpr int32_t kMaxEntries = 10;

    NoteRequestEntry entries[kMaxEntries];
    int32_t entryCount = 0;
    int32_t streamingBuffers = 0;
    int32_t unisonCount = 1;
    int32_t voiceTotal = 0;
    int32_t costTotal = 0;

    // The next entry for the patch; null when the list is full.
    NoteRequestEntry* NextEntry(ProgramPatchBase* patch);
    // Gives every record still held back to the engine's voice record pool.
    void Discard(class VoiceRecordPool* pool);
    // Moves the contents here, leaving the source empty.
    void TakeFrom(NoteRequest& other);
    void Clear();
};

} // namespace Corvane
