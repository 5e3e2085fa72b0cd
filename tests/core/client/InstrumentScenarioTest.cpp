// The instrument played for a long stretch as the application plays it: a client of the
// loopback instrument changes between stored performances of four instrument tracks, over
// and over, with keys and the damper held across the changes, "Hold" switched on and off,
// a track deleted and a performance deleted while their notes sound and a program changed
// on a sounding track. After every change the engine holds what the selected performance
// alone needs (patch slots, mixer channel slots, fixed cost), every track of it plays, the
// voice count follows the keys back to 0, and the audio owner thread allocates and locks
// nothing over the whole run. Fast changes, each inside the hold time of the one before,
// over performances whose programs run an LFO, end with the same account.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AudioThreadExpectations.h"
#include "Client.h"
#include "ContextWriteLock.h"
#include "CountingAllocator.h"
#include "DynamicProgramPatch.h"
#include "DynamicTrack.h"
#include "Engine.h"
#include "EngineCallQueue.h"
#include "EngineContext.h"
#include "EveryTrackPlays.h"
#include "InstrumentTrack.h"
#include "LFO.h"
#include "LoopbackInstrument.h"
#include "Mixer.h"
#include "Modulation.h"
#include "PatchSlotManager.h"
#include "Performance.h"
#include "PerformanceSelect.h"
#include "PlayingInstrumentFixture.h"
#include "Program.h"
#include "ProgramPatchBase.h"
#include "QmtManager.h"
#include "RemoteObject.h"
#include "RemoteEventManager.h"
#include "Server.h"
#include "ServerTestSupport.h"
#include "SoundLibraryBase.h"
#include "SoundingTrackData.h"
#include "SystemCost.h"
#include "SystemPreferences.h"
#include "TestVoiceModel.h"
#include "ValueKinds.h"
#include "VoicePool.h"

namespace Corvane::Testing {
namespace {

constexpr uint32_t kCheckpointMs = 10000;
constexpr int32_t kTracks = 4;
constexpr int kChanges = 24;
// "QMT Hold Time" in its steps of 0.5 s, and the blocks of half a second.
constexpr int32_t kOneSecondHold = 2;
constexpr uint32_t kHalfSecondBlocks = 375;

// What the engine holds, read on its own thread between two blocks.
struct Booked
{
    int32_t patchSlots = 0;
    int32_t mixerSlots = 0;
    int32_t mixerReservations = 0;
    int32_t mixerCost = 0;
    int32_t synthesisCost = 0;
    int32_t neededMixerCost = 0;
    int32_t neededSynthesisCost = 0;
    int32_t voices = 0;

    std::string Text() const
    {
        return "patch slots " + std::to_string(patchSlots) + ", mixer slots " + std::to_string(mixerSlots) + " ("
               + std::to_string(mixerReservations) + " reserved), mixer cost " + std::to_string(mixerCost) + " of "
               + std::to_string(neededMixerCost) + ", synthesis cost " + std::to_string(synthesisCost) + " of "
               + std::to_string(neededSynthesisCost) + ", voices " + std::to_string(voices);
    }
};

class InstrumentScenario : public PlayingInstrumentFixture
{
protected:
    InstrumentScenario() : PlayingInstrumentFixture("tessary-instrument-scenario") {}

    // Stored on the instrument: four instrument tracks, each program with one patch of the
    // test voice model (and with programLfo, an LFO of its own common list that modulates
    // its unison detune); its row.
    int64_t StoreFourTracks(const std::string& name, bool programLfo = false)
    {
        ContextWriteLock lock(&Context());
        Performance stored("", &Context());
        stored.GetNameParameter().SetValue(TextValue(name), kChangeModeDirect);
        TrackList& tracks = stored.GetTrackList();
        tracks.DeleteAllChildObjects();
        tracks.CreateChildObjects(-1, kTracks, kChangeModeDirect);
        for (int t = 0; t < kTracks; ++t) {
            tracks.GetTrack(t)->GetTypeParameter().SetValue(IntValue(int32_t(TrackType::kInstrument)),
                                                            kChangeModeDirect);
            auto* track = dynamic_cast<InstrumentTrack*>(tracks.GetTrack(t)->GetTrack());
            if (track == nullptr)
                return 0;
            PlayTheTestModel(*track->GetProgram());
            if (programLfo && !AddProgramLfo(*track->GetProgram()))
                return 0;
        }
        return stored.WriteToDatabase(0, nullptr);
    }
    static bool AddProgramLfo(Program& program)
    {
        CommonModulatorList& modulators = program.GetModulatorList();
        if (modulators.CreateChildObjects(-1, 1, kChangeModeDirect) != 1)
            return false;
        modulators.GetTypedSlot(0)->GetTypeParameter().SetValue(IntValue(LFO::kKind), kChangeModeDirect);
        IntParameter& detune = program.GetVoiceAssignment().GetUnisonDetune();
        if (detune.CreateChildObjects(-1, 1, kChangeModeDirect) != 1)
            return false;
        auto* modulation = dynamic_cast<Modulation*>(detune.GetServerChild(detune.GetNumChildren() - 1));
        if (modulation == nullptr)
            return false;
        modulation->GetSourceSelector().SetValue(IntValue(Program::kFirstModulatorSourceId), kChangeModeDirect);
        modulation->GetIntensityParameter().SetValue(IntValue(50), kChangeModeDirect);
        return true;
    }
    // Every track's program of the performance runs its LFO for a modulation.
    bool ProgramLfosRun(Performance& performance)
    {
        ContextWriteLock lock(&Context());
        TrackList& tracks = performance.GetTrackList();
        for (int t = 0; t < tracks.GetNumChildren(); ++t) {
            auto* track = dynamic_cast<InstrumentTrack*>(tracks.GetTrack(t)->GetTrack());
            DynamicCommonModulator* slot =
                track != nullptr ? track->GetProgram()->GetModulatorList().GetTypedSlot(0) : nullptr;
            if (slot == nullptr || slot->GetKind() != LFO::kKind || !slot->HasReferencingSelectors())
                return false;
        }
        return true;
    }
    // Until the engine has rendered that many more blocks.
    bool BlocksPassed(uint32_t blocks)
    {
        const uint32_t start = Context().GetBlockCounter();
        return PlayedEventually([&] { return Context().GetBlockCounter() - start >= blocks; });
    }
    void MeasureBaseline()
    {
        ContextWriteLock lock(&Context());
        Context().GetEngineCallQueue().CallAndWait([&] {
            const SystemCost& cost = *Context().GetEngine()->GetSystemCost();
            baseline.mixer = cost.GetMixerActive();
            baseline.synthesis = cost.GetSynthesisActive();
        });
    }
    void ConnectClient()
    {
        ASSERT_EQ(client->Connect("Tessary", "1.0.0", "127.0.0.1", instrument->GetPort(), ""), Client::kConnected);
        select = client->GetObjectByPath("|Current Performance|Select");
        voiceMeter = client->GetObjectByPath("|Meters|Voice Count");
        patchSlotMeter = client->GetObjectByPath("|Meters|Patch Slot Count");
        mixerChannelMeter = client->GetObjectByPath("|Meters|Mixer Channel Count");
        events = client->GetEventManager();
        ASSERT_NE(select, nullptr);
        ASSERT_NE(voiceMeter, nullptr);
        ASSERT_NE(patchSlotMeter, nullptr);
        ASSERT_NE(mixerChannelMeter, nullptr);
        ASSERT_NE(events, nullptr);
    }
    int64_t StoreProgram(const std::string& name)
    {
        ContextWriteLock lock(&Context());
        Program stored("Program", &Context(), nullptr);
        stored.GetNameParameter().SetValue(TextValue(name), kChangeModeDirect);
        PlayTheTestModel(stored);
        return stored.WriteToDatabase(0, nullptr);
    }

    // The selected row sounds from the current slot, the other slot is empty, and every
    // track of it is active with its sounding data and its patch; the selected
    // performance, or null when that never happens.
    Performance* TransitionOver(int64_t row, bool outgoingGone = true)
    {
        Performance* playing = nullptr;
        const bool over = PlayedEventually([&] {
            ContextWriteLock lock(&Context());
            Performance* selected = Selector()->GetPerformance();
            if (selected == nullptr || selected->GetRowId() != row || Qmt().GetCurrentPerformance() != selected
                || selected->GetState() != QmtStateMachine::kSounding || Qmt().GetPendingPerformance() != nullptr)
                return false;
            if (outgoingGone && Qmt().PerformanceOfSlot(1 - Qmt().GetCurrentSlot()) != nullptr)
                return false;
            if (!EveryTrackPlays(*selected))
                return false;
            playing = selected;
            return true;
        });
        return over ? playing : nullptr;
    }
    Booked ReadBooked(Performance& selected)
    {
        Booked booked;
        ContextWriteLock lock(&Context());
        Context().GetEngineCallQueue().CallAndWait([&] {
            booked.patchSlots = Context().GetPatchSlotManager()->GetUsedCount();
            Mixer::ChannelSlots& slots = Context().GetMixer()->GetChannelSlots();
            booked.mixerSlots = slots.GetUsedCount();
            booked.mixerReservations = slots.GetReservations();
            const SystemCost& cost = *Context().GetEngine()->GetSystemCost();
            booked.mixerCost = cost.GetMixerActive() - baseline.mixer;
            booked.synthesisCost = cost.GetSynthesisActive() - baseline.synthesis;
            CostRecord needed;
            selected.GetCost(needed);
            booked.neededMixerCost = needed.mixer;
            booked.neededSynthesisCost = needed.synthesis;
            booked.voices = Context().GetVoicePool()->GetSoundingVoiceCount();
        });
        return booked;
    }
    // Once the change is over and no key sounds: the engine holds what the selected
    // performance needs for its tracks, and nothing more.
    void ExpectBookedFor(Performance& selected, int32_t tracks)
    {
        Booked booked;
        const bool settled = PlayedEventually([&] {
            booked = ReadBooked(selected);
            return booked.patchSlots == tracks && booked.mixerSlots == tracks && booked.mixerReservations == 0
                   && booked.mixerCost == booked.neededMixerCost && booked.synthesisCost == booked.neededSynthesisCost
                   && booked.voices == 0;
        });
        EXPECT_TRUE(settled) << booked.Text();
        EXPECT_GE(booked.neededMixerCost, tracks * Track::kFixedMixerCost);
        EXPECT_TRUE(MeterReads(patchSlotMeter, tracks))
            << "Patch Slot Count " << IntOfValue(patchSlotMeter->GetValue());
        EXPECT_TRUE(MeterReads(mixerChannelMeter, tracks))
            << "Mixer Channel Count " << IntOfValue(mixerChannelMeter->GetValue());
    }
    bool MeterReads(const ObjectReference& meter, int32_t value)
    {
        return PlayedEventually(
            [&] { return client->Checkpoint(kCheckpointMs) && IntOfValue(meter->GetValue()) == value; });
    }
    // The voice pool's count, read on the engine's thread between two blocks.
    int32_t SoundingVoices()
    {
        int32_t voices = 0;
        ContextWriteLock lock(&Context());
        Context().GetEngineCallQueue().CallAndWait([&] { voices = Context().GetVoicePool()->GetSoundingVoiceCount(); });
        return voices;
    }
    // What sounds once the events sent so far have been played, on the engine and on the
    // meter that the client reads.
    void ExpectVoices(int32_t voices, const std::string& after)
    {
        SCOPED_TRACE(after);
        int32_t sounding = -1;
        EXPECT_TRUE(PlayedEventually([&] {
            sounding = SoundingVoices();
            return sounding == voices;
        })) << sounding;
        EXPECT_TRUE(MeterReads(voiceMeter, voices)) << IntOfValue(voiceMeter->GetValue());
    }
    // A chord of two keys on the global channel: one voice a key on every track.
    void PlayChord(int32_t tracks, const std::string& after)
    {
        events->NoteOn(1, 60, 100);
        events->NoteOn(1, 67, 100);
        ExpectVoices(2 * tracks, after + ", chord down");
        events->NoteOff(1, 60, 0);
        events->NoteOff(1, 67, 0);
        ExpectVoices(0, after + ", chord up");
    }
    void Damper(uint8_t value)
    {
        const uint8_t bytes[3] = {0xB0, 64, value};
        events->RawMidiMessage(bytes, 3);
    }
    void Select(int64_t row) { select->SetValue(Int64Value(row), kChangeModeDirect); }
    // A value set through the client, once the server has answered it. The set goes without
    // waiting, and the server handles requests on several threads: a checkpoint, or a note
    // sent on the event service, could otherwise overtake it.
    bool SetAnswered(const ObjectReference& object, int32_t value)
    {
        object->SetValue(IntValue(value), kChangeModeUndoable);
        return PlayedEventually([&] { return !static_cast<RemoteObject*>(object.get())->HasPendingValue(); });
    }
    std::string PathUnderCurrent(const std::function<const Object*(Performance&)>& find)
    {
        ContextWriteLock lock(&Context());
        const Object* object = find(*Selector()->GetPerformance());
        return object != nullptr ? object->GetFullPath() : std::string();
    }

    RemoteEventManager* events = nullptr;
    ObjectReference select;
    ObjectReference voiceMeter;
    ObjectReference patchSlotMeter;
    ObjectReference mixerChannelMeter;
    CostRecord baseline;
};

TEST_F(InstrumentScenario, PerformanceChangesOverALongStretchGiveBackWhatTheyHeld)
{
    std::vector<int64_t> rotation = {StoreFourTracks("A"), StoreFourTracks("B"), StoreFourTracks("C")};
    const int64_t replacement = StoreFourTracks("D");
    const int64_t otherProgram = StoreProgram("Changed Program");
    for (int64_t row : rotation)
        ASSERT_GT(row, 0);
    ASSERT_GT(replacement, 0);
    ASSERT_GT(otherProgram, 0);
    ASSERT_TRUE(PlayedEventually([&] { return Context().IsSynthRunning(); }));
    // Before anything plays: what the engine books for itself.
    MeasureBaseline();
    CountingAllocator::AudioThreadWindow window(Context().GetAudioThreadManager().GetOwnerThread());
    ASSERT_NO_FATAL_FAILURE(ConnectClient());

    for (int change = 0; change < kChanges; ++change) {
        const int64_t row = rotation[size_t(change) % rotation.size()];
        const std::string label = "change " + std::to_string(change);
        SCOPED_TRACE(label);
        // Across every fourth change a key stays down, across the next the damper.
        const bool keyAcross = change % 4 == 1;
        const bool damperAcross = change % 4 == 2;
        if (keyAcross)
            events->NoteOn(1, 72, 100);
        if (damperAcross) {
            Damper(127);
            events->NoteOn(1, 74, 100);
            events->NoteOff(1, 74, 0);
        }
        Select(row);
        // The outgoing performance waits for its key or pedal while the selected one plays.
        ASSERT_NE(TransitionOver(row, false), nullptr) << "the selection never played on all its tracks";
        if (keyAcross)
            events->NoteOff(1, 72, 0);
        if (damperAcross)
            Damper(0);
        Performance* selected = TransitionOver(row);
        ASSERT_NE(selected, nullptr) << "the outgoing performance never left its slot";
        ExpectVoices(0, "keys and pedals of the outgoing performance up");
        ExpectBookedFor(*selected, kTracks);
        PlayChord(kTracks, label);

        if (change % 4 == 3) {
            // "Hold" keeps the released keys; off again, they end.
            ObjectReference hold = client->GetObjectByPath("|Current Performance|Object|Hold");
            ASSERT_NE(hold, nullptr);
            ASSERT_TRUE(SetAnswered(hold, 1));
            events->NoteOn(1, 62, 100);
            events->NoteOff(1, 62, 0);
            ExpectVoices(kTracks, "held by \"Hold\"");
            hold->SetValue(IntValue(0), kChangeModeUndoable);
            ExpectVoices(0, "\"Hold\" off");
            // Held once more: those voices end with the performance's fade at the next change.
            ASSERT_TRUE(SetAnswered(hold, 1));
            events->NoteOn(1, 64, 100);
            events->NoteOff(1, 64, 0);
            ExpectVoices(kTracks, "held by \"Hold\" into the change");
        }
        if (change == 9) {
            // The last track goes while a key sounds.
            events->NoteOn(1, 65, 100);
            ExpectVoices(kTracks, "before the track goes");
            ObjectReference tracks = client->GetObjectByPath("|Current Performance|Object|Tracks");
            ASSERT_NE(tracks, nullptr);
            ASSERT_TRUE(tracks->DeleteChildObjects(kTracks - 1, 1, kChangeModeUndoable));
            // An edit of a playing performance silences it first.
            ExpectVoices(0, "the track went");
            events->NoteOff(1, 65, 0);
            ExpectBookedFor(*selected, kTracks - 1);
            PlayChord(kTracks - 1, "after the track went");
        }
        if (change == 13) {
            // The first track's program changes while its key sounds: the old one ends its
            // note, the new one plays the next.
            const std::string path = PathUnderCurrent([](Performance& performance) -> const Object* {
                auto* track = dynamic_cast<InstrumentTrack*>(performance.GetTrackList().GetTrack(0)->GetTrack());
                return track != nullptr ? &track->GetProgramContainer() : nullptr;
            });
            ASSERT_FALSE(path.empty());
            ObjectReference program = client->GetObjectByPath(path);
            ASSERT_NE(program, nullptr) << path;
            events->NoteOn(1, 65, 100);
            ExpectVoices(kTracks, "before the program change");
            ASSERT_TRUE(program->CopyFromDatabase(otherProgram, kChangeModeDirect));
            ASSERT_TRUE(PlayedEventually([&] {
                ContextWriteLock lock(&Context());
                auto* track = dynamic_cast<InstrumentTrack*>(selected->GetTrackList().GetTrack(0)->GetTrack());
                return track != nullptr && track->GetProgram()->GetNameParameter().GetStoredValue() == "Changed Program"
                       && EveryTrackPlays(*selected);
            }));
            events->NoteOff(1, 65, 0);
            ExpectVoices(0, "after the program change");
            ExpectBookedFor(*selected, kTracks);
            PlayChord(kTracks, "after the program change");
        }
        if (change == 17) {
            // The performance's row goes while its key sounds; it plays on until the next
            // change, and another row takes its place in the rotation.
            events->NoteOn(1, 65, 100);
            ExpectVoices(kTracks, "before the row goes");
            SoundLibraryBase* library = client->GetSoundLibrary();
            ASSERT_NE(library, nullptr);
            ASSERT_TRUE(library->DeleteSounds({row}, 1));
            events->NoteOff(1, 65, 0);
            ExpectVoices(0, "after the row went");
            PlayChord(kTracks, "after the row went");
            rotation[size_t(change) % rotation.size()] = replacement;
        }
    }
    Select(rotation[0]);
    Performance* last = TransitionOver(rotation[0]);
    ASSERT_NE(last, nullptr);
    ExpectVoices(0, "the last change");
    ExpectBookedFor(*last, kTracks);
    if (CountingAllocator::AreHooksInstalled()) {
        EXPECT_TRUE(StayedRealTime());
    }
    client->Disconnect();
}

// Changes half a second apart, each inside the one-second hold of the performance before,
// with a key held across each and every program running an LFO of its own: the outgoing
// performances hold, fade and are taken back while the programs' modulators start again on
// the sounding data of each new selection, also of a performance selected again while its
// last sound still holds.
TEST_F(InstrumentScenario, FastChangesWithProgramLfosInsideTheHoldTime)
{
    const std::vector<int64_t> rotation = {StoreFourTracks("Lfo A", true), StoreFourTracks("Lfo B", true),
                                           StoreFourTracks("Lfo C", true)};
    for (int64_t row : rotation)
        ASSERT_GT(row, 0);
    {
        ContextWriteLock lock(&Context());
        Context().GetSystemPreferences()->GetQmtHoldTime().SetValue(IntValue(kOneSecondHold), kChangeModeDirect);
    }
    ASSERT_TRUE(PlayedEventually([&] { return Context().IsSynthRunning(); }));
    MeasureBaseline();
    CountingAllocator::AudioThreadWindow window(Context().GetAudioThreadManager().GetOwnerThread());
    ASSERT_NO_FATAL_FAILURE(ConnectClient());

    constexpr int kFastChanges = 12;
    for (int change = 0; change < kFastChanges; ++change) {
        // A, B, C twice, then A, B, A, B: a performance comes back while its last sound
        // still holds.
        const int64_t row = rotation[size_t(change < 6 ? change % 3 : change % 2)];
        SCOPED_TRACE("fast change " + std::to_string(change));
        const int32_t key = 60 + change;
        events->NoteOn(1, key, 100);
        Select(row);
        Performance* selected = TransitionOver(row, false);
        ASSERT_NE(selected, nullptr) << "the selection never played on all its tracks";
        EXPECT_TRUE(ProgramLfosRun(*selected));
        events->NoteOff(1, key, 0);
        ASSERT_TRUE(BlocksPassed(kHalfSecondBlocks));
    }
    const int64_t last = rotation[2];
    Select(last);
    Performance* selected = TransitionOver(last);
    ASSERT_NE(selected, nullptr);
    ExpectVoices(0, "after the fast changes");
    ExpectBookedFor(*selected, kTracks);
    PlayChord(kTracks, "after the fast changes");
    if (CountingAllocator::AreHooksInstalled()) {
        EXPECT_TRUE(StayedRealTime());
    }
    client->Disconnect();
}

} // namespace
} // namespace Corvane::Testing
