// The sample bank manager: registration and its notifications, scanning folders, single
// bank files, installing and removing the user bank, and the memory figures.

#include "ConfinedFiles.h"
#include "ContextWriteLock.h"
#include "EngineContext.h"
#include "FifoInPlace.h"
#include "FileSystem.h"
#include "PrecacheMemoryPool.h"
#include "ProgressItem.h"
#include "SampleBankLibrary.h"
#include "SampleBankManager.h"
#include "SampleCategoryTable.h"
#include "TestBanks.h"

#include <Poco/File.h>
#include <Poco/Path.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>

namespace Corvane
{
namespace
{
using TestBanks::BankShape;

// Gives the first multisample a name derived from the bank's, so a test can tell which bank it got
// from either name. The samples are default shapes, which a test may then alter one by one.
BankShape NamedBank(const std::string& name, int bankNumber = 0, int samples = 1)
{
    BankShape shape;
    shape.name = name;
    shape.bankNumber = bankNumber;
    shape.multiSamples[0].name = name + " Multi";
    shape.samples.assign(static_cast<size_t>(samples), TestBanks::SampleShape());
    return shape;
}

// A sound library that answers from tables of the test.
class TableLibrary : public SampleBankLibrary
{
public:
    // Installs itself as the process-wide library for as long as it lives. A test declares it
    // before it opens banks, and the destructor clears the entry so that the next test does not
    // reach a dead object.
    TableLibrary() { SampleBankLibrary::Set(this); }
    ~TableLibrary() override { SampleBankLibrary::Set(nullptr); }
    // The presence of the id decides, not the bool stored with it.
    bool IsCollectionPreloaded(const ObjectId& bankId) override { return preloaded.count(bankId.ToText()) != 0; }
    // An id without an entry gives an empty path, which makes LoadBank fail for it.
    std::string GetFilePath(const ObjectId& id) override
    {
        auto found = paths.find(id.ToText());
        return found != paths.end() ? found->second : std::string();
    }
    // Without an entry the caller's vector is left alone and false is returned. With one it is
    // replaced, even by a list of several references or by a malformed one, which is how the tests
    // feed in unusable records.
    bool FindRecordReferences(const Poco::UUID& object, std::vector<std::string>& references) override
    {
        auto found = records.find(object.toString());
        if (found == records.end())
            return false;
        references = found->second;
        return true;
    }

    std::map<std::string, bool> preloaded;
    std::map<std::string, std::string> paths;
    std::map<std::string, std::vector<std::string>> records;
};

// Keeps the notifications in order as text, with the bank's id, so one comparison checks kind,
// order and subject together.
class RecordingListener : public SampleBankManager::Listener
{
public:
    // Looks the bank up from inside the notification, to record whether it can still be found at
    // that moment. The optional hook runs last and may change the listener list while the manager
    // is walking it.
    void BankAboutToChange(SampleBankManager* manager, const Poco::UUID& bankId) override
    {
        events.push_back("about " + ObjectId(bankId).ToText());
        foundDuringChange = manager->FindBank(bankId) != nullptr;
        if (onAboutToChange)
            onAboutToChange(manager);
    }
    void BankChanged(SampleBankManager*, const Poco::UUID& bankId) override
    {
        events.push_back("changed " + ObjectId(bankId).ToText());
    }
    std::vector<std::string> events;
    // Starts as true so that a test expecting false also proves that the notification arrived.
    bool foundDuringChange = true;
    std::function<void(SampleBankManager*)> onAboutToChange;
};

// Gives a test a context with a pool of 16 MiB, its manager and a temporary folder. The folder is
// declared first and so is destroyed last, after the context has let go of its banks and their
// files.
class ManagerTest : public ::testing::Test
{
protected:
    // Writes a bank to a folder of its own and opens it without registering it. Ownership goes to
    // the caller, who hands it on to RegisterBank; separate folders keep one bank's files from
    // overwriting another's.
    std::unique_ptr<SampleBankFlat> OpenBank(const BankShape& shape, const std::string& subFolder)
    {
        const std::string path = folder.Child(subFolder);
        Poco::File(path).createDirectories();
        return manager.OpenBankFile(TestBanks::WriteFolderBank(path, shape).metadataFile);
    }

    TestBanks::TempFolder folder;
    EngineContext context{16};
    SampleBankManager& manager = *context.GetSampleBankManager();
};
} // namespace

// The listener is added twice on purpose: one replacement must still give two events and not four,
// so duplicates are ignored.
TEST_F(ManagerTest, ReplacingABankNotifiesAroundItsRemoval)
{
    RecordingListener listener;
    manager.AddListener(&listener);
    manager.AddListener(&listener);
    const ObjectId userBank(kVendorUser, kDataTypeSample, 0, kBankIndex);
    // The key holds the vendor in its upper 16 bits and the bank number in the lower ones, so
    // vendor 2 with bank 3 is (2 << 16) | 3.
    const uint32_t key = SampleBankManager::MakeBankKey(userBank);

    manager.RegisterBank(key, OpenBank(NamedBank("First"), "a"));
    EXPECT_TRUE(listener.events.empty()) << "a free key sends nothing";
    ASSERT_NE(manager.FindBank(userBank.ToUuid()), nullptr);

    manager.RegisterBank(key, OpenBank(NamedBank("Second"), "b"));
    EXPECT_EQ(listener.events,
              (std::vector<std::string>{"about " + userBank.ToText(), "changed " + userBank.ToText()}));
    // The bank is already out of the manager when the first notification goes out, so a listener
    // must not expect to look it up there.
    EXPECT_FALSE(listener.foundDuringChange);
    EXPECT_EQ(manager.FindBank(userBank.ToUuid())->GetName(), "Second");

    // The first removal adds two events to the earlier two. The second finds the key free and
    // sends nothing, which keeps the total at four.
    manager.RemoveBank(key);
    manager.RemoveBank(key);
    EXPECT_EQ(listener.events.size(), 4u);
    EXPECT_EQ(manager.FindBank(userBank.ToUuid()), nullptr);
    manager.RemoveListener(&listener);
}

// A listener may remove itself or others from inside a notification. Entries removed that way must
// not be called again in the running dispatch, and those behind them must still get their turn.
TEST_F(ManagerTest, ListenersRemovedDuringADispatchAreSkippedAndCompacted)
{
    RecordingListener first;
    RecordingListener second;
    RecordingListener third;
    first.onAboutToChange = [&](SampleBankManager* m) {
        m->RemoveListener(&first);
        m->RemoveListener(&second);
    };
    manager.AddListener(&first);
    manager.AddListener(&second);
    manager.AddListener(&third);
    manager.RegisterBank(7, OpenBank(NamedBank("A"), "a"));
    manager.RemoveBank(7);
    // The first listener sees the notification in which it removes itself and no later one. The
    // second is removed before its turn and sees none, while the third gets both.
    EXPECT_EQ(first.events.size(), 1u);
    EXPECT_TRUE(second.events.empty());
    EXPECT_EQ(third.events.size(), 2u);

    // Compacted afterwards: adding the removed ones again works as for new ones.
    first.onAboutToChange = nullptr;
    manager.AddListener(&second);
    manager.RegisterBank(7, OpenBank(NamedBank("B"), "b"));
    manager.RemoveBank(7);
    EXPECT_EQ(second.events.size(), 2u);
    EXPECT_EQ(first.events.size(), 1u);
    manager.RemoveListener(&second);
    manager.RemoveListener(&third);
}

// An object's id leads to its bank in one of two ways: by fields inside the id, or through the
// library's record of what the object refers to.
TEST_F(ManagerTest, ObjectsFindTheirBankById)
{
    TableLibrary library;
    manager.RegisterBank(0, OpenBank(NamedBank("Factory"), "f"));
    manager.RegisterBank((2u << 16) | 3u, OpenBank(NamedBank("User 3", 3), "u"));

    // Maker-form ids name their bank themselves.
    const ObjectId multiSample(kVendorUser, kDataTypeMultiSample, 3, 12);
    EXPECT_EQ(manager.FindBank(multiSample.ToUuid())->GetName(), "User 3");

    // Others by their record's one reference; without a usable one, bank 0 of vendor 0.
    const Poco::UUID referring("0f1e2d3c-4b5a-4697-8877-665544332211");
    EXPECT_EQ(manager.FindBank(referring)->GetName(), "Factory");
    library.records[referring.toString()] = {multiSample.ToBytes()};
    EXPECT_EQ(manager.FindBank(referring)->GetName(), "User 3");
    // Two references are ambiguous even though they are equal, so the lookup falls back to the
    // default id.
    library.records[referring.toString()] = {multiSample.ToBytes(), multiSample.ToBytes()};
    EXPECT_EQ(SampleBankManager::GetSampleBankId(referring), ObjectId());
    // Five characters are too few for an id in its byte form, so this reference counts as unusable
    // and bank 0 answers.
    library.records[referring.toString()] = {"short"};
    EXPECT_EQ(manager.FindBank(referring)->GetName(), "Factory");
}

// The scan descends into subfolders and picks files by the shape of their names. The key comes
// from the metadata itself: the renamed file still registers as bank 4, although its name no
// longer says so.
TEST_F(ManagerTest, ScanOpensEveryFileNamedLikeMetadata)
{
    const std::string banks = folder.Child("Sample");
    Poco::File(banks + "/02-0003").createDirectories();
    Poco::File(banks + "/02-0004/deeper").createDirectories();
    TestBanks::WriteFolderBank(banks + "/02-0003", NamedBank("Three", 3));

    // A name with the pattern but other characters is opened on its contents...
    const TestBanks::BuiltBank four = TestBanks::WriteFolderBank(banks + "/02-0004/deeper", NamedBank("Four", 4));
    Poco::File(four.metadataFile).renameTo(banks + "/02-0004/deeper/0123abcd-ef01-2345-0001-6789ffffffff");
    // ...one character more is not.
    const TestBanks::BuiltBank six = TestBanks::WriteFolderBank(banks + "/02-0004", NamedBank("Six", 6));
    Poco::File(six.metadataFile).renameTo(six.metadataFile + "0");

    EXPECT_TRUE(manager.ScanBankFolder(banks));
    EXPECT_EQ(manager.GetBankKeys(), (std::vector<uint32_t>{(2u << 16) | 3u, (2u << 16) | 4u}));
    // A folder that does not exist makes the scan report failure, whereas one whose files are
    // passed over or refused still counts as scanned.
    EXPECT_FALSE(manager.ScanBankFolder(folder.Child("missing")));
}

// As the file-system service, the scan reads nothing through a link that leads out of the
// root or nowhere; a link that stays inside is followed.
TEST_F(ManagerTest, ScanLeavesOutLinksThatLeadOutsideTheRoot)
{
    const std::string root = folder.Child("root");
    const std::string banks = root + "/Sample";
    const std::string outside = folder.Child("outside");
    for (const std::string& made :
         {banks + "/02-0002", banks + "/02-0004", outside + "/three", outside + "/four", root + "/Elsewhere/five"})
        Poco::File(made).createDirectories();
    TestBanks::WriteFolderBank(banks + "/02-0002", NamedBank("Two", 2));
    // A bank folder, and a metadata file, that lead outside.
    TestBanks::WriteFolderBank(outside + "/three", NamedBank("Three", 3));
    std::filesystem::create_directory_symlink(outside + "/three", banks + "/02-0003");
    const TestBanks::BuiltBank four = TestBanks::WriteFolderBank(outside + "/four", NamedBank("Four", 4));
    std::filesystem::create_symlink(four.metadataFile,
                                    banks + "/02-0004/" + Poco::Path(four.metadataFile).getFileName());
    // A bank folder that leads to another place inside, and a link that leads nowhere.
    TestBanks::WriteFolderBank(root + "/Elsewhere/five", NamedBank("Five", 5));
    std::filesystem::create_directory_symlink(root + "/Elsewhere/five", banks + "/02-0005");
    std::filesystem::create_symlink(folder.Child("nothing"), banks + "/02-0006");

    testing::internal::CaptureStderr();
    EXPECT_TRUE(manager.ScanBankFolder(banks, root));
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(manager.GetBankKeys(), (std::vector<uint32_t>{(2u << 16) | 2u, (2u << 16) | 5u}));
    // The log must name what was left out. The trailing slash in the third entry shows that the
    // file in the folder was refused, not the folder itself.
    for (const char* left : {"/02-0003", "/02-0006", "/02-0004/"})
        EXPECT_NE(logged.find(banks + left), std::string::npos) << left << " unnamed in\n" << logged;

    // The scanned folder itself is confined too.
    std::filesystem::create_directory_symlink(outside, root + "/Linked");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(manager.ScanBankFolder(root + "/Linked", root));
    testing::internal::GetCapturedStderr();
    // The count is still that of the first scan, so nothing below the refused folder was
    // registered.
    EXPECT_EQ(manager.GetBankKeys().size(), 2u);
}

// A compiled bank packs metadata, precache and PCM data into one file. The test reads the same
// samples twice, straight from the file at the offsets the bank reports and from the loaded
// precache, and compares both with the expected frames.
TEST_F(ManagerTest, BankFilesReadBackInMonolithicMode)
{
    BankShape shape = NamedBank("Packed", 0, 2);
    // The second sample uses another PCM file and two channels, so offsets that were right just
    // for the first PCM chunk or for mono data would show.
    shape.samples[1].pcmFile = 1;
    shape.samples[1].channels = 2;
    const TestBanks::BuiltBank built = TestBanks::WriteFolderBank(folder.Path(), shape);
    const std::string file = folder.Child("Packed.tavucompiledbank");
    TestBanks::WriteBankFile(file, built);
    EXPECT_TRUE(SampleBankManager::CheckBankFile(file));

    // The number and the vendor passed here set the bank's identity, although the metadata was
    // written for bank 0. The manager owns the bank, and the pointer returned is the one it has
    // registered.
    SampleBankFlat* bank = manager.OpenCompiledBankFile(file, 7, 1);
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(manager.GetBank((1u << 16) | 7u), bank);
    EXPECT_TRUE(bank->IsMonolithic());
    EXPECT_EQ(bank->GetBankId(), ObjectId(1, kDataTypeSample, 7, kBankIndex));
    // Any PCM index, the precache's included, leads to the same file, because the parts lie inside
    // it at different offsets.
    EXPECT_EQ(bank->GetPcmFilePath(0), file);
    EXPECT_EQ(bank->GetPcmFilePath(SampleBankBase::kPrecacheFileIndex), file);

    const std::atomic<bool> notCancelled{false};
    ASSERT_TRUE(bank->LoadPrecache(nullptr, notCancelled));
    const std::vector<uint8_t> whole = TestBanks::ReadFile(file);
    for (int s = 0; s < 2; ++s)
    {
        SCOPED_TRACE(s);
        SampleDataSourceBase* source = bank->GetSample(s)->GetDataSource();
        // Frames times channels times two bytes per value: 2000 bytes for the mono sample and 4000
        // for the stereo one.
        const size_t bytes = 1000u * shape.samples[static_cast<size_t>(s)].channels * 2u;
        // The sample's position in the whole file is the sum of the chunk's offset, 64 bytes and
        // the sample's offset within the chunk's data.
        const int64_t at = source->GetPcmChunkOffset(source->GetPcmFileIndex()) + 64 + source->GetDataOffset();
        // An offset of zero would point at the start of the file, as for a PCM file that stands
        // alone, and not at a chunk inside the bank file.
        ASSERT_GT(source->GetPcmChunkOffset(source->GetPcmFileIndex()), 0);
        EXPECT_EQ(std::vector<uint8_t>(whole.begin() + at, whole.begin() + at + static_cast<int64_t>(bytes)),
                  TestBanks::ExpectedFrames(shape, s, 0, 1000));
        int32_t frames = 0;
        // The call reports through its second argument how many frames the start cache holds, here
        // the whole sample of 1000.
        const uint8_t* data = source->GetStartCacheData(0, frames, false);
        ASSERT_EQ(frames, 1000);
        EXPECT_EQ(std::vector<uint8_t>(data, data + bytes), TestBanks::ExpectedFrames(shape, s, 0, 1000));
    }
}

// Runs the cheap structure check and the full open over the same damaged files. The two agree in
// all cases but the last, where the container is intact and just the metadata inside is bad.
TEST_F(ManagerTest, BankFilesOutOfShapeAreRefused)
{
    BankShape shape = NamedBank("Packed", 0, 2);
    shape.samples[1].pcmFile = 1;
    const TestBanks::BuiltBank built = TestBanks::WriteFolderBank(folder.Path(), shape);
    struct Case
    {
        const char* what;
        int payloads;
        int pcmItems;
        std::function<void(std::vector<uint8_t>&)> damage;
        bool accepted;
    };
    // Extra payloads are tolerated, as the case with five shows, but fewer than four are not. The
    // first three cases vary what the writer puts into the file; the others damage a finished file
    // afterwards.
    const Case cases[] = {
        {"five payloads", 5, -1, nullptr, true},
        {"three payloads", 3, -1, nullptr, false},
        {"three PCM items", 4, 3, nullptr, false},
        {"a truncated file", 4, -1, [](std::vector<uint8_t>& b) { b.resize(b.size() - 100); }, false},
        {"a wrong magic", 4, -1, [](std::vector<uint8_t>& b) { b[0] = 'X'; }, false},
        {"metadata that does not verify", 4, -1,
         [&built](std::vector<uint8_t>& b) {
             // The root offset of the metadata, which follows the header and its size word.
             const auto at = std::search(b.begin(), b.end(), built.metadata.begin(), built.metadata.end());
             // The metadata is located by its contents, so the damage hits it wherever the
             // container places it. A failed assertion here leaves just the lambda, and the checks
             // of the case still run.
             ASSERT_NE(at, b.end());
             at[0] = 0xFF;
             at[1] = 0xFF;
         },
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string file = folder.Child("bank.tavucompiledbank");
        TestBanks::WriteBankFile(file, built, c.payloads, c.pcmItems);
        if (c.damage)
        {
            std::vector<uint8_t> bytes = TestBanks::ReadFile(file);
            c.damage(bytes);
            TestBanks::WriteFile(file, bytes);
        }
        // The check looks at the container and not at whether the metadata verifies, so it passes
        // that case although opening fails. Converting to std::string compares the text and not
        // the addresses of two literals.
        const bool structureOk = c.accepted || c.what == std::string("metadata that does not verify");
        EXPECT_EQ(SampleBankManager::CheckBankFile(file), structureOk);
        SampleBankFlat* bank = manager.OpenCompiledBankFile(file, 0, 2);
        EXPECT_EQ(bank != nullptr, c.accepted);
        // Clears the key for the next case, so a bank accepted earlier cannot linger. Where the
        // open was refused the key is free and nothing happens.
        manager.RemoveBank(2u << 16);
    }
}

// A FIFO named like a bank's file would hold its reader until a writer came: every reader
// refuses it at once.
TEST_F(ManagerTest, AFifoInPlaceOfABankFileIsRefusedAtOnce)
{
    const std::string banks = folder.Child("Sample");
    Poco::File(banks + "/02-0003").createDirectories();
    const TestBanks::BuiltBank built = TestBanks::WriteFolderBank(banks + "/02-0003", NamedBank("Three", 3));
    Testing::FifoInPlace metadata(built.metadataFile);
    const std::string bankFile = folder.Child("bank.tavucompiledbank");
    Testing::FifoInPlace compiled(bankFile);
    ASSERT_TRUE(metadata.IsMade() && compiled.IsMade());

    // A refused file does not make the scan fail, since the folder itself could be read; the empty
    // key list at the end shows that no bank came of it.
    EXPECT_TRUE(manager.ScanBankFolder(banks));
    EXPECT_EQ(manager.OpenBankFile(built.metadataFile), nullptr);
    EXPECT_FALSE(manager.OpenBankMetadataFile(built.metadataFile));
    size_t size = 0;
    EXPECT_EQ(SampleBankManager::LoadBankMetadataFile(built.metadataFile, size), nullptr);
    EXPECT_FALSE(SampleBankManager::CheckBankFile(bankFile));
    EXPECT_EQ(manager.OpenCompiledBankFile(bankFile, 0, 2), nullptr);
    EXPECT_TRUE(manager.GetBankKeys().empty());
    EXPECT_FALSE(metadata.Stop()) << "a reader waited on the metadata FIFO";
    EXPECT_FALSE(compiled.Stop()) << "a reader waited on the bank file FIFO";
}

// The figure is the pool's usable bytes less 2000000, and zero when less than that is there. For
// 64 MiB it is 67108864 - 16 - 2000000 = 65108848.
TEST_F(ManagerTest, MemoryFiguresOfTheUserBank)
{
    EngineContext large(64);
    EXPECT_EQ(large.GetSampleBankManager()->GetUserSampleBankMemory(), 65108848u);

    struct Case
    {
        uint32_t poolBytes;
        uint32_t expected;
    };
    // Values around the limit: 2000017 bytes leave 2000001 usable and so a figure of 1, 2000016
    // give exactly 0, and 1000000 must not wrap to a huge unsigned number.
    for (const Case& c : {Case{2000016, 0}, Case{2000017, 1}, Case{1000000, 0}})
    {
        // Eight spare bytes leave room to round the start up to a multiple of 8, which the pool
        // demands. The vector is declared before the context, so it outlives the pool that uses
        // it.
        std::vector<uint8_t> memory(c.poolBytes + 8);
        EngineContext small;
        auto* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(memory.data()) + 7) & ~uintptr_t(7));
        ASSERT_TRUE(small.GetPrecacheMemoryPool()->InitializeWith(aligned, c.poolBytes));
        EXPECT_EQ(small.GetSampleBankManager()->GetUserSampleBankMemory(), c.expected) << c.poolBytes;
    }
    EngineContext none;
    EXPECT_EQ(none.GetSampleBankManager()->GetUserSampleBankMemory(), 0u);
}

// Follows registered banks from their metadata to loaded precaches and open PCM files. Just one of
// the two banks is marked for preload, which shows that the preload goes by the library while the
// opening of PCM files takes in both.
TEST_F(ManagerTest, PreloadAndPcmFilesOfRegisteredBanks)
{
    TableLibrary library;
    const BankShape shape = NamedBank("Preloaded", 5, 3);
    library.preloaded[shape.BankId().ToText()] = true;
    const std::string path = folder.Child("p");
    Poco::File(path).createDirectories();
    const TestBanks::BuiltBank built = TestBanks::WriteFolderBank(path, shape);
    ASSERT_TRUE(manager.OpenBankMetadataFile(built.metadataFile));
    // The key is the caller's choice: 9 means vendor 0 here, although the bank's own id names the
    // user vendor.
    manager.RegisterBank(9, OpenBank(NamedBank("Other", 9), "o"));

    // Only the collection marked for preload counts; its precache holds three blocks.
    const uint32_t precache = 3 * (1000 * 2 + 32);
    EXPECT_EQ(manager.GetPendingPreloadSize(), precache);
    EXPECT_EQ(manager.GetBankPrecacheSize(shape.BankId().ToUuid()), precache);
    EXPECT_EQ(manager.CountPcmFileHandles(), 2u);

    std::atomic<bool> cancel{true};
    // With the flag already set the call returns with nothing opened, so the same call further
    // down starts from closed files.
    manager.OpenAllPcmFiles(nullptr, 1, cancel);
    for (uint32_t key : manager.GetBankKeys())
        EXPECT_FALSE(manager.GetBank(key)->IsPcmFileOpen(0));
    cancel = false;
    manager.PreloadBanks(nullptr, cancel);
    EXPECT_TRUE(manager.FindBank(shape.BankId().ToUuid())->IsPrecacheLoaded());
    EXPECT_FALSE(manager.GetBank(9)->IsPrecacheLoaded());
    // A loaded bank is no longer pending, so the size falls to zero and a later preload would have
    // nothing to do.
    EXPECT_EQ(manager.GetPendingPreloadSize(), 0u);
    manager.OpenAllPcmFiles(nullptr, 1, cancel);
    for (uint32_t key : manager.GetBankKeys())
        EXPECT_TRUE(manager.GetBank(key)->IsPcmFileOpen(0));

    // A bank the library names by path.
    const std::string other = folder.Child("q");
    Poco::File(other).createDirectories();
    const BankShape loaded = NamedBank("Loaded", 11);
    library.paths[loaded.BankId().ToText()] = TestBanks::WriteFolderBank(other, loaded).metadataFile;
    // The first argument is the bank number and the second the vendor. The library knows a path
    // for 11 and none for 12, so the second call fails.
    EXPECT_TRUE(manager.LoadBank(11, kVendorUser));
    EXPECT_FALSE(manager.LoadBank(12, kVendorUser));
    EXPECT_EQ(manager.GetBank((2u << 16) | 11u)->GetName(), "Loaded");
}

// The result says whether this call loaded a precache, not whether the bank has one: a marked bank
// that is already loaded gives false.
TEST_F(ManagerTest, OneBankIsPreloadedByAnIdOfItsCollection)
{
    TableLibrary library;
    BankShape marked = NamedBank("Marked", 5);
    // Longer than the default 1000 frames, so the test covers a start cache of 3000 frames, or
    // 6000 bytes of mono data.
    marked.samples[0].frames = 3000;
    const BankShape unmarked = NamedBank("Unmarked", 6);
    library.preloaded[marked.BankId().ToText()] = true;
    for (const BankShape& shape : {marked, unmarked})
    {
        const std::string path = folder.Child(shape.name);
        Poco::File(path).createDirectories();
        ASSERT_TRUE(manager.OpenBankMetadataFile(TestBanks::WriteFolderBank(path, shape).metadataFile));
    }
    struct Case
    {
        const char* what;
        Poco::UUID id;
        bool loads;
    };
    const std::atomic<bool> notCancelled{false};
    // The order matters, because the last case repeats the id that the one before it has loaded.
    const Case cases[] = {
        {"a collection not marked for preload", unmarked.BankId().ToUuid(), false},
        {"a collection without a bank", NamedBank("Absent", 7).BankId().ToUuid(), false},
        {"a marked collection", marked.BankId().ToUuid(), true},
        {"the same once loaded", marked.BankId().ToUuid(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(manager.PreloadBank(c.id, nullptr, notCancelled), c.loads) << c.what;

    SampleDataSourceBase* source = manager.FindBank(marked.BankId().ToUuid())->GetSample(0)->GetDataSource();
    int32_t frames = 0;
    const uint8_t* start = source->GetStartCacheData(0, frames, false);
    ASSERT_EQ(frames, 3000);
    EXPECT_EQ(std::vector<uint8_t>(start, start + 3000 * 2), TestBanks::ExpectedFrames(marked, 0, 0, 3000));
    // The refused call must not have loaded the unmarked bank on the side.
    EXPECT_FALSE(manager.FindBank(unmarked.BankId().ToUuid())->IsPrecacheLoaded());
}

namespace
{
// When the first piece of a precache arrives, the preload holds the context's lock to
// advance its progress: then another thread removes the bank.
class RemovalDuringPreload : public Object::Listener
{
public:
    RemovalDuringPreload(SampleBankManager& banks, uint32_t bankKey) : manager(banks), key(bankKey) {}

    // Runs on the preloading thread at each advance of the progress, but acts just once, since the
    // future is valid from the first call on. Waiting here keeps the preload from going on, so a
    // removal that needed the preload to finish could not become ready.
    void ObjectValueChanged(Object*, int) override
    {
        if (removal.valid())
            return;
        removal = std::async(std::launch::async, [this] { manager.RemoveBank(key); });
        // The limit of ten seconds turns what would be a deadlock into a failed expectation: when
        // it runs out, the preload continues and a waiting removal can still end.
        removedAtOnce = removal.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }

    SampleBankManager& manager;
    uint32_t key;
    // Waited for by the test: a removal that waits for the preload ends after it.
    std::future<void> removal;
    bool removedAtOnce = false;
};
} // namespace

// The bank must leave the manager at once but stay alive until the load working on it is done. The
// test checks the two halves separately, the first by the removal's timing, the second by the
// progress and the pool's count.
TEST_F(ManagerTest, ABankRemovedWhileItIsPreloadedNeverWaitsForThePreloadAndGoesAfterIt)
{
    TableLibrary library;
    BankShape shape = NamedBank("Removed", 5);
    shape.samples[0].frames = 20000; // two pieces of precache and a rest
    library.preloaded[shape.BankId().ToText()] = true;
    const std::string path = folder.Child("r");
    Poco::File(path).createDirectories();
    ASSERT_TRUE(manager.OpenBankMetadataFile(TestBanks::WriteFolderBank(path, shape).metadataFile));
    const uint32_t key = SampleBankManager::MakeBankKey(shape.BankId());

    // The total is taken while the bank is still registered, so reaching it shows that the load
    // was not cut short by the removal.
    ProgressItem progress("Preload", int32_t(manager.GetPendingPreloadSize()));
    RemovalDuringPreload removal(manager, key);
    progress.AddListener(&removal);
    std::atomic<bool> cancel{false};
    manager.PreloadBanks(&progress, cancel);
    progress.RemoveListener(&removal);

    ASSERT_TRUE(removal.removal.valid());
    // The future has to be ready before the pool is looked at, as a removal still running could
    // hold on to the bank's memory.
    removal.removal.wait();
    EXPECT_TRUE(removal.removedAtOnce);
    // The load ran to its end on the removed bank, which has gone with its memory since.
    EXPECT_EQ(progress.GetDone(), progress.GetTotal());
    EXPECT_EQ(manager.GetBank(key), nullptr);
    PrecacheMemoryPool* pool = context.GetPrecacheMemoryPool();
    // Equal figures mean that the precache of the removed bank has gone back to the pool and that
    // no half-loaded rest stays charged.
    EXPECT_EQ(pool->GetFreeBytes(), pool->GetUsableBytes());
}

namespace
{
// Sets up a root folder in which a test places the user bank's files as an upload would, and then
// installs them. The members, the context among them, are built before SetUp runs, so the
// context's start scan cannot have seen those files; tests of that scan build a second context.
class InstallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FileSystem::GetInstance()->CreateRootFolders(root.Path(), true));
        collections = FileSystem::GetInstance()->GetCollectionsPath().toString();
        // The folder's path derives from the bank's id, which is how the manager finds an upload
        // when it is given no more than the id.
        bankFolder = MakeObjectIdFolder(collections, userBank);
        Poco::File(bankFolder).createDirectories();
    }

    // Writes into the folder of the user bank whatever id the shape has, so a test can place a
    // bank that does not belong there.
    TestBanks::BuiltBank Upload(const BankShape& shape) { return TestBanks::WriteFolderBank(bankFolder, shape); }

    TestBanks::TempFolder root;
    EngineContext context{16};
    SampleBankManager& manager = *context.GetSampleBankManager();
    const ObjectId userBank{kVendorUser, kDataTypeSample, 0, kBankIndex};
    std::string collections;
    std::string bankFolder;
};
} // namespace

// The new bank is judged before the old one is let go. Comparing pointers after a refusal shows
// that the installed object itself was kept and not loaded anew from the files, which have changed
// by then.
TEST_F(InstallTest, InstalledBankReplacesTheOldOneOnlyWhenItIsSound)
{
    BankShape first = NamedBank("First", 0, 2);
    // More frames than the start cache takes: of the 9000 just 8192 are expected below, while the
    // rest stays in the PCM file.
    first.samples[1].frames = 9000;
    Upload(first);
    ASSERT_TRUE(manager.InstallUserBank(userBank.ToBytes()));
    SampleBankBase* installed = manager.FindBank(userBank.ToUuid());
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(installed->GetMultiSample(0)->GetName(), "First Multi");
    // Installing includes loading the precache and opening the PCM files, so the bank is ready to
    // use when the call returns.
    EXPECT_TRUE(installed->IsPrecacheLoaded());
    EXPECT_TRUE(installed->IsPcmFileOpen(0));
    int32_t frames = 0;
    const uint8_t* start = installed->GetSample(1)->GetDataSource()->GetStartCacheData(0, frames, false);
    ASSERT_EQ(frames, 8192);
    EXPECT_EQ(std::vector<uint8_t>(start, start + 8192 * 2), TestBanks::ExpectedFrames(first, 1, 0, 8192));

    // A corrupted metadata file is refused and the installed bank stays.
    const std::string metadataFile = bankFolder + "/" + userBank.ToText();
    std::vector<uint8_t> bytes = TestBanks::ReadFile(metadataFile);
    // Overwriting the first byte is enough to make the metadata fail its verification; the other
    // files stay as they were.
    bytes[0] = 0xF0;
    TestBanks::WriteFile(metadataFile, bytes);
    EXPECT_FALSE(manager.InstallUserBank(userBank.ToBytes()));
    EXPECT_EQ(manager.FindBank(userBank.ToUuid()), installed);
    EXPECT_EQ(installed->GetMultiSample(0)->GetName(), "First Multi");

    // A bank whose metadata names another bank is not taken for the user bank.
    Poco::File(bankFolder).remove(true);
    Poco::File(bankFolder).createDirectories();
    BankShape elsewhere = NamedBank("Elsewhere", 1);
    const TestBanks::BuiltBank other = Upload(elsewhere);
    // Gives the metadata of bank 1 the file name of the user bank, so the name passes and just the
    // id inside gives it away.
    Poco::File(other.metadataFile).renameTo(metadataFile);
    EXPECT_FALSE(manager.InstallUserBank(userBank.ToBytes()));
    EXPECT_EQ(manager.FindBank(userBank.ToUuid()), installed);

    // A sound one replaces it.
    Poco::File(bankFolder).remove(true);
    Poco::File(bankFolder).createDirectories();
    Upload(NamedBank("Second", 0, 3));
    ASSERT_TRUE(manager.InstallUserBank(userBank.ToBytes()));
    // The bank is looked up again because the earlier pointer belonged to the bank that has now
    // been replaced.
    EXPECT_EQ(manager.FindBank(userBank.ToUuid())->GetMultiSample(0)->GetName(), "Second Multi");
    EXPECT_EQ(manager.FindBank(userBank.ToUuid())->GetNumSamples(), 3);
}

// Any of the bank's files a FIFO: the install fails at once, and the bank installed before stays.
TEST_F(InstallTest, AFifoInPlaceOfAnUploadedFileIsRefusedAndTheInstalledBankStays)
{
    const BankShape shape = NamedBank("Kept", 0, 2);
    Upload(shape);
    ASSERT_TRUE(manager.InstallUserBank(userBank.ToBytes()));
    SampleBankBase* installed = manager.FindBank(userBank.ToUuid());
    ASSERT_NE(installed, nullptr);
    const std::function<std::string(const TestBanks::BuiltBank&)> files[] = {
        [](const TestBanks::BuiltBank& built) { return built.metadataFile; },
        [](const TestBanks::BuiltBank& built) { return built.pcmFiles[0]; },
        [](const TestBanks::BuiltBank& built) { return built.precacheFile; },
    };
    for (const auto& file : files)
    {
        // Each round starts from an empty folder, because the round before has left one of the
        // files replaced.
        Poco::File(bankFolder).remove(true);
        Poco::File(bankFolder).createDirectories();
        // The same sound shape is uploaded in each round, so nothing but the FIFO can be the
        // reason for a refusal.
        const std::string path = file(Upload(shape));
        SCOPED_TRACE(path);
        Testing::FifoInPlace fifo(path);
        ASSERT_TRUE(fifo.IsMade());
        EXPECT_FALSE(manager.InstallUserBank(userBank.ToBytes()));
        EXPECT_FALSE(fifo.Stop()) << "the install waited on the FIFO";
        EXPECT_EQ(manager.FindBank(userBank.ToUuid()), installed);
    }
}

// The bank's files are read while the context is free: a slow disk, or a file that cannot
// be read at once, stalls no other request. Here the context is held while the install
// runs, and the install reads its metadata all the same.
TEST_F(InstallTest, TheBankIsReadBeforeTheContextIsLocked)
{
    const TestBanks::BuiltBank built = Upload(NamedBank("Read First", 0, 2));
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch is set up before the install starts so that no event can be missed.
    // IN_CLOSE_NOWRITE reports files that were opened just for reading, so a file being written
    // does not count.
    ASSERT_GE(::inotify_add_watch(watch, bankFolder.c_str(), IN_CLOSE_NOWRITE), 0);
    const std::string metadataName = Poco::Path(built.metadataFile).getFileName();
    // Declared outside the locked block: the destructor of a future from std::async waits for its
    // task, which would hang if the install needed the context while it was still held.
    std::future<bool> installed;
    bool readWhileLocked = false;
    {
        ContextWriteLock held(&context);
        installed = std::async(std::launch::async, [&] { return manager.InstallUserBank(userBank.ToBytes()); });
        // Bounded so that an install that waits for the context ends the test.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(Testing::FifoInPlace::kBoundSeconds);
        while (!readWhileLocked && std::chrono::steady_clock::now() < deadline)
        {
            // The wait of 100 milliseconds at most lets the loop come back to its deadline even
            // when no event arrives.
            pollfd ready{watch, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            // One read may deliver several events, and the buffer is aligned for the records that
            // are read out of it in place.
            alignas(inotify_event) char events[4096];
            const ssize_t length = ::read(watch, events, sizeof events);
            for (ssize_t at = 0; at < length;)
            {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                readWhileLocked = readWhileLocked || (event->len > 0 && metadataName == event->name);
                // Records vary in length: the fixed part is followed by len bytes of padded name.
                // An event about the folder itself has no name and a len of zero, which is why len
                // is tested before the name is compared.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }
    ::close(watch);
    EXPECT_TRUE(readWhileLocked) << "the install waited for the context before it read the bank";
    // Asked for after the lock is released, because the install needs the context to put the bank
    // in place.
    EXPECT_TRUE(installed.get());
    EXPECT_NE(manager.FindBank(userBank.ToUuid()), nullptr);
}

// Four ids that must be turned away: another vendor, another data type, one byte too few and one
// too many. Both calls run on each, with a real upload in place that a loosely checked id could
// install or delete.
TEST_F(InstallTest, OnlyUserBankIdsAreInstalledOrRemoved)
{
    Upload(NamedBank("User"));
    const ObjectId factory(kVendorTavu, kDataTypeSample, 0, kBankIndex);
    const ObjectId pcmFile(kVendorUser, kDataTypeMonolithicPcm, 0, 0);
    for (const std::string& id :
         {factory.ToBytes(), pcmFile.ToBytes(), userBank.ToBytes().substr(0, 15), userBank.ToBytes() + "x"})
    {
        EXPECT_FALSE(manager.InstallUserBank(id));
        EXPECT_FALSE(manager.RemoveUserBank(id));
    }
    EXPECT_TRUE(manager.GetBankKeys().empty());
    // The folder's survival shows that the refused removals did not delete anything.
    EXPECT_TRUE(Poco::File(bankFolder).exists());
}

// Removal takes the bank out of the manager, returns its precache to the pool and deletes the
// uploaded folder.
TEST_F(InstallTest, RemovingTheUserBankDeletesItsFiles)
{
    Upload(NamedBank("User"));
    ASSERT_TRUE(manager.InstallUserBank(userBank.ToBytes()));
    const int32_t freeInstalled = context.GetPrecacheMemoryPool()->GetFreeBytes();
    EXPECT_TRUE(manager.RemoveUserBank(userBank.ToBytes()));
    EXPECT_EQ(manager.FindBank(userBank.ToUuid()), nullptr);
    EXPECT_FALSE(Poco::File(bankFolder).exists());
    EXPECT_GT(context.GetPrecacheMemoryPool()->GetFreeBytes(), freeInstalled);
    EXPECT_EQ(context.GetPrecacheMemoryPool()->GetFreeBytes(), context.GetPrecacheMemoryPool()->GetUsableBytes());
    // Removing a bank that is gone already still succeeds, so the call can be repeated. Installing
    // fails then, since the files have been deleted.
    EXPECT_TRUE(manager.RemoveUserBank(userBank.ToBytes()));
    EXPECT_FALSE(manager.InstallUserBank(userBank.ToBytes()));
}

// Uses a context of 1 MiB. Forty stereo samples of 8192 frames need 40 * (8192 * 2 * 2 + 32) =
// 1312000 bytes, more than the 1048560 the pool can offer even when empty.
TEST_F(InstallTest, BankLargerThanThePoolIsRefused)
{
    EngineContext tight(1);
    SampleBankManager& tightManager = *tight.GetSampleBankManager();
    Upload(NamedBank("Small"));
    ASSERT_TRUE(tightManager.InstallUserBank(userBank.ToBytes()));

    Poco::File(bankFolder).remove(true);
    Poco::File(bankFolder).createDirectories();
    BankShape large = NamedBank("Large", 0, 40);
    for (auto& sample : large.samples)
    {
        sample.channels = 2;
        sample.frames = 8192;
    }
    Upload(large);
    const int32_t free = tight.GetPrecacheMemoryPool()->GetFreeBytes();
    EXPECT_FALSE(tightManager.InstallUserBank(userBank.ToBytes()));
    // The small bank must still be there, and the equal count of free bytes shows that the refused
    // install left no partial allocation behind.
    EXPECT_EQ(tightManager.FindBank(userBank.ToUuid())->GetName(), "Small");
    EXPECT_EQ(tight.GetPrecacheMemoryPool()->GetFreeBytes(), free);
}

// A second context stands for a restart: it has to find the uploaded bank by itself, without an
// install call. The measuring function then works on the files alone and needs no context.
TEST_F(InstallTest, StartUpScanAndCollectionSizes)
{
    const TestBanks::BuiltBank built = Upload(NamedBank("Scanned", 0, 2));
    EngineContext restarted(16);
    SampleBankBase* bank = restarted.GetSampleBankManager()->FindBank(userBank.ToUuid());
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->GetName(), "Scanned");

    uint32_t precache = 0;
    uint64_t total = 0;
    for (const std::string& file : {built.metadataFile, built.precacheFile, built.pcmFiles[0]})
        total += Poco::File(file).getSize();
    // A folder between the files must add nothing to the total.
    Poco::File(bankFolder + "/sub").createDirectories();
    EXPECT_EQ(SampleBankManager::MeasureCollectionFiles(userBank, precache), total);
    // Two mono samples of 1000 frames: 2 * 2032 = 4064 bytes.
    EXPECT_EQ(precache, 2u * (1000 * 2 + 32));
    // An arbitrary start value reveals a write: for a collection without files the function
    // returns zero and leaves the argument as it was.
    uint32_t untouched = 77;
    EXPECT_EQ(
        SampleBankManager::MeasureCollectionFiles(ObjectId(kVendorUser, kDataTypeSample, 9, kBankIndex), untouched),
        0u);
    EXPECT_EQ(untouched, 77u);
}

// The start scans the bank folders confined to the file system's root, not to the folder it
// scans: a bank folder that links to another place inside the root is a bank.
TEST_F(InstallTest, TheStartScanFollowsABankFolderLinkThatStaysInsideTheRoot)
{
    const std::string elsewhere = root.Path() + "/Elsewhere/bank";
    Poco::File(elsewhere).createDirectories();
    TestBanks::WriteFolderBank(elsewhere, NamedBank("Elsewhere"));
    // The link needs the name of the bank folder, so the real one made in SetUp has to go first.
    Poco::File(bankFolder).remove(true);
    std::filesystem::create_directory_symlink(elsewhere, bankFolder);
    EngineContext restarted(16);
    SampleBankBase* bank = restarted.GetSampleBankManager()->FindBank(userBank.ToUuid());
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->GetName(), "Elsewhere");
}

// A bank folder that leads out of the root is neither measured nor read, and is named.
TEST_F(InstallTest, TheCollectionMeasureReadsNothingThroughABankFolderThatLeadsOutside)
{
    TestBanks::TempFolder outside;
    TestBanks::WriteFolderBank(outside.Path(), NamedBank("Outside", 0, 2));
    Poco::File(bankFolder).remove(true);
    std::filesystem::create_directory_symlink(outside.Path(), bankFolder);
    uint32_t precache = 77;
    testing::internal::CaptureStderr();
    // Zero is returned and the argument stays as it was, the same answer as for a collection that
    // is not there.
    EXPECT_EQ(SampleBankManager::MeasureCollectionFiles(userBank, precache), 0u);
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(precache, 77u);
    EXPECT_NE(logged.find(bankFolder), std::string::npos) << logged;
}

// The bank folder swapped for a link to a bank outside once the scan has checked it, as the
// bank's files are about to be opened: the start opens nothing there.
TEST_F(InstallTest, ABankFolderSwappedForALinkDuringTheStartOpensNothingOutside)
{
    TestBanks::TempFolder outside;
    TestBanks::WriteFolderBank(outside.Path(), NamedBank("Outside", 0, 2));
    Upload(NamedBank("Inside", 0, 2));
    int swaps = 0;
    SetPathCheckedHook([&](const std::string& path) {
        // Acts on the first path below the bank folder and ignores later ones. The search from
        // position 0 works as a prefix test, and the added slash keeps out the folder itself and
        // names that merely begin alike.
        if (swaps > 0 || path.rfind(bankFolder + "/", 0) != 0)
            return;
        ++swaps;
        // The real folder is moved aside instead of deleted, so that its files still exist while
        // its old name now leads outside.
        std::filesystem::rename(bankFolder, root.Path() + "/Aside");
        std::filesystem::create_directory_symlink(outside.Path(), bankFolder);
    });
    testing::internal::CaptureStderr();
    {
        EngineContext restarted(16);
        // The hook refers to local variables of the test, so it is cleared as soon as the start
        // scan in the constructor is over. The measuring below then sees the link from the
        // beginning.
        SetPathCheckedHook(nullptr);
        SampleBankBase* bank = restarted.GetSampleBankManager()->FindBank(userBank.ToUuid());
        // No bank at all is as good a result as the one from inside; what must not turn up is the
        // bank from outside.
        if (bank != nullptr)
            EXPECT_EQ(bank->GetName(), "Inside");
        uint32_t precache = 0;
        EXPECT_EQ(SampleBankManager::MeasureCollectionFiles(userBank, precache), 0u);
    }
    const std::string logged = testing::internal::GetCapturedStderr();
    // Exactly one swap proves that the scan came through the hook; without it the test would pass
    // with nothing tried.
    EXPECT_EQ(swaps, 1);
    EXPECT_NE(logged.find("Refusing " + bankFolder), std::string::npos) << logged;
}

// Sixteen categories, 0 to 15, have entries of their own. An index outside that range has no
// subcategories and is named by its number, negative ones included.
TEST(SampleCategoryTable, NamesAndCounts)
{
    EXPECT_EQ(GetSampleSubCategoryCount(0), 4);
    EXPECT_EQ(GetSampleSubCategoryCount(1), 3);
    EXPECT_EQ(GetSampleSubCategoryCount(15), 3);
    EXPECT_EQ(GetSampleSubCategoryCount(16), 0);
    EXPECT_EQ(GetSampleSubCategoryCount(-1), 0);
    EXPECT_EQ(GetSampleCategoryName(0), "Keyboard");
    EXPECT_EQ(GetSampleCategoryName(14), "Short Decay/Hit");
    EXPECT_EQ(GetSampleCategoryName(16), "User 16");
    EXPECT_EQ(GetSampleCategoryName(40), "User 40");
    EXPECT_EQ(GetSampleCategoryName(-1), "User -1");
    // Different categories may share a subcategory name, so the name alone does not identify the
    // pair.
    EXPECT_EQ(GetSampleSubCategoryName(3, 0), "Ensemble");
    EXPECT_EQ(GetSampleSubCategoryName(5, 0), "Ensemble");
    EXPECT_EQ(GetSampleSubCategoryName(15, 2), "Perc");
    // A subcategory out of range falls back to the number of the category, not its own: category 2
    // with subcategory 5 gives "User 2".
    EXPECT_EQ(GetSampleSubCategoryName(2, 5), "User 2");
    EXPECT_EQ(GetSampleSubCategoryName(0, 8), "User 0");
    EXPECT_EQ(GetSampleSubCategoryName(17, 0), "User 17");
}
} // namespace Corvane
