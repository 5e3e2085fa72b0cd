#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <google/protobuf/repeated_field.h>

#include "SoundLibraryBase.h"
#include "SparseSet.h"

#include "Database/SoundDatabaseRecord.pb.h"
#include "Database/SoundDatabaseSearchCondition.pb.h"
#include "Database/SoundDatabaseSortCondition.pb.h"

namespace Corvane {

class Object;

// A filtered, sorted list of sound-database rows addressed by position 0 .. count - 1.
// The instrument's view implements it over its table, the client's over the protocol.
class SoundDatabaseViewBase
{
public:
    using Record = TavuProtocolMessage::SoundDatabase::Record;
    using RecordList = google::protobuf::RepeatedPtrField<Record>;
    using ColumnList = SoundLibraryBase::ColumnList;
    using SortCondition = SoundLibraryBase::SortCondition;
    using SearchCondition = SoundLibraryBase::SearchCondition;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void ViewUpdated(SoundDatabaseViewBase*) {}
    };

    // Reads the view's records a page at a time and keeps a few pages, so that a list
    // scrolled through asks for each page once. Any change of the library's sounds, or of
    // the view, empties it.
    class Cache : public SoundLibraryBase::Listener
    {
    public:
        // Callers give a page size above 0 and at least three slots (the page asked for
        // and its two neighbours).
        Cache(SoundLibraryBase* library, SoundDatabaseViewBase* view, int32_t pageSize, int32_t slotCount);
        ~Cache() override;
        Cache(const Cache&) = delete;
        Cache& operator=(const Cache&) = delete;

        // Owned by the cache; valid until the next GetRecord or Reset. Null outside
        // 0 .. count - 1.
        const Record* GetRecord(int32_t index);
        int32_t GetCount();
        void Reset(int32_t pageSize, int32_t slotCount);
        // The same sizes, nothing kept.
        void Clear();
        int32_t GetPageSize() const { return pageSize; }
        int32_t GetSlotCount() const;

        // SoundLibraryBase::Listener
        void SoundsAdded(SoundLibraryBase*, const RowIdSet&) override { Clear(); }
        void SoundsRemoved(SoundLibraryBase*, const RowIdSet&) override { Clear(); }
        void SoundsChanged(SoundLibraryBase*, const RowIdSet&) override { Clear(); }
        // Leaves the view and deletes itself.
        void SoundLibraryDeleted(SoundLibraryBase*) override;

    private:
        static constexpr int32_t kNoSlot = -1;

        void ResetLocked(int32_t newPageSize, int32_t slotCount);
        int32_t LoadPage(int32_t page);

        SoundLibraryBase* const library;
        SoundDatabaseViewBase* const view;
        int32_t pageSize = 0;
        std::atomic<int32_t> count{-1};
        std::vector<RecordList> pages;
        // Page number to slot, and each slot's page (-1 for none).
        std::map<int32_t, int32_t> slotOfPage;
        std::vector<int32_t> pageInSlot;
        int32_t nextSlot = 0;
        int32_t currentPage = -1;
        mutable std::mutex cacheLock;
    };

    SoundDatabaseViewBase() = default;
    virtual ~SoundDatabaseViewBase();
    SoundDatabaseViewBase(const SoundDatabaseViewBase&) = delete;
    SoundDatabaseViewBase& operator=(const SoundDatabaseViewBase&) = delete;

    virtual Object* GetSoundListObject() const = 0;
    virtual int32_t CountResults() = 0;
    virtual void ReadRecords(RecordList& records, int32_t limit, int32_t offset) = 0;
    // Adds to indexes; does not empty it first.
    virtual void GetIndexesOfRowIDs(const SparseSet<int64_t>& rowIds, SparseSet<int32_t>& indexes);
    virtual int32_t GetIndexOfRowID(int64_t rowId) = 0;
    virtual void GetRowIDVectorOfIndex(const SparseSet<int32_t>& indexes, std::vector<int64_t>& rowIds) = 0;
    virtual void GetRowIDOfIndex(const SparseSet<int32_t>& indexes, SparseSet<int64_t>& rowIds) = 0;
    // 0 unless exactly one row id answers.
    virtual int64_t GetRowIDAtIndex(int32_t index);
    virtual void GetAllRowIDs(SparseSet<int64_t>& rowIds);
    virtual SoundLibraryBase* GetSoundLibrary() = 0;
    // The library, kept alive while the holder needs it; views whose library lives as long
    // as they do answer it without ownership.
    virtual std::shared_ptr<SoundLibraryBase> HoldSoundLibrary()
    {
        return std::shared_ptr<SoundLibraryBase>(std::shared_ptr<SoundLibraryBase>(), GetSoundLibrary());
    }
    virtual void ReadColumnsChanged() {}
    virtual void SortConditionChanged() {}
    virtual void SearchConditionChanged() {}

    void SetReadColumns(const ColumnList& columns);
    void SetSortCondition(const SortCondition& condition);
    void SetSearchCondition(const SearchCondition& condition);
    const ColumnList& GetReadColumns() const { return readColumns; }
    const SortCondition& GetSortCondition() const { return sortCondition; }
    const SearchCondition& GetSearchCondition() const { return searchCondition; }

    // The view's cache, made for GetSoundLibrary () or reset to the new sizes; null while
    // the view has no library to follow.
    Cache* EnableCache(int32_t pageSize, int32_t slotCount);
    Cache* GetCache() const;

    // Empties the cache, then calls ViewUpdated on every listener, never with the list
    // mutex held.
    void NotifyViewUpdated();
    void AddListener(Listener* listener);
    void RemoveListener(Listener* listener);

protected:
    void DeleteCache();

    ColumnList readColumns;
    SortCondition sortCondition;
    SearchCondition searchCondition;

private:
    void ClearCache();

    std::vector<Listener*> listeners;
    int32_t broadcastDepth = 0;
    bool compactionPending = false;
    std::mutex listMutex;
    // Guards the pointer, which the notification thread reads to empty the cache.
    mutable std::mutex cachePointerMutex;
    std::unique_ptr<Cache> cache;
};

} // namespace Corvane
