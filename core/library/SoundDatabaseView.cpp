/*
 * Turns read columns, a sort order and a search condition into SQL over the sound table, and
 * answers questions about positions, row ids and records from a cached list of row ids. A view
 * over a sound list takes these ids from the children of its "Items" object instead of from a
 * query. Callbacks from the library and the objects mark the cache dirty or patch it, and the next
 * read refreshes it first. One mutex guards the cache, the query texts and the handlers; it is not
 * recursive, so notifications are sent only after it is released.
 */
#include "SoundDatabaseView.h"

#include <set>

#include <algorithm>

#include <Poco/Data/Extraction.h>

#include "SQLiteText.h"
#include "SoundLibrary.h"

namespace Corvane {

namespace {
constexpr size_t kRecordQueryReserve = 512;
constexpr const char* kItemsName = "Items";

// With as many entries as positions, none out of range and none repeated, each position occurs
// exactly once. {2, 0, 1} passes, {0, 0, 2} fails at its second 0, and an empty order passes.
bool IsPermutation(const std::vector<int>& order)
{
    std::vector<bool> seen(order.size(), false);
    for (const int position : order) {
        if (position < 0 || static_cast<size_t>(position) >= order.size() || seen[static_cast<size_t>(position)])
            return false;
        seen[static_cast<size_t>(position)] = true;
    }
    return true;
}
} // namespace

// Keeps plain pointers to both lists, so they must outlive the statement that uses this
// extraction.
SoundDatabaseView::RepeatedRecordExtraction::RepeatedRecordExtraction(RecordList* output, const HandlerList* list)
    : records(output), handlers(list)
{
}

// Has to equal the number of positions that extract uses up, so null handlers are left out here as
// well.
std::size_t SoundDatabaseView::RepeatedRecordExtraction::numOfColumnsHandled() const
{
    return static_cast<std::size_t>(
        std::count_if(handlers->begin(), handlers->end(), [](const auto* handler) { return handler != nullptr; }));
}

// Each call appends one record and reads one row into it.
std::size_t SoundDatabaseView::RepeatedRecordExtraction::extract(std::size_t pos)
{
    Record* record = records->Add();
    // Makes the info part present even when only the ID or the data type is read, whose handlers
    // do not touch it.
    record->mutable_info();
    std::size_t column = 0;
    for (const SoundDatabase::ColumnTypeHandler* handler : *handlers) {
        // A null handler uses up no position: with {A, null, B} at position 0, A reads 0 and B
        // reads 1. The select list must leave out the same columns.
        if (handler == nullptr)
            continue;
        handler->Extract(pos + column, getExtractor(), *record);
        ++column;
    }
    return column;
}

Poco::Data::AbstractPreparation::Ptr SoundDatabaseView::RepeatedRecordExtraction::createPreparation(
    PreparatorPtr& preparator, std::size_t pos)
{
    return new RecordPreparation(preparator, pos, handlers);
}

SoundDatabaseView::RecordPreparation::RecordPreparation(PreparatorPtr preparator, std::size_t first,
                                                        const HandlerList* list)
    : Poco::Data::AbstractPreparation(preparator), firstPosition(first), handlers(list)
{
}

// Skips null handlers just as extract does, so that each position is prepared for the type later
// read from it.
void SoundDatabaseView::RecordPreparation::prepare()
{
    std::size_t column = 0;
    for (const SoundDatabase::ColumnTypeHandler* handler : *handlers) {
        if (handler == nullptr)
            continue;
        handler->Prepare(firstPosition + column, preparation());
        ++column;
    }
}

// A view of the whole table, without a search condition or a sound list.
SoundDatabaseView::SoundDatabaseView(SoundDatabase* table) : database(table)
{
    // Ordered by row id: without ORDER BY SQLite may answer from an index, and the rows
    // would not line up with positions.
    rowIdQuery = "SELECT rowid FROM " + database->GetName() + " ORDER BY rowid";
    // Deliberately ends before the bracket: ReadRecords adds the ids of the requested window.
    recordQuery = "SELECT * FROM " + database->GetName() + " WHERE rowid IN ";
    UpdateColumnHandlers();
    library = SoundLibrary::GetInstance();
    if (library != nullptr)
        library->AddDatabaseListener(this);
}

SoundDatabaseView::SoundDatabaseView(SoundDatabase* table, Object* soundList, const ColumnList& columns,
                                     const SortCondition& sort, const SearchCondition& search)
    : database(table), soundListObject(soundList)
{
    readColumns = columns;
    sortCondition = sort;
    searchCondition = search;
    if (soundListObject != nullptr) {
        // Without an "Items" child the view falls back to the row id query.
        items = soundListObject->FindChildByName(kItemsName);
        if (items != nullptr)
            ListenToItems();
    }
    library = SoundLibrary::GetInstance();
    if (library != nullptr)
        library->AddDatabaseListener(this);
    // The view is already registered as a listener here, so callbacks may arrive while the
    // handlers and queries are being built.
    std::lock_guard<std::mutex> lock(mutex);
    UpdateColumnHandlers();
    BuildQueries();
}

SoundDatabaseView::~SoundDatabaseView()
{
    // The pointer is compared before it is used, so a library that has been replaced or is gone is
    // not called.
    if (library != nullptr && SoundLibrary::GetExisting() == library)
        library->RemoveDatabaseListener(this);
    if (items != nullptr) {
        items->RemoveListener(this);
        for (int i = 0; i < items->GetNumChildren(); ++i)
            if (Object* child = items->GetChild(i))
                child->RemoveListener(this);
    }
    // Also after "Items" went: the list itself must not call a deleted view.
    if (soundListObject != nullptr)
        soundListObject->RemoveListener(this);
}

// Three kinds of listening: "Items" reports added, removed and moved children, each child reports
// a new value, and the list reports its own deletion.
void SoundDatabaseView::ListenToItems()
{
    items->AddListener(this);
    for (int i = 0; i < items->GetNumChildren(); ++i)
        if (Object* child = items->GetChild(i))
            child->AddListener(this);
    soundListObject->AddListener(this);
}

Object* SoundDatabaseView::GetSoundListObject() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return soundListObject;
}

// An item without a 64-bit integer value gives 0. It still takes up its place, so positions in the
// view match positions in the list.
int64_t SoundDatabaseView::RowIdOf(const Object* item)
{
    const Value value = item->GetValue();
    return value.GetTag() == Value::kInt64 ? value.ToInt64() : 0;
}

// Needs the mutex once the view is registered. Invalid column numbers stay in the list as null
// handlers, which preparation and extraction skip.
void SoundDatabaseView::UpdateColumnHandlers()
{
    columnHandlers.clear();
    bool anyValid = false;
    for (const int column : readColumns) {
        const SoundDatabase::ColumnTypeHandler* handler = SoundDatabase::GetColumnTypeHandler(column);
        columnHandlers.push_back(handler);
        anyValid = anyValid || handler != nullptr;
    }
    // No valid read column reads like no read columns at all: every column.
    if (!anyValid) {
        columnHandlers.clear();
        for (int column = 0; column < SoundDatabase::kNumColumns; ++column)
            columnHandlers.push_back(SoundDatabase::GetColumnTypeHandler(column));
    }
}

// The three texts are rebuilt together because ReadRecords joins the record query and the order
// text into one statement. The caller holds the mutex.
void SoundDatabaseView::BuildQueries()
{
    BuildQueryTexts(*database, searchCondition, sortCondition, readColumns, rowIdQuery, recordQuery, orderText);
}

// The caller holds the mutex, also while the query runs.
void SoundDatabaseView::ReadRowIds()
{
    rowIds.clear();
    if (items != nullptr) {
        // Rebuilt from the items before every query: the view stays dirty.
        for (int i = 0; i < items->GetNumChildren(); ++i) {
            const Object* child = items->GetChild(i);
            rowIds.push_back(child != nullptr ? RowIdOf(child) : 0);
        }
        return;
    }
    // Poco's 64-bit type need not be the same C++ type as int64_t, hence the second list and the
    // copy.
    std::vector<Poco::Int64> extracted;
    database->RequireSession().Execute(rowIdQuery, Poco::Data::Keywords::into(extracted));
    rowIds.assign(extracted.begin(), extracted.end());
    // Reached only after the query succeeded; if it throws, the view stays dirty and the next read
    // tries again.
    dirty = false;
}

void SoundDatabaseView::MarkDirty()
{
    std::lock_guard<std::mutex> lock(mutex);
    dirty = true;
}

// Releases the mutex before returning, so callers lock it again to use the row ids. Calling this
// with the mutex held would lock it twice.
void SoundDatabaseView::RefreshIfDirty()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (dirty)
        ReadRowIds();
}

int32_t SoundDatabaseView::CountResults()
{
    RefreshIfDirty();
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int32_t>(rowIds.size());
}

// Copies all it needs under the mutex and runs the SQL after releasing it, so a slow read does not
// hold up callbacks.
void SoundDatabaseView::ReadRecords(RecordList& records, int32_t limit, int32_t offset)
{
    RefreshIfDirty();
    records.Clear();
    std::vector<int64_t> window;
    std::string sql;
    HandlerList handlers;
    bool fromItems = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const int64_t count = static_cast<int64_t>(rowIds.size());
        // A negative offset selects nothing, as a limit of 0 or less does.
        if (offset >= 0)
            for (int64_t position = offset; position < count && position < static_cast<int64_t>(offset) + limit;
                 ++position)
                window.push_back(rowIds[static_cast<size_t>(position)]);
        fromItems = items != nullptr;
        if (!fromItems && !window.empty()) {
            sql.reserve(kRecordQueryReserve);
            sql = recordQuery;
            sql += '(';
            // Ids 7, 9 and 12 give "(7,9,12)", followed by the order text.
            for (size_t i = 0; i < window.size(); ++i) {
                if (i != 0)
                    sql += ',';
                AppendInt64(sql, window[i]);
            }
            sql += ')';
            sql += orderText;
            // Copied under the same lock as the query text, so the handlers match the selected
            // columns even if the read columns change meanwhile.
            handlers = columnHandlers;
        }
    }
    if (window.empty())
        return;
    if (fromItems) {
        // One lookup per item instead of a single IN query, which would return a sound listed
        // twice only once and would not keep the order of the list. The record is added before the
        // lookup, so the result has one record per position.
        for (const int64_t rowId : window) {
            Record* record = records.Add();
            database->SelectRecordById(TavuProtocolMessage::SoundDatabase::COLUMN_ID, rowId, *record);
        }
        return;
    }
    database->RequireSession().Execute(sql, new RepeatedRecordExtraction(&records, &handlers));
}

// A linear search that gives the first position of the row, or -1 if the view does not list it.
int32_t SoundDatabaseView::GetIndexOfRowID(int64_t rowId)
{
    RefreshIfDirty();
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = std::find(rowIds.begin(), rowIds.end(), rowId);
    return found == rowIds.end() ? -1 : static_cast<int32_t>(found - rowIds.begin());
}

void SoundDatabaseView::GetIndexesOfRowIDs(const SparseSet<int64_t>& wanted, SparseSet<int32_t>& indexes)
{
    RefreshIfDirty();
    std::lock_guard<std::mutex> lock(mutex);
    // A row listed twice (a sound list may) answers with its first position only.
    std::set<int64_t> seen;
    // Goes through the view rather than the wanted ids, so ids that are not listed are simply left
    // out. Each hit is inserted as the half-open range from p to p + 1.
    for (size_t p = 0; p < rowIds.size(); ++p)
        if (wanted.Contains(rowIds[p]) && seen.insert(rowIds[p]).second)
            indexes.Insert(static_cast<int32_t>(p), static_cast<int32_t>(p + 1));
}

// Appends in ascending order of position and does not clear the result first.
void SoundDatabaseView::GetRowIDVectorOfIndex(const SparseSet<int32_t>& indexes, std::vector<int64_t>& result)
{
    RefreshIfDirty();
    std::lock_guard<std::mutex> lock(mutex);
    const int64_t count = static_cast<int64_t>(rowIds.size());
    for (size_t r = 0; r < indexes.GetNumRanges(); ++r)
        for (int64_t p = std::max<int64_t>(indexes.GetRangeBegin(r), 0);
             p < std::min<int64_t>(indexes.GetRangeEnd(r), count); ++p)
            result.push_back(rowIds[static_cast<size_t>(p)]);
}

// Clamps like GetRowIDVectorOfIndex, but collects into a set, which loses the order of the view
// and merges repeated rows.
void SoundDatabaseView::GetRowIDOfIndex(const SparseSet<int32_t>& indexes, SparseSet<int64_t>& result)
{
    RefreshIfDirty();
    std::lock_guard<std::mutex> lock(mutex);
    const int64_t count = static_cast<int64_t>(rowIds.size());
    for (size_t r = 0; r < indexes.GetNumRanges(); ++r)
        for (int64_t p = std::max<int64_t>(indexes.GetRangeBegin(r), 0);
             p < std::min<int64_t>(indexes.GetRangeEnd(r), count); ++p)
            result.Insert(rowIds[static_cast<size_t>(p)]);
}

int64_t SoundDatabaseView::GetRowIDAtIndex(int32_t index)
{
    RefreshIfDirty();
    std::lock_guard<std::mutex> lock(mutex);
    // 0 means that there is no such row; an item without a row id gives the same answer.
    if (index < 0 || static_cast<size_t>(index) >= rowIds.size())
        return 0;
    return rowIds[static_cast<size_t>(index)];
}

SoundLibraryBase* SoundDatabaseView::GetSoundLibrary()
{
    return SoundLibrary::GetInstance();
}

// Rebuilds handlers and queries under one lock so that no read sees one without the other. The
// cached row ids are kept.
void SoundDatabaseView::ReadColumnsChanged()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        UpdateColumnHandlers();
        BuildQueries();
    }
    NotifyViewUpdated();
}

// A new order or search makes the cached row ids stale, so they are read again on the next access
// rather than here.
void SoundDatabaseView::SortConditionChanged()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        BuildQueries();
        dirty = true;
    }
    NotifyViewUpdated();
}

void SoundDatabaseView::SearchConditionChanged()
{
    SortConditionChanged();
}

void SoundDatabaseView::SoundsAdded(SoundLibraryBase*, const SparseSet<int64_t>&)
{
    MarkDirty();
    // A sound added to the library does not change which items a sound list has, so only a view
    // without a list reports an update.
    if (GetSoundListObject() == nullptr)
        NotifyViewUpdated();
}

void SoundDatabaseView::SoundsRemoved(SoundLibraryBase*, const SparseSet<int64_t>&)
{
    MarkDirty();
    NotifyViewUpdated();
}

// A changed value can move a row within the sort order or in or out of the search, so the row ids
// are read again too.
void SoundDatabaseView::SoundsChanged(SoundLibraryBase*, const SparseSet<int64_t>&)
{
    MarkDirty();
    NotifyViewUpdated();
}

void SoundDatabaseView::SoundLibraryDeleted(SoundLibraryBase* deleted)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Forgets the pointer so that the destructor does not call a deleted library.
    if (library == deleted)
        library = nullptr;
}

void SoundDatabaseView::ObjectDeleted(Object* object)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (object == soundListObject)
        soundListObject = nullptr;
    // From here on ReadRowIds takes the ids from the query, and setting dirty makes the next read
    // do so.
    if (object == items) {
        items = nullptr;
        dirty = true;
    }
}

void SoundDatabaseView::ObjectValueChanged(Object* object, int)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        Object* parent = object->GetParent();
        // Changes to other objects, such as the list itself, are ignored without a notification.
        if (items == nullptr || parent != items)
            return;
        const int index = parent->IndexOfChild(object);
        // Patches the one changed entry. The bounds check covers a cache that has not been filled
        // yet or is shorter than the list.
        if (index >= 0 && static_cast<size_t>(index) < rowIds.size())
            rowIds[static_cast<size_t>(index)] = RowIdOf(object);
    }
    NotifyViewUpdated();
}

void SoundDatabaseView::ChildChanged(Object* parent, int index, Object*)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (items == nullptr || parent != items)
            return;
        Object* child = parent->GetChild(index);
        if (child != nullptr) {
            // The new child has to be listened to as well, or later changes of its value would go
            // unnoticed.
            child->AddListener(this);
            if (index >= 0 && static_cast<size_t>(index) < rowIds.size())
                rowIds[static_cast<size_t>(index)] = RowIdOf(child);
        }
    }
    NotifyViewUpdated();
}

void SoundDatabaseView::ChildrenAdded(Object* parent, int start, int count)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (items == nullptr || parent != items)
            return;
        for (int i = 0; i < count; ++i) {
            Object* child = parent->GetChild(start + i);
            if (child == nullptr)
                continue;
            child->AddListener(this);
            const int position = start + i;
            // A position equal to the size appends. Adding two children at 2 to three rows inserts
            // at 2 and then at 3, which moves the old third row to 4.
            if (position >= 0 && static_cast<size_t>(position) <= rowIds.size())
                rowIds.insert(rowIds.begin() + position, RowIdOf(child));
        }
    }
    NotifyViewUpdated();
}

void SoundDatabaseView::ChildrenRemoved(Object* parent, int start, int count)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (items == nullptr || parent != items)
            return;
        // The whole range must lie inside the cache, otherwise nothing is erased. Start 1 and
        // count 2 over four rows leave the first and the last.
        if (count > 0 && start >= 0 && static_cast<size_t>(start) + static_cast<size_t>(count) <= rowIds.size())
            rowIds.erase(rowIds.begin() + start, rowIds.begin() + start + count);
    }
    NotifyViewUpdated();
}

void SoundDatabaseView::ChildrenRearranged(Object* parent, const std::vector<int>& order)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (items == nullptr || parent != items)
            return;
        // Anything but a permutation of the positions would write outside the list.
        if (order.size() == rowIds.size() && IsPermutation(order)) {
            // Each entry of the order names the new position of the old row: {2, 0, 1} turns 10,
            // 20, 30 into 20, 30, 10. A second list is needed because writing in place would
            // overwrite ids not yet moved.
            std::vector<int64_t> rearranged(rowIds.size());
            for (size_t i = 0; i < order.size(); ++i)
                rearranged[static_cast<size_t>(order[i])] = rowIds[i];
            rowIds.swap(rearranged);
        }
    }
    NotifyViewUpdated();
}

// Copies the text under the mutex and asks SQLite for its plan after releasing it.
std::string SoundDatabaseView::ExplainRowIdQuery()
{
    std::string query;
    {
        std::lock_guard<std::mutex> lock(mutex);
        query = rowIdQuery;
    }
    return database->RequireSession().ExplainQueryPlan(query);
}

// Returns a copy made while the mutex is still held, so a rebuild on another thread cannot change
// it.
std::string SoundDatabaseView::GetRowIdQuery()
{
    std::lock_guard<std::mutex> lock(mutex);
    return rowIdQuery;
}

std::string SoundDatabaseView::GetRecordQuery()
{
    std::lock_guard<std::mutex> lock(mutex);
    return recordQuery;
}

std::string SoundDatabaseView::GetOrderText()
{
    std::lock_guard<std::mutex> lock(mutex);
    return orderText;
}

} // namespace Corvane
