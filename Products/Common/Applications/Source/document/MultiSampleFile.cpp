/*
 * Writes a multisample document to disk, reads it back and repairs references to audio files that
 * have moved. Saving builds the whole file in memory and replaces the target in a single step.
 * Loading checks the headers, then resolves each zone's wave path, first as stored, then ignoring
 * case, then through LocateMissingFile, and hands the message to the model only when all of them
 * resolved. A list of search folders and a cancel flag passed in by the caller carry the user's
 * answers from one file to the next, and from one document to the next if the caller reuses them.
 */
#include "MultiSampleFile.h"

#include "ApplicationContext.h"
#include "CodedStreamInput.h"
#include "CodedStreamOutput.h"
#include "ModelConversion.h"
#include "MultiSample.h"
#include "ObjectFileHeader.h"
#include "Products/Common/Applications/Source/SampleData.pb.h"
#include "SafeFileSave.h"

#include <limits>
#include <sstream>

namespace Corvane::Common
{
namespace
{
constexpr const char* kFileType = "SingleItem";
constexpr const char* kPayloadType = "MultiSample";
constexpr const char* kExtendedFileInfoType = "ExtendedFileInfo";

enum MissingFileChoice
{
    kChoiceCancel = 0,
    kChoiceSearchFolder = 1,
    kChoiceLocateFile = 2,
    kChoiceSkip = 3,
};

juce::String LastPathComponent(const juce::String& path)
{
    const int lastSeparator = juce::jmax(path.lastIndexOfChar('/'), path.lastIndexOfChar('\\'));
    return path.substring(lastSeparator + 1);
}

void AddSearchFolder(juce::StringArray& searchFolders, const juce::File& folder)
{
    searchFolders.addIfNotAlreadyThere(folder.getFullPathName());
}

bool IsUsableAudioPath(const juce::File& file)
{
    return file.getFullPathName().isNotEmpty() && file.existsAsFile();
}
} // namespace

juce::File FindFileRecursively(const juce::File& folder, const juce::String& name)
{
    if (name.isEmpty() || !folder.isDirectory())
        return {};
    // Symbolic links are followed but not in cycles, so a link back to a parent cannot make the
    // search endless. When several files match, the first one iterated wins.
    for (const juce::DirectoryEntry& entry :
         juce::RangedDirectoryIterator(folder, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::noCycles))
        if (entry.getFile().getFileName().equalsIgnoreCase(name))
            return entry.getFile();
    return {};
}

juce::File FindChildIgnoringCase(const juce::File& folder, const juce::String& relativePath)
{
    juce::StringArray parts;
    parts.addTokens(relativePath.replaceCharacter('\\', '/'), "/", "");
    parts.removeEmptyStrings();
    // A leading slash makes the path absolute, which cannot name anything below folder.
    if (parts.isEmpty() || relativePath.startsWithChar('/'))
        return {};
    juce::File current = folder;
    for (const juce::String& part : parts)
    {
        // These have no directory entry to compare names with, so they are applied directly.
        if (part == "." || part == "..")
        {
            current = current.getChildFile(part);
            continue;
        }
        // An exact match wins over one that differs in case; the directory is scanned only without
        // it. For "Drums/Kick.WAV" a folder "drums" is entered first and "kick.wav" is then looked
        // up inside it.
        juce::File exact = GetChildFileNamed(current, part);
        if (!exact.exists())
        {
            exact = juce::File();
            for (const juce::DirectoryEntry& entry :
                 juce::RangedDirectoryIterator(current, false, "*", juce::File::findFilesAndDirectories))
                if (entry.getFile().getFileName().equalsIgnoreCase(part))
                {
                    exact = entry.getFile();
                    break;
                }
            if (exact == juce::File())
                return {};
        }
        current = exact;
    }
    return current.existsAsFile() ? current : juce::File();
}

juce::File LocateMissingFile(ApplicationContext& context, const juce::String& storedPath,
                             juce::StringArray& searchFolders, const juce::File& documentFolder,
                             const juce::String& patterns, bool* cancel)
{
    const juce::String name = LastPathComponent(storedPath);
    if (name.isNotEmpty())
    {
        // Only the last component is looked up, so "Old/Kick.wav" is found as Kick.wav beside the
        // document.
        const juce::File beside = FindChildIgnoringCase(documentFolder, name);
        if (beside.existsAsFile())
            return beside;
        // Folders named for earlier files are tried before the user is asked, so one answer can
        // serve many files.
        for (const juce::String& folder : searchFolders)
            if (const juce::File found = FindFileRecursively(juce::File(folder), name); found != juce::File())
                return found;
    }

    UserDialogs& dialogs = context.GetDialogs();
    // Repeats in one case only: a searched folder without the file. Each other answer, a closed
    // chooser included, returns.
    for (;;)
    {
        const int choice = dialogs.AskQuestion("Missing File", "Please locate missing file\n'" + name + "'",
                                               {{"Search Folder", kChoiceSearchFolder},
                                                {"Locate File", kChoiceLocateFile},
                                                {"Skip", kChoiceSkip},
                                                {"Cancel", kChoiceCancel, true}});
        if (choice == kChoiceSearchFolder)
        {
            const juce::File folder = dialogs.ChooseFolder("Select folder to recursively search", documentFolder,
                                                           patterns.isEmpty() ? juce::String("*") : patterns);
            if (folder == juce::File())
                return {};
            if (const juce::File found = FindFileRecursively(folder, name); found != juce::File())
            {
                AddSearchFolder(searchFolders, folder);
                return found;
            }
            continue;
        }
        if (choice == kChoiceLocateFile)
        {
            const juce::File chosen = dialogs.ChooseFileToOpen(
                "Locate Missing File (maybe with a different name): " + name, documentFolder, patterns);
            if (chosen == juce::File())
                return {};
            AddSearchFolder(searchFolders, chosen.getParentDirectory());
            return chosen;
        }
        if (choice == kChoiceSkip)
            return {};
        // Skip and a closed chooser return the same empty file without touching the flag, so only
        // this lets the caller tell a cancel apart.
        if (cancel != nullptr)
            *cancel = true;
        return {};
    }
}

bool MultiSample::SaveToFile(ApplicationContext& context, const juce::File& path)
{
    bool ok = false;
    try
    {
        // Nothing touches the target until all bytes exist, so an exception or a failed header
        // leaves the old file as it was.
        std::ostringstream bytes;
        CodedStreamOutput output;
        output.OpenStdStream(bytes);
        if (context.WriteDocumentHeader(output, kFileType, kPayloadType, {}))
        {
            TavuTessary::MultiSample message;
            // The target's folder, not the previous one, is the base for the stored wave paths.
            ToMessage(message, path.getParentDirectory());
            output.WriteMessage(message);
            ok = output.Finish() && SaveFileSafely(path, bytes.str());
        }
    }
    catch (const std::exception&)
    {
        ok = false;
    }

    if (!ok)
    {
        context.GetDialogs().ShowWarning("File Error", "Failed to create file at\n'" + path.getFullPathName() + "'");
        return false;
    }
    documentPath = path;
    return true;
}

bool MultiSample::LoadFromFile(ApplicationContext& context, MultiSample& model, const juce::File& path,
                               juce::StringArray& searchFolders, bool readFrames, bool* pathsChanged, bool* cancel)
{
    const juce::File folder = path.getParentDirectory();
    TavuTessary::MultiSample message;
    try
    {
        juce::String version, created, notes;
        if (!context.ReadDocumentHeader(path, {kFileType, kPayloadType}, version, created, notes))
            return false;

        // The file is opened a second time to reach the payload, as ReadDocumentHeader hands back
        // only the texts. The first of the two payloads is skipped and the second is read as the
        // message.
        CodedStreamInput input;
        ObjectFileHeader header;
        constexpr int anyCount = std::numeric_limits<int>::max();
        if (!input.OpenFile(path.getFullPathName().toStdString()) || !header.Read(input)
            || header.payload_info_size() != 2
            || !header.CheckPayload(0, kExtendedFileInfoType, 0, 0, -anyCount, anyCount)
            || !header.CheckPayload(1, kPayloadType, TavuTessary::MultiSample::CURRENT_VERSION,
                                    TavuTessary::MultiSample::CURRENT_VERSION, -anyCount, anyCount)
            || !input.SkipBlock() || !input.ReadMessage(message))
            return false;
    }
    catch (const std::exception&)
    {
        return false;
    }

    // Zones past the limit are not resolved, so a missing file there raises no question.
    const int count = juce::jmin(message.key_zone_size(), kMaxKeyZones);
    for (int i = 0; i < count; ++i)
    {
        TavuTessary::Sample& sample = *message.mutable_key_zone(i)->mutable_sample();
        if (IsUsableAudioPath(ResolveStoredPath(sample.wave_file_path(), folder)))
            continue;
        // A document written on a system whose file names ignore case.
        const juce::File sameIgnoringCase = FindChildIgnoringCase(folder, FromUtf8(sample.wave_file_path()));
        if (IsUsableAudioPath(sameIgnoringCase))
        {
            // pathsChanged stays as it is here; it reports only files found by LocateMissingFile.
            sample.set_wave_file_path(sameIgnoringCase.getRelativePathFrom(folder).toStdString());
            continue;
        }
        // The user cancelled an earlier load of this series: fail without asking again.
        if (cancel != nullptr && *cancel)
            return false;
        const juce::File found = LocateMissingFile(context, FromUtf8(sample.wave_file_path()), searchFolders, folder,
                                                   kAudioFilePatterns, cancel);
        // Skip fails this document too, but leaves cancel unset, so a later document in the series
        // can still ask.
        if (found == juce::File() || (cancel != nullptr && *cancel))
            return false;
        sample.set_wave_file_path(found.getRelativePathFrom(folder).toStdString());
        if (pathsChanged != nullptr)
            *pathsChanged = true;
    }

    // The model is first changed here, so the failures above leave it as it was.
    model.FromMessage(message, path, readFrames);
    return model.AreKeyZonesValid();
}
} // namespace Corvane::Common
