// The built tessary-instrument program as a client meets it: a process of its own on
// 127.0.0.1, reached only over tcp through the generated stubs and a SUB socket.

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <gtest/gtest.h>
#include <zmq.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "API/Message/ClientMessages.rpcz.h"
#include "API/Message/FileSystemMessages.rpcz.h"
#include "API/Message/ObjectMessages.rpcz.h"
#include "API/Message/ServerMessages.pb.h"
#include "API/Message/SoundLibraryMessages.rpcz.h"
#include "AvahiNamespace.h"
#include "FifoInPlace.h"
#include "ObjectId.h"
#include "ServerTestSupport.h"
#include "TestBanks.h"
#include "rpcz/application.h"
#include "rpcz/rpc_channel.h"

// Starts the instrument program as a child process, waits for the line it prints once it listens,
// talks to it over tcp and ends it with a signal, then checks the wait status and both output
// streams. The child writes into files that can be read again from the start at any moment, so
// waiting for a line is a repeated search of the whole text. Tests that need a listening
// instrument take a fresh port pair: requests go to the first port P, published messages come from
// P + 1. The listening line has to be seen before a client connects or a signal is sent, and
// checks on the complete output belong after the exit.
extern char** environ;

namespace instrument_process_test {
namespace {

using namespace TavuProtocolMessage;

// Holds for a single request, not for a test: each chunk of a transfer gets the full five seconds
// anew.
constexpr int kDeadlineMs = 5000;
// Bounds of waits for an event; reached only when something is broken.
constexpr int kStartBoundMs = 60000;
// A start without a database takes as long as one with it (about 0.1 s here); a bound far
// below the minute that a retry of the database's open held it, with room for a sanitized
// build on a loaded machine.
constexpr int kBrokenDatabaseStartBoundMs = 15000;
// Covers the way from a signal to the end of the process, and also runs that must end by
// themselves on bad arguments.
constexpr int kStopBoundMs = 10000;
// Three pings at about one a second need some three to four seconds, so this leaves ample room for
// a late subscription and a slow machine.
constexpr int kPingBoundMs = 15000;
// The largest piece sent in one WriteFile request here. A file of 2 * 131072 + 1000 = 263144 bytes
// therefore goes out in three.
constexpr size_t kChunkSize = 131072;

// A file that cannot be opened reads as an empty text, the same as one without any output yet.
// Callers that poll can treat both as "nothing so far".
std::string ReadText(const std::string& path)
{
    // Binary mode matters because the same function compares transferred files byte for byte.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One run of the program, its standard output and error going to files of its own. A
// process still running at the end is killed.
class InstrumentProcess
{
public:
    // extraEnvironment: "NAME=value" entries that replace the inherited ones.
    explicit InstrumentProcess(const std::vector<std::string>& arguments,
                               const std::vector<std::string>& extraEnvironment = {})
        : outPath(folder.Child("stdout")), errPath(folder.Child("stderr"))
    {
        // The program's path is both the file to start and argv[0]. posix_spawn does not search
        // PATH, so it has to be a usable path and not a bare name.
        std::vector<std::string> argumentTexts{TESSARY_INSTRUMENT_PROGRAM};
        argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
        // The replacements go in first; inherited entries are then added only where no replacement
        // has the same name, so a replaced name does not appear twice.
        std::vector<std::string> environmentTexts = extraEnvironment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text(*entry);
            // The "=" stays part of the name, so that a name which merely begins another one does
            // not match. An inherited "XDG_DATA_HOME=/home/a" gives "XDG_DATA_HOME="; the
            // replacement "XDG_DATA_HOME=/tmp/b" begins with that, and the inherited entry is left
            // out.
            const std::string name = text.substr(0, text.find('=') + 1);
            bool replaced = false;
            for (const std::string& extra : extraEnvironment)
                replaced = replaced || extra.compare(0, name.size(), name) == 0;
            if (!replaced)
                environmentTexts.push_back(text);
        }

        // These actions run in the child before the program starts; the test's own streams stay as
        // they are. With /dev/null as input, a read ends at once instead of waiting on a terminal.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        // Files rather than pipes: a pipe that nobody empties fills up and would stall the child
        // in the middle of a write.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The pointers lead into argumentTexts and environmentTexts, so both lists must be
        // complete here and stay untouched until posix_spawn has returned. Another push_back could
        // move the strings.
        std::vector<char*> argv = Pointers(argumentTexts);
        std::vector<char*> envp = Pointers(environmentTexts);
        // The error comes back as the return value, not through errno. envp replaces the
        // environment entirely, which is why the inherited entries were copied above.
        const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // After a failed spawn the content of pid is unspecified. The -1 makes IsSpawned false and
        // keeps the destructor from signalling anything.
        if (failed != 0)
            pid = -1;
    }

    // Runs before folder is destroyed, so the child has ended before its output files go. Tests
    // declare the instrument after its root folder for the same reason: the process ends first,
    // then the root goes.
    ~InstrumentProcess()
    {
        // Once a wait status has been collected the system may give the number to another process,
        // so a kill is sent only while none is stored. The waitpid after it collects the killed
        // child, which would otherwise remain as a zombie.
        if (pid > 0 && !exitStatus) {
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }

    bool IsSpawned() const { return pid > 0; }
    std::string Output() const { return ReadText(outPath); }
    std::string Errors() const { return ReadText(errPath); }
    std::string Describe() const { return "stdout:\n" + Output() + "\nstderr:\n" + Errors(); }

    // Until the text appears on standard output; false when the process ends first or
    // the bound passes.
    bool WaitForOutput(const std::string& text, int boundMs)
    {
        // A steady clock, so that a change of the system time neither shortens nor stretches the
        // wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        while (Output().find(text) == std::string::npos) {
            // The text is looked up once more before giving up: it may have been written between
            // the search in the loop's condition and the check for the end. If the process has
            // ended, HasEnded keeps its status for a later WaitForExit.
            if (HasEnded() || std::chrono::steady_clock::now() > deadline)
                return Output().find(text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Needs a running child, since kill takes a pid of -1 as every process it may signal. The
    // tests get here only past an assertion that the listening line was printed.
    void Signal(int signal) { ::kill(pid, signal); }

    // The wait status once the process has ended within the bound.
    std::optional<int> WaitForExit(int boundMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        // HasEnded comes first so that it is asked at least once, even with a bound of zero, and
        // stores the status as it finds it. When the bound passes, the result is empty and the
        // child runs on until the destructor kills it.
        while (!HasEnded() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return exitStatus;
    }

private:
    // Takes the strings by non-const reference because argv and envp consist of char*, not const
    // char*. The result is valid only as long as the strings are neither changed nor moved.
    static std::vector<char*> Pointers(std::vector<std::string>& texts)
    {
        std::vector<char*> pointers;
        for (std::string& text : texts)
            pointers.push_back(text.data());
        // posix_spawn gets no count: the null pointer is what ends the list.
        pointers.push_back(nullptr);
        return pointers;
    }

    // Asks without blocking: waitpid with WNOHANG gives 0 while the child runs and its pid once it
    // has ended. The status can be collected only once, so it is kept and later calls answer from
    // the stored value.
    bool HasEnded()
    {
        if (!exitStatus) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
                exitStatus = status;
        }
        return exitStatus.has_value();
    }

    // Declared before the two paths, which are built from it: members are initialised in the order
    // of their declaration.
    TestBanks::TempFolder folder;
    std::string outPath;
    std::string errPath;
    pid_t pid = -1;
    // The raw wait status, not the exit code; it has to be taken apart with WIFEXITED and its
    // relatives. On Linux an exit code of 1 is stored as 256, while an end by SIGKILL is stored as
    // 9. Empty means that no end has been seen.
    std::optional<int> exitStatus;
};

// The checks build on each other: the optional must hold a value before it is read, and
// WEXITSTATUS means something only after a normal exit. A failed ASSERT returns from this function
// alone; the calling test is marked as failed and goes on.
void ExpectExitCode(const std::optional<int>& status, int code, const InstrumentProcess& process)
{
    ASSERT_TRUE(status.has_value()) << "still running\n" << process.Describe();
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status) << "\n" << process.Describe();
    EXPECT_EQ(WEXITSTATUS(*status), code) << process.Describe();
}

// What a clean run never prints, on either stream.
void ExpectNothingAlarming(const InstrumentProcess& process)
{
    // Call it after the exit, because the text is read at this moment and later lines would be
    // missed. "xception" and "rror" lack their first letter so that they match "Exception" and
    // "exception", "Error" and "error"; only the all-capitals "ERROR" needs an entry of its own.
    const std::string text = process.Output() + process.Errors();
    // "Cannot": the safe save's lines ("Cannot make backup", "Cannot save temporary file").
    for (const char* marker : {"terminate called", "CHECK failed", "Assertion", "xception", "rror", "ERROR",
                               "Sanitizer", "Segmentation", "Aborted", "uncaught", "Cannot"})
        EXPECT_EQ(text.find(marker), std::string::npos) << marker << "\n" << process.Describe();
}

std::string ListeningLine(int port)
{
    // WaitForOutput looks for this anywhere in the output, so further text on the same line does
    // not disturb the match.
    return "listening on 127.0.0.1:" + std::to_string(port);
}

// The object server's answer to a lookup of the root object.
QueryResult LookUpRoot(rpcz::rpc_channel& channel)
{
    // Serves as a sign of life: an answer shows that the object server handles requests, where the
    // listening line alone shows only that the start got that far.
    ObjectService_Stub objects(&channel);
    GetIDRequest request;
    request.set_object_path("|");
    GetIDResponse id;
    objects.GetID(request, &id, kDeadlineMs);
    return id.result();
}

// Makes content in which a lost, repeated or swapped chunk shows. Without i / 7 the bytes would
// repeat every 256, a divisor of the chunk size, and all chunks would begin alike. With it, the
// bytes at 0, 131072 and 262144 are 0, 36 and 73.
std::string PatternBytes(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 7) & 0xFF);
    return bytes;
}

TEST(InstrumentProcess, ServesAClientOnLoopbackAndStopsOnSigterm)
{
    const int port = Corvane::Testing::FindFreePortPair();
    TestBanks::TempFolder root;
    TestBanks::TempFolder outside;
    InstrumentProcess instrument({"--port", std::to_string(port), "--root", root.Path()});
    ASSERT_TRUE(instrument.IsSpawned());
    ASSERT_TRUE(instrument.WaitForOutput(ListeningLine(port), kStartBoundMs)) << instrument.Describe();
    // Resolved because the server's root is compared as text further down: a temporary folder
    // reached through a symbolic link would otherwise have two spellings.
    const std::string rootPath = std::filesystem::canonical(root.Path()).string();

    {
        // The application is declared before the channel made from it, so the channel goes first.
        // The whole block closes before SIGTERM is sent, which means the stop is tested without a
        // connected client.
        rpcz::application application;
        std::unique_ptr<rpcz::rpc_channel> channel(
            application.create_rpc_channel("tcp://127.0.0.1:" + std::to_string(port)));
        ClientService_Stub client(channel.get());
        ObjectService_Stub objects(channel.get());
        FileSystemService_Stub files(channel.get());

        ClientIdentifyServerResponse identity;
        client.IdentifyServer(ClientIdentifyServerRequest(), &identity, kDeadlineMs);
        EXPECT_EQ(identity.result(), RESULT_OK);
        EXPECT_EQ(identity.product_name_code(), "m52730");
        EXPECT_EQ(identity.product_version(), "2.0.0");

        ClientAddRequest add;
        add.set_client_name("acceptance");
        add.set_client_version("1.0.0");
        ClientAddResponse added;
        client.Add(add, &added, kDeadlineMs);
        EXPECT_EQ(added.result(), RESULT_OK);
        EXPECT_GT(added.client_id(), 0);

        GetIDRequest idRequest;
        idRequest.set_object_path("|");
        GetIDResponse id;
        objects.GetID(idRequest, &id, kDeadlineMs);
        EXPECT_EQ(id.result(), RESULT_OK);
        // Id 1 is the one that the pings below are published under, so the root must have a higher
        // one.
        EXPECT_GT(id.object_id(), 1);
        GetDigestRequest digestRequest;
        // The same object asked for by path through another request: both answers must name the
        // same id.
        digestRequest.mutable_object_path()->set_path("|");
        GetDigestResponse digest;
        objects.GetDigest(digestRequest, &digest, kDeadlineMs);
        EXPECT_EQ(digest.result(), RESULT_OK);
        EXPECT_EQ(digest.object_id(), id.object_id());

        GetRootPathResponse rootResponse;
        files.GetRootPath(GetRootPathRequest(), &rootResponse, kDeadlineMs);
        EXPECT_EQ(rootResponse.result(), RESULT_OK);
        std::string reportedRoot = rootResponse.root_path();
        // A trailing slash is no difference worth failing for, and canonical gives none. The size
        // check keeps a root of "/" from becoming empty.
        if (reportedRoot.size() > 1 && reportedRoot.back() == '/')
            reportedRoot.pop_back();
        EXPECT_EQ(reportedRoot, rootPath);

        // Three chunks, the last one short, as the bank transfer sends a file.
        const std::string content = PatternBytes(2 * kChunkSize + 1000);
        // The root is new and the test makes no folder for this file, so the first write has to
        // succeed without one having been prepared.
        const std::string remote = rootPath + "/Internal/acceptance/chunked.bin";
        // The offsets are 0, 131072 and 262144. At the last one substr stops at the end of the
        // content and gives the remaining 1000 bytes.
        for (size_t offset = 0; offset < content.size(); offset += kChunkSize) {
            WriteFileRequest write;
            write.set_file_path(remote);
            write.set_file_offset_bytes(offset);
            write.set_buffer(content.substr(offset, kChunkSize));
            WriteFileResponse written;
            files.WriteFile(write, &written, kDeadlineMs);
            // Stops the test at the first refused chunk; the offset in the message tells which one
            // it was.
            ASSERT_EQ(written.result(), RESULT_OK) << offset;
        }
        std::string readBack;
        for (size_t offset = 0; offset < content.size(); offset += kChunkSize) {
            ReadFileRequest read;
            read.set_file_path(remote);
            read.set_file_offset_bytes(offset);
            // As a client reads a file of known size: never past its end.
            read.set_read_bytes(std::min(kChunkSize, content.size() - offset));
            ReadFileResponse chunk;
            files.ReadFile(read, &chunk, kDeadlineMs);
            ASSERT_EQ(chunk.result(), RESULT_OK) << offset;
            readBack += chunk.buffer();
        }
        EXPECT_TRUE(readBack == content);
        // Read straight from the disk, past the server: matching answers alone would not show that
        // the bytes reached the right file under the root.
        EXPECT_EQ(ReadText(remote), content);

        // No client path reaches a file outside the root, for writing or reading.
        const std::string secret = outside.Child("secret");
        TestBanks::WriteFile(secret, {'k', 'e', 'e', 'p'});
        // Three ways out: a new file in another folder, a climb through "..", and a file that
        // exists already. The second begins with the root's own path, so comparing the beginning
        // of the path alone would let it pass.
        for (const std::string& path : {outside.Child("written"), rootPath + "/../escaped", secret}) {
            SCOPED_TRACE(path);
            WriteFileRequest write;
            write.set_file_path(path);
            write.set_buffer("x");
            WriteFileResponse written;
            files.WriteFile(write, &written, kDeadlineMs);
            EXPECT_NE(written.result(), RESULT_OK);
            ReadFileRequest read;
            read.set_file_path(path);
            read.set_read_bytes(4);
            ReadFileResponse readResponse;
            files.ReadFile(read, &readResponse, kDeadlineMs);
            EXPECT_NE(readResponse.result(), RESULT_OK);
            EXPECT_TRUE(readResponse.buffer().empty());
        }
        // A refusal in the answer does not show that nothing happened on the way to it, so the
        // disk is checked as well: no new file, and the old content unchanged.
        EXPECT_FALSE(std::filesystem::exists(outside.Child("written")));
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(rootPath).parent_path() / "escaped"));
        EXPECT_EQ(ReadText(secret), "keep");
    }

    // The server pings about once a second; a SUB socket may miss the first after it joins.
    {
        // Pings are published on the second port of the pair, by ZeroMQ directly and without an
        // rpcz channel.
        zmq::context_t context;
        zmq::socket_t subscriber(context, ZMQ_SUB);
        subscriber.set(zmq::sockopt::linger, 0);
        // recv gives up after 200 ms without a message. Without this limit it would block for good
        // on a silent server and the deadline of the loop would never be looked at.
        subscriber.set(zmq::sockopt::rcvtimeo, 200);
        // A SUB socket passes on nothing until it has a subscription.
        subscriber.set(zmq::sockopt::subscribe, "");
        subscriber.connect("tcp://127.0.0.1:" + std::to_string(port + 1));
        constexpr int kPings = 3;
        int pings = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPingBoundMs);
        while (pings < kPings && std::chrono::steady_clock::now() < deadline) {
            zmq::message_t frame;
            // No message within 200 ms is no failure yet; the loop goes back to check the
            // deadline.
            if (!subscriber.recv(frame))
                continue;
            ServerPublishMessage message;
            ASSERT_TRUE(message.ParseFromArray(frame.data(), int(frame.size())));
            // Other messages may be published on the same socket, so they are read and passed over
            // without being counted.
            if (message.object_id() == 1 && message.has_server_ping())
                ++pings;
        }
        EXPECT_EQ(pings, kPings) << "pings within " << kPingBoundMs << " ms";
    }

    instrument.Signal(SIGTERM);
    ExpectExitCode(instrument.WaitForExit(kStopBoundMs), 0, instrument);
    EXPECT_NE(instrument.Output().find("stopped"), std::string::npos) << instrument.Describe();
    ExpectNothingAlarming(instrument);
}

// A FIFO in place of a file of the user bank would hold the start, or the preload after it,
// until a writer came: the instrument starts without that bank, listens and stops on SIGTERM.
TEST(InstrumentProcess, AFifoInPlaceOfABankFileNeitherHoldsTheStartNorTheStop)
{
    struct Case
    {
        // A member pointer, since the file's path exists only after the bank has been built in
        // each round: built.*c.file then picks the metadata or the precache file of that round's
        // bank.
        const char* what;
        std::string TestBanks::BuiltBank::*file;
    };
    for (const Case& c : {Case{"metadata", &TestBanks::BuiltBank::metadataFile},
                          Case{"precache", &TestBanks::BuiltBank::precacheFile}}) {
        SCOPED_TRACE(c.what);
        const int port = Corvane::Testing::FindFreePortPair();
        TestBanks::TempFolder root;
        const Corvane::ObjectId userBank(Corvane::kVendorUser, Corvane::kDataTypeSample, 0, Corvane::kBankIndex);
        // The place under the root for the user bank's files. It has to be filled before the
        // program starts, as the test is about what the start finds there.
        const std::string folder = Corvane::MakeObjectIdFolder(root.Path() + "/Internal/Collections", userBank);
        std::filesystem::create_directories(folder);
        const TestBanks::BuiltBank built = TestBanks::WriteFolderBank(folder, TestBanks::BankShape());
        // Comes after the bank is written, because it takes the place of one of the files just
        // made. The other files stay proper ones.
        Corvane::Testing::FifoInPlace fifo(built.*c.file);
        ASSERT_TRUE(fifo.IsMade());

        InstrumentProcess instrument({"--port", std::to_string(port), "--root", root.Path()});
        ASSERT_TRUE(instrument.IsSpawned());
        ASSERT_TRUE(instrument.WaitForOutput(ListeningLine(port), kStartBoundMs)) << instrument.Describe();
        {
            rpcz::application application;
            std::unique_ptr<rpcz::rpc_channel> channel(
                application.create_rpc_channel("tcp://127.0.0.1:" + std::to_string(port)));
            // Listening is not enough: the missing bank must not keep the object server from
            // answering.
            EXPECT_EQ(LookUpRoot(*channel), RESULT_OK);
        }
        instrument.Signal(SIGTERM);
        ExpectExitCode(instrument.WaitForExit(kStopBoundMs), 0, instrument);
        // Asked after the exit, so that the answer covers the start, any preload after it and the
        // stop.
        EXPECT_FALSE(fifo.Stop()) << "the instrument waited on the FIFO\n" << instrument.Describe();
    }
}

// A folder or a FIFO at the sound database's path: the start says so at once and listens,
// the requests that need the database answer a failure, and SIGTERM stops it. The session's
// open used to try such a path for a minute, with the stop signals held.
TEST(InstrumentProcess, ADatabasePathThatIsNoFileNeitherHoldsTheStartNorTheStop)
{
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "FIFO" : "folder");
        const int port = Corvane::Testing::FindFreePortPair();
        TestBanks::TempFolder root;
        const std::string database = root.Path() + "/Internal/Database/corvane.db";
        // For the FIFO only the parent is made, as the FIFO itself takes the name corvane.db. For
        // the other case the whole path is made, which turns corvane.db into a folder.
        std::filesystem::create_directories(fifo ? std::filesystem::path(database).parent_path()
                                                 : std::filesystem::path(database));
        // Filled in one of the two rounds only. It stands before the instrument, so it outlives
        // the process that may touch it.
        std::optional<Corvane::Testing::FifoInPlace> pipe;
        if (fifo) {
            pipe.emplace(database);
            ASSERT_TRUE(pipe->IsMade());
        }

        InstrumentProcess instrument({"--port", std::to_string(port), "--root", root.Path()});
        ASSERT_TRUE(instrument.IsSpawned());
        ASSERT_TRUE(instrument.WaitForOutput(ListeningLine(port), kBrokenDatabaseStartBoundMs))
            << instrument.Describe();
        // Read while the program still runs: the message must be there by the time the listening
        // line is seen, not merely at the end.
        EXPECT_NE(instrument.Errors().find("Cannot open the sound database"), std::string::npos)
            << instrument.Describe();
        EXPECT_NE(instrument.Errors().find("is not a regular file"), std::string::npos) << instrument.Describe();
        {
            rpcz::application application;
            std::unique_ptr<rpcz::rpc_channel> channel(
                application.create_rpc_channel("tcp://127.0.0.1:" + std::to_string(port)));
            SoundLibraryService_Stub library(channel.get());
            GetCollectionNamesRequest request;
            request.add_data_type(SoundDatabase::DATA_TYPE_MULTISAMPLE);
            GetCollectionNamesResponse names;
            library.GetCollectionNames(request, &names, kDeadlineMs);
            // The database request fails with an answer of its own, while the lookup after it
            // succeeds over the same channel: the damage stays with the requests that need the
            // database.
            EXPECT_EQ(names.result(), RESULT_GENERIC_FAILURE);
            EXPECT_EQ(LookUpRoot(*channel), RESULT_OK);
        }
        instrument.Signal(SIGTERM);
        ExpectExitCode(instrument.WaitForExit(kStopBoundMs), 0, instrument);
        if (pipe)
            EXPECT_FALSE(pipe->Stop()) << "the instrument waited on the FIFO\n" << instrument.Describe();
    }
}

TEST(InstrumentProcess, DefaultRootIsInTheUsersDataFolderAndSigintStopsIt)
{
    const int port = Corvane::Testing::FindFreePortPair();
    TestBanks::TempFolder data;
    // No --root is given, so the program has to find its folder from the environment. Replacing
    // XDG_DATA_HOME keeps the run away from the data of the user who runs the tests.
    InstrumentProcess instrument({"--port", std::to_string(port)}, {"XDG_DATA_HOME=" + data.Path()});
    ASSERT_TRUE(instrument.WaitForOutput(ListeningLine(port), kStartBoundMs)) << instrument.Describe();
    // canonical is applied to the part that the test made itself, as it throws for a path that
    // does not exist; the program's folder name is appended afterwards.
    const std::filesystem::path root = std::filesystem::canonical(data.Path()) / "tessary-instrument";
    EXPECT_NE(instrument.Output().find("root " + root.string()), std::string::npos) << instrument.Describe();
    EXPECT_TRUE(std::filesystem::is_directory(root / "Internal"));

    // The other stop signal must lead to the same orderly end with exit code 0, not to an end by
    // the signal.
    instrument.Signal(SIGINT);
    ExpectExitCode(instrument.WaitForExit(kStopBoundMs), 0, instrument);
    ExpectNothingAlarming(instrument);
}

// Found by the application's discovery, but dialled on 50000: the user is told at start.
TEST(InstrumentProcess, AnAnnouncementOnAnotherPortSaysTheApplicationCannotReachIt)
{
    const int port = Corvane::Testing::FindFreePortPair();
    TestBanks::TempFolder root;
    InstrumentProcess instrument({"--port", std::to_string(port), "--announce", "Tavu strelline Desk", "--bind",
                                  "127.0.0.1", "--root", root.Path()});
    ASSERT_TRUE(instrument.WaitForOutput(ListeningLine(port), kStartBoundMs)) << instrument.Describe();
    // The warnings follow the listening line: all of them are written once it has stopped.
    instrument.Signal(SIGTERM);
    ExpectExitCode(instrument.WaitForExit(kStopBoundMs), 0, instrument);
    EXPECT_NE(instrument.Errors().find("tessary-instrument: warning: announced on port " + std::to_string(port)
                                       + ", but the application connects to port 50000 only"),
              std::string::npos)
        << instrument.Describe();
}

// No mDNS daemon answers where the system bus that reaches it is missing: the instrument says
// that it is announced once the daemon runs, and warns of a name that the application's
// discovery drops.
TEST(InstrumentProcess, WithoutTheMdnsDaemonTheAnnouncementWaitsForIt)
{
    struct Case
    {
        std::string name;
        bool warned;
    };
    // The first name begins with a supported model, the second does not, so the warning is
    // expected for the second alone.
    const Case cases[] = {{"Tavu strelline Desk", false}, {"Studio Desk", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int port = Corvane::Testing::FindFreePortPair();
        TestBanks::TempFolder root;
        TestBanks::TempFolder noBus;
        // The bus address names a socket in an empty folder. Connecting to it fails even on a
        // machine whose own mDNS daemon runs, so the result does not depend on where the test is
        // run.
        InstrumentProcess instrument(
            {"--port", std::to_string(port), "--announce", c.name, "--bind", "127.0.0.1", "--root", root.Path()},
            {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + noBus.Child("bus")});
        ASSERT_TRUE(instrument.WaitForOutput(ListeningLine(port), kStartBoundMs)) << instrument.Describe();
        instrument.Signal(SIGTERM);
        ExpectExitCode(instrument.WaitForExit(kStopBoundMs), 0, instrument);
        EXPECT_NE(instrument.Output().find(", to be announced as \"" + c.name + "\" once the mDNS daemon runs\n"),
                  std::string::npos)
            << instrument.Describe();
        // The comma tells the two states apart: ", to be announced as" does not contain ",
        // announced as".
        EXPECT_EQ(instrument.Output().find(", announced as"), std::string::npos) << instrument.Describe();
        // Compared with the expected flag, so that one line checks both that the warning appears
        // for the one name and that it stays away for the other.
        EXPECT_EQ(instrument.Errors().find("tessary-instrument: warning: announced as \"" + c.name
                                           + "\", which begins with no model that the application supports")
                      != std::string::npos,
                  c.warned)
            << instrument.Describe();
    }
}

// With an mDNS daemon (in a network namespace of the test's own) the instrument is announced
// as it starts, and says so; started while the daemon is away, it is announced once the
// daemon runs, and says so then, once.
TEST(InstrumentProcess, WithTheMdnsDaemonTheInstrumentSaysItIsAnnounced)
{
    TestBanks::TempFolder logs;
    Corvane::Testing::AvahiNamespace daemons{juce::File(logs.Path())};
    std::string busAddress;
    // busAddress has two uses: the address of the bus when the state is ready, otherwise the
    // reason, which goes into the skip or failure message.
    const auto state = daemons.Start(busAddress);
    if (state == Corvane::Testing::AvahiNamespace::State::skip)
        GTEST_SKIP() << "No real DNS-SD test: " << busAddress;
    ASSERT_EQ(state, Corvane::Testing::AvahiNamespace::State::ready) << busAddress << "\n" << daemons.Log();

    const std::string announcedLater =
        "tessary-instrument: announced as \"Tavu strelline Desk\" now that the mDNS daemon runs\n";
    // Both rounds share one namespace and depend on their order: the first uses the daemon as
    // Start left it, the second stops it before the instrument is started.
    for (const bool daemonAtStart : {true, false}) {
        SCOPED_TRACE(daemonAtStart ? "daemon at the start" : "daemon after the start");
        if (!daemonAtStart)
            ASSERT_TRUE(daemons.Command("stop", "STOPPED")) << daemons.Log();
        const int port = Corvane::Testing::FindFreePortPair();
        TestBanks::TempFolder root;
        InstrumentProcess instrument({"--port", std::to_string(port), "--announce", "Tavu strelline Desk", "--bind",
                                      "127.0.0.1", "--root", root.Path()},
                                     {"DBUS_SYSTEM_BUS_ADDRESS=" + busAddress});
        ASSERT_TRUE(instrument.WaitForOutput(ListeningLine(port), kStartBoundMs)) << instrument.Describe();
        if (!daemonAtStart) {
            // Checked before the daemon comes back. If the line were out already, the wait below
            // would succeed without showing anything.
            EXPECT_EQ(instrument.Output().find(announcedLater), std::string::npos) << instrument.Describe();
            ASSERT_TRUE(daemons.Command("start", "STARTED")) << daemons.Log();
            EXPECT_TRUE(instrument.WaitForOutput(announcedLater, kStartBoundMs))
                << instrument.Describe() << daemons.Log();
        }
        instrument.Signal(SIGTERM);
        ExpectExitCode(instrument.WaitForExit(kStopBoundMs), 0, instrument);
        const std::string output = instrument.Output();
        const std::string startLine = daemonAtStart
                                          ? ", announced as \"Tavu strelline Desk\"\n"
                                          : ", to be announced as \"Tavu strelline Desk\" once the mDNS daemon runs\n";
        EXPECT_NE(output.find(startLine), std::string::npos) << instrument.Describe();
        EXPECT_EQ(output.find(announcedLater) != std::string::npos, !daemonAtStart) << instrument.Describe();
        // The first and the last occurrence at the same position mean at most one. In the round
        // where the line is absent both are npos, and the check holds as well.
        EXPECT_EQ(output.find(announcedLater), output.rfind(announcedLater)) << instrument.Describe();
        if (daemonAtStart) {
            EXPECT_EQ(output.find("to be announced"), std::string::npos) << instrument.Describe();
            EXPECT_EQ(instrument.Errors().find("mDNS service is not available."), std::string::npos)
                << instrument.Describe();
        }
    }
}

TEST(InstrumentProcess, BadArgumentsEndWithTheUsage)
{
    const std::vector<std::string> cases[] = {{"--port", "abc"}, {"--port"}, {"--bogus"}, {"--root", ""}};
    for (const std::vector<std::string>& arguments : cases) {
        // Labels the round with the option and its value, such as "--port abc"; "--bogus" stands
        // alone because it has no second element to read.
        SCOPED_TRACE(arguments[0] + (arguments.size() > 1 ? " " + arguments[1] : std::string()));
        InstrumentProcess instrument(arguments);
        // No signal is sent: the program must end by itself. Code 2 stands for wrong arguments,
        // apart from the 1 that a port in use gives.
        ExpectExitCode(instrument.WaitForExit(kStopBoundMs), 2, instrument);
        EXPECT_NE(instrument.Errors().find("usage: tessary-instrument"), std::string::npos) << instrument.Describe();
    }
}

// A listener of another program on P or on P + 1.
class PortHolder
{
public:
    // The leading :: reaches the system function, as the member of the same name hides it inside
    // the class.
    explicit PortHolder(int port) : socket(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        // bind and listen both have to succeed for the port to count as taken. A failure leaves
        // listening false, which the test asserts on before it starts the program.
        listening = ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
                    && ::listen(socket, 1) == 0;
    }
    ~PortHolder() { ::close(socket); }
    // A copy would hold the same descriptor, and the two destructors would close it twice.
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    bool listening = false;

private:
    int socket;
};

TEST(InstrumentProcess, PortInUseEndsWithAClearError)
{
    // Offset 0 takes the request port, offset 1 the one for published messages. The program needs
    // both, so either must stop the start.
    for (int offset : {0, 1}) {
        SCOPED_TRACE(offset);
        const int port = Corvane::Testing::FindFreePortPair();
        PortHolder holder(port + offset);
        ASSERT_TRUE(holder.listening);
        TestBanks::TempFolder root;
        InstrumentProcess instrument({"--port", std::to_string(port), "--root", root.Path()});
        ExpectExitCode(instrument.WaitForExit(kStartBoundMs), 1, instrument);
        // The message has to name the port that is taken, not the one from the command line: with
        // --port 41000 and offset 1 it must say 41001.
        EXPECT_NE(instrument.Errors().find("port " + std::to_string(port + offset) + " on 127.0.0.1 is already in use"),
                  std::string::npos)
            << instrument.Describe();
    }
}

} // namespace
} // namespace instrument_process_test
