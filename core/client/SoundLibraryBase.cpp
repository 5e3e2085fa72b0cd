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

template <typename Call>
void SoundLibraryBase::Broadcast(Call&& call)
{
    std::unique_lock<std::mutex> lock(listMutex);
    ++broadcastDepth;
    const size_t count = listeners.size();
    for (size_t i = 0; i < count; ++i) {
        Listener* listener = listeners[i];
        if (listener == nullptr)
            continue;
        lock.unlock();
        call(*listener);
        lock.lock();
    }
    if (--broadcastDepth == 0 && compactionPending) {
        listeners.erase(std::remove(listeners.begin(), listeners.end(), nullptr), listeners.end());
        compactionPending = false;
    }
}

void SoundLibraryBase::NotifySampleCollectionAdded(const CollectionNames& collections)
{
    Broadcast([&](Listener& l) { l.SampleCollectionAdded(this, collections); });
}

void SoundLibraryBase::NotifySampleCollectionRemoved(const CollectionNames& collections)
{
    Broadcast([&](Listener& l) { l.SampleCollectionRemoved(this, collections); });
}

void SoundLibraryBase::NotifyPreloadChanged(const Poco::UUID& collection, bool preload)
{
    Broadcast([&](Listener& l) { l.PreloadChanged(this, collection, preload); });
}

void SoundLibraryBase::NotifySoundsAdded(const SparseSet<int64_t>& ids)
{
    Broadcast([&](Listener& l) { l.SoundsAdded(this, ids); });
}

void SoundLibraryBase::NotifySoundsRemoved(const SparseSet<int64_t>& ids)
{
    Broadcast([&](Listener& l) { l.SoundsRemoved(this, ids); });
}

void SoundLibraryBase::NotifySoundsChanged(const SparseSet<int64_t>& ids)
{
    Broadcast([&](Listener& l) { l.SoundsChanged(this, ids); });
}

void SoundLibraryBase::NotifySoundLibraryDeleted()
{
    Broadcast([&](Listener& l) { l.SoundLibraryDeleted(this); });
}

void SoundLibraryBase::NotifySoundObjectChanged(int64_t rowId)
{
    Broadcast([&](Listener& l) { l.SoundObjectChanged(this, rowId); });
}

size_t SoundLibraryBase::GetNumListenerEntries() const
{
    std::lock_guard<std::mutex> lock(listMutex);
    return listeners.size();
}

} // namespace Corvane
