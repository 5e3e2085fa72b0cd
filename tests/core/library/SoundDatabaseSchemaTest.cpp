/*
 * Opens SoundDatabase tables on real SQLite files and checks what Open does to the schema: a
 * missing table is created, missing columns and indexes are added, and a table with a conflicting
 * definition is replaced by an empty one. Most tests first shape the file through the fixture's
 * own session, then open a table object on the same path. They judge the outcome by the logged
 * statements, the names in sqlite_master or the rows left. This works because the table's
 * statements run through the session that the fixture also holds, so a log on that session sees
 * them.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <regex>

#include "LibraryTestSupport.h"

using namespace Corvane;
using LibraryTest::SoundDatabaseFixture;
using LibraryTest::StatementLog;

namespace {

// Compared as a whole with the logged statement, so order, spelling and spacing all count. A
// column's place in this list is also its number in calls that take one: ID is 0, Name 3, Rating
// 17 and WriteProtected 28.
const char* const kCreateTable =
    "CREATE TABLE SoundDatabase(ID INTEGER PRIMARY KEY AUTOINCREMENT,UUID VARCHAR,DataType INTEGER,Name VARCHAR,"
    "FilePath VARCHAR,ReferenceUUID VARCHAR,Genre VARCHAR,InstrumentMainCategory VARCHAR,InstrumentSubCategory "
    "VARCHAR,Author VARCHAR,SongTitle VARCHAR,SongArtist VARCHAR,CreatedDateTime INTEGER,LastModifiedDateTime "
    "INTEGER,LastAccessedDateTime INTEGER,TotalPlayTime INTEGER,Tag VARCHAR,Rating INTEGER,Collection VARCHAR,"
    "IndexInCollection INTEGER,PCMMemorySize INTEGER,SystemMemorySize INTEGER,Color INTEGER,Note VARCHAR,"
    "IsInProgramBank INTEGER,BankAndProgram INTEGER,Product VARCHAR,AdditionalType VARCHAR,WriteProtected INTEGER)";

// Opens a fresh table object on the fixture's file and logs its statements.
class SchemaTest : public TestFiles::TempFolder
{
protected:
    void SetUp() override
    {
        // The folder has to exist before PathOf can name a usable file in it and the session can
        // open that file.
        TestFiles::TempFolder::SetUp();
        path = PathOf("schema.db");
        session = SQLiteSession::GetSession(Poco::Path(path));
    }
    void TearDown() override
    {
        // The fixture gives up its session before the base class handles the folder, because on
        // some systems an open database file cannot be deleted.
        session.reset();
        TestFiles::TempFolder::TearDown();
    }

    // The log lives only for this call, so statements a test ran earlier to prepare the file are
    // not in the result.
    std::vector<std::string> OpenLogged(SoundDatabase& table)
    {
        StatementLog log(*session);
        table.Open(path, false, true);
        return log.statements;
    }

    std::vector<std::string> IndexNames()
    {
        std::vector<std::string> names;
        // SQLite adds no automatic index for an INTEGER PRIMARY KEY, so for this schema the list
        // holds just the indexes made by CREATE INDEX.
        session->SelectStrings("SELECT name FROM sqlite_master WHERE type='index' ORDER BY name", names);
        return names;
    }

    std::string path;
    std::shared_ptr<SQLiteSession> session;
};

} // namespace

TEST_F(SchemaTest, AFileWithoutTheTableGetsItWithEveryIndexAndASecondOpenCreatesNothing)
{
    SoundDatabase table("SoundDatabase");
    const std::vector<std::string> first = OpenLogged(table);
    std::vector<std::string> creates;
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test. One CREATE TABLE and twelve CREATE INDEX statements give the 13 below.
    for (const std::string& s : first)
        if (s.rfind("CREATE", 0) == 0)
            creates.push_back(s);
    ASSERT_EQ(creates.size(), 13u);
    EXPECT_EQ(creates[0], kCreateTable);
    const std::regex suffix("_[0-9a-f]{32}");
    // Listed in the order in which Open creates them. The condition "rowid IS NOT NULL" holds for
    // every row, so those indexes leave nothing out, but SQLite uses a partial index only for a
    // query whose own WHERE implies the index's condition. A query therefore has to ask for them
    // by repeating the term.
    const char* const indexes[] = {
        "UUID_\\w+ ON SoundDatabase\\(UUID\\)", "Name_\\w+ ON SoundDatabase\\(Name COLLATE NOCASE\\)",
        "DataType_\\w+ ON SoundDatabase\\(DataType\\)",
        "BankAndIndex_\\w+ ON SoundDatabase\\(Collection COLLATE NOCASE, IndexInCollection\\)",
        "Rating_\\w+ ON SoundDatabase\\(Rating\\)", "Color_\\w+ ON SoundDatabase\\(Color\\)",
        "BankAndProgram_\\w+ ON SoundDatabase\\(IsInProgramBank, BankAndProgram\\)",
        // The library's own queries: names and collections as stored.
        "NameAndType_\\w+ ON SoundDatabase\\(Name, DataType\\)",
        "TypeAndName_\\w+ ON SoundDatabase\\(DataType, Name COLLATE NOCASE\\) WHERE Name IS NOT NULL",
        "CollectionAndId_\\w+ ON SoundDatabase\\(Collection, ID\\)",
        // The walks over the distinct values that clients list; no other query may use them.
        "TypeAndCollection_\\w+ ON SoundDatabase\\(DataType, Collection\\) WHERE rowid IS NOT NULL",
        "TypeAndAuthor_\\w+ ON SoundDatabase\\(DataType, Author\\) WHERE rowid IS NOT NULL"};
    for (size_t i = 0; i < std::size(indexes); ++i) {
        // Entry 0 is the table itself, so index i sits at i + 1. The match must cover the whole
        // statement, while the search after it checks that the name ends its readable part with an
        // underscore and 32 hex digits.
        EXPECT_TRUE(std::regex_match(creates[i + 1], std::regex(std::string("CREATE INDEX ") + indexes[i])))
            << creates[i + 1];
        EXPECT_TRUE(std::regex_search(creates[i + 1], suffix)) << creates[i + 1];
    }
    EXPECT_EQ(table.GetOpenColumnCount(), 29);
    EXPECT_EQ(table.GetPrimaryKeyColumn(), 0);

    // A new object knows nothing of the first one, so it has to find the existing indexes in the
    // file. More than 12 names afterwards would mean duplicates.
    SoundDatabase again("SoundDatabase");
    for (const std::string& s : OpenLogged(again))
        EXPECT_NE(s.rfind("CREATE", 0), 0u) << s;
    EXPECT_EQ(IndexNames().size(), 12u);
}

TEST_F(SchemaTest, AnOlderTableGetsItsMissingColumnsAndKeepsItsRows)
{
    std::string older = kCreateTable;
    // Cutting at this comma drops AdditionalType and WriteProtected, which leaves 27 columns. The
    // added parenthesis replaces the one that was cut off.
    older = older.substr(0, older.find(",AdditionalType VARCHAR")) + ")";
    session->Execute(older);
    session->Execute("INSERT INTO SoundDatabase(Name) VALUES('kept')");
    SoundDatabase table("SoundDatabase");
    const std::vector<std::string> statements = OpenLogged(table);
    std::vector<std::string> alters;
    for (const std::string& s : statements)
        if (s.rfind("ALTER TABLE", 0) == 0)
            alters.push_back(s);
    // SQLite appends an added column at the end, so the ALTER statements must follow the order of
    // the definition. Only then do the two columns land at positions 27 and 28, where inserts that
    // list values by position expect them.
    EXPECT_EQ(alters, (std::vector<std::string>{"ALTER TABLE SoundDatabase ADD COLUMN AdditionalType VARCHAR",
                                                "ALTER TABLE SoundDatabase ADD COLUMN WriteProtected INTEGER"}));
    EXPECT_EQ(table.GetOpenColumnCount(), 29);
    EXPECT_EQ(table.CountRows(), 1u);
    EXPECT_EQ(session->CountColumns("SoundDatabase"), 29);
}

TEST_F(SchemaTest, AFileWithTheSevenTableIndexesGetsTheQueryIndexesAndKeepsItsRows)
{
    // A library file as the table's first seven indexes left it.
    session->Execute(kCreateTable);
    // The suffix "_0" differs from the 32 hex digits Open generates, so these count as present
    // only if the suffix is ignored.
    for (const char* index : {"UUID_0 ON SoundDatabase(UUID)", "Name_0 ON SoundDatabase(Name COLLATE NOCASE)",
                              "DataType_0 ON SoundDatabase(DataType)",
                              "BankAndIndex_0 ON SoundDatabase(Collection COLLATE NOCASE, IndexInCollection)",
                              "Rating_0 ON SoundDatabase(Rating)", "Color_0 ON SoundDatabase(Color)",
                              "BankAndProgram_0 ON SoundDatabase(IsInProgramBank, BankAndProgram)"})
        session->Execute(std::string("CREATE INDEX ") + index);
    // The two rows get ids 1 and 2 and differ only in case, which lets the lookup below show that
    // it compares names exactly.
    session->Execute("INSERT INTO SoundDatabase(DataType,Name,Collection) VALUES(4,'Kit','Bank'),(4,'kit','bank')");

    SoundDatabase table("SoundDatabase");
    std::vector<std::string> creates;
    // Cutting at the first underscore removes the generated suffix, which the test cannot predict.
    for (const std::string& s : OpenLogged(table))
        if (s.rfind("CREATE", 0) == 0)
            creates.push_back(s.substr(0, s.find('_')));
    EXPECT_EQ(creates, (std::vector<std::string>{"CREATE INDEX NameAndType", "CREATE INDEX TypeAndName",
                                                 "CREATE INDEX CollectionAndId", "CREATE INDEX TypeAndCollection",
                                                 "CREATE INDEX TypeAndAuthor"}));
    EXPECT_EQ(IndexNames().size(), 12u);
    EXPECT_EQ(table.CountRows(), 2u);
    // A lookup that ignored case could also return row 1, "Kit".
    EXPECT_EQ(table.FindIdByName(4, "kit"), 2);

    SoundDatabase again("SoundDatabase");
    for (const std::string& s : OpenLogged(again))
        EXPECT_NE(s.rfind("CREATE", 0), 0u) << s;
}

TEST_F(SchemaTest, ATableOfAnotherSchemaIsRebuiltEmpty)
{
    // The first definition matches by name up to Rating, which is VARCHAR instead of INTEGER. Its
    // ID lacks PRIMARY KEY too, but so does the second definition, which is kept, so the column
    // type is what decides.
    const struct
    {
        const char* stored;
        bool rebuilt;
    } cases[] = {
        {"CREATE TABLE SoundDatabase(ID INTEGER,UUID VARCHAR,DataType INTEGER,Name VARCHAR,FilePath VARCHAR,"
         "ReferenceUUID VARCHAR,Genre VARCHAR,InstrumentMainCategory VARCHAR,InstrumentSubCategory VARCHAR,Author "
         "VARCHAR,SongTitle VARCHAR,SongArtist VARCHAR,CreatedDateTime INTEGER,LastModifiedDateTime INTEGER,"
         "LastAccessedDateTime INTEGER,TotalPlayTime INTEGER,Tag VARCHAR,Rating VARCHAR)",
         true},
        // A shorter prefix of a definition passes.
        {"CREATE TABLE SoundDatabase(ID INTEGER,UUID VARCHAR,DataType INTEGER)", false},
        {"CREATE TABLE SoundDatabase(Something VARCHAR)", true},
    };
    for (const auto& c : cases) {
        // Dropping a table also drops its indexes, so each case starts from a file without either.
        session->Execute("DROP TABLE IF EXISTS SoundDatabase");
        session->Execute(c.stored);
        // DEFAULT VALUES needs no column names and so suits all three definitions. This one row is
        // the marker: it survives when the table is extended and is gone when the table is
        // rebuilt.
        session->Execute("INSERT INTO SoundDatabase DEFAULT VALUES");
        SoundDatabase table("SoundDatabase");
        table.Open(path, false, true);
        EXPECT_EQ(table.CountRows(), c.rebuilt ? 0u : 1u) << c.stored;
        EXPECT_EQ(session->CountColumns("SoundDatabase"), 29) << c.stored;
    }
}

TEST_F(SchemaTest, IndexesAreRecognisedByTheirNameBeforeTheFirstUnderscore)
{
    // Of the two prepared indexes only Rating_anything is recognised. Open adds the other eleven,
    // Color among them, which makes 13 names in total.
    session->Execute(kCreateTable);
    session->Execute("CREATE INDEX Rating_anything ON SoundDatabase(Rating)");
    session->Execute("CREATE INDEX color_lower ON SoundDatabase(Color)");
    SoundDatabase table("SoundDatabase");
    table.Open(path, false, true);
    const std::vector<std::string> names = IndexNames();
    EXPECT_EQ(
        std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.rfind("Rating_", 0) == 0; }), 1);
    // The comparison is case-sensitive: the declared "Color" index comes beside it.
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.rfind("Color_", 0) == 0; }),
              1);
    EXPECT_EQ(names.size(), 13u);

    // Index 4 is Rating, counting from 0. CreateIndex does not look for an existing one, so two
    // calls raise the count from 1 to 3. SQLite refuses a name already in use, so each call needs
    // a fresh suffix.
    table.CreateIndex(4);
    table.CreateIndex(4);
    std::vector<std::string> ratings;
    table.ListIndexes(ratings);
    EXPECT_EQ(
        std::count_if(ratings.begin(), ratings.end(), [](const std::string& n) { return n.rfind("Rating_", 0) == 0; }),
        3);
}

TEST_F(SchemaTest, TheColumnTableAndNames)
{
    // Spaces are removed from a table name, both in the constructor and in SetName. No file is
    // opened here, so these calls must work without a session.
    SoundDatabase table("Sound Database");
    EXPECT_EQ(table.GetName(), "SoundDatabase");
    EXPECT_EQ(table.SetName("My Table"), "MyTable");
    EXPECT_EQ(table.GetStatementName(), "MyTable");
    std::vector<std::string> keywords;
    // Twelve of the fifteen VARCHAR columns, in table order. UUID, FilePath and ReferenceUUID are
    // left out of keyword searches.
    table.GetKeywordColumnNames(keywords);
    EXPECT_EQ(keywords, (std::vector<std::string>{"Name", "Genre", "InstrumentMainCategory", "InstrumentSubCategory",
                                                  "Author", "SongTitle", "SongArtist", "Tag", "Collection", "Note",
                                                  "Product", "AdditionalType"}));
    // Valid column numbers run from 0 to 28 and index numbers from 0 to 11. Anything outside gives
    // null, so callers have to check.
    EXPECT_EQ(table.GetColumn(29), nullptr);
    EXPECT_EQ(table.GetColumn(-1), nullptr);
    EXPECT_EQ(table.GetIndex(12), nullptr);
    EXPECT_EQ(table.GetIndexCount(), 12);
    // A second object must still report twelve, which shows that constructing one does not append
    // to a list shared by both.
    SoundDatabase second("SoundDatabase");
    EXPECT_EQ(second.GetIndexCount(), 12);
    for (int i = 0; i < 29; ++i)
        EXPECT_NE(SoundDatabase::GetColumnTypeHandler(i), nullptr);
    EXPECT_EQ(SoundDatabase::GetColumnTypeHandler(29), nullptr);
    EXPECT_STREQ(SoundDatabase::Columns[20].name, "PCMMemorySize");
    EXPECT_STREQ(SoundDatabase::DataTypeNames[16], "Sound List");
    EXPECT_STREQ(SoundDatabase::InstrumentCategories[4].subCategory, "Tonewheel Orgran");
}

TEST_F(SchemaTest, TheTableRenamesInTheFile)
{
    SoundDatabase table("SoundDatabase");
    table.Open(path, false, true);
    // The new name differs only in case, and SQLite treats such names as the same table, so this
    // is the delicate form of a rename.
    EXPECT_EQ(table.SetName("soundDatabase"), "soundDatabase");
    std::vector<std::string> tables;
    session->ListTables(tables);
    // AUTOINCREMENT makes SQLite keep a table named sqlite_sequence. The expected list shows that
    // ListTables leaves it out.
    EXPECT_EQ(tables, (std::vector<std::string>{"soundDatabase"}));
}

TEST_F(SchemaTest, AFileThatIsNotADatabaseFailsClearlyAndIsLeftAsItIs)
{
    // The fixture lets go of its session first, so that it does not hold the file open while the
    // content is replaced.
    session.reset();
    const std::string junk(4096, 'x');
    TestFiles::WriteFile(path, junk);
    SoundDatabase table("SoundDatabase");
    // Captured and thrown away, to keep anything printed during the expected failure out of the
    // test output.
    testing::internal::CaptureStdout();
    EXPECT_THROW(table.Open(path, false, true), Poco::Exception);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(TestFiles::ReadFile(path), junk);
    // Without a session the table throws instead of quietly opening the file again.
    table.ReleaseSession();
    EXPECT_THROW(table.CountRows(), Poco::IllegalStateException);
}
