#pragma once

#include <cstdint>

namespace Corvane {

class EffectAlgorithmBase;
class EffectSlotState;
class EngineContext;
struct EffectSlotProcessor;

// The audio side of an effect slot: it follows the slot state that the owning insert
// effect writes at sub-rate, starts the selected algorithm after clearing its delay
// memory in bounded steps and fades between dry and wet so that nothing clicks.
namespace EffectSlotProcessing {

// Delay memory cleared per block.
constexpr int32_t kClearFloatsPerBlock = 2048;
// The mix moves 1/256 of its remaining distance a frame and settles within 1e-6.
constexpr double kMixSmoothing = 1.0 / 256.0;
constexpr double kWetSettled = 0.999999;
constexpr double kDrySettled = 1e-6;

// One block of 64 interleaved stereo frames; input and output must not overlap.
void ProcessSlot(EffectSlotProcessor& record, EngineContext* context, const EffectSlotState& slotState,
                 const float* input, float* output);
// An insert effect gave the slot up, or the slot is new.
void ResetSlot(EffectSlotProcessor& record);
// An insert effect activated the slot.
void AssignSlot(EffectSlotProcessor& record, const EffectSlotState& slotState);
// Builds the algorithm's processor from "Off" and goes to "ClrDly" or "Init"; an
// algorithm that needs more delay memory than the slot holds is replaced by the first one.
void StartAlgorithm(EffectSlotProcessor& record, EffectAlgorithmBase* algorithm);
void StopAtOnce(EffectSlotProcessor& record);

} // namespace EffectSlotProcessing

} // namespace Corvane
