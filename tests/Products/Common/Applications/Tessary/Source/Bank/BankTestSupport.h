#pragma once

// Multisamples over generated audio for the bank tests: in memory, or written as
// .tavumultisample documents that a bank can list.
#include "ApplicationContext.h"
#include "MultiSample.h"
#include "TestAudioFiles.h"
#include "TestDialogs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace BankTest
{
using namespace Corvane::Common;

struct ZoneShape
{
    int channels = 1;
    int frames = 1000;
    int start = 0;
    int end = -1; // -1: the last frame
    int loopStart = 0;
    int bottomKey = 0;
    int topKey = 127;
    int originalKey = 60;
    int tune = 0;
    int left = 0;
    int right = 0;
    int channelSelect = 0;
    bool fixedPitch = false;
    bool oneShot = false;
    bool boost = false;
    int loopTune = 0;
    double sampleRate = 48000.0;
};

// How a zone's audio file is written, where it is not a 16-bit WAV file of AudioValue.
struct FileShape
{
    int bitsPerSample = 16;
    const char* extension = "wav";
    // Channel c at frame i; AudioValue of the file's number when empty.
    std::function<float(int channel, int frame)> value;
};

// The 16-bit value written for frame i of channel c of audio number n.
inline float AudioValue(int n, int c, int i)
{
    return static_cast<float>(((i * 13 + c * 7 + n * 5) % 4000) - 2000) / 4100.0f;
}

// Builds multisamples whose audio files lie in one folder; every file is distinct.
class MultiSampleMaker
{
public:
    MultiSampleMaker(const juce::File& folderToUse, juce::UndoManager& undoToUse) : folder(folderToUse), undo(undoToUse)
    {
    }

    // files[i], where given, shapes the audio file of zones[i].
    std::unique_ptr<MultiSample> Make(const juce::String& name, const std::vector<ZoneShape>& zones,
                                      const juce::String& category = "Pads", const std::vector<FileShape>& files = {})
    {
        auto multiSample = std::make_unique<MultiSample>(undo);
        multiSample->name = name;
        multiSample->author = "Ann";
        multiSample->category = category;
        // The zones are set as given, without the editor's rules that keep them apart.
        multiSample->SetAdjustNeighbours(false);
        multiSample->SetClampLoopOnOneShotChange(false);
        for (size_t z = 0; z < zones.size(); ++z)
        {
            const ZoneShape& shape = zones[z];
            const FileShape fileShape = z < files.size() ? files[z] : FileShape{};
            const int n = audioCount++;
            TestAudio::AudioShape audio;
            audio.channels = shape.channels;
            audio.frames = shape.frames;
            audio.sampleRate = shape.sampleRate;
            audio.bitsPerSample = fileShape.bitsPerSample;
            audio.value = fileShape.value;
            if (!audio.value)
                audio.value = [n](int c, int i) { return AudioValue(n, c, i); };
            const juce::File file = folder.getChildFile("audio" + juce::String(n) + "." + fileShape.extension);
            EXPECT_TRUE(TestAudio::WriteAudioFile(file, audio));
            KeyZone::Ptr zone = multiSample->CreateAndAddKeyZone();
            EXPECT_TRUE(zone->LoadSampleFile(file, false));
            zone->bottomKey = shape.bottomKey;
            zone->topKey = shape.topKey;
            zone->originalKey = shape.originalKey;
            zone->tuneTenthsOfCents = shape.tune;
            zone->leftLevelTenthsOfPercent = shape.left;
            zone->rightLevelTenthsOfPercent = shape.right;
            zone->channelSelect = shape.channelSelect;
            zone->fixedPitch = shape.fixedPitch;
            Sample& sample = zone->GetSample();
            sample.endOffset = shape.end < 0 ? shape.frames - 1 : shape.end;
            sample.normalStartOffset = shape.start;
            sample.loopStartOffset = shape.loopStart;
            sample.oneShot = shape.oneShot;
            sample.boost12dB = shape.boost;
            sample.loopTuneTenthsOfCents = shape.loopTune;
        }
        multiSample->SetAdjustNeighbours(true);
        multiSample->SetClampLoopOnOneShotChange(true);
        multiSample->UpdateMemoryUsage();
        return multiSample;
    }

    // The same, saved as a document in the folder.
    juce::File Write(ApplicationContext& context, const juce::String& name, const std::vector<ZoneShape>& zones,
                     const juce::String& fileName = {})
    {
        std::unique_ptr<MultiSample> multiSample = Make(name, zones);
        const juce::File file = folder.getChildFile((fileName.isNotEmpty() ? fileName : name) + ".tavumultisample");
        EXPECT_TRUE(multiSample->SaveToFile(context, file));
        return file;
    }

    // The 16-bit frames of audio number n, interleaved, as the loader reads them.
    std::vector<int16_t> Frames(const juce::File& file)
    {
        SampleAudioData audio;
        EXPECT_TRUE(audio.ReadAudioFile(file, true));
        return audio.frames;
    }

private:
    juce::File folder;
    juce::UndoManager& undo;
    int audioCount = 0;
};

inline std::vector<uint8_t> ReadBytes(const juce::File& file)
{
    juce::MemoryBlock block;
    EXPECT_TRUE(file.loadFileAsData(block));
    const auto* bytes = static_cast<const uint8_t*>(block.getData());
    return std::vector<uint8_t>(bytes, bytes + block.getSize());
}

inline uint32_t ReadLittleEndian32(const std::vector<uint8_t>& bytes, size_t offset)
{
    return uint32_t(bytes[offset]) | (uint32_t(bytes[offset + 1]) << 8) | (uint32_t(bytes[offset + 2]) << 16)
           | (uint32_t(bytes[offset + 3]) << 24);
}
} // namespace BankTest
