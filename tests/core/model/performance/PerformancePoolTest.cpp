// The performance pool of a running engine: performances by sound-database row, loaded
// by the background loader, parked when unused, reverted when they come back with edits
// that were never stored, re-keyed when stored under a new row.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "BackgroundLoader.h"
#include "ContextWriteLock.h"
#include "DynamicObjectPoolManager.h"
#include "Performance.h"
#include "PerformancePool.h"
#include "PerformanceTestSupport.h"
#include "PoolObject.h"
#include "TestEngine.h"
#include "ValueKinds.h"

namespace Corvane {
namespace PerformancePoolTests {
namespace {

using Testing::FillPerformance;
using Testing::SameMessage;

// Polls about once a millisecond for at most 20000 rounds, so a load that never finishes fails the
// test instead of hanging it. The condition is evaluated repeatedly and must have no side effects.
template <typename Condition>
bool WaitUntil(Condition condition)
{
    for (int i = 0; i < 20000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Asked once more after the loop, so a condition that turned true during the last sleep still
    // counts.
    return condition();
}

class Listener : public PoolObject::LoadStatusListener
{
public:
    void AllLoaded() override { ++allLoaded; }
    // Atomic, because the test polls it while the background load may be reporting. A count rather
    // than a flag lets the test wait for exactly one notice.
    std::atomic<int> allLoaded{0};
};

// Keeps the fact of a deletion outside the deleted object, so a test can check it once its own
// pointer dangles.
class DeletionWatch : public Object::Listener
{
public:
    void ObjectDeleted(Object*) override { deleted = true; }
    bool deleted = false;
};

class PerformancePoolTest : public ::testing::Test
{
protected:
    EngineContext& Context() { return engine.GetContext(); }
    PerformancePool& Pool() { return *Context().GetPerformancePool(); }

    // Writes through a performance of its own that is gone on return. The caller keeps only the
    // row and the message, so a later Acquire has to read the content from the database. A
    // returned row of 0 counts as a failed store.
    int64_t StoreFilled(TavuProtocolMessage::Performance& written)
    {
        Performance stored("", &Context());
        FillPerformance(stored);
        stored.WriteToMessage(written);
        const int64_t row = stored.WriteToDatabase(0, nullptr);
        EXPECT_NE(row, 0);
        return row;
    }
    // Gives null if the pool returns null or an object of another type. Each successful call adds
    // a use, which the test has to give back with Release(false).
    Performance* Acquire(int64_t row, int32_t mode, PoolObject::LoadStatusListener* listener = nullptr)
    {
        return dynamic_cast<Performance*>(Pool().Acquire(row, mode, listener));
    }
    // Waits for the loaded state alone: a load that ends in a read error uses up the whole wait
    // and gives false.
    bool Loaded(const Performance& performance)
    {
        return WaitUntil([&] { return performance.GetLoadState() == kLoadStateLoaded; });
    }
    static TavuProtocolMessage::Performance StoredForm(const Performance& performance)
    {
        TavuProtocolMessage::Performance message;
        performance.WriteToMessage(message);
        return message;
    }

    Testing::TestEngine engine;
};

TEST_F(PerformancePoolTest, ARowLoadsInTheBackgroundAndWaitsUnusedInThePool)
{
    TavuProtocolMessage::Performance written;
    const int64_t row = StoreFilled(written);

    Listener listener;
    Performance* performance = Acquire(row, kLoadModeQueue, &listener);
    ASSERT_NE(performance, nullptr);
    EXPECT_STREQ(performance->GetName(), PerformancePool::kObjectName);
    EXPECT_EQ(performance->GetId(), row);
    EXPECT_EQ(performance->GetUseCount(), 1);
    ASSERT_TRUE(Loaded(*performance));
    // The notice is waited for separately from the load state, as the test assumes no order
    // between the two.
    ASSERT_TRUE(WaitUntil([&] { return listener.allLoaded.load() == 1; }));
    EXPECT_TRUE(SameMessage(written, StoredForm(*performance)));

    // Takes the use count from 1 to 0. The object stays alive in the pool, which is why the
    // pointer may still be used below.
    static_cast<PoolObject*>(performance)->Release(false);
    EXPECT_EQ(performance->GetUseCount(), 0);
    EXPECT_TRUE(Pool().HasId(row));
    EXPECT_TRUE(Context().GetDynamicObjectPoolManager()->IsInPurgeList(performance));

    // Acquired again it is the same, loaded performance: it leaves the purge list.
    EXPECT_EQ(Acquire(row, kLoadModeNow), performance);
    EXPECT_FALSE(Context().GetDynamicObjectPoolManager()->IsInPurgeList(performance));
    // An empty request queue shows that the second Acquire found the content in place and queued
    // no load.
    EXPECT_TRUE(Context().GetBackgroundLoader()->GetRequests().empty());
    static_cast<PoolObject*>(performance)->Release(false);
}

struct RowCase
{
    // Becomes the end of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* what;
    int64_t row; // -1: a stored row
    int32_t state;
    int tracks;
};

class PoolRows : public PerformancePoolTest, public ::testing::WithParamInterface<RowCase>
{
};

// Nothing is waited for here: with kLoadModeNow the load has ended, well or badly, when Acquire
// returns. A row that cannot be read, such as 4242, still gives an object, with a read error and
// no tracks.
TEST_P(PoolRows, ALoadNowAnswersTheRowsStateAtOnce)
{
    TavuProtocolMessage::Performance written;
    const int64_t row = GetParam().row >= 0 ? GetParam().row : StoreFilled(written);
    Performance* performance = Acquire(row, kLoadModeNow);
    ASSERT_NE(performance, nullptr);
    EXPECT_EQ(performance->GetLoadState(), GetParam().state);
    EXPECT_EQ(performance->GetTrackList().GetNumChildren(), GetParam().tracks);
    static_cast<PoolObject*>(performance)->Release(false);
}

INSTANTIATE_TEST_SUITE_P(Rows, PoolRows,
                         ::testing::Values(RowCase{"BuiltIn", 0, kLoadStateLoaded, 1},
                                           RowCase{"Stored", -1, kLoadStateLoaded, 3},
                                           RowCase{"Missing", 4242, kLoadStateReadError, 0}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(PerformancePoolTest, EditsThatWereNeverStoredAreDroppedWhenThePerformanceReturns)
{
    TavuProtocolMessage::Performance written;
    const int64_t row = StoreFilled(written);
    Performance* edited = Acquire(row, kLoadModeNow);
    ASSERT_EQ(edited->GetLoadState(), kLoadStateLoaded);
    {
        // The lock ends with this block, so the test does not hold the context while it waits for
        // the reload.
        ContextWriteLock lock(&Context());
        edited->GetTempo().SetValue(IntValue(9000), kChangeModeDirect);
        edited->GetUndoManager()->SetDirty();
    }
    ASSERT_TRUE(edited->IsModified());
    static_cast<PoolObject*>(edited)->Release(false);
    // Back in the pool it reloads the stored sound, its history cleared.
    ASSERT_TRUE(WaitUntil([&] { return edited->GetLoadState() == kLoadStateLoaded && !edited->IsModified(); }));
    EXPECT_TRUE(SameMessage(written, StoredForm(*edited)));
    EXPECT_EQ(Pool().Find(row), edited);

    // One that was not edited stays loaded as it is: no reload is asked for.
    ASSERT_EQ(Acquire(row, kLoadModeNow), edited);
    static_cast<PoolObject*>(edited)->Release(false);
    EXPECT_EQ(edited->GetLoadState(), kLoadStateLoaded);
    EXPECT_TRUE(Context().GetBackgroundLoader()->GetRequests().empty());
}

// Storing moves the pool's entry instead of adding one: the same object leaves key 0 and is found
// under the new row.
TEST_F(PerformancePoolTest, StoredUnderANewRowThePerformanceIsFoundUnderThatRow)
{
    Performance* performance = Acquire(0, kLoadModeNow);
    ASSERT_NE(performance, nullptr);
    int64_t row = 0;
    {
        ContextWriteLock lock(&Context());
        row = performance->WriteToDatabase(0, nullptr);
    }
    ASSERT_NE(row, 0);
    EXPECT_EQ(performance->GetId(), row);
    EXPECT_EQ(Pool().Find(row), performance);
    EXPECT_FALSE(Pool().HasId(0));
    EXPECT_TRUE(performance->IsInPool());
    static_cast<PoolObject*>(performance)->Release(false);
}

TEST_F(PerformancePoolTest, APerformanceWhoseRowAnotherTookIsDeletedWithItsLastUse)
{
    Performance* first = Acquire(0, kLoadModeNow);
    // Only the pool's keys matter in this test, so no content is loaded for row 7.
    Performance* second = Acquire(7, kLoadModeNone);
    DeletionWatch watch;
    first->AddListener(&watch);
    // The second performance takes key 0 from the first, which drops out of the pool but lives on
    // for its one remaining use.
    static_cast<PoolObject*>(second)->SetId(0);
    EXPECT_EQ(Pool().Find(0), second);
    EXPECT_FALSE(first->IsInPool());
    EXPECT_FALSE(watch.deleted) << "still in use";
    static_cast<PoolObject*>(first)->Release(false);
    EXPECT_TRUE(watch.deleted);
    EXPECT_EQ(Pool().GetObjectCount(), 1u);
    static_cast<PoolObject*>(second)->Release(false);
}

TEST_F(PerformancePoolTest, AReplacedStoredSoundIsLoadedAgain)
{
    TavuProtocolMessage::Performance written;
    const int64_t row = StoreFilled(written);
    Performance* performance = Acquire(row, kLoadModeNow);
    {
        ContextWriteLock lock(&Context());
        performance->GetTempo().SetValue(IntValue(9000), kChangeModeDirect);
    }
    Pool().SoundObjectChanged(nullptr, row);
    // The tempo belongs in the condition: the state may still read as loaded before the reload
    // starts, and a check of the state alone could pass with 9000 in place.
    ASSERT_TRUE(WaitUntil([&] {
        return performance->GetLoadState() == kLoadStateLoaded && performance->GetTempo().GetStoredValue() != 9000;
    }));
    EXPECT_TRUE(SameMessage(written, StoredForm(*performance)));
    EXPECT_EQ(performance->GetUseCount(), 1);
    // Rows the pool does not hold make nothing.
    Pool().SoundObjectChanged(nullptr, row + 100);
    EXPECT_FALSE(Pool().HasId(row + 100));
    static_cast<PoolObject*>(performance)->Release(false);
}

// A pool with a limit purges its unused performances for new ones; a purged one leaves
// the pool.
TEST(PerformancePoolCapacity, AFullPoolPurgesItsOldestUnusedPerformance)
{
    Testing::TestEngine::Options options;
    // The capacity is an option of the engine's construction, so this test builds its own engine
    // instead of using the fixture.
    options.performancePoolCapacity = 2;
    Testing::TestEngine engine(options);
    PerformancePool& pool = *engine->GetPerformancePool();
    PoolObject* kept = pool.Acquire(1, kLoadModeNone, nullptr);
    // Acquired and released at once, row 2 stays in the pool with no uses, the only one that may
    // be purged.
    pool.Acquire(2, kLoadModeNone, nullptr)->Release(false);
    ASSERT_EQ(pool.GetObjectCount(), 2u);
    // The pool is full with rows 1 and 2. Row 3 pushes out the unused row 2, so the count stays at
    // 2.
    PoolObject* third = pool.Acquire(3, kLoadModeNone, nullptr);
    EXPECT_EQ(pool.GetObjectCount(), 2u);
    EXPECT_FALSE(pool.HasId(2));
    EXPECT_TRUE(pool.HasId(1)) << "in use";
    kept->Release(false);
    third->Release(false);
}

} // namespace
} // namespace PerformancePoolTests
} // namespace Corvane
