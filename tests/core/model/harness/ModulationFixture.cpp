/*
 * Gives tests a four-lane voice vector, a channel fed with raw MIDI bytes, and a driver that runs
 * modulators one tick at a time. A test registers its objects with the driver, starts lanes, sends
 * messages, then calls Tick or Run. The driver keeps plain pointers to what it is given, so those
 * objects must outlive its last tick.
 */
#include "ModulationFixture.h"

#include "AudioThreadManager.h"

#include "DynamicModulatorList.h"
#include "EngineContext.h"
#include "MidiMessage.h"
#include "MidiStatus.h"
#include "MidiSyncManager.h"
#include "ModulatorBase.h"
#include "Performance.h"
#include "ValueKinds.h"
#include "VoiceVariationSettings.h"

namespace Corvane::Testing {

TestVoiceVector::TestVoiceVector(EngineContext* context, uint32_t seed) : SoundingVoiceVector(context, 0)
{
    SeedRandom(seed);
    // Reserving for each slot up front keeps slotMemory from reallocating while earlier slots
    // already hold addresses taken from its blocks.
    slotMemory.reserve(processorSlots.size());
    for (ProcessorSlot& slot : processorSlots) {
        slotMemory.emplace_back(ModulatorBase::kSubRateParamsCapacity, ModulatorBase::kSubRateParamsAlignment);
        slot.state = slotMemory.back().Get();
    }
}

TestVoiceVector::~TestVoiceVector()
{
    // The explicit destructor call ends an object's life without freeing memory. slotMemory is
    // still alive here, because members are destroyed only after this body.
    for (ProcessorSlot& slot : processorSlots)
        if (slot.object != nullptr && slot.id >= 0)
            slot.object->~VoiceLaneObject();
}

Voice& TestVoiceVector::StartLane(int32_t lane, int32_t note, int32_t laneVelocity, bool legato)
{
    VoiceRecord& record = records[size_t(lane)];
    // Data bytes are cut to seven bits, so note 130 would arrive as 2 and velocity 128 as 0.
    const uint8_t noteOn[] = {0x90, uint8_t(note & 0x7F), uint8_t(laneVelocity & 0x7F)};
    record.triggerMessage = MidiMessage(noteOn, 3);
    record.secondMessage = MidiMessage(noteOn, 3);
    Voice& voice = *GetVoice(lane);
    // The voice gets a pointer to the lane's record, which lives in this vector, and must have it
    // before StartQueued runs.
    voice.Reserve(&record, legato);
    voice.StartQueued();
    runningMask[size_t(lane)] = kAllOnes;
    return voice;
}

void TestVoiceVector::ReleaseLane(int32_t lane, int32_t laneVelocity)
{
    GetVoice(lane)->Release(laneVelocity);
    // Only the gate is cleared; runningMask stays set, so a released lane is still processed.
    gateMask[size_t(lane)] = 0;
}

TestChannel::TestChannel(EngineContext* context, int32_t midiChannel, bool latched)
    : ChannelValues(context, midiChannel, latched), channel(midiChannel & 0x0F)
{
}

void TestChannel::Send(uint8_t status, int32_t data1, int32_t data2, int32_t length)
{
    // Channel 3 turns a note-on status into 0x93. The third byte is filled even for two-byte
    // messages, where length leaves it out.
    const uint8_t bytes[] = {uint8_t(status | channel), uint8_t(data1 & 0x7F), uint8_t(data2 & 0x7F)};
    ProcessMidiMessage(MidiMessage(bytes, length));
}

void TestChannel::NoteOn(int32_t note, int32_t velocity)
{
    Send(MidiStatus::kNoteOn, note, velocity);
}

void TestChannel::NoteOff(int32_t note, int32_t velocity)
{
    Send(MidiStatus::kNoteOff, note, velocity);
}

void TestChannel::Controller(int32_t number, int32_t value)
{
    Send(MidiStatus::kControlChange, number, value);
}

void TestChannel::PitchBend(int32_t value)
{
    // The low seven bits go first: 8192 is sent as 0 and 64, 16383 as 127 and 127.
    Send(MidiStatus::kPitchBend, value & 0x7F, (value >> 7) & 0x7F);
}

void TestChannel::ChannelPressure(int32_t value)
{
    Send(MidiStatus::kChannelPressure, value, 0, 2);
}

void TestChannel::PolyPressure(int32_t note, int32_t value)
{
    Send(MidiStatus::kPolyPressure, note, value);
}

ModulationTickDriver::ModulationTickDriver(EngineContext& engineContext, float tempo, int32_t tempoSlot)
    : context(engineContext), bpm(tempo)
{
    // The ticking thread stands for the audio owner thread: its edits go to the owner's ring.
    context.GetAudioThreadManager().SetAudioThread();
    if (MidiSyncManager* sync = context.GetMidiSyncManager())
        sync->SetTempo(tempoSlot, tempo);
}

void ModulationTickDriver::Tick()
{
    if (MidiSyncManager* sync = context.GetMidiSyncManager())
        sync->Update();
    for (ChannelValuesBase* channel : channels)
        channel->UpdateSmoothing();
    for (Performance* performance : performances)
        performance->LatchHeldNotes();
    for (const CommonEntry& entry : commonLists)
        entry.list->UpdateSubRate(*entry.vector);
    // Empty slots are skipped. ProcessShared runs once per slot before ProcessVoices, which takes
    // an array of vectors, here with a single entry.
    for (const VoiceEntry& entry : voiceLists)
        for (int i = 0; i < entry.list->GetNumSlots(); ++i)
            if (DynamicVoiceModulator* slot = entry.list->GetTypedSlot(i)) {
                slot->ProcessShared(*entry.vector);
                SoundingVoiceVector* vectors[] = {entry.vector};
                slot->ProcessVoices(vectors, 1);
            }
    for (const auto& handler : handlers)
        handler(tick);
    // Both counters move after the handlers, so a handler that calls GetTick sees the same number
    // it was passed.
    context.AdvanceBlockCounter();
    ++tick;
}

void ModulationTickDriver::Run(int32_t ticks)
{
    for (int32_t i = 0; i < ticks; ++i)
        Tick();
}

void VoiceVariationPatch::SetAmounts(int32_t master, IntParameter& (VoiceVariationSettings::*amount)(), int32_t percent)
{
    // The member pointer picks which amount is set, so one helper serves each modulator's own
    // parameter.
    GetVoiceVariation()->GetMaster().SetValue(IntValue(master), kChangeModeDirect);
    (GetVoiceVariation()->*amount)().SetValue(IntValue(percent), kChangeModeDirect);
}

} // namespace Corvane::Testing
