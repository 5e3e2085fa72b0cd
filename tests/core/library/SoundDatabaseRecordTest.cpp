/*
 * Checks how a record becomes a row of the sound database and a row becomes a record again.
 * RoundTrip goes through the table in both directions, Stored looks at the raw text of a column in
 * between, and ReadRawRow skips the writing side to try texts that the table's own writer need not
 * produce. The last test uses the column handlers directly, without a row.
 */
#include <gtest/gtest.h>

#include <Poco/Exception.h>

#include "LibraryTestSupport.h"
#include "SQLiteText.h"

using namespace Corvane;
using LibraryTest::MakeRecord;
using LibraryTest::Record;
using Column = TavuProtocolMessage::SoundDatabase::Column;

namespace {

class RecordTest : public LibraryTest::SoundDatabaseFixture
{
protected:
    // The id is taken right after the insert, since another insert on the session would change it.
    // A failed read is reported as a test failure and an empty or partial record is returned.
    Record RoundTrip(const Record& record)
    {
        table->InsertOrReplaceRecord(record);
        Record read;
        EXPECT_TRUE(table->SelectRecordById(0, table->LastInsertRowId(), read));
        return read;
    }

    // The column name is pasted into the SQL as it is, so it must be a valid column or expression.
    std::string Stored(const std::string& column, int64_t rowId)
    {
        std::string text;
        table->RequireSession().Execute("SELECT " + column + " FROM SoundDatabase WHERE ID=" + std::to_string(rowId),
                                        Poco::Data::Keywords::into(text));
        return text;
    }

    // A row whose columns hold texts written directly, as another writer might have left them.
    Record ReadRawRow(const std::string& assignments)
    {
        // The insert only creates the row, and the update then writes the texts as SQL, past the
        // column handlers. An UPDATE does not change the last insert id, but that id is needed in
        // its WHERE.
        table->RequireSession().Execute("INSERT INTO SoundDatabase(Name) VALUES('raw')");
        const int64_t id = table->LastInsertRowId();
        table->RequireSession().Execute("UPDATE SoundDatabase SET " + assignments + " WHERE ID=" + std::to_string(id));
        Record read;
        EXPECT_TRUE(table->SelectRecordById(0, id, read));
        return read;
    }
};

std::vector<std::string> Items(const google::protobuf::RepeatedPtrField<std::string>& field)
{
    return std::vector<std::string>(field.begin(), field.end());
}

} // namespace

TEST_F(RecordTest, EveryFieldTravelsThroughItsColumn)
{
    Record record = MakeRecord(7, "Flügel – Ñandú 音 \"quoted\" 'single'", 5);
    auto& info = *record.mutable_info();
    info.set_original_file_path("/a/b'c.program");
    info.add_genre("A");
    info.add_genre("B");
    info.add_genre("C");
    info.add_instrument_main_category("Keys");
    info.add_instrument_sub_category("Clav");
    info.set_author("Zoë");
    info.add_song_title("Song");
    info.add_song_artist("Artist");
    info.set_created_unix_time(1700000000);
    info.set_last_modified_unix_time(1700000001);
    // The largest 64-bit value, above what SQLite's signed integers hold as a positive number. It
    // must come back unchanged, as must the 32-bit values above 2147483647 further down.
    info.set_last_accessed_unix_time(18446744073709551615ull);
    info.set_total_play_second(4294967295u);
    info.add_tag("Bright");
    info.set_rating(5);
    info.set_collection_name("O'Brien");
    info.set_index_in_collection(12);
    info.set_pcm_memory_size(3000000000u);
    info.set_system_memory_size(77);
    info.set_color_ahsv(0xFF0091FF);
    // A note is a single text, so its semicolon must not split it the way it ends an item in the
    // list columns.
    info.set_note("note; with a semicolon");
    info.set_is_in_program_bank(true);
    info.set_bank_and_program(0x81020003u);
    info.set_product("Product");
    info.add_additional_type("Drum Kit");
    info.set_write_protected(true);
    info.add_reference_uuid(LibraryTest::UuidBytes(Poco::UUID("11111111-2222-3333-4444-555555555555")));
    info.add_reference_uuid(LibraryTest::UuidBytes(Poco::UUID("66666666-7777-8888-9999-aaaaaaaaaaaa")));

    Record read = RoundTrip(record);
    // The table assigns the id, so it is copied over before the two messages are compared byte by
    // byte.
    record.set_id(read.id());
    EXPECT_EQ(read.SerializeAsString(), record.SerializeAsString()) << read.DebugString();

    // Each list item is followed by a semicolon, the last one too. A UUID list has the same form,
    // with 24 base64 characters per UUID.
    EXPECT_EQ(Stored("Genre", read.id()), "A;B;C;");
    EXPECT_EQ(Stored("Color", read.id()), "4278227455");
    EXPECT_EQ(Stored("UUID", read.id()), UuidToBase64(LibraryTest::UuidOf(record)));
    EXPECT_EQ(Stored("ReferenceUUID", read.id()), "ERERESIiMzNERFVVVVVVVQ==;ZmZmZnd3iIiZmaqqqqqqqg==;");
}

TEST_F(RecordTest, ARecordWithoutInfoStoresEmptyValuesAndReadsBackAnInfo)
{
    Record record;
    record.set_data_type(TavuProtocolMessage::SoundDatabase::DATA_TYPE_SCALE);
    Record read = RoundTrip(record);
    // No info was written, but reading creates one. The missing UUID comes back as sixteen zero
    // bytes and not as an empty string.
    ASSERT_TRUE(read.has_info());
    EXPECT_EQ(read.info().uuid(), std::string(16, '\0'));
    EXPECT_TRUE(read.info().name().empty());
    EXPECT_EQ(read.info().rating(), 0u);
    EXPECT_FALSE(read.info().is_in_program_bank());
    EXPECT_EQ(read.data_type(), TavuProtocolMessage::SoundDatabase::DATA_TYPE_SCALE);
}

TEST_F(RecordTest, StoredTextsThatDoNotDecodeAreMappedNotRefused)
{
    // A NULL UUID reads as the null UUID, while a text that does not decode gives no bytes. UUID
    // lists skip empty and undecodable items and accept a last item without a semicolon. Data
    // types 20, 255 and -1 turn into 0 while 19 is kept, and colour -1 keeps its low 32 bits,
    // 0xFFFFFFFF.
    const struct
    {
        const char* assignments;
        void (*check)(const Record&);
    } cases[] = {
        {"UUID=NULL", [](const Record& r) { EXPECT_EQ(r.info().uuid(), std::string(16, '\0')); }},
        {"UUID='abc'", [](const Record& r) { EXPECT_TRUE(r.info().uuid().empty()); }},
        {"Genre='x;;y;z'",
         [](const Record& r) {
             // An item counts only once its semicolon is reached: "x", the empty text and "y" are
             // kept, and the unfinished "z" is dropped.
             EXPECT_EQ(Items(r.info().genre()), (std::vector<std::string>{"x", "", "y"}));
         }},
        {"ReferenceUUID='ABEiM0RVZneImaq7zN3u/w=='",
         [](const Record& r) { EXPECT_EQ(r.info().reference_uuid_size(), 1); }},
        {"ReferenceUUID=';junk;ABEiM0RVZneImaq7zN3u/w==;'",
         [](const Record& r) { EXPECT_EQ(r.info().reference_uuid_size(), 1); }},
        {"DataType=20", [](const Record& r) { EXPECT_EQ(r.data_type(), 0); }},
        {"DataType=255", [](const Record& r) { EXPECT_EQ(r.data_type(), 0); }},
        {"DataType=-1", [](const Record& r) { EXPECT_EQ(r.data_type(), 0); }},
        {"DataType=19", [](const Record& r) { EXPECT_EQ(r.data_type(), 19); }},
        {"WriteProtected=7", [](const Record& r) { EXPECT_TRUE(r.info().write_protected()); }},
        {"Color=-1", [](const Record& r) { EXPECT_EQ(r.info().color_ahsv(), 0xFFFFFFFFu); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.assignments);
        c.check(ReadRawRow(c.assignments));
    }
}

TEST_F(RecordTest, HandlersMoveSingleColumnsThroughDynamicValues)
{
    const SoundDatabase::ColumnTypeHandler* genre = SoundDatabase::GetColumnTypeHandler(Column::COLUMN_GENRE);
    Record record;
    record.mutable_info()->add_genre("Bass");
    // SetVar adds to a list field and does not replace it, so "Bass" stays in front of "Drums". To
    // overwrite a list, it has to be cleared first.
    genre->SetVar(record, Poco::Dynamic::Var(std::string("Drums;")));
    EXPECT_EQ(Items(record.info().genre()), (std::vector<std::string>{"Bass", "Drums"}));
    EXPECT_EQ(genre->GetVar(record).convert<std::string>(), "Bass;Drums;");

    const SoundDatabase::ColumnTypeHandler* protectedColumn =
        SoundDatabase::GetColumnTypeHandler(Column::COLUMN_WRITE_PROTECTED);
    protectedColumn->SetVar(record, Poco::Dynamic::Var(std::string("7")));
    EXPECT_TRUE(record.info().write_protected());
    protectedColumn->SetVar(record, Poco::Dynamic::Var(std::string("0")));
    EXPECT_FALSE(record.info().write_protected());
    // An empty value is refused with an exception and not taken as false, so callers have to deal
    // with NULL before they get here.
    EXPECT_THROW(protectedColumn->SetVar(record, Poco::Dynamic::Var()), Poco::Exception);

    const SoundDatabase::ColumnTypeHandler* color = SoundDatabase::GetColumnTypeHandler(Column::COLUMN_COLOR);
    record.mutable_info()->set_color_ahsv(0xFF19DDFF);
    EXPECT_EQ(color->GetVar(record).convert<Poco::Int64>(), 4279885311);
    // The colour is an unsigned 32-bit number, and 4279885311 would turn negative in a signed one
    // of that size. Times use the unsigned 64-bit type instead, as they may fill all 64 bits.
    EXPECT_TRUE(color->GetVar(record).type() == typeid(Poco::Int64));
    EXPECT_TRUE(SoundDatabase::GetColumnTypeHandler(Column::COLUMN_CREATED_DATE_TIME)->GetVar(record).type()
                == typeid(Poco::UInt64));

    Record empty;
    // The loop also requires a handler for each number from 0 up to kNumColumns - 1. A record
    // without info must give an empty text or zero for it.
    for (int column = 0; column < SoundDatabase::kNumColumns; ++column) {
        const Poco::Dynamic::Var value = SoundDatabase::GetColumnTypeHandler(column)->GetVar(empty);
        EXPECT_TRUE(value.isString() ? value.convert<std::string>().empty() : value.convert<Poco::Int64>() == 0)
            << column;
    }

    Record copy;
    // CopyValue moves one column at a time and creates the info in the target, which starts
    // without one.
    SoundDatabase::GetColumnTypeHandler(Column::COLUMN_GENRE)->CopyValue(record, copy);
    SoundDatabase::GetColumnTypeHandler(Column::COLUMN_COLOR)->CopyValue(record, copy);
    EXPECT_EQ(Items(copy.info().genre()), (std::vector<std::string>{"Bass", "Drums"}));
    EXPECT_EQ(copy.info().color_ahsv(), 0xFF19DDFFu);
    EXPECT_TRUE(copy.info().name().empty());
}
