/*
 * Ties tests to the process-wide sound library and gives them a concrete sound list to fill. The
 * fixture creates the root folders before it opens the database, and its table pointer is borrowed
 * from the library. The list attaches an item group to the base class and converts both to and
 * from a protocol message, with the group's own factory building the items.
 */
#pragma once

#include "FileSystem.h"
#include "LibraryTestSupport.h"
#include "SoundDatabaseView.h"
#include "SoundLibrary.h"
#include "SoundList.h"

namespace LibraryTest {

// The process's sound library, opened on Internal/Database of a file-system root in the
// test's own folder.
class LibraryFixture : public TestFiles::TempFolder
{
protected:
    void SetUp() override
    {
        TestFiles::TempFolder::SetUp();
        ASSERT_TRUE(Corvane::FileSystem::GetInstance()->CreateRootFolders(m_folder.string(), true));
        library = Corvane::SoundLibrary::GetInstance();
        ASSERT_TRUE(library->OpenDatabase());
        table = library->GetDatabase();
    }
    void TearDown() override
    {
        // The library belongs to the process and outlives the test, so its session is let go
        // before the base class tears the folder down.
        library->GetDatabase()->ReleaseSession();
        TestFiles::TempFolder::TearDown();
    }

    int64_t Insert(const Record& record)
    {
        table->InsertOrReplaceRecord(record);
        return table->LastInsertRowId();
    }

    Corvane::SoundLibrary* library = nullptr;
    Corvane::SoundDatabase* table = nullptr;
};

// The "Items" group of a product's sound list.
class ItemGroup : public Corvane::DynamicSizeObjectGroupBase
{
public:
    ItemGroup() : DynamicSizeObjectGroupBase("Items") {}
    std::string GetChildTypeName() const override { return "Item"; }
    ServerObject* CreateChild(int index) override { return new Corvane::SoundListBase::Item(GetChildName(index)); }
};

// A sound list as a product would make it: the base's fields and the items.
class TestSoundList : public Corvane::SoundListBase
{
public:
    explicit TestSoundList(bool withItems = true) : SoundListBase("Sound List")
    {
        if (withItems)
            AddChild(&items);
    }
    // The notification runs in the destructor's body, while items still exists; members are
    // destroyed only afterwards.
    ~TestSoundList() override { NotifyDeletedOnce(); }

    void WriteToMessage(TavuProtocolMessage::SoundList& message) const override
    {
        WriteBaseToMessage(message);
        for (int i = 0; i < items.GetNumChildren(); ++i)
            static_cast<const Item*>(items.GetServerChild(i))->WriteToMessage(*message.add_item());
    }
    void ReadFromMessage(const TavuProtocolMessage::SoundList& message) override
    {
        ReadBaseFromMessage(message);
        // The old items go first, so the message replaces the list instead of adding to it, and
        // item i matches message item i.
        items.DeleteAllChildObjects();
        items.CreateChildObjects(0, message.item_size(), Corvane::kChangeModeDirect);
        for (int i = 0; i < message.item_size(); ++i)
            static_cast<Item*>(items.GetServerChild(i))->ReadFromMessage(message.item(i));
    }

    // Appends items holding the row ids.
    void Add(std::initializer_list<int64_t> rowIds)
    {
        for (const int64_t rowId : rowIds) {
            // The count before the append is the new item's index: with two items present, the
            // next one goes in at 2.
            const int index = items.GetNumChildren();
            items.CreateChildObjects(index, 1, Corvane::kChangeModeDirect);
            items.GetServerChild(index)->StoreValue(Corvane::Int64Value(rowId));
        }
    }

    ItemGroup items;
};

} // namespace LibraryTest
