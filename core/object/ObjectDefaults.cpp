#include "ObjectDefaults.h"

#include "ServerObject.h"
#include "UndoManager.h"
#include "UndoableActions.h"

namespace Corvane {

bool RecallDefaultSettingsUndoable(ServerObject& object)
{
    if (!object.IsStorable())
        return false;
    UndoManagerBase* manager = object.GetUndoManager();
    if (manager == nullptr)
        manager = &UndoManager::GetStaticUndoManager();
    return manager->Perform(std::make_unique<RecallDefaultSettingsAction>(object), std::string());
}

} // namespace Corvane
