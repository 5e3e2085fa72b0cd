#pragma once

#include <cstdint>
#include <functional>

namespace Corvane::CommonProduct
{
// Randomizes the part of a sound that a layer type stands for.
class RandomizerBase
{
public:
    virtual ~RandomizerBase() = default;

    // completion, when given, runs once on the calling thread after the request, whatever
    // its result.
    virtual void RandomizeByLayerType(int32_t layerType, int32_t layerIndex, float fxAndModKnobValuesScalePercent,
                                      float modulationIntensitiesScalePercent, bool randomizeFxEnables,
                                      float speedScalePercent, std::function<void()> completion) = 0;
};
} // namespace Corvane::CommonProduct
