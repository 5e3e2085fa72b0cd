#include "ClientServiceImpl.h"

#include "API/Message/ServerMessages.pb.h"
#include "CpuInfo.h"
#include "EngineContext.h"
#include "Server.h"

namespace Corvane {

using namespace TavuProtocolMessage;

void ClientServiceImpl::IdentifyServer(const ClientIdentifyServerRequest&,
                                       ::rpcz::reply_handle<ClientIdentifyServerResponse> reply)
{
    ClientIdentifyServerResponse response;
    response.set_api_name(server->GetApiName());
    response.set_api_version(server->GetApiVersion());
    response.set_product_name(server->GetProductName());
    response.set_product_name_code(server->GetProductNameCode());
    response.set_product_version(server->GetProductVersion());
    if (CpuInfo* cpu = CpuInfo::GetInstance())
        response.set_unique_system_id(cpu->GetSystemIdentifier());
    reply.send(response);
}

void ClientServiceImpl::Add(const ClientAddRequest& request, ::rpcz::reply_handle<ClientAddResponse> reply)
{
    ClientAddResponse response;
    std::string reason;
    // The registration is bound to the connection it came by.
    const uint16_t clientId =
        server->AddClient(request.client_name(), request.client_version(), Server::ConnectionOf(reply), reason);
    response.set_client_id(clientId);
    response.set_rejection_reason(reason);
    response.set_synth_is_unavailable(server->GetContext()->IsSynthUnavailable() || !server->IsSynthRunning());
    reply.send(response);
}

void ClientServiceImpl::Remove(const ClientRemoveRequest& request, ::rpcz::reply_handle<ClientRemoveResponse> reply)
{
    // Only the caller's own registration goes: an id that was never handed out, is gone
    // already or came by another connection changes nothing, and is answered the same.
    if (request.client_id() > 0 && request.client_id() <= UINT16_MAX)
        server->RemoveClient(uint16_t(request.client_id()), Server::ConnectionOf(reply));
    reply.send(ClientRemoveResponse());
}

void ClientServiceImpl::SetDateTime(const SetDateTimeRequest&, ::rpcz::reply_handle<SetDateTimeResponse> reply)
{
    // The instrument's clock is the host's: nothing to set.
    reply.send(SetDateTimeResponse());
}

void ClientServiceImpl::Quit(const ServerQuitRequest&, ::rpcz::reply_handle<ServerQuitResponse> reply)
{
    server->RequestQuit();
    reply.send(ServerQuitResponse());
}

void ClientServiceImpl::Checkpoint(const CheckpointRequest&, ::rpcz::reply_handle<CheckpointResponse> reply)
{
    const uint32_t id = checkpointCounter.fetch_add(1);
    // Published before the reply, on this thread: a client that sees the notice has
    // seen everything published before the request was handled.
    ServerPublishMessage notice;
    notice.set_object_id(Server::kServerObjectId);
    notice.mutable_checkpoint()->set_checkpoint_id(id);
    server->Publish(notice);
    CheckpointResponse response;
    response.set_checkpoint_id(id);
    reply.send(response);
}

} // namespace Corvane
