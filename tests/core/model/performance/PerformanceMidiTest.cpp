// The MIDI dispatch of a performance: notes reach the tracks whose channel and zones
// accept them, transposed; "Hold" keeps note-offs back; and each note-off ends exactly
// the notes its note-on started, wherever they went.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ContextWriteLock.h"
#include "AudioThreadExpectations.h"
#include "AudioThreadManager.h"
#include "CountingAllocator.h"
#include "DynamicTrack.h"
#include "EngineCallQueue.h"
#include "EngineContext.h"
#include "ArpeggiatorSlot.h"
#include "DynamicArpeggiator.h"
#include "InstrumentTrack.h"
#include "LayerRotate.h"
#include "MidiMessage.h"
#include "MidiStatus.h"
#include "MidiSyncManager.h"
#include "Performance.h"
#include "PerformanceTestSupport.h"
#include "SystemPreferences.h"
#include "TestEngine.h"
#include "Track.h"
#include "ValueKinds.h"

namespace Corvane {
namespace {

using Testing::DirectoryPerformance;
using Testing::TestEngine;

// The kind decides how a test expects a note to be treated. A notes message is transposed whatever
// its flag says, a channel message goes by the channel in its status byte, and a routed one is
// transposed when its transpose flag is 1.
constexpr int32_t kMidiKindNotes = 0;
constexpr int32_t kMidiKindChannel = 1;
constexpr int32_t kMidiKindRouted = 2;

// The low four bits of the status are the channel, counted from 0, so 0x93 is a note-on for
// channel 3. The result is three bytes long, which does not suit program change or channel
// pressure; the acceptance test builds those from its own byte lists.
MidiMessage ChannelBytes(uint8_t status, uint8_t data1, uint8_t data2)
{
    const uint8_t bytes[] = {status, data1, data2};
    return MidiMessage(bytes, 3);
}

MidiMessageContext FromSource(int64_t source, int32_t kind = kMidiKindNotes, uint8_t transposeFlag = 0)
{
    MidiMessageContext context;
    context.sourceId = source;
    context.sourceKind = kind;
    context.transposeFlag = transposeFlag;
    return context;
}

// fold(n): n within 0..127, else the same pitch class at the nearest end of the range.
int32_t FoldedNote(int32_t n)
{
    // C++ gives a remainder the sign of the dividend, hence the added 12: -7 % 12 is -7, which
    // becomes 5. The outer remainder matters for exact octaves, where -12 would otherwise give 12
    // instead of 0.
    if (n < 0)
        return ((n % 12) + 12) % 12;
    // The top end is the octave 116 to 127. Since 116 and 128 share a pitch class, 128 lands on
    // 116, 132 on 120 and 139 on 127.
    return n <= 127 ? n : (n - 128) % 12 + 116;
}

// A playing performance of two active instrument tracks on the global channel.
class PerformanceMidi : public ::testing::Test
{
protected:
    PerformanceMidi()
    {
        TrackList& tracks = performance.GetTrackList();
        // The tracks the performance was made with go first, so that indices 0 and 1 below mean
        // the two created here.
        tracks.DeleteAllChildObjects();
        tracks.CreateChildObjects(-1, 2, kChangeModeDirect);
        for (int i = 0; i < 2; ++i)
            tracks.GetTrack(i)->GetTypeParameter().SetValue(IntValue(int32_t(TrackType::kInstrument)),
                                                            kChangeModeDirect);
        performance.Activate(0, false);
        // Activation is polled over at most 8 blocks, so a track that does not start cannot hang
        // the fixture. Running out of blocks reports nothing here; the first test asserts that
        // both tracks did start.
        for (int i = 0; i < 8 && !(Holder(0).GetTrack()->IsActive() && Holder(1).GetTrack()->IsActive()); ++i)
            Block();
    }
    ~PerformanceMidi() override
    {
        // Gone under the write lock, as the engine deletes performances: the edit thread may
        // still hold a track's posted edit.
        ContextWriteLock lock(&engine.GetContext());
        // The reset is explicit because members are destroyed after this body, when the lock has
        // already been released. From the reset on, the performance reference dangles, so nothing
        // may use it below that point.
        performance.Deactivate();
        owner.reset();
    }

    EngineContext& Context() { return engine.GetContext(); }
    DynamicTrack& Holder(int i) { return *performance.GetTrackList().GetTrack(i); }
    Track& TrackAt(int i) { return *Holder(i).GetTrack(); }
    // One engine block in which the track holders bring their activation up to date. It does not
    // advance the tempo clocks, so the arpeggiator tests define their own block.
    void Block()
    {
        Testing::RunOwnerBlock(Context(), [this] {
            for (int i = 0; i < performance.GetTrackList().GetNumChildren(); ++i)
                Holder(i).UpdateActivation();
        });
    }
    void Set(ServerObject& parameter, int32_t value) { parameter.SetValue(IntValue(value), kChangeModeDirect); }
    // The parameter and the effective transposition are separate steps, so a test that changes the
    // transposition goes through here instead of setting the parameter alone.
    void SetTranspose(int32_t semitones)
    {
        Set(performance.GetTranspose(), semitones);
        performance.UpdateEffectiveTransposition();
    }
    // Off the global channel, on its own channel (0 to 15).
    void PutOnChannel(int i, int32_t channel)
    {
        // The channel number stays set when the global flag is turned back on, so a test can
        // return a track to the global channel by that flag alone.
        Set(TrackAt(i).GetUseGlobalMidiChannel(), 0);
        Set(TrackAt(i).GetMidiInputChannel(), channel);
    }
    // Source 1 is the default here and in On and Off, so a plain On is ended by a plain Off. A
    // test that wants the two not to match passes another source.
    void Send(const MidiMessage& message, const MidiMessageContext& source = FromSource(1))
    {
        performance.DispatchMidiEvent(source, message, false);
    }
    // A velocity of 0 makes this a note-off in effect, which the step table uses on purpose.
    void On(uint8_t note, uint8_t velocity = 100, const MidiMessageContext& source = FromSource(1))
    {
        Send(ChannelBytes(MidiStatus::kNoteOn, note, velocity), source);
    }
    void Off(uint8_t note, const MidiMessageContext& source = FromSource(1))
    {
        Send(ChannelBytes(MidiStatus::kNoteOff, note, 0), source);
    }
    // The keys the track's own channel state holds: what reached its MIDI input.
    std::vector<int32_t> Keys(int i)
    {
        // Sorting makes the comparison independent of the order in which keys are held. Duplicates
        // survive, so a key struck twice reads as {60, 60}.
        std::vector<int32_t> keys(TrackAt(i).GetChannelValues().GetHeldNotes().begin(),
                                  TrackAt(i).GetChannelValues().GetHeldNotes().end());
        std::sort(keys.begin(), keys.end());
        return keys;
    }
    // Counts the performance's own record of what it started, as opposed to the track's held keys.
    // The two can differ: forgetting a track drops its entries and may leave its keys. Entries
    // without a track are not counted.
    int32_t EntriesOf(int i)
    {
        const auto& notes = performance.GetSoundingNotes();
        return int32_t(std::count_if(notes.begin(), notes.end(), [&](const Performance::SoundingNote& entry) {
            return entry.track == &TrackAt(i);
        }));
    }

    // The order of these three members matters. The performance is built from the engine's
    // context, and the reference binds to what the owner holds, so each needs the one before it.
    TestEngine engine;
    std::unique_ptr<DirectoryPerformance> owner = std::make_unique<DirectoryPerformance>(&engine.GetContext());
    DirectoryPerformance& performance = *owner;
};

TEST_F(PerformanceMidi, BothTracksStartActiveOnTheGlobalChannel)
{
    ASSERT_TRUE(TrackAt(0).IsActive());
    ASSERT_TRUE(TrackAt(1).IsActive());
    EXPECT_EQ(performance.GetState(), QmtStateMachine::kSounding);
    EXPECT_EQ(performance.CountTracksOfType(int32_t(TrackType::kInstrument)), 2);
    // The index counts from 0, so 1 is the second track and 2 is past the end, which yields null.
    EXPECT_EQ(performance.GetInstrumentTrack(1), dynamic_cast<InstrumentTrack*>(&TrackAt(1)));
    EXPECT_EQ(performance.GetInstrumentTrack(2), nullptr);
}

TEST_F(PerformanceMidi, NotesReachTheTracksThatAcceptThemTransposed)
{
    struct Case
    {
        const char* name;
        int32_t transpose;
        int32_t kind;
        uint8_t transposeFlag;
        uint8_t status;
        uint8_t note;
        uint8_t velocity;
        // One performance serves all the cases, so the loop writes the channel, both zone bottoms
        // and the transposition every time; a setting left out would carry over from the case
        // before.
        int32_t secondChannel;   // -1: on the global channel
        int32_t secondKeyBottom; // of the second track's key zone
        int32_t secondVelocityBottom;
        bool first; // whether each track plays the note
        bool second;
    };
    // The key zone is tested against the transposed note: 50 is below a bottom of 60, but 50 + 12
    // = 62 is inside. Channel-addressed notes skip the first track because it stays on the global
    // channel, so 0x93 reaches just the second and 0x95 neither.
    const Case cases[] = {
        {"plain", 0, kMidiKindNotes, 0, 0x90, 60, 100, -1, 0, 1, true, true},
        {"up a fifth", 7, kMidiKindNotes, 0, 0x90, 60, 100, -1, 0, 1, true, true},
        {"up an octave near the top", 12, kMidiKindNotes, 0, 0x90, 120, 100, -1, 0, 1, true, true},
        {"up an octave at the top", 12, kMidiKindNotes, 0, 0x90, 127, 100, -1, 0, 1, true, true},
        {"down an octave at the bottom", -12, kMidiKindNotes, 0, 0x90, 5, 100, -1, 0, 1, true, true},
        {"routed without the transpose flag", 7, kMidiKindRouted, 0, 0x90, 60, 100, -1, 0, 1, true, true},
        {"routed with the transpose flag", 7, kMidiKindRouted, 1, 0x90, 60, 100, -1, 0, 1, true, true},
        {"below the key zone", 0, kMidiKindNotes, 0, 0x90, 50, 100, -1, 60, 1, true, false},
        {"into the key zone by transposition", 12, kMidiKindNotes, 0, 0x90, 50, 100, -1, 60, 1, true, true},
        {"below the velocity zone", 0, kMidiKindNotes, 0, 0x90, 60, 30, -1, 0, 40, true, false},
        {"second track on its own channel", 0, kMidiKindNotes, 0, 0x90, 60, 100, 3, 0, 1, true, false},
        {"channel-addressed to that channel", 0, kMidiKindChannel, 0, 0x93, 60, 100, 3, 0, 1, false, true},
        {"channel-addressed to another channel", 0, kMidiKindChannel, 0, 0x95, 60, 100, 3, 0, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.secondChannel >= 0)
            PutOnChannel(1, c.secondChannel);
        else
            Set(TrackAt(1).GetUseGlobalMidiChannel(), 1);
        Set(TrackAt(1).GetKeyZone().GetBottom(), c.secondKeyBottom);
        Set(TrackAt(1).GetVelocityZone().GetBottom(), c.secondVelocityBottom);
        SetTranspose(c.transpose);
        const MidiMessageContext source = FromSource(9, c.kind, c.transposeFlag);
        const bool transposed = c.kind == kMidiKindNotes || c.transposeFlag == 1;
        // Near the ends the sum folds back by octaves: 120 + 12 = 132 plays as 120, 127 + 12 = 139
        // as 127, and 5 - 12 = -7 as 5.
        const int32_t expected = FoldedNote(c.note + (transposed ? c.transpose : 0));

        Send(ChannelBytes(c.status, c.note, c.velocity), source);
        EXPECT_EQ(Keys(0), c.first ? std::vector<int32_t>{expected} : std::vector<int32_t>{});
        EXPECT_EQ(Keys(1), c.second ? std::vector<int32_t>{expected} : std::vector<int32_t>{});
        for (const Performance::SoundingNote& entry : performance.GetSoundingNotes()) {
            // The entry holds the received key beside its transposition, which is what lets a
            // later note-off find it by the key the player released.
            EXPECT_EQ(entry.note, c.note) << "kept as received";
            EXPECT_EQ(entry.source, 9u);
            // An entry may have no track. Its note and source are still checked above, but the
            // channel and transposition expected here hold for track entries.
            if (entry.track != nullptr) {
                EXPECT_EQ(entry.outputChannel, 0) << "tracks play what they take on channel 0";
                EXPECT_EQ(entry.transposition, transposed ? c.transpose : 0);
            }
        }
        EXPECT_EQ(EntriesOf(0) + EntriesOf(1), int32_t(c.first) + int32_t(c.second));

        // Its note-off ends it on every track, whatever the transposition is by then.
        SetTranspose(c.transpose + 5);
        // The channel bits are kept, so 0x93 is answered by 0x83. With a transposition of 7, key
        // 60 started 67; it is now 12, and a note-off transposed afresh would aim at 72 and leave
        // 67 hanging.
        Send(ChannelBytes(uint8_t(MidiStatus::kNoteOff | (c.status & 0x0F)), c.note, 0), source);
        EXPECT_TRUE(Keys(0).empty());
        EXPECT_TRUE(Keys(1).empty());
        EXPECT_EQ(EntriesOf(0) + EntriesOf(1), 0);
    }
}

TEST_F(PerformanceMidi, LayerRotationSendsEachNoteToTheNextLayerAndLeavesChannelAddressedNotesAlone)
{
    LayerRotate& rotate = *performance.GetLayerRotate();
    Set(rotate.GetEnable(), 1);
    Set(rotate.GetDirection(), LayerRotate::kForward);
    Set(rotate.GetLayersPerNote(), 1);
    // Forwards from the start: layer 0, 1, 0, ...
    const struct
    {
        uint8_t note;
        // The layer expected to play, which is also the track index.
        int track;
    } notes[] = {{60, 0}, {62, 1}, {64, 0}};
    for (const auto& n : notes) {
        On(n.note);
        EXPECT_EQ(Keys(n.track), std::vector<int32_t>{n.note}) << int(n.note);
        EXPECT_TRUE(Keys(1 - n.track).empty()) << int(n.note);
        // Releasing between the notes also shows that a note-off does not move the rotation on: if
        // it did, 62 would come back to layer 0.
        Off(n.note);
        EXPECT_TRUE(Keys(n.track).empty()) << "the note-off finds the layer that played it";
    }
    // A note addressed to a channel is not rotated.
    PutOnChannel(0, 3);
    PutOnChannel(1, 3);
    // Rotation is still enabled with one layer per note, so a rotated note would reach one track;
    // both playing 70 shows that it was passed over.
    Send(ChannelBytes(0x93, 70, 100), FromSource(2, kMidiKindChannel));
    EXPECT_EQ(Keys(0), std::vector<int32_t>{70});
    EXPECT_EQ(Keys(1), std::vector<int32_t>{70});
}

TEST_F(PerformanceMidi, TheArpeggiatorTakesTheKeysAndPlaysItsNotesOnTheTracks)
{
    // A block as the engine runs it for the arpeggiator: the tempo clocks advance, then the
    // performance's sub-rate step.
    auto ArpBlock = [this] {
        Context().AdvanceBlockCounter();
        Context().GetMidiSyncManager()->Update();
        performance.ProcessSubRate();
    };
    Set(performance.GetArpeggiator().GetTypeParameter(), kArpeggiatorStandard);
    // The slot is fetched after the type is set, since the type decides what the slot holds.
    ArpeggiatorSlot* arp = performance.GetArpeggiator().GetSlot();
    ASSERT_NE(arp, nullptr);
    Set(arp->GetEnable(), 1);
    ArpBlock();
    On(60);
    EXPECT_TRUE(Keys(0).empty()) << "the key went to the arpeggiator, not to the tracks";
    int firstBlock = 0;
    // Zero means not seen yet, and the bound of 64 blocks turns a silent arpeggiator into a
    // failure instead of an endless loop.
    for (int block = 1; block <= 64 && firstBlock == 0; ++block) {
        ArpBlock();
        if (Keys(0) == std::vector<int32_t>{60} && Keys(1) == std::vector<int32_t>{60})
            firstBlock = block;
    }
    EXPECT_GT(firstBlock, 0) << "the arpeggiator's note reached both tracks";
    Off(60);
    int lastBlock = 0;
    for (int block = 1; block <= 2000 && lastBlock == 0; ++block) {
        ArpBlock();
        if (Keys(0).empty() && Keys(1).empty())
            lastBlock = block;
    }
    // The step under way plays out: its note ends within one step of the default
    // resolution (a sixteenth, 120 ticks; 120 BPM gives 120 x 2^32 / 1875 x 10 / 2^31 ticks a block).
    const double ticksPerBlock = std::round(120.0 * 4294967296.0 / 1875.0) * 10.0 / 2147483648.0;
    // This also fails when lastBlock is still 0, meaning that the note did not end within the 2000
    // blocks.
    EXPECT_GT(lastBlock, 1) << "not cut at the key's release";
    EXPECT_LE(lastBlock, int(std::ceil(120.0 / ticksPerBlock)) + 1);
}

TEST_F(PerformanceMidi, ATracksArpeggiatorPlaysItsNotesOnlyOnItsOwnTrack)
{
    auto ArpBlock = [this] {
        Context().AdvanceBlockCounter();
        Context().GetMidiSyncManager()->Update();
        performance.ProcessSubRate();
    };
    // What passed the track's input to its sounding data.
    auto Played = [this](int i) {
        // Keys reads the track's input state, before its arpeggiator, while this reads the
        // instrument's first channel values behind it. A key the arpeggiator takes shows up in the
        // former and not in the latter.
        auto& notes = dynamic_cast<InstrumentTrack&>(TrackAt(i)).GetFirstChannelValues().GetHeldNotes();
        return std::vector<int32_t>(notes.begin(), notes.end());
    };
    InstrumentTrack& first = dynamic_cast<InstrumentTrack&>(TrackAt(0));
    Set(first.GetArpeggiator().GetTypeParameter(), kArpeggiatorStandard);
    ArpeggiatorSlot* arp = first.GetArpeggiator().GetSlot();
    ASSERT_NE(arp, nullptr);
    EXPECT_TRUE(arp->IsActive()) << "made while its track sounds";
    Set(arp->GetEnable(), 1);
    ArpBlock();

    On(60);
    EXPECT_EQ(Keys(0), std::vector<int32_t>{60}) << "the key reached the track's input";
    EXPECT_TRUE(Played(0).empty()) << "and its arpeggiator took it";
    EXPECT_EQ(Played(1), std::vector<int32_t>{60}) << "the other track plays the key itself";
    // The track must not count as quiet while its arpeggiator has a key, even though nothing has
    // sounded yet.
    EXPECT_FALSE(first.IsQuietForTransition());
    int firstBlock = 0;
    for (int block = 1; block <= 64 && firstBlock == 0; ++block) {
        ArpBlock();
        if (Played(0) == std::vector<int32_t>{60})
            firstBlock = block;
    }
    EXPECT_GT(firstBlock, 0) << "the arpeggiator's note reached its own track";
    // A note that leaked across from the first track's arpeggiator would show as a second 60 here.
    EXPECT_EQ(Played(1), std::vector<int32_t>{60}) << "and not the other one twice";

    Off(60);
    // Without an arpeggiator of its own, the second track ends the note at the release itself,
    // with no block run in between.
    EXPECT_TRUE(Played(1).empty());
    int lastBlock = 0;
    for (int block = 1; block <= 2000 && lastBlock == 0; ++block) {
        ArpBlock();
        if (Played(0).empty())
            lastBlock = block;
    }
    EXPECT_GT(lastBlock, 0) << "the arpeggiated note ends after the key";
    EXPECT_TRUE(arp->IsIdle());
    EXPECT_TRUE(first.IsQuietForTransition());
}

TEST_F(PerformanceMidi, NoteOffsEndWhatTheirNoteOnsStarted)
{
    enum Action
    {
        kOn,
        kOff,
        kOnZero,
        kOffOtherSource,
        kFadeOut,
        kNotesOffForSource,
        kForgetFirst
    };
    struct Step
    {
        Action action;
        // Steps that do not play or release a key put 0 here, and it is ignored.
        uint8_t note;
        int32_t firstEntries; // the first track's sounding notes afterwards
        std::vector<int32_t> firstKeys;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    // The cases follow the first track alone; the second receives the same notes and is cleared
    // between cases. Two strikes of one key make two entries, and each note-off takes away one.
    const Case cases[] = {
        {"one note", {{kOn, 60, 1, {60}}, {kOff, 60, 0, {}}}},
        {"the same key twice: one note-off each",
         {{kOn, 60, 1, {60}}, {kOn, 60, 2, {60, 60}}, {kOff, 60, 1, {60}}, {kOff, 60, 0, {}}}},
        {"a note-on of velocity 0 is a note-off", {{kOn, 62, 1, {62}}, {kOnZero, 62, 0, {}}}},
        {"another source's note-off ends nothing",
         {{kOn, 64, 1, {64}}, {kOffOtherSource, 64, 1, {64}}, {kOff, 64, 0, {}}}},
        {"a note-off for a key never played", {{kOn, 60, 1, {60}}, {kOff, 61, 1, {60}}, {kOff, 60, 0, {}}}},
        {"fading out: new notes are ignored, earlier ones still end",
         {{kOn, 60, 1, {60}}, {kFadeOut, 0, 1, {60}}, {kOn, 67, 1, {60}}, {kOff, 60, 0, {}}}},
        {"all notes of a source end", {{kOn, 60, 1, {60}}, {kOn, 72, 2, {60, 72}}, {kNotesOffForSource, 0, 0, {}}}},
        {"a forgotten track keeps its keys but no notes",
         {{kOn, 60, 1, {60}}, {kForgetFirst, 0, 0, {60}}, {kOff, 60, 0, {60}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fading-out case leaves the performance ignoring new notes, while the case after it
        // has to play some, so each case starts by selecting the performance again.
        performance.Reselect();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE(i);
            switch (step.action) {
            case kOn:
                On(step.note);
                break;
            case kOff:
                Off(step.note);
                break;
            case kOnZero:
                On(step.note, 0);
                break;
            case kOffOtherSource:
                Off(step.note, FromSource(2));
                break;
            case kFadeOut:
                performance.SetWaitingForRelease();
                break;
            case kNotesOffForSource:
                // On plays from source 1 by default, so this one call ends both 60 and 72.
                performance.SendNoteOffsForSource(1, 1);
                break;
            case kForgetFirst:
                // The entries go but the key stays down, so the following note-off finds nothing
                // to end on this track and 60 is still held. That is why the note state is reset
                // after each case.
                performance.ForgetTrackNotes(&TrackAt(0), true);
                break;
            }
            // Both records are checked after every step, so a failure points at the step where the
            // entries and the keys went wrong.
            EXPECT_EQ(EntriesOf(0), step.firstEntries);
            EXPECT_EQ(Keys(0), step.firstKeys);
        }
        // Nothing is left over for the next case.
        TrackAt(0).GetChannelValues().ResetNoteState();
        TrackAt(1).GetChannelValues().ResetNoteState();
        performance.ReleaseAllTrackVoices(false, false);
        EXPECT_TRUE(performance.GetSoundingNotes().empty());
    }
}

TEST_F(PerformanceMidi, ArpeggiatorNotesReachTheTracksUntransposedFromSourceZero)
{
    SetTranspose(7);
    performance.RouteArpeggiatorNote(ChannelBytes(MidiStatus::kNoteOn, 60, 80));
    EXPECT_EQ(Keys(0), std::vector<int32_t>{60});
    EXPECT_EQ(Keys(1), std::vector<int32_t>{60});
    // Asserted, not merely expected, because front() on an empty list is undefined.
    ASSERT_EQ(EntriesOf(0), 1);
    EXPECT_EQ(performance.GetSoundingNotes().front().source, 0u);
    // A key's note-off from an input source does not end it; the arpeggiator's own does.
    Off(60);
    EXPECT_EQ(EntriesOf(0), 1);
    // The arpeggiator ends its note with a note-on of velocity 0 along the same route, so it
    // carries source 0 as well and matches, where the key's note-off from source 1 did not.
    performance.RouteArpeggiatorNote(ChannelBytes(MidiStatus::kNoteOn, 60, 0));
    EXPECT_TRUE(Keys(0).empty());
    EXPECT_EQ(EntriesOf(0) + EntriesOf(1), 0);
}

TEST_F(PerformanceMidi, TheLastNoteOffOfAFadingPerformanceStartsItsHold)
{
    On(60);
    performance.SetWaitingForRelease();
    // This note is ignored because the performance is already fading. Had it been taken, 60 would
    // not be the last note and its release could not start the hold.
    On(64);
    EXPECT_EQ(performance.GetState(), QmtStateMachine::kWaitingForRelease);
    Off(60);
    EXPECT_EQ(performance.GetState(), QmtStateMachine::kHolding);
}

TEST_F(PerformanceMidi, HoldKeepsNoteOffsBackUntilItTurnsOff)
{
    Set(performance.GetHold(), 1);
    On(60);
    Off(60);
    EXPECT_EQ(Keys(0), std::vector<int32_t>{60}) << "held";
    // One entry, although two tracks play the note: what is kept back is the incoming event, not a
    // note-off per track.
    ASSERT_EQ(performance.GetChannelValueSet(false).GetSuppressedEvents().GetEntries().size(), 1u);

    // A new key with the damper up lets the held notes go and starts afresh.
    On(64);
    // One entry for the first track means that 60 has ended, as both would be counted otherwise.
    EXPECT_EQ(EntriesOf(0), 1);
    EXPECT_EQ(performance.GetSoundingNotes().front().note, 64);
    EXPECT_TRUE(performance.GetChannelValueSet(false).GetSuppressedEvents().GetEntries().empty());
    Off(64);
    EXPECT_EQ(EntriesOf(0), 1) << "held";

    // With the damper down a new key adds to what is held.
    Send(ChannelBytes(MidiStatus::kControlChange, 64, 127));
    // The damper is controller 64, which has nothing to do with key 64 above. With it down, 67
    // joins the held 64, which makes the two entries expected below.
    On(67);
    Off(67);
    EXPECT_EQ(EntriesOf(0), 2);
    // The pedal's release is deferred: the tracks still see it down.
    Send(ChannelBytes(MidiStatus::kControlChange, 64, 0));
    EXPECT_EQ(TrackAt(0).GetChannelValues().GetController(64).value, 127);
    EXPECT_TRUE(performance.GetChannelValueSet(false).IsDamperDeferred());

    // Hold off: the kept note-offs, then the pedal's release.
    Set(performance.GetHold(), 0);
    // Turning the parameter off is followed by an explicit release here, which sends out what was
    // kept back. The tracks see the damper at 0 after this, not before.
    performance.ReleaseHeldNotes();
    EXPECT_EQ(EntriesOf(0), 0);
    EXPECT_EQ(EntriesOf(1), 0);
    EXPECT_TRUE(performance.GetChannelValueSet(false).GetSuppressedEvents().GetEntries().empty());
    EXPECT_FALSE(performance.GetChannelValueSet(false).IsDamperDeferred());
    EXPECT_EQ(TrackAt(0).GetChannelValues().GetController(64).value, 0);
}

TEST_F(PerformanceMidi, OnlyReleasesAndPedalsPassWhenNotPlaying)
{
    struct Case
    {
        std::vector<uint8_t> bytes;
        bool passes;
    };
    // A note-on of velocity 0 passes because it is a release, while velocity 1 does not. Centred
    // pitch bend passes too, as do damper (64), sostenuto (66), all sound off (120) and all notes
    // off (123); modulation (1) and reset all controllers (121) do not.
    const Case cases[] = {
        {{0x80, 60, 0}, true}, {{0x90, 60, 0}, true},   {{0x90, 60, 1}, false}, {{0xE0, 0, 64}, true},
        {{0xB0, 64, 0}, true}, {{0xB0, 66, 0}, true},   {{0xB0, 120, 0}, true}, {{0xB0, 123, 0}, true},
        {{0xB0, 1, 0}, false}, {{0xB0, 121, 0}, false}, {{0xA0, 60, 9}, false}, {{0xD0, 9}, false},
        {{0xC0, 3}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Performance::AcceptsMidiEvent(MidiMessage(c.bytes.data(), int32_t(c.bytes.size()))), c.passes)
            << int(c.bytes[0]) << " " << int(c.bytes[1]);
}

TEST_F(PerformanceMidi, TheTracksWithSoundingNotesAreOneBitEach)
{
    PutOnChannel(1, 4);
    EXPECT_EQ(performance.GetTracksWithSoundingNotes(), 0u);
    On(60);
    EXPECT_EQ(performance.GetTracksWithSoundingNotes(), 1u);
    Send(ChannelBytes(0x94, 60, 100), FromSource(1, kMidiKindChannel));
    // Track i has bit i, so the first alone gives 1, both give 3 and the second alone gives 2.
    EXPECT_EQ(performance.GetTracksWithSoundingNotes(), 3u);
    // Both notes are key 60 from source 1, yet this note-off on channel 0 ends the first track's
    // alone; the one started on channel 4 keeps its bit.
    Off(60);
    EXPECT_EQ(performance.GetTracksWithSoundingNotes(), 2u);
}

TEST_F(PerformanceMidi, PlayingAllocatesNothing)
{
    // Without the hooks no allocation would be counted and the test would pass without proving
    // anything, so it is skipped instead.
    if (!Testing::CountingAllocator::AreHooksInstalled())
        GTEST_SKIP() << "the allocation hooks are not linked";
    SetTranspose(3);
    // Once, so that every lazily made table exists.
    On(40);
    Off(40);
    // This thread plays the audio owner thread, whose edits go to its own ring.
    Context().GetAudioThreadManager().SetAudioThread();
    // The window opens after the warm-up note, so tables made on first use are not held against
    // playing.
    Testing::CountingAllocator::AudioThreadWindow window;
    for (int round = 0; round < 4; ++round) {
        // Twelve keys held on two tracks make 24 sounding entries at the peak, far more than the
        // warm-up's two, so growth of that list during play would be counted as well.
        for (uint8_t key = 48; key < 60; ++key)
            On(key);
        // Key 50 is among those held, so the pressure message meets a sounding note, and the
        // controller change is sent while all twelve are down.
        Send(ChannelBytes(MidiStatus::kPolyPressure, 50, 20));
        Send(ChannelBytes(MidiStatus::kControlChange, 1, 64));
        for (uint8_t key = 48; key < 60; ++key)
            Off(key);
    }
    // Checked while the window is still open, since it lasts to the end of the test body.
    EXPECT_TRUE(Testing::StayedRealTime());
    EXPECT_TRUE(performance.GetSoundingNotes().empty());
}

} // namespace
} // namespace Corvane
