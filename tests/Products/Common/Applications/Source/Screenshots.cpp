// Renders every widget and panel of the application layer in its main states into
// PNG files, so the look can be checked by eye:
//   tessary_screenshots [output folder]   (default: build/screenshots)
#include "AboutComponent.h"
#include "CachedGlyphLabel.h"
#include "CategoryComboBox.h"
#include "ClientMainWindowComponentBase.h"
#include "CommonColours.h"
#include "CommonLookAndFeel.h"
#include "DesktopTestSupport.h"
#include "DividerComponent.h"
#include "FileDialog.h"
#include "FoundDevicesDiscovery.h"
#include "KeyZoneComponent.h"
#include "ModelIdentifiers.h"
#include "MultiSample.h"
#include "MultiSampleEditorComponent.h"
#include "NetworkDiscovery.h"
#include "ProgressBarComponent.h"
#include "SampleEditorComponent.h"
#include "SimpleTextButton.h"
#include "TabComponent.h"
#include "TessaryApplication.h"
#include "TessaryKeyboardComponent.h"
#include "TessaryMainComponent.h"
#include "TessaryPreferencesComponent.h"
#include "TessaryVuMeter.h"
#include "TestAudioFiles.h"
#include "TestDialogs.h"
#include "UndoableTextEditor.h"
#include "UserDialogs.h"
#include "MainWindow.h"
#include "ValueSliderComponent.h"
#include "XDisplayAtoms.h"

#include <cmath>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace Corvane::Common;

namespace
{
// Everything the panels edit or read, alive for the whole run.
struct Fixtures
{
    // Builds two zones that differ in what the key zone panel can show: a stereo one with a tune
    // of -12.5 cents and levels of 25.0 and -40.0 percent, and a mono one with fixed pitch. Both
    // go into the document, and the Ptr members keep them at hand for the shots.
    Fixtures()
    {
        TestAudio::AudioShape audio;
        audio.channels = 2;
        TestAudio::WriteAudioFile(folder.Child("stereo.wav"), audio);
        audio.channels = 1;
        TestAudio::WriteAudioFile(folder.Child("mono.wav"), audio);
        stereoZone = AddZone(48, 59, "stereo.wav", 0xff2a7adb);
        monoZone = AddZone(60, 72, "mono.wav", 0xffd48600);
        monoZone->GetState().setProperty(ModelIds::FixedPitch, true, nullptr);
        stereoZone->GetState().setProperty(ModelIds::TuneTenthsOfCents, -125, nullptr);
        stereoZone->GetState().setProperty(ModelIds::LeftLevelSignedTenthsOfPercent, 250, nullptr);
        stereoZone->GetState().setProperty(ModelIds::RightLevelSignedTenthsOfPercent, -400, nullptr);
    }

    // The file must already be in the folder. The keys and colour are written after the load, so
    // these values are the last ones set, and the null undo manager keeps them out of the undo
    // history. The original key is the bottom key.
    KeyZone::Ptr AddZone(int bottom, int top, const char* file, juce::uint32 colour)
    {
        auto zone = document.CreateAndAddKeyZone();
        zone->LoadSampleFile(folder.Child(file), true);
        zone->GetState().setProperty(ModelIds::BottomKey, bottom, nullptr);
        zone->GetState().setProperty(ModelIds::TopKey, top, nullptr);
        zone->GetState().setProperty(ModelIds::OriginalKey, bottom, nullptr);
        // The colour is stored as the int with the same bits, which is negative for an opaque
        // colour.
        zone->GetState().setProperty(ModelIds::Color, (int) colour, nullptr);
        return zone;
    }

    // The order of these members matters: the context is built on the folder and the document on
    // the undo manager. Destruction runs backwards, so the folder goes last, after everything that
    // may still use its files.
    TestAudio::TempFolder folder;
    TestContext context { folder.Get() };
    juce::UndoManager undoManager;
    MultiSample document { undoManager };
    KeyZone::Ptr stereoZone, monoZone;
    TessaryAudioProcessor processor;
};

// As many instruments found as the shot shows, all of them reachable.
class ShotDiscovery : public FoundDevicesDiscovery
{
public:
    explicit ShotDiscovery(int count) { SetFoundDevices(count, 0); }
};

// A main component that lays its connection view out over everything, as the
// application's main component does.
class ShotMainComponent : public ClientMainWindowComponentBase
{
public:
    using ClientMainWindowComponentBase::ClientMainWindowComponentBase;
    // The base lays out first, so the bounds set here are the ones that stay. The view covers all
    // but the top 60 pixels.
    void resized() override
    {
        ClientMainWindowComponentBase::resized();
        GetConnectionView().setBounds(getLocalBounds().withTrimmedTop(60));
    }
};

// One picture to take. The component is not built until make is called, right before it is drawn,
// so a make function can also set shared state such as the connection or the meter levels for its
// own picture alone.
struct Shot
{
    juce::String name;
    int width, height;
    std::function<std::unique_ptr<juce::Component>()> make;
};

// Moves ownership to a pointer to the base class, so that makers of different widgets share one
// return type. T must derive from juce::Component, whose virtual destructor makes deleting through
// the base correct.
template <typename T>
std::unique_ptr<juce::Component> Own(std::unique_ptr<T> component)
{
    return std::unique_ptr<juce::Component>(std::move(component));
}

// A holder that keeps a value field and its data together.
struct FieldHolder : juce::Component
{
    // The function runs after value and owned are constructed, so it may use both. It has to add
    // its widget to owned as well as make it visible, because a JUCE parent does not delete its
    // children.
    explicit FieldHolder(std::function<void(FieldHolder&)> setUp) { setUp(*this); }
    void resized() override
    {
        // Each child fills the holder, so the size given in the shot becomes the size of the
        // widget under test.
        for (auto* child : getChildren())
            child->setBounds(getLocalBounds());
    }
    juce::Value value;
    juce::OwnedArray<juce::Component> owned;
};

void AddEditorShots(Fixtures& f, std::vector<Shot>& shots);

// Only collects the shots; no widget is built here. Many of the make functions keep a reference to
// f, so the fixtures must outlive the returned list. Values that vary from shot to shot are
// captured by copy, since the helper calls that received them have returned by the time a picture
// is drawn.
std::vector<Shot> AllShots(Fixtures& f)
{
    std::vector<Shot> shots;
    auto field = [](const juce::String& name, int value, bool enabled, bool asKey) {
        return [=] {
            return Own(std::make_unique<FieldHolder>([=](FieldHolder& holder) {
                auto* edit = new ValueEditComponent(name, nullptr);
                holder.owned.add(edit);
                if (asKey)
                    edit->valueToText = [](int key) { return juce::String(key) + " key"; };
                holder.value = value;
                // From here on the edit and the holder share one value source, so the edit shows
                // the number stored in the line before.
                edit->getTextValue().referTo(holder.value);
                edit->setEnabled(enabled);
                holder.addAndMakeVisible(edit);
            }));
        };
    };
    shots.push_back({ "ValueEdit", 60, 22, field("Value", 64, true, false) });
    shots.push_back({ "ValueEditDisabled", 60, 22, field("Value", 64, false, false) });
    shots.push_back({ "ValueEditWithLabel", 150, 23, [] {
                         auto widget = std::make_unique<ValueEditWithLabelComponent>("Bottom Key", nullptr, 85);
                         widget->edit.getTextValue() = 48;
                         return Own(std::move(widget));
                     } });
    shots.push_back({ "ValueSliderWithLabelAndEdit", 293, 20, [] {
                         auto widget =
                             std::make_unique<ValueSliderWithLabelAndEditComponent>("Left Level (%)", nullptr, 98, 60);
                         // The slider counts tenths of a percent while the edit shows percent, so
                         // 250 on the slider belongs with 25.0 in the edit.
                         widget->slider.setRange(-1000, 1000, 1);
                         widget->slider.setValue(250);
                         widget->edit.getTextValue() = "25.0";
                         return Own(std::move(widget));
                     } });
    shots.push_back({ "ValueSliderWithLabel", 240, 20, [] {
                         auto widget = std::make_unique<ValueSliderWithLabelComponent>("Tune", nullptr, 60);
                         widget->slider.setRange(-999, 999, 1);
                         widget->slider.setValue(-400);
                         return Own(std::move(widget));
                     } });
    shots.push_back({ "CachedGlyphLabel", 160, 24, [] {
                         auto label = std::make_unique<CachedGlyphLabel>("Cached caption", juce::Font(14.0f),
                                                                         juce::Justification::centredLeft);
                         label->setColour(juce::Label::outlineColourId, juce::Colour(0xff888888));
                         return Own(std::move(label));
                     } });
    shots.push_back({ "CachedGlyphLabelDisabled", 160, 24, [] {
                         auto label = std::make_unique<CachedGlyphLabel>("Cached caption", juce::Font(14.0f),
                                                                         juce::Justification::centredLeft);
                         label->setColour(juce::Label::outlineColourId, juce::Colour(0xff888888));
                         label->setEnabled(false);
                         return Own(std::move(label));
                     } });
    shots.push_back({ "ComboBox", 160, 24, [] {
                         auto box = std::make_unique<juce::ComboBox>("Box");
                         box->addItem("First item", 1);
                         box->setSelectedId(1, juce::dontSendNotification);
                         return Own(std::move(box));
                     } });
    shots.push_back({ "ComboBoxDisabled", 160, 24, [] {
                         auto box = std::make_unique<juce::ComboBox>("Box");
                         box->addItem("First item", 1);
                         box->setSelectedId(1, juce::dontSendNotification);
                         box->setEnabled(false);
                         return Own(std::move(box));
                     } });
    shots.push_back({ "TextButton", 100, 24, [] { return Own(std::make_unique<juce::TextButton>("Update")); } });
    shots.push_back({ "ToggleButton", 160, 24, [] {
                         auto toggle = std::make_unique<juce::ToggleButton>("Don't ask me again");
                         toggle->setToggleState(true, juce::dontSendNotification);
                         return Own(std::move(toggle));
                     } });
    for (const bool on : { false, true })
        shots.push_back({ on ? "SimpleTextButtonOn" : "SimpleTextButtonOff", 120, 23, [on] {
                             auto button = std::make_unique<SimpleTextButton>(
                                 "Fixed Pitch", juce::Colour(0xff626262), CommonColours::highlight,
                                 juce::Colours::black, juce::Justification::centred);
                             button->setToggleState(on, juce::dontSendNotification);
                             return Own(std::move(button));
                         } });
    shots.push_back({ "UndoableTextEditor", 200, 24, [] {
                         return Own(std::make_unique<UndoableTextEditor>("Multisample name", nullptr, 0, false));
                     } });
    shots.push_back({ "UndoableTextEditorMultiLine", 200, 60, [] {
                         auto editor = std::make_unique<UndoableTextEditor>("Notes", nullptr, 0, true);
                         editor->setText("First line\nSecond line", juce::dontSendNotification);
                         return Own(std::move(editor));
                     } });
    shots.push_back({ "ProgressBar", 200, 12, [] {
                         auto bar = std::make_unique<ProgressBarComponent>("Progress");
                         bar->progress = 0.4;
                         return Own(std::move(bar));
                     } });
    shots.push_back({ "ProgressBarMoving", 200, 12, [] {
                         auto bar = std::make_unique<ProgressBarComponent>("Progress");
                         bar->looping = true;
                         bar->progress = 0.6;
                         return Own(std::move(bar));
                     } });
    shots.push_back({ "ScrollBar", 12, 120, [] {
                         auto bar = std::make_unique<juce::ScrollBar>(true);
                         bar->setRangeLimits(0, 100);
                         // The second argument is the length, not the end: the thumb covers 20 to
                         // 60 of the 100.
                         bar->setCurrentRange(20, 40);
                         return Own(std::move(bar));
                     } });
    shots.push_back({ "Tabs", 400, 120, [] {
                         auto tabs = std::make_unique<TabComponent>(juce::Justification::centredLeft);
                         // The final true hands the page to the tab component, which deletes it.
                         tabs->addTab("Audio/MIDI", juce::Colour(0xff333333), new juce::Component(), true);
                         tabs->addTab("Settings", juce::Colour(0xff333333), new juce::Component(), true);
                         return Own(std::move(tabs));
                     } });
    shots.push_back({ "Divider", 200, 6, [] { return Own(std::make_unique<DividerComponent>()); } });
    shots.push_back(
        { "About", 600, 400, [] { return Own(std::make_unique<AboutComponent>("Ravuzurererizadar_azi")); } });
    shots.push_back({ "CategoryComboBox", 160, 24, [&f] {
                         auto box = std::make_unique<MultiSampleEditorComponent::CategoryComboBox>(&f.undoManager);
                         box->setText("Brass", juce::dontSendNotification);
                         return Own(std::move(box));
                     } });

    // Makes a maker for the main component in one state. Discovery and connection are put into the
    // context before the component is constructed, so it finds them from the start; with no
    // connection, one or two found devices give the waiting or the multiple-device picture.
    auto mainComponent = [&f](bool connected, int found, bool offer) {
        return [&f, connected, found, offer] {
            // Static, so that the discovery outlives this function and with it the component
            // returned below. The next call replaces it, and by then Render has destroyed the
            // previous picture's component.
            static std::unique_ptr<ShotDiscovery> discovery;
            discovery = std::make_unique<ShotDiscovery>(found);
            f.context.SetNetworkDiscovery(discovery.get());
            f.context.SetDeviceConnected(connected);
            auto main = std::make_unique<ShotMainComponent>(f.context);
            if (connected)
                main->HideConnectionView();
            else
                main->ShowConnectionView();
            if (offer)
            {
                auto& dialog = main->GetNewVersionDialog();
                dialog.messageLabel.setText(
                    "Version 2.1.0 of Tessary is now available.\nPress Update to begin download.",
                    juce::dontSendNotification);
                main->addAndMakeVisible(dialog);
            }
            // The context lets go of the discovery at once, so no pointer to it remains there when
            // a later call replaces the object.
            f.context.SetNetworkDiscovery(nullptr);
            return Own(std::move(main));
        };
    };
    shots.push_back({ "MainWaitingForDevice", 800, 400, mainComponent(false, 1, false) });
    shots.push_back({ "MainMultipleDevices", 800, 400, mainComponent(false, 2, false) });
    shots.push_back({ "MainConnected", 800, 400, mainComponent(true, 1, false) });
    // Nothing later in this list resets the connection, so the editor shots that follow run with a
    // context that counts as connected. Moving shots around can change their look.
    shots.push_back({ "MainNewVersionOffer", 800, 400, mainComponent(true, 1, true) });

    auto keyZonePanel = [&f](KeyZone* zone, bool linked) {
        return [&f, zone, linked] {
            auto panel = std::make_unique<KeyZoneComponent>(f.undoManager, f.document);
            // The button is set before the zone is handed over, so the panel already has its link
            // state when it takes the zone in. The plain pointer stays valid because the fixtures
            // hold a reference to the zone.
            panel->linkButton.setToggleState(linked, juce::dontSendNotification);
            panel->SetZone(zone);
            return Own(std::move(panel));
        };
    };
    shots.push_back({ "KeyZoneNoZone", 1040, 90, keyZonePanel(nullptr, false) });
    shots.push_back({ "KeyZoneStereoLinked", 1040, 90, keyZonePanel(f.stereoZone.get(), true) });
    shots.push_back({ "KeyZoneStereo", 1040, 90, keyZonePanel(f.stereoZone.get(), false) });
    shots.push_back({ "KeyZoneMonoFixedPitch", 1040, 90, keyZonePanel(f.monoZone.get(), false) });

    // The levels are stored when the picture is made, not when the list is built. All meters read
    // the one processor, so storing them early would leave both pictures with the values of the
    // last entry.
    auto meter = [&f](float left, float right) {
        return [&f, left, right] {
            f.processor.GetVolumeData()->left.store(left);
            f.processor.GetVolumeData()->right.store(right);
            return Own(std::make_unique<TessaryVuMeter>(f.processor));
        };
    };
    shots.push_back({ "LevelMeterSilent", 270, 28, meter(0.0f, 0.0f) });
    shots.push_back({ "LevelMeterPlaying", 270, 28, meter(1.0f, 0.5f) });
    AddEditorShots(f, shots);
    return shots;
}

// A looped tone that decays, with its key in the loop chunk.
juce::File WriteTone(const juce::File& folder, const juce::String& name, int note, int channels)
{
    const double hz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
    TestAudio::AudioShape audio;
    audio.channels = channels;
    audio.frames = 48000;
    audio.sampleRate = 48000.0;
    audio.value = [hz](int channel, int i) {
        const double t = i / 48000.0;
        // The second channel is quieter, so the two waveforms can be told apart. With the slow
        // swell of up to 1.3 the peak stays below 0.6 * 1.3 = 0.78, so nothing clips, and after
        // one second the decay has brought the level down to about 8 percent.
        const double level = (channel == 0 ? 0.6 : 0.45) * std::exp(-2.5 * t);
        return (float) (level * std::sin(2.0 * M_PI * hz * t) * (1.0 + 0.3 * std::sin(2.0 * M_PI * 3.0 * t)));
    };
    // The loop has to lie within the 48000 frames. This assignment replaces all metadata, so the
    // note is added after it.
    audio.metadata = TestAudio::WavLoop(30000, 47000);
    audio.metadata.set("MidiUnityNote", juce::String(note));
    const juce::File file = folder.getChildFile(name);
    TestAudio::WriteAudioFile(file, audio);
    return file;
}

// The MULTISAMPLE editor with imported zones, while a drop is previewed, and its sample
// pane alone with the waveform and markers.
void AddEditorShots(Fixtures& f, std::vector<Shot>& shots)
{
    // These files are written while the list is being built, into the fixtures' folder, and each
    // maker keeps its own copy of the paths. They remain until the fixtures are destroyed.
    const juce::Array<juce::File> tones { WriteTone(f.folder.Get(), "Choir C3.wav", 48, 2),
                                          WriteTone(f.folder.Get(), "Choir G3.wav", 55, 2),
                                          WriteTone(f.folder.Get(), "Choir C5.wav", 72, 1) };
    auto editorWithZones = [&f, tones](bool dragging) {
        return [&f, tones, dragging] {
            auto editor = std::make_unique<MultiSampleEditorComponent>(f.context);
            // Render sets the same size later, but the drop position below is computed from the
            // keyboard's place, which is known only after a layout.
            editor->setBounds(0, 0, 1300, 760);
            editor->ImportAudioFiles(tones);
            auto& document = editor->GetDocument();
            document.name = "Evening Choir";
            document.author = "Tessary";
            document.category = "Vocal";
            document.userNotes = "Three voices, looped.";
            // The import's own selection and the category box's update come as messages.
            juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
            // Comes after the messages have run; otherwise the selection posted by the import
            // would arrive later and replace this one.
            editor->SelectZone(1);
            if (dragging)
            {
                const juce::File drop = WriteTone(f.folder.Get(), "Choir E6.wav", 88, 1);
                auto& keyboard = editor->GetKeyboard();
                const juce::StringArray files { drop.getFullPathName() };
                // Plays the part of a drag from outside: the target is asked whether it wants the
                // files and is then told of a move. No drop or exit follows, so the preview is
                // still up when the picture is taken.
                keyboard.isInterestedInFileDrag(files);
                // The pointer is 994 pixels to the right of the keyboard's left edge, as 100.25 *
                // 119 / 12 is 994.1 and the cast drops the fraction.
                keyboard.fileDragMove(files, keyboard.GetKeyboard().getX() + (int) (100.25f * 119.0f / 12.0f), 60);
            }
            return Own(std::move(editor));
        };
    };
    shots.push_back({ "MultisampleEditorWithZones", 1300, 760, editorWithZones(false) });
    shots.push_back({ "MultisampleEditorDropPreview", 1300, 760, editorWithZones(true) });
    shots.push_back({ "MultisampleEditorEmpty", 1300, 760,
                      [&f] { return Own(std::make_unique<MultiSampleEditorComponent>(f.context)); } });

    shots.push_back({ "SampleEditorWithMarkers", 1100, 300, [&f, tones] {
                         auto pane = std::make_unique<SampleEditorComponent>(f.context, f.undoManager);
                         // The pane receives a plain pointer, so this static reference keeps the
                         // zone alive after the function has returned.
                         static KeyZone::Ptr zone;
                         zone = f.document.CreateKeyZone();
                         zone->GetSample().LoadAudioFile(tones[0], true, true);
                         auto& sample = zone->GetSample().GetState();
                         // The marker is moved before the pane gets the zone, so the pane finds it
                         // there. 2400 frames are 50 ms at 48 kHz.
                         sample.setProperty(ModelIds::NormalStartOffsetSampleFrames, 2400, nullptr);
                         pane->SetKeyZone(zone.get());
                         return Own(std::move(pane));
                     } });
    shots.push_back({ "SampleEditorEmpty", 1100, 300,
                      [&f] { return Own(std::make_unique<SampleEditorComponent>(f.context, f.undoManager)); } });
}

bool WritePng(const juce::Image& image, const juce::File& file);

// Draws a component that already has its size and belongs to the caller, unlike Render, which
// builds, sizes and destroys its own. The window is drawn into an image, so what covers it on the
// screen does not matter.
bool RenderExisting(juce::Component& component, const juce::String& name, const juce::File& folder)
{
    // A component without a size would ask for an image of zero width or height, which JUCE does
    // not allow, so each side is at least one pixel.
    juce::Image image(juce::Image::ARGB, juce::jmax(1, component.getWidth()), juce::jmax(1, component.getHeight()),
                      true);
    {
        // The scope ends the Graphics object before the image is encoded, so that all drawing has
        // reached the pixels.
        juce::Graphics g(image);
        g.fillAll(juce::Colour(0xff262626));
        component.paintEntireComponent(g, true);
    }
    return WritePng(image, folder.getChildFile(name + ".png"));
}

// Nothing here asks the update server, and the configuration stays a new user's, so that
// the preferences show its defaults.
class ApplicationWithoutUpdateCheck : public TessaryApplication
{
public:
    bool SupportsUpdateCheck() override { return false; }
};

// The application itself: its window in both tabs, waiting and connected, the update
// offer, the preferences pages and every message box the shell shows.
int RenderApplicationShots(const juce::File& folder, const juce::Array<juce::File>& tones)
{
    int failures = 0;
    const auto shot = [&](juce::Component& component, const juce::String& name) {
        if (!RenderExisting(component, name, folder))
        {
            std::cerr << "cannot write " << name << "\n";
            ++failures;
        }
    };
    auto app = std::make_unique<ApplicationWithoutUpdateCheck>();
    // Replaced before initialise, so that a question asked during start-up goes to the test
    // dialogs and cannot stop the run with a real box.
    app->GetContext().SetDialogs(std::make_unique<TestDialogs>());
    app->initialise({});
    // Work that start-up posts as messages is done only while the message loop runs, so the loop
    // gets 100 ms before the first picture. The same holds for the waits further down.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    auto& window = *app->GetMainWindow();
    auto& main = *app->GetMainComponent();
    shot(window, "AppWaitingForDevice");

    // The context has to report a connection before the application is told that the device is
    // ready.
    app->GetContext().SetDeviceConnected(true);
    app->OnDeviceReady();
    main.GetMultisampleEditor().ImportAudioFiles(tones);
    auto& document = main.GetMultisampleEditor().GetDocument();
    document.name = "Evening Choir";
    document.category = "Vocal";
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    shot(window, "AppMultisampleTab");
    main.SetMode(TessaryMainComponent::kBankMode);
    shot(window, "AppBankTab");
    // Back to the first tab, so the update offer appears over the multisample editor and not over
    // the bank.
    main.SetMode(TessaryMainComponent::kMultisampleMode);

    main.ShowUpdateNotice("1.10.0", "https://downloads.tavu.example/Tessary-1.10.0.tar.gz");
    shot(main, "AppUpdateAvailable");
    // Closes the offer, which would otherwise stay up in the main component.
    main.GetNewVersionDialog().Dismiss(0);

    auto& preferences = *app->GetPreferencesComponent();
    // The page is drawn without the dialog that would normally give it a size, so it is set by
    // hand.
    preferences.setSize(TessaryPreferencesComponent::kWidth, TessaryPreferencesComponent::kHeight);
    // Fills the page from the configuration. As that is a new user's, the version check is
    // expected to be on; if it is not, this counts as a failure but the pictures are still taken.
    preferences.GetSettingsPage().Load();
    if (!preferences.GetSettingsPage().versionCheckToggle.getToggleState())
    {
        std::cerr << "a fresh configuration shows the version check off\n";
        ++failures;
    }
    // As the dialog opens it: a machine without an output device shows the first type.
    if (auto* devices = app->GetAudioDeviceManager())
        TessaryPreferencesComponent::PreselectDeviceType(*devices);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    preferences.GetTabs().setCurrentTabIndex(0);
    shot(preferences, "PreferencesAudioMidi");
    preferences.GetTabs().setCurrentTabIndex(1);
    shot(preferences, "PreferencesSettings");

    using Icon = UserDialogs::Icon;
    // The texts come from the application's own functions where it has them, so those pictures
    // follow a change of wording. An empty button list leaves the choice of buttons to the window.
    const struct
    {
        const char* name;
        Icon icon;
        juce::String title;
        juce::String message;
        juce::StringArray buttons;
    } boxes[] = {
        { "BoxConnectionError",
          Icon::warning,
          "Connection Error",
          "Unable to connect to the device\n\n"
              + ClientApplicationBase::ConnectionFailureText("tavu-strelline.local", 2, {}),
          { "Ok" } },
        { "BoxWrongModel", Icon::warning, "Communication Error", "Unable to communicate with device", { "Ok" } },
        { "BoxOldFirmware",
          Icon::warning,
          "Communication Error",
          "Please update device to minimum version: Tavu strelline 2.0.0",
          { "Ok" } },
        { "BoxUpToDate", Icon::info, "You are up to date!", "This is the latest version of Tessary.", {} },
        { "BoxUpdateError", Icon::warning, "Error", "Unable to communicate with server.", {} },
        { "BoxUnsavedChanges",
          Icon::warning,
          "Unsaved Changes",
          TessaryApplication::UnsavedChangesText(true, true),
          { "OK", "Cancel" } },
    };
    for (const auto& box : boxes)
    {
        // The window is built directly, because the application's dialogs were replaced by the
        // test ones above and would show nothing to draw.
        auto alert = CreateMessageBoxWindow(box.icon, box.title, box.message, box.buttons);
        shot(*alert, box.name);
    }
    // The application has to shut down before it is destroyed. The references to its window, main
    // component and preferences must not be used after this line.
    app->shutdown();
    app.reset();
    return failures;
}

// Returns false if the file cannot be opened or the encoder fails; the encoder does not run on a
// stream that did not open.
bool WritePng(const juce::Image& image, const juce::File& file)
{
    // A JUCE output stream opens an existing file at its end, so without this a second run would
    // append its PNG to the old one.
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream(image, stream);
}

// Takes one picture from start to finish. Setting the bounds triggers the layout, and the
// component is destroyed on return, before the next maker runs; makers with static objects rely on
// that.
bool Render(const Shot& shot, const juce::File& folder)
{
    auto component = shot.make();
    component->setBounds(0, 0, shot.width, shot.height);
    // A dark canvas behind transparent widgets, as they sit in the application.
    juce::Image image(juce::Image::ARGB, shot.width, shot.height, true);
    {
        juce::Graphics g(image);
        g.fillAll(juce::Colour(0xff262626));
        // The true makes JUCE ignore the component's own alpha, so it is drawn at full strength.
        component->paintEntireComponent(g, true);
    }
    return WritePng(image, folder.getChildFile(shot.name + ".png"));
}

// Look-and-feel drawings that belong to no single component.
bool RenderTooltip(CommonLookAndFeel& lookAndFeel, const juce::File& folder)
{
    // Only the size of these bounds is used: the look and feel measures the text as if for an 800
    // by 600 screen, and the tip is then drawn at the image's origin. Nothing is filled in first,
    // so any area the tip leaves out stays transparent.
    const auto bounds = lookAndFeel.getTooltipBounds("Reveal file to user", { 0, 0 }, { 0, 0, 800, 600 });
    juce::Image image(juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true);
    {
        juce::Graphics g(image);
        lookAndFeel.drawTooltip(g, "Reveal file to user", bounds.getWidth(), bounds.getHeight());
    }
    return WritePng(image, folder.getChildFile("Tooltip.png"));
}
} // namespace

// The import dialog as it opens on a system without a native one, a file chosen in its list.
bool RenderFileDialog(const juce::File& folder)
{
    TestAudio::TempFolder samples;
    juce::File chosen;
    for (const char* name : { "Choir C3.wav", "Choir G3.wav", "Choir C5.wav", "Strings C2.wav" })
    {
        const juce::File file = samples.Child(name);
        // Four bytes are enough: the dialog lists files by name through the filter and does not
        // open them.
        if (!file.replaceWithText("RIFF"))
            return false;
        // An empty File marks that none is chosen yet, so the first name in the list becomes the
        // selection.
        if (chosen == juce::File())
            chosen = file;
    }
    // The browser keeps a pointer to the filter and the window refers to the browser, so they are
    // declared in this order and destroyed in reverse.
    const juce::WildcardFileFilter filter("*.wav", {}, {});
    FileDialog::Browser browser(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                    | juce::FileBrowserComponent::canSelectMultipleItems,
                                chosen, &filter);
    FileDialog::Window window("Select Audio File(s) For Import", browser, false);
    window.setSize(600, 500);
    // The folder is read on the browser's own thread.
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    // The list is updated through messages, so the loop has to pump them and not just sleep. It
    // leaves as soon as the file is highlighted and gives up after five seconds, which makes a
    // missing list a failed picture and not a hang.
    while (browser.getHighlightedFile() != chosen && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    if (browser.getHighlightedFile() != chosen)
    {
        std::cerr << "the file dialog did not list its folder\n";
        return false;
    }
    return RenderExisting(window, "FileDialogImport", folder);
}

int main(int argc, char* argv[])
{
    // Without a display there is nothing to render: the run is skipped (ctest's skip code).
    const std::string missing = WidgetTest::WhyNoDisplay();
    if (!missing.empty())
    {
        std::cerr << "no X display (" << missing << "): the screenshots need one; run under scripts/with-display\n";
        return 77;
    }
    // The application shots start the application: nothing of it reaches this desktop.
    DesktopTest::InstallPrivateDesktop();
    WidgetTest::IgnoreXErrorsOfVanishedWindows();
    WidgetTest::InternWindowManagerAtoms();
    // Lives until main returns and so encloses every component; the block below makes sure that
    // all of them are gone before JUCE shuts down.
    juce::ScopedJuceInitialiser_GUI gui;
    int failures = 0;
    {
        TessaryLookAndFeel lookAndFeel;
        juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);

        // The first argument is read as UTF-8, so folder names with accents work; without one the
        // folder set at build time is used.
        const juce::File folder(argc > 1 ? juce::String::fromUTF8(argv[1]) : juce::String(TESSARY_SCREENSHOT_DIR));
        if (!folder.createDirectory())
        {
            std::cerr << "cannot create " << folder.getFullPathName() << "\n";
            return 1;
        }
        {
            // The fixtures get a scope of their own: the list of shots refers to them, and they
            // must be gone before the default look and feel is taken away.
            Fixtures fixtures;
            for (const auto& shot : AllShots(fixtures))
                if (!Render(shot, folder))
                {
                    std::cerr << "cannot write " << shot.name << "\n";
                    ++failures;
                }
            if (!RenderTooltip(lookAndFeel, folder))
                ++failures;
            if (!RenderFileDialog(folder))
                ++failures;
        }
        // Detaches the look and feel while it still exists. The application shots start from
        // JUCE's default look, as the application itself would.
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        {
            // The fixtures' folder no longer exists at this point, so the tones are written again
            // into one that lasts as long as the application run.
            TestAudio::TempFolder tonesFolder;
            const juce::Array<juce::File> tones { WriteTone(tonesFolder.Get(), "Choir C3.wav", 48, 2),
                                                  WriteTone(tonesFolder.Get(), "Choir G3.wav", 55, 2),
                                                  WriteTone(tonesFolder.Get(), "Choir C5.wav", 72, 1) };
            failures += RenderApplicationShots(folder, tones);
        }
        std::cout << "screenshots in " << folder.getFullPathName() << "\n";
    }
    // Runs after the application has shut down, so nothing writes to the private desktop any more.
    DesktopTest::Root().deleteRecursively();
    // A single failed picture or check makes the whole run fail, though the others have been
    // written.
    return failures == 0 ? 0 : 1;
}
