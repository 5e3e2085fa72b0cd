// Arbitrary requests to every method of the client service of a running engine: the first
// byte picks the method, the rest is the request. Whatever arrives, the handler answers
// exactly once; a client id it hands out names no client that is still registered.
#include "API/Message/ClientMessages.rpcz.h"
#include "ClientServiceImpl.h"
#include "FuzzSeeds.h"
#include "ServiceFuzzSupport.h"

namespace {

using namespace service_fuzz;
namespace Msg = TavuProtocolMessage;

using Fixture = EngineService<ClientServiceImpl>;

fuzz_seeds::Seeds MakeSeeds()
{
    const auto* service = Msg::ClientService::service_descriptor();
    fuzz_seeds::Seeds seeds;
    Msg::ClientAddRequest add;
    add.set_client_name("Tessary");
    add.set_client_version("1.2.6");
    seeds.emplace_back("add", SeedOf(service, "Add", add));
    Msg::ClientRemoveRequest remove;
    remove.set_client_id(1);
    seeds.emplace_back("remove", SeedOf(service, "Remove", remove));
    remove.set_client_id(70000);
    seeds.emplace_back("remove-beyond", SeedOf(service, "Remove", remove));
    Msg::SetDateTimeRequest time;
    time.set_year(2024);
    time.set_month(13);
    time.set_day(40);
    seeds.emplace_back("set-date-time", SeedOf(service, "SetDateTime", time));
    for (const char* method : {"IdentifyServer", "Quit", "Checkpoint"}) {
        const auto* found = service->FindMethodByName(method);
        seeds.emplace_back(std::string("plain-") + method, std::string(1, char(found->index())));
    }
    return seeds;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_seeds::WriteIfAsked(MakeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture* fixture = new Fixture("clientsvc-fuzz");
    Server& server = *fixture->engine.server;
    const int before = server.GetNumClients();
    const Call call = CallMethod(fixture->service, data, size, [](const auto&, auto&) {});
    if (call.method == nullptr || call.method->name() != "Add")
        return 0;
    Msg::ClientAddResponse added;
    Require(added.ParseFromString(call.response));
    // A new id is one more registered client; a refusal changes nothing.
    Require(server.GetNumClients() == before + (added.client_id() != 0 ? 1 : 0));
    return 0;
}
