// The engine context's manager slots: every slot takes its turn in construction and in
// teardown in the context's fixed order, the managers of this engine are made, and the
// slots of managers that are not part of the engine yet stay empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "EffectSlotManager.h"
#include "BackgroundLoader.h"
#include "EngineContext.h"
#include "ManagerSlot.h"
#include "PatchSlotManager.h"
#include "QmtManager.h"
#include "TestEngine.h"
#include "VoiceRecordPool.h"
#include "WaveSequencerParamsPool.h"

namespace Corvane {
namespace {

// Records the steps in which an engine context fills and empties its manager slots, and compares
// them with fixed lists. The fixture installs the recorder as the slots' observer before a test
// body makes its engine; the slots then report a name and a flag for each step, and the recorder
// appends them in the order they arrive. One test compares the names with the two order lists and
// the flags with the list of empty slots. The other asks a live context for its managers through
// the getters.
struct Recorder : ManagerSlotBase::Observer
{
    void SlotCreated(const char* name, bool made) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        created.emplace_back(name, made);
    }
    void SlotDeleted(const char* name, bool held) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        deleted.emplace_back(name, held);
    }
    // Drops the flags so that the order can be compared by itself. It takes no lock, because the
    // tests pass in the recorder's own vectors; call it when no slot can be reporting, as after
    // construction or after Destroy.
    std::vector<std::string> Names(const std::vector<std::pair<std::string, bool>>& steps) const
    {
        std::vector<std::string> names;
        for (const auto& step : steps)
            names.push_back(step.first);
        return names;
    }

    std::mutex mutex;
    std::vector<std::pair<std::string, bool>> created;
    std::vector<std::pair<std::string, bool>> deleted;
};

class ContextSlots : public ::testing::Test
{
protected:
    // The observer has to be in place before the test body makes an engine, or the construction
    // steps go unrecorded.
    void SetUp() override { ManagerSlotBase::SetObserver(&recorder); }
    // The slots hold a plain pointer to a member of this fixture, so it is taken back before the
    // fixture goes.
    void TearDown() override { ManagerSlotBase::SetObserver(nullptr); }

    Recorder recorder;
};

// The whole list is compared for equality, so a new slot needs its name at the right place here
// and in the teardown list. Teardown is not this order reversed: the precache memory pool is made
// first but deleted 24th of 29, and the audio-thread manager is made fourth but deleted last.
const std::vector<std::string> kConstruction = {"precache memory pool",
                                                "sample bank manager",
                                                "arpeggiator event pool",
                                                "audio-thread manager",
                                                "background loader",
                                                "dynamic object pool manager",
                                                "effect slot manager",
                                                "scale library",
                                                "MIDI device manager",
                                                "audio bus set",
                                                "mixer DSP",
                                                "patch slot manager",
                                                "performance pool",
                                                "progress object",
                                                "randomized step-order pool",
                                                "shared timer thread manager",
                                                "QMT manager",
                                                "streaming manager",
                                                "engine call queue",
                                                "timbre voice allocator list",
                                                "vector EG pool",
                                                "voice record pool",
                                                "voice pool",
                                                "wave-sequencer parameter pool",
                                                "system meters",
                                                "bus channel state table",
                                                "object server",
                                                "engine",
                                                "MIDI sync manager"};

// The teardown order, with the object server deleted after the shared timers (whose
// callbacks may still publish through it) rather than with the QMT manager.
const std::vector<std::string> kTeardown = {"MIDI sync manager",
                                            "system meters",
                                            "arpeggiator event pool",
                                            "bus channel state table",
                                            "effect slot manager",
                                            "MIDI device manager",
                                            "audio bus set",
                                            "mixer DSP",
                                            "patch slot manager",
                                            "progress object",
                                            "randomized step-order pool",
                                            "scale library",
                                            "streaming manager",
                                            "timbre voice allocator list",
                                            "vector EG pool",
                                            "voice record pool",
                                            "voice pool",
                                            "wave-sequencer parameter pool",
                                            "QMT manager",
                                            "performance pool",
                                            "sample bank manager",
                                            "dynamic object pool manager",
                                            "background loader",
                                            "precache memory pool",
                                            "engine",
                                            "engine call queue",
                                            "shared timer thread manager",
                                            "object server",
                                            "audio-thread manager"};

// The slots whose managers' classes come with later parts of the engine, and the meters,
// which a context without a server port does not have.
const std::vector<std::string> kEmpty = {"system meters"};

// A name that is not listed counts as a filled slot, so a new slot is expected to hold a manager
// unless it is added to the list.
bool IsEmptySlot(const std::string& name)
{
    return std::find(kEmpty.begin(), kEmpty.end(), name) != kEmpty.end();
}

TEST_F(ContextSlots, ConstructionAndTeardownRunInTheContextsOrder)
{
    {
        Testing::TestEngine engine;
        EXPECT_EQ(recorder.Names(recorder.created), kConstruction);
        // Making the engine must not delete a slot on the way, which would put a stray step ahead
        // of the teardown order.
        EXPECT_TRUE(recorder.deleted.empty());
        // Destroyed by hand rather than by leaving the block, so that the deletions can be
        // compared right here.
        engine.Destroy();
        EXPECT_EQ(recorder.Names(recorder.deleted), kTeardown);
    }
    // An empty slot still reports its turn, with the flag false. For "system meters" IsEmptySlot
    // gives true and the expected flag is false; for "engine" it is the other way round. The same
    // holds for deletion, where the flag says whether the slot held a manager.
    for (const auto& step : recorder.created)
        EXPECT_EQ(step.second, !IsEmptySlot(step.first)) << step.first;
    for (const auto& step : recorder.deleted)
        EXPECT_EQ(step.second, !IsEmptySlot(step.first)) << step.first;
}

TEST_F(ContextSlots, TheManagersOfThisEngineAreReachableUntilTeardownDeletesThem)
{
    Testing::TestEngine engine;
    EngineContext& context = engine.GetContext();
    EXPECT_NE(context.GetEffectSlotManager(), nullptr);
    EXPECT_NE(context.GetPatchSlotManager(), nullptr);
    EXPECT_NE(context.GetVoiceRecordPool(), nullptr);
    EXPECT_NE(context.GetQmtManager(), nullptr);
    EXPECT_EQ(context.GetSystemMeters(), nullptr) << "server port 0";
    EXPECT_NE(context.GetVoicePool(), nullptr);
    EXPECT_NE(context.GetTimbreVoiceAllocatorList(), nullptr);
    EXPECT_NE(context.GetWaveSequencerParamsPool(), nullptr);
    // Must not be null before the next comparison, which two null pointers would pass.
    ASSERT_NE(context.GetBackgroundLoader(), nullptr);
    // The loader of pool objects is the background loader itself under another getter, not a
    // second object.
    EXPECT_EQ(context.GetPoolObjectLoader(), context.GetBackgroundLoader());
    // These two managers have to start on a 64-byte boundary, which a plain allocation need not
    // give. The remainder is 0 for an address such as 0x1040 and 16 for 0x1050.
    EXPECT_EQ(uintptr_t(context.GetEffectSlotManager()) % 64, 0u);
    EXPECT_EQ(uintptr_t(context.GetPatchSlotManager()) % 64, 0u);
    EXPECT_TRUE(context.IsReady());
}

} // namespace
} // namespace Corvane
