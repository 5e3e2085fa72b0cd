#pragma once

#include <cstdint>

#include "WaveSequencerBase.h"

namespace Corvane {

// The wave sequencer a wave-sequence zone embeds: at most one lane of each of the sample,
// pitch, step-sequencer, volume, gate and shape kinds, built in that set, evaluated so that
// the step sequencer and shape run first and the sample lane last.
class ZR3WaveSequencer : public WaveSequencerBase
{
public:
    ZR3WaveSequencer(const char* name, int32_t index);
    ~ZR3WaveSequencer() override;

    int32_t GetIndex() const { return GetZoneIndex(); }
};

} // namespace Corvane
