/*
 * Keeps the owner as a plain pointer it never deletes, and announces its deletion.
 */
#include "LayerRotate.h"

namespace Corvane {

LayerRotate::LayerRotate(ServerObject* rotationOwner, const char* name)
    : KeptStoredFormObject(name), owner(rotationOwner)
{
}

LayerRotate::~LayerRotate()
{
    NotifyDeletedOnce();
}

} // namespace Corvane
