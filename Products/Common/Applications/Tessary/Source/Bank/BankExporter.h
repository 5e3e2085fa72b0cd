#pragma once

#include "TransferJob.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace Corvane
{
class CodedStreamOutput;
}

namespace Corvane::Common
{
// The texts of a bank that travel with its compiled form.
struct BankTexts
{
    juce::String name;
    juce::String author;
    juce::String notes;
};

constexpr const char* kCompiledBankFileExtension = ".tavucompiledbank";
constexpr const char* kCompiledBankFilePattern = "*.tavucompiledbank";
// A compiled-bank file holds one or two PCM files; its readers refuse any other count.
constexpr int kMaxExportedPcmFiles = 2;

// Packs a compiled bank into one .tavucompiledbank container: the header listing
// "Metadata", "Precache", "PCM" (n items) and "ObjectInfo", then each file as a
// size-prefixed block, then the bank's ObjectInfo. The container is written beside the
// target and renamed over it only when complete, so a failed or cancelled export leaves
// the user's file as it was.
class BankExporter
{
public:
    static constexpr size_t kCopyBufferBytes = 131072;

    BankExporter(TransferJob& job, const std::vector<TransferFile>& files);

    // False after an alert, or without one when cancelled.
    bool Export(const juce::File& exportFile, const BankTexts& texts);

    // The alert text for a bank whose PCM files the container cannot carry; empty when fine.
    static juce::String DescribePcmCountProblem(int numPcmFiles);

private:
    bool WriteContainer(const std::string& path, const BankTexts& texts);
    bool CopyFileIntoContainer(CodedStreamOutput& output, const juce::File& file);

    TransferJob& job;
    std::vector<juce::File> metadata;
    std::vector<juce::File> precache;
    std::vector<juce::File> pcm;
    uint64_t totalBytes = 0;
};
} // namespace Corvane::Common
