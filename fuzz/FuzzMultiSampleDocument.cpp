// Loading a .tavumultisample document from arbitrary bytes. The first byte chooses
// whether the bytes are the whole file or only the payload behind a sound header, so
// that the payload conversion is reached as well as the container checks.
#include "ApplicationContext.h"
#include "CodedStreamOutput.h"
#include "MultiSample.h"
#include "UserDialogs.h"

#include <cstddef>
#include <cstdint>
#include <unistd.h>
#include <sstream>

namespace
{
constexpr size_t kMaxInputBytes = 65536;

// Every missing audio file is cancelled; nothing is shown.
class NoDialogs : public Corvane::Common::UserDialogs
{
public:
    void ShowWarning(const juce::String&, const juce::String&) override {}
    bool AskOkCancel(const juce::String&, const juce::String&) override { return false; }
    int AskQuestion(const juce::String&, const juce::String&, const std::vector<Button>&) override { return 0; }
    juce::File ChooseFolder(const juce::String&, const juce::File&, const juce::String&) override { return {}; }
    juce::File ChooseFileToOpen(const juce::String&, const juce::File&, const juce::String&) override { return {}; }
    juce::Array<juce::File> ChooseFilesToOpen(const juce::String&, const juce::File&, const juce::String&) override
    {
        return {};
    }
    juce::File ChooseFileToSave(const juce::String&, const juce::File&, const juce::String&) override { return {}; }
};

struct Setup
{
    Setup()
    {
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("fuzz-document-" + juce::String(static_cast<int>(::getpid())));
        folder.createDirectory();
        // One readable audio file that documents may name.
        juce::WavAudioFormat wav;
        auto* stream = new juce::FileOutputStream(folder.getChildFile("a.wav"));
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream, 48000.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> buffer(1, 64);
        buffer.clear();
        writer->writeFromAudioSampleBuffer(buffer, 0, 64);
        context.SetDialogs(std::make_unique<NoDialogs>());
    }

    juce::File folder;
    Corvane::Common::ApplicationContext context;
};

Setup& GetSetup()
{
    static Setup* setup = new Setup();
    return *setup;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > kMaxInputBytes)
        return 0;
    Setup& setup = GetSetup();
    const juce::File path = setup.folder.getChildFile("doc.tavumultisample");
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    if (data[0] & 1)
    {
        std::ostringstream file;
        Corvane::CodedStreamOutput output;
        output.OpenStdStream(file);
        setup.context.WriteDocumentHeader(output, "SingleItem", "MultiSample", {});
        output.WriteBytes(bytes);
        output.Finish();
        path.replaceWithData(file.str().data(), file.str().size());
    }
    else
    {
        path.replaceWithData(bytes.data(), bytes.size());
    }

    juce::UndoManager undo;
    Corvane::Common::MultiSample model(undo);
    juce::StringArray searchFolders;
    bool changed = false;
    bool cancel = false;
    Corvane::Common::MultiSample::LoadFromFile(setup.context, model, path, searchFolders, (data[0] & 2) != 0,
                                               &changed, &cancel);
    model.UpdateMemoryUsage();
    model.AreKeyZonesValid();
    return 0;
}
