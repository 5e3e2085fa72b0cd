// Stored forms through the object service: buffers, object files inside the file-system
// root, defaults, the database calls of objects that are none, the pools and the
// modulated values.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "EntrySwapper.h"
#include "ObjectServiceFixture.h"
#include "PerformancePool.h"
#include "PoolObject.h"
#include "ServerTestSupport.h"
#include "SoundLibrary.h"
#include "WMQServer.h"

namespace Corvane::Testing {
namespace {

using namespace TavuProtocolMessage;
using Stub = ObjectService_Stub;
namespace fs = std::filesystem;

// Patch "P" at level 33 and two group patches at 0.
class ObjectStorage : public ObjectServiceTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first: the children and levels below go into the tree of its
        // running server.
        ObjectServiceTest::SetUp();
        AddGroupChildren(2);
        SetLevel(patch, 33);
        // The process id in the name keeps test processes that run at the same time out of each
        // other's folder.
        outside = fs::temp_directory_path() / ("objsvc-outside-" + std::to_string(::getpid()));
        // A folder left behind by an earlier process with the same id would upset the checks that
        // nothing was written here.
        fs::remove_all(outside);
        fs::create_directories(outside);
    }
    void TearDown() override
    {
        fs::remove_all(outside);
        ObjectServiceTest::TearDown();
    }

    // Changes the level in the tree itself and not through the service, so it adds no undo step.
    // The write lock ends with the helper and is not held during the service call that follows.
    void SetLevel(TestTree::Patch& target, int level)
    {
        ContextWriteLock lock(&running->GetContext());
        target.SetLevel(level);
    }

    std::string Root() const { return running->GetRoot(); }

    // Passes the file path on exactly as given, since the confinement tests depend on "..",
    // backslashes and links reaching the server untouched.
    QueryResult WriteFile(const std::string& objectPath, const std::string& filePath)
    {
        WriteToFileRequest request;
        *request.mutable_object_path() = ByPath(objectPath);
        request.set_file_path(filePath);
        return Call(&Stub::WriteToFile, request).result();
    }

    QueryResult ReadFile(const std::string& objectPath, const std::string& filePath)
    {
        ReadFromFileRequest request;
        *request.mutable_object_path() = ByPath(objectPath);
        request.set_file_path(filePath);
        return Call(&Stub::ReadFromFile, request).result();
    }

    // Returns the whole response, since callers need the bytes as well as the result.
    WriteToBufferResponse WriteBuffer(const std::string& objectPath)
    {
        WriteToBufferRequest request;
        *request.mutable_object_path() = ByPath(objectPath);
        return Call(&Stub::WriteToBuffer, request);
    }

    QueryResult ReadBuffer(const std::string& objectPath, const std::string& bytes, bool undoable)
    {
        ReadFromBufferRequest request;
        *request.mutable_object_path() = ByPath(objectPath);
        request.set_buffer(bytes);
        request.set_should_be_undoable(undoable);
        return Call(&Stub::ReadFromBuffer, request).result();
    }

    fs::path outside;
};

// Stores P at level 33 and reads the bytes into both group patches, once as a direct change and
// once as an undoable one.
TEST_F(ObjectStorage, BufferRoundTripGivesAnotherObjectTheStoredState)
{
    const WriteToBufferResponse stored = WriteBuffer("|Tree|P");
    ASSERT_EQ(stored.result(), RESULT_OK);
    ASSERT_FALSE(stored.buffer().empty());

    EXPECT_EQ(ReadBuffer("|Tree|Group|0", stored.buffer(), false), RESULT_OK);
    EXPECT_EQ(group.PatchAt(0)->Level(), 33);
    // The history is still empty, so the read with undoable false changed the patch without
    // recording a step.
    EXPECT_FALSE(tree.history.CanUndo());

    // A level other than the stored 33 and the initial 0, so the undo below can be seen to bring
    // back exactly this state.
    SetLevel(*group.PatchAt(1), 12);
    EXPECT_EQ(ReadBuffer("|Tree|Group|1", stored.buffer(), true), RESULT_OK);
    EXPECT_EQ(group.PatchAt(1)->Level(), 33);
    // From here on the test works on the tree directly, so it holds the context's write lock until
    // its end.
    ContextWriteLock lock(&running->GetContext());
    ASSERT_TRUE(tree.history.Undo());
    EXPECT_EQ(group.PatchAt(1)->Level(), 12);
}

TEST_F(ObjectStorage, BufferFailuresAnswerMemoryError)
{
    // A group is not storable: the call itself goes through, but the result is an error and the
    // buffer stays empty.
    const WriteToBufferResponse notStorable = WriteBuffer("|Tree|Group");
    EXPECT_EQ(notStorable.result(), RESULT_MEMORY_ERROR);
    EXPECT_TRUE(notStorable.buffer().empty());

    // These bytes are valid for a patch, so the two refusals below are due to the group as the
    // target, with or without undo.
    const std::string stored = WriteBuffer("|Tree|P").buffer();
    EXPECT_EQ(ReadBuffer("|Tree|Group", stored, true), RESULT_MEMORY_ERROR);
    EXPECT_EQ(ReadBuffer("|Tree|Group", stored, false), RESULT_MEMORY_ERROR);
    // Bytes that do not parse as the object's stored form.
    EXPECT_EQ(ReadBuffer("|Tree|P", std::string("\xff\xff\xff", 3), false), RESULT_MEMORY_ERROR);
    // The failed read must leave the patch as it was, not half changed.
    EXPECT_EQ(patch.Level(), 33);
}

TEST_F(ObjectStorage, ObjectFileRoundTripInsideTheRoot)
{
    const std::string file = Root() + "/Patch.object";
    ASSERT_EQ(WriteFile("|Tree|P", file), RESULT_OK);
    EXPECT_TRUE(fs::is_regular_file(file));
    // Moves the level away from the stored 33, so that finding 33 again proves the file was read.
    SetLevel(patch, 5);
    EXPECT_EQ(ReadFile("|Tree|P", file), RESULT_OK);
    EXPECT_EQ(patch.Level(), 33);
    // A read that replaces state is no undo step.
    EXPECT_FALSE(tree.history.CanUndo());

    // A missing file and an object that cannot be stored give the same result, so a client cannot
    // tell the two apart by it.
    EXPECT_EQ(ReadFile("|Tree|P", Root() + "/Missing.object"), RESULT_FILE_IO_ERROR);
    EXPECT_EQ(WriteFile("|Tree|Group", Root() + "/Group.object"), RESULT_FILE_IO_ERROR);
}

// Client paths are confined strictly inside the file-system root, after "..", "." and
// links are resolved; a Windows client's backslashes count as separators.
TEST_F(ObjectStorage, ObjectFilePathsAreConfinedToTheRoot)
{
    // The link lies inside the root but leads to the outside folder, so a check of the path's text
    // alone would let it pass.
    fs::create_symlink(outside, fs::path(Root()) / "Escape");
    struct PathCase
    {
        std::string path;
        bool allowed;
        fs::path lands; // where an allowed write goes
    };
    // The root itself, with or without a trailing slash, is refused, as is an empty path. The
    // three allowed spellings have to land directly in the root: "\\Backslashed.object" becomes a
    // file named Backslashed.object there, not a file with a backslash in its name.
    const PathCase cases[] = {
        {Root() + "/Inside.object", true, fs::path(Root()) / "Inside.object"},
        {Root() + "/./Dotted.object", true, fs::path(Root()) / "Dotted.object"},
        {Root() + "\\Backslashed.object", true, fs::path(Root()) / "Backslashed.object"},
        {Root(), false, {}},
        {Root() + "/", false, {}},
        {Root() + "/../Climbed.object", false, {}},
        {(outside / "Absolute.object").string(), false, {}},
        {Root() + "/Escape/Linked.object", false, {}},
        {"", false, {}},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(WriteFile("|Tree|P", c.path), c.allowed ? RESULT_OK : RESULT_FILE_IO_ERROR);
        // For a refused path there is no landing place to look at; the two checks after the loop
        // look where such files would have ended up.
        if (c.allowed) {
            EXPECT_TRUE(fs::is_regular_file(c.lands));
        }
    }
    // Covers both the absolute path and the one through the link, as each would have put its file
    // into this folder.
    EXPECT_TRUE(fs::is_empty(outside));
    // "/../Climbed.object" would have landed beside the root, which the check of the outside
    // folder does not see.
    EXPECT_FALSE(fs::exists(fs::path(Root()).parent_path() / "Climbed.object"));

    // Reads are confined as well: a valid object file outside the root is not read.
    fs::copy_file(fs::path(Root()) / "Inside.object", outside / "Valid.object");
    // The copied file holds level 33. With the patch at 5, a read that got through would show as
    // 33, so the level tells more than the result code does.
    SetLevel(patch, 5);
    const std::string refusedReads[] = {(outside / "Valid.object").string(), Root() + "/Escape/Valid.object"};
    for (const std::string& path : refusedReads)
        EXPECT_EQ(ReadFile("|Tree|P", path), RESULT_FILE_IO_ERROR) << path;
    EXPECT_EQ(patch.Level(), 5);
    // The same file content read from inside the root does work, which shows that the refusals
    // above were about the place and not the file.
    EXPECT_EQ(ReadFile("|Tree|P", Root() + "\\Inside.object"), RESULT_OK);
    EXPECT_EQ(patch.Level(), 33);
}

// A folder of the way swapped for a link to the outside and back, as fast as the system
// lets it, while a client writes and reads an object file below it: the file outside,
// of the same name and another level, is neither written over nor read.
TEST_F(ObjectStorage, AFolderSwappedForALinkMeanwhileLeadsNowhereOutside)
{
    constexpr int kRounds = 400;
    constexpr int kOutsideLevel = 77;
    const std::string file = Root() + "/Swapped/Patch.object";
    // The file that ends up outside is written at level 77 while all later writes use 33, so a
    // level of 77 can only have come from outside.
    SetLevel(patch, kOutsideLevel);
    ASSERT_EQ(WriteFile("|Tree|P", file), RESULT_OK);
    // Moving the file, not copying it, leaves Swapped behind as a real but empty folder, ready to
    // be exchanged with the link.
    fs::rename(file, outside / "Patch.object");
    // Reads the outside file in binary and whole, so that before and after can be compared byte
    // for byte.
    const auto outsideFile = [&] {
        std::ifstream in(outside / "Patch.object", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string outsideBytes = outsideFile();
    fs::create_directory_symlink(outside, fs::path(Root()) / "Link");
    SetLevel(patch, 33);

    // From here on the names Swapped and Link trade places while the loop runs, so the path in
    // file leads at one moment to the real folder and at the next to the outside.
    EntrySwapper swapper(Root() + "/Swapped", Root() + "/Link");
    int written = 0;
    int readOutside = 0;
    for (int i = 0; i < kRounds; ++i) {
        // A write may fail when it meets the link, so successes are counted and single failures
        // are accepted.
        if (WriteFile("|Tree|P", file) == RESULT_OK)
            ++written;
        // The result does not matter, as the read may fail or succeed depending on the moment;
        // what counts is the level it leaves.
        ReadFile("|Tree|P", file);
        // Taken after both calls and released at the end of each round, so it is never held while
        // the next request is being served.
        ContextWriteLock lock(&running->GetContext());
        if (patch.Level() == kOutsideLevel) {
            ++readOutside;
            // Without going back to 33, the next write would store 77 inside the root, and later
            // reads of that file would be counted as reads from outside.
            patch.SetLevel(33);
        }
    }
    // At least one swap and one successful write are required, since otherwise the two checks
    // below would hold without having tested anything.
    EXPECT_GT(swapper.Stop(), 0);
    EXPECT_GT(written, 0);
    EXPECT_EQ(readOutside, 0);
    // A write that got out would have stored level 33 over the file kept at 77, and so changed its
    // bytes.
    EXPECT_EQ(outsideFile(), outsideBytes);
}

TEST_F(ObjectStorage, DefaultsAreWrittenAndRecalled)
{
    // The result has to be OK whether or not defaults exist; the answer is in the flag alone.
    auto hasDefaults = [&](const char* path) {
        HasDefaultSettingsRequest request;
        *request.mutable_object_path() = ByPath(path);
        const HasDefaultSettingsResponse response = Call(&Stub::HasDefaultSettings, request);
        EXPECT_EQ(response.result(), RESULT_OK);
        return response.has_default_settings();
    };
    // Recalling where there are no defaults is no error either: the result is OK and
    // had_default_settings is false.
    auto recall = [&](const char* path, bool undoable) {
        RecallDefaultSettingsRequest request;
        *request.mutable_object_path() = ByPath(path);
        request.set_should_be_undoable(undoable);
        const RecallDefaultSettingsResponse response = Call(&Stub::RecallDefaultSettings, request);
        EXPECT_EQ(response.result(), RESULT_OK);
        return response.had_default_settings();
    };
    WriteAsDefaultsRequest write;
    *write.mutable_object_path() = ByPath("|Tree|P");

    EXPECT_FALSE(hasDefaults("|Tree|P"));
    EXPECT_FALSE(recall("|Tree|P", false));
    // Stores the current state, level 33 from SetUp, as the defaults that both recalls below bring
    // back.
    ASSERT_EQ(Call(&Stub::WriteAsDefaults, write).result(), RESULT_OK);
    EXPECT_TRUE(hasDefaults("|Tree|P"));

    SetLevel(patch, 5);
    EXPECT_TRUE(recall("|Tree|P", false));
    EXPECT_EQ(patch.Level(), 33);
    EXPECT_FALSE(tree.history.CanUndo());

    // Now 6 instead of 5, so that the undo below is seen to return to the state just before this
    // recall and not to an earlier one.
    SetLevel(patch, 6);
    EXPECT_TRUE(recall("|Tree|P", true));
    EXPECT_EQ(patch.Level(), 33);
    {
        ContextWriteLock lock(&running->GetContext());
        ASSERT_TRUE(tree.history.Undo());
        EXPECT_EQ(patch.Level(), 6);
    }

    // An object that is not storable has no defaults and cannot write them.
    EXPECT_FALSE(hasDefaults("|Tree|Group"));
    EXPECT_FALSE(recall("|Tree|Group", false));
    *write.mutable_object_path() = ByPath("|Tree|Group");
    // Asking for a group's defaults is answered with OK, but writing them is an error.
    EXPECT_EQ(Call(&Stub::WriteAsDefaults, write).result(), RESULT_FILE_IO_ERROR);
}

// A patch can be stored but is no database object. Writing it answers that there is no object,
// copying into it answers a file error, and in both cases the patch stays as it is.
TEST_F(ObjectStorage, DatabaseCallsOnObjectsThatAreNoDatabaseObjects)
{
    WriteToDatabaseRequest write;
    *write.mutable_object_path() = ByPath("|Tree|P");
    write.set_new_uuid(std::string(16, '\0'));
    const WriteToDatabaseResponse written = Call(&Stub::WriteToDatabase, write);
    EXPECT_EQ(written.result(), RESULT_NO_OBJECT);
    EXPECT_EQ(written.database_row_id(), 0);

    CopyFromDatabaseRequest copy;
    *copy.mutable_object_path() = ByPath("|Tree|P");
    copy.set_database_row_id(4);
    const CopyFromDatabaseResponse copied = Call(&Stub::CopyFromDatabase, copy);
    EXPECT_EQ(copied.result(), RESULT_FILE_IO_ERROR);
    EXPECT_FALSE(copied.has_object_info());
    EXPECT_EQ(patch.Level(), 33);
}

TEST_F(ObjectStorage, PoolsHandOutPooledPerformancesOnly)
{
    // No program is handed out under any of these ids, not even under 0, which the performance
    // pool below does serve.
    for (int64_t poolId : {0, 1, 99}) {
        GetProgramFromPoolRequest request;
        request.set_pool_id(poolId);
        const GetProgramFromPoolResponse response = Call(&Stub::GetProgramFromPool, request);
        EXPECT_EQ(response.result(), RESULT_NO_OBJECT);
        EXPECT_EQ(response.object_id(), 0);
    }

    auto performanceOf = [&](int64_t poolId) {
        GetPerformanceFromPoolRequest request;
        request.set_pool_id(poolId);
        const GetPerformanceFromPoolResponse response = Call(&Stub::GetPerformanceFromPool, request);
        EXPECT_EQ(response.result(), RESULT_OK);
        return response.object_id();
    };
    // The row has to be in the library before it is asked for, as ids without a stored performance
    // are refused.
    StorePerformanceRow(12);
    const int64_t fresh = performanceOf(0);
    const int64_t stored = performanceOf(12);
    EXPECT_NE(fresh, 0);
    EXPECT_NE(stored, fresh);
    // Asking again gives the same pooled object, not a second copy of the row.
    EXPECT_EQ(performanceOf(12), stored);

    GetDigestRequest request;
    *request.mutable_object_path() = ById(stored);
    const GetDigestResponse digest = Call(&Stub::GetDigest, request);
    EXPECT_EQ(digest.result(), RESULT_OK);
    // The object carries the pool's fixed name, so it is the row id that tells the client which
    // performance it is.
    EXPECT_EQ(digest.name(), PerformancePool::kObjectName);
    EXPECT_EQ(digest.database_row_id(), 12);

    // The client keeps one use of each, however often it asked.
    ContextWriteLock lock(&running->GetContext());
    PerformancePool* pool = running->GetContext().GetPerformancePool();
    ASSERT_NE(pool, nullptr);
    // One object for id 0 and one for row 12, although performanceOf was called three times.
    EXPECT_EQ(pool->GetObjectCount(), 2u);
    // This adds a use of the test's own, so a count of 2 means that the client holds just one in
    // spite of its two requests for row 12.
    PoolObject* pooled = pool->Acquire(12, kLoadModeNone, nullptr);
    EXPECT_EQ(pooled->GetUseCount(), 2);
    // Gives back the use taken above, so that the client's is again the only one.
    pooled->Release(false);
}

// A client names pool ids at will: only the built-in performance and the library's stored
// performances are made, so that no request grows the pool past the library.
TEST_F(ObjectStorage, PoolIdsTheLibraryHoldsNoPerformanceForAreRefused)
{
    StorePerformanceRow(12);
    // A row that does exist but holds a program: the refusal of 13 shows that the data type is
    // checked, and not just whether the id is known.
    SoundLibrary::Record program;
    program.set_id(13);
    program.set_data_type(TavuProtocolMessage::SoundDatabase::DATA_TYPE_PROGRAM);
    program.mutable_info()->set_name("A program");
    SoundLibrary::GetInstance()->InsertOrReplaceRecord(program);

    struct Case
    {
        const char* what;
        int64_t poolId;
        QueryResult result;
    };
    // The shift starts from int64_t(1) because shifting a 32-bit int by 40 places would be
    // undefined.
    const Case cases[] = {
        {"the built-in performance", 0, RESULT_OK},
        {"a stored performance", 12, RESULT_OK},
        {"a stored program", 13, RESULT_NO_OBJECT},
        {"a row the library does not hold", 14, RESULT_NO_OBJECT},
        {"far beyond the library", int64_t(1) << 40, RESULT_NO_OBJECT},
        {"the largest id", std::numeric_limits<int64_t>::max(), RESULT_NO_OBJECT},
        {"a negative id", -1, RESULT_NO_OBJECT},
    };
    PerformancePool* pool = running->GetContext().GetPerformancePool();
    ASSERT_NE(pool, nullptr);
    for (const Case& c : cases) {
        GetPerformanceFromPoolRequest request;
        request.set_pool_id(c.poolId);
        // Read anew for each case, as the allowed ids may add objects and only a refused one must
        // leave the count unchanged.
        const size_t before = pool->GetObjectCount();
        const GetPerformanceFromPoolResponse response = Call(&Stub::GetPerformanceFromPool, request);
        EXPECT_EQ(response.result(), c.result) << c.what;
        // An object id comes with an OK result and with no other, checked in both directions.
        EXPECT_EQ(response.object_id() != 0, c.result == RESULT_OK) << c.what;
        if (c.result != RESULT_OK) {
            EXPECT_EQ(pool->GetObjectCount(), before) << c.what;
        }
    }
}

TEST_F(ObjectStorage, ModulatedValuesWithoutASoundingPerformanceAreEmpty)
{
    // Once the synth runs, the answer is OK with empty lists. The test below shows the other
    // answer, given when no block has been processed.
    ASSERT_TRUE(running->WaitForSynthRunning());
    GetModulatedValuesAndSourcesRequest request;
    *request.add_object_path() = ByPath("|Tree|P|Level");
    request.add_mod_source_specifier()->set_mod_source(3);
    const GetModulatedValuesAndSourcesResponse response = Call(&Stub::GetModulatedValuesAndSources, request);
    EXPECT_EQ(response.result(), RESULT_OK);
    EXPECT_EQ(response.object_value_size(), 0);
    EXPECT_EQ(response.mod_source_value_size(), 0);
}

// An engine whose audio driver never ran has processed no block: the server answers, over
// tcp on 127.0.0.1, but has no modulated values to give.
TEST(ObjectServiceBeforeTheFirstBlock, ModulatedValuesAnswerNoObject)
{
    const fs::path root = fs::temp_directory_path() / ("objsvc-idle-" + std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left, so the engine starts on an
    // empty folder.
    fs::remove_all(root);
    fs::create_directories(root);
    const int port = FindFreePortPair();
    ServerOptions options;
    options.bindAddress = "127.0.0.1";
    options.announce = false;
    {
        // Lives in a scope of its own, so the engine is gone before its root folder is removed
        // below.
        EngineContext context(0, root.string(), 0, port, 2000.0, 1, false, true, options);
        ASSERT_NE(context.GetServer(), nullptr);
        rpcz::application client;
        // Declared after the client application, so the channel is destroyed before the
        // application that created it.
        std::unique_ptr<rpcz::rpc_channel> channel(
            client.create_rpc_channel("tcp://127.0.0.1:" + std::to_string(port)));
        ObjectService_Stub stub(channel.get());
        GetModulatedValuesAndSourcesRequest request;
        *request.add_object_path() = ByPath("|");
        GetModulatedValuesAndSourcesResponse response;
        stub.GetModulatedValuesAndSources(request, &response, 10000);
        // The object path names the root, which does exist, as the lookup below shows; the result
        // is about the missing audio block and not about the path.
        EXPECT_EQ(response.result(), RESULT_NO_OBJECT);
        EXPECT_EQ(response.object_value_size(), 0);
        EXPECT_EQ(response.mod_source_value_size(), 0);

        // The same server answers lookups meanwhile.
        GetIDRequest lookup;
        lookup.set_object_path("|");
        GetIDResponse found;
        stub.GetID(lookup, &found, 10000);
        EXPECT_EQ(found.result(), RESULT_OK);
        EXPECT_EQ(found.object_id(), context.GetServer()->GetID());
    }
    fs::remove_all(root);
}

} // namespace
} // namespace Corvane::Testing
