// Wire bytes of the storage, parameter, MIDI, engine, modulation and scale schemas: the
// stored files depend on these exact encodings (field numbers, wire types, zigzag, fixed64,
// packing), so each case pins the bytes rather than the accessors.
#include "../SchemaTestSupport.h"

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "Bank/Scale.pb.h"
#include "Bank/ScaleAndKey.pb.h"
#include "Engine/DebugSettings.pb.h"
#include "Parameter/ControlTaper.pb.h"
#include "Parameter/ParameterDescriptor.pb.h"
#include "Parameter/ParameterValue.pb.h"
#include "Storage/ExtendedFileInfo.pb.h"
#include "Storage/FileInfo.pb.h"
#include "Storage/ObjectInfo.pb.h"
#include "Storage/Pan.pb.h"
#include "SubRate/Modulation/BuiltInModulation.pb.h"
#include "SubRate/Modulation/Modulation.pb.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace
{
namespace pb = TavuProtocolMessage;
using TessaryTest::NewMessage;
using TessaryTest::RoundTripCase;
using TessaryTest::SerializeCase;
const auto& FromHex = TessaryTest::BytesFromHex;

pb::PayloadInfo* AddPayload(pb::FileInfo& info, const char* type, int version, int count)
{
    auto* entry = info.add_payload_info();
    entry->set_type(type);
    entry->set_version(version);
    entry->set_num_items(count);
    return entry;
}

// Tags in the expected bytes are field number * 8 + wire type, where type 0 is a varint, 1 eight
// fixed bytes, 2 a length followed by data and 5 four fixed bytes. So 12 is field 2 with a length,
// and 21 is field 4 with eight bytes. The lambdas run when the test calls them, not when the table
// is built.
const SerializeCase kSerializeCases[] = {
    { "FileInfo of three entries is 40 bytes; zero versions are not written",
      [] {
          pb::FileInfo info;
          info.set_tavu_file_version(pb::FileInfo::TAVU_FILE_FORMAT_CURRENT_VERSION);
          AddPayload(info, "PCM", 0, 1);
          AddPayload(info, "padding", 0, 1);
          AddPayload(info, "ObjectInfo", 0, 1);
          return info.SerializeAsString();
      },
      "08 01"
      " 12 07 0a 03 50 43 4d 18 01"
      " 12 0b 0a 07 70 61 64 64 69 6e 67 18 01"
      " 12 0e 0a 0a 4f 62 6a 65 63 74 49 6e 66 6f 18 01" },
    { "FileInfo of version 0 has no field 1",
      [] {
          pb::FileInfo info;
          AddPayload(info, "PCM", 0, 1);
          return info.SerializeAsString();
      },
      "12 07 0a 03 50 43 4d 18 01" },
    { "ExtendedFileInfo creation time is fixed64 little-endian",
      [] {
          pb::ExtendedFileInfo info;
          // Eight different bytes show the order: big-endian output would start with 01 instead of
          // 08.
          info.set_creation_unix_time(0x0102030405060708ull);
          return info.SerializeAsString();
      },
      "21 08 07 06 05 04 03 02 01" },
    { "ExtendedFileInfo small creation time still takes 8 bytes",
      [] {
          pb::ExtendedFileInfo info;
          info.set_creation_unix_time(1);
          return info.SerializeAsString();
      },
      "21 01 00 00 00 00 00 00 00" },
    { "ObjectInfo with defaults is empty", [] { return pb::ObjectInfo().SerializeAsString(); }, "" },
    { "ObjectInfo times are fixed64",
      [] {
          pb::ObjectInfo info;
          info.set_created_unix_time(1);
          info.set_last_modified_unix_time(2);
          info.set_last_accessed_unix_time(3);
          return info.SerializeAsString();
      },
      "51 01 00 00 00 00 00 00 00 59 02 00 00 00 00 00 00 00 61 03 00 00 00 00 00 00 00" },
    { "Value null member is written although 0",
      [] {
          pb::Value value;
          // A oneof member records that it was chosen, so 0 is written here, unlike the zero
          // version in FileInfo.
          value.set_null_value(0);
          return value.SerializeAsString();
      },
      "08 00" },
    { "Value without member is empty", [] { return pb::Value().SerializeAsString(); }, "" },
    { "Value int is zigzag",
      [] {
          pb::Value value;
          // Zigzag maps 0, -1, 1, -2 to 0, 1, 2, 3, so -1 takes one byte; as a plain int32 varint
          // it would take ten.
          value.set_int_value(-1);
          return value.SerializeAsString();
      },
      "10 01" },
    { "Value 64-bit int is zigzag",
      [] {
          pb::Value value;
          value.set_int_64_value(-2);
          return value.SerializeAsString();
      },
      "18 03" },
    { "Value setting a member replaces the one before",
      [] {
          pb::Value value;
          value.set_string_value("x");
          // Choosing the int clears the string, so no 2a field remains; 1 becomes 2 by zigzag.
          value.set_int_value(1);
          return value.SerializeAsString();
      },
      "10 02" },
    { "IntParameter value is zigzag",
      [] {
          pb::IntParameter parameter;
          parameter.set_value(-1);
          return parameter.SerializeAsString();
      },
      "08 01" },
    { "BoolParameter false with empty modulation list",
      [] {
          pb::BoolParameter parameter;
          // Calling the mutable accessor is enough to make the sub-message present, hence tag 12
          // with length 0, while the false value writes nothing.
          parameter.mutable_modulation_list();
          return parameter.SerializeAsString();
      },
      "12 00" },
    { "Pan without sub-messages is empty", [] { return pb::Pan().SerializeAsString(); }, "" },
    { "ControlTaper quantization is written packed",
      [] {
          pb::ControlTaper taper;
          // One tag, 5a = 11 * 8 + 2, covers the whole list and is followed by its length 2. The
          // values are plain varints, so 5 stays 05.
          taper.add_quantization(1);
          taper.add_quantization(5);
          return taper.SerializeAsString();
      },
      "5a 02 01 05" },
    { "ControlTaper break point",
      [] {
          pb::ControlTaper taper;
          // Lengths nest: the point holds 5 bytes of float and 4 of value, 9 in all, and its own
          // tag and length bring the outer message to 11 = 0b. The int 3 appears as 06 by zigzag.
          auto* point = taper.mutable_piecewise_linear()->add_break_point();
          point->set_control_position(0.5f);
          point->mutable_value()->set_int_value(3);
          return taper.SerializeAsString();
      },
      "0a 0b 0a 09 0d 00 00 00 3f 12 02 10 06" },
    { "ParameterDescriptor writes allow_undo last",
      [] {
          pb::ParameterDescriptor descriptor;
          descriptor.set_name("A");
          // Set before the group name but numbered 10 against 9, so it is written after it:
          // serialising follows field numbers, not the order of the calls.
          descriptor.set_allow_undo(true);
          descriptor.add_value_group_name("X");
          return descriptor.SerializeAsString();
      },
      "0a 01 41 4a 01 58 50 01" },
    { "ParameterDescriptor with only bounds and type",
      [] {
          pb::ParameterDescriptor descriptor;
          descriptor.set_type(pb::ParameterDescriptor::DATABASE_UUID_SELECTOR);
          descriptor.mutable_min_value()->set_int_value(0);
          // 127 doubles to 254 under zigzag, which no longer fits in seven bits and takes two
          // bytes, fe 01. That makes this Value 3 bytes long, against 2 for the minimum, whose 0
          // is still written.
          descriptor.mutable_max_value()->set_int_value(127);
          return descriptor.SerializeAsString();
      },
      "10 08 22 02 10 00 2a 03 10 fe 01" },
    { "DebugSettings fields go out as 3, 4, 5, 6, 8",
      [] {
          pb::DebugSettings settings;
          settings.set_always_load_original_program(true);
          settings.set_product_type("A");
          // Through reflection the field is looked up by name at run time, so a renamed field
          // shows up here when the test runs, not when it compiles.
          settings.GetReflection()->SetBool(
              &settings, settings.GetDescriptor()->FindFieldByName("adjust_settings_for_product"), true);
          settings.set_enable_progress(true);
          settings.set_keyboard_type(pb::DebugSettings::KEYBOARD_TYPE_ZO_RU_61);
          return settings.SerializeAsString();
      },
      "18 02 20 01 28 01 32 01 41 40 01" },
    { "ModulationSource keeps a code the enum does not name",
      [] {
          pb::ModulationSource source;
          source.set_type(64);
          return source.SerializeAsString();
      },
      "08 40" },
    { "Modulation carries the output index in the source and beside it",
      [] {
          pb::Modulation modulation;
          // This value is 1000 = 7 * 128 + 104, so the varint is e8 07: the low seven bits with
          // the continuation bit, then 7.
          modulation.mutable_source()->set_type(pb::ModulationSource::PERFORMANCE_MODULATOR_FIRST);
          modulation.mutable_source()->set_output_index(2);
          // The same index again, as 20 02 in the outer message; the two fields are independent,
          // so both have to be set.
          modulation.set_source_output_index(2);
          modulation.mutable_intensity()->set_float_value(1.0f);
          return modulation.SerializeAsString();
      },
      "0a 05 08 e8 07 10 02 12 05 25 00 00 80 3f 20 02" },
    { "BuiltInModulation with an empty intensity list",
      [] {
          pb::BuiltInModulation modulation;
          modulation.mutable_intensity_modulation();
          return modulation.SerializeAsString();
      },
      "12 00" },
    { "Scale offsets are packed floats inside the chosen kind",
      [] {
          pb::Scale scale;
          scale.set_name("S");
          // Two floats of 4 bytes pack to length 08, and with that tag and length the kind takes
          // 10 = 0a.
          scale.mutable_arbitrary()->add_pitch_offset(0.5f);
          scale.mutable_arbitrary()->add_pitch_offset(-0.5f);
          return scale.SerializeAsString();
      },
      "0a 01 53 22 0a 0a 08 00 00 00 3f 00 00 00 bf" },
    { "ScaleAndKey with no scale and key C",
      [] {
          pb::ScaleAndKey entry;
          // A bytes field is left out when its length is 0, not when its content is zero, so all
          // sixteen bytes follow the length 10, which is hex for 16.
          entry.set_scale_uuid(std::string(16, '\0'));
          entry.mutable_base_key()->mutable_modulation_list();
          return entry.SerializeAsString();
      },
      "0a 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 12 02 12 00" },
};

TEST(SchemaWireExamples, SerializeToExpectedBytes)
{
    TessaryTest::ExpectSerializeCases(kSerializeCases);
}

// Relies on the FileInfo case staying first in the table. The sum is 2 bytes of file version plus
// entries of 9, 13 and 16; the PCM entry, for example, is a tag, a length, 5 bytes of type and 2
// of count.
TEST(SchemaWireExamples, FileInfoExampleIsFortyBytes)
{
    EXPECT_EQ(kSerializeCases[0].serialize().size(), 40u);
}

// Fields a reader ignores or does not declare must survive, and a repeated scalar written
// unpacked by another writer must read as the same list.
const RoundTripCase kRoundTripCases[] = {
    { "TavuProtocolMessage.BPMParameter", "08 05", "08 05" },
    { "TavuProtocolMessage.Gain", "0a 01 41", "0a 01 41" },
    { "TavuProtocolMessage.IntParameter", "08 01 18 02", "08 01 18 02" },
    { "TavuProtocolMessage.DebugSettings", "28 01 32 01 41", "28 01 32 01 41" },
    { "TavuProtocolMessage.SystemPreferences", "a2 01 01 00 c2 01 02 08 01", "a2 01 01 00 c2 01 02 08 01" },
    { "TavuProtocolMessage.ControlTaper", "58 05 58 01 58 05", "5a 03 05 01 05" },
    { "TavuProtocolMessage.ParameterDescriptor", "10 0c", "10 0c" },
    { "TavuProtocolMessage.ObjectInfo", "0a 03 01 02 03", "0a 03 01 02 03" },
    { "TavuProtocolMessage.Scale", "22 0a 0d 00 00 00 3f 0d 00 00 80 3f", "22 0a 0a 08 00 00 00 3f 00 00 80 3f" },
};

// The ControlTaper row turns three tagged values into one packed list of length 3, keeping the
// order and the repeated 5. In the Scale row two tagged floats take 2 * 5 bytes and the packed
// form 2 + 8, so the length 0a is the same on both sides. These rows leave unsetField null, so no
// presence check is made.
TEST(SchemaWireExamples, ParseAndReserialise)
{
    TessaryTest::ExpectRoundTripCases(kRoundTripCases);
}

// Tag 58 is field 11 as a single varint. Reading through the accessors shows that both values
// landed in the list, in read order, and not among the unknown fields.
TEST(SchemaWireExamples, UnpackedQuantizationReadsAsList)
{
    pb::ControlTaper taper;
    ASSERT_TRUE(taper.ParseFromString(FromHex("58 05 58 01")));
    ASSERT_EQ(taper.quantization_size(), 2);
    EXPECT_EQ(taper.quantization(0), 5);
    EXPECT_EQ(taper.quantization(1), 1);
}

struct RejectCase
{
    const char* message;
    const char* inputHex;
};

// Each string field holding the byte 0xff, which is not UTF-8; a field declared bytes by
// mistake would accept it.
const RejectCase kRejectCases[] = {
    { "TavuProtocolMessage.Value", "2a 01 ff" },
    { "TavuProtocolMessage.StringParameter", "0a 01 ff" },
    { "TavuProtocolMessage.ParameterDescriptor", "0a 01 ff" },
    { "TavuProtocolMessage.ParameterDescriptor", "32 01 ff" },
    { "TavuProtocolMessage.ParameterDescriptor", "4a 01 ff" },
    { "TavuProtocolMessage.DebugSettings", "32 01 ff" },
    { "TavuProtocolMessage.SystemPreferences", "2a 01 ff" },
    { "TavuProtocolMessage.SystemPreferences", "aa 01 01 ff" },
    { "TavuProtocolMessage.Modulation", "32 01 ff" },
    { "TavuProtocolMessage.ModulationList", "0a 03 32 01 ff" },
    { "TavuProtocolMessage.Scale", "0a 01 ff" },
    { "TavuProtocolMessage.ExtendedFileInfo", "0a 01 ff" },
    { "TavuProtocolMessage.Value", "12" }, // truncated
};

TEST(SchemaWireExamples, RejectInvalidInput)
{
    // The ModulationList row shows that the check reaches nested messages: field 1 holds three
    // bytes, which are a Modulation whose field 6 is ff. The last Value row stops after a tag that
    // promises a length, so it fails for its form, not its text.
    for (const auto& c : kRejectCases)
    {
        auto message = NewMessage(c.message);
        ASSERT_NE(message, nullptr) << c.message;
        EXPECT_FALSE(message->ParseFromString(FromHex(c.inputHex))) << c.message << " " << c.inputHex;
    }
}

// Fifteen bytes, one byte that is not UTF-8 and no field at all are each accepted, so parsing
// checks neither the length nor the content of the UUID. Code that needs 16 bytes has to test for
// that itself.
TEST(SchemaWireExamples, UuidBytesOfAnyLengthParse)
{
    for (const char* hex : { "0a 0f 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "0a 01 ff", "" })
    {
        pb::UuidParameter parameter;
        EXPECT_TRUE(parameter.ParseFromString(FromHex(hex))) << hex;
        pb::ScaleAndKey entry;
        EXPECT_TRUE(entry.ParseFromString(FromHex(hex))) << hex;
    }
}

struct EnumNumberCase
{
    const char* enumName;
    int number;
    // False marks a gap, where the lookup by number has to find nothing.
    bool declared;
};

// The gaps and odd numbers of stored enums, where a renumbering slip would go unnoticed.
const EnumNumberCase kEnumNumberCases[] = {
    { "TavuProtocolMessage.NoteLength", 12, false },
    { "TavuProtocolMessage.NoteLength", 20, true },
    { "TavuProtocolMessage.NoteLength", 25, true },
    { "TavuProtocolMessage.Gain.GainConstants", -1000, true },
    { "TavuProtocolMessage.Gain.GainConstants", -999, false },
    { "TavuProtocolMessage.Gain.GainConstants", 1, false },
    { "TavuProtocolMessage.ModulationSource.Type", 64, false },
    { "TavuProtocolMessage.ModulationSource.Type", 246, true },
    { "TavuProtocolMessage.ModulationSource.Type", 49999, true },
};

TEST(SchemaWireExamples, EnumGapsAndOddNumbers)
{
    for (const auto& c : kEnumNumberCases)
    {
        const auto* type = google::protobuf::DescriptorPool::generated_pool()->FindEnumTypeByName(c.enumName);
        ASSERT_NE(type, nullptr) << c.enumName;
        // For Gain, -1000 has a name while -999 and 1 do not, so moving that value up by one would
        // break two rows.
        EXPECT_EQ(type->FindValueByNumber(c.number) != nullptr, c.declared) << c.enumName << " " << c.number;
    }
}
} // namespace
