// Audio and aux tracks: their children, stored forms and kind switches, their activation
// with a mixer channel and the input routing of a monitoring audio track; and the routing
// order that the performance installs in the mixer for tracks that feed each other.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AudioTrack.h"
#include "AudioThreadExpectations.h"
#include "CountingAllocator.h"
#include "Bus.h"
#include "DynamicTrack.h"
#include "EngineContext.h"
#include "Mixer.h"
#include "MixerSignalSelector.h"
#include "Performance.h"
#include "PerformanceTestSupport.h"
#include "SoundingAudioTrackData.h"
#include "SoundingTrackData.h"
#include "SystemCost.h"
#include "TestEngine.h"
#include "Track.h"
#include "ValueKinds.h"

namespace Corvane {
namespace {

using Testing::ChildNames;
using Testing::DirectoryPerformance;
using Testing::SameMessage;
using Testing::SetDirect;
using Testing::TestEngine;
using Identifier = TavuProtocolMessage::MixerSignalIdentifier;

// Tests drive one performance inside a test engine: AddTracks puts holders of a given kind in its
// track list, Block runs their activation, and the assertions then read the sounding data, the
// mixer's channel records or the chain. The members depend on their order: owner is built from the
// engine's context, and the references after it point into owner, so the performance is also
// destroyed before the engine.
class AudioTrackTest : public ::testing::Test
{
protected:
    // The qualified name picks the state machine's own Start without virtual dispatch. The loop
    // test needs the performance started, because a holder switched off under a reset performance
    // stays active and would not reach kInactive.
    AudioTrackTest() { performance.QmtStateMachine::Start(); }
    ~AudioTrackTest() override
    {
        // A destructor body runs before the members go, so the holders are deactivated here while
        // mixer and performance still exist. Holders already inactive are skipped.
        for (int i = 0; i < tracks.GetNumChildren(); ++i)
            if (DynamicTrack* holder = tracks.GetTrack(i); holder->GetActivationState() != DynamicTrack::kInactive)
                holder->Deactivate(false);
    }

    EngineContext& Context() { return engine.GetContext(); }
    DynamicTrack& Holder(int index) { return *tracks.GetTrack(index); }
    Track& TrackAt(int index) { return *Holder(index).GetTrack(); }
    void AddTracks(TrackType type, int count)
    {
        // The count is read before the new holders exist, so only they get the kind. With two
        // audio tracks present, adding one aux track sets the kind of index 2 alone. A failed
        // ASSERT here leaves only this helper and not the calling test.
        const int first = tracks.GetNumChildren();
        ASSERT_EQ(tracks.CreateChildObjects(-1, count, kChangeModeDirect), count);
        for (int i = first; i < first + count; ++i)
            SetDirect(Holder(i).GetTypeParameter(), IntValue(int32_t(type)));
    }
    // Steps every holder in the list once within one owner block. A new enabled track goes from
    // inactive to active in a single call if the mixer has a free channel; otherwise its data is
    // left activating.
    void Block()
    {
        Testing::RunOwnerBlock(Context(), [&] {
            for (int i = 0; i < tracks.GetNumChildren(); ++i)
                Holder(i).UpdateActivation();
        });
    }
    // The channel slots of the performance's slot in the mixer's order.
    std::vector<int32_t> Chain()
    {
        MixerChannelTable& table = *Context().GetMixerChannelTable();
        std::vector<int32_t> slots;
        // Follows the next links from the head until a negative slot ends the list. The limit of
        // 40 entries keeps a list linked into a ring from hanging the test; it would show up as a
        // wrong result instead.
        for (int32_t slot = table.GetChain(performance.GetSlotIndex()).head; slot >= 0 && slots.size() < 40;
             slot = table.GetState(slot)->next)
            slots.push_back(slot);
        return slots;
    }
    // Needs a track with current sounding data. An inactive track has none, so a slot that is
    // wanted after a deactivation must be read before it.
    int32_t SlotOf(int track) { return TrackAt(track).GetCurrentSoundingData()->GetMixerSlot(); }
    // The bus counts from 0. The selector itself encodes the position, which is why callers pass
    // the very selector that they then set to the value.
    int32_t BusValue(MixerSignalSelector& selector, int bus) { return selector.EncodePosition({2, bus, 0}); }

    TestEngine engine;
    Testing::EnginePerformance owner{&engine.GetContext()};
    DirectoryPerformance& performance = *owner;
    TrackList& tracks = performance.GetTrackList();
    BusList& buses = performance.GetBusList();
};

TEST_F(AudioTrackTest, AudioAndAuxTracksHaveTheirChildrenInOrder)
{
    AddTracks(TrackType::kAudio, 1);
    AddTracks(TrackType::kAux, 1);
    // The comparison is exact in both names and order. An aux track has these 8 children and the 6
    // of the tail, 14 in all; an audio track puts "Solo" between the two groups and three input
    // children at the end, which makes 18.
    const std::vector<std::string> shared{
        "Effect Rack", "Modulators", "Modulation Matrix", "Mixer MIDI Control", "Output", "Sends", "Enable", "Mute"};
    const std::vector<std::string> tail{"Enable Damper", "Enable Other Controllers", "Key Zone",
                                        "Velocity Zone", "Use Global MIDI Channel",  "MIDI Input Channel"};
    std::vector<std::string> audio = shared;
    audio.push_back("Solo");
    audio.insert(audio.end(), tail.begin(), tail.end());
    audio.insert(audio.end(), {"Audio Input Source", "Audio Input Channel Select", "Monitor Audio Input"});
    std::vector<std::string> aux = shared;
    aux.insert(aux.end(), tail.begin(), tail.end());
    EXPECT_EQ(ChildNames(TrackAt(0)), audio);
    EXPECT_EQ(ChildNames(TrackAt(1)), aux);
    EXPECT_EQ(TrackAt(0).GetTypeName(), "AudioTrack");
    EXPECT_EQ(TrackAt(1).GetTypeName(), "AuxTrack");

    // A cast to a reference throws if the holder made another kind, so a wrong track fails the
    // test here instead of being used.
    auto& audioTrack = dynamic_cast<AudioTrack&>(TrackAt(0));
    ASSERT_NE(audioTrack.GetInputSignalSelector(), nullptr);
    EXPECT_EQ(audioTrack.GetInputSignalSelector()->GetStoredValue(), 0);
    EXPECT_EQ(audioTrack.GetInputSignalSelector()->GetChoiceText(0), "None");
    IntParameter& select = *audioTrack.GetAudioInputChannelSelect();
    std::string text;
    // The texts come from the parameter's descriptor, so the loop checks the mapping without
    // changing the parameter's value.
    for (const auto& [value, expected] :
         std::vector<std::pair<int, std::string>>{{0, "Original"}, {1, "L"}, {2, "R"}}) {
        select.GetParameterDescriptor()->ConvertValueToText(text, IntValue(value));
        EXPECT_EQ(text, expected);
    }
    EXPECT_FALSE(audioTrack.IsInputMonitorEnabled());
    auto& auxTrack = dynamic_cast<AuxTrack&>(TrackAt(1));
    // An aux track still answers both getters, but with null, so code that handles both kinds has
    // to check before it dereferences.
    EXPECT_EQ(auxTrack.GetInputSignalSelector(), nullptr);
    EXPECT_EQ(auxTrack.GetAudioInputChannelSelect(), nullptr);
    // Objects below the track find the track's modulators.
    EXPECT_EQ(auxTrack.GetEffectRack().GetModulationContext(), static_cast<ModulationContext*>(&auxTrack));
    // Together with the line above this fixes the lookup path: objects in the rack reach the
    // track's context, and the track's parent is the performance's context.
    EXPECT_EQ(auxTrack.GetParentContext(), performance.GetModulationContext());
}

TEST_F(AudioTrackTest, TheStoredFormsRoundTripAndAnAuxTrackHasNoSolo)
{
    // The inputs are in the mixer before any message is read, because the stored source is a name
    // that has to be matched to an input's position.
    Context().GetMixer()->GetInputs().Add(std::make_unique<AudioInput>("In 1", "Input 1"));
    Context().GetMixer()->GetInputs().Add(std::make_unique<AudioInput>("In 2", "Input 2"));
    AddTracks(TrackType::kAudio, 2);
    ASSERT_EQ(buses.CreateChildObjects(-1, 2, kChangeModeDirect), 2);

    TavuProtocolMessage::AudioTrack stored;
    stored.mutable_common()->mutable_mute()->set_value(true);
    stored.mutable_common()->mutable_solo()->set_value(true);
    stored.mutable_audio_input_source()->set_type(Identifier::SIGNAL_TYPE_INPUT);
    stored.mutable_audio_input_source()->set_name("in 2");
    stored.mutable_audio_input_channel_select()->set_value(2);
    stored.mutable_monitor_audio_input()->set_value(true);
    stored.mutable_mixer_midi_control()->mutable_enable_cc10()->set_value(true);
    stored.mutable_effect_rack()->add_effect();
    auto& audio = dynamic_cast<AudioTrack&>(TrackAt(0));
    audio.ReadFromMessage(stored);
    // Value 0 is "None", so inputs count from 1 in the selector: "In 2" is the second input and
    // gets 2.
    EXPECT_EQ(audio.GetInputSignalSelector()->GetStoredValue(), 2) << "the second input, found in any letter case";
    std::string text;
    audio.GetAudioInputChannelSelect()->GetParameterDescriptor()->ConvertValueToText(
        text, audio.GetAudioInputChannelSelect()->GetValue());
    EXPECT_EQ(text, "R");
    EXPECT_TRUE(audio.IsInputMonitorEnabled());
    EXPECT_EQ(audio.GetMute().GetStoredValue(), 1);
    EXPECT_EQ(audio.GetSolo().GetStoredValue(), 1);
    EXPECT_EQ(audio.GetNumInsertEffects(), 1);

    // The round trip compares two written messages and not the stored one. The source was read as
    // "in 2" but is written with the input's own spelling "In 2", and the stored message sets only
    // some of the fields.
    TavuProtocolMessage::AudioTrack written;
    audio.WriteToMessage(written);
    EXPECT_EQ(written.audio_input_source().type(), Identifier::SIGNAL_TYPE_INPUT);
    EXPECT_EQ(written.audio_input_source().name(), "In 2");
    auto& other = dynamic_cast<AudioTrack&>(TrackAt(1));
    other.ReadFromMessage(written);
    TavuProtocolMessage::AudioTrack again;
    other.WriteToMessage(again);
    EXPECT_TRUE(SameMessage(written, again));

    // A bus input is stored by its position; an empty message reads as the defaults.
    SetDirect(*other.GetInputSignalSelector(), IntValue(BusValue(*other.GetInputSignalSelector(), 1)));
    // The message still holds the input source from the first write, so the two checks also show
    // that writing replaces the source's type. Position 1 is the second of the two buses.
    other.WriteToMessage(written);
    EXPECT_EQ(written.audio_input_source().type(), Identifier::SIGNAL_TYPE_BUS);
    EXPECT_EQ(written.audio_input_source().index(), 1);
    // Reading resets what the message leaves out instead of keeping it: the monitor switch was on
    // and the rack held one effect, and both are gone afterwards.
    other.ReadFromMessage(TavuProtocolMessage::AudioTrack());
    EXPECT_EQ(other.GetInputSignalSelector()->GetStoredValue(), 0);
    EXPECT_FALSE(other.IsInputMonitorEnabled());
    EXPECT_EQ(other.GetNumInsertEffects(), 0);

    // The aux track writes no solo and ignores a stored one.
    AddTracks(TrackType::kAux, 1);
    auto& aux = dynamic_cast<AuxTrack&>(TrackAt(2));
    TavuProtocolMessage::AuxTrack auxStored;
    // Mute is stored next to solo so that the test can tell an ignored field from a message that
    // was not read at all.
    auxStored.mutable_common()->mutable_solo()->set_value(true);
    auxStored.mutable_common()->mutable_mute()->set_value(true);
    aux.ReadFromMessage(auxStored);
    EXPECT_EQ(aux.GetMute().GetStoredValue(), 1);
    TavuProtocolMessage::AuxTrack auxWritten;
    aux.WriteToMessage(auxWritten);
    EXPECT_FALSE(auxWritten.common().has_solo());
    // Neither the rack nor the MIDI control was in the message that was read, yet both are
    // written.
    EXPECT_TRUE(auxWritten.has_effect_rack());
    EXPECT_TRUE(auxWritten.has_mixer_midi_control());
}

TEST_F(AudioTrackTest, TheHolderStoresTheKindAndSwitchingKindsReplacesTheTrack)
{
    AddTracks(TrackType::kOff, 1);
    struct Step
    {
        TrackType type;
        bool audio;
        bool aux;
    };
    // The steps go from audio to aux and back without passing through "Off", so a direct switch
    // between two sounding kinds is covered in both directions. The last step returns to a track
    // that cannot sound.
    for (const Step step : {Step{TrackType::kAudio, true, false}, Step{TrackType::kAux, false, true},
                            Step{TrackType::kAudio, true, false}, Step{TrackType::kOff, false, false}}) {
        // Each switch puts another track object into the holder. TrackAt is therefore called anew
        // after it; a reference kept from before would point to the replaced track.
        SetDirect(Holder(0).GetTypeParameter(), IntValue(int32_t(step.type)));
        EXPECT_EQ(dynamic_cast<AudioTrack*>(&TrackAt(0)) != nullptr, step.audio) << int(step.type);
        EXPECT_EQ(dynamic_cast<AuxTrack*>(&TrackAt(0)) != nullptr, step.aux) << int(step.type);
        EXPECT_EQ(TrackAt(0).CanSound(), step.audio || step.aux);
    }
    // Through the holder's message: the kind and the content come back.
    SetDirect(Holder(0).GetTypeParameter(), IntValue(int32_t(TrackType::kAux)));
    // Mute is set to a value other than its default, so finding it in the second holder proves
    // that the content was carried over and not just the kind.
    SetDirect(TrackAt(0).GetMute(), IntValue(1));
    TavuProtocolMessage::Track written;
    Holder(0).WriteToMessage(written);
    ASSERT_TRUE(written.has_aux_track());
    EXPECT_TRUE(written.aux_track().common().mute().value());
    // The receiving holder starts as "Off", so the read has to switch its kind before it can fill
    // in the content.
    AddTracks(TrackType::kOff, 1);
    Holder(1).ReadFromMessage(written);
    EXPECT_EQ(Holder(1).GetTrackType(), int32_t(TrackType::kAux));
    ASSERT_NE(dynamic_cast<AuxTrack*>(&TrackAt(1)), nullptr);
    EXPECT_EQ(TrackAt(1).GetMute().GetStoredValue(), 1);
}

TEST_F(AudioTrackTest, AnActiveAudioTrackHoldsAChannelAndRoutesItsMonitoredInput)
{
    Context().GetMixer()->GetInputs().Add(std::make_unique<AudioInput>("In 1", "Input 1"));
    Context().GetMixer()->GetInputs().Add(std::make_unique<AudioInput>("In 2", "Input 2"));
    AddTracks(TrackType::kAudio, 1);
    AddTracks(TrackType::kAux, 1);
    Block();
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(Holder(i).GetActivationState(), DynamicTrack::kActive) << i;
        // Both kinds share the same sounding data class. The checks tie it to its track: it holds
        // a channel, costs the fixed mixer amount, refers to the track's own MIDI control and is
        // the data its effect rack works for.
        SoundingTrackData* data = TrackAt(i).GetCurrentSoundingData();
        ASSERT_NE(dynamic_cast<SoundingAudioTrackData*>(data), nullptr) << i;
        EXPECT_EQ(data->GetActivationState(), SoundingTrackData::kActive) << i;
        EXPECT_GE(data->GetMixerSlot(), 0) << i;
        CostRecord cost;
        data->GetCost(cost);
        EXPECT_EQ(cost.mixer, Track::kFixedMixerCost) << i;
        EXPECT_EQ(data->GetMixerMidiControl(), &dynamic_cast<AudioTrackBase&>(TrackAt(i)).GetMixerMidiControl());
        EXPECT_EQ(dynamic_cast<AudioTrackBase&>(TrackAt(i)).GetEffectRack().GetActiveSoundingData(), data);
    }

    auto& audio = dynamic_cast<AudioTrack&>(TrackAt(0));
    // The record belongs to the channel slot and not to the track, so this reference is meaningful
    // only while track 0 keeps that slot.
    MixerChannelState& record = *Context().GetMixer()->GetChannelState(SlotOf(0));
    SetDirect(*audio.GetInputSignalSelector(), IntValue(2));
    SetDirect(*audio.GetAudioInputChannelSelect(), IntValue(1));
    struct Case
    {
        const char* what;
        bool monitor;
        int32_t input;
        float gain;
    };
    for (const Case c : {Case{"monitoring the second input", true, 2, 1.0f}, Case{"not monitoring", false, 2, 0.0f},
                         Case{"monitoring nothing", true, 0, 0.0f}}) {
        // Seeding 0.5 makes each outcome visible: the mixer step must write either 1 or 0, and a
        // step that writes nothing would leave 0.5 and fail all three cases.
        record.input.gain = 0.5f;
        SetDirect(audio.GetMonitorAudioInput(), IntValue(c.monitor ? 1 : 0));
        SetDirect(*audio.GetInputSignalSelector(), IntValue(c.input));
        // The settings reach the record in this step alone; no activation block runs between the
        // edit and the check.
        TrackAt(0).ProcessSoundingDataMixer();
        EXPECT_EQ(record.input.gain, c.gain) << c.what;
        if (c.monitor && c.input == 2) {
            EXPECT_EQ(record.input.type, EngineSignal::kInputPort);
            // The selector's value 2 becomes index 1, since the record counts input ports from 0
            // and has no entry for "None". The channel select passes through unchanged.
            EXPECT_EQ(record.input.index, 1);
            EXPECT_EQ(record.input.channelSelect, 1);
            EXPECT_EQ(record.input.performanceSlot, performance.GetSlotIndex());
        }
    }
    // An aux track has no input to route.
    MixerChannelState& auxRecord = *Context().GetMixer()->GetChannelState(SlotOf(1));
    // The same seed now proves the opposite: the aux track's mixer step must leave the gain as it
    // finds it.
    auxRecord.input.gain = 0.5f;
    TrackAt(1).ProcessSoundingDataMixer();
    EXPECT_EQ(auxRecord.input.gain, 0.5f);

    // Switched to another kind, the track gives its channel back.
    const int32_t slot = SlotOf(1);
    SetDirect(Holder(1).GetTypeParameter(), IntValue(int32_t(TrackType::kOff)));
    EXPECT_EQ(Holder(1).GetActivationState(), DynamicTrack::kInactive);
    EXPECT_FALSE(Context().GetMixer()->GetChannelSlots().IsTaken(slot));
}

// The tracks' block and mixer steps and the output channels' mixer step run on the
// audio threads.
TEST_F(AudioTrackTest, TheBlockAndMixerStepsAllocateNothing)
{
    Context().GetMixer()->GetInputs().Add(std::make_unique<AudioInput>("In 1", "Input 1"));
    AddTracks(TrackType::kAudio, 1);
    AddTracks(TrackType::kAux, 1);
    ASSERT_EQ(buses.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
    Block();
    auto& audio = dynamic_cast<AudioTrack&>(TrackAt(0));
    SetDirect(audio.GetMonitorAudioInput(), IntValue(1));
    SetDirect(*audio.GetInputSignalSelector(), IntValue(1));
    // The graph is built from real routes, so the measured steps have work to do: track 0 monitors
    // an input and sends to the first aux track, which sends to bus 0.
    audio.GetOutput().GetSelector().SelectAuxTrack(0);
    SetDirect(TrackAt(1).GetOutput().GetSelector(), IntValue(BusValue(TrackAt(1).GetOutput().GetSelector(), 0)));
    AudioOutputChannel& main = *performance.GetAudioOutputs().GetChannel(0);
    AudioOutputChannelSlice slice;
    main.Activate(slice, 0);
    // One round runs before the counting starts, so anything set up on first use is not held
    // against the repeated steps.
    for (int i = 0; i < 2; ++i) {
        TrackAt(i).UpdateSoundingData();
        TrackAt(i).ProcessSoundingDataMixer();
    }
    // Without the hooks no allocation would be seen and the test would pass without proving
    // anything, so it is reported as skipped.
    if (!Testing::CountingAllocator::AreHooksInstalled())
        GTEST_SKIP() << "the allocation hooks are not linked";
    float gain = 0.0f;
    {
        // The window covers just the loop. The assertions come after its scope, since the test
        // library may allocate on its own.
        Testing::CountingAllocator::AudioThreadWindow window;
        for (int block = 0; block < 1000; ++block) {
            for (int i = 0; i < 2; ++i) {
                TrackAt(i).TickSoundingData();
                TrackAt(i).UpdateSoundingData();
                TrackAt(i).ProcessSoundingDataMixer();
            }
            main.ProcessMixer(slice, nullptr);
            gain += slice.gain;
        }
    }
    EXPECT_TRUE(Testing::StayedRealTime());
    // The sum shows that the output channel's step produced a level, and the next check that track
    // 0 routed its monitored input. Steps that returned early would allocate nothing either.
    EXPECT_GT(gain, 0.0f);
    EXPECT_EQ(Context().GetMixer()->GetChannelState(SlotOf(0))->input.gain, 1.0f);
}

TEST_F(AudioTrackTest, TheRoutingOrderListsEachTrackAfterTheTracksItFeeds)
{
    // Tracks 0 and 1 send to bus 0; track 2 reads it and outputs to aux track 3.
    AddTracks(TrackType::kAudio, 3);
    AddTracks(TrackType::kAux, 1);
    ASSERT_EQ(buses.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
    Block();
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(TrackAt(i).GetCurrentSoundingData()->GetActivationState(), SoundingTrackData::kActive) << i;
    for (int i : {0, 1})
        SetDirect(TrackAt(i).GetOutput().GetSelector(), IntValue(BusValue(TrackAt(i).GetOutput().GetSelector(), 0)));
    auto& reader = dynamic_cast<AudioTrack&>(TrackAt(2));
    SetDirect(*reader.GetInputSignalSelector(), IntValue(BusValue(*reader.GetInputSignalSelector(), 0)));
    reader.GetOutput().GetSelector().SelectAuxTrack(0);
    // SelectAuxTrack counts aux tracks only, while GetAuxTracks reports places in the whole track
    // list: the first aux track stands at index 3.
    ASSERT_EQ(reader.GetOutput().GetSelector().GetAuxTracks(), std::vector<int32_t>{3});

    // The edits above set the flag. The update consumes it and installs the new order in the same
    // call.
    EXPECT_TRUE(performance.GetRoutingChangedFlag().IsSet());
    performance.UpdateTracksAndRouting(QmtStateMachine::kSounding);
    EXPECT_FALSE(performance.GetRoutingChangedFlag().IsSet());
    // Tracks 0 and 1 feed track 2 through the bus, and 2 feeds 3. Each receiver precedes its
    // feeders, giving 3, 2 and then 0 and 1, which do not depend on each other and keep their list
    // order.
    EXPECT_EQ(Chain(), (std::vector<int32_t>{SlotOf(3), SlotOf(2), SlotOf(0), SlotOf(1)}));

    // Without the aux target and with track 0 sending through the bus to track 1's input
    // instead: the chain follows the new graph at the next update.
    reader.GetOutput().GetSelector().SelectFirstOutput();
    auto& second = dynamic_cast<AudioTrack&>(TrackAt(1));
    SetDirect(*second.GetInputSignalSelector(), IntValue(BusValue(*second.GetInputSignalSelector(), 0)));
    second.GetOutput().GetSelector().SelectFirstOutput();
    performance.UpdateTracksAndRouting(QmtStateMachine::kSounding);
    // Bus 0 is now fed by track 0 alone and read by tracks 1 and 2, so both precede 0. Track 3 has
    // lost its feeder and comes last.
    EXPECT_EQ(Chain(), (std::vector<int32_t>{SlotOf(1), SlotOf(2), SlotOf(0), SlotOf(3)}));

    // Nothing changed: no update runs, the chain stays.
    Context().GetMixer()->ClearChain(performance.GetSlotIndex());
    // The chain was emptied by hand and the flag is clear, so a chain that is still empty proves
    // the update was skipped; a rebuild would have filled it again.
    performance.UpdateTracksAndRouting(QmtStateMachine::kSounding);
    EXPECT_TRUE(Chain().empty());
}

TEST_F(AudioTrackTest, ALoopStillRunsEveryChannelOnceAndInactiveTracksStayOut)
{
    AddTracks(TrackType::kAudio, 2);
    ASSERT_EQ(buses.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
    Block();
    // Track 0 sends to bus 0 and also reads it, so it feeds itself. No order can put it before
    // itself; what counts is that the walk ends and lists it once.
    auto& looped = dynamic_cast<AudioTrack&>(TrackAt(0));
    SetDirect(looped.GetOutput().GetSelector(), IntValue(BusValue(looped.GetOutput().GetSelector(), 0)));
    SetDirect(*looped.GetInputSignalSelector(), IntValue(BusValue(*looped.GetInputSignalSelector(), 0)));
    // Called directly, the rebuild runs whether or not the routing flag is set.
    performance.UpdateSignalRoutingOrder();
    EXPECT_EQ(Chain(), (std::vector<int32_t>{SlotOf(0), SlotOf(1)}));

    // A track switched off is in the graph but not in the chain.
    SetDirect(TrackAt(1).GetEnable(), IntValue(0));
    // The delay alone is not enough: the step that finds the counter past the deadline is the one
    // that posts the deactivation, so the loop runs two blocks more.
    for (int i = 0; i < DynamicTrack::kDeactivationDelayBlocks + 2; ++i)
        Block();
    ASSERT_EQ(Holder(1).GetActivationState(), DynamicTrack::kInactive);
    performance.UpdateSignalRoutingOrder();
    EXPECT_EQ(Chain(), std::vector<int32_t>{SlotOf(0)});
}

TEST_F(AudioTrackTest, ATrackStillActivatingCarriesEdgesButJoinsTheChainOnlyOnceActive)
{
    AddTracks(TrackType::kAudio, 1);
    Block();
    ASSERT_EQ(TrackAt(0).GetCurrentSoundingData()->GetActivationState(), SoundingTrackData::kActive);
    Mixer& mixer = *Context().GetMixer();
    std::vector<int32_t> taken;
    {
        // Takes channels until the mixer returns a negative slot, so none is left for the aux
        // track. The lock is held for the whole loop and released before the next block.
        SystemCost::CostLock lock(SystemCost::GetCostMutex());
        for (int32_t slot = mixer.AllocateChannel(); slot >= 0; slot = mixer.AllocateChannel())
            taken.push_back(slot);
    }
    ASSERT_FALSE(taken.empty());
    AddTracks(TrackType::kAux, 1);
    Block();
    ASSERT_EQ(TrackAt(1).GetCurrentSoundingData()->GetActivationState(), SoundingTrackData::kActivating);
    TrackAt(0).GetOutput().GetSelector().SelectAuxTrack(0);
    performance.UpdateTracksAndRouting(QmtStateMachine::kSounding);
    // The edge from track 0 to the aux track is already in the graph, but the aux track has no
    // channel slot yet that could be listed.
    EXPECT_EQ(Chain(), std::vector<int32_t>{SlotOf(0)});

    // A freed channel lets the aux track finish its activation, which asks for a new order.
    {
        SystemCost::CostLock lock(SystemCost::GetCostMutex());
        mixer.FreeChannel(taken.back());
        // The freed slot leaves the list because the aux track takes it next; the cleanup below
        // must not free it a second time.
        taken.pop_back();
    }
    // Cleared by hand so that the flag checked after the block can only come from the activation
    // that ends in it.
    performance.GetRoutingChangedFlag().TestAndClear();
    Block();
    ASSERT_EQ(TrackAt(1).GetCurrentSoundingData()->GetActivationState(), SoundingTrackData::kActive);
    EXPECT_TRUE(performance.GetRoutingChangedFlag().IsSet());
    performance.UpdateTracksAndRouting(QmtStateMachine::kSounding);
    // With both active, the edge decides the order: the aux track receives from track 0 and so
    // comes first, although it is later in the list.
    EXPECT_EQ(Chain(), (std::vector<int32_t>{SlotOf(1), SlotOf(0)}));
    {
        SystemCost::CostLock lock(SystemCost::GetCostMutex());
        for (int32_t slot : taken)
            mixer.FreeChannel(slot);
    }
}

TEST_F(AudioTrackTest, WithoutTracksAndBusesTheChainIsCleared)
{
    // The slot belongs to no track here; it only makes the chain non-empty. With nothing to list,
    // the rebuild must still clear the old entries, or they would stay in the mixer's order.
    Context().GetMixer()->AppendToChain(performance.GetSlotIndex(), 5);
    ASSERT_FALSE(Chain().empty());
    performance.UpdateSignalRoutingOrder();
    EXPECT_TRUE(Chain().empty());
}

} // namespace
} // namespace Corvane
