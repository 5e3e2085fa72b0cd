#pragma once

#include "LinkedValueGroup.h"

namespace TavuProtocolMessage {
class DiscreteRange;
class FloatDiscreteRange;
class SlopedDiscreteRange;
} // namespace TavuProtocolMessage

namespace Corvane {

class ParameterDescriptor;

// A bottom and a top value that never cross: a bottom set above the top becomes the top,
// a top set below the bottom becomes the bottom.
class DiscreteRange : public LinkedValueGroup
{
public:
    explicit DiscreteRange(const char* name = "") : LinkedValueGroup(name) {}
    ~DiscreteRange() override;

    // Bottom starts at the descriptor's minimum, top at its maximum.
    void Init(const char* bottomName, const char* topName, ParameterDescriptor* descriptor);

    virtual void ResetToDefaults();
    virtual void ReadFromFloatRangeMessage(const TavuProtocolMessage::FloatDiscreteRange& message);
    virtual void ReadFromRangeMessage(const TavuProtocolMessage::DiscreteRange& message);
    void WriteToMessage(TavuProtocolMessage::DiscreteRange& message) const;

    LinkedValueObject& GetBottom() { return bottom; }
    LinkedValueObject& GetTop() { return top; }
    int32_t GetBottomValue() const { return bottom.GetStoredValue(); }
    int32_t GetTopValue() const { return top.GetStoredValue(); }

protected:
    void ConstrainChildValue(ServerObject* child, Value& value) override;
    void ChildValueChanged(ServerObject*) override {}
    // Sets the value to the descriptor's bound and drops the modulations.
    static void ResetEnd(IntParameter& end, bool toMinimum);

    LinkedValueObject bottom;
    LinkedValueObject top;
};

// A key or velocity zone: a range whose ends fade in over a number of values, along a
// linear or a sine-shaped curve. In fade-start mode the fades start where their own
// children say; otherwise they start at the ends and never overlap.
class SlopedDiscreteRange : public DiscreteRange
{
public:
    enum CurveType
    {
        kCurveLinear = 0,
        kCurveSine = 1,
    };

    explicit SlopedDiscreteRange(const char* name = "") : DiscreteRange(name) {}
    ~SlopedDiscreteRange() override;

    void Init(const char* bottomName, const char* topName, ParameterDescriptor* rangeDescriptor,
              const char* bottomFadeRangeName, const char* topFadeRangeName, const char* bottomFadeStartName,
              const char* topFadeStartName, const char* bottomCurveTypeName, const char* topCurveTypeName,
              ParameterDescriptor* fadeDescriptor, bool fadeStartMode, ParameterDescriptor* fadeStartDescriptor);

    // The key zone and the velocity zone of a track or a patch: their names, the key or
    // velocity range and the owner's own fade ranges, fades from the ends.
    void InitAsKeyZone(ParameterDescriptor* fadeDescriptor);
    void InitAsVelocityZone(ParameterDescriptor* fadeDescriptor);

    // The gain of a key or velocity: 0 outside the range, 1 inside it beyond the fades.
    float GetFadeGain(int32_t value) const;
    bool IsAtDefaults() const;
    void CopyValuesFrom(const SlopedDiscreteRange& other);

    void ResetToDefaults() override;
    void ReadFromRangeMessage(const TavuProtocolMessage::DiscreteRange& message) override;
    void WriteToMessage(TavuProtocolMessage::SlopedDiscreteRange& message) const;
    void ReadFromMessage(const TavuProtocolMessage::SlopedDiscreteRange& message);

    LinkedValueObject& GetBottomFadeRange() { return bottomFadeRange; }
    LinkedValueObject& GetTopFadeRange() { return topFadeRange; }
    LinkedValueObject& GetBottomFadeStart() { return bottomFadeStart; }
    LinkedValueObject& GetTopFadeStart() { return topFadeStart; }
    IntParameter& GetBottomCurveType() { return bottomCurveType; }
    IntParameter& GetTopCurveType() { return topCurveType; }
    bool IsFadeStartMode() const { return fadeStartMode; }

protected:
    void ConstrainChildValue(ServerObject* child, Value& value) override;
    void ChildValueChanged(ServerObject* child) override;

private:
    void FitTopFade();
    void FitBottomFade();
    void SetFadeChildrenToZero();

    LinkedValueObject bottomFadeRange;
    LinkedValueObject topFadeRange;
    LinkedValueObject bottomFadeStart;
    LinkedValueObject topFadeStart;
    IntParameter bottomCurveType;
    IntParameter topCurveType;
    bool fadeStartMode = false;
};

} // namespace Corvane
