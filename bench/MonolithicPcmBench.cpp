// Writes a 256 MiB monolithic PCM file through MonolithicPcmFile and reads its blocks back
// through CodedStreamInput, each beside plain write(2)/read(2) of the same bytes (both
// readers into one buffer, so that the kernel copies to the same place), and
// prints the rate of each and the ratio to plain (the aim is at least 0.8).

#include "CodedStreamInput.h"
#include "MonolithicPcmFile.h"
#include "ObjectFileHeader.h"

#include "Storage/ObjectInfo.pb.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr size_t kDataBytes = size_t(256) << 20;
// The bank compiler hands over sample frames in pieces of this size.
constexpr size_t kPieceBytes = 256 << 10;

const std::filesystem::path& Folder()
{
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("corvane-pcm-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

const std::vector<char>& Data()
{
    static const std::vector<char> data = [] {
        std::vector<char> bytes(kDataBytes);
        uint32_t x = 0x12345678;
        for (auto& b : bytes)
        {
            x = x * 1664525u + 1013904223u;
            b = static_cast<char>(x >> 24);
        }
        return bytes;
    }();
    return data;
}

std::string PcmPath()
{
    return Corvane::MonolithicPcmFile(Folder().string(), "bench", 2, 0, 0, 0).GetPath();
}

bool WritePcmFile(const std::vector<char>& data)
{
    Corvane::MonolithicPcmFile file(Folder().string(), "bench", 2, 0, 0, 0);
    if (!file.WriteHeader(true))
        return false;
    for (size_t at = 0; at < data.size(); at += kPieceBytes)
        file.AppendData(data.data() + at, kPieceBytes);
    file.WriteObjectInfo();
    return file.Finish();
}

// The same bytes as the PCM file: the 64 bytes before the data, the data, the information block.
struct PlainImage
{
    std::string head, tail;
};

const PlainImage& Image()
{
    static const PlainImage image = [] {
        const std::string folder = (Folder() / "image").string();
        std::string path;
        {
            Corvane::MonolithicPcmFile empty(folder, "bench", 2, 0, 0, static_cast<int32_t>(kDataBytes));
            empty.WriteHeader(true);
            empty.WriteObjectInfo();
            empty.Finish();
            path = empty.GetPath();
        }
        std::string bytes(4096, '\0');
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const ssize_t n = fd < 0 ? 0 : ::read(fd, bytes.data(), bytes.size());
        ::close(fd);
        bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
        const size_t dataOffset = Corvane::MonolithicPcmFile::kDataOffset;
        return PlainImage{bytes.substr(0, dataOffset), bytes.size() > dataOffset ? bytes.substr(dataOffset) : ""};
    }();
    return image;
}

bool WriteFully(int fd, const char* bytes, size_t count)
{
    while (count > 0)
    {
        const ssize_t n = ::write(fd, bytes, count);
        if (n <= 0)
            return false;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

void BM_WriteMonolithicPcm(benchmark::State& state)
{
    const auto& data = Data();
    for (auto _ : state)
    {
        if (!WritePcmFile(data))
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDataBytes));
}

void BM_WritePlain(benchmark::State& state)
{
    const auto& data = Data();
    const auto& image = Image();
    const std::string path = (Folder() / "plain.bin").string();
    for (auto _ : state)
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        bool ok = fd >= 0 && WriteFully(fd, image.head.data(), image.head.size());
        for (size_t at = 0; ok && at < data.size(); at += kPieceBytes)
            ok = WriteFully(fd, data.data() + at, kPieceBytes);
        ok = ok && WriteFully(fd, image.tail.data(), image.tail.size());
        if (fd < 0 || ::close(fd) != 0 || !ok)
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDataBytes));
}

// The one buffer both readers read the samples into, touched before timing: page faults
// are not the subject, and the kernel's copy runs at very different speeds depending on
// where the destination lies against the file's pages, so both sides use the same place.
std::string& ReadTarget()
{
    static std::string target(kDataBytes, '\0');
    return target;
}

bool ReadFully(int fd, char* bytes, size_t count, size_t piece)
{
    while (count > 0)
    {
        const ssize_t n = ::read(fd, bytes, std::min(piece, count));
        if (n <= 0)
            return false;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

void BM_ReadCodedStream(benchmark::State& state)
{
    const std::string path = PcmPath();
    if (!std::filesystem::exists(path) && !WritePcmFile(Data()))
        state.SkipWithError("write failed");
    std::string padding;
    // Already of the data's size: the read resizes it to the same size and keeps its place.
    std::string& pcm = ReadTarget();
    TavuProtocolMessage::ObjectInfo info;
    for (auto _ : state)
    {
        Corvane::CodedStreamInput in;
        Corvane::ObjectFileHeader header;
        const bool ok =
            in.OpenFile(path) && header.Read(in) && in.ReadBytes(padding) && in.ReadBytes(pcm) && in.ReadMessage(info);
        if (!ok || pcm.size() != kDataBytes)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(pcm.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDataBytes));
}

void BM_ReadPlain(benchmark::State& state)
{
    const std::string path = PcmPath();
    if (!std::filesystem::exists(path) && !WritePcmFile(Data()))
        state.SkipWithError("write failed");
    const size_t tailBytes = Image().tail.size();
    std::string& data = ReadTarget();
    std::vector<char> head(Corvane::MonolithicPcmFile::kDataOffset), tail(tailBytes);
    for (auto _ : state)
    {
        // The bytes before the data, the data into the stream side's buffer, the information block.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const bool ok = fd >= 0 && ReadFully(fd, head.data(), head.size(), head.size())
                        && ReadFully(fd, data.data(), kDataBytes, size_t(1) << 20)
                        && ReadFully(fd, tail.data(), tail.size(), tail.size());
        if (fd >= 0)
            ::close(fd);
        if (!ok)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDataBytes));
}

BENCHMARK(BM_WriteMonolithicPcm)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_WritePlain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_ReadCodedStream)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_ReadPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Remembers each benchmark's rate to print the ratios after the usual table.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (!run.error_occurred && run.iterations > 0)
                rates[run.run_name.function_name] =
                    static_cast<double>(kDataBytes) * static_cast<double>(run.iterations) / run.real_accumulated_time;
    }
    std::map<std::string, double> rates;
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Data();
    Image();
    ReadTarget();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto show = [&](const char* what, const char* ours, const char* plain) {
        const auto a = reporter.rates.find(ours), b = reporter.rates.find(plain);
        if (a == reporter.rates.end() || b == reporter.rates.end())
            return;
        std::printf("%s: %.0f MiB/s through the streams, %.0f MiB/s plain, ratio %.2f (aim >= 0.80)\n", what,
                    a->second / (1 << 20), b->second / (1 << 20), a->second / b->second);
    };
    show("write", "BM_WriteMonolithicPcm", "BM_WritePlain");
    show("read ", "BM_ReadCodedStream", "BM_ReadPlain");
    std::filesystem::remove_all(Folder());
    benchmark::Shutdown();
    return 0;
}
