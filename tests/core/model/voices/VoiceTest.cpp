// Voices and sounding voice vectors: lane set-up (key folding, velocity), the states a
// voice moves through, the per-lane random values from the vector's LCG, slot hashes,
// list links, and a vector playing the tests' voice model through its processor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "EngineContext.h"
#include "IntrusiveList.h"
#include "PatchSlotManager.h"
#include "ProgramPatchBase.h"
#include "SoundingVoiceVector.h"
#include "TestEngine.h"
#include "TestVoiceModel.h"
#include "Voice.h"
#include "VoiceModelManager.h"
#include "VoiceRecordPool.h"

namespace Corvane {
namespace {

using Testing::TestEngine;
using Testing::TestVoiceModel;
using Testing::TestVoiceVectorProcessor;

// The bytes sit in a local vector that is destroyed on return, so the returned message must not
// depend on this buffer staying alive.
MidiMessage Message(std::initializer_list<uint8_t> bytes)
{
    const std::vector<uint8_t> data(bytes);
    return MidiMessage(data.data(), int32_t(data.size()));
}

struct FoldCase
{
    int32_t key;
    int32_t folded;
};

class KeyFolding : public ::testing::TestWithParam<FoldCase>
{
};

TEST_P(KeyFolding, KeepsThePitchClassInsideTheKeyboard)
{
    EXPECT_EQ(Voice::FoldKey(GetParam().key), GetParam().folded);
}

// Keys outside 0 to 127 move by whole octaves of 12, and by no more octaves than needed: 139 takes
// one step to 127, 140 needs two and lands on 116, -13 needs two up to 11. Keys already inside,
// including both ends, come back unchanged.
INSTANTIATE_TEST_SUITE_P(Keys, KeyFolding,
                         ::testing::Values(FoldCase{129, 117}, FoldCase{-1, 11}, FoldCase{-13, 11}, FoldCase{-12, 0},
                                           FoldCase{128, 116}, FoldCase{139, 127}, FoldCase{140, 116}, FoldCase{0, 0},
                                           FoldCase{127, 127}));

struct VelocityCase
{
    const char* name;
    std::vector<uint8_t> message;
    // A percentage: 100 leaves the velocity as it is, 50 halves it.
    int32_t scale;
    int32_t velocity;
};

class LaneVelocity : public ::testing::TestWithParam<VelocityCase>
{
};

TEST_P(LaneVelocity, ScalesAndClampsTheTriggerVelocity)
{
    const VelocityCase& c = GetParam();
    const MidiMessage message(c.message.data(), int32_t(c.message.size()));
    EXPECT_EQ(Voice::LaneVelocity(message, c.scale), c.velocity);
}

// The product is divided by 100 in integers and then limited to 127: 101 * 50 / 100 is 50.5 and
// gives 50, while 100 * 150 / 100 is 150 and gives 127. The channel nibble plays no part, as the
// 0x91 case shows, and a status that is neither note on nor note off yields 0.
INSTANTIATE_TEST_SUITE_P(Messages, LaneVelocity,
                         ::testing::Values(VelocityCase{"NoteOnOfVelocityZeroPlaysAt64", {0x90, 60, 0}, 100, 64},
                                           VelocityCase{"ScaledAbove127IsClamped", {0x90, 60, 100}, 150, 127},
                                           VelocityCase{"HalfScaleTruncates", {0x91, 60, 101}, 50, 50},
                                           VelocityCase{"NoteOffVelocity", {0x80, 60, 90}, 100, 90},
                                           VelocityCase{"OtherStatusGivesZero", {0xB0, 7, 100}, 100, 0}),
                         [](const ::testing::TestParamInfo<VelocityCase>& info) {
                             // googletest accepts only letters, digits and underscores in a
                             // parameter name and needs each one unique in the suite, so the case
                             // names are written as single words.
                             return std::string(info.param.name);
                         });

class Voices : public ::testing::Test
{
protected:
    // The fixed seed makes the random draws repeatable, so a test can compute the expected values
    // itself. Index 2 gives the vector non-zero lane ids, which keeps lane and lane id
    // distinguishable.
    Voices() : vector(&engine.GetContext(), 2) { vector.SeedRandom(12345); }

    VoiceRecordPool& Records() { return *engine->GetVoiceRecordPool(); }
    // Takes a record from the engine's pool; the voice that reserves it gives it back in Free.
    // Both messages hold the same note, so a test that needs a different second key has to
    // overwrite secondMessage before Reserve.
    VoiceRecord* Record(std::initializer_list<uint8_t> note, int32_t transpose = 0, int32_t scale = 100)
    {
        VoiceRecord* record = Records().Acquire();
        record->triggerMessage = Message(note);
        record->secondMessage = Message(note);
        record->transpose = transpose;
        record->velocityScale = scale;
        return record;
    }

    // Must be declared before the vector: members are built in declaration order and destroyed in
    // reverse, and the vector's constructor takes this engine's context.
    TestEngine engine;
    SoundingVoiceVector vector;
};

TEST_F(Voices, AVectorMakesFourVoicesWithTheirLaneIds)
{
    for (int32_t lane = 0; lane < 4; ++lane) {
        const Voice* voice = vector.GetVoice(lane);
        ASSERT_NE(voice, nullptr);
        // The lane id is the vector index times four plus the lane, so vector 2 owns ids 8 to 11.
        EXPECT_EQ(voice->GetLaneId(), 8 + lane);
        EXPECT_EQ(voice->GetLane(), lane);
        EXPECT_EQ(voice->GetVectorIndex(), 2);
        EXPECT_EQ(voice->GetState(), kVoiceFree);
        EXPECT_EQ(voice->GetSlotIndex(), -1);
        // 69 is the pitch of an idle lane; the lane reset returns to the same value.
        EXPECT_EQ(vector.pitch[size_t(lane)], 69.0f);
    }
    EXPECT_EQ(vector.CountActiveVoices(), 0);
    for (const auto& slot : vector.processorSlots)
        EXPECT_EQ(slot.id, -1);
}

TEST_F(Voices, ReserveSetsTheLaneUpAndDrawsTheLanesRandomValues)
{
    Voice& voice = *vector.GetVoice(1);
    // Key 127 plus transpose 2 is 129, which folds to 117. Velocity 100 at 150 percent is 150,
    // which is limited to 127. The second argument ends up in the legato mask, where true is
    // stored as -1, all bits set.
    voice.Reserve(Record({0x90, 127, 100}, 2, 150), true);
    EXPECT_EQ(voice.GetState(), kVoiceReserved);
    EXPECT_EQ(vector.noteA[1], 117);
    EXPECT_EQ(vector.noteB[1], 117);
    EXPECT_EQ(vector.velocity[1], 127);
    EXPECT_EQ(vector.releaseVelocity[1], 0);
    EXPECT_EQ(vector.legatoMask[1], -1);
    EXPECT_EQ(vector.CountActiveVoices(), 1);

    // Four steps of x = x * 196314165 + 907633515 from the seed: two unsigned x 2^-32,
    // two signed x 2^-31.
    uint32_t x = 12345;
    // Each call advances x by one step, with unsigned arithmetic wrapping modulo 2^32. The four
    // checks below therefore have to stay in this order, one call each, to match the order in
    // which Reserve draws.
    const auto next = [&x] { return x = x * 196314165u + 907633515u; };
    EXPECT_FLOAT_EQ(vector.randomValues[0][1], float(next()) * 0x1p-32f);
    EXPECT_FLOAT_EQ(vector.randomValues[1][1], float(next()) * 0x1p-32f);
    EXPECT_FLOAT_EQ(vector.randomValues[2][1], float(int32_t(next())) * 0x1p-31f);
    EXPECT_FLOAT_EQ(vector.randomValues[3][1], float(int32_t(next())) * 0x1p-31f);
    // The first index picks the random value and the second the lane. Lane 0 was not reserved, so
    // its entries still hold their initial zero.
    for (const auto& values : vector.randomValues)
        EXPECT_EQ(values[0], 0.0f) << "other lanes untouched";
}

// Key tracking starts from the lane's note A as a float: the trigger key plus the transpose,
// folded into the keyboard, not the second key.
TEST_F(Voices, TheTrackingKeyStartsAtNoteA)
{
    struct Case
    {
        uint8_t key;
        uint8_t secondKey;
        int32_t transpose;
        float trackingKey;
    };
    // The second key differs from the first in each case, so a tracking key taken from the wrong
    // message would show. In the last case 5 - 12 is -7, which folds up one octave to 5 again.
    const Case cases[] = {{60, 64, 0, 60.0f}, {60, 48, 7, 67.0f}, {127, 60, 2, 117.0f}, {5, 70, -12, 5.0f}};
    for (const Case& c : cases) {
        Voice& voice = *vector.GetVoice(2);
        VoiceRecord* record = Record({0x90, c.key, 100}, c.transpose);
        record->secondMessage = Message({0x90, c.secondKey, 100});
        // No folded key is negative, so this marker proves that Reserve wrote the value and that
        // it is not left over from the previous case.
        vector.trackingKeys[2] = -1.0f;
        voice.Reserve(record, false);
        EXPECT_EQ(vector.trackingKeys[2], c.trackingKey) << int(c.key) << " " << c.transpose;
        // Returns the record to the pool and leaves the voice free for the next case's Reserve.
        voice.Free();
    }
}

TEST_F(Voices, TwoVectorsGetDifferentSeedsAndOneSeedRepeats)
{
    SoundingVoiceVector other(&engine.GetContext(), 3);
    SoundingVoiceVector another(&engine.GetContext(), 4);
    // Checked before any explicit seeding: vectors built on the same context must already start
    // from different random states, or their voices would draw identical values.
    EXPECT_NE(other.randomState, another.randomState);
    other.SeedRandom(7);
    another.SeedRandom(7);
    EXPECT_EQ(other.generatorSeeds, another.generatorSeeds);
    // Each generator seed is the complement of five times the one before, in wrapping 32-bit
    // arithmetic. From 7 the second is ~35, the third 179 and the fourth ~895.
    EXPECT_EQ(other.generatorSeeds[1], ~(5u * 7u));
    EXPECT_EQ(other.generatorSeeds[3], ~(5u * ~(5u * ~(5u * 7u))));
    // Seeding also resets the vector's own random state, which differed a moment ago, so both now
    // give the same next number.
    EXPECT_EQ(other.NextRandom(), another.NextRandom());
}

TEST_F(Voices, AVoiceReleasedBeforeItStartedStartsAndReleasesAtOnce)
{
    Voice& voice = *vector.GetVoice(0);
    voice.Reserve(Record({0x90, 60, 100}), false);
    // The voice is only reserved, so the note off is remembered with its velocity as received,
    // 100. The limit of 64 is applied later, when StartQueued carries out the release.
    voice.NoteOff(100);
    EXPECT_EQ(voice.GetState(), kVoiceNoteOffPending);
    EXPECT_EQ(voice.GetNoteOffVelocity(), 100);
    voice.StartQueued();
    EXPECT_EQ(voice.GetState(), kVoiceReleased);
    EXPECT_EQ(vector.releaseVelocity[0], 64);
    // The gate mask is set although the voice is already released, so the lane does get its start.
    EXPECT_EQ(vector.gateMask[0], -1);
}

// Each case moves one reserved and started voice through operations and checks its state
// and gate.
struct StateCase
{
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*apply)(Voice&);
    int32_t expectState;
    int32_t expectGate;
};

// Voices already derives from testing::Test, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class VoiceStates : public Voices, public ::testing::WithParamInterface<StateCase>
{
};

TEST_P(VoiceStates, MoveAsTheOperationsSay)
{
    const StateCase& c = GetParam();
    Voice& voice = *vector.GetVoice(3);
    voice.Reserve(Record({0x90, 64, 90}), false);
    voice.StartQueued();
    ASSERT_EQ(voice.GetState(), kVoiceSounding);
    c.apply(voice);
    EXPECT_EQ(voice.GetState(), c.expectState);
    EXPECT_EQ(vector.gateMask[3], c.expectGate);
}

// Release and Terminate change the state but leave the gate mask at -1; Steal and Free clear it to
// 0. Retrigger brings a released voice back to sounding.
INSTANTIATE_TEST_SUITE_P(
    Operations, VoiceStates,
    ::testing::Values(StateCase{"Release", [](Voice& v) { v.Release(30); }, kVoiceReleased, -1},
                      StateCase{"Terminate", [](Voice& v) { v.Terminate(); }, kVoiceTerminated, -1},
                      StateCase{"StealClearsTheGate", [](Voice& v) { v.Steal(); }, kVoiceStolen, 0},
                      StateCase{"RetriggerAfterRelease",
                                [](Voice& v) {
                                    v.Release(30);
                                    v.Retrigger(Message({0x90, 65, 80}), Message({0x90, 65, 80}), false, 1);
                                },
                                kVoiceSounding, -1},
                      StateCase{"Free", [](Voice& v) { v.Free(); }, kVoiceFree, 0}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

TEST_F(Voices, ReleaseVelocityIsHeldToSixtyFour)
{
    Voice& voice = *vector.GetVoice(2);
    voice.Reserve(Record({0x90, 64, 90}), false);
    voice.StartQueued();
    voice.Release(127);
    EXPECT_EQ(vector.releaseVelocity[2], 64);
    // A value below the limit is stored as given, also after the release has begun.
    voice.SetReleaseVelocity(20);
    EXPECT_EQ(vector.releaseVelocity[2], 20);
}

TEST_F(Voices, FreeingTheLastBusyVoiceResetsTheLanesOnlyWhenNoLaneRuns)
{
    Voice& first = *vector.GetVoice(0);
    Voice& second = *vector.GetVoice(1);
    first.Reserve(Record({0x90, 50, 100}), false);
    second.Reserve(Record({0x90, 52, 100}), false);
    // 50 is just a marker that differs from the idle pitch of 69, so the checks below can tell
    // whether the reset has run.
    vector.pitch[0] = vector.pitch[1] = 50.0f;
    const int freeBefore = Records().GetNumFree();
    first.Free();
    EXPECT_EQ(Records().GetNumFree(), freeBefore + 1) << "the record goes back to the pool";
    EXPECT_EQ(vector.pitch[0], 50.0f) << "the second voice is still reserved";
    // Set by hand to imitate a lane that still runs while no voice is busy. The reset needs both
    // conditions: no busy voice and no running lane.
    vector.runningMask[3] = -1;
    second.Free();
    EXPECT_EQ(vector.pitch[1], 50.0f) << "a running lane keeps the lane data";
    vector.runningMask[3] = 0;
    // Clearing the mask does not reset anything by itself, since the reset happens inside Free.
    // The voice is reserved again so that it can be freed once more, now with both conditions met.
    second.Reserve(Record({0x90, 52, 100}), false);
    unsigned char memory[64];
    // A slot in use, with an id and memory. The reset must drop the id to -1 but keep the memory
    // pointer.
    vector.processorSlots[5] = {7, nullptr, memory};
    second.Free();
    EXPECT_EQ(vector.pitch[0], 69.0f);
    EXPECT_EQ(vector.noteA[1], 0);
    EXPECT_EQ(vector.processorSlots[5].id, -1);
    EXPECT_EQ(vector.processorSlots[5].state, memory) << "the slot keeps its memory for the next voices";
}

TEST_F(Voices, TheDelayCountsDownWithoutGoingBelowZero)
{
    Voice& voice = *vector.GetVoice(0);
    VoiceRecord* record = Record({0x90, 60, 100});
    record->delayBlocks = 5;
    voice.Reserve(record, false);
    // 5 - 3 leaves 2 blocks, so the voice still waits. The next call takes 4 from 2, stops at 0
    // instead of -2 and reports that the wait is over.
    EXPECT_FALSE(voice.CountDownDelay(3));
    EXPECT_TRUE(voice.CountDownDelay(4));
    EXPECT_EQ(voice.GetDelayBlocks(), 0);
}

TEST_F(Voices, ChannelOfTheTriggerMessage)
{
    Voice& voice = *vector.GetVoice(0);
    // 255 lies outside the MIDI channels 0 to 15, so it cannot be mistaken for one; with a record
    // the channel is the low nibble of the status byte.
    EXPECT_EQ(voice.GetChannel(), 255) << "no record";
    voice.Reserve(Record({0x95, 60, 100}), false);
    EXPECT_EQ(voice.GetChannel(), 5);
}

TEST(VoiceSlots, PatchAndVoiceHashTheSlotTheSameWay)
{
    TestEngine engine;
    SoundingVoiceVector vector(&engine.GetContext(), 0);
    ProgramPatchOff patch(VoiceModelManager::GetInstance()->GetModel(0), nullptr);
    patch.SetHashByte(0x5A);
    patch.SetVoiceSlotCount(2);
    VoiceRecord record;
    record.patch = &patch;
    Voice& a = *vector.GetVoice(0);
    Voice& b = *vector.GetVoice(1);
    Voice& c = *vector.GetVoice(2);
    a.Reserve(&record, false);
    VoiceRecord second;
    second.patch = &patch;
    b.Reserve(&second, false);
    VoiceRecord third;
    third.patch = &patch;
    c.Reserve(&third, false);
    // Slots are handed out lowest first. With a count of two, the third voice gets -1 and does not
    // take a slot from the others.
    patch.AllocateVoiceIndex(a);
    patch.AllocateVoiceIndex(b);
    patch.AllocateVoiceIndex(c);
    EXPECT_EQ(a.GetSlotIndex(), 0);
    EXPECT_EQ(b.GetSlotIndex(), 1);
    EXPECT_EQ(c.GetSlotIndex(), -1) << "two slots only";
    EXPECT_EQ(a.GetSlotHash(), Voice::SlotHash(0x5A, 0));
    EXPECT_NE(Voice::SlotHash(0x5A, 0), Voice::SlotHash(0x5A, 1));
    // Frees index 0 while b keeps index 1, so c receives the gap and the used count is back at 2.
    patch.ReleaseVoiceIndex(a);
    patch.AllocateVoiceIndex(c);
    EXPECT_EQ(c.GetSlotIndex(), 0);
    EXPECT_EQ(patch.GetNumUsedVoiceSlots(), 2);
}

TEST(VoiceSlots, ThePearsonTableIsAPermutation)
{
    std::vector<bool> seen(256, false);
    // With the slot fixed at 0, all 256 patch bytes are hashed. A table with a repeated entry
    // would leave some position unset and the count below 256, meaning two patch bytes would share
    // a hash.
    for (int byte = 0; byte < 256; ++byte)
        seen[Voice::SlotHash(uint8_t(byte), 0) ^ 0] = true;
    int distinct = 0;
    for (bool hit : seen)
        distinct += hit ? 1 : 0;
    EXPECT_EQ(distinct, 256);
}

TEST(VoiceLists, LinksMoveBetweenListsInConstantTimeAndKeepArrivalOrder)
{
    TestEngine engine;
    SoundingVoiceVector vector(&engine.GetContext(), 0);
    IntrusiveList<Voice> free;
    IntrusiveList<Voice> busy;
    for (int32_t lane = 0; lane < 4; ++lane)
        free.Append(vector.GetVoice(lane)->GetLink(Voice::kPoolUsageList));
    EXPECT_EQ(free.GetCount(), 4);
    EXPECT_EQ(free.Front(), vector.GetVoice(0));
    // The voice is still linked in the free list here. Append takes the link out of its present
    // list first, so both counts change without an explicit removal.
    busy.Append(vector.GetVoice(2)->GetLink(Voice::kPoolUsageList));
    busy.Append(vector.GetVoice(0)->GetLink(Voice::kPoolUsageList));
    EXPECT_EQ(free.GetCount(), 2);
    EXPECT_EQ(busy.GetCount(), 2);
    EXPECT_EQ(busy.Front(), vector.GetVoice(2));
    EXPECT_EQ(free.Front(), vector.GetVoice(1));
    // A link can leave without naming its list, and that list's count still goes down.
    vector.GetVoice(2)->GetLink(Voice::kPoolUsageList).Unlink();
    EXPECT_EQ(busy.GetCount(), 1);
    EXPECT_EQ(busy.Front(), vector.GetVoice(0));
    EXPECT_FALSE(vector.GetVoice(2)->GetLink(Voice::kPoolUsageList).IsLinked());
    // Another list of the same voice is independent.
    busy.Append(vector.GetVoice(0)->GetLink(Voice::kClusterList));
    EXPECT_EQ(busy.GetCount(), 2);
    free.Remove(vector.GetVoice(0)->GetLink(Voice::kClusterList));
    EXPECT_EQ(busy.GetCount(), 2) << "a list removes only its own members";
}

// A vector that plays the tests' voice model: its memory blocks, the processor bound at
// the first lane's start, the lanes rendered by it and ended with their voices.
class PlayingVector : public ::testing::Test
{
protected:
    // The model is registered first because its index selects the patch's model and the vector's
    // memory blocks are sized from the registered models. The blocks must exist before a voice
    // starts, since the processor is placed in block C.
    PlayingVector()
        : modelIndex(TestVoiceModel::Register()),
          engine(),
          patch(VoiceModelManager::GetInstance()->GetModel(modelIndex), nullptr),
          vector(&engine.GetContext(), 0)
    {
        PatchSlotManager::AllocateVectorMemory(vector);
        vector.SetPatch(&patch);
        vector.SeedRandom(1);
    }
    // The voice holds the record until it is freed, so the returned pointer should not be used
    // after that.
    VoiceRecord* Start(int32_t lane, uint8_t key)
    {
        VoiceRecord* record = engine->GetVoiceRecordPool()->Acquire();
        const uint8_t note[] = {0x90, key, 100};
        record->triggerMessage = MidiMessage(note, 3);
        record->patch = &patch;
        vector.GetVoice(lane)->Reserve(record, false);
        vector.GetVoice(lane)->StartQueued();
        return record;
    }

    int32_t modelIndex;
    TestEngine engine;
    // The constructor initialises the patch itself, so this default is not applied and the patch
    // uses the model at modelIndex.
    ProgramPatchOff patch{VoiceModelManager::GetInstance()->GetModel(0), nullptr};
    SoundingVoiceVector vector;
};

TEST_F(PlayingVector, MemoryBlocksAreTheLargestModelsSizesRoundedToSixteen)
{
    EXPECT_EQ(vector.modelPartA.memory.GetSize(), 48u);
    EXPECT_EQ(vector.modelPartB.memory.GetSize(), 32u);
    // Adding 15 before the integer division rounds up to a multiple of 16: a size of 100 would
    // give 115 / 16 = 7, so 112 bytes.
    EXPECT_EQ(vector.modelPartC.memory.GetSize(), (sizeof(TestVoiceVectorProcessor) + 15) / 16 * 16);
    EXPECT_EQ(uintptr_t(vector.modelPartC.memory.Get()) % 16, 0u);
}

TEST_F(PlayingVector, TheFirstLaneBindsTheProcessorInBlockCAndRenders)
{
    Start(0, 69);
    // Stops the test on failure, because the processor is dereferenced further down.
    ASSERT_NE(vector.processor, nullptr);
    EXPECT_EQ(static_cast<void*>(vector.processor), vector.modelPartC.memory.Get());
    EXPECT_EQ(vector.modelPartC.id, modelIndex);
    EXPECT_EQ(vector.runningMask[0], -1);
    EXPECT_EQ(vector.pitch[0], 69.0f);
    Start(1, 81);
    EXPECT_EQ(vector.runningMask[1], -1);

    // 64 frames of interleaved left and right samples, so frame 63 uses the last two entries.
    float block[128] = {};
    vector.processor->Render(vector, block);
    // Two saws from phase 0: 440 Hz and 880 Hz at 48 kHz, amplitude 1/8 each.
    const float step440 = 440.0f / 48000.0f;
    // Frame 0 has both phases at 0 and gives -0.25. By frame 63 the 880 Hz phase has reached 1.155
    // and wrapped to 0.155, so the wrap is covered too.
    for (int frame : {0, 1, 17, 63}) {
        const float a = std::fmod(step440 * float(frame), 1.0f);
        const float b = std::fmod(2.0f * step440 * float(frame), 1.0f);
        const float expected = 0.125f * (2.0f * a - 1.0f) + 0.125f * (2.0f * b - 1.0f);
        EXPECT_NEAR(block[2 * frame], expected, 1e-5f) << frame;
        EXPECT_EQ(block[2 * frame], block[2 * frame + 1]);
    }
}

TEST_F(PlayingVector, FreeingEndsTheLaneAndTheLastResetsTheVector)
{
    Start(0, 60);
    vector.GetVoice(0)->Release(40);
    // Free both stops the lane and, as no other voice is busy and no lane runs, resets the vector.
    // The processor pointer is cleared but its block stays allocated for the next start.
    vector.GetVoice(0)->Free();
    EXPECT_EQ(vector.runningMask[0], 0);
    EXPECT_EQ(vector.processor, nullptr) << "lanes reset once nothing runs";
    EXPECT_EQ(vector.modelPartC.id, 0);
    EXPECT_TRUE(vector.modelPartC.memory.IsAllocated()) << "the memory stays";
}

TEST_F(PlayingVector, CopyLaneTakesEveryLaneValueAndRunsTheLane)
{
    Start(2, 72);
    SoundingVoiceVector other(&engine.GetContext(), 1);
    // A glide has moved the lane's tracking key off its note.
    vector.trackingKeys[2] = 70.25f;
    // The arguments are the destination lane, the source lane and the source vector. The lanes
    // differ so that mixing them up would show.
    other.CopyLane(0, 2, vector);
    EXPECT_EQ(other.noteA[0], 72);
    EXPECT_EQ(other.trackingKeys[0], 70.25f);
    EXPECT_EQ(other.velocity[0], 100);
    EXPECT_EQ(other.pitch[0], 72.0f);
    EXPECT_EQ(other.randomValues[3][0], vector.randomValues[3][2]);
    EXPECT_EQ(other.runningMask[0], -1);
}

} // namespace
} // namespace Corvane
