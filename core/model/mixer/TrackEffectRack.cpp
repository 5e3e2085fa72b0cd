#include "TrackEffectRack.h"

#include "EngineContext.h"
#include "Mixer.h"
#include "SoundingTrackData.h"

namespace Corvane {

TrackEffectRack::TrackEffectRack(const char* name) : KeptStoredFormObject(name) {}

TrackEffectRack::TrackEffectRack(EngineContext* engineContext, const char* name, Track* owner)
    : KeptStoredFormObject(name), context(engineContext), ownerTrack(owner)
{
}

TrackEffectRack::~TrackEffectRack()
{
    NotifyDeletedOnce();
}

EngineContext* TrackEffectRack::GetContext() const
{
    return context != nullptr ? context : KeptStoredFormObject::GetContext();
}

void TrackEffectRack::Activate(SoundingTrackData* data)
{
    activeData = data;
}

void TrackEffectRack::Deactivate()
{
    activeData = nullptr;
}

void TrackEffectRack::ProcessSubRate(int32_t)
{
    if (activeData == nullptr)
        return;
    EngineContext* engine = GetContext();
    Mixer* mixer = engine != nullptr ? engine->GetMixer() : nullptr;
    MixerChannelState* state = mixer != nullptr ? mixer->GetChannelState(activeData->GetMixerSlot()) : nullptr;
    if (state != nullptr)
        state->effectSlots.fill(kNoEffectSlot);
}

CostRecord TrackEffectRack::GetTotalCost() const
{
    // Kept effects and EQ book nothing until they run.
    return CostRecord();
}

} // namespace Corvane
