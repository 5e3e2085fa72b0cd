#include "ObjectDefaults.h"

#include "ServerObject.h"

namespace Corvane {

bool RecallDefaultSettingsUndoable(ServerObject& object)
{
    return object.RecallDefaultSettingsUndoable();
}

} // namespace Corvane
