/*
 * Turns calls on the client into requests to the instrument's product service and reads the
 * answers back. A method fills a protobuf request and hands it to CallProduct with the matching
 * stub method; the response is read only after success, so output arguments keep their old values
 * when a call fails. CreateProductStubs makes the stub, and CallProduct reaches it through the
 * stubs pointer it holds while the call runs. RandomizeByLayerType adds a step: it finds a scope
 * in a fixed table and then makes the ordinary Randomize call.
 */
#include "CommonProductClient.h"

#include "ClientCalls.h"

#include "API/Message/ObjectServerApi.h"
#include "Products/Common/MainLib/CommonProductMessages.rpcz.h"

namespace Corvane::CommonProduct
{
namespace Msg = TavuProtocolMessage::CommonProduct;
using Stub = Msg::ProductService_Stub;
using Scope = CommonProductClient::Scope;

namespace
{
// A lane the answer does not carry reads as all zeros.
void CopyLane(const Msg::GetPatchSequencerLaneStatusResponse::LaneStatus& from, SequencerLaneState& to)
{
    // The seven step fields are copied and duration_percent_complete is left as it was: the
    // response carries that value outside its lanes, and the caller sets it for the master lane.
    to.num_steps = from.num_steps();
    to.current_step = from.current_step();
    to.current_seq_control_step = from.current_seq_control_step();
    to.start_step = from.start_step();
    to.end_step = from.end_step();
    to.loop_start_step = from.loop_start_step();
    to.loop_end_step = from.loop_end_step();
}

// By layer type.
const std::pair<Scope, int32_t> kLayerScopes[] = {
    {Msg::RandomizeRequest::SCOPE_PERFORMANCE, 0},
    {Msg::RandomizeRequest::SCOPE_PROGRAM_SELECT, 0},
    {Msg::RandomizeRequest::SCOPE_PROGRAM_SELECT_AND_EFFECTS, 0},
    {Msg::RandomizeRequest::SCOPE_PERFORMANCE_MOD_KNOBS, 0},
    {Msg::RandomizeRequest::SCOPE_ARPEGGIATOR, 0},
    {Msg::RandomizeRequest::SCOPE_ALL_EFFECTS, 0},
    {Msg::RandomizeRequest::SCOPE_EFFECT, 0},
    {Msg::RandomizeRequest::SCOPE_EFFECT, 1},
    {Msg::RandomizeRequest::SCOPE_EFFECT, 2},
    {Msg::RandomizeRequest::SCOPE_PERFORMANCE, 0},
    {Msg::RandomizeRequest::SCOPE_FILTER, 0},
    {Msg::RandomizeRequest::SCOPE_PITCH, 0},
    {Msg::RandomizeRequest::SCOPE_AMP, 0},
};
} // namespace

// The product stub goes with the client's stubs, after the client has disconnected.
CommonProductClient::~CommonProductClient() = default;

std::string CommonProductClient::GetExpectedApiName()
{
    return std::string(API::kObjectServerApiName);
}

int32_t CommonProductClient::GetExpectedApiVersion()
{
    return API::kObjectServerApiVersion;
}

void CommonProductClient::CreateProductStubs(Stubs& stubs)
{
    // CallProduct casts stubs.product back to Stub without a check, so an object of exactly this
    // type has to be stored here.
    stubs.product = std::make_shared<Stub>(CreateChannel(), true);
}

// The method pointer, request and response share the two template types, so pairing a call with
// the wrong message type does not compile. The call has finished when this returns, and the
// response may be read at once if the result is true. The template is private and used in this
// source file alone, which is why its body can stay out of the header.
template <typename Request, typename Response>
bool CommonProductClient::CallProduct(void (Stub::*method)(const Request&, Response*, int32_t), const Request& request,
                                      Response& response)
{
    // Held for the call: a new connection never frees a stub in use.
    const StubsPointer held = GetStubs();
    return ClientCalls::CallOk(static_cast<Stub*>(held->product.get()), method, request, response,
                               GetShortDeadlineMs());
}

void CommonProductClient::ShowPopupMessage(const std::string& text, int32_t timeMs)
{
    Msg::ShowPopupMessageRequest request;
    request.set_text(text);
    request.set_time_ms(timeMs);
    Msg::ShowPopupMessageResponse response;
    // The result is dropped, so a caller cannot tell whether the popup was shown. PreventActivity
    // and Reboot do the same.
    CallProduct(&Stub::ShowPopupMessage, request, response);
}

void CommonProductClient::PreventActivity(bool prevent, bool alsoStealVoices)
{
    Msg::PreventActivityRequest request;
    request.set_prevent(prevent);
    request.set_also_steal_voices(alsoStealVoices);
    Msg::PreventActivityResponse response;
    CallProduct(&Stub::PreventActivity, request, response);
}

void CommonProductClient::Reboot()
{
    Msg::RebootRequest request;
    Msg::RebootResponse response;
    CallProduct(&Stub::Reboot, request, response);
}

int32_t CommonProductClient::GetUserSampleBankMemory()
{
    Msg::GetUserSampleBankMemoryRequest request;
    Msg::GetUserSampleBankMemoryResponse response;
    // A failed call and an instrument that reports 0 bytes look the same to the caller.
    return CallProduct(&Stub::GetUserSampleBankMemory, request, response) ? response.memory_bytes() : 0;
}

bool CommonProductClient::GetPatchSequencerLaneStatus(PatchSequencerStatus& status, int32_t layerIndex, bool findNewest)
{
    Msg::GetPatchSequencerLaneStatusRequest request;
    request.set_layer_index(layerIndex);
    request.set_find_newest(findNewest);
    Msg::GetPatchSequencerLaneStatusResponse response;
    // The count is read only after a successful call and has to match exactly: an answer with five
    // or seven value lanes is refused as a whole. Checking before the first copy keeps status from
    // being half updated, and keeps the indexes 0 to 5 below within the answer.
    if (!CallProduct(&Stub::GetPatchSequencerLaneStatus, request, response)
        || response.value_lane_status_size() != PatchSequencerStatus::kValueLanes)
        return false;
    for (int lane = 0; lane < PatchSequencerStatus::kValueLanes; ++lane)
        CopyLane(response.value_lane_status(lane), status.value_lanes[static_cast<size_t>(lane)]);
    CopyLane(response.master_lane_status(), status.master_lane);
    // Has to be set apart from CopyLane, because the percentage is a field of the response and not
    // of the master lane's message.
    status.master_lane.duration_percent_complete = response.master_duration_percent_complete();
    CopyLane(response.timing_lane_status(), status.timing_lane);
    return true;
}

bool CommonProductClient::GetTumbraPhysicsPosition(TumbraPhysicsState& state)
{
    Msg::GetTumbraPhysicsPositionRequest request;
    Msg::GetTumbraPhysicsPositionResponse response;
    // Leaving before the first assignment keeps the caller's previous state whole when the call
    // fails.
    if (!CallProduct(&Stub::GetTumbraPhysicsPosition, request, response))
        return false;
    state.physics_enabled = response.physics_enabled();
    state.position_x = response.position_x();
    state.position_y = response.position_y();
    state.gravity_point_position_x = response.gravity_point_position_x();
    state.gravity_point_position_y = response.gravity_point_position_y();
    state.inverse_gravity_point_strength = response.inverse_gravity_point_strength();
    return true;
}

bool CommonProductClient::SetTumbraPhysicsPosition(bool padPressed, float positionX, float positionY, float velocityX,
                                                   float velocityY)
{
    Msg::SetTumbraPhysicsPositionRequest request;
    request.set_pad_pressed(padPressed);
    request.set_position_x(positionX);
    request.set_position_y(positionY);
    request.set_velocity_x(velocityX);
    request.set_velocity_y(velocityY);
    Msg::SetTumbraPhysicsPositionResponse response;
    // True means that the call succeeded; the position the instrument arrives at has to be asked
    // for with GetTumbraPhysicsPosition.
    return CallProduct(&Stub::SetTumbraPhysicsPosition, request, response);
}

bool CommonProductClient::GetMasterEQCoeffs(MasterEQCoeffs& bands)
{
    Msg::GetMasterEQCoeffsRequest request;
    Msg::GetMasterEQCoeffsResponse response;
    // Fewer bands would leave part of the filter unknown.
    if (!CallProduct(&Stub::GetMasterEQCoeffs, request, response) || response.band_size() < kMasterEQBands)
        return false;
    // Bands beyond the fourth are ignored, so an answer with five still succeeds and gives its
    // first four.
    for (int i = 0; i < kMasterEQBands; ++i)
    {
        const auto& band = response.band(i);
        // The values are assigned by position, so their order has to follow the field order of
        // EQBandCoeffs; swapping two would still compile and would give a different filter.
        bands[static_cast<size_t>(i)] = {band.b0(), band.b1(), band.b2(), band.a1(), band.a2()};
    }
    return true;
}

bool CommonProductClient::SelectLayer(int32_t layerIndex)
{
    Msg::SelectLayerRequest request;
    request.set_layer_index(layerIndex);
    Msg::SelectLayerResponse response;
    return CallProduct(&Stub::SelectLayer, request, response);
}

bool CommonProductClient::GetSelectedLayer(int32_t& layerIndex)
{
    Msg::GetSelectedLayerRequest request;
    Msg::GetSelectedLayerResponse response;
    // On failure layerIndex keeps the caller's value, so the result has to be checked before it is
    // taken as the selected layer.
    if (!CallProduct(&Stub::GetSelectedLayer, request, response))
        return false;
    layerIndex = response.layer_index();
    return true;
}

bool CommonProductClient::Randomize(int32_t layerIndex, Scope scope, int32_t scopeIndex,
                                    float fxAndModKnobValuesScalePercent, float modulationIntensitiesScalePercent,
                                    bool randomizeFxEnables, float speedScalePercent)
{
    // The percentages go out as given, with no scaling or clamping here. scopeIndex tells apart
    // the members of one scope, as with the three SCOPE_EFFECT rows of kLayerScopes.
    Msg::RandomizeRequest request;
    request.set_layer_index(layerIndex);
    request.set_scope(scope);
    request.set_scope_index(scopeIndex);
    request.set_fx_mod_knob_values_scale_percent(fxAndModKnobValuesScalePercent);
    request.set_modulation_intensities_scale_percent(modulationIntensitiesScalePercent);
    request.set_randomize_fx_enables(randomizeFxEnables);
    request.set_speed_scale_percent(speedScalePercent);
    Msg::RandomizeResponse response;
    return CallProduct(&Stub::Randomize, request, response);
}

std::pair<Scope, int32_t> CommonProductClient::MapLayerType(int32_t layerType)
{
    // Unsigned: a negative type is as unknown as a large one.
    const auto index = static_cast<uint32_t>(layerType);
    // The table has 13 rows, so types 0 to 12 are known. Type 7 gives SCOPE_EFFECT with index 1;
    // type -1 turns into 4294967295, fails this test and gets the performance scope. A new layer
    // type needs its row at the position equal to its number.
    if (index >= std::size(kLayerScopes))
        return {Msg::RandomizeRequest::SCOPE_PERFORMANCE, 0};
    return kLayerScopes[index];
}

void CommonProductClient::RandomizeByLayerType(int32_t layerType, int32_t layerIndex,
                                               float fxAndModKnobValuesScalePercent,
                                               float modulationIntensitiesScalePercent, bool randomizeFxEnables,
                                               float speedScalePercent, std::function<void()> completion)
{
    const auto [scope, scopeIndex] = MapLayerType(layerType);
    Randomize(layerIndex, scope, scopeIndex, fxAndModKnobValuesScalePercent, modulationIntensitiesScalePercent,
              randomizeFxEnables, speedScalePercent);
    // An empty std::function throws when called, hence the test. The request has already ended
    // here, and its result is not passed on.
    if (completion)
        completion();
}
} // namespace Corvane::CommonProduct
