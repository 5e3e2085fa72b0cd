#pragma once

#include <array>
#include <string>

namespace Corvane::CommonProduct
{
// One instrument model that the application connects to, as plain texts: the application
// builds its device table from these rows, and the loopback instrument checks the name it is
// announced under against them without linking the application.
struct SupportedDeviceRow
{
    const char* deviceName;
    const char* modelCode;
    const char* minimumVersion;
};

// In table order. The first row whose name begins an instrument's name decides, so no name
// may begin with an earlier row's name.
extern const std::array<SupportedDeviceRow, 8> kSupportedDeviceRows;

// The first row whose device name begins the instance name (letter case counting); null when
// none does, and the application then ignores the instrument.
const SupportedDeviceRow* FindSupportedDeviceRow(const std::string& instanceName);
} // namespace Corvane::CommonProduct
