#pragma once

// What the document fuzz targets share: dialogs that answer nothing, a folder of their
// own with one short audio file, and the input written as the document to load.
#include "ApplicationContext.h"
#include "CodedStreamOutput.h"
#include "UserDialogs.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace document_fuzz
{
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

// A temporary folder of this process holding "a.wav" (64 silent frames), and a context
// whose dialogs answer nothing.
struct Setup
{
    explicit Setup(const juce::String& folderPrefix)
    {
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile(folderPrefix + juce::String(static_cast<int>(::getpid())));
        folder.createDirectory();
        context.SetDialogs(std::make_unique<NoDialogs>());
        juce::WavAudioFormat wav;
        auto* stream = new juce::FileOutputStream(folder.getChildFile("a.wav"));
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream, 48000.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> buffer(1, 64);
        buffer.clear();
        writer->writeFromAudioSampleBuffer(buffer, 0, 64);
    }

    juce::File folder;
    Corvane::Common::ApplicationContext context;
};

// The bytes after the first as the whole file, or, when the first byte is odd, as the
// payload behind a valid header of payloadType, so that the payload is reached as well
// as the container checks.
inline void WriteDocument(Corvane::Common::ApplicationContext& context, const juce::File& path, const char* payloadType,
                          const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1)
    {
        std::ostringstream file;
        Corvane::CodedStreamOutput output;
        output.OpenStdStream(file);
        context.WriteDocumentHeader(output, "SingleItem", payloadType, {});
        output.WriteBytes(bytes);
        output.Finish();
        path.replaceWithData(file.str().data(), file.str().size());
    }
    else
    {
        path.replaceWithData(bytes.data(), bytes.size());
    }
}

// Made on first use; its folder goes when the run exits (a crash leaves it behind).
template <typename SetupType>
SetupType& GetSetup()
{
    static SetupType* setup = [] {
        auto* made = new SetupType();
        std::atexit([] { GetSetup<SetupType>().folder.deleteRecursively(); });
        return made;
    }();
    return *setup;
}
} // namespace document_fuzz
