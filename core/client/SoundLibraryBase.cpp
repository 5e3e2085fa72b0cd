#include "SoundLibraryBase.h"

#include <algorithm>

namespace Corvane {

void SoundLibraryBase::AddDatabaseListener(Listener* listener)
{
    std::lock_guard<std::mutex> lock(listMutex);
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void SoundLibraryBase::RemoveDatabaseListener(Listener* listener)
{
    std::lock_guard<std::mutex> lock(listMutex);
    auto found = std::find(listeners.begin(), listeners.end(), listener);
    if (found == listeners.end())
        return;
    if (broadcastDepth <= 0) {
        listeners.erase(found);
    } else {
        *found = nullptr;
        compactionPending = true;
    }
}

size_t SoundLibraryBase::GetNumListenerEntries() const
{
    std::lock_guard<std::mutex> lock(listMutex);
    return listeners.size();
}

void SoundLibraryBase::Broadcast(const std::function<void(Listener*)>& call)
{
    std::unique_lock<std::mutex> lock(listMutex);
    ++broadcastDepth;
    // Listeners added during the broadcast are not called by it.
    const size_t count = listeners.size();
    for (size_t i = 0; i < count && i < listeners.size(); ++i) {
        Listener* listener = listeners[i];
        if (listener == nullptr)
            continue;
        lock.unlock();
        call(listener);
        lock.lock();
    }
    if (--broadcastDepth == 0 && compactionPending) {
        listeners.erase(std::remove(listeners.begin(), listeners.end(), nullptr), listeners.end());
        compactionPending = false;
    }
}

void SoundLibraryBase::NotifySoundsAdded(const RowIdSet& ids)
{
    Broadcast([&](Listener* listener) { listener->SoundsAdded(this, ids); });
}

void SoundLibraryBase::NotifySoundsRemoved(const RowIdSet& ids)
{
    Broadcast([&](Listener* listener) { listener->SoundsRemoved(this, ids); });
}

void SoundLibraryBase::NotifySoundsChanged(const RowIdSet& ids)
{
    Broadcast([&](Listener* listener) { listener->SoundsChanged(this, ids); });
}

void SoundLibraryBase::NotifySoundLibraryDeleted()
{
    Broadcast([&](Listener* listener) { listener->SoundLibraryDeleted(this); });
}

} // namespace Corvane
