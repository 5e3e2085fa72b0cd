#pragma once

#include <juce_core/juce_core.h>

namespace TavuTessary
{
class MultiSampleBank;
}

namespace Corvane::Common
{
class ApplicationContext;

constexpr const char* kBankFileExtension = ".tavubank";
constexpr const char* kBankFilePattern = "*.tavubank";

// The .tavubank document: the document header and one MultiSampleBank block that lists
// the bank's texts and its multisample documents, relative to the bank file's folder.
enum class BankReadResult
{
    kRead,
    // The document header is missing, foreign or of another product.
    kNotABank,
    // The header is a bank's, but what follows it is not.
    kDamaged
};

// Replaces the file as a whole, so a failed write keeps the old document.
bool WriteBankDocument(const ApplicationContext& context, const juce::File& file,
                       const TavuTessary::MultiSampleBank& bank);
// Whatever fields the bank block yields are kept in bank, also from a damaged block.
BankReadResult ReadBankDocument(const ApplicationContext& context, const juce::File& file,
                                TavuTessary::MultiSampleBank& bank);
} // namespace Corvane::Common
