#pragma once

#include <memory>
#include <string>

#include <Poco/Path.h>

#include "DeletedAtShutdown.h"
#include "SoundDatabase.h"
#include "SoundDatabaseViewBase.h"
#include "SoundLibraryBase.h"

namespace TavuProtocolMessage {
class ObjectInfo;
}

namespace Corvane {

class SoundDatabaseView;

// The instrument's store of sound objects: its folders, the sound database that indexes
// them, and the listeners told of every change.
class SoundLibrary : public SoundLibraryBase, public DeletedAtShutdown
{
public:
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

    // Null until OpenDatabase.
    SoundDatabase* GetDatabase() const { return database.get(); }
    const Poco::Path& GetDatabaseFilePath() const { return databaseFile; }

    std::unique_ptr<SoundDatabaseView> CreatePlainView();
    std::unique_ptr<SoundDatabaseView> CreateView(const SoundDatabaseViewBase::ColumnList& readColumns,
                                                  const SoundDatabaseViewBase::SortCondition& sortCondition,
                                                  const SoundDatabaseViewBase::SearchCondition& searchCondition);

    // One stored object was rewritten in place (listener slot 8).
    void NotifyStoredObjectReplaced(int64_t rowId) { NotifySoundObjectChanged(rowId); }

    // The identity of a stored object: UUID, name, collection and index in it.
    static void CopyObjectIdentity(const TavuProtocolMessage::ObjectInfo& from, TavuProtocolMessage::ObjectInfo& to);

private:
    SoundLibrary() = default;

    Poco::Path databaseFolder;
    Poco::Path databaseFile;
    std::unique_ptr<SoundDatabase> database;
};

} // namespace Corvane
