#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <Poco/Path.h>
#include <Poco/UUID.h>

#include "DeletedAtShutdown.h"
#include "SoundDatabase.h"
#include "SoundDatabaseViewBase.h"
#include "SoundLibraryBase.h"

#include "Database/SoundDatabase.pb.h"
#include "Database/SoundDatabaseRecord.pb.h"

namespace TavuProtocolMessage {
class ObjectInfo;
}

namespace Corvane {

class EngineContext;
class SoundDatabaseView;

// The instrument's store of sound objects: the object file of every stored object below
// the file system's internal folder, the sound database that indexes them, and the
// listeners told of every change.
class SoundLibrary : public SoundLibraryBase, public DeletedAtShutdown
{
public:
    using Record = TavuProtocolMessage::SoundDatabase::Record;
    using Column = TavuProtocolMessage::SoundDatabase::Column;

    static constexpr const char* kDatabaseFolder = "Database";
    static constexpr const char* kDatabaseFileName = "corvane.db";
    static constexpr const char* kTableName = "SoundDatabase";

    // Made on first use; null while the constructor runs.
    static SoundLibrary* GetInstance();
    // The library when it exists, without making it.
    static SoundLibrary* GetExisting();

    ~SoundLibrary() override;

    // Opens (and creates when missing) Internal/Database/corvane.db of the file system
    // and checks the table there. A file that cannot be opened is reported and left as
    // it is; the table then stays closed and its statements fail with a clear error.
    bool OpenDatabase();
    // Lets go of the file and opens the table again; with dropTable it starts empty.
    void ReopenDatabase(bool dropTable);
    // True once OpenDatabase has opened the table.
    bool IsDatabaseOpen() const;

    // Null until OpenDatabase.
    SoundDatabase* GetDatabase() const { return database.get(); }
    const Poco::Path& GetDatabaseFilePath() const { return databaseFile; }

    std::unique_ptr<SoundDatabaseView> CreatePlainView();
    std::unique_ptr<SoundDatabaseView> CreateView(const SoundDatabaseViewBase::ColumnList& readColumns,
                                                  const SoundDatabaseViewBase::SortCondition& sortCondition,
                                                  const SoundDatabaseViewBase::SearchCondition& searchCondition);

    // Collections of maker-form ids (index -1, or monolithic PCM) lie in the collections
    // folder; every other object in the data folder under the two hex digits of its byte sum.
    std::string GetFilePath(const Poco::UUID& uuid) const;

    // The record operations of stored objects, on the sound database's table. Without an
    // open database, and when a statement fails, they throw the database layer's exceptions.
    // True when the row exists; the record then holds its columns.
    bool SelectRecordById(int64_t rowId, Record& record);
    // A record with row id 0 adds a row; any other replaces the row of that id.
    void InsertOrReplaceRecord(const Record& record);
    // The null UUID when the row or its UUID text is missing.
    Poco::UUID GetUuidForId(int64_t rowId);
    // The selected column of the row whose where column equals the text; target keeps its
    // value when no row matches. Only the columns of the table are accepted.
    void SelectColumnWhere(Column whereColumn, const std::string& valueText, Column selectedColumn,
                           int64_t& target);
    // The row id of the table's last added row; a replace does not move it.
    int64_t LastInsertRowId();

    // Sample collections (maker-form ids with index -1). Adding tells the listeners, with the
    // collection's name from the row of its first multisample.
    void AddSampleCollection(const Poco::UUID& id, bool preload);
    // Deletes the collection's data, takes its bank out of the context's sample bank
    // manager and tells the listeners; false when the data could not be deleted.
    bool RemoveSampleCollection(EngineContext* context, const Poco::UUID& id);
    // Deletes the collection folder and, in one transaction, the rows of its multisamples;
    // false for an id that names no collection and when the folder cannot be deleted.
    bool DeleteSampleCollectionData(EngineContext* context, const Poco::UUID& id);

    // Each broadcasts the set {row id} (empty for the largest row id).
    void NotifySoundAddedForRow(int64_t rowId);
    void NotifySoundChangedForRow(int64_t rowId);
    // One stored object was rewritten in place (listener slot 8).
    void NotifyStoredObjectReplaced(int64_t rowId) { NotifySoundObjectChanged(rowId); }

    // The database text of a UUID: base64 of its 16 bytes, 24 characters.
    static std::string UuidToDatabaseText(const Poco::UUID& uuid);
    static Poco::UUID UuidFromDatabaseText(const std::string& text);

    // The identity of a stored object: UUID, name, collection and index in it.
    static void CopyObjectIdentity(const TavuProtocolMessage::ObjectInfo& from, TavuProtocolMessage::ObjectInfo& to);

private:
    SoundLibrary() = default;

    // The open table, or Poco::IllegalStateException.
    SoundDatabase& RequireDatabase() const;

    Poco::Path databaseFolder;
    Poco::Path databaseFile;
    std::string dataFolder;
    std::string collectionsFolder;
    std::unique_ptr<SoundDatabase> database;
    mutable std::recursive_mutex databaseMutex;
};

} // namespace Corvane
