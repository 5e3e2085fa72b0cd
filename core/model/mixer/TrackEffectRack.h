#pragma once

#include <array>
#include <cstdint>

#include "InsertEffectGroup.h"
#include "StorableServerObject.h"
#include "SystemCost.h"
#include "ThreeBandEQ.h"

#include "Bank/TrackEffectRack.pb.h"

namespace Corvane {

class EngineContext;
class Performance;
class SoundingTrackData;
class Track;

// The EQ every rack with an EQ builds: modulatable trim and mid frequency, shelves at 80 Hz
// and 10 kHz, the mid band at 3.2 kHz, gains within 18 dB.
class EffectRackThreeBandEQ : public ThreeBandEQ
{
public:
    static constexpr float kLowShelfHz = 80.0f;
    static constexpr float kMidFrequencyHz = 3200.0f;
    static constexpr float kHighShelfHz = 10000.0f;
    static constexpr float kGainRangeDb = 18.0f;

    EffectRackThreeBandEQ(bool isTrackEq, Track* owner)
        : ThreeBandEQ("EQ", isTrackEq, owner, true, true, kLowShelfHz, kMidFrequencyHz, kHighShelfHz, kGainRangeDb)
    {
    }
    ~EffectRackThreeBandEQ() override;
};

// The stored form every rack shares: one effect entry per insert effect in child order,
// then the EQ where the rack has one.
namespace EffectRackStorage {
void WriteEffects(const InsertEffectGroup& group, TavuProtocolMessage::TrackEffectRack& message);
// The rack's effects are replaced by as many as the message holds, up to the group's limit.
void ReadEffects(InsertEffectGroup& group, const TavuProtocolMessage::TrackEffectRack& message);
void DeleteEffects(InsertEffectGroup& group);
// One slot byte per insert position: the group's bytes, 255 beyond them.
void ProcessEffects(InsertEffectGroup& group, const ModulationSourceData* voices, uint8_t* out, int count);
} // namespace EffectRackStorage

// The insert effects and EQ of a program or of an audio or aux track. While its sounding
// data plays, its sub-rate step writes the effect slots and the EQ's coefficients of the
// data's mixer channel into the channel's records of the mixer and the mixer DSP.
class TrackEffectRack : public StorableServerObject<TavuProtocolMessage::TrackEffectRack, ServerObject, 1>
{
public:
    // The slot byte of an insert position without an effect.
    static constexpr uint8_t kNoEffectSlot = 255;

    TrackEffectRack(EngineContext* context, const char* name, Track* owner);
    ~TrackEffectRack() override;

    // Kept apart from the group's: the EQ still asks while the rack is taken apart.
    EngineContext* GetContext() const override { return context; }
    Track* GetOwnerTrack() const { return group.GetOwningTrack(); }
    // A program's rack follows the track the program is put on (none when taken off).
    void SetOwnerTrack(Track* owner);
    int32_t CountInsertEffects() const { return group.GetNumChildren(); }
    InsertEffectGroup& GetInsertEffects() { return group; }
    const InsertEffectGroup& GetInsertEffects() const { return group; }
    EffectRackThreeBandEQ& GetEq() { return eq; }
    const EffectRackThreeBandEQ& GetEq() const { return eq; }

    void WriteToMessage(TavuProtocolMessage::TrackEffectRack& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::TrackEffectRack& message) override;

    // Engine side: the sounding data the rack serves while it sounds.
    void Activate(SoundingTrackData* data); // engine side
    void Deactivate();                      // engine side
    SoundingTrackData* GetActiveSoundingData() const { return activeData; }
    // Engine, mixer phase; 0 while the data is active, 1 while it is deactivating.
    void ProcessSubRate(int32_t voiceVectorSelector);
    // The effects' costs, with the EQ's fixed cost in the mixer member.
    CostRecord GetTotalCost() const;

private:
    EngineContext* context;
    SoundingTrackData* activeData = nullptr;
    EffectRackThreeBandEQ eq;
    InsertEffectGroup group;
};

} // namespace Corvane
