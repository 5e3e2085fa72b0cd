#pragma once

#include <memory>
#include <vector>

#include "ParameterDescriptor.h"
#include "Value.h"

namespace TavuProtocolMessage {
class ControlTaper;
}

namespace Corvane {

// Straight segments between break points sorted by control position; each point may
// hold a flat zone (its detent) in which the control stays on the point's value.
class PiecewiseLinearParameterControlTaper : public ParameterControlTaper
{
public:
    struct BreakPoint
    {
        float position;
        Value value;
        float detent;
    };

    void WriteToMessage(TavuProtocolMessage::ControlTaper& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::ControlTaper& message) override;
    void PositionToValue(Value& out, float position, float resolution, Span* span) const override;
    float ValueToPosition(const Value& value) const override;

    // Goes before the first point whose position is not less than the new one.
    void AddBreakPoint(float position, const Value& value, float detent);
    // (0.5 - width/2, -value) and (0.5 + width/2, value), both with the detent.
    void AddSymmetricBreakPoints(float width, const Value& value, float detent);

    const std::vector<BreakPoint>& GetBreakPoints() const { return breakPoints; }

private:
    std::vector<BreakPoint> breakPoints;
};

// The client's copy of a taper from its protocol form; empty for a kind it does not know.
std::shared_ptr<ParameterControlTaper> CreateControlTaper(const TavuProtocolMessage::ControlTaper& message);

} // namespace Corvane
