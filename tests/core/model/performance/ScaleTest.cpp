// Scales: the pitch offset of each table kind, their stored forms, the library that loads
// them from the sound database and the scale lists that choose one with a base key.
#include <cmath>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "Performance.h"
#include "PerformanceTestSupport.h"
#include "Scale.h"
#include "ScaleAndKey.h"
#include "SoundDatabase.h"
#include "SoundLibrary.h"
#include "TestEngine.h"

#include "Database/SoundDatabase.pb.h"

namespace Corvane {
namespace {

using Testing::SameMessage;

// Distinct offsets, so that a wrong index shows.
float Offset(int i, float scale = 1.0f)
{
    return scale * (float(i) * 0.25f + 0.125f);
}

OctaveScale FilledOctave()
{
    OctaveScale table;
    for (int i = 0; i < 12; ++i)
        table.pitchOffsets[size_t(i)] = Offset(i);
    return table;
}

OctaveScaleWithKeyOffsets FilledOctaveWithKeys()
{
    OctaveScaleWithKeyOffsets table;
    for (int i = 0; i < 12; ++i) {
        table.pitchOffsets[size_t(i)] = Offset(i);
        table.keyOffsets[size_t(i)] = Offset(i, -3.0f);
    }
    return table;
}

ArbitraryScale FilledArbitrary()
{
    ArbitraryScale table;
    for (int i = 0; i < 128; ++i)
        table.pitchOffsets[size_t(i)] = Offset(i);
    return table;
}

TEST(ScaleTable, EachKindAnswersTheOffsetOfItsStep)
{
    const OctaveScale octave = FilledOctave();
    const OctaveScaleWithKeyOffsets withKeys = FilledOctaveWithKeys();
    const ArbitraryScale arbitrary = FilledArbitrary();
    EXPECT_EQ(octave.GetScaleType(), 0);
    EXPECT_EQ(withKeys.GetScaleType(), 1);
    EXPECT_EQ(arbitrary.GetScaleType(), 2);

    for (int baseKey = 0; baseKey < 12; ++baseKey) {
        for (int key = 0; key < 128; ++key) {
            const int step = (key - baseKey + 12) % 12;
            SCOPED_TRACE("key " + std::to_string(key) + " base " + std::to_string(baseKey));
            EXPECT_EQ(octave.GetPitchOffset(uint8_t(key), uint8_t(baseKey)), Offset(step));
            EXPECT_EQ(withKeys.GetPitchOffset(uint8_t(key), uint8_t(baseKey)), Offset(step) - Offset(baseKey, -3.0f));
            EXPECT_EQ(arbitrary.GetPitchOffset(uint8_t(key), uint8_t(baseKey)), Offset(key));
        }
    }
    // Base key 2: key 62 is the first step, 63 the second, 61 the last.
    EXPECT_EQ(octave.GetPitchOffset(62, 2), Offset(0));
    EXPECT_EQ(octave.GetPitchOffset(63, 2), Offset(1));
    EXPECT_EQ(octave.GetPitchOffset(61, 2), Offset(11));
    EXPECT_EQ(withKeys.GetPitchOffset(62, 2), Offset(0) - Offset(2, -3.0f));
    EXPECT_EQ(arbitrary.GetPitchOffset(127, 5), Offset(127));
}

TEST(ScaleStoredForm, EachKindReadsBackToTheSameTable)
{
    struct Case
    {
        const char* name;
        std::unique_ptr<ScaleImplementationBase> table;
    };
    Case cases[] = {
        {"octave", std::make_unique<OctaveScale>(FilledOctave())},
        {"with key offsets", std::make_unique<OctaveScaleWithKeyOffsets>(FilledOctaveWithKeys())},
        {"arbitrary", std::make_unique<ArbitraryScale>(FilledArbitrary())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TavuProtocolMessage::Scale written;
        written.set_name(c.name);
        c.table->WriteToMessage(written);

        Scale scale(nullptr);
        scale.ReadFromMessage(written);
        EXPECT_EQ(scale.GetScaleName(), c.name);
        ASSERT_NE(scale.GetImplementation(), nullptr);
        EXPECT_EQ(scale.GetImplementation()->GetScaleType(), c.table->GetScaleType());
        for (int key = 0; key < 128; ++key)
            for (int baseKey = 0; baseKey < 12; ++baseKey)
                ASSERT_EQ(scale.GetImplementation()->GetPitchOffset(uint8_t(key), uint8_t(baseKey)),
                          c.table->GetPitchOffset(uint8_t(key), uint8_t(baseKey)));

        TavuProtocolMessage::Scale again;
        scale.WriteToMessage(again);
        EXPECT_TRUE(SameMessage(written, again));
    }
}

TEST(ScaleStoredForm, ShortTablesFillTheirOwnStepsAndNoKindKeepsTheTable)
{
    TavuProtocolMessage::Scale message;
    auto* table = message.mutable_octave_with_key_offsets();
    for (int i = 0; i < 5; ++i)
        table->add_pitch_offset(Offset(i));
    for (int i = 0; i < 3; ++i)
        table->add_key_offset(Offset(i, -3.0f));
    Scale scale(nullptr);
    scale.ReadFromMessage(message);
    ASSERT_NE(scale.GetImplementation(), nullptr);
    // Three entries of each list are read (the shorter count); the rest are 0.
    const ScaleImplementationBase& read = *scale.GetImplementation();
    EXPECT_EQ(read.GetPitchOffset(2, 0), Offset(2) - Offset(0, -3.0f));
    EXPECT_EQ(read.GetPitchOffset(3, 0), 0.0f - Offset(0, -3.0f));
    EXPECT_EQ(read.GetPitchOffset(2, 2), Offset(0) - Offset(2, -3.0f));
    EXPECT_EQ(read.GetPitchOffset(7, 5), Offset(2));
    EXPECT_EQ(read.GetPitchOffset(8, 5), 0.0f);

    // A stored form without a kind renames the scale and keeps its table.
    TavuProtocolMessage::Scale plain;
    plain.set_name("Renamed");
    scale.ReadFromMessage(plain);
    EXPECT_EQ(scale.GetScaleName(), "Renamed");
    ASSERT_EQ(scale.GetImplementation(), &read);

    Scale fresh(nullptr);
    fresh.ReadFromMessage(plain);
    EXPECT_EQ(fresh.GetImplementation(), nullptr);
    EXPECT_EQ(fresh.GetDatabaseDataType()[0], TavuProtocolMessage::SoundDatabase::DATA_TYPE_SCALE);
}

// A running engine whose sound library holds the scales a test writes.
class ScaleLibraryTest : public ::testing::Test
{
protected:
    SoundDatabase& Database() { return *SoundLibrary::GetInstance()->GetDatabase(); }

    // Writes a scale of the table to the sound library and answers its UUID.
    Poco::UUID Store(const char* name, const ScaleImplementationBase& table)
    {
        TavuProtocolMessage::Scale message;
        message.set_name(name);
        table.WriteToMessage(message);
        Scale scale(&engine.GetContext());
        scale.ReadFromMessage(message);
        EXPECT_NE(scale.WriteToDatabase(0, nullptr), 0);
        // The object does not keep the row: what it wrote is the row it was copied from.
        return scale.GetCopiedFromUuid();
    }

    Testing::TestEngine engine;
};

TEST_F(ScaleLibraryTest, TheQueryTextNamesTheColumnsTheOrderAndTheLimit)
{
    namespace Stored = TavuProtocolMessage::SoundDatabase;
    std::string sql;
    ASSERT_TRUE(Database().BuildSelectColumnSetWhere(Stored::COLUMN_DATA_TYPE, Stored::DATA_TYPE_SCALE,
                                                     Stored::COLUMN_ID, 0, 0, sql));
    EXPECT_EQ(sql, "SELECT ID FROM SoundDatabase WHERE DataType=8");
    ASSERT_TRUE(Database().BuildSelectColumnSetWhere(2, 8, 0, 3, 10, sql));
    EXPECT_EQ(sql, "SELECT ID FROM SoundDatabase WHERE DataType=8 ORDER BY Name LIMIT 10");

    // A column beyond the table's 29 builds nothing and leaves the answer alone.
    EXPECT_FALSE(Database().BuildSelectColumnSetWhere(29, 8, 0, 0, 0, sql));
    EXPECT_FALSE(Database().BuildSelectColumnSetWhere(2, 8, 29, 0, 0, sql));
    std::set<int64_t> rows{7};
    Database().SelectColumnSetWhere(29, 8, 0, rows, 0, 0);
    EXPECT_EQ(rows, std::set<int64_t>{7});
}

TEST_F(ScaleLibraryTest, ALibraryLoadsEveryStoredScaleAndAnUnknownUuidGivesAnEmptyOne)
{
    const Poco::UUID octave = Store("Octave", FilledOctave());
    const Poco::UUID arbitrary = Store("Arbitrary", FilledArbitrary());

    std::set<int64_t> rows;
    Database().SelectColumnSetWhere(2, 8, 0, rows, 0, 0);
    ASSERT_EQ(rows.size(), 2u);

    ScaleLibrary library(&engine.GetContext());
    EXPECT_EQ(library.GetNumScales(), 2u);
    for (int64_t row : rows)
        EXPECT_NE(library.GetScaleByRowId(row)->GetImplementation(), nullptr) << row;
    Scale* found = library.GetScaleByUuid(arbitrary);
    EXPECT_EQ(found->GetScaleName(), "Arbitrary");
    EXPECT_EQ(found->GetImplementation()->GetPitchOffset(100, 0), Offset(100));
    EXPECT_EQ(library.GetScaleByUuid(octave)->GetScaleName(), "Octave");
    EXPECT_EQ(library.GetNumScales(), 2u) << "found in the cache";

    Scale* unknown = library.GetScaleByUuid(Poco::UUID("6f1c1d2e-0000-4000-8000-000000000001"));
    EXPECT_EQ(unknown->GetImplementation(), nullptr);
    EXPECT_EQ(library.GetScaleByUuid(Poco::UUID::null()), unknown) << "both are row 0";
    EXPECT_EQ(library.GetNumScales(), 3u);
}

TEST_F(ScaleLibraryTest, AScaleListEntryResolvesItsScaleAndTheChosenEntryGivesTheOffset)
{
    const Poco::UUID withKeys = Store("With Keys", FilledOctaveWithKeys());
    const Poco::UUID arbitrary = Store("Arbitrary", FilledArbitrary());
    // Stored after the engine started: the context's library loads them when first named.
    ASSERT_NE(engine->GetScaleLibrary(), nullptr);

    Performance performance("", &engine.GetContext());
    ScaleAndKeyList& list = performance.GetScaleList();
    EXPECT_FALSE(list.IsGlobal());
    ObjectIndex& index = performance.GetScaleIndex();
    EXPECT_EQ(list.GetPitchOffset(index, 60), 0.0f) << "an empty list";

    list.CreateChildObjects(0, 3, kChangeModeDirect);
    ASSERT_EQ(list.GetNumChildren(), 3);
    EXPECT_EQ(std::string(list.GetServerChild(2)->GetName()), "2");
    EXPECT_EQ(std::string(list.GetServerChild(0)->GetTypeName()), "ScaleAndKey");
    list.GetEntry(0)->GetScaleId().SetValue(UuidValue(withKeys), kChangeModeDirect);
    list.GetEntry(0)->GetBaseKey().SetValue(IntValue(2), kChangeModeDirect);
    list.GetEntry(1)->GetScaleId().SetValue(UuidValue(arbitrary), kChangeModeDirect);
    list.GetEntry(1)->GetBaseKey().SetValue(IntValue(7), kChangeModeDirect);
    ASSERT_NE(list.GetEntry(0)->GetScale(), nullptr);
    EXPECT_EQ(list.GetEntry(0)->GetScale()->GetScaleName(), "With Keys");
    EXPECT_EQ(list.GetEntry(2)->GetScale(), nullptr);

    index.SetValue(IntValue(0), kChangeModeDirect);
    EXPECT_EQ(list.GetPitchOffset(index, 62), Offset(0) - Offset(2, -3.0f));
    EXPECT_EQ(list.GetPitchOffset(index, 61), Offset(11) - Offset(2, -3.0f));
    index.SetValue(IntValue(1), kChangeModeDirect);
    EXPECT_EQ(list.GetPitchOffset(index, 127), Offset(127));
    index.SetValue(IntValue(2), kChangeModeDirect);
    EXPECT_EQ(list.GetPitchOffset(index, 62), 0.0f) << "an entry with the null UUID";
    list.GetEntry(2)->GetScaleId().SetValue(UuidValue(Poco::UUID("6f1c1d2e-0000-4000-8000-000000000002")),
                                            kChangeModeDirect);
    ASSERT_NE(list.GetEntry(2)->GetScale(), nullptr);
    EXPECT_EQ(list.GetPitchOffset(index, 62), 0.0f) << "a UUID without a row gives a scale without a table";

    // An index beyond the list (it counts another, longer one).
    ScaleAndKeyList longer("Longer", false);
    longer.CreateChildObjects(0, 5, kChangeModeDirect);
    ObjectIndex beyond("Beyond", &longer);
    beyond.SetValue(IntValue(4), kChangeModeDirect);
    ASSERT_EQ(beyond.GetStoredValue(), 4);
    EXPECT_EQ(list.GetPitchOffset(beyond, 62), 0.0f);
}

TEST(ScaleAndKeyStoredForm, TheEntryReadsBackAndAShortUuidIsTheNullOne)
{
    ScaleAndKey entry("0", false);
    EXPECT_STREQ(entry.GetScaleId().GetName(), "Scale Id");
    EXPECT_STREQ(entry.GetBaseKey().GetName(), "Base Key");
    const Poco::UUID uuid("6f1c1d2e-1234-4000-8000-00000000abcd");
    entry.GetScaleId().SetValue(UuidValue(uuid), kChangeModeDirect);
    entry.GetBaseKey().SetValue(IntValue(9), kChangeModeDirect);
    TavuProtocolMessage::ScaleAndKey written;
    entry.WriteToMessage(written);
    EXPECT_EQ(written.scale_uuid().size(), 16u);

    ScaleAndKey read("0", false);
    read.ReadFromMessage(written);
    EXPECT_EQ(read.GetScaleId().GetValue().GetUuid(), uuid);
    EXPECT_EQ(read.GetBaseKey().GetStoredValue(), 9);
    EXPECT_EQ(read.GetScale(), nullptr) << "no engine context, nothing resolved";
    TavuProtocolMessage::ScaleAndKey again;
    read.WriteToMessage(again);
    EXPECT_TRUE(SameMessage(written, again));

    TavuProtocolMessage::ScaleAndKey shortUuid;
    shortUuid.set_scale_uuid(std::string(15, '\x01'));
    read.ReadFromMessage(shortUuid);
    EXPECT_TRUE(read.GetScaleId().GetValue().GetUuid().isNull());
    EXPECT_EQ(read.GetBaseKey().GetStoredValue(), 0) << "an absent base key is the default";
}

} // namespace
} // namespace Corvane
