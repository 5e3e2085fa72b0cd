/*
 * Takes one lane of a voice vector from reservation through start, release, cut or steal to being
 * free again. The voice holds the state and the record of its note, while notes, velocities, gate
 * and random values sit in the vector's arrays at the voice's lane. Sound itself is left to the
 * patch's voice model, which is told of each change. Reserve must bind a record before the lane
 * can be set up or started, and Free gives that record back and resets the vector once no lane
 * needs it.
 */
#include "Voice.h"

#include <algorithm>
#include <array>

#include "EngineContext.h"
#include "MidiStatus.h"
#include "PatchSlotManager.h"
#include "Program.h"
#include "ProgramPatchBase.h"
#include "SoundingVoiceVector.h"
#include "TimbreVoiceAllocator.h"
#include "VectorEGPool.h"
#include "VoiceAssignmentSettings.h"
#include "VoiceCluster.h"
#include "VoiceModelBase.h"
#include "VoiceRecordPool.h"

namespace Corvane {

namespace {
// Caps the release velocity written to the lane, both for a direct release and for one remembered
// until the start.
constexpr int32_t kMaxReleaseVelocity = 64;
// A note-on of velocity 0 is a note-off; as a trigger it plays at this velocity.
constexpr int32_t kZeroVelocityNoteOn = 64;
constexpr uint8_t kMiddleC = 0x3C;
constexpr uint8_t kDefaultVelocity = 0x64;

// Any fixed permutation of 0..255 serves the slot hash; 167 is odd, so i x 167 + 13
// visits every byte once.
constexpr std::array<uint8_t, 256> MakePermutation()
{
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = uint8_t((i * 167 + 13) & 0xFF);
    return table;
}
constexpr std::array<uint8_t, 256> kPearsonTable = MakePermutation();

// Null when the voice has no record or no patch. The callers then skip the model but still change
// the voice's state.
VoiceModelBase* ModelOf(const Voice& voice)
{
    ProgramPatchBase* patch = voice.GetPatch();
    return patch != nullptr ? patch->GetVoiceModel() : nullptr;
}
} // namespace

VoiceRecord::VoiceRecord() : self(this)
{
    // Both messages begin as a complete note-on, key 60 at velocity 100, so a record has defined
    // notes before its own are filled in.
    const uint8_t note[] = {MidiStatus::kNoteOn, kMiddleC, kDefaultVelocity};
    triggerMessage = MidiMessage(note, 3);
    secondMessage = MidiMessage(note, 3);
}

Voice::Voice(SoundingVoiceVector* owner, int32_t id) : vector(owner), laneId(id)
{
    // List walks get from a link back to its voice through this pointer.
    for (auto& link : links)
        link.element = this;
}

// Two table steps mix the patch byte with the low eight bits of the index, so indexes 0 and 256
// hash alike. For hash byte 0 and index 0: the table gives 13, and entry 13 gives 136.
uint8_t Voice::SlotHash(uint8_t patchHash, int32_t index) noexcept
{
    return kPearsonTable[size_t(kPearsonTable[patchHash] ^ uint8_t(index))];
}

// Keys below 0 land in the lowest octave and keys from 128 up in 116..127: -1 becomes 11, 128
// becomes 116 and 140 becomes 116 again. A negative remainder in C++ keeps its sign, hence the
// added 12.
int32_t Voice::FoldKey(int32_t key) noexcept
{
    if (key < 0) {
        const int32_t remainder = key % 12;
        return remainder < 0 ? remainder + 12 : remainder;
    }
    if (key >= 128)
        return (key - 128) % 12 + 116;
    return key;
}

int32_t Voice::LaneVelocity(const MidiMessage& message, int32_t velocityScale) noexcept
{
    const uint8_t kind = MidiStatus::KindOf(message.GetStatus());
    int32_t value = 0;
    if (kind == MidiStatus::kNoteOff || kind == MidiStatus::kNoteOn) {
        value = message.GetData2();
        if (kind == MidiStatus::kNoteOn && value == 0)
            value = kZeroVelocityNoteOn;
    }
    // The division drops the fraction and the result is limited to 0..127: 90 at 75 percent gives
    // 67, and 100 at 150 percent gives 127. Messages other than notes arrive here as 0.
    return std::clamp(value * velocityScale / 100, 0, 127);
}

void Voice::LaneSetup() noexcept
{
    const size_t lane = size_t(GetLane());
    // The record must be bound already. The transposition is added before folding, so key 120
    // raised by 12 becomes 132 and folds back to 120.
    vector->noteA[lane] = FoldKey(int32_t(record->triggerMessage.GetData1()) + record->transpose);
    vector->noteB[lane] = FoldKey(int32_t(record->secondMessage.GetData1()) + record->transpose);
    vector->trackingKeys[lane] = float(vector->noteA[lane]);
    vector->velocity[lane] = LaneVelocity(record->triggerMessage, record->velocityScale);
    // Clears what the lane's previous note left behind.
    vector->releaseVelocity[lane] = 0;
    vector->UpdateLaneKeyPressure(GetLane());
}

void Voice::DrawRandom() noexcept
{
    const size_t lane = size_t(GetLane());
    for (size_t i = 0; i < 2; ++i)
        vector->randomValues[i][lane] = float(vector->NextRandom()) * 0x1p-32f;
    // The first two values are scaled by 2^-32; these two are read as signed and scaled by 2^-31,
    // which spreads them over -1 to 1.
    for (size_t i = 2; i < 4; ++i)
        vector->randomValues[i][lane] = float(int32_t(vector->NextRandom())) * 0x1p-31f;
}

void Voice::Stamp() noexcept
{
    PatchSlotManager::StampBlockCounter(*vector);
}

void Voice::Reserve(VoiceRecord* voiceRecord, bool legato) noexcept
{
    // The record is bound first because LaneSetup reads its messages, transposition and velocity
    // scale.
    record = voiceRecord;
    record->voice = this;
    LaneSetup();
    delayBlocks = record->delayBlocks;
    vector->legatoMask[size_t(GetLane())] = legato ? SoundingVoiceVector::kAllOnes : 0;
    DrawRandom();
    state = kVoiceReserved;
}

void Voice::SetSlotIndex(int32_t index) noexcept
{
    slotIndex = index;
    const ProgramPatchBase* patch = GetPatch();
    // The patch comes from the record, so the record must be bound before this call for the
    // patch's byte to enter the hash.
    slotHash = SlotHash(patch != nullptr ? patch->GetHashByte() : 0, index);
}

// Plays a new note on the same lane and record. The messages are replaced before LaneSetup reads
// them, and the pitch is worked out last, from the new notes; without a patch it is simply the
// note number.
float Voice::Retrigger(const MidiMessage& triggerMessage, const MidiMessage& secondMessage, bool legato,
                       uint8_t retriggerFlag) noexcept
{
    record->triggerMessage = triggerMessage;
    record->secondMessage = secondMessage;
    record->retrigger = retriggerFlag;
    // A legato note keeps the random values of the note it continues.
    if (!legato)
        DrawRandom();
    LaneSetup();
    if (VoiceModelBase* model = ModelOf(*this))
        model->RetriggerLane(*this, legato);
    state = kVoiceSounding;
    const ProgramPatchBase* patch = GetPatch();
    const float lanePitch = patch != nullptr ? patch->ComputeVoicePitch(*this) : float(GetNote());
    vector->pitch[size_t(GetLane())] = lanePitch;
    return lanePitch;
}

void Voice::StartQueued() noexcept
{
    // Remembered because the state is overwritten below, and a note-off that came during the wait
    // must still be carried out.
    const int32_t previous = state;
    vector->gateMask[size_t(GetLane())] = SoundingVoiceVector::kAllOnes;
    if (VoiceModelBase* model = ModelOf(*this))
        model->StartLane(*this);
    state = kVoiceSounding;
    if (record->startListener != nullptr)
        record->startListener->VoiceStarted(*this);
    if (record->vectorEG != nullptr)
        record->vectorEG->AddVoice(*this);
    // The key went up before the start, so the voice is released at once, after the model has
    // started it. A remembered velocity of 100 reaches the lane as 64.
    if (previous == kVoiceNoteOffPending) {
        vector->releaseVelocity[size_t(GetLane())] = std::min<int32_t>(noteOffVelocity, kMaxReleaseVelocity);
        if (VoiceModelBase* model = ModelOf(*this))
            model->ReleaseLane(*this);
        state = kVoiceReleased;
    }
}

// For a voice that has not started: nothing reaches the model yet, and StartQueued acts on the
// stored velocity.
void Voice::NoteOff(int32_t velocity) noexcept
{
    state = kVoiceNoteOffPending;
    noteOffVelocity = uint8_t(std::clamp(velocity, 0, 127));
}

void Voice::Release(int32_t velocity) noexcept
{
    // Written first so that the model finds the new velocity in the lane when it releases it.
    SetReleaseVelocity(velocity);
    if (VoiceModelBase* model = ModelOf(*this))
        model->ReleaseLane(*this);
    state = kVoiceReleased;
}

void Voice::SetReleaseVelocity(int32_t velocity) noexcept
{
    vector->releaseVelocity[size_t(GetLane())] = std::min(velocity, kMaxReleaseVelocity);
}

// The voice keeps its record and its gate mask; the record is let go only in Free.
void Voice::Terminate() noexcept
{
    if (VoiceModelBase* model = ModelOf(*this))
        model->CutLane(*this);
    state = kVoiceTerminated;
}

void Voice::Steal() noexcept
{
    if (VoiceModelBase* model = ModelOf(*this))
        model->StealLane(*this);
    state = kVoiceStolen;
    // Unlike Terminate, stealing closes the lane's gate at once.
    vector->gateMask[size_t(GetLane())] = 0;
}

void Voice::Free() noexcept
{
    // A voice that was only reserved never had its lane started, so the model has nothing to end.
    if (state > kVoiceNoteOffPending)
        if (VoiceModelBase* model = ModelOf(*this))
            model->EndLane(*this);
    if (record != nullptr) {
        if (record->startListener != nullptr) {
            // The listener is told while the record is still bound, so it can still ask the voice
            // for its patch and notes.
            record->startListener->VoiceFreed(*this);
            record->startListener = nullptr;
        }
        if (record->vectorEG != nullptr) {
            record->vectorEG->RemoveVoice(*this);
            record->vectorEG = nullptr;
        }
        record->voice = nullptr;
        // The record's pool also lets go of the note's wave-sequence state.
        EngineContext* context = vector->GetContext();
        if (VoiceRecordPool* pool = context != nullptr ? context->GetVoiceRecordPool() : nullptr)
            pool->Release(record);
    }
    record = nullptr;
    state = kVoiceFree;
    vector->gateMask[size_t(GetLane())] = 0;
    if (vector->IsAnyLaneRunning())
        return;
    // A reserved lane is not running yet but already holds its notes and velocity, so the vector
    // must not be reset under it. This voice is already marked free and does not block the reset.
    for (int32_t lane = 0; lane < SoundingVoiceVector::kNumLanes; ++lane) {
        const Voice* voice = vector->GetVoice(lane);
        if (voice != nullptr && (voice->state == kVoiceReserved || voice->state == kVoiceNoteOffPending))
            return;
    }
    vector->ResetLanes();
}

int32_t Voice::Restrike(int32_t velocity) noexcept
{
    VoiceModelBase* model = ModelOf(*this);
    return model != nullptr ? model->RestrikeLane(*this, velocity) : 0;
}

void Voice::KeyUp(int32_t velocity, int32_t holdReason) noexcept
{
    // Voices that have not started ignore the key; ReleaseCluster deals with them. The reason
    // passed on is 0 for none, 1 for sostenuto and 2 for the damper.
    if (state < kVoiceSounding)
        return;
    if (ProgramPatchBase* patch = GetPatch())
        patch->KeyUp(*this, velocity, holdReason);
    Stamp();
}

bool Voice::CountDownDelay(int32_t blocks) noexcept
{
    // No more than the remaining delay is subtracted, so it stops at 0: with 5 blocks left, a step
    // of 8 gives 0 and returns true.
    delayBlocks -= std::min(blocks, delayBlocks);
    return delayBlocks == 0;
}

bool Voice::IsNoteInPatchRange() const noexcept
{
    const ProgramPatchBase* patch = GetPatch();
    if (patch == nullptr)
        return false;
    // This is the lane's note after transposition and folding, which can differ from the key that
    // was played.
    const int32_t note = GetNote();
    // The program's "Hold" keeps every released key of its range sounding.
    if (Program* program = patch->GetProgram()) {
        VoiceAssignmentSettings& assignment = program->GetVoiceAssignment();
        DiscreteRange& range = assignment.GetHoldRange();
        // Both ends of the range count: with 48 to 59, note 59 is held here and note 60 is left to
        // the patch's own test.
        if (assignment.GetHold().GetStoredValue() != 0 && note >= range.GetBottomValue() && note <= range.GetTopValue())
            return true;
    }
    return patch->IsKeyHeld(note);
}

int32_t Voice::GetClusterHoldingState() const noexcept
{
    const TimbreVoiceAllocator* allocator = cluster != nullptr ? cluster->GetAllocator() : nullptr;
    return allocator != nullptr ? allocator->HoldingStateOf(*cluster) : -1;
}

int32_t Voice::GetNote() const noexcept
{
    return vector->noteA[size_t(GetLane())];
}

int32_t Voice::GetSecondNote() const noexcept
{
    return vector->noteB[size_t(GetLane())];
}

int32_t Voice::GetVelocity() const noexcept
{
    return vector->velocity[size_t(GetLane())];
}

int32_t Voice::GetReleaseVelocity() const noexcept
{
    return vector->releaseVelocity[size_t(GetLane())];
}

EngineContext* Voice::GetVoiceVectorOwner() const noexcept
{
    return vector->GetContext();
}

int32_t Voice::GetChannel() const noexcept
{
    if (record == nullptr)
        return 255;
    const uint8_t status = record->triggerMessage.GetStatus();
    // System messages carry no channel in their low four bits: status 0x93 gives 3, while 0xF8
    // gives 255.
    return status >= MidiStatus::kSystemExclusive ? 255 : int32_t(status & 0x0F);
}

} // namespace Corvane
