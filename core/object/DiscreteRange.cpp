#include "DiscreteRange.h"

#include <algorithm>
#include <cmath>

#include "Parameter/DiscreteRange.pb.h"
#include "Parameter/SlopedDiscreteRange.pb.h"
#include "ValueKinds.h"
#include "descriptors/SharedDescriptors.h"

namespace Corvane {

DiscreteRange::~DiscreteRange()
{
    NotifyDeletedOnce();
}

void DiscreteRange::Init(const char* bottomName, const char* topName, ParameterDescriptor* descriptor)
{
    AddParameter(&bottom, bottomName, descriptor, IntValue(descriptor->GetMinimumInt()), 1);
    AddParameter(&top, topName, descriptor, IntValue(descriptor->GetMaximumInt()), 1);
}

void DiscreteRange::ConstrainChildValue(ServerObject* child, Value& value)
{
    if (child == &bottom && IntOfValue(value) > GetTopValue())
        value = IntValue(GetTopValue());
    else if (child == &top && IntOfValue(value) < GetBottomValue())
        value = IntValue(GetBottomValue());
}

void DiscreteRange::ResetEnd(IntParameter& end, bool toMinimum)
{
    ParameterDescriptor* descriptor = end.GetParameterDescriptor();
    end.SetValue(IntValue(toMinimum ? descriptor->GetMinimumInt() : descriptor->GetMaximumInt()), kChangeModeDirect);
    end.DeleteAllChildObjects();
}

void DiscreteRange::ResetToDefaults()
{
    LinkingSuspension suspension(*this);
    ResetEnd(bottom, true);
    ResetEnd(top, false);
}

void DiscreteRange::ReadFromRangeMessage(const TavuProtocolMessage::DiscreteRange& message)
{
    LinkingSuspension suspension(*this);
    const bool stored = &message != &TavuProtocolMessage::DiscreteRange::default_instance();
    if (stored && message.has_min())
        IntParameter::ReadFromMessage(bottom, message.min());
    else
        ResetEnd(bottom, true);
    if (stored && message.has_max())
        IntParameter::ReadFromMessage(top, message.max());
    else
        ResetEnd(top, false);
}

void DiscreteRange::ReadFromFloatRangeMessage(const TavuProtocolMessage::FloatDiscreteRange& message)
{
    LinkingSuspension suspension(*this);
    const bool stored = &message != &TavuProtocolMessage::FloatDiscreteRange::default_instance();
    if (stored && message.has_min())
        FloatParameter::ReadFromMessage(bottom, message.min());
    else
        ResetEnd(bottom, true);
    if (stored && message.has_max())
        FloatParameter::ReadFromMessage(top, message.max());
    else
        ResetEnd(top, false);
}

void DiscreteRange::WriteToMessage(TavuProtocolMessage::DiscreteRange& message) const
{
    IntParameter::WriteToMessage(bottom, *message.mutable_min());
    IntParameter::WriteToMessage(top, *message.mutable_max());
}

SlopedDiscreteRange::~SlopedDiscreteRange()
{
    NotifyDeletedOnce();
}

void SlopedDiscreteRange::Init(const char* bottomName, const char* topName, ParameterDescriptor* rangeDescriptor,
                               const char* bottomFadeRangeName, const char* topFadeRangeName,
                               const char* bottomFadeStartName, const char* topFadeStartName,
                               const char* bottomCurveTypeName, const char* topCurveTypeName,
                               ParameterDescriptor* fadeDescriptor, bool fadeStart,
                               ParameterDescriptor* fadeStartDescriptor)
{
    fadeStartMode = fadeStart;
    DiscreteRange::Init(bottomName, topName, rangeDescriptor);
    const int fadeStartEnabled = fadeStartMode ? 1 : 0;
    AddParameter(&bottomFadeRange, bottomFadeRangeName, fadeDescriptor, IntValue(0), 1);
    AddParameter(&topFadeRange, topFadeRangeName, fadeDescriptor, IntValue(0), 1);
    AddParameter(&bottomFadeStart, bottomFadeStartName, fadeStartDescriptor, IntValue(0), fadeStartEnabled);
    AddParameter(&topFadeStart, topFadeStartName, fadeStartDescriptor, IntValue(0), fadeStartEnabled);
    AddParameter(&bottomCurveType, bottomCurveTypeName, &CurveTypeDescriptor, IntValue(0), 1);
    AddParameter(&topCurveType, topCurveTypeName, &CurveTypeDescriptor, IntValue(0), 1);
}

void SlopedDiscreteRange::InitAsKeyZone(ParameterDescriptor* fadeDescriptor)
{
    Init("Bottom Key", "Top Key", &NonModulatableStandardMidiKeyDescriptor, "Bottom Fade Range", "Top Fade Range",
         "Bottom Fade Start", "Top Fade Start", "Bottom Curve Type", "Top Curve Type", fadeDescriptor, false, nullptr);
    SetName("Key Zone");
}

void SlopedDiscreteRange::InitAsVelocityZone(ParameterDescriptor* fadeDescriptor)
{
    Init("Bottom Velocity", "Top Velocity", &NonModulatableVelocityDescriptor, "Bottom Fade Range", "Top Fade Range",
         "Bottom Fade Start", "Top Fade Start", "Bottom Curve Type", "Top Curve Type", fadeDescriptor, false, nullptr);
    SetName("Velocity Zone");
}

void SlopedDiscreteRange::ConstrainChildValue(ServerObject* child, Value& value)
{
    DiscreteRange::ConstrainChildValue(child, value);
    if (fadeStartMode || (child != &bottomFadeRange && child != &topFadeRange))
        return;
    const int32_t width = GetTopValue() - GetBottomValue();
    if (IntOfValue(value) > width)
        value = IntValue(width);
}

void SlopedDiscreteRange::FitTopFade()
{
    const int32_t width = GetTopValue() - GetBottomValue();
    const int32_t bottomFade = bottomFadeRange.GetStoredValue();
    if (width < bottomFade + topFadeRange.GetStoredValue())
        topFadeRange.SetValue(IntValue(std::max(0, width - bottomFade)), kChangeModeDirect);
}

void SlopedDiscreteRange::FitBottomFade()
{
    const int32_t width = GetTopValue() - GetBottomValue();
    const int32_t topFade = topFadeRange.GetStoredValue();
    if (width < bottomFadeRange.GetStoredValue() + topFade)
        bottomFadeRange.SetValue(IntValue(std::max(0, width - topFade)), kChangeModeDirect);
}

void SlopedDiscreteRange::ChildValueChanged(ServerObject* child)
{
    if (fadeStartMode)
        return;
    if (child == &bottomFadeRange) {
        FitTopFade();
    } else if (child == &topFadeRange) {
        FitBottomFade();
    } else if (child == &bottom) {
        FitTopFade();
        FitBottomFade();
    } else if (child == &top) {
        FitBottomFade();
        FitTopFade();
    }
    bottomFadeStart.SetValue(IntValue(GetBottomValue() + bottomFadeRange.GetStoredValue()), kChangeModeDirect);
    topFadeStart.SetValue(IntValue(GetTopValue() - topFadeRange.GetStoredValue()), kChangeModeDirect);
}

float SlopedDiscreteRange::GetFadeGain(int32_t v) const
{
    const int32_t b = GetBottomValue();
    const int32_t t = GetTopValue();
    const int32_t fb = bottomFadeRange.GetStoredValue();
    const int32_t ft = topFadeRange.GetStoredValue();
    const int32_t sb = bottomFadeStart.GetStoredValue();
    const int32_t st = topFadeStart.GetStoredValue();
    const auto shape = [](float x, int32_t curve) { return curve == kCurveSine ? std::sin(x * 1.5707964f) : x; };
    const int32_t cb = bottomCurveType.GetStoredValue();
    const int32_t ct = topCurveType.GetStoredValue();
    if (v < b || v > t)
        return 0.0f;
    if (fadeStartMode) {
        if (ft != 0 && v >= st) {
            if (v > st + ft)
                return 0.0f;
            return shape(float(ft + 1 + st - v) / float(ft + 1), ct);
        }
        if (fb == 0 || v > sb)
            return 1.0f;
        if (v < sb - fb)
            return 0.0f;
        return shape(float(v + fb - sb + 1) / float(fb + 1), cb);
    }
    if (v > b + fb) {
        if (v < t - ft)
            return 1.0f;
        return shape(float(t - v + 1) / float(ft + 1), ct);
    }
    return shape(float(v - b + 1) / float(fb + 1), cb);
}

bool SlopedDiscreteRange::IsAtDefaults() const
{
    return GetBottomValue() == bottom.GetParameterDescriptor()->GetMinimumInt()
           && GetTopValue() == top.GetParameterDescriptor()->GetMaximumInt() && bottomFadeRange.GetStoredValue() == 0
           && topFadeRange.GetStoredValue() == 0 && bottomFadeStart.GetStoredValue() == 0
           && topFadeStart.GetStoredValue() == 0 && bottomCurveType.GetStoredValue() == 0
           && topCurveType.GetStoredValue() == 0;
}

void SlopedDiscreteRange::CopyValuesFrom(const SlopedDiscreteRange& other)
{
    LinkingSuspension suspension(*this);
    bottom.SetValue(other.bottom.GetValue(), kChangeModeDirect);
    top.SetValue(other.top.GetValue(), kChangeModeDirect);
    bottomFadeRange.SetValue(other.bottomFadeRange.GetValue(), kChangeModeDirect);
    topFadeRange.SetValue(other.topFadeRange.GetValue(), kChangeModeDirect);
    bottomFadeStart.SetValue(other.bottomFadeStart.GetValue(), kChangeModeDirect);
    topFadeStart.SetValue(other.topFadeStart.GetValue(), kChangeModeDirect);
    bottomCurveType.SetValue(other.bottomCurveType.GetValue(), kChangeModeDirect);
    topCurveType.SetValue(other.topCurveType.GetValue(), kChangeModeDirect);
}

void SlopedDiscreteRange::SetFadeChildrenToZero()
{
    LinkingSuspension suspension(*this);
    for (IntParameter* child : {static_cast<IntParameter*>(&bottomFadeRange), static_cast<IntParameter*>(&topFadeRange),
                                static_cast<IntParameter*>(&bottomFadeStart), static_cast<IntParameter*>(&topFadeStart),
                                &bottomCurveType, &topCurveType})
        child->SetValue(IntValue(0), kChangeModeDirect);
}

void SlopedDiscreteRange::ResetToDefaults()
{
    DiscreteRange::ResetToDefaults();
    SetFadeChildrenToZero();
}

void SlopedDiscreteRange::ReadFromRangeMessage(const TavuProtocolMessage::DiscreteRange& message)
{
    DiscreteRange::ReadFromRangeMessage(message);
    SetFadeChildrenToZero();
}

void SlopedDiscreteRange::WriteToMessage(TavuProtocolMessage::SlopedDiscreteRange& message) const
{
    DiscreteRange::WriteToMessage(*message.mutable_range());
    IntParameter::WriteToMessage(bottomFadeRange, *message.mutable_min_slope());
    IntParameter::WriteToMessage(topFadeRange, *message.mutable_max_slope());
    IntParameter::WriteToMessage(bottomCurveType, *message.mutable_min_curve_type());
    IntParameter::WriteToMessage(topCurveType, *message.mutable_max_curve_type());
    IntParameter::WriteToMessage(bottomFadeStart, *message.mutable_min_slope_start());
    IntParameter::WriteToMessage(topFadeStart, *message.mutable_max_slope_start());
}

void SlopedDiscreteRange::ReadFromMessage(const TavuProtocolMessage::SlopedDiscreteRange& message)
{
    DiscreteRange::ReadFromRangeMessage(message.range());
    LinkingSuspension suspension(*this);
    IntParameter::ReadFromMessage(bottomFadeRange, message.min_slope());
    IntParameter::ReadFromMessage(topFadeRange, message.max_slope());
    IntParameter::ReadFromMessage(bottomCurveType, message.min_curve_type());
    IntParameter::ReadFromMessage(topCurveType, message.max_curve_type());
    IntParameter::ReadFromMessage(bottomFadeStart, message.min_slope_start());
    IntParameter::ReadFromMessage(topFadeStart, message.max_slope_start());
}

} // namespace Corvane
