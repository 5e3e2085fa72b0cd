// Renders the BANK tab into PNG files, so its look can be checked by eye: with a list of
// multisamples, while files are dragged over it, during a transfer and after it.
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
#include "XDisplayAtoms.h"

#include <cmath>
#include <iostream>
#include <memory>

using namespace Corvane::Common;

namespace
{
constexpr int kWidth = 1300;
constexpr int kHeight = 760;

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
            const int zones = 1 + index % 3;
            for (int z = 0; z < zones; ++z)
            {
                TestAudio::AudioSpec audio;
                audio.channels = 1 + (index + z) % 2;
                audio.frames = 48000 * (1 + index);
                audio.sampleRate = 48000.0;
                const double hz = 110.0 * (z + 1);
                audio.value = [hz](int, int i) { return (float) (0.5 * std::sin(2.0 * M_PI * hz * i / 48000.0)); };
                const juce::File file = folder.Child(juce::String(name) + " " + juce::String(z) + ".wav");
                TestAudio::WriteAudioFile(file, audio);
                KeyZone::Ptr zone = multiSample.CreateAndAddKeyZone();
                zone->LoadSampleFile(file, false);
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
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat png;
    const bool ok = stream.openedOk() && png.writeImageToStream(image, stream);
    std::cout << (ok ? "wrote " : "FAILED ") << file.getFullPathName() << std::endl;
    return ok;
}

void Pump(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

bool PumpUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 2000 && !done(); ++i)
        Pump(5);
    return done();
}
} // namespace

int main(int argc, char** argv)
{
    WidgetTest::InternWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI gui;
    TessaryLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
    const juce::File output(argc > 1 ? juce::String(argv[1]) : juce::String(TESSARY_SCREENSHOT_DIR));
    output.createDirectory();
    bool ok = true;
    {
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
        editor.fileDragExit({});

        // The export holds still at about 40 % for the shot.
        juce::WaitableEvent reached(true);
        juce::WaitableEvent release(true);
        TransferJob& job = editor.GetTransferThread().GetJob();
        auto showProgress = job.onProgress;
        job.onProgress = [&](double fraction) {
            showProgress(fraction);
            if (fraction >= 0.4 && !reached.wait(0))
            {
                reached.signal();
                release.wait(10000);
            }
        };
        context.dialogs->saveFiles = {settings.Get().getChildFile("Evening Bank.tavucompiledbank")};
        editor.ExportBank();
        ok = PumpUntil([&] { return reached.wait(0); }) && ok;
        Pump(100);
        ok = Save(editor, output, "BankEditorDuringTransfer") && ok;
        release.signal();
        ok = PumpUntil([&] { return !editor.IsTransferRunning(); }) && ok;
        Pump(50);
        ok = Save(editor, output, "BankEditorAfterTransfer") && ok;
        ok = editor.GetLastTransferResult() && ok;
    }
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    return ok ? 0 : 1;
}
