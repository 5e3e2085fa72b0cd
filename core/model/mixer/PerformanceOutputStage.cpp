/*
 * Mixes one performance's outputs into the engine's output buffers, block by block. Activate seeds
 * the gain, the LFO clocks and each output's filter and level from the block, so nothing glides in
 * from the slot's previous use. ProcessBlock then carries that state forward: LFO phases first,
 * even without a mixer DSP, then the slot's channels, then the outputs.
 */
#include "PerformanceOutputStage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "EngineContext.h"

namespace Corvane {

void PerformanceOutputStage::Activate(const Block& block)
{
    currentGain = block.gain;
    for (PhaseClock& clock : clocks) {
        clock.blockStartPhase = 0;
        clock.rate = 0;
        clock.phase = 0;
        // A reset that is already up when the performance starts does not restart it.
        clock.previousReset = true;
    }
    const int count = std::min(int(block.outputCount), kNumOutputs);
    for (int i = 0; i < count; ++i)
        ResetOutputChannel(outputs[size_t(i)], block.outputSlices[size_t(i)]);
    active = true;
}

void PerformanceOutputStage::ResetOutputChannel(OutputState& state, const OutputRecord& record)
{
    const bool on = record.eq.enabled != 0;
    state.filter.mix = on ? 1.0f : 0.0f;
    if (on) {
        state.filter.trimNow = double(record.eq.trim);
        state.filter.ClearFilters();
    }
    state.filter.ClearPeaks();
    state.level = double(record.gain);
}

void PerformanceOutputStage::ProcessBlock(const Block& block)
{
    for (int k = 0; k < kNumLfos; ++k) {
        PhaseClock& clock = clocks[size_t(k)];
        const CommonFxLfoSubRateState& lfo = block.lfoStates[k];
        // The reset is a level: the phase restarts on its rising edge only.
        if (!clock.previousReset && lfo.reset)
            clock.phase = 0;
        clock.previousReset = lfo.reset;
        clock.blockStartPhase = clock.phase;
        clock.rate = lfo.rate;
        // The unsigned cast lets a negative rate run the phase backwards by wrapping: a rate of -1
        // becomes 2^32 - 1, one step back. Frame j holds the phase after j + 1 steps, so the last
        // frame equals the next block's start phase.
        const uint32_t step = uint32_t(lfo.rate);
        for (int j = 0; j < kFrames; ++j)
            clock.framePhases[size_t(j)] = clock.phase + uint32_t(j + 1) * step;
        clock.phase += uint32_t(kFrames) * step;
    }

    MixerDsp* dsp = context != nullptr ? context->GetMixerDsp() : nullptr;
    if (dsp == nullptr)
        return;
    dsp->ProcessChannelChain(slot);

    const float step = (block.gain - currentGain) * kGainStep;
    const int count = std::min(int(block.outputCount), kNumOutputs);
    MixerBlockSet::Group& group = dsp->GetCurrentSet().groups[slot & 1];
    for (int i = 0; i < count; ++i) {
        MixerOutputRecord& buffer = group.outputs[size_t(i)];
        ProcessOutputChannel(outputs[size_t(i)], context, block.outputSlices[size_t(i)], buffer);
        float* out = dsp->GetOutputBuffer(i);
        uint8_t& written = dsp->GetOutputBufferWritten(i);
        // Every output ramps from the same starting gain, which is why currentGain is updated only
        // after the loop. From 0.5 to 1.0 the step is 0.0078125, and 64 steps cover the change.
        float g = currentGain;
        for (int n = 0; n < kFrames; ++n) {
            g += step;
            const float left = g * buffer.processed[2 * n];
            const float right = g * buffer.processed[2 * n + 1];
            // The first writer overwrites what the buffer held and later ones add to it, so the
            // buffer needs no clearing beforehand.
            if (written != 0) {
                out[2 * n] += left;
                out[2 * n + 1] += right;
            } else {
                out[2 * n] = left;
                out[2 * n + 1] = right;
            }
        }
        written = 1;
    }
    currentGain = block.gain;
}

void PerformanceOutputStage::ProcessOutputChannel(OutputState& state, EngineContext* engineContext,
                                                  const OutputRecord& record, MixerOutputRecord& buffer)
{
    MixerDsp* dsp = engineContext != nullptr ? engineContext->GetMixerDsp() : nullptr;
    if (dsp == nullptr)
        return;
    const float* input = buffer.collected.valid != 0 ? buffer.collected.frames : dsp->GetSilence();
    alignas(16) float scratch[MixerBlock::kSamples] = {};
    float* current = dsp->ProcessChannelBlock(state.filter, engineContext, record.eq, record.preFaderSlots.data(),
                                              int(record.preFaderSlots.size()), input, buffer.processed, scratch);
    const double target = double(record.gain);
    // The level closes 1/256 of the remaining distance per frame: from 0 toward 1 the first frame
    // is scaled by 0.00390625.
    for (int n = 0; n < kFrames; ++n) {
        state.level += (target - state.level) * kLevelSmoothing;
        const float level = float(state.level);
        current[2 * n] *= level;
        current[2 * n + 1] *= level;
    }
    // The chain may leave its result in either buffer; the insert effects get the other one to
    // work in.
    float* other = current == buffer.processed ? scratch : buffer.processed;
    current = dsp->ProcessInsertEffects(engineContext, record.postFaderSlots.data(), int(record.postFaderSlots.size()),
                                        current, other);
    // ProcessBlock reads the result from processed, wherever the effects left it.
    if (current != buffer.processed)
        std::memcpy(buffer.processed, current, sizeof(buffer.processed));
    float peaks[2] = {};
    for (int n = 0; n < kFrames; ++n) {
        peaks[0] = std::max(peaks[0], std::fabs(buffer.processed[2 * n]));
        peaks[1] = std::max(peaks[1], std::fabs(buffer.processed[2 * n + 1]));
    }
    state.peaks[0] = peaks[0];
    state.peaks[1] = peaks[1];
}

} // namespace Corvane
