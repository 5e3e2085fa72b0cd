// A 256 MiB file sent through the client to the loopback instrument in this process (its
// engine run as the instrument program runs it) over tcp on 127.0.0.1, one 131072-byte
// WriteFile after the other as the bank transfer sends it, against cp's own work on the same
// bytes: copy_file_range from the same file into a file beside the instrument's. Both write
// fresh files, as a bank transfer does after removing the user bank: the previous round's
// targets are removed and the file system synced before each round, outside the timed part
// (a copy that truncates the last round's 256 MiB in its open took two to three times as long
// as cp into a new file, which flattered the send). The two take turns (send, copy, copy, send, ...), so that a
// machine whose load changes slows both alike. Target: the send at least 0.5 of cp.
//
// Beside it, in alternating bursts through the same client: a WriteFile of one 131072-byte
// chunk as the bank sender makes it (its chunk lent to the request), and the bare round
// trip of a request without work (GetRootPath). Target: the chunk at most the round trip
// plus 60 us.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "Client.h"
#include "BenchTiming.h"
#include "LoopbackInstrument.h"
#include "RemoteFileSystem.h"
#include "TestPorts.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kChunkSize = Corvane::RemoteFileSystem::kChunkSize;
constexpr size_t kFileSize = size_t{256} << 20;
constexpr int kRounds = 6;
// The chunk bursts write this much of one file again and again.
constexpr uint64_t kChunkFileSize = uint64_t{16} << 20;
constexpr int kBurstCalls = 20;
constexpr int kBursts = 200;

using Tessary::Bench::SecondsSince;

// The instrument, a client connected to it over tcp, and the file to send.
struct Setup
{
    Setup()
    {
        base = fs::temp_directory_path() / ("client-file-send-bench-" + std::to_string(::getpid()));
        fs::remove_all(base);
        fs::create_directories(base / "root");
        source = (base / "source.bin").string();
        WriteSource();
        const int port = Corvane::Testing::FindFreePortPair();
        instrument = Tessary::Instrument::LoopbackInstrument::AsProgram(port, fs::canonical(base / "root").string());
        client = std::make_unique<Corvane::Client>();
        if (client->Connect("bench", "1.0", "127.0.0.1", port, "") != Corvane::Client::kConnected)
            throw std::runtime_error("the client cannot connect to the instrument on port " + std::to_string(port));
        files = client->GetRemoteFileSystem();
        const std::string root = files->GetRootPath().toString(Poco::Path::PATH_UNIX);
        if (root.empty())
            throw std::runtime_error("the instrument answers no root path");
        fs::create_directories(fs::path(root) / "Internal" / "Copy");
        sent = Poco::Path(root + "/Internal/Collections/Sample/02-0000/send.bin", Poco::Path::PATH_UNIX);
        chunks = Poco::Path(root + "/Internal/Collections/Sample/02-0000/chunks.bin", Poco::Path::PATH_UNIX);
        copied = root + "/Internal/Copy/copy.bin";
    }

    ~Setup()
    {
        // The client first: the instrument's end closes the process's ZeroMQ context.
        client.reset();
        instrument.reset();
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    void WriteSource() const
    {
        std::vector<char> piece(size_t{1} << 20);
        const int out = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        bool ok = out >= 0;
        for (size_t done = 0; ok && done < kFileSize; done += piece.size()) {
            for (size_t i = 0; i < piece.size(); ++i)
                piece[i] = static_cast<char>((done + i) * 131 + (done >> 20));
            ok = ::write(out, piece.data(), piece.size()) == static_cast<ssize_t>(piece.size());
        }
        if (out < 0 || ::close(out) != 0 || !ok)
            throw std::runtime_error("cannot write " + source);
    }

    fs::path base;
    std::string source;
    std::unique_ptr<Tessary::Instrument::LoopbackInstrument> instrument;
    std::unique_ptr<Corvane::Client> client;
    Corvane::RemoteFileSystem* files = nullptr;
    Poco::Path sent;
    Poco::Path chunks;
    std::string copied;
};

// What cp does with a file on the same file system: the kernel copies it, in one call
// after another, into a new target.
bool CopyLikeCp(const std::string& from, const std::string& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    bool ok = in >= 0 && out >= 0;
    while (ok) {
        const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
        if (copied == 0)
            break;
        ok = copied > 0;
    }
    if (in >= 0)
        ::close(in);
    return out >= 0 && ::close(out) == 0 && ok;
}

struct SendResult
{
    double send = 0.0; // medians of the rounds, seconds
    double copy = 0.0;
    double ratio = 0.0; // median of the rounds' copy / send
};
SendResult sendResult;

struct ChunkResult
{
    double chunk = 0.0; // medians of the bursts, seconds per call
    double roundTrip = 0.0;
};
ChunkResult chunkResult;

std::unique_ptr<Setup> setup;

Setup& GetSetup()
{
    if (setup == nullptr)
        setup = std::make_unique<Setup>();
    return *setup;
}

// Removes the last round's files, so that the next round writes new ones, and lets the file
// system write back and free what the last round left, so that none of it falls into the
// next round's timed part. False when a file stays.
bool RemoveTargets(const Setup& s)
{
    std::error_code error;
    for (const std::string& target : {s.sent.toString(), s.copied}) {
        fs::remove(target, error);
        if (error || fs::exists(target))
            return false;
    }
    const int folder = ::open(s.base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::syncfs(folder);
        ::close(folder);
    }
    return true;
}

void SendAgainstCopy(benchmark::State& state)
{
    Setup& s = GetSetup();
    std::vector<double> sends;
    std::vector<double> copies;
    std::vector<double> ratios;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            double send = 0.0;
            double copy = 0.0;
            bool ok = RemoveTargets(s);
            const auto timeSend = [&] {
                const auto start = std::chrono::steady_clock::now();
                ok = ok && s.files->CopyFileToDevice(s.source, s.sent, nullptr) == Corvane::TransferResult::kCompleted;
                send = SecondsSince(start);
            };
            const auto timeCopy = [&] {
                const auto start = std::chrono::steady_clock::now();
                ok = ok && CopyLikeCp(s.source, s.copied);
                copy = SecondsSince(start);
            };
            if (round % 2 == 0) {
                timeSend();
                timeCopy();
            } else {
                timeCopy();
                timeSend();
            }
            if (!ok) {
                state.SkipWithError("the last round's files stayed, or the send or the copy failed");
                return;
            }
            sends.push_back(send);
            copies.push_back(copy);
            ratios.push_back(copy / send);
        }
    }
    uint64_t size = 0;
    if (!s.files->GetFileSize(s.sent, size) || size != kFileSize) {
        state.SkipWithError("the instrument's file is not the whole source");
        return;
    }
    using Tessary::Bench::Median;
    sendResult = {Median(sends), Median(copies), Median(ratios)};
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRounds * static_cast<int64_t>(kFileSize));
}

void ChunkAgainstRoundTrip(benchmark::State& state)
{
    Setup& s = GetSetup();
    std::string chunk(kChunkSize, '\x5a');
    uint64_t offset = 0;
    bool ok = true;
    const std::vector<std::function<void()>> calls = {
        [&] {
            ok = s.files->WriteChunk(s.chunks, offset, chunk) && ok;
            offset = (offset + kChunkSize) % kChunkFileSize;
        },
        [&] { ok = !s.files->GetRootPath().toString().empty() && ok; },
    };
    for (const auto& call : calls)
        call(); // connected and warm before timing
    std::vector<double> medians;
    for (auto _ : state)
        medians = Tessary::Bench::InterleavedMedians(calls, kBursts, kBurstCalls);
    if (!ok) {
        state.SkipWithError("a WriteFile or GetRootPath failed");
        return;
    }
    chunkResult = {medians[0], medians[1]};
}

BENCHMARK(SendAgainstCopy)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(ChunkAgainstRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ClientFileSendBench: %s\n", e.what());
        setup.reset();
        return 1;
    }
    if (sendResult.send > 0)
        std::printf("256 MiB through the client: %.1f MB/s (%.0f ms), cp's copy %.1f MB/s (%.0f ms) (medians of %d "
                    "alternating rounds, each side into a new file); ratio (cp time / send time) %.2f, target at "
                    "least 0.50\n",
                    kFileSize / sendResult.send / 1e6, sendResult.send * 1e3, kFileSize / sendResult.copy / 1e6,
                    sendResult.copy * 1e3, kRounds, sendResult.ratio);
    if (chunkResult.chunk > 0)
        std::printf("WriteFile of %zu bytes %.1f us, bare round trip %.1f us (medians of %d alternating bursts of %d "
                    "calls); chunk minus round trip %.1f us, target at most 60\n",
                    kChunkSize, chunkResult.chunk * 1e6, chunkResult.roundTrip * 1e6, kBursts, kBurstCalls,
                    (chunkResult.chunk - chunkResult.roundTrip) * 1e6);
    setup.reset();
    benchmark::Shutdown();
    return 0;
}
