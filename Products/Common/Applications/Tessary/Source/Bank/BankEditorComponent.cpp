#include "BankEditorComponent.h"

#include "ApplicationContext.h"
#include "BankCompiler.h"
#include "BankEditorPanes.h"
#include "BankSettings.h"
#include "MultiSample.h"
#include "MultiSampleListModel.h"
#include "TransferBankThread.h"

namespace Corvane::Common
{
namespace
{
const juce::Colour kBackground{0xff262626};
const juce::Colour kDropOutline{0xff39ff14};
constexpr const char* kCategory = "Editing";
constexpr const char* kMultiSampleExtension = ".tavumultisample";
constexpr float kMetaDataWidthRatio = 0.62f;
constexpr int kMargin = 5;
constexpr int kTopStripHeight = 110;
constexpr float kDropOutlineThickness = 2.0f;
} // namespace

BankEditorComponent::BankEditorComponent(ApplicationContext& contextToUse)
    : context(contextToUse), device(std::make_unique<NoBankDevice>())
{
    setWantsKeyboardFocus(true);
    undoManager.addChangeListener(this);
    transferThread = std::make_unique<TransferBankThread>(context, *this);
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
    metaData->GetState().addListener(this);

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
    commandManager.registerAllCommandsForTarget(this);
    commandManager.getKeyMappings()->resetToDefaultMappings();
    addKeyListener(commandManager.getKeyMappings());

    undoManager.clearUndoHistory();
    bankModified = false;
}

BankEditorComponent::~BankEditorComponent()
{
    stopTimer();
    // The thread reads the multisamples until it ends, so it goes first.
    transferThread.reset();
    removeKeyListener(context.GetCommandManager().getKeyMappings());
    metaData->GetState().removeListener(this);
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

// ---- commands ----

void BankEditorComponent::getAllCommands(juce::Array<juce::CommandID>& commands)
{
    commands.addArray({kNewBankCommand, kOpenBankCommand, kSaveBankCommand, kSaveBankAsCommand,
                       kConsolidateBankCommand, kAddMultiSamplesCommand, kImportAudioFilesCommand,
                       kSaveBankForPluginCommand, kEditSelectedMultiSampleCommand, kRemoveSelectedMultiSamplesCommand,
                       kSendBankCommand, kRemoveBankOnDeviceCommand});
}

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
        result.setActive(deviceReady() && overview->GetBankFolderSize() != 0);
        break;
    default:
        break;
    }
}

bool BankEditorComponent::perform(const InvocationInfo& info)
{
    switch (info.commandID)
    {
    case kNewBankCommand: NewBank(); return true;
    case kOpenBankCommand: OpenBank({}); return true;
    case kSaveBankCommand: SaveBank(false); return true;
    case kSaveBankAsCommand: SaveBank(true); return true;
    case kConsolidateBankCommand: ConsolidateBank(); return true;
    case kAddMultiSamplesCommand: BrowseAndAddMultiSamples(); return true;
    case kImportAudioFilesCommand: ImportAudioFilesAsMultiSamples(); return true;
    case kSaveBankForPluginCommand: ExportBank(); return true;
    case kEditSelectedMultiSampleCommand: EditSelectedMultiSample(); return true;
    case kRemoveSelectedMultiSamplesCommand: DoDeleteSelectedMultiSamples(); return true;
    case kSendBankCommand: PrepareTransfer(kSendMode); return true;
    case kRemoveBankOnDeviceCommand: DeleteBankOnDevice(); return true;
    default: return false;
    }
}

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
    stopTimer();
}

void BankEditorComponent::valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&)
{
    bankModified = true;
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
                                        juce::jmax(0, width - 2 * kMargin),
                                        juce::jmax(0, bottom - gap3 - 2 * kMargin));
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
    const juce::File chosen
        = context.GetDialogs().ChooseFileToSave("Select File Name for Bank", suggested, kCompiledBankFilePattern);
    if (chosen == juce::File())
        return;
    const juce::File exportFile = MakeLegalFileName(chosen.getParentDirectory(), chosen.getFileName());
    settings.setValue(BankSettings::kLastUsedCompiledBankFolder, exportFile.getParentDirectory().getFullPathName());
    transferThread->SetExportFile(exportFile);
    PrepareTransfer(kExportMode);
}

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

    const juce::File folder = BankSettings::GetTempBankCreationFolder(context).getChildFile(
        "temp_" + juce::String::toHexString(static_cast<juce::int64>(juce::Random::getSystemRandom().nextInt64() & 0xffffffff)));
    if (!folder.createDirectory())
    {
        dialogs.ShowWarning("File Error", "Unable to create temporary bank folder:\n'" + folder.getFullPathName()
                                              + "'.\nNote: temp folder location is set in preferences.");
        return;
    }
    const uint64_t needed = plan.neededBytes;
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
        overview->setEnabled(false);
    else
        overview->SetCancelMode(true);
    SetProgressMessage("Preparing bank");
    transferThread->Prepare(mode, folder, needed);
    ShowTransferState(true);
    transferThread->GetJob().ClearCancel();
    transferThread->startThread();
}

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

void BankEditorComponent::PostTransferFinished(bool result)
{
    juce::Component::SafePointer<BankEditorComponent> editor(this);
    juce::MessageManager::callAsync([editor, result] {
        if (editor != nullptr)
            editor->OnTransferFinished(result);
    });
}

void BankEditorComponent::OnTransferFinished(bool result)
{
    // Posting the result is the thread's last step.
    transferThread->waitForThreadToExit(-1);
    lastTransferResult = result;
    overview->setEnabled(true);
    overview->SetCancelMode(false);
    overview->UpdateStorageCapacity();
    // Also when the instrument went away meanwhile, which the capacity refresh skips.
    overview->UpdateSizes();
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

juce::String BankEditorComponent::GetDeviceBankPath()
{
    return IsDeviceConnected() ? MakeDeviceBankPath(device->GetRootPath()) : juce::String();
}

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
} // namespace Corvane::Common
