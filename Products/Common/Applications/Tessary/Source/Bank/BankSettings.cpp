#include "BankSettings.h"

#include "ApplicationContext.h"

namespace Corvane::Common
{
namespace BankSettings
{
juce::File GetFolder(ApplicationContext& context, const char* key)
{
    const juce::String folder = context.GetUserSettings().getValue(key, GetDocumentsFolder());
    return juce::File::isAbsolutePath(folder) ? juce::File(folder) : juce::File(GetDocumentsFolder());
}

juce::File GetTempBankCreationFolder(ApplicationContext& context)
{
    const juce::String folder = context.GetUserSettings().getValue(kTempBankCreationFolder, {});
    return juce::File::isAbsolutePath(folder) ? juce::File(folder)
                                              : juce::File::getSpecialLocation(juce::File::tempDirectory);
}
} // namespace BankSettings
} // namespace Corvane::Common
