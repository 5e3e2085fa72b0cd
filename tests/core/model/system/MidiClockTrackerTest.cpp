// The external MIDI clock tracker: a reference of its rules written out here step by step
// runs beside it over clock streams of many kinds, block by block, and the figures the
// rules give for steady clocks, a tempo change, a late clock, a stop and a restart are
// checked as numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "MidiClockSyncTracker.h"
#include "MidiInputDevice.h"
#include "MidiStatus.h"

namespace Corvane {
namespace {

constexpr double kBlockMicroseconds = 4000.0 / 3.0; // 64 samples at 48 kHz
constexpr double kBlockSeconds = 64.0 / 48000.0;
// With 750 blocks a second and 24 clocks to a quarter note, one tick per block is 750 × 60 / 24 =
// 1875 BPM. The cap of about 0.2667 ticks per block therefore stands for 500 BPM.
constexpr double kMaxTicksPerBlock = 500.0 / 1875.0;

// The tracker's rules, one statement per rule, with plain containers.
class ReferenceTracker
{
public:
    struct Event
    {
        int64_t time;
        uint8_t status;
    };

    // 0 is idle, 1 is running on clocks, and 2 means a start, continue or stop has come and the
    // next clock must anchor the phase again.
    int32_t state = 0;
    double t = 0.064;
    bool lost = false;
    // Phase error in ticks. It grows by t each block and loses 1 per counted clock, so with steady
    // clocks it is near 0 just after a clock and near 1 just before the next.
    double p = 0.0;
    // Smoothed follower of p that goes out as the record's fraction. It loses 1 with each counted
    // clock, so whole ticks plus fraction stay continuous across that clock.
    double q = 0.0;
    double x1 = 0.0, y1 = 0.0, y2 = 0.0;
    bool filterReset = true;
    bool queueEnabled = false;
    std::deque<Event> queue;
    int32_t countdown = 0;
    int64_t lastClock = 0;
    int32_t count = 0;
    int32_t k = -1;
    int64_t intervals[32] = {};
    double differences[32] = {};
    double jitter = 0.0;
    int32_t windowStart = 0;
    std::deque<double> shortRing;
    std::deque<double> longRing;
    int32_t direction = 0;
    int32_t hysteresis = 0;
    double shown = 120.0;
    int64_t predicted = 0;
    double tolerance = 1.0;

    bool Queue(int64_t time, uint8_t status)
    {
        if (!queueEnabled || queue.size() == 8)
            return false;
        queue.push_back({time, status});
        return true;
    }

    // Forgets the clock history but keeps t, shown and predicted, so the tempo survives an idle
    // spell. The zeroed differences matter: Jitter reads 24 slots even when fewer clocks have
    // come, and the unfilled ones have to count as no jitter.
    void Reset()
    {
        k = -1;
        count = 0;
        windowStart = 0;
        std::fill(std::begin(intervals), std::end(intervals), 0);
        std::fill(std::begin(differences), std::end(differences), 0.0);
        jitter = 0.001;
        shortRing.clear();
        longRing.clear();
        direction = 0;
        hysteresis = 0;
        tolerance = 1.0;
    }

    // Advances the phase, settles the timeout, drains the queue and then moves the output phase.
    // The record must come in with wholeTicks at 0, since ticks are added to it and the stall
    // check reads it as this block's count.
    void Block(MidiClockTickRecord& record)
    {
        queueEnabled = true;
        const bool pending = !queue.empty();
        if (state != 0 && !lost)
            p += t;
        if (pending) {
            if (state == 0) {
                q = 0.0;
                p = 0.0;
                lost = false;
                filterReset = true;
                Reset();
            }
            // Any block with events rearms the timeout. The 105th quiet block in a row brings it
            // to zero, after 105 × 1.333 = 140 ms.
            countdown = 105;
        } else if (state != 0) {
            if (countdown > 0)
                --countdown;
            if (countdown == 0)
                state = 0;
        }
        // An idle block leaves the record as it was. With events waiting it goes on even from
        // state 0, because the loop below is what takes the tracker out of idle.
        if (state == 0 && !pending)
            return;
        bool lostNow = false;
        double s = 0.0;
        while (!queue.empty()) {
            const Event event = queue.front();
            queue.pop_front();
            if (event.status == MidiStatus::kStart || event.status == MidiStatus::kContinue
                || event.status == MidiStatus::kStop) {
                state = 2;
                continue;
            }
            if (event.status != MidiStatus::kTimingClock)
                continue;
            // Outside the running state, a clock that comes before a full tick has passed only
            // sets the phase to 0. The first clock after idle always lands here, as p was just
            // cleared.
            if (state != 1 && p < 1.0) {
                lostNow = true;
                p = 0.0;
            } else {
                record.wholeTicks += 1;
                p -= 1.0;
                q -= 1.0;
                if (state != 1 || lost) {
                    lostNow = true;
                    p = 0.0;
                } else if (p < -3.0 * t || p > 2.0 * tolerance * t) {
                    // After the tick, p tells how far the clock missed its place: positive is
                    // late, negative is early. With t = 0.064 and a tolerance of 1, a miss below
                    // −0.192 or above 0.128 makes the phase jump with no smoothing.
                    lostNow = true;
                    p = 0.0;
                } else if (p < -t || p > tolerance * t) {
                    // A medium miss, say p = 0.1, corrects the phase at once and hands −0.1 to the
                    // filter, which spreads the step over later blocks. Smaller misses reach no
                    // branch and leave p as it is.
                    s -= p;
                    p = 0.0;
                }
            }
            // The state has to be read before it becomes 1. A clock after a transport event is
            // measured as if it had come at the predicted time, which keeps the gap around that
            // event out of the tempo.
            Clock(event.time, state == 2 ? predicted : event.time);
            state = 1;
            lost = false;
        }
        // No tick came and the phase ran past 1 plus twice the tolerance, 1.128 at 120 BPM with a
        // tolerance of 1. Holding p and q at exactly 1 lets the next clock count as one tick and
        // bring both to 0.
        if (state != 0 && record.wholeTicks == 0 && !lost && p > 2.0 * tolerance * t + 1.0) {
            lost = true;
            p = 1.0;
            filterReset = true;
            q = 1.0;
        } else if (lostNow) {
            filterReset = true;
            q = p;
        } else {
            if (filterReset) {
                x1 = y1 = y2 = 0.0;
                filterReset = false;
            }
            // Both poles lie at 0.98, as 1.96 = 2 × 0.98 and 0.9604 = 0.98². For s = −0.1 the
            // first output is 0.09996, nearly the 0.1 just taken from p, so the output does not
            // jump. The next is −0.09604 + 1.96 × 0.09996 = 0.09988, and it fades from there.
            const double y = 0.9604 * x1 - 0.9996 * s + 1.96 * y1 - 0.9604 * y2;
            x1 = s;
            y2 = y1;
            y1 = y;
            // In this branch the output never steps backwards, and it moves by at most 4/15 of a
            // tick, the 500 BPM cap.
            q += std::min(std::max(p - q + y, 0.0), 0.26666666666666666);
        }
        record.fraction = q;
    }

    // The interval must be stored before lastClock moves on. Fit runs before Jitter, so a late
    // clock is fitted with the spread that the earlier clocks allowed.
    void Clock(int64_t time, int64_t measuredFrom)
    {
        count = count == INT32_MAX ? count : count + 1;
        ++k;
        if (count >= 2)
            intervals[k & 31] = measuredFrom - lastClock;
        lastClock = time;
        Fit();
        Jitter();
    }

    // Fits a least-squares line through the latest clock times, lowers it until no point lies
    // beneath it, and drops the oldest points until the rest stay close above it. The slope gives
    // the tempo, and the line one step further gives the predicted time.
    void Fit()
    {
        if (count < 2) {
            predicted = int64_t(uint64_t(double(lastClock) + kBlockMicroseconds / t));
            return;
        }
        int32_t n = std::min(k - windowStart, 24);
        // y[j + n] holds point j, j = -n .. 0.
        std::vector<double> y(size_t(n) + 1, 0.0);
        for (int32_t j = 0; j > -n; --j)
            y[size_t(j - 1 + n)] = y[size_t(j + n)] - double(intervals[(k + j) & 31]) * 1e-6;
        double sy = 0.0, sjy = 0.0;
        for (int32_t j = -n; j <= 0; ++j) {
            sy += y[size_t(j + n)];
            sjy += double(j) * y[size_t(j + n)];
        }
        const int32_t full = n;
        double h = 0.0, m = 0.0;
        for (;;) {
            const double d = n + 1;
            // Closed form of the slope for evenly spaced j from −n to 0. For one interval of
            // 0.020833 s, sjy is 0.020833 and sy is −0.020833, so h = (0.041666 − 0.020833) × 6 /
            // 6 = 0.020833.
            h = (2.0 * sjy + n * sy) * 6.0 / (d * (d * d - 1.0));
            m = INFINITY;
            for (int32_t j = -n; j <= 0; ++j)
                m = std::min(m, y[size_t(j + full)] - j * h);
            double v = 0.0;
            for (int32_t j = -n; j <= 0; ++j)
                v = std::max(v, y[size_t(j + full)] - (j * h + m));
            if (n < 2 || v <= std::max(jitter, 0.0005))
                break;
            sjy -= double(-n) * y[size_t(-n + full)];
            sy -= y[size_t(-n + full)];
            --n;
        }
        // Dropped points stay dropped: the next fit starts from here and gains only the new clock.
        windowStart = k - n;
        // Comparing before dividing covers a slope of 0, as clocks with equal times give. Slopes
        // of 5 ms or less take the cap.
        t = h * kMaxTicksPerBlock > kBlockSeconds ? kBlockSeconds / h : kMaxTicksPerBlock;
        Display(t * 1875.0);
        predicted = int64_t(uint64_t(double(lastClock) + (m + h) * 1e6));
    }

    static double Mean(const std::deque<double>& ring)
    {
        double sum = 0.0;
        for (double value : ring)
            sum += value;
        return sum / double(ring.size());
    }

    void Display(double bpm)
    {
        shortRing.push_back(bpm);
        if (shortRing.size() > 24)
            shortRing.pop_front();
        longRing.push_back(bpm);
        if (longRing.size() > 96)
            longRing.pop_front();
        if (shortRing.size() < 4 || longRing.size() < 4) {
            direction = 0;
            hysteresis = 0;
            return;
        }
        // The short mean decides whether the display is off, and the long mean supplies the new
        // figure. That takes 96 clocks in a row at least 0.1 BPM off on the same side; a swing to
        // the other side first costs a clock that sets the run back to 0.
        const double deviation = Mean(shortRing) - shown;
        if (direction >= 0 && deviation >= 0.1) {
            ++hysteresis;
            direction = 1;
        } else if (direction > 0 || deviation > -0.1) {
            direction = 0;
            hysteresis = 0;
        } else {
            ++hysteresis;
            direction = -1;
        }
        if (hysteresis == 96) {
            shown = Mean(longRing);
            direction = 0;
            hysteresis = 0;
        }
    }

    void Jitter()
    {
        if (count < 4)
            return;
        const double a = double(intervals[k & 31]);
        const double b = double(intervals[(k - 1) & 31]);
        const double c = double(intervals[(k - 2) & 31]);
        // Half the second difference of three intervals, which is 0 for an even tempo. A single
        // clock 3 ms late leaves 1.5, 4.5, 4.5 and 1.5 ms over four clocks.
        differences[k & 31] = std::fabs((a * 0.5 - b) * 1e-6 + c * 5e-7);
        std::vector<double> window;
        for (int32_t i = k - 23; i <= k; ++i)
            window.push_back(differences[i & 31]);
        std::sort(window.begin(), window.end(), std::greater<double>());
        // The two largest values are passed over, so one or two odd differences raise nothing. The
        // estimate can rise at once but falls only by its decay.
        const double f = std::min(window[2], 0.008);
        jitter = std::max(f, jitter * 0.9991);
        // The jitter in blocks, rounded up: 1.5 ms × 750 = 1.125 gives 2. The 1 ms floor keeps the
        // result at 1 or more.
        tolerance = std::ceil(std::max(jitter, 0.001) * 750.0);
    }
};

struct TimedEvent
{
    int64_t time;
    uint8_t status;
};

// Clocks at the given intervals from a start time.
std::vector<TimedEvent> Clocks(int64_t start, const std::vector<int64_t>& intervals)
{
    std::vector<TimedEvent> events{{start, MidiStatus::kTimingClock}};
    for (int64_t interval : intervals)
        events.push_back({events.back().time + interval, MidiStatus::kTimingClock});
    return events;
}

std::vector<int64_t> Repeat(int64_t interval, int count)
{
    return std::vector<int64_t>(size_t(count), interval);
}

std::vector<int64_t> Join(std::vector<int64_t> a, const std::vector<int64_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One input stream with the conditions it must reach. The test compares the three flags both ways,
// so a stream that unexpectedly stalls, drops or goes idle fails too.
struct StreamCase
{
    const char* name;
    std::function<std::vector<TimedEvent>()> events;
    int extraBlocks; // after the last event
    // What the stream makes happen, so that each case is known to reach its rules.
    bool stalls;   // the phase error passes its limit between clocks of the stream
    bool drops;    // more than eight events wait at once
    bool goesIdle; // a running tracker times out
};

void PrintTo(const StreamCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<StreamCase> StreamCases()
{
    return {
        {"steady 120 BPM", [] { return Clocks(5000, Repeat(20833, 300)); }, 200, false, false, true},
        {"steady 130 BPM", [] { return Clocks(700, Repeat(19231, 160)); }, 10, false, false, false},
        {"one late clock",
         [] {
             std::vector<int64_t> intervals = Repeat(20833, 120);
             // Taking the 3 ms back in the next interval moves one clock only; those after it keep
             // their places.
             intervals[40] += 3000;
             intervals[41] -= 3000;
             return Clocks(1000, intervals);
         },
         10, false, false, false},
        {"jittered",
         [] {
             uint32_t seed = 12345;
             std::vector<int64_t> intervals;
             for (int i = 0; i < 400; ++i) {
                 // The top ten bits give 0 to 1023, so each interval is off by −512 to 511
                 // microseconds. The fixed seed makes every run produce the same stream.
                 seed = seed * 1664525u + 1013904223u;
                 intervals.push_back(20833 + int64_t(seed >> 22) - 512);
             }
             return Clocks(300, intervals);
         },
         10, false, false, false},
        {"a ramp from 120 to 180 BPM",
         [] {
             std::vector<int64_t> intervals;
             for (int i = 0; i < 300; ++i)
                 intervals.push_back(int64_t(2500000.0 / (120.0 + 60.0 * i / 300.0) + 0.5));
             return Clocks(0, intervals);
         },
         10, false, false, false},
        {"a stall shorter than the timeout",
         [] { return Clocks(2000, Join(Join(Repeat(20833, 60), {106000}), Repeat(20833, 60))); }, 10, true, false,
         false},
        {"a stop longer than the timeout",
         [] { return Clocks(2000, Join(Join(Repeat(20833, 60), {300000}), Repeat(20833, 60))); }, 10, true, false,
         true},
        {"a start and a continue in the stream",
         [] {
             std::vector<TimedEvent> events = Clocks(1000, Repeat(20833, 50));
             // Built before the start event is appended, because its first time counts from the
             // last clock. The 30 ms gap is long enough for the phase to pass its stall limit.
             std::vector<TimedEvent> more = Clocks(events.back().time + 30000, Repeat(20833, 40));
             events.push_back({events.back().time + 10000, MidiStatus::kStart});
             events.insert(events.end(), more.begin(), more.end());
             const int64_t last = events.back().time;
             events.push_back({last + 3000, MidiStatus::kContinue});
             events.push_back({last + 8000, MidiStatus::kTimingClock}); // early: no tick
             for (int i = 1; i <= 30; ++i)
                 events.push_back({last + 8000 + 20833 * i, MidiStatus::kTimingClock});
             events.push_back({events.back().time + 5000, MidiStatus::kStop});
             return events;
         },
         200, true, false, true},
        {"a burst of twelve in one block",
         [] {
             std::vector<TimedEvent> events = Clocks(1000, Repeat(20833, 30));
             const int64_t at = events.back().time + 20833;
             // Twelve clocks span 550 microseconds and fall between two block starts, so eight
             // wait and four are refused.
             for (int i = 0; i < 12; ++i)
                 events.push_back({at + i * 50, MidiStatus::kTimingClock});
             std::vector<TimedEvent> more = Clocks(at + 20833, Repeat(20833, 30));
             events.insert(events.end(), more.begin(), more.end());
             return events;
         },
         // The burst's zero intervals cap the estimate at 500 BPM, so the phase outruns
         // the next clock.
         10, true, true, false},
        // The zero interval caps the estimate at 500 BPM until the next clocks.
        {"two clocks at once", [] { return Clocks(1000, Join(Repeat(20833, 10), Join({0}, Repeat(20833, 10)))); }, 10,
         true, false, false},
    };
}

class TrackerAgainstItsRules : public ::testing::TestWithParam<StreamCase>
{
};

TEST_P(TrackerAgainstItsRules, EveryBlockGivesWhatTheRulesGive)
{
    const std::vector<TimedEvent> events = GetParam().events();
    MidiClockSyncTracker tracker(nullptr);
    ReferenceTracker reference;
    const int64_t lastTime = events.back().time;
    // Events are handed over before the first block that starts after them. The 2 covers block 0
    // and that block: for a last time of 2000, 2000 / 1333.3 gives 1, and block 2 starts at
    // 2666.7.
    const int blocks = int(double(lastTime) / kBlockMicroseconds) + 2 + GetParam().extraBlocks;
    size_t next = 0;
    bool stalled = false, dropped = false, wentIdle = false, ran = false;
    for (int b = 0; b < blocks; ++b) {
        SCOPED_TRACE(testing::Message() << "block " << b);
        // What arrived before the block starts.
        const double blockStart = b * kBlockMicroseconds;
        for (; next < events.size() && double(events[next].time) < blockStart; ++next) {
            const bool queued = tracker.QueueEvent(events[next].time, events[next].status);
            ASSERT_EQ(queued, reference.Queue(events[next].time, events[next].status));
            dropped = dropped || (!queued && b > 0);
        }
        MidiClockTickRecord record;
        record.fraction = -7.0; // untouched while idle
        MidiClockTickRecord expected = record;
        tracker.BlockStep(record);
        reference.Block(expected);
        ASSERT_EQ(record.wholeTicks, expected.wholeTicks);
        // The smoother's feedback carries the last bits of its sums along.
        ASSERT_NEAR(record.fraction, expected.fraction, 1e-9);
        ASSERT_EQ(tracker.GetState(), reference.state);
        ASSERT_EQ(tracker.IsLost(), reference.lost);
        ASSERT_NEAR(tracker.GetPhaseError(), reference.p, 1e-9);
        ASSERT_NEAR(tracker.GetOutputPhase(), reference.q, 1e-9);
        ASSERT_EQ(tracker.GetClockCount(), reference.count);
        ASSERT_EQ(tracker.GetIntervalIndex(), reference.k);
        ASSERT_EQ(tracker.GetWindowStart(), reference.windowStart);
        ASSERT_NEAR(tracker.GetTicksPerBlock(), reference.t, 1e-12);
        ASSERT_NEAR(tracker.GetJitter(), reference.jitter, 1e-15);
        ASSERT_EQ(tracker.GetTolerance(), reference.tolerance);
        ASSERT_NEAR(tracker.GetDisplayedTempo(), reference.shown, 1e-9);
        ASSERT_NEAR(double(tracker.GetPredictedNextClockTime()), double(reference.predicted), 1.0);
        ASSERT_EQ(tracker.GetTimeoutCountdown(), reference.countdown);
        // Counted only while events remain, since each stream would stall some time after its last
        // clock.
        stalled = stalled || (tracker.IsLost() && next < events.size());
        // The tracker begins idle, so idleness counts only once it has run. That is why ran is
        // updated after this line.
        wentIdle = wentIdle || (ran && tracker.GetState() == MidiClockSyncTracker::kIdle);
        ran = ran || tracker.GetState() == MidiClockSyncTracker::kRunning;
    }
    EXPECT_EQ(next, events.size());
    EXPECT_EQ(stalled, GetParam().stalls);
    EXPECT_EQ(dropped, GetParam().drops);
    EXPECT_EQ(wentIdle, GetParam().goesIdle);
}

INSTANTIATE_TEST_SUITE_P(Streams, TrackerAgainstItsRules, ::testing::ValuesIn(StreamCases()),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                             std::string name;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "steady 120 BPM" becomes steady120BPM.
                             for (const char* c = info.param.name; *c != 0; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

// ---- The figures of the rules

TEST(MidiClockTracker, ClocksExactly20833MicrosecondsApartShow120)
{
    MidiClockSyncTracker tracker(nullptr);
    tracker.Reset();
    for (int i = 0; i < 400; ++i) {
        tracker.AddClockTime(int64_t(i) * 20833);
        if (i >= 1) {
            ASSERT_NEAR(tracker.GetTicksPerBlock(), kBlockSeconds / 0.020833, 1e-12) << "clock " << i;
        }
        ASSERT_EQ(tracker.GetDisplayedTempo(), 120.0);
    }
    EXPECT_NEAR(tracker.GetTicksPerBlock(), 0.0640010, 5e-7);
    EXPECT_NEAR(tracker.GetTicksPerBlock() * 1875.0, 120.002, 5e-4);
    EXPECT_EQ(tracker.GetWindowStart(), 399 - 24) << "a steady clock fits over the full 24 intervals";
    EXPECT_EQ(tracker.GetTolerance(), 1.0);
    EXPECT_NEAR(double(tracker.GetPredictedNextClockTime()), 400.0 * 20833.0, 1.0);
}

TEST(MidiClockTracker, A130BpmClockChangesTheDisplayAtItsHundredthClock)
{
    MidiClockSyncTracker tracker(nullptr);
    tracker.Reset();
    const double expected = kBlockSeconds / 0.019231 * 1875.0;
    // The first fit comes with clock 2 and the fourth with clock 5, which is the first one
    // compared with the display. Ninety-six comparisons from there end at clock 100.
    for (int clock = 1; clock <= 200; ++clock) {
        tracker.AddClockTime(int64_t(clock - 1) * 19231);
        if (clock < 100)
            ASSERT_EQ(tracker.GetDisplayedTempo(), 120.0) << "clock " << clock;
        else
            ASSERT_NEAR(tracker.GetDisplayedTempo(), expected, 1e-9) << "clock " << clock;
    }
    EXPECT_NEAR(expected, 130.0, 0.01);
}

TEST(MidiClockTracker, ATempoWithinATenthOfTheDisplayNeverChangesIt)
{
    MidiClockSyncTracker tracker(nullptr);
    tracker.Reset();
    // 120.09 BPM: a clock every 2500000 / 120.09 microseconds, to the microsecond.
    for (int i = 0; i < 1000; ++i)
        tracker.AddClockTime(int64_t(std::llround(i * 2500000.0 / 120.09)));
    EXPECT_EQ(tracker.GetDisplayedTempo(), 120.0);
}

TEST(MidiClockTracker, ALateClockTrimsTheFitToPointsWithinTheSpread)
{
    MidiClockSyncTracker tracker(nullptr);
    tracker.Reset();
    int64_t time = 0;
    for (int i = 0; i < 40; ++i, time += 20833)
        tracker.AddClockTime(time);
    ASSERT_EQ(tracker.GetWindowStart(), 39 - 24);
    // 3 ms late: the latest point lies 3 ms above the line, so every fit that keeps an older
    // point spreads by more than 0.5 ms; the fit keeps the latest two points.
    const int64_t late = time + 3000;
    tracker.AddClockTime(late);
    // The fit is left with one interval, 20833 + 3000 = 23833 microseconds. After the next clock
    // it is again one interval, 17833.
    EXPECT_EQ(tracker.GetWindowStart(), 40 - 1);
    EXPECT_NEAR(tracker.GetTicksPerBlock(), kBlockSeconds / 0.023833, 1e-12);
    // The next clock on time: the late point now lies in the middle of any window.
    tracker.AddClockTime(time + 20833);
    EXPECT_EQ(tracker.GetWindowStart(), 41 - 1);
    EXPECT_NEAR(tracker.GetTicksPerBlock(), kBlockSeconds / 0.017833, 1e-12);
    // Its second differences raise the jitter to 1.5 ms two clocks on, and the tolerance
    // to 2 blocks.
    tracker.AddClockTime(time + 2 * 20833);
    // The half second differences so far are 1.5, 4.5 and 4.5 ms, and the third largest is the one
    // that counts.
    EXPECT_NEAR(tracker.GetJitter(), 0.0015, 1e-12);
    EXPECT_EQ(tracker.GetTolerance(), 2.0);
}

// Once the late clock's second differences have left the window of 24, nothing raises the
// estimate again: it falls by 0.09 percent a clock, and the tolerance follows it down.
TEST(MidiClockTracker, AJitterPeakDecaysByAFractionOfAPercentPerClock)
{
    MidiClockSyncTracker tracker(nullptr);
    tracker.Reset();
    int64_t time = 0;
    for (int i = 0; i < 40; ++i, time += 20833)
        tracker.AddClockTime(time);
    tracker.AddClockTime(time + 3000); // 3 ms late, then on time again
    // The late clock has index 40 and these bring the index to 66. The window then reaches back to
    // 43 and holds one of the four raised differences, too few to be the third largest.
    for (int i = 0; i < 26; ++i) {
        time += 20833;
        tracker.AddClockTime(time);
    }
    const double peak = tracker.GetJitter();
    EXPECT_GT(peak, 0.001);
    double expected = peak;
    for (int n = 1; n <= 800; ++n) {
        time += 20833;
        tracker.AddClockTime(time);
        expected *= 0.9991;
        ASSERT_NEAR(tracker.GetJitter(), expected, 1e-15) << "clock " << n;
        ASSERT_EQ(tracker.GetTolerance(), std::ceil(std::max(expected, 0.001) * 750.0)) << "clock " << n;
    }
    EXPECT_NEAR(tracker.GetJitter(), peak * std::pow(0.9991, 800), 1e-15);
}

TEST(MidiClockTracker, ItGoesIdle105BlocksAfterTheLastEvent)
{
    MidiClockSyncTracker tracker(nullptr);
    MidiClockTickRecord record;
    tracker.BlockStep(record); // enables the queue
    ASSERT_TRUE(tracker.QueueEvent(1000, MidiStatus::kTimingClock));
    tracker.BlockStep(record);
    ASSERT_EQ(tracker.GetState(), MidiClockSyncTracker::kRunning);
    for (int b = 1; b <= 105; ++b) {
        MidiClockTickRecord quiet;
        tracker.BlockStep(quiet);
        ASSERT_EQ(tracker.GetState(), b < 105 ? MidiClockSyncTracker::kRunning : MidiClockSyncTracker::kIdle)
            << "block " << b;
    }
    MidiClockTickRecord untouched;
    untouched.fraction = 0.5;
    tracker.BlockStep(untouched);
    EXPECT_EQ(untouched.fraction, 0.5);
    EXPECT_EQ(untouched.wholeTicks, 0);
}

TEST(MidiClockTracker, AClockAfterAStartReanchorsAndIsMeasuredFromThePrediction)
{
    MidiClockSyncTracker tracker(nullptr);
    MidiClockTickRecord record;
    tracker.BlockStep(record);
    int64_t time = 0;
    int b = 1;
    // Runs each block that starts no later than the given time, so an event queued next is read by
    // the following block.
    auto runUntil = [&](int64_t until) {
        for (; b * kBlockMicroseconds <= double(until); ++b) {
            MidiClockTickRecord step;
            tracker.BlockStep(step);
        }
    };
    for (int i = 0; i < 30; ++i, time += 20833) {
        runUntil(time);
        ASSERT_TRUE(tracker.QueueEvent(time, MidiStatus::kTimingClock));
    }
    runUntil(time);
    EXPECT_NEAR(double(tracker.GetPredictedNextClockTime()), double(time), 1.0) << "the line one clock on";
    ASSERT_TRUE(tracker.QueueEvent(time - 5000, MidiStatus::kStart));
    MidiClockTickRecord step;
    tracker.BlockStep(step);
    ++b;
    EXPECT_EQ(tracker.GetState(), MidiClockSyncTracker::kTransport);
    // A clock 40 ms after the last one: the phase error ran past its stall limit meanwhile.
    const int64_t clockTime = time + 19167;
    runUntil(clockTime);
    EXPECT_TRUE(tracker.IsLost());
    // It counts as a tick when the phase error has reached 1 by the block's check.
    const double atCheck = tracker.GetPhaseError() + (tracker.IsLost() ? 0.0 : tracker.GetTicksPerBlock());
    ASSERT_TRUE(tracker.QueueEvent(clockTime, MidiStatus::kTimingClock));
    MidiClockTickRecord anchored;
    tracker.BlockStep(anchored);
    EXPECT_EQ(anchored.wholeTicks, atCheck >= 1.0 ? 1 : 0);
    EXPECT_EQ(tracker.GetPhaseError(), 0.0);
    EXPECT_EQ(tracker.GetOutputPhase(), 0.0);
    EXPECT_EQ(anchored.fraction, 0.0);
    EXPECT_EQ(tracker.GetState(), MidiClockSyncTracker::kRunning);
    // The interval came from the prediction, which lay on the line (to the microsecond it
    // is kept in): the fit stays steady although the clock came 19 ms after it.
    EXPECT_NEAR(tracker.GetTicksPerBlock(), kBlockSeconds / 0.020833,
                kBlockSeconds / 0.020833 - kBlockSeconds / 0.020834);
}

} // namespace
} // namespace Corvane
