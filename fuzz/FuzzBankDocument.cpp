// Loading a .tavubank document from arbitrary bytes: the container and header checks, the
// bank block, and the multisample documents its entries name. The first byte chooses
// whether the bytes are the whole file or only the bank block behind a valid header, so
// that the entries are reached as well as the container checks.
#include "ApplicationContext.h"
#include "BankDocument.h"
#include "CodedStreamOutput.h"
#include "ModelConversion.h"
#include "MultiSample.h"
#include "Products/Common/Applications/Source/SampleData.pb.h"
#include "UserDialogs.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <unistd.h>

namespace
{
constexpr size_t kMaxInputBytes = 65536;
// Entries past these are not loaded: each is one more document read, not more code.
constexpr int kMaxEntriesLoaded = 8;

// Every missing file is cancelled; nothing is shown.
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
                     .getChildFile("fuzz-bank-" + juce::String(static_cast<int>(::getpid())));
        folder.createDirectory();
        context.SetDialogs(std::make_unique<NoDialogs>());
        // One multisample document with its audio, which entries may name.
        juce::WavAudioFormat wav;
        auto* stream = new juce::FileOutputStream(folder.getChildFile("a.wav"));
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream, 48000.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> buffer(1, 64);
        buffer.clear();
        writer->writeFromAudioSampleBuffer(buffer, 0, 64);
        writer.reset();
        juce::UndoManager undo;
        Corvane::Common::MultiSample multiSample(undo);
        multiSample.CreateAndAddKeyZone()->LoadSampleFile(folder.getChildFile("a.wav"), false);
        multiSample.SaveToFile(context, folder.getChildFile("a.tavumultisample"));
    }

    juce::File folder;
    Corvane::Common::ApplicationContext context;
};

Setup& GetSetup()
{
    static Setup* setup = [] {
        auto* made = new Setup();
        // The run ends with exit: its folder goes then (a crash leaves it behind).
        std::atexit([] { GetSetup().folder.deleteRecursively(); });
        return made;
    }();
    return *setup;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > kMaxInputBytes)
        return 0;
    Setup& setup = GetSetup();
    const juce::File path = setup.folder.getChildFile("bank.tavubank");
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1)
    {
        std::ostringstream file;
        Corvane::CodedStreamOutput output;
        output.OpenStdStream(file);
        setup.context.WriteDocumentHeader(output, "SingleItem", "MultiSampleBank", {});
        output.WriteBytes(bytes);
        output.Finish();
        path.replaceWithData(file.str().data(), file.str().size());
    }
    else
    {
        path.replaceWithData(bytes.data(), bytes.size());
    }

    TavuTessary::MultiSampleBank bank;
    if (Corvane::Common::ReadBankDocument(setup.context, path, bank) != Corvane::Common::BankReadResult::kRead)
        return 0;
    juce::StringArray searchFolders;
    bool cancel = false;
    const int count = std::min(bank.multisample_file_path_size(), kMaxEntriesLoaded);
    for (int i = 0; i < count && !cancel; ++i)
    {
        // Only documents of the fuzzer's own folder: an entry may name any file at all.
        const juce::File entry = Corvane::Common::ResolveStoredPath(bank.multisample_file_path(i), setup.folder);
        if (!entry.isAChildOf(setup.folder) || !entry.existsAsFile())
            continue;
        juce::UndoManager undo;
        Corvane::Common::MultiSample multiSample(undo);
        bool modified = false;
        if (Corvane::Common::MultiSample::LoadFromFile(setup.context, multiSample, entry, searchFolders, false,
                                                       &modified, &cancel))
            multiSample.UpdateMemoryUsage();
    }
    return 0;
}
