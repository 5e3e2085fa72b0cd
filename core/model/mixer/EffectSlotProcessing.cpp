/*
 * Runs one effect slot for one audio block as a state machine. A start goes from Off through
 * ClrDly, when delay memory must be cleared, to Init, DryToWet and On; a stop from DryToWet or On
 * goes through WetToDry back to Off. Each block first compares the record with the slot state,
 * then takes over parameters if the state allows it, and last produces sound and may advance the
 * state. Switching algorithms is a stop followed by a start, so the record passes through Off in
 * between.
 */
#include "EffectSlotProcessing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "EffectAlgorithmManager.h"
#include "EffectSlotManager.h"
#include "SynthLimits.h"

namespace Corvane::EffectSlotProcessing {

namespace {

// Samples of both sides: 64 frames make 128 floats.
constexpr int kSlotSamples = 2 * SynthLimits::kFramesPerBlock;

using State = EffectSlotProcessor::State;

void CopyBlock(const float* input, float* output)
{
    if (input != output)
        std::memcpy(output, input, sizeof(float) * kSlotSamples);
}

EffectAlgorithmBase* FirstAlgorithm()
{
    return EffectAlgorithmManager::GetInstance()->GetAlgorithm(0);
}

// ClrDly has no use for parameters yet. In WetToDry the copy stays frozen, because the slot state
// may already hold another algorithm's parameters while the old processor is still sounding.
bool TakesOverSlotState(State state)
{
    return state == State::Init || state == State::DryToWet || state == State::On;
}

void RunParameterStep(EffectSlotProcessor& record, const EffectSlotState& slotState)
{
    // A disabled slot counts as different, so switching off and changing the algorithm take the
    // same path.
    const bool same = slotState.enabled && record.algorithmIndex == slotState.algorithmIndex;
    switch (record.state) {
    case State::Off:
        if (slotState.enabled) {
            const EffectAlgorithmManager* manager = EffectAlgorithmManager::GetInstance();
            const int32_t index = slotState.algorithmIndex;
            StartAlgorithm(record,
                           index >= 0 && index < manager->GetCount() ? manager->GetAlgorithm(index) : FirstAlgorithm());
        }
        break;
    case State::Init:
        // Nothing wet has been heard in Init and mix is still 0, so no fade is needed.
        if (!same)
            StopAtOnce(record);
        break;
    case State::DryToWet:
    case State::On:
        // The fade starts from the current mix: a fade-in caught at 0.4 turns round at 0.4 without
        // a jump.
        if (!same)
            record.state = State::WetToDry;
        break;
    // Both run to their end. A change during clearing is noticed in Init; one during the fade-out
    // is noticed in Off, where a still enabled slot starts again.
    case State::ClrDly:
    case State::WetToDry:
        break;
    }
}

void TakeOverSlotState(EffectSlotProcessor& record, const EffectSlotState& slotState)
{
    // Without the seen flag a first stamp of 0 would match the initial seenStamp and nothing would
    // be copied.
    if (record.seen && slotState.stamp == record.seenStamp)
        return;
    EffectSlotProcessor::Copy& copy = record.copy;
    copy.stamp = slotState.stamp;
    copy.tag = slotState.tag;
    copy.enabled = slotState.enabled;
    copy.generation = slotState.generation;
    // CopyTo writes into the same paramsStorage, so the previous object must be destroyed before
    // it. Clearing the pointer keeps it from dangling when the slot state has no parameters.
    if (copy.params != nullptr)
        copy.params->~EffectBaseAudioRateParams();
    copy.params = nullptr;
    copy.paramsAlgorithmIndex = -1;
    if (slotState.params != nullptr) {
        copy.params = slotState.params->CopyTo(record.paramsStorage);
        copy.paramsAlgorithmIndex = slotState.algorithmIndex;
    }
    record.seenStamp = slotState.stamp;
    record.seen = true;
}

void ClearDelayStep(EffectSlotProcessor& record)
{
    // 5000 floats take three blocks: 2048, 2048 and 904. The whole delay memory of 278528 floats
    // takes 136. Init begins with the block after the last step.
    const std::size_t count = std::min<std::size_t>(record.clearCount, kClearFloatsPerBlock);
    if (count > 0 && record.clearPointer != nullptr) {
        std::memset(record.clearPointer, 0, sizeof(float) * count);
        record.clearPointer += count;
    }
    record.clearCount -= count;
    if (record.clearCount == 0)
        record.state = State::Init;
}

// Without a copied parameter object the processor runs fully wet.
void LoadProcessorGains(EffectSlotProcessor& record)
{
    if (record.processor == nullptr)
        return;
    double wet = 1.0;
    double dry = 0.0;
    if (const EffectBaseAudioRateParams* params = record.copy.params) {
        wet = double(params->wetGainFloat);
        dry = double(params->dryGainFloat);
    }
    record.processor->wet = wet;
    record.processor->dry = dry;
}

void StorePeaks(EffectSlotProcessor& record, const float* input, const float* output)
{
    // Peaks start from 0 every block, so nothing is held over. Entries 0 and 1 are the input's two
    // sides, 2 and 3 the output's.
    float peaks[4] = {};
    for (int frame = 0; frame < SynthLimits::kFramesPerBlock; ++frame)
        for (int side = 0; side < 2; ++side) {
            peaks[side] = std::max(peaks[side], std::fabs(input[2 * frame + side]));
            peaks[2 + side] = std::max(peaks[2 + side], std::fabs(output[2 * frame + side]));
        }
    record.inputPeak[0] = peaks[0];
    record.inputPeak[1] = peaks[1];
    record.outputPeak[0] = peaks[2];
    record.outputPeak[1] = peaks[3];
}

void RunProcessingStep(EffectSlotProcessor& record, EngineContext* context, const float* input, float* output)
{
    switch (record.state) {
    case State::Off:
        CopyBlock(input, output);
        break;
    case State::ClrDly:
        CopyBlock(input, output);
        ClearDelayStep(record);
        break;
    case State::Init:
        CopyBlock(input, output);
        // The parameters were taken over just before this step, so the processor has its gains
        // before its first Process call.
        LoadProcessorGains(record);
        if (record.processor != nullptr)
            record.processor->Reset(record, input, output);
        record.state = State::DryToWet;
        break;
    case State::DryToWet: {
        // The input is faded into the algorithm with the same curve that mixes its output, so the
        // algorithm does not start on a sudden full-level signal. gain and mix both start from
        // record.mix and run alike; only mix is stored back.
        alignas(16) float fadedIn[kSlotSamples];
        alignas(16) float wet[kSlotSamples];
        double gain = record.mix;
        for (int frame = 0; frame < SynthLimits::kFramesPerBlock; ++frame) {
            gain += (1.0 - gain) * kMixSmoothing;
            fadedIn[2 * frame] = float(gain * input[2 * frame]);
            fadedIn[2 * frame + 1] = float(gain * input[2 * frame + 1]);
        }
        if (record.processor != nullptr)
            record.processor->Process(context, record, fadedIn, wet);
        else
            CopyBlock(fadedIn, wet);
        double mix = record.mix;
        for (int i = 0; i < kSlotSamples; i += 2) {
            mix += (1.0 - mix) * kMixSmoothing;
            output[i] = float(input[i] + mix * (wet[i] - input[i]));
            output[i + 1] = float(input[i + 1] + mix * (wet[i + 1] - input[i + 1]));
        }
        record.mix = mix;
        // Tested once per block: from 0 the mix needs about 3530 frames, so it settles at the end
        // of the 56th block. Setting exactly 1.0 lets a later fade-out start from fully wet.
        if (mix >= kWetSettled) {
            record.mix = 1.0;
            record.state = State::On;
        }
        break;
    }
    case State::On:
        if (record.processor != nullptr)
            record.processor->Process(context, record, input, output);
        else
            CopyBlock(input, output);
        break;
    case State::WetToDry: {
        alignas(16) float wet[kSlotSamples];
        // The algorithm gets the input at full level here; only its share of the output shrinks,
        // from wherever mix stood.
        if (record.processor != nullptr)
            record.processor->Process(context, record, input, wet);
        else
            CopyBlock(input, wet);
        double mix = record.mix;
        for (int i = 0; i < kSlotSamples; i += 2) {
            mix += (0.0 - mix) * kMixSmoothing;
            output[i] = float(input[i] + mix * (wet[i] - input[i]));
            output[i + 1] = float(input[i + 1] + mix * (wet[i + 1] - input[i + 1]));
        }
        record.mix = mix;
        if (mix <= kDrySettled)
            StopAtOnce(record);
        break;
    }
    }
}

} // namespace

void StartAlgorithm(EffectSlotProcessor& record, EffectAlgorithmBase* algorithm)
{
    if (algorithm == nullptr || algorithm->GetDelayMemorySize() > record.delayMemoryFloats)
        algorithm = FirstAlgorithm();
    // Must come before ConstructDsp, which builds the processor in these very bytes.
    if (algorithm->ClearDspStorageFirst())
        std::memset(record.processorStorage, 0, sizeof(record.processorStorage));
    record.processor = algorithm->ConstructDsp(record.processorStorage);
    record.algorithm = algorithm;
    record.algorithmIndex = algorithm->GetIndex();
    const std::size_t n = algorithm->GetDelayMemorySize();
    float* memory = static_cast<float*>(record.delayMemory.Get());
    if (!algorithm->UsesDelayMemory() || n == 0 || memory == nullptr) {
        record.state = State::Init;
        return;
    }
    // Unaligned head and a tail beyond the last group of 4 are cleared at once; the rest
    // goes in steps of the block.
    std::size_t head = 0;
    // With n = 1003 and an address 4 bytes past a multiple of 8, head is 1, body 1000 and the tail
    // 2.
    while (head < n && reinterpret_cast<uintptr_t>(memory + head) % 8 != 0)
        ++head;
    std::size_t body = (n - head) / 4 * 4;
    std::memset(memory, 0, sizeof(float) * head);
    std::memset(memory + head + body, 0, sizeof(float) * (n - head - body));
    // body may be 0 for a very small n; the first clearing step then goes straight on to Init.
    record.clearPointer = memory + head;
    record.clearCount = body;
    record.state = State::ClrDly;
}

void StopAtOnce(EffectSlotProcessor& record)
{
    // The tag is kept, unlike in Reset, so the slot stays assigned and the next block can start an
    // algorithm from Off. mix is 0 so that this start fades in from dry.
    record.mix = 0.0;
    record.state = State::Off;
    record.algorithm = FirstAlgorithm();
    record.algorithmIndex = 0;
    record.processor = nullptr;
}

void ResetSlot(EffectSlotProcessor& record)
{
    record.Reset();
}

void AssignSlot(EffectSlotProcessor& record, const EffectSlotState& slotState)
{
    record.tag = slotState.tag;
    // One less than the current generation marks the slot as not settled: at generation 7 this
    // holds 6 until ProcessSlot catches up.
    record.settledGeneration = slotState.generation - 1;
    record.inputPeak[0] = record.inputPeak[1] = 0.0f;
    record.outputPeak[0] = record.outputPeak[1] = 0.0f;
}

void ProcessSlot(EffectSlotProcessor& record, EngineContext* context, const EffectSlotState& slotState,
                 const float* input, float* output)
{
    // A tag of 128 or more, kNoTag included, passes the input through; the state machine stands
    // still and the peaks keep their last values.
    if ((record.tag & 0x80) != 0) {
        CopyBlock(input, output);
        return;
    }
    // This comes before the take-over: a slot that begins to fade out in this block must keep the
    // parameters it has been running with.
    RunParameterStep(record, slotState);
    if (TakesOverSlotState(record.state))
        TakeOverSlotState(record, slotState);
    RunProcessingStep(record, context, input, output);
    // Settled means that the sound has reached what was asked for: fully wet when enabled, off
    // when disabled. The Off between two algorithms does not count, as the slot is still enabled
    // there.
    if ((record.state == State::On && slotState.enabled) || (record.state == State::Off && !slotState.enabled))
        record.settledGeneration = slotState.generation;
    StorePeaks(record, input, output);
}

} // namespace Corvane::EffectSlotProcessing
