// Writing the compiled samples of a bank (64 stereo 30 s zones at 44.1 kHz) into PCM and
// precache files, against a plain write of the same number of bytes.
#include "CompiledBankFormat.h"
#include "MonolithicPcmFile.h"
#include "MultiSample.h"

#include <benchmark/benchmark.h>

#include "BestRunReporter.h"
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <fcntl.h>
#include <algorithm>
#include <map>
#include <unistd.h>

namespace
{
constexpr int kZones = 64;
constexpr int kFrames = 30 * 44100;
constexpr double kRate = 44100.0;

struct Fixture
{
    Fixture()
    {
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("compiled-bench", "");
        folder.createDirectory();
        const juce::File wav = folder.getChildFile("zone.wav");
        {
            juce::WavAudioFormat format;
            auto* stream = new juce::FileOutputStream(wav);
            std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(stream, kRate, 2, 16, {}, 0));
            juce::AudioBuffer<float> buffer(2, kFrames);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kFrames; ++i)
                    buffer.setSample(c, i, std::sin(static_cast<float>(i) * 0.01f * static_cast<float>(c + 1)) * 0.5f);
            writer->writeFromAudioSampleBuffer(buffer, 0, kFrames);
        }
        for (int i = 0; i < kZones; ++i)
        {
            auto zone = document.CreateAndAddKeyZone();
            zone->LoadSampleFile(wav, false);
            zone->GetSample().LoadAudioFile(wav, false, true);
        }
        output = folder.getChildFile("out");
        for (auto* zone : document.GetKeyZones())
        {
            const auto& sample = zone->GetSample();
            const int64_t frameBytes = sample.GetAudioData()->numChannels * 2;
            bytesPerRun += (sample.endOffset.get() - sample.normalStartOffset.get() + 1) * frameBytes;
            const auto ranges = sample.GetPrecacheRanges();
            for (int i = 0; i < ranges.getNumRanges(); ++i)
                bytesPerRun += ranges.getRange(i).getLength() * frameBytes + Corvane::kStartRangeTailBytes;
        }
    }

    ~Fixture() { folder.deleteRecursively(); }

    juce::File folder;
    juce::File output;
    juce::UndoManager undo;
    Corvane::Common::MultiSample document{undo};
    // Bytes that the compiled samples put into the PCM and precache files.
    int64_t bytesPerRun = 0;
};

Fixture& GetFixture()
{
    static Fixture fixture;
    return fixture;
}

void CompiledSamples(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
    {
        f.output.deleteRecursively();
        f.output.createDirectory();
        const std::string path = f.output.getFullPathName().toStdString();
        flatbuffers::FlatBufferBuilder builder;
        int counter = 0;
        f.document.BuildCompiledZones(builder, counter);
        Corvane::MonolithicPcmFile pcm(path, "Bank", 2, 0, 0, 0);
        Corvane::MonolithicPcmFile precache(path, "Bank", 2, 0, -2, 0);
        pcm.WriteHeader(true);
        precache.WriteHeader(true);
        for (auto* zone : f.document.GetKeyZones())
            benchmark::DoNotOptimize(zone->GetSample().WriteCompiledSample(
                builder, pcm, precache, 0, nullptr, [](int64_t n) { benchmark::DoNotOptimize(n); }));
        pcm.WriteObjectInfo();
        precache.WriteObjectInfo();
        if (!pcm.Finish() || !precache.Finish())
            state.SkipWithError("writing failed");
        if (pcm.GetDataLength() + precache.GetDataLength() != static_cast<uint64_t>(f.bytesPerRun))
            state.SkipWithError("unexpected byte count");
    }
    state.SetBytesProcessed(state.iterations() * f.bytesPerRun);
}

void PlainWrite(benchmark::State& state)
{
    Fixture& f = GetFixture();
    const int64_t total = f.bytesPerRun;
    // The same sample memory, written as it lies in pieces of the same size.
    std::vector<std::pair<const char*, int64_t>> sources;
    for (auto* zone : f.document.GetKeyZones())
    {
        const auto& frames = zone->GetSample().GetAudioData()->frames;
        sources.emplace_back(reinterpret_cast<const char*>(frames.data()), static_cast<int64_t>(frames.size()) * 2);
    }
    for (auto _ : state)
    {
        f.output.deleteRecursively();
        f.output.createDirectory();
        const int fd = ::open(f.output.getChildFile("plain").getFullPathName().toRawUTF8(),
                              O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int64_t done = 0;
        for (size_t i = 0; done < total; i = (i + 1) % sources.size())
        {
            const auto [data, size] = sources[i];
            for (int64_t at = 0; at < size && done < total;)
            {
                const int64_t n = std::min<int64_t>({Corvane::Common::kCompileCopyPieceBytes, size - at, total - done});
                if (::write(fd, data + at, static_cast<size_t>(n)) != static_cast<ssize_t>(n))
                    state.SkipWithError("plain write failed");
                at += n;
                done += n;
            }
        }
        ::close(fd);
    }
    state.SetBytesProcessed(state.iterations() * total);
}

// Plain first, then the compiled samples, then plain again, so that neither gains from
// running after the other.
BENCHMARK(PlainWrite)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(2);
BENCHMARK(CompiledSamples)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(2);

using RatioReporter = Tessary::Bench::BestRunReporter;
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double compiled = reporter.Best("CompiledSamples");
    const double plain = reporter.Best("PlainWrite");
    if (compiled > 0 && plain > 0)
        std::printf("bytes per run %lld; compiled samples %.1f ms, plain write %.1f ms; ratio (plain / compiled) %.2f\n",
                    static_cast<long long>(GetFixture().bytesPerRun), compiled, plain, plain / compiled);
    benchmark::Shutdown();
    return 0;
}
