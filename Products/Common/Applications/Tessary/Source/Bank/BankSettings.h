#pragma once

#include <juce_core/juce_core.h>

namespace Corvane::Common
{
class ApplicationContext;

// The user settings of the BANK tab.
namespace BankSettings
{
constexpr const char* kLastUsedBankFolder = "LastUsedBankFolder";
constexpr const char* kLastUsedCompiledBankFolder = "LastUsedCompiledBankFolder";
constexpr const char* kTempBankCreationFolder = "TempBankCreationFolder";
// The multisample list's header: column order, widths and sort.
constexpr const char* kBankListBox = "BankListBox";

// A folder setting, or the Documents folder while it holds no absolute path.
juce::File GetFolder(ApplicationContext& context, const char* key);
// Where transfers make their temporary folders: the setting, else the system's
// temporary-files folder.
juce::File GetTempBankCreationFolder(ApplicationContext& context);
} // namespace BankSettings
} // namespace Corvane::Common
