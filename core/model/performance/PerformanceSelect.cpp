#include "PerformanceSelect.h"

#include "ContextWriteLock.h"
#include "DatabaseSelectorParameterDescriptor.h"
#include "EngineContext.h"
#include "Performance.h"
#include "PerformancePool.h"

#include "Database/SoundDatabase.pb.h"

namespace Corvane {

namespace {
// A new or unloaded performance is loaded at once.
constexpr int32_t kAcquireLoadNow = 3;
} // namespace

PerformanceSelect::PerformanceSelect(EngineContext* engineContext, const char* name)
    : ServerObject(name), context(engineContext)
{
    AddParameter(&select, "Select",
                 DatabaseSelectorParameterDescriptor::GetForDataType(
                     TavuProtocolMessage::SoundDatabase::DATA_TYPE_PERFORMANCE),
                 Int64Value(-1), 1);
}

PerformanceSelect::~PerformanceSelect()
{
    SetCurrent(nullptr);
    NotifyDeletedOnce();
}

void PerformanceSelect::OnChildValueChanged(Object* child, int changeMode)
{
    ServerObject::OnChildValueChanged(child, changeMode);
    if (child != &select || applying)
        return;
    const int64_t rowId = Int64OfValue(select.GetValue());
    if (rowId == requestedRowId)
        return;
    requestedRowId = rowId;
    ApplySelection(rowId);
}

void PerformanceSelect::SelectRowId(int64_t rowId)
{
    ContextWriteLock lock(context);
    requestedRowId = rowId;
    applying = true;
    select.SetValue(Int64Value(rowId), kChangeModeDirect);
    applying = false;
    ApplySelection(rowId);
}

void PerformanceSelect::ApplySelection(int64_t rowId)
{
    ContextWriteLock lock(context);
    PerformancePool* pool = context != nullptr ? context->GetPerformancePool() : nullptr;
    Performance* next = nullptr;
    if (pool != nullptr && rowId >= 0) {
        next = dynamic_cast<Performance*>(pool->Acquire(rowId, kAcquireLoadNow, nullptr));
        if (next != nullptr) {
            next->SetRowId(rowId);
            // Without a background loader nothing else loads it.
            if (next->GetLoadState() == kLoadStateUnloaded && context->GetPoolObjectLoader() == nullptr) {
                next->SetLoadState(kLoadStateLoading);
                const std::atomic<bool> cancel{false};
                next->SetLoadState(next->Load(cancel));
            }
        }
    }
    SetCurrent(next);
    // SetCurrent holds its own use.
    if (next != nullptr)
        static_cast<PoolObject*>(next)->Release(false);
}

void PerformanceSelect::SetCurrent(Performance* next)
{
    ContextWriteLock lock(context);
    if (next == performance)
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
        next->AddListener(this);
    } else if (old != nullptr) {
        const int index = IndexOfChild(old);
        if (index >= 0)
            RemoveChildren(index, 1, false);
    }
    if (old != nullptr)
        static_cast<PoolObject*>(old)->Release(false);
}

void PerformanceSelect::ObjectDeleted(Object* object)
{
    if (object == performance)
        performance = nullptr;
}

void PerformanceSelect::ObjectDatabaseIdChanged(Object* object)
{
    if (object != performance || performance == nullptr)
        return;
    requestedRowId = performance->GetRowId();
    applying = true;
    select.SetValue(Int64Value(requestedRowId), kChangeModeDirect);
    applying = false;
}

} // namespace Corvane
