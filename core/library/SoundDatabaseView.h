#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <Poco/Data/AbstractExtraction.h>
#include <Poco/Data/AbstractPreparation.h>

#include "Object.h"
#include "SoundDatabase.h"
#include "SoundDatabaseViewBase.h"
#include "SoundLibraryBase.h"

namespace Corvane {

// The server's view over the sound database: SQLite filters and sorts, the view keeps the
// resulting row ids until the database or its conditions change and reads records a window
// at a time. A view made for a sound list lists the row ids of the list's items instead.
class SoundDatabaseView : public SoundDatabaseViewBase, public SoundLibraryBase::Listener, public Object::Listener
{
public:
    using HandlerList = std::vector<const SoundDatabase::ColumnTypeHandler*>;

    // Appends one record per result row, filled through the view's column handlers.
    class RepeatedRecordExtraction : public Poco::Data::AbstractExtraction
    {
    public:
        RepeatedRecordExtraction(RecordList* records, const HandlerList* handlers);

        std::size_t numOfColumnsHandled() const override;
        std::size_t numOfRowsHandled() const override { return static_cast<std::size_t>(records->size()); }
        std::size_t numOfRowsAllowed() const override { return getLimit(); }
        std::size_t extract(std::size_t pos) override;
        void reset() override {}
        bool canExtract() const override { return true; }
        Poco::Data::AbstractPreparation::Ptr createPreparation(PreparatorPtr& preparator, std::size_t pos) override;

    private:
        RecordList* records;
        const HandlerList* handlers;
    };

    class RecordPreparation : public Poco::Data::AbstractPreparation
    {
    public:
        RecordPreparation(PreparatorPtr preparator, std::size_t firstPosition, const HandlerList* handlers);
        void prepare() override;

    private:
        std::size_t firstPosition;
        const HandlerList* handlers;
    };

    // The plain view: every row in the table's row order, all columns.
    explicit SoundDatabaseView(SoundDatabase* database);
    // With conditions; soundListObject may be null. A sound list's child "Items" supplies
    // the rows instead of the table while it exists.
    SoundDatabaseView(SoundDatabase* database, Object* soundListObject, const ColumnList& readColumns,
                      const SortCondition& sortCondition, const SearchCondition& searchCondition);
    ~SoundDatabaseView() override;

    // SoundDatabaseViewBase.
    Object* GetSoundListObject() const override;
    int32_t CountResults() override;
    void ReadRecords(RecordList& records, int32_t limit, int32_t offset) override;
    int32_t GetIndexOfRowID(int64_t rowId) override;
    // One pass over the view's rows, however many ids the set spans.
    void GetIndexesOfRowIDs(const SparseSet<int64_t>& rowIds, SparseSet<int32_t>& indexes) override;
    void GetRowIDVectorOfIndex(const SparseSet<int32_t>& indexes, std::vector<int64_t>& rowIds) override;
    void GetRowIDOfIndex(const SparseSet<int32_t>& indexes, SparseSet<int64_t>& rowIds) override;
    int64_t GetRowIDAtIndex(int32_t index) override;
    SoundLibraryBase* GetSoundLibrary() override;
    void ReadColumnsChanged() override;
    void SortConditionChanged() override;
    void SearchConditionChanged() override;

    // SoundLibraryBase::Listener.
    void SoundsAdded(SoundLibraryBase*, const SparseSet<int64_t>&) override;
    void SoundsRemoved(SoundLibraryBase*, const SparseSet<int64_t>&) override;
    void SoundsChanged(SoundLibraryBase*, const SparseSet<int64_t>&) override;
    void SoundLibraryDeleted(SoundLibraryBase*) override;

    // Object::Listener, for the items of a sound list.
    void ObjectDeleted(Object* object) override;
    void ObjectValueChanged(Object* object, int changeMode) override;
    void ChildChanged(Object* parent, int index, Object* replacedChild) override;
    void ChildrenAdded(Object* parent, int start, int count) override;
    void ChildrenRemoved(Object* parent, int start, int count) override;
    void ChildrenRearranged(Object* parent, const std::vector<int>& order) override;

    void MarkDirty();
    void RefreshIfDirty();
    std::string ExplainRowIdQuery();

    // The texts that the conditions give, for diagnosis and tests.
    std::string GetRowIdQuery();
    std::string GetRecordQuery();
    std::string GetOrderText();

    // The where text, order text and record query of the given settings (no state).
    static void BuildQueryTexts(const SoundDatabase& database, const SearchCondition& search, const SortCondition& sort,
                                const ColumnList& readColumns, std::string& rowIdQuery, std::string& recordQuery,
                                std::string& orderText);

private:
    // The callers hold the mutex.
    void UpdateColumnHandlers();
    void BuildQueries();
    void ReadRowIds();
    static int64_t RowIdOf(const Object* item);
    void ListenToItems();

    Object* items = nullptr;
    std::string rowIdQuery;
    std::string recordQuery;
    std::string orderText;
    HandlerList columnHandlers;
    std::vector<int64_t> rowIds;
    bool dirty = true;
    SoundDatabase* database;
    Object* soundListObject = nullptr;
    SoundLibraryBase* library = nullptr;
    mutable std::mutex mutex;
};

} // namespace Corvane
