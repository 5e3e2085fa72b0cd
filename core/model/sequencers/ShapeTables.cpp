#include "ShapeTables.h"

#include <algorithm>
#include <cmath>

namespace Corvane {

namespace {
constexpr float kTop = 0.998609f;

using Curve = float (*)(float x);

// One cycle over x in [0, 1): the curve families of the drawn rows.
float ExpDown(float x)
{
    return std::exp(-5.0f * x) - 0.0067f * x;
}
float ExpUp(float x)
{
    return ExpDown(1.0f - x);
}
float LogDown(float x)
{
    return 1.0f - ExpUp(x);
}
float LogUp(float x)
{
    return 1.0f - ExpDown(x);
}
float Pulse(float x, float width, float edge)
{
    const float rise = std::min(x / edge, 1.0f);
    const float fall = x < width ? 1.0f : std::max(0.0f, 1.0f - (x - width) / edge);
    return rise * fall;
}
float Adsr(float x, float attack, float decay, float release)
{
    if (x < attack)
        return x / attack;
    if (x < attack + decay)
        return 1.0f - 0.5f * (x - attack) / decay;
    if (x < 1.0f - release)
        return 0.5f;
    return 0.5f * (1.0f - x) / release;
}
float AttackRelease(float x, float attack)
{
    return x < attack ? x / attack : std::exp(-4.0f * (x - attack) / (1.0f - attack)) * (1.0f - x) / (1.0f - attack);
}
float Triangle(float x)
{
    return x < 0.5f ? 2.0f * x : 2.0f * (1.0f - x);
}
float Repeat(float x, int32_t times, float (*curve)(float))
{
    return curve(std::fmod(x * float(times), 1.0f));
}

// The points every row drawn below passes through exactly (degrees 0, 90, 179, 180, 270, 359).
constexpr int32_t kTellingCount = 6;
constexpr int32_t kTelling[kTellingCount] = {0, 90, 179, 180, 270, 359};
using TellingValues = float[kTellingCount];

struct Knot
{
    int32_t point;
    double value;
};

// A monotone cubic through three or more knots, from the first knot's point to the last one's: it
// never overshoots a knot, and it is flat where the knots turn (Fritsch and Carlson's slopes).
void FillMonotone(float* row, const Knot* knots, int32_t count)
{
    double slopes[kTellingCount];
    double chords[kTellingCount - 1];
    double widths[kTellingCount - 1];
    for (int32_t k = 0; k + 1 < count; ++k) {
        widths[k] = double(knots[k + 1].point - knots[k].point);
        chords[k] = (knots[k + 1].value - knots[k].value) / widths[k];
    }
    for (int32_t k = 1; k + 1 < count; ++k) {
        if (chords[k - 1] * chords[k] <= 0.0) {
            slopes[k] = 0.0;
            continue;
        }
        const double before = 2.0 * widths[k] + widths[k - 1];
        const double after = widths[k] + 2.0 * widths[k - 1];
        slopes[k] = (before + after) / (before / chords[k - 1] + after / chords[k]);
    }
    // An end takes the slope of the parabola through its three knots, held to the chord's sign.
    auto end = [](double h0, double h1, double d0, double d1) {
        const double m = ((2.0 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
        if (m * d0 <= 0.0)
            return 0.0;
        if (d0 * d1 <= 0.0 && std::fabs(m) > std::fabs(3.0 * d0))
            return 3.0 * d0;
        return m;
    };
    const int32_t last = count - 1;
    slopes[0] = end(widths[0], widths[1], chords[0], chords[1]);
    slopes[last] = end(widths[last - 1], widths[last - 2], chords[last - 1], chords[last - 2]);
    for (int32_t k = 0; k < last; ++k)
        for (int32_t i = knots[k].point; i < knots[k + 1].point; ++i) {
            const double h = widths[k];
            const double t = double(i - knots[k].point) / h;
            const double t2 = t * t;
            const double t3 = t2 * t;
            row[i] = float((2.0 * t3 - 3.0 * t2 + 1.0) * knots[k].value + (t3 - 2.0 * t2 + t) * h * slopes[k]
                           + (3.0 * t2 - 2.0 * t3) * knots[k + 1].value + (t3 - t2) * h * slopes[k + 1]);
        }
    row[knots[last].point] = float(knots[last].value);
}

// Through the telling points; the curve starts at point 1, where the flat start ends.
void FillMonotoneThrough(float* row, const TellingValues& values)
{
    Knot knots[kTellingCount];
    for (int32_t k = 0; k < kTellingCount; ++k)
        knots[k] = {k == 0 ? 1 : kTelling[k], double(values[k])};
    row[0] = values[0];
    FillMonotone(row, knots, kTellingCount);
}

// The release: an exponential fall toward a floor, through the values at points 180, 270 and 359.
void FillRelease(float* row, const TellingValues& values)
{
    const double at180 = values[3];
    const double at270 = values[4];
    const double at359 = values[5];
    // With f = exp(-1 / tau) per point, (v270 - v359) / (v180 - v359) = (f^90 - f^179) / (1 - f^179);
    // that ratio grows with tau, so halving the interval finds tau.
    const double ratio = (at270 - at359) / (at180 - at359);
    auto ratioFor = [](double tau) {
        const double f90 = std::exp(-90.0 / tau);
        const double f179 = std::exp(-179.0 / tau);
        return (f90 - f179) / (1.0 - f179);
    };
    double low = 1.0;
    double high = 10000.0;
    for (int32_t n = 0; n < 100; ++n) {
        const double mid = 0.5 * (low + high);
        (ratioFor(mid) < ratio ? low : high) = mid;
    }
    const double tau = 0.5 * (low + high);
    const double height = (at180 - at359) / (1.0 - std::exp(-179.0 / tau));
    const double bottom = at180 - height;
    for (int32_t i = kTelling[3]; i < kTelling[5]; ++i)
        row[i] = float(bottom + height * std::exp(-double(i - kTelling[3]) / tau));
    row[kTelling[3]] = values[3];
    row[kTelling[4]] = values[4];
    row[kTelling[5]] = values[5];
}

// A fast attack, a short exponential decay to the sustain level at point 90, a sustain that
// holds it to point 179, then the release.
void FillAdsrFast(float* row, const TellingValues& values)
{
    constexpr int32_t kPeak = 10;
    constexpr double kDecayPoints = 12.0;
    const double start = values[0];
    const double top = kTop;
    const double sustain = values[1];
    row[0] = values[0];
    for (int32_t i = 1; i <= kPeak; ++i)
        row[i] = float(start + (top - start) * double(i - 1) / double(kPeak - 1));
    const double tail = std::exp(-double(kTelling[1] - kPeak) / kDecayPoints);
    for (int32_t i = kPeak; i < kTelling[1]; ++i)
        row[i] = float(sustain + (top - sustain) * (std::exp(-double(i - kPeak) / kDecayPoints) - tail) / (1.0 - tail));
    for (int32_t i = kTelling[1]; i <= kTelling[2]; ++i) {
        const double t = double(i - kTelling[1]) / double(kTelling[2] - kTelling[1]);
        row[i] = float(double(values[1]) + (double(values[2]) - double(values[1])) * t);
    }
    row[kTelling[2]] = values[2];
    FillRelease(row, values);
}

// Half a sine from point 1 to point 359 with its peak at point 180, raised to the power that puts
// point 90 on its value; what is left over at the other telling points (a few millionths) is
// spread linearly between them.
void FillSwellSine(float* row, const TellingValues& values)
{
    constexpr double kPi = 3.14159265358979323846;
    const double base = values[0];
    const double height = double(values[3]) - base;
    auto arc = [](int32_t i) { return std::sin(kPi * double(i - 1) / 358.0); };
    const double power = std::log((double(values[1]) - base) / height) / std::log(arc(kTelling[1]));
    auto curve = [&](int32_t i) { return i < 1 ? base : base + height * std::pow(arc(i), power); };
    for (int32_t k = 0; k + 1 < kTellingCount; ++k) {
        const double from = double(values[k]) - curve(kTelling[k]);
        const double to = double(values[k + 1]) - curve(kTelling[k + 1]);
        for (int32_t i = kTelling[k]; i < kTelling[k + 1]; ++i) {
            const double t = double(i - kTelling[k]) / double(kTelling[k + 1] - kTelling[k]);
            row[i] = float(curve(i) + from + (to - from) * t);
        }
    }
    row[kTelling[5]] = values[5];
}

// Two triangle cycles that cross the middle at the telling points: up to a peak between points 1
// and 90, down to a trough before 179, up through 180 to a peak before 270 and down to a trough
// before 359, every ramp with the slope from point 179 to point 180.
void FillDoubleTriangle(float* row, const TellingValues& values)
{
    const double slope = double(values[3]) - double(values[2]);
    auto ramp = [&](int32_t from, double fromValue, int32_t to, double toValue, double direction) {
        const double s = direction * slope;
        const double apex = 0.5 * double(from + to) + (toValue - fromValue) / (2.0 * s);
        for (int32_t i = from; i < to; ++i)
            row[i] = float(double(i) < apex ? fromValue + s * double(i - from) : toValue + s * double(to - i));
    };
    row[0] = values[0];
    ramp(1, values[0], kTelling[1], values[1], 1.0);
    ramp(kTelling[1], values[1], kTelling[2], values[2], -1.0);
    row[kTelling[2]] = values[2];
    ramp(kTelling[3], values[3], kTelling[4], values[4], 1.0);
    ramp(kTelling[4], values[4], kTelling[5], values[5], -1.0);
    row[kTelling[5]] = values[5];
}

float Shape(int32_t row, float x)
{
    switch (row) {
    case 7:
        return LogDown(x);
    case 8:
        return LogUp(x);
    case 10:
        return Pulse(x, 0.25f, 0.02f);
    case 11:
        return Pulse(x, 0.5f, 0.1f);
    case 12:
        return Pulse(x, 0.5f, 0.05f);
    case 13:
        return Pulse(x, 0.5f, 0.02f);
    case 14:
        return Pulse(x, 0.75f, 0.1f) * (1.0f - 0.3f * x);
    case 16:
        return Adsr(x, 0.1f, 0.2f, 0.2f);
    case 17:
        return Adsr(x, 0.25f, 0.25f, 0.3f);
    case 18:
        return AttackRelease(x, 0.01f);
    case 19:
        return AttackRelease(x, 0.05f);
    case 20:
        return AttackRelease(x, 0.2f);
    case 21:
        return AttackRelease(x, 0.45f);
    case 22:
        return 1.0f - std::exp(-3.0f * x) * (1.0f - x);
    case 23:
        return 1.0f - std::exp(-8.0f * x) * (1.0f - x);
    case 24:
        return x < 0.05f ? 1.0f - 10.0f * x : 0.5f + 0.5f * x;
    case 26:
        return Repeat(x, 2, [](float y) { return Pulse(y, 0.5f, 0.05f) * ExpDown(y); });
    case 27:
        return Repeat(x, 2, [](float y) { return AttackRelease(y, 0.02f); });
    case 28:
        return Repeat(x, 2, [](float y) { return AttackRelease(y, 0.3f); });
    case 29:
        return Repeat(x, 2, [](float y) { return AttackRelease(y, 0.01f) * (1.0f - y); });
    case 30:
        return Repeat(x, 2, &ExpDown);
    case 31:
        return Repeat(x, 2, [](float y) { return ExpDown(y) * ExpDown(y); });
    case 32:
        return Repeat(x, 2, [](float y) { return std::sqrt(std::max(ExpDown(y), 0.0f)); });
    case 33:
        return Repeat(x, 2, &ExpUp);
    case 34:
        return Repeat(x, 2, &LogDown);
    case 35:
        return Repeat(x, 2, [](float y) { return y < 0.5f ? LogUp(2.0f * y) : ExpDown(2.0f * y - 1.0f); });
    case 36:
        return Repeat(x, 2, [](float y) { return y < 0.2f ? LogUp(5.0f * y) : ExpDown((y - 0.2f) / 0.8f); });
    case 37:
        return Repeat(x, 2, [](float y) { return 0.5f - 0.5f * std::cos(6.2831855f * y); });
    case 39:
        return Repeat(x, 3, &ExpDown) * (x < 1.0f / 3.0f ? 1.0f : 0.6f);
    case 40:
        return Repeat(x, 3, &ExpDown) * (x >= 1.0f / 3.0f && x < 2.0f / 3.0f ? 1.0f : 0.6f);
    case 41:
        return Repeat(x, 3, &ExpDown) * (x >= 2.0f / 3.0f ? 1.0f : 0.6f);
    case 42:
        return Repeat(x, 3, [](float y) { return AttackRelease(y, 0.01f); });
    case 43:
        return Repeat(x, 3, [](float y) { return AttackRelease(y, 0.2f); });
    case 44:
        return Repeat(x, 3, [](float y) { return Pulse(y, 0.5f, 0.02f); });
    case 45:
        return Repeat(x, 3, [](float y) { return Pulse(y, 0.5f, 0.15f); });
    case 46:
        return Repeat(x, 3, [](float y) { return Pulse(y, 0.3f, 0.02f); });
    case 47:
        return Repeat(x, 3, &Triangle);
    case 48:
        return Repeat(x, 4, [](float y) { return AttackRelease(y, 0.02f); });
    case 49:
        return Repeat(x, 4, [](float y) { return AttackRelease(y, 0.1f); });
    case 50:
        return Repeat(x, 4, [](float y) { return Pulse(y, 0.6f, 0.05f); }) * (x < 0.75f ? 1.0f : 0.7f);
    case 51:
        return Repeat(x, 4, [](float y) { return AttackRelease(y, 0.01f); }) * (x < 0.75f ? 1.0f : 0.7f);
    case 52:
        return Repeat(x, 4, [](float y) { return Pulse(y, 0.5f, 0.02f); });
    case 53:
        return Repeat(x, 4, [](float y) { return y < 0.5f ? LogUp(2.0f * y) : ExpDown(2.0f * y - 1.0f); });
    case 54:
        return Repeat(x, 4, &Triangle);
    default:
        return 0.0f;
    }
}
} // namespace

void InitShapeTable(float* table)
{
    using namespace ShapeTables;
    auto row = [&](int32_t r) { return table + r * kPoints; };
    auto fill = [&](int32_t r, float c) { std::fill(row(r), row(r) + kPoints, c); };
    fill(kAllOn, 1.0f);
    const float q = float(1.0 / 180.0);
    for (int32_t i = 0; i < 180; ++i)
        row(kTriangle)[i] = float(i) * q;
    for (int32_t i = 180; i < kPoints; ++i)
        row(kTriangle)[i] = float(kPoints - i) * q;
    for (int32_t i = 0; i < kPoints; ++i)
        row(kSine)[i] = std::sin(float(i) * 0.017453294f);
    const float w = float(1.0 / 359.0);
    for (int32_t i = 0; i < kPoints; ++i) {
        row(kSawDown)[i] = float(359 - i) * w;
        row(kSawUp)[i] = float(i) * w;
    }
    fill(kAllOff, 0.0f);

    for (int32_t r = 5; r < kAllOff; ++r) {
        float* points = row(r);
        for (int32_t i = 0; i < kPoints; ++i)
            points[i] = std::min(std::max(Shape(r, float(i) / float(kPoints)) * kTop, 0.0f), kTop);
    }
    FillMonotoneThrough(row(5), {0.998603f, 0.205672f, 0.041869f, 0.041017f, 0.002046f, 0.0f});
    FillMonotoneThrough(row(6), {0.000819f, 0.075477f, 0.210144f, 0.212274f, 0.504254f, 0.992523f});
    FillMonotoneThrough(row(9), {0.998602f, 0.955678f, 0.231576f, 0.226844f, 0.019216f, 0.0f});
    FillAdsrFast(row(15), {0.058847f, 0.499931f, 0.499302f, 0.498328f, 0.042892f, 0.0f});
    FillSwellSine(row(25), {0.011215f, 0.77079f, 0.956973f, 0.956994f, 0.770772f, 0.011171f});
    FillDoubleTriangle(row(38), {0.51594f, 0.493996f, 0.483252f, 0.494236f, 0.504232f, 0.493509f});
    const int32_t drawn[] = {5, 6, 9, 15, 25, 38};
    for (int32_t r : drawn)
        for (int32_t i = 0; i < kPoints; ++i)
            row(r)[i] = std::min(std::max(row(r)[i], 0.0f), kTop);
    // Every drawn curve starts flat: its second point is its first.
    for (int32_t r = 5; r < kAllOff; ++r)
        row(r)[1] = row(r)[0];
}

namespace ShapeTables {
namespace {
struct Table
{
    Table() { InitShapeTable(points); }
    float points[kNumShapeTables * kPoints];
};
} // namespace

const float* GetTable()
{
    static const Table table;
    return table.points;
}

namespace {
// Filled at start-up, before any engine thread reads it.
const float* const filledAtStart = GetTable();
} // namespace
} // namespace ShapeTables

} // namespace Corvane
