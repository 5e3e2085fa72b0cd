/*
 * Tests how parameters refer to sounds in the database. A selector holds a row id or a UUID, shows
 * it as the sound's name and stores it as a UUID, because row ids differ from one database to the
 * next. Sound lists rest on the same translation: items hold row ids in memory and UUIDs in their
 * messages. Several tests therefore write in one database, reopen an empty one with the rows in
 * other places, and read back. Descriptors are shared and outlive a single test, so a listener has
 * to be removed again.
 */
#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

#include "LibraryFixture.h"
#include "SQLiteText.h"

using namespace Corvane;
using LibraryTest::MakeRecord;
using LibraryTest::Record;
using LibraryTest::StatementLog;
using LibraryTest::TestSoundList;
using LibraryTest::UuidOf;

namespace {

constexpr int kProgram = 4;
constexpr int kPerformance = 5;
constexpr int kScale = 8;

// Counts notices only; the test compares the total with the number of notifications it sent.
class DescriptorListener : public ParameterDescriptor::Listener
{
public:
    void DescriptorChanged(ParameterDescriptor*) override { ++changes; }
    int changes = 0;
};

std::string Text(const ParameterDescriptor& descriptor, const Value& value)
{
    std::string text;
    descriptor.ConvertValueToText(text, value);
    return text;
}

class SelectorTest : public LibraryTest::LibraryFixture
{
};

} // namespace

TEST_F(SelectorTest, TheRegistriesHoldOneDescriptorPerDataType)
{
    // The valid codes are 0 to 19; a code on either side gives null instead of a descriptor.
    EXPECT_EQ(DatabaseSelectorParameterDescriptor::GetForDataType(20), nullptr);
    EXPECT_EQ(DatabaseSelectorParameterDescriptor::GetForDataType(-1), nullptr);
    EXPECT_EQ(DatabaseUuidSelectorParameterDescriptor::GetForDataType(20), nullptr);
    // Fetched before CreateAll, so the comparison after it shows that creating all descriptors
    // keeps those already handed out.
    DatabaseSelectorParameterDescriptor* performance =
        DatabaseSelectorParameterDescriptor::GetForDataType(kPerformance);
    DatabaseSelectorParameterDescriptor::CreateAll();
    DatabaseUuidSelectorParameterDescriptor::CreateAll();
    EXPECT_EQ(DatabaseSelectorParameterDescriptor::GetForDataType(kPerformance), performance);
    EXPECT_STREQ(performance->GetName(), "Performance Selector");
    EXPECT_FALSE(performance->AllowUndo());
    EXPECT_EQ(performance->GetAssociatedDatabaseTypes()[0], kPerformance);
    // The list of types ends with 0. For data type 0 this means that its list is empty from the
    // first entry.
    EXPECT_EQ(performance->GetAssociatedDatabaseTypes()[1], 0);
    for (int code = 0; code < 20; ++code) {
        // Performance is the only data type whose selector does not take part in undo.
        EXPECT_EQ(DatabaseSelectorParameterDescriptor::GetForDataType(code)->AllowUndo(), code != kPerformance);
        EXPECT_EQ(DatabaseUuidSelectorParameterDescriptor::GetForDataType(code)->GetParameterType(),
                  ParameterDescriptor::kDatabaseUuidSelector);
    }
    EXPECT_EQ(DatabaseSelectorParameterDescriptor::GetForDataType(0)->GetAssociatedDatabaseTypes()[0], 0);
    EXPECT_STREQ(DatabaseSelectorParameterDescriptor::GetForDataType(18)->GetName(), "Tumbra Physics");
    EXPECT_STREQ(DatabaseUuidSelectorParameterDescriptor::GetForDataType(11)->GetName(), "Classic Vector EG Selector");
}

// Objects that need a selector are built on several threads at once; every one of them
// must get the one descriptor of its type, made once.
TEST_F(SelectorTest, ThreadsAskingAtOnceShareOneDescriptorPerDataType)
{
    constexpr int kThreads = 4;
    // One row for each thread, with the row-id selectors in places 0 to 19 and the UUID selectors
    // in 20 to 39. The rows exist before the threads start and each thread writes only its own, so
    // no lock is needed.
    std::vector<std::array<const void*, 40>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&seen, t] {
            for (int code = 0; code < 20; ++code) {
                // Shifts the start by five codes per thread, so that they ask for different types
                // at the same moment yet all cover the full 20: thread 3 begins at 15, and its
                // step 7 asks for (7 + 15) % 20 = 2.
                const int asked = (code + t * 5) % 20;
                seen[size_t(t)][size_t(asked)] = DatabaseSelectorParameterDescriptor::GetForDataType(asked);
                seen[size_t(t)][size_t(20 + asked)] = DatabaseUuidSelectorParameterDescriptor::GetForDataType(asked);
            }
        });
    for (auto& thread : threads)
        thread.join();
    for (int code = 0; code < 20; ++code) {
        EXPECT_EQ(seen[0][size_t(code)], DatabaseSelectorParameterDescriptor::GetForDataType(code)) << code;
        EXPECT_EQ(seen[0][size_t(20 + code)], DatabaseUuidSelectorParameterDescriptor::GetForDataType(code)) << code;
        for (int t = 1; t < kThreads; ++t) {
            EXPECT_EQ(seen[size_t(t)][size_t(code)], seen[0][size_t(code)]) << code;
            EXPECT_EQ(seen[size_t(t)][size_t(20 + code)], seen[0][size_t(20 + code)]) << code;
        }
    }
}

TEST_F(SelectorTest, RowIdValuesAreClippedToTheIssuedRowsAndShownByName)
{
    Insert(MakeRecord(1, "One", kPerformance));
    Insert(MakeRecord(2, "Two", kPerformance));
    Insert(MakeRecord(3, "Three", kPerformance));
    // Leaves a gap below the highest row: 2 stays within the range although no sound is there any
    // more.
    table->DeleteRow(2);
    const DatabaseSelectorParameterDescriptor& selector =
        *DatabaseSelectorParameterDescriptor::GetForDataType(kPerformance);
    // The maximum is the highest row id issued, not the number of sounds, which is now two.
    EXPECT_EQ(selector.GetMaximumValue().ToInt64(), 3);
    Value value = Int64Value(5);
    selector.ClipValue(value);
    EXPECT_EQ(value.ToInt64(), 3);
    value = Int64Value(-1);
    selector.ClipValue(value);
    EXPECT_EQ(value.ToInt64(), 0);
    // A value of another type is not parsed; it becomes row id 0 with the proper tag.
    value = TextValue("not a row id");
    selector.ClipValue(value);
    EXPECT_EQ(value.GetTag(), Value::kInt64);
    EXPECT_EQ(value.ToInt64(), 0);
    EXPECT_TRUE(selector.IsValidValue(Int64Value(3)));
    EXPECT_FALSE(selector.IsValidValue(Int64Value(4)));

    EXPECT_EQ(Text(selector, Int64Value(3)), "Three");
    // A row that is gone shows as empty text, while 0, the choice of no sound, shows as "None".
    // Text is no row id even when it reads "3", so it also gives "None".
    EXPECT_EQ(Text(selector, Int64Value(2)), "");
    EXPECT_EQ(Text(selector, Int64Value(0)), "None");
    EXPECT_EQ(Text(selector, TextValue("3")), "None");
    Value parsed;
    // Names are not looked up when text is converted back: the result is a plain int 0 although a
    // sound called "Three" exists.
    selector.ConvertTextToValue(parsed, "Three");
    EXPECT_EQ(parsed.GetTag(), Value::kInt);
    EXPECT_EQ(parsed.ToInt(), 0);
}

TEST_F(SelectorTest, RowIdValuesAreStoredAsUuidsAndFoundAgainInAnotherDatabase)
{
    const Record sound = MakeRecord(42, "Stored", kPerformance);
    const int64_t rowId = Insert(sound);
    const DatabaseSelectorParameterDescriptor& selector =
        *DatabaseSelectorParameterDescriptor::GetForDataType(kPerformance);
    Value stored;
    selector.ConvertValueToStorage(stored, Int64Value(rowId));
    EXPECT_EQ(stored.GetUuid(), UuidOf(sound));
    // No sound was inserted at row 77, so there is no UUID to store and the null one takes its
    // place.
    selector.ConvertValueToStorage(stored, Int64Value(77));
    EXPECT_TRUE(stored.GetUuid().isNull());

    // Another database, where the same sound has another row id.
    library->ReopenDatabase(true);
    // The two fillers push the sound to a later row than before, so a row id carried over
    // unchanged would be found out.
    Insert(MakeRecord(1, "Filler", kPerformance));
    Insert(MakeRecord(2, "Filler", kPerformance));
    const int64_t newRowId = Insert(sound);
    Value read;
    selector.ConvertValueFromStorage(read, UuidValue(UuidOf(sound)));
    EXPECT_EQ(read.ToInt64(), newRowId);
    // The UUID is accepted in its text form as well.
    selector.ConvertValueFromStorage(read, TextValue(UuidOf(sound).toString()));
    EXPECT_EQ(read.ToInt64(), newRowId);
    // A UUID this database does not know becomes 0, no sound.
    selector.ConvertValueFromStorage(read, UuidValue(Poco::UUID("99999999-9999-1999-8999-999999999999")));
    EXPECT_EQ(read.ToInt64(), 0);
}

TEST_F(SelectorTest, TheNullUuidNamesNoSoundEvenWhereARowHoldsIt)
{
    Record nullRow;
    // Sixteen zero bytes are the null UUID, so a search for it would find this row.
    nullRow.mutable_info()->set_uuid(std::string(16, '\0'));
    nullRow.mutable_info()->set_name("Row with the null UUID");
    Insert(nullRow);
    StatementLog log(table->RequireSession());
    // Starts at 5 so that the 0 expected below must have been written by the conversion.
    Value read = Int64Value(5);
    DatabaseSelectorParameterDescriptor::GetForDataType(kScale)->ConvertValueFromStorage(read,
                                                                                         UuidValue(Poco::UUID::null()));
    EXPECT_EQ(read.ToInt64(), 0);
    EXPECT_EQ(Text(*DatabaseUuidSelectorParameterDescriptor::GetForDataType(kScale), UuidValue(Poco::UUID::null())),
              "None");
    // The null UUID is settled without asking the database, for the row-id selector and the UUID
    // selector alike.
    EXPECT_TRUE(log.statements.empty());
}

TEST_F(SelectorTest, UuidValuesAreShownByNameAndStoredUnchanged)
{
    const Record scale = MakeRecord(8, "Just", kScale);
    Insert(scale);
    const DatabaseUuidSelectorParameterDescriptor& selector =
        *DatabaseUuidSelectorParameterDescriptor::GetForDataType(kScale);
    EXPECT_EQ(Text(selector, UuidValue(UuidOf(scale))), "Just");
    // An unknown UUID shows as "None", whereas the row-id selector shows empty text for a missing
    // row.
    EXPECT_EQ(Text(selector, UuidValue(Poco::UUID("99999999-9999-1999-8999-999999999999"))), "None");
    EXPECT_EQ(Text(selector, Int64Value(1)), "None");
    Value stored;
    selector.ConvertValueToStorage(stored, UuidValue(UuidOf(scale)));
    EXPECT_EQ(stored.GetUuid(), UuidOf(scale));
    // The name is not looked up here either. The value becomes the null UUID and keeps its tag,
    // although a sound called "Just" exists.
    selector.ConvertTextToValue(stored, "Just");
    EXPECT_TRUE(stored.GetUuid().isNull());
    EXPECT_EQ(stored.GetTag(), Value::kUuid);
}

TEST_F(SelectorTest, SelectorsAnnounceThemselvesChangedWhenSoundsChange)
{
    DatabaseSelectorParameterDescriptor* selector = DatabaseSelectorParameterDescriptor::GetForDataType(kProgram);
    DescriptorListener listener;
    selector->AddListener(&listener);
    SparseSet<int64_t> ids;
    ids.Insert(1);
    library->NotifySoundsAdded(ids);
    library->NotifySoundsRemoved(ids);
    library->NotifySoundsChanged(ids);
    library->NotifySoundObjectChanged(1);
    // Four notifications, three changes: added, removed and changed sounds each reach the listener
    // once, the change of a single sound object does not.
    EXPECT_EQ(listener.changes, 3);
    // The listener is a local variable and the descriptor outlives it, so leaving it registered
    // would leave a dangling pointer behind.
    selector->RemoveListener(&listener);
}

namespace {
class SoundListTest : public LibraryTest::LibraryFixture
{
};
} // namespace

TEST_F(SoundListTest, ANewListHasAnEmptyNameAndNote)
{
    TestSoundList list;
    // The checks below rely on the order of the children: the name first, the notes second.
    ASSERT_GE(list.GetNumChildren(), 2);
    EXPECT_STREQ(list.GetChild(0)->GetName(), "Name");
    EXPECT_STREQ(list.GetChild(1)->GetName(), "Notes");
    EXPECT_EQ(list.GetChild(0)->GetValue().ToText(), "");
    EXPECT_EQ(list.GetTypeName(), "SoundList");
    EXPECT_EQ(list.GetFileVersion(), 0);
    EXPECT_EQ(list.GetDatabaseDataType()[0], TavuProtocolMessage::SoundDatabase::DATA_TYPE_SOUND_LIST);
    TavuProtocolMessage::SoundList message;
    list.WriteToMessage(message);
    EXPECT_FALSE(message.is_system());
    EXPECT_TRUE(message.copied_from_uuid().empty());

    SoundListBase::Item item("0");
    EXPECT_EQ(item.GetTypeName(), "Item");
    const ParameterDescriptor* descriptor = item.GetParameterDescriptor();
    EXPECT_STREQ(descriptor->GetName(), "Sound List Item");
    EXPECT_TRUE(descriptor->AllowUndo());
    // An item may point to a program or a performance; the 0 ends the list of types.
    EXPECT_EQ(descriptor->GetAssociatedDatabaseTypes()[0], kProgram);
    EXPECT_EQ(descriptor->GetAssociatedDatabaseTypes()[1], kPerformance);
    EXPECT_EQ(descriptor->GetAssociatedDatabaseTypes()[2], 0);
    EXPECT_EQ(descriptor, SoundListItemParameterDescriptor::GetInstance());
}

TEST_F(SoundListTest, ItemsAreStoredAsUuidsAndReadBackAsTheRowsOfThisDatabase)
{
    const Record program = MakeRecord(4, "Lead", kProgram);
    const Record performance = MakeRecord(5, "Live Set", kPerformance);
    const int64_t programRow = Insert(program);
    const int64_t performanceRow = Insert(performance);
    TestSoundList list;
    list.GetNameParameter().SetValue(TextValue("Gig"), kChangeModeDirect);
    list.GetNotesParameter().SetValue(TextValue("Set list; 'encore' — Ünïcödé"), kChangeModeDirect);
    // Nothing was inserted at row 99. The item is still written, as sixteen zero bytes, so the
    // later items keep their places.
    list.Add({programRow, performanceRow, 99});
    std::string bytes;
    ASSERT_TRUE(list.WriteToBuffer(bytes));
    TavuProtocolMessage::SoundList message;
    ASSERT_TRUE(message.ParseFromString(bytes));
    ASSERT_EQ(message.item_size(), 3);
    EXPECT_EQ(message.item(0).uuid(), program.info().uuid());
    EXPECT_EQ(message.item(1).uuid(), performance.info().uuid());
    EXPECT_EQ(message.item(2).uuid(), std::string(16, '\0'));

    library->ReopenDatabase(true);
    // The filler and the reversed order of insertion give both sounds other rows than before, so
    // the items can match only by UUID.
    Insert(MakeRecord(1, "Filler", kProgram));
    const int64_t newPerformance = Insert(performance);
    const int64_t newProgram = Insert(program);
    TestSoundList copy;
    ASSERT_TRUE(copy.ReadFromBuffer(bytes));
    EXPECT_EQ(copy.GetNameParameter().GetValue().ToText(), "Gig");
    EXPECT_EQ(copy.GetNotesParameter().GetValue().ToText(), "Set list; 'encore' — Ünïcödé");
    ASSERT_EQ(copy.items.GetNumChildren(), 3);
    EXPECT_EQ(copy.items.GetChild(0)->GetValue().ToInt64(), newProgram);
    EXPECT_EQ(copy.items.GetChild(1)->GetValue().ToInt64(), newPerformance);
    // The null UUID written for row 99 comes back as 0 and is shown as "None"; the item itself
    // stays in the list.
    EXPECT_EQ(copy.items.GetChild(2)->GetValue().ToInt64(), 0);
    EXPECT_EQ(copy.items.GetChild(0)->GetValueText(false), "Lead");
    EXPECT_EQ(copy.items.GetChild(2)->GetValueText(false), "None");
}

TEST_F(SoundListTest, ItemMessagesOfAnotherLengthLeaveTheValue)
{
    Record nullRow;
    // A row that really holds the null UUID, so that the last check can tell "no sound" from a
    // sound found by a search.
    nullRow.mutable_info()->set_uuid(std::string(16, '\0'));
    Insert(nullRow);
    Insert(MakeRecord(2, "x"));
    SoundListBase::Item item("0");
    item.SetValue(Int64Value(2), kChangeModeDirect);
    // Only 16 bytes make a UUID. With 15, 17 or none the message is passed over and the item keeps
    // row 2.
    for (const size_t length : {size_t(15), size_t(17), size_t(0)}) {
        TavuProtocolMessage::SoundList_Item message;
        message.set_uuid(std::string(length, '\x01'));
        item.ReadFromMessage(message);
        EXPECT_EQ(item.GetValue().ToInt64(), 2) << length;
    }
    TavuProtocolMessage::SoundList_Item nullItem;
    nullItem.set_uuid(std::string(16, '\0'));
    // Sixteen zero bytes have the right length, so they do change the value: to 0, not to the row
    // inserted above.
    item.ReadFromMessage(nullItem);
    EXPECT_EQ(item.GetValue().ToInt64(), 0);
}

TEST_F(SoundListTest, SystemListsKeepTheirNameAndSnapshotsRestoreOnce)
{
    TestSoundList source;
    source.GetNameParameter().SetValue(TextValue("Stored name"), kChangeModeDirect);
    source.GetNotesParameter().SetValue(TextValue("Stored note"), kChangeModeDirect);
    std::string bytes;
    ASSERT_TRUE(source.WriteToBuffer(bytes));

    TestSoundList system;
    // A system list takes its notes from the stored bytes but keeps the name it already has.
    system.SetSystem(true);
    system.GetNameParameter().SetValue(TextValue("Favourites"), kChangeModeDirect);
    ASSERT_TRUE(system.ReadFromBuffer(bytes));
    EXPECT_EQ(system.GetNameParameter().GetValue().ToText(), "Favourites");
    EXPECT_EQ(system.GetNotesParameter().GetValue().ToText(), "Stored note");
    // Bytes that are no message give false and leave the contents as they were.
    EXPECT_FALSE(system.ReadFromBuffer("\xff\xff garbage"));
    EXPECT_EQ(system.GetNotesParameter().GetValue().ToText(), "Stored note");

    TestSoundList list;
    // Without a saved snapshot, restoring changes nothing.
    list.RestoreSnapshot();
    EXPECT_EQ(list.GetNotesParameter().GetValue().ToText(), "");
    list.GetNotesParameter().SetValue(TextValue("before"), kChangeModeDirect);
    list.SaveSnapshot();
    EXPECT_TRUE(list.HasSnapshot());
    list.GetNotesParameter().SetValue(TextValue("after"), kChangeModeDirect);
    list.RestoreSnapshot();
    EXPECT_EQ(list.GetNotesParameter().GetValue().ToText(), "before");
    list.GetNotesParameter().SetValue(TextValue("again"), kChangeModeDirect);
    // The first restore used the snapshot up, so this one leaves "again" in place. A second way
    // back needs another SaveSnapshot.
    list.RestoreSnapshot();
    EXPECT_EQ(list.GetNotesParameter().GetValue().ToText(), "again");
}

TEST_F(SoundListTest, TheCopiedFromUuidTravelsOnlyWithItsRow)
{
    const Record original = MakeRecord(16, "Original", 16);
    const int64_t row = Insert(original);
    TestSoundList copy;
    TavuProtocolMessage::SoundList message;
    message.set_copied_from_uuid(original.info().uuid());
    // The UUID is resolved to a row of this database while reading; the checks below get both the
    // row id and the UUID back.
    copy.ReadBaseFromMessage(message);
    EXPECT_EQ(copy.GetCopiedFromRowId(), row);
    EXPECT_EQ(copy.GetCopiedFromUuid(), UuidOf(original));
    TavuProtocolMessage::SoundList written;
    copy.WriteBaseToMessage(written);
    EXPECT_EQ(written.copied_from_uuid(), original.info().uuid());

    message.set_copied_from_uuid("short");
    // Five bytes are no UUID, and the row remembered from the first message is cleared. A list
    // item, by contrast, keeps its value in that case.
    copy.ReadBaseFromMessage(message);
    EXPECT_EQ(copy.GetCopiedFromRowId(), 0);
    written.Clear();
    // With no row remembered, the field stays empty instead of carrying sixteen zero bytes.
    copy.WriteBaseToMessage(written);
    EXPECT_TRUE(written.copied_from_uuid().empty());
}
