#include "ProgramPatchBase.h"

#include "EngineContext.h"
#include "PerformanceDescriptors.h"
#include "Program.h"
#include "SharedDescriptors.h"
#include "Track.h"
#include "Voice.h"
#include "VoiceModelBase.h"

namespace Corvane {

ProgramPatchBase::ProgramPatchBase(VoiceModelBase* voiceModel, Program* owner, bool randomPan)
    : ServerObject(""),
      DynamicModulatorOwner(*this, owner != nullptr ? owner->GetContext() : nullptr,
                            owner != nullptr ? owner->GetModulationContext() : nullptr, "Modulation Source Patch",
                            "Modulation Target Patch", kFirstModulatorSourceId, kLastModulatorSourceId, "Patch"),
      model(voiceModel),
      program(owner),
      output("Output", randomPan)
{
}

ProgramPatchBase::~ProgramPatchBase()
{
    ReleaseModulatorList();
    NotifyDeletedOnce();
}

EngineContext* ProgramPatchBase::GetContext() const
{
    return program != nullptr ? program->GetContext() : nullptr;
}

Performance* ProgramPatchBase::GetPerformance() const
{
    return program != nullptr ? program->GetPerformance() : nullptr;
}

Track* ProgramPatchBase::GetTrack() const
{
    return program != nullptr ? program->GetTrack() : nullptr;
}

int32_t ProgramPatchBase::GetTotalTranspose() const
{
    return (program != nullptr ? program->GetTotalTranspose() : 0) + transpose.GetStoredValue();
}

void ProgramPatchBase::CreateChildren()
{
    AddParameter(&transpose, "Transpose", &PitchTransposeDescriptor, IntValue(0), 1);
    AddParameter(&damperControl, "Damper Control", &BoolNonModulatableDescriptor, IntValue(0), 1);
    if (HasHalfDamper())
        AddParameter(&enableHalfDamper, "Enable Half-Damper", &BoolNonModulatableDescriptor,
                     IntValue(GetHalfDamperDefault() ? 1 : 0), 1);
    if (HasTriggerOnKeyOff())
        AddParameter(&triggerOnKeyOff, "Trigger on Key Off", &BoolNonModulatableDescriptor, IntValue(0), 1);
    AddParameter(&delay, "Delay", &PatchDelayTimeDescriptor, IntValue(0), 1);
    keyZone.Init("Bottom Key", "Top Key", &NonModulatableStandardMidiKeyDescriptor, "Bottom Fade Range",
                 "Top Fade Range", "Bottom Fade Start", "Top Fade Start", "Bottom Curve Type", "Top Curve Type",
                 &TrackKeyFadeRangeDescriptor, false, nullptr);
    velocityZone.Init("Bottom Velocity", "Top Velocity", &NonModulatableVelocityDescriptor, "Bottom Fade Range",
                      "Top Fade Range", "Bottom Fade Start", "Top Fade Start", "Bottom Curve Type", "Top Curve Type",
                      &TrackVelocityFadeRangeDescriptor, false, nullptr);
    keyZone.SetName("Key Zone");
    velocityZone.SetName("Velocity Zone");
    AddChild(&keyZone);
    AddChild(&velocityZone);
    AttachModulatorList();
    AddChild(&GetModulationMatrix());
}

float ProgramPatchBase::ComputeVoicePitch(const Voice& voice) const
{
    return float(voice.GetNote());
}

int32_t ProgramPatchBase::GetVectorCost() const
{
    return model != nullptr ? model->GetVectorCost(*this) : 0;
}

int32_t ProgramPatchBase::GetVoiceModelIndex() const
{
    return model != nullptr ? model->GetIndex() : 0;
}

void ProgramPatchBase::AllocateVoiceSlot(Voice& voice)
{
    for (int32_t slot = 0; slot < voiceSlotCount && slot < kMaxVoiceSlots; ++slot) {
        uint64_t& word = voiceSlots[size_t(slot / 64)];
        const uint64_t bit = uint64_t(1) << (slot % 64);
        if ((word & bit) == 0) {
            word |= bit;
            ++usedVoiceSlots;
            voice.SetSlotIndex(slot);
            return;
        }
    }
    voice.SetSlotIndex(-1);
}

void ProgramPatchBase::FreeVoiceSlot(Voice& voice)
{
    const int32_t slot = voice.GetSlotIndex();
    if (slot < 0 || slot >= kMaxVoiceSlots)
        return;
    uint64_t& word = voiceSlots[size_t(slot / 64)];
    const uint64_t bit = uint64_t(1) << (slot % 64);
    if ((word & bit) != 0) {
        word &= ~bit;
        --usedVoiceSlots;
    }
    voice.SetSlotIndex(-1);
}

ProgramPatchOff::ProgramPatchOff(VoiceModelBase* voiceModel, Program* owner) : ProgramPatchBase(voiceModel, owner, true)
{
    CreateChildren();
    AddChild(&GetOutput());
}

ProgramPatchOff::~ProgramPatchOff()
{
    NotifyDeletedOnce();
}

} // namespace Corvane
