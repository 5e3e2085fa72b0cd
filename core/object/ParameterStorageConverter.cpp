/*
 * Converts integers to floats in units of N steps and back, so that with N = 10 the value 25 is
 * stored as about 2.5 and reads back as 25; the generic converter supplies just its shared
 * instance here.
 */
#include "ParameterStorageConverter.h"

#include <cmath>

namespace Corvane {

namespace {
template <int N>
constexpr float kReciprocal = 1.0f / float(N);
}

const GenericParameterStorageConverter& GenericParameterStorageConverter::GetInstance()
{
    static const GenericParameterStorageConverter instance;
    return instance;
}

template <int N>
void ScaledFloatParameterStorageConverter<N>::ToStorage(Value& out, const ParameterDescriptor*,
                                                        const Value& value) const
{
    // Multiplying by the rounded reciprocal, not dividing by N, decides the stored bits.
    out = FloatValue(float(IntOfValue(value)) * kReciprocal<N>);
}

template <int N>
void ScaledFloatParameterStorageConverter<N>::FromStorage(Value& out, const ParameterDescriptor*,
                                                          const Value& stored) const
{
    const float f = FloatOfValue(stored);
    // Rounding to the nearest step absorbs the float error of the stored form. With N = 10, a
    // stored 2.46 becomes 24.6 and reads as 25, where a plain cast would give 24.
    out = IntValue(int32_t(std::lroundf(f * float(N))));
}

template <int N>
const ScaledFloatParameterStorageConverter<N>& ScaledFloatParameterStorageConverter<N>::GetInstance()
{
    static const ScaledFloatParameterStorageConverter instance;
    return instance;
}

// The member definitions live in this source, so a further N needs a line here and a matching
// extern declaration in the header, or its users fail to link.
template class ScaledFloatParameterStorageConverter<1>;
template class ScaledFloatParameterStorageConverter<2>;
template class ScaledFloatParameterStorageConverter<10>;
template class ScaledFloatParameterStorageConverter<100>;
template class ScaledFloatParameterStorageConverter<1000>;

} // namespace Corvane
