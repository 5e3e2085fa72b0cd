// Renders the BANK tab into PNG files, so its look can be checked by eye: with a list of
// multisamples, while files are dragged over it, during an export and after it, and
// connected to the loopback instrument in this process before, during and after a send.
//   tessary_bank_screenshots [output folder]   (default: build/screenshots)
#include "BankEditorComponent.h"
#include "BankEditorPanes.h"
#include "BankSettings.h"
#include "CommonLookAndFeel.h"
#include "MultiSample.h"
#include "MultiSampleListModel.h"
#include "TestAudioFiles.h"
#include "TestDialogs.h"
#include "TransferBankThread.h"
#include "LoopbackInstrument.h"
#include "ServerTestSupport.h"
#include "ServiceBankDevice.h"
#include "XDisplayAtoms.h"
#include "rpcz/application.h"

#include <filesystem>

#include <cmath>
#include <iostream>
#include <memory>
#include <string>

using namespace Corvane::Common;

namespace
{
constexpr int kWidth = 1300;
constexpr int kHeight = 760;

// Writes six multisample documents with generated audio into its own folder and keeps just their
// paths in files, so an instance has to live as long as anything still reads those paths.
struct Documents
{
    explicit Documents(ApplicationContext& context)
    {
        const char* names[] = {"Evening Choir", "Tape Strings", "Glass Bells", "Dusty Piano", "Sub Bass", "Air Pad"};
        const char* categories[] = {"Vocal", "Strings", "Bell", "Piano", "Bass", "Pad"};
        int index = 0;
        for (const char* name : names)
        {
            MultiSample multiSample(undo);
            multiSample.name = name;
            multiSample.author = "Tessary";
            multiSample.category = categories[index];
            multiSample.userNotes = "Recorded in one take.";
            // The zone count cycles 1, 2, 3, so the six documents hold 1, 2, 3, 1, 2 and 3 zones.
            const int zones = 1 + index % 3;
            for (int z = 0; z < zones; ++z)
            {
                TestAudio::AudioShape audio;
                // Mono and stereo alternate over zones and documents: "Tape Strings" (index 1)
                // gets a stereo zone 0 and a mono zone 1. At 48000 frames a second its files last
                // 2 seconds.
                audio.channels = 1 + (index + z) % 2;
                audio.frames = 48000 * (1 + index);
                audio.sampleRate = 48000.0;
                const double hz = 110.0 * (z + 1);
                // Every channel gets the same half-scale sine. Its pitch rises with the zone: 110
                // Hz, 220 Hz, 330 Hz.
                audio.value = [hz](int, int i) { return (float) (0.5 * std::sin(2.0 * M_PI * hz * i / 48000.0)); };
                const juce::File file = folder.Child(juce::String(name) + " " + juce::String(z) + ".wav");
                TestAudio::WriteAudioFile(file, audio);
                KeyZone::Ptr zone = multiSample.CreateAndAddKeyZone();
                zone->LoadSampleFile(file, false);
                // Zones lie side by side without overlap: keys 0 to 39, 40 to 79 and 80 to 119.
                zone->bottomKey = z * 40;
                zone->topKey = z * 40 + 39;
            }
            const juce::File document = folder.Child(juce::String(name) + ".tavumultisample");
            multiSample.SaveToFile(context, document);
            files.add(document.getFullPathName());
            ++index;
        }
    }

    TestAudio::TempFolder folder;
    juce::UndoManager undo;
    juce::StringArray files;
};

bool Save(juce::Component& component, const juce::File& folder, const juce::String& name)
{
    const juce::Image image = component.createComponentSnapshot(component.getLocalBounds());
    const juce::File file = folder.getChildFile(name + ".png");
    // A juce::FileOutputStream appends to a file that exists, so a picture from an earlier run has
    // to go first.
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat png;
    const bool ok = stream.openedOk() && png.writeImageToStream(image, stream);
    std::cout << (ok ? "wrote " : "FAILED ") << file.getFullPathName() << std::endl;
    return ok;
}

// Runs the message loop on the calling thread, which lets posted updates and repaints happen
// before a snapshot.
void Pump(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// Gives up after 2000 rounds of 5 ms, about 10 seconds. The condition is asked again at the end,
// so it must give the same answer when polled repeatedly.
bool PumpUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 2000 && !done(); ++i)
        Pump(5);
    return done();
}

// Starts a transfer that holds still at about 40 % until the shot is taken, then waits
// for its end.
bool ShootTransfer(BankEditorComponent& editor, const std::function<void()>& start, const juce::File& output,
                   const juce::String& during, const juce::String& after)
{
    // Both events are manual-reset: a wait(0) that succeeds leaves them signalled. With an
    // automatic reset, the first successful poll in PumpUntil would clear the event and its
    // closing check would fail.
    juce::WaitableEvent reached(true);
    juce::WaitableEvent release(true);
    TransferJob& job = editor.GetTransferThread().GetJob();
    const auto showProgress = job.onProgress;
    job.onProgress = [&](double fraction) {
        showProgress(fraction);
        // Holds at the first report of 0.4 or more and at no other: with reports of 0.2, 0.45 and
        // 0.7 it stops at 0.45, and 0.7 passes because reached stays signalled. The hold ends by
        // itself after 10 seconds.
        if (fraction >= 0.4 && !reached.wait(0))
        {
            reached.signal();
            release.wait(10000);
        }
    };
    start();
    bool ok = PumpUntil([&] { return reached.wait(0); });
    Pump(100);
    // Save stands before ok so that the picture is written even when an earlier step has failed.
    // The same order is used for the other shots.
    ok = Save(editor, output, during) && ok;
    // Released after the picture is taken, since the transfer moves on from here.
    release.signal();
    ok = PumpUntil([&] { return !editor.IsTransferRunning(); }) && ok;
    // The handler refers to local events, so the editor's own one is put back before this function
    // returns.
    job.onProgress = showProgress;
    Pump(50);
    return Save(editor, output, after) && ok && editor.GetLastTransferResult();
}
} // namespace

int main(int argc, char** argv)
{
    // Without a display there is nothing to render: the run is skipped (ctest's skip code).
    const std::string missing = WidgetTest::WhyNoDisplay();
    if (!missing.empty())
    {
        std::cerr << "no X display (" << missing << "): the screenshots need one; run under scripts/with-display\n";
        return 77;
    }
    WidgetTest::IgnoreXErrorsOfVanishedWindows();
    WidgetTest::InternWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI gui;
    TessaryLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
    const juce::File output(argc > 1 ? juce::String(argv[1]) : juce::String(TESSARY_SCREENSHOT_DIR));
    output.createDirectory();
    bool ok = true;
    {
        // This inner scope destroys the editor and its context while the look and feel and JUCE
        // itself are still alive.
        TestAudio::TempFolder settings;
        TestContext context(settings.Get());
        context.GetUserSettings().setValue(BankSettings::kTempBankCreationFolder, settings.Get().getFullPathName());
        Documents documents(context);
        BankEditorComponent editor(context);
        editor.setBounds(0, 0, kWidth, kHeight);
        editor.GetMetaData().SetTexts({"Evening Bank", "Tessary", "Six multisamples for the evening set."});
        editor.AddMultiSamples(documents.files);
        Pump(50);
        editor.GetListBox().selectRow(2);
        Pump(20);
        ok = Save(editor, output, "BankEditorWithList") && ok;

        editor.fileDragMove({documents.files[0]}, 100, 300);
        ok = Save(editor, output, "BankEditorDropPreview") && ok;
        // Ends the simulated drag without a drop, before the export shots are taken.
        editor.fileDragExit({});

        // The export target is supplied in advance, because nobody is there to answer a save
        // dialog.
        context.dialogs->saveFiles = {settings.Get().getChildFile("Evening Bank.tavucompiledbank")};
        ok = ShootTransfer(
                 editor, [&] { editor.ExportBank(); }, output, "BankEditorDuringTransfer", "BankEditorAfterTransfer")
             && ok;

        // Connected to the loopback instrument: its capacities, then a send.
        TestAudio::TempFolder root;
        const int port = Corvane::Testing::FindFreePortPair();
        Tessary::Instrument::LoopbackInstrument instrument(
            port, std::filesystem::canonical(root.Get().getFullPathName().toStdString()).string());
        rpcz::application application;
        editor.SetDevice(
            std::make_unique<BankTest::ServiceBankDevice>(application, "tcp://127.0.0.1:" + std::to_string(port)));
        context.SetDeviceConnected(true);
        context.SetCurrentDeviceName("Tavu strelline");
        editor.GetOverview().UpdateDeviceStatus();
        Pump(50);
        ok = Save(editor, output, "BankEditorConnected") && ok;
        ok = ShootTransfer(
                 editor, [&] { editor.SendBank(); }, output, "BankEditorDuringSend", "BankEditorAfterSend")
             && ok;
        // The editor outlives the rpcz application and the instrument declared after it, so it
        // gives up the device that uses them before they are destroyed.
        editor.SetDevice(nullptr);
    }
    // JUCE keeps a plain pointer to the default look and feel, which must be cleared before the
    // local object goes.
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    // Success needs every picture written and both the export and the send to have reported a good
    // result.
    return ok ? 0 : 1;
}
