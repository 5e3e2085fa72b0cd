// The arpeggiator slot and its typed holder: blocks at a fixed tempo start the notes in the
// blocks the tick arithmetic gives, the pedals and the deferred note-offs, the resolution
// that step length modulation gives, "Mode" and "Octave" edits, and the stored forms.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ArpeggiatorSlot.h"
#include "AudioThreadExpectations.h"
#include "CountingAllocator.h"
#include "DynamicArpeggiator.h"
#include "EngineContext.h"
#include "Performance.h"

namespace Corvane {
// Named, so that its helpers may share a unity unit with other tests.
namespace ArpeggiatorSlotTests {
namespace {

// One MIDI message from the slot with the number of the block in which it was sent.
struct Generated
{
    int block;
    uint8_t status;
    int32_t key;
    int32_t velocity;
};

// An owner of an arpeggiator: it keeps what the slot sends and lends its channel state.
class RecordingHolder : public DynamicArpeggiator
{
public:
    explicit RecordingHolder(EngineContext* context) : DynamicArpeggiator("Arpeggiator"), source(context, 0)
    {
        // Room for the messages up front, so that recording inside an allocation window does not
        // allocate.
        generated.reserve(4096);
    }
    // Runs before the base destructor, while source and generated still exist.
    ~RecordingHolder() override { NotifyDeletedOnce(); }

    void HandleArpeggiatorMessage(const MidiMessage& message) override
    {
        generated.push_back({block, message.GetStatus(), message.GetData1(), message.GetData2()});
    }
    const ChannelValues* GetSourceChannelValues() const override { return &source; }

    std::vector<Generated> NoteOns() const
    {
        std::vector<Generated> result;
        // The low four bits of a status byte carry the channel, so they are masked off; 0x90 is a
        // MIDI note-on.
        for (const Generated& g : generated)
            if ((g.status & 0xF0) == 0x90)
                result.push_back(g);
        return result;
    }

    ChannelValues source;
    std::vector<Generated> generated;
    int block = 0;
};

void Set(ServerObject& parameter, int32_t value)
{
    parameter.SetValue(IntValue(value), kChangeModeDirect);
}

class ArpeggiatorSlotTest : public ::testing::Test
{
protected:
    ArpeggiatorSlotTest() : holder(&context)
    {
        // The type is set before the slot is fetched, as the slot belongs to the chosen type. The
        // tests keep this pointer and therefore leave the type of this holder alone.
        Set(holder.GetTypeParameter(), kArpeggiatorStandard);
        slot = holder.GetSlot();
    }

    // Returns what the slot returns: true when the event passes on to the voices, false when the
    // arpeggiator consumed it.
    bool Midi(uint8_t status, uint8_t data1, uint8_t data2)
    {
        const uint8_t bytes[3] = {status, data1, data2};
        return slot->ProcessMidiEvent(MidiMessage(bytes, 3));
    }

    void Blocks(int count)
    {
        for (int i = 0; i < count; ++i) {
            // The number is raised first, so a message sent during the n-th block is recorded as
            // n.
            ++holder.block;
            context.AdvanceBlockCounter();
            slot->ProcessSubRate();
        }
    }

    // Enable alone does not start the runtime: a block must also run, which is why the tests
    // follow this with Blocks(1).
    void Start()
    {
        Set(slot->GetEnable(), 1);
        slot->Activate();
    }

    // Ticks per block at the default 120 BPM: MIDI clocks per block in 32.32 fixed point
    // (BPM x 2^32 / 1875, rounded) at 20 ticks per clock.
    static double TicksPerBlock()
    {
        // 120 * 2^32 / 1875 rounds to 274877907. Times 20 ticks and over 2^32, written here as
        // times 10 over 2^31, that is about 1.28 ticks per block.
        const double increment = std::round(120.0 * 4294967296.0 / 1875.0);
        return increment * 10.0 / 2147483648.0;
    }
    // The first block after the trigger in which the pattern's tick is reached: a restart
    // places the step timer one tick before tick 0, so tick t is reached once t + 1 whole
    // ticks have passed, in the first block whose elapsed ticks exceed that.
    static int BlockOfTick(double tick)
    {
        // Tick 0 is reached in block 1, as 1.28 exceeds 1. Tick 120 needs more than 121 ticks,
        // which first holds in block 95, since 94 blocks give 120.32.
        int block = 1;
        while (double(block) * TicksPerBlock() <= tick + 1.0)
            ++block;
        return block;
    }

    EngineContext context;
    RecordingHolder holder;
    ArpeggiatorSlot* slot = nullptr;
};

TEST_F(ArpeggiatorSlotTest, VoicesStartInTheBlocksOfThePatternAtTheTempo)
{
    struct Case
    {
        int32_t resolution;
        int32_t gate;
    };
    // A short and a long gate, and one of 100 where an end and a start fall together.
    for (const Case c : {Case{3, 80}, Case{5, 50}, Case{1, 100}}) {
        SCOPED_TRACE(c.resolution);
        RecordingHolder caseHolder(&context);
        Set(caseHolder.GetTypeParameter(), kArpeggiatorStandard);
        ArpeggiatorSlot& arp = *caseHolder.GetSlot();
        Set(arp.GetResolution(), c.resolution);
        Set(arp.GetGate(), c.gate);
        Set(arp.GetEnable(), 1);
        arp.Activate();
        // A first block adopts the settings before the keys arrive.
        arp.ProcessSubRate();
        // Drops anything sent while settling, so that the block numbers below count from the
        // arrival of the keys.
        caseHolder.generated.clear();
        // The higher key comes first, yet 60 is expected on step 0, because the keys are sorted by
        // default. Each velocity is derived from its key, so a swapped pair would show.
        for (uint8_t key : {uint8_t(64), uint8_t(60)}) {
            const uint8_t bytes[3] = {0x90, key, uint8_t(key + 10)};
            EXPECT_FALSE(arp.ProcessMidiEvent(MidiMessage(bytes, 3))) << "consumed by the arpeggiator";
        }
        const int32_t lengths[8] = {40, 60, 80, 120, 160, 240, 320, 480};
        const double length = lengths[c.resolution];
        const int steps = 8;
        // Stops one block before the last tick of step 7 is reached, so that a ninth note cannot
        // start.
        const int blocks = BlockOfTick(length * steps - 1.0) - 1;
        for (int b = 1; b <= blocks; ++b) {
            caseHolder.block = b;
            arp.ProcessSubRate();
        }
        std::vector<Generated> expected;
        for (int k = 0; k < steps; ++k) {
            const int32_t key = k % 2 == 0 ? 60 : 64;
            expected.push_back({BlockOfTick(k * length), 0x90, key, key + 10});
            // The gate length is rounded down to whole ticks: 120 at 80 percent ends 96 ticks
            // after the start.
            const double off = k * length + std::floor(length * c.gate / 100.0);
            // A note that ends after the run leaves no note-off, so none is expected.
            if (BlockOfTick(off) <= blocks)
                expected.push_back({BlockOfTick(off), 0x80, key, 64});
        }
        // With gate 100 a note ends in the block where the next one starts, just before it.
        ASSERT_EQ(caseHolder.generated.size(), expected.size());
        std::vector<Generated> sorted = expected;
        // Within a block note-offs must precede note-ons, and 0x80 sorts below 0x90. The sort is
        // stable, so messages that compare equal keep their order.
        std::stable_sort(sorted.begin(), sorted.end(), [](const Generated& a, const Generated& b) {
            return a.block < b.block || (a.block == b.block && a.status < b.status);
        });
        for (size_t i = 0; i < sorted.size(); ++i) {
            EXPECT_EQ(caseHolder.generated[i].block, sorted[i].block) << i;
            EXPECT_EQ(caseHolder.generated[i].status, sorted[i].status) << i;
            EXPECT_EQ(caseHolder.generated[i].key, sorted[i].key) << i;
            EXPECT_EQ(caseHolder.generated[i].velocity, sorted[i].velocity) << i;
        }
    }
}

TEST_F(ArpeggiatorSlotTest, TheVelocitySettingCountsOnlyWithoutKeyVelocity)
{
    Set(slot->GetVelocity(), 33);
    Start();
    // Lets the runtime start before the key arrives.
    Blocks(1);
    Midi(0x90, 60, 100);
    Blocks(5);
    ASSERT_FALSE(holder.NoteOns().empty());
    // The setting of 33 is present but has no influence yet.
    EXPECT_EQ(holder.NoteOns().back().velocity, 100) << "\"Use Key Velocity\" is on by default";
    Set(slot->GetUseKeyVelocity(), 0);
    // About 256 ticks, more than two steps of 120, so notes have started since the change and the
    // last one must carry 33.
    Blocks(200);
    EXPECT_EQ(holder.NoteOns().back().velocity, 33);
}

TEST_F(ArpeggiatorSlotTest, StepLengthModulationOnlyShortensAndKeepsTheKindOfValue)
{
    struct Case
    {
        int32_t resolution;
        int32_t modulation;
        int32_t expected;
    };
    // Full modulation takes "1/8", index 5, to "1/32", index 1, and triplet index 2 down to 0,
    // where it stops. Half modulation takes 7 to 5 but 6 to 2, and 16 is too little to move 3.
    // Zero and negative values leave the index as it is.
    const Case cases[] = {{5, 64, 1}, {2, 64, 0}, {5, -64, 5}, {7, 0, 7}, {7, 32, 5}, {6, 32, 2}, {3, 16, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(ArpeggiatorSlot::ModulatedResolution(c.resolution, c.modulation), c.expected)
            << c.resolution << " " << c.modulation;
    // Never longer steps, never the other kind of value.
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t m = 1; m <= 64; ++m) {
            const int32_t result = ArpeggiatorSlot::ModulatedResolution(r, m);
            // Straight lengths have odd indices and triplets even ones, so an unchanged lowest bit
            // means the kind was kept.
            EXPECT_EQ(result & 1, r & 1);
            EXPECT_LE(result, r);
        }
}

// A key struck again cancels its held-back note-off only while the damper is down: the
// damper's lift must not end the new note, while a note-off that the sostenuto alone held
// back stays and ends the key at the sostenuto's lift.
struct RestrikeCase
{
    // Also the suffix of the test's name, so it must consist of characters that an identifier may
    // have.
    const char* pedal;
    // MIDI controller number: 64 is the damper, 66 the sostenuto.
    uint8_t controller;
    int32_t keySentAtTheLift;
    int32_t velocitySentAtTheLift;
    int32_t keysHeldAfterTheLift;
};

class ArpeggiatorRestrikeTest : public ArpeggiatorSlotTest, public ::testing::WithParamInterface<RestrikeCase>
{
};

// Both pedals get the same events: 60 is struck, held back and struck again, then 62 is struck and
// released. Which note-off is left for the lift tells whether the restrike cancelled the first
// one.
TEST_P(ArpeggiatorRestrikeTest, AHeldBackNoteOffOfAKeyStruckAgainGoesOnlyUnderTheDamper)
{
    const RestrikeCase& c = GetParam();
    Start();
    Blocks(1);
    Midi(0x90, 60, 100);
    EXPECT_FALSE(Midi(0xB0, c.controller, 127)) << "pressed while running: consumed";
    // The release velocities 70 and 50 differ, so the message sent at the lift can be matched to
    // its note-off.
    EXPECT_FALSE(Midi(0x80, 60, 70));
    EXPECT_EQ(slot->GetNumDeferredNoteOffs(), 1u);
    Midi(0x90, 60, 100);
    Midi(0x90, 62, 100);
    Midi(0x80, 62, 50);
    // Clears what went out before the lift. No block runs after this, so generated notes cannot
    // mix with the note-off sent at the lift.
    holder.generated.clear();
    // Controller value 0 lifts the pedal, and the held-back note-offs are sent within this call.
    Midi(0xB0, c.controller, 0);
    ASSERT_EQ(holder.generated.size(), 1u);
    EXPECT_EQ(holder.generated[0].status, 0x80);
    EXPECT_EQ(holder.generated[0].key, c.keySentAtTheLift);
    EXPECT_EQ(holder.generated[0].velocity, c.velocitySentAtTheLift);
    EXPECT_EQ(slot->GetNumDeferredNoteOffs(), 0u);
    // Under the damper key 60 remains in the runtime's list because its old note-off was dropped;
    // under the sostenuto that note-off reaches the runtime too and empties the list.
    EXPECT_EQ(slot->GetRuntime().GetEngine().GetNoteList().count, c.keysHeldAfterTheLift);
}

// Under the damper only 62's note-off waits and 60 is held again; the sostenuto held back
// 60's note-off alone (62 was not down when it was pressed), and the lift sends it.
INSTANTIATE_TEST_SUITE_P(Pedals, ArpeggiatorRestrikeTest,
                         ::testing::Values(RestrikeCase{"Damper", 64, 62, 50, 1},
                                           RestrikeCase{"Sostenuto", 66, 60, 70, 0}),
                         [](const ::testing::TestParamInfo<RestrikeCase>& info) {
                             return std::string(info.param.pedal);
                         });

TEST_F(ArpeggiatorSlotTest, APedalPressedWhileStoppedPassesBothWays)
{
    // Activated without "Enable", so the runtime does not run.
    slot->Activate();
    EXPECT_TRUE(Midi(0xB0, 64, 100)) << "pressed while not running: passed";
    Set(slot->GetEnable(), 1);
    Blocks(1);
    ASSERT_TRUE(slot->IsRuntimeRunning());
    // The lift follows the fate of the press and not the present state; consuming it would leave
    // the receiver with a pedal that never comes up.
    EXPECT_TRUE(Midi(0xB0, 64, 0)) << "its release passes although the arpeggiator runs now";
    // A press made while running is consumed, and so is its lift.
    EXPECT_FALSE(Midi(0xB0, 64, 100));
    EXPECT_FALSE(Midi(0xB0, 64, 0));
    EXPECT_TRUE(Midi(0xB0, 7, 100)) << "other controllers pass";
}

TEST_F(ArpeggiatorSlotTest, SostenutoWithTheDamperDownCapturesEveryKey)
{
    Start();
    Blocks(1);
    Midi(0x90, 60, 100);
    Midi(0xB0, 66, 127); // sostenuto: only the held 60
    Midi(0x90, 62, 100);
    Midi(0x80, 62, 64);
    Midi(0x80, 60, 64);
    // Key 62 was struck after the sostenuto went down, so its note-off was not held back.
    EXPECT_EQ(slot->GetNumDeferredNoteOffs(), 1u) << "60 is held by the sostenuto, 62 is not";
    Midi(0xB0, 66, 0);
    EXPECT_EQ(slot->GetNumDeferredNoteOffs(), 0u);

    Midi(0xB0, 64, 127);
    Midi(0xB0, 66, 127);
    // The damper goes up again before any key is struck, so only what the sostenuto captured can
    // hold back the next note-offs.
    Midi(0xB0, 64, 0);
    // Keys 70 and 20 were not down when the sostenuto was pressed, so they are held back only
    // because the damper marked every key.
    Midi(0x90, 70, 100);
    Midi(0x80, 70, 64);
    Midi(0x90, 20, 100);
    Midi(0x80, 20, 64);
    EXPECT_EQ(slot->GetNumDeferredNoteOffs(), 2u) << "the damper was down: all 128 keys were captured";
    // A waiting note-off keeps the slot from being idle, which changes once the lift has sent it.
    EXPECT_FALSE(slot->IsIdle());
    Midi(0xB0, 66, 0);
    EXPECT_TRUE(slot->IsIdle());
}

TEST_F(ArpeggiatorSlotTest, ModeAndOctaveReachTheRuntimeAndEnableOffStopsIt)
{
    // Edited before the start, so the first block must bring both values into the runtime's active
    // settings.
    Set(slot->GetMode(), 3);
    Set(slot->GetOctave(), 2);
    Start();
    Blocks(1);
    EXPECT_EQ(slot->GetRuntime().GetActiveSettings().mode, 3);
    EXPECT_EQ(slot->GetRuntime().GetActiveSettings().octave, 2);
    // With a full gate and three blocks, under 4 ticks, the note is certain to be sounding when
    // the slot is disabled.
    Set(slot->GetGate(), 100);
    Midi(0x90, 60, 100);
    Blocks(3);
    ASSERT_EQ(holder.NoteOns().size(), 1u);
    Set(slot->GetEnable(), 0);
    holder.generated.clear();
    // The change of "Enable" is acted on in the next block, which also sends the note-off.
    Blocks(1);
    EXPECT_FALSE(slot->IsRuntimeRunning());
    ASSERT_EQ(holder.generated.size(), 1u) << "stopping releases the sounding note";
    EXPECT_EQ(holder.generated[0].status, 0x80);
}

TEST_F(ArpeggiatorSlotTest, BlocksAllocateNothing)
{
    if (!Testing::CountingAllocator::AreHooksInstalled())
        GTEST_SKIP() << "no counting allocator in this build";
    Set(slot->GetMode(), 2);
    Set(slot->GetOctave(), 3);
    Start();
    // Start-up work and its allocations happen before the window opens.
    Blocks(2);
    {
        Testing::CountingAllocator::AudioThreadWindow window;
        for (uint8_t key : {uint8_t(48), uint8_t(55), uint8_t(60)})
            Midi(0x90, key, 90);
        Blocks(400);
        // Holds back and sends a note-off inside the window, so the pedal path is measured as well
        // as the blocks.
        Midi(0xB0, 64, 127);
        Midi(0x80, 55, 64);
        Midi(0xB0, 64, 0);
        Blocks(100);
    }
    EXPECT_TRUE(Testing::StayedRealTime());
    // Makes sure the window saw real work, as a silent slot would pass the allocation check too.
    EXPECT_FALSE(holder.NoteOns().empty());
}

// A pedal held over a busy part: the note-offs it holds back live in storage made with the
// slot. A key struck again takes its note-off out, so re-struck keys take no room; past the
// bound the oldest held-back note-off goes at once, and the pedal-up releases the rest,
// newest first. Nothing of it allocates.
TEST_F(ArpeggiatorSlotTest, HeldBackNoteOffsStayWithinTheStorageMadeWithTheSlot)
{
    // A distinct release velocity picks out the note-offs that the test sent in from those that
    // end generated notes.
    constexpr uint8_t kRelease = 70; // the slot's own note-offs carry 64
    // The keys of the held-back note-offs sent from the generated messages [from, to).
    const auto releasedKeys = [&](size_t from, size_t to) {
        std::vector<int32_t> keys;
        for (size_t i = from; i < to; ++i)
            if (holder.generated[i].status == 0x80 && holder.generated[i].velocity == kRelease)
                keys.push_back(holder.generated[i].key);
        return keys;
    };
    Start();
    Blocks(1);
    holder.generated.clear();
    const size_t bound = ArpeggiatorSlot::kDeferredCapacity;
    // Results are kept in locals and checked after the window, because the checks themselves may
    // allocate.
    size_t heldBackAfterRestrikes = 0;
    size_t heldBackAtTheBound = 0;
    size_t boundStart = 0;
    size_t pastTheBound = 0;
    {
        Testing::CountingAllocator::AudioThreadWindow window;
        Midi(0xB0, 64, 127);
        // 1008 note-offs over the twelve keys 48 to 59. Each restrike removes the key's earlier
        // note-off, so twelve are left at the end, not 1008.
        for (int i = 0; i < 84 * 12; ++i) {
            const uint8_t key = uint8_t(48 + i % 12);
            Midi(0x90, key, 100);
            Midi(0x80, key, kRelease);
        }
        heldBackAfterRestrikes = slot->GetNumDeferredNoteOffs();
        Midi(0xB0, 64, 0);

        // Marks where the second part begins; the messages before it belong to the first pedal-up.
        boundStart = holder.generated.size();
        Midi(0xB0, 64, 127);
        // All keys are struck before any is released, so no restrike takes a note-off out and the
        // storage fills to its bound. The keys run from 0, so the bound must not exceed the 128
        // MIDI keys.
        for (size_t key = 0; key < bound; ++key)
            Midi(0x90, uint8_t(key), 100);
        for (size_t key = 0; key < bound; ++key)
            Midi(0x80, uint8_t(key), kRelease);
        heldBackAtTheBound = slot->GetNumDeferredNoteOffs();
        // A second note-off of a key, as from another source, is one past the bound.
        Midi(0x80, 64, kRelease);
        // Anything between boundStart and this point was sent with the pedal still down, so it was
        // pushed out by the extra note-off.
        pastTheBound = holder.generated.size();
        Midi(0xB0, 64, 0);
    }
    // Only the allocation check depends on the hooks; the rest of the test holds in any build and
    // is not skipped.
    if (Testing::CountingAllocator::AreHooksInstalled())
        EXPECT_TRUE(Testing::StayedRealTime());
    EXPECT_EQ(heldBackAfterRestrikes, 12u) << "one note-off per key, the last one";
    EXPECT_EQ(releasedKeys(0, boundStart), (std::vector<int32_t>{59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48}));
    EXPECT_EQ(heldBackAtTheBound, bound);
    // Key 0 was released first, so its note-off is the one that makes room.
    EXPECT_EQ(releasedKeys(boundStart, pastTheBound), std::vector<int32_t>{0})
        << "the oldest held-back note-off goes at once";
    // Key 64 comes first as the newest, and once more at its own place in the descending run,
    // because both of its note-offs are kept.
    std::vector<int32_t> expected{64};
    for (int32_t key = int32_t(bound) - 1; key >= 1; --key)
        expected.push_back(key);
    EXPECT_EQ(releasedKeys(pastTheBound, holder.generated.size()), expected) << "newest first";
    EXPECT_EQ(slot->GetNumDeferredNoteOffs(), 0u);
}

// ---- stored forms ----

std::string StoredOf(const DynamicArpeggiator& holder)
{
    // Comparing serialized bytes covers all fields at once, and also tells a field that is missing
    // from one that is present.
    TavuProtocolMessage::DynamicArpeggiator message;
    holder.WriteToMessage(message);
    return message.SerializeAsString();
}

TEST_F(ArpeggiatorSlotTest, StoredFormsRoundTrip)
{
    RecordingHolder off(&context);
    TavuProtocolMessage::DynamicArpeggiator written;
    // This message has no type set and is read back below.
    off.WriteToMessage(written);
    EXPECT_EQ(written.arpeggiator_type_case(), TavuProtocolMessage::DynamicArpeggiator::ARPEGGIATOR_TYPE_NOT_SET)
        << "type Off writes nothing";
    EXPECT_FALSE(off.IsRunning());
    EXPECT_FALSE(holder.IsRunning()) << "\"Enable\" is off";
    Set(slot->GetEnable(), 1);
    EXPECT_TRUE(holder.IsRunning());
    RecordingHolder offAgain(&context);
    Set(offAgain.GetTypeParameter(), kArpeggiatorStandard);
    // Reading a message without a type turns a holder that was "Standard" back to Off, rather than
    // leaving it as it was.
    offAgain.ReadFromMessage(written);
    EXPECT_EQ(offAgain.GetType(), kArpeggiatorOff);

    // A filled slot: every setting away from its default.
    Set(slot->GetEnable(), 1);
    Set(slot->GetSort(), 0);
    Set(slot->GetLatch(), 1);
    Set(slot->GetSyncNotes(), 0);
    Set(slot->GetKeyboard(), 1);
    Set(slot->GetGate(), 55);
    Set(slot->GetVelocity(), 99);
    Set(slot->GetUseKeyVelocity(), 0);
    Set(slot->GetSwing(), -40);
    Set(slot->GetOctave(), 3);
    Set(slot->GetResolution(), 0);
    Set(slot->GetStepLengthModulation(), 12);
    Set(slot->GetMode(), 4);
    Set(slot->GetScanZone().GetKeyBottom(), 30);
    Set(slot->GetScanZone().GetKeyTop(), 90);
    Set(slot->GetScanZone().GetVelocityBottom(), 5);
    Set(slot->GetScanZone().GetVelocityTop(), 120);
    RecordingHolder fresh(&context);
    // Two sources: one with the settings above, and one left at its defaults, which must survive
    // the trip as well.
    const std::vector<const RecordingHolder*> sources = {&holder, &fresh};
    for (const RecordingHolder* source : sources) {
        if (source == &fresh) {
            Set(fresh.GetTypeParameter(), kArpeggiatorStandard);
        }
        TavuProtocolMessage::DynamicArpeggiator first;
        source->WriteToMessage(first);
        ASSERT_TRUE(first.has_arpeggiator_standard());
        RecordingHolder read(&context);
        read.ReadFromMessage(first);
        EXPECT_EQ(read.GetType(), kArpeggiatorStandard);
        // Written, read and written again: a setting that is lost or altered on reading gives
        // different bytes the second time.
        EXPECT_EQ(StoredOf(read), first.SerializeAsString());
    }
    TavuProtocolMessage::DynamicArpeggiator filled;
    holder.WriteToMessage(filled);
    const TavuProtocolMessage::Arpeggiator& arp = filled.arpeggiator_standard();
    // The stored values are also checked by name, since a matching error in writing and reading
    // would pass the round trip.
    EXPECT_EQ(arp.octave().value(), TavuProtocolMessage::Arpeggiator::OCTAVE_4);
    EXPECT_EQ(arp.mode().value(), TavuProtocolMessage::Arpeggiator::MODE_RANDOM);
    // The stored code is not the parameter's index: index 0 is stored as 6.
    EXPECT_EQ(arp.tempo_resolution().value(), 6) << "\"1/32 triplet\"";
    EXPECT_FLOAT_EQ(arp.gate_percent().value(), 55.0f);
    EXPECT_FLOAT_EQ(arp.swing().value(), -40.0f);
    EXPECT_FLOAT_EQ(arp.scan_zone_params().scan_zone_velocity_top().value(), 120.0f);
    // Only tempo_resolution is written; the older resolution field is read but no longer stored.
    EXPECT_FALSE(arp.has_resolution());
    EXPECT_TRUE(arp.name().empty());
}

TEST_F(ArpeggiatorSlotTest, APerformanceStoresItsArpeggiatorAndTheSlotFindsIt)
{
    // Here a real performance owns the arpeggiator, so the slot must reach its context and channel
    // values through it instead of through the test's holder.
    Performance performance("Pool Object", &context);
    DynamicArpeggiator& arpeggiator = performance.GetArpeggiator();
    Set(arpeggiator.GetTypeParameter(), kArpeggiatorStandard);
    ArpeggiatorSlot* standard = arpeggiator.GetSlot();
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(standard->GetSlotChannelValues().GetPerformance(), &performance);
    EXPECT_EQ(standard->GetEngineContext(), &context);
    Set(standard->GetMode(), 1);
    Set(standard->GetGate(), 42);
    TavuProtocolMessage::Performance stored;
    performance.WriteToMessage(stored);
    ASSERT_TRUE(stored.arpeggiator().has_arpeggiator_standard());

    Performance read("Pool Object", &context);
    read.ReadFromMessage(stored);
    ArpeggiatorSlot* again = read.GetArpeggiator().GetSlot();
    ASSERT_NE(again, nullptr);
    // Reading changes the parameters at once, whereas the runtime keeps its own active settings
    // until it runs.
    EXPECT_EQ(again->GetMode().GetStoredValue(), 1);
    EXPECT_EQ(again->GetGate().GetStoredValue(), 42);
    EXPECT_EQ(again->GetRuntime().GetActiveSettings().mode, 0) << "adopted at the runtime's next tick";
    Set(again->GetEnable(), 1);
    again->Activate();
    // One block is enough for the runtime to tick and adopt what was read.
    again->ProcessSubRate();
    EXPECT_EQ(again->GetRuntime().GetActiveSettings().mode, 1) << "the stored mode reached the runtime";
    EXPECT_EQ(again->GetRuntime().GetActiveSettings().gate, 42);
}

TEST_F(ArpeggiatorSlotTest, OlderStoredFormsTakeTheirDefaultsAndTheOldResolution)
{
    struct Case
    {
        int32_t oldResolution;
        int32_t expected;
    };
    // The old field is limited to the valid indices: 9 becomes 7, -3 becomes 0, and 2 is taken as
    // it is.
    for (const Case c : {Case{9, 7}, Case{2, 2}, Case{-3, 0}}) {
        // Set to 0 before each read, so that a value of 1 afterwards proves that the missing field
        // restored the default.
        Set(slot->GetSyncNotes(), 0);
        TavuProtocolMessage::Arpeggiator message;
        message.mutable_resolution()->set_value(c.oldResolution);
        message.mutable_latch()->set_value(1);
        slot->ReadFromMessage(message);
        EXPECT_EQ(slot->GetSyncNotes().GetStoredValue(), 1) << "no sync_notes: on";
        EXPECT_EQ(slot->GetResolution().GetStoredValue(), c.expected) << c.oldResolution;
        EXPECT_EQ(slot->GetLatch().GetStoredValue(), 1);
    }
    TavuProtocolMessage::Arpeggiator current;
    current.mutable_tempo_resolution()->set_value(TavuProtocolMessage::TEMPO_RESOLUTION_EIGHTH);
    // Both resolution fields are present and disagree: the newer one must win, giving index 5 and
    // not 0.
    current.mutable_resolution()->set_value(0);
    // A field that is present with the value 0 counts as off and must not be mistaken for a
    // missing one.
    current.mutable_sync_notes()->set_value(0);
    slot->ReadFromMessage(current);
    EXPECT_EQ(slot->GetResolution().GetStoredValue(), 5) << "\"1/8\"";
    EXPECT_EQ(slot->GetSyncNotes().GetStoredValue(), 0);
}

} // namespace
} // namespace ArpeggiatorSlotTests
} // namespace Corvane
