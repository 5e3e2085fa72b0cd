// Patch slots, their voice-model memory and the voice record pool: sized for the two
// performances of a sound transition, taken until exhausted and given back.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "ModulatorBase.h"
#include "PatchSlotManager.h"
#include "SoundingVoiceVector.h"
#include "SynthLimits.h"
#include "TestEngine.h"
#include "TestVoiceModel.h"
#include "Voice.h"
#include "VoiceModelManager.h"
#include "VoiceRecordPool.h"

namespace Corvane {
namespace {

using Testing::TestVoiceModel;

// Sets the process-wide limits for one test and puts the defaults back after it.
class ScopedLimits
{
public:
    // SetConfiguration may refuse the values, in which case the limits in force before stay, so a
    // test that depends on its own values asserts them after this.
    explicit ScopedLimits(const SynthLimits::Configuration& configuration)
    {
        SynthLimits::SetConfiguration(configuration);
    }
    // A default-constructed configuration is set here, not the one found on entry, so an inner
    // ScopedLimits would also end the limits of an outer one.
    ~ScopedLimits() { SynthLimits::SetConfiguration(SynthLimits::Configuration()); }
};

// Every other limit keeps its default, so a test varies the patch count alone.
SynthLimits::Configuration WithPatches(int32_t patchesPerPerformance)
{
    SynthLimits::Configuration configuration;
    configuration.maxNumPatchesPerPerformance = patchesPerPerformance;
    return configuration;
}

struct PatchSlotCase
{
    int32_t patchesPerPerformance;
    int32_t slots;
};

class PatchSlotSizes : public ::testing::TestWithParam<PatchSlotCase>
{
};

TEST_P(PatchSlotSizes, TwiceThePatchesPerPerformance)
{
    // The limits come before the manager because its slot count is fixed from them when it is
    // built. Locals are destroyed in reverse, so the manager is gone before the defaults return.
    ScopedLimits limits(WithPatches(GetParam().patchesPerPerformance));
    // A refused configuration ends the test here; otherwise the counts below would be compared
    // with those of the defaults.
    ASSERT_EQ(SynthLimits::GetMaxNumPatchesPerPerformance(), GetParam().patchesPerPerformance);
    PatchSlotManager slots(nullptr);
    EXPECT_EQ(slots.GetSlotCount(), GetParam().slots);
    EXPECT_EQ(slots.GetNumRecords(), GetParam().slots);
    EXPECT_EQ(uintptr_t(&slots) % 64, 0u);
    EXPECT_EQ(uintptr_t(&slots.GetSlot(0)) % 64, 0u);
}

// 160 is the largest count accepted, as 161 is refused in the next test; 1 gives the smallest
// pair, one slot for each of two performances.
INSTANTIATE_TEST_SUITE_P(Limits, PatchSlotSizes,
                         ::testing::Values(PatchSlotCase{160, 320}, PatchSlotCase{24, 48}, PatchSlotCase{4, 8},
                                           PatchSlotCase{1, 2}));

TEST(PatchSlots, AConfigurationAboveTheUpperBoundIsRefused)
{
    ScopedLimits limits(WithPatches(161));
    EXPECT_EQ(SynthLimits::GetMaxNumPatchesPerPerformance(), 4) << "the defaults stay";
}

TEST(PatchSlots, AreTakenLowestFirstUntilExhaustedAndGivenBack)
{
    PatchSlotManager slots(nullptr);
    std::set<int32_t> taken;
    for (int32_t i = 0; i < slots.GetSlotCount(); ++i)
        taken.insert(slots.TakeSlot());
    // An index handed out twice would make the set smaller than the slot count. With 0 as its
    // lowest entry, no call can have returned -1 either.
    EXPECT_EQ(int32_t(taken.size()), slots.GetSlotCount());
    EXPECT_EQ(*taken.begin(), 0);
    EXPECT_EQ(slots.TakeSlot(), -1) << "exhausted";
    EXPECT_EQ(slots.GetUsedCount(), slots.GetSlotCount());

    // No slot is free at this point, so the 2 available are purely slots promised by a coming
    // release. Freeing slot 3 then redeems one promise, 2 - 1 = 1.
    slots.AddPendingFree(2);
    EXPECT_EQ(slots.GetAvailable(), 2);
    slots.FreeSlot(3);
    EXPECT_EQ(slots.GetPendingFree(), 1);
    slots.FreeSlot(3);
    EXPECT_EQ(slots.GetUsedCount(), slots.GetSlotCount() - 1) << "a free slot is not freed twice";
    // Slot 3 is the only free one, so it has to come back, and all slots are in use again for the
    // range checks below.
    EXPECT_EQ(slots.TakeSlot(), 3);
    // These are the nearest indices outside the range on either side. -1 is also what an exhausted
    // TakeSlot returns, so handing that result back changes no count.
    slots.FreeSlot(-1);
    slots.FreeSlot(slots.GetSlotCount());
    EXPECT_EQ(slots.GetUsedCount(), slots.GetSlotCount());
}

TEST(PatchSlots, SlotStatesOutsideTheRecordsAreIgnored)
{
    PatchSlotManager slots(nullptr);
    int state = 0;
    // The last two arguments fill the first two owner entries; the third keeps kFreeOwner. The
    // state is kept as the plain address passed in.
    slots.SetSlotState(1, 7, &state, 3, 4);
    EXPECT_EQ(slots.GetSlot(1).value, 7);
    EXPECT_EQ(slots.GetSlot(1).state, &state);
    EXPECT_EQ(slots.GetSlot(1).owner[0], 3);
    EXPECT_EQ(slots.GetSlot(1).owner[1], 4);
    EXPECT_EQ(slots.GetSlot(1).owner[2], PatchSlot::kFreeOwner);
    // GetNumRecords() is the first index past the end. Slot 1 is cleared only after both ignored
    // calls and must lose its value, state and owner together.
    slots.SetSlotState(slots.GetNumRecords(), 9, nullptr, 1, 1);
    slots.ClearSlot(-1);
    slots.ClearSlot(1);
    EXPECT_EQ(slots.GetSlot(1).value, 0);
    EXPECT_EQ(slots.GetSlot(1).state, nullptr);
    EXPECT_EQ(slots.GetSlot(1).owner[0], PatchSlot::kFreeOwner);
}

TEST(PatchSlots, WithOnlyOffTheSlotsGetNoModelMemory)
{
    Testing::TestEngine engine; // a fresh voice model manager with "Off" alone
    // "Off" needs no memory, so a model left over from another test would give the slots a size
    // and defeat the checks below.
    ASSERT_EQ(VoiceModelManager::GetInstance()->GetCount(), 1);
    PatchSlotManager slots(nullptr);
    slots.AllocateSlotMemory();
    EXPECT_FALSE(slots.GetSlot(0).modelMemory.IsAllocated());
    EXPECT_FALSE(slots.GetModelState(0).memory.IsAllocated());
    EXPECT_EQ(slots.GetModelState(0).modelIndex, -1);
}

TEST(PatchSlots, TheLargestModelSizesTheSlotMemory)
{
    // The model has to be registered before AllocateSlotMemory, which takes the block sizes from
    // the largest model known by then.
    const int32_t index = TestVoiceModel::Register();
    Testing::TestEngine engine;
    PatchSlotManager slots(nullptr);
    slots.AllocateSlotMemory();
    EXPECT_EQ(slots.GetSlot(0).modelMemory.GetSize(), 128u) << "100 rounded up to 64";
    EXPECT_EQ(slots.GetModelState(0).memory.GetSize(), 64u) << "40 rounded up to 64";
    // Slot 1 is checked because the first block could be aligned just by starting the memory.
    EXPECT_EQ(uintptr_t(slots.GetSlot(1).modelMemory.Get()) % 64, 0u);
    VoiceModelManager::GetInstance()->ConfigurePatchSlot(slots.GetModelState(0), index);
    EXPECT_EQ(slots.GetModelState(0).modelIndex, index);
    EXPECT_EQ(slots.GetModelState(0).active, 0);
    // Clearing the owner also resets the model state passed in, to index 0 and not to the -1 seen
    // when only "Off" exists.
    slots.GetSlot(0).ClearOwner(slots.GetModelState(0));
    EXPECT_EQ(slots.GetModelState(0).modelIndex, 0);
}

TEST(PatchSlots, EveryProcessorSlotOfAVectorHasItsOwnAlignedStateBlock)
{
    Testing::TestEngine engine;
    SoundingVoiceVector vector(&engine.GetContext(), 0);
    PatchSlotManager::AllocateVectorMemory(vector);
    std::set<uintptr_t> blocks;
    for (const SoundingVoiceVector::ProcessorSlot& slot : vector.processorSlots) {
        ASSERT_NE(slot.state, nullptr) << "a voice modulator builds its blocks there";
        EXPECT_EQ(uintptr_t(slot.state) % ModulatorBase::kSubRateParamsAlignment, 0u);
        blocks.insert(uintptr_t(slot.state));
    }
    // Equal sizes mean that no two slots share a block. With n distinct blocks, the lowest and
    // highest addresses must then lie at least n - 1 capacities apart, for example three
    // capacities for four blocks.
    ASSERT_EQ(blocks.size(), vector.processorSlots.size());
    // Far enough apart for a whole block each.
    EXPECT_GE(*blocks.rbegin() - *blocks.begin(),
              (vector.processorSlots.size() - 1) * ModulatorBase::kSubRateParamsCapacity);
}

TEST(PatchSlots, TheEngineContextHoldsTheSlotsOfItsLimits)
{
    Testing::TestEngine engine;
    ASSERT_NE(engine->GetPatchSlotManager(), nullptr);
    EXPECT_EQ(engine->GetPatchSlotManager()->GetSlotCount(), 2 * SynthLimits::GetMaxNumPatchesPerPerformance());
    // Unlike the managers built above with a null context, the engine's own one points back to the
    // context that holds it.
    EXPECT_EQ(engine->GetPatchSlotManager()->GetContext(), &engine.GetContext());
}

// ---- The voice record pool

struct RecordPoolCase
{
    int32_t voices;
    int records;
};

class VoiceRecordPoolSizes : public ::testing::TestWithParam<RecordPoolCase>
{
};

TEST_P(VoiceRecordPoolSizes, TwiceTheVoiceLimit)
{
    // A fresh configuration leaves the patch limit at its default, so only the voice limit decides
    // the pool size: 96 voices give 192 records, all free at first.
    SynthLimits::Configuration configuration;
    configuration.maxNumVoices = GetParam().voices;
    ScopedLimits limits(configuration);
    VoiceRecordPool pool;
    EXPECT_EQ(pool.GetNumRecords(), GetParam().records);
    EXPECT_EQ(pool.GetNumFree(), GetParam().records);
}

INSTANTIATE_TEST_SUITE_P(Limits, VoiceRecordPoolSizes,
                         ::testing::Values(RecordPoolCase{96, 192}, RecordPoolCase{128, 256}, RecordPoolCase{4, 8}));

TEST(VoiceRecords, ANewRecordPlaysMiddleCAtVelocityOneHundred)
{
    VoiceRecord record;
    EXPECT_EQ(record.self, &record);
    EXPECT_EQ(record.triggerMessage.GetLength(), 3);
    // 0x90 is a MIDI note-on on the first channel; 0x3C is key 60 and 0x64 is velocity 100.
    EXPECT_EQ(record.triggerMessage.GetStatus(), 0x90);
    EXPECT_EQ(record.triggerMessage.GetData1(), 0x3C);
    EXPECT_EQ(record.triggerMessage.GetData2(), 0x64);
    EXPECT_EQ(record.secondMessage.GetData1(), 0x3C);
    EXPECT_EQ(record.velocityScale, 100);
    EXPECT_EQ(record.equivalentVoices, 1);
    EXPECT_EQ(record.gainScale, 1.0f);
    EXPECT_EQ(record.cost, 0);
    EXPECT_EQ(record.patch, nullptr);
    EXPECT_EQ(record.voice, nullptr);
}

TEST(VoiceRecords, AnExhaustedPoolGrowsBySixteen)
{
    VoiceRecordPool pool;
    const int initial = pool.GetNumRecords();
    std::set<VoiceRecord*> taken;
    for (int i = 0; i < initial; ++i)
        taken.insert(pool.Acquire());
    EXPECT_EQ(int(taken.size()), initial);
    EXPECT_EQ(pool.GetNumFree(), 0);
    // This call finds nothing free, so the pool adds kGrowth records and hands one out at once,
    // which leaves kGrowth - 1. The new record must not be one that is still taken.
    VoiceRecord* extra = pool.Acquire();
    EXPECT_EQ(pool.GetNumRecords(), initial + VoiceRecordPool::kGrowth);
    EXPECT_EQ(pool.GetNumFree(), VoiceRecordPool::kGrowth - 1);
    EXPECT_EQ(taken.count(extra), 0u);
    pool.Release(extra);
    EXPECT_EQ(pool.Acquire(), extra) << "the stack gives the last one back first";
    // Clear drops every record, even those still acquired, so the pointers in taken and extra are
    // not to be used after it.
    pool.Clear();
    EXPECT_EQ(pool.GetNumRecords(), 0);
}

} // namespace
} // namespace Corvane
