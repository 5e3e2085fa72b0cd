#pragma once

#include "MultiSampleSet.h"
#include "PcmOsc.h"

namespace Corvane {

// The piano's string oscillator: a PCM oscillator that plays its "Una Corda MultiSample
// Set" instead of its main set on lanes started with the soft pedal down.
class VylOsc : public PcmOsc
{
public:
    explicit VylOsc(const char* name);
    ~VylOsc() override;

    void WriteToMessage(TavuProtocolMessage::PcmOsc& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::PcmOsc& message) override;
    // The una corda set's data first, then the main set's.
    void AcquireSampleData(PoolObject::LoadStatusListener* listener, bool force) override;
    void ReleaseSampleData() override;
    DynamicMultiSampleSetVelocityZone* GetVelocityZone(const PcmOscLaneState& state, int lane) const override;

    MultiSampleSet& GetUnaCordaMultiSampleSet() { return unaCordaSet; }

private:
    MultiSampleSet unaCordaSet;
};

} // namespace Corvane
