#pragma once

// What the fuzz targets of the object server's services share: a running engine context in a
// folder of this process with a small object tree below its server, a channel that counts the
// answers of one request, and the driving of any method of a service from a selector byte and
// request bytes. The targets run the services in-process, without sockets.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/stubs/logging.h>

#include "../tests/core/object/ObjectTreeFixture.h"
#include "ContextWriteLock.h"
#include "Engine.h"
#include "EngineCallQueue.h"
#include "EngineContext.h"
#include "EngineProductBase.h"
#include "FuzzRunFolder.h"
#include "NullAudioDriver.h"
#include "UndoManager.h"
#include "WMQServer.h"
#include "rpcz/server.h"
#include "rpcz/service.h"

namespace service_fuzz {

using namespace Corvane;

// A broken expectation ends the run and names the line that expected it.
inline void Require(bool condition, int line = __builtin_LINE())
{
    if (condition)
        return;
    std::fprintf(stderr, "Expectation of line %d failed\n", line);
    std::abort();
}

// The answers of one request as its channel hears them, on whatever thread answers.
struct Answers
{
    // The first answer, bounded only so that a handler that never answers ends the run.
    bool AwaitFirst()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(60), [this] { return count > 0; });
    }
    void Add(std::string bytes)
    {
        std::lock_guard<std::mutex> lock(mutex);
        response = std::move(bytes);
        ++count;
        arrived.notify_all();
    }

    std::mutex mutex;
    std::condition_variable arrived;
    int count = 0;
    std::string response;
};

// Counts the answers of one request and keeps the last response; the reply handle owns and
// deletes it, on the thread that answers (long requests answer later, from a thread of
// their own).
class CapturingChannel : public rpcz::server_channel
{
public:
    explicit CapturingChannel(std::shared_ptr<Answers> answers) : answers(std::move(answers)) {}
    void send_response(const google::protobuf::Message& message) override
    {
        std::string bytes;
        Require(message.SerializeToString(&bytes));
        answers->Add(std::move(bytes));
    }
    void send_failure(int, const std::string& text) override
    {
        // A handler that returned without answering.
        Require(text != rpcz::internal::reply_state::kUnansweredText);
        answers->Add(std::string());
    }
    void send_raw_response(const std::string& bytes) override { answers->Add(bytes); }

private:
    std::shared_ptr<Answers> answers;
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

// A product for the services that ask it: calibration data kept in memory, every client
// admitted. It publishes itself, so it must be made before the engine and outlive it.
class FuzzProduct : public EngineProductBase
{
public:
    void InitialiseGlobals() override {}
    std::string GetProductName() override { return "Fuzz"; }
    bool GetCalibrationData(EngineContext*, std::string& bytes) override
    {
        bytes = calibration;
        return true;
    }
    bool SetCalibrationData(EngineContext*, const std::string& bytes) override
    {
        calibration = bytes;
        return true;
    }
    int GetIdentityFamilyCode() override { return 0; }
    int GetIdentityMemberCode() override { return 0; }
    std::string GenerateReport(EngineContext*, int reportType) override
    {
        return "Report " + std::to_string(reportType);
    }
    uint64_t GetAvailableUserStorageSpace(int) override { return 1 << 30; }

private:
    std::string calibration;
};

// A running engine context (no server port: the services are driven in-process) whose file
// system has the given root, with "|Fuzz" below its server: a patch "P" and a group of three
// patches, under a history of their own.
struct RunningEngine
{
    explicit RunningEngine(const std::filesystem::path& rootFolder) : root(rootFolder)
    {
        // Requests with text that is no UTF-8 are refused by the parser, which says so each time.
        google::protobuf::SetLogHandler(nullptr);
        context = new EngineContext(0, root.string(), 0, 0, 2000.0, 1, false, false);
        driver = new NullAudioDriver(context);
        Require(driver->Start());
        server = new WMQServer(context);
        tree = new FuzzTree();
        patch = new TestTree::Patch("P");
        group = new BoundedGroup("Group");
        ContextWriteLock lock(context);
        tree->AddChild(patch);
        tree->AddChild(group);
        server->AddChild(tree);
        group->CreateChildObjects(-1, 3, kChangeModeDirect);
        StopAtExit(this);
    }

    // The engine lives to the end of the process, but no longer renders, loads or runs its
    // tasks once the process ends: those would read the static descriptors (their intensity
    // descriptors, the descriptor map) while the exit destroys them.
    void Stop()
    {
        driver->StopDriver();
        context->GetEngineCallQueue().Shutdown();
        if (Engine* engine = context->GetEngine())
            engine->Stop();
    }
    // Registered once the static objects are made, so it runs before their destructors.
    static void StopAtExit(RunningEngine* engine)
    {
        static std::vector<RunningEngine*> engines;
        if (engines.empty())
            std::atexit([] {
                for (RunningEngine* running : engines)
                    running->Stop();
            });
        engines.push_back(engine);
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

    // Lives to the end of the process; still reachable, so no leak is reported.
    std::filesystem::path root;
    EngineContext* context;
    NullAudioDriver* driver;
    WMQServer* server;
    FuzzTree* tree;
    TestTree::Patch* patch;
    BoundedGroup* group;
};

// Rewrites every integer field of the given name, at any depth of the message.
inline void MapIntegerFields(google::protobuf::Message& message, const std::string& name,
                             const std::function<int64_t(int64_t)>& map)
{
    using google::protobuf::FieldDescriptor;
    const google::protobuf::Descriptor* descriptor = message.GetDescriptor();
    const google::protobuf::Reflection* reflection = message.GetReflection();
    for (int i = 0; i < descriptor->field_count(); ++i) {
        const FieldDescriptor* field = descriptor->field(i);
        if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
            if (field->is_repeated()) {
                for (int j = 0; j < reflection->FieldSize(message, field); ++j)
                    MapIntegerFields(*reflection->MutableRepeatedMessage(&message, field, j), name, map);
            } else if (reflection->HasField(message, field)) {
                MapIntegerFields(*reflection->MutableMessage(&message, field), name, map);
            }
            continue;
        }
        if (field->name() != name)
            continue;
        const int count = field->is_repeated() ? reflection->FieldSize(message, field) : 1;
        if (!field->is_repeated() && !reflection->HasField(message, field))
            continue;
        for (int j = 0; j < count; ++j) {
            switch (field->cpp_type()) {
            case FieldDescriptor::CPPTYPE_INT64:
                if (field->is_repeated())
                    reflection->SetRepeatedInt64(&message, field, j,
                                                 map(reflection->GetRepeatedInt64(message, field, j)));
                else
                    reflection->SetInt64(&message, field, map(reflection->GetInt64(message, field)));
                break;
            case FieldDescriptor::CPPTYPE_UINT64:
                if (field->is_repeated())
                    reflection->SetRepeatedUInt64(
                        &message, field, j, uint64_t(map(int64_t(reflection->GetRepeatedUInt64(message, field, j)))));
                else
                    reflection->SetUInt64(&message, field,
                                          uint64_t(map(int64_t(reflection->GetUInt64(message, field)))));
                break;
            case FieldDescriptor::CPPTYPE_INT32:
                if (field->is_repeated())
                    reflection->SetRepeatedInt32(&message, field, j,
                                                 int32_t(map(reflection->GetRepeatedInt32(message, field, j))));
                else
                    reflection->SetInt32(&message, field, int32_t(map(reflection->GetInt32(message, field))));
                break;
            default:
                break;
            }
        }
    }
}

// Rewrites every text field of the given name, at any depth of the message.
inline void MapStringFields(google::protobuf::Message& message, const std::string& name,
                            const std::function<std::string(const std::string&)>& map)
{
    using google::protobuf::FieldDescriptor;
    const google::protobuf::Descriptor* descriptor = message.GetDescriptor();
    const google::protobuf::Reflection* reflection = message.GetReflection();
    for (int i = 0; i < descriptor->field_count(); ++i) {
        const FieldDescriptor* field = descriptor->field(i);
        if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
            if (field->is_repeated()) {
                for (int j = 0; j < reflection->FieldSize(message, field); ++j)
                    MapStringFields(*reflection->MutableRepeatedMessage(&message, field, j), name, map);
            } else if (reflection->HasField(message, field)) {
                MapStringFields(*reflection->MutableMessage(&message, field), name, map);
            }
            continue;
        }
        if (field->name() != name || field->cpp_type() != FieldDescriptor::CPPTYPE_STRING)
            continue;
        if (field->is_repeated()) {
            for (int j = 0; j < reflection->FieldSize(message, field); ++j)
                reflection->SetRepeatedString(&message, field, j,
                                              map(reflection->GetRepeatedString(message, field, j)));
        } else if (reflection->HasField(message, field)) {
            reflection->SetString(&message, field, map(reflection->GetString(message, field)));
        }
    }
}

// A running engine in a run folder of its own, and one service of its server.
template <typename Service>
struct EngineService
{
    explicit EngineService(const char* runName) : engine(MakeRunFolder(runName)), service(engine.server) {}

    RunningEngine engine;
    Service service;
};

// The service of the given kind among those a product makes for the server.
template <typename Product>
std::shared_ptr<rpcz::service> ProductServiceOf(Product& product, WMQServer* server,
                                                const google::protobuf::ServiceDescriptor* kind)
{
    std::shared_ptr<rpcz::service> found;
    for (const auto& made : product.CreateProductServices(server))
        if (made->GetDescriptor() == kind)
            found = made;
    Require(found != nullptr);
    return found;
}

// Non-negative ids name one of the given ones; negative ids stay, to name nothing.
inline std::function<int64_t(int64_t)> AimAt(const std::vector<int64_t>& ids)
{
    return [ids](int64_t id) { return id >= 0 && !ids.empty() ? ids[size_t(id % int64_t(ids.size()))] : id; };
}

// A client path that does not begin at the root of the system begins at the given root, so
// that fuzzed paths mostly name entries inside it; absolute paths stay, to lead elsewhere.
inline std::function<std::string(const std::string&)> BelowRoot(const std::filesystem::path& root)
{
    return [root = root.string()](const std::string& path) {
        return !path.empty() && path[0] == '/' ? path : root + "/" + path;
    };
}

// One request: the first byte picks the method, the rest is its request, which aim may
// adjust. Whatever arrives, the handler answers exactly once. The method, or null when the
// bytes are no request of it.
struct Call
{
    const google::protobuf::MethodDescriptor* method = nullptr;
    std::unique_ptr<google::protobuf::Message> request;
    std::string response;
};

inline const google::protobuf::MethodDescriptor* MethodOf(rpcz::service& service, uint8_t selector)
{
    const google::protobuf::ServiceDescriptor* descriptor = service.GetDescriptor();
    return descriptor->method(selector % descriptor->method_count());
}

template <typename Aim>
Call CallMethod(rpcz::service& service, const uint8_t* data, size_t size, Aim&& aim)
{
    Call call;
    if (size == 0)
        return call;
    const google::protobuf::MethodDescriptor* method = MethodOf(service, data[0]);
    call.request.reset(service.GetRequestPrototype(method).New());
    if (!call.request->ParseFromArray(data + 1, int(size - 1)))
        return call;
    aim(*method, *call.request);
    call.method = method;
    auto answers = std::make_shared<Answers>();
    service.call_method(method, *call.request, new CapturingChannel(answers));
    Require(answers->AwaitFirst());
    std::lock_guard<std::mutex> lock(answers->mutex);
    Require(answers->count == 1);
    call.response = answers->response;
    return call;
}

// The seed form of one request: the selector of its method, then the request.
inline std::string SeedOf(const google::protobuf::ServiceDescriptor* service, const std::string& methodName,
                          const google::protobuf::Message& request)
{
    const google::protobuf::MethodDescriptor* method = service->FindMethodByName(methodName);
    Require(method != nullptr && method->input_type() == request.GetDescriptor());
    return std::string(1, char(method->index())) + request.SerializeAsString();
}

} // namespace service_fuzz
