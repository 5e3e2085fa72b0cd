#pragma once

#include <cstdint>

#include "MidiMessage.h"

namespace Corvane {

class TimbreVoiceAllocator;
struct NoteRequest;

// What one call of the voice pool's stealing still has to free, and what it freed; lives
// on the caller's stack for that call.
class StealRequest
{
public:
    TimbreVoiceAllocator* allocator = nullptr;
    NoteRequest* noteRequest = nullptr;
    MidiMessage triggerMessage;
    // 0: no limit.
    int32_t voiceLimit = 0;
    bool reuseAllowed = false;
    int32_t costNeeded = 0;
    int32_t vectorsNeeded = 0;
    int32_t buffersNeeded = 0;
    int32_t voicesStolen = 0;
    // A cluster was retriggered for the note.
    bool done = false;

    // The system cost's requests carry a note-on of key 0 at velocity 64.
    static MidiMessage SystemTrigger();
    bool IsSatisfied() const;
};

} // namespace Corvane
