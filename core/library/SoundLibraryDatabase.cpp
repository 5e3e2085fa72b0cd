// The sound library itself and its own database: where the file lies, how it is opened
// and reopened, and the views over it.

#include <atomic>
#include <iostream>
#include <mutex>

#include <Poco/Exception.h>
#include <Poco/File.h>

#include "FileSystem.h"
#include "SoundDatabaseView.h"
#include "SoundLibrary.h"
#include "Storage/ObjectInfo.pb.h"

namespace Corvane {

namespace {
std::atomic<SoundLibrary*> instance{nullptr};
std::recursive_mutex instanceMutex;
bool constructing = false;
} // namespace

SoundLibrary* SoundLibrary::GetInstance()
{
    if (SoundLibrary* existing = instance.load())
        return existing;
    std::lock_guard<std::recursive_mutex> lock(instanceMutex);
    if (SoundLibrary* existing = instance.load())
        return existing;
    // A call from inside the constructor finds no library.
    if (constructing)
        return nullptr;
    constructing = true;
    SoundLibrary* library = nullptr;
    try {
        library = new SoundLibrary();
    } catch (...) {
        constructing = false;
        throw;
    }
    constructing = false;
    instance.store(library);
    return library;
}

SoundLibrary* SoundLibrary::GetExisting()
{
    return instance.load();
}

// The base's destructor tells the listeners, once the library can no longer be found.
SoundLibrary::~SoundLibrary()
{
    SoundLibrary* self = this;
    instance.compare_exchange_strong(self, nullptr);
}

bool SoundLibrary::OpenDatabase()
{
    std::lock_guard<std::recursive_mutex> lock(databaseMutex);
    database = std::make_unique<SoundDatabase>(kTableName);
    const Poco::Path internal = FileSystem::GetInstance()->GetInternalPath();
    if (internal.toString().empty()) {
        std::cerr << "Cannot open the sound database: the file system has no root" << std::endl;
        return false;
    }
    databaseFolder = Poco::Path(internal).pushDirectory(kDatabaseFolder);
    databaseFile = Poco::Path(databaseFolder, kDatabaseFileName);
    // The object files of stored objects lie beside the database file.
    const Poco::Path data = Poco::Path(databaseFolder).pushDirectory("Data");
    dataFolder = data.toString();
    collectionsFolder = FileSystem::GetInstance()->GetCollectionsPath().toString();
    try {
        Poco::File(data).createDirectories();
        ReopenDatabase(false);
    } catch (const Poco::Exception& e) {
        std::cerr << "Cannot open the sound database " << databaseFile.toString() << ": " << e.displayText()
                  << std::endl;
        database->ReleaseSession();
        return false;
    }
    return true;
}

void SoundLibrary::ReopenDatabase(bool dropTable)
{
    std::lock_guard<std::recursive_mutex> lock(databaseMutex);
    if (!database)
        throw Poco::IllegalStateException("The sound library has no database");
    database->ReleaseSession();
    database->Open(databaseFile.toString(), dropTable, true);
}

std::unique_ptr<SoundDatabaseView> SoundLibrary::CreatePlainView()
{
    if (!database)
        throw Poco::IllegalStateException("The sound library has no database");
    return std::make_unique<SoundDatabaseView>(database.get());
}

std::unique_ptr<SoundDatabaseView> SoundLibrary::CreateView(const SoundDatabaseViewBase::ColumnList& readColumns,
                                                            const SoundDatabaseViewBase::SortCondition& sortCondition,
                                                            const SoundDatabaseViewBase::SearchCondition& searchCondition)
{
    if (!database)
        throw Poco::IllegalStateException("The sound library has no database");
    return std::make_unique<SoundDatabaseView>(database.get(), nullptr, readColumns, sortCondition, searchCondition);
}

void SoundLibrary::CopyObjectIdentity(const TavuProtocolMessage::ObjectInfo& from, TavuProtocolMessage::ObjectInfo& to)
{
    to.set_uuid(from.uuid());
    to.set_name(from.name());
    to.set_collection_name(from.collection_name());
    to.set_index_in_collection(from.index_in_collection());
}

} // namespace Corvane
