// Wire bytes of the bank schemas. Stored performances, programs and multisample sets depend
// on the exact field numbers, on number order on the wire (several messages declare their
// fields in another order) and on which fields are strings, so each case pins bytes.

#include "../SchemaTestSupport.h"

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "Bank/Arpeggiator.pb.h"
#include "Bank/AssignableMacroModifier.pb.h"
#include "Bank/AudioOutputChannel.pb.h"
#include "Bank/InstrumentTrack.pb.h"
#include "Bank/PCM/MeridoxSupport/MeridoxMultiSampleRemapping.pb.h"
#include "Bank/PCM/MultiSampleSet.pb.h"
#include "Bank/Performance.pb.h"
#include "Bank/Program.pb.h"
#include "Bank/ProgramMacroModifiers.pb.h"
#include "Bank/Track.pb.h"
#include "Bank/TrackCommon.pb.h"
#include "Bank/VoiceAssignmentSettings.pb.h"

#include <functional>
#include <memory>
#include <string>

namespace BankSchemaWireTests
{
namespace
{
namespace pb = TavuProtocolMessage;
using TessaryTest::NewMessage;
using TessaryTest::RoundTripCase;
using TessaryTest::SerializeCase;

// Each row holds a title, a lambda that builds and serialises a message, and the expected bytes in
// hex. A tag is the field number times 8 plus the wire type: 0a is field 1 with a length, 0d is
// field 1 as a four-byte float. Most cases set fields out of number order on purpose or leave
// submessages empty, so the bytes show numbers and presence rather than content.
const SerializeCase kSerializeCases[] = {
    { "VoiceAssignmentSettings declares 35, 34, 33 but writes 33, 34, 35",
      [] {
          pb::VoiceAssignmentSettings settings;
          // Calling the mutable accessor is enough to make a submessage present, and an empty one
          // is still written as tag and length 0. Numbers above 15 need two tag bytes: 33 * 8 + 2
          // = 266, which is 8a 02 as a varint.
          settings.mutable_unison_thickness_percent();
          settings.mutable_unison_stereo_spread_unsigned_percent();
          settings.mutable_deprecated_field();
          return settings.SerializeAsString();
      },
      "8a 02 00 92 02 00 9a 02 00" },
    { "TrackCommon writes in number order with a send and the key zone at 13",
      [] {
          pb::TrackCommon common;
          common.mutable_key_zone();
          common.mutable_enable_track();
          // A negative value shows the integer encoding: -1 is written as 01, which is zigzag. A
          // plain int32 would take ten bytes here.
          common.mutable_midi_input_channel()->set_value(-1);
          common.add_send();
          common.mutable_mute();
          return common.SerializeAsString();
      },
      "0a 00 32 00 4a 02 08 01 52 00 6a 00" },
    { "Off arpeggiator holder is empty", [] { return pb::DynamicArpeggiator().SerializeAsString(); }, "" },
    { "Standard arpeggiator holder writes member 10 although all values are 0",
      [] {
          pb::DynamicArpeggiator holder;
          // Selecting the member is what gets stored. The empty submessage still writes 52 00,
          // which keeps this holder distinct from the empty one of the case above.
          holder.mutable_arpeggiator_standard();
          return holder.SerializeAsString();
      },
      "52 00" },
    { "Arpeggiator holder keeps only the member set last",
      [] {
          pb::DynamicArpeggiator holder;
          holder.mutable_arpeggiator_standard()->mutable_on_off()->set_value(1);
          // The members share a oneof, so this call discards the standard arpeggiator together
          // with its on_off value. Only field 11 remains, holding one empty part.
          holder.mutable_arpeggiator_note_repeat()->add_part();
          return holder.SerializeAsString();
      },
      "5a 02 0a 00" },
    { "Track of kind audio is member 12",
      [] {
          pb::Track track;
          track.set_name("T");
          track.mutable_audio_track();
          return track.SerializeAsString();
      },
      "0a 01 54 62 00" },
    { "Track of kind aux is member 13",
      [] {
          pb::Track track;
          track.mutable_aux_track();
          return track.SerializeAsString();
      },
      "6a 00" },
    { "InstrumentTrack: program 2, arpeggiator 4, octave +2, tune -25 cents, X+",
      [] {
          pb::InstrumentTrack track;
          track.mutable_program();
          track.mutable_arpeggiator();
          // Zigzag again: +2 becomes 04.
          track.mutable_octave_shift()->set_value(2);
          // Floats are stored little-endian, so -25 (c1c80000) reads 00 00 c8 c1. The 32 05 in
          // front is the wrapper message, five bytes long.
          track.mutable_tune_cents()->set_value(-25.0f);
          track.mutable_vector_eg_volume_control_output_select()->set_value(
              pb::InstrumentTrack::VECTOR_EG_VOLUME_CONTROL_X_PLUS);
          return track.SerializeAsString();
      },
      "12 00 22 00 2a 02 08 04 32 05 0d 00 00 c8 c1 3a 02 08 02" },
    { "AudioOutputChannel volume at -Inf is -1000 and the global-channel switch is 7",
      [] {
          pb::AudioOutputChannel channel;
          channel.set_target_port_name("Out");
          // A bare scalar without a wrapper message, and a plain varint: 2 stays 02, where zigzag
          // would give 04.
          channel.set_midi_channel(2);
          channel.mutable_volume_db()->set_value(-1000.0f);
          channel.mutable_use_global_midi_channel()->set_value(true);
          return channel.SerializeAsString();
      },
      "0a 03 4f 75 74 10 02 1a 05 0d 00 00 7a c4 3a 02 08 01" },
    { "AssignableMacroModifier \"Continuous (+)\" stores type 3",
      [] {
          pb::AssignableMacroModifier macro;
          // Type 3 appears as 06, because the value is zigzag encoded.
          macro.mutable_type()->set_value(pb::AssignableMacroModifier::CONTINUOUS_ZERO_PLUS);
          return macro.SerializeAsString();
      },
      "1a 02 08 06" },
    { "Program skips 6 and puts the volume at 14",
      [] {
          pb::Program program;
          program.set_name("P");
          program.add_patch();
          program.mutable_macro_modifiers();
          program.mutable_mixer_midi_control();
          program.mutable_volume_db()->set_value(-1000.0f);
          return program.SerializeAsString();
      },
      "0a 01 50 1a 00 3a 00 6a 00 72 05 0d 00 00 7a c4" },
    { "ProgramMacroModifiers groups sit at 10, 20 and the assignables at 30",
      [] {
          pb::ProgramMacroModifiers modifiers;
          // Set first but written last, since 30 is the highest number of the three.
          modifiers.add_assignable();
          modifiers.mutable_pitch_lfo_frequency_signed_percent();
          modifiers.mutable_eg_attack_time_signed_percent();
          return modifiers.SerializeAsString();
      },
      "52 00 aa 01 00 f2 01 00" },
    { "Performance: bus 8, audio input 9, tempo 11, panel state 30, product block 40",
      [] {
          pb::Performance performance;
          performance.add_bus()->mutable_name()->set_value("B");
          performance.add_audio_input_channel();
          performance.mutable_tempo()->set_value(120.0f);
          // Set before the panel state, yet 40 follows 30 in the output.
          performance.mutable_product_specific_params();
          performance.mutable_panel_state();
          return performance.SerializeAsString();
      },
      "42 05 0a 03 0a 01 42 4a 00 5a 05 0d 00 00 f0 42 f2 01 00 c2 02 00" },
    { "Multisample zone: Level 100, Detune -5, third additional offset, legato alternate",
      [] {
          pb::MultiSampleSet set;
          set.set_name("M");
          auto* zone = set.add_velocity_zone();
          zone->set_level_percent(100.0f);
          zone->set_detune_cents(-5.0f);
          // The length is given explicitly because a string built from a plain literal would end
          // at the first zero byte. The reference then takes 20 of the zone's 34 (hex 22) bytes.
          zone->mutable_multisample_reference()->set_uuid(std::string(16, '\0'));
          zone->set_sample_start_offset(12);
          zone->set_alternate_sample_start_offset(pb::MultiSampleSet::VelocityZone::START_OFFSET_LEGATO);
          return set.SerializeAsString();
      },
      "0a 01 4d 12 22"
      " 0a 12 0a 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
      " 18 0c 25 00 00 c8 42 35 00 00 a0 c0 40 01" },
    { "Wave-sequence zone is member 12 and replaces the multisample reference",
      [] {
          pb::MultiSampleSet::VelocityZone zone;
          zone.mutable_multisample_reference();
          // Replaces the reference set just before, so no field 1 (0a) appears in the output.
          zone.mutable_wave_sequencer();
          return zone.SerializeAsString();
      },
      "62 00" },
    { "Remapping of nothing is empty", [] { return pb::MeridoxMultiSampleRemapping().SerializeAsString(); }, "" },
    { "Remapping to the right channel of a new multisample",
      [] {
          pb::MeridoxMultiSampleRemapping table;
          auto* remap = table.add_remap();
          // These bytes are not valid UTF-8, which a UUID field has to accept.
          remap->mutable_old_multisample()->set_uuid("\xab\xcd");
          remap->mutable_old_multisample()->set_index(3);
          // Old and new references are different message types: tag 10 is the index in the old one
          // and the channel selection in the new one.
          remap->mutable_new_multisample()->set_channel_select(pb::SampleReference::CHANNEL_SELECT_RIGHT);
          return table.SerializeAsString();
      },
      "0a 0c 0a 06 0a 02 ab cd 10 03 12 02 10 02" },
};

TEST(BankSchemaWire, Serialize)
{
    TessaryTest::ExpectSerializeCases(kSerializeCases);
}

// Stored data that no object reads must survive; fields parsed out of number order come
// back in number order, which tells known fields from unknown ones (kept in read order).
const RoundTripCase kRoundTripCases[] = {
    // default_key_velocity_map_index and a key_velocity_map entry
    { "TavuProtocolMessage.Performance", "1a 02 08 02 22 05 0a 03 0a 01 4b", "1a 02 08 02 22 05 0a 03 0a 01 4b" },
    // deprecated (20) and key_zone_deprecated (8) are known fields
    { "TavuProtocolMessage.TrackCommon", "a0 01 01 42 00 0a 00", "0a 00 42 00 a0 01 01" },
    // enable_input_monitor and enable_recording, which no track writes
    { "TavuProtocolMessage.TrackCommon", "1a 02 08 01 22 00", "1a 02 08 01 22 00" },
    { "TavuProtocolMessage.Track", "5a 02 0a 00", "5a 02 0a 00" },
    { "TavuProtocolMessage.DynamicArpeggiator", "5a 08 0a 06 0a 02 08 01 12 00", "5a 08 0a 06 0a 02 08 01 12 00" },
    // pattern_params with one step, and pattern_uuid
    { "TavuProtocolMessage.Arpeggiator", "82 01 02 3a 00 9a 01 03 0a 01 ab", "82 01 02 3a 00 9a 01 03 0a 01 ab" },
    { "TavuProtocolMessage.VoiceAssignmentSettings", "9a 02 00 92 02 00 8a 02 00", "8a 02 00 92 02 00 9a 02 00" },
    { "TavuProtocolMessage.MultiSampleSetCollection", "0a 03 0a 01 4d", "0a 03 0a 01 4d" },
};

// Rows give a message type, the input bytes and the bytes expected back. VoiceAssignmentSettings
// is fed 35, 34, 33 and has to return 33, 34, 35; had the schema lost these fields, they would
// come back in the order read. Where input and output are equal, the row shows that the data
// survives.
TEST(BankSchemaWire, ParseAndReserialise)
{
    TessaryTest::ExpectRoundTripCases(kRoundTripCases);
}

// Text fields must refuse bytes that are not UTF-8; UUID and opaque fields must take them.
const TessaryTest::TextFieldCase kStringFieldCases[] = {
    { "TavuProtocolMessage.Performance", "0a 01", true },
    { "TavuProtocolMessage.Performance.PanelState", "0a 01", true },
    { "TavuProtocolMessage.Performance.PanelState", "12 01", false },
    { "TavuProtocolMessage.Arpeggiator", "0a 01", true },
    { "TavuProtocolMessage.AudioInputChannel", "0a 01", true },
    { "TavuProtocolMessage.AudioOutputChannel", "0a 01", true },
    { "TavuProtocolMessage.Track", "0a 01", true },
    { "TavuProtocolMessage.Program", "0a 01", true },
    { "TavuProtocolMessage.Program", "42 01", false },
    { "TavuProtocolMessage.AssignableMacroModifier", "0a 01", true },
    { "TavuProtocolMessage.MultiSampleSet", "0a 01", true },
    { "TavuProtocolMessage.MultiSampleSet", "1a 01", false },
    { "TavuProtocolMessage.SampleReference", "0a 01", false },
    { "TavuProtocolMessage.MeridoxMultiSampleRemapping.MeridoxSampleReference", "0a 01", false },
};

// Text and bytes fields look the same on the wire, so the cases above cannot tell a changed field
// type as long as the content is ASCII. Each row has a message type, a tag with length 1 whose
// single content byte is still to follow, and whether the field is text. For Program, 0a 01 is
// field 1, which is text, and 42 01 is field 8, which is not.
TEST(BankSchemaWire, TextFieldsRefuseInvalidUtf8)
{
    TessaryTest::ExpectTextFieldCases(kStringFieldCases);
}
} // namespace
} // namespace BankSchemaWireTests
