/*
 * Copies a bank's audio and documents into a new folder and points the multisamples in memory at
 * the copies. CopyInto settles the folder's name and creates it, then CopyMultiSample handles one
 * multisample at a time: audio first, then the document, which is saved with the new paths. Each
 * path is logged before it changes, and Fail walks that log back. Only paths are put back: files
 * already copied stay on disk. The log also outlives a success, so a caller can still undo the
 * paths with PutBackPaths.
 */
#include "BankConsolidation.h"

#include "ApplicationContext.h"
#include "BankDocument.h"
#include "ClientPath.h"
#include "ModelConversion.h"
#include "MultiSample.h"
#include "OpenFile.h"

namespace Corvane::Common
{
namespace
{
constexpr const char* kMultiSamplesFolder = "Multisamples";
constexpr const char* kIllegalCharacters = "<>:/|?*\\\"";
// A bank name made only of characters that folder names may not hold.
constexpr const char* kFallbackFolderName = "Bank";

// Copies through the file as it was opened, which only a regular file is: a pipe in its
// place would hold the copy until a writer came, and give an empty copy then.
bool CopyRegularFile(const juce::File& source, const juce::File& target)
{
    const OwnedDescriptor opened(OpenFileForRead(source.getFullPathName().toStdString()));
    // The source is opened before an existing target is deleted, so a source that cannot be opened
    // costs nothing.
    return opened.IsOpen() && (!target.exists() || target.deleteFile())
           && juce::File(DescriptorPath(opened.Get())).copyFileTo(target);
}
} // namespace

juce::String GetNameWithoutExtension(const juce::File& file)
{
    const juce::String name = file.getFileName();
    const int dot = name.lastIndexOfChar('.');
    // "Soft.Kick.wav" gives "Soft.Kick". Testing for more than 0 keeps ".wav" whole, and a name
    // without a dot, where the index is -1, as well.
    return dot > 0 ? name.substring(0, dot) : name;
}

BankConsolidation::BankConsolidation(ApplicationContext& contextToUse, std::vector<MultiSample*> bankMultiSamples)
    : context(contextToUse), multiSamples(std::move(bankMultiSamples))
{
}

juce::String BankConsolidation::MakeFolderName(const juce::String& bankName)
{
    const juce::String name = bankName.trim().removeCharacters(kIllegalCharacters);
    return name.isNotEmpty() ? name : juce::String(kFallbackFolderName);
}

juce::File BankConsolidation::GetBankFile() const
{
    // folderName carries no number, so a bank folder called "Live 2" still holds a bank file
    // called "Live".
    return GetChildFileNamed(bankFolder, folderName + kBankFileExtension);
}

juce::File BankConsolidation::TakeUniqueName(const juce::File& folder, const juce::String& name,
                                             const juce::String& extension, juce::StringArray& taken) const
{
    juce::String candidate = name;
    // Names are compared without regard to case, so after "Kick.wav" a "kick.wav" becomes "kick
    // 2.wav". The check is against the names given out so far, not against the disk.
    for (int number = 2; taken.contains(candidate + extension, true); ++number)
        candidate = name + " " + juce::String(number);
    taken.add(candidate + extension);
    return GetChildFileNamed(folder, candidate + extension);
}

void BankConsolidation::PutBackPaths()
{
    // Going backwards means that a path logged more than once ends at its oldest value.
    for (auto entry = log.rbegin(); entry != log.rend(); ++entry)
    {
        if (entry->zone < 0)
            entry->multiSample->SetDocumentPath(entry->previous);
        else
            entry->multiSample->GetKeyZone(entry->zone)->GetSample().SetFilePath(entry->previous);
    }
    // With the log empty, a second call changes nothing.
    log.clear();
}

void BankConsolidation::Fail(const juce::String& message)
{
    // An empty message means the user has already been told, and only the paths are put back.
    if (message.isNotEmpty())
        context.GetDialogs().ShowWarning("File Error", message);
    PutBackPaths();
}

bool BankConsolidation::CopyInto(const juce::File& chosenFolder, const juce::String& bankName)
{
    folderName = MakeFolderName(bankName);
    const juce::File parent = MakeLegalFileName(chosenFolder.getParentDirectory(), chosenFolder.getFileName());
    bankFolder = GetChildFileNamed(parent, folderName);
    // An existing folder is never reused: if "Live" and "Live 2" are there, the loop ends at "Live
    // 3".
    for (int number = 2; bankFolder.exists(); ++number)
        bankFolder = GetChildFileNamed(parent, folderName + " " + juce::String(number));
    if (!bankFolder.createDirectory())
    {
        context.GetDialogs().ShowWarning("File Error", "Failed to create folder for consolidated bank '"
                                                           + bankFolder.getFullPathName() + "'");
        return false;
    }

    // Not created here: createDirectory makes missing parents, so the first audio folder brings
    // this one along.
    const juce::File multiSamplesFolder = bankFolder.getChildFile(kMultiSamplesFolder);
    for (MultiSample* multiSample : multiSamples)
        if (!CopyMultiSample(*multiSample, multiSamplesFolder))
            return false;
    return true;
}

bool BankConsolidation::CopyMultiSample(MultiSample& multiSample, const juce::File& multiSamplesFolder)
{
    const juce::File source = multiSample.GetDocumentPath();
    const juce::String name = GetNameWithoutExtension(source);
    // The rest of the file name, dot included, or empty when GetNameWithoutExtension kept the
    // whole name.
    const juce::String extension = source.getFileName().substring(name.length());
    // The document and its audio folder share one unique name.
    const juce::File document = TakeUniqueName(multiSamplesFolder, name, extension, documentNames);
    const juce::File audioFolder = GetChildFileNamed(multiSamplesFolder, GetNameWithoutExtension(document));
    if (!audioFolder.createDirectory())
    {
        Fail("Failed to create folder for multisample\n'" + audioFolder.getFullPathName() + "'");
        return false;
    }

    // These lists last for one multisample, so two multisamples that use the same audio file each
    // get a copy of their own.
    juce::StringArray audioNames;
    juce::Array<juce::File> copiedSources;
    juce::Array<juce::File> copiedTargets;
    for (int zone = 0; zone < multiSample.GetNumKeyZones(); ++zone)
    {
        Sample& sample = multiSample.GetKeyZone(zone)->GetSample();
        const juce::File audio = sample.GetFilePath();
        juce::File target;
        if (const int earlier = copiedSources.indexOf(audio); earlier >= 0)
        {
            // Two zones of one audio file share one copy.
            target = copiedTargets[earlier];
        }
        else
        {
            target = TakeUniqueName(audioFolder, GetNameWithoutExtension(audio),
                                    audio.getFileName().substring(GetNameWithoutExtension(audio).length()), audioNames);
            // CopyRegularFile deletes an existing target first, so a file must not be copied onto
            // itself.
            if (target != audio)
            {
                const bool copied = audio.getFullPathName().isNotEmpty() && CopyRegularFile(audio, target);
                if (!copied)
                {
                    Fail("Unable to copy sample from\n'" + audio.getFullPathName() + "'\nto\n'"
                         + target.getFullPathName() + "''");
                    return false;
                }
            }
            copiedSources.add(audio);
            copiedTargets.add(target);
        }
        log.push_back({&multiSample, zone, audio});
        sample.SetFilePath(target);
        // Counts zones rather than files: two zones that share one copy count as two.
        ++samplesCopied;
    }

    // Logged before the save, which comes after the loop so that the document is written with the
    // new audio paths.
    log.push_back({&multiSample, -1, source});
    if (!multiSample.SaveToFile(context, document))
    {
        // The writer has told the user.
        Fail({});
        return false;
    }
    ++multiSamplesCopied;
    return true;
}
} // namespace Corvane::Common
