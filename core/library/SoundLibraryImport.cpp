// Bringing stored objects into the sound library: the folder walk, the per-file step, the
// in-memory object files, the record step that decides identities, counts and reports,
// and the application of edited ObjectInfo headers.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <string_view>

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Path.h>
#include <Poco/UUIDGenerator.h>

#include "BinaryFileRead.h"
#include "ClientPath.h"
#include "Database/SoundList.pb.h"
#include "DefaultsManager.h"
#include "EngineContext.h"
#include "FileSystem.h"
#include "ObjectFile.h"
#include "ObjectId.h"
#include "SampleBankFlat.h"
#include "SampleBankManager.h"
#include "SoundLibrary.h"
#include "SoundLibraryProgress.h"
#include "Storage/ObjectInfo.pb.h"
#include "UuidConversions.h"

namespace Corvane {

namespace {
using ObjectInfo = TavuProtocolMessage::ObjectInfo;

constexpr size_t kUuidTextLength = 36;
constexpr size_t kPlainUuidLength = 32;
constexpr size_t kDigestBuckets = 16;

// The UUID that a file name starts with, in either text form; the null UUID otherwise.
Poco::UUID UuidFromFileName(const std::string& name)
{
    if (name.size() >= kUuidTextLength && name[8] == '-' && name[13] == '-' && name[18] == '-' && name[23] == '-') {
        const Poco::UUID uuid = ParseUuidOrNull(name.substr(0, kUuidTextLength));
        if (!uuid.isNull())
            return uuid;
    }
    if (name.size() >= kPlainUuidLength)
        return ParseUuidOrNull(name.substr(0, kPlainUuidLength));
    return Poco::UUID::null();
}

Poco::UUID UuidOf(const ObjectInfo& info)
{
    Poco::UUID uuid;
    UuidFromBytes(info.uuid(), uuid);
    return uuid;
}

std::string TextWithoutBase(const std::string& path, const std::string& base)
{
    if (base.empty())
        return path;
    if (path.size() <= base.size() + 1)
        return std::string();
    return path.substr(base.size() + 1);
}

std::string WithoutTrailingSeparator(std::string text)
{
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text == "/" ? std::string() : text;
}

std::string RootText()
{
    return FileSystem::GetInstance()->GetRootPath().toString(Poco::Path::PATH_UNIX);
}

// The client path resolved below the file system's root and held open there; false when
// it leads elsewhere.
bool ResolveSource(const std::string& requested, ClientPath& source, std::string& resolved)
{
    const std::string root = RootText();
    if (root.empty() || !source.Open(root, requested, ClientPathAccess::Read))
        return false;
    resolved = WithoutTrailingSeparator(source.GetPath().toString(Poco::Path::PATH_UNIX));
    return true;
}

// A file opened for reading; not open for anything but a regular file.
OwnedDescriptor OpenRegularFile(int folder, const char* name, int flags)
{
    OwnedDescriptor file(::openat(folder, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags));
    struct stat status;
    if (file.IsOpen() && (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)))
        return OwnedDescriptor();
    return file;
}

std::string UnixText(const Poco::Path& path)
{
    return path.toString(Poco::Path::PATH_UNIX);
}
} // namespace

// ---- the import context ----

size_t SoundLibrary::UuidHash::operator()(const Poco::UUID& uuid) const
{
    char bytes[16];
    uuid.copyTo(bytes);
    return std::hash<std::string_view>()(std::string_view(bytes, sizeof bytes));
}

SoundLibrary::ImportContext::ImportContext(const ImportOptions& importOptions, ImportResult& importResult)
    : options(importOptions), result(importResult), libraryDigests(kDigestBuckets)
{
    // A result shared by several calls keeps one entry per UUID over all of them.
    for (size_t i = 0; i < result.imported_records.size(); ++i)
        entries.emplace(result.imported_records[i].uuid, i);
}

SoundLibrary::ImportedRecordInfo* SoundLibrary::ImportContext::FindEntry(const Poco::UUID& uuid)
{
    const auto found = entries.find(uuid);
    return found != entries.end() ? &result.imported_records[found->second] : nullptr;
}

SoundLibrary::ImportedRecordInfo& SoundLibrary::ImportContext::AddEntry(ImportedRecordInfo entry)
{
    entries.emplace(entry.uuid, result.imported_records.size());
    result.imported_records.push_back(std::move(entry));
    return result.imported_records.back();
}

// ---- entry points ----

bool SoundLibrary::ImportFolder(const ImportOptions& options, ImportResult& result)
{
    ClientPath source;
    std::string folder;
    if (!ResolveSource(UnixText(options.path), source, folder) || IsInsideInternalFolder(folder))
        return false;
    return ImportFolderFrom(source, folder, options, result, kCopy);
}

bool SoundLibrary::ImportTrustedFolder(const ImportOptions& options, ImportResult& result, int mode)
{
    ClientPath source;
    std::string folder;
    if (!ResolveSource(UnixText(options.path), source, folder))
        return false;
    return ImportFolderFrom(source, folder, options, result, mode);
}

bool SoundLibrary::ImportFolderFrom(const ClientPath& source, const std::string& folder, const ImportOptions& options,
                                    ImportResult& result, int mode)
{
    // The folder that was checked, not whatever its path leads to by now.
    const OwnedDescriptor listed = source.OpenFolder();
    if (!listed.IsOpen())
        return false;
    ImportContext context(options, result);
    context.baseFolder = folder;
    std::vector<PendingSampleCollection> pending;
    const bool walked = WalkInTransaction([&] { return ImportFolderAt(listed.Get(), folder, context, mode); }, pending);
    if (walked)
        RegisterBanks(options.context, pending, true);
    FinalizeImport(options.context);
    NotifyImportChanges(context);
    return walked;
}

bool SoundLibrary::WalkInTransaction(const std::function<bool()>& walk, std::vector<PendingSampleCollection>& banks)
{
    // Progress never waits while the session is held; reads go on between the steps.
    const ScopedProgressItem::HeldDatabase held;
    const WriteGuard writing(*this, false);
    bool walked = false;
    {
        SQLiteDatabase::ScopedTransaction transaction(RequireDatabaseLocked());
        pendingSampleCollections.clear();
        walked = walk();
        transaction.SetCommit(walked);
    }
    // Taken while no other import can add to the list.
    banks.swap(pendingSampleCollections);
    return walked;
}

void SoundLibrary::RegisterBanks(EngineContext* engine, const std::vector<PendingSampleCollection>& pending,
                                 bool addCollections)
{
    SampleBankManager* manager = engine != nullptr ? engine->GetSampleBankManager() : nullptr;
    for (const PendingSampleCollection& collection : pending) {
        if (manager != nullptr) {
            try {
                if (std::unique_ptr<SampleBankFlat> bank = manager->OpenBankFile(collection.metadataPath)) {
                    const uint32_t key = bank->GetBankKey();
                    manager->RegisterBank(key, std::move(bank));
                }
            } catch (const std::exception& e) {
                std::cerr << "Cannot register the bank " << collection.metadataPath << ": " << e.what() << std::endl;
            }
        }
        if (addCollections) {
            AddSampleCollection(collection.id, true);
            SetSampleCollectionPreload(collection.id, collection.preload);
        }
    }
}

bool SoundLibrary::ImportFile(const ImportOptions& options, ImportResult& result)
{
    return ImportSingleFile(options, result, true);
}

bool SoundLibrary::ImportFileUnrestricted(const ImportOptions& options, ImportResult& result)
{
    return ImportSingleFile(options, result, false);
}

bool SoundLibrary::ImportSingleFile(const ImportOptions& options, ImportResult& result, bool restricted)
{
    const std::string requested = UnixText(options.path);
    ClientPath confined;
    ImportSource source;
    OwnedDescriptor file;
    if (restricted) {
        if (!ResolveSource(requested, confined, source.path) || IsInsideInternalFolder(source.path))
            return false;
        file = confined.OpenFile();
        source.folder = confined.GetFolderDescriptor();
        source.name = confined.GetEntryName();
    } else {
        // The factory file that a reset imports: wherever it lies.
        source.path = requested;
        source.name = requested;
        file = OpenRegularFile(ImportSource::kCurrentFolder, requested.c_str(), 0);
    }
    if (!file.IsOpen())
        return false;
    source.readPath = DescriptorPath(file.Get());
    ImportContext context(options, result);
    std::vector<PendingSampleCollection> pending;
    // Rows that a bank or collection wrote before its file failed to arrive go again.
    const bool imported = WalkInTransaction([&] { return ImportOneFile(source, context, kCopy); }, pending);
    if (imported) {
        result.num_files_imported = 1;
        RegisterBanks(options.context, pending, false);
    }
    FinalizeImport(options.context);
    if (imported)
        NotifyImportChanges(context);
    return imported;
}

bool SoundLibrary::ImportFromSingleBuffer(const std::string& buffer, const ImportOptions& options, ImportResult& result)
{
    ImportContext context(options, result);
    const bool imported = ImportBufferItem(buffer, context);
    if (imported && !options.dry_run)
        NotifyImportChanges(context);
    return imported;
}

bool SoundLibrary::ImportFromBuffer(const std::vector<std::string>& buffers, const ImportOptions& options,
                                    ImportResult& result, int /*batchSize*/)
{
    ImportContext context(options, result);
    bool imported = true;
    for (const std::string& buffer : buffers)
        if (!(imported = ImportBufferItem(buffer, context)))
            break;
    if (!options.dry_run)
        NotifyImportChanges(context);
    return imported;
}

bool SoundLibrary::RebuildDatabase(const ImportOptions& options, ImportResult& result)
{
    ReopenDatabase(true);
    RecordStoredFiles(options, result, true);
    return true;
}

void SoundLibrary::RecordStoredFiles(const ImportOptions& options, ImportResult& result, bool withDatabaseFolder)
{
    ImportContext context(options, result);
    std::vector<PendingSampleCollection> pending;
    {
        // Progress never waits while the session is held.
        const ScopedProgressItem::HeldDatabase held;
        const WriteGuard writing(*this, false);
        pendingSampleCollections.clear();
        if (withDatabaseFolder)
            ImportFolderRecursive(databaseFolder.toString(Poco::Path::PATH_UNIX), context, kRecordOnly);
        if (!collectionsFolder.empty())
            ImportFolderRecursive(
                WithoutTrailingSeparator(Poco::Path(collectionsFolder).toString(Poco::Path::PATH_UNIX)), context,
                kRecordOnly);
        pending.swap(pendingSampleCollections);
    }
    RegisterBanks(options.context, pending, false);
    NotifyImportChanges(context);
}

// ---- the walk ----

bool SoundLibrary::ImportFolderRecursive(const std::string& folderText, ImportContext& context, int mode)
{
    const std::string root = RootText();
    ClientPath folder;
    if (root.empty() || !folder.Open(root, folderText, ClientPathAccess::Read) || !folder.IsFolder())
        return false;
    const OwnedDescriptor listed = folder.OpenFolder();
    return listed.IsOpen() && ImportFolderAt(listed.Get(), WithoutTrailingSeparator(folderText), context, mode);
}

bool SoundLibrary::ImportFolderAt(int folder, const std::string& folderText, ImportContext& context, int mode)
{
    try {
        const std::string root = RootText();
        Poco::Path folderPath(folderText);
        folderPath.makeDirectory();
        const std::string lastName = folderPath.depth() > 0 ? folderPath.directory(folderPath.depth() - 1) : "";
        // An entry is read by its name in the folder's descriptor; a link is followed only
        // where it stays inside the root, and is looked up again when its turn comes.
        struct Entry
        {
            std::string name;
            bool isLink;
        };
        std::vector<Entry> files;
        std::vector<Entry> folders;
        std::vector<std::string> names;
        if (!ReadFolderNames(folder, names))
            return false;
        for (const std::string& name : names) {
            if (name.empty() || name[0] == '.')
                continue;
            struct stat status;
            if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            const bool isLink = S_ISLNK(status.st_mode);
            // What a link leads to tells a folder from a file; it is not read here.
            if (isLink && ::fstatat(folder, name.c_str(), &status, 0) != 0)
                status.st_mode = 0;
            const std::string path = folderText + "/" + name;
            ClientPath target;
            const bool inside = !root.empty() && (!isLink || target.Open(root, path, ClientPathAccess::Read));
            if (S_ISDIR(status.st_mode)) {
                if (inside)
                    folders.push_back({name, isLink});
            } else if (!inside) {
                context.result.skipped_files.push_back(TextWithoutBase(path, context.baseFolder));
            } else if (S_ISREG(status.st_mode)) {
                files.push_back({name, isLink});
            }
        }
        ScopedProgressItem progress(context.options.context, "Importing Files In \"" + lastName + "\"",
                                    int(files.size() + folders.size()));
        for (const Entry& entry : files) {
            const std::string path = folderText + "/" + entry.name;
            ClientPath target;
            OwnedDescriptor file;
            if (!entry.isLink)
                file = OpenRegularFile(folder, entry.name.c_str(), O_NOFOLLOW);
            else if (target.Open(root, path, ClientPathAccess::Read))
                file = target.OpenFile();
            bool imported = false;
            try {
                // A move takes the entry itself, as it lies in this folder.
                imported = file.IsOpen()
                           && ImportOneFile({path, DescriptorPath(file.Get()), folder, entry.name}, context, mode);
            } catch (const std::exception& e) {
                // One file the library refuses is skipped; the others still come in.
                std::cerr << "Cannot import " << path << ": " << e.what() << std::endl;
            }
            if (imported)
                ++context.result.num_files_imported;
            else
                context.result.skipped_files.push_back(TextWithoutBase(path, context.baseFolder));
            progress.Advance(1);
        }
        for (const Entry& entry : folders) {
            const std::string path = folderText + "/" + entry.name;
            ClientPath target;
            OwnedDescriptor sub;
            if (!entry.isLink)
                sub = OwnedDescriptor(
                    ::openat(folder, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            else if (target.Open(root, path, ClientPathAccess::Read) && target.IsFolder())
                sub = target.OpenFolder();
            if (sub.IsOpen())
                ImportFolderAt(sub.Get(), path, context, mode);
            progress.Advance(1);
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool SoundLibrary::ImportOneFile(const ImportSource& source, ImportContext& context, int mode)
{
    const ImportOptions& options = context.options;
    ImportResult& result = context.result;
    const std::string& file = source.readPath;
    {
        struct stat status;
        if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            return false;
    }
    const Poco::Path path(source.path);
    const Poco::UUID uuid = UuidFromFileName(path.getFileName());
    const ObjectId id(uuid);
    if (IsTavuVendorUuid(uuid) && id.GetDataType() == kDataTypeSample) {
        ++result.num_pcm_bank_files_imported;
        if (options.dry_run)
            return true;
        bool preload = options.force_preload;
        if (!preload) {
            std::lock_guard<std::mutex> lock(collectionMutex);
            const auto found = collections.find(uuid);
            preload = found != collections.end() && found->second.preload;
        }
        // Until the walk ends its sample files are read beside it, from the folder it was
        // found in; the bank that is registered then reads the library's copy.
        const std::string bankFolder = source.folder >= 0 ? DescriptorPath(source.folder) : std::string();
        if (!ImportSampleBankFile(source, bankFolder, context)
            || !TransferIntoLibrary(options, mode, GetFilePath(uuid), source))
            return false;
        pendingSampleCollections.push_back({uuid, preload, mode == kRecordOnly ? source.path : GetFilePath(uuid)});
        return true;
    }
    if (IsTavuVendorUuid(uuid) && id.GetIndex() == kBankIndex) {
        ++result.num_pcm_bank_files_imported;
        if (options.dry_run)
            return true;
        return ImportCollectionFile(source, uuid, context)
               && TransferIntoLibrary(options, mode, GetFilePath(uuid), source);
    }
    if (path.getExtension() == DefaultsManager::kExtension) {
        if (options.dry_run)
            return true;
        if (DefaultsManager::GetInstance()->InstallDefaultsFile(file, path.getFileName(), true))
            return true;
    }
    std::string typeName;
    if (!ReadObjectFileTypeName(file, typeName))
        return false;
    if (typeName == "SoundList") {
        TavuProtocolMessage::SoundList list;
        if (!ReadMessageFile(file, list, typeName, 0, nullptr))
            return false;
        // Sound lists are always copied, also when the walk only records.
        return ImportObjectFile(source, typeName, context, kCopy);
    }
    if (typeName == kObjectInfoEntry)
        return ImportObjectInfoFile(file, context);
    if (typeName == "PCM")
        ++result.num_pcm_bank_files_imported;
    return ImportObjectFile(source, typeName, context, mode);
}

bool SoundLibrary::ImportObjectFile(const ImportSource& source, const std::string& typeName, ImportContext& context,
                                    int mode)
{
    const ImportOptions& options = context.options;
    const std::string& file = source.readPath;
    Record record;
    ObjectInfo& info = *record.mutable_info();
    if (!ReadObjectFileInfo(file, info, nullptr) || !SoundDatabase::HasStorableTexts(info))
        return false;
    const int32_t dataType = GetDataTypeForTypeName(typeName);
    bool changed = false;
    const Poco::UUID uuid = ChooseImportUuid(dataType, info, context, changed);
    if (!IsPlaceableObject(typeName, uuid))
        return false;

    Digest digest{};
    Record stored;
    bool ratingTaken = false;
    if (options.ignore_rating && ReadRecord(uuid, stored) && stored.info().rating() != info.rating()) {
        info.set_rating(stored.info().rating());
        ratingTaken = true;
        BinaryFileRead reader;
        std::string image;
        std::string rewritten;
        if (!reader.Open(file) || !reader.ReadAll(image) || !RewriteObjectInfoInBuffer(rewritten, image, info))
            return false;
        digest = ComputeStringMd5(rewritten);
    } else {
        ComputeFileMd5(options.context, file, digest);
    }

    if (!RecordImportedObject(typeName, source.path, record, context, &digest))
        return true;
    if (mode != kRecordOnly && !options.dry_run) {
        const std::string destination = GetFilePath(uuid);
        if (!TransferIntoLibrary(options, mode, destination, source))
            return false;
        // The stored copy carries the identity and rating that its row has; one that cannot
        // take them fails its item, as a copy that cannot be made does.
        if (changed || ratingTaken) {
            Step(BatchStep::kImportedCopyPlaced);
            errno = 0;
            if (!RewriteObjectFileInfo(destination, record.info())) {
                const int error = errno;
                std::cerr << "Cannot write the row's header into the stored copy " << destination << " ("
                          << (error != 0 ? std::strerror(error) : "it does not read as an object file")
                          << "): the import of " << source.path << " fails" << std::endl;
                return false;
            }
        }
        if (record.id() != 0)
            context.replaced.Insert(record.id());
    }
    return true;
}

bool SoundLibrary::ImportBufferItem(const std::string& buffer, ImportContext& context)
{
    const ImportOptions& options = context.options;
    Record record;
    ObjectInfo& info = *record.mutable_info();
    std::string typeName;
    if (!ReadObjectFileTypeName(buffer.data(), int(buffer.size()), typeName)
        || !ReadObjectFileInfo(buffer.data(), int(buffer.size()), info, nullptr)
        || !SoundDatabase::HasStorableTexts(info))
        return false;
    const int32_t dataType = GetDataTypeForTypeName(typeName);
    bool changed = false;
    const Poco::UUID uuid = ChooseImportUuid(dataType, info, context, changed);
    if (!IsPlaceableObject(typeName, uuid))
        return false;
    Record stored;
    if (options.ignore_rating && ReadRecord(uuid, stored) && stored.info().rating() != info.rating()) {
        info.set_rating(stored.info().rating());
        changed = true;
    }
    std::string rewritten;
    if (changed && !RewriteObjectInfoInBuffer(rewritten, buffer, info))
        return false;
    const std::string& image = changed ? rewritten : buffer;
    const Digest digest = ComputeStringMd5(image);
    const std::string originalPath = info.original_file_path();
    if (RecordImportedObject(typeName, originalPath, record, context, &digest) && !options.dry_run) {
        WriteBufferToFile(options.context, GetFilePath(uuid), image);
        if (record.id() != 0)
            context.replaced.Insert(record.id());
    }
    return true;
}

// ---- identities and the record step ----

Poco::UUID SoundLibrary::ChooseImportUuid(int32_t dataType, ObjectInfo& info, ImportContext& context, bool& changed)
{
    changed = false;
    const Poco::UUID uuid = UuidOf(info);
    // A maker-form id names the object's file inside its bank; it is never replaced.
    const bool replace =
        uuid.isNull() || (context.options.make_unique && !info.write_protected() && !IsTavuVendorUuid(uuid));
    if (!replace)
        return uuid;
    if (!uuid.isNull()) {
        int64_t existing = 0;
        {
            std::lock_guard<FairRecursiveMutex> guard(databaseMutex);
            existing = RequireDatabase().FindIdByName(dataType, info.name());
        }
        if (existing != 0)
            MakeNameUnique(dataType, info);
    }
    const Poco::UUID fresh = Poco::UUIDGenerator::defaultGenerator().createOne();
    std::string bytes;
    UuidToBytes(fresh, bytes);
    info.set_uuid(bytes);
    changed = true;
    return fresh;
}

bool SoundLibrary::RecordImportedObject(const std::string& typeName, const std::string& path, Record& record,
                                        ImportContext& context, const Digest* digest)
{
    ObjectInfo& info = *record.mutable_info();
    const Poco::UUID uuid = UuidOf(info);
    // Objects of collection files and banks come this way too.
    if (uuid.isNull() || !IsPlaceableObject(typeName, uuid) || !SoundDatabase::HasStorableTexts(info))
        return false;
    const int32_t dataType = GetDataTypeForTypeName(typeName);
    if (dataType == 0)
        return typeName == "PCM";
    record.set_data_type(static_cast<DataType>(dataType));
    info.set_original_file_path(Poco::Path(path).getFileName());
    const std::string relative = TextWithoutBase(path, context.baseFolder);
    ImportResult& result = context.result;

    const ScopedProgressItem::HeldDatabase held;
    const WriteGuard writing(*this, true);
    SoundDatabase& table = RequireDatabase();
    Record existing;
    const bool existed = table.SelectRecordByUuid(uuid, existing);
    if (existed && existing.info().write_protected()
        && existing.info().last_modified_unix_time() > info.last_modified_unix_time()) {
        // The library's newer protected copy stays, row and file.
        if (ImportedRecordInfo* entry = context.FindEntry(uuid)) {
            entry->files.push_back(relative);
            entry->file_difference.push_back(false);
        } else {
            ImportedRecordInfo added;
            added.uuid = uuid;
            added.row_id = existing.id();
            added.name = info.name();
            added.files.push_back(relative);
            added.file_difference.push_back(false);
            added.already_existed = true;
            context.AddEntry(std::move(added));
        }
        return false;
    }
    record.set_id(existed ? existing.id() : 0);
    if (!context.options.dry_run) {
        table.InsertOrReplaceRecord(record);
        if (!existed)
            record.set_id(table.GetLastRowId());
    }

    bool differs = existed;
    bool previousDiffered = false;
    if (dataType != TavuProtocolMessage::SoundDatabase::DATA_TYPE_SAMPLE
        && dataType != TavuProtocolMessage::SoundDatabase::DATA_TYPE_MULTISAMPLE) {
        if (digest != nullptr) {
            auto remembered = context.libraryDigests.find(uuid);
            if (remembered == context.libraryDigests.end()) {
                Digest before = *digest;
                if (existed) {
                    // A library file that cannot be read differs from everything.
                    before = Digest{};
                    ComputeFileMd5(context.options.context, GetFilePath(uuid), before);
                }
                remembered = context.libraryDigests.emplace(uuid, before).first;
            }
            differs = *digest != remembered->second;
        }
        if (ImportedRecordInfo* entry = context.FindEntry(uuid)) {
            entry->files.push_back(relative);
            entry->file_difference.push_back(differs);
            previousDiffered = entry->is_updated;
            entry->is_updated = differs;
            entry->has_variation = entry->has_variation || differs;
        } else {
            ImportedRecordInfo added;
            added.uuid = uuid;
            added.row_id = record.id();
            added.name = info.name();
            added.files.push_back(relative);
            added.file_difference.push_back(differs);
            added.has_variation = differs;
            added.is_updated = differs;
            added.already_existed = existed;
            context.AddEntry(std::move(added));
        }
    }

    const int64_t rowId = record.id();
    if (!existed) {
        ++result.num_records_imported;
        if (rowId != 0)
            context.added.Insert(rowId);
    } else if (!previousDiffered) {
        if (differs) {
            ++result.num_records_updated;
            context.changed.Insert(rowId);
        }
    } else if (!differs) {
        // The last file of a UUID decides whether it counts as updated.
        --result.num_records_updated;
        context.changed.EraseRange(rowId, rowId + 1);
    }
    return true;
}

// ---- edited headers ----

bool SoundLibrary::ReadObjectInfoRecord(SoundDatabase& table, const ObjectInfo& info, Record& record)
{
    const Poco::UUID uuid = UuidOf(info);
    if (uuid.isNull() || !SoundDatabase::HasStorableTexts(info) || !table.SelectRecordByUuid(uuid, record))
        return false;
    record.mutable_info()->CopyFrom(info);
    return true;
}

bool SoundLibrary::HasObjectFile(const Record& record)
{
    return record.data_type() != TavuProtocolMessage::SoundDatabase::DATA_TYPE_SAMPLE
           && record.data_type() != TavuProtocolMessage::SoundDatabase::DATA_TYPE_MULTISAMPLE;
}

bool SoundLibrary::WriteObjectInfoFile(const Record& record, PutBack* putBack)
{
    return RewriteRecordFile(record, [&](const std::string& path) {
        ObjectInfo before;
        if (!RewriteObjectFileInfo(path, record.info(), putBack != nullptr ? &before : nullptr))
            return false;
        if (putBack != nullptr)
            *putBack = [this, record, before] {
                return RewriteRecordFile(
                    record, [&](const std::string& target) { return RewriteObjectFileInfo(target, before); },
                    kPutBackFailed);
            };
        return true;
    });
}

bool SoundLibrary::UpdateObjectInfoRecord(const ObjectInfo& info, RowIdSet& changed, RowIdSet& replaced)
{
    const WriteGuard writing(*this, true);
    SoundDatabase& table = RequireDatabase();
    Record record;
    if (!ReadObjectInfoRecord(table, info, record))
        return false;
    // The file first: one that cannot be written leaves its row as the file still is.
    if (!WriteObjectInfoFile(record))
        return false;
    changed.Insert(record.id());
    table.InsertOrReplaceRecord(record);
    if (HasObjectFile(record))
        replaced.Insert(record.id());
    return true;
}

bool SoundLibrary::UpdateSingleObjectInfo(const ObjectInfo& info, int64_t& rowId)
{
    // A list of one, so that its file and row go the journaled way of every header edit.
    RowIdSet changed;
    if (!UpdateObjectInfo(nullptr, {info}, changed) || changed.IsEmpty())
        return false;
    rowId = changed.GetRangeBegin(0);
    return true;
}

bool SoundLibrary::UpdateObjectInfo(const std::vector<ObjectInfo>& infos, RowIdSet& changed, int /*batchSize*/)
{
    return UpdateObjectInfo(nullptr, infos, changed);
}

bool SoundLibrary::UpdateObjectInfo(EngineContext* context, const std::vector<ObjectInfo>& infos, RowIdSet& changed)
{
    // A header that cannot be stored refuses the whole list before the first is applied.
    if (!std::all_of(infos.begin(), infos.end(), &SoundDatabase::HasStorableTexts))
        return false;
    RowIdSet batchChanged;
    RowIdSet batchReplaced;
    RecordWrite write;
    write.writeFile = [this](Record& record, PutBack& putBack) { return WriteObjectInfoFile(record, &putBack); };
    write.writeRow = [&](SoundDatabase& table, const Record& record) {
        table.InsertOrReplaceRecord(record);
        batchChanged.Insert(record.id());
        if (HasObjectFile(record))
            batchReplaced.Insert(record.id());
    };
    write.touched = [&](SoundDatabase&, size_t first, size_t end, std::vector<Poco::UUID>& uuids) {
        for (size_t i = first; i < end; ++i)
            uuids.push_back(UuidOf(infos[i]));
    };
    const RecordRead read = [&](SoundDatabase& table, size_t position, Record& record) {
        return ReadObjectInfoRecord(table, infos[position], record);
    };
    std::vector<Record> written;
    const bool updated = EditInBatches(
        context, infos.size(),
        [&](EditBatch& batch) {
            batchChanged.Clear();
            batchReplaced.Clear();
            // What was written before a failure stays, as the files rewritten so far do.
            return WriteBatch(batch, read, write, true, written);
        },
        [&](size_t, size_t) {
            NotifyStoredObjectsReplaced(batchReplaced);
            if (!batchChanged.IsEmpty())
                NotifySoundsChanged(batchChanged);
            batchChanged.ForEachValue([&](int64_t rowId) { changed.Insert(rowId); });
            return true;
        });
    if (updated)
        FinalizeImport(nullptr);
    return updated;
}

bool SoundLibrary::ImportObjectInfoFile(const std::string& file, ImportContext& context)
{
    ObjectInfo info;
    if (!ReadMessageFile(file, info, kObjectInfoEntry, 0, nullptr))
        return false;
    const Poco::UUID uuid = UuidOf(info);
    if (uuid.isNull())
        return false;
    ++context.result.num_object_infos_updated;
    if (context.options.dry_run)
        return true;
    return UpdateObjectInfoRecord(info, context.changed, context.replaced);
}

} // namespace Corvane
