// The rpc runtime against bare ZeroMQ DEALER/ROUTER sockets doing the same exchange over tcp
// on 127.0.0.1: the round trip of a small request, and the throughput of 131072-byte
// WriteFile requests sent one after the other as the bank transfer sends them.
// Targets: round trip at most 1.5 times raw, chunk throughput at least 0.5 of raw. The round
// trip's ratio comes from a run that interleaves the four pairings of the two clients and the
// two servers in bursts, so that a machine whose load changes while the benchmarks run slows
// all sides alike; it also shows the share of each side.
#include <benchmark/benchmark.h>

#include "BenchEndpoints.h"
#include "BestRunReporter.h"
#include "BenchTiming.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <zmq.hpp>

#include "API/Message/FileSystemMessages.rpcz.h"
#include "API/Message/UndoMessages.rpcz.h"
#include "rpcz/application.h"
#include "rpcz/server.h"

namespace {

constexpr size_t kChunkSize = 131072;
constexpr std::int32_t kDeadlineMs = 20000;
// The raw server's and the rpcz server's, taken once for the whole run.
const Tessary::Bench::EndpointPair& Endpoints()
{
    static const Tessary::Bench::EndpointPair endpoints = Tessary::Bench::FreeEndpointPair();
    return endpoints;
}

std::string RequestHeader(const std::string& service, const std::string& method)
{
    rpcz::rpc_request_header header;
    header.set_service(service);
    header.set_method(method);
    return header.SerializeAsString();
}

// Echoes every request with an empty (success) header and a fixed small payload.
class RawServer
{
public:
    RawServer() : socket(context, ZMQ_ROUTER)
    {
        socket.set(zmq::sockopt::linger, 0);
        socket.set(zmq::sockopt::rcvtimeo, 100);
        Tessary::Bench::BindOrExplain(Endpoints().first, [this] { socket.bind(Endpoints().first); });
        thread = std::thread([this] { Serve(); });
    }

    ~RawServer()
    {
        stop = true;
        thread.join();
    }

private:
    void Serve()
    {
        TavuProtocolMessage::WriteFileResponse response;
        response.set_result(TavuProtocolMessage::RESULT_OK);
        const std::string payload = response.SerializeAsString();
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
            if (frames.size() != 5)
                continue;
            socket.send(frames[0], zmq::send_flags::sndmore);
            socket.send(frames[1], zmq::send_flags::sndmore);
            socket.send(frames[2], zmq::send_flags::sndmore);
            socket.send(zmq::message_t(), zmq::send_flags::sndmore);
            socket.send(zmq::buffer(payload), zmq::send_flags::none);
        }
    }

    zmq::context_t context{1};
    zmq::socket_t socket;
    std::atomic<bool> stop{false};
    std::thread thread;
};

class RawClient
{
public:
    explicit RawClient(const std::string& endpoint = Endpoints().first) : socket(context, ZMQ_DEALER)
    {
        socket.set(zmq::sockopt::linger, 0);
        socket.connect(endpoint);
    }

    void Call(const std::string& header, const std::string& payload)
    {
        ++eventId;
        socket.send(zmq::message_t(), zmq::send_flags::sndmore);
        socket.send(zmq::buffer(&eventId, sizeof(eventId)), zmq::send_flags::sndmore);
        socket.send(zmq::buffer(header), zmq::send_flags::sndmore);
        socket.send(zmq::buffer(payload), zmq::send_flags::none);
        bool more = true;
        while (more) {
            zmq::message_t frame;
            (void)socket.recv(frame);
            more = frame.more();
        }
    }

private:
    zmq::context_t context{1};
    zmq::socket_t socket;
    std::uint64_t eventId = 0;
};

class Undo : public TavuProtocolMessage::UndoService
{
    void GetStatus(const TavuProtocolMessage::GetStatusRequest&,
                   rpcz::reply_handle<TavuProtocolMessage::GetStatusResponse> response) override
    {
        TavuProtocolMessage::GetStatusResponse answer;
        answer.set_result(TavuProtocolMessage::RESULT_OK);
        response.send(answer);
    }
};

class FileSystem : public TavuProtocolMessage::FileSystemService
{
    void WriteFile(const TavuProtocolMessage::WriteFileRequest& request,
                   rpcz::reply_handle<TavuProtocolMessage::WriteFileResponse> response) override
    {
        TavuProtocolMessage::WriteFileResponse answer;
        answer.set_result(request.buffer().size() == kChunkSize ? TavuProtocolMessage::RESULT_OK
                                                                : TavuProtocolMessage::RESULT_WRONG_PARAMETER);
        response.send(answer);
    }
};

// Both sides as the application and the object server set them up: three connection-manager
// threads each, one ZeroMQ I/O thread each.
class RpczPair
{
public:
    RpczPair()
    {
        rpcz::application::options options;
        options.connection_manager_threads = 3;
        options.zeromq_context = &serverContext;
        serverApplication = std::make_unique<rpcz::application>(options);
        server = std::make_unique<rpcz::server>(*serverApplication);
        server->add_service(&undo);
        server->add_service(&fileSystem);
        Tessary::Bench::BindOrExplain(Endpoints().second, [this] { server->bind_endpoint(Endpoints().second); });
        options.zeromq_context = &clientContext;
        clientApplication = std::make_unique<rpcz::application>(options);
        undoStub = std::make_unique<TavuProtocolMessage::UndoService_Stub>(
            clientApplication->create_rpc_channel(Endpoints().second), true);
        fileSystemStub = std::make_unique<TavuProtocolMessage::FileSystemService_Stub>(
            clientApplication->create_rpc_channel(Endpoints().second), true);
    }

    ~RpczPair()
    {
        undoStub.reset();
        fileSystemStub.reset();
        clientApplication.reset();
        server.reset();
        serverApplication.reset();
    }

    zmq::context_t serverContext{1};
    zmq::context_t clientContext{1};
    Undo undo;
    FileSystem fileSystem;
    std::unique_ptr<rpcz::application> serverApplication;
    std::unique_ptr<rpcz::server> server;
    std::unique_ptr<rpcz::application> clientApplication;
    std::unique_ptr<TavuProtocolMessage::UndoService_Stub> undoStub;
    std::unique_ptr<TavuProtocolMessage::FileSystemService_Stub> fileSystemStub;
};

TavuProtocolMessage::WriteFileRequest Chunk()
{
    TavuProtocolMessage::WriteFileRequest request;
    request.set_file_path("/user/bank/0123456789abcdef0123456789abcdef.pcm");
    request.set_file_offset_bytes(0);
    request.set_buffer(std::string(kChunkSize, '\x5a'));
    return request;
}

void RawRoundTrip(benchmark::State& state)
{
    RawServer server;
    RawClient client;
    TavuProtocolMessage::GetStatusRequest request;
    request.set_undo_manager_id(1);
    const std::string header = RequestHeader("UndoService", "GetStatus");
    const std::string payload = request.SerializeAsString();
    client.Call(header, payload); // connected before timing
    for (auto _ : state)
        client.Call(header, payload);
}

void RpczRoundTrip(benchmark::State& state)
{
    RpczPair pair;
    TavuProtocolMessage::GetStatusRequest request;
    request.set_undo_manager_id(1);
    TavuProtocolMessage::GetStatusResponse response;
    pair.undoStub->GetStatus(request, &response, kDeadlineMs);
    for (auto _ : state)
        pair.undoStub->GetStatus(request, &response, kDeadlineMs);
}

// The four pairings of the two clients and the two servers in alternating bursts of calls,
// so that a machine whose load changes from second to second slows all four alike: the
// ratio of each pairing to raw shows how much of the cost the client side and the server
// side of the runtime add.
constexpr int kBurstCalls = 40;
constexpr int kBursts = 300;
const char* const kPairings[4] = {"raw client, raw server", "rpcz client, rpcz server", "raw client, rpcz server",
                                  "rpcz client, raw server"};
double interleavedMedians[4] = {0, 0, 0, 0};

void InterleavedRoundTrips(benchmark::State& state)
{
    RawServer rawServer;
    RpczPair pair;
    RawClient rawClient;
    RawClient rawToRpcz(Endpoints().second);
    zmq::context_t context{1};
    rpcz::application::options options;
    options.connection_manager_threads = 3;
    options.zeromq_context = &context;
    auto application = std::make_unique<rpcz::application>(options);
    auto rpczToRaw = std::make_unique<TavuProtocolMessage::UndoService_Stub>(
        application->create_rpc_channel(Endpoints().first), true);
    TavuProtocolMessage::GetStatusRequest request;
    request.set_undo_manager_id(1);
    TavuProtocolMessage::GetStatusResponse response;
    const std::string header = RequestHeader("UndoService", "GetStatus");
    const std::string payload = request.SerializeAsString();
    const std::vector<std::function<void()>> calls = {
        [&] { rawClient.Call(header, payload); },
        [&] { pair.undoStub->GetStatus(request, &response, kDeadlineMs); },
        [&] { rawToRpcz.Call(header, payload); },
        [&] { rpczToRaw->GetStatus(request, &response, kDeadlineMs); },
    };
    for (const auto& call : calls)
        call(); // connected before timing
    for (auto _ : state) {
        const std::vector<double> medians = Tessary::Bench::InterleavedMedians(calls, kBursts, kBurstCalls);
        std::copy(medians.begin(), medians.end(), interleavedMedians);
    }
    rpczToRaw.reset();
    application.reset();
}

void RawChunk(benchmark::State& state)
{
    RawServer server;
    RawClient client;
    const std::string header = RequestHeader("FileSystemService", "WriteFile");
    const std::string payload = Chunk().SerializeAsString();
    client.Call(header, payload);
    for (auto _ : state)
        client.Call(header, payload);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunkSize));
}

void RpczChunk(benchmark::State& state)
{
    RpczPair pair;
    const TavuProtocolMessage::WriteFileRequest request = Chunk();
    TavuProtocolMessage::WriteFileResponse response;
    pair.fileSystemStub->WriteFile(request, &response, kDeadlineMs);
    for (auto _ : state)
        pair.fileSystemStub->WriteFile(request, &response, kDeadlineMs);
    if (response.result() != TavuProtocolMessage::RESULT_OK)
        state.SkipWithError("the server did not accept the chunk");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunkSize));
}

BENCHMARK(RawRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(3)->MinTime(1.0)->UseRealTime();
BENCHMARK(RpczRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(3)->MinTime(1.0)->UseRealTime();
BENCHMARK(InterleavedRoundTrips)->Unit(benchmark::kMicrosecond)->Iterations(1)->UseRealTime();
BENCHMARK(RawChunk)->Unit(benchmark::kMicrosecond)->Repetitions(3)->MinTime(1.0)->UseRealTime();
BENCHMARK(RpczChunk)->Unit(benchmark::kMicrosecond)->Repetitions(3)->MinTime(1.0)->UseRealTime();

using RatioReporter = Tessary::Bench::BestRunReporter;

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    try {
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "RpczBench: %s\n", error.what());
        return 1;
    }
    const double rawTrip = reporter.Best("RawRoundTrip");
    const double rpczTrip = reporter.Best("RpczRoundTrip");
    const double rawChunk = reporter.Best("RawChunk");
    const double rpczChunk = reporter.Best("RpczChunk");
    // The ratio comes from the interleaved bursts: timed one after the other, the two sides
    // meet different loads on a shared machine, which moves their ratio more than the
    // runtime's own cost does.
    if (interleavedMedians[0] > 0 && interleavedMedians[1] > 0)
        std::printf(
            "round trip: rpcz %.1f us, raw %.1f us (interleaved); ratio (rpcz / raw) %.2f, target at most 1.50\n",
            interleavedMedians[1] * 1e6, interleavedMedians[0] * 1e6, interleavedMedians[1] / interleavedMedians[0]);
    if (rawTrip > 0 && rpczTrip > 0)
        std::printf("round trip timed apart (best of 3 runs each): rpcz %.1f us, raw %.1f us; ratio %.2f\n",
                    rpczTrip * 1e6, rawTrip * 1e6, rpczTrip / rawTrip);
    if (interleavedMedians[0] > 0) {
        std::printf("interleaved round trips (median of %d bursts of %d calls):", kBursts, kBurstCalls);
        for (int pairing = 1; pairing < 4; ++pairing)
            std::printf(" %s %.1f us (%.2f);", kPairings[pairing], interleavedMedians[pairing] * 1e6,
                        interleavedMedians[pairing] / interleavedMedians[0]);
        std::printf(" %s %.1f us\n", kPairings[0], interleavedMedians[0] * 1e6);
    }
    if (rawChunk > 0 && rpczChunk > 0)
        std::printf(
            "131072-byte chunks: rpcz %.1f MB/s, raw %.1f MB/s; ratio (rpcz / raw) %.2f, target at least 0.50\n",
            kChunkSize / rpczChunk / 1e6, kChunkSize / rawChunk / 1e6, rawChunk / rpczChunk);
    benchmark::Shutdown();
    return 0;
}
