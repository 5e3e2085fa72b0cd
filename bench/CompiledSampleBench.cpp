// The whole compile of a bank from its audio files, as the application makes it (decoding
// the WAV files, writing the PCM, precache and metadata files), for banks of 8, 32 and 64
// stereo 30 s zones at 44.1 kHz, one file per zone; against plain read(2) of the same audio
// files and write(2) of as many bytes as the compile writes, in the compile's piece size.
// The two sides take turns. The compile runs without its pause after each multisample, so
// that both sides time work; prints the ratio (plain / compile) at each size for the work,
// and with the product's 50 ms per multisample added, and the processor time of the fastest
// compile's own thread (its writing and the loads it makes while it waits) and of the loader
// threads: how busy each side is on the processors allowed (`taskset -c`).
#include "BankCompiler.h"
#include "BenchTiming.h"
#include "CompiledZones.h"
#include "MultiSample.h"
#include "TransferJob.h"

#include <benchmark/benchmark.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <ctime>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

namespace
{
using namespace Corvane::Common;

constexpr int kMostZones = 64;
constexpr int kFrames = 30 * 44100;
constexpr double kRate = 44100.0;

// The audio files, written once for every size.
struct AudioFiles
{
    AudioFiles()
    {
        folder =
            juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("compiled-bench", "");
        folder.createDirectory();
        juce::AudioBuffer<float> buffer(2, kFrames);
        for (int z = 0; z < kMostZones; ++z)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kFrames; ++i)
                    buffer.setSample(c, i,
                                     0.5f * std::sin(static_cast<float>(i) * 0.001f * static_cast<float>(z + c + 1)));
            const juce::File wav = folder.getChildFile("zone" + juce::String(z) + ".wav");
            juce::WavAudioFormat format;
            std::unique_ptr<juce::AudioFormatWriter> writer(
                format.createWriterFor(new juce::FileOutputStream(wav), kRate, 2, 16, {}, 0));
            writer->writeFromAudioSampleBuffer(buffer, 0, kFrames);
            files.push_back(wav);
        }
    }

    ~AudioFiles() { folder.deleteRecursively(); }

    juce::File folder;
    std::vector<juce::File> files;
};

AudioFiles& GetAudioFiles()
{
    static AudioFiles audio;
    return audio;
}

// A bank of the first zones files; only the files' settings are read here, the frames are
// the compile's to decode.
struct Bank
{
    explicit Bank(int zones)
    {
        const AudioFiles& audio = GetAudioFiles();
        for (int z = 0; z < zones; ++z)
        {
            KeyZone::Ptr zone = document.CreateAndAddKeyZone();
            zone->LoadSampleFile(audio.files[static_cast<size_t>(z)], false);
            zone->bottomKey = z;
            zone->topKey = z;
            sources.push_back(audio.files[static_cast<size_t>(z)]);
        }
        document.name = "Bench";
        output = audio.folder.getChildFile("out");
    }

    juce::UndoManager undo;
    MultiSample document{undo};
    std::vector<juce::File> sources;
    juce::File output;
};

using Tessary::Bench::SecondsSince;

double CpuSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Processor time of the compile's own thread (the writing, and the loads it makes itself)
// and of the loader threads.
struct CompileCpu
{
    double writer = 0.0;
    double loaders = 0.0;
};

// The bytes of the files written, 0 when the compile failed.
uint64_t Compile(Bank& bank, double& seconds, CompileCpu& cpu)
{
    bank.output.deleteRecursively();
    bank.output.createDirectory();
    const double threadStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double processStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto start = std::chrono::steady_clock::now();
    TransferJob job;
    job.pausesEnabled = false;
    BankCompiler compiler(job, bank.output);
    const bool ok = compiler.Compile({&bank.document}, "Bench");
    seconds += SecondsSince(start);
    cpu.writer = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadStart;
    cpu.loaders = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart - cpu.writer;
    uint64_t bytes = 0;
    for (const TransferFile& file : compiler.GetFiles())
        bytes += GetLocalFileSize(file.path);
    return ok ? bytes : 0;
}

bool PlainReadAndWrite(Bank& bank, uint64_t bytesToWrite, double& seconds)
{
    bank.output.deleteRecursively();
    bank.output.createDirectory();
    std::vector<char> piece(kCompileCopyPieceBytes);
    const auto start = std::chrono::steady_clock::now();
    const int out = ::open(bank.output.getChildFile("plain").getFullPathName().toRawUTF8(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = out >= 0;
    uint64_t written = 0;
    // Every audio file read through; what it gives is written until the compile's byte count.
    for (const juce::File& source : bank.sources)
    {
        const int in = ::open(source.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        ok = ok && in >= 0;
        ssize_t n = 0;
        while (ok && (n = ::read(in, piece.data(), piece.size())) > 0)
        {
            const auto count =
                static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(n), bytesToWrite - written));
            ok = count == 0 || ::write(out, piece.data(), count) == static_cast<ssize_t>(count);
            written += count;
        }
        if (in >= 0)
            ::close(in);
    }
    // The compile writes a little more than the audio (headers, precache copies, metadata).
    std::fill(piece.begin(), piece.end(), '\0');
    while (ok && written < bytesToWrite)
    {
        const auto count = static_cast<size_t>(std::min<uint64_t>(piece.size(), bytesToWrite - written));
        ok = ::write(out, piece.data(), count) == static_cast<ssize_t>(count);
        written += count;
    }
    ok = out >= 0 && ::close(out) == 0 && ok;
    seconds += SecondsSince(start);
    return ok;
}

struct Result
{
    uint64_t bytes = 0;
    double compile = 0.0;
    double plain = 0.0;
    CompileCpu cpu;
};
std::map<int, Result> results;

void CompileFromFiles(benchmark::State& state)
{
    const int zones = static_cast<int>(state.range(0));
    Bank bank(zones);
    Result result;
    bool compileFirst = true;
    for (auto _ : state)
    {
        double compile = 0.0;
        double plain = 0.0;
        CompileCpu cpu;
        if (compileFirst)
            result.bytes = Compile(bank, compile, cpu);
        if (result.bytes == 0 || !PlainReadAndWrite(bank, result.bytes, plain))
        {
            state.SkipWithError("compile or plain write failed");
            break;
        }
        if (!compileFirst && Compile(bank, compile, cpu) != result.bytes)
        {
            state.SkipWithError("compile failed");
            break;
        }
        compileFirst = !compileFirst;
        // The best round of each side: the one least disturbed by the rest of the machine.
        if (result.compile == 0.0 || compile < result.compile)
            result.cpu = cpu;
        result.compile = result.compile == 0.0 ? compile : std::min(result.compile, compile);
        result.plain = result.plain == 0.0 ? plain : std::min(result.plain, plain);
    }
    bank.output.deleteRecursively();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * result.bytes));
    state.counters["plain_over_compile"] = result.compile > 0 ? result.plain / result.compile : 0.0;
    results[zones] = result;
}

BENCHMARK(CompileFromFiles)->Arg(8)->Arg(32)->Arg(kMostZones)->Unit(benchmark::kMillisecond)->Iterations(4);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    GetAudioFiles();
    benchmark::RunSpecifiedBenchmarks();
    // One multisample per bank: the product pauses once per compile.
    constexpr double kPauseSeconds = BankCompiler::kPauseAfterMultiSampleMs / 1000.0;
    for (const auto& [zones, result] : results)
        if (result.compile > 0 && result.plain > 0)
            std::printf("%d zones, %llu bytes: compile from the files %.1f ms, plain read and write %.1f ms; "
                        "ratio (plain / compile) of the work alone (the pause left out) %.2f, with the product's "
                        "%.0f ms pause per multisample %.2f\n",
                        zones, static_cast<unsigned long long>(result.bytes), result.compile * 1e3, result.plain * 1e3,
                        result.plain / result.compile, kPauseSeconds * 1e3,
                        result.plain / (result.compile + kPauseSeconds));
    for (const auto& [zones, result] : results)
        std::printf("%d zones, processor time of the fastest compile: its own thread %.1f ms, the loader threads "
                    "%.1f ms\n",
                    zones, result.cpu.writer * 1e3, result.cpu.loaders * 1e3);
    benchmark::Shutdown();
    return 0;
}
