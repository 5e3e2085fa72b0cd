#pragma once

#include "CompiledZones.h"
#include "KeyZone.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <array>
#include <cstdint>
#include <vector>

namespace TavuTessary
{
class MultiSample;
}

namespace flatbuffers
{
template <typename T>
struct Offset;
}

namespace Corvane
{
struct MultiSample;
}

namespace Corvane::Common
{
class ApplicationContext;

// The multisample document: up to 128 key zones in a value tree whose every edit goes
// through the owning editor's undo manager.
class MultiSample : public juce::ValueTree::Listener, public juce::AsyncUpdater
{
public:
    static constexpr int kMaxKeyZones = 128;
    static constexpr int64_t kPrecacheRangeOverheadBytes = 32;
    static constexpr int64_t kStorageBytesPerZone = 128;
    static constexpr int64_t kStorageBytesPerMultiSample = 128;

    explicit MultiSample(juce::UndoManager& undoManager);
    ~MultiSample() override;

    int GetNumKeyZones() const;
    KeyZone::Ptr CreateKeyZone();
    void AddKeyZone(KeyZone::Ptr zone);
    KeyZone::Ptr CreateAndAddKeyZone();
    // Takes a zone out of the list and the tree without an undo step of its own.
    void RemoveKeyZone(KeyZone::Ptr zone);

    int IndexOfKeyZone(const KeyZone* zone) const;
    KeyZone::Ptr FindKeyZoneForKey(int key) const;
    KeyZone::Ptr FindKeyZoneForTree(const juce::ValueTree& tree) const;
    Sample* FindSampleForTree(const juce::ValueTree& tree) const;

    KeyZone::Ptr GetKeyZoneBelow(const KeyZone* zone) const;
    KeyZone::Ptr GetKeyZoneAbove(const KeyZone* zone) const;
    int ClampBottomKey(const KeyZone* zone, int key) const;
    int ClampTopKey(const KeyZone* zone, int key) const;
    bool AreKeyZonesValid() const;

    void Clear(const juce::String& author);
    void UpdateMemoryUsage();

    // Stored form: sample paths relative to the document folder.
    void ToMessage(TavuTessary::MultiSample& message, const juce::File& documentFolder) const;
    void FromMessage(const TavuTessary::MultiSample& message, const juce::File& documentPath, bool readFrames);

    // The .tavumultisample document. Saving replaces the file as a whole and reports any
    // failure to the user; loading locates moved audio files (see LocateMissingFile).
    bool SaveToFile(ApplicationContext& context, const juce::File& path);
    static bool LoadFromFile(ApplicationContext& context, MultiSample& model, const juce::File& path,
                             juce::StringArray& searchFolders, bool readFrames, bool* pathsChanged, bool* cancel);

    // The multisample's tables of a compiled bank; sampleCounter is the bank's sample
    // index of the first zone and grows by one per zone. Throws CompileError for a zone
    // without audio and for a bank past its sample limit.
    flatbuffers::Offset<Corvane::MultiSample> BuildCompiledZones(flatbuffers::FlatBufferBuilder& builder,
                                                                 int& sampleCounter) const;

    const juce::ReferenceCountedArray<KeyZone>& GetKeyZones() const { return keyZones; }
    KeyZone* GetKeyZone(int index) const { return keyZones[index].get(); }

    juce::File GetDocumentPath() const { return documentPath; }
    void SetDocumentPath(const juce::File& path) { documentPath = path; }

    const std::array<uint8_t, 16>& GetUuid() const { return uuid; }
    void SetUuid(const std::array<uint8_t, 16>& bytes) { uuid = bytes; }

    int64_t GetRamSize() const { return ramSize; }
    int64_t GetStorageSize() const { return storageSize; }

    // The content differs from what was last saved or loaded, whatever changed it: an edit,
    // an undo past the save or a redo back to it. A compare, not a flag set by each change
    // and left alone by undo and redo: with such a flag an undo past the save would leave
    // the document unmodified, and quitting would lose the work without a question.
    bool IsModified() const;
    // Takes the content now as the saved one.
    void MarkSaved();
    void SetAdjustNeighbours(bool on) { adjustNeighbours = on; }
    bool GetAdjustNeighbours() const { return adjustNeighbours; }
    void SetClampLoopOnOneShotChange(bool on) { clampLoopOnOneShotChange = on; }

    juce::ValueTree& GetState() { return state; }
    juce::UndoManager& GetUndoManager() const { return undoManager; }

    juce::CachedValue<juce::String> name;
    juce::CachedValue<juce::String> author;
    juce::CachedValue<juce::String> category;
    juce::CachedValue<juce::String> userNotes;
    juce::CachedValue<int> numStartOffsetsToEnable;

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void handleAsyncUpdate() override {}

    static std::array<uint8_t, 16> MakeRandomUuid();

private:
    juce::ValueTree GetKeyZonesTree() const { return state.getChild(0); }

    juce::UndoManager& undoManager;
    juce::ValueTree state;
    juce::File documentPath;
    juce::ReferenceCountedArray<KeyZone> keyZones;
    std::array<uint8_t, 16> uuid{};
    int64_t ramSize = 0;
    int64_t storageSize = 0;
    bool adjustNeighbours = true;
    bool clampLoopOnOneShotChange = true;
    // The content as saved or loaded: the state, and the zones' audio files, which are no
    // part of it.
    juce::ValueTree savedState;
    std::vector<juce::File> savedFilePaths;
};
} // namespace Corvane::Common
