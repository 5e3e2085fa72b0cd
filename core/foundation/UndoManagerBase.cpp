#include "UndoManagerBase.h"

#include <algorithm>

namespace Corvane
{
void ChangeBroadcaster::AddChangeListener(ChangeListener* listener)
{
    if (listener && std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void ChangeBroadcaster::RemoveChangeListener(ChangeListener* listener)
{
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

void ChangeBroadcaster::SendChangeMessage()
{
    // A listener may remove itself or others while it is called.
    for (size_t i = 0; i < listeners.size(); ++i)
        listeners[i]->ChangeListenerCallback(this);
}
} // namespace Corvane
