#pragma once

#include "Sample.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace TavuTessary
{
class KeyZone;
}

namespace flatbuffers
{
class FlatBufferBuilder;
template <typename T>
struct Offset;
} // namespace flatbuffers

namespace Corvane
{
struct KeyZone;
}

namespace Corvane::Common
{
// One key zone of a multisample: a key range that plays its sample.
class KeyZone : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<KeyZone>;

    static constexpr int kPaletteSize = 136;
    static const juce::uint32 kPalette[kPaletteSize];

    KeyZone(juce::ValueTree zoneTree, juce::UndoManager* undoManager);

    // Reads the file's description into the sample (with the file's loop settings) and
    // detects the original key; false when the file cannot be read.
    bool LoadSampleFile(const juce::File& path, bool useFileNameOnly);
    // Original key from the "MidiUnityNote" metadata unless useFileNameOnly, else from a
    // note name at the end of the file name; false (key kept) when neither gives one.
    bool DetectOriginalKey(bool useFileNameOnly);

    void SetPaletteColour(int index);

    flatbuffers::Offset<Corvane::KeyZone> BuildCompiledKeyZone(flatbuffers::FlatBufferBuilder& builder,
                                                               uint16_t sampleIndex) const;

    // Rebinds every property of the zone and its sample to another undo manager (none
    // while a zone is only planned, so that planning leaves no undo steps behind).
    void SetUndoManager(juce::UndoManager* newUndoManager);

    void ToMessage(TavuTessary::KeyZone& message, const juce::File& documentFolder) const;
    void FromMessage(const TavuTessary::KeyZone& message, const juce::File& documentFolder, bool readFrames);

    Sample& GetSample() { return *sample; }
    const Sample& GetSample() const { return *sample; }
    juce::ValueTree& GetState() { return state; }

    bool originalKeyDetected = false;

    juce::CachedValue<int> tuneTenthsOfCents;
    juce::CachedValue<int> originalKey;
    juce::CachedValue<int> bottomKey;
    juce::CachedValue<int> topKey;
    juce::CachedValue<bool> fixedPitch;
    juce::CachedValue<int> channelSelect;
    juce::CachedValue<int> leftLevelTenthsOfPercent;
    juce::CachedValue<int> rightLevelTenthsOfPercent;
    juce::CachedValue<int> color;

private:
    juce::ValueTree state;
    juce::UndoManager* undoManager;
    std::unique_ptr<Sample> sample;
};

// The note at the end of an audio file's name ("Strings D#3.wav" is 51), or -1.
int NoteFromFileName(const juce::String& path);
} // namespace Corvane::Common
