#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include <google/protobuf/repeated_field.h>

#include "Database/SoundDatabaseRecord.pb.h"
#include "Database/SoundDatabaseSearchCondition.pb.h"
#include "Database/SoundDatabaseSortCondition.pb.h"
#include "SparseSet.h"

namespace Corvane {

class Object;
class SoundLibraryBase;

// A filtered, sorted list of sound-database rows addressed by position 0 .. count - 1.
// The instrument's view implements it over its table, the client's over the protocol.
class SoundDatabaseViewBase
{
public:
    using Record = TavuProtocolMessage::SoundDatabase::Record;
    using RecordList = google::protobuf::RepeatedPtrField<Record>;
    using ColumnList = google::protobuf::RepeatedField<int>;
    using SortCondition = TavuProtocolMessage::SoundDatabase::SortCondition;
    using SearchCondition = TavuProtocolMessage::SoundDatabase::SearchCondition;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void ViewUpdated(SoundDatabaseViewBase*) {}
    };

    SoundDatabaseViewBase() = default;
    virtual ~SoundDatabaseViewBase() = default;
    SoundDatabaseViewBase(const SoundDatabaseViewBase&) = delete;
    SoundDatabaseViewBase& operator=(const SoundDatabaseViewBase&) = delete;

    virtual Object* GetSoundListObject() const = 0;
    virtual int32_t CountResults() = 0;
    virtual void ReadRecords(RecordList& records, int32_t limit, int32_t offset) = 0;
    virtual void GetIndexesOfRowIDs(const SparseSet<int64_t>& rowIds, SparseSet<int32_t>& indexes);
    virtual int32_t GetIndexOfRowID(int64_t rowId) = 0;
    virtual void GetRowIDVectorOfIndex(const SparseSet<int32_t>& indexes, std::vector<int64_t>& rowIds) = 0;
    virtual void GetRowIDOfIndex(const SparseSet<int32_t>& indexes, SparseSet<int64_t>& rowIds) = 0;
    virtual int64_t GetRowIDAtIndex(int32_t index);
    virtual void GetAllRowIDs(SparseSet<int64_t>& rowIds);
    virtual SoundLibraryBase* GetSoundLibrary() = 0;
    virtual void ReadColumnsChanged() {}
    virtual void SortConditionChanged() {}
    virtual void SearchConditionChanged() {}

    void SetReadColumns(const ColumnList& columns);
    void SetSortCondition(const SortCondition& condition);
    void SetSearchCondition(const SearchCondition& condition);
    const ColumnList& GetReadColumns() const { return readColumns; }
    const SortCondition& GetSortCondition() const { return sortCondition; }
    const SearchCondition& GetSearchCondition() const { return searchCondition; }

    // Calls ViewUpdated on every listener, never with the list mutex held.
    void NotifyViewUpdated();
    void AddListener(Listener* listener);
    void RemoveListener(Listener* listener);

protected:
    ColumnList readColumns;
    SortCondition sortCondition;
    SearchCondition searchCondition;

private:
    std::vector<Listener*> listeners;
    int32_t broadcastDepth = 0;
    bool compactionPending = false;
    std::mutex listMutex;
};

} // namespace Corvane
