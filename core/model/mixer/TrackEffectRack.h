#pragma once

#include "SystemCost.h"
#include "KeptStoredFormObject.h"

#include "Bank/TrackEffectRack.pb.h"

namespace Corvane {

class EngineContext;
class SoundingTrackData;
class Track;

// The insert effects and EQ of a program or of an audio or aux track. Until the racks run
// their effects and EQ, a rack keeps its stored settings so that storing it again loses
// nothing, and its per-block step marks every insert slot of its channel empty.
class TrackEffectRack : public KeptStoredFormObject<TavuProtocolMessage::TrackEffectRack, ServerObject, 1>
{
public:
    // The slot byte of an insert position without an effect.
    static constexpr uint8_t kNoEffectSlot = 255;

    explicit TrackEffectRack(const char* name);
    TrackEffectRack(EngineContext* context, const char* name, Track* owner);
    ~TrackEffectRack() override;

    EngineContext* GetContext() const override;
    Track* GetOwnerTrack() const { return ownerTrack; }
    int32_t CountInsertEffects() const { return GetKeptMessage().effect_size(); }

    // Engine side: the sounding data the rack serves while it sounds.
    void Activate(SoundingTrackData* data);
    void Deactivate();
    SoundingTrackData* GetActiveSoundingData() const { return activeData; }
    // Engine, mixer phase; 0 while the data is active, 1 while it is deactivating.
    void ProcessSubRate(int32_t voiceVectorSelector);
    // The effects' costs, with the EQ's fixed cost in the mixer member.
    CostRecord GetTotalCost() const;

private:
    EngineContext* context = nullptr;
    Track* ownerTrack = nullptr;
    SoundingTrackData* activeData = nullptr;
};

} // namespace Corvane
