/*
 * Moves a pending activation or deactivation forward by at most one step per Update call.
 */
#include "DelayedActivationBase.h"

namespace Corvane {

bool DelayedActivationBase::Update()
{
    if (state == kActivationPending) {
        if (CanActivate()) {
            state = kActive;
            Activate();
            if (deactivateAfterActivation)
                Deactivate();
        }
    } else if (state == kDeactivationPending) {
        // Update leaves the state alone here; an override of Deactivate has to change it, or the
        // deactivation stays pending.
        if (TargetPassed())
            Deactivate();
    }
    return state == kActive || state == kDeactivationPending;
}

void DelayedActivationBase::SetDelay(const std::atomic<uint32_t>* blockCounter, int32_t blocks)
{
    counter = blockCounter;
    // Unsigned addition lets the target wrap with the counter. A delay of 2 set at block 10 gives
    // target 12, first passed at block 13.
    target = int32_t(uint32_t(CurrentBlock()) + uint32_t(blocks));
}

} // namespace Corvane
