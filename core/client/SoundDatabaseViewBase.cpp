#include "SoundDatabaseViewBase.h"

#include <algorithm>
#include <limits>

namespace Corvane {

void SoundDatabaseViewBase::GetIndexesOfRowIDs(const SparseSet<int64_t>& rowIds, SparseSet<int32_t>& indexes)
{
    rowIds.ForEachValue([&](int64_t rowId) {
        const int32_t index = GetIndexOfRowID(rowId);
        if (index >= 0)
            indexes.Insert(index, index + 1);
    });
}

int64_t SoundDatabaseViewBase::GetRowIDAtIndex(int32_t index)
{
    SparseSet<int32_t> indexes;
    if (index != std::numeric_limits<int32_t>::max())
        indexes.Insert(index, index + 1);
    SparseSet<int64_t> rowIds;
    GetRowIDOfIndex(indexes, rowIds);
    if (rowIds.Count() != 1)
        return 0;
    return rowIds.GetRangeBegin(0);
}

void SoundDatabaseViewBase::GetAllRowIDs(SparseSet<int64_t>& rowIds)
{
    const int32_t count = CountResults();
    SparseSet<int32_t> indexes;
    if (count > 0)
        indexes.Insert(0, count);
    GetRowIDOfIndex(indexes, rowIds);
}

void SoundDatabaseViewBase::SetReadColumns(const ColumnList& columns)
{
    readColumns = columns;
    ReadColumnsChanged();
}

void SoundDatabaseViewBase::SetSortCondition(const SortCondition& condition)
{
    sortCondition = condition;
    SortConditionChanged();
}

void SoundDatabaseViewBase::SetSearchCondition(const SearchCondition& condition)
{
    searchCondition = condition;
    SearchConditionChanged();
}

void SoundDatabaseViewBase::NotifyViewUpdated()
{
    std::unique_lock<std::mutex> lock(listMutex);
    ++broadcastDepth;
    for (size_t i = 0; i < listeners.size(); ++i) {
        Listener* listener = listeners[i];
        if (listener == nullptr)
            continue;
        lock.unlock();
        listener->ViewUpdated(this);
        lock.lock();
    }
    if (--broadcastDepth == 0 && compactionPending) {
        listeners.erase(std::remove(listeners.begin(), listeners.end(), nullptr), listeners.end());
        compactionPending = false;
    }
}

void SoundDatabaseViewBase::AddListener(Listener* listener)
{
    std::lock_guard<std::mutex> lock(listMutex);
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void SoundDatabaseViewBase::RemoveListener(Listener* listener)
{
    std::lock_guard<std::mutex> lock(listMutex);
    const auto it = std::find(listeners.begin(), listeners.end(), listener);
    if (it == listeners.end())
        return;
    if (broadcastDepth > 0) {
        *it = nullptr;
        compactionPending = true;
    } else {
        listeners.erase(it);
    }
}

} // namespace Corvane
