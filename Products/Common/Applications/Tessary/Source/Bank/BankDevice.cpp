/*
 * Holds a popup and a block on activity around a device operation, and builds the user bank's
 * folder path.
 */
#include "BankDevice.h"

#include "BankCompiler.h"

namespace Corvane::Common
{
DevicePopupScope::DevicePopupScope(BankDevice& deviceToGuard, const juce::String& text) : device(deviceToGuard)
{
    if (!device.IsConnected())
        return;
    device.ShowPopupMessage(text, -1);
    device.PreventActivity(true, true);
    shown = true;
}

DevicePopupScope::~DevicePopupScope()
{
    // Without a connection at construction nothing was shown, so nothing is undone here.
    if (!shown || !device.IsConnected())
        return;
    device.ShowPopupMessage("", -1);
    device.PreventActivity(false, false);
}

juce::String MakeDeviceBankPath(const juce::String& rootPath)
{
    if (rootPath.isEmpty())
        return {};
    const ObjectId bank = MakeUserBankId();
    juce::String path = rootPath;
    // Trailing slashes are cut before one is added: "/data//" becomes "/data/", and a bare "/"
    // stays.
    while (path.length() > 1 && path.endsWithChar('/'))
        path = path.dropLastCharacters(1);
    if (!path.endsWithChar('/'))
        path << '/';
    return path + "Internal/Collections/Sample/"
           + juce::String::formatted("%02x-%04x", bank.GetVendorKind(), bank.GetBankNumber());
}
} // namespace Corvane::Common
