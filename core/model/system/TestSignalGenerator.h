#pragma once

#include <atomic>
#include <cstdint>

#include "Parameter.h"
#include "ServerObject.h"
#include "SynthLimits.h"

namespace Corvane {

// A sine test tone that the mixer thread writes over the main output, once per 64-frame
// block after the output has been processed. The mixer thread reads copies of the four
// settings that every change refreshes, so it takes no lock.
class TestSignalGenerator : public ServerObject
{
public:
    static constexpr int kFramesPerBlock = SynthLimits::kFramesPerBlock;
    static constexpr int32_t kSilentLevel = -850; // tenths of a dB: minus infinity
    static constexpr int32_t kDefaultFrequency = 1000;
    // 2^32 / 48000: phase steps per Hz at 48 kHz; 2 pi / 2^32: radians per phase step;
    // ln(10) / 200: tenths of a dB to the exponent of e.
    static constexpr float kPhaseStepsPerHz = 89478.484f;
    static constexpr float kRadiansPerPhaseStep = 1.4629181e-9f;
    static constexpr float kTenthsDbToExponent = 0.011512927f;

    enum ChannelSelect
    {
        kStereo = 0,
        kLeft = 1,
        kRight = 2,
    };

    struct Settings
    {
        bool enabled = false;
        float frequency = 1000.0f; // Hz
        float level = 0.0f;        // dB
        int32_t channelSelect = kStereo;
    };

    TestSignalGenerator();
    ~TestSignalGenerator() override;

    Settings GetSettings() const;
    // "Enable" goes off first and takes the record's value last, so the mixer thread never
    // renders a half-changed tone.
    void SetSettings(const Settings& settings);
    float GetFrequency() const { return float(frequency.GetStoredValue()); }
    float GetLevelDb() const { return float(level.GetStoredValue()) * 0.1f; }
    void SetFrequency(float hz);
    void SetLevelDb(float db);

    // On the mixer thread: 64 interleaved stereo frames, overwritten while enabled, and the
    // block's filled flag (its valid byte). A block whose flag is clear is zeroed and marked
    // filled first, so that a block the tone alone fills counts as filled.
    void Process(float* frames, uint8_t* filled = nullptr);
    // The tone at that frequency and linear gain, advancing the generator's phase; answers
    // the last sample.
    float RenderTone(float* frames, float hz, float gain, int32_t channel);

    int32_t GetPhase() const { return phase; }
    // Truncated, and wrapped as the phase wraps: 24 kHz gives 2^31, half a cycle per sample.
    static int32_t PhaseIncrementOf(float hz) { return int32_t(uint32_t(int64_t(hz * kPhaseStepsPerHz))); }

    BoolParameter& GetEnable() { return enable; }
    IntParameter& GetFrequencyParameter() { return frequency; }
    IntParameter& GetLevel() { return level; }
    IntParameter& GetChannelSelect() { return channelSelect; }

    void OnChildValueChanged(Object* child, int changeMode) override;

private:
    void RenderWithIncrement(float* frames, int32_t increment, float gain, int32_t channel, float& last);

    BoolParameter enable;
    IntParameter frequency;
    IntParameter level;
    IntParameter channelSelect;
    std::atomic<bool> liveEnabled{false};
    std::atomic<int32_t> liveFrequency{kDefaultFrequency};
    std::atomic<int32_t> liveLevel{0};
    std::atomic<int32_t> liveChannelSelect{kStereo};
    int32_t phase = 0;
};

} // namespace Corvane
