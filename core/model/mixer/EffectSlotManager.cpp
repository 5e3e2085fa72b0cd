/*
 * Owns the effect slots as pairs of one sub-rate state and one audio-side record, which share an
 * index and are all built up front. Selecting an algorithm or changing the enabled flag alters the
 * state; the audio side later takes its own copy. Requests for a slot are counted as reservations
 * under the cost mutex.
 */
#include "EffectSlotManager.h"

#include "EffectAlgorithmManager.h"
#include "EngineContext.h"
#include "QmtManager.h"
#include "SynthLimits.h"
#include "SystemCost.h"

namespace Corvane {

EffectSlotState::EffectSlotState()
{
    // algorithmIndex starts at -1, so index 0 counts as a change and a parameter object is built.
    SelectAlgorithm(0);
}

EffectSlotState::~EffectSlotState()
{
    if (params != nullptr)
        params->~EffectBaseAudioRateParams();
}

void EffectSlotState::SelectAlgorithm(int32_t index)
{
    if (index == algorithmIndex)
        return;
    const EffectAlgorithmBase* algorithm = EffectAlgorithmManager::GetInstance()->GetAlgorithm(index);
    // The old object goes first, because the new one is built in the same storage.
    if (params != nullptr)
        params->~EffectBaseAudioRateParams();
    params = algorithm->ConstructAudioRateParams(storage);
    algorithmIndex = index;
}

void EffectSlotState::SetEnabled(bool enable)
{
    // Repeating a value adds nothing: on, on, off from a disabled state raises the generation by
    // 2.
    if (enable != enabled) {
        enabled = enable;
        ++generation;
    }
}

EffectSlotProcessor::EffectSlotProcessor(int32_t index)
    : delayMemory(kDelayMemoryBytes, alignof(EffectSlotProcessor)), slotIndex(index)
{
    delayMemoryFloats = kDelayMemoryFloats;
    Reset();
}

EffectSlotProcessor::~EffectSlotProcessor()
{
    // The object lives in paramsStorage, so it is destroyed in place and not deleted.
    if (copy.params != nullptr)
        copy.params->~EffectBaseAudioRateParams();
    if (processor != nullptr)
        processor->~EffectDspBase();
}

const char* EffectSlotProcessor::GetStateName() const
{
    switch (state) {
    case State::Off:
        return "Off";
    case State::ClrDly:
        return "ClrDly";
    case State::Init:
        return "Init";
    case State::DryToWet:
        return "DryToWet";
    case State::On:
        return "On";
    case State::WetToDry:
        return "WetToDry";
    }
    return "Off";
}

void EffectSlotProcessor::Reset()
{
    // copy and seenStamp stay as they are; the next take-over or the destructor destroys the
    // copied parameters.
    tag = EffectSlotState::kNoTag;
    state = State::Off;
    mix = 0.0;
    algorithm = EffectAlgorithmManager::GetInstance()->GetAlgorithm(0);
    algorithmIndex = 0;
    processor = nullptr;
}

EffectSlotManager::EffectSlotManager() : SlotAllocator(SlotCountFor(SynthLimits::GetMaxNumPerformanceEffects()))
{
    // Clamped at zero because a negative count would turn into a huge size_t below.
    const int32_t records = std::max(0, 2 * SynthLimits::GetMaxNumPerformanceEffects());
    states.reserve(size_t(records));
    processors.reserve(size_t(records));
    for (int32_t slot = 0; slot < records; ++slot) {
        states.push_back(std::make_unique<EffectSlotState>());
        processors.push_back(std::make_unique<EffectSlotProcessor>(slot));
    }
}

EffectSlotManager::~EffectSlotManager() = default;

void EffectSlotManager::RequestSlot(EngineContext* context)
{
    SystemCost::CostLock lock(SystemCost::GetCostMutex());
    if (GetReservations() >= GetAvailable())
        if (QmtManager* qmt = context != nullptr ? context->GetQmtManager() : nullptr)
            qmt->ReclaimFromTransitions(0, 1, 0);
    // The reservation is added whether or not a transition could be asked to give way, also
    // without a context.
    AddReservation();
}

} // namespace Corvane
