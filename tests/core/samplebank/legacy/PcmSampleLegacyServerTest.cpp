// Legacy upload sessions over TCP on 127.0.0.1 against a running object server: a whole
// upload read back by the sample-bank reader, every refusal with its reply, the
// session's time-outs and lifetime, and the object server's start of the upload.

#include "ContextWriteLock.h"
#include "EngineContext.h"
#include "EngineFixture.h"
#include "FileSystem.h"
#include "LegacyMetadataImport.h"
#include "LegacyTestSupport.h"
#include "MonolithicPcmFile.h"
#include "MultiSampleSet.h"
#include "Performance.h"
#include "PerformanceSelect.h"
#include "PcmSampleLegacyServer.h"
#include "PcmSampleLegacyServerSession.h"
#include "SampleBankFlat.h"
#include "SampleBankLibrary.h"
#include "SampleBankManager.h"
#include "SampleBankOstvari.h"
#include "SampleScrambleWord.h"
#include "Server.h"
#include "ServerTestSupport.h"
#include "SoundLibrary.h"
#include "Storage/ObjectInfo.pb.h"

#include <Poco/File.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Path.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace Corvane
{
namespace
{
using namespace LegacyTesting;

// Milliseconds a client socket waits for one receive. It is far above the 200 ms session time-outs
// set in some tests, so the server's time-out acts first there and a silent server fails the test
// instead of hanging it.
constexpr int kClientWaitMs = 20000;

// The files of banks are found where the sound library keeps them.
class LibraryPaths : public SampleBankLibrary
{
public:
    // Installs this object as the library in use for as long as it lives, and the destructor takes
    // it out again. The fixture declares it as its first member, so it is in place before SetUp
    // starts a server and is destroyed after the other members.
    LibraryPaths() { SampleBankLibrary::Set(this); }
    ~LibraryPaths() override { SampleBankLibrary::Set(nullptr); }
    bool IsCollectionPreloaded(const ObjectId&) override { return false; }
    std::string GetFilePath(const ObjectId& id) override
    {
        return SoundLibrary::GetInstance()->GetFilePath(id.ToUuid());
    }
    bool FindRecordReferences(const Poco::UUID&, std::vector<std::string>&) override { return false; }
};

// An uploading tool: one command per send, then its reply line.
class LegacyClient
{
public:
    explicit LegacyClient(int port)
    {
        socket.connect(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(port)));
        // Poco counts a Timespan in microseconds, so 20000 ms becomes 20,000,000. The cast comes
        // before the product so that it is computed in the wide type. A receive that runs out of
        // time throws, which the tests can tell from a connection that was closed.
        socket.setReceiveTimeout(Poco::Timespan(Poco::Timespan::TimeDiff(kClientWaitMs) * 1000));
    }

    std::string Command(const std::string& line) { return Raw(line + "\r\n"); }

    // Sends the bytes as they are and waits for the reply.
    std::string Raw(const std::string& bytes)
    {
        Send(bytes.data(), bytes.size());
        return Reply();
    }

    std::string Data(const std::vector<uint8_t>& bytes)
    {
        Send(bytes.data(), bytes.size());
        return Reply();
    }

    // Sends without reading a reply. Tests use it directly where no reply is due yet, as with data
    // cut short or a client still waiting its turn.
    void Send(const void* bytes, size_t count)
    {
        // sendBytes may take fewer bytes than it was given, so the loop goes on from the first
        // unsent byte until the count is reached. A count of zero sends nothing.
        for (size_t sent = 0; sent < count;)
            sent += size_t(socket.sendBytes(static_cast<const char*>(bytes) + sent, int(count - sent)));
    }

    // The next reply without its line end; empty once the server closed the connection.
    std::string Reply()
    {
        // Reads byte by byte so that nothing behind the line end is taken from the socket and the
        // next call starts at the next reply. The size test keeps size() - 2 from wrapping below
        // zero. A connection that closes in the middle of a line gives an empty string too, and
        // the part already read is dropped.
        std::string line;
        char c = 0;
        while (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0)
        {
            if (socket.receiveBytes(&c, 1) != 1)
                return std::string();
            line.push_back(c);
        }
        return line.substr(0, line.size() - 2);
    }

    // Waits for one byte and takes an orderly close or a reset as closed. A byte that does arrive
    // means the connection is open and is lost to later reads, so call this after the expected
    // replies are read. An open but silent connection ends in the socket's time-out exception.
    bool IsClosed()
    {
        char c = 0;
        try
        {
            return socket.receiveBytes(&c, 1) == 0;
        }
        catch (const Poco::Net::ConnectionResetException&)
        {
            return true;
        }
    }

private:
    Poco::Net::StreamSocket socket;
};

ObjectId BankIdOf(int32_t number)
{
    // The number goes into an unsigned 16-bit field, so 32771 (0x8003) keeps its value although it
    // does not fit a signed 16-bit integer.
    return ObjectId(kVendorTavu, kDataTypeSample, static_cast<uint16_t>(number), kBankIndex);
}

// Lays the values out as 16-bit words, low byte first, each XORed with the mask. Mask 0 gives the
// plain words: -9000 is 0xDCD8 and becomes D8 DC. The same function therefore builds both what the
// tool sends and what the PCM file should hold.
std::vector<uint8_t> Words(const std::vector<int16_t>& values, uint16_t mask)
{
    std::vector<uint8_t> bytes;
    for (int16_t value : values)
    {
        const auto word = static_cast<uint16_t>(uint16_t(value) ^ mask);
        bytes.push_back(static_cast<uint8_t>(word & 0xFF));
        bytes.push_back(static_cast<uint8_t>(word >> 8));
    }
    return bytes;
}

class LegacyUploadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The object server comes first because the legacy server is built on it, and the database
        // is opened before an upload can write its rows. Each test gets a server pair and a port
        // of its own.
        running = std::make_unique<Testing::RunningServer>();
        ASSERT_TRUE(SoundLibrary::GetInstance()->OpenDatabase());
        legacy = std::make_unique<PcmSampleLegacyServer>(running->GetServer());
        port = Testing::FindFreePortPair();
        ASSERT_TRUE(legacy->Start(port));
        ASSERT_EQ(legacy->GetPort(), port);
    }

    void TearDown() override
    {
        // The legacy server holds on to the object server it was built with, so it has to go
        // first.
        legacy.reset();
        running.reset();
    }

    EngineContext& Context() { return running->GetContext(); }
    SampleBankManager& Manager() { return *Context().GetSampleBankManager(); }

    // Looks the bank up under the context lock but lets go of the lock on return. Tests compare
    // the pointer or check its type; code that reads further into the bank takes the lock itself.
    // Null means that no bank is registered under that number.
    SampleBankBase* RegisteredBank(int32_t number)
    {
        ContextWriteLock lock(&Context());
        return Manager().GetBank(SampleBankManager::MakeBankKey(BankIdOf(number)));
    }

    std::string BankFolder(int32_t number) const
    {
        return MakeObjectIdFolder(FileSystem::GetInstance()->GetCollectionsPath().toString(), BankIdOf(number));
    }
    std::string MetadataPath(int32_t number) const
    {
        return MakeObjectIdFilePath(FileSystem::GetInstance()->GetCollectionsPath().toString(), BankIdOf(number));
    }

    int64_t RowOf(const ObjectId& id)
    {
        // Stays 0 when the query finds no row, and the tests read 0 as "not in the database".
        int64_t row = 0;
        SoundLibrary::GetInstance()->SelectColumnWhere(SoundLibrary::Column::COLUMN_UUID,
                                                       SoundLibrary::UuidToDatabaseText(id.ToUuid()),
                                                       SoundLibrary::Column::COLUMN_ID, row);
        return row;
    }

    // A whole bank of one 16-bit sample and one multisample, saved.
    void UploadSmallBank(LegacyClient& client, int32_t number)
    {
        // A failed ASSERT leaves just this helper, not the test that called it, so a caller that
        // cannot go on without the bank wraps the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(client.Command("VERS 102"), "200 OK");
        ASSERT_EQ(client.Command("BANK " + std::to_string(number) + " 1"), "200 OK");
        // The sizes are in bytes, in the order PCM data, samples, key zones, multisamples, drums:
        // 100 words of 2 bytes make 200, then one record each of 86, 22 and 28 bytes, and no drum.
        ASSERT_EQ(client.Command("ALOC 200 86 22 28 0"), "200 OK");
        ASSERT_EQ(client.Command("WPCM 200 0 0 2 200"), "200 OK");
        ASSERT_EQ(client.Data(Words(std::vector<int16_t>(100, 7), kSampleScrambleWord)),
                  "201 PCM image update complete");
        SampleRecordShape sample;
        sample.end = 100;
        ASSERT_EQ(client.Command("WSMP 86 0"), "200 OK");
        ASSERT_EQ(client.Data(sample.Bytes()), "202 CSample image update complete");
        // The multisample goes before the key zone, because a zone record is refused while the
        // multisample that holds it is absent.
        ASSERT_EQ(client.Command("WMLT 28 0"), "200 OK");
        ASSERT_EQ(client.Data(MultiSampleRecord(0, 1, 0, "Small")), "204 CMultisample image update complete");
        ASSERT_EQ(client.Command("WREL 22 0"), "200 OK");
        ASSERT_EQ(client.Data(KeyZoneRecordShape().Bytes()), "203 CSample keyZone image update complete");
        ASSERT_EQ(client.Command("SAVE"), "221 All images saved");
    }

    LibraryPaths paths;
    std::unique_ptr<Testing::RunningServer> running;
    std::unique_ptr<PcmSampleLegacyServer> legacy;
    int port = 0;
};

TEST_F(LegacyUploadTest, WholeUploadIsSavedAndReadBackAsACompiledBank)
{
    // Above 32767, so a step that kept the number in a signed 16-bit value would lose it. It is
    // also sent as "32,771" to go through the thousands separator.
    constexpr int32_t kNumber = 32771;
    // The old instrument's metadata of the bank, for the remap table.
    {
        Poco::Path old(GetLegacyMetadataPath(kNumber));
        Poco::File(old.parent()).createDirectories();
        // The pieces with zero bytes are built with an explicit length, since a plain literal
        // would end at its first zero. The name is padded with 19 spaces to 24 characters. The
        // temporary stream closes at the end of its statement, so the file is complete before the
        // client connects.
        std::string bytes = "ZELKAMTD";
        bytes += std::string("\x03\x00", 2) + std::string("\x01\x00\x00\x00", 4) + std::string(40, '\0');
        bytes += "Piano" + std::string(19, ' ') + std::string(4, '\0');
        std::ofstream(old.toString(), std::ios::binary) << bytes;
    }

    // Sample 0: 3000 frames of 16-bit words; sample 1: 500 coded frames behind them.
    std::vector<int16_t> words(3000);
    // The values climb from -9000 to 2999 * 7 - 9000 = 11993, with both signs and no repeats, so
    // swapped bytes, a wrong mask or a shifted offset would show in the comparison.
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<int16_t>(i * 7 - 9000);
    std::vector<uint8_t> codes(500);
    for (size_t i = 0; i < codes.size(); ++i)
        codes[i] = static_cast<uint8_t>(i % 5);

    LegacyClient client(port);
    EXPECT_EQ(client.Command("VERS 102"), "200 OK");
    EXPECT_EQ(client.Command("BANK 32,771 1"), "200 OK");
    // The spaces around the name are there to be trimmed: the saved bank reads back as "Grand
    // Piano", with the inner space kept.
    EXPECT_EQ(client.Command("NAME   Grand Piano   "), "200 OK");
    // 6500 bytes are 3000 words of 2 bytes plus 500 coded bytes. The rest is two samples (2 * 86),
    // two key zones (2 * 22), two multisamples (2 * 28) and one drum (28).
    EXPECT_EQ(client.Command("ALOC 6500 172 44 56 28"), "200 OK");
    // The arguments are the byte count, the offset, the file number, the bytes per sample and the
    // file's total size. This piece fills bytes 0 to 5999 of 6500, and the next one starts at 6000
    // and completes the file.
    EXPECT_EQ(client.Command("WPCM 6000 0 0 2 6500"), "200 OK");
    EXPECT_EQ(client.Data(Words(words, kSampleScrambleWord)), "201 PCM image update complete");
    EXPECT_EQ(client.Command("WPCM 500 6000 0 1 6500"), "200 OK");
    EXPECT_EQ(client.Data(codes), "201 PCM image update complete");

    SampleRecordShape plain;
    plain.end = 3000;
    plain.loopStart = 100;
    plain.start[1] = 50;
    SampleRecordShape coded;
    coded.flags = kLegacyCoded;
    coded.bytesPerSample = 1;
    // Counted in bytes of PCM data, not in frames: the first sample's 3000 words end at byte 6000.
    coded.pcmOffset = 6000;
    coded.end = 500;
    // The first start point lies at frame 10, so the decoder state saved for it has to hold the
    // values of the two frames before, 9 and 8.
    coded.start[0] = 10;
    coded.rate = 24000;
    EXPECT_EQ(client.Command("WSMP 172 0"), "200 OK");
    EXPECT_EQ(client.Data(Join({plain.Bytes(), coded.Bytes()})), "202 CSample image update complete");
    EXPECT_EQ(client.Command("WMLT 56 0"), "200 OK");
    EXPECT_EQ(client.Data(Join({MultiSampleRecord(0, 2, 1, "Piano-L"), MultiSampleRecord(0, 1, 2, "Pad")})),
              "204 CMultisample image update complete");
    KeyZoneRecordShape low;
    // Only the top key is set. The next zone's bottom key follows from it and reads back as 61.
    low.topKey = 60;
    KeyZoneRecordShape high;
    high.sample = 1;
    high.levelA = 50;
    EXPECT_EQ(client.Command("WREL 44 0"), "200 OK");
    EXPECT_EQ(client.Data(Join({low.Bytes(), high.Bytes()})), "203 CSample keyZone image update complete");
    EXPECT_EQ(client.Command("WDRM 28 0"), "200 OK");
    EXPECT_EQ(client.Data(DrumRecord(1, 3, "Kick")), "205 CDrum sample image update complete");
    EXPECT_EQ(client.Command("SLMS 1"), "200 OK");
    EXPECT_EQ(client.Command("SAVE"), "221 All images saved");

    // The PCM file holds the plain words, then the coded bytes as sent.
    const std::string pcmPath =
        MakeObjectIdFilePath(FileSystem::GetInstance()->GetCollectionsPath().toString(),
                             ObjectId(kVendorTavu, kDataTypeMonolithicPcm, uint16_t(kNumber), 0));
    // The size read from the file has to match the 6500 bytes announced by ALOC and WPCM.
    EXPECT_EQ(SampleBankBase::ReadMonolithicPcmDataSize(pcmPath), 6500u);
    const std::vector<uint8_t> pcm = ReadWholeFile(pcmPath);
    const std::vector<uint8_t> plainWords = Words(words, 0);
    // The audio starts 64 bytes into the file. This has to be an ASSERT, because std::equal below
    // would otherwise read past the end of a short file.
    ASSERT_GE(pcm.size(), 64u + 6500u);
    EXPECT_TRUE(std::equal(plainWords.begin(), plainWords.end(), pcm.begin() + 64));
    EXPECT_TRUE(std::equal(codes.begin(), codes.end(), pcm.begin() + 64 + 6000));

    // The sample-bank reader takes the saved bank.
    std::unique_ptr<SampleBankFlat> saved = Manager().OpenBankFile(MetadataPath(kNumber));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->GetName(), "Grand Piano");
    EXPECT_EQ(saved->GetBankId(), BankIdOf(kNumber));
    // Two multisamples and one drum: the drum is stored as a multisample behind the others, so it
    // has index 2.
    ASSERT_EQ(saved->GetNumMultiSamples(), 3);
    EXPECT_EQ(saved->GetMultiSample(0)->GetName(), "Piano");
    EXPECT_EQ(saved->GetMultiSample(1)->GetName(), "Pad");
    EXPECT_EQ(saved->GetMultiSample(2)->GetName(), "Kick");
    EXPECT_EQ(saved->GetMultiSample(0)->GetUuid(),
              ObjectId(kVendorTavu, kDataTypeMultiSample, uint16_t(kNumber), 0).ToUuid());
    MultiSampleBase* piano = saved->GetMultiSample(0);
    ASSERT_EQ(piano->GetNumKeyZones(), 2);
    EXPECT_EQ(piano->GetKeyZone(0)->GetTopKey(), 60);
    EXPECT_EQ(piano->GetKeyZone(1)->GetBottomKey(), 61);
    // The zone was sent with levelA = 50, which the reader gives back as 0.505 on the left
    // channel.
    EXPECT_FLOAT_EQ(piano->GetKeyZone(1)->GetLevels().left, 0.505f);
    EXPECT_EQ(piano->GetKeyZone(1)->GetSample(), saved->GetSample(1));
    MultiSampleKeyZoneBase* drum = saved->GetMultiSample(2)->GetKeyZone(0);
    EXPECT_TRUE(drum->IsFixedPitch());
    EXPECT_EQ(drum->GetOriginalKey(), 60);
    EXPECT_EQ(drum->GetParameter0(), -100);

    ASSERT_EQ(saved->GetNumSamples(), 2);
    SampleBase* first = saved->GetSample(0);
    // The record's end is one past the last frame, while the bank gives the last frame itself:
    // 3000 becomes 2999.
    EXPECT_EQ(first->GetEnd(), 2999);
    EXPECT_EQ(first->GetLoopStart(), 100);
    EXPECT_EQ(first->GetStartOffset(1), 50);
    SampleBase* second = saved->GetSample(1);
    EXPECT_TRUE(second->GetDataSource()->IsEncoded());
    EXPECT_EQ(second->GetDataSource()->GetDataOffset(), 6000u);
    EXPECT_EQ(second->GetDataSource()->GetPitchOffset(), GetPitchOffsetForRate(24000));
    // Codes 0, 1, 2, 3, 4, 0, 1, 2, 3, 4 decode without prediction to their expansions.
    EXPECT_EQ(second->GetDecoderState(0, 0).a, 25) << "T[4], the value of frame 9";
    // Frame 8 carries code 8 % 5 = 3 and frame 9 carries 9 % 5 = 4, so the newer value is in a and
    // the older one in b.
    EXPECT_EQ(second->GetDecoderState(0, 0).b, 18) << "T[3], the value of frame 8";

    // One row per multisample, the drum's included.
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(RowOf(ObjectId(kVendorTavu, kDataTypeMultiSample, uint16_t(kNumber), i)), 0) << i;
    EXPECT_TRUE(Poco::File(BankFolder(kNumber) + "/" + kLegacyRemapTableName).exists());
    EXPECT_TRUE(Poco::File(saved->GetPcmFilePath(SampleBankBase::kPrecacheFileIndex)).exists());

    // QUIT lets go of the upload and loads the saved bank in its place.
    EXPECT_EQ(client.Command("QUIT"), "225 Quit complete");
    // Until QUIT the number belongs to the bank being built, a SampleBankOstvari. The flat type
    // shows that it was replaced by the bank read from the saved files.
    EXPECT_NE(dynamic_cast<SampleBankFlat*>(RegisteredBank(kNumber)), nullptr);
    EXPECT_EQ(client.Command("DONE"), "220 Session complete");
    EXPECT_TRUE(client.IsClosed());
}

TEST_F(LegacyUploadTest, UploadedBankPlaysWhileItIsBuilt)
{
    LegacyClient client(port);
    ASSERT_EQ(client.Command("VERS 102"), "200 OK");
    ASSERT_EQ(client.Command("BANK 12 1"), "200 OK");
    EXPECT_NE(dynamic_cast<SampleBankOstvari*>(RegisteredBank(12)), nullptr) << "registered at once";
    // ALOC announces no PCM data here, yet the WPCM below is accepted: a piece is measured against
    // the total in its own command, here 4 bytes.
    ASSERT_EQ(client.Command("ALOC 0 86 0 0 0"), "200 OK");
    ASSERT_EQ(client.Command("WPCM 4 0 0 1 4"), "200 OK");
    ASSERT_EQ(client.Data({1, 2, 3, 4}), "201 PCM image update complete");
    // Held to the end of the test, because the bank is read through its pointer from here on. The
    // lookup is therefore done under this lock and not through RegisteredBank, which takes and
    // drops its own.
    ContextWriteLock lock(&Context());
    SampleBankBase* bank = Manager().GetBank(SampleBankManager::MakeBankKey(BankIdOf(12)));
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->GetNumSamples(), 1);
    EXPECT_TRUE(bank->IsPcmFileOpen(0)) << "reopened after its last piece";
}

struct RefusalCase
{
    // How far the session gets before the command, each stage including the ones before it:
    // "allocated" sends VERS, BANK and ALOC. An empty string sends the command as the first line
    // of the session.
    const char* setUp; // "", "version", "bank" or "allocated"
    const char* command;
    const char* reply;
};

// GoogleTest finds this by the type's namespace and prints the command for a failed case, where it
// would otherwise dump the struct's bytes.
void PrintTo(const RefusalCase& c, std::ostream* out)
{
    *out << '"' << c.command << '"';
}

class LegacyRefusalTest : public LegacyUploadTest, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(LegacyRefusalTest, RepliesAndEndsTheSession)
{
    const RefusalCase& c = GetParam();
    LegacyClient client(port);
    const std::string setUp = c.setUp;
    // Every stage but the empty one starts with the version, so the cases with an empty stage test
    // the version check itself.
    if (!setUp.empty())
    {
        ASSERT_EQ(client.Command("VERS 102"), "200 OK");
    }
    if (setUp == "bank" || setUp == "allocated")
    {
        ASSERT_EQ(client.Command("BANK 1 1"), "200 OK");
    }
    // 2 samples, 2 + 1 key zones, 2 + 1 multisamples, the last of each the drum.
    if (setUp == "allocated")
    {
        ASSERT_EQ(client.Command("ALOC 4 172 44 56 28"), "200 OK");
    }
    // A refusal is one reply line followed by the close of the connection, so each case needs a
    // session of its own.
    EXPECT_EQ(client.Command(c.command), c.reply);
    EXPECT_TRUE(client.IsClosed());
}

// The numbers sit just past a limit. 5636182 is 65537 * 86 and 1441814 is 65537 * 22, one record
// over 65536. With two samples allocated (172 bytes), WSMP 258 is three records, and offset 172 is
// already the section's end. WREL 44 44 would end at 88 while three zones take 66. WPCM 2 at
// 2147483647 would run past the 32-bit range, and WPCM 4 exceeds its own total of 2. File 256 does
// not fit a byte, and SLMS 3 is one past the last index, 2.
INSTANTIATE_TEST_SUITE_P(
    EveryReplyCode, LegacyRefusalTest,
    ::testing::Values(
        RefusalCase{"", "VERS 101", "508 Incorrect protocol version"},
        RefusalCase{"", "BANK 1 1", "509 Need version confirmation"}, RefusalCase{"", "VERS", "506 Unknown command"},
        RefusalCase{"version", "", "506 Unknown command"}, RefusalCase{"version", "HELO 1", "506 Unknown command"},
        RefusalCase{"version", "QUIT now", "506 Unknown command"},
        RefusalCase{"version", "BANK 1 0", "511 RAM Bank not supported"},
        RefusalCase{"version", "BANK one 1", "500 Error"},
        RefusalCase{"version", "NAME Early", "510 Commands Out Of Order"},
        RefusalCase{"version", "ALOC 0 0 0 0 0", "510 Commands Out Of Order"},
        RefusalCase{"bank", "ALOC 0 100 0 0 0", "503 Size not integral multiple of data type"},
        RefusalCase{"bank", "ALOC 0 -86 0 0 0", "500 Error"},
        RefusalCase{"bank", "ALOC 0 5636182 0 0 0", "501 Image too large"},
        RefusalCase{"bank", "ALOC 0 0 1441814 0 0", "501 Image too large"},
        RefusalCase{"bank", "WPCM 2 0 0 2 2", "510 Commands Out Of Order"},
        RefusalCase{"bank", "WSMP 86 0", "510 Commands Out Of Order"},
        RefusalCase{"bank", "SLMS 0", "510 Commands Out Of Order"},
        RefusalCase{"bank", "SAVE", "510 Commands Out Of Order"}, RefusalCase{"allocated", "WSMP 0 0", "500 Error"},
        RefusalCase{"allocated", "WSMP 85 0", "503 Size not integral multiple of data type"},
        RefusalCase{"allocated", "WSMP 86 1", "504 Offset not integral multiple of data type"},
        RefusalCase{"allocated", "WSMP 258 0", "513 Data Size Too Large"},
        RefusalCase{"allocated", "WSMP 86 172", "502 Offset into section too large"},
        RefusalCase{"allocated", "WSMP 172 86", "513 Data Size Too Large"},
        RefusalCase{"allocated", "WREL 44 44", "513 Data Size Too Large"},
        RefusalCase{"allocated", "WMLT 28 84", "502 Offset into section too large"},
        RefusalCase{"allocated", "WDRM 56 0", "513 Data Size Too Large"},
        RefusalCase{"allocated", "WSMP -86 0", "500 Error"}, RefusalCase{"allocated", "WPCM 0 0 0 2 4", "500 Error"},
        RefusalCase{"allocated", "WPCM 3 0 0 2 4", "503 Size not integral multiple of data type"},
        RefusalCase{"allocated", "WPCM 2 0 0 0 4", "503 Size not integral multiple of data type"},
        RefusalCase{"allocated", "WPCM 2 2147483647 0 2 4", "501 Image too large"},
        RefusalCase{"allocated", "WPCM -2 0 0 2 4", "501 Image too large"},
        RefusalCase{"allocated", "WPCM 4 0 0 2 2", "501 Image too large"},
        RefusalCase{"allocated", "WPCM 2 0 -2 2 4", "500 Error"},
        RefusalCase{"allocated", "WPCM 2 0 256 2 4", "500 Error"}, RefusalCase{"allocated", "SLMS 3", "500 Error"},
        RefusalCase{"allocated", "SLMS -1", "500 Error"}));

// SLMS points the selected performance's multisample layers at the uploaded multisample,
// both channels; a layer outside that performance keeps its own.
TEST_F(LegacyUploadTest, SelectingAMultiSamplePointsTheSelectedPerformanceAtIt)
{
    // A value that no upload produces, so a layer that still holds it was left alone.
    const Poco::UUID before("11111111-2222-4333-8444-555555555555");
    // Appends one layer to the set and marks its zone with the old id and channel choice 2, so
    // that a change to the new id and to 0 can be seen. The returned pointer belongs to the set
    // and is good for as long as the set lives.
    auto addZone = [&](MultiSampleSet& set) {
        set.GetLayers().CreateChildObjects(set.GetNumLayers(), 1, kChangeModeDirect);
        auto& zone = dynamic_cast<MultiSampleSetVelocityZone&>(*set.GetLayer(set.GetNumLayers() - 1)->GetZone());
        zone.GetMultiSampleParameter().SetValue(UuidValue(before), kChangeModeDirect);
        zone.GetChannelSelect().SetValue(IntValue(2), kChangeModeDirect);
        return &zone;
    };
    MultiSampleSet inside("MultiSample Set");
    MultiSampleSet outside("MultiSample Set");
    MultiSampleSetVelocityZone* played = addZone(inside);
    MultiSampleSetVelocityZone* other = addZone(outside);
    PerformanceSelect* selector = running->GetServer().GetCurrentPerformanceSelector();
    ASSERT_NE(selector, nullptr);
    selector->SelectRowId(0); // the built-in performance
    Performance* performance = nullptr;
    {
        ContextWriteLock lock(&Context());
        performance = selector->GetPerformance();
        ASSERT_NE(performance, nullptr);
        // The set is a local of this test, so it has to leave the performance again before the
        // test returns. The removal at the end does that.
        performance->AddChild(&inside);
    }

    LegacyClient client(port);
    ASSERT_NO_FATAL_FAILURE(UploadSmallBank(client, 5));
    // Sent after SAVE but before QUIT. The registered bank is then still the SampleBankOstvari
    // that the cast below needs; once QUIT has loaded the saved bank, the reference cast would
    // throw.
    EXPECT_EQ(client.Command("SLMS 0"), "200 OK");
    const SampleBankBase* bank = RegisteredBank(5);
    ASSERT_NE(bank, nullptr);
    {
        ContextWriteLock lock(&Context());
        EXPECT_EQ(played->GetMultiSampleParameter().GetStoredValue(),
                  dynamic_cast<const SampleBankOstvari&>(*bank).GetMultiSampleId(0).ToUuid());
        EXPECT_EQ(played->GetChannelSelect().GetStoredValue(), 0);
        // This set was never added to the performance, so both marks have to be as addZone left
        // them.
        EXPECT_EQ(other->GetMultiSampleParameter().GetStoredValue(), before);
        EXPECT_EQ(other->GetChannelSelect().GetStoredValue(), 2);
        performance->RemoveChildren(performance->IndexOfChild(&inside), 1, false);
    }
}

TEST_F(LegacyUploadTest, ContinuationWithoutItsFileIsAWriteError)
{
    LegacyClient client(port);
    ASSERT_EQ(client.Command("VERS 102"), "200 OK");
    ASSERT_EQ(client.Command("BANK 2 1"), "200 OK");
    ASSERT_EQ(client.Command("ALOC 0 0 0 0 0"), "200 OK");
    // Two bytes at offset 2 of file 3, whose first piece was never sent. The command itself passes
    // its checks, and the write error follows as a second reply without the client sending any
    // data.
    ASSERT_EQ(client.Command("WPCM 2 2 3 2 4"), "200 OK");
    EXPECT_EQ(client.Reply(), "512 File Write Error");
    EXPECT_TRUE(client.IsClosed());
}

TEST_F(LegacyUploadTest, RecordsThatCannotBeAppliedAnswerError)
{
    LegacyClient client(port);
    ASSERT_EQ(client.Command("VERS 102"), "200 OK");
    ASSERT_EQ(client.Command("BANK 2 1"), "200 OK");
    ASSERT_EQ(client.Command("ALOC 0 0 22 28 0"), "200 OK");
    // A key zone before the multisample that holds it.
    ASSERT_EQ(client.Command("WREL 22 0"), "200 OK");
    // The order is checked when the record is applied, so the command is accepted and the refusal
    // comes after the data.
    EXPECT_EQ(client.Data(KeyZoneRecordShape().Bytes()), "500 Error");
    EXPECT_TRUE(client.IsClosed());
}

TEST_F(LegacyUploadTest, SaveWithoutTheSamplesDataFails)
{
    LegacyClient client(port);
    ASSERT_EQ(client.Command("VERS 102"), "200 OK");
    ASSERT_EQ(client.Command("BANK 2 1"), "200 OK");
    ASSERT_EQ(client.Command("ALOC 0 86 0 0 0"), "200 OK");
    SampleRecordShape sample;
    // The record claims 1000 frames while no PCM data was sent. The record itself is accepted; the
    // lack of data shows when SAVE needs it.
    sample.end = 1000;
    ASSERT_EQ(client.Command("WSMP 86 0"), "200 OK");
    ASSERT_EQ(client.Data(sample.Bytes()), "202 CSample image update complete");
    EXPECT_EQ(client.Command("SAVE"), "521 Error in image save");
    EXPECT_TRUE(client.IsClosed());
}

// Each case opens its own session, since a refused line ends the one it was sent in.
TEST_F(LegacyUploadTest, CommandLineLimits)
{
    struct Case
    {
        std::string bytes;
        std::string reply;
    };
    // 5 + 504 + 2 = 511 bytes with the line end, the longest line accepted here. The second case
    // adds one "n" and is refused at 512.
    const std::string name511 = "NAME " + std::string(504, 'n') + "\r\n";
    // "DONE" without a line end is answered with an error instead of being taken as a command. The
    // last case passes its length, 19, because the constructor would otherwise stop at the zero
    // byte.
    const Case cases[] = {
        {name511, "200 OK"},
        {name511.substr(0, name511.size() - 2) + "n\r\n", "500 Error"},
        {"DONE", "500 Error"},
        {std::string("NAME Nul\0 ignored\r\n", 19), "200 OK"},
    };
    for (const Case& c : cases)
    {
        LegacyClient client(port);
        ASSERT_EQ(client.Command("VERS 102"), "200 OK");
        ASSERT_EQ(client.Command("BANK 4 1"), "200 OK");
        EXPECT_EQ(client.Raw(c.bytes), c.reply) << c.bytes.size();
        if (c.reply == "200 OK")
        {
            EXPECT_EQ(client.Command("DONE"), "220 Session complete");
        }
        EXPECT_TRUE(client.IsClosed());
    }
    // The state belongs to the server, not to a session, so the last accepted name can still be
    // read after its client has left. The zero byte ended the name, and " ignored" was dropped.
    EXPECT_EQ(legacy->GetSessionState().GetBankName(), "Nul");
}

// The bank name and the multisample names end in string fields of object infos and
// database rows, which protobuf reads back only when they are UTF-8. A text that is not
// gets the protocol's reply to a bad argument and changes nothing; UTF-8 texts of any
// script pass and read back.
TEST_F(LegacyUploadTest, TextsThatAreNotUtf8AreRefused)
{
    struct Case
    {
        const char* what;
        char section; // 'N' the NAME line, 'M' a multisample record, 'D' a drum record
        std::string text;
        bool accepted;
    };
    // C3 opens a two-byte character that never ends, C0 AF is a two-byte form of "/" (2F), and ED
    // A0 80 encodes the surrogate D800. The overlong text is split into two literals because "b"
    // is a hex digit and would be read as part of the escape before it.
    const Case cases[] = {
        {"a Latin-1 bank name", 'N', "Caf\xE9", false},
        {"a bank name cut inside a character", 'N', "Caf\xC3", false},
        {"an overlong slash", 'N',
         "a\xC0\xAF"
         "b",
         false},
        {"a surrogate", 'N', "\xED\xA0\x80", false},
        {"a bank name in UTF-8", 'N', "Caf\xC3\xA9 \xE9\x9F\xB3", true},
        {"a Latin-1 multisample name", 'M', "Fl\xFBte", false},
        {"a multisample name in UTF-8", 'M', "Fl\xC3\xBBte", true},
        {"a drum name ending in a stray byte", 'D', "Kick\xFF", false},
        {"a drum name in UTF-8", 'D', "Kick \xE2\x99\xAA", true},
    };
    constexpr int32_t kNumber = 5;
    const ObjectId multiSample(kVendorTavu, kDataTypeMultiSample, kNumber, 0);
    // The drum follows the one multisample allocated below, so its index is 1.
    const ObjectId drum(kVendorTavu, kDataTypeMultiSample, kNumber, 1);
    for (const Case& c : cases)
    {
        LegacyClient client(port);
        ASSERT_EQ(client.Command("VERS 102"), "200 OK");
        ASSERT_EQ(client.Command("BANK 5 1"), "200 OK");
        ASSERT_EQ(client.Command("NAME Before"), "200 OK");
        // One sample, a multisample with its zone and a drum.
        ASSERT_EQ(client.Command("ALOC 4 86 22 28 28"), "200 OK");
        // Takes the lock for each call and returns the name as a string of its own, so nothing of
        // the bank is used once the lock is released.
        const auto NameInBank = [this](int index) {
            ContextWriteLock lock(&Context());
            auto* bank =
                dynamic_cast<SampleBankOstvari*>(Manager().GetBank(SampleBankManager::MakeBankKey(BankIdOf(kNumber))));
            return bank != nullptr ? bank->GetMultiSampleOstvari(index)->GetName() : std::string("no bank");
        };
        // Read after ALOC, so it is the name the entry has before any record arrives. A refused
        // record has to leave exactly this one.
        const std::string nameBefore = NameInBank(c.section == 'D' ? 1 : 0);
        std::string reply;
        if (c.section == 'N')
        {
            reply = client.Command("NAME " + c.text);
            EXPECT_EQ(reply, c.accepted ? "200 OK" : "500 Error") << c.what;
            // "Before" was accepted earlier in the same session, so finding it here shows that the
            // refused name did not replace it, not even in part.
            EXPECT_EQ(legacy->GetSessionState().GetBankName(), c.accepted ? c.text : "Before") << c.what;
        }
        else
        {
            const bool drumRecord = c.section == 'D';
            ASSERT_EQ(client.Command(drumRecord ? "WDRM 28 0" : "WMLT 28 0"), "200 OK");
            reply = client.Data(drumRecord ? DrumRecord(0, 1, c.text) : MultiSampleRecord(0, 1, 0, c.text));
            EXPECT_EQ(reply, !c.accepted  ? "500 Error"
                             : drumRecord ? "205 CDrum sample image update complete"
                                          : "204 CMultisample image update complete")
                << c.what;
            const ObjectId id = drumRecord ? drum : multiSample;
            SoundLibrary::Record row;
            // For a refused record RowOf gives 0 and reading that row fails, which shows that the
            // text was turned down before anything reached the database.
            EXPECT_EQ(SoundLibrary::GetInstance()->ReadRecordByRowId(RowOf(id), row), c.accepted) << c.what;
            if (c.accepted)
            {
                EXPECT_EQ(row.info().name(), c.text) << c.what;
                EXPECT_EQ(row.info().collection_name(), "Before") << c.what;
            }
            EXPECT_EQ(NameInBank(drumRecord ? 1 : 0), c.accepted ? c.text : nameBefore) << c.what;
        }
        if (!c.accepted)
        {
            // A refused text ends the session, so the PCM part below is for accepted cases alone.
            EXPECT_TRUE(client.IsClosed()) << c.what;
            continue;
        }
        // The PCM file carries the bank name in its object info, which reads back.
        ASSERT_EQ(client.Command("WPCM 4 0 0 1 4"), "200 OK");
        // These 4 bytes reach the total given in WPCM, so the file is finished and can be read
        // while the session is still open.
        ASSERT_EQ(client.Data({1, 2, 3, 4}), "201 PCM image update complete");
        const std::vector<uint8_t> pcm =
            ReadWholeFile(MakeObjectIdFilePath(FileSystem::GetInstance()->GetCollectionsPath().toString(),
                                               ObjectId(kVendorTavu, kDataTypeMonolithicPcm, uint16_t(kNumber), 0)));
        // The object info sits right behind the 4 bytes of PCM data: first its length in 4 bytes,
        // then the message itself.
        const size_t infoAt = MonolithicPcmFile::kDataOffset + 4;
        ASSERT_GE(pcm.size(), infoAt + 4) << c.what;
        // The length is stored low byte first. Each byte is widened to 32 unsigned bits before the
        // shift, so a high byte of 0x80 or more does not end up in a sign bit.
        const uint32_t infoLength = uint32_t(pcm[infoAt]) | uint32_t(pcm[infoAt + 1]) << 8
                                    | uint32_t(pcm[infoAt + 2]) << 16 | uint32_t(pcm[infoAt + 3]) << 24;
        // Equality, not "at least": the info is the last thing in the file. It also makes sure
        // that the parse below stays inside the buffer.
        ASSERT_EQ(pcm.size(), infoAt + 4 + infoLength) << c.what;
        TavuProtocolMessage::ObjectInfo info;
        ASSERT_TRUE(info.ParseFromArray(pcm.data() + infoAt + 4, static_cast<int>(infoLength))) << c.what;
        EXPECT_EQ(info.collection_name(), legacy->GetSessionState().GetBankName()) << c.what;
        EXPECT_EQ(client.Command("DONE"), "220 Session complete");
    }
}

TEST_F(LegacyUploadTest, ThousandsSeparatorsAreRead)
{
    LegacyClient client(port);
    ASSERT_EQ(client.Command("VERS 102"), "200 OK");
    ASSERT_EQ(client.Command("BANK 1,234 1"), "200 OK");
    // A reader that stopped at the comma would have registered bank 1 instead.
    EXPECT_NE(RegisteredBank(1234), nullptr);
}

TEST_F(LegacyUploadTest, SilenceEndsTheSessionWithoutAReply)
{
    // Set before the client connects, so that the session starts with the short time-out. The
    // client waits much longer and would throw at its own limit, so an empty reply can only mean
    // that the server closed.
    legacy->GetSessionState().SetTimeoutMs(200);
    LegacyClient client(port);
    EXPECT_EQ(client.Reply(), "") << "closed without a reply";
}

TEST_F(LegacyUploadTest, DataThatStopsArrivingTimesOut)
{
    legacy->GetSessionState().SetTimeoutMs(200);
    LegacyClient client(port);
    ASSERT_EQ(client.Command("VERS 102"), "200 OK");
    ASSERT_EQ(client.Command("BANK 3 1"), "200 OK");
    ASSERT_EQ(client.Command("ALOC 0 86 0 0 0"), "200 OK");
    ASSERT_EQ(client.Command("WSMP 86 0"), "200 OK");
    // 5 of the 86 bytes announced. Unlike silence between commands, a gap inside announced data is
    // answered with a reply before the close.
    client.Send("short", 5);
    EXPECT_EQ(client.Reply(), "540 Timeout - expected input not received - closing");
    EXPECT_TRUE(client.IsClosed());
}

TEST_F(LegacyUploadTest, QuitWithoutSaveDeletesTheUpload)
{
    LegacyClient client(port);
    ASSERT_EQ(client.Command("VERS 102"), "200 OK");
    ASSERT_EQ(client.Command("BANK 7 1"), "200 OK");
    ASSERT_EQ(client.Command("ALOC 2 0 0 28 0"), "200 OK");
    ASSERT_EQ(client.Command("WPCM 2 0 0 1 2"), "200 OK");
    ASSERT_EQ(client.Data({0, 0}), "201 PCM image update complete");
    ASSERT_EQ(client.Command("WMLT 28 0"), "200 OK");
    ASSERT_EQ(client.Data(MultiSampleRecord(0, 0, 0, "Gone")), "204 CMultisample image update complete");
    const ObjectId multiSample(kVendorTavu, kDataTypeMultiSample, 7, 0);
    // The row and the folder are checked before QUIT, so that their absence afterwards shows a
    // deletion and not an upload that never wrote them.
    ASSERT_NE(RowOf(multiSample), 0);
    ASSERT_TRUE(Poco::File(BankFolder(7)).exists());

    EXPECT_EQ(client.Command("QUIT"), "225 Quit complete");
    EXPECT_FALSE(Poco::File(BankFolder(7)).exists());
    EXPECT_EQ(RowOf(multiSample), 0);
    EXPECT_EQ(RegisteredBank(7), nullptr);
    // The session goes on for another bank.
    EXPECT_EQ(client.Command("BANK 8 1"), "200 OK");
}

TEST_F(LegacyUploadTest, SavedBankStaysAndANewUploadOfItsNumberDeletesItFirst)
{
    {
        // The block ends the first client's session before the second one connects, as sessions
        // are served one at a time.
        LegacyClient client(port);
        UploadSmallBank(client, 9);
        ASSERT_EQ(client.Command("QUIT"), "225 Quit complete");
        ASSERT_EQ(client.Command("DONE"), "220 Session complete");
    }
    ASSERT_TRUE(Poco::File(MetadataPath(9)).exists());
    ASSERT_NE(dynamic_cast<SampleBankFlat*>(RegisteredBank(9)), nullptr);
    const ObjectId multiSample(kVendorTavu, kDataTypeMultiSample, 9, 0);
    ASSERT_NE(RowOf(multiSample), 0);

    LegacyClient client(port);
    ASSERT_EQ(client.Command("VERS 102"), "200 OK");
    ASSERT_EQ(client.Command("BANK 9 1"), "200 OK");
    // The old bank's file and rows are gone as soon as BANK is answered, before any new data is
    // sent. From then on the number belongs to the new upload.
    EXPECT_FALSE(Poco::File(MetadataPath(9)).exists());
    EXPECT_EQ(RowOf(multiSample), 0);
    EXPECT_NE(dynamic_cast<SampleBankOstvari*>(RegisteredBank(9)), nullptr);
}

TEST_F(LegacyUploadTest, RefusedSessionLeavesTheImageForTheNext)
{
    {
        LegacyClient client(port);
        ASSERT_EQ(client.Command("VERS 102"), "200 OK");
        ASSERT_EQ(client.Command("BANK 6 1"), "200 OK");
        ASSERT_EQ(client.Command("ALOC 0 0 22 28 0"), "200 OK");
        ASSERT_EQ(client.Command("WMLT 28 0"), "200 OK");
        ASSERT_EQ(client.Data(MultiSampleRecord(0, 1, 0, "Kept")), "204 CMultisample image update complete");
        // ALOC reserved no samples, so one record of 86 bytes is already too large. The refusal
        // closes this session with the bank half built.
        ASSERT_EQ(client.Command("WSMP 86 0"), "513 Data Size Too Large");
    }
    LegacyClient client(port);
    ASSERT_EQ(client.Command("VERS 102"), "200 OK");
    // The new session gives its version but neither BANK nor ALOC. The zone is accepted because
    // the bank, its sizes and the multisample "Kept" are still there from the refused session.
    ASSERT_EQ(client.Command("WREL 22 0"), "200 OK");
    EXPECT_EQ(client.Data(KeyZoneRecordShape().Bytes()), "203 CSample keyZone image update complete");
}

TEST_F(LegacyUploadTest, SessionsAreServedOneAfterAnother)
{
    LegacyClient first(port);
    ASSERT_EQ(first.Command("VERS 102"), "200 OK");
    LegacyClient second(port);
    const std::string line = "VERS 102\r\n";
    // Sent without waiting for the reply, which cannot come while the first session runs. A call
    // to Command here would block until the client's time-out.
    second.Send(line.data(), line.size());
    EXPECT_EQ(first.Command("BANK 10 1"), "200 OK");
    EXPECT_EQ(first.Command("DONE"), "220 Session complete");
    // The line sent earlier was kept by the connection and is answered once the first session is
    // done.
    EXPECT_EQ(second.Reply(), "200 OK");
    // The selected bank outlives the session that chose it.
    EXPECT_EQ(second.Command("ALOC 0 0 0 0 0"), "200 OK");
}

TEST_F(LegacyUploadTest, StopEndsTheRunningSession)
{
    LegacyClient client(port);
    ASSERT_EQ(client.Command("VERS 102"), "200 OK");
    // Called while the session waits for its next command. Stop has to end that wait as well as
    // the listening, or the client would see no close.
    legacy->Stop();
    EXPECT_FALSE(legacy->IsListening());
    EXPECT_TRUE(client.IsClosed());
}

// A product that opens the upload on a port of the test's own.
class UploadProduct : public Testing::RuntimeTestProduct
{
public:
    // Notes what the server offers, then puts in the test's port and leaves the address as
    // offered. The return value decides whether the upload is opened at all.
    bool OpensLegacySampleUpload(std::string& address, int& port) override
    {
        offeredAddress = address;
        offeredPort = port;
        port = chosenPort;
        return open;
    }

    bool open = true;
    int chosenPort = 0;
    std::string offeredAddress;
    int offeredPort = 0;
};

TEST(LegacyUploadStart, ObjectServerOpensItOnlyForAProductThatAsks)
{
    // Set up before the server, since the offer is made while the server starts: the offered
    // values are already there once RunningServer is built.
    UploadProduct product;
    // A free port instead of the default one, so the test does not depend on the default port
    // being unused on the machine.
    product.chosenPort = Testing::FindFreePortPair();
    {
        Testing::RunningServer running;
        EXPECT_EQ(product.offeredAddress, "127.0.0.1");
        EXPECT_EQ(product.offeredPort, PcmSampleLegacyServer::kDefaultPort);
        PcmSampleLegacyServer* legacy = PcmSampleLegacyServer::FindForServer(running.GetServer());
        ASSERT_NE(legacy, nullptr);
        EXPECT_EQ(legacy->GetPort(), product.chosenPort);
        LegacyClient client(product.chosenPort);
        EXPECT_EQ(client.Command("VERS 102"), "200 OK");
        // Stopping the object server also takes down the upload it opened: it can no longer be
        // found, and the open session is closed.
        running.GetServer().Stop();
        EXPECT_EQ(PcmSampleLegacyServer::FindForServer(running.GetServer()), nullptr);
        EXPECT_TRUE(client.IsClosed());
    }
    // The first server is gone by now, so the lookup below can only concern the new one, which
    // asks the product again and is told no.
    product.open = false;
    Testing::RunningServer closed;
    EXPECT_EQ(PcmSampleLegacyServer::FindForServer(closed.GetServer()), nullptr);
}
} // namespace
} // namespace Corvane
