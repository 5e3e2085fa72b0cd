// Importing an audio file made of arbitrary bytes, as WAV or as AIFF (the first byte
// chooses), into a key zone: description, loop metadata, key detection, planning and
// the commit with its full decode.
#include "ApplicationContext.h"
#include "MultiSampleEditorActions.h"
#include "SampleAudioData.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace
{
constexpr size_t kMaxInputBytes = 65536;
// Claimed lengths beyond this are only described, not decoded: a short file may claim
// hundreds of megabytes, which the loader accepts by design.
constexpr int64_t kMaxDecodedValues = 1 << 16;

struct Setup
{
    Setup()
    {
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("fuzz-audio-" + juce::String(static_cast<int>(::getpid())));
        folder.createDirectory();
        auto options = context.MakeSettingsOptions();
        options.folderName = folder.getChildFile("settings").getFullPathName();
        options.doNotSave = true;
        context.SetSettingsOptions(options);
    }

    juce::File folder;
    Corvane::Common::ApplicationContext context;
};

Setup& GetSetup()
{
    static Setup* setup = [] {
        auto* made = new Setup();
        // The run ends with exit: its folder goes then (a crash leaves it behind).
        std::atexit([] { GetSetup().folder.deleteRecursively(); });
        return made;
    }();
    return *setup;
}

// A small file of our own writer with loop and root-key metadata, behind its mode byte.
juce::MemoryBlock MakeSeed(juce::AudioFormat& format, uint8_t mode, const juce::StringPairArray& metadata)
{
    juce::MemoryBlock block;
    block.append(&mode, 1);
    auto* stream = new juce::MemoryOutputStream(block, true);
    std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(stream, 44100.0, 2, 16, metadata, 0));
    juce::AudioBuffer<float> buffer(2, 32);
    for (int i = 0; i < 32; ++i)
        buffer.setSample(i % 2, i, 0.25f);
    writer->writeFromAudioSampleBuffer(buffer, 0, 32);
    writer.reset();
    return block;
}
} // namespace

// Seeds the corpus folder with a WAV and an AIFF file, so that the run starts from
// files the readers accept.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    for (int i = 1; i < *argc; ++i)
    {
        const juce::String arg((*argv)[i]);
        if (arg.startsWithChar('-') || !juce::File(arg).isDirectory())
            continue;
        juce::StringPairArray wavLoop;
        wavLoop.set("MidiUnityNote", "61");
        wavLoop.set("NumSampleLoops", "1");
        wavLoop.set("Loop0Start", "4");
        wavLoop.set("Loop0End", "20");
        juce::StringPairArray aiffLoop;
        aiffLoop.set("MidiUnityNote", "50");
        aiffLoop.set("NumCuePoints", "2");
        aiffLoop.set("Cue0Identifier", "1");
        aiffLoop.set("Cue0Offset", "3");
        aiffLoop.set("Cue1Identifier", "2");
        aiffLoop.set("Cue1Offset", "17");
        aiffLoop.set("Loop0Type", "1");
        aiffLoop.set("Loop0StartIdentifier", "1");
        aiffLoop.set("Loop0EndIdentifier", "2");
        juce::WavAudioFormat wav;
        juce::AiffAudioFormat aiff;
        juce::File(arg)
            .getChildFile("seed-wav")
            .replaceWithData(MakeSeed(wav, 0, wavLoop).getData(), MakeSeed(wav, 0, wavLoop).getSize());
        juce::File(arg)
            .getChildFile("seed-aiff")
            .replaceWithData(MakeSeed(aiff, 1, aiffLoop).getData(), MakeSeed(aiff, 1, aiffLoop).getSize());
        break;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > kMaxInputBytes)
        return 0;
    Setup& setup = GetSetup();
    const char* names[] = {"Sample C#3.wav", "Sample Db-1.aif", "Sample.wave", "Sample A4.aiff"};
    const juce::File file = setup.folder.getChildFile(names[data[0] % 4]);
    file.replaceWithData(data + 1, size - 1);

    Corvane::Common::SampleAudioData description;
    if (description.ReadAudioFile(file, false)
        && static_cast<int64_t>(description.numChannels) * description.numFrames <= kMaxDecodedValues)
    {
        juce::UndoManager undo;
        Corvane::Common::MultiSample document(undo);
        Corvane::Common::MultiSampleEditorActions actions(setup.context, document, undo);
        Corvane::Common::KeyZonePlan plan;
        juce::StringArray invalid;
        if (actions.PlanNewZones(plan, {file}, (data[0] & 4) != 0, invalid, -1))
            actions.AddKeyZones(plan);
        document.UpdateMemoryUsage();
        undo.undo();
    }
    else
    {
        juce::UndoManager undo;
        Corvane::Common::MultiSample document(undo);
        document.CreateAndAddKeyZone()->LoadSampleFile(file, (data[0] & 4) != 0);
    }
    file.deleteFile();
    return 0;
}
