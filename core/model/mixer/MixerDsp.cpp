/*
 * Mixes one block of audio per cycle, from the synthesis threads' blocks through each channel's
 * gain, EQ and inserts into buses, outputs or other channels. BeginBlock comes first: it swaps the
 * two block sets and gathers the threads' blocks, after which ProcessChannelChain runs the
 * channels of a transition slot in list order. Channels communicate through the current block set,
 * so a channel sees only what earlier ones have written, while the previous set still offers the
 * last cycle's buses and outputs. The valid byte of a block decides between storing and adding,
 * which spares zeroing the samples every cycle.
 */
#include "MixerDsp.h"

#include <algorithm>
#include <cmath>

#include "AudioThreadManager.h"
#include "EffectSlotManager.h"
#include "EffectSlotProcessing.h"
#include "EngineContext.h"
#include "Mixer.h"
#include "SynthLimits.h"

namespace Corvane {

// Every synthesis thread adds into blocks of its own.
static_assert(MixerDsp::kNumSynthesisGroups == AudioThreadManager::kNumSynthesisThreads);

namespace {

// Covers the samples alone, so copying or zeroing this many bytes never touches a block's valid
// byte.
constexpr size_t kMixerDspBlockBytes = sizeof(float) * MixerBlock::kSamples;

// The first contribution overwrites whatever stale samples the block holds and marks it valid;
// later ones are summed onto it.
void MixerCopyOrAdd(MixerBlock& into, const MixerBlock& from)
{
    if (into.valid != 0) {
        for (int i = 0; i < MixerBlock::kSamples; ++i)
            into.frames[i] += from.frames[i];
    } else {
        std::memcpy(into.frames, from.frames, kMixerDspBlockBytes);
        into.valid = 1;
    }
}

// The samples stay as they were, so a reader has to check the valid byte before using them.
void MixerClearValid(MixerBlock* blocks, int count)
{
    for (int i = 0; i < count; ++i)
        blocks[i].valid = 0;
}

// Needed at construction, because MixerBlock gives its members no initial values.
void MixerZeroBlocks(MixerBlock* blocks, int count)
{
    for (int i = 0; i < count; ++i) {
        std::memset(blocks[i].frames, 0, kMixerDspBlockBytes);
        blocks[i].valid = 0;
    }
}

} // namespace

MixerDsp::MixerDsp(EngineContext* engineContext)
    : context(engineContext), numChannels(Mixer::ChannelCapacityFor(SynthLimits::GetNominalMaxPerformanceTracks()))
{
    // The count bounds loops over arrays of kMaxChannelSlots entries, so it is held within 0 to
    // 36.
    numChannels = std::min(std::max(numChannels, 0), int32_t(kMaxChannelSlots));
    for (MixerBlockSet& set : sets) {
        MixerZeroBlocks(set.channels, MixerBlockSet::kChannels);
        for (MixerBlockSet::Group& group : set.groups) {
            MixerZeroBlocks(group.buses, MixerBlockSet::kBuses);
            for (MixerOutputRecord& output : group.outputs) {
                MixerZeroBlocks(&output.collected, 1);
                // The processed samples have no valid byte, and SourceBlock may read them in the
                // very first cycle, so they must start as silence.
                std::memset(output.processed, 0, kMixerDspBlockBytes);
            }
        }
    }
    for (auto& group : threadGroups)
        MixerZeroBlocks(group, kMaxChannelSlots);
    MixerZeroBlocks(driverOutputs, kNumDriverOutputs);
    for (int32_t i = 0; i < kMaxChannelSlots; ++i)
        channelStates[size_t(i)].index = uint8_t(i);
}

void MixerDsp::BeginBlock() noexcept
{
    // Swapping before clearing keeps the cycle just finished readable as the previous set; the
    // blocks cleared below are two cycles old.
    std::swap(current, previous);
    for (MixerBlockSet::Group& group : current->groups) {
        MixerClearValid(group.buses, MixerBlockSet::kBuses);
        for (MixerOutputRecord& output : group.outputs)
            output.collected.valid = 0;
    }
    MixerClearValid(current->channels, MixerBlockSet::kChannels);
    // If groups 0 and 2 both rendered channel 5, group 0's block is copied and group 2's is added
    // to it. A channel that no group rendered stays invalid and reads as silence.
    for (int32_t i = 0; i < numChannels; ++i)
        for (auto& group : threadGroups)
            if (group[i].valid != 0)
                MixerCopyOrAdd(current->channels[i], group[i]);
    // Has to follow the folding, which depends on these bytes. It covers every slot, also those
    // beyond numChannels, so that no thread adds to an old block.
    for (auto& group : threadGroups)
        MixerClearValid(group, kMaxChannelSlots);
    MixerClearValid(driverOutputs, kNumDriverOutputs);
    std::memset(driverExtra, 0, sizeof(driverExtra));
    ClearMainOutput();
}

void MixerDsp::ProcessChannelChain(int32_t transitionSlot) noexcept
{
    // Bounded by the channel count, so that a damaged list cannot loop.
    int32_t channel = GetListHead(transitionSlot);
    for (int32_t steps = 0; channel >= 0 && channel < numChannels && steps < numChannels; ++steps) {
        // The successor is taken before the channel is processed, so the walk does not depend on
        // what processing does to the record.
        const int32_t next = configs[size_t(channel)].next;
        ProcessChannel(channel, transitionSlot);
        channel = next;
    }
}

// Runs one channel in a fixed order: pick the input, apply the input gain, run EQ and inserts,
// then mix the result into the main destination and the sends. Channels that are inactive or
// finished contribute nothing, and their smoothing state stands still.
void MixerDsp::ProcessChannel(int32_t channel, int32_t transitionSlot) noexcept
{
    MixerDspChannelState& state = channelStates[size_t(channel)];
    const MixerChannelConfig& config = configs[size_t(channel)];
    if (!state.active || state.finished)
        return;

    const float* input = nullptr;
    // Without a source the channel plays its own block, holding the synthesis voices and whatever
    // earlier channels routed to it. The input gain and the mode are not applied on this path.
    if (config.source.kind == MixerRoute::kOff) {
        const MixerBlock& own = current->channels[channel];
        input = own.valid != 0 ? own.frames : silence;
    } else {
        const float* source = SourceBlock(config.source, config.sourceSlot);
        // Going from 0.5 to 1.0 takes a step of 0.5 * 0.015625 = 0.0078125; it is added before
        // each frame is scaled, so frame 64 gets the full 1.0.
        const float step = (config.gainTarget - state.gain) * kRampStep;
        float gain = state.gain;
        for (int frame = 0; frame < kFramesPerBlock; ++frame) {
            gain += step;
            const float left = source[2 * frame];
            const float right = source[2 * frame + 1];
            switch (config.mode) {
            case MixerChannelConfig::kLeftToBoth:
                inputBlock[2 * frame] = left * gain;
                inputBlock[2 * frame + 1] = left * gain;
                break;
            case MixerChannelConfig::kRightToBoth:
                inputBlock[2 * frame] = right * gain;
                inputBlock[2 * frame + 1] = right * gain;
                break;
            default:
                inputBlock[2 * frame] = left * gain;
                inputBlock[2 * frame + 1] = right * gain;
                break;
            }
        }
        // Storing the target itself drops the rounding error that 64 additions may have gathered.
        state.gain = config.gainTarget;
        input = inputBlock;
    }

    ProcessInsertChain(state, context, config.inserts, input, outputBlock, pingA, pingB);

    // The main destination and the sends share this start level and step, so they fade together;
    // that is why outputLevelNow is updated only after the last send.
    const float level = state.outputLevelNow;
    const float levelStep = (config.outputLevelTarget - level) * kRampStep;
    // MixToDestination leaves the result untouched when there is no destination, so the peaks
    // below then come out as 0 and not as those of another channel.
    std::memset(resultBlock, 0, sizeof(resultBlock));
    MixToDestination(state.mainMatrix, config.main, outputBlock, level, levelStep, transitionSlot, resultBlock);
    // The peaks must be measured before the sends run, since each send with a destination
    // overwrites resultBlock.
    float peaks[2] = {};
    for (int frame = 0; frame < kFramesPerBlock; ++frame) {
        peaks[0] = std::max(peaks[0], std::fabs(resultBlock[2 * frame]));
        peaks[1] = std::max(peaks[1], std::fabs(resultBlock[2 * frame + 1]));
    }
    state.mainOutputPeak[0] = peaks[0];
    state.mainOutputPeak[1] = peaks[1];
    for (int send = 0; send < MixerChannelConfig::kNumSends; ++send)
        MixToDestination(state.sendMatrices[size_t(send)], config.sends[size_t(send)], outputBlock, level, levelStep,
                         transitionSlot, resultBlock);
    state.outputLevelNow = config.outputLevelTarget;
    // The block is rendered in full first; from the next cycle on the channel is skipped until
    // ConfigureChannel clears the flag.
    if (config.finishAfterBlock)
        state.finished = true;
}

// Scales the input by the smoothed matrix and the ramped level, then stores or adds it in the
// destination block. The scaled signal alone, without what the block already held, also goes to
// result.
void MixerDsp::MixToDestination(MixerDspChannelState::Matrix& matrix, const MixerDestination& destination,
                                const float* input, float levelNow, float levelStep, int32_t transitionSlot,
                                float* result) noexcept
{
    MixerBlock* block = DestinationBlock(destination, transitionSlot);
    if (block == nullptr) {
        // With the matrix at zero, a destination assigned later fades in from silence and does not
        // jump in at the old values.
        matrix.fill(0.0);
        return;
    }
    // Decided once, before the loop: an invalid block holds stale samples that must be replaced in
    // all frames.
    const bool add = block->valid != 0;
    double m0 = matrix[0], m1 = matrix[1], m2 = matrix[2], m3 = matrix[3];
    const double t0 = destination.matrix[0], t1 = destination.matrix[1];
    const double t2 = destination.matrix[2], t3 = destination.matrix[3];
    float level = levelNow;
    for (int frame = 0; frame < kFramesPerBlock; ++frame) {
        // Each coefficient closes 1/256 of its remaining distance per frame, so it approaches the
        // target without landing on it at the block's end, unlike the linear level ramp.
        m0 += (t0 - m0) * kMatrixSmoothing;
        m1 += (t1 - m1) * kMatrixSmoothing;
        m2 += (t2 - m2) * kMatrixSmoothing;
        m3 += (t3 - m3) * kMatrixSmoothing;
        level += levelStep;
        const double left = input[2 * frame];
        const double right = input[2 * frame + 1];
        // With the matrix 1, 0, 0, 1 left and right pass straight through; m1 feeds left into the
        // right output and m2 feeds right into the left.
        const float outLeft = float((m0 * left + m2 * right) * level);
        const float outRight = float((m1 * left + m3 * right) * level);
        result[2 * frame] = outLeft;
        result[2 * frame + 1] = outRight;
        if (add) {
            block->frames[2 * frame] += outLeft;
            block->frames[2 * frame + 1] += outRight;
        } else {
            block->frames[2 * frame] = outLeft;
            block->frames[2 * frame + 1] = outRight;
        }
    }
    matrix = {m0, m1, m2, m3};
    block->valid = 1;
}

// Each stage reads from and writes into, then the two roles move on, so the input itself is never
// written. With the EQ first and two effects, the signal goes from input to A, to B, back to A,
// and A is copied to output. The two ping-pong buffers must be distinct.
void MixerDsp::ProcessInsertChain(MixerDspChannelState& state, EngineContext* engineContext,
                                  const MixerInsertConfig& config, const float* input, float* output, float* pingPongA,
                                  float* pingPongB) noexcept
{
    const float* from = input;
    float* into = pingPongA;
    auto swap = [&] {
        from = into;
        into = into == pingPongA ? pingPongB : pingPongA;
    };
    if (config.eqPosition == MixerInsertConfig::kEqBeforeInserts) {
        ProcessThreeBandEQ(state.eq, config.eq, from, into);
        swap();
    }
    EffectSlotManager* slots = engineContext != nullptr ? engineContext->GetEffectSlotManager() : nullptr;
    for (uint8_t slot : config.slots) {
        // A skipped entry does not swap, so the signal reaches the next stage unchanged.
        if (slot == MixerInsertConfig::kNoSlot || slots == nullptr || int32_t(slot) >= slots->GetNumRecords())
            continue;
        EffectSlotProcessing::ProcessSlot(slots->GetProcessor(slot), engineContext, slots->GetState(slot), from, into);
        swap();
    }
    if (config.eqPosition == MixerInsertConfig::kEqAfterInserts) {
        ProcessThreeBandEQ(state.eq, config.eq, from, into);
        swap();
    }
    // When no stage ran, from is still the input, and this copy is what passes the dry signal on.
    if (from != output)
        std::memcpy(output, from, kMixerDspBlockBytes);
}

// The same ping-pong scheme without an EQ: three usable slots end in buffer A, two in buffer B,
// and none copies the input to output.
void MixerDsp::ProcessSlotList(const uint8_t* slotList, int count, EngineContext* engineContext, const float* input,
                               float* output, float* pingPongA, float* pingPongB) noexcept
{
    const float* from = input;
    float* into = pingPongA;
    EffectSlotManager* slots = engineContext != nullptr ? engineContext->GetEffectSlotManager() : nullptr;
    for (int i = 0; i < count; ++i) {
        const uint8_t slot = slotList[i];
        if (slot == MixerInsertConfig::kNoSlot || slots == nullptr || int32_t(slot) >= slots->GetNumRecords())
            continue;
        EffectSlotProcessing::ProcessSlot(slots->GetProcessor(slot), engineContext, slots->GetState(slot), from, into);
        from = into;
        into = into == pingPongA ? pingPongB : pingPongA;
    }
    if (from != output)
        std::memcpy(output, from, kMixerDspBlockBytes);
}

// The EQ stage always fills a, so the effects can work between a and b alone. The caller has to
// use the returned pointer, as the result may be in either.
float* MixerDsp::ProcessChannelBlock(ThreeBandEQState& filter, EngineContext* engineContext,
                                     const ThreeBandEQSettings& eq, const uint8_t* slots, int count, const float* input,
                                     float* a, float* b) noexcept
{
    ProcessThreeBandEQ(filter, eq, input, a);
    return ProcessInsertEffects(engineContext, slots, count, a, b);
}

// Swaps its own copies of the two pointers after each effect that runs: an odd number leaves the
// result in the caller's other, an even number, zero included, in its current.
float* MixerDsp::ProcessInsertEffects(EngineContext* engineContext, const uint8_t* slotList, int count, float* current,
                                      float* other) noexcept
{
    EffectSlotManager* slots = engineContext != nullptr ? engineContext->GetEffectSlotManager() : nullptr;
    for (int i = 0; i < count; ++i) {
        const uint8_t slot = slotList[i];
        if (slot == MixerInsertConfig::kNoSlot || slots == nullptr || int32_t(slot) >= slots->GetNumRecords())
            continue;
        EffectSlotProcessing::ProcessSlot(slots->GetProcessor(slot), engineContext, slots->GetState(slot), current,
                                          other);
        std::swap(current, other);
    }
    return current;
}

const float* MixerDsp::SourceBlock(const MixerRoute& route, int32_t transitionSlot) const noexcept
{
    const int32_t slot = transitionSlot & 1;
    switch (route.kind) {
    case MixerRoute::kInput:
        // The pair must exist both in the driver's buffer and within kNumInputs. Pair 2 starts at
        // sample 2 * 128 = 256.
        return route.index < numInputPairs && route.index < kNumInputs ? inputBuffer + route.index * kSamplesPerBlock
                                                                       : silence;
    case MixerRoute::kBus: {
        if (route.index >= MixerBlockSet::kBuses)
            return silence;
        // A bus of the current set holds only what channels earlier in the cycle sent to it; the
        // previous set gives the whole mix, one block late.
        const MixerBlockSet& set = route.previous != 0 ? *previous : *current;
        const MixerBlock& bus = set.groups[slot].buses[route.index];
        return bus.valid != 0 ? bus.frames : silence;
    }
    case MixerRoute::kOutput:
        if (route.index >= MixerBlockSet::kOutputs)
            return silence;
        // Outputs are read from the last cycle whatever the route's previous field says.
        return previous->groups[slot].outputs[route.index].processed;
    default:
        return silence;
    }
}

// Writes always go to the current set. A channel used as a destination must come later in
// processing order, because its block is cleared before that set is used again. Input and off
// routes give null, on which MixToDestination resets its matrix.
MixerBlock* MixerDsp::DestinationBlock(const MixerRoute& route, int32_t transitionSlot) noexcept
{
    const int32_t slot = transitionSlot & 1;
    switch (route.kind) {
    case MixerRoute::kChannel:
        return route.index < numChannels ? &current->channels[route.index] : nullptr;
    case MixerRoute::kBus:
        return route.index < MixerBlockSet::kBuses ? &current->groups[slot].buses[route.index] : nullptr;
    case MixerRoute::kOutput:
        return route.index < MixerBlockSet::kOutputs ? &current->groups[slot].outputs[route.index].collected : nullptr;
    default:
        return nullptr;
    }
}

// Copies the whole configuration, its next link included, and revives a finished channel. Later
// changes made through GetConfig are smoothed by ProcessChannel, whereas the values given here
// apply from the first frame.
void MixerDsp::ConfigureChannel(int32_t channel, const MixerChannelConfig& config) noexcept
{
    if (channel < 0 || channel >= kMaxChannelSlots)
        return;
    configs[size_t(channel)] = config;
    MixerDspChannelState& state = channelStates[size_t(channel)];
    state.active = true;
    state.finished = false;
    state.gain = config.gainTarget;
    const bool eqEnabled = config.inserts.eq.enabled != 0;
    state.eq.mix = eqEnabled ? 1.0f : 0.0f;
    // Filter memory and trim are reset only for an enabled EQ, so that it does not start with the
    // remains of the slot's former signal.
    if (eqEnabled) {
        state.eq.trimNow = double(config.inserts.eq.trim);
        state.eq.ClearFilters();
    }
    state.eq.ClearPeaks();
    state.outputLevelNow = config.outputLevelTarget;
    // Starting the smoothed matrices at their targets keeps the new channel from sliding over from
    // the routing levels of the slot's last user.
    for (int i = 0; i < 4; ++i) {
        state.mainMatrix[size_t(i)] = double(config.main.matrix[size_t(i)]);
        for (int send = 0; send < MixerChannelConfig::kNumSends; ++send)
            state.sendMatrices[size_t(send)][size_t(i)] = double(config.sends[size_t(send)].matrix[size_t(i)]);
    }
}

// The configuration and list links stay, so a chain that still contains the channel is walked past
// it to the next one.
void MixerDsp::DeactivateChannel(int32_t channel) noexcept
{
    if (channel >= 0 && channel < kMaxChannelSlots)
        channelStates[size_t(channel)].active = false;
}

} // namespace Corvane
