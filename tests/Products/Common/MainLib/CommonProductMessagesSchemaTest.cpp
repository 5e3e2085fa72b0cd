// Product-service messages byte for byte, as the instrument reads them.
#include "../../../core/SchemaTestSupport.h"

#include "Products/Common/MainLib/CommonProductMessages.pb.h"

#include <gtest/gtest.h>

namespace common_product_messages_schema_test {
namespace {

namespace Product = TavuProtocolMessage::CommonProduct;
using TessaryTest::Build;
using TessaryTest::WireCase;

// Tag 10 is field 2 as a varint. Protobuf sign-extends a negative number to 64 bits, and seven
// bits per byte then give nine FF bytes and a last 01.
const char* const kKeepPopupUp = "10 FF FF FF FF FF FF FF FF FF 01"; // time_ms -1 takes ten bytes

// Each case holds a name, a message filled in by the lambda and its expected hex. A tag is the
// field number times 8 plus the wire type, so 0A is field 1 with a length and 10 is field 2 as a
// varint. Plain fields left at their default write nothing, which is why some cases expect no
// bytes.
const WireCase kMessages[] = {
    {"RemovePopup", Build<Product::ShowPopupMessageRequest>([](auto& m) { m.set_time_ms(-1); }), kKeepPopupUp},
    {"TransferPopup", Build<Product::ShowPopupMessageRequest>([](auto& m) {
         m.set_text("Transferring data");
         m.set_time_ms(-1);
     }),
     "0A 11 54 72 61 6E 73 66 65 72 72 69 6E 67 20 64 61 74 61 "
     "10 FF FF FF FF FF FF FF FF FF 01"},
    {"ResumeActivity", Build<Product::PreventActivityRequest>([](auto&) {}), ""},
    {"PreventAndStealVoices", Build<Product::PreventActivityRequest>([](auto& m) {
         m.set_prevent(true);
         m.set_also_steal_voices(true);
     }),
     "08 01 10 01"},
    {"ResumeAndStealVoices", Build<Product::PreventActivityRequest>([](auto& m) { m.set_also_steal_voices(true); }),
     "10 01"},
    {"OkResponseIsEmpty", Build<Product::RebootResponse>([](auto&) {}), ""},
    {"SampleBankMemoryRefused", Build<Product::GetUserSampleBankMemoryResponse>([](auto& m) {
         m.set_result(TavuProtocolMessage::RESULT_NO_OBJECT);
         m.set_memory_bytes(1000);
     }),
     "08 01 10 E8 07"},
    {"AnimationLayers", Build<Product::GetAnimationValuesRequest>([](auto& m) {
         // A repeated number keeps its zeros, unlike a single field: layers 0 and 2 pack into 0A
         // 02 00 02.
         m.add_layer_index(0);
         m.add_layer_index(2);
     }),
     "0A 02 00 02"},
    {"AnimationEmbedsModulatedValues", Build<Product::GetAnimationValuesRequest>([](auto& m) {
         m.mutable_modulated_values_and_sources_request()->add_object_path()->set_id(9);
     }),
     "1A 04 0A 02 08 09"},
    {"AnimationLayerNestsLaneStatus", Build<Product::GetAnimationValuesResponse>([](auto& m) {
         // The inner status is two bytes (08 07), its wrapper in the layer is four, and each level
         // carries its own length. The peak value follows as field 7, tag 3D, with 1.0f in
         // little-endian order.
         auto* status = m.add_layer_values()->mutable_sequence_status();
         status->set_result(TavuProtocolMessage::RESULT_GENERIC_FAILURE);
         m.set_performance_left_peak_value(1.0f);
     }),
     "12 04 2A 02 08 07 3D 00 00 80 3F"},
    {"RandomizeThirdEffect", Build<Product::RandomizeRequest>([](auto& m) {
         m.set_scope(Product::RandomizeRequest::SCOPE_EFFECT);
         // The index counts from zero, so the third effect is 2.
         m.set_scope_index(2);
         m.set_layer_index(1);
     }),
     "08 05 10 02 18 01"},
    {"IdlePad", Build<Product::SetTumbraPhysicsPositionRequest>([](auto&) {}), ""},
    {"MasterEqBand", Build<Product::GetMasterEQCoeffsResponse>([](auto& m) {
         auto* band = m.add_band();
         // Two floats of five bytes each make the length 0A. The coefficients between b0 (field 1)
         // and a2 (field 5) stay zero and are left out.
         band->set_b0(1.0f);
         band->set_a2(1.0f);
     }),
     "12 0A 0D 00 00 80 3F 2D 00 00 80 3F"},
};

const WireCase kAcceptedMessages[] = {
    {"UnpackedAnimationLayers", Build<Product::GetAnimationValuesRequest>([](auto& m) {
         // Here each element has its own tag 08, where the packed form in kMessages has one tag
         // and a length. Protobuf readers must take both.
         m.add_layer_index(0);
         m.add_layer_index(2);
     }),
     "08 00 08 02"},
};

class CommonProductWire : public ::testing::TestWithParam<WireCase>
{
};

TEST_P(CommonProductWire, MatchesTheProtocolBytes)
{
    TessaryTest::ExpectWireForm(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Messages, CommonProductWire, ::testing::ValuesIn(kMessages),
                         [](const auto& info) { return TessaryTest::WireCaseName(info.param); });

class CommonProductAccepted : public ::testing::TestWithParam<WireCase>
{
};

TEST_P(CommonProductAccepted, ParsesToTheSameMessage)
{
    TessaryTest::ExpectParsesAs(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Messages, CommonProductAccepted, ::testing::ValuesIn(kAcceptedMessages),
                         [](const auto& info) { return TessaryTest::WireCaseName(info.param); });

// An instrument may send a scope that this side does not know; it is kept as its number.
TEST(CommonProductRandomize, UnknownScopeSurvivesARoundTrip)
{
    // Tag 08 with value 16 gives scope a number outside the enum.
    Product::RandomizeRequest request;
    const std::string bytes = TessaryTest::BytesFromHex("08 10");
    ASSERT_TRUE(request.ParseFromString(bytes));
    EXPECT_EQ(static_cast<int>(request.scope()), 16);
    EXPECT_FALSE(Product::RandomizeRequest::Scope_IsValid(request.scope()));
    // Equal bytes show that the number was not replaced by a default on the way through.
    EXPECT_EQ(request.SerializeAsString(), bytes);
}

} // namespace
} // namespace common_product_messages_schema_test
