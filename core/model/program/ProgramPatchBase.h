#pragma once

#include <array>
#include <cstdint>

namespace Corvane {

class Program;
class Voice;
class VoiceModelBase;

// A patch of a program as the voices see it: its voice model, its place in the program,
// its voice slots and the per-voice actions that the voice code asks of it. The actions
// do nothing here; the program patches of the voice models act on them.
class ProgramPatchBase
{
public:
    static constexpr int32_t kMaxVoiceSlots = 128;

    explicit ProgramPatchBase(VoiceModelBase* voiceModel) : model(voiceModel) {}
    virtual ~ProgramPatchBase() = default;
    ProgramPatchBase(const ProgramPatchBase&) = delete;
    ProgramPatchBase& operator=(const ProgramPatchBase&) = delete;

    virtual bool IsKeyHeld(int32_t /*key*/) const { return false; }
    // The lane pitch in semitones; the lane's note A unless the patch computes its own.
    virtual float ComputeVoicePitch(const Voice& voice) const;
    // Readiness 2: ready to play.
    virtual int32_t GetReadiness() const { return 1; }
    // The cost units of one voice vector of this patch, from the voice model.
    virtual int32_t GetVectorCost() const;

    virtual void StartVoice(Voice&) {}
    virtual void RetriggerVoice(Voice&, bool /*legato*/) {}
    virtual void ReleaseVoice(Voice&) {}
    virtual bool IsVoiceFinishing(const Voice&, int32_t /*flag*/) const { return false; }
    virtual void TerminateVoice(Voice&) {}
    virtual void StealVoice(Voice&) {}
    virtual void EndVoice(Voice&) {}
    virtual int32_t RestrikeVoice(Voice&, int32_t /*velocity*/) { return 0; }
    // hold reason: 0 released, 1 held by the sostenuto pedal, 2 by the damper pedal.
    virtual void KeyUp(Voice&, int32_t /*velocity*/, int32_t /*holdReason*/) {}
    // Whether a voice of a synced note group may restart its LFO at note-on.
    virtual bool MayRetriggerSyncedVoice(const Voice&, int32_t /*flag*/) const { return true; }

    // Gives the voice the first free voice slot below the slot count (-1 when none).
    void AllocateVoiceSlot(Voice& voice);
    void FreeVoiceSlot(Voice& voice);
    int32_t GetNumUsedVoiceSlots() const { return usedVoiceSlots; }
    void SetVoiceSlotCount(int32_t count) { voiceSlotCount = count; }

    VoiceModelBase* GetVoiceModel() const { return model; }
    int32_t GetVoiceModelIndex() const;
    Program* GetProgram() const { return program; }
    void SetProgram(Program* owner) { program = owner; }
    int32_t GetPatchIndex() const { return patchIndex; }
    void SetPatchIndex(int32_t index) { patchIndex = index; }
    int32_t GetLoadState() const { return loadState; }
    void SetLoadState(int32_t state) { loadState = state; }
    // The 8-bit hash of the patch from which the slot hashes of its voices are made.
    uint8_t GetHashByte() const { return hashByte; }
    void SetHashByte(uint8_t hash) { hashByte = hash; }

private:
    VoiceModelBase* model;
    Program* program = nullptr;
    int32_t patchIndex = 0;
    int32_t loadState = 0;
    uint8_t hashByte = 0;
    std::array<uint64_t, kMaxVoiceSlots / 64> voiceSlots{};
    int32_t usedVoiceSlots = 0;
    int32_t voiceSlotCount = kMaxVoiceSlots;
};

} // namespace Corvane
