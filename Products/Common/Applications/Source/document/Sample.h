#pragma once

#include "CompiledZones.h"
#include "SampleAudioData.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace TavuTessary
{
class Sample;
}

namespace flatbuffers
{
template <typename T>
struct Offset;
}

namespace Corvane
{
struct Sample;
}

namespace Corvane::Common
{
// The sample of one key zone: its properties in the "Sample" tree and its decoded audio.
class Sample
{
public:
    // Frames of a sample that the instrument keeps in RAM so that a note starts at once.
    static constexpr int kMaxPrecacheFrames = 8192;
    // The start and the loop start stay at least this many frames before the end.
    static constexpr int kMinFramesBeforeEnd = 8;

    Sample(juce::ValueTree sampleTree, juce::UndoManager* undoManager);
    ~Sample();

    Sample(const Sample&) = delete;
    Sample& operator=(const Sample&) = delete;

    // Replaces the audio data with the file's; with takeSettingsFromFile the end offset,
    // one-shot flag and loop come from the file's loop metadata.
    bool LoadAudioFile(const juce::File& path, bool takeSettingsFromFile, bool readFrames);
    bool ReloadAudioFile();
    // Loads the frames of a sample whose description alone was read; false when the file
    // cannot be read (the description then stays). onFramesRead hears the 16-bit bytes of
    // each block read.
    bool LoadFramesForCompile(const CompileProgress& onFramesRead = {});
    void FreeFrames();

    void ClampOffsets();
    void SetUndoManager(juce::UndoManager* newUndoManager);

    void ToMessage(TavuTessary::Sample& message, const juce::File& documentFolder) const;
    void FromMessage(const TavuTessary::Sample& message, const juce::File& documentFolder, bool readFrames);
    juce::SparseSet<int> GetPrecacheRanges() const;

    // Appends the frames from the start to the end offset to the PCM file and each
    // precache range (with the 32 bytes after it) to the precache file, then builds the
    // Sample table. Frames not in memory are loaded for the call and freed again. The
    // cancel flag stops the copying; the tables are built all the same. Throws
    // CompileError when the audio cannot be had or a file would pass its size limit.
    flatbuffers::Offset<Corvane::Sample> WriteCompiledSample(flatbuffers::FlatBufferBuilder& builder,
                                                             MonolithicPcmFile& pcmFile,
                                                             MonolithicPcmFile& precacheFile, int pcmFileIndex,
                                                             const std::atomic<bool>* cancel,
                                                             const CompileProgress& progress);

    juce::File GetFilePath() const { return filePath; }
    void SetFilePath(const juce::File& path) { filePath = path; }

    // Absent before a successful load. Readers on other threads hold GetAudioLock().
    const SampleAudioData* GetAudioData() const { return audioData.get(); }
    juce::CriticalSection& GetAudioLock() const { return audioLock; }
    // The audio thread's way in: a share of the current data, taken without the audio lock
    // (which a load holds for as long as it reads the file). A published record is never
    // changed, so the holder may read it until it lets go.
    std::shared_ptr<const SampleAudioData> GetSharedAudioData() const;

    juce::ValueTree& GetState() { return state; }

    juce::CachedValue<int> loopTuneTenthsOfCents;
    juce::CachedValue<bool> oneShot;
    juce::CachedValue<bool> boost12dB;
    juce::CachedValue<int> normalStartOffset;
    juce::CachedValue<int> endOffset;
    juce::CachedValue<int> loopStartOffset;

private:
    juce::ValueTree state;
    juce::UndoManager* undoManager;
    juce::File filePath;
    // Replaces the published record; held only for the pointer swap.
    void PublishAudioData(std::shared_ptr<const SampleAudioData> data);
    // Publishes the file's audio, or no audio when it cannot be read. The caller holds the audio lock.
    bool ReplaceAudioData(const juce::File& path, bool readFrames);

    std::shared_ptr<const SampleAudioData> audioData;
    mutable juce::CriticalSection audioLock;
    mutable juce::SpinLock audioPointerLock;
};
} // namespace Corvane::Common
