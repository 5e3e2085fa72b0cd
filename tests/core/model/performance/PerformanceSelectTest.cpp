// The current-performance selector of a running engine: selecting a database row makes
// the pool provide that performance, loaded from the sound library, as the child "Object",
// which the QMT manager plays. The test drives the selection delay itself: the shared
// timer thread is stopped, and the test calls the selector's timer callback.
#include <gtest/gtest.h>
#include <Poco/UUID.h>

#include <string>
#include <vector>

#include "ContextWriteLock.h"
#include "DebugSettings.h"
#include "DynamicTrack.h"
#include "Engine.h"
#include "InstrumentTrack.h"
#include "Performance.h"
#include "PerformancePool.h"
#include "PerformanceSelect.h"
#include "PerformanceTestSupport.h"
#include "PoolObject.h"
#include "Program.h"
#include "QmtManager.h"
#include "SharedThreadTimer.h"
#include "SystemPreferences.h"
#include "TestEngine.h"
#include "ValueKinds.h"
#include "WMQServer.h"

namespace Corvane {
namespace {

using Testing::ChildNames;
using Testing::FillPerformance;
using Testing::SameMessage;

class PerformanceSelectTest : public ::testing::Test
{
protected:
    void SetUp() override { engine->GetSharedTimerThreadManager()->Stop(Thread::kDefaultStopTimeoutMs); }

    PerformanceSelect& Selector() { return *selector; }
    void Select(int64_t row) { Selector().GetSelect().SetValue(Int64Value(row), kChangeModeDirect); }
    // The delay ends: the selection runs on the task thread, which the test waits for.
    void EndDelay()
    {
        ASSERT_TRUE(Selector().IsTimerRunning());
        Selector().timerCallback();
        EXPECT_FALSE(Selector().IsTimerRunning());
        engine->GetEngine()->GetTaskQueue().PostAndWait([] {});
    }
    PerformancePool& Pool() { return *engine->GetPerformancePool(); }

    // A filled performance stored in the sound library; its stored form and row.
    int64_t StoreFilled(TavuProtocolMessage::Performance& written)
    {
        Performance stored("", &engine.GetContext());
        FillPerformance(stored);
        stored.WriteToMessage(written);
        const int64_t row = stored.WriteToDatabase(0, nullptr);
        EXPECT_NE(row, 0);
        return row;
    }

    Testing::TestEngine engine;
    std::unique_ptr<PerformanceSelect> selector =
        std::make_unique<PerformanceSelect>(&engine.GetContext(), "Current Performance");
};

TEST_F(PerformanceSelectTest, NothingIsCurrentUntilARowIsSelected)
{
    EXPECT_EQ(ChildNames(Selector()), std::vector<std::string>{"Select"});
    EXPECT_EQ(Int64OfValue(Selector().GetSelect().GetValue()), -1);
    EXPECT_EQ(Selector().GetPerformance(), nullptr);
}

TEST_F(PerformanceSelectTest, RowZeroIsTheBuiltInPerformance)
{
    Select(0);
    EXPECT_EQ(Selector().GetPerformance(), nullptr) << "not before the delay ends";
    EndDelay();
    Performance* current = Selector().GetPerformance();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(ChildNames(Selector()), (std::vector<std::string>{"Select", "Object"}));
    EXPECT_EQ(Selector().GetChild(1), current);
    EXPECT_EQ(current->GetLoadState(), kLoadStateLoaded);
    EXPECT_EQ(current->GetLoadingProgress().GetStoredValue(), 100);
    EXPECT_EQ(current->GetTrackList().GetNumChildren(), 1);
    EXPECT_EQ(current->GetTempo().GetStoredValue(), 12000);

    // Rows are never negative: -1 clips to 0, the row already selected.
    Select(-1);
    EXPECT_EQ(Int64OfValue(Selector().GetSelect().GetValue()), 0);
    EXPECT_FALSE(Selector().IsTimerRunning());
    EXPECT_EQ(Selector().GetPerformance(), current);
}

TEST_F(PerformanceSelectTest, AStoredRowIsLoadedWithEverythingItStores)
{
    TavuProtocolMessage::Performance written;
    const int64_t row = StoreFilled(written);

    Selector().SelectRowId(row);
    EXPECT_EQ(Int64OfValue(Selector().GetSelect().GetValue()), row);
    Performance* current = Selector().GetPerformance();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->GetLoadState(), kLoadStateLoaded);
    EXPECT_STREQ(current->GetName(), "Object");
    TavuProtocolMessage::Performance loaded;
    current->WriteToMessage(loaded);
    EXPECT_TRUE(SameMessage(written, loaded));

    // Another row replaces it in the same place.
    Select(0);
    EndDelay();
    ASSERT_NE(Selector().GetPerformance(), nullptr);
    EXPECT_NE(Selector().GetPerformance(), current);
    EXPECT_EQ(ChildNames(Selector()), (std::vector<std::string>{"Select", "Object"}));
    EXPECT_EQ(Selector().GetPerformance()->GetTrackList().GetNumChildren(), 1);
}

TEST_F(PerformanceSelectTest, ARowThatCannotBeReadIsStillCurrentWithItsFailedLoad)
{
    Selector().SelectRowId(4242);
    Performance* current = Selector().GetPerformance();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->GetLoadState(), kLoadStateReadError);
    EXPECT_EQ(current->GetTrackList().GetNumChildren(), 0);
}

// Rows by index: 0 is the built-in performance's row 0, 1 to 3 are stored rows.
struct BurstCase
{
    std::vector<int> rows; // set one after another within the delay
    int selected;
};

class SelectionBursts : public PerformanceSelectTest, public ::testing::WithParamInterface<BurstCase>
{
};

TEST_P(SelectionBursts, OnlyTheLastRowOfABurstIsSelected)
{
    std::vector<int64_t> rows = {0};
    for (int i = 0; i < 3; ++i) {
        TavuProtocolMessage::Performance written;
        rows.push_back(StoreFilled(written));
    }
    for (const int index : GetParam().rows)
        Select(rows[index]);
    EXPECT_EQ(Selector().GetPerformance(), nullptr);
    EXPECT_EQ(Selector().GetTimerPeriod(), PerformanceSelect::kSelectionDelayMs);
    EndDelay();
    ASSERT_NE(Selector().GetPerformance(), nullptr);
    EXPECT_EQ(Selector().GetPerformance()->GetId(), rows[GetParam().selected]);
    // The rows passed over were never asked of the pool.
    for (const int index : GetParam().rows)
        EXPECT_EQ(Pool().HasId(rows[index]), index == GetParam().selected) << index;
}

INSTANTIATE_TEST_SUITE_P(Rows, SelectionBursts,
                         ::testing::Values(BurstCase{{0}, 0}, BurstCase{{1, 2, 0}, 0}, BurstCase{{0, 3}, 3},
                                           BurstCase{{2, 0, 2}, 2}),
                         [](const auto& info) {
                             std::string name = "Rows";
                             for (const int index : info.param.rows)
                                 name += std::to_string(index);
                             return name;
                         });

TEST_F(PerformanceSelectTest, TheSameRowAgainDoesNotRestartTheDelay)
{
    TavuProtocolMessage::Performance written;
    const int64_t row = StoreFilled(written);
    Select(0);
    ASSERT_TRUE(Selector().IsTimerRunning());
    Selector().StopTimer(&engine.GetContext(), true);
    Select(0);
    EXPECT_FALSE(Selector().IsTimerRunning());
    Select(row);
    EXPECT_TRUE(Selector().IsTimerRunning());
    EXPECT_EQ(Selector().GetRequestedRowId(), row);

    // A change notice of "Select" that names the row last asked for leaves the delay alone,
    // whoever sends it: the selector compares with the row it remembers.
    Selector().StopTimer(&engine.GetContext(), true);
    Selector().OnChildValueChanged(&Selector().GetSelect(), kChangeModeDirect);
    EXPECT_FALSE(Selector().IsTimerRunning());
}

TEST_F(PerformanceSelectTest, TheCurrentPerformanceIsPlayedAndHeldOnceWhileCurrent)
{
    QmtManager& qmt = *engine->GetQmtManager();
    Selector().SelectRowId(0);
    Performance* first = Selector().GetPerformance();
    ASSERT_NE(first, nullptr);
    // The manager keeps a use of its own and plays it at its next tick.
    EXPECT_EQ(qmt.GetPendingPerformance(), first);
    EXPECT_EQ(first->GetUseCount(), 2);
    qmt.timerCallback();
    EXPECT_EQ(qmt.GetCurrentPerformance(), first);
    EXPECT_EQ(qmt.GetPendingPerformance(), nullptr);
    EXPECT_EQ(first->GetUseCount(), 2);
    EXPECT_TRUE(engine->GetServer()->IsSynthRunning()) << "announced at the first selection";

    // The current one again changes nothing, its use count included.
    Selector().SelectRowId(0);
    EXPECT_EQ(Selector().GetPerformance(), first);
    EXPECT_EQ(first->GetUseCount(), 2);
    Select(0);
    EXPECT_FALSE(Selector().IsTimerRunning());

    // Another one takes the other slot; the first keeps its slot and its use while it
    // fades, never having played.
    TavuProtocolMessage::Performance written;
    Select(StoreFilled(written));
    EndDelay();
    Performance* second = Selector().GetPerformance();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    qmt.timerCallback();
    EXPECT_EQ(qmt.GetCurrentPerformance(), second);
    EXPECT_EQ(qmt.GetCurrentSlot(), 1);
    EXPECT_EQ(first->GetState(), QmtStateMachine::kFadingOut);
    EXPECT_EQ(first->GetUseCount(), 1);
    EXPECT_TRUE(Pool().HasId(0));

    Selector().SetCurrent(nullptr);
    EXPECT_EQ(ChildNames(Selector()), std::vector<std::string>{"Select"});
    EXPECT_EQ(second->GetUseCount(), 1) << "its slot holds it while it fades";
    EXPECT_EQ(second->GetState(), QmtStateMachine::kFadingOut);
}

TEST_F(PerformanceSelectTest, StoredUnderANewRowTheCurrentPerformanceStaysCurrent)
{
    Selector().SelectRowId(0);
    Performance* current = Selector().GetPerformance();
    int64_t row = 0;
    {
        ContextWriteLock lock(&engine.GetContext());
        row = current->WriteToDatabase(0, nullptr);
    }
    ASSERT_NE(row, 0);
    EXPECT_EQ(Int64OfValue(Selector().GetSelect().GetValue()), row);
    // The selection that follows finds the same performance under its new row.
    EndDelay();
    EXPECT_EQ(Selector().GetPerformance(), current);
    EXPECT_EQ(current->GetUseCount(), 2) << "the selector's and the manager's";
}

TEST_F(PerformanceSelectTest, AnEditedPerformanceReplacedByAnotherIsReloadedFromItsRow)
{
    TavuProtocolMessage::Performance written;
    const int64_t row = StoreFilled(written);
    Selector().SelectRowId(row);
    Performance* edited = Selector().GetPerformance();
    {
        ContextWriteLock lock(&engine.GetContext());
        edited->GetTempo().SetValue(IntValue(9000), kChangeModeDirect);
        edited->GetUndoManager()->SetDirty();
    }
    Selector().SelectRowId(0);
    ASSERT_TRUE(edited->IsInPool());
    for (int i = 0; i < 20000 && (edited->GetLoadState() != kLoadStateLoaded || edited->IsModified()); ++i)
        Thread::Sleep(1);
    EXPECT_FALSE(edited->IsModified());
    TavuProtocolMessage::Performance reloaded;
    edited->WriteToMessage(reloaded);
    EXPECT_TRUE(SameMessage(written, reloaded));
}

// Programs of a performance and the rows they were copied from.
class ProgramReload : public PerformanceSelectTest
{
protected:
    int64_t StoreProgram(const char* name)
    {
        ContextWriteLock lock(&engine.GetContext());
        Program stored("Program", &engine.GetContext(), nullptr);
        stored.GetNameParameter().SetValue(TextValue(name), kChangeModeDirect);
        return stored.WriteToDatabase(0, nullptr);
    }
    // Tracks of the given types; for each instrument track the row its program is copied
    // from (0: none) and the name it has then.
    struct TrackPlan
    {
        TrackType type;
        int64_t row;
        const char* name;
    };
    void Build(Performance& performance, const std::vector<TrackPlan>& plan)
    {
        TrackList& tracks = performance.GetTrackList();
        tracks.DeleteAllChildObjects();
        tracks.CreateChildObjects(-1, int(plan.size()), kChangeModeDirect);
        for (size_t i = 0; i < plan.size(); ++i) {
            tracks.GetTrack(int(i))->GetTypeParameter().SetValue(IntValue(int32_t(plan[i].type)), kChangeModeDirect);
            if (plan[i].type != TrackType::kInstrument)
                continue;
            Program& program = *ProgramOf(performance, int(i));
            if (plan[i].row != 0)
                ASSERT_TRUE(program.CopyFromDatabase(plan[i].row, kChangeModeDirect));
            else
                program.SetCopiedFromUuid(kUnstored);
            program.GetNameParameter().SetValue(TextValue(plan[i].name), kChangeModeDirect);
        }
    }
    static Program* ProgramOf(Performance& performance, int track)
    {
        auto* instrument = dynamic_cast<InstrumentTrack*>(performance.GetTrackList().GetTrack(track)->GetTrack());
        return instrument != nullptr ? instrument->GetProgram().get() : nullptr;
    }

    const Poco::UUID kUnstored{"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"};
};

TEST_F(ProgramReload, EachInstrumentTracksProgramIsReadAgainFromItsRow)
{
    const int64_t bass = StoreProgram("Original Bass");
    const int64_t keys = StoreProgram("Original Keys");
    ASSERT_GT(bass, 0);
    ASSERT_GT(keys, 0);
    ContextWriteLock lock(&engine.GetContext());
    Performance performance("", &engine.GetContext());
    Build(performance, {{TrackType::kInstrument, bass, "Edited Bass"},
                        {TrackType::kAudio, 0, ""},
                        {TrackType::kInstrument, 0, "Never Stored"},
                        {TrackType::kInstrument, keys, "Original Keys"}});
    std::vector<std::string> before;
    std::vector<std::string> after;
    performance.ReloadProgramsFromDatabase(&before, &after);
    EXPECT_EQ(before, (std::vector<std::string>{"Edited Bass", "Never Stored", "Original Keys"}));
    EXPECT_EQ(after, (std::vector<std::string>{"Original Bass",
                                               "(!!! missing in database !!! UUID: "
                                               "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0)",
                                               "Original Keys"}));
    EXPECT_EQ(ProgramOf(performance, 0)->GetNameParameter().GetStoredValue(), "Original Bass");
    EXPECT_EQ(ProgramOf(performance, 2)->GetNameParameter().GetStoredValue(), "Never Stored") << "left as it is";
    // Without lists the programs are read all the same.
    ProgramOf(performance, 0)->GetNameParameter().SetValue(TextValue("Edited Again"), kChangeModeDirect);
    performance.ReloadProgramsFromDatabase(nullptr, nullptr);
    EXPECT_EQ(ProgramOf(performance, 0)->GetNameParameter().GetStoredValue(), "Original Bass");
}

// A program that has a row of its own and one it was copied from is read from its own.
TEST_F(ProgramReload, AProgramsOwnRowWinsOverTheRowItWasCopiedFrom)
{
    const int64_t own = StoreProgram("Own Row");
    const int64_t copied = StoreProgram("Copied Row");
    ASSERT_GT(own, 0);
    ASSERT_GT(copied, 0);
    ContextWriteLock lock(&engine.GetContext());
    Performance performance("", &engine.GetContext());
    Build(performance, {{TrackType::kInstrument, copied, "Edited"}});
    Program& program = *ProgramOf(performance, 0);
    program.SetRowId(own);
    ASSERT_EQ(program.GetCopiedFromRowId(), copied);
    std::vector<std::string> after;
    performance.ReloadProgramsFromDatabase(nullptr, &after);
    EXPECT_EQ(after, std::vector<std::string>{"Own Row"});
    EXPECT_EQ(program.GetNameParameter().GetStoredValue(), "Own Row");
}

// With "Always Load Original Program" on, a selected performance plays its programs as
// their rows hold them, not as the performance stored them.
TEST_F(ProgramReload, TheDebugSettingMakesASelectionReadTheOriginalPrograms)
{
    const int64_t bass = StoreProgram("Original Bass");
    ASSERT_GT(bass, 0);
    const struct
    {
        bool setting;
        const char* expected;
    } cases[] = {{true, "Original Bass"}, {false, "Edited Bass"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        int64_t row = 0;
        {
            ContextWriteLock lock(&engine.GetContext());
            Performance stored("", &engine.GetContext());
            Build(stored, {{TrackType::kInstrument, bass, "Edited Bass"}});
            row = stored.WriteToDatabase(0, nullptr);
            engine->GetSystemPreferences()->GetDebugSettings().GetAlwaysLoadOriginalProgram().SetValue(
                IntValue(c.setting ? 1 : 0), kChangeModeDirect);
        }
        ASSERT_GT(row, 0);
        Select(row);
        EndDelay();
        Performance* current = Selector().GetPerformance();
        ASSERT_NE(current, nullptr);
        ContextWriteLock lock(&engine.GetContext());
        EXPECT_EQ(ProgramOf(*current, 0)->GetNameParameter().GetStoredValue(), c.expected);
    }
}

} // namespace
} // namespace Corvane
