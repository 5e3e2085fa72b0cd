/*
 * Runs the preferences dialog: a tabbed component shown in a modal window, with an audio device
 * page and a settings page. Show fills the settings page from the user settings and launches the
 * window; when the modal state ends, the attached callback passes the result to Finish. Settings
 * wait in the page's widgets until Finish calls Store, while the audio selector works directly on
 * the live device manager. Accepting therefore saves both, and cancelling has only the audio side
 * to put back.
 */
#include "TessaryPreferencesComponent.h"

#include "ApplicationContext.h"
#include "DesktopIntegration.h"
#include "TabComponent.h"
#include "TessaryApplication.h"

namespace Corvane::Common
{
namespace preferences_view
{
namespace
{
constexpr juce::uint32 kTabColour = 0xff333333;
constexpr juce::uint32 kDialogColour = 0xff262626;
constexpr int kMargin = 10;
constexpr int kButtonWidth = 70;
constexpr int kButtonHeight = 22;
constexpr int kPageMargin = 15;
constexpr int kToggleHeight = 19;
constexpr int kToggleGap = 10;
constexpr int kRowsGap = 25;
constexpr int kRowHeight = 17;
constexpr int kLabelWidth = 160;
constexpr int kEditorWidth = 370;
constexpr int kBrowseWidth = 25;
constexpr int kItemGap = 5;
constexpr int kTabBarHeight = 30;
constexpr int kMinSelectorHeight = 300;

// Takes the item's width from the left of the row, or what is left of it.
void TakeFromLeft(juce::Rectangle<int>& row, juce::Component& item, int width)
{
    // In a row only 100 pixels wide, the 160 pixel label gets 100 and the items after it get no
    // width.
    item.setBounds(row.removeFromLeft(juce::jmin(width, row.getWidth())));
}
} // namespace
} // namespace preferences_view

TessaryPreferencesComponent::SettingsComponent::SettingsComponent(ApplicationContext& contextToUse)
    : versionCheckToggle("Check for new versions at startup"),
      addToBankToggle("Save Multisample automatically adds to Bank"),
      fileNameKeyToggle("Use file name instead of embedded audio file metadata for sample Original Key detection"),
      selectZoneKeyToggle("Require " + Desktop::GetCommandKeyName() + " key to select zone when playing keyboard"),
      authorLabel("AuthorName", "Default Author"), tempFolderLabel("TempFolder", "Temp Bank Creation Folder"),
      browseButton("..."), context(contextToUse)
{
    authorLabel.setJustificationType(juce::Justification::centredRight);
    tempFolderLabel.setJustificationType(juce::Justification::centredRight);
    authorEditor.setInputRestrictions(kMaxAuthorLength, kNameCharacters);
    // Read-only, so the path comes only from Load or from the folder chooser, never from typing.
    tempFolderEditor.setReadOnly(true);
    browseButton.addListener(this);
    // The children are members, so adding them here shows them without handing over ownership. The
    // casts give the list one element type.
    for (juce::Component* child :
         { (juce::Component*) &versionCheckToggle, (juce::Component*) &addToBankToggle,
           (juce::Component*) &fileNameKeyToggle, (juce::Component*) &selectZoneKeyToggle,
           (juce::Component*) &authorLabel, (juce::Component*) &authorEditor, (juce::Component*) &tempFolderLabel,
           (juce::Component*) &tempFolderEditor, (juce::Component*) &browseButton })
        addAndMakeVisible(child);
}

TessaryPreferencesComponent::SettingsComponent::~SettingsComponent()
{
    browseButton.removeListener(this);
}

// Overwrites every widget, so edits left over from a cancelled dialog vanish at the next opening.
// A key that was never stored shows its default.
void TessaryPreferencesComponent::SettingsComponent::Load()
{
    auto& settings = context.GetUserSettings();
    const auto load = [&settings](juce::ToggleButton& toggle, const char* key, bool fallback) {
        toggle.setToggleState(settings.getBoolValue(key, fallback), juce::dontSendNotification);
    };
    load(versionCheckToggle, SettingKeys::kEnableAutomaticVersionCheck,
         SettingKeys::kEnableAutomaticVersionCheckDefault);
    load(addToBankToggle, SettingKeys::kSaveMultiSampleAddsToBank, SettingKeys::kSaveMultiSampleAddsToBankDefault);
    load(fileNameKeyToggle, SettingKeys::kForceUseFileNameForKeyDetection,
         SettingKeys::kForceUseFileNameForKeyDetectionDefault);
    load(selectZoneKeyToggle, SettingKeys::kRequireCommandKeyForSelectZone,
         SettingKeys::kRequireCommandKeyForSelectZoneDefault);
    authorEditor.setText(settings.getValue(SettingKeys::kDefaultAuthorName, {}), juce::dontSendNotification);
    // The fallback is a real path, so accepting the dialog once stores it as if it had been
    // chosen.
    tempFolderEditor.setText(settings.getValue(SettingKeys::kTempBankCreationFolder, GetTemporaryFolder()),
                             juce::dontSendNotification);
}

// Writes every setting, changed or not. The keys must match those in Load, or a value would be
// saved and not read back.
void TessaryPreferencesComponent::SettingsComponent::Store()
{
    auto& settings = context.GetUserSettings();
    settings.setValue(SettingKeys::kEnableAutomaticVersionCheck, versionCheckToggle.getToggleState());
    settings.setValue(SettingKeys::kSaveMultiSampleAddsToBank, addToBankToggle.getToggleState());
    settings.setValue(SettingKeys::kForceUseFileNameForKeyDetection, fileNameKeyToggle.getToggleState());
    settings.setValue(SettingKeys::kRequireCommandKeyForSelectZone, selectZoneKeyToggle.getToggleState());
    settings.setValue(SettingKeys::kTempBankCreationFolder, tempFolderEditor.getText());
    settings.setValue(SettingKeys::kDefaultAuthorName, authorEditor.getText());
}

void TessaryPreferencesComponent::SettingsComponent::buttonClicked(juce::Button* button)
{
    if (button != &browseButton)
        return;
    const juce::String current = tempFolderEditor.getText();
    // juce::File expects an absolute path, so any other text, including an empty one, starts the
    // chooser with an empty file instead.
    const juce::File start = juce::File::isAbsolutePath(current) ? juce::File(current) : juce::File();
    const juce::File chosen = context.GetDialogs().ChooseFolder("Select Temp Folder For Bank Creation", start, {});
    // An empty file means that no folder was chosen, and the old path stays. The setting itself is
    // written only by Store.
    if (chosen != juce::File())
        tempFolderEditor.setText(chosen.getFullPathName(), juce::sendNotification);
}

// Cuts strips off the top of the page in reading order, so the sequence of calls is the layout.
// Each cut is capped at the space left, so a page that is too small squeezes its last rows to
// nothing instead of giving negative sizes.
void TessaryPreferencesComponent::SettingsComponent::resized()
{
    auto area = getLocalBounds()
                    .withTrimmedLeft(preferences_view::kPageMargin)
                    .withTrimmedTop(preferences_view::kPageMargin)
                    .withTrimmedRight(preferences_view::kPageMargin);
    for (auto* toggle : { &versionCheckToggle, &addToBankToggle, &fileNameKeyToggle, &selectZoneKeyToggle })
    {
        toggle->setBounds(area.removeFromTop(juce::jmin(preferences_view::kToggleHeight, area.getHeight())));
        area.removeFromTop(juce::jmin(preferences_view::kToggleGap, area.getHeight()));
    }
    // The loop already left 10 pixels after the last switch, so 15 more make the gap of 25. The
    // switches take 4 * 29 = 116 pixels below the margin of 15, which puts the author row at 15 +
    // 116 + 15 = 146.
    area.removeFromTop(juce::jmin(preferences_view::kRowsGap - preferences_view::kToggleGap, area.getHeight()));
    auto authorRow = area.removeFromTop(juce::jmin(preferences_view::kRowHeight, area.getHeight()));
    preferences_view::TakeFromLeft(authorRow, authorLabel, preferences_view::kLabelWidth);
    authorRow.removeFromLeft(juce::jmin(preferences_view::kItemGap, authorRow.getWidth()));
    preferences_view::TakeFromLeft(authorRow, authorEditor, preferences_view::kEditorWidth);
    area.removeFromTop(juce::jmin(preferences_view::kToggleGap, area.getHeight()));
    auto folderRow = area.removeFromTop(juce::jmin(preferences_view::kRowHeight, area.getHeight()));
    preferences_view::TakeFromLeft(folderRow, tempFolderLabel, preferences_view::kLabelWidth);
    folderRow.removeFromLeft(juce::jmin(preferences_view::kItemGap, folderRow.getWidth()));
    preferences_view::TakeFromLeft(folderRow, tempFolderEditor, preferences_view::kEditorWidth);
    folderRow.removeFromLeft(juce::jmin(preferences_view::kItemGap, folderRow.getWidth()));
    preferences_view::TakeFromLeft(folderRow, browseButton, preferences_view::kBrowseWidth);
}

// Builds both pages once; they are reused for every opening. No size is set here, because resized
// needs the tabs and the selector to exist.
TessaryPreferencesComponent::TessaryPreferencesComponent(TessaryApplication& app)
    : okButton("Ok"), cancelButton("Cancel"), application(app)
{
    for (auto* button : { &okButton, &cancelButton })
    {
        addAndMakeVisible(*button);
        button->addListener(this);
    }
    tabs = std::make_unique<TabComponent>(juce::Justification::centredLeft);
    addAndMakeVisible(*tabs);
    audioDeviceSelector = std::make_unique<juce::AudioDeviceSelectorComponent>(*app.GetAudioDeviceManager(), 0, 0, 2, 2,
                                                                               true, false, true, false);
    // The viewport belongs to the tabs, but the false below keeps the selector owned by this
    // component's own pointer.
    auto* audioPage = new juce::Viewport();
    audioPage->setViewedComponent(audioDeviceSelector.get(), false);
    tabs->addTab("Audio/MIDI", juce::Colour(preferences_view::kTabColour), audioPage, true);
    // The tabs own this page, so settingsPage is a plain pointer that is valid only as long as
    // they are.
    settingsPage = new SettingsComponent(app.GetContext());
    tabs->addTab("Settings", juce::Colour(preferences_view::kTabColour), settingsPage, true);
}

// An open window shows this component as content it doesn't own, so the window has to go before
// the members do.
TessaryPreferencesComponent::~TessaryPreferencesComponent()
{
    if (auto* window = dialogWindow.getComponent())
        delete window;
    // The tab component deletes the pages; the audio page only shows the selector.
    tabs.reset();
    // Released after the tabs, because the viewport inside them refers to the selector.
    audioDeviceSelector.reset();
}

void TessaryPreferencesComponent::Show()
{
    // One dialog at a time: a second call while the window exists would reload the page and
    // discard the edits in it.
    if (dialogWindow != nullptr)
        return;
    // The window takes its size from its content, so the size is set before the launch.
    setSize(kWidth, kHeight);
    settingsPage->Load();
    // Runs before the window appears, so the selector has a device type to show.
    if (auto* deviceManager = application.GetAudioDeviceManager())
        PreselectDeviceType(*deviceManager);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Preferences";
    options.dialogBackgroundColour = juce::Colour(preferences_view::kDialogColour);
    // The window deletes itself when dismissed; as non-owned content this component survives and
    // can be shown again.
    options.content.setNonOwned(this);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.useBottomRightCornerResizer = false;
    options.componentToCentreAround = nullptr;
    dialogWindow = options.launchAsync();
    // The callback belongs to the modal manager and can run after this component is deleted, so it
    // captures a safe pointer and not "this".
    juce::Component::SafePointer<TessaryPreferencesComponent> safe(this);
    juce::ModalComponentManager::getInstance()->attachCallback(dialogWindow,
                                                               juce::ModalCallbackFunction::create([safe](int result) {
                                                                   if (safe != nullptr)
                                                                       safe->Finish(result);
                                                               }));
}

void TessaryPreferencesComponent::PreselectDeviceType(juce::AudioDeviceManager& deviceManager)
{
    const auto& types = deviceManager.getAvailableDeviceTypes();
    // Steps in only when no type is current, so an existing choice is kept. With no types at all
    // nothing changes.
    if (deviceManager.getCurrentAudioDeviceType().isEmpty() && !types.isEmpty())
        deviceManager.setCurrentAudioDeviceType(types.getFirst()->getTypeName(), true);
}

// Runs once for each dialog, however it was closed. Zero is also what JUCE reports when the window
// is closed without a button.
void TessaryPreferencesComponent::Finish(int result)
{
    auto& context = application.GetContext();
    if (result != 0)
    {
        if (auto* deviceManager = application.GetAudioDeviceManager())
        {
            // createStateXml can return null when no setup was explicitly chosen, so the pointer
            // is passed on without being dereferenced.
            const auto state = deviceManager->createStateXml();
            context.GetUserSettings().setValue(SettingKeys::kAudioSetup, state.get());
        }
        application.ConnectKeyboardMidiInputs();
        settingsPage->Store();
    }
    else
    {
        // The selector has already changed the running devices by now. The settings page needs no
        // such step, since its widgets were not stored.
        application.RestoreAudioSetup();
    }
}

// Only ends the modal state; the work is done later in Finish, through the callback. Any button
// other than "Ok" counts as a cancel.
void TessaryPreferencesComponent::buttonClicked(juce::Button* button)
{
    if (auto* window = dialogWindow.getComponent())
        window->exitModalState(button == &okButton ? 1 : 0);
}

// At 620 by 450 the inner area is 600 by 430. "Ok" spans 230 to 300 and "Cancel" starts at 320,
// both at y 418. The tabs get 430 - 22 - 10 = 398 pixels of height and end at 408, one margin
// above the buttons. The selector is given the larger of 300 and 398 - 30 = 368.
void TessaryPreferencesComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    const int innerWidth = juce::jmax(0, w - 2 * preferences_view::kMargin);
    const int innerHeight = juce::jmax(0, h - 2 * preferences_view::kMargin);
    okButton.setBounds(innerWidth / 2 - preferences_view::kButtonWidth,
                       h - preferences_view::kMargin - preferences_view::kButtonHeight, preferences_view::kButtonWidth,
                       preferences_view::kButtonHeight);
    cancelButton.setBounds(innerWidth / 2 + 2 * preferences_view::kMargin,
                           h - preferences_view::kMargin - preferences_view::kButtonHeight,
                           preferences_view::kButtonWidth, preferences_view::kButtonHeight);
    const int tabsHeight = juce::jmax(0, innerHeight - preferences_view::kButtonHeight - preferences_view::kMargin);
    tabs->setBounds(preferences_view::kMargin, preferences_view::kMargin, innerWidth, tabsHeight);
    // The selector scrolls inside its page when its rows need more height.
    audioDeviceSelector->setBounds(
        2 * preferences_view::kMargin, 0, juce::jmax(0, innerWidth - 2 * preferences_view::kMargin),
        juce::jmax(preferences_view::kMinSelectorHeight, tabsHeight - preferences_view::kTabBarHeight));
}
} // namespace Corvane::Common
