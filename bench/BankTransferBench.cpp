// Compiling a bank of stereo 10-second zones at 48 kHz and sending it to the loopback
// instrument in this process (removal, chunked writes, size checks, installation), as the
// application does both; against copying the same bytes from the same files to the
// instrument with the file-system service alone, in the same 131072-byte chunks. Banks of
// 8, 32 and 64 zones; the copy and the transfer take turns. The transfer runs without its
// pauses, so that both sides time work; prints, at each size, plain copy / compile and send
// and plain copy / the send alone for the work, and the same with the pauses that the
// product makes added (50 ms per multisample compiled, 1.0 s per send).
#include "BankCompiler.h"
#include "BankSender.h"
#include "BenchTiming.h"
#include "LoopbackInstrument.h"
#include "MultiSample.h"
#include "ServerTestSupport.h"
#include "ServiceBankDevice.h"
#include "rpcz/application.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>

namespace
{
using namespace Corvane::Common;

constexpr int kFrames = 10 * 48000;
constexpr double kRate = 48000.0;

// The instrument and the device that reaches it, shared by every size.
struct Instrument
{
    Instrument()
    {
        base = juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getNonexistentChildFile("bank-transfer-bench", "");
        base.getChildFile("root").createDirectory();
        const int port = Corvane::Testing::FindFreePortPair();
        instrument = Tessary::Instrument::LoopbackInstrument::AsProgram(
            port, std::filesystem::canonical(base.getChildFile("root").getFullPathName().toStdString()).string());
        device = std::make_unique<BankTest::ServiceBankDevice>(application, "tcp://127.0.0.1:" + std::to_string(port));
    }

    ~Instrument()
    {
        device.reset();
        instrument.reset();
        base.deleteRecursively();
    }

    juce::File base;
    std::unique_ptr<Tessary::Instrument::LoopbackInstrument> instrument;
    rpcz::application application;
    std::unique_ptr<BankTest::ServiceBankDevice> device;
};

// Made on first use and gone before the GUI runtime that its documents need.
std::unique_ptr<Instrument> instrument;

Instrument& GetInstrument()
{
    if (instrument == nullptr)
        instrument = std::make_unique<Instrument>();
    return *instrument;
}

// A bank of zones, its audio files, and one compile of it whose files the plain copy sends.
struct Bank
{
    explicit Bank(int zones)
    {
        folder = GetInstrument().base.getChildFile("bank" + juce::String(zones));
        folder.createDirectory();
        for (int z = 0; z < zones; ++z)
        {
            const juce::File wav = folder.getChildFile("zone" + juce::String(z) + ".wav");
            juce::WavAudioFormat format;
            std::unique_ptr<juce::AudioFormatWriter> writer(
                format.createWriterFor(new juce::FileOutputStream(wav), kRate, 2, 16, {}, 0));
            juce::AudioBuffer<float> buffer(2, kFrames);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kFrames; ++i)
                    buffer.setSample(c, i,
                                     0.5f * std::sin(static_cast<float>(i) * 0.001f * static_cast<float>(z + c + 1)));
            writer->writeFromAudioSampleBuffer(buffer, 0, kFrames);
            writer.reset();
            KeyZone::Ptr zone = document.CreateAndAddKeyZone();
            zone->LoadSampleFile(wav, false);
            zone->bottomKey = z;
            zone->topKey = z;
        }
        document.name = "Bench";
        const juce::File source = folder.getChildFile("source");
        source.createDirectory();
        TransferJob job;
        job.pausesEnabled = false; // not timed
        BankCompiler compiler(job, source);
        compiler.Compile({&document}, "Bench");
        files = compiler.GetFiles();
        for (const TransferFile& file : files)
            bytes += GetLocalFileSize(file.path);
    }

    ~Bank() { folder.deleteRecursively(); }

    juce::File folder;
    juce::UndoManager undo;
    MultiSample document{undo};
    std::vector<TransferFile> files;
    uint64_t bytes = 0;
};

using Tessary::Bench::SecondsSince;

// The pauses that the product makes around this work: after each multisample compiled, and
// around the removal and after the installation of a send.
constexpr double kCompilePauseSeconds = BankCompiler::kPauseAfterMultiSampleMs / 1000.0;
constexpr double kSendPauseSeconds = (2 * BankSender::kPauseAfterRemovalMs + BankSender::kPauseAfterInstallMs) / 1000.0;

// The compile and the send as the application makes them, their pauses left out.
bool CompileAndSend(Bank& bank, double& compileSeconds, double& sendSeconds)
{
    const juce::File folder = bank.folder.getChildFile("compiled");
    folder.deleteRecursively();
    folder.createDirectory();
    TransferJob job;
    job.pausesEnabled = false;
    const auto start = std::chrono::steady_clock::now();
    BankCompiler compiler(job, folder);
    if (!compiler.Compile({&bank.document}, "Bench"))
        return false;
    compileSeconds = SecondsSince(start);
    const auto sendStart = std::chrono::steady_clock::now();
    BankSender sender(job, *GetInstrument().device);
    const bool sent = sender.SendBank(compiler.GetFiles());
    sendSeconds = SecondsSince(sendStart);
    return sent;
}

bool RemoteCopy(Bank& bank, double& seconds)
{
    BankTest::ServiceBankDevice& device = *GetInstrument().device;
    const juce::String folder = device.GetRootPath() + "/Internal/Copy/";
    std::string chunk;
    const auto start = std::chrono::steady_clock::now();
    for (const TransferFile& file : bank.files)
    {
        juce::FileInputStream input(file.path);
        for (uint64_t offset = 0;;)
        {
            chunk.resize(BankSender::kChunkBytes);
            chunk.resize(static_cast<size_t>(input.read(chunk.data(), static_cast<int>(chunk.size()))));
            if (chunk.empty())
                break;
            if (!device.WriteFile(folder + file.path.getFileName(), offset, chunk))
                return false;
            offset += chunk.size();
        }
    }
    seconds = SecondsSince(start);
    return true;
}

// The best round of each side: the one least disturbed by the rest of the machine.
struct Result
{
    uint64_t bytes = 0;
    double transfer = 0.0;
    double compile = 0.0;
    double send = 0.0;
    double copy = 0.0;
};
std::map<int, Result> results;

double Best(double best, double seconds)
{
    return best == 0.0 ? seconds : std::min(best, seconds);
}

void Transfer(benchmark::State& state)
{
    const int zones = static_cast<int>(state.range(0));
    Bank bank(zones);
    Result result;
    result.bytes = bank.bytes;
    bool copyFirst = true;
    for (auto _ : state)
    {
        double compile = 0.0, send = 0.0, copy = 0.0;
        bool ok = true;
        if (copyFirst)
            ok = RemoteCopy(bank, copy);
        ok = ok && CompileAndSend(bank, compile, send);
        if (!copyFirst)
            ok = ok && RemoteCopy(bank, copy);
        if (!ok)
        {
            state.SkipWithError("transfer or copy failed");
            break;
        }
        copyFirst = !copyFirst;
        result.transfer = Best(result.transfer, compile + send);
        result.compile = Best(result.compile, compile);
        result.send = Best(result.send, send);
        result.copy = Best(result.copy, copy);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bank.bytes));
    if (result.transfer > 0)
        state.counters["copy_over_transfer"] = result.copy / result.transfer;
    results[zones] = result;
}

BENCHMARK(Transfer)->Arg(8)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(4);

} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    try
    {
        benchmark::RunSpecifiedBenchmarks();
    }
    catch (const std::exception& error)
    {
        // The instrument could not start, its port among the reasons it says.
        std::fprintf(stderr, "BankTransferBench: %s\n", error.what());
        instrument.reset();
        return 1;
    }
    for (const auto& [zones, r] : results)
        if (r.transfer > 0 && r.send > 0 && r.copy > 0)
        {
            const double pausedSend = r.send + kSendPauseSeconds;
            const double pausedTransfer = r.transfer + kCompilePauseSeconds + kSendPauseSeconds;
            std::printf(
                "%d zones, %llu bytes: compile and send %.1f ms (compile %.1f, send %.1f), remote copy %.1f ms; "
                "the work alone (pauses left out): ratio (copy / compile and send) %.2f (target at least 0.8), "
                "ratio (copy / send) %.2f; with the product's pauses (%.0f ms per multisample, %.1f s per "
                "send): %.2f and %.2f\n",
                zones, static_cast<unsigned long long>(r.bytes), r.transfer * 1e3, r.compile * 1e3, r.send * 1e3,
                r.copy * 1e3, r.copy / r.transfer, r.copy / r.send, kCompilePauseSeconds * 1e3, kSendPauseSeconds,
                r.copy / pausedTransfer, r.copy / pausedSend);
        }
    instrument.reset();
    benchmark::Shutdown();
    return 0;
}
