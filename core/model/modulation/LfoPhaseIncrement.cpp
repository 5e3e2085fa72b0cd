/*
 * Converts LFO rate settings into a signed 32-bit phase step per sample. A free-running rate is
 * one multiplication; the synced modes turn the block's clock ticks into a fraction of the note
 * period and keep the rounding loss in the caller's remainder.
 */
#include "LfoPhaseIncrement.h"

#include <cmath>
#include <limits>

#include "ModulationSource.h"
#include "EngineContext.h"
#include "MidiSyncManager.h"
#include "NoteLengthParameterDescriptor.h"
#include "Performance.h"
#include "QmtManager.h"

namespace Corvane {

namespace {
constexpr float kIncrementPerHz = 89478.484f;               // 2^32 / 48000
// Gives ticks per block in 32.32 fixed point: 120 BPM is 120 / 1875 = 0.064 ticks.
constexpr double kTickIncrementPerBpm = 2290649.2245333334; // 2^32 / 1875
constexpr double kTwoPowMinus32 = 1.0 / 4294967296.0;
constexpr double kTwoPowMinus26 = 1.0 / 67108864.0;
constexpr float kTwoPow31 = 2147483648.0f;
} // namespace

int64_t GetPerformanceClockIncrement(const Performance* performance) noexcept
{
    EngineContext* context = performance != nullptr ? performance->GetContext() : nullptr;
    const MidiSyncManager* sync = context != nullptr ? context->GetMidiSyncManager() : nullptr;
    if (sync == nullptr)
        return 0;
    const int slot = performance->GetSlotIndex();
    // The current slot's clock is the main one, which may follow an external clock.
    const QmtManager* qmt = context->GetQmtManager();
    if (qmt == nullptr || qmt->GetCurrentSlot() == slot)
        return sync->GetMainClock().delta;
    return int64_t(std::llround(sync->GetSlotClock(slot).ticksPerBlock * 4294967296.0));
}

int32_t ComputeLfoPhaseIncrement(const ModulationSourceData* channel, double& remainder, int32_t syncMode,
                                 float frequency, float tempo, int32_t noteLengthIndex, int32_t times) noexcept
{
    if (syncMode != 1 && syncMode != 2) {
        // Dropped so that a later switch to sync does not start with an old carry.
        remainder = 0.0;
        return int32_t(frequency * kIncrementPerHz);
    }
    int64_t ticks = 0;
    if (syncMode == 1)
        ticks = GetPerformanceClockIncrement(channel != nullptr ? channel->GetPerformance() : nullptr);
    else
        ticks = int64_t(std::llround(double(tempo) * kTickIncrementPerBpm));
    const double blockTicks = double(ticks) * kTwoPowMinus32 + remainder;
    const double period = double(times) * double(NoteLengthParameterDescriptor::GetClocks(noteLengthIndex));
    // 1/32 here and 2^31 below make 2^32 / 64, the block's phase spread over 64 samples. With
    // 0.064 ticks and a period of 24 clocks the increment is 178956.
    const float quotient = float(blockTicks / period) * 0.03125f;
    const float scaled = quotient * kTwoPow31;
    int32_t increment = 0;
    // The negated test also catches NaN, which 0 ticks over a period of 0 would give; converting
    // that to an integer is undefined.
    if (!(scaled < kTwoPow31))
        increment = std::numeric_limits<int32_t>::max();
    else if (scaled <= -kTwoPow31)
        increment = std::numeric_limits<int32_t>::min();
    else
        increment = int32_t(scaled);
    // Takes off the ticks that the truncated increment really covers in 64 samples.
    remainder = blockTicks - double(increment) * kTwoPowMinus26 * period;
    return increment;
}

} // namespace Corvane
