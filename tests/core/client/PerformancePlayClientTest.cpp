// A performance played over the protocol: a client of the loopback instrument selects a
// stored performance by its row under "Current Performance", the engine loads and
// activates it, note-ons sent through the event service start voices that the "Meters"
// voice count shows rising and falling again, and a second selection fades the first out.
// With its arpeggiator on, the held keys start voices one step at a time at its tempo. An
// instrument shut down while a voice sounds lets it go cleanly.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "API/Message/ObjectMessages.pb.h"
#include "ArpeggiatorSlot.h"
#include "Client.h"
#include "ContextWriteLock.h"
#include "DynamicArpeggiator.h"
#include "DynamicModulatorList.h"
#include "DynamicProgramPatch.h"
#include "DynamicTrack.h"
#include "EngineContext.h"
#include "InstrumentTrack.h"
#include "LoopbackInstrument.h"
#include "Modulation.h"
#include "Mixer.h"
#include "Performance.h"
#include "PanOutput.h"
#include "PerformanceSelect.h"
#include "PlayingInstrumentFixture.h"
#include "Program.h"
#include "ProgramPatchBase.h"
#include "QmtManager.h"
#include "RemoteEventManager.h"
#include "Server.h"
#include "ServerTestSupport.h"
#include "SystemPreferences.h"
#include "TestModulatorKinds.h"
#include "TestVoiceModel.h"
#include "ValueKinds.h"
#include "VoicePool.h"

namespace Corvane::Testing {
namespace {

constexpr uint32_t kPlayCheckpointMs = 10000;

class PerformancePlayClient : public PlayingInstrumentFixture
{
protected:
    PerformancePlayClient() : PlayingInstrumentFixture("tessary-performance-play") {}

    // Stored on the instrument: one instrument track whose program plays the test voice
    // model with one patch, with whatever else shape sets; its row.
    int64_t StorePlayable(const std::string& name, const std::function<void(Performance&)>& shape = {})
    {
        ContextWriteLock lock(&Context());
        Performance stored("", &Context());
        stored.GetNameParameter().SetValue(TextValue(name), kChangeModeDirect);
        TrackList& tracks = stored.GetTrackList();
        tracks.DeleteAllChildObjects();
        tracks.CreateChildObjects(-1, 1, kChangeModeDirect);
        tracks.GetTrack(0)->GetTypeParameter().SetValue(IntValue(int32_t(TrackType::kInstrument)), kChangeModeDirect);
        auto* track = dynamic_cast<InstrumentTrack*>(tracks.GetTrack(0)->GetTrack());
        if (track == nullptr)
            return 0;
        PlayTheTestModel(*track->GetProgram());
        if (shape)
            shape(stored);
        return stored.WriteToDatabase(0, nullptr);
    }
    // What the engine plays from the current slot once the selection of the row is done,
    // with its track active and its patch admitted; null when that never happens.
    Performance* SoundingSelection(int64_t row)
    {
        Performance* playing = nullptr;
        const bool ready = PlayedEventually([&] {
            ContextWriteLock lock(&Context());
            Performance* selected = Selector()->GetPerformance();
            if (selected == nullptr || selected->GetRowId() != row || Qmt().GetCurrentPerformance() != selected
                || selected->GetState() != QmtStateMachine::kSounding)
                return false;
            DynamicTrack* holder = selected->GetTrackList().GetTrack(0);
            auto* track = holder != nullptr ? dynamic_cast<InstrumentTrack*>(holder->GetTrack()) : nullptr;
            if (track == nullptr || holder->GetActivationState() != DynamicTrack::kActive)
                return false;
            ProgramPatchBase* patch = track->GetProgram()->GetPatches().GetSlot(0)->GetPatch();
            if (patch == nullptr || patch->GetActivationState() != ProgramPatchBase::kActive)
                return false;
            playing = selected;
            return true;
        });
        return ready ? playing : nullptr;
    }
    // The client connected and the stored row selected: what then sounds, or null.
    Performance* ConnectAndPlay(int64_t row)
    {
        if (row <= 0
            || client->Connect("Tessary", "1.0.0", "127.0.0.1", instrument->GetPort(), "") != Client::kConnected)
            return nullptr;
        ObjectReference select = client->GetObjectByPath("|Current Performance|Select");
        if (select == nullptr)
            return nullptr;
        select->SetValue(Int64Value(row), kChangeModeDirect);
        return SoundingSelection(row);
    }
    bool MeterReads(const ObjectReference& meter, int32_t voices)
    {
        return PlayedEventually(
            [&] { return client->Checkpoint(kPlayCheckpointMs) && IntOfValue(meter->GetValue()) == voices; });
    }
};

TEST_F(PerformancePlayClient, ASelectedRowPlaysVoicesFromTheEventServiceAndTheNextSelectionFadesItOut)
{
    const int64_t firstRow = StorePlayable("First");
    const int64_t secondRow = StorePlayable("Second");
    ASSERT_GT(firstRow, 0);
    ASSERT_GT(secondRow, 0);
    ASSERT_NE(firstRow, secondRow);
    ASSERT_EQ(client->Connect("Tessary", "1.0.0", "127.0.0.1", instrument->GetPort(), ""), Client::kConnected);
    ObjectReference select = client->GetObjectByPath("|Current Performance|Select");
    ObjectReference voices = client->GetObjectByPath("|Meters|Voice Count");
    ASSERT_NE(select, nullptr);
    ASSERT_NE(voices, nullptr);
    RemoteEventManager* events = client->GetEventManager();
    ASSERT_NE(events, nullptr);
    EXPECT_TRUE(MeterReads(voices, 0));

    select->SetValue(Int64Value(firstRow), kChangeModeDirect);
    Performance* first = SoundingSelection(firstRow);
    ASSERT_NE(first, nullptr) << "loaded, activated and sounding with its track and patch";
    ASSERT_TRUE(client->Checkpoint(kPlayCheckpointMs));
    ObjectReference shown = client->GetObjectByPath("|Current Performance|Object|Name");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(TextOfValue(shown->GetValue()), "First");

    // One voice per key of the test voice model, through the voice allocator.
    const int32_t keys[] = {60, 64, 67};
    for (int32_t key : keys)
        events->NoteOn(1, key, 100);
    EXPECT_TRUE(MeterReads(voices, 3)) << IntOfValue(voices->GetValue());
    for (int32_t key : keys)
        events->NoteOff(1, key, 0);
    EXPECT_TRUE(MeterReads(voices, 0)) << IntOfValue(voices->GetValue());

    int firstSlot = 0;
    {
        ContextWriteLock lock(&Context());
        firstSlot = first->GetSlotIndex();
    }
    select->SetValue(Int64Value(secondRow), kChangeModeDirect);
    // The first fades out of its slot while the second comes in through the other.
    bool sawFade = false;
    EXPECT_TRUE(PlayedEventually([&] {
        {
            ContextWriteLock lock(&Context());
            if (Qmt().PerformanceOfSlot(firstSlot) != first)
                return true;
        }
        // The audio owner thread writes the slot's gain: read it there.
        float gain = 0.0f;
        Context().GetEngineCallQueue().CallAndWait([&] { gain = Qmt().GetPerformanceBlock(firstSlot).gain; });
        sawFade = sawFade || (gain > 0.0f && gain < 1.0f);
        return false;
    }));
    EXPECT_TRUE(sawFade) << "it faded rather than stopping";
    Performance* second = SoundingSelection(secondRow);
    ASSERT_NE(second, nullptr);
    {
        ContextWriteLock lock(&Context());
        EXPECT_NE(second->GetSlotIndex(), firstSlot);
    }
    ASSERT_TRUE(client->Checkpoint(kPlayCheckpointMs));
    shown = client->GetObjectByPath("|Current Performance|Object|Name");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(TextOfValue(shown->GetValue()), "Second");

    // The second plays as the first did.
    events->NoteOn(1, 72, 90);
    EXPECT_TRUE(MeterReads(voices, 1));
    events->NoteOff(1, 72, 0);
    EXPECT_TRUE(MeterReads(voices, 0));
    client->Disconnect();
}

// The voice pool's and the mixer's figures as "Meters" shows them over the protocol, read
// from the engine on its own thread: each note of the test model starts one voice of one
// equivalent voice, and its patch packs up to four voices into a vector.
TEST_F(PerformancePlayClient, TheMetersShowTheEquivalentVoicesVectorsAndMixerChannelsInUse)
{
    const int64_t row = StorePlayable("Metered");
    ASSERT_GT(row, 0);
    ASSERT_EQ(client->Connect("Tessary", "1.0.0", "127.0.0.1", instrument->GetPort(), ""), Client::kConnected);
    ObjectReference select = client->GetObjectByPath("|Current Performance|Select");
    ObjectReference equivalent = client->GetObjectByPath("|Meters|Meridox Equivalent Voice Count");
    ObjectReference vectors = client->GetObjectByPath("|Meters|Voice Vector Count");
    ObjectReference channels = client->GetObjectByPath("|Meters|Mixer Channel Count");
    ASSERT_NE(select, nullptr);
    ASSERT_NE(equivalent, nullptr);
    ASSERT_NE(vectors, nullptr);
    ASSERT_NE(channels, nullptr);
    select->SetValue(Int64Value(row), kChangeModeDirect);
    ASSERT_NE(SoundingSelection(row), nullptr);
    struct Figures
    {
        int32_t equivalent = -1;
        int32_t vectors = -1;
        int32_t channels = -1;
    };
    auto engineFigures = [this] {
        Figures figures;
        Context().GetEngineCallQueue().CallAndWait([&] {
            figures.equivalent = Context().GetVoicePool()->GetEquivalentVoiceSum();
            figures.vectors = Context().GetVoicePool()->GetVectorsInUse();
            figures.channels = Context().GetMixer()->GetChannelSlots().GetUsedCount();
        });
        return figures;
    };
    auto metersShow = [&](int32_t expectedEquivalent, int32_t expectedVectors) {
        return PlayedEventually([&] {
            const Figures engine = engineFigures();
            return engine.equivalent == expectedEquivalent && engine.vectors == expectedVectors
                   && client->Checkpoint(kPlayCheckpointMs) && IntOfValue(equivalent->GetValue()) == engine.equivalent
                   && IntOfValue(vectors->GetValue()) == engine.vectors
                   && IntOfValue(channels->GetValue()) == engine.channels;
        });
    };

    RemoteEventManager* events = client->GetEventManager();
    const int32_t keys[] = {60, 62, 64, 65, 67};
    for (int32_t key : keys)
        events->NoteOn(1, key, 100);
    EXPECT_TRUE(metersShow(5, 2)) << IntOfValue(equivalent->GetValue()) << " " << IntOfValue(vectors->GetValue());
    EXPECT_GT(IntOfValue(channels->GetValue()), 0) << "the sounding track holds a mixer channel";
    for (int32_t key : keys)
        events->NoteOff(1, key, 0);
    EXPECT_TRUE(metersShow(0, 0)) << IntOfValue(equivalent->GetValue()) << " " << IntOfValue(vectors->GetValue());
    client->Disconnect();
}

// Live values of the playing performance over the protocol: a patch's "Pan", modulated by
// the note number with an intensity of 100 of its units, follows the newest voice that still
// sounds, and the sources are read in that voice's lane; what is not found reads 0, and a
// parameter that cannot be modulated reads the control position of its value.
TEST_F(PerformancePlayClient, ModulatedValuesAndSourcesFollowTheNewestSoundingVoiceOfThePatch)
{
    constexpr int32_t kNoteNumberSource = 252;
    constexpr int32_t kVelocitySource = 253;
    constexpr int32_t kIntensity = 100;
    Performance* playing = ConnectAndPlay(StorePlayable("Modulated"));
    ASSERT_NE(playing, nullptr);
    int64_t panId = 0;
    int64_t damperId = 0;
    int32_t panMinimum = 0;
    int32_t panMaximum = 0;
    {
        ContextWriteLock lock(&Context());
        auto* track = dynamic_cast<InstrumentTrack*>(playing->GetTrackList().GetTrack(0)->GetTrack());
        ProgramPatchBase* patch = track->GetProgram()->GetPatches().GetSlot(0)->GetPatch();
        IntParameter& pan = patch->GetOutput().GetPan();
        ASSERT_EQ(pan.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
        auto* modulation = static_cast<ModulationBase*>(pan.GetServerChild(0));
        modulation->GetSourceSelector().SetValue(IntValue(kNoteNumberSource), kChangeModeDirect);
        modulation->GetIntensityParameter().SetValue(IntValue(kIntensity), kChangeModeDirect);
        patch->GetEnableHalfDamper().SetValue(IntValue(1), kChangeModeDirect);
        panId = pan.GetID();
        damperId = patch->GetEnableHalfDamper().GetID();
        panMinimum = IntOfValue(pan.GetMinValue());
        panMaximum = IntOfValue(pan.GetMaxValue());
    }
    TavuProtocolMessage::GetModulatedValuesAndSourcesRequest request;
    request.add_object_path()->set_id(panId);
    request.add_object_path()->set_path("|No Such Object");
    request.add_object_path()->set_id(damperId);
    const std::pair<int64_t, int32_t> sources[] = {
        {panId, kNoteNumberSource}, {panId, kVelocitySource}, {0, kVelocitySource}, {panId, 4}};
    for (const auto& [id, source] : sources) {
        auto* specifier = request.add_mod_source_specifier();
        if (id != 0)
            specifier->mutable_reference_path()->set_id(id);
        specifier->set_mod_source(source);
    }
    // The Pan modulated by a note: its value moves by the source x the intensity, shown as
    // the control position within its range.
    auto panPosition = [&](int32_t key) {
        const float noteNumber = float(key - 60) * 0.016666668f;
        const float value = std::floor(0.5f + noteNumber * float(kIntensity));
        return (value - float(panMinimum)) / float(panMaximum - panMinimum);
    };
    auto velocityValue = [](int32_t v) { return v <= 64 ? float(v) / 128.0f : float(v - 127) / 126.0f + 1.0f; };
    struct Expected
    {
        int32_t key;
        int32_t velocity;
    };
    auto readsAs = [&](const Expected& voice) {
        std::vector<float> values;
        std::vector<float> sourceValues;
        const bool read = PlayedEventually([&] {
            return client->GetModulatedValuesAndSources(request, values, sourceValues)
                   && std::fabs(sourceValues[0] - float(voice.key - 60) * 0.016666668f) < 1e-6f;
        });
        EXPECT_TRUE(read) << "key " << voice.key;
        if (!read)
            return;
        EXPECT_NEAR(values[0], panPosition(voice.key), 1e-6f) << "key " << voice.key;
        EXPECT_EQ(values[1], 0.0f) << "nothing at that path";
        EXPECT_EQ(values[2], 1.0f) << "a switch that cannot be modulated, on";
        EXPECT_NEAR(sourceValues[1], velocityValue(voice.velocity), 1e-6f);
        EXPECT_EQ(sourceValues[2], 0.0f) << "no reference";
        EXPECT_EQ(sourceValues[3], 0.0f) << "no such source";
    };

    RemoteEventManager* events = client->GetEventManager();
    events->NoteOn(1, 72, 100);
    readsAs({72, 100});
    events->NoteOn(1, 48, 30);
    readsAs({48, 30});
    // A released voice of the test model is finishing: the one before it is read again.
    events->NoteOff(1, 48, 0);
    readsAs({72, 100});
    events->NoteOff(1, 72, 0);
    client->Disconnect();
}

// A source above 315 is one of four outputs of a modulator, output (id + 1) AND 3: the
// performance's first two modulators, of a kind whose output k holds (k + 1) / 10, answer
// ids 315 to 322 with their outputs 0, 1, 2, 3 in turn.
TEST_F(PerformancePlayClient, ModulatorSourcesAnswerTheOutputTheirIdNames)
{
    Testing::TestKindRegistration kinds;
    Performance* playing = ConnectAndPlay(StorePlayable("Four Outputs"));
    ASSERT_NE(playing, nullptr);
    int64_t performanceId = 0;
    {
        ContextWriteLock lock(&Context());
        CommonModulatorList& modulators = playing->GetModulatorList();
        ASSERT_EQ(modulators.CreateChildObjects(-1, 2, kChangeModeDirect), 2);
        // A modulator runs while something reads it: the patch's "Pan", at no intensity.
        auto* track = dynamic_cast<InstrumentTrack*>(playing->GetTrackList().GetTrack(0)->GetTrack());
        IntParameter& pan = track->GetProgram()->GetPatches().GetSlot(0)->GetPatch()->GetOutput().GetPan();
        ASSERT_EQ(pan.CreateChildObjects(-1, 2, kChangeModeDirect), 2);
        for (int i = 0; i < 2; ++i) {
            modulators.GetSlot(i)->GetTypeParameter().SetValue(IntValue(Testing::QuadModulator::kKind),
                                                               kChangeModeDirect);
            ASSERT_NE(dynamic_cast<Testing::QuadModulator*>(modulators.GetSlot(i)->GetModulator()), nullptr);
            auto* modulation = static_cast<ModulationBase*>(pan.GetServerChild(i));
            modulation->GetSourceSelector().SetValue(IntValue(Performance::kFirstModulatorSourceId + 4 * i),
                                                     kChangeModeDirect);
        }
        performanceId = playing->GetID();
    }
    TavuProtocolMessage::GetModulatedValuesAndSourcesRequest request;
    std::vector<int32_t> ids;
    for (int32_t id = Performance::kFirstModulatorSourceId; id < Performance::kFirstModulatorSourceId + 8; ++id) {
        auto* specifier = request.add_mod_source_specifier();
        specifier->mutable_reference_path()->set_id(performanceId);
        specifier->set_mod_source(id);
        ids.push_back(id);
    }
    std::vector<float> values;
    std::vector<float> sourceValues;
    // Both modulators have run once the last id reads its output.
    ASSERT_TRUE(PlayedEventually([&] {
        return client->GetModulatedValuesAndSources(request, values, sourceValues) && sourceValues.back() > 0.0f;
    }));
    ASSERT_EQ(sourceValues.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        const int32_t output = (ids[i] + 1) & 3;
        EXPECT_FLOAT_EQ(sourceValues[i], float(output + 1) * 0.1f) << "source " << ids[i];
    }
    client->Disconnect();
}

// Under the sanitizers: the engine's voices go before the performances that play them, and
// those must not reach back into them.
TEST_F(PerformancePlayClient, AnInstrumentShutDownWhileAVoiceSoundsLetsItGoCleanly)
{
    const int64_t row = StorePlayable("Held");
    ASSERT_GT(row, 0);
    ASSERT_EQ(client->Connect("Tessary", "1.0.0", "127.0.0.1", instrument->GetPort(), ""), Client::kConnected);
    {
        ObjectReference select = client->GetObjectByPath("|Current Performance|Select");
        ObjectReference voices = client->GetObjectByPath("|Meters|Voice Count");
        ASSERT_NE(select, nullptr);
        ASSERT_NE(voices, nullptr);
        select->SetValue(Int64Value(row), kChangeModeDirect);
        ASSERT_NE(SoundingSelection(row), nullptr);
        client->GetEventManager()->NoteOn(1, 60, 100);
        ASSERT_TRUE(MeterReads(voices, 1));
    }
    client->Disconnect();
    client.reset();
    instrument.reset();
}

TEST_F(PerformancePlayClient, AnArpeggiatedPerformanceStartsItsVoicesOneStepAtATimeAtItsTempo)
{
    // 150 BPM and "1/16" steps: 120 of the 480 ticks of a quarter note, at 150 / 60 x 480
    // ticks a second and 48000 / 64 blocks a second, are 75 blocks a step.
    constexpr int32_t kTempo = 15000;
    const double blocksPerStep = 120.0 / (150.0 / 60.0 * 480.0 / (48000.0 / 64.0));
    const int64_t row = StorePlayable("Arpeggio", [](Performance& performance) {
        performance.GetTempo().SetValue(IntValue(kTempo), kChangeModeDirect);
        DynamicArpeggiator& arpeggiator = performance.GetArpeggiator();
        arpeggiator.GetTypeParameter().SetValue(IntValue(kArpeggiatorStandard), kChangeModeDirect);
        ArpeggiatorSlot* slot = arpeggiator.GetSlot();
        ASSERT_NE(slot, nullptr);
        slot->GetEnable().SetValue(IntValue(1), kChangeModeDirect);
        slot->GetMode().SetValue(IntValue(0), kChangeModeDirect);   // "Up"
        slot->GetOctave().SetValue(IntValue(1), kChangeModeDirect); // two octaves
    });
    ASSERT_GT(row, 0);
    ASSERT_EQ(client->Connect("Tessary", "1.0.0", "127.0.0.1", instrument->GetPort(), ""), Client::kConnected);
    ObjectReference select = client->GetObjectByPath("|Current Performance|Select");
    ASSERT_NE(select, nullptr);
    RemoteEventManager* events = client->GetEventManager();
    ASSERT_NE(events, nullptr);
    select->SetValue(Int64Value(row), kChangeModeDirect);
    ASSERT_NE(SoundingSelection(row), nullptr);

    TestVoiceStartLog& log = TestVoiceStartLog::GetInstance();
    log.StartRecording();
    // Out of order: "Sort" plays them ascending.
    const int32_t keys[] = {67, 60, 64};
    for (int32_t key : keys)
        events->NoteOn(1, key, 100);
    constexpr size_t kSteps = 20;
    EXPECT_TRUE(PlayedEventually([&] { return log.GetStarts().size() >= kSteps; }));
    for (int32_t key : keys)
        events->NoteOff(1, key, 0);
    log.StopRecording();
    const std::vector<TestVoiceStartLog::Start> starts = log.GetStarts();
    ASSERT_GE(starts.size(), kSteps);

    // One voice a step, each step in the block where the tempo puts it, without drift. The
    // instrument runs in real time: while a busy machine overloads it, the engine defers
    // starting queued voices, so a step may come some blocks late, never earlier; a wrong
    // tempo drifts further with every step, so most steps would be off.
    constexpr int64_t kLateBlocks = 4;
    int64_t origin = INT64_MAX;
    for (size_t k = 0; k < kSteps; ++k)
        origin = std::min<int64_t>(origin, int64_t(starts[k].block) - std::llround(double(k) * blocksPerStep));
    size_t onTime = 0;
    std::string lateSteps;
    for (size_t k = 0; k < kSteps; ++k) {
        const int64_t late = int64_t(starts[k].block) - std::llround(double(k) * blocksPerStep) - origin;
        if (late <= kLateBlocks)
            ++onTime;
        else
            lateSteps += " " + std::to_string(k) + " (" + std::to_string(late) + " blocks)";
        if (k > 0) {
            EXPECT_NE(starts[k].block, starts[k - 1].block) << "two voices in one block, step " << k;
        }
    }
    EXPECT_GE(onTime, kSteps * 3 / 4) << "late steps:" << lateSteps;
    // The keys may reach the arpeggiator in different blocks, so its first steps may see
    // only some of them; from the first C on, it walks all three up through two octaves.
    const int32_t pattern[] = {60, 64, 67, 72, 76, 79};
    size_t first = 0;
    while (first + 1 < starts.size() && !(starts[first].key == 60 && starts[first + 1].key == 64))
        ++first;
    ASSERT_LE(first + 12, starts.size()) << "no full pattern";
    for (size_t k = 0; k < 12; ++k)
        EXPECT_EQ(starts[first + k].key, pattern[k % 6]) << "step " << first + k;
    client->Disconnect();
}

} // namespace
} // namespace Corvane::Testing
