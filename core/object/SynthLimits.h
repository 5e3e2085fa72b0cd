#pragma once

#include <cstdint>

namespace Corvane {

// The process-wide capacity limits of the synthesis model, from which the performance,
// track, voice, effect and streaming code size their lists and descriptors. A product may
// replace them once, before the engine builds anything; nothing re-sizes existing lists.
class SynthLimits
{
public:
    struct Configuration
    {
        int32_t nominalMaxInstrumentTracks = 4;
        int32_t nominalMaxAuxTracks = 1;
        int32_t maxNumVoices = 96;
        int32_t maxNumPatchesPerProgram = 1;
        int32_t maxNumPatchesPerPerformance = 4;
        int32_t maxNumInsertEffectsPerRack = 3;
        int32_t maxNumPerformanceEffects = 14;
        int32_t maxNumStreamingBuffers = 96;
        int32_t maxNumNotes = 0; // 0: as many as voices

        // Checks every rule and writes one line to standard error per rule that fails.
        bool Validate() const;
    };

    struct UpperBounds
    {
        static constexpr int32_t NumInstrumentTracks = 16;
        static constexpr int32_t NumPerformanceTracks = 18;
        static constexpr int32_t NumVoices = 128;
        static constexpr int32_t NumPatchesPerProgram = 10;
        static constexpr int32_t NumPatchSlots = 320;
        static constexpr int32_t NumInsertEffectsPerRack = 4;
        static constexpr int32_t NumPerformanceEffects = 68;
        static constexpr int32_t NumStreamingBuffers = 256;
    };

    // Every block of the engine, from the driver through the synthesis threads to the
    // mixer, is this many stereo frames.
    static constexpr int32_t kFramesPerBlock = 64;
    static constexpr int32_t kNumVoiceLanes = 4;
    // A sound transition holds two performances at once.
    static constexpr int32_t kNumQmtPerformances = 2;

    // Replaces the limits when the configuration is valid; an invalid one changes nothing.
    static void SetConfiguration(const Configuration& configuration);

    static int32_t GetNominalMaxInstrumentTracks();
    static int32_t GetNominalMaxAuxTracks();
    static int32_t GetNominalMaxPerformanceTracks();
    static int32_t GetMaxNumVoices();
    static int32_t GetMaxNumPatchesPerProgram();
    static int32_t GetMaxNumPatchesPerPerformance();
    static int32_t GetMaxNumInsertEffectsPerRack();
    static int32_t GetMaxNumPerformanceEffects();
    static int32_t GetMaxNumStreamingBuffers();
    static int32_t GetMaxNumNotes();
};

} // namespace Corvane
