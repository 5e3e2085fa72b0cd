/*
 * Ties an in-memory object to a table row and to a file named after the row's UUID.
 * WriteToDatabase settles UUID and row id, writes the file, then the row, and puts the former
 * record back if either step fails. CopyFromDatabaseInternal goes the other way: it reads the row,
 * then the file, and only then takes over the record. While one of them runs, databaseState lets
 * callbacks raised on the way be ignored. infoMutex is released before notifications and name
 * updates, because these can lead back into methods that lock it.
 */
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

#include <Poco/File.h>
#include <Poco/Timestamp.h>
#include <Poco/UUID.h>
#include <Poco/UUIDGenerator.h>

#include "ContextWriteLock.h"
#include "EngineContextAccess.h"
#include "FileSystem.h"
#include "ObjectId.h"
#include "ProductBase.h"
#include "ServerObject.h"
#include "SoundLibrary.h"
#include "UndoManager.h"
#include "UndoableActions.h"
#include "UuidConversions.h"
#include "ValueKinds.h"

#include "Storage/ObjectInfo.pb.h"

namespace Corvane {

// Makes a server object storable in the sound database: its record (row id, data type,
// object information) in the library's table and its whole stored state in the object file
// of its UUID. An object is unbound (no row), bound to its own row (a performance, whose
// KeepsOwnRecord is true), or an unsaved copy of the row it was written to or copied from.
template <typename Base>
class DatabaseObject : public Base, public SoundLibraryBase::Listener
{
public:
    using Record = TavuProtocolMessage::SoundDatabase::Record;
    using ObjectInfo = TavuProtocolMessage::ObjectInfo;

    // kWriting makes SoundsChanged ignore the object's own write; kCopying makes
    // SetCopiedFromUuidFromStorage ignore the reference held in the file being read.
    enum DatabaseState
    {
        kIdle = 0,
        kWriting = 1,
        kCopying = 2,
    };

    using Base::Base;

    ~DatabaseObject() override
    {
        // The flag is false once SoundLibraryDeleted has run, so a library that went first is not
        // asked to remove anything.
        if (listening)
            if (SoundLibrary* library = SoundLibrary::GetExisting())
                library->RemoveDatabaseListener(this);
    }

    ObjectInfo* GetObjectInfo() override
    {
        // A copy fetches its information on the first request. StartListening then sets the flag
        // that prevents a second fetch; with no library it stays false and the next request tries
        // again. RefreshFromDatabase locks infoMutex itself, so this must come before the lock
        // below.
        if (!KeepsOwnRecord() && copiedFromRowId != 0 && !listening) {
            RefreshFromDatabase(copiedFromRowId);
            StartListening();
        }
        std::lock_guard<std::mutex> lock(infoMutex);
        if (!record.has_info()) {
            static ObjectInfo empty;
            return &empty;
        }
        return record.mutable_info();
    }

    void SetObjectInfo(const ObjectInfo& info) override
    {
        {
            std::lock_guard<std::mutex> lock(infoMutex);
            // CopyFrom replaces the whole message, UUID included. The object's own UUID names its
            // file, so it is saved first and put back.
            const std::string ownUuid = record.info().uuid();
            record.mutable_info()->CopyFrom(info);
            record.mutable_info()->set_uuid(ownUuid);
        }
        // Must run with infoMutex released: setting the child's value can reach
        // OnChildValueChanged, which locks the same non-recursive mutex.
        SyncNameFromInfo();
        this->NotifyInfoChanged();
    }

    Poco::UUID GetUuid() const override
    {
        std::lock_guard<std::mutex> lock(infoMutex);
        Poco::UUID uuid;
        UuidFromBytes(record.info().uuid(), uuid);
        return uuid;
    }

    int64_t GetRowId() const override { return record.id(); }
    Poco::UUID GetCopiedFromUuid() const override { return copiedFromUuid; }
    int64_t GetCopiedFromRowId() const override { return copiedFromRowId; }

    void SetCopiedFromUuid(const Poco::UUID& uuid) override
    {
        copiedFromUuid = uuid;
        LookUpRowId(uuid, copiedFromRowId);
    }

    int64_t WriteToDatabase(int64_t rowId, const Poco::UUID* uuid) override;

    bool CopyFromDatabase(int64_t rowId, int changeMode) override
    {
        if (changeMode == kChangeModeUndoable) {
            UndoManagerBase* manager = this->GetUndoManager();
            if (manager == nullptr)
                manager = &UndoManager::GetStaticUndoManager();
            return manager->Perform(CreateCopyFromDatabaseAction(rowId), std::string());
        }
        // Stays false unless the edit runs the copy. The own row is told by its id: with record id
        // 42, copying row 42 reloads the object itself, while copying row 57 makes it a copy of
        // 57.
        bool result = false;
        this->ExecuteEdit([&] { result = CopyFromDatabaseInternal(rowId, rowId == record.id()); });
        return result;
    }

    void OnChildValueChanged(Object* child, int changeMode) override
    {
        Base::OnChildValueChanged(child, changeMode);
        // Only the child called "Name" is mirrored in the record; a value that is not text is
        // stored there as an empty name.
        if (std::string(child->GetName()) != "Name")
            return;
        const Value value = child->GetValue();
        {
            std::lock_guard<std::mutex> lock(infoMutex);
            record.mutable_info()->set_name(value.IsText() ? value.ToText() : std::string());
        }
        this->NotifyInfoChanged();
    }

    // Hooks of the final classes.
    virtual void PrepareObjectInfoForWrite(ObjectInfo&) {}
    // When false, WriteToDatabase resets the record's id to 0 after a write and remembers the row
    // as the copy's source instead.
    virtual bool KeepsOwnRecord() const { return false; }
    // WriteToDatabase calls this with infoMutex held, so an override must not call methods that
    // lock it, such as GetUuid. Copying does not pass through here, as it never gives the record a
    // different id.
    virtual void SetRowId(int64_t rowId) { record.set_id(rowId); }
    virtual bool CopyFromDatabaseInternal(int64_t rowId, bool isOwnRow);
    virtual void OnRowIdChanged(int64_t /*oldRowId*/, int64_t /*newRowId*/) {}
    virtual std::unique_ptr<UndoableAction> CreateCopyFromDatabaseAction(int64_t rowId)
    {
        return std::make_unique<CopyFromDatabaseAction>(*this, rowId);
    }

    // The owner of a record hears of changes made to it elsewhere.
    void SoundsChanged(SoundLibraryBase*, const RowIdSet& ids) override
    {
        // WriteToDatabase announces its change while the state is still kWriting; without this
        // test the owner would read back the row it has just written.
        if (databaseState == kWriting || !listening)
            return;
        if (!KeepsOwnRecord() || record.id() == 0 || !ids.Contains(record.id()))
            return;
        RefreshFromDatabase(record.id());
        SyncNameFromInfo();
        this->NotifyInfoChanged();
    }

    // A library that goes first takes the registration with it.
    void SoundLibraryDeleted(SoundLibraryBase*) override { listening = false; }

    // The record's information, except the object's own UUID; the own row id stays.
    void RefreshFromDatabase(int64_t rowId)
    {
        SoundLibrary* library = SoundLibrary::GetInstance();
        Record read;
        if (library == nullptr || !library->SelectRecordById(rowId, read))
            return;
        std::lock_guard<std::mutex> lock(infoMutex);
        const std::string ownUuid = record.info().uuid();
        record.mutable_info()->CopyFrom(read.info());
        record.mutable_info()->set_uuid(ownUuid);
    }

    void SyncNameFromInfo()
    {
        Object* name = this->FindChildByName("Name");
        if (name == nullptr)
            return;
        std::string text;
        {
            std::lock_guard<std::mutex> lock(infoMutex);
            text = record.info().name();
        }
        name->SetValue(TextValue(text), kChangeModeDirect);
    }

    // For the final classes' messages: the UUID of the record this object is a copy of.
    void GetCopiedFromUuidForStorage(std::string& bytes) const
    {
        // Empty bytes stand for no source. The row id is tested too, so a UUID left over after the
        // id was reset to 0 is not stored.
        bytes.clear();
        if (copiedFromRowId != 0 && !copiedFromUuid.isNull())
            UuidToBytes(copiedFromUuid, bytes);
    }

    void SetCopiedFromUuidFromStorage(const std::string& bytes)
    {
        // CopyFromDatabaseInternal decides the source itself, from the row being copied; a source
        // reference inside the file must not replace it.
        if (databaseState == kCopying)
            return;
        Poco::UUID uuid;
        if (UuidFromBytes(bytes, uuid)) {
            copiedFromUuid = uuid;
            LookUpRowId(uuid, copiedFromRowId);
        } else {
            // Resetting the row id is enough to make GetCopiedFromUuidForStorage write nothing.
            copiedFromRowId = 0;
        }
        ContextWriteLock lock(GetContextLock(this->GetContext()));
        this->NotifyDatabaseIdChanged();
    }

    int GetDatabaseState() const { return databaseState; }
    bool IsListening() const { return listening; }
    const Record& GetRecord() const { return record; }

private:
    // Restores the state on every way out, exceptions included.
    class StateScope
    {
    public:
        // Keeps the former state rather than assuming kIdle, so a scope nested in another hands
        // back the outer one's state.
        StateScope(int& state, int now) : state(state), former(state) { state = now; }
        ~StateScope() { state = former; }
        StateScope(const StateScope&) = delete;
        StateScope& operator=(const StateScope&) = delete;

    private:
        int& state;
        int former;
    };

    // The null UUID names no sound, even where a row holds it.
    static void LookUpRowId(const Poco::UUID& uuid, int64_t& rowId)
    {
        if (uuid.isNull())
            rowId = 0;
        else if (SoundLibrary* library = SoundLibrary::GetInstance())
            library->SelectColumnWhere(TavuProtocolMessage::SoundDatabase::COLUMN_UUID,
                                       SoundLibrary::UuidToDatabaseText(uuid),
                                       TavuProtocolMessage::SoundDatabase::COLUMN_ID, rowId);
    }

    static Poco::UUID NewUuid() { return Poco::UUIDGenerator::defaultGenerator().createOne(); }

    // Changes the record without locking; the caller holds infoMutex.
    void SetOwnUuid(const Poco::UUID& uuid)
    {
        std::string bytes;
        UuidToBytes(uuid, bytes);
        record.mutable_info()->set_uuid(bytes);
    }

    // The counterpart of GetUuid for code that already holds infoMutex, where GetUuid would
    // deadlock.
    Poco::UUID OwnUuidLocked() const
    {
        Poco::UUID uuid;
        UuidFromBytes(record.info().uuid(), uuid);
        return uuid;
    }

    void StartListening()
    {
        // Both writing and copying end here, so repeated calls must not register the object twice.
        if (listening)
            return;
        if (SoundLibrary* library = SoundLibrary::GetInstance()) {
            library->AddDatabaseListener(this);
            listening = true;
        }
    }

    bool ReadStoredState(SoundLibrary& library, const Poco::UUID& uuid);

    // An id of 0 means that the object has no row of its own.
    Record record;
    Poco::UUID copiedFromUuid = Poco::UUID::null();
    int64_t copiedFromRowId = 0;
    bool listening = false;
    int databaseState = kIdle;
    mutable std::mutex infoMutex;
};

// Returns the row id written, or 0 when no database is open or the file could not be written; an
// exception from the library is passed on. The arguments pick the target: row 0 without a UUID
// makes a new row with a new UUID, row 0 with a UUID uses the row holding that UUID or makes one,
// and a row id replaces that row.
template <typename Base>
int64_t DatabaseObject<Base>::WriteToDatabase(int64_t rowId, const Poco::UUID* uuid)
{
    SoundLibrary* library = SoundLibrary::GetInstance();
    // Without a database there is no place for the object's file either.
    if (library == nullptr || !library->IsDatabaseOpen())
        return 0;
    // Held until the method returns, so it also covers NotifyDatabaseIdChanged further down.
    ContextWriteLock writeLock(GetContextLock(this->GetContext()));
    StateScope state(databaseState, kWriting);

    const int64_t now = int64_t(Poco::Timestamp().epochTime());
    const int64_t oldRowId = record.id();
    bool newRecord = false;
    Record before;
    ObjectInfo written;
    {
        std::lock_guard<std::mutex> lock(infoMutex);
        before = record;
        int64_t row = rowId;
        if (row == 0 && uuid == nullptr) {
            SetOwnUuid(NewUuid());
            SetRowId(0);
        } else {
            if (row == 0) {
                LookUpRowId(*uuid, row); // stays 0 when no record has the UUID
            }
            SetRowId(row);
            // Say a copy with no UUID of its own writes to row 57 and passes none: it takes the
            // UUID stored in row 57, so that row's file is replaced instead of a second one
            // appearing. An object that has a UUID keeps it, and a UUID passed in that is not null
            // wins over both.
            const bool chooseUuid = uuid != nullptr ? uuid->isNull() : OwnUuidLocked().isNull();
            if (chooseUuid) {
                Poco::UUID stored = row != 0 ? library->GetUuidForId(row) : Poco::UUID::null();
                SetOwnUuid(stored.isNull() ? NewUuid() : stored);
            } else if (uuid != nullptr) {
                SetOwnUuid(*uuid);
            }
        }
        // Must be settled before the insert gives the record an id; it selects the time stamps
        // here and the added or changed notification at the end.
        newRecord = record.id() == 0;

        const int* types = this->GetDatabaseDataType();
        ProductBase* product = ProductBase::GetProduct();
        const bool stamps = product != nullptr && product->StampsObjectTimes(types != nullptr ? types[0] : 0);
        const uint64_t stamp = stamps ? uint64_t(now) : 0;
        ObjectInfo* info = record.mutable_info();
        // Without stamping, stamp is 0: a new record gets 0 for all three times, while an existing
        // one keeps the times it has. With stamping, an existing record gets a creation time only
        // if it had none.
        if (newRecord) {
            info->set_created_unix_time(stamp);
            info->set_last_modified_unix_time(stamp);
            info->set_last_accessed_unix_time(stamp);
        } else if (stamp != 0) {
            if (info->created_unix_time() == 0)
                info->set_created_unix_time(stamp);
            info->set_last_modified_unix_time(stamp);
            info->set_last_accessed_unix_time(stamp);
        }
        record.set_data_type(TavuProtocolMessage::SoundDatabase::DataType(types != nullptr ? types[0] : 0));
        // Runs under infoMutex, so an override should work on the message it is given and not call
        // GetObjectInfo or SetObjectInfo.
        PrepareObjectInfoForWrite(*info);
        // Copied after the hook, so the file carries the same information as the row and can be
        // written without holding the mutex.
        written = *info;
    }
    this->NotifyInfoChanged();

    // The file first: a record is only ever made for an object whose file exists.
    const std::string path = library->GetFilePath(GetUuid());
    const bool fileWritten = ReplaceFileContent(
        path, [&](const std::string& temporary) { return this->WriteObjectToFile(temporary, &written); });
    if (!fileWritten) {
        {
            std::lock_guard<std::mutex> lock(infoMutex);
            record = before;
        }
        // Listeners were already told of the new information, so they must be told again once the
        // former record is back.
        this->NotifyInfoChanged();
        return 0;
    }
    try {
        std::lock_guard<std::mutex> lock(infoMutex);
        library->InsertOrReplaceRecord(record);
        // Only a new record takes the id the insert issued; a replaced row keeps the one set
        // above.
        if (record.id() == 0)
            SetRowId(library->LastInsertRowId());
    } catch (...) {
        // The database refused the record: the object stays what it was.
        {
            std::lock_guard<std::mutex> lock(infoMutex);
            record = before;
        }
        this->NotifyInfoChanged();
        throw;
    }
    // Read now, because a copy's id goes back to 0 below.
    const int64_t result = record.id();
    FileSystem::GetInstance()->Synchronize();

    // For example, a copy with id 0 written to row 57 ends with id 0, copiedFromRowId 57 and that
    // row's UUID as its source. OwnUuidLocked has to be read before clear_uuid.
    if (result != oldRowId) {
        if (!KeepsOwnRecord()) {
            std::lock_guard<std::mutex> lock(infoMutex);
            copiedFromRowId = result;
            copiedFromUuid = OwnUuidLocked();
            SetRowId(0);
            record.mutable_info()->clear_uuid();
        }
        OnRowIdChanged(oldRowId, result);
        this->NotifyDatabaseIdChanged();
    }
    if (newRecord)
        library->NotifySoundAddedForRow(result);
    else
        library->NotifySoundChangedForRow(result);
    StartListening();
    return result;
}

// Looks for the object's own file first and falls back to a collection file for vendor UUIDs.
// Returns false when neither exists.
template <typename Base>
bool DatabaseObject<Base>::ReadStoredState(SoundLibrary& library, const Poco::UUID& uuid)
{
    const std::string path = library.GetFilePath(uuid);
    if (Poco::File(path).exists())
        return this->ReadObjectFromFile(path, nullptr);
    if (!IsTavuVendorUuid(uuid))
        return false;
    // An object inside a collection: the collection's file holds it at its index.
    ObjectId id(uuid);
    // The index must be taken out before SetIndex overwrites it: for an object at index 12, the id
    // with kBankIndex in its place names the collection file, and 12 then picks the object inside.
    const int32_t index = id.GetIndex();
    id.SetIndex(kBankIndex);
    const std::string collection = library.GetFilePath(id.ToUuid());
    if (!Poco::File(collection).exists())
        return false;
    return this->ReadObjectFromCollectionFile(collection, 0, index, nullptr);
}

// Works with infoMutex released while the file is read, since reading can set the name child and
// so reach OnChildValueChanged.
template <typename Base>
bool DatabaseObject<Base>::CopyFromDatabaseInternal(int64_t rowId, bool isOwnRow)
{
    SoundLibrary* library = SoundLibrary::GetInstance();
    if (library == nullptr)
        return false;
    StateScope state(databaseState, kCopying);

    // The record is read aside and taken over only once the object's file has been read,
    // so a failed copy leaves the object's identity as it was.
    Record read;
    if (!library->SelectRecordById(rowId, read))
        return false;
    Poco::UUID recordUuid;
    UuidFromBytes(read.info().uuid(), recordUuid);

    Record before;
    {
        std::lock_guard<std::mutex> lock(infoMutex);
        before = record;
    }
    if (!ReadStoredState(*library, recordUuid)) {
        // The read may have renamed the object, which reached the information.
        {
            std::lock_guard<std::mutex> lock(infoMutex);
            record = before;
        }
        // The record is restored first, because this pushes the record's name back into the child.
        SyncNameFromInfo();
        return false;
    }

    bool identityChanged = false;
    {
        std::lock_guard<std::mutex> lock(infoMutex);
        const int64_t ownRowId = record.id();
        const std::string ownUuid = before.info().uuid();
        record = read;
        // Copying row 42 into an object with id 0 takes over the row's information but keeps id 0
        // and the object's own UUID, and notes 42 as the source. Copying 42 again changes no
        // identity and sends no id notification. For its own row the object takes the record
        // whole.
        if (!isOwnRow) {
            record.mutable_info()->set_uuid(ownUuid);
            record.set_id(ownRowId);
            if (rowId != copiedFromRowId) {
                copiedFromUuid = recordUuid;
                copiedFromRowId = rowId;
                identityChanged = true;
            }
        }
    }
    // The name in the row wins over the one the file has just set.
    SyncNameFromInfo();
    this->NotifyInfoChanged();
    StartListening();
    if (identityChanged) {
        ContextWriteLock lock(GetContextLock(this->GetContext()));
        this->NotifyDatabaseIdChanged();
    }
    return true;
}

} // namespace Corvane
