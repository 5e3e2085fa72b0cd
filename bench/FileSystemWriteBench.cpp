// A 64 MiB file sent in 131072-byte chunks over tcp on 127.0.0.1, as the bank transfer
// sends it: through the generated stub to a running object server, which confines each
// path and writes each chunk through the file system, beside the same bytes through a
// bare ZeroMQ DEALER/ROUTER pair whose ROUTER writes each chunk into a file and answers.
// Target: stub throughput at least 0.5 of raw. The ratio comes from a run that interleaves
// the two sides in bursts of chunks, so that a machine whose load changes while the
// benchmarks run slows both alike; the sides timed apart follow for comparison.
#include <benchmark/benchmark.h>

#include "BenchEndpoints.h"
#include "BestRunReporter.h"
#include "BenchTiming.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <zmq.hpp>

#include "API/Message/FileSystemMessages.rpcz.h"
#include "Server.h"
#include "ServerTestSupport.h"

namespace {

constexpr size_t kChunkSize = 131072;
constexpr size_t kFileSize = size_t{64} << 20;
constexpr std::int32_t kDeadlineMs = 20000;

std::string Chunk()
{
    std::string bytes(kChunkSize, '\0');
    for (size_t i = 0; i < kChunkSize; ++i)
        bytes[i] = static_cast<char>(i * 131);
    return bytes;
}

// Receives [identity, empty, offset (8 bytes), chunk], writes the chunk at the offset of
// one file (the chunk at 0 starts the file anew, as the server's write does) and answers
// [identity, empty, "ok" or "no"].
class RawWriter
{
public:
    explicit RawWriter(const std::string& filePath) : path(filePath), socket(context, ZMQ_ROUTER)
    {
        socket.set(zmq::sockopt::linger, 0);
        socket.set(zmq::sockopt::rcvtimeo, 100);
        endpoint = Tessary::Bench::FreeEndpointPair().first;
        Tessary::Bench::BindOrExplain(endpoint, [this] { socket.bind(endpoint); });
        thread = std::thread([this] { Serve(); });
    }

    ~RawWriter()
    {
        stop = true;
        thread.join();
        if (descriptor >= 0)
            ::close(descriptor);
        ::unlink(path.c_str());
    }

    const std::string& GetEndpoint() const { return endpoint; }

private:
    void Serve()
    {
        std::vector<zmq::message_t> frames;
        while (!stop) {
            frames.clear();
            bool more = true;
            while (more) {
                zmq::message_t frame;
                if (!socket.recv(frame))
                    break;
                more = frame.more();
                frames.push_back(std::move(frame));
            }
            if (frames.size() != 4 || frames[2].size() != sizeof(uint64_t))
                continue;
            uint64_t offset = 0;
            std::memcpy(&offset, frames[2].data(), sizeof(offset));
            const bool written = Write(offset, frames[3]);
            socket.send(frames[0], zmq::send_flags::sndmore);
            socket.send(zmq::message_t(), zmq::send_flags::sndmore);
            socket.send(written ? zmq::str_buffer("ok") : zmq::str_buffer("no"), zmq::send_flags::none);
        }
    }

    bool Write(uint64_t offset, const zmq::message_t& chunk)
    {
        if (offset == 0) {
            if (descriptor >= 0)
                ::close(descriptor);
            descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        return descriptor >= 0
               && ::pwrite(descriptor, chunk.data(), chunk.size(), static_cast<off_t>(offset))
                      == static_cast<ssize_t>(chunk.size());
    }

    std::string path;
    int descriptor = -1;
    zmq::context_t context{1};
    zmq::socket_t socket;
    std::string endpoint;
    std::atomic<bool> stop{false};
    std::thread thread;
};

// A server that could not bind its port ends the run saying so, not with refused chunks.
void RequireListening(Corvane::Testing::RunningServer& server)
{
    if (!server.GetServer().IsListening())
        throw std::runtime_error("the object server cannot listen on " + server.RpcEndpoint(true));
}

// The raw side: a DEALER that sends [empty, offset, chunk] and waits for the answer.
class RawSender
{
public:
    // Writes into the server's root, beside the stub's file.
    RawSender(Corvane::Testing::RunningServer& server, const std::string& chunk)
        : writer(server.GetRoot() + "/raw.bin"), chunk(chunk), socket(context, ZMQ_DEALER)
    {
        socket.set(zmq::sockopt::linger, 0);
        socket.connect(writer.GetEndpoint());
    }

    // False when the writer refused the chunk.
    bool Send(uint64_t offset)
    {
        socket.send(zmq::message_t(), zmq::send_flags::sndmore);
        socket.send(zmq::buffer(&offset, sizeof(offset)), zmq::send_flags::sndmore);
        socket.send(zmq::buffer(chunk), zmq::send_flags::none);
        bool ok = true;
        bool more = true;
        while (more) {
            zmq::message_t frame;
            (void)socket.recv(frame);
            more = frame.more();
            ok = more || frame.to_string_view() == "ok";
        }
        return ok;
    }

private:
    RawWriter writer;
    const std::string& chunk;
    zmq::context_t context{1};
    zmq::socket_t socket;
};

// The stub side: WriteFile requests to the running server's file-system service.
class StubSender
{
public:
    StubSender(Corvane::Testing::RunningServer& server, const std::string& chunk)
        : stub(server.CreateChannel(true).release(), true)
    {
        request.set_file_path(server.GetRoot() + "/Internal/Collections/Sample/02-0000/stub.bin");
        request.set_buffer(chunk);
    }

    // False when the server refused the chunk.
    bool Send(uint64_t offset)
    {
        request.set_file_offset_bytes(offset);
        stub.WriteFile(request, &response, kDeadlineMs);
        return response.result() == TavuProtocolMessage::RESULT_OK;
    }

private:
    TavuProtocolMessage::FileSystemService_Stub stub;
    TavuProtocolMessage::WriteFileRequest request;
    TavuProtocolMessage::WriteFileResponse response;
};

// Sends the whole file in order, from offset 0.
template <typename Sender>
bool SendFile(Sender& sender)
{
    bool ok = true;
    for (uint64_t offset = 0; offset < kFileSize; offset += kChunkSize)
        ok = sender.Send(offset) && ok;
    return ok;
}

// One side timed apart, against a running server of its own: the raw side's too, so that
// the machine carries the same load in both runs.
template <typename Sender>
void WriteApart(benchmark::State& state, const char* refusal)
{
    Corvane::Testing::RunningServer server;
    RequireListening(server);
    const std::string chunk = Chunk();
    Sender sender(server, chunk);
    bool ok = true;
    for (auto _ : state)
        ok = SendFile(sender) && ok;
    if (!ok)
        state.SkipWithError(refusal);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void RawWrite(benchmark::State& state)
{
    WriteApart<RawSender>(state, "the raw writer failed a chunk");
}

void StubWrite(benchmark::State& state)
{
    WriteApart<StubSender>(state, "the server refused a chunk");
}

// Both sides against one running server, in alternating bursts of chunks that walk each
// side's file from its start to its end and round again: the medians of the bursts'
// seconds per chunk.
constexpr int kBurstChunks = 32;
constexpr int kBursts = 160;
double interleavedRaw = 0.0;
double interleavedStub = 0.0;

void InterleavedWrites(benchmark::State& state)
{
    Corvane::Testing::RunningServer server;
    RequireListening(server);
    const std::string chunk = Chunk();
    RawSender raw(server, chunk);
    StubSender stub(server, chunk);
    uint64_t offsets[2] = {0, 0};
    bool ok = true;
    // Each call sends the side's next chunk, from its file's start round to its end again.
    const auto next = [&ok, &offsets](auto& sender, int side) {
        ok = sender.Send(offsets[side]) && ok;
        offsets[side] = (offsets[side] + kChunkSize) % kFileSize;
    };
    const std::vector<std::function<void()>> sides = {[&] { next(raw, 0); }, [&] { next(stub, 1); }};
    std::vector<double> medians;
    for (auto _ : state)
        medians = Tessary::Bench::InterleavedMedians(sides, kBursts, kBurstChunks);
    if (!ok) {
        state.SkipWithError("a chunk was refused");
        return;
    }
    interleavedRaw = medians[0];
    interleavedStub = medians[1];
}

BENCHMARK(InterleavedWrites)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(RawWrite)->Unit(benchmark::kMillisecond)->Repetitions(3)->MinTime(2.0)->UseRealTime();
BENCHMARK(StubWrite)->Unit(benchmark::kMillisecond)->Repetitions(3)->MinTime(2.0)->UseRealTime();

using BestRunReporter = Tessary::Bench::BestRunReporter;

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BestRunReporter reporter;
    try {
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "FileSystemWriteBench: %s\n", error.what());
        return 1;
    }
    if (interleavedRaw > 0 && interleavedStub > 0)
        std::printf("131072-byte chunks (interleaved, median of %d bursts of %d chunks): stub %.1f MB/s (%.1f us), "
                    "raw %.1f MB/s (%.1f us); ratio (stub / raw) %.2f, target at least 0.50\n",
                    kBursts, kBurstChunks, kChunkSize / interleavedStub / 1e6, interleavedStub * 1e6,
                    kChunkSize / interleavedRaw / 1e6, interleavedRaw * 1e6, interleavedRaw / interleavedStub);
    const double raw = reporter.Best("RawWrite");
    const double stub = reporter.Best("StubWrite");
    if (raw > 0 && stub > 0)
        std::printf("64 MiB timed apart (best of 3 runs each): stub %.1f MB/s, raw %.1f MB/s; ratio %.2f\n",
                    kFileSize / stub / 1e6, kFileSize / raw / 1e6, raw / stub);
    benchmark::Shutdown();
    return 0;
}
