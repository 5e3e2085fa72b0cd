// The performance's effect LFOs: children and their enablement by "Tempo Sync", the
// phase increment per block free and tempo-synced (with the carried remainder), the reset
// level against its threshold, recall defaults and the stored form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "CommonFxLfo.h"
#include "AudioThreadExpectations.h"
#include "CountingAllocator.h"
#include "EngineContext.h"
#include "Performance.h"

namespace Corvane {
namespace CommonFxLfoTests {
namespace {

// Takes the raw stored integer in the parameter's own unit, for instance thousandths of a hertz or
// hundredths of a BPM, not the physical value.
void Set(ServerObject& parameter, int32_t value)
{
    parameter.SetValue(IntValue(value), kChangeModeDirect);
}

// The members depend on each other in declaration order: the performance is built on the context,
// and the LFO reference and channel pointer both point into the performance. The sub-rate state is
// kept outside the LFO and handed to each call, so a test can preset or clear it.
class CommonFxLfoTest : public ::testing::Test
{
protected:
    EngineContext context;
    Performance performance{"Pool Object", &context};
    CommonFxLfo& lfo = performance.GetCommonFxLfo(0);
    const ModulationSourceData* channel = &performance.GetChannelValueSet(false);
    CommonFxLfoSubRateState state;

    std::vector<std::string> ChildNames() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < lfo.GetNumChildren(); ++i)
            names.push_back(lfo.GetChild(i)->GetName());
        return names;
    }

    // A macro at id 256 as the reset source, at the given value in tenths of a percent.
    AssignableMacroParameterModulation& ResetByMacro()
    {
        // The macro has to exist for id 256 to resolve; the last test part of the no-source case
        // relies on the opposite. Callers still set the macro's value and call its UpdateValue
        // before processing a block.
        auto& macros = performance.GetMacroModifiers();
        EXPECT_EQ(macros.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
        Set(lfo.GetResetTriggerSource(), 256);
        return *macros.GetMacro(0);
    }
};

TEST_F(CommonFxLfoTest, ChildrenInOrderWithTheirDefaults)
{
    EXPECT_EQ(lfo.GetName(), std::string("0"));
    EXPECT_EQ(performance.GetCommonFxLfo(1).GetName(), std::string("1"));
    EXPECT_EQ(performance.GetCommonFxLfo(1).GetIndex(), 1);
    // The order matters as well as the names, since children are reached by index.
    const std::vector<std::string> expected = {
        "Frequency", "Tempo Sync", "BPM", "Base Note", "Times", "Reset Trigger Source", "Reset Trigger Threshold"};
    EXPECT_EQ(ChildNames(), expected);
    // Stored values are scaled integers: 700 is 0.7 Hz, 4000 is 40 BPM, and the limits 20 and
    // 20000 below stand for 0.02 Hz and 20 Hz.
    EXPECT_EQ(lfo.GetFrequency().GetStoredValue(), 700);
    EXPECT_EQ(lfo.GetTempoSync().GetStoredValue(), 0);
    EXPECT_EQ(lfo.GetBpm().GetStoredValue(), 4000);
    // An index into the note lengths, not a length: 12 is a quarter note.
    EXPECT_EQ(lfo.GetBaseNote().GetStoredValue(), 12);
    EXPECT_EQ(lfo.GetBaseNote().GetValueText(lfo.GetBaseNote().GetValue()), "1/4");
    EXPECT_EQ(lfo.GetTimes().GetStoredValue(), 1);
    EXPECT_EQ(lfo.GetResetTriggerSource().GetSourceId(), 0);
    EXPECT_EQ(lfo.GetResetTriggerThreshold().GetStoredValue(), 50);
    EXPECT_EQ(lfo.GetFrequency().GetParameterDescriptor()->GetMinimumInt(), 20);
    EXPECT_EQ(lfo.GetFrequency().GetParameterDescriptor()->GetMaximumInt(), 20000);
    EXPECT_EQ(lfo.GetBaseNote().GetParameterDescriptor()->GetMinimumInt(), 1);
    for (IntParameter* modulatable :
         {&lfo.GetFrequency(), &lfo.GetBpm(), &lfo.GetBaseNote(), &lfo.GetTimes(), &lfo.GetResetTriggerThreshold()})
        EXPECT_TRUE(modulatable->GetParameterDescriptor()->CanModulate()) << modulatable->GetName();
    // The sync mode decides which rate parameters are enabled, and it is the one value parameter
    // here that cannot be modulated.
    EXPECT_FALSE(lfo.GetTempoSync().GetParameterDescriptor()->CanModulate());
}

TEST_F(CommonFxLfoTest, TempoSyncEnablesTheRateParametersItUses)
{
    const struct
    {
        int32_t sync;
        // Mode 0 uses the frequency alone. Mode 1 uses note length and multiplier without the
        // LFO's own BPM, and mode 2 adds that BPM. The last row returns to 0 to show that the
        // frequency is enabled again and the others are switched off.
        bool frequency, bpm, baseNote, times;
    } cases[] = {{0, true, false, false, false},
                 {1, false, false, true, true},
                 {2, false, true, true, true},
                 {0, true, false, false, false}};
    for (const auto& c : cases) {
        Set(lfo.GetTempoSync(), c.sync);
        EXPECT_EQ(lfo.GetFrequency().IsEnabled(), c.frequency) << c.sync;
        EXPECT_EQ(lfo.GetBpm().IsEnabled(), c.bpm) << c.sync;
        EXPECT_EQ(lfo.GetBaseNote().IsEnabled(), c.baseNote) << c.sync;
        EXPECT_EQ(lfo.GetTimes().IsEnabled(), c.times) << c.sync;
    }
}

TEST_F(CommonFxLfoTest, FreeRunningRateIsTheIncrementPerSampleAt48kHz)
{
    for (int32_t thousandths : {20, 700, 2000, 12345, 20000}) {
        Set(lfo.GetFrequency(), thousandths);
        // Preset to something other than zero, so the check below proves that the free-running
        // path clears it.
        state.remainder = 0.5;
        lfo.ProcessSubRate(channel, state);
        // 2^32 / 48000 per hertz, truncated.
        EXPECT_EQ(state.rate, int32_t(float(thousandths) * 0.001f * 89478.484f)) << thousandths;
        EXPECT_EQ(state.remainder, 0.0) << "free running carries nothing";
    }
    Set(lfo.GetFrequency(), 700);
    lfo.ProcessSubRate(channel, state);
    EXPECT_EQ(state.rate, 62634);
}

// The tempo-synced rate over many blocks: the phase it adds (rate x 64 samples per block)
// stays on the exact cycle count because the remainder carries the lost fractions.
TEST_F(CommonFxLfoTest, TempoSyncedRateCarriesTheRemainderAcrossBlocks)
{
    struct Case
    {
        int32_t bpm;      // hundredths
        int32_t baseNote; // index
        // Only used to work out the expectation; the LFO itself is given the index.
        double clocks;    // its length in MIDI clocks
        int32_t times;
    };
    // The cases vary note length and multiplier together. 120 BPM over 24 clocks and 90 BPM over 6
    // * 3 = 18 clocks come to the same rate, 0.064 / 24 = 0.048 / 18 cycles per block, while 300
    // BPM over 384 * 2 clocks is far slower.
    for (const Case& c : {Case{12000, 12, 24.0, 1}, Case{9000, 6, 6.0, 3}, Case{30000, 24, 384.0, 2}}) {
        Set(lfo.GetTempoSync(), 2);
        Set(lfo.GetBpm(), c.bpm);
        Set(lfo.GetBaseNote(), c.baseNote);
        Set(lfo.GetTimes(), c.times);
        // Starts each case without a carried fraction from the one before, which would shift the
        // first rate.
        state = CommonFxLfoSubRateState();
        const double bpm = c.bpm * 0.01;
        // MIDI clocks per block of 64 samples: 24 per beat, 750 blocks per second.
        const double clocksPerBlock = bpm / 60.0 * 24.0 / 750.0;
        const double cyclesPerBlock = clocksPerBlock / (c.clocks * c.times);
        lfo.ProcessSubRate(channel, state);
        // The rate is a phase step per sample in units of 1 / 2^32 cycle. A tolerance of one unit
        // allows for the truncated fraction, which goes into the remainder.
        EXPECT_NEAR(state.rate, cyclesPerBlock / 64.0 * 4294967296.0, 1.0) << c.bpm;
        double cycles = double(state.rate) * 64.0 / 4294967296.0;
        // 7500 blocks at 750 per second are ten seconds, or 20 full cycles in the first case.
        const int blocks = 7500;
        // Starts at 1 because the call above already produced the first block.
        for (int block = 1; block < blocks; ++block) {
            lfo.ProcessSubRate(channel, state);
            cycles += double(state.rate) * 64.0 / 4294967296.0;
        }
        // Without the carry, the truncation would lose up to one unit per block (1e-4 cycles).
        EXPECT_NEAR(cycles, cyclesPerBlock * blocks, 1e-6) << c.bpm;
    }
}

TEST_F(CommonFxLfoTest, TheFirstBlockAt120BpmIsTheRateOfTwoHertz)
{
    Set(lfo.GetTempoSync(), 2);
    Set(lfo.GetBpm(), 12000);
    lfo.ProcessSubRate(channel, state);
    // 120 BPM on a quarter note is 2 Hz, or 2 * 89478.485 = 178956.97 units per sample. The first
    // block truncates this and carries about 0.97.
    EXPECT_EQ(state.rate, 178956);
    std::vector<int32_t> rates;
    for (int i = 0; i < 20; ++i) {
        lfo.ProcessSubRate(channel, state);
        rates.push_back(state.rate);
    }
    // The second block computes about 178956.97 + 0.97 = 178957.94 and so yields 178957. A rate
    // may differ from the exact one by less than a unit, which leaves just these two values.
    for (int32_t rate : rates)
        EXPECT_TRUE(rate == 178956 || rate == 178957) << rate;
    EXPECT_NE(std::count(rates.begin(), rates.end(), 178957), 0) << "the remainder adds up to a unit";
}

TEST_F(CommonFxLfoTest, ResetIsALevelAboveTheThreshold)
{
    AssignableMacroParameterModulation& macro = ResetByMacro();
    const struct
    {
        // The two columns have different scales, so a threshold of 50 and a value of 500 mean the
        // same level.
        int32_t threshold; // percent
        int32_t value;     // tenths of a percent
    } cases[] = {{50, 0}, {50, 499}, {50, 500}, {50, 501}, {50, 1000}, {50, -1000}, {0, 0}, {0, 1}, {100, 1000}};
    for (const auto& c : cases) {
        Set(lfo.GetResetTriggerThreshold(), c.threshold);
        Set(macro.GetValueParameter(), c.value);
        // Setting the parameter does not stand in for this step: the macro's output is updated
        // first, then read by the LFO in the same block.
        macro.UpdateValue(channel);
        const bool expected = float(c.value) / 1000.0f > float(c.threshold) / 100.0f;
        for (int block = 0; block < 2; ++block) { // held: every block says so again
            lfo.ProcessSubRate(channel, state);
            EXPECT_EQ(state.reset, expected) << c.threshold << " " << c.value << " block " << block;
        }
    }
}

TEST_F(CommonFxLfoTest, WithoutASourceItNeverResets)
{
    for (int32_t threshold : {0, 50, 100}) {
        Set(lfo.GetResetTriggerThreshold(), threshold);
        // Preset to true so that the call has to write false; a flag left alone would fail.
        state.reset = true;
        lfo.ProcessSubRate(channel, state);
        EXPECT_FALSE(state.reset) << threshold;
    }
    // An id that finds nothing counts as 0 as well.
    Set(lfo.GetResetTriggerSource(), 256);
    Set(lfo.GetResetTriggerThreshold(), 0);
    state.reset = true;
    lfo.ProcessSubRate(channel, state);
    EXPECT_FALSE(state.reset);
}

TEST_F(CommonFxLfoTest, RecallDefaultsTakesTheSixteenthAndDropsModulations)
{
    // The base note is left alone on purpose of the check below: it starts at index 12, so finding
    // 6 afterwards shows that recalling writes its own value rather than the initial one.
    Set(lfo.GetFrequency(), 3000);
    Set(lfo.GetTempoSync(), 2);
    Set(lfo.GetBpm(), 15000);
    Set(lfo.GetTimes(), 7);
    Set(lfo.GetResetTriggerThreshold(), 10);
    Set(lfo.GetResetTriggerSource(), 1);
    // Assert that the modulations were really created, otherwise the zero child counts at the end
    // would hold without any removal.
    ASSERT_EQ(lfo.GetBpm().CreateChildObjects(-1, 2, kChangeModeDirect), 2);
    ASSERT_EQ(lfo.GetResetTriggerThreshold().CreateChildObjects(-1, 1, kChangeModeDirect), 1);
    lfo.RecallDefaults();
    EXPECT_EQ(lfo.GetFrequency().GetStoredValue(), 700);
    EXPECT_EQ(lfo.GetTempoSync().GetStoredValue(), 0);
    EXPECT_EQ(lfo.GetBpm().GetStoredValue(), 4000);
    EXPECT_EQ(lfo.GetBaseNote().GetStoredValue(), 6);
    EXPECT_EQ(lfo.GetBaseNote().GetValueText(lfo.GetBaseNote().GetValue()), "1/16");
    EXPECT_EQ(lfo.GetTimes().GetStoredValue(), 1);
    EXPECT_EQ(lfo.GetResetTriggerThreshold().GetStoredValue(), 50);
    EXPECT_EQ(lfo.GetResetTriggerSource().GetSourceId(), 0);
    EXPECT_EQ(lfo.GetBpm().GetNumChildren(), 0);
    EXPECT_EQ(lfo.GetResetTriggerThreshold().GetNumChildren(), 0);
    // Mode 2 had disabled the frequency, so recalling must also refresh the enablement and not
    // just the stored numbers.
    EXPECT_TRUE(lfo.GetFrequency().IsEnabled());
}

TEST_F(CommonFxLfoTest, StoredFormRoundTrips)
{
    Set(lfo.GetFrequency(), 2500);
    Set(lfo.GetTempoSync(), 2);
    Set(lfo.GetBpm(), 13350);
    Set(lfo.GetBaseNote(), 24);
    Set(lfo.GetTimes(), 5);
    Set(lfo.GetResetTriggerThreshold(), 75);
    Set(lfo.GetResetTriggerSource(), 1);
    ASSERT_EQ(lfo.GetTimes().CreateChildObjects(-1, 1, kChangeModeDirect), 1);

    TavuProtocolMessage::CommonFxLfo written;
    lfo.WriteToMessage(written);
    // The message holds physical units while the parameters hold scaled integers: 2500 becomes 2.5
    // Hz and 13350 becomes 133.5 BPM. The threshold is in percent on both sides.
    EXPECT_FLOAT_EQ(written.lfo_speed_hz().value(), 2.5f);
    EXPECT_EQ(written.lfo_sync().value(), 2);
    EXPECT_FLOAT_EQ(written.lfo_bpm().value(), 133.5f);
    // The note length is stored as an enum value; index 24 is the longest length used in these
    // tests, 384 clocks.
    EXPECT_EQ(written.lfo_base_note().value(), TavuProtocolMessage::NOTE_LENGTH_DOUBLE_BREVE);
    EXPECT_FLOAT_EQ(written.lfo_times().value(), 5.0f);
    EXPECT_FLOAT_EQ(written.reset_threshold_unsigned_percent().value(), 75.0f);
    EXPECT_EQ(written.lfo_times().modulation_list().modulation_size(), 1);

    // Reads into the other LFO, which still has its defaults, so each matching value must have
    // come from the message.
    CommonFxLfo& other = performance.GetCommonFxLfo(1);
    other.ReadFromMessage(written);
    EXPECT_EQ(other.GetFrequency().GetStoredValue(), 2500);
    EXPECT_EQ(other.GetTempoSync().GetStoredValue(), 2);
    EXPECT_EQ(other.GetBpm().GetStoredValue(), 13350);
    EXPECT_EQ(other.GetBaseNote().GetStoredValue(), 24);
    EXPECT_EQ(other.GetTimes().GetStoredValue(), 5);
    EXPECT_EQ(other.GetResetTriggerThreshold().GetStoredValue(), 75);
    EXPECT_EQ(other.GetResetTriggerSource().GetSourceId(), 1);
    // Reading sync mode 2 must update the enablement too, as setting it directly does.
    EXPECT_FALSE(other.GetFrequency().IsEnabled());
    TavuProtocolMessage::CommonFxLfo again;
    other.WriteToMessage(again);
    // Comparing the bytes also covers what is not checked one by one, such as the modulation under
    // the multiplier. The LFO's own index must not be part of the message, or the two would
    // differ.
    EXPECT_EQ(again.SerializeAsString(), written.SerializeAsString());

    // Values outside the ranges are clipped when read.
    TavuProtocolMessage::CommonFxLfo wild;
    // 99 Hz would be 99000 in stored units and is cut to the maximum of 20000.
    wild.mutable_lfo_speed_hz()->set_value(99.0f);
    wild.mutable_lfo_times()->set_value(100.0f);
    other.ReadFromMessage(wild);
    EXPECT_EQ(other.GetFrequency().GetStoredValue(), 20000);
    EXPECT_EQ(other.GetTimes().GetStoredValue(), 32);
}

TEST_F(CommonFxLfoTest, BlocksAllocateNothing)
{
    // Without the hooks nothing is counted and the test would pass without checking anything, so
    // it is skipped instead.
    if (!Testing::CountingAllocator::AreHooksInstalled())
        GTEST_SKIP() << "no counting allocator in this build";
    AssignableMacroParameterModulation& macro = ResetByMacro();
    Set(macro.GetValueParameter(), 900);
    for (int32_t sync : {0, 1, 2}) {
        // Changing a parameter stays outside the window; only the per-block work is held to the
        // no-allocation rule.
        Set(lfo.GetTempoSync(), sync);
        {
            // Watches until the end of its scope. The inner braces close it before the result is
            // read, so the test framework's own allocations are not counted.
            Testing::CountingAllocator::AudioThreadWindow window;
            for (int block = 0; block < 500; ++block) {
                macro.UpdateValue(channel);
                lfo.ProcessSubRate(channel, state);
            }
        }
        EXPECT_TRUE(Testing::StayedRealTime()) << sync;
    }
}

} // namespace
} // namespace CommonFxLfoTests
} // namespace Corvane
