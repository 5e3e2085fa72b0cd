#pragma once

#include <functional>

#include "EngineCallQueue.h"
#include "EngineContextAccess.h"
#include "ServerObject.h"
#include "SubratePauser.h"

namespace Corvane {

// Edits of an object whose sub-rate tick must not see it half changed. While its parent
// cannot take edits directly (it sounds), the edit runs between two engine calls that raise
// and lower the object's pause count and its owner's pending count; the tick leaves the
// object alone meanwhile, and edits of its children made inside apply directly.
template <typename Owner>
bool CanApplyPausedEditsDirectly(const ServerObject& object, const SubratePauser<Owner>& pauser)
{
    if (pauser.IsPaused())
        return true;
    const ServerObject* parent = object.GetServerParent();
    return parent == nullptr || parent->CanApplyDirectly();
}

template <typename Owner>
void ExecutePausedEdit(ServerObject& object, SubratePauser<Owner>& pauser, const std::function<void()>& edit)
{
    ServerObject* parent = object.GetServerParent();
    EngineContext* context = object.GetContext();
    if (pauser.IsPaused() || parent == nullptr || parent->CanApplyDirectly() || context == nullptr) {
        edit();
        return;
    }
    EngineCallQueue& queue = GetEngineCallQueue(*context);
    queue.CallAndWait([&] {
        pauser.Pause();
        object.AdjustPendingEditCount(1);
    });
    // Resumed on every way out, so that pause and resume stay paired.
    struct Resume
    {
        ServerObject& object;
        SubratePauser<Owner>& pauser;
        EngineCallQueue& queue;
        ~Resume()
        {
            queue.CallAndWait([this] {
                pauser.Resume();
                object.AdjustPendingEditCount(-1);
            });
        }
    } resume{object, pauser, queue};
    edit();
}

} // namespace Corvane
