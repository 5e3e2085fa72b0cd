#include "ParameterDescriptor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Corvane {

namespace {
// One thousandth of the control travel, over the 1001 positions of a full sweep.
constexpr double kQuantizationTravel = 0.000999001;
constexpr float kCoarseStepTravel = 0.004f;
constexpr int64_t kMinValuesForPositionStepping = 250;
} // namespace

void ParameterControlTaper::AddQuantization(int32_t step)
{
    auto position = std::lower_bound(quantization.begin(), quantization.end(), step);
    if (position == quantization.end() || *position != step)
        quantization.insert(position, step);
}

ParameterDescriptor::ParameterDescriptor(const char* descriptorName) : name(descriptorName) {}

ParameterDescriptor::~ParameterDescriptor()
{
    CallListeners(&Listener::DescriptorDeleted);
}

Value ParameterDescriptor::GetMinimumValue() const
{
    return IntValue(GetMinimumInt());
}

Value ParameterDescriptor::GetMaximumValue() const
{
    return IntValue(GetMaximumInt());
}

void ParameterDescriptor::ClipValue(Value&) const {}

bool ParameterDescriptor::GetValidValues(std::vector<Value>& values) const
{
    values.clear();
    const int64_t maximum = GetMaximumInt();
    for (int64_t i = GetMinimumInt(); i <= maximum; ++i) {
        Value candidate = IntValue(int32_t(i));
        if (IsValidValue(candidate))
            values.push_back(candidate);
    }
    return true;
}

namespace {
// Step counts come from peers: a stepped value stops at the ends of 32 bits.
int32_t SaturatedInt(int64_t value)
{
    return int32_t(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}
} // namespace

void ParameterDescriptor::StepValue(Value& out, const Value& value, int32_t steps, bool coarse) const
{
    const int64_t current = IntOfValue(value);
    if (!coarse) {
        out = IntValue(SaturatedInt(current + steps));
        return;
    }
    const int64_t count = int64_t(GetMaximumInt()) - GetMinimumInt() + 1;
    if (GetCoarseStep() == 1 && count >= kMinValuesForPositionStepping) {
        const float position = ValueToControlPosition(value) + float(steps) * kCoarseStepTravel;
        ControlPositionToValue(out, position, true, 1.0f);
        return;
    }
    out = IntValue(SaturatedInt(current + int64_t(steps) * GetCoarseStep()));
}

bool ParameterDescriptor::IsRealTimeParameter() const
{
    return GetParameterType() == kNumericInt;
}

bool ParameterDescriptor::IsValidValue(const Value&) const
{
    return true;
}

void ParameterDescriptor::ConvertValueToStorage(Value& out, const Value& value) const
{
    out = value;
}

void ParameterDescriptor::ConvertValueFromStorage(Value& out, const Value& stored) const
{
    out = stored;
}

void ParameterDescriptor::NotifyChanged(Callback callback)
{
    CallListeners(callback);
}

void ParameterDescriptor::CallListeners(Callback callback)
{
    std::unique_lock<std::mutex> lock(listenerMutex);
    ++notificationDepth;
    const size_t count = listeners.size();
    for (size_t i = 0; i < count; ++i) {
        Listener* listener = listeners[i];
        if (listener == nullptr)
            continue;
        lock.unlock();
        (listener->*callback)(this);
        lock.lock();
    }
    --notificationDepth;
    if (notificationDepth == 0 && listenersRemoved) {
        listeners.erase(std::remove(listeners.begin(), listeners.end(), nullptr), listeners.end());
        listenersRemoved = false;
    }
}

void ParameterDescriptor::AddListener(Listener* listener)
{
    std::lock_guard<std::mutex> lock(listenerMutex);
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void ParameterDescriptor::RemoveListener(Listener* listener)
{
    std::lock_guard<std::mutex> lock(listenerMutex);
    auto found = std::find(listeners.begin(), listeners.end(), listener);
    if (found == listeners.end())
        return;
    if (notificationDepth > 0) {
        *found = nullptr;
        listenersRemoved = true;
    } else {
        listeners.erase(found);
    }
}

void ParameterDescriptor::RebuildValidValueCache()
{
    validValues.clear();
    const int64_t maximum = GetMaximumInt();
    for (int64_t i = GetMinimumInt(); i <= maximum; ++i)
        if (IsValidValue(IntValue(int32_t(i))))
            validValues.push_back(int32_t(i));
}

float ParameterDescriptor::ValueToControlPosition(const Value& value) const
{
    const int32_t lo = GetMinimumInt();
    const int32_t hi = GetMaximumInt();
    const int32_t x = std::max(lo, std::min(hi, IntOfValue(value)));
    if (const ParameterControlTaper* taper = GetControlTaper())
        return taper->ValueToPosition(IntValue(x));
    if (!validValues.empty()) {
        const size_t n = validValues.size();
        const size_t k = size_t(std::lower_bound(validValues.begin(), validValues.end(), x) - validValues.begin());
        return n > 1 ? float(std::min(k, n - 1)) / float(n - 1) : 0.0f;
    }
    const int64_t span = int64_t(hi) - lo;
    if (span + 1 > 1)
        return float(int64_t(x) - lo) / float(span);
    return 0.0f;
}

void ParameterDescriptor::ControlPositionToValue(Value& out, float position, bool quantize, float resolution) const
{
    const int32_t lo = GetMinimumInt();
    const int32_t hi = GetMaximumInt();
    const float p = std::max(0.0f, std::min(1.0f, position));

    ParameterControlTaper::Span span;
    bool hasSpan = false;
    const ParameterControlTaper* taper = GetControlTaper();
    if (taper != nullptr) {
        taper->PositionToValue(out, p, resolution, &span);
        hasSpan = true;
    } else if (!validValues.empty()) {
        const size_t n = validValues.size();
        const size_t k = n > 1 ? std::min(n - 1, size_t(float(n) * p)) : 0;
        out = IntValue(validValues[k]);
    } else {
        const uint64_t d = uint64_t(int64_t(hi) - lo);
        const uint64_t g = d + 1 > 1 ? std::min(d, uint64_t(double(d + 1) * double(p))) : 0;
        out = IntValue(int32_t(int64_t(lo) + int64_t(g)));
        span.lowValue = IntValue(lo);
        span.lowPosition = 0.0f;
        span.highValue = IntValue(hi);
        span.highPosition = 1.0f;
        hasSpan = true;
    }

    if (!quantize || !validValues.empty() || !hasSpan)
        return;

    const double lowValue = IntOfValue(span.lowValue);
    const double highValue = IntOfValue(span.highValue);
    double slope = 0.0;
    if (span.highPosition != span.lowPosition)
        slope = std::fabs((highValue - lowValue) / double(span.highPosition - span.lowPosition));
    const double m = double(resolution) * slope * kQuantizationTravel;

    int64_t step = 1;
    const std::vector<int32_t>* list = taper != nullptr ? &taper->GetQuantization() : nullptr;
    if (list != nullptr && !list->empty()) {
        const int64_t wanted = int64_t(m);
        step = list->back();
        for (int32_t entry : *list)
            if (entry >= wanted) {
                step = entry;
                break;
            }
    } else if (m > 1.0) {
        const double t = std::pow(10.0, std::floor(std::log10(m)));
        const double r = m / t;
        step = int64_t(r <= 1.0 ? t : (r <= 5.0 ? 5.0 * t : 10.0 * t));
    }

    const int64_t current = IntOfValue(out);
    const int64_t spanLow = int64_t(lowValue);
    const int64_t spanHigh = int64_t(highValue);
    if (current != spanLow && current != spanHigh && step > 1) {
        int64_t h = step / 2;
        if (current < 0)
            h = -h;
        const int64_t shifted = current + h;
        int64_t q = shifted - shifted % step;
        q = std::max(std::min(spanLow, spanHigh), std::min(std::max(spanLow, spanHigh), q));
        out = IntValue(int32_t(q));
    }
}

} // namespace Corvane
