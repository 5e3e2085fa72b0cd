#include "ShapeTables.h"

#include <algorithm>
#include <cmath>

namespace Corvane {

namespace {
constexpr float kTop = 0.998609f;

using Curve = float (*)(float x);

// One cycle over x in [0, 1): the curve families of the drawn rows.
float ExpDown(float x) { return std::exp(-5.0f * x) - 0.0067f * x; }
float ExpUp(float x) { return ExpDown(1.0f - x); }
float LogDown(float x) { return 1.0f - ExpUp(x); }
float LogUp(float x) { return 1.0f - ExpDown(x); }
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
float Triangle(float x) { return x < 0.5f ? 2.0f * x : 2.0f * (1.0f - x); }
float Repeat(float x, int32_t times, float (*curve)(float))
{
    return curve(std::fmod(x * float(times), 1.0f));
}

// A drawn row through its telling points (degrees 0, 90, 179, 180, 270 and 359).
void FillThrough(float* row, const float (&values)[6])
{
    static const int32_t points[6] = {0, 90, 179, 180, 270, 359};
    for (int32_t k = 0; k + 1 < 6; ++k)
        for (int32_t i = points[k]; i < points[k + 1]; ++i) {
            const float t = float(i - points[k]) / float(points[k + 1] - points[k]);
            row[i] = values[k] + (values[k + 1] - values[k]) * t;
        }
    row[points[5]] = values[5];
}

float Shape(int32_t row, float x)
{
    switch (row) {
    case 7: return LogDown(x);
    case 8: return LogUp(x);
    case 10: return Pulse(x, 0.25f, 0.02f);
    case 11: return Pulse(x, 0.5f, 0.1f);
    case 12: return Pulse(x, 0.5f, 0.05f);
    case 13: return Pulse(x, 0.5f, 0.02f);
    case 14: return Pulse(x, 0.75f, 0.1f) * (1.0f - 0.3f * x);
    case 16: return Adsr(x, 0.1f, 0.2f, 0.2f);
    case 17: return Adsr(x, 0.25f, 0.25f, 0.3f);
    case 18: return AttackRelease(x, 0.01f);
    case 19: return AttackRelease(x, 0.05f);
    case 20: return AttackRelease(x, 0.2f);
    case 21: return AttackRelease(x, 0.45f);
    case 22: return 1.0f - std::exp(-3.0f * x) * (1.0f - x);
    case 23: return 1.0f - std::exp(-8.0f * x) * (1.0f - x);
    case 24: return x < 0.05f ? 1.0f - 10.0f * x : 0.5f + 0.5f * x;
    case 26: return Repeat(x, 2, [](float y) { return Pulse(y, 0.5f, 0.05f) * ExpDown(y); });
    case 27: return Repeat(x, 2, [](float y) { return AttackRelease(y, 0.02f); });
    case 28: return Repeat(x, 2, [](float y) { return AttackRelease(y, 0.3f); });
    case 29: return Repeat(x, 2, [](float y) { return AttackRelease(y, 0.01f) * (1.0f - y); });
    case 30: return Repeat(x, 2, &ExpDown);
    case 31: return Repeat(x, 2, [](float y) { return ExpDown(y) * ExpDown(y); });
    case 32: return Repeat(x, 2, [](float y) { return std::sqrt(std::max(ExpDown(y), 0.0f)); });
    case 33: return Repeat(x, 2, &ExpUp);
    case 34: return Repeat(x, 2, &LogDown);
    case 35: return Repeat(x, 2, [](float y) { return y < 0.5f ? LogUp(2.0f * y) : ExpDown(2.0f * y - 1.0f); });
    case 36: return Repeat(x, 2, [](float y) { return y < 0.2f ? LogUp(5.0f * y) : ExpDown((y - 0.2f) / 0.8f); });
    case 37: return Repeat(x, 2, [](float y) { return 0.5f - 0.5f * std::cos(6.2831855f * y); });
    case 39: return Repeat(x, 3, &ExpDown) * (x < 1.0f / 3.0f ? 1.0f : 0.6f);
    case 40: return Repeat(x, 3, &ExpDown) * (x >= 1.0f / 3.0f && x < 2.0f / 3.0f ? 1.0f : 0.6f);
    case 41: return Repeat(x, 3, &ExpDown) * (x >= 2.0f / 3.0f ? 1.0f : 0.6f);
    case 42: return Repeat(x, 3, [](float y) { return AttackRelease(y, 0.01f); });
    case 43: return Repeat(x, 3, [](float y) { return AttackRelease(y, 0.2f); });
    case 44: return Repeat(x, 3, [](float y) { return Pulse(y, 0.5f, 0.02f); });
    case 45: return Repeat(x, 3, [](float y) { return Pulse(y, 0.5f, 0.15f); });
    case 46: return Repeat(x, 3, [](float y) { return Pulse(y, 0.3f, 0.02f); });
    case 47: return Repeat(x, 3, &Triangle);
    case 48: return Repeat(x, 4, [](float y) { return AttackRelease(y, 0.02f); });
    case 49: return Repeat(x, 4, [](float y) { return AttackRelease(y, 0.1f); });
    case 50: return Repeat(x, 4, [](float y) { return Pulse(y, 0.6f, 0.05f); }) * (x < 0.75f ? 1.0f : 0.7f);
    case 51: return Repeat(x, 4, [](float y) { return AttackRelease(y, 0.01f); }) * (x < 0.75f ? 1.0f : 0.7f);
    case 52: return Repeat(x, 4, [](float y) { return Pulse(y, 0.5f, 0.02f); });
    case 53: return Repeat(x, 4, [](float y) { return y < 0.5f ? LogUp(2.0f * y) : ExpDown(2.0f * y - 1.0f); });
    case 54: return Repeat(x, 4, &Triangle);
    default: return 0.0f;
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
    FillThrough(row(5), {0.998603f, 0.205672f, 0.041869f, 0.041017f, 0.002046f, 0.0f});
    FillThrough(row(6), {0.000819f, 0.075477f, 0.210144f, 0.212274f, 0.504254f, 0.992523f});
    FillThrough(row(9), {0.998602f, 0.955678f, 0.231576f, 0.226844f, 0.019216f, 0.0f});
    FillThrough(row(15), {0.058847f, 0.499931f, 0.499302f, 0.498328f, 0.042892f, 0.0f});
    FillThrough(row(25), {0.011215f, 0.77079f, 0.956973f, 0.956994f, 0.770772f, 0.011171f});
    FillThrough(row(38), {0.51594f, 0.493996f, 0.483252f, 0.494236f, 0.504232f, 0.493509f});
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
