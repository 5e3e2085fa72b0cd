#pragma once

#include <cstdint>

namespace Corvane {

namespace ShapeTables {
// The rows of the shape table, in the order of the "Shape" list.
enum ShapeTableType
{
    kAllOn = 0,
    kTriangle = 1,
    kSine = 2,
    kSawDown = 3,
    kSawUp = 4,
    kAllOff = 55,
    kNumShapeTables = 56,
};
constexpr int32_t kPoints = 360;

// The process-wide table, filled before main and only read afterwards.
const float* GetTable();
inline float Point(int32_t row, int32_t point)
{
    return GetTable()[row * kPoints + point];
}
} // namespace ShapeTables

// Fills 56 rows of 360 points, one per degree of each curve.
void InitShapeTable(float* table);

} // namespace Corvane
