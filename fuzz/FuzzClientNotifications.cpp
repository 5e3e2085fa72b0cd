// Arbitrary notifications from a running object server into a connected client and its
// proxies: the input is a run of frames (a length byte and that many bytes each), each frame
// a ServerPublishMessage that the server publishes. Object ids, and the ids the notices name
// inside (children, descriptors, feedback objects), mostly name what the client holds
// proxies of: the objects of a small tree, a descriptor, an undo manager, the sound library
// and a database view. Whatever arrives, the client handles it on its own thread and still
// answers a checkpoint, so every notification has been through the proxies; a notice that
// the server quits ends the connection, and the client connects again. The proxies are then
// read through their interfaces.
#include <chrono>
#include <thread>

#include "API/Message/ServerMessages.pb.h"
#include "NotificationPublishers.h"
#include "Client.h"
#include "FuzzSeeds.h"
#include "RemoteObject.h"
#include "RemotePerformanceMixerFeedback.h"
#include "RemoteSoundDatabaseView.h"
#include "RemoteSoundLibrary.h"
#include "RemoteUndoManager.h"
#include "RpczFuzzFrames.h"
#include "ServerTestSupport.h"
#include "ServiceFuzzSupport.h"

namespace {

using namespace service_fuzz;
namespace Msg = TavuProtocolMessage;
using Message = Msg::ServerPublishMessage;

constexpr uint32_t kCheckpointBoundMs = 20000;
constexpr size_t kMaxNotices = 16;
// Proxies read after each input, at most.
constexpr size_t kMaxProxiesRead = 48;

bool WaitUntil(const std::function<bool()>& condition, uint32_t boundMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// A client and the proxies it holds for as long as its connection lasts.
struct Connection
{
    Connection(int port)
    {
        Require(client.Connect("fuzz", "1.0", "inproc", port, "") == Client::kConnected);
        for (const char* path : {"|Fuzz", "|Fuzz|P", "|Fuzz|P|Level", "|Fuzz|Group", "|Fuzz|Group|0"})
            if (ObjectReference proxy = client.GetObjectByPath(path))
                proxies.push_back(proxy);
        Require(proxies.size() == 5);
        library = client.GetRemoteSoundLibrary();
        Require(library != nullptr);
        view = library->CreateDefaultView();
        feedback = client.GetMixerFeedback();
        undo = proxies[0]->GetUndoManager();
    }
    ~Connection()
    {
        view.reset();
        proxies.clear();
        client.Disconnect();
    }

    Client client;
    std::vector<ObjectReference> proxies;
    std::shared_ptr<RemoteSoundLibrary> library;
    std::unique_ptr<SoundDatabaseViewBase> view;
    std::shared_ptr<RemotePerformanceMixerFeedback> feedback;
    UndoManagerBase* undo = nullptr;
};

struct Fixture
{
    Fixture()
    {
        google::protobuf::SetLogHandler(nullptr);
        tree.AddChild(&patch);
        tree.AddChild(&group);
        server.Edit([&] {
            server.GetServer().AddChild(&tree);
            tree.history.AddChangeListener(server.GetServer().GetUndoPublisher());
            group.CreateChildObjects(-1, 3, kChangeModeDirect);
        });
        connection = std::make_unique<Connection>(server.GetPort());
    }

    // Ids that the client listens under, or that its proxies name.
    std::vector<int64_t> Targets()
    {
        std::vector<int64_t> ids{RemoteSoundLibrary::kLibraryObjectId, int64_t(tree.history.GetId())};
        server.Edit([&] {
            std::vector<Object*> pending{&tree};
            while (!pending.empty()) {
                Object* object = pending.back();
                pending.pop_back();
                ids.push_back(object->GetID());
                if (ParameterDescriptor* descriptor = object->GetParameterDescriptor())
                    if (auto* registered = dynamic_cast<ServerParameterDescriptor*>(descriptor))
                        ids.push_back(registered->GetID());
                for (int i = 0; i < object->GetNumChildren(); ++i)
                    if (Object* child = object->GetChild(i))
                        pending.push_back(child);
            }
        });
        if (auto* view = dynamic_cast<RemoteSoundDatabaseView*>(connection->view.get()))
            ids.push_back(view->GetViewId());
        return ids;
    }

    // Reads what the proxies hold now, as the application's views do.
    void ReadProxies()
    {
        std::vector<ObjectReference> pending(connection->proxies.begin(), connection->proxies.end());
        for (size_t read = 0; !pending.empty() && read < kMaxProxiesRead; ++read) {
            ObjectReference object = pending.back();
            pending.pop_back();
            object->GetName();
            object->GetFullPath();
            object->GetUuid();
            object->GetRowId();
            if (object->HasValue())
                object->GetValue();
            if (ParameterDescriptor* descriptor = object->GetParameterDescriptor()) {
                descriptor->GetMinimumValue();
                descriptor->GetMaximumValue();
                descriptor->GetParameterType();
            }
            for (int i = 0; i < object->GetNumChildren(); ++i)
                if (Object* child = object->ChildAt(i))
                    pending.push_back(ObjectReference(child));
        }
        if (UndoManagerBase* undo = connection->undo) {
            undo->CanUndo();
            undo->GetUndoDescription();
            undo->CanRedo();
            undo->IsDirty();
        }
        connection->library->GetSampleCollections();
    }

    FuzzProduct product;
    Corvane::Testing::RunningServer server;
    FuzzTree tree;
    TestTree::Patch patch{"P"};
    BoundedGroup group{"Group"};
    std::unique_ptr<Connection> connection;
};

// Integer fields that name an object, a descriptor or a view of the other side.
const char* const kIdFields[] = {"child_object_id", "new_child_object_id", "old_child_object_id", "value_descriptor_id",
                                 "feedback_object_id"};

std::string Frames(const std::vector<Message>& messages)
{
    std::string frames;
    for (const Message& message : messages) {
        const std::string bytes = message.SerializeAsString();
        Require(bytes.size() < 256);
        frames += char(bytes.size());
        frames += bytes;
    }
    return frames;
}

fuzz_seeds::Seeds MakeSeeds()
{
    fuzz_seeds::Seeds seeds;
    const auto add = [&](const std::string& name, const std::vector<Message>& messages) {
        seeds.emplace_back(name, Frames(messages));
    };
    // Whatever their numbers, the ids are aimed at what the client listens under.
    Message value;
    value.set_object_id(2);
    value.mutable_object_value_changed()->mutable_value()->set_int_value(42);
    value.mutable_object_value_changed()->set_value_as_text("42 %");
    Message about;
    about.set_object_id(2);
    about.mutable_object_value_about_to_change();
    add("value-changed", {about, value});
    Message renamed;
    renamed.set_object_id(1);
    renamed.mutable_object_renamed()->set_name("Renamed");
    add("renamed", {renamed});
    Message added;
    added.set_object_id(3);
    added.mutable_object_child_added()->set_start_index(1);
    added.mutable_object_child_added()->add_child_object_id(4);
    Message removed;
    removed.set_object_id(3);
    removed.mutable_object_child_deleted()->set_start_index(0);
    removed.mutable_object_child_deleted()->set_num_objects(2);
    add("children-added-removed", {added, removed});
    Message rearranged;
    rearranged.set_object_id(3);
    for (int i : {2, 0, 1})
        rearranged.mutable_object_child_rearranged()->add_index(i);
    add("children-rearranged", {rearranged});
    Message changed;
    changed.set_object_id(0);
    changed.mutable_object_child_changed()->set_child_index(1);
    changed.mutable_object_child_changed()->set_new_child_object_id(5);
    changed.mutable_object_child_changed()->set_old_child_object_id(6);
    add("child-changed", {changed});
    Message deleted;
    deleted.set_object_id(4);
    deleted.mutable_object_deleted();
    add("deleted", {deleted});
    Message reassigned;
    reassigned.set_object_id(2);
    reassigned.mutable_object_value_descriptor_reassigned()->set_value_descriptor_id(7);
    Message descriptor;
    descriptor.set_object_id(7);
    descriptor.mutable_parameter_descriptor_changed();
    add("descriptor", {reassigned, descriptor});
    Message info;
    info.set_object_id(1);
    info.mutable_object_info_changed()->mutable_info()->set_name("Info");
    Message database;
    database.set_object_id(1);
    database.mutable_object_database_id_changed()->set_row_id(3);
    database.mutable_object_database_id_changed()->set_uuid(std::string(16, '\x11'));
    add("info-and-database-id", {info, database});
    Message undo;
    undo.set_object_id(1);
    undo.mutable_undo_status_changed()->mutable_status()->set_can_undo(true);
    undo.mutable_undo_status_changed()->mutable_status()->set_undo_description("Edit");
    add("undo-status", {undo});
    Message sounds;
    sounds.set_object_id(0);
    for (int64_t id : {1, 4, 9, 9})
        sounds.mutable_sound_library_sound_added()->add_id_range(id);
    Message collection;
    collection.set_object_id(0);
    collection.mutable_sound_library_sample_collection_added()->add_name("Bank");
    collection.mutable_sound_library_sample_collection_added()->add_uuid("not a uuid");
    Message preload;
    preload.set_object_id(0);
    preload.mutable_sound_library_sample_collection_preload_changed()->set_uuid(std::string(16, '\x02'));
    preload.mutable_sound_library_sample_collection_preload_changed()->set_preload(true);
    add("library", {sounds, collection, preload});
    Message view;
    view.set_object_id(8);
    view.mutable_sound_database_view_updated();
    add("view-updated", {view});
    Message feedback;
    feedback.set_object_id(0);
    for (int64_t id : {1, 2, 3})
        feedback.mutable_performance_mixer_feedback()->add_feedback_object_id(id);
    add("mixer-feedback", {feedback});
    Message running;
    running.set_object_id(0);
    running.mutable_synth_running_changed()->set_running(false);
    Message ping;
    ping.mutable_server_ping();
    add("synth-and-ping", {running, ping});
    Message quitting;
    quitting.mutable_server_quitting();
    add("quitting", {value, quitting});
    return seeds;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_seeds::WriteIfAsked(MakeSeeds);
    return 0;
}

namespace {

Fixture& GetFixture()
{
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
        static thread_local EndsTheClient ends;
        (void)ends;
    }
    return *fixture;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fixture* fixture = &GetFixture();
    const std::vector<int64_t> targets = fixture->Targets();
    bool quits = false;
    for (const std::string& frame : rpcz_fuzz::SplitFrames(data, size, kMaxNotices)) {
        Message message;
        if (!message.ParseFromString(frame))
            continue;
        message.set_object_id(AimAt(targets)(message.object_id()));
        for (const char* field : kIdFields)
            MapIntegerFields(message, field, AimAt(targets));
        quits = quits || message.has_server_quitting();
        fixture->server.GetServer().Publish(message);
    }
    Client& client = fixture->connection->client;
    if (quits) {
        // The notice ends the connection on the client's thread; then the client connects again.
        Require(WaitUntil([&] { return client.IsDisconnected(); }, kCheckpointBoundMs));
        fixture->connection.reset();
        fixture->connection = std::make_unique<Connection>(fixture->server.GetPort());
        return 0;
    }
    Require(client.Checkpoint(kCheckpointBoundMs));
    Require(!client.IsDisconnected());
    fixture->ReadProxies();
    return 0;
}
