// Arbitrary replies to the requests of a connected client's proxies: the first byte picks one
// operation of the client or a proxy (the object and descriptor proxies, the undo manager,
// events, the file system, the sound library and its views, the content installer, and a
// second client's connection), the rest is a run of replies (a two-byte length and that many
// bytes each). While the operation runs, the server's services answer its requests with those
// bytes, in order, whatever the request; once they are used up the real services answer.
// Whatever the replies hold, the operation ends, its asynchronous calls complete, and the
// client still works: a checkpoint passes and a real request gets its real answer.
#include <chrono>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#include "API/Message/ClientMessages.rpcz.h"
#include "API/Message/ContentInstallationMessages.rpcz.h"
#include "API/Message/EventMessages.rpcz.h"
#include "API/Message/FileSystemMessages.rpcz.h"
#include "API/Message/ObjectMessages.rpcz.h"
#include "API/Message/ParameterDescriptorMessages.rpcz.h"
#include "API/Message/ServerMessages.pb.h"
#include "API/Message/SoundLibraryMessages.rpcz.h"
#include "API/Message/UndoMessages.rpcz.h"
#include "Bank/Program.pb.h"
#include "Client.h"
#include "ClientServiceImpl.h"
#include "EventServiceImpl.h"
#include "FileSystemServiceImpl.h"
#include "FuzzSeeds.h"
#include "NotificationPublishers.h"
#include "ObjectFile.h"
#include "ObjectServiceImpl.h"
#include "ParameterDescriptorServiceImpl.h"
#include "RemoteContentInstaller.h"
#include "RemoteEventManager.h"
#include "RemoteFileSystem.h"
#include "RemoteObject.h"
#include "RemoteParameterDescriptor.h"
#include "RemoteSoundDatabaseView.h"
#include "RemoteSoundLibrary.h"
#include "RemoteUndoManager.h"
#include "ServerTestSupport.h"
#include "ServiceFuzzSupport.h"
#include "SoundLibrary.h"
#include "SoundLibraryServiceImpl.h"
#include "Storage/ObjectInfo.pb.h"
#include "UndoServiceImpl.h"
#include "UuidConversions.h"

namespace {

using namespace service_fuzz;
namespace Msg = TavuProtocolMessage;

// Upper limit in milliseconds, 20 seconds, for two waits: the end of an operation's asynchronous
// calls in Run, and the checkpoint made after each input. It is a limit, not a pause.
constexpr int kBoundMs = 20000;
// SplitReplies stops after this many replies and ignores any bytes left in the input, so later
// requests of the same operation get real answers.
constexpr size_t kMaxReplies = 32;
// A client whose proxies the replies have bent this far from the server is made anew.
constexpr uint64_t kInputsPerConnection = 512;

// The replies of the operation under way, shared by every service; recording instead keeps
// what the real services answer, for the seeds.
class Script
{
public:
    // Replaces the whole queue rather than adding to it, so a reply left from an earlier operation
    // can never answer a request of this one.
    void Arm(std::deque<std::string> next)
    {
        std::lock_guard<std::mutex> lock(mutex);
        replies = std::move(next);
    }
    // Drops the replies the operation did not ask for. Without this the checkpoint and the GetID
    // that follow each input would be answered from the script instead of by the real services.
    void Disarm()
    {
        std::lock_guard<std::mutex> lock(mutex);
        replies.clear();
    }
    // Hands out the oldest reply, once. False means the script is used up, and reply is then left
    // untouched. An empty string is a valid reply and returns true, so callers must test the
    // result and not the string.
    bool Take(std::string& reply)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (replies.empty())
            return false;
        reply = std::move(replies.front());
        replies.pop_front();
        return true;
    }
    // Switching in either direction also clears what was kept, so Recorded must be read before
    // recording is turned off, as MakeSeeds does.
    void SetRecording(bool on)
    {
        std::lock_guard<std::mutex> lock(mutex);
        recording = on;
        recorded.clear();
    }
    // Called for every answer that passes through a RecordingChannel, also while fuzzing; it keeps
    // nothing unless recording is on.
    void Record(const std::string& reply)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (recording)
            recorded.push_back(reply);
    }
    // Returns a copy made under the lock, so the caller can walk through it while a service may
    // still be adding answers.
    std::vector<std::string> Recorded()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return recorded;
    }

private:
    // Guards all three fields below. The thread that runs the operation arms and reads the script,
    // while the services take from it and record into it as requests arrive.
    std::mutex mutex;
    std::deque<std::string> replies;
    bool recording = false;
    std::vector<std::string> recorded;
};

Script& TheScript()
{
    // Allocated once and never deleted, so a service that is still answering while the process
    // exits cannot reach a destroyed script.
    static Script* script = new Script();
    return *script;
}

// Passes a real service's answer on, and keeps it when recording.
class RecordingChannel : public rpcz::server_channel
{
public:
    // Takes ownership of inner, which the destructor deletes. Whoever holds this wrapper must
    // therefore not delete the wrapped channel as well.
    explicit RecordingChannel(rpcz::server_channel* inner) : inner(inner) {}
    ~RecordingChannel() override { delete inner; }
    void send_response(const google::protobuf::Message& response) override
    {
        // Keeps the serialized form, because a seed replays its replies through send_raw_response,
        // which takes bytes and not a message.
        TheScript().Record(response.SerializeAsString());
        inner->send_response(response);
    }
    void send_failure(int error, const std::string& text) override
    {
        // A raw reply has no way to carry an error code, so a failure is kept as an empty reply.
        // It still takes its place in the sequence, which keeps the later replies lined up with
        // their requests. In a seed it becomes a length of zero with no bytes.
        TheScript().Record(std::string());
        inner->send_failure(error, text);
    }
    void send_raw_response(const std::string& bytes) override
    {
        TheScript().Record(bytes);
        inner->send_raw_response(bytes);
    }

private:
    rpcz::server_channel* inner;
};

// A service of the server: the script's next reply answers while there is one, else the
// real service (or, for a service the server lacks, an empty answer).
class ScriptedService : public rpcz::service
{
public:
    // real may be null, in which case call_method answers with an empty message once the script
    // has run out. The descriptor is passed separately so that it is known even then.
    ScriptedService(Server* server, const google::protobuf::ServiceDescriptor* descriptor,
                    std::shared_ptr<rpcz::service> real)
        : server(server), descriptor(descriptor), real(std::move(real))
    {
    }
    const google::protobuf::ServiceDescriptor* GetDescriptor() override { return descriptor; }
    const google::protobuf::Message& GetRequestPrototype(
        const google::protobuf::MethodDescriptor* method) const override
    {
        // The generated factory owns the prototype, so returning a reference to it is fine for the
        // whole run. It knows only message types compiled into the program, so the method has to
        // come from a generated service descriptor.
        return *google::protobuf::MessageFactory::generated_factory()->GetPrototype(method->input_type());
    }
    const google::protobuf::Message& GetResponsePrototype(
        const google::protobuf::MethodDescriptor* method) const override
    {
        return *google::protobuf::MessageFactory::generated_factory()->GetPrototype(method->output_type());
    }
    // Each path gives exactly one answer and sees that the channel is deleted once. The scripted
    // path deletes it directly, the real service is handed a wrapper that owns it, and the last
    // path uses a wrapper on the stack.
    void call_method(const google::protobuf::MethodDescriptor* method, const google::protobuf::Message& request,
                     rpcz::server_channel* channel) override
    {
        std::string reply;
        // Take both tests for a reply and removes it in one locked step, so two requests arriving
        // together cannot get the same one.
        if (TheScript().Take(reply)) {
            PublishCheckpoint(method, reply);
            // The bytes go out unparsed, whatever response type the method has, so it is the
            // client's own parsing that meets a malformed reply.
            channel->send_raw_response(reply);
            delete channel;
        } else if (real != nullptr) {
            // The wrapper is allocated with new because the real service may answer after this
            // call has returned. It passes to the service together with the channel inside it.
            real->call_method(method, request, new RecordingChannel(channel));
        } else {
            // This answer is sent at once, so the wrapper can live on the stack; its destructor
            // deletes the channel, which is why there is no delete here. The prototype is a
            // message with no field set.
            RecordingChannel answer(channel);
            answer.send_response(GetResponsePrototype(method));
        }
    }

private:
    // A checkpoint's reply comes after its notice, as the real service sends them: a client
    // would otherwise wait out its bound for a notice that never comes, for every scripted
    // checkpoint (a quarter of a second each time it connects).
    void PublishCheckpoint(const google::protobuf::MethodDescriptor* method, const std::string& reply)
    {
        // Looked up once and then compared by address, which works because a generated method has
        // a single descriptor in the process.
        static const google::protobuf::MethodDescriptor* const checkpoint =
            Msg::ClientService::service_descriptor()->FindMethodByName("Checkpoint");
        Msg::CheckpointResponse response;
        // Bytes that do not parse as a checkpoint response hold no usable id, so no notice is
        // published and the reply is sent alone.
        if (method != checkpoint || !response.ParseFromString(reply))
            return;
        Msg::ServerPublishMessage notice;
        notice.set_object_id(Server::kServerObjectId);
        // The id is copied from the scripted response, so the notice and the reply that follows it
        // name the same checkpoint.
        notice.mutable_checkpoint()->set_checkpoint_id(response.checkpoint_id());
        server->Publish(notice);
    }

    Server* server;
    const google::protobuf::ServiceDescriptor* descriptor;
    // Null for a service that has no real implementation behind it, here the content installation
    // service.
    std::shared_ptr<rpcz::service> real;
};

// Every service a client calls takes its script's replies first.
class ScriptedProduct : public FuzzProduct
{
public:
    // Each real service sits behind its own ScriptedService, but all of them draw on the one
    // script. Replies are therefore used in the order requests reach the server, not per service.
    // A service added here without Wrap would neither take scripted replies nor be recorded for
    // the seeds.
    std::vector<std::shared_ptr<rpcz::service>> CreateProductServices(Server* server) override
    {
        return {Wrap<Msg::ClientService>(server, std::make_shared<ClientServiceImpl>(server)),
                Wrap<Msg::ObjectService>(server, std::make_shared<ObjectServiceImpl>(server)),
                Wrap<Msg::ParameterDescriptorService>(server, std::make_shared<ParameterDescriptorServiceImpl>(server)),
                Wrap<Msg::UndoService>(server, std::make_shared<UndoServiceImpl>(server)),
                Wrap<Msg::EventService>(server, std::make_shared<EventServiceImpl>(server)),
                Wrap<Msg::SoundLibraryService>(server, std::make_shared<SoundLibraryServiceImpl>(server)),
                Wrap<Msg::FileSystemService>(server, std::make_shared<FileSystemServiceImpl>(server)),
                Wrap<Msg::ContentInstallationService>(server, nullptr)};
    }

private:
    // The descriptor comes from the Service type and not from the object, so real can be null.
    // Nothing checks that the two match, so the type named in the call has to fit the
    // implementation passed.
    template <typename Service>
    static std::shared_ptr<rpcz::service> Wrap(Server* server, std::shared_ptr<rpcz::service> real)
    {
        return std::make_shared<ScriptedService>(server, Service::service_descriptor(), std::move(real));
    }
};

// Makes a fixed UUID from a small number, so that a program imported in one place can be asked for
// by number in another. For n = 20 the text is 00000014-0000-1000-8000-000000000014.
std::string UuidBytes(int n)
{
    char text[37];
    // The text is always 36 characters, which with the ending zero fills the 37 bytes. The mask
    // keeps the last field at four digits; a larger n would otherwise lengthen the text and have
    // it cut off.
    std::snprintf(text, sizeof text, "%08x-0000-1000-8000-00000000%04x", n, n & 0xFFFF);
    std::string bytes;
    UuidToBytes(Poco::UUID(text), bytes);
    return bytes;
}

// Built from UuidBytes, so the object form and the byte form of the same number always denote the
// same UUID.
Poco::UUID Uuid(int n)
{
    Poco::UUID uuid;
    UuidFromBytes(UuidBytes(n), uuid);
    return uuid;
}

// Builds a program file in memory, ready for the import calls. The name goes into both the program
// and its object info, and the UUID depends only on n, so calling it again with the same n gives a
// file with the same identity.
std::string ProgramFile(int n, const std::string& name)
{
    Msg::Program program;
    program.set_name(name);
    Msg::ObjectInfo info;
    info.set_uuid(UuidBytes(n));
    info.set_name(name);
    std::string bytes;
    Require(WriteMessageToString(bytes, program, "Program", 2, &info));
    return bytes;
}

// A client and what its operations work on.
struct Connection
{
    // Must run while the script is empty, because every step here needs a real answer. Both places
    // that create a connection do so outside Run, which disarms the script before it returns.
    explicit Connection(int port) : port(port)
    {
        Require(client.Connect("fuzz", "1.0", "inproc", port, "") == Client::kConnected);
        // The order of these paths is what the accessors Tree, Patch, Level and Group index into,
        // so the two have to be changed together.
        for (const char* path : {"|Fuzz", "|Fuzz|P", "|Fuzz|P|Level", "|Fuzz|Group"})
            proxies.push_back(client.GetObjectByPath(path));
        for (const ObjectReference& proxy : proxies)
            Require(proxy != nullptr);
        library = client.GetRemoteSoundLibrary();
        Require(library != nullptr);
    }
    // The proxies and the library work through the client, so they are released before it
    // disconnects. References held elsewhere would outlive this step, which is why operations keep
    // theirs in locals.
    ~Connection()
    {
        proxies.clear();
        library.reset();
        client.Disconnect();
    }

    ObjectReference& Tree() { return proxies[0]; }
    ObjectReference& Patch() { return proxies[1]; }
    ObjectReference& Level() { return proxies[2]; }
    ObjectReference& Group() { return proxies[3]; }
    // Looks the descriptor up again on each call and gives null when Level has none or has one of
    // another kind. Scripted replies can bring that about, so the operations test the result
    // before using it.
    RemoteParameterDescriptor* Descriptor()
    {
        return dynamic_cast<RemoteParameterDescriptor*>(Level()->GetParameterDescriptor());
    }

    // Kept so that an operation can open a second client to the same server.
    int port;
    Client client;
    std::vector<ObjectReference> proxies;
    std::shared_ptr<RemoteSoundLibrary> library;
};

struct Fixture
{
    Fixture() : local(MakeRunFolder("replies-fuzz"))
    {
        // Protobuf reports some parse failures through its log handler. A null handler drops them,
        // since malformed replies are the normal case here and would flood the output.
        google::protobuf::SetLogHandler(nullptr);
        tree.AddChild(&patch);
        tree.AddChild(&group);
        // The server is already running, so the tree is changed inside Edit. The group's three
        // children are the objects the operations address as |Fuzz|Group|0 to |Fuzz|Group|2 and
        // reorder with {2, 0, 1}. Later operations add and delete children for real, so the number
        // does not stay at three.
        server.Edit([&] {
            server.GetServer().AddChild(&tree);
            tree.history.AddChangeListener(server.GetServer().GetUndoPublisher());
            group.CreateChildObjects(-1, 3, kChangeModeDirect);
        });
        SoundLibrary::ImportOptions options;
        options.context = &server.GetContext();
        SoundLibrary::ImportResult result;
        // These two programs are what Uuid(1) and Uuid(2) refer to in the operations. They are
        // imported directly into the library, before there is a client.
        Require(SoundLibrary::GetExisting()->ImportFromBuffer({ProgramFile(1, "Pad"), ProgramFile(2, "Lead")}, options,
                                                              result, 1));
        // Each stream is a temporary that closes at the end of its statement, so both files are
        // complete before the client connects. The 2000 bytes of device.bin leave room for the
        // read in file-read-write.
        std::ofstream(local / "upload.bin", std::ios::binary) << std::string(3000, 'u');
        std::ofstream(server.GetRoot() + "/External/device.bin", std::ios::binary) << std::string(2000, 'd');
        // Comes last because the Connection constructor requires all four paths to resolve, which
        // needs the tree and its children in place.
        connection = std::make_unique<Connection>(server.GetPort());
    }

    // Reads the id from the server's own object, without going through the client, so that it can
    // serve as the expected value for the client's answer. The read happens inside Edit because
    // the server is running.
    int64_t PatchId()
    {
        int64_t id = 0;
        server.Edit([&] { id = patch.GetID(); });
        return id;
    }

    // An empty name gives the External folder itself, which the listing and folder size operations
    // use.
    Poco::Path Device(const std::string& name) const { return Poco::Path(server.GetRoot() + "/External/" + name); }

    ScriptedProduct product;
    Corvane::Testing::RunningServer server;
    FuzzTree tree;
    TestTree::Patch patch{"P"};
    BoundedGroup group{"Group"};
    std::filesystem::path local;
    std::unique_ptr<Connection> connection;
    // Inputs run so far in this process; it decides when the connection is replaced.
    uint64_t inputs = 0;
};

// One operation of the client's side; asynchronous ones keep what their callbacks fill in
// the shared state, which lives until every call has ended.
using Operation = std::function<void(Fixture&, Connection&)>;

// Targets that asynchronous library calls write to after the operation has returned. They cannot
// be locals of the operation, because the calls take references to them.
struct Outputs
{
    SoundLibraryBase::ImportResult import;
    SoundLibraryBase::UuidNames names;
    SoundLibraryBase::RemapTable remap;
    std::string log;
    std::string report;
    RowIdSet ids;
};

RowIdSet Rows(int64_t begin, int64_t end)
{
    RowIdSet ids;
    ids.Insert(begin, end);
    return ids;
}

// The position in this table is part of the input format: the first byte selects an entry by
// index, so inserting or reordering entries changes what saved inputs do. The names label the
// seeds. Operations mostly ignore results, since any outcome is allowed for arbitrary replies;
// what counts is that they return and that the client works afterwards.
const std::vector<std::pair<std::string, Operation>>& Operations()
{
    using SL = SoundLibraryBase;
    static const std::vector<std::pair<std::string, Operation>> operations{
        // The client itself.
        {"second-connection",
         [](Fixture&, Connection& c) {
             // Connecting happens while the script is armed, so the first replies answer the
             // handshake itself. Connect may therefore fail, and Disconnect is called in either
             // case.
             Client other;
             if (other.Connect("other", "2.0", "inproc", c.port, "") == Client::kConnected)
                 other.GetObjectByPath("|Fuzz|P");
             other.Disconnect();
         }},
        {"get-id", [](Fixture&, Connection& c) { c.client.GetID("|Fuzz|Group|1"); }},
        {"program-from-pool", [](Fixture&, Connection& c) { c.client.GetProgramFromPool(0); }},
        {"performance-from-pool", [](Fixture&, Connection& c) { c.client.GetPerformanceFromPool(1); }},
        {"multiple-digests",
         [](Fixture&, Connection& c) {
             std::vector<ObjectReference> objects;
             // The last path names no object in the fixture's tree, so the real answer recorded
             // for the seed covers a miss as well as hits.
             c.client.RequestMultipleDigests({"|Fuzz|Group|0", "|Fuzz|Group|2", "|Nothing"}, objects);
         }},
        {"deep-digest",
         [](Fixture&, Connection& c) {
             std::vector<ObjectReference> objects;
             c.client.RequestDeepDigest("|Fuzz|Group", objects);
         }},
        {"modulation-targets",
         [](Fixture&, Connection& c) {
             std::vector<ObjectReference> targets;
             c.client.CollectModulationTargets(c.Level()->GetID(), targets);
         }},
        {"modulated-values",
         [](Fixture&, Connection& c) {
             std::vector<float> values;
             c.client.GetModulatedValuesAndSources(std::vector<ObjectReference>{c.Level(), c.Patch()}, values);
         }},
        {"write-global-settings", [](Fixture&, Connection& c) { c.client.WriteGlobalSettings(); }},
        {"set-date-time", [](Fixture&, Connection& c) { c.client.SetServerDateTime(); }},
        // Object proxies.
        {"refresh", [](Fixture&, Connection& c) { static_cast<RemoteObject&>(*c.Group()).Refresh(); }},
        {"value-text", [](Fixture&, Connection& c) { c.Level()->GetValueText(IntValue(40)); }},
        {"set-value", [](Fixture&, Connection& c) { c.Level()->SetValue(IntValue(33), kChangeModeUndoable); }},
        {"relative-steps",
         [](Fixture&, Connection& c) { c.Level()->SetValueByRelativeSteps(-3, true, kChangeModeDirect); }},
        {"suggest-value", [](Fixture&, Connection& c) { c.Level()->SuggestValue(IntValue(12)); }},
        {"create-children", [](Fixture&, Connection& c) { c.Group()->CreateChildObjects(1, 2, kChangeModeUndoable); }},
        {"delete-children", [](Fixture&, Connection& c) { c.Group()->DeleteChildObjects(0, 1, kChangeModeDirect); }},
        {"rearrange-children",
         [](Fixture&, Connection& c) {
             c.Group()->RearrangeChildObjects({2, 0, 1});
         }},
        {"read-buffer",
         [](Fixture&, Connection& c) {
             std::string bytes;
             // What the write returned is fed back into both reads, so when its reply is scripted,
             // the arbitrary content travels on into the later requests.
             c.Patch()->WriteToBuffer(bytes);
             c.Patch()->ReadFromBuffer(bytes);
             c.Patch()->ReadFromBufferUndoable(bytes);
         }},
        {"defaults",
         [](Fixture&, Connection& c) {
             c.Patch()->HasDefaultSettings();
             c.Patch()->WriteAsDefaults();
             c.Patch()->RecallDefaultSettings();
             c.Patch()->RecallDefaultSettingsUndoable();
         }},
        {"proxy-modulation-targets",
         [](Fixture&, Connection& c) {
             std::vector<ObjectReference> targets;
             c.Level()->CollectModulationTargets(targets);
         }},
        {"database",
         [](Fixture&, Connection& c) {
             const Poco::UUID uuid = Uuid(1);
             c.Patch()->WriteToDatabase(0, &uuid);
             c.Patch()->CopyFromDatabase(1, kChangeModeDirect);
         }},
        {"children",
         [](Fixture&, Connection& c) {
             // The count is read afresh on every turn and a null child is skipped, because the
             // replies may leave the proxy with fewer children than it first reported.
             for (int i = 0; i < c.Group()->GetNumChildren(); ++i)
                 if (Object* child = c.Group()->GetChild(i))
                     child->GetName();
             c.Tree()->FindChildByName("P");
         }},
        // The descriptor proxy.
        {"descriptor-refresh",
         [](Fixture&, Connection& c) {
             if (RemoteParameterDescriptor* descriptor = c.Descriptor()) {
                 descriptor->RefreshDigest();
                 std::string text;
                 descriptor->ConvertValueToText(text, IntValue(3));
                 std::vector<Value> values;
                 descriptor->GetValidValues(values);
                 descriptor->GetMaximumValue();
             }
         }},
        {"descriptor-conversions",
         [](Fixture&, Connection& c) {
             if (RemoteParameterDescriptor* descriptor = c.Descriptor()) {
                 Value value;
                 descriptor->ConvertTextToValue(value, "12 %");
                 descriptor->IsValidValue(IntValue(101));
                 descriptor->GetValueGroup(IntValue(4));
                 Value stored;
                 descriptor->ConvertValueToStorage(stored, IntValue(5));
                 // Converts back whatever the previous call left in stored, which may still be a
                 // default value if that call got an unusable reply.
                 descriptor->ConvertValueFromStorage(value, stored);
             }
         }},
        {"descriptor-objects",
         [](Fixture&, Connection& c) {
             if (RemoteParameterDescriptor* descriptor = c.Descriptor()) {
                 descriptor->GetModulationSourceObject(1);
                 descriptor->IsAssociatedLeafObject(c.Patch().get());
                 descriptor->GetAssociatedRootObject();
             }
         }},
        {"descriptor-prefetch",
         [](Fixture&, Connection& c) {
             std::vector<std::shared_ptr<RemoteParameterDescriptor>> descriptors;
             c.client.PrefetchParameterDescriptors({2, 3, 5, 8, 13}, descriptors);
             // The result can hold null entries for descriptors that could not be fetched, so each
             // one is tested.
             for (const auto& descriptor : descriptors)
                 if (descriptor != nullptr) {
                     std::string text;
                     descriptor->ConvertValueToText(text, IntValue(1));
                 }
         }},
        // The undo manager.
        {"undo-status",
         [](Fixture& f, Connection& c) {
             // The id lies 1000 past that of the tree's own history, so this is a different proxy
             // from the one Tree hands out in the other undo operations. The cast comes first so
             // that the sum is made in 64 bits.
             const auto manager = RemoteUndoManager::GetOrCreate(&c.client, int64_t(f.tree.history.GetId()) + 1000);
             manager->CanUndo();
             manager->GetUndoDescription();
         }},
        {"undo-redo",
         [](Fixture&, Connection& c) {
             if (UndoManagerBase* undo = c.Tree()->GetUndoManager()) {
                 undo->BeginNewTransaction("Fuzz");
                 undo->Undo();
                 undo->Redo();
                 undo->UndoCurrentTransactionOnly();
             }
         }},
        {"undo-clear",
         [](Fixture&, Connection& c) {
             if (UndoManagerBase* undo = c.Tree()->GetUndoManager()) {
                 undo->ClearFutureTransactions();
                 undo->ClearUndoHistory();
             }
         }},
        // Events.
        {"events",
         [](Fixture&, Connection& c) {
             RemoteEventManager* events = c.client.GetEventManager();
             events->NoteOn(1, 60, 100);
             events->NoteOff(1, 60, 0);
             const uint8_t raw[] = {0xB0, 0x40, 0x7F};
             events->RawMidiMessage(raw, 3);
         }},
        // The file system.
        {"file-list",
         [](Fixture& f, Connection& c) {
             std::vector<FileListNode> list;
             c.client.GetRemoteFileSystem()->GetFileList(f.Device(""), list, true);
             c.client.GetRemoteFileSystem()->GetRootPath();
         }},
        {"file-read-write",
         [](Fixture& f, Connection& c) {
             RemoteFileSystem& files = *c.client.GetRemoteFileSystem();
             std::string bytes;
             files.ReadFile(f.Device("device.bin"), 10, 100, bytes);
             files.WriteFile(f.Device("written.bin"), 0, "some bytes");
             // Removes the file written just above, so with real answers the device folder ends up
             // as it began.
             files.DeleteFile(f.Device("written.bin"), false);
         }},
        {"file-sizes",
         [](Fixture& f, Connection& c) {
             RemoteFileSystem& files = *c.client.GetRemoteFileSystem();
             uint64_t bytes = 0;
             files.GetFileSize(f.Device("device.bin"), bytes);
             files.GetFolderSize(f.Device(""), true, bytes);
             files.GetAvailableUserStorageSpace(bytes, 0);
         }},
        {"file-system-device",
         [](Fixture&, Connection& c) {
             RemoteFileSystem& files = *c.client.GetRemoteFileSystem();
             std::string data;
             files.GetCalibrationData(data);
             files.SetCalibrationData("calibration");
             std::string text;
             files.StartSystemUpdate(text);
             files.WriteGlobalSettings();
             files.Synchronize();
         }},
        {"copy-from-device",
         [](Fixture& f, Connection& c) {
             FileTransferProgress progress;
             c.client.GetRemoteFileSystem()->CopyFileFromDevice((f.local / "copied.bin").string(),
                                                                f.Device("device.bin"), &progress);
         }},
        {"copy-to-device",
         [](Fixture& f, Connection& c) {
             FileTransferProgress progress;
             c.client.GetRemoteFileSystem()->CopyFileToDevice((f.local / "upload.bin").string(), f.Device("upload.bin"),
                                                              &progress);
         }},
        // The sound library.
        {"library-new",
         [](Fixture&, Connection& c) { std::make_shared<RemoteSoundLibrary>(&c.client)->GetSampleCollections(); }},
        {"view",
         [](Fixture&, Connection& c) {
             std::unique_ptr<SoundDatabaseViewBase> view = c.library->CreateDefaultView();
             // A scripted reply can make the creation fail, and there is then nothing to query.
             if (view == nullptr)
                 return;
             view->CountResults();
             SoundDatabaseViewBase::RecordList records;
             view->ReadRecords(records, 10, 0);
             SparseSet<int32_t> indexes;
             view->GetIndexesOfRowIDs(Rows(1, 3), indexes);
             view->GetIndexOfRowID(2);
             std::vector<int64_t> rows;
             // Adds indexes by hand, so the two queries below have something to ask for even when
             // the lookup above gave an empty set.
             indexes.Insert(0, 2);
             view->GetRowIDVectorOfIndex(indexes, rows);
             RowIdSet ids;
             view->GetRowIDOfIndex(indexes, ids);
         }},
        {"view-conditions",
         [](Fixture&, Connection& c) {
             SL::SearchCondition search;
             search.set_keyword("a");
             std::unique_ptr<SoundDatabaseViewBase> view = c.library->CreateView({}, {}, search);
             if (view != nullptr)
                 view->CountResults();
         }},
        {"import",
         [](Fixture& f, Connection& c) {
             SL::ImportOptions options;
             options.path = f.Device("In");
             SL::ImportResult result;
             c.library->ImportFolder(options, result);
             options.path = f.Device("In/x.program");
             c.library->ImportFile(options, result);
         }},
        {"import-buffers",
         [](Fixture&, Connection& c) {
             SL::ImportOptions options;
             SL::ImportResult result;
             // The numbers differ from those of the fixture's Pad and Lead. As the UUIDs are
             // fixed, running this operation again imports the same identities a second time.
             c.library->ImportFromBuffer({ProgramFile(5, "Five"), ProgramFile(6, "Six")}, options, result, 1);
             c.library->ImportFromSingleBuffer(ProgramFile(7, "Seven"), options, result);
         }},
        {"export-buffers",
         [](Fixture&, Connection& c) {
             std::vector<std::string> buffers;
             c.library->ExportToBuffers({1, 2}, buffers, true, 1);
             std::string buffer;
             c.library->ExportToBuffer(1, buffer, false);
         }},
        {"object-info",
         [](Fixture&, Connection& c) {
             SL::ObjectInfo info;
             info.set_uuid(UuidBytes(1));
             // With real answers this renames the fixture's first program on the server, and the
             // change stays for later inputs, as the server is not reset between them.
             info.set_name("Renamed");
             RowIdSet updated;
             c.library->UpdateObjectInfo({info}, updated, 1);
             int64_t row = 0;
             c.library->UpdateSingleObjectInfo(info, row);
         }},
        {"duplicate-delete",
         [](Fixture&, Connection& c) {
             SL::DuplicateOptions options;
             SL::DuplicateResult result;
             c.library->DuplicateSound({1}, options, result, 1);
             // The rows deleted by number start at 9, away from rows 1 and 2, which many other
             // operations ask for.
             c.library->DeleteSounds({9, 10}, 1);
             c.library->DeleteSound(Rows(11, 12));
             c.library->DeleteAllSoundsForType({18});
         }},
        {"metadata-tags",
         [](Fixture&, Connection& c) {
             SL::Record example;
             example.mutable_info()->set_name("Named");
             c.library->UpdateMetadata(Rows(1, 2), {2}, example);
             c.library->AddTag(Rows(1, 3), {"Warm"});
             c.library->RemoveTag(Rows(1, 3), {"Warm"});
         }},
        {"records",
         [](Fixture&, Connection& c) {
             SL::Record record;
             c.library->ReadRecord(Uuid(1), record);
             c.library->ReadRecordByRowId(2, record);
             std::vector<SL::Record> records;
             c.library->ReadMultipleRecords(Rows(1, 3), records);
             std::set<int32_t> columns{1, 2, 3};
             c.library->GetExampleRecord(Rows(1, 3), columns, record);
         }},
        {"ids",
         [](Fixture&, Connection& c) {
             RowIdSet ids;
             c.library->GetIdsMatchingDataTypes({4, 5}, ids);
             std::vector<int64_t> rows;
             // No program made here carries Uuid(3), so the real answer mixes found and missing
             // entries.
             c.library->GetRowIdsForUuids({Uuid(1), Uuid(2), Uuid(3)}, rows);
             int64_t row = 0;
             c.library->GetRowIdForUuid(Uuid(2), row);
             Poco::UUID uuid;
             c.library->GetUuidForRowId(1, uuid);
         }},
        {"collections",
         [](Fixture&, Connection& c) {
             SL::UuidNames names;
             c.library->GetCollectionMultiSampleList({"Bank"}, names);
             std::vector<std::string> collections;
             c.library->GetCollectionNames({2}, collections);
             std::set<std::string> values;
             c.library->GetUniqueStringValues(2, values, 4);
             c.library->SetSampleCollectionPreload(Uuid(3), true);
             c.library->GetTotalFlorrentDataSize();
             uint64_t bytes = 0;
             c.library->GetStorageSize(Rows(1, 3), bytes);
             std::vector<std::pair<std::string, std::string>> instruments;
             int32_t presets = 0;
             c.library->GetInstruments(4, instruments, presets);
         }},
        {"remap",
         [](Fixture&, Connection& c) {
             SL::MultiSampleNames sources{{Uuid(20), "Piano"}, {Uuid(21), "Strings"}};
             SL::RemapTable table;
             std::string log;
             c.library->GetMultiSampleRemapTable(sources, {"User"}, table, log);
             c.library->RemapMultiSampleReferences(sources, {"User"}, log);
         }},
        {"rebuild",
         [](Fixture&, Connection& c) {
             SL::ImportOptions options;
             SL::ImportResult result;
             c.library->RebuildDatabase(options, result);
         }},
        {"library-async",
         [](Fixture& f, Connection& c) {
             // Every callback holds a copy of this pointer, so the object lives until the last
             // callback has been destroyed, even though the operation returns long before.
             auto out = std::make_shared<Outputs>();
             SL::ImportOptions options;
             options.path = f.Device("In");
             c.library->ImportFolderAsync(options, [out](bool, const Poco::Path&, const SL::ImportResult&) {});
             SL::ExportOptions exportOptions;
             exportOptions.folder = f.Device("Out");
             c.library->ExportAll(exportOptions, [out](bool, int32_t) {});
             c.library->ExportLibrary(Rows(1, 3), exportOptions, [out](bool, const RowIdSet&, int32_t) {});
             c.library->UpdateProgramInPerformance(Rows(1, 2), true,
                                                   [out](bool, const SL::UpdateProgramInPerformanceResult&) {});
         }},
        {"library-async-results",
         [](Fixture&, Connection& c) {
             // The outputs stay with the client until every call has ended.
             static Outputs* out = new Outputs();
             // Filled again on every run, because the call below takes it by reference.
             // Overwriting it is fine, since Run waited for all earlier calls to end.
             out->ids = Rows(1, 3);
             c.library->PerformSoundConversionTasks(out->ids, 1, [](bool, RowIdSet&) {});
             c.library->GenerateReport(out->report, 2, [](bool, std::string&) {});
             c.library->GetCollectionMultiSampleListAsync(out->names, {"Bank"}, [](bool, SL::UuidNames&) {});
             SL::MultiSampleNames sources{{Uuid(20), "Piano"}};
             c.library->GetMultiSampleRemapTableAsync(sources, {"User"}, out->remap, out->log,
                                                      [](bool, SL::RemapTable&, std::string&) {});
             c.library->RemapMultiSampleReferencesAsync(sources, {"User"}, out->log, [](bool, std::string&) {});
         }},
        // The content installer.
        {"install",
         [](Fixture&, Connection& c) {
             // There may be no installer to work with, in which case the operation does nothing.
             if (auto installer = c.client.GetContentInstaller()) {
                 const std::string bank = ObjectId(kVendorUser, kDataTypeSample, 0, kBankIndex).ToBytes();
                 installer->InstallFeature(bank);
                 installer->UninstallFeature(bank);
                 installer->InstallFeatureAsync(bank, [](bool, const Msg::InstallFeatureResponse*) {});
                 installer->UninstallFeatureAsync(bank, [](bool, const Msg::UninstallFeatureResponse*) {});
             }
         }},
    };
    return operations;
}

// Replies as the input carries them: a two-byte length, little-endian, then the bytes.
std::deque<std::string> SplitReplies(const uint8_t* data, size_t size)
{
    // For example, the bytes 03 00 61 62 63 00 00 give two replies, "abc" and an empty one. An
    // input with no bytes after the operation gives none, and the real services then answer
    // everything.
    std::deque<std::string> replies;
    size_t at = 0;
    // A length needs two bytes, so a single byte left at the end is ignored.
    while (at + 2 <= size && replies.size() < kMaxReplies) {
        const size_t length = size_t(data[at]) | (size_t(data[at + 1]) << 8);
        at += 2;
        // A length beyond the end is cut to what is left instead of rejecting the input: FF FF 41
        // asks for 65535 bytes and yields the one-byte reply "A". Any byte string is thus a valid
        // script.
        const size_t take = std::min(length, size - at);
        replies.emplace_back(reinterpret_cast<const char*>(data + at), take);
        at += take;
    }
    return replies;
}

// Runs one operation with the replies and waits until its calls have ended.
void Run(Fixture& fixture, size_t index, std::deque<std::string> replies)
{
    Connection& connection = *fixture.connection;
    // Armed before the operation starts, so that its very first request is already answered from
    // the script.
    TheScript().Arm(std::move(replies));
    Operations()[index].second(fixture, connection);
    // Has to come before Disarm: calls still under way would otherwise lose their remaining
    // replies. It also ensures that no callback of this operation is left to run during the next
    // one.
    Require(connection.client.GetPendingCalls().WaitForNone(kBoundMs));
    TheScript().Disarm();
}

Fixture& GetFixture()
{
    // Created on first use, either for the seeds or for the first input, and never deleted. It is
    // static, which is also what lets the local class below refer to it.
    static Fixture* fixture = nullptr;
    if (fixture == nullptr) {
        fixture = new Fixture();
        // The client's threads end before the leak check at the exit, which cannot tell
        // what the stack of a thread still running holds. This thread's own objects go
        // at the exit before anything registered with atexit, the client's last ones
        // (made when it connected) after this one.
        struct EndsTheClient
        {
            ~EndsTheClient() { fixture->connection.reset(); }
        };
        // Constructed when control first gets here, on the thread that made the fixture, and
        // destroyed when that thread ends. Only the connection goes then; the server and the rest
        // of the fixture stay.
        static thread_local EndsTheClient ends;
        (void)ends;
    }
    return *fixture;
}

// Runs every operation with an empty script and turns the real answers into an input that replays
// them. The operations share one fixture and run in table order, so a seed's answers reflect what
// the earlier operations changed on the server.
fuzz_seeds::Seeds MakeSeeds()
{
    Fixture& fixture = GetFixture();
    fuzz_seeds::Seeds seeds;
    for (size_t i = 0; i < Operations().size(); ++i) {
        TheScript().SetRecording(true);
        Run(fixture, i, {});
        // The index has to fit in one byte. As long as the table has no more than 256 entries, the
        // modulo in LLVMFuzzerTestOneInput leads back to this same operation.
        std::string seed(1, char(i));
        for (const std::string& reply : TheScript().Recorded()) {
            // Cut to 65535 bytes, the most the two-byte length can express; a longer answer is
            // replayed only in part.
            const std::string bytes = reply.substr(0, 0xFFFF);
            // Low byte first, as SplitReplies reads it: a reply of 300 bytes, 0x012C, is written
            // as 2C 01 and then its bytes.
            seed += char(bytes.size() & 0xFF);
            seed += char(bytes.size() >> 8);
            seed += bytes;
        }
        TheScript().SetRecording(false);
        seeds.emplace_back(Operations()[i].first, seed);
    }
    return seeds;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Passes the function and not its result, so the server is started here only if seeds are
    // wanted; otherwise the first input starts it.
    fuzz_seeds::WriteIfAsked(MakeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An empty input has no byte to pick an operation with, and reading data[0] would go past its
    // end.
    if (size == 0)
        return 0;
    Fixture& fixture = GetFixture();
    // Counts before testing, so the connection is replaced ahead of the 512th input, the 1024th
    // and so on; the first one serves 511 inputs.
    if (++fixture.inputs % kInputsPerConnection == 0) {
        // The old client is gone before the new one connects. The assignment alone would build the
        // new connection first and have both open for a while.
        fixture.connection.reset();
        fixture.connection = std::make_unique<Connection>(fixture.server.GetPort());
    }
    // With the 54 operations of the table, a first byte of 200 picks index 200 - 3 * 54 = 38,
    // which is "view". An input of one byte runs its operation with real answers only.
    Run(fixture, data[0] % Operations().size(), SplitReplies(data + 1, size - 1));
    // The connection still works with the real answers.
    Client& client = fixture.connection->client;
    // Run has emptied the script by now, so this answer and the next come from the real services.
    // A stray reply or a client stuck on an earlier request would show here.
    Require(client.Checkpoint(kBoundMs));
    // Compares the client's answer with the id read on the server itself, so a client that merely
    // returns something does not pass.
    Require(client.GetID("|Fuzz|P") == fixture.PatchId());
    return 0;
}
