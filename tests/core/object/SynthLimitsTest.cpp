/*
 * Checks the process-wide synthesizer limits: their defaults, the rules a configuration must pass,
 * and what setting one does. A configuration starts out holding the defaults, a test changes some
 * fields, and validation returns a verdict while writing one line to standard error for each
 * broken rule. Setting a configuration that fails leaves the limits in force untouched; a valid
 * one replaces them. As that state is static, the fixture puts the defaults back after each test.
 */
#include <string>

#include <gtest/gtest.h>

#include "SynthLimits.h"

namespace Corvane {
namespace {

// Every test leaves the process-wide limits as it found them.
class SynthLimitsTest : public ::testing::Test
{
protected:
    // GoogleTest runs this after a failed assertion too, so a failing test does not pass its
    // limits on to the next.
    void TearDown() override
    {
        SynthLimits::Configuration defaults;
        SynthLimits::SetConfiguration(defaults);
    }

    // The lines the validation writes for a configuration.
    static std::string ReportOf(const SynthLimits::Configuration& configuration, bool& valid)
    {
        ::testing::internal::CaptureStderr();
        // Capturing must start before the call and end after it. The report is the return value,
        // so the verdict goes out through the reference.
        valid = configuration.Validate();
        return ::testing::internal::GetCapturedStderr();
    }
};

const char* const kPrefix = "Error: SynthLimits::Configuration::Validate(): ";

TEST_F(SynthLimitsTest, TheDefaultsHoldUntilAConfigurationIsSet)
{
    EXPECT_EQ(SynthLimits::GetNominalMaxInstrumentTracks(), 4);
    EXPECT_EQ(SynthLimits::GetNominalMaxAuxTracks(), 1);
    // Derived rather than configured: 4 instrument tracks plus 1 aux track.
    EXPECT_EQ(SynthLimits::GetNominalMaxPerformanceTracks(), 5);
    EXPECT_EQ(SynthLimits::GetMaxNumVoices(), 96);
    EXPECT_EQ(SynthLimits::GetMaxNumPatchesPerProgram(), 1);
    EXPECT_EQ(SynthLimits::GetMaxNumPatchesPerPerformance(), 4);
    EXPECT_EQ(SynthLimits::GetMaxNumInsertEffectsPerRack(), 3);
    EXPECT_EQ(SynthLimits::GetMaxNumPerformanceEffects(), 14);
    EXPECT_EQ(SynthLimits::GetMaxNumStreamingBuffers(), 96);
}

struct RuleCase
{
    const char* what;
    void (*change)(SynthLimits::Configuration&);
    // The expected lines without the common prefix. Each must end in a newline, since the loop
    // that adds the prefix splits on it.
    const char* report;
};

TEST_F(SynthLimitsTest, EachFailedRuleWritesItsLineAndChangesNothing)
{
    // Validation does not stop at the first broken rule. 130 voices breaks both the lane rule and
    // the upper bound, while 132 divides evenly and breaks only the bound. With 17 + 2 tracks, the
    // instrument count and the sum each get a line.
    const RuleCase cases[] = {
        {"17 + 2 tracks",
         [](SynthLimits::Configuration& c) {
             c.nominalMaxInstrumentTracks = 17;
             c.nominalMaxAuxTracks = 2;
         },
         "nominalMaxInstrumentTracks > UpperBounds::NumInstrumentTracks\n"
         "nominalMaxInstrumentTracks + nominalMaxAuxTracks > UpperBounds::NumPerformanceTracks\n"},
        {"130 voices", [](SynthLimits::Configuration& c) { c.maxNumVoices = 130; },
         "maxNumVoices isn't divisible by VoiceVector::NumVoiceLanes\nmaxNumVoices > UpperBounds::NumVoices\n"},
        {"132 voices", [](SynthLimits::Configuration& c) { c.maxNumVoices = 132; },
         "maxNumVoices > UpperBounds::NumVoices\n"},
        {"161 patches", [](SynthLimits::Configuration& c) { c.maxNumPatchesPerPerformance = 161; },
         "maxNumPatchesPerPerformance * NumQmtPerformances > UpperBounds::NumPatchSlots\n"},
        {"11 patches per program", [](SynthLimits::Configuration& c) { c.maxNumPatchesPerProgram = 11; },
         "maxNumPatchesPerProgram > UpperBounds::NumPatchesPerProgram\n"},
        {"5 inserts", [](SynthLimits::Configuration& c) { c.maxNumInsertEffectsPerRack = 5; },
         "maxNumInsertEffectsPerRack > UpperBounds::NumInsertEffectsPerRack\n"},
        {"69 effects", [](SynthLimits::Configuration& c) { c.maxNumPerformanceEffects = 69; },
         "maxNumPerformanceEffects > UpperBounds::NumPerformanceEffects\n"},
        {"257 buffers", [](SynthLimits::Configuration& c) { c.maxNumStreamingBuffers = 257; },
         "maxNumStreamingBuffers > UpperBounds::NumStreamingBuffers\n"},
        // Limits size lists: below zero they would size them negatively.
        {"-4 voices", [](SynthLimits::Configuration& c) { c.maxNumVoices = -4; }, "maxNumVoices < 0\n"},
        {"-1 aux tracks", [](SynthLimits::Configuration& c) { c.nominalMaxAuxTracks = -1; },
         "nominalMaxAuxTracks < 0\n"},
        {"-1 notes", [](SynthLimits::Configuration& c) { c.maxNumNotes = -1; }, "maxNumNotes < 0\n"},
    };
    for (const RuleCase& c : cases) {
        SynthLimits::Configuration configuration;
        c.change(configuration);
        bool valid = true;
        const std::string report = ReportOf(configuration, valid);
        std::string expected;
        // Puts the prefix before each line: "a\nb\n" becomes prefix, "a\n", prefix, "b\n". Without
        // a final newline, find would return npos, end + 1 would wrap to 0 and the loop would
        // start over.
        for (size_t start = 0; start < std::string(c.report).size();) {
            const size_t end = std::string(c.report).find('\n', start);
            expected += kPrefix + std::string(c.report).substr(start, end + 1 - start);
            start = end + 1;
        }
        EXPECT_FALSE(valid) << c.what;
        EXPECT_EQ(report, expected) << c.what;
        // Notes follow the voices unless set, so the value is compared with the one before the
        // call instead of a fixed number.
        const int32_t notesBefore = SynthLimits::GetMaxNumNotes();
        ::testing::internal::CaptureStderr();
        // Setting is attempted with the same rejected configuration; whatever it writes to
        // standard error is captured and dropped.
        SynthLimits::SetConfiguration(configuration);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(SynthLimits::GetMaxNumVoices(), 96) << c.what;
        EXPECT_EQ(SynthLimits::GetNominalMaxAuxTracks(), 1) << c.what;
        EXPECT_EQ(SynthLimits::GetMaxNumNotes(), notesBefore) << c.what;
    }
}

TEST_F(SynthLimitsTest, AValidConfigurationReplacesTheLimitsAndNotesFollowVoices)
{
    SynthLimits::Configuration configuration;
    // The highest count that passes, as 161 is rejected above. Likewise 16 instrument tracks pass
    // where 17 do not, and 16 + 2 gives the 18 performance tracks expected below.
    configuration.maxNumPatchesPerPerformance = 160;
    configuration.maxNumVoices = 64;
    configuration.nominalMaxInstrumentTracks = 16;
    configuration.nominalMaxAuxTracks = 2;
    bool valid = false;
    EXPECT_EQ(ReportOf(configuration, valid), "");
    EXPECT_TRUE(valid);
    SynthLimits::SetConfiguration(configuration);
    EXPECT_EQ(SynthLimits::GetMaxNumVoices(), 64);
    // maxNumNotes was left alone, so the note limit is the voice limit of 64. Once set to 12 it
    // counts by itself, with the voices unchanged.
    EXPECT_EQ(SynthLimits::GetMaxNumNotes(), 64);
    EXPECT_EQ(SynthLimits::GetMaxNumPatchesPerPerformance(), 160);
    EXPECT_EQ(SynthLimits::GetNominalMaxPerformanceTracks(), 18);
    configuration.maxNumNotes = 12;
    SynthLimits::SetConfiguration(configuration);
    EXPECT_EQ(SynthLimits::GetMaxNumNotes(), 12);
}

} // namespace
} // namespace Corvane
