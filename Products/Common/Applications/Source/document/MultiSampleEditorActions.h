#pragma once

#include "KeyZonePlan.h"
#include "MultiSample.h"

#include <functional>

namespace Corvane::Common
{
class ApplicationContext;

// The multisample editor's document operations that need no window: importing audio
// files as key zones (planning, then committing as one undoable step) and mapping the
// zones automatically by their original keys. The editor component owns one and shows
// its dialogs through the application context.
class MultiSampleEditorActions
{
public:
    static constexpr int64_t kMaxTotalSampleBytes = 4000000000;

    MultiSampleEditorActions(ApplicationContext& context, MultiSample& document, juce::UndoManager& undoManager);
    ~MultiSampleEditorActions();

    int AutoMapKeyZones();

    void BrowseAndImportAudioFiles();
    void ImportAudioFiles(const juce::Array<juce::File>& files);
    // Plans a zone for each file (at most up to 128 zones) on free keys, or splitting the
    // zone under key (-1: none). True when the plan can be committed.
    bool PlanNewZones(KeyZonePlan& plan, const juce::Array<juce::File>& files, bool useFileName,
                      juce::StringArray& invalidFiles, int key);
    // Adds the planned zones and their key ranges as the undoable transaction "Add Key Zone".
    void AddKeyZones(const KeyZonePlan& plan);

    // Selection of a zone by index, posted to the message thread after an import or its undo.
    std::function<void(int)> onSelectZone;
    void PostSelectZone(int index);

    MultiSample& GetDocument() { return document; }
    juce::UndoManager& GetUndoManager() { return undoManager; }

private:
    void PlanZoneForFile(KeyZonePlan& plan, juce::SparseSet<int>& occupied, const juce::File& file, int index,
                         int bottom, int width, bool useFileName, int total, juce::StringArray& invalidFiles);

    ApplicationContext& context;
    MultiSample& document;
    juce::UndoManager& undoManager;

    JUCE_DECLARE_WEAK_REFERENCEABLE(MultiSampleEditorActions)
};
} // namespace Corvane::Common
