/*
 * Runs the bank editor: it keeps the list of multisamples and the bank's texts, loads and saves
 * them as a document, and starts transfers that export the bank or send it to a device. Methods
 * that change the list refuse to run while IsBusy is true, because the transfer thread reads the
 * same list. Adding and removing go through undoManager, whose steps own the entries that are out
 * of the list, and replacing the bank clears that history. A transfer goes from PrepareTransfer
 * through the thread to OnTransferFinished on the message thread.
 */
#include "BankEditorComponent.h"

#include "ApplicationContext.h"
#include "BankCompiler.h"
#include "BankConsolidation.h"
#include "BankDocument.h"
#include "BankEditActions.h"
#include "BankEditorPanes.h"
#include "BankSender.h"
#include "BankSettings.h"
#include "ModelConversion.h"
#include "MultiSample.h"
#include "MultiSampleFile.h"
#include "MultiSampleListModel.h"
#include "Products/Common/Applications/Source/SampleData.pb.h"
#include "TransferBankThread.h"

namespace Corvane::Common
{
namespace
{
const juce::Colour kBackground{0xff262626};
const juce::Colour kDropOutline{0xff39ff14};
constexpr const char* kCategory = "Editing";
constexpr const char* kMultiSampleExtension = ".tavumultisample";
// Share of the width inside the margins that the text pane gets; the overview takes what the
// divider and its gaps leave over.
constexpr float kMetaDataWidthRatio = 0.62f;
constexpr int kMargin = 5;
constexpr int kTopStripHeight = 110;
constexpr float kDropOutlineThickness = 2.0f;
} // namespace

// Builds the parts in the order of their references: the progress view needs the thread, the
// overview needs the thread and the list model, and the list model gets the overview afterwards
// because the two know each other. The device starts as a NoBankDevice, so it can be asked before
// SetDevice is called.
BankEditorComponent::BankEditorComponent(ApplicationContext& contextToUse)
    : context(contextToUse), device(std::make_unique<NoBankDevice>())
{
    setWantsKeyboardFocus(true);
    undoManager.addChangeListener(this);
    transferThread = std::make_unique<TransferBankThread>(*this);
    progress = std::make_unique<ProgressComponent>(*transferThread);
    addChildComponent(*progress);

    listBox = std::make_unique<SearchableListBox>();
    addAndMakeVisible(*listBox);
    listModel = std::make_unique<MultiSampleListModel>(context, *listBox);

    overview = std::make_unique<OverviewComponent>(context, *transferThread, *this, *listModel);
    addAndMakeVisible(*overview);
    listModel->SetOverview(overview.get());

    metaData = std::make_unique<MetaDataComponent>(context, undoManager);
    addAndMakeVisible(*metaData);

    addAndMakeVisible(horizontalDivider);
    addAndMakeVisible(verticalDivider);

    listBox->setModel(listModel.get());
    MultiSampleListModel::SetUpListBox(*listBox);
    auto& header = listBox->getHeader();
    header.setStretchToFitActive(true);
    header.setSortColumnId(MultiSampleListModel::kNameColumn, true);
    header.setPopupMenuActive(false);
    header.addListener(this);
    const juce::String headerState = context.GetUserSettings().getValue(BankSettings::kBankListBox, {});
    if (headerState.isNotEmpty())
        header.restoreFromString(headerState);

    auto& commandManager = context.GetCommandManager();
    // Registering asks getCommandInfo about the commands, which reads the device, the list and
    // possibly the overview, so those must exist by now. The default mappings come from the
    // registered commands' key presses, hence the reset is second.
    commandManager.registerAllCommandsForTarget(this);
    commandManager.getKeyMappings()->resetToDefaultMappings();
    addKeyListener(commandManager.getKeyMappings());

    undoManager.clearUndoHistory();
    MarkBankSaved();
}

// Listeners are taken off while the objects they watch still exist, and the list box drops its
// model before the model is deleted. The multisample steps refer to the list model, but their
// destructors just free what they own, so the history can be cleared after the model is gone.
BankEditorComponent::~BankEditorComponent()
{
    stopTimer();
    // The thread reads the multisamples until it ends, so it goes first.
    transferThread.reset();
    removeKeyListener(context.GetCommandManager().getKeyMappings());
    undoManager.removeChangeListener(this);
    listBox->getHeader().removeListener(this);
    listBox->setModel(nullptr);
    listModel.reset();
    listBox.reset();
    progress.reset();
    overview.reset();
    metaData.reset();
    // The undone and deleted multisamples go with their steps.
    undoManager.clearUndoHistory();
}

// Swaps the device between transfers. A null newDevice becomes a NoBankDevice, so device is never
// null and the other methods call it without a check. The overview is set to not connected before
// the old device is destroyed.
void BankEditorComponent::SetDevice(std::unique_ptr<BankDevice> newDevice)
{
    jassert(!transferRunning);
    if (transferRunning)
        return;
    overview->ShowNotConnected();
    device = newDevice != nullptr ? std::move(newDevice) : std::make_unique<NoBankDevice>();
}

bool BankEditorComponent::IsBusy() const
{
    return context.IsDeviceBusy() || transferRunning;
}

// The device object is not asked while the application reports no connection.
bool BankEditorComponent::IsDeviceConnected()
{
    return context.IsDeviceConnected() && device->IsConnected();
}

bool BankEditorComponent::IsFull() const
{
    return listModel->GetNumMultiSamples() >= kMaxMultiSamples;
}

int BankEditorComponent::GetNumSelectedMultiSamples() const
{
    return listBox->getNumSelectedRows();
}

// With several rows selected this is the first of them. With none selected the row is -1, and an
// entry that the model does not find gives an empty File.
juce::File BankEditorComponent::GetSelectedMultiSampleFile() const
{
    const MultiSample* selected = listModel->GetMultiSample(listBox->getSelectedRow(0));
    return selected != nullptr ? selected->GetDocumentPath() : juce::File();
}

BankTexts BankEditorComponent::GetBankTexts() const
{
    return metaData->GetTexts();
}

std::vector<MultiSample*> BankEditorComponent::GetMultiSamples() const
{
    return listModel->GetMultiSamples();
}

// Compares texts and paths, so an edit inside a multisample's own document does not make the bank
// differ. Relies on both path lists being sorted, as GetContent leaves them.
bool BankEditorComponent::BankContent::operator==(const BankContent& other) const
{
    return name == other.name && author == other.author && notes == other.notes && paths == other.paths;
}

BankEditorComponent::BankContent BankEditorComponent::GetContent() const
{
    const BankTexts texts = GetBankTexts();
    BankContent content{texts.name, texts.author, texts.notes, {}};
    for (const MultiSample* multiSample : GetMultiSamples())
        content.paths.add(multiSample->GetDocumentPath().getFullPathName());
    // Sorting takes the list's display order out of the comparison: a bank shown as B, A and saved
    // as A, B gives the same content.
    content.paths.sort(false);
    return content;
}

// An empty savedContent means that the bank in memory matches no file, as after a load that
// dropped entries, and reads as modified.
bool BankEditorComponent::IsBankModified() const
{
    return !savedContent.has_value() || !(GetContent() == *savedContent);
}

// ---- commands ----

void BankEditorComponent::getAllCommands(juce::Array<juce::CommandID>& commands)
{
    commands.addArray({kNewBankCommand, kOpenBankCommand, kSaveBankCommand, kSaveBankAsCommand, kConsolidateBankCommand,
                       kAddMultiSamplesCommand, kImportAudioFilesCommand, kSaveBankForPluginCommand,
                       kEditSelectedMultiSampleCommand, kRemoveSelectedMultiSamplesCommand, kSendBankCommand,
                       kRemoveBankOnDeviceCommand});
}

// The names and active states follow the current selection, list and transfer, so
// commandStatusChanged has to be called when one of these changes. This is a first gate: methods
// that change the bank test IsBusy themselves, as drops and calls from outside do not pass through
// here.
void BankEditorComponent::getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    const bool idle = !IsBusy();
    const int count = listModel->GetNumMultiSamples();
    const int selected = GetNumSelectedMultiSamples();
    const auto command = juce::ModifierKeys::commandModifier;
    const auto commandShift = juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier;
    // The device commands need an instrument whose memory is not protected.
    const auto deviceReady = [&] { return idle && IsDeviceConnected() && !overview->IsMemoryProtected(); };

    switch (commandID)
    {
    case kNewBankCommand:
        result.setInfo("New Bank", "Create a new bank", kCategory, 0);
        result.addDefaultKeypress('n', command);
        result.setActive(idle);
        break;
    case kOpenBankCommand:
        result.setInfo("Open Bank...", "Load a bank", kCategory, 0);
        result.addDefaultKeypress('o', command);
        result.setActive(idle);
        break;
    case kSaveBankCommand:
        result.setInfo("Save Bank...", "Save a bank", kCategory, 0);
        result.addDefaultKeypress('s', command);
        result.setActive(idle);
        break;
    case kSaveBankAsCommand:
        result.setInfo("Save Bank As...", "Save a bank", kCategory, 0);
        result.addDefaultKeypress('s', commandShift);
        result.setActive(idle);
        break;
    case kConsolidateBankCommand:
        result.setInfo("Consolidate Bank Files...", "Consolidate bank files to new folder", kCategory, 0);
        result.setActive(idle);
        break;
    case kAddMultiSamplesCommand:
        result.setInfo("Add Multisample(s)...", "Add Multisample(s) to bank", kCategory, 0);
        result.addDefaultKeypress('i', command);
        result.setActive(idle && !IsFull());
        break;
    case kImportAudioFilesCommand:
        result.setInfo("Import Audio Files As Multisample...",
                       "Import each sample file as an individual multisample, and add to bank", kCategory, 0);
        result.addDefaultKeypress('i', commandShift);
        result.setActive(idle && !IsFull());
        break;
    case kSaveBankForPluginCommand:
        result.setInfo("Save Bank for Plug-in...", "Export compiled bank to selected file", kCategory, 0);
        result.setActive(idle && count > 0);
        break;
    case kEditSelectedMultiSampleCommand:
        result.setInfo("Edit Selected Multisample", "Edit Multisample", kCategory, 0);
        result.setActive(idle && selected == 1);
        break;
    case kRemoveSelectedMultiSamplesCommand:
    {
        const juce::String text = selected > 1 ? "Remove Selected Multisamples" : "Remove Selected Multisample";
        result.setInfo(text, text, kCategory, 0);
        result.setActive(idle && selected > 0);
        break;
    }
    case kSendBankCommand:
        result.setInfo("Send Bank To Device", "Send the current bank to the connected device", kCategory, 0);
        result.addDefaultKeypress('t', command);
        result.setActive(deviceReady() && count > 0);
        break;
    case kRemoveBankOnDeviceCommand:
        result.setInfo("Remove Bank On Device", "Remove the current bank on the connected device", kCategory, 0);
        // Leftovers of a send that broke off are no bank.
        result.setActive(deviceReady() && overview->HasUserBank());
        break;
    default:
        break;
    }
}

// True says that the command belongs to this target, not that it did its work: a dialog the user
// cancels still ends in true. Unknown commands give false.
bool BankEditorComponent::perform(const InvocationInfo& info)
{
    switch (info.commandID)
    {
    case kNewBankCommand:
        NewBank();
        return true;
    case kOpenBankCommand:
        OpenBank({});
        return true;
    case kSaveBankCommand:
        SaveBank(false);
        return true;
    case kSaveBankAsCommand:
        SaveBank(true);
        return true;
    case kConsolidateBankCommand:
        ConsolidateBank();
        return true;
    case kAddMultiSamplesCommand:
        BrowseAndAddMultiSamples();
        return true;
    case kImportAudioFilesCommand:
        ImportAudioFilesAsMultiSamples();
        return true;
    case kSaveBankForPluginCommand:
        ExportBank();
        return true;
    case kEditSelectedMultiSampleCommand:
        EditSelectedMultiSample();
        return true;
    case kRemoveSelectedMultiSamplesCommand:
        DoDeleteSelectedMultiSamples();
        return true;
    case kSendBankCommand:
        PrepareTransfer(kSendMode);
        return true;
    case kRemoveBankOnDeviceCommand:
        DeleteBankOnDevice();
        return true;
    default:
        return false;
    }
}

// The file is read now and travels with the message, so a selection that changes before delivery
// has no effect on it. The safe pointer becomes null if the editor is deleted in between, and an
// unset callback drops the request.
void BankEditorComponent::EditSelectedMultiSample()
{
    const juce::File file = GetSelectedMultiSampleFile();
    if (GetNumSelectedMultiSamples() == 0)
        return;
    // Through the message queue, as the application opens every document.
    juce::Component::SafePointer<BankEditorComponent> editor(this);
    juce::MessageManager::callAsync([editor, file] {
        if (editor != nullptr && editor->onEditMultiSample)
            editor->onEditMultiSample(file);
    });
}

void BankEditorComponent::RevealSelectedMultiSample()
{
    if (GetNumSelectedMultiSamples() > 0)
        GetSelectedMultiSampleFile().revealToUser();
}

// ---- drag and drop ----

namespace
{
bool IsSingleBankFile(const juce::StringArray& files)
{
    return files.size() == 1 && juce::File(files[0]).getFileExtension().toLowerCase() == ".tavubank";
}
} // namespace

// Accepts either one bank file or a set made up entirely of existing multisample files; a single
// other file among them refuses the whole drag. Bank files mixed with multisamples fail the second
// test too.
bool BankEditorComponent::isInterestedInFileDrag(const juce::StringArray& files)
{
    if (IsSingleBankFile(files))
        return true;
    if (files.isEmpty())
        return false;
    for (const juce::String& path : files)
    {
        const juce::File file(path);
        if (!file.existsAsFile() || file.getFileExtension().toLowerCase() != kMultiSampleExtension)
            return false;
    }
    return true;
}

void BankEditorComponent::fileDragMove(const juce::StringArray& files, int, int)
{
    // A bank drag leaves numDraggedFiles alone, so paint draws no outline for it; the count is set
    // for multisamples, which go into the list that the outline surrounds.
    if (IsSingleBankFile(files))
        return;
    numDraggedFiles = files.size();
    repaint();
}

void BankEditorComponent::fileDragExit(const juce::StringArray&)
{
    numDraggedFiles = 0;
    repaint();
}

// A bank replaces the current one after a question about unsaved changes, while multisamples are
// added to it. For these the drag count goes back to 0, so the outline disappears.
void BankEditorComponent::filesDropped(const juce::StringArray& files, int, int)
{
    // A transfer reads the list until it ends; a drop may not change it meanwhile.
    if (IsBusy())
    {
        numDraggedFiles = 0;
        repaint();
        return;
    }
    if (IsSingleBankFile(files))
    {
        if (ConfirmDiscardChanges())
            LoadBankFile(juce::File(files[0]));
        return;
    }
    numDraggedFiles = 0;
    AddMultiSamples(files);
    repaint();
}

// ---- listeners ----

void BankEditorComponent::tableColumnsChanged(juce::TableHeaderComponent*)
{
    // Dragging a column edge reports many changes in quick succession. Starting the timer again
    // restarts the delay, so the settings are written once, after the header has come to rest.
    startTimer(kHeaderSaveDelayMs);
}

void BankEditorComponent::tableColumnsResized(juce::TableHeaderComponent*)
{
    startTimer(kHeaderSaveDelayMs);
}

void BankEditorComponent::tableSortOrderChanged(juce::TableHeaderComponent*)
{
    startTimer(kHeaderSaveDelayMs);
}

void BankEditorComponent::timerCallback()
{
    context.GetUserSettings().setValue(BankSettings::kBankListBox, listBox->getHeader().toString());
    // Makes the timer fire once; otherwise it would go on writing the same state.
    stopTimer();
}

void BankEditorComponent::changeListenerCallback(juce::ChangeBroadcaster*)
{
    context.GetCommandManager().commandStatusChanged();
}

// ---- layout ----

void BankEditorComponent::paint(juce::Graphics& g)
{
    g.fillAll(kBackground);
    if (numDraggedFiles != 0)
    {
        g.setColour(kDropOutline);
        g.drawRect(listBox->getBounds().expanded(2).toFloat(), kDropOutlineThickness);
    }
}

// Every piece is cut to what is left, so a tiny window gives zero sizes instead of negative ones.
// With 1010 by 710 the inner area is 1000 by 700: the texts get 620 from x 5, the vertical divider
// stands at 630, and the overview gets 369 from 636 and so ends at 1005, the right margin. Below,
// the horizontal divider lies at y 115 and the list area starts at 126 with a height of 574.
void BankEditorComponent::resized()
{
    const int width = juce::jmax(0, getWidth() - 2 * kMargin);
    const int height = juce::jmax(0, getHeight() - 2 * kMargin);
    const int top = juce::jmin(height, kTopStripHeight);
    const int metaWidth = juce::jmin(width, static_cast<int>(static_cast<float>(width) * kMetaDataWidthRatio));
    metaData->setBounds(kMargin, kMargin, metaWidth, top);

    const int gap1 = juce::jmin(width - metaWidth, kMargin);
    const int rest = width - metaWidth - gap1;
    const int dividerWidth = juce::jmax(0, juce::jmin(rest, 1));
    verticalDivider.setBounds(kMargin + metaWidth + gap1, 0, dividerWidth, top + 2 * kMargin);
    const int gap2 = juce::jmin(rest - dividerWidth, kMargin);
    overview->setBounds(kMargin + metaWidth + gap1 + dividerWidth + gap2, kMargin, rest - dividerWidth - gap2, top);

    const int dividerHeight = juce::jmin(height - top, 1);
    horizontalDivider.setBounds(kMargin, top + kMargin, width, dividerHeight);
    const int bottom = height - top - dividerHeight;
    const int gap3 = juce::jmin(bottom, kMargin);
    const juce::Rectangle<int> listArea(2 * kMargin, top + dividerHeight + gap3 + 2 * kMargin,
                                        juce::jmax(0, width - 2 * kMargin), juce::jmax(0, bottom - gap3 - 2 * kMargin));
    // List and progress view share one area, as ShowTransferState shows one and hides the other.
    listBox->setBounds(listArea);
    progress->setBounds(listArea);
}

// ---- transfer ----

void BankEditorComponent::ExportBank()
{
    if (IsBusy() || !CheckBankName())
        return;
    auto& settings = context.GetUserSettings();
    const juce::File folder = BankSettings::GetFolder(context, BankSettings::kLastUsedCompiledBankFolder);
    const juce::File suggested = MakeLegalFileName(folder, GetBankTexts().name);
    const juce::File chosen =
        context.GetDialogs().ChooseFileToSave("Select File Name for Bank", suggested, kCompiledBankFilePattern);
    if (chosen == juce::File())
        return;
    const juce::File exportFile = ResolveChosenSaveFile(context.GetDialogs(), chosen, kCompiledBankFileExtension);
    if (exportFile == juce::File())
        return;
    // The compiled form would take the place of the document it was made from.
    if (exportFile == listModel->GetBankFile())
    {
        context.GetDialogs().ShowWarning("Export Error", "The compiled bank cannot replace the bank being edited:\n'"
                                                             + exportFile.getFullPathName() + "'");
        return;
    }
    settings.setValue(BankSettings::kLastUsedCompiledBankFolder, exportFile.getParentDirectory().getFullPathName());
    // Set before PrepareTransfer, which names this file in its message about too many samples.
    transferThread->SetExportFile(exportFile);
    PrepareTransfer(kExportMode);
}

// Checks first: the plan's limits, the export's file count, the temporary folder and the free
// space. A failure shows a warning and returns with the editor still idle. After that the state is
// switched to running before the thread starts, so the list cannot change under the thread's
// reads; OnTransferFinished switches it back.
void BankEditorComponent::PrepareTransfer(TransferMode mode)
{
    if (IsBusy() || transferThread->isThreadRunning())
        return;
    UserDialogs& dialogs = context.GetDialogs();
    // Refused before anything is written: the compiled form cannot address such a bank.
    const BankPlan plan = PlanBank(GetMultiSamples());
    const juce::String limitProblem = DescribeBankLimitProblem(plan);
    if (limitProblem.isNotEmpty())
    {
        dialogs.ShowWarning("Bank Too Large", limitProblem);
        return;
    }
    if (mode == kExportMode)
    {
        const juce::String countProblem = BankExporter::DescribePcmCountProblem(plan.numPcmFiles);
        if (countProblem.isNotEmpty())
        {
            dialogs.ShowWarning("Export Error", "Failed to create bank file:\n'"
                                                    + transferThread->GetExportFile().getFullPathName() + "'\n"
                                                    + countProblem);
            return;
        }
    }

    // The low 32 bits of a random number make the folder name, so 0x1234abcd gives temp_1234abcd,
    // and separate runs will in practice use different folders.
    const juce::File folder = BankSettings::GetTempBankCreationFolder(context).getChildFile(
        "temp_"
        + juce::String::toHexString(
            static_cast<juce::int64>(juce::Random::getSystemRandom().nextInt64() & 0xffffffff)));
    if (!folder.createDirectory())
    {
        dialogs.ShowWarning("File Error", "Unable to create temporary bank folder:\n'" + folder.getFullPathName()
                                              + "'.\nNote: temp folder location is set in preferences.");
        return;
    }
    const uint64_t needed = plan.neededBytes;
    // A negative answer for the free space is raised to 0 before the cast, as it would otherwise
    // become a huge unsigned number and pass the test. Exactly as many free bytes as needed is
    // enough.
    const auto available = static_cast<uint64_t>(juce::jmax<juce::int64>(0, folder.getBytesFreeOnVolume()));
    if (available < needed)
    {
        dialogs.ShowWarning("Not Enough Space", "There is not free enough space in:\n'" + folder.getFullPathName()
                                                    + "'\nRequires " + juce::String(static_cast<juce::uint64>(needed))
                                                    + ", but only " + juce::String(static_cast<juce::uint64>(available))
                                                    + " bytes are free.");
        return;
    }

    if (mode == kExportMode)
    {
        overview->setEnabled(false);
    }
    else
    {
        // A send leaves the overview enabled in its cancel mode, where an export disables it.
        overview->SetCancelMode(true);
        // The instrument's user bank is replaced from here on: what the last send left is old.
        lastSendRemovedUserBank = false;
        overview->UpdateSizes();
    }
    SetProgressMessage("Preparing bank");
    // The compile's progress moves with its loads as well as with what it writes.
    transferThread->Prepare(mode, folder, needed + plan.loadBytes);
    ShowTransferState(true);
    // Cleared ahead of the start, so a cancel left from an earlier run does not end this one.
    transferThread->GetJob().ClearCancel();
    transferThread->startThread();
}

// One switch for both ends of a transfer. transferRunning is set first, because the calls after it
// can lead back to IsBusy, through the callback or the command states.
void BankEditorComponent::ShowTransferState(bool running)
{
    transferRunning = running;
    progress->setVisible(running);
    listBox->setVisible(!running);
    metaData->setEnabled(!running);
    context.SetDeviceBusy(running);
    if (onTransferRunningChanged)
        onTransferRunningChanged(running);
    context.GetCommandManager().commandStatusChanged();
}

// Carries the thread's result to the message thread, where the components may be touched. If the
// editor is gone when the message arrives, the result is dropped.
void BankEditorComponent::PostTransferFinished(bool result)
{
    juce::Component::SafePointer<BankEditorComponent> editor(this);
    juce::MessageManager::callAsync([editor, result] {
        if (editor != nullptr)
            editor->OnTransferFinished(result);
    });
}

// Brings the editor back from the state that PrepareTransfer set up. The wait has no time limit,
// but the thread has nothing left to do after posting, so it is short.
void BankEditorComponent::OnTransferFinished(bool result)
{
    // Posting the result is the thread's last step.
    transferThread->waitForThreadToExit(-1);
    lastTransferResult = result;
    if (transferThread->GetMode() == kSendMode && transferThread->HasRemovedUserBank())
    {
        // Stays true when a send had already removed the old user bank and then failed, so the
        // loss can be told from a failure that came before the removal. A successful send sets it
        // to false.
        lastSendRemovedUserBank = !result;
        // Read again below while the instrument is reached, else unknown until it is.
        overview->ForgetUserBank();
    }
    overview->setEnabled(true);
    overview->SetCancelMode(false);
    overview->UpdateStorageCapacity();
    // Also when the instrument went away meanwhile, which the capacity refresh skips.
    overview->UpdateSizes();
    // Comes last, so IsBusy stays true until the overview is refreshed, and the command states
    // asked for inside it see the new sizes.
    ShowTransferState(false);
}

void BankEditorComponent::SetProgress(double fraction)
{
    progress->SetProgress(fraction);
}

void BankEditorComponent::SetProgressMessage(const juce::String& text)
{
    progress->SetMessage(text);
}

void BankEditorComponent::CloseStaleSendErrors()
{
    context.GetDialogs().CloseMessageBoxes(BankSender::kSendErrorTitle, {});
}

juce::String BankEditorComponent::GetDeviceBankPath()
{
    return IsDeviceConnected() ? MakeDeviceBankPath(device->GetRootPath()) : juce::String();
}

// Works on the calling thread. Capacity and command states are refreshed whether or not the
// removal succeeded, so that what is shown comes from the device and not from the expected result.
void BankEditorComponent::DeleteBankOnDevice()
{
    if (IsBusy() || !IsDeviceConnected())
        return;
    const DevicePopupScope popup(*device, "Deleting bank");
    const bool removed = device->RemoveUserBank(MakeUserBankId().ToBytes());
    overview->UpdateStorageCapacity();
    context.GetCommandManager().commandStatusChanged();
    if (removed)
        context.GetDialogs().ShowInfo("Bank Deleted", "User bank deleted on device");
    else
        context.GetDialogs().ShowWarning("Delete Error", "Error deleting user bank on device");
}

namespace
{
constexpr const char* kMultiSamplePattern = "*.tavumultisample";
constexpr const char* kImportFolderName = "Multisamples";
constexpr int kDefaultOriginalKey = 60;
constexpr int kTopKey = 127;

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
    // The number goes in front of the extension: with Piano.tavumultisample and Piano
    // 2.tavumultisample present, the result is Piano 3.tavumultisample. Nothing is created here,
    // so the name stays free until the caller writes to it.
    juce::File candidate = GetChildFileNamed(parent, name + extension);
    for (int number = 2; candidate.exists(); ++number)
        candidate = GetChildFileNamed(parent, name + " " + juce::String(number) + extension);
    return candidate;
}

// Drops what loading multisamples left in their undo manager, however the operation ends.
struct ForgetDocumentEdits
{
    // Running in the destructor covers the early returns of the loading methods as well as their
    // normal end.
    ~ForgetDocumentEdits() { undoManager.clearUndoHistory(); }
    juce::UndoManager& undoManager;
};

// The pointers stay valid while owned keeps its objects; growing the vector later does not move
// the multisamples themselves.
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
    if (!IsBankModified())
        return true;
    return context.GetDialogs().AskOkCancel("Unsaved Changes", "Any unsaved changes in Bank will be lost. Continue?");
}

// The undo steps hold pointers to the entries that DeleteAll has just deleted, so the history must
// go before another undo can run. The saved state is marked last, so the emptied bank with its
// default author counts as unmodified.
void BankEditorComponent::ClearBank()
{
    listModel->DeleteAll();
    listModel->SetBankFile({});
    listModel->ScheduleRefresh();
    metaData->ResetToDefaults(context.GetUserSettings().getValue(SettingKeys::kDefaultAuthorName, {}));
    undoManager.clearUndoHistory();
    MarkBankSaved();
}

void BankEditorComponent::NewBank()
{
    if (IsBusy())
        return;
    // Text still being typed has to reach the bank's texts first, or the question about unsaved
    // changes would miss it.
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
            "Select Bank to Open", BankSettings::GetFolder(context, BankSettings::kLastUsedBankFolder),
            kBankFilePattern);
        if (chosen == juce::File())
            return;
    }
    // A file that turns out to be no bank leaves this bank as it was, changes and all.
    LoadBankFile(chosen);
}

// Works in two stages. The first reads the multisamples into loaded, asking about missing files
// and duplicate UUIDs, and leaves the shown list alone; the second replaces the list, the texts
// and the bank file together. Cancelling the search for a file ends in ClearBank, so the previous
// bank goes as well. Entries dropped on the way make the bank count as modified.
void BankEditorComponent::LoadBankFile(const juce::File& file)
{
    if (IsBusy())
        return;
    const ForgetDocumentEdits forget{documentUndoManager};
    UserDialogs& dialogs = context.GetDialogs();
    context.GetUserSettings().setValue(BankSettings::kLastUsedBankFolder, file.getParentDirectory().getFullPathName());

    TavuTessary::MultiSampleBank bank;
    const BankReadResult read = ReadBankDocument(context, file, bank);
    if (read == BankReadResult::kNotABank)
        dialogs.ShowWarning("File Error", "Unable to read file '" + file.getFullPathName() + "'");
    if (read != BankReadResult::kRead)
        return;

    const juce::File folder = file.getParentDirectory();
    // One list for the whole load, so a folder found for one missing file can serve the next, for
    // multisamples as well as for their audio.
    juce::StringArray searchFolders;
    juce::StringArray notes;
    std::vector<std::unique_ptr<MultiSample>> loaded;
    std::vector<MultiSample*> locatedAudio;
    bool changed = false;
    const int count = juce::jmin(bank.multisample_file_path_size(), kMaxMultiSamples);
    for (int i = 0; i < count; ++i)
    {
        const std::string& stored = bank.multisample_file_path(i);
        juce::File path = ResolveStoredPath(stored, folder);
        if (path.getFullPathName().isEmpty() || !path.existsAsFile())
        {
            bool cancel = false;
            path = LocateMissingFile(context, FromUtf8(stored), searchFolders, folder, kMultiSamplePattern, &cancel);
            if (cancel)
            {
                ClearBank();
                return;
            }
            if (path == juce::File())
            {
                // An empty path without a cancel leaves this entry out, and the list then differs
                // from the document.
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
        // Compared with the entries loaded so far, because the old list is about to be replaced
        // and does not count. A multisample with a rewritten UUID is kept, like one without a
        // duplicate.
        const int duplicate = CheckDuplicateUuid(*multiSample, Pointers(loaded));
        if (duplicate == kSkipDuplicate || duplicate == kRewriteFailed)
        {
            notes.add((duplicate == kSkipDuplicate ? "Skipped multisample with duplicate UUID '"
                                                   : "Failed to write multisample file with new UUID at '")
                      + path.getFullPathName() + "'");
            changed = true;
            continue;
        }
        // Comes after the duplicate check, so locatedAudio points at kept multisamples. The
        // pointers remain valid when ownership moves to loaded and then to the list.
        if (modified)
            locatedAudio.push_back(multiSample.get());
        multiSample->UpdateMemoryUsage();
        loaded.push_back(std::move(multiSample));
    }

    // No question after this point can cancel the load, so the old list may go. Entries are handed
    // over last to first, the same order as in AddMultiSamplesAction::perform.
    listModel->DeleteAll();
    for (auto entry = loaded.rbegin(); entry != loaded.rend(); ++entry)
        listModel->AddMultiSampleSorted(std::move(*entry));
    metaData->SetTexts({FromUtf8(bank.name()), FromUtf8(bank.author()), FromUtf8(bank.user_notes())});
    listModel->SetBankFile(file);
    listModel->ScheduleRefresh();
    // The old steps point at multisamples that DeleteAll removed, so they must not be undone any
    // more.
    undoManager.clearUndoHistory();
    // Without a saved content the bank reads as modified, which fits a load that dropped entries:
    // the document still lists them.
    if (changed)
        savedContent.reset();
    else
        MarkBankSaved();
    repaint();

    // The answer No keeps the located audio paths in memory without writing them to the
    // multisample files.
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

// Writes straight to the known file, or asks for one when chooseFile is set or the bank has no
// file yet. A name is required on the second way, where it makes the proposed file name.
void BankEditorComponent::SaveBank(bool chooseFile)
{
    if (IsBusy())
        return;
    metaData->CommitPendingEdits();
    const juce::File current = listModel->GetBankFile();
    if (!chooseFile && current.getFullPathName().isNotEmpty())
    {
        WriteBankFile(current);
        return;
    }
    if (!CheckBankName())
        return;
    const juce::File proposed =
        MakeLegalFileName(BankSettings::GetFolder(context, BankSettings::kLastUsedBankFolder), GetBankTexts().name);
    const juce::File chosen =
        context.GetDialogs().ChooseFileToSave("Select File Name for Bank", proposed, kBankFilePattern);
    if (chosen == juce::File())
        return;
    const juce::File target = ResolveChosenSaveFile(context.GetDialogs(), chosen, kBankFileExtension);
    if (target != juce::File())
        WriteBankFile(target);
}

// Makes file the bank's document before writing, so a caller that must go back after a failure has
// to restore the old one, as ConsolidateInto does. Paths are stored as seen from the file's
// folder, so they are worked out anew for each target. The saved state and the last used folder
// change after a successful write.
bool BankEditorComponent::WriteBankFile(const juce::File& file)
{
    listModel->SetBankFile(file);
    const BankTexts texts = GetBankTexts();
    TavuTessary::MultiSampleBank bank;
    bank.set_name(texts.name.toStdString());
    bank.set_author(texts.author.toStdString());
    bank.set_user_notes(texts.notes.toStdString());
    const juce::File folder = file.getParentDirectory();
    for (const MultiSample* multiSample : GetMultiSamples())
        bank.add_multisample_file_path(MakeStoredPath(multiSample->GetDocumentPath(), folder));

    if (!WriteBankDocument(context, file, bank))
    {
        context.GetDialogs().ShowWarning("File Error", "Failed to create file at\n'" + file.getFullPathName() + "'");
        return false;
    }
    MarkBankSaved();
    context.GetUserSettings().setValue(BankSettings::kLastUsedBankFolder, folder.getFullPathName());
    return true;
}

bool BankEditorComponent::CheckBankName()
{
    metaData->CommitPendingEdits();
    if (GetBankTexts().name.isNotEmpty())
        return true;
    // The name editor opens from the warning's callback, by which time the pane may be gone, hence
    // the safe pointer. Callers stop on false, and the user starts the command again.
    juce::Component::SafePointer<MetaDataComponent> pane(metaData.get());
    context.GetDialogs().ShowWarningThen("Bank Name", "Please enter a bank name before saving", [pane] {
        if (pane != nullptr)
            pane->OpenNameEditor();
    });
    return false;
}

// ---- adding and removing multisamples ----

int BankEditorComponent::CheckDuplicateUuid(MultiSample& multiSample, const std::vector<MultiSample*>& others)
{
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
        // An answer other than Modify counts as a skip, so the file is rewritten on an explicit
        // choice.
        if (answer != kRewritten)
            return kSkipDuplicate;
        multiSample.SetUuid(MultiSample::MakeRandomUuid());
        // The new UUID has to reach the file as well: a bank lists paths, so the next load would
        // find the old UUID and ask again.
        return multiSample.SaveToFile(context, multiSample.GetDocumentPath()) ? kRewritten : kRewriteFailed;
    }
    return kNoDuplicate;
}

// Loads the files into pending first and then adds them in one undo step, so a single undo removes
// the whole selection. Files that are already in the list, cannot be read or are skipped by the
// user are passed over, and with nothing left no step is made.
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
        // Files picked together can clash with one another before they are in the list, so pending
        // is checked first. After a rewrite the second check is left out, as the new random UUID
        // is not expected there.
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
    // The name is built before the move, which leaves pending empty.
    const juce::String name = WithPlural("Add Multisample", static_cast<int>(pending.size()));
    undoManager.beginNewTransaction(name);
    // The undo manager owns the action from here and runs its perform, which fills the list.
    undoManager.perform(new AddMultiSamplesAction(*listModel, std::move(pending)));
}

void BankEditorComponent::BrowseAndAddMultiSamples()
{
    if (IsBusy())
        return;
    const juce::Array<juce::File> files = context.GetDialogs().ChooseFilesToOpen(
        "Select Multisample(s) For Import", BankSettings::GetFolder(context, SettingKeys::kLastUsedMultisampleFolder),
        kMultiSamplePattern);
    if (files.isEmpty())
        return;
    context.GetUserSettings().setValue(SettingKeys::kLastUsedMultisampleFolder,
                                       files.getFirst().getParentDirectory().getFullPathName());
    juce::StringArray paths;
    for (const juce::File& file : files)
        paths.add(file.getFullPathName());
    AddMultiSamples(paths);
}

void BankEditorComponent::DoDeleteSelectedMultiSamples()
{
    if (IsBusy())
        return;
    std::vector<MultiSample*> selected;
    // Pointers are collected while the rows are still selected and in place. Deselecting comes
    // before the removal, which shifts the rows beneath the selection.
    const juce::SparseSet<int> rows = listBox->getSelectedRows();
    for (int i = 0; i < rows.size(); ++i)
        if (MultiSample* multiSample = listModel->GetMultiSample(rows[i]))
            selected.push_back(multiSample);
    if (selected.empty())
        return;
    const juce::String name = WithPlural("Delete Multisample", static_cast<int>(selected.size()));
    listBox->deselectAllRows();
    undoManager.beginNewTransaction(name);
    undoManager.perform(new DeleteSelectedMultiSamplesAction(*listModel, std::move(selected)));
}

// Carries an edited multisample over to the bank's own entry by way of a message, so the entry
// stays the same object and undo steps that point at it remain valid. Both conversions use the
// folder of the entry's document as their base. The change makes no step in the bank's undo
// history, and a document that is not in the bank is ignored.
void BankEditorComponent::UpdateMultiSampleFromEditor(const MultiSample& edited)
{
    if (IsBusy())
        return;
    const ForgetDocumentEdits forget{documentUndoManager};
    MultiSample* entry = listModel->FindFileIgnoringCase(edited.GetDocumentPath());
    if (entry == nullptr || edited.GetDocumentPath().getFullPathName().isEmpty())
        return;
    const juce::File path = entry->GetDocumentPath();
    TavuTessary::MultiSample message;
    edited.ToMessage(message, path.getParentDirectory());
    entry->FromMessage(message, path, false);
    entry->UpdateMemoryUsage();
    // The edit may have changed the value the list is sorted by.
    listModel->SortByHeader();
    listModel->ScheduleRefresh();
}

// Adds one document directly, without the undo step that AddMultiSamples makes. A path already in
// the list changes nothing.
void BankEditorComponent::AddSavedMultiSample(const juce::File& path)
{
    if (IsBusy() || IsFull() || listModel->ContainsFile(path))
        return;
    const ForgetDocumentEdits forget{documentUndoManager};
    auto multiSample = std::make_unique<MultiSample>(documentUndoManager);
    juce::StringArray searchFolders;
    MultiSample::LoadFromFile(context, *multiSample, path, searchFolders, false, nullptr, nullptr);
    multiSample->UpdateMemoryUsage();
    listModel->AppendMultiSample(std::move(multiSample));
    listModel->ScheduleRefresh();
}

// ---- audio import ----

void BankEditorComponent::ImportAudioFilesAsMultiSamples()
{
    // Makes one document per audio file, with a single zone over the keys 0 to 127, and then sends
    // the new documents through AddMultiSamples, so they get the same checks and undo step as
    // chosen files.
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
    // Chosen once for the whole import, so the new documents share one folder: with Multisamples
    // present beside the audio it becomes Multisamples 2.
    const juce::File targetFolder = MakeUnusedChild(sourceFolder, kImportFolderName, {});
    const juce::String author = settings.getValue(SettingKeys::kDefaultAuthorName, {});

    juce::StringArray created;
    juce::StringArray invalid;
    for (const juce::File& file : files)
    {
        // The documents are only written here; the bank loads them again below, so their
        // making leaves nothing in the bank's undo history.
        juce::UndoManager scratch;
        // Declared after scratch, so it is destroyed before the undo manager it refers to.
        MultiSample multiSample(scratch);
        const juce::String name = GetNameWithoutExtension(file);
        multiSample.name = name;
        multiSample.author = author;
        KeyZone::Ptr zone = multiSample.CreateAndAddKeyZone();
        zone->bottomKey = 0;
        zone->topKey = kTopKey;
        zone->SetPaletteColour(0);
        if (!zone->LoadSampleFile(file, false))
        {
            invalid.add(file.getFullPathName());
            continue;
        }
        // A key detected in the audio file wins over the default of 60.
        if (!zone->originalKeyDetected)
            zone->originalKey = kDefaultOriginalKey;
        // Two chosen files of one name would otherwise write one document.
        const juce::File document = MakeUnusedChild(targetFolder, name, kMultiSampleFileExtension);
        if (!multiSample.SaveToFile(context, document))
            return;
        created.add(document.getFullPathName());
    }

    if (!created.isEmpty())
        AddMultiSamples(created);

    juce::String summary;
    if (!created.isEmpty())
        summary << "Created and imported " << created.size() << " new multisamples:\n"
                << ListFileNames(created) << "\nin folder: '" << targetFolder.getFullPathName() << "'\n";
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

// Copies first, then writes the bank document into the new folder. CopyInto leaves the
// multisamples pointing at the copies, which is why the document written next lists those.
bool BankEditorComponent::ConsolidateInto(const juce::File& chosenFolder)
{
    BankConsolidation consolidation(context, GetMultiSamples());
    if (!consolidation.CopyInto(chosenFolder, GetBankTexts().name))
        return false;
    // Read before WriteBankFile, which replaces it even when the write fails.
    const juce::File previousBankFile = listModel->GetBankFile();
    // A bank document that cannot be written leaves the editor on the old files.
    if (!WriteBankFile(consolidation.GetBankFile()))
    {
        // Paths and bank file go back together, or a later save would mix the old and the new
        // places.
        consolidation.PutBackPaths();
        listModel->SetBankFile(previousBankFile);
        return false;
    }
    listModel->ScheduleRefresh();
    context.GetDialogs().ShowWarning("Consolidate Complete",
                                     "Copied " + juce::String(consolidation.GetNumMultiSamplesCopied())
                                         + " multisamples.\nCopied " + juce::String(consolidation.GetNumSamplesCopied())
                                         + " samples.\n\nWrote new bank file in:\n'"
                                         + consolidation.GetBankFolder().getFullPathName() + "'");
    return true;
}
} // namespace Corvane::Common
