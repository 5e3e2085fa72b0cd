// The type identifier and data of stored voice model patches and effects, in the current
// layout and in the older one that tells the type by a field number.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "EffectTypeIdentifiers.h"
#include "ObjectId.h"

namespace Corvane {
namespace EffectTypeIdentifiersTests {
namespace {

// Undeclared length-delimited fields, in the given order, after the known ones.
template <typename Message>
Message WithLegacyFields(Message known, const std::vector<std::pair<int, std::string>>& fields)
{
    std::string wire;
    // SerializeToString replaces the string's content, while the stream below appends to it, so
    // the extra fields land after the declared ones.
    known.SerializeToString(&wire);
    {
        google::protobuf::io::StringOutputStream stream(&wire);
        // The coded stream gives back unused buffer space when it is destroyed. The string has its
        // final length only after this inner block, so the parse has to come after it.
        google::protobuf::io::CodedOutputStream out(&stream);
        for (const auto& [number, payload] : fields) {
            // Wire type 2 marks a length-delimited value, so field 13 gets the tag (13 << 3) | 2 =
            // 106. A parser expects the tag, then the length, then the raw bytes.
            out.WriteTag((uint32_t(number) << 3) | 2);
            out.WriteVarint32(uint32_t(payload.size()));
            out.WriteRaw(payload.data(), int(payload.size()));
        }
    }
    // Fields the message does not declare survive the parse as unknown fields in wire order, so
    // the order of the list reaches the functions under test.
    Message parsed;
    EXPECT_TRUE(parsed.ParseFromString(wire));
    return parsed;
}

std::string SixteenBytes()
{
    std::string bytes;
    // The bytes run from 0x10 to 0x1F and all differ, so a swapped or lost byte gives another
    // UUID.
    for (int i = 0; i < 16; ++i)
        bytes.push_back(char(0x10 + i));
    return bytes;
}

TEST(VoiceModelPatchType, AStoredUuidOfSixteenBytesDecidesEvenBesideALegacyField)
{
    TavuProtocolMessage::VoiceModelPatch patch;
    patch.set_type_uuid(SixteenBytes());
    // Field 13 alone would give voice model 4, so a lookup that preferred the older layout would
    // fail here.
    const auto message = WithLegacyFields(patch, {{13, "abc"}});
    Poco::UUID expected;
    expected.copyFrom(SixteenBytes().data());
    EXPECT_EQ(GetVoiceModelPatchTypeUuid(message), expected);
}

TEST(VoiceModelPatchType, AStoredUuidOfAnotherLengthIsNil)
{
    TavuProtocolMessage::VoiceModelPatch patch;
    // One byte short: the UUID is present but unusable. The result is nil and not voice model 4,
    // so a bad length does not fall back to field 13.
    patch.set_type_uuid(SixteenBytes().substr(0, 15));
    const auto message = WithLegacyFields(patch, {{13, "abc"}});
    EXPECT_EQ(GetVoiceModelPatchTypeUuid(message), Poco::UUID::null());
}

TEST(VoiceModelPatchType, TheFirstLegacyFieldDecidesAndGivesTheData)
{
    // 17 is no legacy field, so 13 (voice model 4) is the first accepted.
    const auto message =
        WithLegacyFields(TavuProtocolMessage::VoiceModelPatch(), {{17, "no"}, {13, "data"}, {10, "x"}});
    // Wire order counts, not the lowest number: field 10 would give index 1, but it comes after
    // 13.
    EXPECT_EQ(GetVoiceModelPatchTypeUuid(message), MakeVoiceModelId(4).ToUuid());
    EXPECT_EQ(GetLegacyVoiceModelTypeUuid(message), MakeVoiceModelId(4).ToUuid());
    EXPECT_EQ(GetLegacyVoiceModelPatchData(message), "data");
}

TEST(VoiceModelPatchType, WithoutAnyFieldItIsIndexZeroWithEmptyData)
{
    const TavuProtocolMessage::VoiceModelPatch message;
    // A message with no type at all gets the id of index 0, unlike a UUID of the wrong length,
    // which gives nil.
    EXPECT_EQ(GetVoiceModelPatchTypeUuid(message), MakeVoiceModelId(0).ToUuid());
    EXPECT_TRUE(GetLegacyVoiceModelPatchData(message).empty());
    // The same shared string every time.
    EXPECT_EQ(&GetLegacyVoiceModelPatchData(message),
              &GetLegacyVoiceModelPatchData(TavuProtocolMessage::VoiceModelPatch()));
}

TEST(VoiceModelPatchType, TheDataFollowsTheLayoutOfTheType)
{
    TavuProtocolMessage::VoiceModelPatch current;
    current.set_type_uuid(SixteenBytes());
    current.set_data("current");
    // Both layouts carry data here. The stored UUID selects the current layout, so its data has to
    // win over the payload of field 13.
    const auto both = WithLegacyFields(current, {{13, "older"}});
    EXPECT_EQ(GetVoiceModelPatchData(both), "current");
    const auto older = WithLegacyFields(TavuProtocolMessage::VoiceModelPatch(), {{13, "older"}});
    EXPECT_EQ(GetVoiceModelPatchData(older), "older");
}

TEST(LegacyVoiceModelFields, TheEightEntries)
{
    // Pairs of field number and voice model index. Neither side is contiguous: 17 and 18 are
    // missing between the fields, and the indices jump from 5 to 8 and from 9 to 11.
    const std::vector<std::pair<int, int>> table = {{10, 1}, {11, 2}, {12, 3}, {13, 4},
                                                    {14, 5}, {15, 8}, {16, 9}, {19, 11}};
    // The range reaches past both ends of the table, so the gaps at 17 and 18 and the numbers
    // below 10 and above 19 have to be refused too.
    for (int n = 0; n < 40; ++n) {
        bool listed = false;
        for (const auto& [number, index] : table)
            listed = listed || number == n;
        EXPECT_EQ(IsLegacyVoiceModelField(n), listed) << n;
    }
    for (const auto& [number, index] : table) {
        const auto message = WithLegacyFields(TavuProtocolMessage::VoiceModelPatch(), {{number, "p"}});
        EXPECT_EQ(GetLegacyVoiceModelTypeUuid(message), MakeVoiceModelId(index).ToUuid()) << number;
    }
}

TEST(LegacyEffects, FieldNumbersMapToTheirEffectIndices)
{
    // Rows of ten field numbers from 10; -1 marks 85, which has no entry.
    const int rows[][10] = {
        {0, 21, 54, 27, 36, 86, 82, 9, 47, 16},   {3, 53, 13, 58, 1, 2, 26, 25, 45, 55},
        {75, 41, 63, 39, 31, 33, 74, 57, 34, 8},  {78, 42, 35, 48, 24, 60, 29, 80, 62, 18},
        {67, 32, 77, 5, 56, 65, 17, 59, 66, 38},  {72, 49, 43, 22, 6, 76, 40, 7, 68, 23},
        {15, 71, 73, 4, 69, 51, 11, 81, 83, 10},  {61, 85, 20, 50, 52, -1, 87, 84, 19, 28},
        {30, 46, 44, 14, 64, 70, 37, 12, -2, -2},
    };
    int entries = 0;
    for (int row = 0; row < 9; ++row)
        for (int column = 0; column < 10; ++column) {
            // Row 1, column 4 is field 24 with effect index 1; row 7, column 5 is field 85.
            const int number = 10 + 10 * row + column;
            const int index = rows[row][column];
            // -2 fills the last row past field 97. Those two cells, 98 and 99, are checked after
            // the loop instead.
            if (index == -2)
                continue;
            // For 85 the entry is -1, so the field has to be refused. The check stands before the
            // skip below, or 85 would go untested.
            EXPECT_EQ(IsLegacyEffectField(number), index >= 0) << number;
            if (index < 0)
                continue;
            ++entries;
            const auto message = WithLegacyFields(TavuProtocolMessage::Effect(), {{number, "fx"}});
            EXPECT_EQ(GetLegacyEffectTypeUuid(message), MakeEffectId(index).ToUuid()) << number;
            EXPECT_EQ(GetLegacyEffectData(message), "fx") << number;
        }
    // 90 cells less 85, 98 and 99 leave 87, so a row lost from the table or skipped by the loop
    // shows up.
    EXPECT_EQ(entries, 87);
    for (int n : {0, 5, 9, 98, 99, 200})
        EXPECT_FALSE(IsLegacyEffectField(n)) << n;
}

TEST(LegacyEffects, FieldEightyFiveAloneIsIndexZeroWithEmptyData)
{
    const auto message = WithLegacyFields(TavuProtocolMessage::Effect(), {{85, "skip"}});
    EXPECT_EQ(GetLegacyEffectTypeUuid(message), MakeEffectId(0).ToUuid());
    EXPECT_TRUE(GetLegacyEffectData(message).empty());
    // Field 85 comes first but does not end the search: 24 after it gives both the type and the
    // data.
    const auto laterField = WithLegacyFields(TavuProtocolMessage::Effect(), {{85, "skip"}, {24, "one"}});
    EXPECT_EQ(GetLegacyEffectTypeUuid(laterField), MakeEffectId(1).ToUuid());
    EXPECT_EQ(GetLegacyEffectData(laterField), "one");
    EXPECT_EQ(GetLegacyEffectTypeUuid(TavuProtocolMessage::Effect()), MakeEffectId(0).ToUuid());
    EXPECT_TRUE(GetLegacyEffectData(TavuProtocolMessage::Effect()).empty());
}

} // namespace
} // namespace EffectTypeIdentifiersTests
} // namespace Corvane
