/*
 * Matches port names without regard to case, hands out mixer channel slots and keeps the linked
 * channel order of each transition slot. AllocateChannel takes a slot, resets its record in the
 * context's table and registers it with the DSP; FreeChannel undoes this in reverse and gives the
 * slot back last. ClearChain and AppendToChain rebuild an order on the engine side, linking
 * records by slot number with -1 as the end.
 */
#include "Mixer.h"

#include <locale>

#include "EngineContext.h"
#include "MixerDsp.h"
#include "SynthLimits.h"

namespace Corvane {

// Folds one char at a time with the global locale in force at the call, so stored aliases and
// later lookups agree only while that locale folds them alike.
std::string AudioBus::FoldCase(const std::string& text)
{
    const std::locale locale;
    std::string folded = text;
    for (char& c : folded)
        c = std::tolower(c, locale);
    return folded;
}

void AudioBus::AddAlias(const std::string& alias)
{
    aliases.insert(FoldCase(alias));
}

bool AudioBus::MatchesPortName(const std::string& portName) const
{
    const std::string folded = FoldCase(portName);
    return FoldCase(name) == folded || aliases.count(folded) != 0;
}

// Leaves gain, fadeGain and allocationCount alone as well as the links; AllocateChannel sets those
// gains itself.
void MixerChannelState::ClearBlockFields()
{
    flags = 0;
    index = -1;
    effectSlots.fill(0);
    output.Clear();
    for (MixerSignalEntry& send : sends)
        send.Clear();
    input = InputRouting();
}

int32_t Mixer::ChannelCapacityFor(int32_t performanceTracks)
{
    return ChannelSlots::SlotCountFor(performanceTracks);
}

Mixer::Mixer(EngineContext* engineContext)
    : context(engineContext), channelSlots(ChannelCapacityFor(SynthLimits::GetNominalMaxPerformanceTracks()))
{
    auto main = std::make_unique<AudioOutput>("Main", "Main Out");
    main->AddAlias("Master");
    main->AddAlias("");
    outputs.Add(std::move(main));
}

MixerChannelTable* Mixer::GetTable() const
{
    return context != nullptr ? context->GetMixerChannelTable() : nullptr;
}

MixerChannelState* Mixer::GetChannelState(int32_t channelSlot) const
{
    MixerChannelTable* table = GetTable();
    return table != nullptr ? table->GetState(channelSlot) : nullptr;
}

int32_t Mixer::AllocateChannel(int32_t)
{
    const int32_t slot = channelSlots.TakeSlot();
    if (slot < 0)
        return -1;
    if (MixerChannelState* state = GetChannelState(slot)) {
        // Counted before ConfigureChannel copies it, so the DSP's record carries the number of
        // this allocation and not of the slot's previous one.
        ++state->allocationCount;
        state->ClearBlockFields();
        state->gain = 1.0f;
        state->fadeGain = 1.0f;
        if (MixerDsp* dsp = context != nullptr ? context->GetMixerDsp() : nullptr)
            dsp->ConfigureChannel(slot, *state);
    }
    return slot;
}

void Mixer::FreeChannel(int32_t slot)
{
    if (!channelSlots.IsTaken(slot) || slot >= channelSlots.GetSlotCount())
        return;
    if (MixerDsp* dsp = context != nullptr ? context->GetMixerDsp() : nullptr) {
        dsp->ClearChannel(slot);
        dsp->DeactivateChannel(slot);
    }
    if (MixerChannelState* state = GetChannelState(slot))
        state->ClearBlockFields();
    // Freed last: until here the slot still counts as taken, so it cannot be handed out while its
    // records are being cleared.
    channelSlots.FreeSlot(slot);
}

void Mixer::ClearChain(int32_t transitionSlot)
{
    AssertEngineSide(GetContext());
    MixerChannelTable* table = GetTable();
    if (table == nullptr)
        return;
    MixerChannelTable::Chain& chain = table->GetChain(transitionSlot);
    // Bounded by the number of records, so that a damaged chain cannot loop.
    int32_t slot = chain.head;
    for (int32_t steps = 0; slot >= 0 && steps < table->GetNumStates(); ++steps) {
        MixerChannelState* state = table->GetState(slot);
        if (state == nullptr)
            break;
        // The link is read before it is reset, otherwise the walk would end at the first record.
        slot = state->next;
        state->next = -1;
        state->previous = -1;
    }
    chain.head = -1;
    chain.tail = -1;
}

// The slot must not be in a chain already, because resetting its next link would cut off what
// follows it. Appending 3 and then 5 to an empty chain gives head 3, tail 5, next of 3 = 5 and
// previous of 5 = 3.
void Mixer::AppendToChain(int32_t transitionSlot, int32_t channelSlot)
{
    AssertEngineSide(GetContext());
    MixerChannelTable* table = GetTable();
    MixerChannelState* state = table != nullptr ? table->GetState(channelSlot) : nullptr;
    if (state == nullptr)
        return;
    MixerChannelTable::Chain& chain = table->GetChain(transitionSlot);
    state->next = -1;
    state->previous = chain.tail;
    if (chain.head == -1)
        chain.head = int16_t(channelSlot);
    else if (MixerChannelState* tail = table->GetState(chain.tail))
        tail->next = int16_t(channelSlot);
    chain.tail = int16_t(channelSlot);
}

} // namespace Corvane

namespace Corvane {

// Only the allocation record changes here. Whether the channel is processed, and with what
// settings, depends on the overload that takes a MixerChannelConfig.
void MixerDsp::ConfigureChannel(int32_t slot, const MixerChannelState& state) noexcept
{
    if (slot < 0 || slot >= kMaxChannelSlots)
        return;
    channels[size_t(slot)].configured = true;
    channels[size_t(slot)].allocationCount = state.allocationCount;
}

} // namespace Corvane
