/*
 * Serves a view's rows through a small page cache and tells listeners when the view changes.
 * GetRecord turns an index into a page, LoadPage fills a slot through the view's ReadRecords, and
 * a change of columns, sort, search or library content drops the count and the pages. Locks are
 * taken in the order cachePointerMutex, then cacheLock. GetRecord runs the view's CountResults and
 * ReadRecords under cacheLock, so these must not call back into the cache's locking methods.
 */
#include "SoundDatabaseViewBase.h"

#include <algorithm>
#include <limits>

namespace Corvane {

// ---- The row cache

SoundDatabaseViewBase::Cache::Cache(SoundLibraryBase* owner, SoundDatabaseViewBase* ofView, int32_t size,
                                    int32_t slotCount)
    : library(owner), view(ofView)
{
    Reset(size, slotCount);
    if (library != nullptr)
        library->AddDatabaseListener(this);
}

SoundDatabaseViewBase::Cache::~Cache()
{
    if (library != nullptr)
        library->RemoveDatabaseListener(this);
}

int32_t SoundDatabaseViewBase::Cache::GetSlotCount() const
{
    std::lock_guard<std::mutex> lock(cacheLock);
    return static_cast<int32_t>(pages.size());
}

void SoundDatabaseViewBase::Cache::Reset(int32_t newPageSize, int32_t slotCount)
{
    std::lock_guard<std::mutex> lock(cacheLock);
    ResetLocked(newPageSize, slotCount);
}

void SoundDatabaseViewBase::Cache::Clear()
{
    std::lock_guard<std::mutex> lock(cacheLock);
    ResetLocked(pageSize, static_cast<int32_t>(pages.size()));
}

void SoundDatabaseViewBase::Cache::ResetLocked(int32_t newPageSize, int32_t slotCount)
{
    // -1 means not counted yet, as opposed to 0 for an empty result; the next query asks the view
    // again.
    count = -1;
    pageSize = newPageSize;
    const size_t slots = slotCount > 0 ? static_cast<size_t>(slotCount) : 0;
    pages.resize(slots);
    slotOfPage.clear();
    pageInSlot.assign(slots, -1);
    nextSlot = 0;
    currentPage = -1;
}

int32_t SoundDatabaseViewBase::Cache::GetCount()
{
    if (count == -1)
        count = view->CountResults();
    return count;
}

const SoundDatabaseViewBase::Record* SoundDatabaseViewBase::Cache::GetRecord(int32_t index)
{
    std::lock_guard<std::mutex> lock(cacheLock);
    if (count == -1)
        count = view->CountResults();
    const int32_t rows = count;
    if (index < 0 || index >= rows || pageSize <= 0)
        return nullptr;
    // With a page size of 50 and 130 rows, index 120 is position 20 of page 2. The last page is
    // 129 / 50 = 2, so page 1 is read ahead but no page 3.
    const int32_t page = index / pageSize;
    const int32_t position = index % pageSize;
    const int32_t lastPage = (rows - 1) / pageSize;
    currentPage = page;
    const int32_t slot = LoadPage(page);
    // The neighbours are read ahead for scrolling either way.
    if (page > 0)
        LoadPage(page - 1);
    if (page < lastPage)
        LoadPage(page + 1);
    // With fewer than three slots a neighbour may have taken the page's own slot.
    if (slot == kNoSlot || pageInSlot[static_cast<size_t>(slot)] != page)
        return nullptr;
    const RecordList& records = pages[static_cast<size_t>(slot)];
    return position < records.size() ? &records.Get(position) : nullptr;
}

int32_t SoundDatabaseViewBase::Cache::LoadPage(int32_t page)
{
    if (count == -1)
        count = view->CountResults();
    // Multiplied in 64 bits because a large page number could overflow; once the product is known
    // to be below count, the int offset given to ReadRecords fits.
    if (pages.empty() || int64_t(page) * pageSize >= count)
        return kNoSlot;
    const auto known = slotOfPage.find(page);
    if (known != slotOfPage.end())
        return known->second;

    const int32_t slots = static_cast<int32_t>(pages.size());
    // Slots are refilled in turn. In a long list with three slots, asking for page 2 first puts
    // pages 2, 1 and 3 into slots 0, 1 and 2; asking for page 3 next reads page 4 into slot 0,
    // dropping page 2. With a single slot the step aside below wraps back to it.
    int32_t slot = nextSlot;
    // Never the slot of the page being answered.
    if (pageInSlot[static_cast<size_t>(slot)] == currentPage && currentPage != -1)
        slot = (slot + 1) % slots;
    const int32_t previous = pageInSlot[static_cast<size_t>(slot)];
    if (previous != -1)
        slotOfPage.erase(previous);
    slotOfPage[page] = slot;
    pageInSlot[static_cast<size_t>(slot)] = page;
    view->ReadRecords(pages[static_cast<size_t>(slot)], pageSize, page * pageSize);
    nextSlot = (slot + 1) % slots;
    return slot;
}

void SoundDatabaseViewBase::Cache::SoundLibraryDeleted(SoundLibraryBase*)
{
    // Declared outside the block so that it outlives both guards: cacheLock belongs to the cache,
    // and destroying a mutex still held is undefined behaviour.
    std::unique_ptr<Cache> self;
    {
        // In the view's order: a reset or an emptying waiting for the cache, and a
        // GetRecord under way, end first.
        std::lock_guard<std::mutex> pointerLock(view->cachePointerMutex);
        std::lock_guard<std::mutex> lock(cacheLock);
        if (view->cache.get() == this)
            self = std::move(view->cache);
    }
    // Deleted here, with the lock released; the library is still whole while it tells its
    // listeners of its end, so the destructor may leave its list.
}

// ---- The view

SoundDatabaseViewBase::~SoundDatabaseViewBase() = default;

SoundDatabaseViewBase::Cache* SoundDatabaseViewBase::EnableCache(int32_t pageSize, int32_t slotCount)
{
    // Held until the cache listens to it, so that a library ending meanwhile tells the
    // cache; released after the lock, since its end takes the lock to detach the cache.
    const std::shared_ptr<SoundLibraryBase> library = HoldSoundLibrary();
    const std::lock_guard<std::mutex> lock(cachePointerMutex);
    if (cache != nullptr) {
        cache->Reset(pageSize, slotCount);
        return cache.get();
    }
    if (library == nullptr)
        return nullptr;
    cache = std::make_unique<Cache>(library.get(), this, pageSize, slotCount);
    return cache.get();
}

SoundDatabaseViewBase::Cache* SoundDatabaseViewBase::GetCache() const
{
    const std::lock_guard<std::mutex> lock(cachePointerMutex);
    return cache.get();
}

// Lets a derived view end the cache in its own destructor, while the CountResults and ReadRecords
// overrides the cache calls still exist.
void SoundDatabaseViewBase::DeleteCache()
{
    const std::lock_guard<std::mutex> lock(cachePointerMutex);
    cache.reset();
}

void SoundDatabaseViewBase::ClearCache()
{
    const std::lock_guard<std::mutex> lock(cachePointerMutex);
    if (cache != nullptr)
        cache->Clear();
}

void SoundDatabaseViewBase::GetIndexesOfRowIDs(const SparseSet<int64_t>& rowIds, SparseSet<int32_t>& indexes)
{
    rowIds.ForEachValue([&](int64_t rowId) {
        // A negative index adds nothing. Ranges are half-open, so index 7 goes in as 7 to 8.
        const int32_t index = GetIndexOfRowID(rowId);
        if (index >= 0)
            indexes.Insert(index, index + 1);
    });
}

int64_t SoundDatabaseViewBase::GetRowIDAtIndex(int32_t index)
{
    SparseSet<int32_t> indexes;
    // The largest int is left out because index + 1 would overflow; the set of positions then
    // stays empty.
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
    // Emptied after the new columns are stored and before the hook runs, so the hook finds no page
    // cached before the change. Sort and search keep the same order.
    ClearCache();
    ReadColumnsChanged();
}

void SoundDatabaseViewBase::SetSortCondition(const SortCondition& condition)
{
    sortCondition = condition;
    ClearCache();
    SortConditionChanged();
}

void SoundDatabaseViewBase::SetSearchCondition(const SearchCondition& condition)
{
    searchCondition = condition;
    ClearCache();
    SearchConditionChanged();
}

void SoundDatabaseViewBase::NotifyViewUpdated()
{
    ClearCache();
    std::unique_lock<std::mutex> lock(listMutex);
    ++broadcastDepth;
    // Walked by index with the size read anew each time, since a callback may add listeners and
    // reallocate the vector; one added that way is still called in this broadcast.
    for (size_t i = 0; i < listeners.size(); ++i) {
        Listener* listener = listeners[i];
        if (listener == nullptr)
            continue;
        lock.unlock();
        listener->ViewUpdated(this);
        lock.lock();
    }
    // Only the last broadcast to finish compacts, since erasing would shift entries under another
    // loop.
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
    // With listeners A, B and C, B removing A during its call leaves a null at 0 and C stays at 2.
    // Erasing would move C to 1 and the loop would step past it.
    if (broadcastDepth > 0) {
        *it = nullptr;
        compactionPending = true;
    } else {
        listeners.erase(it);
    }
}

} // namespace Corvane
