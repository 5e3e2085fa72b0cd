#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "RandomizerBase.h"
#include "WMQClient.h"

#include "Products/Common/MainLib/CommonProductMessages.pb.h"

namespace TavuProtocolMessage::CommonProduct {
class ProductService_Stub;
}

namespace Corvane::CommonProduct {
// One sequencer lane as the instrument reports it.
struct SequencerLaneState
{
    int32_t num_steps = 0;
    int32_t current_step = 0;
    int32_t current_seq_control_step = 0;
    int32_t start_step = 0;
    int32_t end_step = 0;
    int32_t loop_start_step = 0;
    int32_t loop_end_step = 0;
    // The master lane's only.
    float duration_percent_complete = 0.0f;
};

struct PatchSequencerStatus
{
    static constexpr int kValueLanes = 6;

    std::array<SequencerLaneState, kValueLanes> value_lanes;
    SequencerLaneState master_lane;
    SequencerLaneState timing_lane;
};

struct TumbraPhysicsState
{
    bool physics_enabled = false;
    float position_x = 0.0f;
    float position_y = 0.0f;
    // Left as they are by the position query.
    float velocity_x = 0.0f;
    float velocity_y = 0.0f;
    float gravity_point_position_x = 0.0f;
    float gravity_point_position_y = 0.0f;
    float inverse_gravity_point_strength = 0.0f;
};

struct EQBandCoeffs
{
    float b0 = 0.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
};

constexpr int kMasterEQBands = 4;
using MasterEQCoeffs = std::array<EQBandCoeffs, kMasterEQBands>;

// The client of one instrument: a client that knows the instrument's object server by the
// framework's API name and version, with one operation per call of the product service.
// Product calls may come from any thread; each uses the short deadline, and a failed call
// (transport, deadline or a result other than RESULT_OK) gives the failure result named
// with it, without a report.
class CommonProductClient : public WMQClient, public RandomizerBase
{
public:
    using Scope = TavuProtocolMessage::CommonProduct::RandomizeRequest::Scope;

    CommonProductClient() = default;
    ~CommonProductClient() override;

    // text empty clears the popup; timeMs -1 keeps it until the next.
    void ShowPopupMessage(const std::string& text, int32_t timeMs);
    void PreventActivity(bool prevent, bool alsoStealVoices);
    void Reboot();
    // 0 when the call fails.
    int32_t GetUserSampleBankMemory();
    // Filled only when the instrument answers all six value lanes.
    bool GetPatchSequencerLaneStatus(PatchSequencerStatus& status, int32_t layerIndex, bool findNewest);
    bool GetTumbraPhysicsPosition(TumbraPhysicsState& state);
    bool SetTumbraPhysicsPosition(bool padPressed, float positionX, float positionY, float velocityX, float velocityY);
    // Filled only when the instrument answers all four bands.
    bool GetMasterEQCoeffs(MasterEQCoeffs& bands);
    bool SelectLayer(int32_t layerIndex);
    bool GetSelectedLayer(int32_t& layerIndex);
    bool Randomize(int32_t layerIndex, Scope scope, int32_t scopeIndex, float fxAndModKnobValuesScalePercent,
                   float modulationIntensitiesScalePercent, bool randomizeFxEnables, float speedScalePercent);

    // The randomize scope and scope index of a layer type; any unknown type randomizes the
    // performance.
    static std::pair<Scope, int32_t> MapLayerType(int32_t layerType);

    // RandomizerBase
    void RandomizeByLayerType(int32_t layerType, int32_t layerIndex, float fxAndModKnobValuesScalePercent,
                              float modulationIntensitiesScalePercent, bool randomizeFxEnables, float speedScalePercent,
                              std::function<void()> completion) override;

protected:
    std::string GetExpectedApiName() override;
    int32_t GetExpectedApiVersion() override;
    // The product service's stub, on a channel of its own to the connection's endpoint.
    void CreateProductStubs(Stubs& stubs) override;

private:
    template <typename Request, typename Response>
    bool CallProduct(void (TavuProtocolMessage::CommonProduct::ProductService_Stub::*method)(const Request&, Response*,
                                                                                             int32_t),
                     const Request& request, Response& response);
};
} // namespace Corvane::CommonProduct
