#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <Poco/UUID.h>

#include "SparseSet.h"

namespace Corvane {

// The interface that the instrument's sound library and the client's remote library
// share: here its listener list and broadcasts. (The library operations themselves come
// with each side.)
class SoundLibraryBase
{
public:
    using CollectionNames = std::map<Poco::UUID, std::string>;

    // Every operation does nothing by default; each gets the sending library first.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void SampleCollectionAdded(SoundLibraryBase*, const CollectionNames&) {}
        virtual void SampleCollectionRemoved(SoundLibraryBase*, const CollectionNames&) {}
        virtual void PreloadChanged(SoundLibraryBase*, const Poco::UUID&, bool) {}
        virtual void SoundsAdded(SoundLibraryBase*, const RowIdSet&) {}
        virtual void SoundsRemoved(SoundLibraryBase*, const RowIdSet&) {}
        virtual void SoundsChanged(SoundLibraryBase*, const RowIdSet&) {}
        // Sent by the library's destructor; the library must not be used afterwards.
        virtual void SoundLibraryDeleted(SoundLibraryBase*) {}
        virtual void SoundObjectChanged(SoundLibraryBase*, int64_t /*rowId*/) {}
    };

    SoundLibraryBase() = default;
    virtual ~SoundLibraryBase();
    SoundLibraryBase(const SoundLibraryBase&) = delete;
    SoundLibraryBase& operator=(const SoundLibraryBase&) = delete;

    // Either may be called from inside a listener callback.
    void AddDatabaseListener(Listener* listener);
    void RemoveDatabaseListener(Listener* listener);

    void NotifySampleCollectionAdded(const CollectionNames& collections);
    void NotifySampleCollectionRemoved(const CollectionNames& collections);
    void NotifyPreloadChanged(const Poco::UUID& collection, bool preload);
    void NotifySoundsAdded(const RowIdSet& ids);
    void NotifySoundsRemoved(const RowIdSet& ids);
    void NotifySoundsChanged(const RowIdSet& ids);
    void NotifySoundLibraryDeleted();
    void NotifySoundObjectChanged(int64_t rowId);

    size_t GetNumListenerEntries() const;

protected:
    // Calls every listener present when the broadcast starts, never with the mutex held;
    // entries removed meanwhile are left null and compacted by the outermost broadcast.
    void Broadcast(const std::function<void(Listener*)>& call);

private:
    std::vector<Listener*> listeners;
    int32_t broadcastDepth = 0;
    bool compactionPending = false;
    mutable std::mutex listMutex;
};

} // namespace Corvane
