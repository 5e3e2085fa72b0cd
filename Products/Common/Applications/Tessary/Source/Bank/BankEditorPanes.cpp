/*
 * Implements three panes of the bank editor: the text fields, the size and connection overview,
 * and the transfer progress display. The texts live in a ValueTree to which both the cached values
 * and the on-screen editors refer, so a write from either side reaches the other. The overview
 * measures the device, then UpdateSizes totals the list model and sets the labels, bars and send
 * button from the stored figures. Memory-protect reports and progress values reach the widgets
 * through asynchronous updates on the message thread.
 */
#include "BankEditorPanes.h"

#include "ApplicationContext.h"
#include "BankCompiler.h"
#include "CommonColours.h"
#include "FormatByteSize.h"
#include "MultiSample.h"
#include "MultiSampleListModel.h"
#include "TransferBankThread.h"

namespace Corvane::Common
{
namespace
{
const juce::Identifier kBankType{"MultiSampleBank"};
const juce::Identifier kNameProperty{"Name"};
const juce::Identifier kAuthorProperty{"Author"};
const juce::Identifier kUserNotesProperty{"UserNotes"};

const juce::Colour kTitleColour{0xffd9d9d9};
const juce::Colour kOverCapacityColour{0xffff0000};
const juce::Colour kBarBackground{0xff1c1c1c};
const juce::Colour kBarGreen{0xff3c9a54};
const juce::Colour kBarYellow{0xffe0ce09};
const juce::Colour kBarRed{0xff8f1300};
const juce::Colour kProgressBackground{0xff262626};
const juce::Colour kButtonColour{0xff3a3a3a};
constexpr float kMessageFontHeight = 22.0f;
constexpr float kNoteFontHeight = 13.0f;

// Passing false keeps what was typed; true would throw it away. A label with no open editor is
// left alone.
void CloseInlineEditor(juce::Label& label)
{
    if (label.getCurrentTextEditor() != nullptr)
        label.hideEditor(false);
}
} // namespace

// ---- MetaDataComponent ----

BankEditorComponent::MetaDataComponent::MetaDataComponent(ApplicationContext& context, juce::UndoManager& undo)
    : juce::Component("BankMetaData"), title("BANK", "BANK"), nameLabel("Name Label", "Name"),
      authorLabel("Author Label", "Author"), notesLabel("User Notes Label", "Notes"),
      nameEditor("Name", &undo, kMaxNameLength, false), authorEditor("Author", &undo, kMaxAuthorLength, false),
      notesEditor("User Notes", &undo, kMaxNotesLength, true), state(kBankType), undoManager(undo)
{
    title.setColour(juce::Label::textColourId, kTitleColour);
    addAndMakeVisible(title);
    // The null undo manager keeps the creation of the empty properties out of the undo history.
    // Later writes use the real one.
    state.setProperty(kNameProperty, juce::String(), nullptr);
    state.setProperty(kAuthorProperty, juce::String(), nullptr);
    state.setProperty(kUserNotesProperty, juce::String(), nullptr);
    name.referTo(state, kNameProperty, &undoManager);
    author.referTo(state, kAuthorProperty, &undoManager);
    notes.referTo(state, kUserNotesProperty, &undoManager);

    struct Field
    {
        juce::Label& label;
        UndoableTextEditor& editor;
        const juce::Identifier& property;
    };
    for (const Field& field :
         {Field{nameLabel, nameEditor, kNameProperty}, Field{authorLabel, authorEditor, kAuthorProperty},
          Field{notesLabel, notesEditor, kUserNotesProperty}})
    {
        field.label.setJustificationType(juce::Justification::centredRight);
        addAndMakeVisible(field.label);
        // The editor's text and the matching CachedValue now share one tree property, so typing
        // and assigning to name, author or notes need no code to copy between them.
        field.editor.getTextValue().referTo(state.getPropertyAsValue(field.property, &undoManager));
        addAndMakeVisible(field.editor);
    }
    notesEditor.setJustificationType(juce::Justification::topLeft);
    ResetToDefaults(context.GetUserSettings().getValue(SettingKeys::kDefaultAuthorName, {}));
}

// The assignments go through the cached values and so through the undo manager: a reset can be
// undone, and the bound editors follow it.
void BankEditorComponent::MetaDataComponent::ResetToDefaults(const juce::String& authorText)
{
    name = juce::String();
    author = authorText;
    notes = juce::String();
}

// Text in an open inline editor has not reached the tree yet, and GetTexts reads only the tree's
// values. Call this first when the latest typing has to be included.
void BankEditorComponent::MetaDataComponent::CommitPendingEdits()
{
    for (auto* field : {&nameEditor, &authorEditor, &notesEditor})
        CloseInlineEditor(*field);
}

void BankEditorComponent::MetaDataComponent::OpenNameEditor()
{
    nameEditor.showEditor();
}

void BankEditorComponent::MetaDataComponent::SetTexts(const BankTexts& texts)
{
    name = texts.name;
    author = texts.author;
    notes = texts.notes;
}

BankTexts BankEditorComponent::MetaDataComponent::GetTexts() const
{
    return {name.get(), author.get(), notes.get()};
}

void BankEditorComponent::MetaDataComponent::resized()
{
    auto area = getLocalBounds();
    title.setBounds(area.removeFromTop(25));
    area.removeFromTop(5);
    auto row = area.removeFromTop(20);
    row.removeFromLeft(15);
    nameLabel.setBounds(row.removeFromLeft(50));
    row.removeFromLeft(5);
    nameEditor.setBounds(row.removeFromLeft(180));
    authorLabel.setBounds(row.removeFromLeft(65));
    row.removeFromLeft(5);
    authorEditor.setBounds(row.removeFromLeft(165));
    area.removeFromTop(10);
    // The notes row takes its label width and left edge from the name row, so it has to be placed
    // after it. With enough width the name editor starts at 15 + 50 + 5 = 70, and the notes editor
    // runs from there to the right edge.
    notesLabel.setBounds(15, area.getY(), nameLabel.getWidth(), juce::jmin(20, area.getHeight()));
    notesEditor.setBounds(nameEditor.getX(), area.getY(), juce::jmax(0, area.getRight() - nameEditor.getX()),
                          area.getHeight());
}

// ---- OverviewComponent ----

BankEditorComponent::OverviewComponent::UsageBar::UsageBar(const uint64_t& usedBytes, const uint64_t& capacityBytes)
    : used(usedBytes), capacity(capacityBytes)
{
}

// Measures inside a one-pixel border. A bar 102 pixels wide with 25 of 100 bytes used fills 25 of
// its 100 inner pixels. Use above the capacity stops at the full width, any use above zero shows
// at least one pixel, and a zero capacity returns early to avoid dividing by it.
int BankEditorComponent::OverviewComponent::UsageBar::GetFilledWidth() const
{
    if (capacity == 0)
        return 0;
    const int width = juce::jmax(getWidth() - 2, 0);
    const float fraction = juce::jlimit(0.0f, 1.0f, static_cast<float>(used) / static_cast<float>(capacity));
    const int filled = static_cast<int>(static_cast<float>(width) * fraction);
    return used != 0 ? juce::jmax(filled, 1) : filled;
}

void BankEditorComponent::OverviewComponent::UsageBar::paint(juce::Graphics& g)
{
    g.fillAll(kBarBackground);
    if (capacity == 0)
        return;
    const int width = juce::jmax(getWidth() - 2, 0);
    const int height = juce::jmax(getHeight() - 2, 0);
    // The gradient spans the whole inner width, not the filled part, so a colour belongs to a
    // position. A half-full bar is green throughout, and red comes into view only as the fill
    // nears the right end.
    juce::ColourGradient gradient(kBarGreen, 1.0f, 0.0f, kBarRed, static_cast<float>(width + 1), 0.0f, false);
    gradient.addColour(0.6, kBarGreen);
    gradient.addColour(0.8, kBarYellow);
    g.setGradientFill(gradient);
    g.fillRect(1, 1, GetFilledWidth(), height);
}

// The bars receive references to this pane's size and capacity fields. Changing a field and
// repainting is enough to update a bar, and the fields must live as long as the bars do.
BankEditorComponent::OverviewComponent::OverviewComponent(ApplicationContext& contextToUse, TransferBankThread& thread,
                                                          BankEditorComponent& owner, MultiSampleListModel& model)
    : juce::Component("OverviewComponent"), sendButton("SEND BANK", kButtonColour, CommonColours::highlight,
                                                       CommonColours::lightText, juce::Justification::centred),
      connectionLabel("Connected Label", "Not connected to device"),
      memoryProtectLabel("Memory Protect Label", "Memory Protected"), ramLabel("Ram Size Label", "RAM Size: 0 B"),
      storageLabel("Storage Size Label", "Storage Size: 0 B"), noUserBankLabel("No User Bank Label", kNoUserBankText),
      ramBar(bankRamSize, ramCapacity), storageBar(bankStorageSize, storageCapacity), context(contextToUse),
      transferThread(thread), editor(owner), listModel(model)
{
    sendButton.setButtonText("SEND BANK");
    // Stays disabled until UpdateSizes finds a connected device, at least one multisample and
    // enough room.
    sendButton.setEnabled(false);
    sendButton.addListener(this);
    addAndMakeVisible(sendButton);
    connectionLabel.setJustificationType(juce::Justification::centredLeft);
    addAndMakeVisible(connectionLabel);
    memoryProtectLabel.setJustificationType(juce::Justification::centred);
    memoryProtectLabel.setColour(juce::Label::textColourId, kOverCapacityColour);
    addChildComponent(memoryProtectLabel);
    for (auto* label : {&connectionLabel, &ramLabel, &storageLabel})
        label->setColour(juce::Label::textColourId, CommonColours::text);
    addAndMakeVisible(ramLabel);
    addAndMakeVisible(storageLabel);
    noUserBankLabel.setColour(juce::Label::textColourId, kOverCapacityColour);
    noUserBankLabel.setFont(juce::Font(kNoteFontHeight));
    addChildComponent(noUserBankLabel);
    addAndMakeVisible(ramBar);
    addAndMakeVisible(storageBar);
}

BankEditorComponent::OverviewComponent::~OverviewComponent()
{
    // The watch callback captures this and triggers an update, so the watch is ended first and an
    // update that it has already queued is cancelled after that.
    if (watching)
        editor.GetDevice().StopWatchingMemoryProtect();
    cancelPendingUpdate();
}

bool BankEditorComponent::OverviewComponent::IsConnected()
{
    return editor.IsDeviceConnected();
}

// Without a watch there is no state to ask for, and the answer is then "protected", which keeps
// the send button hidden while a device is connected.
bool BankEditorComponent::OverviewComponent::IsMemoryProtected()
{
    return !watching || editor.GetDevice().IsMemoryProtected();
}

// Totals the list afresh and refreshes whatever depends on the totals. The capacities are taken as
// stored, so the methods that change them do so first and then end here.
void BankEditorComponent::OverviewComponent::UpdateSizes()
{
    bankRamSize = 0;
    bankStorageSize = 0;
    for (const MultiSample* multiSample : listModel.GetMultiSamples())
    {
        bankRamSize += static_cast<uint64_t>(multiSample->GetRamSize());
        bankStorageSize += static_cast<uint64_t>(multiSample->GetStorageSize());
    }
    juce::String ramText = "Bank RAM Size: " + FormatByteSize(static_cast<int64_t>(bankRamSize));
    juce::String storageText = "Bank Storage Size: " + FormatByteSize(static_cast<int64_t>(bankStorageSize));

    const bool connected = IsConnected();
    if (connected)
    {
        ramText << " / " << FormatByteSize(static_cast<int64_t>(ramCapacity));
        storageText << " / " << FormatByteSize(static_cast<int64_t>(storageCapacity));
        // A bank that exactly fits is accepted: 50000000 bytes against a capacity of 50000000 keep
        // the normal colour, and one byte more turns the label red. The send button is enabled by
        // the same comparison.
        ramLabel.setColour(juce::Label::textColourId,
                           ramCapacity < bankRamSize ? kOverCapacityColour : CommonColours::text);
        storageLabel.setColour(juce::Label::textColourId,
                               storageCapacity < bankStorageSize ? kOverCapacityColour : CommonColours::text);
    }
    else
    {
        // No limit is known without a device, so a red left from an earlier connection is cleared.
        ramLabel.setColour(juce::Label::textColourId, CommonColours::text);
        storageLabel.setColour(juce::Label::textColourId, CommonColours::text);
    }
    // A running send keeps its button, which then cancels it.
    if (!sendButton.getToggleState())
        sendButton.setEnabled(connected && listModel.GetNumMultiSamples() > 0 && ramCapacity >= bankRamSize
                              && storageCapacity >= bankStorageSize);
    ramLabel.setText(ramText, juce::dontSendNotification);
    storageLabel.setText(storageText, juce::dontSendNotification);
    ramBar.repaint();
    storageBar.repaint();

    const bool protectedMemory = connected && IsMemoryProtected();
    // The button and the label occupy the same slot, so exactly one of them is shown. Without a
    // connection that is the button.
    sendButton.setVisible(!protectedMemory);
    memoryProtectLabel.setVisible(protectedMemory);

    // Both conditions are needed: the last send removed the bank, and no later measurement has
    // found one. ForgetUserBank changes only the flag, so its effect shows at the next call of
    // this method.
    noUserBankLabel.setVisible(editor.DidLastSendRemoveTheUserBank() && !userBankPresent);
}

// Starts the watch anew and reads the RAM capacity, then goes on to the storage capacity, which
// refreshes the display.
void BankEditorComponent::OverviewComponent::UpdateDeviceStatus()
{
    BankDevice& device = editor.GetDevice();
    connectionLabel.setText("Connected to " + context.GetCurrentDeviceName(), juce::dontSendNotification);
    // Ends the running watch first, so that starts and stops stay paired when this is called again
    // during a connection.
    if (watching)
        device.StopWatchingMemoryProtect();
    // A report only queues an update. The work is done later in handleAsyncUpdate, and several
    // reports in quick succession can share one refresh.
    device.WatchMemoryProtect([this] { triggerAsyncUpdate(); });
    watching = true;
    // A negative report counts as very large, and so as the limit.
    const auto memory = static_cast<uint64_t>(static_cast<int64_t>(device.GetUserSampleBankMemory()));
    // A report of -1, for example, becomes 2^64 - 1 in the unsigned type, and the minimum brings
    // it down to 50000000.
    ramCapacity = juce::jmin(memory, kMaxRamCapacity);
    UpdateStorageCapacity();
}

// The capacity is the free space plus what the bank folder already takes: 1000000000 bytes free
// and 200000000 in the folder allow a bank of 1200000000 bytes. Without a connection nothing
// changes, and the display is not refreshed either.
void BankEditorComponent::OverviewComponent::UpdateStorageCapacity()
{
    if (!IsConnected())
        return;
    BankDevice& device = editor.GetDevice();
    uint64_t available = 0;
    // If this query fails, the earlier capacity, folder size and user-bank flag stay in force.
    if (device.GetAvailableUserStorageSpace(available))
    {
        uint64_t capacity = available;
        bankFolderSize = 0;
        // With an empty path or a failed folder query the folder counts as 0 bytes, and the
        // capacity is the free space alone.
        const juce::String folder = editor.GetDeviceBankPath();
        // Sending replaces what the bank folder holds, so its bytes count as free.
        if (folder.isNotEmpty() && device.GetFolderSize(folder, true, bankFolderSize))
            capacity += bankFolderSize;
        else
            bankFolderSize = 0;
        uint64_t metadataSize = 0;
        // A folder size above zero implies a non-empty path and a successful folder query, so the
        // file path is built only then. An empty metadata file counts as no bank.
        userBankPresent = bankFolderSize != 0
                          && device.GetFileSize(folder + "/" + juce::String(MakeUserBankId().ToText()), metadataSize)
                          && metadataSize != 0;
        storageCapacity = capacity;
    }
    // Free space of 5000000000 bytes is thus shown and used as 4000000000.
    storageCapacity = juce::jmin(storageCapacity, kMaxStorageCapacity);
    UpdateSizes();
}

// The stored device figures are cleared before UpdateSizes runs, because a zero capacity is what
// makes both bars draw empty.
void BankEditorComponent::OverviewComponent::ShowNotConnected()
{
    connectionLabel.setText("Not connected to device", juce::dontSendNotification);
    ramCapacity = 0;
    storageCapacity = 0;
    bankFolderSize = 0;
    userBankPresent = false;
    if (watching)
        editor.GetDevice().StopWatchingMemoryProtect();
    // Clearing the flag keeps the destructor or the next connection from stopping the same watch
    // twice.
    watching = false;
    UpdateSizes();
}

// The toggle state is this pane's record of a running send: buttonClicked and UpdateSizes both
// read it. Turning the mode on enables the button whatever the sizes say; turning it off leaves
// the enabled state until the next UpdateSizes.
void BankEditorComponent::OverviewComponent::SetCancelMode(bool on)
{
    sendButton.setButtonText(on ? "CANCEL" : "SEND BANK");
    // With a notification the change could arrive in buttonClicked like a click and cancel the
    // send that it marks.
    sendButton.setToggleState(on, juce::dontSendNotification);
    if (on)
        sendButton.setEnabled(true);
}

void BankEditorComponent::OverviewComponent::buttonClicked(juce::Button* button)
{
    if (button != &sendButton)
        return;
    // The toggle state decides between cancelling and sending. The false argument runs the command
    // before this method returns.
    if (sendButton.getToggleState())
        transferThread.RequestCancel();
    else
        context.GetCommandManager().invokeDirectly(kSendBankCommand, false);
}

void BankEditorComponent::OverviewComponent::handleAsyncUpdate()
{
    UpdateSizes();
    // Lets menus and buttons tied to commands refresh their state, since a change of protection
    // brought the update here.
    context.GetCommandManager().commandStatusChanged();
}

void BankEditorComponent::OverviewComponent::resized()
{
    auto area = getLocalBounds();
    auto top = area.removeFromTop(30);
    top.removeFromRight(25);
    const auto slot = top.removeFromRight(222);
    sendButton.setBounds(slot.withSizeKeepingCentre(110, 25));
    memoryProtectLabel.setBounds(slot.withSizeKeepingCentre(160, 22));
    top.removeFromLeft(10);
    connectionLabel.setBounds(top);

    // Leaves 10 pixels on the left and 30 on the right: a pane 500 wide gives a column from 10 to
    // 470.
    auto column = area.withX(10).withWidth(juce::jmax(0, getWidth() - 40));
    column.removeFromTop(6);
    ramLabel.setBounds(column.removeFromTop(18));
    column.removeFromTop(2);
    ramBar.setBounds(column.removeFromTop(4));
    column.removeFromTop(10);
    storageLabel.setBounds(column.removeFromTop(18));
    column.removeFromTop(2);
    storageBar.setBounds(column.removeFromTop(4));
    // In a low pane the note gets what height is left, down to none.
    column.removeFromTop(juce::jmin(2, column.getHeight()));
    noUserBankLabel.setBounds(column.removeFromTop(juce::jmin(18, column.getHeight())));
}

// ---- ProgressComponent ----

BankEditorComponent::ProgressComponent::ProgressComponent(TransferBankThread& thread)
    : juce::Component("Progress"), progressBar("Progress Bar"), message("Message", {}), cancelButton("Cancel"),
      transferThread(thread)
{
    addAndMakeVisible(progressBar);
    message.setFont(juce::Font(kMessageFontHeight, juce::Font::plain));
    message.setJustificationType(juce::Justification::centred);
    message.setColour(juce::Label::textColourId, CommonColours::lightText);
    addAndMakeVisible(message);
    cancelButton.addListener(this);
    addAndMakeVisible(cancelButton);
}

BankEditorComponent::ProgressComponent::~ProgressComponent()
{
    // Drops a progress update that is still queued, so that none is pending when the base class is
    // destroyed.
    cancelPendingUpdate();
}

// The value is clamped, so 1.3 counts as 1.0. The exchange returns the previous value, so a
// repeated report queues nothing, and changes that arrive before the next update merge into one
// that shows the latest.
void BankEditorComponent::ProgressComponent::SetProgress(double fraction)
{
    const double value = juce::jlimit(0.0, 1.0, fraction);
    if (pendingProgress.exchange(value) != value)
        triggerAsyncUpdate();
}

void BankEditorComponent::ProgressComponent::SetMessage(const juce::String& text)
{
    // The label may be changed only on the message thread, so the text is copied into a queued
    // call. The pointer turns null if the pane is deleted before that call runs.
    juce::Component::SafePointer<ProgressComponent> target(this);
    juce::MessageManager::callAsync([target, text] {
        if (target != nullptr)
            target->message.setText(text, juce::dontSendNotification);
    });
}

void BankEditorComponent::ProgressComponent::handleAsyncUpdate()
{
    const double value = pendingProgress.load();
    // The value can go from 0.5 to 0.6 and back before the update runs; the bar then already shows
    // it and needs no repaint.
    if (progressBar.progress != value)
    {
        progressBar.progress = value;
        progressBar.repaint();
    }
}

void BankEditorComponent::ProgressComponent::buttonClicked(juce::Button* button)
{
    // This only asks the thread to stop. The pane neither hides itself nor resets its bar here.
    if (button == &cancelButton)
        transferThread.RequestCancel();
}

void BankEditorComponent::ProgressComponent::paint(juce::Graphics& g)
{
    g.fillAll(kProgressBackground);
}

void BankEditorComponent::ProgressComponent::resized()
{
    const auto inner = getLocalBounds().reduced(10);
    // A pane of 400 by 200 has an inner area of 380 by 180. A fifth of the height, 36, stays empty
    // above the message, and the bar is 304 wide.
    auto area = inner.withTrimmedTop(inner.getHeight() / 5);
    message.setBounds(area.removeFromTop(32));
    area.removeFromTop(10);
    progressBar.setBounds(area.removeFromTop(8).withSizeKeepingCentre(inner.getWidth() * 4 / 5, 8));
    area.removeFromTop(16);
    cancelButton.setBounds(area.removeFromTop(20).withSizeKeepingCentre(60, 20));
}
} // namespace Corvane::Common
