// What a program makes of a played key before the allocator places its voices: the chord's
// notes with their velocities and random values, unison copies with their spread rows and
// pan sides, patches under damper control, the channels a voice model plays, the start
// times of delayed and key-off patches, and the copies' vector envelope.
#include <cmath>
#include <cstdint>
#include <vector>

#include "AllocatorTestFixture.h"
#include "AudioThreadExpectations.h"
#include "Chord.h"
#include "FixedStepCycleCounter.h"
#include "MidiStatus.h"
#include "PanOutput.h"
#include "RelativeNote.h"
#include "TestVoiceModel.h"
#include "VoicePitch.h"

namespace Corvane {
namespace AllocatorTesting {
namespace {

using Testing::TestVoicePatch;
using Testing::TestVoiceStartLog;

// The program's chord notes draw their random values from this generator.
uint32_t NextRandom(uint32_t state)
{
    return state * 196314165u + 907633515u;
}

float RandomValueOf(uint32_t state)
{
    return float(int32_t(state)) / 2147483648.0f;
}

struct ChordNote
{
    int32_t offset;
    int32_t velocityScale;
};

class NoteOnPreparationTest : public AllocatorTest
{
protected:
    NoteOnPreparationTest() = default;
    explicit NoteOnPreparationTest(const TestEngine::Options& options) : AllocatorTest(options) {}

    VoiceAssignmentSettings& Assignment() { return TheProgram().GetVoiceAssignment(); }
    void SetUnison(int32_t voices) { Assignment().GetNumUnisonVoices().SetValue(IntValue(voices), kChangeModeDirect); }
    // Chord mode on with the given notes; off without any.
    void SetChord(const std::vector<ChordNote>& notes, bool chordMode = true)
    {
        Chord& chord = Assignment().GetChord();
        chord.DeleteAllChildObjects();
        chord.CreateChildObjects(-1, int(notes.size()), kChangeModeDirect);
        for (size_t i = 0; i < notes.size(); ++i) {
            chord.GetNote(int(i))->GetNoteOffset().SetValue(IntValue(notes[i].offset), kChangeModeDirect);
            chord.GetNote(int(i))->GetVelocityScale().SetValue(IntValue(notes[i].velocityScale), kChangeModeDirect);
        }
        Assignment().GetChordMode().SetValue(IntValue(chordMode ? 1 : 0), kChangeModeDirect);
    }
    // The voices of the key's cluster in the order the program made them.
    std::vector<Voice*> VoicesOn(uint8_t key)
    {
        std::vector<Voice*> voices;
        if (VoiceCluster* cluster = ClusterOn(key))
            for (auto* link = cluster->voices.GetLast(); link != nullptr; link = link->previous)
                voices.push_back(link->element);
        return voices;
    }
    int32_t CountVoicesOf(uint8_t key, const ProgramPatchBase* patch)
    {
        int32_t count = 0;
        for (Voice* voice : VoicesOn(key))
            count += voice->GetPatch() == patch ? 1 : 0;
        return count;
    }
    void Reset()
    {
        Control(TimbreVoiceAllocator::kDamperController, 0);
        for (uint8_t key = 0; key < 128; ++key)
            Lift(key);
        Allocator().ReleaseAllVoices();
    }
};

// Each key plays itself unless the chord holds it (a note at offset 0), then each chord
// note: at the chord note's offset and a share of the key's velocity, on each of the
// patch's voices and unison voices, all of one chord note with the same random value.
TEST_F(NoteOnPreparationTest, AChordPlaysItsNotesWithTheirVelocitiesAndRandomValues)
{
    struct Group
    {
        int32_t key;
        int32_t velocity;
    };
    struct Case
    {
        const char* name;
        std::vector<ChordNote> chord;
        bool chordMode;
        bool patchPlaysChords;
        int32_t voicesPerNote;
        int32_t unison;
        uint8_t velocity;
        std::vector<Group> groups;
    };
    const Case cases[] = {
        {"without its root", {{4, 100}, {7, 50}}, true, true, 1, 1, 100, {{60, 100}, {64, 100}, {67, 50}}},
        {"with its root", {{4, 150}, {0, 100}, {7, 80}}, true, true, 1, 1, 100, {{64, 127}, {60, 100}, {67, 80}}},
        {"octaves", {{-12, 200}, {12, 1}}, true, true, 1, 1, 60, {{60, 60}, {48, 120}, {72, 0}}},
        {"an empty chord", {}, true, true, 1, 1, 100, {{60, 100}}},
        {"chord mode off", {{4, 100}, {7, 100}}, false, true, 1, 1, 100, {{60, 100}}},
        {"a patch without chords", {{4, 100}, {7, 100}}, true, false, 1, 1, 100, {{60, 100}}},
        {"two voices a note, two unison voices", {{5, 90}}, true, true, 2, 2, 100, {{60, 100}, {65, 90}}},
    };
    std::vector<HeldNotePatch*> patches = Play({1});
    ASSERT_EQ(patches.size(), 1u);
    HeldNotePatch& patch = *patches[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetChord(c.chord, c.chordMode);
        SetUnison(c.unison);
        patch.voicesPerNote = c.voicesPerNote;
        patch.chords = c.patchPlaysChords;
        uint32_t random = TheProgram().GetRandomState();
        Press(60, c.velocity);
        const std::vector<Voice*> voices = VoicesOn(60);
        const size_t perGroup = size_t(c.voicesPerNote * c.unison);
        ASSERT_EQ(voices.size(), c.groups.size() * perGroup);
        for (size_t g = 0; g < c.groups.size(); ++g) {
            random = NextRandom(random);
            for (size_t n = 0; n < perGroup; ++n) {
                const Voice& voice = *voices[g * perGroup + n];
                EXPECT_EQ(voice.GetNote(), c.groups[g].key) << "group " << g << " voice " << n;
                EXPECT_EQ(voice.GetVelocity(), c.groups[g].velocity) << "group " << g << " voice " << n;
                EXPECT_EQ(voice.GetRecord()->randomValue, RandomValueOf(random)) << "group " << g << " voice " << n;
            }
        }
        EXPECT_EQ(TheProgram().GetRandomState(), random);
        Reset();
    }
}

// The unison voice w of u gets row w of the u-voice spread (its first column runs evenly
// from -1/2 to +1/2), alternate pan sides (centred middle voice of an odd count, mirrored
// above it) and, on the first, the count of the further voices; the copies name the voice
// they copy and leave the note's seed to the patch's first voice.
TEST_F(NoteOnPreparationTest, UnisonCopiesGetTheirSpreadRowsAndPanSides)
{
    struct Case
    {
        int32_t unison;
        std::vector<float> panSides;
    };
    const Case cases[] = {
        {1, {0}},
        {2, {-1, 1}},
        {3, {-1, 0, 1}},
        {4, {-1, 1, -1, 1}},
        {5, {-1, 1, 0, -1, 1}},
        {6, {-1, 1, -1, 1, -1, 1}},
        {7, {-1, 1, -1, 0, 1, -1, 1}},
        {8, {-1, 1, -1, 1, -1, 1, -1, 1}},
    };
    std::vector<HeldNotePatch*> patches = Play({1});
    ASSERT_EQ(patches.size(), 1u);
    for (int32_t made : {1, 2}) {
        patches[0]->voicesPerNote = made;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.unison << " unison voices, " << made << " a note");
            SetUnison(c.unison);
            Press(60);
            const std::vector<Voice*> voices = VoicesOn(60);
            ASSERT_EQ(voices.size(), size_t(made * c.unison));
            for (size_t n = 0; n < voices.size(); ++n) {
                const VoiceRecord& record = *voices[n]->GetRecord();
                const int32_t w = int32_t(n) / made;
                if (c.unison == 1) {
                    EXPECT_EQ(record.unisonRow, nullptr);
                } else {
                    ASSERT_NE(record.unisonRow, nullptr) << n;
                    EXPECT_EQ(record.unisonRow, UnisonSpreadRow::Get(w, c.unison)) << n;
                    const double x = double(w) / double(c.unison - 1);
                    EXPECT_EQ(record.unisonRow[0], int16_t(std::trunc(16384.0 * (x - 0.5)))) << n;
                }
                EXPECT_EQ(record.panSide, c.panSides[size_t(w)]) << n;
                EXPECT_EQ(record.furtherUnisonVoices, w == 0 ? c.unison - 1 : 0) << n;
                EXPECT_EQ(record.source, n < size_t(made) ? nullptr : voices[n - size_t(made)]->GetRecord()) << n;
                if (n > 0) {
                    EXPECT_EQ(record.seed, 0u) << n;
                }
            }
            Reset();
        }
    }
}

// A patch under "Damper Control" plays only while the damper is down to 80 or more; the
// others play as ever.
TEST_F(NoteOnPreparationTest, ADamperControlledPatchPlaysOnlyWithTheDamperDown)
{
    struct Case
    {
        int32_t damper;
        int32_t controlledVoices;
    };
    const Case cases[] = {{0, 0}, {64, 0}, {79, 0}, {80, 1}, {127, 1}};
    std::vector<HeldNotePatch*> patches = Play({1, 1});
    ASSERT_EQ(patches.size(), 2u);
    patches[1]->GetDamperControl().SetValue(IntValue(1), kChangeModeDirect);
    for (const Case& c : cases) {
        Control(TimbreVoiceAllocator::kDamperController, uint8_t(c.damper));
        Press(60);
        EXPECT_EQ(CountVoicesOf(60, patches[0]), 1) << c.damper;
        EXPECT_EQ(CountVoicesOf(60, patches[1]), c.controlledVoices) << c.damper;
        Reset();
    }
}

// The unison voices and the chord of a note come from the patches that sound (activation
// pending, active or deactivating): one of them without unison makes one voice per key, one
// without chords plays the key alone; a patch that does not sound has no say and makes no
// voices. Each patch that plays asks for k x m x u voices (k notes per key, m its own
// voices, u unison voices); the allocator's unison count is the same rule's.
TEST_F(NoteOnPreparationTest, OnlyTheSoundingPatchesSayWhetherANotePlaysUnisonAndChords)
{
    constexpr int32_t kUnison = 3;
    struct Case
    {
        const char* name;
        int32_t otherState;
        bool otherUnison;
        bool otherChords;
    };
    const Case cases[] = {
        {"both play unison and chords", ProgramPatchBase::kActive, true, true},
        {"an active patch without unison", ProgramPatchBase::kActive, false, true},
        {"an active patch without chords", ProgramPatchBase::kActive, true, false},
        {"a pending patch without either", ProgramPatchBase::kActivating, false, false},
        {"an inactive patch without either", ProgramPatchBase::kInactive, false, false},
        {"an inactive patch with both", ProgramPatchBase::kInactive, true, true},
    };
    std::vector<HeldNotePatch*> patches = Play({1, 2});
    ASSERT_EQ(patches.size(), 2u);
    HeldNotePatch& other = *patches[1];
    SetChord({{4, 100}, {7, 100}});
    SetUnison(kUnison);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        other.Deactivate();
        if (c.otherState != ProgramPatchBase::kInactive)
            other.RequestActivation(0, c.otherState == ProgramPatchBase::kActivating);
        ASSERT_EQ(other.GetActivationState(), c.otherState);
        other.unison = c.otherUnison;
        other.chords = c.otherChords;

        const bool sounds = c.otherState != ProgramPatchBase::kInactive;
        const int32_t u = sounds && !c.otherUnison ? 1 : kUnison;
        // Two chord notes without the root: the key and both notes.
        const int32_t k = sounds && !c.otherChords ? 1 : 3;
        NoteRequest request;
        ASSERT_TRUE(TheProgram().PrepareNoteOn(Note(MidiStatus::kNoteOn, 60, 100), request));
        EXPECT_EQ(request.unisonCount, u);
        EXPECT_EQ(TheProgram().GetUnisonVoiceCount(), u);
        ASSERT_EQ(request.entryCount, sounds ? 2 : 1);
        EXPECT_EQ(request.entries[0].count, k * 1 * u);
        if (sounds) {
            EXPECT_EQ(request.entries[1].count, k * 2 * u);
        }
        EXPECT_EQ(request.voiceTotal, k * u * (sounds ? 3 : 1));
        request.Discard(Context().GetVoiceRecordPool());
    }
    other.Deactivate();
    other.RequestActivation(0, false);
}

// Every voice of a note, the patch's own and the copies for the chord notes and unison
// voices, waits the patch's "Delay" and starts by one mode: at key off (2) with "Trigger on
// Key Off"; after a delay (1) with a positive "Delay", a patch still pending, or a patch
// slot whose engine side an edit pauses; else at once (0).
TEST_F(NoteOnPreparationTest, EveryCopyTakesTheDelayAndStartModeOfItsPatch)
{
    struct Case
    {
        const char* name;
        int32_t delay;
        bool keyOff;
        bool pending;
        bool paused;
    };
    const Case cases[] = {
        {"at once", 0, false, false, false},
        {"delayed", 7, false, false, false},
        {"at key off", 0, true, false, false},
        {"pending", 0, false, true, false},
        {"paused", 0, false, false, true},
        {"delayed and paused", 3, false, false, true},
        {"at key off, paused", 0, true, false, true},
    };
    std::vector<HeldNotePatch*> patches = Play({2});
    ASSERT_EQ(patches.size(), 1u);
    HeldNotePatch& patch = *patches[0];
    DynamicProgramPatch& slot = *TheProgram().GetPatches().GetSlot(0);
    SetChord({{12, 100}});
    SetUnison(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        patch.GetTriggerOnKeyOff().SetValue(IntValue(c.keyOff ? 1 : 0), kChangeModeDirect);
        patch.GetDelay().SetValue(IntValue(c.delay), kChangeModeDirect);
        patch.Deactivate();
        patch.RequestActivation(0, c.pending);
        const int32_t mode = c.keyOff                               ? VoiceRecord::kStartAtNoteOff
                             : c.delay > 0 || c.pending || c.paused ? VoiceRecord::kStartAfterDelay
                                                                    : VoiceRecord::kStartAtNoteOn;
        NoteRequest request;
        auto prepare = [&] {
            EXPECT_EQ(slot.GetPauseCount(), c.paused ? 1 : 0);
            EXPECT_TRUE(TheProgram().PrepareNoteOn(Note(MidiStatus::kNoteOn, 60, 100), request));
        };
        if (c.paused) {
            performance.appliesEditsDirectly = false;
            slot.ExecuteEdit(prepare);
            performance.appliesEditsDirectly = true;
        } else {
            prepare();
        }
        ASSERT_EQ(request.entryCount, 1);
        // The key and the chord note, each on two unison voices of the patch's two voices.
        ASSERT_EQ(request.entries[0].count, 2 * 2 * 2);
        int32_t n = 0;
        for (const VoiceRecord* record = request.entries[0].first; record != nullptr; record = record->nextInRequest) {
            EXPECT_EQ(record->delayBlocks, c.delay) << "voice " << n;
            EXPECT_EQ(record->triggerMode, mode) << "voice " << n;
            ++n;
        }
        request.Discard(Context().GetVoiceRecordPool());
    }
    patch.GetTriggerOnKeyOff().SetValue(IntValue(0), kChangeModeDirect);
    patch.GetDelay().SetValue(IntValue(0), kChangeModeDirect);
    patch.Deactivate();
    patch.RequestActivation(0, false);
}

// A note-on under the damper (above 63) loses D = 8 + ((7 (v - 63)) >> 6) of its velocity,
// down to 1 at least, unless the voice model plays the damper into its voices itself.
TEST_F(NoteOnPreparationTest, TheDamperLowersTheVelocityUnlessTheModelPlaysTheDamperItself)
{
    struct Case
    {
        int32_t damper;
        bool modelHandlesDamper;
        uint8_t velocity;
    };
    const Case cases[] = {{0, false, 100}, {63, false, 100}, {64, false, 100}, {127, false, 100}, {127, false, 12},
                          {0, true, 100},  {64, true, 100},  {127, true, 100}, {127, true, 12}};
    std::vector<HeldNotePatch*> patches = Play({1});
    ASSERT_EQ(patches.size(), 1u);
    for (const Case& c : cases) {
        patches[0]->handlesDamper = c.modelHandlesDamper;
        Control(TimbreVoiceAllocator::kDamperController, uint8_t(c.damper));
        Press(60, c.velocity);
        int32_t expected = c.velocity;
        if (!c.modelHandlesDamper && c.damper > 63) {
            const int32_t reduction = 8 + ((7 * (c.damper - 63)) >> 6);
            expected = expected > reduction ? expected - reduction : 1;
        }
        const std::vector<Voice*> voices = VoicesOn(60);
        ASSERT_EQ(voices.size(), 1u) << c.damper;
        EXPECT_EQ(voices[0]->GetVelocity(), expected)
            << "damper " << c.damper << (c.modelHandlesDamper ? ", the model's own" : "") << ", velocity "
            << int(c.velocity);
        Reset();
    }
}

// A voice model plays the MIDI channels below its count; a note on another channel makes
// none of its voices.
TEST_F(NoteOnPreparationTest, APatchPlaysOnlyTheChannelsOfItsVoiceModel)
{
    std::vector<HeldNotePatch*> patches = Play({1, 1});
    ASSERT_EQ(patches.size(), 2u);
    Retype(1, threeChannelModelIndex);
    Block();
    const ProgramPatchBase* one = TheProgram().GetPatches().GetSlot(0)->GetPatch();
    const ProgramPatchBase* three = TheProgram().GetPatches().GetSlot(1)->GetPatch();
    struct Case
    {
        uint8_t channel;
        int32_t oneChannelVoices;
        int32_t threeChannelVoices;
    };
    const Case cases[] = {{0, 1, 1}, {1, 0, 1}, {2, 0, 1}, {3, 0, 0}, {15, 0, 0}};
    for (const Case& c : cases) {
        Data().HandleMidiEvent(0, Note(uint8_t(MidiStatus::kNoteOn | c.channel), 60, 100));
        int32_t ones = 0;
        int32_t threes = 0;
        for (auto* link = Allocator().GetKeyLists().Get(60).GetFirst(); link != nullptr; link = link->next)
            for (auto* voice = link->element->voices.GetFirst(); voice != nullptr; voice = voice->next) {
                ones += voice->element->GetPatch() == one ? 1 : 0;
                threes += voice->element->GetPatch() == three ? 1 : 0;
            }
        EXPECT_EQ(ones, c.oneChannelVoices) << int(c.channel);
        EXPECT_EQ(threes, c.threeChannelVoices) << int(c.channel);
        Data().HandleMidiEvent(0, Note(uint8_t(MidiStatus::kNoteOff | c.channel), 60, 0));
        Allocator().ReleaseAllVoices();
    }
}

// Played through the engine's blocks: a patch without a delay starts in the first block
// after the key, one with a "Delay" of d (one block each) in the d-th (not at all when the
// key goes up before), and one with "Trigger on Key Off" in the first block after the key's
// release. Nothing on the audio owner thread allocates.
TEST_F(NoteOnPreparationTest, DelayedAndKeyOffPatchesStartTheirBlocksLater)
{
    struct Case
    {
        int32_t delay;
        bool triggerOnKeyOff;
        // Blocks between the key going down and up.
        int32_t held;
        // Blocks after the undelayed patch's start at which the second starts; none: it never does.
        std::vector<int64_t> second;
    };
    const Case cases[] = {
        {0, false, 12, {0}}, {1, false, 12, {0}}, {2, false, 12, {1}}, {5, false, 12, {4}},
        {5, false, 4, {}},   {5, false, 5, {4}},  {0, true, 4, {4}},   {0, true, 9, {9}},
    };
    std::vector<TestVoicePatch*> patches = PlayTestVoices(2);
    ASSERT_EQ(patches.size(), 2u);
    ASSERT_NE(patches[0], nullptr);
    ASSERT_NE(patches[1], nullptr);
    // Queued voices start within a per-block cycle budget: read from the processor, a thread
    // preempted in that window would start the second patch a block late.
    Testing::FixedStepCycleCounter cycles;
    Testing::OfflineBlockStepper stepper(Context());
    stepper.Start();
    std::vector<Testing::OfflineBlockStepper::Block> one(1);
    TestVoiceStartLog& log = TestVoiceStartLog::GetInstance();
    for (const Case& c : cases) {
        stepper.Between([&] {
            patches[1]->GetTriggerOnKeyOff().SetValue(IntValue(c.triggerOnKeyOff ? 1 : 0), kChangeModeDirect);
            patches[1]->GetDelay().SetValue(IntValue(c.delay), kChangeModeDirect);
        });
        stepper.Render(one);
        log.StartRecording();
        {
            Testing::CountingAllocator::AudioThreadWindow window;
            Press(60);
            for (int32_t block = 0; block < c.held; ++block)
                stepper.Render(one);
            Lift(60);
            for (int32_t block = 0; block < 12; ++block)
                stepper.Render(one);
            if (Testing::CountingAllocator::AreHooksInstalled()) {
                EXPECT_TRUE(Testing::StayedRealTime());
            }
        }
        log.StopRecording();
        const std::vector<TestVoiceStartLog::Start> starts = log.GetStarts();
        ASSERT_EQ(starts.size(), 1 + c.second.size()) << c.delay << " " << c.triggerOnKeyOff;
        for (size_t i = 0; i < c.second.size(); ++i)
            EXPECT_EQ(int64_t(starts[i + 1].block) - int64_t(starts[0].block), c.second[i])
                << c.delay << " " << c.triggerOnKeyOff;
        stepper.Between([&] { Allocator().ReleaseAllVoices(); });
    }
    stepper.StopDriver();
}

class NoteOnVectorEGTest : public NoteOnPreparationTest
{
protected:
    static TestEngine::Options WithVectorEG()
    {
        TestEngine::Options options;
        options.performanceVectorEG = true;
        return options;
    }
    NoteOnVectorEGTest() : NoteOnPreparationTest(WithVectorEG()) {}
};

// The copies of a note's voices for further chord notes and unison voices follow the same
// vector envelope entry as the voices the patch made.
TEST_F(NoteOnVectorEGTest, TheCopiesFollowTheVectorEnvelopeOfTheirPatch)
{
    std::vector<HeldNotePatch*> patches = Play({2});
    ASSERT_EQ(patches.size(), 1u);
    patches[0]->withVectorEG = true;
    SetChord({{7, 100}});
    SetUnison(3);
    Press(60);
    const std::vector<Voice*> voices = VoicesOn(60);
    ASSERT_EQ(voices.size(), 2u * 2u * 3u);
    const PerformanceVectorEG* entry = voices[0]->GetRecord()->vectorEG;
    ASSERT_NE(entry, nullptr);
    for (size_t n = 0; n < voices.size(); ++n)
        EXPECT_EQ(voices[n]->GetRecord()->vectorEG, entry) << n;
    EXPECT_EQ(entry->GetPendingUsers(), int32_t(voices.size()));
    Reset();
}

} // namespace
} // namespace AllocatorTesting
} // namespace Corvane
