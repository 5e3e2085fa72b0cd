#pragma once

#include <atomic>
#include <cstdint>

#include "Parameter.h"
#include "ServerObject.h"
#include "SharedThreadTimer.h"
#include "SoundLibraryBase.h"

namespace Corvane {

class EngineContext;
class Performance;

// "Current Performance" of the object server: its "Select" names the database row of the
// performance to play. A change of "Select" waits 50 ms for the next one, then the pool
// provides that performance, loaded, which hangs here as "Object" so that clients can
// edit it, and which the QMT manager plays.
class PerformanceSelect : public ServerObject,
                          public SharedThreadTimer,
                          public Object::Listener,
                          public SoundLibraryBase::Listener
{
public:
    static constexpr int kSelectionDelayMs = 50;

    PerformanceSelect(EngineContext* engineContext, const char* name);
    ~PerformanceSelect() override;

    EngineContext* GetContext() const override { return context; }
    Performance* GetPerformance() const { return performance; }
    DatabaseIdParameter& GetSelect() { return select; }
    int64_t GetRequestedRowId() const { return requestedRowId; }

    void OnChildValueChanged(Object* child, int changeMode) override;
    // At once, without the delay: the performance of the row becomes current.
    void SelectRowId(int64_t rowId);
    // Under the context write lock; null removes the current one.
    void SetCurrent(Performance* next);
    // On the engine's task thread: the row that "Select" names becomes current.
    void ApplySelection();

    // SharedThreadTimer: the delay after the last change of "Select" ended.
    void timerCallback() override;

    // Object::Listener: the current performance went, or moved to another row.
    void ObjectDeleted(Object* object) override;
    void ObjectDatabaseIdChanged(Object* object) override;

private:
    Performance* AcquireRow(int64_t rowId);
    // The synth is announced as running once, at the first selection.
    void AnnounceOnce();
    // The debug setting "Always Load Original Program".
    bool AlwaysLoadsOriginalPrograms() const;
    // The QMT manager plays the performance (or none) from its current slot.
    void HandToQmtManager(Performance* next);

    EngineContext* context;
    DatabaseIdParameter select;
    Performance* performance = nullptr;
    int64_t requestedRowId = -1;
    bool announced = false;
    // Selections posted to the task queue that have not run yet.
    std::atomic<int> postedSelections{0};
};

} // namespace Corvane
