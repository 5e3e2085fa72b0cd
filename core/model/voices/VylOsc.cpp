/*
 * Adds a second multisample set to the PCM oscillator and keeps it in step with the main set when
 * storing, loading and releasing. The lane's own flag decides which set its layer comes from.
 */
#include "VylOsc.h"

namespace Corvane {

VylOsc::VylOsc(const char* name) : PcmOsc("Oscillator"), unaCordaSet("Una Corda MultiSample Set")
{
    SetName(name);
    AddChild(&unaCordaSet);
}

VylOsc::~VylOsc()
{
    NotifyDeletedOnce();
}

void VylOsc::WriteToMessage(TavuProtocolMessage::PcmOsc& message) const
{
    PcmOsc::WriteToMessage(message);
    unaCordaSet.WriteToMessage(*message.mutable_alternate_multi_sample_set());
}

void VylOsc::ReadFromMessage(const TavuProtocolMessage::PcmOsc& message)
{
    PcmOsc::ReadFromMessage(message);
    unaCordaSet.ReadFromMessage(message.alternate_multi_sample_set());
}

void VylOsc::AcquireSampleData(PoolObject::LoadStatusListener* listener, bool force)
{
    if (IsSampleDataAcquired())
        return;
    AcquireSetSampleData(unaCordaSet, listener, force);
    // Takes the main set's data and marks both taken.
    PcmOsc::AcquireSampleData(listener, force);
}

void VylOsc::ReleaseSampleData()
{
    // Without this check a second release would give back una corda data that was no longer held.
    if (!IsSampleDataAcquired())
        return;
    ReleaseSetSampleData(unaCordaSet);
    PcmOsc::ReleaseSampleData();
}

DynamicMultiSampleSetVelocityZone* VylOsc::GetVelocityZone(const PcmOscLaneState& state, int lane) const
{
    const size_t l = size_t(lane);
    // The lane's zone index counts layers of the set its flag names, so flag and index must be set
    // together.
    if (state.unaCorda[l])
        return unaCordaSet.GetLayer(state.zoneIndex[l]);
    return PcmOsc::GetVelocityZone(state, lane);
}

} // namespace Corvane
