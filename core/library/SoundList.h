#pragma once

#include <string>

#include "Database/SoundList.pb.h"
#include "DatabaseObject.h"
#include "DatabaseSelectorParameterDescriptor.h"
#include "DeletedAtShutdown.h"
#include "Parameter.h"
#include "StorableServerObject.h"

namespace Corvane {

// The descriptor of every sound-list entry: a row id of a program or performance, shown
// by the sound's name and stored as its UUID. One per process.
class SoundListItemParameterDescriptor : public DatabaseSelectorParameterDescriptor, public DeletedAtShutdown
{
public:
    // Made when there is none.
    static SoundListItemParameterDescriptor* GetInstance();
    ~SoundListItemParameterDescriptor() override;

private:
    SoundListItemParameterDescriptor();
};

// A named, ordered list of stored sounds with a note. In memory each entry holds the
// sound's row id, on disk its UUID, so that the list keeps its sounds when row ids
// differ between databases. A product's concrete list adds the group "Items" of entries.
class SoundListBase : public StorableServerObject<TavuProtocolMessage::SoundList, DatabaseObject<ServerObject>, 0>
{
public:
    class Item : public StorableServerObject<TavuProtocolMessage::SoundList_Item, DatabaseIdParameter, 0>
    {
    public:
        explicit Item(const char* name = "");
        ~Item() override;

        void WriteToMessage(TavuProtocolMessage::SoundList_Item& message) const override;
        void ReadFromMessage(const TavuProtocolMessage::SoundList_Item& message) override;
    };

    explicit SoundListBase(const char* name = "");
    ~SoundListBase() override;

    const int* GetDatabaseDataType() const override;
    void PrepareObjectInfoForWrite(TavuProtocolMessage::ObjectInfo& info) override;

    // The fields that the base owns; the concrete list writes and reads the items.
    void WriteBaseToMessage(TavuProtocolMessage::SoundList& message) const;
    void ReadBaseFromMessage(const TavuProtocolMessage::SoundList& message);

    void SaveSnapshot();
    // Reads the saved form back once; without one nothing happens.
    void RestoreSnapshot();
    bool HasSnapshot() const { return !snapshot.empty(); }

    // A list that the product provides keeps its own name when stored data is read.
    bool IsSystem() const { return isSystem; }
    void SetSystem(bool flag) { isSystem = flag; }

    StringParameter& GetNameParameter() { return name; }
    StringParameter& GetNotesParameter() { return notes; }

private:
    StringParameter name;
    StringParameter notes;
    bool isSystem = false;
    std::string snapshot;
};

} // namespace Corvane
