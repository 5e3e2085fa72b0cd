/*
 * Passes the life events of a voice's lane on to its patch and to the processor of its vector, and
 * supplies neutral defaults for the rest of a voice model. Starting, retriggering, releasing,
 * cutting and stealing reach the patch first and the processor second, while ending runs the other
 * way round. A missing patch or processor is skipped, so a lane can run with either one alone. The
 * defaults report no memory or cost and create nothing.
 */
#include "VoiceModelBase.h"

#include "PatchSlotManager.h"
#include "ProgramPatchBase.h"
#include "SoundingVoiceVector.h"
#include "Voice.h"
#include "VoiceVectorProcessor.h"

namespace Corvane {

VoiceModelBase::VoiceModelBase(const ObjectId& modelId, int32_t modelType) : id(modelId), type(modelType) {}

// Writes all the outputs, so a caller can pass uninitialised variables.
void VoiceModelBase::GetVoiceVectorMemorySizes(uint64_t& a, uint64_t& b, uint64_t& c) const
{
    a = b = c = 0;
}

void VoiceModelBase::GetPatchSlotMemorySizes(uint64_t& a, uint64_t& b) const
{
    a = b = 0;
}

// Null means that this model makes no patch; the lane methods below accept a voice without one.
ProgramPatchBase* VoiceModelBase::CreatePatch(Program*)
{
    return nullptr;
}

int32_t VoiceModelBase::GetVoiceCost(const ProgramPatchBase&) const
{
    return 0;
}

int32_t VoiceModelBase::GetVectorCost(const ProgramPatchBase&) const
{
    return 0;
}

int32_t VoiceModelBase::GetVoiceStreamingBuffers(const ProgramPatchBase&) const
{
    return 0;
}

// The lane methods test the vector's processor for null before each use, so a model may do without
// one.
VoiceVectorProcessor* VoiceModelBase::CreateVoiceVectorProcessor(void*, SoundingVoiceVector&) const
{
    return nullptr;
}

PatchSlotProcessor* VoiceModelBase::CreatePatchSlotProcessor(void*) const
{
    return nullptr;
}

void VoiceModelBase::StartLane(Voice& voice)
{
    SoundingVoiceVector& vector = *voice.GetVector();
    ProgramPatchBase* patch = voice.GetPatch();
    const int32_t lane = voice.GetLane();
    // Has to be read before this lane's running mask is set below, or the lane itself could count
    // as already running and the vector would miss its binding.
    const bool firstLane = !vector.IsAnyLaneRunning();
    if (firstLane) {
        vector.modelPartA.id = index;
        vector.modelPartB.id = index;
    }
    if (patch != nullptr) {
        // The pitch is in the vector before StartVoice runs, so the patch can rely on it there.
        vector.pitch[size_t(lane)] = patch->ComputeVoicePitch(voice);
        patch->StartVoice(voice);
    }
    vector.runningMask[size_t(lane)] = SoundingVoiceVector::kAllOnes;
    PatchSlotManager::StampBlockCounter(vector);
    // Binding happens once, for the first lane, after the model ids, the mask and the block stamp
    // are in place. The processor pointer is read after it.
    if (firstLane)
        PatchSlotManager::BindVoiceModel(vector);
    if (vector.processor != nullptr)
        vector.processor->StartLane(vector, lane);
}

// The running mask and the model binding stay untouched, since the lane goes on sounding.
void VoiceModelBase::RetriggerLane(Voice& voice, bool legato)
{
    if (ProgramPatchBase* patch = voice.GetPatch())
        patch->RetriggerVoice(voice, legato);
    SoundingVoiceVector& vector = *voice.GetVector();
    if (vector.processor != nullptr)
        vector.processor->RetriggerLane(vector, voice.GetLane(), legato);
}

// The masks are not cleared here: a released lane keeps running until EndLane.
void VoiceModelBase::ReleaseLane(Voice& voice)
{
    if (ProgramPatchBase* patch = voice.GetPatch())
        patch->ReleaseVoice(voice);
    SoundingVoiceVector& vector = *voice.GetVector();
    if (vector.processor != nullptr)
        vector.processor->ReleaseLane(vector, voice.GetLane());
}

void VoiceModelBase::CutLane(Voice& voice)
{
    if (ProgramPatchBase* patch = voice.GetPatch())
        patch->TerminateVoice(voice);
    SoundingVoiceVector& vector = *voice.GetVector();
    if (vector.processor != nullptr)
        vector.processor->CutLane(vector, voice.GetLane());
}

void VoiceModelBase::StealLane(Voice& voice)
{
    if (ProgramPatchBase* patch = voice.GetPatch())
        patch->StealVoice(voice);
    SoundingVoiceVector& vector = *voice.GetVector();
    if (vector.processor != nullptr)
        vector.processor->StealLane(vector, voice.GetLane());
}

void VoiceModelBase::EndLane(Voice& voice)
{
    SoundingVoiceVector& vector = *voice.GetVector();
    const int32_t lane = voice.GetLane();
    // The processor ends first, while the patch still holds the voice and the masks are still set.
    if (vector.processor != nullptr)
        vector.processor->EndLane(vector, lane);
    if (ProgramPatchBase* patch = voice.GetPatch()) {
        patch->EndVoice(voice);
        // The voice index is given back after EndVoice, so the patch still has it while ending the
        // voice.
        patch->ReleaseVoiceIndex(voice);
    }
    // Both masks are cleared last, once patch and processor are done with the lane.
    vector.gateMask[size_t(lane)] = 0;
    vector.runningMask[size_t(lane)] = 0;
}

// Goes to the patch alone, not the processor, and hands back the patch's answer, or 0 without a
// patch.
int32_t VoiceModelBase::RestrikeLane(Voice& voice, int32_t velocity)
{
    ProgramPatchBase* patch = voice.GetPatch();
    return patch != nullptr ? patch->RestrikeVoice(voice, velocity) : 0;
}

// Leaves both strings as they are and returns 0.
int32_t VoiceModelBase::RemapMultiSampleReferences(std::string&, const std::map<Poco::UUID, Poco::UUID>&, std::string&)
{
    return 0;
}

// Adds nothing, so sets already in the caller's vector stay there.
void VoiceModelBase::CollectMultiSampleSets(const std::string&, std::vector<TavuProtocolMessage::MultiSampleSet>&) const
{
}

} // namespace Corvane
