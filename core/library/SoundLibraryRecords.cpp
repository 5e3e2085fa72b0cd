// The sound library's record operations: reads, queries, edits, deletion, duplication and
// the hand-out of single object files. A change to a record also reaches the ObjectInfo
// block of the object's file, and every change is announced to the listeners.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <limits>

#include <Poco/Data/Extraction.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/NumberParser.h>
#include <Poco/UUIDGenerator.h>

#include "BinaryFileRead.h"
#include "ConfinedFiles.h"
#include "ContextWriteLock.h"
#include "EngineContext.h"
#include "FileSystem.h"
#include "ObjectFile.h"
#include "SQLiteText.h"
#include "SoundLibrary.h"
#include "SoundLibraryProgress.h"
#include "Storage/ObjectInfo.pb.h"
#include "StoredObjectRenaming.h"
#include "UuidConversions.h"

namespace Corvane {

namespace {
using ObjectInfo = TavuProtocolMessage::ObjectInfo;

bool FileExists(const std::string& path)
{
    try {
        Poco::File file(path);
        return file.exists() && file.isFile();
    } catch (const Poco::Exception&) {
        return false;
    }
}

// The columns that name a row rather than describe it.
bool IsIdentityColumn(int32_t column)
{
    return column == TavuProtocolMessage::SoundDatabase::COLUMN_ID
           || column == TavuProtocolMessage::SoundDatabase::COLUMN_UUID
           || column == TavuProtocolMessage::SoundDatabase::COLUMN_DATA_TYPE;
}
} // namespace

bool SoundLibrary::ReadRecord(const Poco::UUID& uuid, Record& record)
{
    std::lock_guard<FairRecursiveMutex> guard(databaseMutex);
    return RequireDatabase().SelectRecordByUuid(uuid, record);
}

bool SoundLibrary::ReadRecordByRowId(int64_t rowId, Record& record)
{
    return SelectRecordById(rowId, record);
}

bool SoundLibrary::ReadMultipleRecords(const RowIdSet& ids, RecordList& records)
{
    if (!IsCountableRowIdSet(ids))
        return false;
    if (ids.IsEmpty())
        return true;
    std::lock_guard<FairRecursiveMutex> guard(databaseMutex);
    SoundDatabase& table = RequireDatabase();
    try {
        table.RequireSession().ExecuteForRows("SELECT * FROM " + table.GetName(), Poco::Data::Keywords::into(records),
                                              ids, SQLiteDatabase::kRangeMinimum, SQLiteDatabase::kInListSize);
    } catch (const Poco::Exception&) {
        return false;
    }
    return true;
}

bool SoundLibrary::GetExampleRecord(const RowIdSet& ids, std::set<int32_t>& columns, Record& record)
{
    const uint64_t count = ids.Count();
    if (count == 0 || !IsCountableRowIdSet(ids) || !SelectRecordById(ids.GetRangeBegin(0), record)) {
        columns.clear();
        return false;
    }
    if (count == 1)
        return true;
    std::lock_guard<FairRecursiveMutex> guard(databaseMutex);
    SoundDatabase& table = RequireDatabase();
    std::set<int32_t> shared;
    for (const int32_t column : columns)
        if (table.GetColumnName(column) != nullptr && table.CountDistinct(column, ids) <= 1)
            shared.insert(column);
    columns.swap(shared);
    return true;
}

bool SoundLibrary::GetIdsMatchingDataTypes(const std::vector<int32_t>& dataTypes, RowIdSet& ids)
{
    std::lock_guard<FairRecursiveMutex> guard(databaseMutex);
    RequireDatabase().GetIdsMatchingDataTypes(dataTypes, ids);
    return true;
}

bool SoundLibrary::GetRowIdsForUuids(const std::vector<Poco::UUID>& uuids, std::vector<int64_t>& rowIds)
{
    rowIds.clear();
    rowIds.reserve(uuids.size());
    for (const Poco::UUID& uuid : uuids) {
        int64_t rowId = 0;
        SelectColumnWhere(Column::COLUMN_UUID, UuidToDatabaseText(uuid), Column::COLUMN_ID, rowId);
        rowIds.push_back(rowId);
    }
    return true;
}

bool SoundLibrary::GetCollectionMultiSampleList(const std::set<std::string>& bankNames,
                                                std::vector<std::pair<Poco::UUID, std::string>>& list)
{
    // No bank names name no multisample.
    if (bankNames.empty())
        return true;
    std::lock_guard<FairRecursiveMutex> guard(databaseMutex);
    RequireDatabase().GetCollectionMultiSamples(bankNames, list);
    return true;
}

bool SoundLibrary::GetCollectionNames(const std::vector<int32_t>& dataTypes, std::vector<std::string>& names)
{
    std::lock_guard<FairRecursiveMutex> guard(databaseMutex);
    RequireDatabase().GetCollectionNames(dataTypes, names);
    return true;
}

bool SoundLibrary::GetUniqueStringValues(int32_t column, std::set<std::string>& values, int32_t dataType)
{
    std::lock_guard<FairRecursiveMutex> guard(databaseMutex);
    SoundDatabase& table = RequireDatabase();
    if (dataType == 0)
        table.SelectDistinctStrings(column, values);
    else
        table.SelectDistinctStringsWhere(Column::COLUMN_DATA_TYPE, dataType, column, values);
    return true;
}

bool SoundLibrary::GetStorageSize(const RowIdSet& ids, uint64_t& total)
{
    total = 0;
    if (!IsCountableRowIdSet(ids))
        return false;
    std::lock_guard<FairRecursiveMutex> guard(databaseMutex);
    SoundDatabase& table = RequireDatabase();
    for (size_t r = 0; r < ids.GetNumRanges(); ++r) {
        RecordList records;
        table.RequireSession().ExecuteForRange("SELECT * FROM " + table.GetName(), Poco::Data::Keywords::into(records),
                                               ids.GetRangeBegin(r), ids.GetRangeEnd(r));
        for (const Record& record : records) {
            Poco::UUID uuid;
            UuidFromBytes(record.info().uuid(), uuid);
            const std::string path = GetFilePath(uuid);
            if (!FileExists(path))
                return false;
            total += Poco::File(path).getSize();
        }
    }
    return true;
}

// ---- edits ----

bool SoundLibrary::HasStorableColumns(const std::set<int32_t>& columns, const Record& example)
{
    Record written;
    for (const int32_t column : columns)
        if (const SoundDatabase::ColumnTypeHandler* handler = SoundDatabase::GetColumnTypeHandler(column))
            handler->CopyValue(example, written);
    return SoundDatabase::HasStorableTexts(written.info());
}

bool SoundLibrary::AreStorableTags(const std::vector<std::string>& tags)
{
    return std::all_of(tags.begin(), tags.end(), &SoundDatabase::IsStorableListItem);
}

namespace {

std::vector<int64_t> ValuesOf(const RowIdSet& ids)
{
    std::vector<int64_t> values;
    // Existing rows only: no more than the table holds.
    values.reserve(size_t(ids.Count()));
    ids.ForEachValue([&](int64_t value) { values.push_back(value); });
    return values;
}

RowIdSet SetOf(const std::vector<int64_t>& rows, size_t first, size_t end)
{
    RowIdSet set;
    for (size_t i = first; i < end; ++i)
        set.Insert(rows[i]);
    return set;
}

// The part of ids that the batch [first, end) of its existing rows stands for: from its
// first row (the first batch from the start) to the next batch's first row (the last batch
// to the end), so that the batches together tell the whole set.
RowIdSet SliceOf(const RowIdSet& ids, const std::vector<int64_t>& rows, size_t first, size_t end)
{
    RowIdSet slice = ids;
    if (first > 0)
        slice.EraseRange(std::numeric_limits<int64_t>::min(), rows[first]);
    if (end < rows.size())
        slice.EraseRange(rows[end], std::numeric_limits<int64_t>::max());
    return slice;
}

} // namespace

bool SoundLibrary::EditBatch::More() const
{
    return next < count && next - first < kEditBatch && (next == first || std::chrono::steady_clock::now() < until);
}

size_t SoundLibrary::EditBatch::Take()
{
    // The time runs from the first position on, not from the wait for the locks.
    if (next == first)
        until = std::chrono::steady_clock::now() + kEditBatchTime;
    return next++;
}

// A range edit is stored in batches of their own, not in the one transaction that the
// protocol describes: a failure midway leaves the earlier batches done, and says so.
bool SoundLibrary::EditInBatches(EngineContext* context, size_t count, const BatchWrite& write, const BatchTell& tell)
{
    size_t first = 0;
    do {
        EditBatch batch(first, count);
        bool written = false;
        {
            const ContextReadLock shared(context);
            written = write(batch);
        }
        bool told = true;
        if (tell) {
            const ContextWriteLock exclusive(context);
            told = tell(batch.First(), batch.End());
        }
        // A write that took nothing where something was left would never end.
        if (!written || !told || (batch.End() == first && first < count))
            return false;
        first = batch.End();
    } while (first < count);
    return true;
}

bool SoundLibrary::UpdateMetadata(const RowIdSet& ids, const std::set<int32_t>& requestedColumns, const Record& example)
{
    return UpdateMetadata(nullptr, ids, requestedColumns, example);
}

bool SoundLibrary::UpdateMetadata(EngineContext* context, const RowIdSet& ids,
                                  const std::set<int32_t>& requestedColumns, const Record& example)
{
    std::set<int32_t> columns;
    for (const int32_t column : requestedColumns)
        if (!IsIdentityColumn(column) && SoundDatabase::GetColumnTypeHandler(column) != nullptr)
            columns.insert(column);
    if (!IsCountableRowIdSet(ids) || !HasStorableColumns(columns, example))
        return false;
    // Nothing to store, yet the set is announced as changed like any other.
    if (columns.empty())
        return EditInBatches(
            context, 0, [](EditBatch&) { return true; },
            [&](size_t, size_t) {
                NotifySoundsChanged(ids);
                return true;
            });

    const bool renamed = columns.count(Column::COLUMN_NAME) != 0;
    RecordWrite write;
    write.writeFile = [&](Record& record, PutBack& putBack) {
        Poco::UUID uuid;
        UuidFromBytes(record.info().uuid(), uuid);
        const std::string path = GetFilePath(uuid);
        // Samples and multisamples have no file of their own: their row is all there is.
        if (!ReadObjectFileInfo(path, *record.mutable_info(), nullptr))
            return true;
        const Record before = record;
        for (const int32_t column : columns)
            SoundDatabase::GetColumnTypeHandler(column)->CopyValue(example, record);
        return RewriteRecordFile(record, [&](const std::string& file) {
            // The object's own name and the header in one replace of the file, so that no
            // moment leaves the two apart; an object without a current inner name keeps it.
            // Unlike a rename after the header, a failed write keeps the old name in the
            // header and the row as well: the edit then fails.
            std::string inner;
            const bool named = renamed && ReadStoredObjectName(record.data_type(), file, inner);
            const auto store = [named](const Record& stored, const std::string& name, const std::string& target) {
                return named ? WriteStoredObjectName(stored.data_type(), target, name, &stored.info())
                             : RewriteObjectFileInfo(target, stored.info());
            };
            if (!store(record, record.info().name(), file))
                return false;
            putBack = [this, before, inner, store] {
                return RewriteRecordFile(
                    before, [&](const std::string& target) { return store(before, inner, target); }, kPutBackFailed);
            };
            return true;
        });
    };
    write.writeRow = [&](SoundDatabase& table, const Record& record) {
        table.UpdateColumns(RowIdSet::Of(record.id()), columns, example);
    };
    return EditRows(
        context, ids,
        [](SoundDatabase& table, int64_t rowId, Record& record) {
            return table.SelectRecordById(Column::COLUMN_ID, rowId, record);
        },
        write, true);
}

bool SoundLibrary::WriteBatch(EditBatch& batch, const RecordRead& read, const RecordWrite& write, bool stopAtMissing,
                              std::vector<Record>& written)
{
    // Other writers wait for the whole batch, readers only while the mutex is held: a file's
    // sync to a busy disk can take a good part of a second.
    const WriteGuard writing(*this, false);
    written.clear();
    std::vector<PutBack> putBacks;
    bool journaled = false;
    bool complete = true;
    while (complete && batch.More()) {
        const size_t position = batch.Take();
        Record record;
        bool found = false;
        {
            const std::lock_guard<FairRecursiveMutex> guard(databaseMutex);
            found = read(RequireDatabase(), position, record);
        }
        if (found && !journaled && HasObjectFile(record)) {
            // A kill between the files and the commit would leave files ahead of their rows:
            // the journal names them before the first, for the next start to bring their rows
            // in line. A batch of rows alone needs none.
            std::vector<Poco::UUID> touched;
            {
                const std::lock_guard<FairRecursiveMutex> guard(databaseMutex);
                write.touched(RequireDatabase(), batch.First(), batch.Limit(), touched);
            }
            if (!WriteEditJournal(touched)) {
                complete = false;
                break;
            }
            journaled = true;
            Step(BatchStep::kJournalWritten);
        }
        PutBack putBack;
        if (!found) {
            complete = !stopAtMissing;
        } else if (!write.writeFile(record, putBack)) {
            // Its row keeps what its file still holds; the edit goes no further.
            complete = false;
        } else {
            written.push_back(std::move(record));
            putBacks.push_back(std::move(putBack));
            Step(BatchStep::kFileWritten);
        }
    }
    Step(BatchStep::kFilesWritten);
    try {
        const std::lock_guard<FairRecursiveMutex> guard(databaseMutex);
        SoundDatabase& table = RequireDatabase();
        SQLiteDatabase::ScopedTransaction transaction(table);
        for (const Record& record : written)
            write.writeRow(table, record);
        FileSystem::GetInstance()->Synchronize();
        Step(BatchStep::kRowsWritten);
        transaction.SetCommit(true);
    } catch (const std::exception&) {
        // A database that cannot grow: the edit fails, and none of this batch may be stored.
        PutBackFiles(written, putBacks);
        throw;
    }
    Step(BatchStep::kCommitted);
    if (journaled)
        ClearEditJournal();
    return complete;
}

void SoundLibrary::PutBackFiles(const std::vector<Record>& written, const std::vector<PutBack>& putBacks)
{
    const size_t settled = unsettledEdits.size();
    for (size_t i = 0; i < written.size(); ++i)
        if (putBacks[i] && !putBacks[i]()) {
            Poco::UUID uuid;
            UuidFromBytes(written[i].info().uuid(), uuid);
            unsettledEdits.push_back(uuid);
        }
    if (unsettledEdits.size() == settled)
        ClearEditJournal();
    else
        std::cerr << "The edit journal " << GetEditJournalPath()
                  << " stays for the next start: " << unsettledEdits.size() - settled
                  << " object files of a failed edit could not be put back" << std::endl;
}

bool SoundLibrary::RewriteRecordFile(const Record& record, const std::function<bool(const std::string& path)>& rewrite,
                                     const char* consequence)
{
    if (!HasObjectFile(record))
        return true;
    Poco::UUID uuid;
    UuidFromBytes(record.info().uuid(), uuid);
    const std::string path = GetFilePath(uuid);
    // A row whose file is gone has nothing on the disk to disagree with.
    if (!FileExists(path))
        return true;
    errno = 0;
    if (rewrite(path))
        return true;
    const int error = errno;
    std::cerr << "Cannot write the object file " << path << " ("
              << (error != 0 ? std::strerror(error) : "it does not read as an object file") << "): " << consequence
              << std::endl;
    return false;
}

bool SoundLibrary::EditRows(EngineContext* context, const RowIdSet& ids,
                            const std::function<bool(SoundDatabase& table, int64_t rowId, Record& record)>& read,
                            const RecordWrite& write, bool replacesObjects)
{
    if (!IsCountableRowIdSet(ids))
        return false;
    const std::vector<int64_t> rows = ValuesOf(GetExistingRows(ids));
    const RecordRead readRow = [&](SoundDatabase& table, size_t position, Record& record) {
        return read(table, rows[position], record);
    };
    RecordWrite journaled = write;
    journaled.touched = [&](SoundDatabase& table, size_t first, size_t end, std::vector<Poco::UUID>& uuids) {
        table.GetUuidsForIds(SetOf(rows, first, end), uuids);
    };
    std::vector<Record> written;
    return EditInBatches(
        context, rows.size(), [&](EditBatch& batch) { return WriteBatch(batch, readRow, journaled, false, written); },
        [&](size_t first, size_t end) {
            NotifySoundsChanged(SliceOf(ids, rows, first, end));
            if (replacesObjects)
                NotifyStoredObjectsReplaced(SetOf(rows, first, end));
            return true;
        });
}

bool SoundLibrary::ApplyEditToRows(EngineContext* context, const RowIdSet& ids,
                                   const std::function<void(Record&)>& edit)
{
    RecordWrite write;
    write.writeFile = [this](Record& record, PutBack& putBack) { return WriteObjectInfoFile(record, &putBack); };
    write.writeRow = [](SoundDatabase& table, const Record& record) { table.InsertOrReplaceRecord(record); };
    return EditRows(
        context, ids,
        [&](SoundDatabase& table, int64_t rowId, Record& record) {
            if (!table.SelectRecordById(Column::COLUMN_ID, rowId, record))
                return false;
            edit(record);
            return true;
        },
        write, false);
}

bool SoundLibrary::AddTag(const RowIdSet& ids, const std::vector<std::string>& tags)
{
    return AddTag(nullptr, ids, tags);
}

bool SoundLibrary::AddTag(EngineContext* context, const RowIdSet& ids, const std::vector<std::string>& tags)
{
    if (!AreStorableTags(tags))
        return false;
    return ApplyEditToRows(context, ids, [&](Record& record) {
        auto* list = record.mutable_info()->mutable_tag();
        for (const std::string& tag : tags)
            if (std::find(list->begin(), list->end(), tag) == list->end())
                *list->Add() = tag;
    });
}

bool SoundLibrary::RemoveTag(const RowIdSet& ids, const std::vector<std::string>& tags)
{
    return RemoveTag(nullptr, ids, tags);
}

bool SoundLibrary::RemoveTag(EngineContext* context, const RowIdSet& ids, const std::vector<std::string>& tags)
{
    // A tag that no list can hold is a client's mistake, not a tag to look for.
    if (!AreStorableTags(tags))
        return false;
    return ApplyEditToRows(context, ids, [&](Record& record) {
        auto* list = record.mutable_info()->mutable_tag();
        for (const std::string& tag : tags)
            for (int i = list->size() - 1; i >= 0; --i)
                if (list->Get(i) == tag)
                    list->erase(list->begin() + i);
    });
}

bool SoundLibrary::DeleteSound(const RowIdSet& ids)
{
    return DeleteSound(nullptr, ids);
}

bool SoundLibrary::DeleteSound(EngineContext* context, const RowIdSet& ids)
{
    if (!IsCountableRowIdSet(ids))
        return false;
    const std::vector<int64_t> rows = ValuesOf(GetExistingRows(ids));
    std::vector<Poco::UUID> uuids;
    const bool deleted = EditInBatches(
        context, rows.size(),
        [&](EditBatch& batch) {
            uuids.clear();
            RowIdSet taken;
            while (batch.More())
                taken.Insert(rows[batch.Take()]);
            if (taken.IsEmpty())
                return true;
            const WriteGuard writing(*this, true);
            SoundDatabase& table = RequireDatabase();
            SQLiteDatabase::ScopedTransaction transaction(table);
            table.GetUuidsForIds(taken, uuids);
            table.DeleteRows(taken);
            transaction.SetCommit(true);
            return true;
        },
        [&](size_t first, size_t end) {
            NotifySoundsRemoved(SliceOf(ids, rows, first, end));
            // While the objects' saves wait: no save puts a file back in between.
            for (const Poco::UUID& uuid : uuids) {
                // Through the data folder as opened beneath the root.
                if (!RemoveConfined(GetFilePath(uuid)) && errno != ENOENT)
                    return false;
            }
            return true;
        });
    if (deleted)
        FileSystem::GetInstance()->Synchronize();
    return deleted;
}

bool SoundLibrary::DeleteSounds(const std::vector<int64_t>& rowIds, int /*batchSize*/)
{
    RowIdSet ids;
    for (const int64_t rowId : rowIds)
        ids.Insert(rowId);
    return DeleteSound(ids);
}

bool SoundLibrary::DeleteAllSoundsForType(const std::vector<int32_t>& dataTypes)
{
    return DeleteAllSoundsForType(nullptr, dataTypes);
}

bool SoundLibrary::DeleteAllSoundsForType(EngineContext* context, const std::vector<int32_t>& dataTypes)
{
    // The database reads an empty type list as every type; here it names none.
    if (dataTypes.empty())
        return true;
    RowIdSet ids;
    GetIdsMatchingDataTypes(dataTypes, ids);
    return DeleteSound(context, ids);
}

bool SoundLibrary::DuplicateSound(const std::vector<int64_t>& sourceIds, const DuplicateOptions& options,
                                  DuplicateResult& result, int /*batchSize*/)
{
    result.result_ids.reserve(result.result_ids.size() + sourceIds.size());
    result.result_uuids.reserve(result.result_uuids.size() + sourceIds.size());
    // One transaction a batch, and the library free between batches: a long list keeps
    // the others' requests waiting for a batch at most. Each batch's copies are told once
    // it has committed.
    for (size_t first = 0; first < sourceIds.size(); first += kDuplicateBatch) {
        const size_t last = std::min(sourceIds.size(), first + kDuplicateBatch);
        RowIdSet added;
        {
            const ScopedProgressItem::HeldDatabase held;
            const WriteGuard writing(*this, true);
            SoundDatabase& table = RequireDatabase();
            SQLiteDatabase::ScopedTransaction transaction(table);
            for (size_t i = first; i < last; ++i) {
                const int64_t newId = DuplicateOne(table, sourceIds[i], options, result);
                if (newId != 0 && newId != std::numeric_limits<int64_t>::max())
                    added.Insert(newId);
            }
            transaction.SetCommit(true);
        }
        if (!added.IsEmpty())
            NotifySoundsAdded(added);
        // A request that waited for the library takes it before the next batch does: the
        // library's mutex goes to its waiters in turn.
    }
    return true;
}

int64_t SoundLibrary::DuplicateOne(SoundDatabase& table, int64_t sourceId, const DuplicateOptions& options,
                                   DuplicateResult& result)
{
    int64_t newId = 0;
    Poco::UUID newUuid;
    bool failed = false;
    Record record;
    if (sourceId == 0) {
        // Nothing to copy, and nothing failed.
    } else if (!table.SelectRecordById(Column::COLUMN_ID, sourceId, record)) {
        failed = true;
    } else {
        Poco::UUID sourceUuid;
        UuidFromBytes(record.info().uuid(), sourceUuid);
        const std::string source = GetFilePath(sourceUuid);
        if (!FileExists(source)) {
            failed = true;
        } else {
            ObjectInfo& info = *record.mutable_info();
            if (options.should_rename)
                MakeNameUnique(record.data_type(), info);
            if (options.should_clear_write_protect)
                info.set_write_protected(false);
            const Poco::UUID uuid = Poco::UUIDGenerator::defaultGenerator().createOne();
            std::string bytes;
            UuidToBytes(uuid, bytes);
            info.set_uuid(bytes);
            const std::string copy = GetFilePath(uuid);
            if (!CopyFile(options.context, copy, source, nullptr)) {
                failed = true;
            } else if (!RewriteObjectFileInfo(copy, info)) {
                RemoveConfined(copy);
                failed = true;
            } else {
                record.set_id(0);
                table.InsertOrReplaceRecord(record);
                newId = table.GetLastRowId();
                failed = newId == 0;
                if (!failed)
                    newUuid = uuid;
            }
        }
    }
    if (failed) {
        newId = 0;
        result.failed_ids.push_back(sourceId);
    }
    result.result_ids.push_back(newId);
    result.result_uuids.push_back(newUuid);
    return newId;
}

bool SoundLibrary::ExportToBuffer(int64_t rowId, std::string& buffer, bool excludeRating)
{
    try {
        const std::string path = GetFilePath(GetUuidForId(rowId));
        BinaryFileRead file;
        if (!FileExists(path) || !file.Open(path))
            return false;
        std::string image;
        if (!file.ReadAll(image))
            return false;
        ObjectInfo info;
        if (excludeRating && ReadObjectFileInfo(image.data(), int(image.size()), info, nullptr) && info.rating() != 0) {
            info.set_rating(0);
            std::string rewritten;
            if (!RewriteObjectInfoInBuffer(rewritten, image, info))
                return false;
            image.swap(rewritten);
        }
        buffer.swap(image);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool SoundLibrary::ExportToBuffers(const std::vector<int64_t>& rowIds, std::vector<std::string>& buffers,
                                   bool excludeRating, int /*batchSize*/)
{
    buffers.resize(rowIds.size());
    for (size_t i = 0; i < rowIds.size(); ++i)
        if (!ExportToBuffer(rowIds[i], buffers[i], excludeRating))
            return false;
    return true;
}

void SoundLibrary::MakeNameUnique(int32_t dataType, ObjectInfo& info)
{
    const std::string& name = info.name();
    size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9')
        --digits;
    std::string base = name;
    int64_t number = 0;
    if (digits == name.size()) {
        // No number at the end; a trailing "_" is no part of the base.
        if (!name.empty() && name.back() == '_')
            base = name.substr(0, name.size() - 1);
    } else if (digits == 0) {
        Poco::NumberParser::tryParse64(name, number);
    } else if (name[digits - 1] == '_') {
        base = name.substr(0, digits - 1);
        Poco::NumberParser::tryParse64(name.substr(digits), number);
    }

    std::string pattern;
    for (const char c : base) {
        pattern += c;
        if (c == '$')
            pattern += '$';
    }
    pattern += "$_%";
    const std::string additionalType = info.additional_type_size() > 0 ? info.additional_type(0) : std::string();
    std::vector<std::string> names;
    {
        std::lock_guard<FairRecursiveMutex> guard(databaseMutex);
        RequireDatabase().SelectNamesLike(dataType, additionalType, pattern, '$', names);
    }
    std::set<int64_t> used;
    int64_t max = 0;
    for (const std::string& found : names) {
        if (found.size() < base.size() + 1)
            continue;
        int64_t value = 0;
        if (Poco::NumberParser::tryParse64(found.substr(base.size() + 1), value, ',') && value > 0) {
            used.insert(value);
            max = std::max(max, value);
        }
    }
    int64_t start = number < 1 ? 2 : number + 1;
    while (used.count(start) != 0 && start <= max)
        ++start;
    info.set_name(base + "_" + std::to_string(start));
}

} // namespace Corvane
