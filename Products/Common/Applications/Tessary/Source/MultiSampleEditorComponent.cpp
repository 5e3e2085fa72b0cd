/*
 * Edits one multisample document: it binds the metadata fields to the document's properties, shows
 * the selected key zone in its panels, and loads, saves and clears the document. Commands arrive
 * through perform, and getCommandInfo enables them from the live zone count, selection and device
 * state. Document, fields, panels and the actions object share one undo manager, whose change
 * messages refresh the command states. The selection is held as an index, so the delete action has
 * to select again through PostSelectZone once the zone list has changed. Replacing the document
 * clears the undo history, since old steps belong to the old content.
 */
#include "MultiSampleEditorComponent.h"

#include "ApplicationContext.h"
#include "AudioFileNames.h"
#include "CategoryComboBox.h"
#include "KeyZoneComponent.h"
#include "ModelIdentifiers.h"
#include "MultiSampleEditorActions.h"
#include "SampleEditorComponent.h"
#include "TessaryAudioProcessor.h"
#include "TessaryKeyboardComponent.h"
#include "WaveformComponent.h"

namespace Corvane::Common
{
namespace multisample_editor
{
namespace
{
const juce::Colour kBackground { 0xff262626 };
const juce::Colour kTitleColour { 0xffd9d9d9 };
constexpr const char* kCategory = "Editing";
constexpr const char* kDocumentExtension = ".tavumultisample";
constexpr const char* kDocumentPattern = "*.tavumultisample";
constexpr int kMaxNameLength = 24;
constexpr int kMaxAuthorLength = 48;
constexpr int kMaxNotesLength = 2048;
constexpr int kDeleteActionUnits = 10;

// Removes the zone at an index; undo puts it back as the last zone.
class DeleteKeyZoneAction : public juce::UndoableAction
{
public:
    // The editor is held through a SafePointer, so an action that outlives it fails instead of
    // touching a deleted component.
    DeleteKeyZoneAction(MultiSampleEditorComponent& owner, int indexToDelete) : editor(&owner), index(indexToDelete) {}

    bool perform() override
    {
        if (editor == nullptr)
            return false;
        MultiSample& document = editor->GetDocument();
        // An index outside the list, such as -1 for no selection, gives null, and perform then
        // fails without changing the document.
        KeyZone::Ptr zone = index >= 0 && index < document.GetNumKeyZones() ? document.GetKeyZone(index) : nullptr;
        if (zone == nullptr)
            return false;
        document.RemoveKeyZone(zone);
        // This reference keeps the zone alive while it is out of the document, so undo can put the
        // same object back.
        removed.add(zone);
        // Deleting zone 3 selects zone 2; deleting zone 0 posts -1, which SelectZone turns into no
        // selection.
        editor->PostSelectZone(index - 1, false);
        return true;
    }

    bool undo() override
    {
        if (editor == nullptr || removed.isEmpty())
            return false;
        MultiSample& document = editor->GetDocument();
        document.AddKeyZone(removed.getFirst());
        removed.clear();
        // Its new place, so that a redo removes the same zone.
        index = document.GetNumKeyZones() - 1;
        // With four zones and zone 1 deleted, undo brings the count back to four, so index becomes
        // 3 and that zone is selected.
        editor->PostSelectZone(index, false);
        return true;
    }

    // The undo manager adds up these units to decide how much history it keeps.
    int getSizeInUnits() override { return kDeleteActionUnits; }

private:
    juce::Component::SafePointer<MultiSampleEditorComponent> editor;
    juce::ReferenceCountedArray<KeyZone> removed;
    int index;
};

void SetUpLabel(juce::Label& label)
{
    label.setJustificationType(juce::Justification::centredRight);
}

// Passing false to hideEditor keeps the typed text; true would throw it away. A label that is not
// being edited is left alone.
void CloseInlineEditor(juce::Label& label)
{
    if (label.getCurrentTextEditor() != nullptr)
        label.hideEditor(false);
}
} // namespace
} // namespace multisample_editor

// The order of the steps matters: the document needs the undo manager, and the actions, the field
// bindings and the command registration all need the document. The undo manager is the first
// member, so its address is already good to hand to the text fields in the initialiser list.
MultiSampleEditorComponent::MultiSampleEditorComponent(ApplicationContext& contextToUse)
    : context(contextToUse), title("MULTISAMPLE", "MULTISAMPLE"), nameLabel("Name Label", "Name"),
      nameEditor("Name", &undoManager, multisample_editor::kMaxNameLength, false),
      authorLabel("Author Label", "Author"),
      authorEditor("Author", &undoManager, multisample_editor::kMaxAuthorLength, false),
      notesLabel("User Notes Label", "Notes"),
      notesEditor("User Notes", &undoManager, multisample_editor::kMaxNotesLength, true),
      categoryLabel("Category Label", "Category")
{
    selectedZone = -1;
    undoManager.addChangeListener(this);
    document = std::make_unique<MultiSample>(undoManager);
    actions = std::make_unique<MultiSampleEditorActions>(context, *document, undoManager);
    // The actions object has no link to the selection of its own; it asks for a zone to be
    // selected through this callback.
    actions->onSelectZone = [this](int index) { SelectZone(index); };

    keyboard = std::make_unique<TessaryKeyboardComponent>(context, *this);
    addAndMakeVisible(*keyboard);
    sampleEditor = std::make_unique<SampleEditorComponent>(context, undoManager);
    addAndMakeVisible(*sampleEditor);

    title.setColour(juce::Label::textColourId, multisample_editor::kTitleColour);
    addAndMakeVisible(title);
    auto& state = document->GetState();
    struct TextField
    {
        juce::Label& label;
        UndoableTextEditor& editor;
        const juce::Identifier& property;
    };
    for (const TextField& field : { TextField { nameLabel, nameEditor, ModelIds::Name },
                                    TextField { authorLabel, authorEditor, ModelIds::Author },
                                    TextField { notesLabel, notesEditor, ModelIds::UserNotes } })
    {
        multisample_editor::SetUpLabel(field.label);
        addAndMakeVisible(field.label);
        // The field and the document property now share one value: typing writes the property
        // through the undo manager, and an undo shows up in the field without further code.
        field.editor.getTextValue().referTo(state.getPropertyAsValue(field.property, &undoManager));
        addAndMakeVisible(field.editor);
    }
    multisample_editor::SetUpLabel(categoryLabel);
    addAndMakeVisible(categoryLabel);
    categoryChooser = std::make_unique<CategoryComboBox>(&undoManager);
    // The box's converter listens to this value, so it follows the document from here on, undo and
    // redo included.
    categoryChooser->GetValueConverter().value.referTo(state.getPropertyAsValue(ModelIds::Category, &undoManager));
    addAndMakeVisible(*categoryChooser);

    for (auto* divider : { &keyboardDivider, &metadataDivider, &sampleDivider })
        addAndMakeVisible(*divider);
    keyZonePanel = std::make_unique<KeyZoneComponent>(undoManager, *document);
    addAndMakeVisible(*keyZonePanel);

    auto& commandManager = context.GetCommandManager();
    // Registering calls getCommandInfo for each command, which reads the document and the
    // selection, so both must be set up by now.
    commandManager.registerAllCommandsForTarget(this);
    // Default key presses come from the registered command infos, so the reset has to follow the
    // registration.
    commandManager.getKeyMappings()->resetToDefaultMappings();
    addKeyListener(commandManager.getKeyMappings());

    // There may be no audio processor. If there is one, it gets a plain pointer while this editor
    // keeps ownership, which is why the destructor has to take the pointer back.
    if (auto* processor = context.GetAudioProcessor())
        processor->SetMultiSample(document.get());

    // The starting content is set after the fields are bound. It then counts as saved and its undo
    // steps are dropped, so a new editor has nothing to undo and no changes to ask about.
    document->Clear(context.GetUserSettings().getValue(SettingKeys::kDefaultAuthorName, {}));
    document->MarkSaved();
    undoManager.clearUndoHistory();
}

MultiSampleEditorComponent::~MultiSampleEditorComponent()
{
    // The audition must let go of the document before it goes.
    if (auto* processor = context.GetAudioProcessor())
        processor->SetMultiSample(nullptr);
    removeKeyListener(context.GetCommandManager().getKeyMappings());
    // Detached before the teardown below, so that no change message it causes is delivered to this
    // half-destroyed editor.
    undoManager.removeChangeListener(this);
    // The keyboard and the actions were built on this editor and its document, so they go first.
    // The two panels outlive the document by a few lines and therefore drop their zone before it
    // is reset.
    keyboard.reset();
    actions.reset();
    keyZonePanel->SetZone(nullptr);
    sampleEditor->SetKeyZone(nullptr);
    document.reset();
    keyZonePanel.reset();
    sampleEditor.reset();
    categoryChooser.reset();
    // Undo steps can hold removed zones by reference, as DeleteKeyZoneAction does; clearing the
    // history lets go of them.
    undoManager.clearUndoHistory();
}

bool MultiSampleEditorComponent::IsBusy() const
{
    return context.IsDeviceBusy();
}

// ---- documents ----

bool MultiSampleEditorComponent::ConfirmDiscardChanges()
{
    // True means that the caller may replace the document. An unmodified one is given up without a
    // question.
    if (!document->IsModified())
        return true;
    return context.GetDialogs().AskOkCancel("Unsaved Changes",
                                            "Any unsaved changes in Multisample will be lost. Continue?");
}

// Text still open in an inline editor has not reached the document yet. Callers run this before
// they test for changes or read the name, or the last edit would be missed.
void MultiSampleEditorComponent::CommitPendingEdits()
{
    for (auto* editor : { &nameEditor, &authorEditor, &notesEditor })
        multisample_editor::CloseInlineEditor(*editor);
    if (categoryChooser->isPopupActive())
        categoryChooser->hidePopup();
}

// The index is cleared first, then both panels let go of the zone they showed, so nothing keeps
// displaying a zone that has left the document.
void MultiSampleEditorComponent::ShowNoZone()
{
    selectedZone = -1;
    sampleEditor->SetKeyZone(nullptr);
    keyZonePanel->SetZone(nullptr);
    keyboard->repaint();
}

// LoadMultisampleFile passes false after a failed load: the old content is already given up by
// then, so there is nothing left to ask about.
void MultiSampleEditorComponent::NewMultisample(bool askFirst)
{
    if (askFirst)
    {
        CommitPendingEdits();
        if (!ConfirmDiscardChanges())
            return;
    }
    document->Clear(context.GetUserSettings().getValue(SettingKeys::kDefaultAuthorName, {}));
    ShowNoZone();
    // Without this, undo could bring back pieces of the previous document.
    undoManager.clearUndoHistory();
}

void MultiSampleEditorComponent::OpenMultisample(const juce::String& path)
{
    CommitPendingEdits();
    if (!ConfirmDiscardChanges())
        return;
    if (path.isNotEmpty())
    {
        LoadMultisampleFile(juce::File(path));
        return;
    }
    const juce::File start(
        context.GetUserSettings().getValue(SettingKeys::kLastUsedMultisampleFolder, GetDocumentsFolder()));
    const juce::File chosen =
        context.GetDialogs().ChooseFileToOpen("Select Multisample File", start, multisample_editor::kDocumentPattern);
    // A cancelled dialog gives an empty File, and the current document stays as it is.
    if (chosen != juce::File())
        LoadMultisampleFile(chosen);
}

// Does not ask about unsaved changes itself; OpenMultisample and filesDropped do so before they
// call it. The folder is remembered even if the load then fails.
void MultiSampleEditorComponent::LoadMultisampleFile(const juce::File& path)
{
    context.GetUserSettings().setValue(SettingKeys::kLastUsedMultisampleFolder,
                                       path.getParentDirectory().getFullPathName());
    juce::StringArray searchFolders;
    if (MultiSample::LoadFromFile(context, *document, path, searchFolders, true, nullptr, nullptr))
    {
        // Zone 0 is selected from the message loop. For a document without zones, SelectZone finds
        // the index out of range and shows no zone.
        PostSelectZone(0, true);
        undoManager.clearUndoHistory();
        return;
    }
    context.GetDialogs().ShowWarning("File Error", "Unable to read file '" + path.getFullPathName() + "'");
    // The load works directly on the open document, so a failure ends with a cleared document
    // instead of whatever was read up to that point.
    NewMultisample(false);
}

void MultiSampleEditorComponent::SaveMultisample(bool saveAs)
{
    CommitPendingEdits();
    const juce::String name = document->name.get();
    if (name.isEmpty())
    {
        // The callback runs after the warning is closed, when the editor may be gone; the
        // SafePointer lets it check.
        juce::Component::SafePointer<UndoableTextEditor> field(&nameEditor);
        context.GetDialogs().ShowWarningThen("Multisample Name", "Please enter a multisample name before saving",
                                             [field] {
                                                 if (field != nullptr)
                                                     field->grabKeyboardFocus();
                                             });
        return;
    }

    juce::File target = document->GetDocumentPath();
    // A plain save reuses the known path. Save As, and a document that has no path yet, go through
    // the file dialog.
    if (saveAs || target == juce::File())
    {
        const juce::File folder(
            context.GetUserSettings().getValue(SettingKeys::kLastUsedMultisampleFolder, GetDocumentsFolder()));
        const juce::File proposed = MakeLegalFileName(folder, name);
        const juce::File chosen = context.GetDialogs().ChooseFileToSave("Select File Name for Multisample", proposed,
                                                                        multisample_editor::kDocumentPattern);
        if (chosen == juce::File())
            return;
        target = ResolveChosenSaveFile(context.GetDialogs(), chosen, multisample_editor::kDocumentExtension);
        if (target == juce::File())
            return;
        // Set once the user has settled on a file, so cancelling keeps the old id, and before
        // SaveToFile, so the id is in place when the file is written. A copy made with Save As
        // thus gets an id of its own.
        document->SetUuid(MultiSample::MakeRandomUuid());
    }

    // A failed save returns here: the document is not marked as saved, the folder is not
    // remembered and the callback does not run.
    if (!document->SaveToFile(context, target))
        return;
    document->MarkSaved();
    juce::PropertiesFile& settings = context.GetUserSettings();
    settings.setValue(SettingKeys::kLastUsedMultisampleFolder, target.getParentDirectory().getFullPathName());
    if (settings.getBoolValue(SettingKeys::kSaveMultiSampleAddsToBank, SettingKeys::kSaveMultiSampleAddsToBankDefault)
        && onMultisampleSaved)
        onMultisampleSaved(target);
}

void MultiSampleEditorComponent::ReloadAllSamples()
{
    const int count = document->GetNumKeyZones();
    for (int i = 0; i < count; ++i)
    {
        Sample& sample = document->GetKeyZone(i)->GetSample();
        // The first failure ends the loop. Samples reloaded before it stay reloaded, and the
        // closing message with the count is not shown.
        if (!sample.ReloadAudioFile())
        {
            context.GetDialogs().ShowWarning("File Error", "Unable to reload sample from '"
                                                               + sample.GetFilePath().getFullPathName() + "'");
            return;
        }
    }
    context.GetDialogs().ShowWarning("Sample Reloaded",
                                     "Reloaded " + juce::String(count) + " sample" + (count > 1 ? "s" : ""));
}

void MultiSampleEditorComponent::ReloadSelectedSample()
{
    // The counted pointer keeps the zone alive for the whole method, including while a dialog is
    // shown.
    KeyZone::Ptr zone = GetSelectedZone();
    if (zone == nullptr)
        return;
    Sample& sample = zone->GetSample();
    const juce::String path = sample.GetFilePath().getFullPathName();
    if (!sample.ReloadAudioFile())
    {
        context.GetDialogs().ShowWarning("File Error", "Unable to reload sample from '" + path + "'");
        return;
    }
    context.GetDialogs().ShowWarning("Sample Reloaded", "Reloaded sample from  '" + FileNameOf(path) + "'");
}

void MultiSampleEditorComponent::DoDeleteKeyZone()
{
    // Opens a transaction so that the deletion is undone on its own, not together with the edit
    // before it. The undo manager takes ownership of the action and discards it if perform returns
    // false, as it does when no zone is selected.
    undoManager.beginNewTransaction();
    undoManager.perform(new multisample_editor::DeleteKeyZoneAction(*this, selectedZone));
    undoManager.setCurrentTransactionName("Delete Key Zone");
}

// ---- zones ----

void MultiSampleEditorComponent::SelectZone(int index)
{
    if (index < 0 || index >= document->GetNumKeyZones())
    {
        ShowNoZone();
        return;
    }
    // Set before the panels and the keyboard are updated, so that a call to GetSelectedZoneIndex
    // during the updates gets the new zone.
    selectedZone = index;
    KeyZone* zone = document->GetKeyZone(index);
    keyZonePanel->SetZone(zone);
    sampleEditor->SetKeyZone(zone);
    keyboard->UpdateKeyHighlight();
    keyboard->repaint();
}

// The index is checked when the message runs, not when it is posted, so a list that shrinks in
// between leads to no selection. The SafePointer covers an editor deleted before then.
void MultiSampleEditorComponent::PostSelectZone(int index, bool resetZoom)
{
    juce::Component::SafePointer<MultiSampleEditorComponent> self(this);
    juce::MessageManager::callAsync([self, index, resetZoom] {
        if (self == nullptr)
            return;
        self->SelectZone(index);
        // Done after the selection, so the zoom is reset with the new zone in place; the
        // synchronous notification lets listeners react before this message ends.
        if (resetZoom)
        {
            auto& waveform = self->GetSampleEditor().GetWaveform();
            waveform.GetHorizontalZoom().setValue(0.0, juce::sendNotificationSync);
            waveform.GetVerticalZoom().setValue(1.0, juce::sendNotificationSync);
        }
    });
}

// Checks the range again because the index can be stale for a moment. With three zones and zone 2
// deleted, selectedZone stays 2 until the posted selection runs; the count is now 2, so this
// returns null and not a wrong zone.
KeyZone::Ptr MultiSampleEditorComponent::GetSelectedZone() const
{
    if (document->GetNumKeyZones() > 0 && selectedZone >= 0 && selectedZone < document->GetNumKeyZones())
        return document->GetKeyZone(selectedZone);
    return nullptr;
}

void MultiSampleEditorComponent::ShowZoneContextMenu()
{
    // The items take their names and enabled states from the command manager, and a chosen item is
    // invoked through it, so the menu needs no handler of its own.
    auto& commandManager = context.GetCommandManager();
    juce::PopupMenu menu;
    menu.addCommandItem(&commandManager, kReloadSelectedSampleCommand);
    menu.addCommandItem(&commandManager, kRevealSampleFileCommand);
    menu.addSeparator();
    menu.addCommandItem(&commandManager, kDeleteKeyZoneCommand);
    menu.showMenuAsync(juce::PopupMenu::Options());
}

// This and the four methods below pass straight on to the actions object, which works on the same
// document and undo manager.
int MultiSampleEditorComponent::AutoMapKeyZones()
{
    return actions->AutoMapKeyZones();
}

void MultiSampleEditorComponent::BrowseAndImportAudioFiles()
{
    actions->BrowseAndImportAudioFiles();
}

void MultiSampleEditorComponent::ImportAudioFiles(const juce::Array<juce::File>& files)
{
    actions->ImportAudioFiles(files);
}

bool MultiSampleEditorComponent::PlanNewZones(KeyZonePlan& plan, const juce::Array<juce::File>& files, bool useFileName,
                                              juce::StringArray& invalidFiles, int key)
{
    return actions->PlanNewZones(plan, files, useFileName, invalidFiles, key);
}

void MultiSampleEditorComponent::AddKeyZones(const KeyZonePlan& plan)
{
    actions->AddKeyZones(plan);
}

// ---- commands ----

juce::ApplicationCommandTarget* MultiSampleEditorComponent::getNextCommandTarget()
{
    return nullptr;
}

// Each id listed here needs a case in getCommandInfo and in perform. kRevealSampleFileCommand is
// left out because this editor does not carry it out.
void MultiSampleEditorComponent::getAllCommands(juce::Array<juce::CommandID>& commands)
{
    commands.addArray({ kNewMultisampleCommand, kOpenMultisampleCommand, kSaveMultisampleCommand,
                        kSaveMultisampleAsCommand, kReloadSelectedSampleCommand, kReloadAllSamplesCommand,
                        kImportAudioFilesCommand, kDeleteKeyZoneCommand, kAutoMapKeyZonesCommand });
}

void MultiSampleEditorComponent::getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    // Worked out anew on each call, since zones, selection and device state change between calls.
    // A busy device disables all the commands below.
    const bool idle = !IsBusy();
    const int zones = document->GetNumKeyZones();
    const bool selected = GetSelectedZone() != nullptr;
    // This is Ctrl on Windows and Linux and Command on macOS.
    const auto ctrl = juce::ModifierKeys::commandModifier;
    switch (commandID)
    {
        case kNewMultisampleCommand:
            result.setInfo("New Multisample", "Create a new multisample", multisample_editor::kCategory, 0);
            result.addDefaultKeypress('n', ctrl);
            result.setActive(idle);
            break;
        case kOpenMultisampleCommand:
            result.setInfo("Open Multisample...", "Load a multisample", multisample_editor::kCategory, 0);
            result.addDefaultKeypress('o', ctrl);
            result.setActive(idle);
            break;
        case kSaveMultisampleCommand:
            result.setInfo("Save Multisample...", "Save a multisample", multisample_editor::kCategory, 0);
            result.addDefaultKeypress('s', ctrl);
            // An empty document cannot be saved by command. A missing name does not disable the
            // command; SaveMultisample asks for it instead.
            result.setActive(idle && zones >= 1);
            break;
        case kSaveMultisampleAsCommand:
            result.setInfo("Save Multisample As...", "Save a multisample", multisample_editor::kCategory, 0);
            result.addDefaultKeypress('s', ctrl | juce::ModifierKeys::shiftModifier);
            result.setActive(idle && zones >= 1);
            break;
        case kReloadSelectedSampleCommand:
            result.setInfo("Reload Selected Sample", "Relead selected samples", multisample_editor::kCategory, 0);
            result.setActive(idle && zones >= 1 && selected);
            break;
        case kReloadAllSamplesCommand:
            result.setInfo("Reload All Samples", "Reload all samples for the current multisample",
                           multisample_editor::kCategory, 0);
            result.addDefaultKeypress('r', ctrl);
            result.setActive(idle && zones >= 1);
            break;
        case kImportAudioFilesCommand:
            result.setInfo("Import Audio File(s)...", "Import audio file(s) as new key zone(s)",
                           multisample_editor::kCategory, 0);
            result.addDefaultKeypress('i', ctrl);
            // Turned off once the document holds kMaxKeyZones zones, as there is no room for
            // another.
            result.setActive(idle && zones < MultiSample::kMaxKeyZones);
            break;
        case kDeleteKeyZoneCommand:
            result.setInfo("Delete Selected Key Zone", "Delete key zone", multisample_editor::kCategory, 0);
            result.setActive(idle && zones >= 1 && selected);
            break;
        case kAutoMapKeyZonesCommand:
            result.setInfo("Auto Map Key Zones", "Automatically map key zones based on their original keys",
                           multisample_editor::kCategory, 0);
            result.setActive(idle && zones >= 1);
            break;
        default:
            break;
    }
}

// True means that the command was handled here, even if the user cancels a dialog. False passes it
// to the next target, and getNextCommandTarget ends that chain with null.
bool MultiSampleEditorComponent::perform(const InvocationInfo& info)
{
    switch (info.commandID)
    {
        case kNewMultisampleCommand:
            NewMultisample(true);
            return true;
        case kOpenMultisampleCommand:
            // The empty path makes OpenMultisample show its file dialog.
            OpenMultisample({});
            return true;
        case kSaveMultisampleCommand:
            SaveMultisample(false);
            return true;
        case kSaveMultisampleAsCommand:
            SaveMultisample(true);
            return true;
        case kReloadSelectedSampleCommand:
            ReloadSelectedSample();
            return true;
        case kReloadAllSamplesCommand:
            ReloadAllSamples();
            return true;
        case kImportAudioFilesCommand:
            BrowseAndImportAudioFiles();
            return true;
        case kDeleteKeyZoneCommand:
            DoDeleteKeyZone();
            return true;
        case kAutoMapKeyZonesCommand:
            AutoMapKeyZones();
            return true;
        default:
            return false;
    }
}

// ---- document drop ----

bool MultiSampleEditorComponent::isInterestedInFileDrag(const juce::StringArray& files)
{
    // Several files at once are refused, since the editor holds one document.
    if (files.size() != 1)
        return false;
    const juce::String name = FileNameOf(files[0]);
    const int dot = name.lastIndexOfChar('.');
    // Compares from the last dot and ignores case: "Pad.v2.TavuMultisample" is accepted, a name
    // without a dot is not.
    return dot >= 0 && name.substring(dot).toLowerCase() == multisample_editor::kDocumentExtension;
}

void MultiSampleEditorComponent::filesDropped(const juce::StringArray& files, int, int)
{
    if (!files.isEmpty() && ConfirmDiscardChanges())
        LoadMultisampleFile(juce::File(files[0]));
}

void MultiSampleEditorComponent::changeListenerCallback(juce::ChangeBroadcaster*)
{
    // Enabled states depend on the zones, which every undoable change may alter.
    context.GetCommandManager().commandStatusChanged();
}

// ---- layout ----

void MultiSampleEditorComponent::paint(juce::Graphics& g)
{
    g.fillAll(multisample_editor::kBackground);
}

void MultiSampleEditorComponent::resized()
{
    constexpr int kMargin = 5;
    const int w = juce::jmax(getWidth() - 2 * kMargin, 0);
    const int h = juce::jmax(getHeight() - 2 * kMargin, 0);

    // The keyboard takes the bottom 122 pixels, or all the height there is if that is less. At a
    // component height of 600, h is 590, the area starts at 473 and the keyboard itself at 475
    // with a height of 120.
    const int keyboardAreaHeight = juce::jmin(h, 122);
    const int keyboardAreaTop = kMargin + h - keyboardAreaHeight;
    keyboardDivider.setBounds(kMargin, keyboardAreaTop, w, juce::jmin(1, keyboardAreaHeight));
    const int keyboardTop = juce::jmin(keyboardAreaTop + 2, kMargin + h);
    keyboard->setBounds(kMargin, keyboardTop, w, kMargin + h - keyboardTop);

    title.setBounds(kMargin, kMargin, w, 25);

    // The metadata band.
    constexpr int kBandTop = 35, kBandHeight = 40, kRowHeight = 20, kBandLeft = 20;
    int x = kBandLeft;
    const int bandRight = kBandLeft + juce::jmax(w - 30, 0);
    // Lays components out from left to right by moving x, so the order of the calls is the order
    // on screen. Widths are cut at bandRight: at a component width of 240 the band ends at 220,
    // the name editor gets 145 of its 180 pixels, and everything after it gets none.
    auto place = [&](juce::Component& component, int width, int height) {
        const int clipped = juce::jlimit(0, juce::jmax(bandRight - x, 0), width);
        component.setBounds(x, kBandTop, clipped, height);
        x += clipped;
    };
    auto skip = [&](int width) { x = juce::jmin(bandRight, x + width); };
    place(nameLabel, 50, kRowHeight);
    skip(5);
    place(nameEditor, 180, kRowHeight);
    place(authorLabel, 65, kRowHeight);
    skip(5);
    place(authorEditor, 165, kRowHeight);
    place(categoryLabel, 80, kRowHeight);
    skip(5);
    place(*categoryChooser, 110, kRowHeight);
    skip(15);
    place(notesLabel, 50, kRowHeight);
    skip(5);
    // The notes take what is left of the row. At a component width of 1000 the band ends at 980
    // and x has reached 755, which leaves 225 pixels.
    place(notesEditor, bandRight - x, kBandHeight);

    // Key zone panel and sample pane below the band.
    const int innerWidth = juce::jmax(w - 30, 0);
    int y = kBandTop + kBandHeight + 15;
    metadataDivider.setBounds(kBandLeft, y, innerWidth, 1);
    y += 1;
    keyZonePanel->setBounds(kBandLeft, y, innerWidth, 85);
    y += 85 + 15;
    sampleDivider.setBounds(kBandLeft, y, innerWidth, 1);
    y += 1;
    // Fills the space down to the keyboard area less a margin. At a height of 600, y is 192 and
    // the pane gets 473 - 5 - 192 = 276 pixels; in a short window the height stops at 0 instead of
    // going negative.
    sampleEditor->setBounds(kBandLeft, y, innerWidth, juce::jmax(keyboardAreaTop - kMargin - y, 0));
}
} // namespace Corvane::Common
