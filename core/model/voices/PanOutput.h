#pragma once

#include "Parameter.h"
#include "StorableServerObject.h"

#include "SubRate/Components/PanOutput/PanOutput.pb.h"

namespace Corvane {

// The output of a patch: level, pan (with a random pan where the owner offers one), mute
// and solo.
class PanOutput : public StorableServerObject<TavuProtocolMessage::PanOutput, ServerObject, 0>
{
public:
    PanOutput(const char* name, bool withRandomPan);
    ~PanOutput() override;

    IntParameter& GetLevel() { return level; }
    BoolParameter& GetRandomPan() { return randomPan; }
    IntParameter& GetPan() { return pan; }
    BoolParameter& GetMute() { return mute; }
    BoolParameter& GetSolo() { return solo; }
    bool HasRandomPan() const { return withRandomPan; }
    bool IsSoloOn() const { return solo.GetStoredValue() != 0; }

    void WriteToMessage(TavuProtocolMessage::PanOutput& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::PanOutput& message) override;

private:
    bool withRandomPan;
    IntParameter level;
    BoolParameter randomPan;
    IntParameter pan;
    BoolParameter mute;
    BoolParameter solo;
};

} // namespace Corvane
