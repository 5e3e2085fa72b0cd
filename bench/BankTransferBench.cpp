// Compiling a bank of 32 stereo 10-second zones at 48 kHz and sending it to the loopback
// instrument in this process (removal, chunked writes, size checks, installation), against
// copying the same bytes from the same files to the instrument with the file-system
// service alone, in the same 131072-byte chunks. Prints plain copy / compile and send, and
// plain copy / the send of files compiled before. The compile alone is timed as well.
#include "BankCompiler.h"
#include "BankSender.h"
#include "BestRunReporter.h"
#include "LoopbackInstrument.h"
#include "MultiSample.h"
#include "ServerTestSupport.h"
#include "ServiceBankDevice.h"
#include "rpcz/application.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace
{
using namespace Corvane::Common;

constexpr int kZones = 32;
constexpr int kFrames = 10 * 48000;
constexpr double kRate = 48000.0;

struct Fixture
{
    Fixture()
    {
        base = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("bank-transfer-bench", "");
        base.getChildFile("root").createDirectory();
        for (int z = 0; z < kZones; ++z)
        {
            const juce::File wav = base.getChildFile("zone" + juce::String(z) + ".wav");
            juce::WavAudioFormat format;
            auto* stream = new juce::FileOutputStream(wav);
            std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(stream, kRate, 2, 16, {}, 0));
            juce::AudioBuffer<float> buffer(2, kFrames);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kFrames; ++i)
                    buffer.setSample(c, i, 0.5f * std::sin(static_cast<float>(i) * 0.001f * static_cast<float>(z + c + 1)));
            writer->writeFromAudioSampleBuffer(buffer, 0, kFrames);
            writer.reset();
            KeyZone::Ptr zone = document.CreateAndAddKeyZone();
            zone->LoadSampleFile(wav, false);
            zone->bottomKey = z * 4;
            zone->topKey = z * 4 + 3;
        }
        document.name = "Bench";

        const int port = Corvane::Testing::FindFreePortPair();
        instrument = std::make_unique<Tessary::Instrument::LoopbackInstrument>(
            port, std::filesystem::canonical(base.getChildFile("root").getFullPathName().toStdString()).string());
        device = std::make_unique<BankTest::ServiceBankDevice>(application, "tcp://127.0.0.1:" + std::to_string(port));
        // One compile whose files the plain copy sends.
        source = base.getChildFile("source");
        source.createDirectory();
        TransferJob job;
        job.pausesEnabled = false;
        BankCompiler compiler(job, source);
        compiler.Compile({&document}, "Bench");
        files = compiler.GetFiles();
        for (const TransferFile& file : files)
            bytesPerRun += GetLocalFileSize(file.path);
    }

    ~Fixture()
    {
        device.reset();
        instrument.reset();
        base.deleteRecursively();
    }

    juce::File base;
    juce::File source;
    juce::UndoManager undo;
    MultiSample document{undo};
    std::unique_ptr<Tessary::Instrument::LoopbackInstrument> instrument;
    rpcz::application application;
    std::unique_ptr<BankTest::ServiceBankDevice> device;
    std::vector<TransferFile> files;
    uint64_t bytesPerRun = 0;
};

// Made on first use and gone before the GUI runtime that its documents need.
std::unique_ptr<Fixture> fixture;

Fixture& GetFixture()
{
    if (fixture == nullptr)
        fixture = std::make_unique<Fixture>();
    return *fixture;
}

void CompileAndSend(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
    {
        const juce::File folder = f.base.getChildFile("compiled");
        folder.deleteRecursively();
        folder.createDirectory();
        TransferJob job;
        job.pausesEnabled = false;
        BankCompiler compiler(job, folder);
        if (!compiler.Compile({&f.document}, "Bench"))
            state.SkipWithError("compile failed");
        BankSender sender(job, *f.device);
        if (!sender.SendBank(compiler.GetFiles()))
            state.SkipWithError("send failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytesPerRun));
}

// The compile alone: where the transfer's time beyond the send goes.
void Compile(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
    {
        const juce::File folder = f.base.getChildFile("compiled");
        folder.deleteRecursively();
        folder.createDirectory();
        TransferJob job;
        job.pausesEnabled = false;
        BankCompiler compiler(job, folder);
        if (!compiler.Compile({&f.document}, "Bench"))
            state.SkipWithError("compile failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytesPerRun));
}

// The send alone, of files compiled once: the part of the transfer that the copy measures.
void Send(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
    {
        TransferJob job;
        job.pausesEnabled = false;
        BankSender sender(job, *f.device);
        if (!sender.SendBank(f.files))
            state.SkipWithError("send failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytesPerRun));
}

void RemoteCopy(benchmark::State& state)
{
    Fixture& f = GetFixture();
    const juce::String folder = f.device->GetRootPath() + "/Internal/Copy/";
    std::vector<char> chunk(BankSender::kChunkBytes);
    for (auto _ : state)
        for (const TransferFile& file : f.files)
        {
            juce::FileInputStream input(file.path);
            for (uint64_t offset = 0;;)
            {
                const auto count = static_cast<size_t>(input.read(chunk.data(), static_cast<int>(chunk.size())));
                if (count == 0)
                    break;
                if (!f.device->WriteFile(folder + file.path.getFileName(), offset, chunk.data(), count))
                    state.SkipWithError("write failed");
                offset += count;
            }
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytesPerRun));
}

// Plain first, then the transfer, then plain again, so that neither gains from running
// after the other.
BENCHMARK(RemoteCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(2);
BENCHMARK(CompileAndSend)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(2);
BENCHMARK(Send)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(2);
BENCHMARK(Compile)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(2);

} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    Tessary::Bench::BestRunReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double transfer = reporter.Best("CompileAndSend") * 1000.0;
    const double send = reporter.Best("Send") * 1000.0;
    const double copy = reporter.Best("RemoteCopy") * 1000.0;
    const double compile = reporter.Best("Compile") * 1000.0;
    if (transfer > 0 && copy > 0 && send > 0)
        std::printf("bytes per run %llu; compile and send %.1f ms, send alone %.1f ms, compile alone %.1f ms, "
                    "remote copy %.1f ms; ratio (copy / compile and send) %.2f (target at least 0.8), "
                    "ratio (copy / send) %.2f\n",
                    static_cast<unsigned long long>(GetFixture().bytesPerRun), transfer, send, compile, copy,
                    copy / transfer, copy / send);
    fixture.reset();
    benchmark::Shutdown();
    return 0;
}
