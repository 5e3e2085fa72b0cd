// Loading a .tavubank document from arbitrary bytes: the container and header checks, the
// bank block, and the multisample documents its entries name. The first byte chooses
// whether the bytes are the whole file or only the bank block behind a valid header, so
// that the entries are reached as well as the container checks.
#include "BankDocument.h"
#include "DocumentFuzzSupport.h"
#include "ModelConversion.h"
#include "MultiSample.h"
#include "Products/Common/Applications/Source/SampleData.pb.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace
{
constexpr size_t kMaxInputBytes = 65536;
// Entries past these are not loaded: each is one more document read, not more code.
constexpr int kMaxEntriesLoaded = 8;

// Beside the audio, one multisample document that entries may name.
struct Setup : document_fuzz::Setup
{
    Setup() : document_fuzz::Setup("fuzz-bank-")
    {
        juce::UndoManager undo;
        Corvane::Common::MultiSample multiSample(undo);
        multiSample.CreateAndAddKeyZone()->LoadSampleFile(folder.getChildFile("a.wav"), false);
        multiSample.SaveToFile(context, folder.getChildFile("a.tavumultisample"));
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > kMaxInputBytes)
        return 0;
    Setup& setup = document_fuzz::GetSetup<Setup>();
    const juce::File path = setup.folder.getChildFile("bank.tavubank");
    document_fuzz::WriteDocument(setup.context, path, "MultiSampleBank", data, size);

    TavuTessary::MultiSampleBank bank;
    if (Corvane::Common::ReadBankDocument(setup.context, path, bank) != Corvane::Common::BankReadResult::kRead)
        return 0;
    juce::StringArray searchFolders;
    bool cancel = false;
    const int count = std::min(bank.multisample_file_path_size(), kMaxEntriesLoaded);
    for (int i = 0; i < count && !cancel; ++i)
    {
        // Only documents of the fuzzer's own folder: an entry may name any file at all. (The
        // library's own child test recurses without end on some paths it is given.)
        const juce::File entry = Corvane::Common::ResolveStoredPath(bank.multisample_file_path(i), setup.folder);
        if (entry.getParentDirectory() != setup.folder || !entry.existsAsFile())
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
