/*
 * Builds the main window and decides which of its two editors is on show. Both editors exist from
 * the start and share one area; SetMode makes one visible, hands the current multisample to the
 * bank when the bank opens and stores the choice in the user settings. Tab clicks travel as
 * application commands, while the editors reach each other and the application through callbacks
 * set in the constructor. Showing or hiding the connection view also updates the bank editor.
 */
#include "TessaryMainComponent.h"

#include "AudioOutputNotice.h"
#include "BankEditorComponent.h"
#include "BankEditorPanes.h"
#include "ClientBankDevice.h"
#include "CommonProductClient.h"
#include "BinaryData.h"
#include "CommonColours.h"
#include "DividerComponent.h"
#include "MultiSampleEditorComponent.h"
#include "SimpleTextButton.h"
#include "TessaryApplication.h"
#include "TessaryVuMeter.h"

namespace Corvane::Common
{
namespace
{
constexpr juce::uint32 kTabButtonColour = 0xff626262;
constexpr juce::uint32 kTabTextColour = 0xff000000;
constexpr juce::uint32 kBackgroundColour = 0xff1c1c1c;
constexpr int kRightMargin = 30;
constexpr int kTabColumnWidth = 110;
constexpr int kTabButtonHeight = 25;
constexpr int kTabGap = 2;
constexpr int kMeterGap = 30;
constexpr int kMeterColumnWidth = 270;
constexpr int kMeterHeight = 28;
constexpr int kMeterDrop = 2;
constexpr int kNoticeGap = 12;
constexpr int kNoticeHeight = 40;
const juce::Rectangle<float> kLogoArea { 8.0f, 8.0f, 80.0f, 33.0f };

std::unique_ptr<SimpleTextButton> MakeTabButton(const juce::String& text)
{
    return std::make_unique<SimpleTextButton>(text, juce::Colour(kTabButtonColour), CommonColours::highlight,
                                              juce::Colour(kTabTextColour), juce::Justification::centred);
}

// Takes a column of the given width from the right of the row, or what is left of it,
// and centres the item of the given size on it.
void PlaceInColumn(juce::Rectangle<int>& row, int columnWidth, juce::Component& item, int width, int height, int drop)
{
    const auto column = row.removeFromRight(juce::jmin(columnWidth, row.getWidth()));
    // The item keeps its full size in a short column: 110 px centred in 100 px stick out by 5 on
    // either side.
    item.setBounds(column.withSizeKeepingCentre(width, height).translated(0, drop));
}
} // namespace

TessaryMainComponent::TessaryMainComponent(TessaryApplication& app)
    : ClientMainWindowComponentBase(app.GetContext()), application(app)
{
    multisampleTabButton = MakeTabButton("MULTISAMPLE");
    bankTabButton = MakeTabButton("BANK");
    for (auto* button : { multisampleTabButton.get(), bankTabButton.get() })
    {
        addAndMakeVisible(*button);
        button->addListener(this);
    }
    // The processor is dereferenced here, so the context must already have one.
    levelMeter = std::make_unique<TessaryVuMeter>(*context.GetAudioProcessor());
    addAndMakeVisible(*levelMeter);
    audioOutputNotice = std::make_unique<AudioOutputNotice>(app.GetAudioDeviceManager());
    addChildComponent(*audioOutputNotice);
    headerDivider = std::make_unique<DividerComponent>();
    addAndMakeVisible(*headerDivider);
    multisampleEditor = std::make_unique<MultiSampleEditorComponent>(context);
    addChildComponent(*multisampleEditor);
    bankEditor = std::make_unique<BankEditorComponent>(context);
    // The bank reaches the instrument through the context's connection.
    if (CommonProduct::CommonProductClient* client = context.GetClient())
        bankEditor->SetDevice(std::make_unique<ClientBankDevice>(*client, context));
    addChildComponent(*bankEditor);
    // The callbacks capture this, which holds because this component owns both editors.
    multisampleEditor->onMultisampleSaved = [this](const juce::File& file) {
        bankEditor->AddSavedMultiSample(file.getFullPathName());
    };
    bankEditor->onEditMultiSample = [this](const juce::File& file) {
        // Posted and not called, so the document opens after the bank editor's callback has
        // returned. The message queue takes over the new object.
        application.postMessage(new TessaryApplication::OpenDocumentMessage(file.getFullPathName()));
    };
    // The tabs stay as they are while a transfer reads the bank.
    bankEditor->onTransferRunningChanged = [this](bool running) {
        multisampleTabButton->setEnabled(!running);
        bankTabButton->setEnabled(!running);
    };
    // The strip stays over the editors until an instrument is ready.
    GetConnectionView().toFront(false);
    GetNewVersionDialog().toFront(false);
    // A change of size calls resized, which places the children through their pointers, so they
    // must all exist by now.
    setSize(kWidth, kHeight);
    logo = juce::ImageCache::getFromMemory(BinaryData::TavuLogosmall_png, BinaryData::TavuLogosmall_pngSize);
    // The mode starts as kNoMode, which equals neither tab, so a stored tab is applied and not
    // skipped as already shown.
    SetMode(context.GetUserSettings().getIntValue(SettingKeys::kMainWindowMode, SettingKeys::kMainWindowModeDefault));
}

// Defined here because the header merely declares the types that the unique_ptr members have to
// delete.
TessaryMainComponent::~TessaryMainComponent() = default;

void TessaryMainComponent::SetMode(int newMode)
{
    if (newMode == mode)
        return;
    // The bank takes over the multisample as it stands in the editor before it becomes visible.
    if (newMode == kBankMode)
        bankEditor->UpdateMultiSampleFromEditor(multisampleEditor->GetDocument());
    mode = newMode;
    multisampleEditor->setVisible(mode == kMultisampleMode);
    // The toggle states follow the mode silently; a notification would count as a click and invoke
    // the tab command again.
    multisampleTabButton->setToggleState(mode == kMultisampleMode, juce::dontSendNotification);
    bankEditor->setVisible(mode == kBankMode);
    bankTabButton->setToggleState(mode == kBankMode, juce::dontSendNotification);
    // Commands are queried again after the mode has its new value, so their state can reflect it.
    context.GetCommandManager().commandStatusChanged();
    context.GetUserSettings().setValue(SettingKeys::kMainWindowMode, mode);
}

void TessaryMainComponent::HideConnectionView()
{
    ClientMainWindowComponentBase::HideConnectionView();
    bankEditor->GetOverview().UpdateDeviceStatus();
    bankEditor->CloseStaleSendErrors();
}

void TessaryMainComponent::ShowConnectionView()
{
    ClientMainWindowComponentBase::ShowConnectionView();
    bankEditor->GetOverview().ShowNotConnected();
}

void TessaryMainComponent::buttonClicked(juce::Button* button)
{
    auto& commandManager = context.GetCommandManager();
    // Passing false runs the command before this call returns. The button itself does not touch
    // the mode.
    if (button == bankTabButton.get())
        commandManager.invokeDirectly(TessaryApplication::kShowBankCommand, false);
    else if (button == multisampleTabButton.get())
        commandManager.invokeDirectly(TessaryApplication::kShowMultisampleCommand, false);
}

void TessaryMainComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(kBackgroundColour));
    if (logo.isValid())
        g.drawImage(logo, kLogoArea, juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yTop);
}

// Fills the header from the right. At 1300 px the bank tab takes 1160 to 1270, the multisample tab
// 1048 to 1158 and the meter 748 to 1018, which leaves 100 to 736 for the notice. Removals are
// limited to what is left, so a narrow window gives empty areas, not negative ones.
void TessaryMainComponent::resized()
{
    ClientMainWindowComponentBase::resized();
    auto area = getLocalBounds();
    auto header = area.removeFromTop(juce::jmin(area.getHeight(), kHeaderHeight));
    // The divider takes the last pixel row of the 56 px header, and the items are centred in the
    // remaining 55.
    headerDivider->setBounds(header.removeFromBottom(juce::jmin(header.getHeight(), 1)));

    auto row = header;
    row.removeFromRight(juce::jmin(kRightMargin, row.getWidth()));
    PlaceInColumn(row, kTabColumnWidth, *bankTabButton, kTabColumnWidth, kTabButtonHeight, 0);
    row.removeFromRight(juce::jmin(kTabGap, row.getWidth()));
    PlaceInColumn(row, kTabColumnWidth, *multisampleTabButton, kTabColumnWidth, kTabButtonHeight, 0);
    row.removeFromRight(juce::jmin(kMeterGap, row.getWidth()));
    PlaceInColumn(row, kMeterColumnWidth, *levelMeter, kMeterColumnWidth, kMeterHeight, kMeterDrop);
    // Beside the meter that stays still, between it and the logo.
    row.removeFromLeft(juce::jmin((int) kLogoArea.getRight() + kNoticeGap, row.getWidth()));
    row.removeFromRight(juce::jmin(kNoticeGap, row.getWidth()));
    audioOutputNotice->setBounds(row.withSizeKeepingCentre(row.getWidth(), juce::jmin(kNoticeHeight, row.getHeight())));

    // All three get the same area below the header; stacking order and visibility decide which one
    // is seen.
    GetConnectionView().setBounds(area);
    multisampleEditor->setBounds(area);
    bankEditor->setBounds(area);
}
} // namespace Corvane::Common
