#pragma once

#include <cstdint>
#include <memory>

#include "ServerObject.h"

namespace Corvane {

class EngineContext;
class MidiMessage;
class MixerDsp;

// The main output stage that the product supplies: the master gain, which the universal
// real-time master volume message sets, applied smoothly to the engine's main output
// block once per audio block. Gain 0 is the master volume (1.0 unity), gain 1 a second
// factor of the product's.
class MainOutputBase : public ServerObject
{
public:
    // Per frame the applied gain moves 1/256 of the way to its target.
    static constexpr double kSmoothingStep = 0.00390625;
    // The float nearest 1 / 16383^2: the square of a 14-bit volume, 16383 giving 1.0.
    static constexpr float kVolumeScale = 3.725745e-9f;

    // The product's processor of the main output; the base step zeroes the block when no
    // one has written it yet, lets Render write it and then applies the smoothed gain.
    class Processor
    {
    public:
        virtual ~Processor() = default;
        virtual void Initialise(float* /*gains*/) {}
        virtual void Render(EngineContext* /*context*/, float* /*gains*/, float* /*block*/) {}

        void ProcessBlock(EngineContext* context, MixerDsp& dsp, float* gains);

        // The product's own flag and the master-volume flag: volume messages are taken
        // only while the latter is set, and the gain is smoothed while either is.
        uint8_t productFlag = 0;
        uint8_t masterVolumeFlag = 0;
        double smoothedGain = 0.0;
    };

    explicit MainOutputBase(EngineContext* context);
    ~MainOutputBase() override;

    EngineContext* GetContext() const override { return context; }

    // At engine start: the subclass's gains and processor, replacing earlier ones.
    void Initialise();
    // On the thread that receives MIDI; the gain changes on the engine side.
    void HandleMasterVolumeMessage(const MidiMessage& message);
    // Once per audio block, on the thread that mixes it.
    void ProcessBlock();

    bool IsInitialised() const { return initialised; }
    float* GetGains() const { return gains.get(); }
    Processor* GetProcessor() const { return processor.get(); }

    // The gain of a 14-bit master volume value.
    static float VolumeToGain(int32_t value);

protected:
    virtual std::unique_ptr<float[]> CreateGains() = 0;
    virtual std::unique_ptr<Processor> CreateProcessor() = 0;
    virtual void InitialiseBlock(float* gains) = 0;
    virtual void UpdateBlock(float* gains) = 0;

private:
    EngineContext* context;
    bool initialised = false;
    std::unique_ptr<float[]> gains;
    std::unique_ptr<Processor> processor;
};

} // namespace Corvane
