#pragma once

#include <cstdint>
#include <string>

#include "API/Message/ObjectMessages.rpcz.h"

namespace Corvane {

class EngineContext;
class Object;
class Server;
class ServerObject;
class UndoManagerBase;

// The server side of the object service: every object of the tree whose root is the
// server, by id or "|" path. Each handler runs in one request frame (lock, resolve, work,
// release, reply once) and gives only its work; HasValue is left to the generated
// not-implemented answer, since clients learn it from the digest.
class ObjectServiceImpl : public TavuProtocolMessage::ObjectService
{
public:
    explicit ObjectServiceImpl(Server* server);
    ~ObjectServiceImpl() override;

    // Identity and naming.
    void GetID(const TavuProtocolMessage::GetIDRequest& request,
               rpcz::reply_handle<TavuProtocolMessage::GetIDResponse> reply) override;
    void GetName(const TavuProtocolMessage::GetNameRequest& request,
                 rpcz::reply_handle<TavuProtocolMessage::GetNameResponse> reply) override;
    void IsEnabled(const TavuProtocolMessage::IsEnabledRequest& request,
                   rpcz::reply_handle<TavuProtocolMessage::IsEnabledResponse> reply) override;
    void GetFullPath(const TavuProtocolMessage::GetFullPathRequest& request,
                     rpcz::reply_handle<TavuProtocolMessage::GetFullPathResponse> reply) override;
    void DebugString(const TavuProtocolMessage::DebugStringRequest& request,
                     rpcz::reply_handle<TavuProtocolMessage::DebugStringResponse> reply) override;

    // Digests.
    void GetDigest(const TavuProtocolMessage::GetDigestRequest& request,
                   rpcz::reply_handle<TavuProtocolMessage::GetDigestResponse> reply) override;
    void GetMultipleDigests(const TavuProtocolMessage::GetMultipleDigestsRequest& request,
                            rpcz::reply_handle<TavuProtocolMessage::GetMultipleDigestsResponse> reply) override;
    void GetDeepDigest(const TavuProtocolMessage::GetDeepDigestRequest& request,
                       rpcz::reply_handle<TavuProtocolMessage::GetDeepDigestResponse> reply) override;
    void CollectModulationTargets(
        const TavuProtocolMessage::CollectModulationTargetsRequest& request,
        rpcz::reply_handle<TavuProtocolMessage::CollectModulationTargetsResponse> reply) override;

    // Children.
    void GetNumChildren(const TavuProtocolMessage::GetNumChildrenRequest& request,
                        rpcz::reply_handle<TavuProtocolMessage::GetNumChildrenResponse> reply) override;
    void GetChildObject(const TavuProtocolMessage::GetChildRequest& request,
                        rpcz::reply_handle<TavuProtocolMessage::GetChildResponse> reply) override;
    void HasDynamicChildren(const TavuProtocolMessage::HasDynamicChildrenRequest& request,
                            rpcz::reply_handle<TavuProtocolMessage::HasDynamicChildrenResponse> reply) override;
    void DeleteChildObject(const TavuProtocolMessage::DeleteChildRequest& request,
                           rpcz::reply_handle<TavuProtocolMessage::DeleteChildResponse> reply) override;
    void RearrangeChildObject(const TavuProtocolMessage::RearrangeChildRequest& request,
                              rpcz::reply_handle<TavuProtocolMessage::RearrangeChildResponse> reply) override;
    void CreateChildObject(const TavuProtocolMessage::CreateChildRequest& request,
                           rpcz::reply_handle<TavuProtocolMessage::CreateChildResponse> reply) override;
    void CanCreateChildObject(const TavuProtocolMessage::CanCreateChildRequest& request,
                              rpcz::reply_handle<TavuProtocolMessage::CanCreateChildResponse> reply) override;
    void CanCreateType(const TavuProtocolMessage::CanCreateTypeRequest& request,
                       rpcz::reply_handle<TavuProtocolMessage::CanCreateTypeResponse> reply) override;

    // Values.
    void GetParameterDescriptor(const TavuProtocolMessage::GetParameterDescriptorRequest& request,
                                rpcz::reply_handle<TavuProtocolMessage::GetParameterDescriptorResponse> reply) override;
    void GetValue(const TavuProtocolMessage::GetValueRequest& request,
                  rpcz::reply_handle<TavuProtocolMessage::GetValueResponse> reply) override;
    void SetValue(const TavuProtocolMessage::SetValueRequest& request,
                  rpcz::reply_handle<TavuProtocolMessage::SetValueResponse> reply) override;
    void SetValueByRelativeSteps(
        const TavuProtocolMessage::SetValueByRelativeStepsRequest& request,
        rpcz::reply_handle<TavuProtocolMessage::SetValueByRelativeStepsResponse> reply) override;
    void SuggestValue(const TavuProtocolMessage::SuggestValueRequest& request,
                      rpcz::reply_handle<TavuProtocolMessage::SuggestValueResponse> reply) override;
    void SetObjectInfo(const TavuProtocolMessage::SetObjectInfoRequest& request,
                       rpcz::reply_handle<TavuProtocolMessage::SetObjectInfoResponse> reply) override;

    // Storage, defaults, database, pools and modulated values.
    void WriteToFile(const TavuProtocolMessage::WriteToFileRequest& request,
                     rpcz::reply_handle<TavuProtocolMessage::WriteToFileResponse> reply) override;
    void ReadFromFile(const TavuProtocolMessage::ReadFromFileRequest& request,
                      rpcz::reply_handle<TavuProtocolMessage::ReadFromFileResponse> reply) override;
    void WriteToBuffer(const TavuProtocolMessage::WriteToBufferRequest& request,
                       rpcz::reply_handle<TavuProtocolMessage::WriteToBufferResponse> reply) override;
    void ReadFromBuffer(const TavuProtocolMessage::ReadFromBufferRequest& request,
                        rpcz::reply_handle<TavuProtocolMessage::ReadFromBufferResponse> reply) override;
    void WriteToDatabase(const TavuProtocolMessage::WriteToDatabaseRequest& request,
                         rpcz::reply_handle<TavuProtocolMessage::WriteToDatabaseResponse> reply) override;
    void CopyFromDatabase(const TavuProtocolMessage::CopyFromDatabaseRequest& request,
                          rpcz::reply_handle<TavuProtocolMessage::CopyFromDatabaseResponse> reply) override;
    void HasDefaultSettings(const TavuProtocolMessage::HasDefaultSettingsRequest& request,
                            rpcz::reply_handle<TavuProtocolMessage::HasDefaultSettingsResponse> reply) override;
    void WriteAsDefaults(const TavuProtocolMessage::WriteAsDefaultsRequest& request,
                         rpcz::reply_handle<TavuProtocolMessage::WriteAsDefaultsResponse> reply) override;
    void RecallDefaultSettings(const TavuProtocolMessage::RecallDefaultSettingsRequest& request,
                               rpcz::reply_handle<TavuProtocolMessage::RecallDefaultSettingsResponse> reply) override;
    void GetProgramFromPool(const TavuProtocolMessage::GetProgramFromPoolRequest& request,
                            rpcz::reply_handle<TavuProtocolMessage::GetProgramFromPoolResponse> reply) override;
    void GetPerformanceFromPool(const TavuProtocolMessage::GetPerformanceFromPoolRequest& request,
                                rpcz::reply_handle<TavuProtocolMessage::GetPerformanceFromPoolResponse> reply) override;
    void GetModulatedValuesAndSources(
        const TavuProtocolMessage::GetModulatedValuesAndSourcesRequest& request,
        rpcz::reply_handle<TavuProtocolMessage::GetModulatedValuesAndSourcesResponse> reply) override;

    // One digest of a live object; marks it and its ancestors client-visible.
    static void FillDigest(Object& object, TavuProtocolMessage::GetDigestResponse& digest);
    // Resolves the path under the object registry's lock and fills the digest; a path that
    // names nothing sets only the digest's result. True when an object was found.
    bool GetDigestForPath(const TavuProtocolMessage::ObjectPath& path, TavuProtocolMessage::GetDigestResponse& digest);
    // The object's digest, then those of its subtree, depth-first, children in index order.
    static void AppendDeepDigest(Object& object, TavuProtocolMessage::GetDeepDigestResponse& response);
    // The object's path as clients know it: the root's is "|", not the object model's "".
    static std::string ClientFullPath(const Object& object);

    // What the lock of a handler holds while it works. Registry adds the object
    // registry's lock after the context lock.
    enum class Lock
    {
        kNone,
        kShared,
        kSharedRegistry,
        kWrite,
        kWriteRegistry,
    };

private:
    // The object a request names, or null; a found object is marked client-visible.
    ServerObject* Resolve(const TavuProtocolMessage::ObjectPath& path);
    // GetID names its object by a plain path text.
    ServerObject* Resolve(const std::string& path);

    // The request frame without a lookup: takes the lock, runs the work, releases the lock,
    // then replies once; an exception turns the result into RESULT_GENERIC_FAILURE.
    template <typename Response, typename Work>
    void Answer(Lock lock, Response& response, const rpcz::reply_handle<Response>& reply, Work&& work);
    // The request frame with the lookup of the request's object: work(object, response)
    // runs only when the object exists, else the result is RESULT_NO_OBJECT.
    template <typename Request, typename Response, typename Work>
    void Serve(Lock lock, const Request& request, const rpcz::reply_handle<Response>& reply, Work&& work);

    Server* server;
    EngineContext* context;
};

} // namespace Corvane
