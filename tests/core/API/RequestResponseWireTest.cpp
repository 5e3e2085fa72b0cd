// Requests and responses byte for byte: presence in oneofs, field order against declaration
// order, packed lists and gaps in the numbering are where a peer built from the same
// protocol would stop understanding us.
#include "../SchemaTestSupport.h"

#include "API/Message/ClientMessages.pb.h"
#include "API/Message/FileSystemMessages.pb.h"
#include "API/Message/ObjectMessages.pb.h"
#include "API/Message/ParameterDescriptorMessages.pb.h"
#include "API/Message/SoundLibraryMessages.pb.h"
#include "Database/SoundDatabaseRecord.pb.h"
#include "Database/SoundDatabaseSearchCondition.pb.h"

#include <gtest/gtest.h>

namespace
{

namespace Tpm = TavuProtocolMessage;
using TessaryTest::Build;
using TessaryTest::WireCase;

// Cases are grouped by service. Fields with presence are written even at their default: an id of 0
// gives 08 00 and an empty path 12 00, so a reader can tell which one was chosen. Plain fields at
// their default are dropped, so a response with nothing set is empty.
const WireCase kMessages[] = {
    // Object service
    {"ObjectPathIdZeroIsSent", Build<Tpm::ObjectPath>([](auto& m) { m.set_id(0); }), "08 00"},
    {"ObjectPathEmptyPathIsSent", Build<Tpm::ObjectPath>([](auto& m) { m.set_path(""); }), "12 00"},
    {"DigestRequestById", Build<Tpm::GetDigestRequest>([](auto& m) { m.mutable_object_path()->set_id(5); }),
     "0A 02 08 05"},
    {"GetIdRequestCarriesPlainText", Build<Tpm::GetIDRequest>([](auto& m) { m.set_object_path("|"); }), "0A 01 7C"},
    {"DigestValueTextAfterValue", Build<Tpm::GetDigestResponse>([](auto& m) {
         // Bytes follow field numbers, not the order of the setters. The text is set third but is
         // field 22, so it comes last, after the parents in field 18. From field 16 on a tag needs
         // two bytes, such as 92 01 for 18 and B2 01 for 22.
         m.set_object_id(5);
         m.mutable_value()->set_int_value(5);
         m.set_value_as_text("5");
         m.add_child_id(7);
         m.add_child_id(8);
         m.add_database_type(4);
         m.add_parent_id(3);
         m.add_parent_id(2);
     }),
     "10 05 22 02 10 0A 4A 02 07 08 7A 01 04 92 01 02 03 02 B2 01 01 35"},
    {"GetValueOk", Build<Tpm::GetValueResponse>([](auto& m) { m.mutable_value()->set_int_value(5); }), "0A 02 10 0A"},
    {"GetValueOfObjectWithoutValue",
     Build<Tpm::GetValueResponse>([](auto& m) { m.mutable_value()->set_null_value(0); }), "0A 02 08 00"},
    {"GetValueNoObject", Build<Tpm::GetValueResponse>([](auto& m) { m.set_result(Tpm::RESULT_NO_OBJECT); }), "10 01"},
    {"GetValueValueBeforeResult", Build<Tpm::GetValueResponse>([](auto& m) {
         // The result is set first yet goes out second, because value is field 1 and result is
         // field 2.
         m.set_result(Tpm::RESULT_GENERIC_FAILURE);
         m.mutable_value()->set_int_value(5);
     }),
     "0A 02 10 0A 10 07"},
    {"SetValueInternally", Build<Tpm::SetValueRequest>([](auto& m) {
         m.mutable_object_path()->set_id(9);
         // int_value is zigzag coded: -1 becomes 1 and 5 becomes 10 (0A). A change to a plain
         // integer type in the schema would turn this one byte into ten.
         m.mutable_value()->set_int_value(-1);
         m.set_change_type(Tpm::OBJECT_CHANGED_INTERNALLY);
     }),
     "0A 02 08 09 12 02 10 01 18 01"},
    {"CreateChildAppendsAtMinusOne", Build<Tpm::CreateChildRequest>([](auto& m) {
         m.mutable_object_path()->set_id(2);
         // start_index is not zigzag coded, so -1 takes the full ten bytes here, unlike int_value.
         m.set_start_index(-1);
         m.set_num_objects(3);
     }),
     "0A 02 08 02 18 FF FF FF FF FF FF FF FF FF 01 20 03"},
    {"RearrangeSwap", Build<Tpm::RearrangeChildRequest>([](auto& m) {
         m.mutable_object_path()->set_id(2);
         // The list gives an order, so 1 then 0 must stay in that sequence, and the closing zero
         // must be written.
         m.add_index(1);
         m.add_index(0);
     }),
     "0A 02 08 02 12 02 01 00"},
    {"ModulatedValuesRequest", Build<Tpm::GetModulatedValuesAndSourcesRequest>([](auto& m) {
         m.add_object_path()->set_id(9);
         // The specifier is seven bytes long: four for the nested path with id 4, and three for
         // the source, since 316 is 60 + 2 * 128 and so becomes BC 02.
         auto* specifier = m.add_mod_source_specifier();
         specifier->mutable_reference_path()->set_id(4);
         specifier->set_mod_source(316);
     }),
     "0A 02 08 09 12 07 0A 02 08 04 10 BC 02"},
    {"ModulatedValuesResponse", Build<Tpm::GetModulatedValuesAndSourcesResponse>([](auto& m) {
         // Packed floats take four bytes each, so one value gives a length of 04 in each list.
         m.add_object_value(0.5f);
         m.add_mod_source_value(1.0f);
     }),
     "12 04 00 00 00 3F 1A 04 00 00 80 3F"},

    // Client service
    {"AddAccepted", Build<Tpm::ClientAddResponse>([](auto& m) { m.set_client_id(1); }), "10 01"},
    {"AddAcceptedSynthUnavailable", Build<Tpm::ClientAddResponse>([](auto& m) {
         m.set_client_id(1);
         m.set_synth_is_unavailable(true);
     }),
     "10 01 18 01"},
    {"AddRefusedBusy", Build<Tpm::ClientAddResponse>([](auto& m) {
         // client_id is not set, so field 2 is missing from the bytes. The flag (field 3) comes
         // before the reason (field 4) although it is set later.
         m.set_rejection_reason("Busy");
         m.set_synth_is_unavailable(true);
     }),
     "18 01 22 04 42 75 73 79"},
    {"EmptyAddResponse", Build<Tpm::ClientAddResponse>([](auto&) {}), ""},
    {"IdentifyServerInNumberOrder", Build<Tpm::ClientIdentifyServerResponse>([](auto& m) {
         // The setters run out of number order on purpose of the case: api_version is set second
         // but is field 4, so it follows the name code in field 3. Field 5 does not occur in these
         // bytes.
         m.set_api_name("A");
         m.set_api_version(1);
         m.set_product_name_code("C");
         m.set_product_name("N");
         m.set_product_version("1.2.6");
     }),
     "12 01 41 1A 01 43 20 01 32 01 4E 3A 05 31 2E 32 2E 36"},
    {"RemoveClient1", Build<Tpm::ClientRemoveRequest>([](auto& m) { m.set_client_id(1); }), "08 01"},
    {"FirstCheckpointResponse", Build<Tpm::CheckpointResponse>([](auto&) {}), ""},
    {"Checkpoint5Response", Build<Tpm::CheckpointResponse>([](auto& m) { m.set_checkpoint_id(5); }), "10 05"},
    {"LastCheckpointResponse", Build<Tpm::CheckpointResponse>([](auto& m) { m.set_checkpoint_id(4294967295u); }),
     "10 FF FF FF FF 0F"},
    {"DateTimeMarch2021", Build<Tpm::SetDateTimeRequest>([](auto& m) {
         m.set_year(2021);
         // Months count from zero, so March is 2. Days count from one. The year 2021 is 101 + 15 *
         // 128, hence E5 0F.
         m.set_month(2);
         m.set_day(4);
         m.set_hour(5);
         m.set_minute(6);
         m.set_second(7);
     }),
     "08 E5 0F 10 02 18 04 20 05 28 06 30 07"},
    {"DateTimeNewYear2022", Build<Tpm::SetDateTimeRequest>([](auto& m) {
         // Month, hour, minute and second are all zero at New Year and are left out. A reader must
         // take a missing month as January.
         m.set_year(2022);
         m.set_day(1);
     }),
     "08 E6 0F 18 01"},

    // File-system service
    {"FileNodeChildrenBeforeSize", Build<Tpm::GetFileListResponse_FileNode>([](auto& m) {
         m.set_name("/a");
         m.set_is_folder(true);
         // The size is field 4 and comes after the children in field 3. 4096 is 32 * 128, so its
         // varint is 80 20. The child is eight bytes: six for its name and two for its size.
         m.set_size_bytes(4096);
         auto* child = m.add_child_node();
         child->set_name("/a/b");
         child->set_size_bytes(3);
     }),
     "0A 02 2F 61 10 01 1A 08 0A 04 2F 61 2F 62 20 03 20 80 20"},
    {"WriteFileChunk", Build<Tpm::WriteFileRequest>([](auto& m) {
         m.set_file_path("/x");
         m.set_file_offset_bytes(131072);
         // The explicit length makes the buffer a counted run of bytes, so file data may hold zero
         // bytes without being cut short. The offset 131072 is 8 * 128 * 128, hence 80 80 08.
         m.set_buffer("\x01", 1);
     }),
     "0A 02 2F 78 10 80 80 08 1A 01 01"},
    {"FolderSizeBeyond4GiB", Build<Tpm::GetFolderSizeResponse>([](auto& m) { m.set_used_bytes(0x100000000ull); }),
     "10 80 80 80 80 10"},

    // Parameter-descriptor service
    {"ValidValuesAreField5", Build<Tpm::GetValidValuesResponse>([](auto& m) {
         // Each value is a message, and messages cannot be packed, so tag 2A repeats for every
         // one. Zigzag turns 0, 1 and 3 into 00, 02 and 06. The zero is still written as 10 00,
         // which keeps it distinct from a value with no kind set.
         for (int value : {0, 1, 3})
             m.add_valid_value()->set_int_value(value);
     }),
     "2A 02 10 00 2A 02 10 02 2A 02 10 06"},
    {"ClippedValueIsPresent", Build<Tpm::ClipValueResponse>([](auto& m) { m.mutable_value()->set_int_value(0); }),
     "12 02 10 00"},
    {"LeafRequestField2IsVarint", Build<Tpm::IsAssociatedLeafObjectRequest>([](auto& m) {
         // Both ids are plain varints, so the second has tag 10 rather than the 12 that a nested
         // message or text would have.
         m.set_value_descriptor_id(12);
         m.set_object_id(5);
     }),
     "08 0C 10 05"},
    {"ModulationSourceObject", Build<Tpm::GetModulationSourceObjectResponse>([](auto& m) { m.set_object_id(300); }),
     "10 AC 02"},
    {"MaxTextLengthField2IsVarint", Build<Tpm::GetMaxTextLengthResponse>([](auto& m) { m.set_max_length(8); }),
     "10 08"},
    {"UnitText", Build<Tpm::GetUnitTextResponse>([](auto& m) { m.set_unit_text("ms"); }), "12 02 6D 73"},
    {"TextToValue", Build<Tpm::ConvertTextToValueRequest>([](auto& m) {
         m.set_value_descriptor_id(12);
         m.set_text("5 ms");
     }),
     "08 0C 12 04 35 20 6D 73"},

    // Sound database and sound library
    {"EmptyRecord", Build<Tpm::SoundDatabase::Record>([](auto&) {}), ""},
    {"RecordWithEmptyInfo", Build<Tpm::SoundDatabase::Record>([](auto& m) { m.mutable_info(); }), "1A 00"},
    {"NegativeReferenceIdTakesTenBytes", Build<Tpm::SoundDatabase::Record>([](auto& m) { m.add_reference_id(-1); }),
     "22 0A FF FF FF FF FF FF FF FF FF 01"},
    {"PresentDefaultRating", Build<Tpm::SoundDatabase::SearchCondition>([](auto& m) { m.mutable_rating(); }), "52 00"},
    {"WriteProtectedBeforeExcludedType", Build<Tpm::SoundDatabase::SearchCondition>([](auto& m) {
         // The excluded type is field 14 and the write protection field 13, so the order of the
         // setters is reversed in the bytes. The flag sits in a message of its own, which lets a
         // condition be present while its content is at the default.
         m.add_exclude_additional_type("Drum");
         m.mutable_write_protected()->set_write_protected(true);
     }),
     "6A 02 08 01 72 04 44 72 75 6D"},
    {"ReadRecordRowZeroIsSent", Build<Tpm::ReadRecordRequest>([](auto& m) { m.set_row_id(0); }), "08 00"},
    {"ReadRecordEmptyUuidIsSent", Build<Tpm::ReadRecordRequest>([](auto& m) { m.set_uuid(""); }), "12 00"},
    {"ReadRecordWithNeither", Build<Tpm::ReadRecordRequest>([](auto&) {}), ""},
    {"CreateViewOk", Build<Tpm::CreateViewResponse>([](auto& m) { m.set_view_id(1000); }), "10 E8 07"},
    {"DeleteViewNoObject", Build<Tpm::DeleteViewResponse>([](auto& m) { m.set_result(Tpm::RESULT_NO_OBJECT); }),
     "08 01"},
    {"ImportFileResponseGaps", Build<Tpm::ImportFileResponse>([](auto& m) {
         // The numbering jumps from field 2 to field 8. The imported record (field 8, tag 42)
         // therefore comes before the two remaining counts in fields 9 and 10, although it is
         // added last.
         m.set_num_records_imported(1);
         m.set_num_object_infos_updated(2);
         m.set_num_pcm_bank_files_imported(3);
         m.add_imported_record()->set_row_id(4);
     }),
     "10 01 42 02 10 04 48 02 50 03"},
    {"ImportFromBufferFlags", Build<Tpm::ImportFromBufferRequest>([](auto& m) {
         // The two flags are fields 3 and 4. Nothing is written for the fields before them, which
         // are not set.
         m.set_dry_run(true);
         m.set_ignore_rating(true);
     }),
     "18 01 20 01"},
    {"ViewIndexSet", Build<Tpm::GetRowIDOfIndexRequest>([](auto& m) {
         // The view id is a single varint, while the indices share one packed run of two bytes.
         m.set_view_id(7);
         m.add_index(3);
         m.add_index(4);
     }),
     "08 07 12 02 03 04"},
};

// Lists written one element per tag. Our own output packs them, as the cases above show, so these
// bytes are checked in the reading direction.
const WireCase kAcceptedMessages[] = {
    {"UnpackedReferenceId", Build<Tpm::SoundDatabase::Record>([](auto& m) { m.add_reference_id(5); }), "20 05"},
    {"UnpackedRearrangeIndex", Build<Tpm::RearrangeChildRequest>([](auto& m) {
         m.add_index(1);
         m.add_index(0);
     }),
     "10 01 10 00"},
    {"UnpackedDataTypes", Build<Tpm::GetIdsMatchingDataTypesRequest>([](auto& m) {
         // Repeated enums are packed like numbers, and here too the unpacked form must be read.
         // The two types have the numbers 1 and 2.
         m.add_data_type(Tpm::SoundDatabase::DATA_TYPE_SAMPLE);
         m.add_data_type(Tpm::SoundDatabase::DATA_TYPE_MULTISAMPLE);
     }),
     "08 01 08 02"},
};

class RequestResponseWire : public ::testing::TestWithParam<WireCase>
{
};

TEST_P(RequestResponseWire, MatchesTheProtocolBytes)
{
    TessaryTest::ExpectWireForm(GetParam());
}

// The name function gives each case a readable test name. Google Test needs those names to be
// unique within a suite, so a new row needs a name of its own.
INSTANTIATE_TEST_SUITE_P(Messages, RequestResponseWire, ::testing::ValuesIn(kMessages),
                         [](const auto& info) { return TessaryTest::WireCaseName(info.param); });

class RequestResponseAccepted : public ::testing::TestWithParam<WireCase>
{
};

TEST_P(RequestResponseAccepted, ParsesToTheSameMessage)
{
    TessaryTest::ExpectParsesAs(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Messages, RequestResponseAccepted, ::testing::ValuesIn(kAcceptedMessages),
                         [](const auto& info) { return TessaryTest::WireCaseName(info.param); });

// Enums are open: a value that this side does not know survives a round trip, so that a
// receiver can keep it as the number it is.
TEST(OpenEnums, UnknownValuesSurviveARoundTrip)
{
    // Both fields hold numbers outside their enums, so one unknown value cannot hide the loss of
    // the other.
    Tpm::GetUniqueStringValuesRequest request;
    const std::string bytes = TessaryTest::BytesFromHex("08 1D 10 14"); // column 29, data type 20
    ASSERT_TRUE(request.ParseFromString(bytes));
    EXPECT_EQ(static_cast<int>(request.column()), 29);
    EXPECT_EQ(static_cast<int>(request.data_type()), 20);
    EXPECT_FALSE(Tpm::SoundDatabase::Column_IsValid(request.column()));
    EXPECT_FALSE(Tpm::SoundDatabase::DataType_IsValid(request.data_type()));
    // The numbers must also go back out unchanged, not just be readable after parsing.
    EXPECT_EQ(request.SerializeAsString(), bytes);
}

} // namespace
