/*
 * Renders a sine tone into stereo blocks under the control of four parameters. OnChildValueChanged
 * copies their stored values into atomics, and Process works from those copies on the mixer
 * thread. Process converts the level to a linear gain and the frequency to a phase step, then
 * hands both to RenderWithIncrement, which RenderTone also uses with values given by its caller.
 * Both paths advance the same phase, so a tone runs on from one block to the next without a jump.
 */
#include "TestSignalGenerator.h"

#include <cmath>
#include <cstring>

#include "SharedDescriptors.h"
#include "SystemDescriptors.h"
#include "ParameterTextConverter.h"
#include "ValueKinds.h"

namespace Corvane {

// These defaults equal the initial values of the live copies in the header, so Process has the
// right settings before any change. Alter both together.
TestSignalGenerator::TestSignalGenerator() : ServerObject("Test Signal Generator")
{
    AddParameter(&enable, "Enable", &BoolNonModulatableDescriptor, IntValue(0), 1);
    AddParameter(&frequency, "Frequency", &TestSignalGeneratorFrequencyDescriptor, IntValue(kDefaultFrequency), 1);
    AddParameter(&level, "Level", &TestSignalGeneratorLevelDescriptor, IntValue(0), 1);
    AddParameter(&channelSelect, "Channel Select", &TestSignalGeneratorChannelSelectDescriptor, IntValue(kStereo), 1);
}

TestSignalGenerator::~TestSignalGenerator()
{
    NotifyDeletedOnce();
}

// Refreshes all four copies whichever child changed, so the arguments are not needed.
void TestSignalGenerator::OnChildValueChanged(Object*, int)
{
    liveFrequency.store(frequency.GetStoredValue(), std::memory_order_relaxed);
    liveLevel.store(level.GetStoredValue(), std::memory_order_relaxed);
    liveChannelSelect.store(channelSelect.GetStoredValue(), std::memory_order_relaxed);
    // Published last, so a block that sees the tone on also sees the settings made before.
    liveEnabled.store(enable.GetStoredValue() != 0, std::memory_order_release);
}

TestSignalGenerator::Settings TestSignalGenerator::GetSettings() const
{
    Settings settings;
    settings.enabled = enable.GetStoredValue() != 0;
    settings.frequency = GetFrequency();
    settings.level = GetLevelDb();
    settings.channelSelect = channelSelect.GetStoredValue();
    return settings;
}

void TestSignalGenerator::SetSettings(const Settings& settings)
{
    enable.SetValue(IntValue(0), kChangeModeDirect);
    frequency.SetValue(IntValue(TextParsing::RoundToInt32(settings.frequency)), kChangeModeDirect);
    // The parameter holds whole tenths of a dB: -12.34 dB is stored as -123 and reads back as
    // -12.3.
    level.SetValue(IntValue(TextParsing::RoundToInt32(settings.level * 10.0f)), kChangeModeDirect);
    channelSelect.SetValue(IntValue(settings.channelSelect), kChangeModeDirect);
    enable.SetValue(IntValue(settings.enabled ? 1 : 0), kChangeModeDirect);
}

void TestSignalGenerator::SetFrequency(float hz)
{
    frequency.SetValue(IntValue(TextParsing::RoundToInt32(hz)), kChangeModeDirect);
}

void TestSignalGenerator::SetLevelDb(float db)
{
    level.SetValue(IntValue(TextParsing::RoundToInt32(db * 10.0f)), kChangeModeDirect);
}

void TestSignalGenerator::Process(float* frames, uint8_t* filled)
{
    if (frames == nullptr || !liveEnabled.load(std::memory_order_acquire))
        return;
    if (filled != nullptr && *filled == 0) {
        std::memset(frames, 0, sizeof(float) * 2 * kFramesPerBlock);
        *filled = 1;
    }
    const int32_t tenths = liveLevel.load(std::memory_order_relaxed);
    // -200 tenths (-20 dB) give exp(-2.3026), a gain of 0.1. At kSilentLevel or below the gain is
    // exactly 0, but the phase still advances.
    const float gain = tenths > kSilentLevel ? std::exp(float(tenths) * kTenthsDbToExponent) : 0.0f;
    float last = 0.0f;
    RenderWithIncrement(frames, PhaseIncrementOf(float(liveFrequency.load(std::memory_order_relaxed))), gain,
                        liveChannelSelect.load(std::memory_order_relaxed), last);
}

float TestSignalGenerator::RenderTone(float* frames, float hz, float gain, int32_t channel)
{
    float last = 0.0f;
    RenderWithIncrement(frames, PhaseIncrementOf(hz), gain, channel, last);
    return last;
}

void TestSignalGenerator::RenderWithIncrement(float* frames, int32_t increment, float gain, int32_t channel,
                                              float& last)
{
    // The sum is unsigned because it wraps at 2^32, one full cycle, where signed overflow would be
    // undefined.
    uint32_t current = uint32_t(phase);
    for (int i = 0; i < kFramesPerBlock; ++i) {
        current += uint32_t(increment);
        // Read as signed, the phase spans -pi to pi. At 1000 Hz a cycle takes 48 samples.
        const float s = std::sin(float(int32_t(current)) * kRadiansPerPhaseStep) * gain;
        frames[2 * i] = channel == kRight ? 0.0f : s;
        frames[2 * i + 1] = channel == kLeft ? 0.0f : s;
        last = s;
    }
    phase = int32_t(current);
}

} // namespace Corvane
