// Loading a .tavumultisample document from arbitrary bytes. The first byte chooses
// whether the bytes are the whole file or only the payload behind a sound header, so
// that the payload conversion is reached as well as the container checks.
#include "DocumentFuzzSupport.h"
#include "MultiSample.h"

#include <cstddef>
#include <cstdint>

namespace
{
constexpr size_t kMaxInputBytes = 65536;

struct Setup : document_fuzz::Setup
{
    Setup() : document_fuzz::Setup("fuzz-document-") {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > kMaxInputBytes)
        return 0;
    Setup& setup = document_fuzz::GetSetup<Setup>();
    const juce::File path = setup.folder.getChildFile("doc.tavumultisample");
    document_fuzz::WriteDocument(setup.context, path, "MultiSample", data, size);

    juce::UndoManager undo;
    Corvane::Common::MultiSample model(undo);
    juce::StringArray searchFolders;
    bool changed = false;
    bool cancel = false;
    Corvane::Common::MultiSample::LoadFromFile(setup.context, model, path, searchFolders, (data[0] & 2) != 0, &changed,
                                               &cancel);
    model.UpdateMemoryUsage();
    model.AreKeyZonesValid();
    return 0;
}
