// Sample banks and collection files in the sound library: their rows, one per multisample
// or per collected object, the automatic import folder, and the indexing of banks that
// have just been installed.

#include <algorithm>
#include <iostream>
#include <limits>
#include <map>
#include <set>
#include <vector>

#include <Poco/Exception.h>
#include <Poco/File.h>

#include "CodedStreamInput.h"
#include "ConfinedFiles.h"
#include "CollectionFileCacheManager.h"
#include "EngineContext.h"
#include "FileSystem.h"
#include "ObjectId.h"
#include "ProgressItem.h"
#include "SQLiteText.h"
#include "SampleBankBase.h"
#include "SampleBankManager.h"
#include "SoundLibrary.h"
#include "SoundLibraryProgress.h"
#include "Storage/ObjectInfo.pb.h"
#include "UuidConversions.h"

namespace Corvane {

namespace {
// Keeps the rows of sample banks and collection files in step with the files they come from.
// RecordSampleBankMultiSamples is the common path for a bank, whether imported, newly installed or
// found incomplete by AlignSampleBankRecords: it deletes the bank's old rows, then records its
// multisamples afresh. Methods that open their own transaction notify listeners after the
// transaction and the write guard have ended; the two import methods collect their changes in the
// ImportContext instead. A user bank passes through UserBankInstalled, later UserBankRemoving
// while the manager still holds it, and then UserBankRemoved.
constexpr int kCollectionPrefixBytes = 12;
constexpr uint32_t kAutoImportBlockSize = 1024;

std::string DescribeError(const std::exception& e)
{
    // The what() of a Poco exception gives just the name of its class; displayText() adds the
    // message.
    const auto* poco = dynamic_cast<const Poco::Exception*>(&e);
    return poco != nullptr ? poco->displayText() : e.what();
}

// Works on a copy, so the id passed in keeps its type. RemoveCollectionRecords uses it to turn a
// bank's id into the form its multisamples' ids have.
Poco::UUID WithObjectType(const Poco::UUID& id, uint8_t type)
{
    ObjectId changed(id);
    changed.SetDataType(type);
    return changed.ToUuid();
}
} // namespace

bool SoundLibrary::ImportSampleBankFile(const ImportSource& source, const std::string& bankFolder,
                                        ImportContext& context)
{
    EngineContext* engine = context.options.context;
    SampleBankManager* manager = engine != nullptr ? engine->GetSampleBankManager() : nullptr;
    if (manager == nullptr)
        return false;
    try {
        std::unique_ptr<SampleBankFlat> bank = manager->OpenBankFile(source.readPath, bankFolder);
        if (!bank)
            return false;
        // Must come before RegisterBank: RemoveCollectionRecords asks the manager for the bank
        // held under this id, and until the new one is registered that is the earlier bank, whose
        // multisample ids lead to the old rows.
        RecordSampleBankMultiSamples(*bank, source.path, context);
        // Read before the call below, because the order in which arguments are evaluated is not
        // fixed and the move could empty the pointer first.
        const uint32_t key = bank->GetBankKey();
        manager->RegisterBank(key, std::move(bank));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Opens no transaction and sends no notification. The caller supplies both, as
// ImportSampleCollection does. Rows are recorded under metadataPath, which need not be the path
// the bank was read from.
void SoundLibrary::RecordSampleBankMultiSamples(SampleBankBase& bank, const std::string& metadataPath,
                                                ImportContext& context)
{
    const ObjectId& bankId = bank.GetBankId();
    // The deleted ids go into the context, so that the caller's notification can report them
    // together with the rows added below.
    const RowIdSet removed = RemoveCollectionRecords(context.options.context, bankId.ToUuid());
    for (size_t i = 0; i < removed.GetNumRanges(); ++i)
        context.removed.Insert(removed.GetRangeBegin(i), removed.GetRangeEnd(i));
    // Holds what the bank's rows have in common. It is copied for each multisample, so nothing set
    // for one leaks into the next.
    Record prepared;
    prepared.mutable_info()->set_collection_name(bank.GetName());
    const bool userBank = bankId.GetVendorKind() == kVendorUser;
    if (userBank)
        prepared.mutable_info()->add_tag(kUserBankTag);
    for (int i = 0; i < bank.GetNumMultiSamples(); ++i) {
        MultiSampleBase* multiSample = bank.GetMultiSample(i);
        if (multiSample == nullptr)
            continue;
        Record record = prepared;
        TavuProtocolMessage::ObjectInfo& info = *record.mutable_info();
        // The slot number in the bank, not a running count: with slots 0 and 2 filled and slot 1
        // null, the rows get the indexes 0 and 2.
        info.set_index_in_collection(uint32_t(i));
        info.set_name(multiSample->GetName());
        info.set_author(multiSample->GetAuthor());
        info.clear_instrument_main_category();
        for (const std::string& text : multiSample->GetTexts())
            info.add_instrument_main_category(text);
        std::string uuid;
        UuidToBytes(multiSample->GetUuid(), uuid);
        info.set_uuid(uuid);
        info.clear_reference_uuid();
        // Besides its own UUID, a user bank's multisample gets a reference id built from the bank
        // number and the slot. Slot i must therefore be the same number as the index stored above.
        if (userBank)
            info.add_reference_uuid(ObjectId(kVendorUser, kDataTypeMultiSample, bankId.GetBankNumber(), i).ToBytes());
        RecordImportedObject("MultiSample", metadataPath, record, context, nullptr);
    }
}

// Reads from source.readPath but records under source.path. A failure part of the way through
// returns false without undoing the rows already written here.
bool SoundLibrary::ImportCollectionFile(const ImportSource& source, const Poco::UUID& collectionId,
                                        ImportContext& context)
{
    try {
        // A table of its own: the cache knows files by their paths, which a read path is not.
        CollectionFile collection;
        if (!collection.Load(source.readPath))
            return false;
        const TavuProtocolMessage::FileInfo& header = collection.header;
        const std::vector<std::vector<int32_t>>& offsets = collection.itemOffsets;
        {
            // The collection's old rows go before its new ones come.
            const WriteGuard writing(*this, true);
            SoundDatabase& table = RequireDatabase();
            RowIdSet old;
            // Finds the rows whose UUID shares its first 12 bytes with the collection's. Twelve
            // bytes make exactly 16 base64 characters, so the prefix ends on a whole character and
            // carries no bits of the bytes after it.
            table.SelectRowIdsLike(old, Column::COLUMN_UUID, UuidPrefixToBase64(collectionId, kCollectionPrefixBytes));
            if (!old.IsEmpty())
                table.DeleteRows(old);
        }
        std::unique_ptr<ScopedProgressItem> progress;
        // The payload tables come in pairs, the objects at i - 1 and their infos at i. Four tables
        // are read as (0, 1) and (2, 3); a fifth without a partner is passed over.
        for (int i = 1; i < header.payload_info_size(); i += 2) {
            const auto& objects = header.payload_info(i - 1);
            const auto& infos = header.payload_info(i);
            // Tables of different lengths do not belong together. The walk ends there, and the
            // call still succeeds with the pairs before them.
            if (objects.num_items() != infos.num_items())
                break;
            // Ends the previous item before the next is made. Assignment alone would build the new
            // one while the old still existed.
            progress.reset();
            progress = std::make_unique<ScopedProgressItem>(context.options.context,
                                                            "Importing " + objects.type() + "s", objects.num_items());
            // An empty table has no first offset, and front() on an empty vector is undefined.
            if (objects.num_items() == 0)
                continue;
            CodedStreamInput input;
            // Just the offset of the first info is needed, as the messages are then read one after
            // another from there.
            if (!input.OpenFile(source.readPath, offsets[size_t(i)].front()))
                return false;
            for (int item = 0; item < infos.num_items(); ++item) {
                Record record;
                if (!input.ReadMessage(*record.mutable_info()))
                    return false;
                RecordImportedObject(objects.type(), source.path, record, context, nullptr);
                progress->Advance(1);
            }
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Finds rows by id and by recorded file, deletes them and returns their ids. Telling listeners is
// left to the caller.
RowIdSet SoundLibrary::RemoveCollectionRecords(EngineContext* context, const Poco::UUID& collectionId)
{
    SampleBankManager* manager = context != nullptr ? context->GetSampleBankManager() : nullptr;
    SampleBankBase* bank =
        manager != nullptr ? manager->GetBank(SampleBankManager::MakeBankKey(ObjectId(collectionId))) : nullptr;
    // Nests inside the guard that ForgetCollectionRecords and ImportSampleCollection already hold
    // on this thread.
    const WriteGuard writing(*this, true);
    SoundDatabase& table = RequireDatabase();
    RowIdSet ids;
    // A shared prefix finds the rows when the bank is unknown or has maker ids throughout.
    // Otherwise multisamples may carry ids unrelated to the bank's, and each has to be looked up
    // by its own UUID.
    if (bank == nullptr || bank->HasOnlyMakerMultiSampleIds()) {
        table.SelectRowIdsLike(
            ids, Column::COLUMN_UUID,
            UuidPrefixToBase64(WithObjectType(collectionId, kDataTypeMultiSample), kCollectionPrefixBytes));
    } else {
        for (int i = 0; i < bank->GetNumMultiSamples(); ++i) {
            MultiSampleBase* multiSample = bank->GetMultiSample(i);
            if (multiSample == nullptr)
                continue;
            int64_t rowId = 0;
            table.SQLiteDatabase::SelectColumnWhere(Column::COLUMN_UUID, UuidToBase64(multiSample->GetUuid()),
                                                    Column::COLUMN_ID, rowId, 0, 1);
            // Still 0 when no row has this UUID, for instance when the multisample was never
            // recorded.
            if (rowId != 0)
                ids.Insert(rowId);
        }
    }
    // Rows that an earlier bank of this id left behind (a removal that could not forget them,
    // multisamples of their own ids) name the metadata file they were recorded from.
    std::vector<SoundDatabase::RecordedMultiSample> recorded;
    table.SelectMultiSampleFiles(recorded, ObjectId(collectionId).ToText());
    for (const SoundDatabase::RecordedMultiSample& row : recorded)
        ids.Insert(row.rowId);
    if (!ids.IsEmpty())
        table.DeleteRows(ids);
    return ids;
}

void SoundLibrary::ForgetCollectionRecords(EngineContext* context, const Poco::UUID& collectionId)
{
    RowIdSet removed;
    {
        const WriteGuard writing(*this, true);
        SQLiteDatabase::ScopedTransaction transaction(RequireDatabase());
        removed = RemoveCollectionRecords(context, collectionId);
        // Set last, so that an exception during the removal leaves the transaction unmarked for
        // commit.
        transaction.SetCommit(true);
    }
    // Outside the block, so listeners run after the transaction has ended and without this guard.
    if (!removed.IsEmpty())
        NotifySoundsRemoved(removed);
}

// Compares the recorded rows with the multisamples of the installed banks, deletes rows that match
// none and records incomplete banks again. Errors are logged and do not reach the caller.
void SoundLibrary::AlignSampleBankRecords(EngineContext* context)
{
    SampleBankManager* manager = context != nullptr ? context->GetSampleBankManager() : nullptr;
    if (manager == nullptr || !IsDatabaseOpen())
        return;
    try {
        // By the name of the metadata file that a bank's rows were recorded from.
        std::map<std::string, SampleBankBase*> installed;
        for (const uint32_t key : manager->GetBankKeys())
            if (SampleBankBase* bank = manager->GetBank(key))
                installed[bank->GetBankId().ToText()] = bank;
        std::vector<SoundDatabase::RecordedMultiSample> rows;
        {
            std::lock_guard<FairRecursiveMutex> guard(databaseMutex);
            RequireDatabase().SelectMultiSampleFiles(rows);
        }
        // Holds pointers into rows, which must not change while this map is in use.
        std::map<std::string, std::vector<const SoundDatabase::RecordedMultiSample*>> rowsOfFile;
        // Rows recorded from other kinds of file are left out here, and so can never be taken for
        // stale.
        for (const SoundDatabase::RecordedMultiSample& row : rows)
            if (installed.count(row.file) != 0 || IsSampleBankFileName(row.file))
                rowsOfFile[row.file].push_back(&row);
        // Indexing creates an empty entry, so a bank without a single row still enters the loop
        // below and is found unrecorded.
        for (const auto& entry : installed)
            rowsOfFile[entry.first];

        RowIdSet stale;
        std::vector<SampleBankBase*> unrecorded;
        for (const auto& [file, fileRows] : rowsOfFile) {
            const auto found = installed.find(file);
            // Stays empty for a file whose bank is not installed, which makes all of its rows
            // stale.
            std::set<Poco::UUID> expected;
            if (found != installed.end())
                for (int i = 0; i < found->second->GetNumMultiSamples(); ++i)
                    if (MultiSampleBase* multiSample = found->second->GetMultiSample(i))
                        if (!multiSample->GetUuid().isNull())
                            expected.insert(multiSample->GetUuid());
            // A set, so two rows of one UUID count once. With A, B and C expected and rows A, B
            // and X, X is stale, and two present against three expected sends the bank to be
            // recorded again.
            std::set<Poco::UUID> present;
            for (const SoundDatabase::RecordedMultiSample* row : fileRows) {
                if (expected.count(row->uuid) != 0)
                    present.insert(row->uuid);
                else
                    stale.Insert(row->rowId);
            }
            if (found != installed.end() && present.size() != expected.size())
                unrecorded.push_back(found->second);
        }
        if (!stale.IsEmpty()) {
            {
                const WriteGuard writing(*this, true);
                SQLiteDatabase::ScopedTransaction transaction(RequireDatabase());
                RequireDatabase().DeleteRows(stale);
                transaction.SetCommit(true);
            }
            NotifySoundsRemoved(stale);
        }
        // Records each bank whole, even if one row was missing. An exception ends the loop,
        // leaving the remaining banks for a later call.
        for (SampleBankBase* bank : unrecorded)
            ImportSampleCollection(*bank);
    } catch (const std::exception& e) {
        std::cerr << "Cannot bring the sound database in line with the installed sample banks: " << DescribeError(e)
                  << std::endl;
    }
}

// Lets AlignSampleBankRecords recognise rows left by banks that are no longer installed. Other
// names, including those that are no UUID, give false.
bool SoundLibrary::IsSampleBankFileName(const std::string& name)
{
    const Poco::UUID uuid = ParseUuidOrNull(name);
    const ObjectId id(uuid);
    return !uuid.isNull() && IsTavuVendorUuid(uuid) && id.GetDataType() == kDataTypeSample
           && id.GetIndex() == kBankIndex;
}

// ---- the automatic import ----

Poco::Path SoundLibrary::GetAutoImportPath() const
{
    const Poco::Path internal = FileSystem::GetInstance()->GetInternalPath();
    if (internal.toString().empty())
        return Poco::Path();
    return Poco::Path(internal).pushDirectory(kAutoImportFolder);
}

bool SoundLibrary::HasAutoImportFolder() const
{
    const Poco::Path folder = GetAutoImportPath();
    try {
        // The empty test comes first, so the file system is not asked about a path that names
        // nothing. A failed query counts as no folder.
        return !folder.toString().empty() && Poco::File(folder).exists();
    } catch (const Poco::Exception&) {
        return false;
    }
}

bool SoundLibrary::AutoImport(EngineContext* context, bool includeExternal)
{
    const std::string internalFolder = GetAutoImportPath().toString(Poco::Path::PATH_UNIX);
    std::vector<std::string> folders;
    if (HasAutoImportFolder())
        folders.push_back(internalFolder);
    const Poco::Path root = FileSystem::GetInstance()->GetRootPath();
    if (includeExternal && !root.toString().empty()) {
        const Poco::Path external = Poco::Path(root)
                                        .makeDirectory()
                                        .pushDirectory(FileSystem::kExternalFolder)
                                        .pushDirectory(kAutoImportFolder);
        // An external folder that cannot be queried is skipped, and the internal one is still
        // imported.
        try {
            if (Poco::File(external).exists())
                folders.push_back(external.toString(Poco::Path::PATH_UNIX));
        } catch (const Poco::Exception&) {
        }
    }
    if (folders.empty())
        return false;

    // Only copied files count: the internal folder's files are moved.
    int64_t total = 0;
    for (const std::string& folder : folders)
        if (folder != internalFolder)
            total += CountFolderBlocks(Poco::Path(folder), kAutoImportBlockSize);
    std::unique_ptr<ScopedProgressItem> progress;
    // The cap matters for the narrowing: 3,000,000,000 blocks would wrap to a negative number and
    // are given as 2,147,483,647 instead. With nothing to copy there is no item, and the options
    // below get a null progress.
    if (total != 0)
        progress = std::make_unique<ScopedProgressItem>(
            context, "Auto Import", int32_t(std::min<int64_t>(total, std::numeric_limits<int32_t>::max())));

    ImportResult result;
    bool imported = false;
    for (const std::string& folder : folders) {
        ImportOptions options;
        options.path = folder;
        options.context = context;
        options.progress = progress ? progress->Get() : nullptr;
        options.force_preload = true;
        // The internal folder's files are moved, the others copied.
        if (ImportTrustedFolder(options, result, folder == internalFolder ? kMove : kCopy))
            imported = true;
    }
    RemoveConfined(internalFolder, true);
    FileSystem::GetInstance()->Synchronize();
    return imported;
}

// Records the files where they lie, in one transaction, and refuses a path outside the internal
// folder.
bool SoundLibrary::IndexInternalFolder(const std::string& path, ImportResult& result)
{
    if (!IsInsideInternalFolder(path))
        return false;
    ImportOptions options;
    options.path = path;
    ImportContext context(options, result);
    bool walked = false;
    {
        // Progress never waits while the session is held; reads go on between the steps.
        const ScopedProgressItem::HeldDatabase held;
        const WriteGuard writing(*this, false);
        // Declared after the guard and therefore destroyed before it: the transaction ends while
        // writing is still locked.
        SQLiteDatabase::ScopedTransaction transaction(RequireDatabaseLocked());
        walked = ImportFolderRecursive(path, context, kRecordOnly);
        // A walk that fails is not committed, and the notification below is skipped with it.
        transaction.SetCommit(walked);
    }
    if (walked)
        NotifyImportChanges(context);
    return walked;
}

// Replaces all rows of a bank in one transaction, so readers do not find it half recorded.
// Exceptions pass to the callers, which log them.
void SoundLibrary::ImportSampleCollection(SampleBankBase& bank)
{
    ImportOptions options;
    options.context = bank.GetContext();
    ImportResult result;
    ImportContext context(options, result);
    {
        // Progress never waits while the session is held.
        const ScopedProgressItem::HeldDatabase held;
        const WriteGuard writing(*this, true);
        SQLiteDatabase::ScopedTransaction transaction(RequireDatabase());
        RecordSampleBankMultiSamples(bank, GetFilePath(bank.GetBankId().ToUuid()), context);
        transaction.SetCommit(true);
    }
    NotifyImportChanges(context);
}

// Returns false just when recording threw. A bank the manager does not know, or a closed database,
// counts as success.
bool SoundLibrary::UserBankInstalled(SampleBankManager& manager, const ObjectId& bankId)
{
    SampleBankBase* bank = manager.GetBank(SampleBankManager::MakeBankKey(bankId));
    // Without a database there is nothing to record: its next start brings it in line.
    if (bank == nullptr || !IsDatabaseOpen())
        return true;
    bool recorded = true;
    try {
        ImportSampleCollection(*bank);
    } catch (const std::exception& e) {
        // The bank plays all the same; the next start records its multisamples.
        std::cerr << "Cannot record the multisamples of the installed bank: " << DescribeError(e) << std::endl;
        recorded = false;
    }
    // Comes after the recording because registering the collection looks up its name in the
    // multisample rows. It runs even if the recording failed.
    AddSampleCollection(bankId.ToUuid(), true);
    return recorded;
}

// The answer decides whether the removal may go on. Called while the manager holds the bank, it
// lets RemoveCollectionRecords find multisamples by their own ids.
bool SoundLibrary::UserBankRemoving(EngineContext* context, const ObjectId& bankId)
{
    if (!IsDatabaseOpen())
        return true;
    try {
        ForgetCollectionRecords(context, bankId.ToUuid());
        return true;
    } catch (const std::exception& e) {
        // The bank stays with its rows and files.
        std::cerr << "Cannot forget the multisamples of the bank to remove, so the bank stays: " << DescribeError(e)
                  << std::endl;
        return false;
    }
}

void SoundLibrary::UserBankRemoved(EngineContext* context, const ObjectId& bankId)
{
    // This forgets the rows once more, but after UserBankRemoving there are normally none left and
    // no second notification goes out. A bank folder that is already gone is accepted too.
    if (IsDatabaseOpen())
        RemoveSampleCollection(context, bankId.ToUuid());
}

} // namespace Corvane
