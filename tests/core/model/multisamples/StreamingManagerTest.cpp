// Streaming buffers filled from the PCM files of a bank built here: the frames equal the
// file's, a stream that ends is padded with silence, loops wrap and later passes are
// copied in the ring, and buffers are taken, consumed, closed and freed.

#include "EngineContext.h"
#include "SampleBankBase.h"
#include "SampleBankManager.h"
#include "SampleScrambleWord.h"
#include "StreamingManager.h"
#include "SynthLimits.h"
#include "TestBanks.h"

#include <gtest/gtest.h>

#include <atomic>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace Corvane {
namespace {

// Counts the bytes the listeners hear of.
class ReadCounter : public StreamingManager::Listener
{
public:
    void OnBytesRead(int32_t bytes) override { reports.push_back(bytes); }
    std::vector<int32_t> reports;
};

class ScopedStreamingLimit
{
public:
    explicit ScopedStreamingLimit(int32_t buffers)
    {
        SynthLimits::Configuration configuration;
        configuration.maxNumStreamingBuffers = buffers;
        SynthLimits::SetConfiguration(configuration);
    }
    ~ScopedStreamingLimit() { SynthLimits::SetConfiguration(SynthLimits::Configuration()); }
};

// Bytes [from, from + count) of a ring, across its end.
std::vector<uint8_t> RingBytes(const StreamingBuffer& buffer, int32_t from, int32_t count)
{
    std::vector<uint8_t> bytes;
    for (int32_t i = 0; i < count; ++i)
        bytes.push_back(buffer.GetData()[(from + i) % buffer.GetCapacity()]);
    return bytes;
}

class Streaming : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestBanks::SampleShape shortMono;
        shortMono.frames = 100;
        TestBanks::SampleShape looped;
        looped.frames = 3000;
        looped.loopStart = 1000;
        TestBanks::SampleShape stereo;
        stereo.channels = 2;
        stereo.frames = 50000;
        shape.samples = {shortMono, looped, stereo};
        shape.multiSamples[0].zones[0].sample = 0;
        ASSERT_TRUE(manager.OpenBankMetadataFile(TestBanks::WriteFolderBank(folder.Path(), shape).metadataFile));
        bank = manager.FindBank(shape.BankId().ToUuid());
        ASSERT_NE(bank, nullptr);
        // As the engine's start-up does: streams read only files that are open.
        const std::atomic<bool> notCancelled{false};
        manager.OpenAllPcmFiles(nullptr, 0, notCancelled);
        streaming.AddListener(&counter);
    }

    SampleDataSourceBase* Source(int sample) { return bank->GetSample(sample)->GetDataSource(); }

    TestBanks::TempFolder folder;
    EngineContext context{16};
    SampleBankManager& manager = *context.GetSampleBankManager();
    TestBanks::BankShape shape;
    SampleBankBase* bank = nullptr;
    ScopedStreamingLimit limit{16};
    StreamingManager streaming{&context};
    ReadCounter counter;
};

TEST_F(Streaming, ASampleWhosePcmFileIsNotOpenGetsNoStreamAndOpensNone)
{
    const int file = Source(0)->GetPcmFileIndex();
    bank->ClosePcmFile(file);
    EXPECT_EQ(streaming.OpenStream(Source(0), 0, 99, false, 0, 0), nullptr);
    EXPECT_FALSE(bank->IsPcmFileOpen(file)) << "the audio side never opens files";
    EXPECT_EQ(streaming.GetOpenCount(), 0);
    ASSERT_GE(bank->OpenPcmFile(file), 0);
    EXPECT_NE(streaming.OpenStream(Source(0), 0, 99, false, 0, 0), nullptr);
}

TEST_F(Streaming, OneMoreBufferThanTheLimit)
{
    EXPECT_EQ(streaming.NumberBuffers(), 17);
    std::vector<StreamingBuffer*> open;
    for (int i = 0; i < 17; ++i) {
        StreamingBuffer* buffer = streaming.OpenStream(Source(0), 0, 99, false, 0, 0);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->GetIndex(), i);
        open.push_back(buffer);
    }
    EXPECT_EQ(streaming.GetOpenCount(), 17);
    EXPECT_EQ(streaming.OpenStream(Source(0), 0, 99, false, 0, 0), nullptr);
    // A closed buffer is the first free one again.
    streaming.CloseStream(open[3]);
    EXPECT_EQ(streaming.GetOpenCount(), 16);
    EXPECT_EQ(streaming.OpenStream(Source(0), 0, 99, false, 0, 0), open[3]);
    EXPECT_EQ(streaming.GetAvailableCount(), 16);
    streaming.AdjustBuffersInUse(3);
    streaming.AdjustPlannedBuffers(2);
    streaming.AdjustReturningBuffers(1);
    EXPECT_EQ(streaming.GetAvailableCount(), 16 - 3 - 2 + 1);
}

TEST_F(Streaming, AStreamThatEndsReadsItsFramesAndSilence)
{
    StreamingBuffer* buffer = streaming.OpenStream(Source(0), 0, 99, false, 0, 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(streaming.NeedsFill(*buffer));
    EXPECT_TRUE(streaming.ServiceOnce() || buffer->GetFilled() > 0);
    EXPECT_EQ(buffer->GetFilled(), 100 * 2 + 32);
    EXPECT_EQ(RingBytes(*buffer, 0, 200), TestBanks::ExpectedFrames(shape, 0, 0, 100));
    // A user bank stores plain words: its silence is zeros.
    EXPECT_EQ(RingBytes(*buffer, 200, 32), std::vector<uint8_t>(32, 0));
    EXPECT_EQ(counter.reports, std::vector<int32_t>{200});
    EXPECT_FALSE(streaming.NeedsFill(*buffer));
    EXPECT_FALSE(streaming.ServiceOnce());

    // Consuming takes at most what is filled.
    streaming.Consume(buffer, 150);
    EXPECT_EQ(buffer->GetFilled(), 82);
    EXPECT_EQ(buffer->GetReadPosition(), 150);
    streaming.Consume(buffer, 1000);
    EXPECT_EQ(buffer->GetFilled(), 0);
    EXPECT_EQ(buffer->GetReadPosition(), 232);
}

TEST_F(Streaming, AScrambledBankEndsWithItsStoredSilence)
{
    TestBanks::BankShape factory;
    factory.vendorName = std::string("Tavu");
    factory.bankNumber = 9;
    factory.samples[0].frames = 10;
    TestBanks::TempFolder other;
    ASSERT_TRUE(manager.OpenBankMetadataFile(TestBanks::WriteFolderBank(other.Path(), factory).metadataFile));
    SampleBankBase* scrambled = manager.FindBank(factory.BankId().ToUuid());
    ASSERT_NE(scrambled, nullptr);
    ASSERT_TRUE(scrambled->IsFactoryBank());
    ASSERT_GE(scrambled->OpenPcmFile(scrambled->GetSample(0)->GetDataSource()->GetPcmFileIndex()), 0);
    StreamingBuffer* buffer = streaming.OpenStream(scrambled->GetSample(0)->GetDataSource(), 0, 9, false, 0, 0);
    ASSERT_NE(buffer, nullptr);
    streaming.ServiceOnce();
    ASSERT_EQ(buffer->GetFilled(), 20 + 32);
    // Sixteen stored zero words: the scrambling word, low byte first.
    std::vector<uint8_t> silence;
    for (int i = 0; i < 16; ++i) {
        silence.push_back(uint8_t(kSampleScrambleWord & 0xFF));
        silence.push_back(uint8_t(kSampleScrambleWord >> 8));
    }
    EXPECT_EQ(RingBytes(*buffer, 20, 32), silence);
}

TEST_F(Streaming, LongStreamsAreReadInPiecesAndTheRingWraps)
{
    // 50000 stereo frames of 4 bytes: 8192 frames a fill, until the ring is full.
    StreamingBuffer* buffer = streaming.OpenStream(Source(2), 10, 49999, false, 0, 0);
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(streaming.ServiceOnce());
    EXPECT_EQ(buffer->GetFilled(), 8192 * 4);
    EXPECT_EQ(RingBytes(*buffer, 0, 8192 * 4), TestBanks::ExpectedFrames(shape, 2, 10, 8192));
    // The guard bytes repeat the start of the ring.
    EXPECT_EQ(std::memcmp(buffer->GetData() + buffer->GetCapacity(), buffer->GetData(), 32), 0);
    int rounds = 1;
    while (streaming.ServiceOnce() && rounds < 100)
        ++rounds;
    EXPECT_EQ(buffer->GetFilled(), buffer->GetCapacity());
    EXPECT_EQ(buffer->GetCurrentFrame(), 10 + 32768);
    // Consumed, the ring takes more at its start.
    streaming.Consume(buffer, 8192 * 4);
    ASSERT_TRUE(streaming.ServiceOnce());
    EXPECT_EQ(buffer->GetWritePosition(), 8192 * 4);
    EXPECT_EQ(RingBytes(*buffer, 0, 8192 * 4), TestBanks::ExpectedFrames(shape, 2, 10 + 32768, 8192));
}

// Free frames below a full read but enough for what is left before the end: the stream is
// filled to its end, a looping one as much as one that ends, and the looping one wraps.
TEST_F(Streaming, AStreamNearItsEndIsFilledUpToItLoopedOrNot)
{
    for (const bool loop : {false, true}) {
        SCOPED_TRACE(loop ? "looped" : "not looped");
        // 50000 stereo frames of 4 bytes, the loop from 40000 on.
        StreamingBuffer* buffer = streaming.OpenStream(Source(2), 0, 49999, loop, 40000, 0);
        ASSERT_NE(buffer, nullptr);
        // Full rings, consumed by a fill's worth each time, until 848 frames are left.
        while (buffer->GetCurrentFrame() < 49152) {
            while (streaming.NeedsFill(*buffer))
                ASSERT_GE(streaming.Fill(*buffer), 0);
            if (buffer->GetCurrentFrame() < 49152)
                streaming.Consume(buffer, 8192 * 4);
        }
        ASSERT_EQ(buffer->GetFilled(), buffer->GetCapacity());
        streaming.Consume(buffer, 1000 * 4);
        EXPECT_TRUE(streaming.NeedsFill(*buffer)) << "1000 frames free, 848 left";
        ASSERT_EQ(streaming.Fill(*buffer), 848 * 4);
        EXPECT_EQ(buffer->GetCurrentFrame(), loop ? 40000 : 50000);
        EXPECT_EQ(buffer->HasLoopedOnce(), loop);
        EXPECT_EQ(buffer->HasEnded(), !loop);
        streaming.CloseStream(buffer);
    }
}

// A voice that consumes more than was streamed while the file still has frames has run
// ahead of the streaming thread: each such consume is counted, per stream and in all.
// Past the end of a stream there is nothing to wait for.
TEST_F(Streaming, ConsumingAheadOfTheStreamCountsAnUnderrun)
{
    StreamingBuffer* behind = streaming.OpenStream(Source(2), 0, 49999, false, 0, 0);
    ASSERT_NE(behind, nullptr);
    ASSERT_GE(streaming.Fill(*behind), 0);
    ASSERT_EQ(behind->GetFilled(), 8192 * 4);
    streaming.Consume(behind, 8192 * 4);
    EXPECT_EQ(streaming.GetUnderrunCount(), 0) << "exactly what was there";
    streaming.Consume(behind, 256);
    streaming.Consume(behind, 256);
    EXPECT_EQ(behind->GetUnderruns(), 2);
    EXPECT_EQ(streaming.GetUnderrunCount(), 2);

    StreamingBuffer* ended = streaming.OpenStream(Source(0), 0, 99, false, 0, 0);
    ASSERT_NE(ended, nullptr);
    ASSERT_GE(streaming.Fill(*ended), 0);
    ASSERT_TRUE(ended->HasEnded());
    streaming.Consume(ended, 1000);
    EXPECT_EQ(ended->GetUnderruns(), 0);
    EXPECT_EQ(streaming.GetUnderrunCount(), 2);

    // A stream opened again in that buffer starts with none of its own.
    streaming.CloseStream(behind);
    StreamingBuffer* again = streaming.OpenStream(Source(2), 0, 49999, false, 0, 0);
    ASSERT_EQ(again, behind);
    EXPECT_EQ(again->GetUnderruns(), 0);
    EXPECT_EQ(streaming.GetUnderrunCount(), 2);
}

TEST_F(Streaming, LoopsThatFitAreCopiedInTheRing)
{
    StreamingBuffer* buffer = streaming.OpenStream(Source(1), 0, 2999, true, 1000, 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(buffer->LoopFits());
    ASSERT_TRUE(streaming.ServiceOnce());
    // The whole sample, then the wrap to the loop start.
    EXPECT_EQ(buffer->GetFilled(), 3000 * 2);
    EXPECT_EQ(buffer->GetCurrentFrame(), 1000);
    EXPECT_TRUE(buffer->HasLoopedOnce());
    EXPECT_TRUE(buffer->IsMemoryLoop());
    ASSERT_TRUE(streaming.ServiceOnce());
    EXPECT_EQ(counter.reports, (std::vector<int32_t>{6000, 0}));
    EXPECT_EQ(buffer->GetFilled(), 6000 + 8192 * 2);
    // Each pass after the first repeats the loop's 2000 frames.
    for (int pass = 0; pass < 4; ++pass)
        EXPECT_EQ(RingBytes(*buffer, 6000 + pass * 4000, 4000), TestBanks::ExpectedFrames(shape, 1, 1000, 2000))
            << pass;
}

// A loop that starts where the stream starts lies wholly in the ring after the first pass,
// so every later pass is copied there.
TEST_F(Streaming, ALoopThatStartsWithTheStreamIsCopiedFromTheFirstWrap)
{
    StreamingBuffer* buffer = streaming.OpenStream(Source(1), 1000, 2999, true, 1000, 0);
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(streaming.ServiceOnce());
    EXPECT_EQ(buffer->GetFilled(), 2000 * 2);
    EXPECT_TRUE(buffer->IsMemoryLoop());
    ASSERT_TRUE(streaming.ServiceOnce());
    EXPECT_EQ(counter.reports, (std::vector<int32_t>{4000, 0})) << "the second pass reads nothing from the file";
    for (int pass = 0; pass < 3; ++pass)
        EXPECT_EQ(RingBytes(*buffer, pass * 4000, 4000), TestBanks::ExpectedFrames(shape, 1, 1000, 2000)) << pass;
}

// Of the open streams the one that holds the fewest bytes is filled next, an empty one at once.
TEST_F(Streaming, TheEmptiestStreamIsFilledFirst)
{
    StreamingBuffer* streams[] = {streaming.OpenStream(Source(2), 0, 49999, false, 0, 0),
                                  streaming.OpenStream(Source(2), 0, 49999, false, 0, 0),
                                  streaming.OpenStream(Source(2), 0, 49999, false, 0, 0)};
    for (StreamingBuffer* stream : streams)
        ASSERT_NE(stream, nullptr);
    constexpr int32_t kOneRead = 8192 * 4; // one read of stereo frames
    const auto filled = [&] {
        return std::vector<int32_t>{streams[0]->GetFilled(), streams[1]->GetFilled(), streams[2]->GetFilled()};
    };
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(streaming.ServiceOnce());
    ASSERT_EQ(filled(), (std::vector<int32_t>{kOneRead, kOneRead, kOneRead}));
    struct Round
    {
        int consumed;  // the stream its voice reads from
        int32_t bytes; // how much
        int served;    // the stream filled next
    };
    // Consumed: 1 by 1000, then 2 by 3000, then 0 by 5000 (0 then holds the fewest).
    const Round rounds[] = {{1, 1000, 1}, {2, 3000, 2}, {0, 5000, 0}};
    for (const Round& round : rounds) {
        streaming.Consume(streams[round.consumed], round.bytes);
        std::vector<int32_t> expected = filled();
        expected[size_t(round.served)] += kOneRead;
        ASSERT_TRUE(streaming.ServiceOnce());
        EXPECT_EQ(filled(), expected) << "after stream " << round.consumed << " gave " << round.bytes;
    }
    for (StreamingBuffer* stream : streams)
        streaming.CloseStream(stream);
}

TEST_F(Streaming, ALoopThatStartsBeforeTheStreamIsReadAgainOnce)
{
    StreamingBuffer* buffer = streaming.OpenStream(Source(1), 2000, 2999, true, 1000, 0);
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(streaming.ServiceOnce());
    EXPECT_FALSE(buffer->IsMemoryLoop());
    ASSERT_TRUE(streaming.ServiceOnce());
    EXPECT_TRUE(buffer->IsMemoryLoop());
    EXPECT_EQ(counter.reports, (std::vector<int32_t>{2000, 4000}));
    EXPECT_EQ(RingBytes(*buffer, 0, 2000), TestBanks::ExpectedFrames(shape, 1, 2000, 1000));
    EXPECT_EQ(RingBytes(*buffer, 2000, 4000), TestBanks::ExpectedFrames(shape, 1, 1000, 2000));
}

TEST_F(Streaming, ClosingWhileFillingFreesAfterTheFill)
{
    StreamingBuffer* buffer = streaming.OpenStream(Source(0), 0, 99, false, 0, 0);
    ASSERT_NE(buffer, nullptr);
    struct Closer : StreamingManager::Listener
    {
        StreamingManager* manager = nullptr;
        StreamingBuffer* buffer = nullptr;
        int32_t stateDuringFill = -1;
        void OnBytesRead(int32_t) override
        {
            stateDuringFill = buffer->GetState();
            manager->CloseStream(buffer);
        }
    } closer;
    closer.manager = &streaming;
    closer.buffer = buffer;
    streaming.AddListener(&closer);
    streaming.ServiceOnce();
    EXPECT_EQ(closer.stateDuringFill, StreamingBuffer::kFilling);
    EXPECT_EQ(buffer->GetState(), StreamingBuffer::kFree);
    EXPECT_EQ(streaming.GetOpenCount(), 0);
    streaming.RemoveListener(&closer);
}

TEST_F(Streaming, TheThreadFillsWhatTheAudioThreadReports)
{
    streaming.StartThread(-1);
    StreamingBuffer* buffer = streaming.OpenStream(Source(0), 0, 99, false, 0, 0);
    ASSERT_NE(buffer, nullptr);
    streaming.WakeIfWorkPending();
    for (int i = 0; i < 2000 && buffer->GetFilled() < 232; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(buffer->GetFilled(), 232);
    streaming.StopThread();
    EXPECT_EQ(RingBytes(*buffer, 0, 200), TestBanks::ExpectedFrames(shape, 0, 0, 100));
}

} // namespace
} // namespace Corvane
