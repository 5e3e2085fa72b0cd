#pragma once

namespace Corvane {

// The process-wide sizes of the engine's fixed structures.
class SynthLimits
{
public:
    static constexpr int kBuiltInInstrumentTracks = 4;
    static constexpr int kBuiltInAuxTracks = 1;

    static int GetNominalMaxInstrumentTracks() { return kBuiltInInstrumentTracks; }
    static int GetNominalMaxAuxTracks() { return kBuiltInAuxTracks; }
    static int GetNominalMaxPerformanceTracks() { return GetNominalMaxInstrumentTracks() + GetNominalMaxAuxTracks(); }
};

} // namespace Corvane
