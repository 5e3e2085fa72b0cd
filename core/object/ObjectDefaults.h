#pragma once

namespace Corvane {

class ServerObject;

// Recalls the object's default settings as one undoable action of its undo manager
// (the process-wide one when the object's tree has none); the object's own operation.
bool RecallDefaultSettingsUndoable(ServerObject& object);

} // namespace Corvane
