// The bank editor's document operations: the .tavubank file, adding and removing
// multisamples, importing audio files as multisamples and consolidating the bank.
#include "BankEditorComponent.h"

#include "ApplicationContext.h"
#include "BankConsolidation.h"
#include "BankDocument.h"
#include "BankEditActions.h"
#include "BankEditorPanes.h"
#include "BankSettings.h"
#include "ModelConversion.h"
#include "MultiSample.h"
#include "MultiSampleFile.h"
#include "MultiSampleListModel.h"
#include "Products/Common/Applications/Source/SampleData.pb.h"

namespace Corvane::Common
{
namespace
{
constexpr const char* kMultiSamplePattern = "*.tavumultisample";
constexpr const char* kImportFolderName = "Multisamples";
// Fallback root for an imported sample whose file names none; a detected key wins over it.
constexpr int kDefaultOriginalKey = 60;
constexpr int kTopKey = 127;

// Used for the names of undo steps: a count of 1 keeps "Add Multisample", 3 gives "Add
// Multisamples". Zero keeps the singular too, but both callers return before they get here with
// nothing to do.
juce::String WithPlural(const juce::String& text, int count)
{
    return count > 1 ? text + "s" : text;
}

// Each name in apostrophes, one per line.
juce::String ListFileNames(const juce::StringArray& paths)
{
    juce::StringArray names;
    for (const juce::String& path : paths)
        names.add("'" + juce::File(path).getFileName() + "'");
    return names.joinIntoString(",\n");
}

// The folder name, or the name followed by " 2", " 3", ... while a file or folder of
// that name exists.
juce::File MakeUnusedChild(const juce::File& parent, const juce::String& name, const juce::String& extension)
{
    // Only looks for a free name and creates nothing, so two calls in a row give the same result
    // unless the caller has written the first one in between.
    juce::File candidate = parent.getChildFile(name + extension);
    for (int number = 2; candidate.exists(); ++number)
        candidate = parent.getChildFile(name + " " + juce::String(number) + extension);
    return candidate;
}

// Drops what loading multisamples left in their undo manager, however the operation ends.
struct ForgetDocumentEdits
{
    // Must be bound to the documents' undo manager, not to the bank's: clearing the other one
    // would take the user's undo steps away. As a destructor it also covers the early returns on
    // cancel and on failure.
    ~ForgetDocumentEdits() { undoManager.clearUndoHistory(); }
    juce::UndoManager& undoManager;
};

// Borrowed pointers in the same order, valid only as long as the owning vector, or whoever it
// hands the objects to, keeps them alive.
std::vector<MultiSample*> Pointers(const std::vector<std::unique_ptr<MultiSample>>& owned)
{
    std::vector<MultiSample*> pointers;
    for (const auto& multiSample : owned)
        pointers.push_back(multiSample.get());
    return pointers;
}
} // namespace

// ---- the bank document ----

bool BankEditorComponent::ConfirmDiscardChanges()
{
    if (!bankModified)
        return true;
    // True means that the caller may drop the current bank; on false it must leave everything as
    // it is.
    return context.GetDialogs().AskOkCancel("Unsaved Changes", "Any unsaved changes in Bank will be lost. Continue?");
}

// Also the way out when the user cancels in the middle of LoadBankFile, so it asks nothing and can
// be called without a prior check.
void BankEditorComponent::ClearBank()
{
    listModel->DeleteAll();
    listModel->SetBankFile({});
    listModel->ScheduleRefresh();
    metaData->ResetToDefaults(context.GetUserSettings().getValue(SettingKeys::kDefaultAuthorName, {}));
    // Cleared after the list and the texts are reset, so that neither the old bank's steps nor any
    // step recorded by the reset itself can be undone into the new bank.
    undoManager.clearUndoHistory();
    bankModified = false;
}

void BankEditorComponent::NewBank()
{
    if (IsBusy())
        return;
    // Text still open in an editor belongs to the bank, so it is taken over before the question
    // about unsaved changes is asked.
    metaData->CommitPendingEdits();
    if (!ConfirmDiscardChanges())
        return;
    ClearBank();
}

void BankEditorComponent::OpenBank(const juce::File& file)
{
    // The application's open request comes also while a transfer reads the list.
    if (IsBusy())
        return;
    metaData->CommitPendingEdits();
    if (!ConfirmDiscardChanges())
        return;
    juce::File chosen = file;
    if (chosen.getFullPathName().isEmpty())
    {
        chosen = context.GetDialogs().ChooseFileToOpen(
            "Select Bank to Open", BankSettings::GetFolder(context, BankSettings::kLastUsedBankFolder), kBankFilePattern);
        // Cancelling the chooser leaves the current bank untouched, even though the user has
        // already agreed to lose its changes.
        if (chosen == juce::File())
            return;
    }
    bankModified = false;
    LoadBankFile(chosen);
}

void BankEditorComponent::LoadBankFile(const juce::File& file)
{
    // Checked again because this method is public and can be reached without OpenBank; it replaces
    // the list that a running transfer reads.
    if (IsBusy())
        return;
    const ForgetDocumentEdits forget{documentUndoManager};
    UserDialogs& dialogs = context.GetDialogs();
    // Remembered before the file is read, so the next chooser starts in this folder even if the
    // file turns out to be unreadable.
    context.GetUserSettings().setValue(BankSettings::kLastUsedBankFolder, file.getParentDirectory().getFullPathName());

    TavuTessary::MultiSampleBank bank;
    // Only kRead goes on. The other results return before the list or the texts are touched, so
    // the bank that was open stays.
    const BankReadResult read = ReadBankDocument(context, file, bank);
    if (read == BankReadResult::kNotABank)
        dialogs.ShowWarning("File Error", "Unable to read file '" + file.getFullPathName() + "'");
    if (read != BankReadResult::kRead)
        return;

    const juce::File folder = file.getParentDirectory();
    // One list for the whole load, handed to the search for missing documents and to the loading
    // of each multisample, so that folders collected for one entry can serve the later ones.
    juce::StringArray searchFolders;
    juce::StringArray notes;
    // New entries are gathered here and reach the list only after the loop, which lets each one be
    // compared with those accepted before it.
    std::vector<std::unique_ptr<MultiSample>> loaded;
    // Points into objects owned by loaded and later by the list. Moving a unique_ptr leaves the
    // object at its address, so these pointers still hold after both moves.
    std::vector<MultiSample*> locatedAudio;
    bool changed = false;
    const int count = juce::jmin(bank.multisample_file_path_size(), kMaxMultiSamples);
    for (int i = 0; i < count; ++i)
    {
        const std::string& stored = bank.multisample_file_path(i);
        // Resolved against the folder of the bank file, the same folder that WriteBankFile passes
        // to MakeStoredPath when it stores the path.
        juce::File path = ResolveStoredPath(stored, folder);
        if (path.getFullPathName().isEmpty() || !path.existsAsFile())
        {
            bool cancel = false;
            path = LocateMissingFile(context, FromUtf8(stored), searchFolders, folder, kMultiSamplePattern, &cancel);
            if (cancel)
            {
                // Cancel ends the whole load with an empty bank, not with the bank that was open
                // before. Declining one file without cancelling only drops that entry, as below.
                ClearBank();
                return;
            }
            if (path == juce::File())
            {
                changed = true;
                continue;
            }
        }

        auto multiSample = std::make_unique<MultiSample>(documentUndoManager);
        bool modified = false;
        bool cancelled = false;
        if (!MultiSample::LoadFromFile(context, *multiSample, path, searchFolders, false, &modified, &cancelled))
        {
            if (cancelled)
            {
                ClearBank();
                return;
            }
            notes.add("Failed to load multisample file '" + path.getFullPathName() + "'");
            changed = true;
            continue;
        }
        // Compared only with entries of this file, since the list still holds the previous bank,
        // which is about to go. The third entry, for example, is checked against the first two if
        // both were accepted.
        const int duplicate = CheckDuplicateUuid(*multiSample, Pointers(loaded));
        if (duplicate == kSkipDuplicate || duplicate == kRewriteFailed)
        {
            notes.add((duplicate == kSkipDuplicate ? "Skipped multisample with duplicate UUID '"
                                                   : "Failed to write multisample file with new UUID at '")
                      + path.getFullPathName() + "'");
            changed = true;
            continue;
        }
        if (modified)
            locatedAudio.push_back(multiSample.get());
        multiSample->UpdateMemoryUsage();
        loaded.push_back(std::move(multiSample));
    }

    // Nothing below can cancel any more, so the old bank is given up only here or in ClearBank.
    listModel->DeleteAll();
    // Runs from the last accepted entry to the first: of A, B and C, the list gets C first.
    // Afterwards loaded holds only null pointers and must not be used.
    for (auto entry = loaded.rbegin(); entry != loaded.rend(); ++entry)
        listModel->AddMultiSampleSorted(std::move(*entry));
    metaData->SetTexts({FromUtf8(bank.name()), FromUtf8(bank.author()), FromUtf8(bank.user_notes())});
    listModel->SetBankFile(file);
    listModel->ScheduleRefresh();
    // Comes after the list and the texts are filled, so that undo cannot lead from the opened bank
    // back into the previous one.
    undoManager.clearUndoHistory();
    bankModified = changed;
    repaint();

    // Asked only once the bank is in place. Any answer but 1 leaves the files on disk as they
    // were, while the bank keeps the multisamples with the audio paths found during this load.
    if (!locatedAudio.empty()
        && dialogs.AskQuestion("Modified Multisamples",
                               "Some Multisamples were modified when locating missing audio files. Re-save the "
                               "Multisamples now?",
                               {{"Yes", 1}, {"No", 0, true}})
               == 1)
        for (MultiSample* multiSample : locatedAudio)
            if (!multiSample->SaveToFile(context, multiSample->GetDocumentPath()))
                dialogs.ShowWarning("File Error", "Unable to write updated multisample file at '"
                                                      + multiSample->GetDocumentPath().getFullPathName() + "'");
    if (!notes.isEmpty())
        dialogs.ShowWarning("Some multisamples were removed:", notes.joinIntoString("\n"));
}

void BankEditorComponent::SaveBank(bool chooseFile)
{
    if (IsBusy())
        return;
    metaData->CommitPendingEdits();
    const juce::File current = listModel->GetBankFile();
    // A bank that already has a file is written straight back, without a chooser and without the
    // check for a name; that check applies only when a file name has to be proposed.
    if (!chooseFile && current.getFullPathName().isNotEmpty())
    {
        WriteBankFile(current);
        return;
    }
    if (!CheckBankName())
        return;
    const juce::File proposed = MakeLegalFileName(BankSettings::GetFolder(context, BankSettings::kLastUsedBankFolder),
                                                  GetBankTexts().name);
    const juce::File chosen = context.GetDialogs().ChooseFileToSave("Select File Name for Bank", proposed,
                                                                    kBankFilePattern);
    if (chosen == juce::File())
        return;
    // The name typed in the chooser may differ from the proposal, so it goes through
    // MakeLegalFileName once more.
    WriteBankFile(MakeLegalFileName(chosen.getParentDirectory(), chosen.getFileName()));
}

bool BankEditorComponent::WriteBankFile(const juce::File& file)
{
    // Set before the write and not taken back if the write fails, which is why ConsolidateInto
    // keeps the previous file and restores it itself.
    listModel->SetBankFile(file);
    const BankTexts texts = GetBankTexts();
    TavuTessary::MultiSampleBank bank;
    bank.set_name(texts.name.toStdString());
    bank.set_author(texts.author.toStdString());
    bank.set_user_notes(texts.notes.toStdString());
    const juce::File folder = file.getParentDirectory();
    // Stores only where each multisample's document lies, not its content. The paths are made anew
    // for the target folder at each save, so saving the bank to another folder takes the new
    // location into account.
    for (const MultiSample* multiSample : GetMultiSamples())
        bank.add_multisample_file_path(MakeStoredPath(multiSample->GetDocumentPath(), folder));

    if (!WriteBankDocument(context, file, bank))
    {
        context.GetDialogs().ShowWarning("File Error", "Failed to create file at\n'" + file.getFullPathName() + "'");
        return false;
    }
    bankModified = false;
    context.GetUserSettings().setValue(BankSettings::kLastUsedBankFolder, folder.getFullPathName());
    return true;
}

bool BankEditorComponent::CheckBankName()
{
    // A name that is typed but not yet committed has to count, or the check would reject a bank
    // that visibly has one.
    metaData->CommitPendingEdits();
    if (GetBankTexts().name.isNotEmpty())
        return true;
    // The callback can run after this method has returned and the pane is gone; the SafePointer is
    // null by then and the callback does nothing.
    juce::Component::SafePointer<MetaDataComponent> pane(metaData.get());
    context.GetDialogs().ShowWarningThen("Bank Name", "Please enter a bank name before saving", [pane] {
        if (pane != nullptr)
            pane->OpenNameEditor();
    });
    // Returned without waiting for a name, so the caller gives up and the user starts the save or
    // consolidation again after entering one.
    return false;
}

// ---- adding and removing multisamples ----

int BankEditorComponent::CheckDuplicateUuid(MultiSample& multiSample, const std::vector<MultiSample*>& others)
{
    // The list must not contain multiSample itself, as it would match its own UUID. The loop ends
    // at the first match, so one call asks at most one question.
    for (const MultiSample* other : others)
    {
        if (other->GetUuid() != multiSample.GetUuid())
            continue;
        const int answer = context.GetDialogs().AskQuestion(
            "Duplicate UUID",
            "The multisample at\n    '" + multiSample.GetDocumentPath().getFullPathName()
                + "'\nhas the same UUID as the multisample at\n    '" + other->GetDocumentPath().getFullPathName()
                + "'.\n\nWould you like to skip it, or modify the multisample file to contain a new UUID?",
            {{"Skip", kSkipDuplicate}, {"Modify", kRewritten}});
        if (answer != kRewritten)
            return kSkipDuplicate;
        // Only the multisample being added changes; the one already accepted keeps its UUID. The
        // new UUID is written to the document at once, because otherwise the same clash would
        // return at the next load.
        multiSample.SetUuid(MultiSample::MakeRandomUuid());
        return multiSample.SaveToFile(context, multiSample.GetDocumentPath()) ? kRewritten : kRewriteFailed;
    }
    return kNoDuplicate;
}

void BankEditorComponent::AddMultiSamples(const juce::StringArray& paths)
{
    // Dropped files come also while a transfer reads the list.
    if (IsBusy() || IsFull())
        return;
    const ForgetDocumentEdits forget{documentUndoManager};
    std::vector<std::unique_ptr<MultiSample>> pending;
    juce::StringArray searchFolders;
    for (const juce::String& path : paths)
    {
        // A juce::File must be built from an absolute path, so anything else is passed over before
        // the constructor sees it.
        if (!juce::File::isAbsolutePath(path))
            continue;
        const juce::File file(path);
        if (listModel->ContainsFile(file))
            continue;
        auto multiSample = std::make_unique<MultiSample>(documentUndoManager);
        if (!MultiSample::LoadFromFile(context, *multiSample, file, searchFolders, false, nullptr, nullptr))
        {
            context.GetDialogs().ShowWarning("File Error", "Unable to read file '" + path + "'");
            continue;
        }
        // Entries of this batch are not in the list yet, so they are checked separately and first.
        // The bank is checked only if that finds no clash: a skipped entry needs no second
        // question, and a rewritten one already has a fresh random UUID.
        int duplicate = CheckDuplicateUuid(*multiSample, Pointers(pending));
        if (duplicate == kNoDuplicate)
            duplicate = CheckDuplicateUuid(*multiSample, GetMultiSamples());
        if (duplicate == kRewriteFailed)
            return;
        if (duplicate == kSkipDuplicate)
            continue;
        multiSample->UpdateMemoryUsage();
        pending.push_back(std::move(multiSample));
    }
    if (pending.empty())
        return;
    // Taken before pending is moved into the action, since its size is needed for the name and the
    // vector is no longer usable afterwards.
    const juce::String name = WithPlural("Add Multisample", static_cast<int>(pending.size()));
    // Opens a new step, so that one undo takes back the whole batch and nothing done before it.
    // The undo manager takes ownership of the action passed to perform.
    undoManager.beginNewTransaction(name);
    undoManager.perform(new AddMultiSamplesAction(*listModel, std::move(pending)));
    bankModified = true;
}

void BankEditorComponent::BrowseAndAddMultiSamples()
{
    if (IsBusy())
        return;
    const juce::Array<juce::File> files = context.GetDialogs().ChooseFilesToOpen(
        "Select Multisample(s) For Import",
        BankSettings::GetFolder(context, SettingKeys::kLastUsedMultisampleFolder), kMultiSamplePattern);
    if (files.isEmpty())
        return;
    context.GetUserSettings().setValue(SettingKeys::kLastUsedMultisampleFolder,
                                       files.getFirst().getParentDirectory().getFullPathName());
    juce::StringArray paths;
    for (const juce::File& file : files)
        paths.add(file.getFullPathName());
    // Needs no checks of its own for a full bank, files already listed or duplicate UUIDs;
    // AddMultiSamples makes them for dropped and chosen files alike.
    AddMultiSamples(paths);
}

void BankEditorComponent::DoDeleteSelectedMultiSamples()
{
    if (IsBusy())
        return;
    std::vector<MultiSample*> selected;
    const juce::SparseSet<int> rows = listBox->getSelectedRows();
    // The set counts selected rows, not ranges: with rows 2 and 5 selected, size is 2, rows[0] is
    // 2 and rows[1] is 5. A row without a multisample is passed over.
    for (int i = 0; i < rows.size(); ++i)
        if (MultiSample* multiSample = listModel->GetMultiSample(rows[i]))
            selected.push_back(multiSample);
    // Returning here keeps an empty step out of the undo history.
    if (selected.empty())
        return;
    const juce::String name = WithPlural("Delete Multisample", static_cast<int>(selected.size()));
    // The selection is held by row number, so it is dropped before the rows go; otherwise it would
    // mark the multisamples that move up into their place. The pointers were collected above and
    // do not depend on it.
    listBox->deselectAllRows();
    undoManager.beginNewTransaction(name);
    undoManager.perform(new DeleteSelectedMultiSamplesAction(*listModel, std::move(selected)));
    bankModified = true;
}

void BankEditorComponent::UpdateMultiSampleFromEditor(const MultiSample& edited)
{
    if (IsBusy())
        return;
    const ForgetDocumentEdits forget{documentUndoManager};
    MultiSample* entry = listModel->FindFileIgnoringCase(edited.GetDocumentPath());
    if (entry == nullptr || edited.GetDocumentPath().getFullPathName().isEmpty())
        return;
    // The entry keeps its own path, which may differ from the editor's in upper and lower case. It
    // is a copy, so it stays valid while FromMessage rewrites the entry.
    const juce::File path = entry->GetDocumentPath();
    TavuTessary::MultiSample message;
    // The message carries the editor's current state across in memory, including edits not yet
    // saved; the document on disk is neither read nor written.
    edited.ToMessage(message, path.getParentDirectory());
    entry->FromMessage(message, path, false);
    entry->UpdateMemoryUsage();
    // The new content may change the value the list is sorted by, so the entry may belong in
    // another row.
    listModel->SortByHeader();
    listModel->ScheduleRefresh();
}

void BankEditorComponent::AddSavedMultiSample(const juce::File& path)
{
    // Saving a document that the bank already lists adds no second entry. The checks run before
    // anything is loaded.
    if (IsBusy() || IsFull() || listModel->ContainsFile(path))
        return;
    const ForgetDocumentEdits forget{documentUndoManager};
    auto multiSample = std::make_unique<MultiSample>(documentUndoManager);
    juce::StringArray searchFolders;
    MultiSample::LoadFromFile(context, *multiSample, path, searchFolders, false, nullptr, nullptr);
    multiSample->UpdateMemoryUsage();
    listModel->AppendMultiSample(std::move(multiSample));
    bankModified = true;
    listModel->ScheduleRefresh();
}

// ---- audio import ----

void BankEditorComponent::ImportAudioFilesAsMultiSamples()
{
    if (IsBusy())
        return;
    UserDialogs& dialogs = context.GetDialogs();
    auto& settings = context.GetUserSettings();
    const juce::Array<juce::File> files = dialogs.ChooseFilesToOpen(
        "Select Audio File(s) For Import", BankSettings::GetFolder(context, SettingKeys::kLastUsedWaveFileFolder),
        kAudioFilePatterns);
    if (files.isEmpty())
        return;
    const juce::File sourceFolder = files.getFirst().getParentDirectory();
    settings.setValue(SettingKeys::kLastUsedWaveFileFolder, sourceFolder.getFullPathName());
    // Chosen once, before the loop, so that all documents of one import share a folder. If
    // "Multisamples" exists already, this import goes to "Multisamples 2" and does not mix with
    // the earlier one.
    const juce::File targetFolder = MakeUnusedChild(sourceFolder, kImportFolderName, {});
    const juce::String author = settings.getValue(SettingKeys::kDefaultAuthorName, {});

    juce::StringArray created;
    juce::StringArray invalid;
    for (const juce::File& file : files)
    {
        // The documents are only written here; the bank loads them again below, so their
        // making leaves nothing in the bank's undo history.
        juce::UndoManager scratch;
        MultiSample multiSample(scratch);
        const juce::String name = GetNameWithoutExtension(file);
        multiSample.name = name;
        multiSample.author = author;
        KeyZone::Ptr zone = multiSample.CreateAndAddKeyZone();
        // A single zone from key 0 to key 127 covers the whole MIDI range, so the one sample
        // sounds on every key.
        zone->bottomKey = 0;
        zone->topKey = kTopKey;
        zone->SetPaletteColour(0);
        if (!zone->LoadSampleFile(file, false))
        {
            invalid.add(file.getFullPathName());
            continue;
        }
        // Has to follow LoadSampleFile, which is what finds out whether the file names its
        // original key. Without one the sample gets key 60.
        if (!zone->originalKeyDetected)
            zone->originalKey = kDefaultOriginalKey;
        // Two chosen files of one name would otherwise write one document.
        const juce::File document = MakeUnusedChild(targetFolder, name, kMultiSampleFileExtension);
        if (!multiSample.SaveToFile(context, document))
            return;
        created.add(document.getFullPathName());
    }

    // Loads the documents just written through the normal path, so the import gets the same
    // duplicate checks as any other addition and becomes a single undo step.
    if (!created.isEmpty())
        AddMultiSamples(created);

    juce::String summary;
    if (!created.isEmpty())
        summary << "Created and imported " << created.size() << " new multisamples:\n" << ListFileNames(created)
                << "\nin folder: '" << targetFolder.getFullPathName() << "'\n";
    if (!invalid.isEmpty())
        summary << "\nSkipped " << invalid.size() << " invalid audio files:\n" << ListFileNames(invalid);
    dialogs.ShowTextReport("Import Multisamples", summary);
}

// ---- consolidation ----

void BankEditorComponent::ConsolidateBank()
{
    if (IsBusy())
        return;
    metaData->CommitPendingEdits();
    if (!CheckBankName())
        return;
    const juce::File chosen = context.GetDialogs().ChooseFolder(
        "Select Folder For Consolidated Bank", BankSettings::GetFolder(context, BankSettings::kLastUsedBankFolder), {});
    if (chosen == juce::File())
        return;
    ConsolidateInto(chosen);
}

bool BankEditorComponent::ConsolidateInto(const juce::File& chosenFolder)
{
    // Copying also moves the multisamples' document paths to the copies, and WriteBankFile below
    // reads those paths. The copy must therefore come before the bank file is written.
    BankConsolidation consolidation(context, GetMultiSamples());
    if (!consolidation.CopyInto(chosenFolder, GetBankTexts().name))
        return false;
    // Read before WriteBankFile, which replaces the list's bank file even when it fails.
    const juce::File previousBankFile = listModel->GetBankFile();
    // A bank document that cannot be written leaves the editor on the old files.
    if (!WriteBankFile(consolidation.GetBankFile()))
    {
        // Paths and bank file go back together; with only one of them restored, the editor would
        // mix the old bank with the copied one.
        consolidation.PutBackPaths();
        listModel->SetBankFile(previousBankFile);
        return false;
    }
    listModel->ScheduleRefresh();
    context.GetDialogs().ShowWarning(
        "Consolidate Complete", "Copied " + juce::String(consolidation.GetNumMultiSamplesCopied()) + " multisamples.\nCopied "
                                    + juce::String(consolidation.GetNumSamplesCopied())
                                    + " samples.\n\nWrote new bank file in:\n'"
                                    + consolidation.GetBankFolder().getFullPathName() + "'");
    return true;
}
} // namespace Corvane::Common
