#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "ModulatorTrigger.h"
#include "Parameter.h"
#include "StorableServerObject.h"

#include "Bank/LayerRotate.pb.h"

namespace Corvane {

class ModulationSourceData;
class Performance;

// The instrument tracks ("layers") that one note-on goes to.
struct LayerOrder
{
    static constexpr int32_t kMaxLayers = 3;
    std::array<int32_t, kMaxLayers> layers{};
    int32_t count = 0;
};

// The rotation of a performance's instrument tracks from note to note: each note-on goes
// to one to three of them, moving forwards, backwards, back and forth or at random. The
// layers are the instrument tracks in track order; disabled or empty ones are skipped.
class LayerRotate : public StorableServerObject<TavuProtocolMessage::LayerRotate, ServerObject, 0>
{
public:
    enum Direction
    {
        kForward = 0,
        kBackward = 1,
        kForwardBackward = 2,
        kRandom = 3,
    };
    // The upper bound of instrument tracks.
    static constexpr int32_t kMaxEligibleLayers = 16;

    LayerRotate(Performance* performance, const char* name);
    ~LayerRotate() override;

    Performance* GetPerformance() const { return performance; }
    bool IsEnabled() const { return enable.GetStoredValue() != 0; }
    BoolParameter& GetEnable() { return enable; }
    IntParameter& GetDirection() { return direction; }
    IntParameter& GetLayersPerNote() { return layersPerNote; }
    ModulatorTrigger& GetResetTrigger() { return resetTrigger; }

    // The layers of one note-on of non-zero velocity; on the MIDI dispatch thread.
    void ComputeLayerOrder(LayerOrder& result);
    // Once per sub-rate block of the performance: a firing "Reset" restarts the rotation.
    void PollResetTrigger(const ModulationSourceData* data);
    // The performance starts playing: the rotation starts from the beginning.
    void Reset(const ModulationSourceData* data);
    // The performance stops playing.
    void ClearActive() { playing.store(false, std::memory_order_release); }
    bool IsResetPending() const { return resetPending.load(std::memory_order_acquire); }

    void OnChildValueChanged(Object* child, int changeMode) override;
    void WriteToMessage(TavuProtocolMessage::LayerRotate& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::LayerRotate& message) override;

private:
    // The eligible layers in ascending order; their count.
    int32_t CollectEligibleLayers(std::array<int32_t, kMaxEligibleLayers>& eligible) const;
    void DrawRandomLayers(const std::array<int32_t, kMaxEligibleLayers>& eligible, int32_t count, int32_t n,
                          LayerOrder& result);

    Performance* performance;
    BoolParameter enable;
    IntParameter direction;
    IntParameter layersPerNote;
    ModulatorTrigger resetTrigger;

    // The rotation state; besides the two flags, touched by the MIDI dispatch only.
    ModulatorTriggerState triggerState;
    std::atomic<bool> resetPending{false};
    std::atomic<bool> playing{false};
    bool movingBackwards = false;
    int32_t lastFirstLayer = 0;
    uint32_t randomState = 0;
};

} // namespace Corvane
