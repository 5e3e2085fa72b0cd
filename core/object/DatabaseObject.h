#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include <Poco/UUID.h>

#include "ContextWriteLock.h"
#include "Database/SoundDatabaseRecord.pb.h"
#include "EngineContext.h"
#include "ServerObject.h"
#include "SoundLibraryBase.h"
#include "UuidConversions.h"

namespace Corvane {

// The row id of the stored sound with the UUID, looked up in the sound library's
// database; rowId is left as it is when no row has the UUID. Defined with the sound
// library, whose classes are the ones that instantiate DatabaseObject.
void FindSoundRowIdForUuid(const Poco::UUID& uuid, int64_t& rowId);

// A server object stored in the sound database: its record, and for an unsaved copy of
// a stored sound the UUID and row id of the record it was copied from.
template <typename Base>
class DatabaseObject : public Base, public SoundLibraryBase::Listener
{
public:
    using Record = TavuProtocolMessage::SoundDatabase::Record;

    enum DatabaseState
    {
        kIdle = 0,
        kWriting = 1,
        kCopying = 2,
    };

    using Base::Base;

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

    // Completes the object information before it is written; nothing by default.
    virtual void PrepareObjectInfoForWrite(TavuProtocolMessage::ObjectInfo&) {}

    // The 16 bytes of the copied-from UUID when the object knows its copied-from row;
    // otherwise bytes is left as it is.
    void GetCopiedFromUuidForStorage(std::string& bytes) const
    {
        if (copiedFromRowId != 0 && !copiedFromUuid.isNull())
            UuidToBytes(copiedFromUuid, bytes);
    }

    // The copied-from UUID of a stored message; its row is looked up in the database at hand.
    void SetCopiedFromUuidFromStorage(const std::string& bytes)
    {
        if (databaseState == kCopying)
            return;
        Poco::UUID uuid;
        if (UuidFromBytes(bytes, uuid)) {
            copiedFromUuid = uuid;
            LookUpRowId(uuid, copiedFromRowId);
        } else {
            copiedFromRowId = 0;
        }
        ContextWriteLock lock(this->GetContext());
        this->NotifyDatabaseIdChanged();
    }

protected:
    Record record;
    Poco::UUID copiedFromUuid;
    int64_t copiedFromRowId = 0;
    int32_t databaseState = kIdle;
    mutable std::mutex infoMutex;

private:
    // The null UUID names no sound, even where a row holds it.
    static void LookUpRowId(const Poco::UUID& uuid, int64_t& rowId)
    {
        if (uuid.isNull())
            rowId = 0;
        else
            FindSoundRowIdForUuid(uuid, rowId);
    }
};

} // namespace Corvane
