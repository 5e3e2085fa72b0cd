// Wire bytes of the sub-rate component and step generator schemas: field numbers with
// gaps, messages declared out of number order, oneof member numbers that are the stored
// kinds, and the unknown fields that legacy readers walk in read order.

#include "../SchemaTestSupport.h"

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>

#include "SubRate/Components/Filter/VYLFilter/VYLFilter.pb.h"
#include "SubRate/Components/Modulator/Modulator.pb.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcess.pb.h"
#include "SubRate/Components/Modulator/MultiLaneStepSequencer/MultiLaneStepSequencer.pb.h"
#include "SubRate/Components/Modulator/TumbraPhysics/TumbraPhysics.pb.h"
#include "SubRate/Components/PanOutput/PanOutput.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/WaveSequencer/WaveSequencer.pb.h"
#include "SubRate/Mixer/MixerSignalIdentifier.pb.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace SubRateSchemaWireTests
{
namespace
{
namespace pb = TavuProtocolMessage;
using TessaryTest::NewMessage;
using TessaryTest::RoundTripCase;
using TessaryTest::SerializeCase;
// Short name for the parser, which throws std::invalid_argument on a stray character or an odd
// digit count, so such a slip in a table fails the test instead of shortening the input.
const auto& FromHex = TessaryTest::BytesFromHex;

// Many rows call the setters out of number order, so the expected bytes show the field numbers
// deciding the order. A tag is number * 8 + wire type; from number 16 on it no longer fits in
// seven bits and takes two bytes, as in ba 01 for 23 * 8 + 2 = 186.
const SerializeCase kSerializeCases[] = {
    { "Gate declares 6 before 4 and 5 but writes 1 to 6 in order",
      [] {
          pb::ModulationProcessGate gate;
          gate.set_control_at_note_on_only(true);
          gate.set_control_source_mode(pb::ModulationProcessGate::PROCESS_INPUT);
          // Touching the sub-message is enough to have it written as 22 00, while the threshold
          // above carries its mode in 2 bytes, 2a 02 08 01.
          gate.mutable_below_threshold();
          gate.mutable_above_threshold()->set_mode(pb::ModulationProcessGate::Threshold::SOURCE_VALUE);
          return gate.SerializeAsString();
      },
      "10 01 22 00 2a 02 08 01 30 01" },
    { "Quantize steps travel under number 2",
      [] {
          pb::ModulationProcessQuantize quantize;
          // The 2 goes out as 02, so steps is a plain varint; zigzag would give 04.
          quantize.set_steps(2);
          return quantize.SerializeAsString();
      },
      "10 02" },
    { "Off process holds field 2 as an empty message",
      [] {
          pb::ModulationProcess process;
          // An empty message still records which kind was chosen; without the 12 00 a reader could
          // not tell off from no process at all.
          process.mutable_off();
          return process.SerializeAsString();
      },
      "12 00" },
    { "Bypassed gate keeps its kind",
      [] {
          pb::ModulationProcess process;
          // Bypass is a field of its own and not one of the kinds, so choosing the gate afterwards
          // leaves it in place.
          process.mutable_bypass()->set_value(true);
          process.mutable_gate();
          return process.SerializeAsString();
      },
      "0a 02 08 01 2a 00" },
    { "Symmetric shape of 40 % keeps the negated legacy value in field 1",
      [] {
          pb::ModulationProcessShape shape;
          // SYMMETRIC leaves no bytes, so its number is 0, the default. What remains is field 1
          // with the float -40, 00 00 20 c2, and field 3 with a message of 5 bytes holding +40;
          // the two floats differ in the sign bit, c2 against 42. Neither is derived from the
          // other here, so both are set.
          shape.set_mode(pb::ModulationProcessShape::SYMMETRIC);
          shape.mutable_shape_signed_percent()->set_value(40.0f);
          shape.set_original_shape_signed_percent(-40.0f);
          return shape.SerializeAsString();
      },
      "0d 00 00 20 c2 1a 05 0d 00 00 20 42" },
    { "Offset level of 150 % is stored as 150",
      [] {
          pb::ModulationProcessOffset offset;
          // The level is stored as the percent number, not as the factor 1.5: 150.0f is
          // 0x43160000, written low byte first.
          offset.set_level_signed_percent(150.0f);
          return offset.SerializeAsString();
      },
      "0d 00 00 16 43" },
    { "Analog ADSR is member 23 with name and enable before it",
      [] {
          pb::Modulator modulator;
          modulator.mutable_analog_adsr();
          modulator.mutable_enable();
          modulator.set_name("A");
          return modulator.SerializeAsString();
      },
      "0a 01 41 1a 00 ba 01 00" },
    { "ADSR is member 21",
      [] {
          pb::Modulator modulator;
          modulator.mutable_adsr();
          return modulator.SerializeAsString();
      },
      "aa 01 00" },
    { "Vector EG kind is member 71",
      [] {
          pb::Modulator modulator;
          // 71 * 8 + 2 = 570 = 4 * 128 + 58, so the tag is ba 04. It shares its first byte with
          // the analog ADSR's ba 01, and the second byte tells them apart.
          modulator.mutable_classic_vector_eg();
          return modulator.SerializeAsString();
      },
      "ba 04 00" },
    { "StepSequencer writes copied_from_uuid last",
      [] {
          pb::StepSequencer sequencer;
          // One byte stands for the UUID, since serialising checks no length. Field 5 puts it
          // after the generator in field 4.
          sequencer.set_copied_from_uuid("\xab");
          sequencer.mutable_rhythmic_step_generator();
          sequencer.set_name("S");
          return sequencer.SerializeAsString();
      },
      "0a 01 53 22 00 2a 01 ab" },
    { "MultiLaneStepSequencer writes copied_from_uuid before sync_all_notes and enable",
      [] {
          pb::MultiLaneStepSequencer sequencer;
          sequencer.mutable_enable();
          sequencer.mutable_sync_all_notes();
          // Field 5 here too, but numbers 6 and 7 follow, so the UUID ends up in the middle: 22,
          // 2a, 32, 3a.
          sequencer.set_copied_from_uuid("\xab");
          sequencer.mutable_rhythmic_step_generator();
          return sequencer.SerializeAsString();
      },
      "22 00 2a 01 ab 32 00 3a 00" },
    { "ClassicVectorEG writes copied_from_uuid before volume_mode",
      [] {
          pb::ClassicVectorEG eg;
          eg.mutable_volume_mode();
          // Field 9, unlike the 5 of the two sequencers above, so code cannot assume one number
          // for this field across messages.
          eg.set_copied_from_uuid("\xab");
          eg.mutable_rhythmic_step_generator();
          return eg.SerializeAsString();
      },
      "42 00 4a 01 ab 52 00" },
    { "WaveSequencer writes copied_from_uuid last",
      [] {
          pb::WaveSequencer sequencer;
          // Number 4 in this message, tag 22, which is the tag of the step generator in
          // StepSequencer: a number means nothing without its message type.
          sequencer.set_copied_from_uuid("\xab");
          sequencer.mutable_rhythmic_step_generator();
          sequencer.mutable_sync_all_notes();
          sequencer.set_name("W");
          return sequencer.SerializeAsString();
      },
      "0a 01 57 12 00 1a 00 22 01 ab" },
    { "TumbraPhysics puts copied_from_uuid 20 between enable_physics and hold_position",
      [] {
          pb::TumbraPhysics physics;
          physics.mutable_trigger();
          physics.mutable_hold_position();
          physics.set_copied_from_uuid("\xab");
          physics.mutable_enable_physics();
          return physics.SerializeAsString();
      },
      "9a 01 00 a2 01 01 ab aa 01 00 b2 01 00" },
    { "VYLFilter cutoff travels under number 2",
      [] {
          pb::VYLFilter filter;
          filter.mutable_filter_cutoff_percent()->set_value(100.0f);
          return filter.SerializeAsString();
      },
      "12 05 0d 00 00 c8 42" },
    { "PanOutput level at minus infinity is -1000",
      [] {
          pb::PanOutput output;
          // Minus infinity is stored as the ordinary float -1000, 0xc47a0000, not as the IEEE
          // infinity, which would end in 80 ff.
          output.mutable_level_db()->set_value(-1000.0f);
          return output.SerializeAsString();
      },
      "12 05 0d 00 00 7a c4" },
    { "Off signal identifier is empty", [] { return pb::MixerSignalIdentifier().SerializeAsString(); }, "" },
    { "Bus signal is type 4 with its position",
      [] {
          pb::MixerSignalIdentifier signal;
          signal.set_type(pb::MixerSignalIdentifier::SIGNAL_TYPE_BUS);
          signal.set_index(2);
          return signal.SerializeAsString();
      },
      "08 04 10 02" },
    { "Output signal is type 5 with its name",
      [] {
          pb::MixerSignalIdentifier signal;
          signal.set_type(pb::MixerSignalIdentifier::SIGNAL_TYPE_OUTPUT);
          signal.set_name("Main");
          return signal.SerializeAsString();
      },
      "08 05 1a 04 4d 61 69 6e" },
    { "RhythmicStepGenerator declares 6, 7, 3, 21, 22 but writes 3 first",
      [] {
          pb::RhythmicStepGenerator generator;
          generator.mutable_use_master();
          generator.mutable_master_control();
          generator.mutable_trigger();
          generator.mutable_timing_lane();
          // Adding one empty lane writes b2 01 00: a repeated message costs its tag and length for
          // each element, even an empty one.
          generator.add_value_lanes();
          return generator.SerializeAsString();
      },
      "1a 00 32 00 3a 00 aa 01 00 b2 01 00" },
    { "Step Sequencer lane is member 57",
      [] {
          pb::RhythmicStepGeneratorLane lane;
          // 57 * 8 + 2 = 458 = 3 * 128 + 74, hence ca 03. The kind follows the name in field 2
          // although it was chosen first.
          lane.mutable_step_seq();
          lane.set_name("L");
          return lane.SerializeAsString();
      },
      "12 01 4c ca 03 00" },
    { "StepSeqStep has no fields 1 and 3 and stores the value mode position",
      [] {
          pb::StepSeqStep step;
          step.mutable_value_signed_percent();
          // The enum number 2 is what is stored, so renumbering the modes would change the meaning
          // of existing bytes.
          step.set_value_mode(pb::StepSeqStep::VALUE_MODE_SAMPLE_HOLD);
          step.mutable_probability_unsigned_percent();
          step.mutable_step_transition_type();
          return step.SerializeAsString();
      },
      "12 00 20 02 2a 00 32 00" },
    { "ZR3Step probability is 7, between trim and transpose; fixed pitch is a real enum",
      [] {
          pb::ZR3Step step;
          step.set_fixed_pitch_select(pb::FIXED_PITCH_ON_PLUS_PITCH_LANE);
          step.mutable_transpose_semitones();
          step.mutable_probability_unsigned_percent();
          step.mutable_trim_db();
          return step.SerializeAsString();
      },
      "32 00 3a 00 42 00 50 03" },
    { "Gate timing step is written as 3",
      [] {
          pb::TimingStep step;
          step.set_step_type(pb::STEP_TYPE_GATE);
          return step.SerializeAsString();
      },
      "08 03" },
};

TEST(SubRateSchemaWire, Serialize)
{
    TessaryTest::ExpectSerializeCases(kSerializeCases);
}

// Known fields come back in number order, unknown ones after them in read order.
const RoundTripCase kRoundTripCases[] = {
    // a varint under number 1 is not steps
    { "TavuProtocolMessage.ModulationProcessQuantize", "08 05", "08 05", "steps" },
    // a cutoff under number 1 is not the cutoff
    { "TavuProtocolMessage.VYLFilter", "0a 00", "0a 00", "filter_cutoff_percent" },
    { "TavuProtocolMessage.ADSR", "48 07", "48 07", nullptr },
    { "TavuProtocolMessage.Portamento", "20 01 30 01", "20 01 30 01", nullptr },
    // id is declared after enable but written before it
    { "TavuProtocolMessage.Modulator", "1a 00 10 02 0a 01 41", "0a 01 41 10 02 1a 00", nullptr },
    { "TavuProtocolMessage.Modulator", "b2 04 00", "b2 04 00", nullptr },
    { "TavuProtocolMessage.Pitch", "4a 02 0a 00", "4a 02 0a 00", nullptr },
    { "TavuProtocolMessage.MixerSignalIdentifier", "08 03", "08 03", nullptr },
    { "TavuProtocolMessage.ZR3Step", "50 07", "50 07", nullptr },
    // the member read last wins
    { "TavuProtocolMessage.RhythmicStepGeneratorLane", "c2 03 00 da 03 00", "da 03 00", "pitch" },
    // a PV6 lane, which nothing writes, survives whole
    { "TavuProtocolMessage.RhythmicStepGeneratorLane", "92 03 02 0a 00", "92 03 02 0a 00", nullptr },
    // declared 1, 2, 3, 4, 13, 11, 6, 7, 8, 10, 12, 5, 9
    { "TavuProtocolMessage.TimingStep", "08 03 6a 00 5a 00 2a 00 4a 00", "08 03 2a 00 4a 00 5a 00 6a 00", nullptr },
    // declared 1, 8, 2, 7, 4, 5, 6, 3
    { "TavuProtocolMessage.RhythmicStepGeneratorMasterControl", "0a 01 4d 42 01 ab 12 00 3a 00 1a 00",
      "0a 01 4d 12 00 1a 00 3a 00 42 01 ab", nullptr },
    { "TavuProtocolMessage.VectorEGLane", "12 00 1a 00 32 00", "12 00 1a 00 32 00", nullptr },
    { "TavuProtocolMessage.EffectCommon", "50 01", "50 01", nullptr },
    { "TavuProtocolMessage.ThreeBandEQ", "38 01", "38 01", nullptr },
    // an effect type's data: its common part, and a type field the skeleton keeps unknown
    { "TavuProtocolMessage.EffectSkeleton", "0a 02 0a 00 18 05", "0a 02 0a 00 18 05", nullptr },
};

// In the TimingStep row the numbers come in as 1, 13, 11, 5, 9 and go out as 1, 5, 9, 11, 13. In
// the lane row c2 03 is member 56 and da 03 member 59; reading the second drops the first, so 56
// is not written back and pitch is unset. The rows that name steps and the cutoff need unsetField,
// because the same bytes would also come back if number 1 were the known field.
TEST(SubRateSchemaWire, ParseAndReserialise)
{
    TessaryTest::ExpectRoundTripCases(kRoundTripCases);
}

struct LegacyFieldCase
{
    const char* message;
    const char* inputHex;
    // These are the decoded tags: c2 01 is 24 * 8 + 2 and 52 is 10 * 8 + 2, so the first Effect
    // row expects 24 before 10, which number order would reverse. An empty list means that the
    // message declares all fields of the input.
    std::vector<int> unknownNumbers; // in read order
};

// Legacy effects and patches keep their type's data under an undeclared number; the reader
// takes the first legacy number in read order, so the order must survive parsing.
const LegacyFieldCase kLegacyFieldCases[] = {
    { "TavuProtocolMessage.Effect", "c2 01 01 aa 52 01 bb", { 24, 10 } },
    { "TavuProtocolMessage.VoiceModelPatch", "7a 01 aa 52 01 bb", { 15, 10 } },
    { "TavuProtocolMessage.Effect", "0a 01 45 22 00", {} },
};

TEST(SubRateSchemaWire, LegacyFieldsStayUnknownInReadOrder)
{
    for (const auto& c : kLegacyFieldCases)
    {
        auto message = NewMessage(c.message);
        ASSERT_NE(message, nullptr) << c.message;
        ASSERT_TRUE(message->ParseFromString(FromHex(c.inputHex))) << c.inputHex;
        // A reference into the message, so it is valid while message lives.
        const auto& unknown = message->GetReflection()->GetUnknownFields(*message);
        // Has to stop the test on a mismatch, since the loop below indexes unknownNumbers by the
        // field count and could run past its end.
        ASSERT_EQ(unknown.field_count(), static_cast<int>(c.unknownNumbers.size())) << c.inputHex;
        for (int i = 0; i < unknown.field_count(); ++i)
        {
            EXPECT_EQ(unknown.field(i).number(), c.unknownNumbers[static_cast<size_t>(i)]) << c.inputHex;
            // The payload is one raw byte, aa or bb, kept as a length-delimited field without
            // being interpreted.
            EXPECT_EQ(unknown.field(i).type(), google::protobuf::UnknownField::TYPE_LENGTH_DELIMITED) << c.inputHex;
        }
    }
}

// Names must refuse bytes that are not UTF-8; UUIDs, identifiers and opaque data must not.
const TessaryTest::TextFieldCase kTextFieldCases[] = {
    { "TavuProtocolMessage.Modulator", "0a 01", true },
    { "TavuProtocolMessage.StepSequencer", "0a 01", true },
    { "TavuProtocolMessage.StepSequencer", "2a 01", false },
    { "TavuProtocolMessage.ClassicVectorEG", "0a 01", true },
    { "TavuProtocolMessage.WaveSequencer", "0a 01", true },
    { "TavuProtocolMessage.TumbraPhysics", "0a 01", true },
    { "TavuProtocolMessage.TumbraPhysics", "a2 01 01", false },
    { "TavuProtocolMessage.TimingLane", "3a 01", true },
    { "TavuProtocolMessage.TimingLane", "42 01", false },
    { "TavuProtocolMessage.RhythmicStepGeneratorLane", "12 01", true },
    { "TavuProtocolMessage.RhythmicStepGeneratorMasterControl", "0a 01", true },
    { "TavuProtocolMessage.MixerSignalIdentifier", "1a 01", true },
    { "TavuProtocolMessage.Effect", "0a 01", true },
    { "TavuProtocolMessage.Effect", "1a 01", false },
    { "TavuProtocolMessage.Effect", "22 01", false },
    { "TavuProtocolMessage.VoiceModelPatch", "0a 01", true },
    { "TavuProtocolMessage.VoiceModelPatch", "12 01", false },
};

// A prefix is the tag and the length 1, to be followed by the byte ff: 0a 01 becomes 0a 01 ff. In
// a2 01 01 the tag takes the first two bytes, 20 * 8 + 2 = 162, and the last is the length. The
// false rows for StepSequencer 2a and TumbraPhysics a2 01 are the copied_from_uuid fields of the
// serialise table, so redeclaring those as text would show up here.
TEST(SubRateSchemaWire, TextFieldsRefuseInvalidUtf8)
{
    TessaryTest::ExpectTextFieldCases(kTextFieldCases);
}
} // namespace
} // namespace SubRateSchemaWireTests
