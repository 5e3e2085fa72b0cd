/*
 * Gives tests a private scratch folder and small audio files to put in it. WriteAudioFile turns an
 * AudioShape into a file on disk; the functions after it build metadata that a test can place in
 * AudioShape::metadata beforehand, so that loop points and unity notes pass through the format's
 * own writer.
 */
#include "TestAudioFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace TestAudio
{
TempFolder::TempFolder()
{
    // ctest runs test cases in parallel processes: mkdtemp gives each its own folder.
    std::string pattern = ::testing::TempDir() + "applayer-XXXXXX";
    // mkdtemp replaces the six X characters in place, so pattern holds the real path only after
    // the call has succeeded.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    folder = juce::File(juce::String(pattern));
}

TempFolder::~TempFolder()
{
    folder.deleteRecursively();
}

bool WriteAudioFile(const juce::File& file, const AudioShape& audio)
{
    file.getParentDirectory().createDirectory();
    // FileOutputStream appends to a file that exists, so an older file of the same name has to go
    // first.
    file.deleteFile();
    std::unique_ptr<juce::AudioFormat> format;
    if (file.hasFileExtension("wav;wave"))
        format = std::make_unique<juce::WavAudioFormat>();
    else if (file.hasFileExtension("flac"))
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::AiffAudioFormat>();

    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (!stream->openedOk())
        return false;
    // The stream is only lent here. When createWriterFor returns null it has not taken the stream,
    // and the unique_ptr still frees it.
    std::unique_ptr<juce::AudioFormatWriter> writer(format->createWriterFor(stream.get(), audio.sampleRate,
                                                                            static_cast<unsigned int>(audio.channels),
                                                                            audio.bitsPerSample, audio.metadata, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now

    juce::AudioBuffer<float> buffer(audio.channels, audio.frames);
    // Without a value function the channels are alike: the ramp runs from -100/128 = -0.78125 at
    // frame 0 to 99/128 at frame 199 and starts again at frame 200.
    for (int c = 0; c < audio.channels; ++c)
        for (int i = 0; i < audio.frames; ++i)
            buffer.setSample(c, i, audio.value ? audio.value(c, i) : static_cast<float>((i % 200) - 100) / 128.0f);
    return writer->writeFromAudioSampleBuffer(buffer, 0, audio.frames);
}

juce::StringPairArray WavLoop(int loopStart, int loopEnd, int numLoops)
{
    juce::StringPairArray m;
    m.set("NumSampleLoops", juce::String(numLoops));
    m.set("Loop0Type", "0");
    m.set("Loop0Start", juce::String(loopStart));
    m.set("Loop0End", juce::String(loopEnd));
    return m;
}

juce::StringPairArray AiffMarkerLoop(int firstFrame, int secondFrame)
{
    // The loop names its ends by marker identifier, not by frame: start identifier 1 leads to Cue0
    // and so to firstFrame, end identifier 2 to Cue1 and secondFrame.
    juce::StringPairArray m;
    m.set("NumCuePoints", "2");
    m.set("Cue0Identifier", "1");
    m.set("Cue0Offset", juce::String(firstFrame));
    m.set("Cue1Identifier", "2");
    m.set("Cue1Offset", juce::String(secondFrame));
    m.set("MidiUnityNote", "60");
    m.set("Loop0Type", "1");
    m.set("Loop0StartIdentifier", "1");
    m.set("Loop0EndIdentifier", "2");
    return m;
}

juce::StringPairArray UnityNote(int note)
{
    juce::StringPairArray m;
    m.set("MidiUnityNote", juce::String(note));
    return m;
}
} // namespace TestAudio
