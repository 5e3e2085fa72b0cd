/*
 * Ends running sound transitions early when their resources are needed, and books what they held
 * as pending releases. Each reclaim call takes the cost mutex, passes the front machine to End
 * until its condition is met, then hands the totals to BookFreed in one go. New machines join at
 * the back, so the front is the longest listed.
 */
#include "QmtManager.h"

#include <algorithm>

#include "EffectSlotManager.h"
#include "Engine.h"
#include "EngineContext.h"
#include "PatchSlotManager.h"
#include "QmtStateMachine.h"
#include "SynthLimits.h"

namespace Corvane {

QmtManager::QmtManager(EngineContext* engineContext) : context(engineContext)
{
    // Registration must not allocate on the audio side.
    running.reserve(size_t(2 * SynthLimits::GetNominalMaxPerformanceTracks() + 2));
}

// A machine that is already listed keeps its place, so registering again neither duplicates it nor
// makes it younger.
void QmtManager::AddActive(QmtStateMachine* machine)
{
    if (!IsActive(machine))
        running.push_back(machine);
}

void QmtManager::RemoveActive(QmtStateMachine* machine)
{
    auto found = std::find(running.begin(), running.end(), machine);
    if (found != running.end())
        running.erase(found);
}

bool QmtManager::IsActive(const QmtStateMachine* machine) const
{
    return std::find(running.begin(), running.end(), machine) != running.end();
}

void QmtManager::End(QmtStateMachine* machine, Freed& freed, bool stealVoices)
{
    CostRecord cost;
    machine->GetCost(cost);
    freed.cost += cost;
    freed.mixerChannels += machine->GetMixerChannelCount();
    freed.effectSlots += machine->GetEffectSlotCount();
    freed.patchSlots += machine->GetPatchSlotCount();
    if (stealVoices)
        machine->StealHeldVoices(nullptr);
    // Kill takes the machine out of the list.
    machine->Kill();
    // Kill returns early for an idle or finished machine, so this second removal guarantees that
    // the list shrinks and the callers' loops end.
    RemoveActive(machine);
}

void QmtManager::BookFreed(const Freed& freed)
{
    Engine* engine = context != nullptr ? context->GetEngine() : nullptr;
    if (SystemCost* ledger = engine != nullptr ? engine->GetSystemCost() : nullptr)
        ledger->AddPendingRelease(freed.cost);
    // The main audio bus books its freed channels once it keeps them.
    if (EffectSlotManager* effects = context != nullptr ? context->GetEffectSlotManager() : nullptr)
        effects->AddPendingFree(freed.effectSlots);
    if (PatchSlotManager* patches = context != nullptr ? context->GetPatchSlotManager() : nullptr)
        patches->AddPendingFree(freed.patchSlots);
}

void QmtManager::FreeCost(int32_t synthesis, int32_t mixer)
{
    // End reaches Unregister through Kill, which locks the same mutex again, so the lock has to
    // allow nesting on one thread.
    SystemCost::CostLock lock(SystemCost::GetCostMutex());
    Freed freed;
    while (!running.empty()) {
        End(running.front(), freed, synthesis > 0);
        // The test follows End, so even a request of 0 ends one machine. With 100 synthesis and no
        // mixer cost requested, machines freeing 60 and 70 both go: 60 falls short, 130 suffices.
        if (freed.cost.mixer >= mixer && freed.cost.synthesis >= synthesis)
            break;
    }
    BookFreed(freed);
}

void QmtManager::ReclaimFromTransitions(int32_t mixerChannels, int32_t effectSlots, int32_t patchSlots)
{
    SystemCost::CostLock lock(SystemCost::GetCostMutex());
    Freed freed;
    // Here the test comes first, so requests of 0 end nothing.
    while (!running.empty()
           && (freed.mixerChannels < mixerChannels || freed.effectSlots < effectSlots || freed.patchSlots < patchSlots))
        End(running.front(), freed, false);
    BookFreed(freed);
}

bool QmtManager::ReclaimAllTransitions()
{
    SystemCost::CostLock lock(SystemCost::GetCostMutex());
    const bool any = !running.empty();
    Freed freed;
    while (!running.empty())
        End(running.front(), freed, false);
    BookFreed(freed);
    return any;
}

} // namespace Corvane
