// The preferences file names the current performance, and it is written on the shared timer
// thread in the same pass that hands a new selection to the engine's task thread, which
// replaces the current performance meanwhile. Under ThreadSanitizer a write that read the
// selector without the context lock is a data race.
#include <gtest/gtest.h>

#include <string>

#include "ContextWriteLock.h"
#include "Engine.h"
#include "Performance.h"
#include "PerformanceSelect.h"
#include "PlayingInstrumentFixture.h"
#include "SharedThreadTimer.h"
#include "SystemPreferences.h"
#include "ValueKinds.h"

namespace Corvane::Testing {
namespace settings_write_during_selection_test {
namespace {

class SettingsWriteDuringSelection : public PlayingInstrumentFixture
{
protected:
    SettingsWriteDuringSelection() : PlayingInstrumentFixture("tessary-settings-write-selection") {}

    int64_t StoreEmptyPerformance(const std::string& name)
    {
        ContextWriteLock lock(&Context());
        Performance stored("", &Context());
        stored.GetNameParameter().SetValue(TextValue(name), kChangeModeDirect);
        return stored.WriteToDatabase(0, nullptr);
    }
};

TEST_F(SettingsWriteDuringSelection, EachWriteMeetsASelectionAndBothComplete)
{
    Engine& engine = *Context().GetEngine();
    PerformanceSelect& selector = *Selector();
    SharedTimerThreadManager& timers = *Context().GetSharedTimerThreadManager();
    const std::string names[] = {"First", "Second"};
    const int64_t rows[] = {StoreEmptyPerformance(names[0]), StoreEmptyPerformance(names[1])};
    ASSERT_NE(rows[0], 0);
    ASSERT_NE(rows[1], 0);

    constexpr int kRounds = 32;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const int writesBefore = engine.GetSettingsWriteCount();
        const int which = round % 2;
        {
            ContextWriteLock lock(&Context());
            selector.GetSelect().SetValue(Int64Value(rows[which]), kChangeModeDirect);
            Context().GetSystemPreferences()->GetMasterTune().SetValue(IntValue(3 + which), kChangeModeDirect);
        }
        // Both delays end at once: the selection's timer fires first and posts the change,
        // then the settings write runs while the task thread applies it.
        timers.Advance(Engine::kSettingsWriteDelayMs);
        ASSERT_TRUE(PlayedEventually([&] { return engine.GetSettingsWriteCount() > writesBefore; }));
        ASSERT_TRUE(PlayedEventually([&] {
            ContextWriteLock lock(&Context());
            Performance* current = selector.GetPerformance();
            return current != nullptr && current->GetNameParameter().GetStoredValue() == names[which];
        }));
    }
    EXPECT_EQ(engine.GetSettingsWriteFailureCount(), 0);
}

} // namespace
} // namespace settings_write_during_selection_test
} // namespace Corvane::Testing
