#include "TessaryApplicationContext.h"

#include "BinaryData.h"
#include "CommonLookAndFeel.h"
#include "CommonProductClient.h"

namespace Corvane::Common
{
namespace
{
constexpr int kNumSupportedDevices = 8;
}

TessaryApplicationContext::TessaryApplicationContext()
{
    SetLookAndFeel(std::make_unique<TessaryLookAndFeel>(), GetApplicationFont());
    client = std::make_unique<CommonProduct::CommonProductClient>();

    // The first row whose name begins an instrument's name decides, so no name may begin
    // with an earlier row's name.
    supportedDevices.reserve(supportedDevices.size() + kNumSupportedDevices);
    supportedDevices.push_back({ "Tavu strelline", "m52730", "2.0.0" });
    supportedDevices.push_back({ "Tavu quorbit", "m64085", "1.1.0" });
    supportedDevices.push_back({ "Tavu halvine", "m64085", "2.0.0" });
    supportedDevices.push_back({ "Tavu pellacore", "m64085", "2.0.0" });
    supportedDevices.push_back({ "Tavu vesperon", "m64085", "2.0.0" });
    supportedDevices.push_back({ "Tavu kestrane", "m52730", "3.0.9" });
    supportedDevices.push_back({ "Tavu drumelle", "m52730", "3.0.9" });
    supportedDevices.push_back({ "Tavu lumerith", "m52730", "3.0.9" });
}

const juce::Font& TessaryApplicationContext::GetApplicationFont()
{
    static const juce::Font font(juce::Typeface::createSystemTypefaceFor(BinaryData::RobotoRegular_ttf,
                                                                         (size_t) BinaryData::RobotoRegular_ttfSize));
    return font;
}
} // namespace Corvane::Common
