#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <Poco/UUID.h>

#include "ObjectId.h"

namespace TavuProtocolMessage {
class MultiSampleSet;
class VoiceModelPatch;
} // namespace TavuProtocolMessage

namespace Corvane {

class DynamicProgramPatch;
class Program;
class EngineContext;
class PatchSlotProcessor;
class ProgramPatchBase;
class SoundingVoiceVector;
class Voice;
class VoiceVectorProcessor;

// One kind of sound engine that a program patch can play (its "Patch Voice Type"). The
// voice model manager owns the models and gives each its index; a model says how much
// memory it needs per sounding voice vector and per patch slot, builds its processors in
// that memory, and starts and ends the lanes of the vectors that play it.
class VoiceModelBase
{
public:
    VoiceModelBase(const ObjectId& id, int32_t type);
    virtual ~VoiceModelBase() = default;
    VoiceModelBase(const VoiceModelBase&) = delete;
    VoiceModelBase& operator=(const VoiceModelBase&) = delete;

    virtual int32_t GetType() const { return type; }
    virtual const char* GetName() const = 0;
    virtual const char* GetSecondaryName() const { return ""; }
    virtual bool QueryFlag(int32_t /*flag*/) const { return false; }
    // For a model in mode 1: whether what it answers for still plays. No model here has
    // that mode.
    virtual bool IsActiveForMode1() const { return false; }
    // Whether the model still counts a voice as active at its amp envelope's sustain point
    // (which keeps a silent sustain from ending at once); no model here does.
    virtual bool ReportsVoiceActive(const Voice& /*voice*/) const { return false; }
    // The number of MIDI channels the model plays on (kind kCountMidiChannels), and other
    // counts.
    static constexpr int32_t kCountMidiChannels = 0;
    virtual int32_t QueryCount(int32_t /*kind*/) const { return 1; }
    // Bytes per sounding voice vector: blocks A, B and C (C holds the vector processor).
    virtual void GetVoiceVectorMemorySizes(uint64_t& a, uint64_t& b, uint64_t& c) const;
    // Bytes per patch slot: blocks A and B (B holds the patch slot processor).
    virtual void GetPatchSlotMemorySizes(uint64_t& a, uint64_t& b) const;
    virtual void SetEngineContext(EngineContext* /*context*/) {}
    // Whether the model keeps per-patch state in the patch slot its patches take; the
    // patch reads it once, when it makes its children.
    virtual bool UsesPatchSlots() const { return false; }
    // What an active patch of the model leaves in its slot record for the slot's state.
    virtual void* GetPatchSlotData(ProgramPatchBase& /*patch*/) const { return nullptr; }
    // A new patch of this model for the program; none for a model without patches.
    virtual ProgramPatchBase* CreatePatch(Program* program);

    // Per-voice engine hooks, in cost units and buffers: what one voice and one voice
    // vector of a patch of this model cost, and the streaming buffers one voice takes.
    virtual int32_t GetVoiceCost(const ProgramPatchBase& patch) const;
    virtual int32_t GetVectorCost(const ProgramPatchBase& patch) const;
    virtual int32_t GetVoiceStreamingBuffers(const ProgramPatchBase& patch) const;

    // Builds the model's processor of a vector in the vector's block C (none: the model
    // renders nothing), and its patch-slot state in a slot's block B.
    virtual VoiceVectorProcessor* CreateVoiceVectorProcessor(void* memory, SoundingVoiceVector& vector) const;
    virtual PatchSlotProcessor* CreatePatchSlotProcessor(void* memory) const;

    // Lane hooks of the voices (Voice.h): start a lane (the first lane of a vector also
    // binds the model's processor), start it again, release, cut, steal and end it, and
    // hand it a strike of the same key. The base acts through the vector's processor.
    virtual void StartLane(Voice& voice);
    virtual void RetriggerLane(Voice& voice, bool legato);
    virtual void ReleaseLane(Voice& voice);
    virtual void CutLane(Voice& voice);
    virtual void StealLane(Voice& voice);
    virtual void EndLane(Voice& voice);
    virtual int32_t RestrikeLane(Voice& voice, int32_t velocity);

    // Stored patch data of this model: rewrites its multisample references through the
    // remap table (answers how many changed, with a report line per reference, as
    // RemapSampleReference writes them) and lists the multisample sets it holds.
    virtual int32_t RemapMultiSampleReferences(std::string& patchData, const std::map<Poco::UUID, Poco::UUID>& remap,
                                               std::string& report);
    virtual void CollectMultiSampleSets(const std::string& patchData,
                                        std::vector<TavuProtocolMessage::MultiSampleSet>& sets) const;

    const ObjectId& GetId() const { return id; }
    int32_t GetIndex() const { return index; }
    void SetIndex(int32_t modelIndex) { index = modelIndex; }

private:
    ObjectId id;
    int32_t type;
    int32_t index = 0;
};

} // namespace Corvane
