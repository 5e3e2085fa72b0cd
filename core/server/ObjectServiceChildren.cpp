#include <vector>

#include "ObjectServiceFrame.h"
#include "ObjectServiceImpl.h"

namespace Corvane {

using namespace TavuProtocolMessage;

void ObjectServiceImpl::GetNumChildren(const GetNumChildrenRequest& request,
                                       rpcz::reply_handle<GetNumChildrenResponse> reply)
{
    Serve(Lock::kShared, request, reply, [](ServerObject& object, GetNumChildrenResponse& response) {
        response.set_num_children(object.GetNumChildren());
    });
}

void ObjectServiceImpl::GetChildObject(const GetChildRequest& request, rpcz::reply_handle<GetChildResponse> reply)
{
    // The child is not made client-visible: only a lookup of its own does that.
    Serve(Lock::kShared, request, reply, [&](ServerObject& object, GetChildResponse& response) {
        const Object* child = object.GetChild(request.child_index());
        if (child == nullptr)
            response.set_result(RESULT_NO_OBJECT);
        else
            response.set_object_id(child->GetID());
    });
}

void ObjectServiceImpl::HasDynamicChildren(const HasDynamicChildrenRequest& request,
                                           rpcz::reply_handle<HasDynamicChildrenResponse> reply)
{
    Serve(Lock::kShared, request, reply, [](ServerObject& object, HasDynamicChildrenResponse& response) {
        response.set_has_dynamic_children(object.HasDynamicChildren());
    });
}

// The three changes hold the write lock until the object has finished, its undo action and
// notifications included. They apply in change mode 0; the change type is not read.
void ObjectServiceImpl::DeleteChildObject(const DeleteChildRequest& request,
                                          rpcz::reply_handle<DeleteChildResponse> reply)
{
    Serve(Lock::kWrite, request, reply, [&](ServerObject& object, DeleteChildResponse& response) {
        // Only a group made at run time owns its children on the heap; the children of any
        // other object are members of its class, which a delete would free a second time.
        if (!object.HasDynamicChildren()
            || !object.DeleteChildObjects(request.start_index(), request.num_objects(), kChangeModeUndoable))
            response.set_result(RESULT_NO_OBJECT);
    });
}

void ObjectServiceImpl::RearrangeChildObject(const RearrangeChildRequest& request,
                                             rpcz::reply_handle<RearrangeChildResponse> reply)
{
    // An object refuses anything but a permutation of its children, and says nothing of it.
    Serve(Lock::kWrite, request, reply, [&](ServerObject& object, RearrangeChildResponse&) {
        const std::vector<int> positions(request.index().begin(), request.index().end());
        object.RearrangeChildObjects(positions);
    });
}

void ObjectServiceImpl::CreateChildObject(const CreateChildRequest& request,
                                          rpcz::reply_handle<CreateChildResponse> reply)
{
    Serve(Lock::kWrite, request, reply, [&](ServerObject& object, CreateChildResponse& response) {
        // Any index outside 0..n appends.
        const int numChildren = object.GetNumChildren();
        const int start = request.start_index();
        const int index = start >= 0 && start <= numChildren ? start : numChildren;
        const int created = object.CreateChildObjects(index, request.num_objects(), kChangeModeUndoable);
        if (created < 1) {
            response.set_result(RESULT_MEMORY_ERROR);
            return;
        }
        // Read under the same lock, so these are the children just made.
        response.set_start_index(index);
        for (int i = 0; i < created; ++i)
            if (const Object* child = object.GetChild(index + i))
                response.add_child_object_id(child->GetID());
    });
}

void ObjectServiceImpl::CanCreateChildObject(const CanCreateChildRequest& request,
                                             rpcz::reply_handle<CanCreateChildResponse> reply)
{
    Serve(Lock::kSharedRegistry, request, reply, [](ServerObject& object, CanCreateChildResponse& response) {
        response.set_can_create_child(object.CanCreateChildObject());
    });
}

void ObjectServiceImpl::CanCreateType(const CanCreateTypeRequest& request,
                                      rpcz::reply_handle<CanCreateTypeResponse> reply)
{
    Serve(Lock::kShared, request, reply, [&](ServerObject& object, CanCreateTypeResponse& response) {
        response.set_can_create_type(object.CanCreateType(request.storage_type_name()));
    });
}

} // namespace Corvane
