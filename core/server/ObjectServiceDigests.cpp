/*
 * Builds snapshots of objects for clients: of one path, a list of paths, a whole subtree, or the
 * modulation targets of an object. They all go through FillDigest, which also marks the object
 * client-visible, so asking for a digest changes state as well as reading it. The three digest
 * requests create their response in an arena local to the call and fill it inside Answer. The
 * modulation request goes through Serve instead, which hands it the object and the response.
 */
#include <vector>

#include <google/protobuf/arena.h>

#include "ObjectServiceFrame.h"
#include "NotificationPublishers.h"
#include "ObjectServiceImpl.h"
#include "ServerParameterDescriptor.h"
#include "UndoManager.h"
#include "UuidConversions.h"

#include "Storage/ObjectInfo.pb.h"

namespace Corvane {

using namespace TavuProtocolMessage;

namespace {

// Digest responses and their strings live in one arena, freed in one step after the reply.
constexpr size_t kArenaStartBlockSize = 256;
// Arena blocks grow from the start size up to this limit, so a small response takes little memory
// and a deep one needs fewer allocations.
constexpr size_t kArenaMaxBlockSize = 8192;
constexpr size_t kSingleDigestStackBlockSize = 1024;

google::protobuf::ArenaOptions DigestArenaOptions()
{
    google::protobuf::ArenaOptions options;
    options.start_block_size = kArenaStartBlockSize;
    options.max_block_size = kArenaMaxBlockSize;
    return options;
}

} // namespace

void ObjectServiceImpl::FillDigest(Object& object, GetDigestResponse& digest)
{
    object.MarkClientVisible();
    digest.set_object_id(object.GetID());
    digest.set_name(object.GetName());
    digest.set_enabled(object.IsEnabled());
    digest.set_value_editable(object.IsUserSettable());
    if (object.HasValue()) {
        // Read once, so that the value and its text agree.
        const Value value = object.GetValue();
        // An object can report a value and still return a null one; value, descriptor id and text
        // then all stay unset.
        if (value.GetTag() != Value::kNull) {
            value.ToMessage(*digest.mutable_value());
            ParameterDescriptor* descriptor = object.GetParameterDescriptor();
            if (auto* published = dynamic_cast<ServerParameterDescriptor*>(descriptor))
                published->SetPublished();
            digest.set_value_descriptor_id(descriptor->GetID());
            digest.set_value_as_text(object.GetValueText(value));
        }
    }
    // Children are listed without becoming client-visible; the ancestors already are.
    const int numChildren = object.GetNumChildren();
    // Empty slots are skipped, so the ids give the order of the children but not their indices:
    // for A, none, C the list holds two ids, with C second.
    for (int i = 0; i < numChildren; ++i)
        if (const Object* child = object.GetChild(i))
            digest.add_child_id(child->GetID());
    // Runs from the nearest parent up to the root; an object without a parent lists nothing.
    for (const Object* ancestor = object.GetParent(); ancestor != nullptr; ancestor = ancestor->GetParent())
        digest.add_parent_id(ancestor->GetID());
    digest.set_undo_manager_id(UndoNotificationPublisher::GetUndoManagerHandle(object.GetUndoManager()));
    digest.set_is_storable(object.IsStorable());
    digest.set_storage_type_name(object.GetTypeName());
    digest.set_storage_version(object.GetFileVersion());
    digest.set_child_storage_type_name(object.GetChildTypeName());
    // The list ends at its first 0, so {3, 7, 0} adds 3 and 7. A null pointer adds nothing.
    if (const int* types = object.GetDatabaseDataType())
        for (const int* type = types; *type != 0; ++type)
            digest.add_database_type(*type);
    const int64_t rowId = object.GetRowId();
    digest.set_database_row_id(rowId);
    // Full info takes precedence. Without it, an object with a row id still gets its uuid inside
    // object_info, and one with row id 0 leaves object_info unset.
    if (const ObjectInfo* info = object.GetObjectInfo())
        digest.mutable_object_info()->CopyFrom(*info);
    else if (rowId != 0)
        UuidToBytes(object.GetUuid(), *digest.mutable_object_info()->mutable_uuid());
    if (const int64_t copiedFromRowId = object.GetCopiedFromRowId(); copiedFromRowId != 0) {
        UuidToBytes(object.GetCopiedFromUuid(), *digest.mutable_copied_from_database_uuid());
        digest.set_copied_from_database_row_id(copiedFromRowId);
    }
    digest.set_full_path(ClientFullPath(object));
}

// Resolve returns a bare pointer, so the registry lock is held across both the lookup and the
// fill. A path that leads nowhere puts the error into its own digest, which is why callers can
// ignore the return value.
bool ObjectServiceImpl::GetDigestForPath(const ObjectPath& path, GetDigestResponse& digest)
{
    std::unique_lock<std::recursive_mutex> registry = ObjectMapLock();
    ServerObject* object = Resolve(path);
    if (object == nullptr) {
        digest.set_result(RESULT_NO_OBJECT);
        return false;
    }
    FillDigest(*object, digest);
    return true;
}

// Writes a parent before its children, depth first: a root with children A and B, where A has a
// child A1, gives root, A, A1, B. Every object reached becomes client-visible, unlike the children
// that FillDigest merely lists.
void ObjectServiceImpl::AppendDeepDigest(Object& object, GetDeepDigestResponse& response)
{
    FillDigest(object, *response.add_digest());
    const int numChildren = object.GetNumChildren();
    for (int i = 0; i < numChildren; ++i)
        if (Object* child = object.GetChild(i))
            AppendDeepDigest(*child, response);
}

void ObjectServiceImpl::GetDigest(const GetDigestRequest& request, rpcz::reply_handle<GetDigestResponse> reply)
{
    // Declared before the arena so that it outlives it: locals are destroyed in reverse order, and
    // the arena uses this memory until its own end. A digest that outgrows these 1024 bytes
    // continues in heap blocks.
    alignas(8) char firstBlock[kSingleDigestStackBlockSize];
    google::protobuf::ArenaOptions options = DigestArenaOptions();
    options.initial_block = firstBlock;
    options.initial_block_size = sizeof firstBlock;
    google::protobuf::Arena arena(options);
    // The arena owns the response, so it must not be deleted, and no pointer to it may be kept
    // beyond this call.
    auto* response = google::protobuf::Arena::CreateMessage<GetDigestResponse>(&arena);
    Answer(Lock::kShared, *response, reply, [&] { GetDigestForPath(request.object_path(), *response); });
}

void ObjectServiceImpl::GetMultipleDigests(const GetMultipleDigestsRequest& request,
                                           rpcz::reply_handle<GetMultipleDigestsResponse> reply)
{
    google::protobuf::Arena arena(DigestArenaOptions());
    auto* response = google::protobuf::Arena::CreateMessage<GetMultipleDigestsResponse>(&arena);
    // The n-th digest answers the n-th path, found or not; the response itself stays OK.
    Answer(Lock::kShared, *response, reply, [&] {
        for (const ObjectPath& path : request.object_path())
            GetDigestForPath(path, *response->add_digest());
    });
}

void ObjectServiceImpl::GetDeepDigest(const GetDeepDigestRequest& request,
                                      rpcz::reply_handle<GetDeepDigestResponse> reply)
{
    google::protobuf::Arena arena(DigestArenaOptions());
    auto* response = google::protobuf::Arena::CreateMessage<GetDeepDigestResponse>(&arena);
    Answer(Lock::kShared, *response, reply, [&] {
        if (ServerObject* object = Resolve(request.object_path()))
            AppendDeepDigest(*object, *response);
        // AppendDeepDigest adds at least the digest of the object it starts from, so a size of 0
        // means that the path led to no object.
        if (response->digest_size() == 0)
            response->set_result(RESULT_NO_OBJECT);
    });
}

void ObjectServiceImpl::CollectModulationTargets(const CollectModulationTargetsRequest& request,
                                                 rpcz::reply_handle<CollectModulationTargetsResponse> reply)
{
    Serve(Lock::kShared, request, reply, [](ServerObject& object, CollectModulationTargetsResponse& response) {
        // The references go with the list, before the lock is released.
        std::vector<ObjectReference> targets;
        object.CollectModulationTargets(targets);
        // Null references are passed over, so there can be fewer digests than collected entries,
        // and an object collected twice gets two digests.
        for (const ObjectReference& target : targets)
            if (target != nullptr)
                FillDigest(*target, *response.add_digest());
    });
}

} // namespace Corvane
