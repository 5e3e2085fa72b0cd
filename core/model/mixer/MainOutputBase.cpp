/*
 * Turns universal master volume messages into a gain and applies it, smoothed, to the mixer's main
 * output block. Initialise has to run first, since message handling and block processing both
 * return early while the gains or the processor are missing. A message writes gain 0 through
 * RunOnEngine; ProcessBlock lets the subclass update the gains, then hands them to the processor,
 * which renders and scales the block.
 */
#include "MainOutputBase.h"

#include "EngineContext.h"
#include "MidiMessage.h"
#include "MidiStatus.h"
#include "MixerDsp.h"
#include "SystemPreferences.h"

namespace Corvane {

namespace {
constexpr int32_t kMasterVolumeLength = 8;
constexpr uint8_t kAllDevices = 0x7F;
} // namespace

MainOutputBase::MainOutputBase(EngineContext* engineContext) : ServerObject("Main Output"), context(engineContext) {}

MainOutputBase::~MainOutputBase()
{
    NotifyDeletedOnce();
}

void MainOutputBase::Initialise()
{
    gains = CreateGains();
    processor = CreateProcessor();
}

// The square law makes half the range a quarter of the gain: 8192 * 8192 * 3.725745e-9 is about
// 0.25.
float MainOutputBase::VolumeToGain(int32_t value)
{
    const float v = float(value);
    return v * v * kVolumeScale;
}

void MainOutputBase::HandleMasterVolumeMessage(const MidiMessage& message)
{
    if (processor == nullptr || gains == nullptr || processor->masterVolumeFlag == 0)
        return;
    if (message.GetLength() != kMasterVolumeLength)
        return;
    const uint8_t* bytes = message.GetData();
    SystemPreferences* preferences = context != nullptr ? context->GetSystemPreferences() : nullptr;
    const int32_t globalChannel = preferences != nullptr ? preferences->GetGlobalChannelValue() : 0;
    const bool addressed = bytes[2] == kAllDevices || int32_t(bytes[2]) == globalChannel;
    if (bytes[0] != MidiStatus::kSystemExclusive || bytes[1] != 0x7F || !addressed || bytes[3] != 0x04
        || bytes[4] != 0x01)
        return;
    // The low seven bits come first: bytes 0x00 then 0x40 give 64 * 128 + 0 = 8192.
    const float gain = VolumeToGain(int32_t(bytes[6]) * 128 + bytes[5]);
    float* target = gains.get();
    RunOnEngine(context, [target, gain] { target[0] = gain; });
}

void MainOutputBase::ProcessBlock()
{
    MixerDsp* dsp = context != nullptr ? context->GetMixerDsp() : nullptr;
    if (dsp == nullptr || processor == nullptr || gains == nullptr)
        return;
    if (!initialised) {
        initialised = true;
        InitialiseBlock(gains.get());
        // Starts the smoothing at its target, so the first block does not fade up from 0.
        // InitialiseBlock must have filled both gains by now.
        processor->smoothedGain = double(gains[1] * gains[0]);
        processor->Initialise(gains.get());
    }
    UpdateBlock(gains.get());
    processor->ProcessBlock(context, *dsp, gains.get());
}

void MainOutputBase::Processor::ProcessBlock(EngineContext* engineContext, MixerDsp& dsp, float* gains)
{
    dsp.ClearOutputIfNeeded();
    float* block = dsp.GetOutput();
    Render(engineContext, gains, block);
    if (productFlag == 0 && masterVolumeFlag == 0)
        return;
    // The target is fixed for the block; with 64 frames at 1/256 each, about 22% of the remaining
    // distance is covered per block.
    const double target = double(gains[1] * gains[0]);
    double current = smoothedGain;
    for (int frame = 0; frame < MixerDsp::kFramesPerBlock; ++frame) {
        current += (target - current) * kSmoothingStep;
        const float factor = float(current);
        block[2 * frame] *= factor;
        block[2 * frame + 1] *= factor;
    }
    smoothedGain = current;
}

} // namespace Corvane
