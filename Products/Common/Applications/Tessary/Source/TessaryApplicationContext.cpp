/*
 * Fills the context once, in its constructor: look-and-feel first, then the client, then one
 * supported-device entry copied from each row of the shared table.
 */
#include "TessaryApplicationContext.h"

#include "BinaryData.h"
#include "CommonLookAndFeel.h"
#include "CommonProductClient.h"
#include "SupportedDeviceTable.h"

namespace Corvane::Common
{
TessaryApplicationContext::TessaryApplicationContext()
{
    SetLookAndFeel(std::make_unique<TessaryLookAndFeel>(), GetApplicationFont());
    client = std::make_unique<CommonProduct::CommonProductClient>();

    supportedDevices.reserve(supportedDevices.size() + CommonProduct::kSupportedDeviceRows.size());
    for (const auto& row : CommonProduct::kSupportedDeviceRows)
        supportedDevices.push_back({ row.deviceName, row.modelCode, row.minimumVersion });
}

const juce::Font& TessaryApplicationContext::GetApplicationFont()
{
    // A function-local static is built on the first call, here from the constructor above, and
    // later callers get a reference to that same font.
    static const juce::Font font(juce::Typeface::createSystemTypefaceFor(BinaryData::RobotoRegular_ttf,
                                                                         (size_t) BinaryData::RobotoRegular_ttfSize));
    return font;
}
} // namespace Corvane::Common
