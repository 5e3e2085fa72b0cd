// Frames of the notification channel, byte for byte as an instrument built from the same
// protocol publishes and reads them.
#include "../SchemaTestSupport.h"

#include "API/Message/ServerMessages.pb.h"

#include <gtest/gtest.h>

namespace
{

using TavuProtocolMessage::ServerPublishMessage;
using TessaryTest::Build;
using TessaryTest::WireCase;

// One id in two forms: 36 characters of text and 16 raw bytes. The collection notice carries the
// text and the preload notice the bytes. Both constants must stay above kFrames, because objects
// in one source file are initialised in the order of their definition and the table reads them
// while it is built.
const std::string kBankIdText = "00010203-0405-0607-0809-0a0b0c0d0e0f";
const std::string kBankIdBytes = TessaryTest::BytesFromHex("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");

// A ServerPublishMessage starts with the object id in field 1, followed by one member of a oneof.
// The member's field number tells the reader which notice it is, so a changed number would turn
// one notice into another or into an unknown one.
const WireCase kFrames[] = {
    {"ObjectDeleted", Build<ServerPublishMessage>([](auto& m) {
         m.set_object_id(5);
         // Calling the mutable accessor is enough to select the member. It goes out as field 20
         // (A2 01) with length 0, and that empty body is the whole notice.
         m.mutable_object_deleted();
     }),
     "08 05 A2 01 00"},
    {"ObjectDeletedTwoByteId", Build<ServerPublishMessage>([](auto& m) {
         // 300 is 44 + 2 * 128, so the id becomes AC 02.
         m.set_object_id(300);
         m.mutable_object_deleted();
     }),
     "08 AC 02 A2 01 00"},
    {"ObjectEnabled", Build<ServerPublishMessage>([](auto& m) {
         m.set_object_id(7);
         m.mutable_object_enablement_changed()->set_enabled(true);
     }),
     "08 07 AA 01 02 08 01"},
    {"ObjectDisabledIsAnEmptyMember", Build<ServerPublishMessage>([](auto& m) {
         m.set_object_id(7);
         // False is the default, so the flag itself is not written. The member still is, with
         // length 0, and a reader must take that as disabled rather than as no notice.
         m.mutable_object_enablement_changed()->set_enabled(false);
     }),
     "08 07 AA 01 00"},
    {"ObjectRenamed", Build<ServerPublishMessage>([](auto& m) {
         m.set_object_id(5);
         m.mutable_object_renamed()->set_name("Bass");
     }),
     "08 05 B2 01 06 0A 04 42 61 73 73"},
    {"ValueChanged", Build<ServerPublishMessage>([](auto& m) {
         m.set_object_id(9);
         // The body is seven bytes: four for the nested value, where zigzag makes 5 into 0A, and
         // three for the text.
         auto* changed = m.mutable_object_value_changed();
         changed->mutable_value()->set_int_value(5);
         changed->set_value_as_text("5");
     }),
     "08 09 CA 02 07 0A 02 10 0A 12 01 35"},
    {"ValueChangedWithoutFields", Build<ServerPublishMessage>([](auto& m) {
         m.set_object_id(9);
         m.mutable_object_value_changed();
     }),
     "08 09 CA 02 00"},
    {"ValueAboutToChangeStillParses", Build<ServerPublishMessage>([](auto& m) {
         m.set_object_id(5);
         m.mutable_object_value_about_to_change();
     }),
     "08 05 C2 02 00"},
    {"DescriptorReassigned", Build<ServerPublishMessage>([](auto& m) {
         m.set_object_id(9);
         m.mutable_object_value_descriptor_reassigned()->set_value_descriptor_id(300);
     }),
     "08 09 D2 02 03 08 AC 02"},
    {"DatabaseIdCleared", Build<ServerPublishMessage>([](auto& m) {
         m.set_object_id(9);
         // No id is set, so a cleared id reaches the reader as an empty body.
         m.mutable_object_database_id_changed();
     }),
     "08 09 E2 02 00"},
    {"RecallStarted", Build<ServerPublishMessage>([](auto& m) {
         m.set_object_id(5);
         m.mutable_object_recall_started();
     }),
     "08 05 EA 02 00"},
    {"RecallCompleted", Build<ServerPublishMessage>([](auto& m) {
         m.set_object_id(5);
         m.mutable_object_recall_completed();
     }),
     "08 05 F2 02 00"},
    {"ChildrenAdded", Build<ServerPublishMessage>([](auto& m) {
         m.set_object_id(2);
         auto* added = m.mutable_object_child_added();
         // The start index is a single varint, and the two new ids follow as one packed run in
         // field 2.
         added->set_start_index(2);
         added->add_child_object_id(7);
         added->add_child_object_id(8);
     }),
     "08 02 EA 03 06 08 02 12 02 07 08"},
    {"ChildAddedAtStart", Build<ServerPublishMessage>([](auto& m) {
         m.set_object_id(2);
         // Start index 0 is the default and is left out, so a reader must take its absence as the
         // start of the list.
         m.mutable_object_child_added()->add_child_object_id(7);
     }),
     "08 02 EA 03 03 12 01 07"},
    {"ChildrenRemoved", Build<ServerPublishMessage>([](auto& m) {
         m.set_object_id(2);
         // Just the count in field 2 is written. Field 1 is absent and reads as its default.
         m.mutable_object_child_deleted()->set_num_objects(3);
     }),
     "08 02 F2 03 02 10 03"},
    {"ChildrenRearranged", Build<ServerPublishMessage>([](auto& m) {
         m.set_object_id(2);
         auto* rearranged = m.mutable_object_child_rearranged();
         // The middle index is 0 and must still be written, or the list would lose an entry and no
         // longer describe three children.
         rearranged->add_index(2);
         rearranged->add_index(0);
         rearranged->add_index(1);
     }),
     "08 02 82 04 05 0A 03 02 00 01"},
    {"ChildReplaced", Build<ServerPublishMessage>([](auto& m) {
         m.set_object_id(2);
         auto* changed = m.mutable_object_child_changed();
         changed->set_child_index(1);
         // The new id is field 2 and the old id field 3. Swapping them would still parse, so the
         // two different ids, 10 and 8, are what reveals a mix-up.
         changed->set_new_child_object_id(10);
         changed->set_old_child_object_id(8);
     }),
     "08 02 E2 03 06 08 01 10 0A 18 08"},
    {"DescriptorChanged", Build<ServerPublishMessage>([](auto& m) {
         m.set_object_id(12);
         m.mutable_parameter_descriptor_changed();
     }),
     "08 0C 82 05 00"},
    {"UndoStatusAllDefaults", Build<ServerPublishMessage>([](auto& m) {
         m.set_object_id(1234);
         // The inner mutable call makes the status present though all its fields are at their
         // default, which adds 0A 00. Without it the body would have length 0. The object id 1234
         // is 82 + 9 * 128, hence D2 09.
         m.mutable_undo_status_changed()->mutable_status();
     }),
     "08 D2 09 A2 06 02 0A 00"},
    {"SoundsAdded", Build<ServerPublishMessage>([](auto& m) {
         m.set_object_id(1);
         auto* added = m.mutable_sound_library_sound_added();
         // The four numbers are written one by one in the order they are added, as a packed run of
         // four bytes.
         for (long long id : {5, 8, 10, 11})
             added->add_id_range(id);
     }),
     "08 01 E2 12 06 0A 04 05 08 0A 0B"},
    {"NoSoundsRemoved", Build<ServerPublishMessage>([](auto& m) {
         m.set_object_id(1);
         m.mutable_sound_library_sound_removed();
     }),
     "08 01 EA 12 00"},
    {"CollectionAdded", Build<ServerPublishMessage>([](auto& m) {
         m.set_object_id(1);
         auto* added = m.mutable_sound_library_sample_collection_added();
         // The length 2D is 45: seven bytes for the name with its tag and length, and 38 for the
         // text id with its own.
         added->add_name("Piano");
         added->add_uuid(kBankIdText);
     }),
     "08 01 FA 12 2D 0A 05 50 69 61 6E 6F 12 24 "
     "30 30 30 31 30 32 30 33 2D 30 34 30 35 2D 30 36 30 37 2D 30 38 30 39 2D "
     "30 61 30 62 30 63 30 64 30 65 30 66"},
    {"ViewUpdated", Build<ServerPublishMessage>([](auto& m) {
         m.set_object_id(1000);
         m.mutable_sound_database_view_updated();
     }),
     "08 E8 07 8A 13 00"},
    {"PreloadOn", Build<ServerPublishMessage>([](auto& m) {
         m.set_object_id(1);
         auto* changed = m.mutable_sound_library_sample_collection_preload_changed();
         // The raw id takes 18 bytes with its tag and length, and the flag two more, which gives
         // the length 14 (20).
         changed->set_uuid(kBankIdBytes);
         changed->set_preload(true);
     }),
     "08 01 92 13 14 0A 10 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 01"},
    {"PreloadOff", Build<ServerPublishMessage>([](auto& m) {
         m.set_object_id(1);
         // Preload is false and left out, so the body shrinks to 18 bytes and the id alone means
         // off.
         m.mutable_sound_library_sample_collection_preload_changed()->set_uuid(kBankIdBytes);
     }),
     "08 01 92 13 12 0A 10 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"},
    {"Ping", Build<ServerPublishMessage>([](auto& m) {
         m.set_object_id(1);
         // Ping is field 11 and quitting is field 10. Both are below 16, so their tags fit in one
         // byte, unlike those of the other members here.
         m.mutable_server_ping();
     }),
     "08 01 5A 00"},
    {"Quitting", Build<ServerPublishMessage>([](auto& m) {
         m.set_object_id(1);
         m.mutable_server_quitting();
     }),
     "08 01 52 00"},
    {"FirstCheckpoint", Build<ServerPublishMessage>([](auto& m) {
         m.set_object_id(1);
         // The first checkpoint has id 0, which is not written. An empty body therefore means
         // checkpoint 0, not a missing id.
         m.mutable_checkpoint();
     }),
     "08 01 C2 25 00"},
    {"Checkpoint5", Build<ServerPublishMessage>([](auto& m) {
         m.set_object_id(1);
         m.mutable_checkpoint()->set_checkpoint_id(5);
     }),
     "08 01 C2 25 02 08 05"},
    {"SynthRunning", Build<ServerPublishMessage>([](auto& m) {
         m.set_object_id(1);
         m.mutable_synth_running_changed()->set_running(true);
     }),
     "08 01 CA 25 02 08 01"},
    {"SynthNotRunning", Build<ServerPublishMessage>([](auto& m) {
         m.set_object_id(1);
         // Leaving the flag unset gives the same bytes as setting it to false.
         m.mutable_synth_running_changed();
     }),
     "08 01 CA 25 00"},
    {"MixerFeedback", Build<ServerPublishMessage>([](auto& m) {
         m.set_object_id(1);
         auto* feedback = m.mutable_performance_mixer_feedback();
         // The packed length counts bytes, not elements: 5 takes one byte and 300 takes two, so
         // two ids give 03.
         feedback->add_feedback_object_id(5);
         feedback->add_feedback_object_id(300);
     }),
     "08 01 82 19 05 0A 03 05 AC 02"},
    {"NoMixerFeedback", Build<ServerPublishMessage>([](auto& m) {
         m.set_object_id(1);
         m.mutable_performance_mixer_feedback();
     }),
     "08 01 82 19 00"},
    {"PanelLayerSelected", Build<ServerPublishMessage>([](auto& m) {
         m.set_object_id(1);
         m.mutable_panel_layer_selected()->set_layer_index(2);
     }),
     "08 01 E2 2B 02 08 02"},
    {"ChildAboutToChangeOnItsOwn", Build<TavuProtocolMessage::NotifyObjectChildAboutToChange>([](auto& m) {
         // This message is built without the surrounding frame, so its leading 08 is the child
         // index and not an object id.
         m.set_child_index(1);
         m.set_child_object_id(8);
     }),
     "08 01 10 08"},
};

// Encodings that no sender of ours writes but every reader must accept.
const WireCase kAcceptedFrames[] = {
    {"UnpackedChildIds", Build<ServerPublishMessage>([](auto& m) {
         // The body holds tag 10 twice, once per id, so it is four bytes, the same length as the
         // packed form would have.
         m.set_object_id(2);
         auto* added = m.mutable_object_child_added();
         added->add_child_object_id(7);
         added->add_child_object_id(8);
     }),
     "08 02 EA 03 04 10 07 10 08"},
    {"UnpackedIdRange", Build<TavuProtocolMessage::NotifySoundLibrarySoundAdded>([](auto& m) {
         m.add_id_range(5);
         m.add_id_range(8);
     }),
     "08 05 08 08"},
    {"UnpackedMixerFeedback", Build<ServerPublishMessage>([](auto& m) {
         m.set_object_id(1);
         auto* feedback = m.mutable_performance_mixer_feedback();
         // With 300 in the list the second element is three bytes long, so a reader must decode
         // each varint rather than step by a fixed size.
         feedback->add_feedback_object_id(5);
         feedback->add_feedback_object_id(300);
     }),
     "08 01 82 19 05 08 05 08 AC 02"},
    {"EmptyFrame", Build<ServerPublishMessage>([](auto&) {}), ""},
};

class ServerFrameWire : public ::testing::TestWithParam<WireCase>
{
};

TEST_P(ServerFrameWire, MatchesTheProtocolBytes)
{
    TessaryTest::ExpectWireForm(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Frames, ServerFrameWire, ::testing::ValuesIn(kFrames),
                         [](const auto& info) { return TessaryTest::WireCaseName(info.param); });

class ServerFrameAccepted : public ::testing::TestWithParam<WireCase>
{
};

TEST_P(ServerFrameAccepted, ParsesToTheSameNotice)
{
    TessaryTest::ExpectParsesAs(GetParam());
}

// This suite shares the prefix Frames with the one above; the fixture name keeps their test names
// apart.
INSTANTIATE_TEST_SUITE_P(Frames, ServerFrameAccepted, ::testing::ValuesIn(kAcceptedFrames),
                         [](const auto& info) { return TessaryTest::WireCaseName(info.param); });

// A newer server may publish a member that this reader does not know: the frame must still
// parse, reach the observers of its object id with no member set, and keep the bytes.
TEST(ServerFrame, UnknownMemberParsesWithNoMemberSet)
{
    // A2 1F is 34 + 31 * 128 = 4002, which is field 500 with a length. Its two-byte body is well
    // formed, so a reader can skip it by length.
    const std::string frame = TessaryTest::BytesFromHex("08 01 A2 1F 02 08 07"); // member 500

    ServerPublishMessage message;
    ASSERT_TRUE(message.ParseFromString(frame));
    EXPECT_EQ(message.object_id(), 1);
    // The oneof reports no member, so code that switches on the case must handle this value.
    EXPECT_EQ(message.server_message_type_case(), ServerPublishMessage::SERVER_MESSAGE_TYPE_NOT_SET);
    // Protobuf keeps unknown fields and writes them after the known ones. The object id comes
    // first in this frame, so the bytes match exactly.
    EXPECT_EQ(message.SerializeAsString(), frame);
}

// A name that is not UTF-8 makes the whole frame fail, so that a receiver drops it.
TEST(ServerFrame, InvalidUtf8NameFailsTheWholeFrame)
{
    ServerPublishMessage message;
    // C3 opens a two-byte character, but 28 is not a continuation byte. The lengths 04 and 02 are
    // correct, so the text is the sole reason for the failure.
    EXPECT_FALSE(message.ParseFromString(TessaryTest::BytesFromHex("08 05 B2 01 04 0A 02 C3 28")));
}

} // namespace
