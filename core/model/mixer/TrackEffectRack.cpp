/*
 * Connects a rack's insert effects and EQ to the mixer channel of the track that is sounding.
 * Activate remembers the sounding data, ProcessSubRate uses its mixer slot to write effect slots
 * and EQ coefficients for each block, and Deactivate resets the channel's insert configuration.
 * Between Deactivate and the next Activate, activeData is null and the sub-rate step does nothing.
 */
#include "TrackEffectRack.h"

#include <algorithm>

#include "DynamicInsertEffect.h"
#include "EngineContext.h"
#include "Mixer.h"
#include "MixerDsp.h"
#include "SoundingTrackData.h"
#include "Track.h"

namespace Corvane {

EffectRackThreeBandEQ::~EffectRackThreeBandEQ()
{
    NotifyDeletedOnce();
}

namespace EffectRackStorage {

// An entry is added even for a child without an effect, so entry numbers keep matching child
// positions.
void WriteEffects(const InsertEffectGroup& group, TavuProtocolMessage::TrackEffectRack& message)
{
    message.clear_effect();
    for (int i = 0; i < group.GetNumChildren(); ++i) {
        TavuProtocolMessage::Effect& entry = *message.add_effect();
        if (const DynamicInsertEffect* effect = group.GetEffect(i))
            effect->WriteToMessage(entry);
    }
}

void DeleteEffects(InsertEffectGroup& group)
{
    if (group.GetNumChildren() > 0)
        group.DeleteAllChildObjects();
}

void ReadEffects(InsertEffectGroup& group, const TavuProtocolMessage::TrackEffectRack& message)
{
    DeleteEffects(group);
    if (message.effect_size() > 0)
        group.CreateChildObjects(-1, message.effect_size(), kChangeModeDirect);
    // Bounded by both counts, because the group may end up with fewer children than the message
    // has entries; the surplus entries are then ignored.
    for (int i = 0; i < group.GetNumChildren() && i < message.effect_size(); ++i)
        if (DynamicInsertEffect* effect = group.GetEffect(i))
            effect->ReadFromMessage(message.effect(i));
}

void ProcessEffects(InsertEffectGroup& group, const ModulationSourceData* voices, uint8_t* out, int count)
{
    // Prefilled, so that positions the group does not write read as empty. The group always gets
    // room for kMaxInserts bytes, whatever count the caller asks for.
    std::array<uint8_t, MixerInsertConfig::kMaxInserts> bytes;
    bytes.fill(MixerInsertConfig::kNoSlot);
    group.ProcessSubRate(voices, bytes.data());
    for (int i = 0; i < count; ++i)
        out[i] = i < int(bytes.size()) ? bytes[size_t(i)] : MixerInsertConfig::kNoSlot;
}

} // namespace EffectRackStorage

TrackEffectRack::TrackEffectRack(EngineContext* engineContext, const char* name, Track* owner)
    : StorableServerObject(name),
      context(engineContext),
      eq(true, owner),
      group("Insert Effects", engineContext, InsertEffectContainerInfo::kKindTrackRack, true)
{
    group.SetParentContext(owner);
    AddChild(&group);
    AddChild(&eq);
}

TrackEffectRack::~TrackEffectRack()
{
    NotifyDeletedOnce();
}

// The group and the EQ each hold their own reference to the track, so both have to change
// together.
void TrackEffectRack::SetOwnerTrack(Track* owner)
{
    group.SetParentContext(owner);
    eq.SetOwner(owner);
}

void TrackEffectRack::WriteToMessage(TavuProtocolMessage::TrackEffectRack& message) const
{
    EffectRackStorage::WriteEffects(group, message);
    eq.WriteToMessage(*message.mutable_eq());
}

void TrackEffectRack::ReadFromMessage(const TavuProtocolMessage::TrackEffectRack& message)
{
    EffectRackStorage::ReadEffects(group, message);
    // If the message carries no EQ, protobuf answers its default instance and the EQ is read from
    // that.
    eq.ReadFromMessage(message.eq());
}

void TrackEffectRack::Activate(SoundingTrackData* data)
{
    AssertEngineSide(GetContext());
    activeData = data;
    // Null data leaves the rack without a channel, and neither the effects nor the EQ are started.
    if (data == nullptr)
        return;
    // A negative slot index, such as -1, is taken as state 0.
    group.SetEffectsState(std::max(data->GetPerformanceSlotIndex(), 0));
    eq.Activate();
}

void TrackEffectRack::Deactivate()
{
    AssertEngineSide(GetContext());
    group.CompletePendingChanges();
    eq.Deactivate();
    // The channel slot goes to another track next; it must not start with these effects.
    EngineContext* engine = GetContext();
    MixerDsp* dsp = engine != nullptr ? engine->GetMixerDsp() : nullptr;
    if (dsp != nullptr && activeData != nullptr && activeData->GetMixerSlot() >= 0
        && activeData->GetMixerSlot() < MixerDsp::kMaxChannelSlots)
        dsp->GetConfig(activeData->GetMixerSlot()).inserts = MixerInsertConfig();
    // Cleared last, since the mixer slot above is read from it.
    activeData = nullptr;
}

void TrackEffectRack::ProcessSubRate(int32_t)
{
    if (activeData == nullptr)
        return;
    EngineContext* engine = GetContext();
    Mixer* mixer = engine != nullptr ? engine->GetMixer() : nullptr;
    const int32_t slot = activeData->GetMixerSlot();
    MixerChannelState* state = mixer != nullptr ? mixer->GetChannelState(slot) : nullptr;
    // Without a channel state the EQ is not stepped either, so its activation does not advance in
    // this block.
    if (state == nullptr)
        return;
    // Both selectors answer the data's channel values: an audio track plays no voices.
    const ModulationSourceData* voices = &activeData->GetChannelValues();
    state->effectSlots.fill(kNoEffectSlot);
    EffectRackStorage::ProcessEffects(group, voices, state->effectSlots.data(), MixerInsertConfig::kMaxInserts);
    MixerDsp* dsp = engine->GetMixerDsp();
    if (dsp == nullptr || slot >= MixerDsp::kMaxChannelSlots) {
        // The EQ still runs, into settings that are thrown away, so that its cost activation keeps
        // advancing. There are no peaks to show without a DSP channel.
        ThreeBandEQSettings unused;
        eq.ProcessSubRate(voices, unused, nullptr);
        return;
    }
    MixerInsertConfig& inserts = dsp->GetConfig(slot).inserts;
    std::copy_n(state->effectSlots.begin(), MixerInsertConfig::kMaxInserts, inserts.slots.begin());
    // Written in each block, as Deactivate puts the channel's configuration back to its defaults.
    inserts.eqPosition = MixerInsertConfig::kEqBeforeInserts;
    // The EQ writes straight into the channel's lasting record, which is what keeps the last
    // coefficients available for a fade-out.
    eq.ProcessSubRate(voices, inserts.eq, &dsp->GetChannelState(slot).eq);
}

// Adds to a copy of the group's record, so the group's own total stays without the EQ.
CostRecord TrackEffectRack::GetTotalCost() const
{
    CostRecord total = group.GetTotalCost();
    total.mixer += eq.GetCostTracker().GetAmount();
    return total;
}

} // namespace Corvane
