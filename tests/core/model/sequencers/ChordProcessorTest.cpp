// The chord processor: trigger chords and their advance groups, chord mode moving the
// current chord onto the played key, velocity scaling, the chord ends on the "Global
// Channel", and the stored form.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "ChannelValues.h"
#include "ChordProcessor.h"
#include "AudioThreadExpectations.h"
#include "CountingAllocator.h"
#include "EngineContext.h"
#include "MidiStatus.h"
#include "SystemPreferences.h"

namespace Corvane {
// Named, so that its helpers may share a unity unit with other tests.
namespace ChordProcessorTests {
namespace {

// Feeds a ChordProcessor raw three-byte messages and compares what its callback hands back. The
// fixture hangs the processor below a root that supplies the test's context, Load hands it chords
// and flags through the stored message form, and Play sends one message and appends whatever comes
// out to a shared list. That list grows from one Play to the next, so a test clears it before a
// step whose output it compares. The stored-form test needs no context and works on processors of
// its own.
struct Sent
{
    uint8_t status;
    int32_t key;
    int32_t velocity;
    bool operator==(const Sent& other) const
    {
        return status == other.status && key == other.key && velocity == other.velocity;
    }
};

// GoogleTest prints a failed comparison through this operator. The status is cast to int because a
// uint8_t would be streamed as a character.
std::ostream& operator<<(std::ostream& out, const Sent& sent)
{
    return out << "{" << int(sent.status) << ", " << sent.key << ", " << sent.velocity << "}";
}

// Gives the processor below it the test's context, as a performance does.
class ContextRoot : public ServerObject
{
public:
    explicit ContextRoot(EngineContext* context) : ServerObject("Root"), context(context) {}
    ~ContextRoot() override { NotifyDeletedOnce(); }
    EngineContext* GetContext() const override { return context; }

private:
    EngineContext* context;
};

// A negative trigger leaves the trigger type and value unset, which gives a chord that no key
// triggers. A note of -1 is stored as it stands and makes an empty note slot.
TavuProtocolMessage::ChordWithTrigger StoredChord(const std::vector<std::pair<int32_t, int32_t>>& notes,
                                                  int32_t trigger, int32_t group)
{
    TavuProtocolMessage::ChordWithTrigger chord;
    for (const auto& [note, velocity] : notes) {
        auto* stored = chord.add_notes();
        stored->mutable_note()->set_value(note);
        stored->mutable_velocity()->set_value(velocity);
    }
    if (trigger >= 0) {
        chord.set_trigger_type(TavuProtocolMessage::ChordWithTrigger::TRIGGER_TYPE_NOTE);
        chord.mutable_trigger_value()->set_value(trigger);
    }
    chord.mutable_trigger_advance_group()->set_value(group);
    return chord;
}

// Members are built in the order they are declared, so context must stay ahead of root,
// preferences and state, which take its address.
class ChordProcessorTest : public ::testing::Test
{
protected:
    ChordProcessorTest() : root(&context), preferences(&context), state(&context, 0)
    {
        root.AddChild(&processor);
        // Channel 5 makes the chord ends recognisable: they arrive with status 0x85 whatever
        // channel the key was played on.
        preferences.GetGlobalChannel().SetValue(IntValue(5), kChangeModeDirect);
        context.SetSystemPreferences(&preferences);
        // Keeps push_back in the callback from allocating, which PlayingAllocatesNothing relies
        // on. Its 20 rounds of at most three notes and their ends make no more than 120 entries.
        sent.reserve(256);
    }
    // preferences is destroyed before context, so the context must let go of the pointer first.
    ~ChordProcessorTest() override { context.SetSystemPreferences(nullptr); }

    void Load(const std::vector<TavuProtocolMessage::ChordWithTrigger>& chords, bool chordMode, bool fixed = false)
    {
        TavuProtocolMessage::ChordProcessor message;
        for (const auto& chord : chords)
            *message.add_chord() = chord;
        message.mutable_enable_chord_mode()->set_value(chordMode);
        message.mutable_fixed_velocity()->set_value(fixed);
        processor.ReadFromMessage(message);
    }

    // The result is true when the key started a chord. It is false when the message is left to
    // normal handling, even if chord ends were sent on the way.
    bool Play(uint8_t status, uint8_t key, uint8_t velocity)
    {
        const uint8_t bytes[3] = {status, key, velocity};
        const MidiMessage message(bytes, 3);
        return processor.ProcessMidiEvent(state, event, message,
                                          [this](const MidiMessageContext&, const MidiMessage& m) {
                                              sent.push_back({m.GetStatus(), m.GetData1(), m.GetData2()});
                                          });
    }

    std::vector<int32_t> SentKeys() const
    {
        std::vector<int32_t> keys;
        for (const Sent& s : sent)
            keys.push_back(s.key);
        return keys;
    }

    EngineContext context;
    ContextRoot root;
    ChordProcessor processor{"Chord Processor"};
    SystemPreferences preferences;
    ChannelValues state;
    MidiMessageContext event;
    std::vector<Sent> sent;
};

TEST_F(ChordProcessorTest, ChordsOfOneAdvanceGroupPlayInTurnOnTheirTriggerKey)
{
    Load({StoredChord({{60, 127}, {64, 127}, {67, 127}}, 60, 1), StoredChord({{62, 127}, {65, 127}}, 60, 1),
          StoredChord({{40, 127}}, 61, 0)},
         false);
    // Two chords share key 60 and group 1, so the third press wraps round to the first chord.
    const std::vector<std::vector<int32_t>> expected = {{60, 64, 67}, {62, 65}, {60, 64, 67}, {62, 65}};
    std::vector<int32_t> previous;
    for (const auto& chord : expected) {
        sent.clear();
        // No note-off is sent between presses, so the processor itself has to end the chord still
        // sounding on this key.
        EXPECT_TRUE(Play(0x92, 60, 127));
        // The previous chord ends first, with velocity 0 on the "Global Channel" (5).
        std::vector<Sent> wanted;
        for (int32_t key : previous)
            wanted.push_back({0x85, key, 0});
        for (int32_t key : chord)
            wanted.push_back({0x92, key, 127});
        EXPECT_EQ(sent, wanted);
        previous = chord;
    }
    sent.clear();
    EXPECT_TRUE(Play(0x92, 61, 127)) << "a chord outside the group";
    // The chord held on key 60 gets no ends here: a chord ends with its own key, not when another
    // key starts one.
    EXPECT_EQ(SentKeys(), (std::vector<int32_t>{40}));
    EXPECT_EQ(processor.GetCurrentChordIndex(), 2);
}

TEST_F(ChordProcessorTest, ChordModeMovesTheCurrentChordOntoThePlayedKey)
{
    Load({StoredChord({{60, 127}, {-1, 127}, {64, 127}, {67, 127}}, -1, 0)}, true);
    struct Case
    {
        uint8_t key;
        std::vector<int32_t> keys;
    };
    // The chord shifts by the played key minus its first note, and the empty slot is skipped. Key
    // 50 shifts by -10 and gives 50, 54, 57. Key 125 shifts by 65; 129 and 132 lie above 127 and
    // drop an octave to 117 and 120.
    const Case cases[] = {{60, {60, 64, 67}}, {50, {50, 54, 57}}, {125, {125, 117, 120}}, {0, {0, 4, 7}}};
    for (const Case& c : cases) {
        sent.clear();
        EXPECT_TRUE(Play(MidiStatus::kNoteOn, c.key, 100));
        EXPECT_EQ(SentKeys(), c.keys) << int(c.key);
        sent.clear();
        EXPECT_FALSE(Play(MidiStatus::kNoteOff, c.key, 0));
        EXPECT_EQ(sent.size(), c.keys.size()) << "the note-off ends the chord and is handled as usual";
    }
}

TEST_F(ChordProcessorTest, ChordNotesScaleTheirVelocityByThePlayedOne)
{
    struct Case
    {
        int32_t noteVelocity;
        uint8_t played;
        bool fixed;
    };
    // Covers full velocity, the lowest played velocity (127 x 1 / 127 = 1), rounding (64 x 100 /
    // 127 = 50.4, so 50) and fixed velocity, where the stored 100 is sent although 64 was played.
    const Case cases[] = {{100, 64, false}, {127, 127, false}, {127, 1, false}, {64, 100, false}, {100, 64, true}};
    for (const Case& c : cases) {
        Load({StoredChord({{60, c.noteVelocity}}, -1, 0)}, true, c.fixed);
        sent.clear();
        ASSERT_TRUE(Play(MidiStatus::kNoteOn, 60, c.played));
        const int32_t expected =
            c.fixed ? c.noteVelocity : int32_t(std::lround(float(c.noteVelocity) * (float(c.played) * 0.007874016f)));
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].velocity, expected) << c.noteVelocity << " played " << int(c.played);
        // Ends the chord so that the next case starts with nothing held; a leftover end would
        // spoil its count of one message.
        Play(MidiStatus::kNoteOff, 60, 0);
    }
    EXPECT_EQ(int32_t(std::lround(100.0f * (64.0f * 0.007874016f))), 50) << "100 x 64 / 127 = 50.4";
}

TEST_F(ChordProcessorTest, NothingIsPlayedWithoutAMatchingChord)
{
    // The first chord matches key 60 but holds only an empty slot, so a matching trigger alone is
    // not enough to play.
    Load({StoredChord({{-1, 127}}, 60, 0), StoredChord({{70, 127}}, 62, 0)}, false);
    EXPECT_FALSE(Play(MidiStatus::kNoteOn, 60, 100)) << "the chord on 60 has no notes";
    EXPECT_FALSE(Play(MidiStatus::kNoteOn, 64, 100)) << "no trigger and no chord mode";
    EXPECT_FALSE(Play(MidiStatus::kNoteOn, 62, 0)) << "a note-on of velocity 0 plays nothing";
    // The first data byte equals the trigger key 62, so only the status can keep this message from
    // playing the chord.
    EXPECT_FALSE(Play(MidiStatus::kControlChange, 62, 100)) << "not a note-on";
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(Play(MidiStatus::kNoteOn, 62, 100));
    // A new note-on of the same key ends its chord before it plays again.
    sent.clear();
    EXPECT_TRUE(Play(MidiStatus::kNoteOn, 62, 100));
    // The end comes first, on channel 5. The new note keeps the played velocity, as 127 x 100 /
    // 127 = 100.
    EXPECT_EQ(sent, (std::vector<Sent>{{0x85, 70, 0}, {0x90, 70, 100}}));
}

TEST_F(ChordProcessorTest, PlayingAllocatesNothing)
{
    // Without the hooks no allocation would be counted and the test would pass without checking
    // anything.
    if (!Testing::CountingAllocator::AreHooksInstalled())
        GTEST_SKIP() << "no counting allocator in this build";
    // Loading builds protobuf messages, which allocate, so it has to come before the window opens.
    Load({StoredChord({{60, 127}, {64, 127}, {67, 127}}, 60, 1), StoredChord({{62, 127}}, 60, 1)}, true);
    {
        Testing::CountingAllocator::AudioThreadWindow window;
        // Keys 50 to 69 pass through key 60, the trigger of both chords, while chord mode is on
        // for the keys around it.
        for (int i = 0; i < 20; ++i) {
            Play(MidiStatus::kNoteOn, uint8_t(50 + i), 100);
            Play(MidiStatus::kNoteOff, uint8_t(50 + i), 0);
        }
    }
    EXPECT_TRUE(Testing::StayedRealTime());
}

TEST(ChordProcessorStoredFormTest, WritesWhatItReadsAndKeepsAtMostEightChords)
{
    TavuProtocolMessage::ChordProcessor filled;
    // Ten chords go two past the limit of eight. Even ones have a trigger and odd ones have none,
    // so both forms are stored.
    for (int i = 0; i < 10; ++i)
        *filled.add_chord() = StoredChord({{60 + i, 100}, {64 + i, 90}}, i % 2 == 0 ? 48 + i : -1, i % 5);
    filled.mutable_enable_chord_mode()->set_value(true);
    filled.mutable_fixed_velocity()->set_value(true);
    const TavuProtocolMessage::ChordProcessor empty;
    const std::vector<const TavuProtocolMessage::ChordProcessor*> forms = {&empty, &filled};
    for (const TavuProtocolMessage::ChordProcessor* stored : forms) {
        ChordProcessor first("Chord Processor");
        first.ReadFromMessage(*stored);
        TavuProtocolMessage::ChordProcessor written;
        first.WriteToMessage(written);
        EXPECT_EQ(written.chord_size(), std::min(stored->chord_size(), 8));
        EXPECT_EQ(first.IsChordModeEnabled(), stored->enable_chord_mode().value());
        ChordProcessor second("Chord Processor");
        second.ReadFromMessage(written);
        TavuProtocolMessage::ChordProcessor again;
        second.WriteToMessage(again);
        // The second writing is compared with the first, not with the input, because the input may
        // hold chords that were dropped on reading.
        EXPECT_EQ(again.SerializeAsString(), written.SerializeAsString());
        if (stored == &filled) {
            // Chord 3 has the notes 63 and 67, so this also shows that chords and notes keep their
            // order.
            EXPECT_EQ(written.chord(3).notes(1).note().value(), 67);
        }
    }
}

} // namespace
} // namespace ChordProcessorTests
} // namespace Corvane
