#include "ParameterControlTaper.h"

#include <algorithm>
#include <cmath>

#include "Parameter/ControlTaper.pb.h"
#include "ValueKinds.h"

namespace Corvane {

void PiecewiseLinearParameterControlTaper::WriteToMessage(TavuProtocolMessage::ControlTaper& message) const
{
    TavuProtocolMessage::PiecewiseLinearControlTaper* linear = message.mutable_piecewise_linear();
    for (const BreakPoint& point : breakPoints) {
        TavuProtocolMessage::PiecewiseLinearControlTaper::BreakPoint* written = linear->add_break_point();
        written->set_control_position(point.position);
        point.value.ToMessage(*written->mutable_value());
        written->set_detent(point.detent);
    }
    for (int32_t step : quantization)
        message.add_quantization(step);
}

void PiecewiseLinearParameterControlTaper::ReadFromMessage(const TavuProtocolMessage::ControlTaper& message)
{
    breakPoints.clear();
    if (message.has_piecewise_linear()) {
        for (const auto& point : message.piecewise_linear().break_point()) {
            Value value;
            value.FromMessage(point.value());
            AddBreakPoint(point.control_position(), value, point.detent());
        }
    }
    quantization.clear();
    for (int32_t step : message.quantization())
        if (step > 0)
            AddQuantization(step);
}

void PiecewiseLinearParameterControlTaper::AddBreakPoint(float position, const Value& value, float detent)
{
    auto at = std::find_if(breakPoints.begin(), breakPoints.end(),
                           [position](const BreakPoint& point) { return !(point.position < position); });
    breakPoints.insert(at, BreakPoint{position, value, detent});
}

void PiecewiseLinearParameterControlTaper::AddSymmetricBreakPoints(float width, const Value& value, float detent)
{
    const int32_t v = IntOfValue(value);
    AddBreakPoint(0.5f - width / 2.0f, IntValue(-v), detent);
    AddBreakPoint(0.5f + width / 2.0f, IntValue(v), detent);
}

namespace {
void SetSpan(ParameterControlTaper::Span* span, const Value& low, float lowPosition, const Value& high,
             float highPosition)
{
    if (span == nullptr)
        return;
    span->lowValue = low;
    span->lowPosition = lowPosition;
    span->highValue = high;
    span->highPosition = highPosition;
}
} // namespace

void PiecewiseLinearParameterControlTaper::PositionToValue(Value& out, float p, float r, Span* span) const
{
    const size_t n = breakPoints.size();
    if (n < 2) {
        out = IntValue(0);
        SetSpan(span, IntValue(0), 0.0f, IntValue(0), 0.0f);
        return;
    }
    size_t i = 0;
    while (i < n && !(p <= breakPoints[i].position))
        ++i;
    if (i == 0 || i == n) {
        const BreakPoint& end = breakPoints[i == 0 ? 0 : n - 1];
        out = end.value;
        SetSpan(span, end.value, end.position, end.value, end.position);
        return;
    }
    const BreakPoint& previous = breakPoints[i - 1];
    const BreakPoint& next = breakPoints[i];
    float e = previous.position + r * previous.detent * 0.5f;
    float f = next.position - r * next.detent * 0.5f;
    if (e > f) {
        const float middle = std::min(next.position, std::max(previous.position, (e + f) * 0.5f));
        e = middle;
        f = middle;
    }
    const float low = float(IntOfValue(previous.value));
    const float high = float(IntOfValue(next.value));
    if (e == f && p == e) {
        out = IntValue(int32_t(std::roundf((low + high) * 0.5f)));
        SetSpan(span, out, e, out, e);
    } else if (p <= e) {
        out = previous.value;
        SetSpan(span, previous.value, previous.position, previous.value, previous.position);
    } else if (p >= f) {
        out = next.value;
        SetSpan(span, next.value, next.position, next.value, next.position);
    } else {
        out = IntValue(int32_t(std::roundf((p - e) / (f - e) * (high - low) + low)));
        SetSpan(span, previous.value, e, next.value, f);
    }
}

float PiecewiseLinearParameterControlTaper::ValueToPosition(const Value& value) const
{
    const size_t n = breakPoints.size();
    if (n == 0)
        return 0.0f;
    const int32_t x = IntOfValue(value);
    size_t i = 0;
    while (i < n && !(x <= IntOfValue(breakPoints[i].value)))
        ++i;
    if (i == 0)
        return breakPoints[0].position;
    if (i == n)
        return breakPoints[n - 1].position;
    const BreakPoint& previous = breakPoints[i - 1];
    const BreakPoint& next = breakPoints[i];
    const int32_t high = IntOfValue(next.value);
    if (x == high)
        return next.position;
    const int32_t low = IntOfValue(previous.value);
    const float lo = previous.position + previous.detent * 0.5f;
    const float hi = next.position - next.detent * 0.5f;
    return float(int64_t(x) - low) / float(int64_t(high) - low) * (hi - lo) + lo;
}

std::shared_ptr<ParameterControlTaper> CreateControlTaper(const TavuProtocolMessage::ControlTaper& message)
{
    if (!message.has_piecewise_linear())
        return nullptr;
    auto taper = std::make_shared<PiecewiseLinearParameterControlTaper>();
    taper->ReadFromMessage(message);
    return taper;
}

} // namespace Corvane
