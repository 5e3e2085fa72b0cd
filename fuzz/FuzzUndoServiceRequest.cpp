// Arbitrary requests to every method of the undo service of a running engine: the first
// byte picks the method, the rest is the request. Manager ids name the history of the tree
// or the process's static one; before each request the tree's history gets an undoable
// edit, so that undo and redo have work. Whatever arrives, the handler answers exactly once
// and the history stays consistent with the tree.
#include "API/Message/UndoMessages.rpcz.h"
#include "FuzzSeeds.h"
#include "ServiceFuzzSupport.h"
#include "UndoServiceImpl.h"

namespace {

using namespace service_fuzz;
namespace Msg = TavuProtocolMessage;

struct Fixture
{
    Fixture() : engine(MakeRunFolder("undosvc-fuzz")), service(engine.server) {}

    RunningEngine engine;
    UndoServiceImpl service;
};

fuzz_seeds::Seeds MakeSeeds()
{
    const auto* service = Msg::UndoService::service_descriptor();
    fuzz_seeds::Seeds seeds;
    for (int i = 0; i < service->method_count(); ++i) {
        const auto* method = service->method(i);
        for (int64_t id : {0, 1}) {
            std::unique_ptr<google::protobuf::Message> request(
                google::protobuf::MessageFactory::generated_factory()->GetPrototype(method->input_type())->New());
            const auto* field = request->GetDescriptor()->FindFieldByName("undo_manager_id");
            request->GetReflection()->SetInt64(request.get(), field, id);
            if (const auto* name = request->GetDescriptor()->FindFieldByName("action_name"))
                request->GetReflection()->SetString(request.get(), name, "Edit");
            if (const auto* only = request->GetDescriptor()->FindFieldByName("current_transaction_only"))
                request->GetReflection()->SetBool(request.get(), only, true);
            seeds.emplace_back(method->name() + "-" + std::to_string(id), SeedOf(service, method->name(), *request));
        }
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
    static Fixture* fixture = new Fixture();
    RunningEngine& engine = fixture->engine;
    {
        ContextWriteLock lock(engine.context);
        engine.tree->history.BeginNewTransaction("Fuzz");
        engine.patch->level.SetValue(IntValue(int(size % 101)), kChangeModeUndoable);
    }
    // Id 0 names the static manager; the tree's history is the other one.
    const std::vector<int64_t> managers{0, engine.tree->history.GetId()};
    CallMethod(fixture->service, data, size,
               [&](const google::protobuf::MethodDescriptor&, google::protobuf::Message& request) {
                   MapIntegerFields(request, "undo_manager_id", AimAt(managers));
               });
    ContextReadLock lock(engine.context);
    const int level = engine.patch->Level();
    Require(level >= 0 && level <= 100);
    return 0;
}
