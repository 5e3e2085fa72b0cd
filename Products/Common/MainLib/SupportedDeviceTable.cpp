/*
 * Holds the table of supported instruments and finds an instrument's row by the beginning of its
 * name.
 */
#include "SupportedDeviceTable.h"

namespace Corvane::CommonProduct
{
const std::array<SupportedDeviceRow, 8> kSupportedDeviceRows { {
    { "Tavu strelline", "m52730", "2.0.0" },
    { "Tavu quorbit", "m64085", "1.1.0" },
    { "Tavu halvine", "m64085", "2.0.0" },
    { "Tavu pellacore", "m64085", "2.0.0" },
    { "Tavu vesperon", "m64085", "2.0.0" },
    { "Tavu kestrane", "m52730", "3.0.9" },
    { "Tavu drumelle", "m52730", "3.0.9" },
    { "Tavu lumerith", "m52730", "3.0.9" },
} };

const SupportedDeviceRow* FindSupportedDeviceRow(const std::string& instanceName)
{
    // A name with a suffix after the row's text still matches; one shorter than the row's text
    // compares unequal, as does an empty one.
    for (const auto& row : kSupportedDeviceRows)
        if (instanceName.compare(0, std::char_traits<char>::length(row.deviceName), row.deviceName) == 0)
            return &row;
    return nullptr;
}
} // namespace Corvane::CommonProduct
