/*
 * Checks the conversions between values and the texts stored in SQLite: UUIDs as Base64, lists
 * with a semicolon after each item, quoted strings, identifiers and numbers. Most checks compare
 * with literal texts, so a change of format shows up even if writing and reading still agree.
 * Malformed input is covered as well: it gives a null UUID, a false result or an exception,
 * depending on the function.
 */
#include <gtest/gtest.h>

#include <limits>

#include <Poco/Exception.h>

#include "SQLiteText.h"

using namespace Corvane;

namespace {
const Poco::UUID kUuid("00112233-4455-6677-8899-aabbccddeeff");
}

TEST(SQLiteText, UuidTextsAreBase64OfTheCanonicalBytes)
{
    EXPECT_EQ(UuidToBase64(kUuid), "ABEiM0RVZneImaq7zN3u/w==");
    // Twelve bytes are 96 bits, exactly 16 characters without padding, so this text is also the
    // start of the full one. Sixteen bytes need 22 characters and two padding signs.
    EXPECT_EQ(UuidPrefixToBase64(kUuid, 12), "ABEiM0RVZneImaq7");
    EXPECT_EQ(UuidToBase64(kUuid).substr(0, 16), UuidPrefixToBase64(kUuid, 12));
    EXPECT_EQ(UuidToBase64(Poco::UUID::null()), std::string(22, 'A') + "==");
    EXPECT_EQ(Base64ToUuid("ABEiM0RVZneImaq7zN3u/w=="), kUuid);
}

TEST(SQLiteText, TextsThatAreNoUuidTextGiveTheNullUuid)
{
    const struct
    {
        const char* text;
        bool isNull;
    } cases[] = {
        {"", true},
        {"ABEiM0RVZneImaq7zN3u/w=", true},   // 23 characters
        {"ABEiM0RVZneImaq7zN3u/w===", true}, // 25
        {"ABEiM0RVZn*Imaq7zN3u/w==", true},  // asterisk among the first 20
        {"ABEiM0RVZneImaq7zN3u/wxy", false}, // the last two are not examined
    };
    for (const auto& c : cases)
        EXPECT_EQ(Base64ToUuid(c.text).isNull(), c.isNull) << c.text;
    // The characters after the 22nd carry no bits of the UUID, so the result is the same as with
    // proper padding.
    EXPECT_EQ(Base64ToUuid("ABEiM0RVZneImaq7zN3u/wxy"), kUuid);
}

TEST(SQLiteText, UuidBytesReportWhatTheyDecoded)
{
    unsigned char bytes[16];
    // A pattern other than zero, so that the zeros expected below must have been written by the
    // call.
    std::memset(bytes, 0x55, sizeof bytes);
    // Empty text counts as a successfully decoded null UUID, unlike text of a wrong length.
    EXPECT_TRUE(Base64ToUuidBytes("", bytes));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 16), std::string(16, '\0'));
    EXPECT_FALSE(Base64ToUuidBytes("short", bytes));
    EXPECT_FALSE(Base64ToUuidBytes("ABEiM0RVZn*Imaq7zN3u/w==", bytes));
    EXPECT_TRUE(Base64ToUuidBytes("ABEiM0RVZneImaq7zN3u/w==", bytes));
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[15], 0xFF);
}

// A semicolon ends an item instead of separating two: text after the last one is dropped, so "a;b"
// gives only "a".
TEST(SQLiteText, ListTextsSplitAtEverySemicolon)
{
    const struct
    {
        const char* text;
        std::vector<std::string> items;
    } cases[] = {
        {"a;b", {"a"}},
        {"a;;b;", {"a", "", "b"}},
        {"", {}},
        {"Bright;Dark;", {"Bright", "Dark"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> items;
        SplitListText(c.text, items);
        EXPECT_EQ(items, c.items) << c.text;
        google::protobuf::RepeatedPtrField<std::string> field;
        SplitListTextToField(c.text, &field);
        EXPECT_EQ(std::vector<std::string>(field.begin(), field.end()), c.items) << c.text;
    }
}

TEST(SQLiteText, ListItemsHoldingASemicolonAreRefused)
{
    google::protobuf::RepeatedPtrField<std::string> items;
    *items.Add() = "Drums";
    *items.Add() = "Percussion";
    EXPECT_EQ(JoinRepeatedText(items), "Drums;Percussion;");
    *items.Add() = "Rock;Pop";
    // Joined, the item would read back as two, "Rock" and "Pop".
    EXPECT_THROW(JoinRepeatedText(items), Poco::InvalidArgumentException);
}

TEST(SQLiteText, SqlTextsAndNumbers)
{
    EXPECT_EQ(QuoteSqlString("O'Brien"), "'O''Brien'");
    EXPECT_EQ(QuoteSqlString(""), "''");
    // The doubled quote keeps everything after it inside the literal.
    EXPECT_EQ(QuoteSqlString("'); DROP TABLE x; --"), "'''); DROP TABLE x; --'");
    EXPECT_EQ(CleanIdentifier("My \"Table\"\t\r\nName"), "MyTableName");
    std::string text = "x=";
    // The magnitude of this value has no positive int64_t, so simply negating it would overflow.
    AppendInt64(text, std::numeric_limits<int64_t>::min());
    EXPECT_EQ(text, "x=-9223372036854775808");
    text.clear();
    AppendInt64(text, 0);
    // Appends directly after the "0", and needs more than 32 bits.
    AppendInt64(text, 4294967296);
    EXPECT_EQ(text, "04294967296");
}
