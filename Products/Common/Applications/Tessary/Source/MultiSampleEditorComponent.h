#pragma once

#include "DividerComponent.h"
#include "KeyZonePlan.h"
#include "MultiSample.h"
#include "UndoableTextEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace Corvane::Common
{
class ApplicationContext;
class KeyZoneComponent;
class MultiSampleEditorActions;
class SampleEditorComponent;
class TessaryKeyboardComponent;

// The MULTISAMPLE tab's editor: one multisample document with its metadata, key zones and
// file, every edit an undo step of the editor's own undo manager.
class MultiSampleEditorComponent : public juce::Component,
                                   public juce::ApplicationCommandTarget,
                                   public juce::ChangeListener,
                                   public juce::FileDragAndDropTarget
{
public:
    class CategoryComboBox;

    // Ids in the application's single command space; 40 is the application's own command,
    // which the zone menu only lists.
    enum CommandIds
    {
        kImportAudioFilesCommand = 26,
        kNewMultisampleCommand = 27,
        kOpenMultisampleCommand = 28,
        kSaveMultisampleCommand = 29,
        kSaveMultisampleAsCommand = 30,
        kReloadSelectedSampleCommand = 31,
        kReloadAllSamplesCommand = 32,
        kRevealSampleFileCommand = 40,
        kDeleteKeyZoneCommand = 44,
        kAutoMapKeyZonesCommand = 47
    };

    explicit MultiSampleEditorComponent(ApplicationContext& context);
    ~MultiSampleEditorComponent() override;

    // Documents. An empty path asks with a file dialog.
    void OpenMultisample(const juce::String& path);
    void SaveMultisample(bool saveAs);
    void NewMultisample(bool askFirst);
    void LoadMultisampleFile(const juce::File& path);
    bool ConfirmDiscardChanges();
    void CommitPendingEdits();
    void ReloadAllSamples();
    void ReloadSelectedSample();
    void DoDeleteKeyZone();

    // Zones.
    void SelectZone(int index);
    // Selects on the message thread, after the undo manager has finished the action.
    void PostSelectZone(int index, bool resetZoom);
    KeyZone::Ptr GetSelectedZone() const;
    int GetSelectedZoneIndex() const { return selectedZone; }
    void ShowZoneContextMenu();

    // Key mapping and import.
    int AutoMapKeyZones();
    void BrowseAndImportAudioFiles();
    void ImportAudioFiles(const juce::Array<juce::File>& files);
    bool PlanNewZones(KeyZonePlan& plan, const juce::Array<juce::File>& files, bool useFileName,
                      juce::StringArray& invalidFiles, int key);
    void AddKeyZones(const KeyZonePlan& plan);

    // juce::ApplicationCommandTarget
    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands(juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform(const InvocationInfo& info) override;

    // juce::FileDragAndDropTarget: a document dropped onto the editor.
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    MultiSample& GetDocument() { return *document; }
    juce::UndoManager& GetUndoManager() { return undoManager; }
    ApplicationContext& GetContext() { return context; }
    TessaryKeyboardComponent& GetKeyboard() { return *keyboard; }
    SampleEditorComponent& GetSampleEditor() { return *sampleEditor; }
    KeyZoneComponent& GetKeyZonePanel() { return *keyZonePanel; }
    CategoryComboBox& GetCategoryChooser() { return *categoryChooser; }
    UndoableTextEditor& GetNameEditor() { return nameEditor; }
    UndoableTextEditor& GetAuthorEditor() { return authorEditor; }
    UndoableTextEditor& GetNotesEditor() { return notesEditor; }

    // Runs with the path of every document saved while "SaveMultiSampleAddsToBank" is on;
    // the application hands it to the bank editor.
    std::function<void(const juce::File&)> onMultisampleSaved;

private:
    bool IsBusy() const;
    void ShowNoZone();

    juce::UndoManager undoManager;
    ApplicationContext& context;
    std::unique_ptr<MultiSample> document;
    std::unique_ptr<MultiSampleEditorActions> actions;
    std::unique_ptr<TessaryKeyboardComponent> keyboard;
    std::unique_ptr<SampleEditorComponent> sampleEditor;
    juce::Label title;
    juce::Label nameLabel;
    UndoableTextEditor nameEditor;
    juce::Label authorLabel;
    UndoableTextEditor authorEditor;
    juce::Label notesLabel;
    UndoableTextEditor notesEditor;
    juce::Label categoryLabel;
    std::unique_ptr<CategoryComboBox> categoryChooser;
    std::unique_ptr<KeyZoneComponent> keyZonePanel;
    DividerComponent keyboardDivider;
    DividerComponent metadataDivider;
    DividerComponent sampleDivider;
    int selectedZone = -1;

    JUCE_DECLARE_NON_COPYABLE(MultiSampleEditorComponent)
};
} // namespace Corvane::Common
