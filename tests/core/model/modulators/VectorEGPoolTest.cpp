/*
 * Checks the pool that hands out vector envelope entries to notes: its gain formula, its free
 * stack, and the way keys, pedals, voices and performance ticks drive an entry. The pure gain
 * tests compare VectorVolume with a second calculation and with literal numbers. The fixture tests
 * send MIDI bytes to a performance's channel state and then to the pool, and read the entry that
 * the last note-on took. An entry is first taken, then linked to voice records as pending users,
 * then joined by voices, and goes back when nothing uses it. Gains are read from the voice
 * vector's further values, after a ProcessSubRate call has written them.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "ClassicVectorEG.h"
#include "AudioThreadExpectations.h"
#include "CountingAllocator.h"
#include "EngineContext.h"
#include "MidiMessage.h"
#include "ModulationFixture.h"
#include "Performance.h"
#include "ProgramPatchBase.h"
#include "TestEngine.h"
#include "MidiStatus.h"
#include "VectorEGPool.h"
#include "Voice.h"

namespace Corvane {
namespace {

// The corner gains as the formulas give them, with the quarter-turn sine polynomial.
float ExpectedQuarterTurnSine(float x)
{
    // The argument counts quarter turns: the whole part picks the quadrant and the fraction is the
    // place inside it. For 1.5, n is 1 and f is 0.5.
    const float a = std::fabs(x);
    const float n = std::trunc(a);
    float f = std::min(a - n, 1.0f);
    const auto q = int32_t(n);
    // Odd quadrants run backwards, so the fraction is mirrored. An argument of exactly 1 has
    // fraction 0, which becomes 1 and gives the peak instead of 0.
    if ((q & 1) != 0)
        f = 1.0f - f;
    const float f2 = f * f;
    // An odd polynomial in f, good only for 0 to 1, which is why the argument is folded first. At
    // f = 0.5 it gives 0.70722, slightly above the true sine's 0.70711.
    float p = (((-0.0046824883f * f2 + 0.07970513f) * f2 - 0.6460654f) * f2 + 1.5710428f) * f;
    // Quadrants 2 and 3 are the negative half turn. An argument of 3 folds to f = 1 and gives -1.
    if ((q & 2) != 0)
        p = -p;
    // Sine is odd, so the sign dropped by fabs comes back here.
    return x < 0.0f ? -p : p;
}

// Turns the position by 45 degrees into a and b, each from 0 to 2, and blends the four corners
// bilinearly. The linear gains add up to 1 for every position, since the four products sum to 4
// before the factor 0.25.
std::array<float, 4> ExpectedCornerGains(float x, float y, int32_t mode)
{
    // Positions outside the diamond |x| + |y| <= 1 are pulled to its edge. For (1, 1), x + y is 2
    // and clamps to 1, so a = 2 and b = 1, and the gains are 0.5, 0, 0.5, 0.
    const auto clamp = [](float v) { return std::min(1.0f, std::max(-1.0f, v)); };
    const float a = clamp(x + y) + 1.0f;
    const float b = clamp(y - x) + 1.0f;
    std::array<float, 4> g = {(2 - b) * a * 0.25f, (2 - a) * b * 0.25f, a * b * 0.25f, (2 - a) * (2 - b) * 0.25f};
    // Mode 1 keeps the linear gains; the other mode bends them below.
    if (mode == 1)
        return g;
    // For a gain from 0 to 1 the scaling and clamping come down to its square root, read as a part
    // of a quarter turn. At the centre 0.25 becomes 0.5 and then 0.70722; 0 and 1 stay at the
    // ends.
    for (float& v : g)
        v = ExpectedQuarterTurnSine((clamp(2.0f * std::sqrt(v) - 1.0f) + 1.0f) * 0.5f);
    return g;
}

// Lays a position out as the four outputs X+, X-, Y+ and Y-, where each pair holds one value and
// its negative. Only element 0 of each output is written.
RhythmicStepGeneratorSubRateParams VectorBlockAt(float x, float y)
{
    RhythmicStepGeneratorSubRateParams block;
    block.outputs[0].values[0] = x;
    block.outputs[1].values[0] = -x;
    block.outputs[2].values[0] = y;
    block.outputs[3].values[0] = -y;
    return block;
}

TEST(VectorEGPoolGains, TheCornerGainsFollowThePositionInBothModes)
{
    struct Case
    {
        float x;
        float y;
    };
    // Covers the centre, the four corners, points inside and on the edge of the diamond, and (1,
    // 1), which lies outside it and needs the clamp.
    const Case cases[] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}, {0.5f, 0}, {1, 1}, {-0.3f, 0.6f}, {0.25f, -0.75f}};
    for (const Case& c : cases)
        for (int32_t mode : {0, 1}) {
            const FourFloats got = VectorEGPool::VectorVolume(VectorBlockAt(c.x, c.y), mode);
            const std::array<float, 4> expected = ExpectedCornerGains(c.x, c.y, mode);
            for (size_t k = 0; k < 4; ++k)
                EXPECT_NEAR(got[k], expected[k], 1e-6f)
                    << "x " << c.x << " y " << c.y << " mode " << mode << " gain " << k;
        }
}

TEST(VectorEGPoolGains, TheNamedPositionsGiveTheirGains)
{
    struct Case
    {
        float x;
        float y;
        int32_t mode;
        std::array<float, 4> gains;
    };
    // Literal gains that do not depend on the helper above, so a mistake shared by both formulas
    // would still show. For (0.5, 0) in mode 1, a = 1.5 and b = 0.5, which gives 1.5 * 1.5 / 4 =
    // 0.5625 for the first gain.
    const Case cases[] = {
        {0, 0, 1, {0.25f, 0.25f, 0.25f, 0.25f}},
        {0, 0, 0, {0.70722f, 0.70722f, 0.70722f, 0.70722f}},
        {1, 0, 0, {1, 0, 0, 0}},
        {1, 0, 1, {1, 0, 0, 0}},
        {-1, 0, 0, {0, 1, 0, 0}},
        {-1, 0, 1, {0, 1, 0, 0}},
        {0, 1, 0, {0, 0, 1, 0}},
        {0, 1, 1, {0, 0, 1, 0}},
        {0, -1, 0, {0, 0, 0, 1}},
        {0, -1, 1, {0, 0, 0, 1}},
        {0.5f, 0, 1, {0.5625f, 0.0625f, 0.1875f, 0.1875f}},
        {1, 1, 1, {0.5f, 0, 0.5f, 0}},
    };
    for (const Case& c : cases) {
        const FourFloats got = VectorEGPool::VectorVolume(VectorBlockAt(c.x, c.y), c.mode);
        // The tolerance allows for the five decimals of the table, yet is tight enough to tell the
        // polynomial's 0.70722 from an exact sine's 0.70711.
        for (size_t k = 0; k < 4; ++k)
            EXPECT_NEAR(got[k], c.gains[k], 2e-5f)
                << "x " << c.x << " y " << c.y << " mode " << c.mode << " gain " << k;
    }
}

TEST(VectorEGPoolEntries, NoteOnsTakeTheNewestFreeEntryAndAnEmptyStackGrowsBySixteen)
{
    VectorEGPool pool(nullptr, 4, 8);
    EXPECT_EQ(pool.GetNumEntries(), 4);
    EXPECT_EQ(pool.CountFreeEntries(), 4);
    // The free indices form a stack with the highest on top, so a new pool of four hands out 3
    // first and 0 last.
    for (int32_t expected : {3, 2, 1, 0})
        EXPECT_EQ(pool.TakeEntry(), expected);
    // The fifth take finds the stack empty. Growth adds the indices 4 to 19, and the top one, 19,
    // is taken at once, which leaves 15 free and 5 active out of 20.
    EXPECT_EQ(pool.TakeEntry(), 19) << "the last of the sixteen new entries";
    EXPECT_EQ(pool.GetNumEntries(), 20);
    EXPECT_EQ(pool.CountFreeEntries(), 15);
    EXPECT_EQ(pool.GetNumActive(), 5);

    // A given-back entry is the next one taken, and goes back once.
    ASSERT_TRUE(pool.ReleaseEntry(pool.GetNoteEntry(2)));
    // The second give-back must be refused: an index that lay on the stack twice would later be
    // handed to two notes.
    EXPECT_FALSE(pool.ReleaseEntry(pool.GetNoteEntry(2)));
    // Index 2 comes before the untouched 18, because a released entry goes on top of the stack.
    EXPECT_EQ(pool.TakeEntry(), 2);

    // The reserved storage ends the growth: no entry, no allocation.
    while (pool.TakeEntry() != VectorEGPool::kNone) {
    }
    EXPECT_EQ(pool.GetNumEntries(), pool.GetCapacity());
    EXPECT_EQ(pool.GetCapacity(), 4 + VectorEGPool::kGrowth * VectorEGPool::kReservedGrowths);
}

// A performance of a test engine, its channel state fed before the pool hears each event,
// as the performance does.
class VectorEGPoolMidi : public ::testing::Test
{
protected:
    // Needs exactly three bytes, as it reads three whatever the list holds. The channel state
    // comes first because the pool is handed the performance along with the message. Without a
    // target the fixture's own performance gets the event.
    void Send(std::initializer_list<uint8_t> bytes, Performance* to = nullptr)
    {
        Performance& target = to != nullptr ? *to : performance;
        const std::array<uint8_t, 3> data = {bytes.begin()[0], bytes.begin()[1], bytes.begin()[2]};
        const MidiMessage message(data.data(), 3);
        target.GetChannelValueSet(false).ProcessMidiMessage(message);
        pool.HandleMidiEvent(target, message);
    }
    // A note-on whose entry a voice record links to (so the entry stays while released).
    PerformanceNoteVectorEG& NoteOn(uint8_t note, uint8_t velocity = 100)
    {
        // The note-on must get an entry, so the pool may not be full here: the index of the last
        // note-on is used unchecked.
        Send({0x90, note, velocity});
        PerformanceNoteVectorEG& entry = pool.GetNoteEntry(pool.GetLastNoteOn());
        // The record counts as a pending user, not as a joined voice. The sixteen records are used
        // in turn, so a seventeenth call would link the first one again.
        pool.AddUser(entry, records[size_t(nextRecord++ % records.size())]);
        return entry;
    }
    // The release sends every lane of the entry's block to the last point.
    bool IsReleasedToLastPoint(const PerformanceNoteVectorEG& entry)
    {
        // Differs from IsReleased, which is already true once the key is up. The step reaches the
        // release point only when no pedal holds the note.
        return pool.GetBlock(entry.GetIndex()).timingLaneState.step == ClassicVectorEG::kReleasePoint;
    }

    // The engine is declared first because the performance and the pool take its context when they
    // are built, and members are destroyed in reverse order.
    Testing::TestEngine engine;
    Performance performance{"Vector Performance", &engine.GetContext()};
    VectorEGPool pool{&engine.GetContext(), 8, 16};
    std::array<VoiceRecord, 16> records;
    size_t nextRecord = 0;
};

TEST_F(VectorEGPoolMidi, ANoteOffReleasesItsNoteOrGivesBackAnEntryNoVoiceUses)
{
    PerformanceNoteVectorEG& held = NoteOn(60, 90);
    EXPECT_EQ(held.GetNote(), 60);
    EXPECT_EQ(held.GetVelocity(), 90);
    EXPECT_EQ(held.GetPerformance(), &performance);
    // Sent without NoteOn, so no record is linked to this entry and its note-off can give it back
    // straight away.
    Send({0x90, 62, 80});
    const int32_t unused = pool.GetLastNoteOn();
    EXPECT_EQ(pool.GetNumActive(), 2);

    Send({0x80, 62, 33});
    EXPECT_FALSE(pool.GetNoteEntry(unused).IsActive()) << "no voice, no pending user: back to the pool";
    Send({0x80, 60, 33});
    // The linked record is still a pending user, so the entry stays active after its key goes up
    // and only its envelope is released.
    EXPECT_TRUE(held.IsActive());
    EXPECT_TRUE(held.IsReleased());
    EXPECT_EQ(held.GetReleaseVelocity(), 33);
    EXPECT_TRUE(IsReleasedToLastPoint(held));

    PerformanceNoteVectorEG& zero = NoteOn(64);
    Send({0x90, 64, 0});
    EXPECT_TRUE(zero.IsReleased());
    EXPECT_EQ(zero.GetReleaseVelocity(), 64) << "a note-on of velocity 0 releases at 64";
}

// The pool grows only inside the storage it reserved: a note-on past it takes no entry,
// leaves the others alone and is counted.
TEST_F(VectorEGPoolMidi, ANoteOnPastTheReservedStorageIsDroppedAndCounted)
{
    // The modulo keeps the note a valid data byte when the capacity is above 128. One note number
    // may then fill several entries, each note-on taking its own.
    for (int32_t i = 0; i < pool.GetCapacity(); ++i)
        Send({MidiStatus::kNoteOn, uint8_t(i % 128), 100});
    EXPECT_EQ(pool.GetNumActive(), pool.GetCapacity());
    EXPECT_EQ(pool.GetNumDroppedNoteOns(), 0u);

    Send({MidiStatus::kNoteOn, 60, 100});
    // A dropped note-on also resets the last note-on to kNone, so nobody is led to the entry of an
    // earlier note.
    EXPECT_EQ(pool.GetLastNoteOn(), VectorEGPool::kNone);
    EXPECT_EQ(pool.GetNumActive(), pool.GetCapacity());
    EXPECT_EQ(pool.GetNumDroppedNoteOns(), 1u);

    // A note-off gives an unused entry back, and the next note-on takes it.
    Send({MidiStatus::kNoteOff, 5, 0});
    Send({MidiStatus::kNoteOn, 61, 100});
    EXPECT_NE(pool.GetLastNoteOn(), VectorEGPool::kNone);
    EXPECT_EQ(pool.GetNumDroppedNoteOns(), 1u);
}

TEST_F(VectorEGPoolMidi, TheDamperHoldsFromEightyAndReleasesThePendingNotesWhenItGoesUp)
{
    struct Case
    {
        uint8_t damper;
        bool holds;
    };
    // The threshold is 80, not the 64 at which MIDI switches usually turn on: 79 lets the note go
    // at its key-up, 80 holds it.
    const Case cases[] = {{70, false}, {79, false}, {80, true}, {127, true}};
    for (const Case& c : cases) {
        Send({0xB0, 64, c.damper});
        PerformanceNoteVectorEG& entry = NoteOn(60);
        Send({0x80, 60, 40});
        EXPECT_TRUE(entry.IsReleased());
        // The key counts as released in every case; the pedal decides only whether the envelope
        // moves on to its last point.
        EXPECT_EQ(IsReleasedToLastPoint(entry), !c.holds) << "damper " << int(c.damper);
        Send({0xB0, 64, 0});
        EXPECT_TRUE(IsReleasedToLastPoint(entry)) << "damper up, damper " << int(c.damper);
        // The record linked by NoteOn never becomes a voice, so the entry would stay taken. It is
        // given back by hand before the next case.
        pool.ReleaseEntry(entry);
    }
}

TEST_F(VectorEGPoolMidi, SostenutoHoldsTheKeysDownWhenItEngagesAndTheDamperReleasesTheOthers)
{
    PerformanceNoteVectorEG& kept = NoteOn(60);
    // Sostenuto engages at 64, below the damper's 80, and catches only the notes whose keys are
    // down now. Note 62 comes after it.
    Send({0xB0, 66, 64});
    EXPECT_TRUE(pool.IsSostenutoHeld(60));
    EXPECT_FALSE(pool.IsSostenutoHeld(62));
    PerformanceNoteVectorEG& other = NoteOn(62);
    Send({0xB0, 64, 100});
    Send({0x80, 60, 10});
    Send({0x80, 62, 10});
    EXPECT_FALSE(IsReleasedToLastPoint(kept));
    EXPECT_FALSE(IsReleasedToLastPoint(other));
    // With both keys up, note 62 hangs on the damper alone and goes, while note 60 still has
    // sostenuto.
    Send({0xB0, 64, 0});
    EXPECT_FALSE(IsReleasedToLastPoint(kept)) << "sostenuto still holds it";
    EXPECT_TRUE(IsReleasedToLastPoint(other));
    Send({0xB0, 66, 0});
    EXPECT_TRUE(IsReleasedToLastPoint(kept));
}

TEST_F(VectorEGPoolMidi, SostenutoOverADownDamperHoldsEveryNoteUntilItIsReleased)
{
    Send({0xB0, 64, 127});
    // The order matters: sostenuto pressed while the damper is down holds notes that start later
    // too, unlike in the test before.
    Send({0xB0, 66, 127});
    PerformanceNoteVectorEG& later = NoteOn(71);
    Send({0x80, 71, 0});
    Send({0xB0, 64, 0});
    EXPECT_FALSE(IsReleasedToLastPoint(later)) << "played after sostenuto, still held";
    Send({0xB0, 66, 0});
    EXPECT_TRUE(IsReleasedToLastPoint(later));
}

TEST_F(VectorEGPoolMidi, AnEntryWhoseVoicesAllEndGoesBackAtOnce)
{
    Testing::TestVoiceVector vector(&engine.GetContext());
    Send({0x90, 60, 100});
    PerformanceNoteVectorEG& entry = pool.GetNoteEntry(pool.GetLastNoteOn());
    Voice& first = vector.StartLane(0, 60, 100);
    Voice& second = vector.StartLane(1, 60, 100);
    // Each record adds one pending user, and each AddVoice below turns one into a joined voice, so
    // the counts go from 2 pending to 2 voices and 0 pending.
    pool.AddUser(entry, *first.GetRecord());
    pool.AddUser(entry, *second.GetRecord());
    EXPECT_EQ(first.GetRecord()->vectorEG, &entry);
    EXPECT_EQ(entry.GetPendingUsers(), 2);
    entry.AddVoice(first);
    EXPECT_TRUE(entry.IsBlockInUse()) << "the first voice starts the block";
    entry.AddVoice(second);
    EXPECT_EQ(entry.GetNumVoices(), 2);
    EXPECT_EQ(entry.GetPendingUsers(), 0);
    entry.RemoveVoice(first);
    EXPECT_TRUE(entry.IsActive());
    // The last voice to leave gives the entry back without waiting for the note-off, as there are
    // neither voices nor pending users left.
    entry.RemoveVoice(second);
    EXPECT_FALSE(entry.IsActive()) << "the key is still down, yet nothing follows the entry";
    EXPECT_EQ(pool.GetNumActive(), 0);
    const int32_t freeBefore = pool.CountFreeEntries();
    // The key-up comes after the entry has gone back; a changed free count would mean that the
    // late note-off released something again.
    Send({0x80, 60, 0});
    EXPECT_EQ(pool.CountFreeEntries(), freeBefore) << "the note-off finds nothing";
}

TEST_F(VectorEGPoolMidi, EachPerformancesTickRewritesTheGainsOfEveryEntryInUse)
{
    Performance second{"Second Performance", &engine.GetContext()};
    // Two performances share the pool but differ in volume mode, so the gains show whose tick
    // wrote them: about 0.707 each in mode 0 and 0.25 each in mode 1.
    performance.GetVectorEG().GetVolumeMode().SetValue(IntValue(0), kChangeModeDirect);
    second.GetVectorEG().GetVolumeMode().SetValue(IntValue(1), kChangeModeDirect);
    Testing::TestVoiceVector vector(&engine.GetContext());
    Send({0x90, 60, 100});
    PerformanceNoteVectorEG& entry = pool.GetNoteEntry(pool.GetLastNoteOn());
    Voice& voice = vector.StartLane(2, 60, 100);
    pool.AddUser(entry, *voice.GetRecord());
    entry.AddVoice(voice);

    // Without a vector lane the position stays at the centre.
    const std::array<float, 4> loud = ExpectedCornerGains(0, 0, 0);
    const std::array<float, 4> smooth = ExpectedCornerGains(0, 0, 1);
    // Reads lane 2, where the voice was started. The reference capture makes each call see what
    // the latest tick wrote.
    const auto gain = [&](size_t k) { return vector.furtherValues[size_t(VoiceVectorNotes::kFirstVectorGain) + k][2]; };
    // The entry belongs to the first performance's note, yet the second one's tick rewrites its
    // gains with its own mode. The next tick of the first performance puts them back.
    pool.ProcessSubRate(second);
    for (size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(gain(k), smooth[k], 1e-6f) << k;
    pool.ProcessSubRate(performance);
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(gain(k), loud[k], 1e-6f) << k;
        EXPECT_EQ(vector.furtherValues[k][2], 0.0f) << "the block's output " << k;
    }
    entry.RemoveVoice(voice);
    // The record's link is cleared by hand, so that no record still points at the entry when the
    // vector is torn down.
    voice.GetRecord()->vectorEG = nullptr;
}

TEST_F(VectorEGPoolMidi, AcquireEntryTakesTheLastNoteOnOrTheSlotsFixedEntry)
{
    // A patch of no program: slot 0, no voice model in mode 1, no arpeggiator.
    ProgramPatchOff patch(nullptr, nullptr);
    EXPECT_EQ(pool.AcquireEntry(patch), &pool.GetFixedEntry(0)) << "no note taken yet";
    Send({0x90, 60, 100});
    PerformanceNoteVectorEG& first = pool.GetNoteEntry(pool.GetLastNoteOn());
    EXPECT_EQ(pool.AcquireEntry(patch), &first);
    Send({0x90, 61, 100});
    PerformanceNoteVectorEG& second = pool.GetNoteEntry(pool.GetLastNoteOn());
    // No record is linked to note 61, so its entry goes back at once, while note 60 keeps its own
    // active.
    Send({0x80, 61, 0});
    ASSERT_FALSE(second.IsActive());
    // The fallback depends on any note entry being active, not on the last one: the entry of 61 is
    // still returned because 60 is active.
    EXPECT_EQ(pool.AcquireEntry(patch), &second) << "the last note-on's entry, given back or not";
    Send({0x80, 60, 0});
    EXPECT_EQ(pool.AcquireEntry(patch), &pool.GetFixedEntry(0)) << "no note entry is active";

    EXPECT_EQ(pool.GetOutputValue(nullptr, 0), (FourFloats{0, 0, 0, 0}));
}

// The fixed block of the slot follows the gate of the performance's channel while the
// performance plays: it starts at the rising edge and goes to the last point at the falling.
TEST_F(VectorEGPoolMidi, TheSlotsFixedBlockStartsWithTheGateAndReleasesWhenItCloses)
{
    // The engine's block counter stands still here, so a gate that rises again waits the
    // channel's regate ticks, which each event is given.
    const auto send = [&](std::initializer_list<uint8_t> bytes) {
        // Feeds only the channel state and not the pool's MIDI handler, so the fixed block can
        // react to nothing but the gate that ProcessSubRate sees.
        const std::array<uint8_t, 3> data = {bytes.begin()[0], bytes.begin()[1], bytes.begin()[2]};
        ChannelValues& channel = performance.GetChannelValueSet(false);
        channel.ProcessMidiMessage(MidiMessage(data.data(), 3));
        for (int tick = 0; tick < 4; ++tick)
            channel.UpdateSmoothing();
    };
    VectorEGPool::Params& fixed = pool.GetFixedBlock(performance.GetSlotIndex());
    pool.ProcessSubRate(performance);
    EXPECT_FALSE(fixed.running) << "no gate yet";

    send({0x90, 60, 100});
    pool.ProcessSubRate(performance);
    EXPECT_FALSE(fixed.running) << "a performance that does not play starts nothing";
    // Closes the gate again and lets the pool see it closed; otherwise the note after Start would
    // bring no new rising edge.
    send({0x80, 60, 0});
    pool.ProcessSubRate(performance);

    performance.Start();
    ASSERT_EQ(performance.GetState(), QmtStateMachine::kSounding);
    send({0x90, 60, 100});
    ASSERT_TRUE(performance.GetChannelValueSet(false).GetGatePlusDamper());
    pool.ProcessSubRate(performance);
    EXPECT_TRUE(fixed.running);
    EXPECT_EQ(fixed.owningGenerator, &performance.GetVectorEG());
    EXPECT_NE(fixed.timingLaneState.step, ClassicVectorEG::kReleasePoint);
    pool.ProcessSubRate(performance);
    send({0x80, 60, 0});
    pool.ProcessSubRate(performance);
    EXPECT_EQ(fixed.timingLaneState.step, ClassicVectorEG::kReleasePoint);

    // Voices on the fixed entry get the gains of the fixed block's position.
    Testing::TestVoiceVector vector(&engine.GetContext());
    Voice& voice = vector.StartLane(3, 60, 100);
    PerformanceVectorEG& entry = pool.GetFixedEntry(performance.GetSlotIndex());
    pool.AddUser(entry, *voice.GetRecord());
    entry.AddVoice(voice);
    performance.GetVectorEG().GetVolumeMode().SetValue(IntValue(1), kChangeModeDirect);
    pool.ProcessSubRate(performance);
    const FourFloats gains = VectorEGPool::VectorVolume(fixed, 1);
    // Exact equality is right here, as both sides come from the same gain function on the same
    // block.
    for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ(vector.furtherValues[size_t(VoiceVectorNotes::kFirstVectorGain) + k][3], gains[k]) << k;
    entry.RemoveVoice(voice);
    voice.GetRecord()->vectorEG = nullptr;
    EXPECT_EQ(entry.GetNumVoices(), 0);
}

// The "Performance Vector EG" source: the voice block's values for a voice, the fixed
// block of the performance's slot for its channel.
TEST_F(VectorEGPoolMidi, ThePerformanceSourceReadsTheVoiceBlockOrTheSlotsFixedBlock)
{
    const char* const names[] = {" X+", " X-", " Y+", " Y-"};
    // The source finds its pool through the engine context, so the test fills the fixed block of
    // that pool and not of the fixture's member.
    VectorEGPool& contextPool = *engine.GetContext().GetVectorEGPool();
    VectorEGPool::Params& fixed = contextPool.GetFixedBlock(performance.GetSlotIndex());
    Testing::TestVoiceVector vector(&engine.GetContext());
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t id = ModulationSourcePerformanceVectorEG::kFirstId + k;
        ModulationSource* source = performance.FindModulationSource(id);
        ASSERT_NE(source, nullptr) << id;
        EXPECT_EQ(source->GetName(id), std::string("Performance Vector EG") + names[k]);
        EXPECT_TRUE(source->HasOutput(ModulationSource::OutputIndexOfId(id)));
        // Each output gets its own numbers, 0.1 to 0.4 for the channel and the index in lane 2 for
        // the voices, so a mixed-up output index cannot pass.
        fixed.outputs[size_t(k)].values = {0.1f * float(k + 1), 0, 0, 0};
        vector.furtherValues[size_t(k)] = {0.5f, -0.25f, float(k), 1.0f};
        FourFloats channelValue;
        // The kind of value set passed in decides the origin: channel values lead to the slot's
        // fixed block, a voice vector to its own further values. With neither, the result is zero.
        source->GetValue(channelValue, &performance.GetChannelValueSet(false), ModulationSource::OutputIndexOfId(id));
        EXPECT_EQ(channelValue, fixed.outputs[size_t(k)].values) << id;
        FourFloats voiceValue;
        source->GetValue(voiceValue, &vector, ModulationSource::OutputIndexOfId(id));
        EXPECT_EQ(voiceValue, vector.furtherValues[size_t(k)]) << id;
    }
    FourFloats none;
    performance.FindModulationSource(443)->GetValue(none, nullptr, 0);
    EXPECT_EQ(none, (FourFloats{0, 0, 0, 0}));
}

// Note-ons that grow the pool, releases, give-backs and ticks allocate nothing.
TEST_F(VectorEGPoolMidi, NotesPedalsAndTicksAllocateNothing)
{
    performance.Start();
    const int32_t notes = 2 * pool.GetNumEntries();
    // The messages are built before the window opens, because filling these vectors allocates.
    std::vector<MidiMessage> ons;
    std::vector<MidiMessage> offs;
    for (int32_t i = 0; i < notes; ++i) {
        const std::array<uint8_t, 3> on = {0x90, uint8_t(30 + i), 100};
        const std::array<uint8_t, 3> off = {0x80, uint8_t(30 + i), 20};
        ons.emplace_back(on.data(), 3);
        offs.emplace_back(off.data(), 3);
    }
    std::vector<MidiMessage> pedals;
    // Damper and sostenuto go down and then up again before any note-off, so no pedal holds the
    // notes when their keys go up.
    for (const std::array<uint8_t, 3>& pedal :
         std::vector<std::array<uint8_t, 3>>{{0xB0, 64, 127}, {0xB0, 66, 127}, {0xB0, 64, 0}, {0xB0, 66, 0}})
        pedals.emplace_back(pedal.data(), 3);
    const int32_t before = pool.GetNumEntries();
    {
        // Counting covers the scope of this object, so the block ends before the expectations run,
        // which may allocate themselves.
        Testing::CountingAllocator::AudioThreadWindow window;
        // Twice the entries there are: the free stack runs empty and the pool grows.
        for (const MidiMessage& event : ons)
            pool.HandleMidiEvent(performance, event);
        pool.ProcessSubRate(performance);
        for (const MidiMessage& event : pedals)
            pool.HandleMidiEvent(performance, event);
        for (const MidiMessage& event : offs)
            pool.HandleMidiEvent(performance, event);
        pool.ProcessSubRate(performance);
    }
    EXPECT_GT(pool.GetNumEntries(), before);
    // No record was linked to these notes, so every note-off gave its entry straight back.
    EXPECT_EQ(pool.GetNumActive(), 0);
    // Without the allocation hooks nothing is counted, and only the pool's growth and the
    // give-backs are checked.
    if (Testing::CountingAllocator::AreHooksInstalled()) {
        EXPECT_TRUE(Testing::StayedRealTime());
    }
}

// A performance that leaves its slot gives back the entries its voices use; entries that
// no voice joined yet stay taken.
TEST_F(VectorEGPoolMidi, LeavingTheSlotGivesBackTheEntriesInUse)
{
    Performance other{"Other Performance", &engine.GetContext()};
    Testing::TestVoiceVector vector(&engine.GetContext());
    // Takes a note through the whole path for one owner: note-on, record link, joined voice. The
    // result is an entry whose block is in use.
    const auto joined = [&](Performance& owner, uint8_t note, int32_t lane) -> PerformanceNoteVectorEG& {
        Send({0x90, note, 100}, &owner);
        PerformanceNoteVectorEG& entry = pool.GetNoteEntry(pool.GetLastNoteOn());
        Voice& voice = vector.StartLane(lane, note, 100);
        pool.AddUser(entry, *voice.GetRecord());
        entry.AddVoice(voice);
        return entry;
    };
    PerformanceNoteVectorEG& mine = joined(performance, 60, 0);
    PerformanceNoteVectorEG& theirs = joined(other, 61, 1);
    Send({0x90, 62, 100});
    PerformanceNoteVectorEG& waiting = pool.GetNoteEntry(pool.GetLastNoteOn());
    ASSERT_TRUE(mine.IsBlockInUse());
    ASSERT_FALSE(waiting.IsBlockInUse());

    // An entry is given back only if it belongs to this performance and its block is in use. That
    // drops the first of the three and leaves two active.
    pool.ReleaseAllForPerformance(performance);
    EXPECT_FALSE(mine.IsActive());
    EXPECT_TRUE(theirs.IsBlockInUse()) << "another performance's entry";
    EXPECT_TRUE(waiting.IsActive()) << "taken, not in use: it stays";
    EXPECT_EQ(pool.GetNumActive(), 2);
    for (int32_t lane : {0, 1}) {
        vector.GetVoice(lane)->GetRecord()->vectorEG = nullptr;
    }
}

} // namespace
} // namespace Corvane
