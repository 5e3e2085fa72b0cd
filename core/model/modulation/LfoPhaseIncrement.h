#pragma once

#include <cstdint>

namespace Corvane {

class ModulationSourceData;
class Performance;

// The current block's advance of the performance's MIDI clock: clock ticks in 32.32 fixed
// point; 0 without a performance or a clock.
int64_t GetPerformanceClockIncrement(const Performance* performance) noexcept;

// An LFO's phase increment per sample (2^32 is one cycle) for its rate settings, once
// per sub-rate block. Sync mode 1 follows the performance's clock, 2 a fixed tempo, any
// other value runs free at the frequency. remainder carries the part of a tick that the
// whole increment left over into the next block, so synced LFOs do not drift.
int32_t ComputeLfoPhaseIncrement(const ModulationSourceData* channel, double& remainder, int32_t syncMode,
                                 float frequency, float tempo, int32_t noteLengthIndex, int32_t times) noexcept;

} // namespace Corvane
