/*
 * Ties the service to the library's lifetime as a listener and turns the callbacks of the library
 * and the views into messages that the server publishes. Library notices go out under
 * kServerObjectId, a view's notice under the id found for it in viewIds. The views and their ids
 * have separate mutexes, because a view may notify while a handler holds viewMutex.
 */
#include "SoundLibraryServiceImpl.h"

#include <mutex>

#include "API/Message/ServerMessages.pb.h"
#include "Server.h"
#include "SoundDatabaseView.h"
#include "SoundLibrary.h"
#include "SoundLibraryServiceFrame.h"

namespace Corvane {

using namespace TavuProtocolMessage;
using namespace SoundLibraryRequests;

// The library has to exist by now for its notices to arrive: on a null instance nothing is
// registered here.
SoundLibraryServiceImpl::SoundLibraryServiceImpl(Server* owner) : server(owner)
{
    if (SoundLibrary* library = SoundLibrary::GetInstance())
        library->AddDatabaseListener(this);
}

// Unregisters first, so that the library does not keep a listener that is going away, and then
// empties the view table.
SoundLibraryServiceImpl::~SoundLibraryServiceImpl()
{
    // The library may be gone already when the process shuts down.
    if (SoundLibrary* library = SoundLibrary::GetExisting())
        library->RemoveDatabaseListener(this);
    // Takes over the views so that they outlive the locked block: Discard has to run without
    // viewMutex.
    Views all;
    {
        std::lock_guard<std::mutex> lock(viewMutex);
        for (auto& [id, entry] : views)
            all.push_back(std::move(entry.view));
        // The moves leave null pointers in the entries, so the table is cleared under the same
        // lock.
        views.clear();
    }
    Discard(all);
}

// ---- notifications ----

namespace {
template <typename Field>
void FillCollections(const SoundLibraryBase::CollectionNames& collections, Field& message)
{
    // Entry i of uuid belongs to entry i of name. The UUID goes out as text here, whereas
    // PreloadChanged sends its bytes.
    for (const auto& [id, name] : collections) {
        message.add_uuid(id.toString());
        message.add_name(name);
    }
}
} // namespace

void SoundLibraryServiceImpl::SampleCollectionAdded(SoundLibraryBase*,
                                                    const SoundLibraryBase::CollectionNames& collections)
{
    ServerPublishMessage message;
    message.set_object_id(Server::kServerObjectId);
    // The submessage chosen by the mutable_ call tells clients which notification this is; the
    // added and removed notices otherwise have the same content.
    FillCollections(collections, *message.mutable_sound_library_sample_collection_added());
    server->Publish(message);
}

void SoundLibraryServiceImpl::SampleCollectionRemoved(SoundLibraryBase*,
                                                      const SoundLibraryBase::CollectionNames& collections)
{
    ServerPublishMessage message;
    message.set_object_id(Server::kServerObjectId);
    FillCollections(collections, *message.mutable_sound_library_sample_collection_removed());
    server->Publish(message);
}

void SoundLibraryServiceImpl::PreloadChanged(SoundLibraryBase*, const Poco::UUID& collection, bool preload)
{
    ServerPublishMessage message;
    message.set_object_id(Server::kServerObjectId);
    auto& changed = *message.mutable_sound_library_sample_collection_preload_changed();
    changed.set_uuid(BytesOfUuid(collection));
    changed.set_preload(preload);
    server->Publish(message);
}

void SoundLibraryServiceImpl::SoundsAdded(SoundLibraryBase*, const RowIdSet& ids)
{
    ServerPublishMessage message;
    message.set_object_id(Server::kServerObjectId);
    // The ids travel as ranges, not one by one, so a long run of neighbouring rows stays a short
    // message.
    ids.WriteRanges(*message.mutable_sound_library_sound_added()->mutable_id_range());
    server->Publish(message);
}

void SoundLibraryServiceImpl::SoundsRemoved(SoundLibraryBase*, const RowIdSet& ids)
{
    ServerPublishMessage message;
    message.set_object_id(Server::kServerObjectId);
    ids.WriteRanges(*message.mutable_sound_library_sound_removed()->mutable_id_range());
    server->Publish(message);
}

void SoundLibraryServiceImpl::SoundsChanged(SoundLibraryBase*, const RowIdSet& ids)
{
    ServerPublishMessage message;
    message.set_object_id(Server::kServerObjectId);
    ids.WriteRanges(*message.mutable_sound_library_sound_changed()->mutable_id_range());
    server->Publish(message);
}

void SoundLibraryServiceImpl::ViewUpdated(SoundDatabaseViewBase* view)
{
    // Copied out under the lock, so that Publish runs without viewIdMutex.
    int64_t id = 0;
    {
        // Taking viewMutex here would deadlock when a handler that holds it triggers the update on
        // its own thread.
        std::lock_guard<std::mutex> lock(viewIdMutex);
        const auto found = viewIds.find(view);
        // A view that is being deleted has no id any more.
        if (found == viewIds.end())
            return;
        id = found->second;
    }
    ServerPublishMessage message;
    message.set_object_id(id);
    // Called for its side effect: it marks the submessage as present, which is all this notice has
    // to say besides the id.
    message.mutable_sound_database_view_updated();
    server->Publish(message);
}

} // namespace Corvane
