#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "API/Message/ClientMessages.rpcz.h"
#include "API/Message/ServerMessages.pb.h"
#include "API/Message/SoundLibraryMessages.rpcz.h"
#include "Bank/Program.pb.h"
#include "EngineFixture.h"
#include "ObjectFile.h"
#include "Server.h"
#include "ServerTestSupport.h"
#include "SoundLibrary.h"
#include "SoundLibraryTestFiles.h"
#include "Storage/ObjectInfo.pb.h"
#include "UuidConversions.h"

namespace Corvane::Testing {

// Holds the thread that tells the library's first added sounds until it is opened; the
// wait is bounded only so that a test that fails still ends.
class AddedSoundsGate : public SoundLibraryBase::Listener
{
public:
    void SoundsAdded(SoundLibraryBase*, const RowIdSet&) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (reached)
            return;
        reached = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(60), [this] { return opened; });
    }
    bool WaitUntilReached()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [this] { return reached; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        opened = true;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;
    bool opened = false;
};

// A running server whose sound library a client reaches through the generated stub, and
// a subscriber that sees what the library publishes.
class SoundLibraryServiceFixture : public ::testing::Test
{
protected:
    static constexpr int32_t kDeadlineMs = 20000;
    using Message = TavuProtocolMessage::ServerPublishMessage;

    static Poco::UUID NumberedUuid(int n) { return SoundLibraryTestFiles::NumberedUuid(n); }
    static std::string BytesOf(const Poco::UUID& uuid) { return SoundLibraryTestFiles::BytesOf(uuid); }
    // A stored program in the library's file form.
    static void WriteProgram(const std::string& path, const Poco::UUID& uuid, const std::string& name)
    {
        SoundLibraryTestFiles::WriteProgram(path, uuid, name);
    }

    std::string Root() const { return server->GetRoot(); }
    std::string External() const { return server->GetRoot() + "/External"; }
    SoundLibrary& Library() { return *SoundLibrary::GetExisting(); }

    // Imports the programs over the wire from a folder of External; they get rows 1, 2, ...
    TavuProtocolMessage::ImportFolderResponse ImportPrograms(const std::string& folder,
                                                             const std::vector<std::string>& names, int firstNumber = 1)
    {
        // Each a level deeper: a walk takes a folder's files before its sub-folders, so the
        // rows follow the order of the names.
        std::string level = External() + "/" + folder;
        for (size_t i = 0; i < names.size(); ++i) {
            WriteProgram(level + "/" + names[i], NumberedUuid(firstNumber + int(i)), names[i]);
            level += "/" + std::to_string(i);
        }
        TavuProtocolMessage::ImportFolderRequest request;
        request.set_path(External() + "/" + folder);
        TavuProtocolMessage::ImportFolderResponse response;
        stub.ImportFolder(request, &response, kDeadlineMs);
        return response;
    }

    void ImportProgramsOrFail()
    {
        ASSERT_EQ(ImportPrograms("In", {"Pad", "Lead"}).result(), TavuProtocolMessage::RESULT_OK);
    }

    // Stores count programs under the rows first, first + 1, ... as an import leaves them, a
    // file and a row each, with the tags; fast enough for thousands, in one transaction.
    void StorePrograms(int64_t first, int count, const std::vector<std::string>& tags = {})
    {
        SoundLibrary& library = Library();
        SoundDatabase& table = *library.GetDatabase();
        SQLiteDatabase::ScopedTransaction transaction(table);
        for (int i = 0; i < count; ++i) {
            const int64_t rowId = first + i;
            const Poco::UUID uuid = NumberedUuid(int(rowId));
            const std::string name = "Program " + std::to_string(rowId);
            TavuProtocolMessage::Program program;
            program.set_name(name);
            TavuProtocolMessage::SoundDatabase::Record record;
            record.set_id(rowId);
            record.set_data_type(TavuProtocolMessage::SoundDatabase::DATA_TYPE_PROGRAM);
            *record.mutable_info() = SoundLibraryTestFiles::ProgramInfo(uuid, name);
            for (const std::string& tag : tags)
                record.mutable_info()->add_tag(tag);
            ASSERT_TRUE(WriteMessageFile(library.GetFilePath(uuid), program, "Program", 2, &record.info(), true));
            table.InsertOrReplaceRecord(record);
        }
        transaction.SetCommit(true);
    }

    // Every notification published before a checkpoint asked for now, pings left out.
    std::vector<Message> CollectNotices()
    {
        TavuProtocolMessage::CheckpointResponse checkpoint;
        client.Checkpoint(TavuProtocolMessage::CheckpointRequest(), &checkpoint, kDeadlineMs);
        std::vector<Message> received;
        Message message;
        while (subscriber.Receive(message)) {
            if (message.has_checkpoint() && message.checkpoint().checkpoint_id() == checkpoint.checkpoint_id())
                break;
            if (!message.has_server_ping() && !message.has_checkpoint())
                received.push_back(message);
        }
        return received;
    }

    static size_t CountNotices(const std::vector<Message>& messages, Message::ServerMessageTypeCase which,
                               int64_t objectId)
    {
        size_t count = 0;
        for (const Message& message : messages)
            if (message.server_message_type_case() == which && message.object_id() == objectId)
                ++count;
        return count;
    }

    RuntimeTestProduct product;
    std::unique_ptr<RunningServer> server = std::make_unique<RunningServer>();
    std::unique_ptr<rpcz::rpc_channel> channel = server->CreateChannel(false);
    TavuProtocolMessage::SoundLibraryService_Stub stub{channel.get()};
    TavuProtocolMessage::ClientService_Stub client{channel.get()};
    NotificationSubscriber subscriber{*server};
};

} // namespace Corvane::Testing
