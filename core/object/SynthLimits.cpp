/*
 * Checks a set of capacity limits and holds the one in force for the whole process.
 * SetConfiguration copies a set only after Validate has passed it, so the getters need no checks
 * of their own. The getters read the shared object without a lock, so a replacement has to be
 * finished before other threads ask for limits.
 */
#include "SynthLimits.h"

#include <iostream>

namespace Corvane {

namespace {
// The limits in force: the defaults until a product sets its own; the note limit stays 0
// until then.
SynthLimits::Configuration currentLimits;

void Report(const char* message)
{
    std::cerr << "Error: SynthLimits::Configuration::Validate(): " << message << std::endl;
}
} // namespace

bool SynthLimits::Configuration::Validate() const
{
    bool valid = true;
    // Records a failure without returning, so one run reports each broken rule instead of just the
    // first.
    const auto rule = [&valid](bool fails, const char* message) {
        if (fails) {
            Report(message);
            valid = false;
        }
    };
    rule(nominalMaxInstrumentTracks > UpperBounds::NumInstrumentTracks,
         "nominalMaxInstrumentTracks > UpperBounds::NumInstrumentTracks");
    // Widened to 64 bits so that huge inputs can't overflow and slip past the bound. 16 + 2 tracks
    // just fit the 18 allowed; 16 + 3 do not.
    rule(int64_t(nominalMaxInstrumentTracks) + nominalMaxAuxTracks > UpperBounds::NumPerformanceTracks,
         "nominalMaxInstrumentTracks + nominalMaxAuxTracks > UpperBounds::NumPerformanceTracks");
    // Voices are counted in whole groups of four lanes: 96 passes and 98 fails. Zero and -4 also
    // pass here, and the sign check further down catches the latter.
    rule(maxNumVoices % kNumVoiceLanes != 0, "maxNumVoices isn't divisible by VoiceVector::NumVoiceLanes");
    rule(maxNumVoices > UpperBounds::NumVoices, "maxNumVoices > UpperBounds::NumVoices");
    rule(maxNumPatchesPerProgram > UpperBounds::NumPatchesPerProgram,
         "maxNumPatchesPerProgram > UpperBounds::NumPatchesPerProgram");
    // Two performances can be held at once, so each may use half of the slots: 160 * 2 = 320 is
    // the largest count that passes.
    rule(int64_t(maxNumPatchesPerPerformance) * kNumQmtPerformances > UpperBounds::NumPatchSlots,
         "maxNumPatchesPerPerformance * NumQmtPerformances > UpperBounds::NumPatchSlots");
    rule(maxNumInsertEffectsPerRack > UpperBounds::NumInsertEffectsPerRack,
         "maxNumInsertEffectsPerRack > UpperBounds::NumInsertEffectsPerRack");
    rule(maxNumPerformanceEffects > UpperBounds::NumPerformanceEffects,
         "maxNumPerformanceEffects > UpperBounds::NumPerformanceEffects");
    rule(maxNumStreamingBuffers > UpperBounds::NumStreamingBuffers,
         "maxNumStreamingBuffers > UpperBounds::NumStreamingBuffers");
    // The limits size lists, so a negative one would make lists of no sense.
    rule(nominalMaxInstrumentTracks < 0, "nominalMaxInstrumentTracks < 0");
    rule(nominalMaxAuxTracks < 0, "nominalMaxAuxTracks < 0");
    rule(maxNumVoices < 0, "maxNumVoices < 0");
    rule(maxNumPatchesPerProgram < 0, "maxNumPatchesPerProgram < 0");
    rule(maxNumPatchesPerPerformance < 0, "maxNumPatchesPerPerformance < 0");
    rule(maxNumInsertEffectsPerRack < 0, "maxNumInsertEffectsPerRack < 0");
    rule(maxNumPerformanceEffects < 0, "maxNumPerformanceEffects < 0");
    rule(maxNumStreamingBuffers < 0, "maxNumStreamingBuffers < 0");
    // The note limit has no upper bound here; zero is valid and stands for the voice count.
    rule(maxNumNotes < 0, "maxNumNotes < 0");
    return valid;
}

void SynthLimits::SetConfiguration(const Configuration& configuration)
{
    if (!configuration.Validate())
        return;
    currentLimits = configuration;
    // Zero is resolved at once, so 64 voices with no note limit store 64 notes.
    currentLimits.maxNumNotes = configuration.maxNumNotes != 0 ? configuration.maxNumNotes : configuration.maxNumVoices;
}

int32_t SynthLimits::GetNominalMaxInstrumentTracks()
{
    return currentLimits.nominalMaxInstrumentTracks;
}
int32_t SynthLimits::GetNominalMaxAuxTracks()
{
    return currentLimits.nominalMaxAuxTracks;
}
int32_t SynthLimits::GetNominalMaxPerformanceTracks()
{
    // Validation keeps this sum within 18, so it can't overflow; the defaults give 4 + 1 = 5.
    return currentLimits.nominalMaxInstrumentTracks + currentLimits.nominalMaxAuxTracks;
}
int32_t SynthLimits::GetMaxNumVoices()
{
    return currentLimits.maxNumVoices;
}
int32_t SynthLimits::GetMaxNumPatchesPerProgram()
{
    return currentLimits.maxNumPatchesPerProgram;
}
int32_t SynthLimits::GetMaxNumPatchesPerPerformance()
{
    return currentLimits.maxNumPatchesPerPerformance;
}
int32_t SynthLimits::GetMaxNumInsertEffectsPerRack()
{
    return currentLimits.maxNumInsertEffectsPerRack;
}
int32_t SynthLimits::GetMaxNumPerformanceEffects()
{
    return currentLimits.maxNumPerformanceEffects;
}
int32_t SynthLimits::GetMaxNumStreamingBuffers()
{
    return currentLimits.maxNumStreamingBuffers;
}
// The limits a product never replaced still say 0, "as many as voices".
int32_t SynthLimits::GetMaxNumNotes()
{
    // With the untouched defaults this returns the 96 voices.
    return currentLimits.maxNumNotes != 0 ? currentLimits.maxNumNotes : currentLimits.maxNumVoices;
}

} // namespace Corvane
