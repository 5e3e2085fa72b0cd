// Arbitrary requests to every method of the object service of a running engine: the first
// byte picks the method, the rest is the request. Whatever arrives, the handler answers
// exactly once and the engine keeps running.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/stubs/logging.h>

#include "../tests/core/object/ObjectTreeFixture.h"
#include "ContextWriteLock.h"
#include "EngineContext.h"
#include "NullAudioDriver.h"
#include "ObjectServiceImpl.h"
#include "UndoManager.h"
#include "WMQServer.h"
#include "rpcz/server.h"
#include "rpcz/service.h"

namespace {

using namespace Corvane;

// Counts the answers of one request; the reply handle owns and deletes it.
class CapturingChannel : public rpcz::server_channel
{
public:
    explicit CapturingChannel(int& answerCount) : answers(answerCount) {}
    void send_response(const google::protobuf::Message& response) override
    {
        std::string bytes;
        if (!response.SerializeToString(&bytes))
            std::abort();
        ++answers;
    }
    void send_failure(int, const std::string& text) override
    {
        // A handler that returned without answering.
        if (text == rpcz::internal::reply_state::kUnansweredText)
            std::abort();
        ++answers;
    }
    void send_raw_response(const std::string&) override { ++answers; }

private:
    int& answers;
};

// A subtree with a history of its own and a bounded group, so that creations stay small.
class FuzzTree : public ServerObject
{
public:
    FuzzTree() : ServerObject("Fuzz"), history(200, 0) {}
    UndoManagerBase* GetUndoManager() const override { return &history; }
    bool IsActiveInEngine() const override { return true; }

    mutable UndoManager history;
};

class BoundedGroup : public TestTree::PatchGroup
{
public:
    using PatchGroup::PatchGroup;
    int GetMaxNumChildren() const override { return 16; }
};

// Pool ids are kept few, or every new id would leave one more pooled performance behind.
constexpr int64_t kPoolIds = 4;

// The file-system root of the run, removed when the process ends.
std::filesystem::path& RootFolder()
{
    static std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("objsvc-fuzz-" + std::to_string(::getpid()));
    return root;
}

struct Fixture
{
    Fixture()
    {
        // Requests with text that is no UTF-8 are refused by the parser, which says so each time.
        google::protobuf::SetLogHandler(nullptr);
        const std::filesystem::path& root = RootFolder();
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(RootFolder(), ignored);
        });
        // No server port: the service is driven in-process, without sockets.
        context = new EngineContext(0, root.string(), 0, 0, 2000.0, 1, false, false);
        driver = new NullAudioDriver(context);
        if (!driver->Start())
            std::abort();
        server = new WMQServer(context);
        service = new ObjectServiceImpl(server);
        tree = new FuzzTree();
        patch = new TestTree::Patch("P");
        group = new BoundedGroup("Group");
        ContextWriteLock lock(context);
        tree->AddChild(patch);
        tree->AddChild(group);
        server->AddChild(tree);
        group->CreateChildObjects(-1, 3, kChangeModeDirect);
    }

    // Ids of every object now in the tree, so that fuzzed ids mostly name live objects.
    std::vector<int64_t> LiveIds()
    {
        ContextReadLock lock(context);
        std::vector<int64_t> ids;
        std::vector<Object*> pending{server};
        while (!pending.empty()) {
            Object* object = pending.back();
            pending.pop_back();
            ids.push_back(object->GetID());
            for (int i = 0; i < object->GetNumChildren(); ++i)
                if (Object* child = object->GetChild(i))
                    pending.push_back(child);
        }
        return ids;
    }

    EngineContext* context;
    NullAudioDriver* driver;
    WMQServer* server;
    ObjectServiceImpl* service;
    FuzzTree* tree;
    TestTree::Patch* patch;
    BoundedGroup* group;
};

// Non-negative ids become live ones; negative ids stay, to name nothing.
void AimAtLiveObjects(google::protobuf::Message& message, const std::vector<int64_t>& ids)
{
    const google::protobuf::Descriptor* descriptor = message.GetDescriptor();
    if (descriptor == TavuProtocolMessage::ObjectPath::descriptor()) {
        auto& path = static_cast<TavuProtocolMessage::ObjectPath&>(message);
        if (path.has_id() && path.id() >= 0)
            path.set_id(ids[size_t(path.id() % int64_t(ids.size()))]);
        return;
    }
    if (descriptor == TavuProtocolMessage::GetPerformanceFromPoolRequest::descriptor()) {
        auto& request = static_cast<TavuProtocolMessage::GetPerformanceFromPoolRequest&>(message);
        request.set_pool_id(int64_t(uint64_t(request.pool_id()) % kPoolIds));
        return;
    }
    const google::protobuf::Reflection* reflection = message.GetReflection();
    for (int i = 0; i < descriptor->field_count(); ++i) {
        const google::protobuf::FieldDescriptor* field = descriptor->field(i);
        if (field->cpp_type() != google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE)
            continue;
        if (field->is_repeated()) {
            for (int j = 0; j < reflection->FieldSize(message, field); ++j)
                AimAtLiveObjects(*reflection->MutableRepeatedMessage(&message, field, j), ids);
        } else if (reflection->HasField(message, field)) {
            AimAtLiveObjects(*reflection->MutableMessage(&message, field), ids);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Lives to the end of the process; still reachable, so no leak is reported.
    static Fixture* fixture = new Fixture();
    if (size == 0)
        return 0;
    const google::protobuf::ServiceDescriptor* serviceDescriptor = fixture->service->GetDescriptor();
    const google::protobuf::MethodDescriptor* method = serviceDescriptor->method(data[0] % serviceDescriptor->method_count());
    std::unique_ptr<google::protobuf::Message> request(fixture->service->GetRequestPrototype(method).New());
    if (!request->ParseFromArray(data + 1, int(size - 1)))
        return 0;
    AimAtLiveObjects(*request, fixture->LiveIds());

    int answers = 0;
    fixture->service->call_method(method, *request, new CapturingChannel(answers));
    if (answers != 1)
        std::abort();
    return 0;
}
