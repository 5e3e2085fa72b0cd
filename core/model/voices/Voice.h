#pragma once

#include <cstdint>

#include "IntrusiveList.h"
#include "MidiMessage.h"

namespace Corvane {

class EngineContext;
class PerformanceVectorEG;
class ProgramPatchBase;
class SoundingVoiceVector;
class Voice;
class VoiceCluster;
class WaveSequencerSubRateParams;

// States of a voice.
enum VoiceState : int32_t
{
    kVoiceFree = 0,
    kVoiceReserved = 1,
    kVoiceNoteOffPending = 2,
    kVoiceSounding = 3,
    kVoiceReleased = 4,
    kVoiceTerminated = 5,
    kVoiceStolen = 6,
};

// Told when a voice starts and when it is freed.
class VoiceStartListener
{
public:
    virtual ~VoiceStartListener() = default;
    virtual void VoiceStarted(Voice& voice) = 0;
    virtual void VoiceFreed(Voice& voice) = 0;
};

// What one voice plays: taken from the engine context's voice record pool when a note is
// prepared and given back when the voice is freed.
struct VoiceRecord
{
    VoiceRecord();
    VoiceRecord(const VoiceRecord&) = delete;
    VoiceRecord& operator=(const VoiceRecord&) = delete;

    VoiceRecord* self;
    Voice* voice = nullptr;
    ProgramPatchBase* patch = nullptr;
    WaveSequencerSubRateParams* waveSequenceState = nullptr;
    // Carried by the first voice of a wave-sequence block and copied by the second.
    int32_t waveSequenceValue = 0;
    // The performance vector envelope entry the voice follows, or null.
    PerformanceVectorEG* vectorEG = nullptr;
    VoiceStartListener* startListener = nullptr;
    // Note A: the note-on that plays the voice; note B: a mono duo partner or legato target.
    MidiMessage triggerMessage;
    MidiMessage secondMessage;
    // The chord note the voice plays: semitones from the played key and a share of its
    // velocity in percent.
    int32_t transpose = 0;
    int32_t velocityScale = 100;
    // Set when the note is prepared: the chord note's random value (-1..1); the unison
    // voice's spread row (none without unison), its alternate pan side (-1, 0 or +1) and, on
    // the first voice of a unison, how many further unison voices follow.
    float randomValue = 0.0f;
    const int16_t* unisonRow = nullptr;
    float panSide = 0.0f;
    int32_t furtherUnisonVoices = 0;
    // The note's seed, in the first voice a patch made for it; 0 in the others.
    uint32_t seed = 0;
    // The voice this one copies for a further chord note or unison voice; none for the
    // voices the patch made.
    const VoiceRecord* source = nullptr;
    int32_t startClass = 0;
    enum TriggerMode : int32_t
    {
        kStartAtNoteOn = 0,
        // Dropped when the key goes up first.
        kStartAfterDelay = 1,
        kStartAtNoteOff = 2,
    };
    TriggerMode triggerMode = kStartAtNoteOn;
    int32_t delayBlocks = 0;
    int32_t cost = 0;
    int32_t streamingBuffers = 0;
    int32_t equivalentVoices = 1;
    float gainScale = 1.0f;
    uint8_t retrigger = 0;
    bool ownCluster = false;
    // The next record of the same patch entry of a note request.
    VoiceRecord* nextInRequest = nullptr;
};

// One lane of a sounding voice vector. Voices are created with their vector and live as
// long as it; they move between states on the engine side only and never take a lock.
class Voice
{
public:
    enum ListIndex
    {
        kClusterList = 0,
        kPoolUsageList = 1,
        kPatchList = 2,
        kKeyList = 3,
        kExclusiveGroupList = 4,
        kDelayedStartList = 5,
        kNumLists = 6,
    };

    Voice(SoundingVoiceVector* vector, int32_t laneId);
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    // Binds the record and sets the lane up; legato marks a note played over held keys.
    void Reserve(VoiceRecord* record, bool legato) noexcept;
    void SetSlotIndex(int32_t index) noexcept;
    // A cluster played again: new notes, the model starts the lane again; the lane pitch.
    float Retrigger(const MidiMessage& triggerMessage, const MidiMessage& secondMessage, bool legato,
                    uint8_t retriggerFlag) noexcept;
    void StartQueued() noexcept;
    void NoteOff(int32_t velocity) noexcept;
    void Release(int32_t velocity) noexcept;
    void SetReleaseVelocity(int32_t velocity) noexcept;
    void Terminate() noexcept;
    void Steal() noexcept;
    // Only through the voice pool: the voice ends and its record goes back.
    void Free() noexcept;
    int32_t Restrike(int32_t velocity) noexcept;
    void KeyUp(int32_t velocity, int32_t holdReason) noexcept;
    // True when the delay has run out.
    bool CountDownDelay(int32_t blocks) noexcept;
    bool IsNoteInPatchRange() const noexcept;
    // The holding state of the voice's cluster in its allocator (0 key down .. 5 killed);
    // -1 without a cluster or outside the holding lists.
    static constexpr int32_t kDamperHeldCluster = 2;
    int32_t GetClusterHoldingState() const noexcept;
    // Held by the damper with its note outside the patch's range: such a voice lets go at
    // its envelopes' sustain point.
    bool IsDamperHeldOutsideRange() const noexcept
    {
        return GetClusterHoldingState() == kDamperHeldCluster && !IsNoteInPatchRange();
    }

    int32_t GetLaneId() const noexcept { return laneId; }
    int32_t GetLane() const noexcept { return laneId & 3; }
    int32_t GetVectorIndex() const noexcept { return laneId / 4; }
    SoundingVoiceVector* GetVector() const noexcept { return vector; }
    VoiceCluster* GetCluster() const noexcept { return cluster; }
    void SetCluster(VoiceCluster* owner) noexcept { cluster = owner; }
    VoiceRecord* GetRecord() const noexcept { return record; }
    int32_t GetState() const noexcept { return state; }
    int32_t GetDelayBlocks() const noexcept { return delayBlocks; }
    int32_t GetSlotIndex() const noexcept { return slotIndex; }
    uint8_t GetSlotHash() const noexcept { return slotHash; }
    uint8_t GetNoteOffVelocity() const noexcept { return noteOffVelocity; }
    int32_t GetNote() const noexcept;
    int32_t GetSecondNote() const noexcept;
    int32_t GetVelocity() const noexcept;
    int32_t GetReleaseVelocity() const noexcept;
    ProgramPatchBase* GetPatch() const noexcept { return record != nullptr ? record->patch : nullptr; }
    EngineContext* GetVoiceVectorOwner() const noexcept;
    int32_t GetEquivalentVoices() const noexcept { return record != nullptr ? record->equivalentVoices : 0; }
    // 255 for a system message or when no record is bound.
    int32_t GetChannel() const noexcept;
    IntrusiveListLink<Voice>& GetLink(ListIndex list) noexcept { return links[list]; }

    // The note group the voice belongs to (kNoNoteGroup: none) and its chains of related
    // voices, through which a modulator can continue from another voice of the group.
    static constexpr int32_t kNoNoteGroup = -1;
    int32_t GetNoteGroupKey() const noexcept { return noteGroupKey; }
    void SetNoteGroupKey(int32_t key) noexcept { noteGroupKey = key; }
    Voice* GetNextRelated(bool forward) const noexcept { return forward ? nextRelated : previousRelated; }
    void SetRelated(Voice* next, Voice* previous) noexcept
    {
        nextRelated = next;
        previousRelated = previous;
    }

    // The slot hash: a Pearson hash of the patch's hash byte and the slot index.
    static uint8_t SlotHash(uint8_t patchHash, int32_t slotIndex) noexcept;
    // A lane key folded into 0..127 keeping its pitch class.
    static int32_t FoldKey(int32_t key) noexcept;
    // The lane velocity of a trigger message at a velocity scale in percent.
    static int32_t LaneVelocity(const MidiMessage& message, int32_t velocityScale) noexcept;

    // The lane's notes and velocity from the record, as at reservation.
    void LaneSetup() noexcept;
    // The voice now lives in another lane (the pool swaps voices between vectors).
    void Relocate(SoundingVoiceVector* newVector, int32_t newLaneId) noexcept
    {
        vector = newVector;
        laneId = newLaneId;
    }

private:
    void DrawRandom() noexcept;
    void Stamp() noexcept;

    SoundingVoiceVector* vector;
    int32_t laneId;
    VoiceCluster* cluster = nullptr;
    VoiceRecord* record = nullptr;
    uint8_t noteOffVelocity = 0;
    int32_t state = kVoiceFree;
    int32_t delayBlocks = 0;
    int32_t slotIndex = -1;
    uint8_t slotHash = 0;
    int32_t noteGroupKey = kNoNoteGroup;
    Voice* nextRelated = nullptr;
    Voice* previousRelated = nullptr;
    IntrusiveListLink<Voice> links[kNumLists];
};

} // namespace Corvane
