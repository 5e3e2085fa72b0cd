#include "SoundLibraryBase.h"

#include <algorithm>

namespace Corvane {

SoundLibraryBase::~SoundLibraryBase()
{
    NotifySoundLibraryDeleted();
}

void SoundLibraryBase::AddDatabaseListener(Listener* listener)
{
    std::lock_guard<std::mutex> lock(listMutex);
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void SoundLibraryBase::RemoveDatabaseListener(Listener* listener)
{
    std::lock_guard<std::mutex> lock(listMutex);
    const auto it = std::find(listeners.begin(), listeners.end(), listener);
    if (it == listeners.end())
        return;
    if (broadcastDepth <= 0) {
        listeners.erase(it);
    } else {
        *it = nullptr;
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

void SoundLibraryBase::NotifySampleCollectionAdded(const CollectionNames& collections)
{
    Broadcast([&](Listener* listener) { listener->SampleCollectionAdded(this, collections); });
}

void SoundLibraryBase::NotifySampleCollectionRemoved(const CollectionNames& collections)
{
    Broadcast([&](Listener* listener) { listener->SampleCollectionRemoved(this, collections); });
}

void SoundLibraryBase::NotifyPreloadChanged(const Poco::UUID& collection, bool preload)
{
    Broadcast([&](Listener* listener) { listener->PreloadChanged(this, collection, preload); });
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

void SoundLibraryBase::NotifySoundObjectChanged(int64_t rowId)
{
    Broadcast([&](Listener* listener) { listener->SoundObjectChanged(this, rowId); });
}

} // namespace Corvane
