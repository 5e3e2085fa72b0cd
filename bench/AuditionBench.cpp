// Audition playback costs: eight voices at 48 kHz, and the output converter against libsoxr's
// quick mode on the same input.
#include "MultiSample.h"
#include "SampleRateConverter.h"
#include "TessaryAudioProcessor.h"

#include <benchmark/benchmark.h>
#include <soxr.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace
{

constexpr int kSeconds = 10;
constexpr double kInternalRate = 48000.0;

// One looped zone over the whole keyboard, played by eight notes at different pitches.
struct EightVoices
{
    EightVoices()
    {
        // createTempFile only picks an unused name, so the directory has to be made before the
        // file can be written into it.
        folder = juce::File::createTempFile("audition-bench");
        folder.createDirectory();
        const juce::File wav = folder.getChildFile("tone.wav");
        {
            juce::WavAudioFormat format;
            std::unique_ptr<juce::OutputStream> stream = wav.createOutputStream();
            std::unique_ptr<juce::AudioFormatWriter> writer(
                format.createWriterFor(stream.get(), 48000.0, 2, 16, {}, 0));
            // The writer owns the stream from here on; without the release both pointers would
            // delete it.
            stream.release();
            // Two seconds of sound, holding 1000 whole cycles on the left and 1500 on the right,
            // so the tone's end meets its start without a jump.
            juce::AudioBuffer<float> tone(2, 96000);
            for (int i = 0; i < tone.getNumSamples(); ++i)
            {
                tone.setSample(0, i, static_cast<float>(0.5 * std::sin(i * 2.0 * M_PI * 500.0 / 48000.0)));
                tone.setSample(1, i, static_cast<float>(0.5 * std::sin(i * 2.0 * M_PI * 750.0 / 48000.0)));
            }
            // The writer is destroyed at the end of this block, which completes the WAV file
            // before it is loaded below.
            writer->writeFromAudioSampleBuffer(tone, 0, tone.getNumSamples());
        }
        zone = model.CreateAndAddKeyZone();
        zone->GetSample().LoadAudioFile(wav, true, true);
        // The tone is far shorter than the time played, so it has to loop for the voices to keep
        // sounding.
        zone->GetSample().oneShot = false;
        zone->GetSample().loopStartOffset = 0;
        processor.SetMultiSample(&model);
        processor.prepareToPlay(kInternalRate, 512);
        juce::MidiBuffer midi;
        // Notes 53, 55 and so on up to 67, all starting at the first sample of the block. No
        // note-off is ever sent.
        for (int v = 0; v < 8; ++v)
            midi.addEvent(juce::MidiMessage::noteOn(1, 53 + 2 * v, 1.0f), 0);
        // Playing one block here starts the notes during setup, so the timed blocks need no MIDI
        // events.
        juce::AudioBuffer<float> buffer(2, 512);
        processor.processBlock(buffer, midi);
    }

    ~EightVoices()
    {
        // Detached first, so that the processor no longer has the model when the audio folder is
        // deleted.
        processor.SetMultiSample(nullptr);
        folder.deleteRecursively();
    }

    juce::File folder;
    // The order matters: the model is built on undo, and members are destroyed in reverse, so the
    // processor goes before the model and the model before undo.
    juce::UndoManager undo;
    Corvane::Common::MultiSample model{undo};
    Corvane::Common::KeyZone::Ptr zone;
    Corvane::Common::TessaryAudioProcessor processor;
};

void BM_EightVoicesTenSecondsAt48k(benchmark::State& state)
{
    EightVoices setup;
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    // 480000 / 512 rounds down to 937 blocks.
    const int blocks = kSeconds * static_cast<int>(kInternalRate) / 512;
    double total = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < blocks; ++b)
            setup.processor.processBlock(buffer, midi);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    // The mean time of one iteration over the seconds of audio: 0.5 s of work for 10 s of sound
    // gives 0.05.
    state.counters["fraction_of_real_time"] = total / state.iterations() / kSeconds;
}
BENCHMARK(BM_EightVoicesTenSecondsAt48k)->Unit(benchmark::kMillisecond)->Iterations(5);

// The requested tone plus a weaker one at 0.9 radians per sample, about 6875 Hz. The peaks cannot
// exceed 0.5.
std::vector<float> TestSignal(int frames, double hz)
{
    std::vector<float> x(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        x[static_cast<size_t>(i)] =
            static_cast<float>(0.4 * std::sin(i * 2.0 * M_PI * hz / kInternalRate) + 0.1 * std::sin(i * 0.9));
    return x;
}

double RunOurs(const std::vector<float>& left, const std::vector<float>& right, std::vector<float>& outLeft,
               std::vector<float>& outRight)
{
    Corvane::Common::SampleRateConverter converter;
    converter.Prepare(44100.0);
    // The clock starts after the converter is prepared, as it starts after soxr_create in RunSoxr,
    // so neither side's setup is timed.
    const auto start = std::chrono::steady_clock::now();
    size_t written = 0;
    // Output is appended at written. Going from 48 kHz to 44.1 kHz gives fewer frames than went
    // in, so buffers as long as the input have room. 480000 frames make 7500 full chunks with no
    // remainder.
    for (size_t i = 0; i + 64 <= left.size(); i += 64)
        written += static_cast<size_t>(
            converter.Process(left.data() + i, right.data() + i, outLeft.data() + written, outRight.data() + written));
    benchmark::DoNotOptimize(written);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double RunSoxr(const std::vector<float>& left, const std::vector<float>& right, std::vector<float>& outLeft,
               std::vector<float>& outRight)
{
    // The _S formats keep the channels apart, which is why soxr_process gets arrays of two
    // pointers below.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_QQ, 0);
    soxr_error_t error = nullptr;
    soxr_t soxr = soxr_create(kInternalRate, 44100.0, 2, &error, &io, &quality, nullptr);
    if (error != nullptr)
        return -1.0;
    const auto start = std::chrono::steady_clock::now();
    size_t written = 0;
    // The same 64-frame feeding as the audition's converter.
    for (size_t i = 0; i + 64 <= left.size(); i += 64)
    {
        const float* in[2] = {left.data() + i, right.data() + i};
        float* out[2] = {outLeft.data() + written, outRight.data() + written};
        size_t done = 0;
        soxr_process(soxr, in, 64, nullptr, out, outLeft.size() - written, &done);
        written += done;
    }
    benchmark::DoNotOptimize(written);
    // Read before soxr_delete, so that freeing the resampler is not counted.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    soxr_delete(soxr);
    return seconds;
}

void BM_OutputConverterAgainstSoxrQuick48kTo44k1(benchmark::State& state)
{
    const int frames = kSeconds * static_cast<int>(kInternalRate);
    const auto left = TestSignal(frames, 1000.0);
    const auto right = TestSignal(frames, 1500.0);
    std::vector<float> outLeft(static_cast<size_t>(frames)), outRight(static_cast<size_t>(frames));
    double ours = 0.0, soxr = 0.0;
    for (auto _ : state)
    {
        // The two take turns within each iteration, so a slow spell of the machine is likelier to
        // touch both sums.
        ours += RunOurs(left, right, outLeft, outRight);
        soxr += RunSoxr(left, right, outLeft, outRight);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_fraction_of_real_time"] = ours / n / kSeconds;
    state.counters["soxr_quick_fraction_of_real_time"] = soxr / n / kSeconds;
    // Below 1 means that the audition's converter took less time. Both sums cover the same
    // iterations, so no division by n is needed.
    state.counters["ours_over_soxr"] = ours / soxr;
}
BENCHMARK(BM_OutputConverterAgainstSoxrQuick48kTo44k1)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
