#include "SubrateEventProcessor.h"

#include "EngineCallQueue.h"
#include "EngineContext.h"
#include "SystemCost.h"

namespace Corvane {

bool SubrateEventProcessor::IsOverloaded() const
{
    return systemCost != nullptr
           && (systemCost->GetReserveCooldown() > 0 || systemCost->GetEmergencyCooldown() > 0
               || systemCost->GetLastReserve() < kMinimumReserve);
}

void SubrateEventProcessor::ProcessPhase1(bool overrun)
{
    if (IsOverloaded()) {
        firstPhaseBudget = midiBudget = secondPhaseBudget = 0;
        return;
    }
    if (overrun) {
        ++consecutiveOverruns;
        firstPhaseBudget = 0;
        midiBudget = secondPhaseBudget = 0;
        // The first overrun block skips everything; from the second one on the queued
        // calls run again, so that callers are not held up by a long overload.
        if (consecutiveOverruns == 1)
            return;
    } else {
        consecutiveOverruns = 0;
    }
    context->GetEngineCallQueue().RunQueued();
}

} // namespace Corvane
