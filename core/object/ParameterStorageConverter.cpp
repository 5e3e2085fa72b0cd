#include "ParameterStorageConverter.h"

#include <cmath>

#include "Parameter/Descriptors/Gain.pb.h"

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
void ScaledFloatParameterStorageConverter<N>::ToStorage(Value& out, const ParameterDescriptor*, const Value& value) const
{
    // Multiplying by the rounded reciprocal, not dividing by N, decides the stored bits.
    out = FloatValue(float(IntOfValue(value)) * kReciprocal<N>);
}

template <int N>
void ScaledFloatParameterStorageConverter<N>::FromStorage(Value& out, const ParameterDescriptor*, const Value& stored) const
{
    const float f = FloatOfValue(stored);
    out = IntValue(int32_t(std::lroundf(f * float(N))));
}

template <int N>
const ScaledFloatParameterStorageConverter<N>& ScaledFloatParameterStorageConverter<N>::GetInstance()
{
    static const ScaledFloatParameterStorageConverter instance;
    return instance;
}

template class ScaledFloatParameterStorageConverter<1>;
template class ScaledFloatParameterStorageConverter<2>;
template class ScaledFloatParameterStorageConverter<10>;
template class ScaledFloatParameterStorageConverter<100>;
template class ScaledFloatParameterStorageConverter<1000>;

void MinusInfinityGainDecibelParameterDescriptor::GainStorageConverter::ToStorage(
    Value& out, const ParameterDescriptor* descriptor, const Value& value) const
{
    if (value.GetTag() == Value::kInt && value.ToInt() <= kMinusInfinityTenthsDb) {
        out = FloatValue(float(TavuProtocolMessage::Gain::MINUS_INFINITY_THRESHOLD_DB));
        return;
    }
    ScaledFloatParameterStorageConverter<10>::ToStorage(out, descriptor, value);
}

const MinusInfinityGainDecibelParameterDescriptor::GainStorageConverter&
MinusInfinityGainDecibelParameterDescriptor::GainStorageConverter::GetInstance()
{
    static const GainStorageConverter instance;
    return instance;
}

} // namespace Corvane
