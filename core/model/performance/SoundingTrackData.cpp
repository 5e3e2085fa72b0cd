#include "SoundingTrackData.h"

#include "EngineContext.h"
#include "Mixer.h"
#include "Track.h"

namespace Corvane {

SoundingTrackData::SoundingTrackData(Track& owner, int32_t mode)
    : QmtStateMachine(owner.GetContext(), mode), track(owner)
{
}

SoundingTrackData::~SoundingTrackData() = default;

void SoundingTrackData::Activate(bool)
{
    SetActivationState(kActive);
}

void SoundingTrackData::Deactivate()
{
    EngineContext* context = track.GetContext();
    if (mixerSlot >= 0 && context != nullptr && context->GetMixer() != nullptr)
        context->GetMixer()->FreeChannel(mixerSlot);
    mixerSlot = -1;
    SetActivationState(kInactive);
}

void SoundingTrackData::HandleMidiEvent(uint64_t, const MidiMessage&) {}

} // namespace Corvane
