#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace Corvane::Common
{
class ApplicationContext;
class MultiSample;

// Gathers a bank's documents and audio into one new folder:
//   bank folder / "Multisamples" / document file        (rewritten with the new paths)
//   bank folder / "Multisamples" / document name / audio file
// Documents or audio files of one name from different places get " 2", " 3", ... so none
// overwrites another. Every path it changes in the multisamples is logged, so a failure
// can put all of them back; the source files are never changed.
class BankConsolidation
{
public:
    BankConsolidation(ApplicationContext& context, std::vector<MultiSample*> multiSamples);

    // The bank's name made fit for a folder: trimmed, without the characters file names
    // may not hold.
    static juce::String MakeFolderName(const juce::String& bankName);

    // Creates the bank folder below the chosen folder and copies everything into it.
    // False after the alert that says why, with every path put back.
    bool CopyInto(const juce::File& chosenFolder, const juce::String& bankName);
    void PutBackPaths();

    const juce::File& GetBankFolder() const { return bankFolder; }
    juce::File GetBankFile() const;
    int GetNumMultiSamplesCopied() const { return multiSamplesCopied; }
    int GetNumSamplesCopied() const { return samplesCopied; }

private:
    struct LoggedPath
    {
        MultiSample* multiSample;
        int zone; // -1: the document's own path
        juce::File previous;
    };

    bool CopyMultiSample(MultiSample& multiSample, const juce::File& multiSamplesFolder);
    juce::File TakeUniqueName(const juce::File& folder, const juce::String& name, const juce::String& extension,
                              juce::StringArray& taken) const;
    void Fail(const juce::String& message);

    ApplicationContext& context;
    std::vector<MultiSample*> multiSamples;
    juce::String folderName;
    juce::File bankFolder;
    std::vector<LoggedPath> log;
    juce::StringArray documentNames;
    int multiSamplesCopied = 0;
    int samplesCopied = 0;
};

// The name a file gives its multisample: the file name without its last extension, the
// whole name when its only dot is the first character.
juce::String GetNameWithoutExtension(const juce::File& file);
} // namespace Corvane::Common
