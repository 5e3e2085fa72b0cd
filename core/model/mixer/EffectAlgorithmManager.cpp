/*
 * Keeps the process-wide list of effect algorithms and supplies the bypass algorithm that the
 * constructor puts at its front. An algorithm's position in the list is also the index it carries,
 * so callers can store the index and turn it back into the algorithm. Bypass processing is a plain
 * block copy with no state of its own.
 */
#include "EffectAlgorithmManager.h"

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>

#include "EffectBase.h"
#include "MixerDsp.h"

namespace Corvane {

namespace {
std::atomic<EffectAlgorithmManager*> instance{nullptr};
} // namespace

void BypassEffectDsp::Process(EngineContext*, EffectSlotProcessor& slot, const float* input, float* output)
{
    ProcessBlock(slot, input, output);
}

void BypassEffectDsp::ProcessBlock(EffectSlotProcessor&, const float* input, float* output)
{
    // An effect may run in place; the copy is then needless, and memcpy must not be given
    // overlapping buffers.
    if (input != output)
        std::memcpy(output, input, sizeof(float) * MixerDsp::kSamplesPerBlock);
}

void BypassEffectDsp::Reset(EffectSlotProcessor&, const float*, float*) {}

EffectBase* EffectAlgorithmBypass::CreateEffectObject(EffectSlotConfiguration* configuration, DynamicInsertEffect*)
{
    // The new object stores its own copy of the configuration, so the caller's may be a temporary.
    return configuration != nullptr ? new EffectBypass(*configuration) : nullptr;
}

EffectAlgorithmManager* EffectAlgorithmManager::GetInstance()
{
    if (EffectAlgorithmManager* existing = instance.load(std::memory_order_acquire))
        return existing;
    auto* created = new EffectAlgorithmManager();
    instance.store(created, std::memory_order_release);
    return created;
}

EffectAlgorithmManager::EffectAlgorithmManager()
{
    Add(std::make_unique<EffectAlgorithmBypass>(), false);
}

EffectAlgorithmManager::~EffectAlgorithmManager()
{
    // compare_exchange_strong writes to its first argument on a mismatch, hence the local copy.
    // The pointer is cleared only if it still names this object.
    EffectAlgorithmManager* self = this;
    instance.compare_exchange_strong(self, nullptr);
}

void EffectAlgorithmManager::Add(std::unique_ptr<EffectAlgorithmBase> algorithm, bool hidden)
{
    // The size before the push is the position the entry is about to take.
    algorithm->SetIndex(int32_t(entries.size()));
    entries.push_back(Entry{std::move(algorithm), hidden});
}

EffectAlgorithmBase* EffectAlgorithmManager::FindByUuid(const ObjectId& uuid) const
{
    if (entries.empty())
        throw std::out_of_range("EffectAlgorithmManager: no effect algorithm is registered");
    for (const Entry& entry : entries)
        if (entry.algorithm->GetUuid() == uuid)
            return entry.algorithm.get();
    // The constructor adds bypass first, so an unknown uuid resolves to "Off".
    return entries.front().algorithm.get();
}

EffectAlgorithmBase* EffectAlgorithmManager::GetAlgorithm(int32_t index) const
{
    if (index < 0 || size_t(index) >= entries.size())
        throw std::out_of_range("EffectAlgorithmManager: no effect algorithm at index " + std::to_string(index));
    return entries[size_t(index)].algorithm.get();
}

bool EffectAlgorithmManager::IsHidden(int32_t index) const
{
    return index >= 0 && size_t(index) < entries.size() && entries[size_t(index)].hidden;
}

} // namespace Corvane
