/*
 * Turns the arrival times of MIDI clocks into a tick count, a smooth phase and a tempo. QueueEvent
 * fills the queue on the receiving thread; BlockStep empties it on the engine thread, compares the
 * clocks with the phase predicted from ticksPerBlock and passes each clock time to RecordClock.
 * That fits a new tempo and then updates the jitter, which sets the tolerance for judging later
 * clocks. The queue and the atomics are shared between threads; the other state belongs to the
 * engine side.
 */
#include "MidiClockSyncTracker.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "MidiInputDevice.h"
#include "MidiStatus.h"

namespace Corvane {

namespace {
constexpr double kMicrosecondsToSeconds = 1e-6;
constexpr double kHalfMicrosecond = 5e-7;
constexpr double kMinimumJitter = 0.001;       // seconds, for the tolerance
constexpr double kMinimumSpread = 0.0005;      // seconds, for the outlier trim
constexpr double kMaximumJitterSample = 0.008; // seconds
constexpr double kJitterDecay = 0.9991;        // per clock
constexpr double kTempoHysteresis = 0.1;       // BPM
constexpr int32_t kMinimumTempoValues = 4;
constexpr int32_t kHysteresisClocks = 96;
constexpr int32_t kJitterWindow = 24;
constexpr int32_t kJitterRank = 3; // the third largest second difference
// Converts seconds to blocks: one block lasts 1/750 s.
constexpr double kBlocksPerSecond = 750.0;
// Equals kMaxTicksPerBlock, so the output phase advances no faster than at the highest tempo the
// fit allows.
constexpr double kMaxPhaseAdvance = 0.26666666666666666;
// The phase-correction smoother: a double pole at 0.98.
constexpr double kFilterInput = 0.9604;
constexpr double kFilterDirect = 0.9996;
constexpr double kFilterFeedback1 = 1.96;
constexpr double kFilterFeedback2 = 0.9604;

// A time in microseconds, as the unsigned 64-bit number it is stored as; no time lies
// before the counter's start.
int64_t ToMicroseconds(double microseconds)
{
    // Written as a negation so that NaN also ends up as 0.
    if (!(microseconds > 0.0))
        return 0;
    if (microseconds >= double(std::numeric_limits<int64_t>::max()))
        return std::numeric_limits<int64_t>::max();
    return int64_t(uint64_t(microseconds));
}
} // namespace

MidiClockSyncTracker::MidiClockSyncTracker(EngineContext* engineContext) : context(engineContext) {}

bool MidiClockSyncTracker::QueueEvent(int64_t time, uint8_t status)
{
    if (!queueEnabled.load(std::memory_order_acquire))
        return false;
    return queue.Push(Event{time, status});
}

void MidiClockSyncTracker::Reset()
{
    // The first clock raises this to 0 but has no interval; interval i lies between clocks i - 1
    // and i. The tempo estimate is not reset and serves as the starting guess for the next run.
    intervalIndex = -1;
    clockCount.store(0, std::memory_order_relaxed);
    windowStart = 0;
    intervals.fill(0);
    secondDifferences.fill(0.0);
    jitter = kMinimumJitter;
    shortTempos.Clear();
    longTempos.Clear();
    hysteresisDirection = 0;
    hysteresisCount = 0;
    tolerance = 1.0;
}

void MidiClockSyncTracker::BlockStep(MidiClockTickRecord& record)
{
    // Until the first block step nothing empties the queue, so QueueEvent refuses events before
    // this point.
    queueEnabled.store(true, std::memory_order_release);
    const bool pending = !queue.IsEmpty();
    int32_t current = state.load(std::memory_order_relaxed);
    const double t = ticksPerBlock.load(std::memory_order_relaxed);

    // phaseError is the ticks expected from the tempo minus the clocks received. At 0.064 ticks
    // per block a clock is due about every 15.6 blocks.
    if (current != kIdle && !lost)
        phaseError += t;
    if (pending) {
        if (current == kIdle) {
            outputPhase = 0.0;
            phaseError = 0.0;
            lost = false;
            filterReset = true;
            Reset();
        }
        timeoutCountdown = kTimeoutBlocks;
    } else if (current != kIdle) {
        if (timeoutCountdown > 0)
            --timeoutCountdown;
        if (timeoutCountdown == 0) {
            current = kIdle;
            state.store(kIdle, std::memory_order_relaxed);
        }
    }
    // The record stays untouched here. Ticks are added to wholeTicks below, so the caller must
    // pass it in at zero.
    if (current == kIdle && !pending)
        return;

    bool lostNow = false;
    double correction = 0.0;
    Event event;
    while (queue.Pop(event)) {
        if (event.status == MidiStatus::kStart || event.status == MidiStatus::kContinue
            || event.status == MidiStatus::kStop) {
            current = kTransport;
            state.store(current, std::memory_order_relaxed);
            continue;
        }
        if (event.status != MidiStatus::kTimingClock)
            continue;
        const double estimate = ticksPerBlock.load(std::memory_order_relaxed);
        // The first clock after idle or a transport message marks the start of a tick rather than
        // the end of one, so no whole tick is counted unless a full one had already been
        // predicted.
        if (current != kRunning && phaseError < 1.0) {
            lostNow = true;
            phaseError = 0.0;
        } else {
            // Counting a tick takes 1.0 off both phases, which keeps whole ticks plus fraction
            // continuous.
            ++record.wholeTicks;
            phaseError -= 1.0;
            outputPhase -= 1.0;
            if (current != kRunning || lost) {
                lostNow = true;
                // With an estimate of 0.064 and a tolerance of 1, an error from -0.064 to 0.064 is
                // left alone, one down to -0.192 or up to 0.128 is smoothed out through the
                // filter, and anything beyond restarts the phase.
                phaseError = 0.0;
            } else if (phaseError < -3.0 * estimate || phaseError > 2.0 * tolerance * estimate) {
                lostNow = true;
                phaseError = 0.0;
            } else if (phaseError < -estimate || phaseError > tolerance * estimate) {
                correction -= phaseError;
                phaseError = 0.0;
            }
        }
        // A clock after a transport message is measured from where it was expected.
        RecordClock(event.time, current == kTransport ? predictedNextClockTime : event.time);
        current = kRunning;
        state.store(current, std::memory_order_relaxed);
        lost = false;
    }

    const double estimate = ticksPerBlock.load(std::memory_order_relaxed);
    // The next clock is overdue. With an estimate of 0.064 and a tolerance of 1 this happens above
    // 1.128 ticks; the phase then holds at 1.0, a full tick, until a clock arrives to complete it.
    if (current != kIdle && record.wholeTicks == 0 && !lost && phaseError > 2.0 * tolerance * estimate + 1.0) {
        // The clock stalled.
        lost = true;
        phaseError = 1.0;
        filterReset = true;
        outputPhase = 1.0;
    } else if (lostNow) {
        filterReset = true;
        outputPhase = phaseError;
    } else {
        // Taking an error of 0.3 out of phaseError makes the correction -0.3 and y about 0.29988,
        // so the target hardly moves in this block and the filter lets the difference fade over
        // later ones. The clamp at 0 keeps the output from running backwards.
        const double y = FilterStep(correction);
        outputPhase += std::min(std::max(phaseError - outputPhase + y, 0.0), kMaxPhaseAdvance);
    }
    record.fraction = outputPhase;
}

double MidiClockSyncTracker::FilterStep(double input)
{
    // A restarted phase must not inherit the tail of an earlier correction.
    if (filterReset) {
        filterX1 = filterY1 = filterY2 = 0.0;
        filterReset = false;
    }
    const double y =
        kFilterInput * filterX1 - kFilterDirect * input + kFilterFeedback1 * filterY1 - kFilterFeedback2 * filterY2;
    filterX1 = input;
    filterY2 = filterY1;
    filterY1 = y;
    return y;
}

void MidiClockSyncTracker::AddClockTime(int64_t time)
{
    RecordClock(time, time);
}

void MidiClockSyncTracker::RecordClock(int64_t time, int64_t measuredFrom)
{
    const int32_t count = clockCount.load(std::memory_order_relaxed);
    // Stops at the largest value instead of overflowing; the count is only compared with small
    // minimums.
    clockCount.store(count == std::numeric_limits<int32_t>::max() ? count : count + 1, std::memory_order_relaxed);
    ++intervalIndex;
    if (clockCount.load(std::memory_order_relaxed) >= 2)
        intervals[size_t(intervalIndex & (kHistorySize - 1))] = measuredFrom - lastClockTime;
    lastClockTime = time;
    // The fit uses the jitter known before this clock; its own interval affects the limit only
    // from the next clock on.
    FitLine();
    UpdateJitter();
}

// Fits a least-squares line through the latest clock times; its slope is the seconds per clock.
// Two intervals of 20833 microseconds give a slope of 0.020833, hence 0.064 ticks per block and
// 120 BPM.
void MidiClockSyncTracker::FitLine()
{
    const double estimate = ticksPerBlock.load(std::memory_order_relaxed);
    if (clockCount.load(std::memory_order_relaxed) < 2) {
        // One clock gives no interval, so the next is expected from the old estimate: 1333.33 /
        // 0.064, about 20833 microseconds later.
        predictedNextClockTime = ToMicroseconds(double(lastClockTime) + kBlockMicroseconds / estimate);
        return;
    }
    const int32_t k = intervalIndex;
    int32_t n = std::min(k - windowStart, kMaxFitIntervals);
    // y[i] is the point j = -i: the time of the clock i clocks before the latest one,
    // relative to it, in seconds.
    std::array<double, kMaxFitIntervals + 1> y{};
    double sumY = 0.0;
    double sumJY = 0.0;
    for (int32_t i = 1; i <= n; ++i) {
        y[size_t(i)] = y[size_t(i - 1)] - double(IntervalAt(k - (i - 1))) * kMicrosecondsToSeconds;
        sumY += y[size_t(i)];
        sumJY += -double(i) * y[size_t(i)];
    }
    const double limit = std::max(jitter, kMinimumSpread);
    double slope = 0.0;
    double floor = 0.0;
    for (;;) {
        const double d = double(n + 1);
        slope = (2.0 * sumJY + double(n) * sumY) * 6.0 / (d * (d * d - 1.0));
        // Lowers the line until no point lies below it, so that the spread measures how late the
        // latest-arriving clock came.
        floor = std::numeric_limits<double>::infinity();
        for (int32_t i = 0; i <= n; ++i)
            floor = std::min(floor, y[size_t(i)] + double(i) * slope);
        double spread = 0.0;
        for (int32_t i = 0; i <= n; ++i)
            spread = std::max(spread, y[size_t(i)] - (-double(i) * slope + floor));
        if (n < 2 || spread <= limit)
            break;
        // Points are numbered back from the latest clock, so dropping the oldest only means taking
        // its share out of both sums.
        sumJY -= -double(n) * y[size_t(n)];
        sumY -= y[size_t(n)];
        --n;
    }
    // Dropped points stay out: the window regrows by at most one interval per clock after a tempo
    // change.
    windowStart = k - n;
    // Compares by multiplication, so a zero or negative slope gives the 500 BPM limit instead of a
    // division by zero.
    const double fitted = slope * kMaxTicksPerBlock > kBlockSeconds ? kBlockSeconds / slope : kMaxTicksPerBlock;
    ticksPerBlock.store(fitted, std::memory_order_relaxed);
    PushTempo(fitted * kBpmPerTickPerBlock);
    // The lowered line read one clock ahead, which is the early edge of where the next clock
    // should fall.
    predictedNextClockTime = ToMicroseconds(double(lastClockTime) + (floor + slope) * 1e6);
}

void MidiClockSyncTracker::PushTempo(double bpm)
{
    shortTempos.Push(bpm);
    longTempos.Push(bpm);
    if (shortTempos.GetCount() < kMinimumTempoValues || longTempos.GetCount() < kMinimumTempoValues) {
        hysteresisDirection = 0;
        hysteresisCount = 0;
        return;
    }
    // The display changes after 96 clocks in a row with the short mean at least 0.1 BPM off on the
    // same side. If the values jump from 120 to 125, the long ring holds only 125s by then, so the
    // display goes straight to 125.
    const double deviation = shortTempos.GetMean() - displayedTempo.load(std::memory_order_relaxed);
    if (hysteresisDirection >= 0 && deviation >= kTempoHysteresis) {
        ++hysteresisCount;
        hysteresisDirection = 1;
    } else if (hysteresisDirection > 0 || deviation > -kTempoHysteresis) {
        hysteresisDirection = 0;
        hysteresisCount = 0;
    } else {
        ++hysteresisCount;
        hysteresisDirection = -1;
    }
    if (hysteresisCount >= kHysteresisClocks) {
        displayedTempo.store(longTempos.GetMean(), std::memory_order_relaxed);
        hysteresisDirection = 0;
        hysteresisCount = 0;
    }
}

void MidiClockSyncTracker::UpdateJitter()
{
    if (clockCount.load(std::memory_order_relaxed) < 4)
        return;
    const int32_t k = intervalIndex;
    const double a = double(IntervalAt(k));
    const double b = double(IntervalAt(k - 1));
    const double c = double(IntervalAt(k - 2));
    // Half the second difference of the clock intervals: 20833, 21833, 20833 gives 0.001 s, while
    // a steadily changing interval gives 0.
    secondDifferences[size_t(k & (kHistorySize - 1))] =
        std::fabs((a * 0.5 - b) * kMicrosecondsToSeconds + c * kHalfMicrosecond);
    std::array<double, kJitterWindow> window{};
    // Masking with kHistorySize - 1 wraps because the size is a power of two; early on, negative
    // indices land on slots that Reset zeroed.
    for (int32_t i = 0; i < kJitterWindow; ++i)
        window[size_t(i)] = secondDifferences[size_t((k - i) & (kHistorySize - 1))];
    // Taking the third largest value ignores the two worst outliers in the window.
    std::nth_element(window.begin(), window.begin() + (kJitterRank - 1), window.end(), std::greater<double>());
    const double sample = std::min(window[size_t(kJitterRank - 1)], kMaximumJitterSample);
    // Jitter rises at once but decays slowly, taking about 770 clocks to halve.
    jitter = std::max(sample, jitter * kJitterDecay);
    RecomputeTolerance();
}

void MidiClockSyncTracker::RecomputeTolerance()
{
    // Tolerance in whole blocks, at least 1: a jitter of 1 ms gives 0.75, rounded up to 1, and 3
    // ms gives 2.25, rounded up to 3.
    tolerance = std::ceil(std::max(jitter, kMinimumJitter) * kBlocksPerSecond);
}

} // namespace Corvane
