// A 64 MiB file sent in 131072-byte chunks over tcp on 127.0.0.1, as the bank transfer
// sends it: through the generated stub to a running object server, which confines each
// path and writes each chunk through the file system, beside the same bytes through a
// bare ZeroMQ DEALER/ROUTER pair whose ROUTER writes each chunk into a file and answers.
// Target: stub throughput at least 0.5 of raw.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <zmq.hpp>

#include "API/Message/FileSystemMessages.rpcz.h"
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
        socket.bind("tcp://127.0.0.1:*");
        endpoint = socket.get(zmq::sockopt::last_endpoint);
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
        return descriptor >= 0 && ::pwrite(descriptor, chunk.data(), chunk.size(), static_cast<off_t>(offset)) ==
                                      static_cast<ssize_t>(chunk.size());
    }

    std::string path;
    int descriptor = -1;
    zmq::context_t context{1};
    zmq::socket_t socket;
    std::string endpoint;
    std::atomic<bool> stop{false};
    std::thread thread;
};

void RawWrite(benchmark::State& state)
{
    Corvane::Testing::RunningServer server;  // the same machine load as the stub's run
    RawWriter writer(server.GetRoot() + "/raw.bin");
    zmq::context_t context{1};
    zmq::socket_t socket(context, ZMQ_DEALER);
    socket.set(zmq::sockopt::linger, 0);
    socket.connect(writer.GetEndpoint());
    const std::string chunk = Chunk();
    bool failed = false;
    for (auto _ : state) {
        for (uint64_t offset = 0; offset < kFileSize; offset += kChunkSize) {
            socket.send(zmq::message_t(), zmq::send_flags::sndmore);
            socket.send(zmq::buffer(&offset, sizeof(offset)), zmq::send_flags::sndmore);
            socket.send(zmq::buffer(chunk), zmq::send_flags::none);
            bool more = true;
            while (more) {
                zmq::message_t frame;
                (void)socket.recv(frame);
                more = frame.more();
                failed = failed || (!more && frame.to_string_view() != "ok");
            }
        }
    }
    if (failed)
        state.SkipWithError("the raw writer failed a chunk");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void StubWrite(benchmark::State& state)
{
    Corvane::Testing::RunningServer server;
    TavuProtocolMessage::FileSystemService_Stub stub(server.CreateChannel(true).release(), true);
    TavuProtocolMessage::WriteFileRequest request;
    request.set_file_path(server.GetRoot() + "/Internal/Collections/Sample/02-0000/stub.bin");
    request.set_buffer(Chunk());
    TavuProtocolMessage::WriteFileResponse response;
    bool failed = false;
    for (auto _ : state) {
        for (uint64_t offset = 0; offset < kFileSize; offset += kChunkSize) {
            request.set_file_offset_bytes(offset);
            stub.WriteFile(request, &response, kDeadlineMs);
            failed = failed || response.result() != TavuProtocolMessage::RESULT_OK;
        }
    }
    if (failed)
        state.SkipWithError("the server refused a chunk");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

BENCHMARK(RawWrite)->Unit(benchmark::kMillisecond)->Repetitions(3)->MinTime(2.0)->UseRealTime();
BENCHMARK(StubWrite)->Unit(benchmark::kMillisecond)->Repetitions(3)->MinTime(2.0)->UseRealTime();

// Keeps the seconds per file of every repetition.
class BestRunReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                seconds[run.run_name.function_name].push_back(run.real_accumulated_time /
                                                              static_cast<double>(run.iterations));
    }
    // The run least disturbed by the rest of the machine.
    double Best(const std::string& name) const
    {
        const auto found = seconds.find(name);
        return found == seconds.end() ? 0.0 : *std::min_element(found->second.begin(), found->second.end());
    }

private:
    std::map<std::string, std::vector<double>> seconds;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BestRunReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double raw = reporter.Best("RawWrite");
    const double stub = reporter.Best("StubWrite");
    if (raw > 0 && stub > 0)
        std::printf("64 MiB in 131072-byte chunks: stub %.1f MB/s, raw %.1f MB/s; ratio (stub / raw) %.2f, "
                    "target at least 0.50\n",
                    kFileSize / stub / 1e6, kFileSize / raw / 1e6, raw / stub);
    benchmark::Shutdown();
    return 0;
}
