/*
 * Turns the row id in "Select" into the performance that plays. A changed value starts a delay,
 * the timer callback posts ApplySelection to the engine's task queue, and that acquires the row
 * from the pool and passes it to SetCurrent; SelectRowId goes the same way without delay or queue.
 * An acquired performance arrives with one use, which SetCurrent gives back once the selector has
 * taken its own. SetCurrent swaps the performances under the context write lock.
 */
#include "PerformanceSelect.h"

#include "ContextWriteLock.h"
#include "DatabaseSelectorParameterDescriptor.h"
#include "DebugSettings.h"
#include "Engine.h"
#include "EngineContext.h"
#include "Performance.h"
#include "PerformancePool.h"
#include "QmtManager.h"
#include "SoundLibrary.h"
#include "SystemPreferences.h"
#include "WMQServer.h"

#include "Database/SoundDatabase.pb.h"

namespace Corvane {

PerformanceSelect::PerformanceSelect(EngineContext* engineContext, const char* name)
    : ServerObject(name), context(engineContext)
{
    // -1 stands for no row: AcquireRow returns null for negative ids, and requestedRowId starts at
    // the same value.
    AddParameter(
        &select, "Select",
        DatabaseSelectorParameterDescriptor::GetForDataType(TavuProtocolMessage::SoundDatabase::DATA_TYPE_PERFORMANCE),
        Int64Value(-1), 1);
    if (SoundLibrary* library = SoundLibrary::GetInstance())
        library->AddDatabaseListener(this);
}

PerformanceSelect::~PerformanceSelect()
{
    // The timer goes first because its callback posts selections; the empty task below then waits
    // behind those already queued.
    StopTimer(context, true);
    // A selection still queued would run on a selector that is gone.
    if (postedSelections.load() > 0)
        if (Engine* engine = context != nullptr ? context->GetEngine() : nullptr)
            engine->GetTaskQueue().PostAndWait([] {});
    if (SoundLibrary* library = SoundLibrary::GetExisting())
        library->RemoveDatabaseListener(this);
    SetCurrent(nullptr);
    NotifyDeletedOnce();
}

void PerformanceSelect::OnChildValueChanged(Object* child, int changeMode)
{
    ServerObject::OnChildValueChanged(child, changeMode);
    if (child != &select)
        return;
    const int64_t rowId = Int64OfValue(select.GetValue());
    // Only a new id restarts the delay: row 5, then row 6 after 20 ms, gives one ApplySelection 50
    // ms after the 6, and it reads 6.
    if (rowId == requestedRowId)
        return;
    requestedRowId = rowId;
    StartTimer(context, kSelectionDelayMs);
}

void PerformanceSelect::timerCallback()
{
    StopTimer(context, true);
    Engine* engine = context != nullptr ? context->GetEngine() : nullptr;
    if (engine == nullptr) {
        ApplySelection();
        return;
    }
    // Counted before the post, so the destructor cannot read zero while a selection is queued. The
    // count falls only after ApplySelection has returned, or at once if the queue refuses the
    // task.
    postedSelections.fetch_add(1);
    const bool posted = engine->GetTaskQueue().Post(
        [this] {
            ApplySelection();
            postedSelections.fetch_sub(1);
        },
        true);
    if (!posted)
        postedSelections.fetch_sub(1);
}

// The row's performance with a use taken for the caller, or null.
Performance* PerformanceSelect::AcquireRow(int64_t rowId)
{
    ContextWriteLock lock(context);
    PerformancePool* pool = context != nullptr ? context->GetPerformancePool() : nullptr;
    if (pool == nullptr || rowId < 0)
        return nullptr;
    PoolObject* pooled = pool->Acquire(rowId, kLoadModeNow, nullptr);
    // An object of another type cannot be played, but its use was taken all the same and has to be
    // given back.
    auto* next = dynamic_cast<Performance*>(pooled);
    if (next != nullptr)
        next->SetRowId(rowId);
    else if (pooled != nullptr)
        pooled->Release(false);
    return next;
}

// The row as given, even one that "Select" cannot show (it clips to the rows stored).
void PerformanceSelect::SelectRowId(int64_t rowId)
{
    ContextWriteLock lock(context);
    requestedRowId = rowId;
    select.SetValue(Int64Value(rowId), kChangeModeDirect);
    // Stopped after SetValue: a value clipped to another row differs from requestedRowId and would
    // start the delay, whose ApplySelection would then replace this performance.
    StopTimer(context, false);
    SetCurrent(AcquireRow(rowId));
    AnnounceOnce();
}

void PerformanceSelect::ApplySelection()
{
    Performance* next = nullptr;
    {
        ContextWriteLock lock(context);
        next = AcquireRow(Int64OfValue(select.GetValue()));
    }
    // Every program as stored, whatever the performance holds of it.
    if (next != nullptr && AlwaysLoadsOriginalPrograms()) {
        // Done before SetCurrent, so the QMT manager gets the performance with its programs
        // already reloaded. Between the locked sections the use from AcquireRow keeps it alive.
        ContextWriteLock lock(context);
        next->ReloadProgramsFromDatabase(nullptr, nullptr);
    }
    SetCurrent(next);
    AnnounceOnce();
}

bool PerformanceSelect::AlwaysLoadsOriginalPrograms() const
{
    SystemPreferences* preferences = context != nullptr ? context->GetSystemPreferences() : nullptr;
    return preferences != nullptr
           && preferences->GetDebugSettings().GetAlwaysLoadOriginalProgram().GetStoredValue() != 0;
}

void PerformanceSelect::AnnounceOnce()
{
    if (announced)
        return;
    announced = true;
    if (WMQServer* server = context != nullptr ? context->GetServer() : nullptr)
        server->SetSynthRunning();
}

void PerformanceSelect::HandToQmtManager(Performance* next)
{
    QmtManager* qmt = context != nullptr ? context->GetQmtManager() : nullptr;
    if (qmt == nullptr)
        return;
    // The manager takes its own use and plays it once it is loaded and its slot is free.
    qmt->SelectPerformance(next);
}

// next carries the use its acquisition took; the selector keeps one of its own.
void PerformanceSelect::SetCurrent(Performance* next)
{
    ContextWriteLock lock(context);
    // Selecting the current performance again only returns the extra use; the selector's own
    // stays.
    if (next != nullptr && next == performance) {
        static_cast<PoolObject*>(next)->Release(false);
        return;
    }
    if (next == nullptr && performance == nullptr)
        return;
    Performance* old = performance;
    if (old != nullptr)
        old->RemoveListener(this);
    performance = next;
    if (next != nullptr) {
        next->AddUse();
        next->SetName("Object");
        const int index = old != nullptr ? IndexOfChild(old) : -1;
        if (index >= 0)
            ReplaceChild(index, next, false);
        else
            AddChild(next);
        next->GetLoadingProgress().SetDone(100);
        // Played from the slot before the old one can go.
        HandToQmtManager(next);
        static_cast<PoolObject*>(next)->Release(false);
        next->AddListener(this);
    } else {
        // old is not null here, because the case of both being null returned above.
        const int index = IndexOfChild(old);
        if (index >= 0)
            RemoveChildren(index, 1, false);
        HandToQmtManager(nullptr);
    }
    // Last, because IndexOfChild and ReplaceChild still work with old, and this may end its final
    // use.
    if (old != nullptr)
        static_cast<PoolObject*>(old)->Release(false);
}

void PerformanceSelect::ObjectDeleted(Object* object)
{
    // No use is released here, as the object is already being deleted.
    if (object == performance)
        performance = nullptr;
}

void PerformanceSelect::ObjectDatabaseIdChanged(Object* object)
{
    if (object != performance || performance == nullptr)
        return;
    select.SetValue(Int64Value(performance->GetRowId()), kChangeModeDirect);
}

} // namespace Corvane
