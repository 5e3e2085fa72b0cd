#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <Poco/UUID.h>

#include "DeletedAtShutdown.h"
#include "SoundLibraryBase.h"

#include "Database/SoundDatabase.pb.h"
#include "Database/SoundDatabaseRecord.pb.h"

namespace Corvane {

// The server's store of sound objects: the object file of every stored object below the
// file system's internal folder, and the SQLite table "SoundDatabase" that indexes them.
// So far it holds what stored objects of the object model use: the file path of an
// object, the records of the table by row id and by UUID, and the notifications.
class SoundLibrary : public SoundLibraryBase, public DeletedAtShutdown
{
public:
    using Record = TavuProtocolMessage::SoundDatabase::Record;
    using Column = TavuProtocolMessage::SoundDatabase::Column;

    // Created on first use; deleted in the shutdown pass. Null while being constructed.
    static SoundLibrary* GetInstance();
    // The library if it exists, without creating it.
    static SoundLibrary* GetExisting();
    ~SoundLibrary() override;

    // Opens the table on <internal>/Database/corvane.db, creating the file and the table
    // when they are missing; an open database is closed first. False when the file system
    // has no root or the file cannot be opened.
    bool OpenDatabase();
    bool IsDatabaseOpen() const;

    // Collections of maker-form ids (index -1, or monolithic PCM) lie in the collections
    // folder; every other object in the data folder under the two hex digits of its byte sum.
    std::string GetFilePath(const Poco::UUID& uuid) const;

    // The table's operations. Without an open database, and when a statement fails, they
    // throw the database layer's exceptions.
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
    int64_t LastInsertRowId();

    // Each broadcasts the set {row id} (empty for the largest row id).
    void NotifySoundAddedForRow(int64_t rowId);
    void NotifySoundChangedForRow(int64_t rowId);

    // The database text of a UUID: base64 of its 16 bytes, 24 characters.
    static std::string UuidToDatabaseText(const Poco::UUID& uuid);
    static Poco::UUID UuidFromDatabaseText(const std::string& text);

private:
    SoundLibrary();
    struct Database;

    std::string dataFolder;
    std::string collectionsFolder;
    std::string databaseFile;
    std::unique_ptr<Database> database;
    mutable std::recursive_mutex databaseMutex;
};

} // namespace Corvane
