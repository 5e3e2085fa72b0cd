#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "TimedMeterValue.h"

namespace Corvane {

// The processor's temperature in thousandths of a degree Celsius. A temperature source,
// when given, is read on the meter's own tick and stored into the accumulator, as any
// producer would; a negative accumulator shows as 0.
class CpuTemperatureMeter : public TimedMeterValue
{
public:
    // False when no temperature could be read.
    using Source = std::function<bool(int32_t& milliCelsius)>;

    CpuTemperatureMeter();

    void SetSource(Source temperatureSource) { source = std::move(temperatureSource); }
    void timerCallback() override;

private:
    Source source;
};

// The Linux thermal zones (/sys/class/thermal/thermal_zone*/temp), read as the hottest.
class ThermalZoneReader
{
public:
    explicit ThermalZoneReader(const std::string& thermalRoot = "/sys/class/thermal");

    bool HasZones() const { return !zoneFiles.empty(); }
    const std::vector<std::string>& GetZoneFiles() const { return zoneFiles; }
    // The highest temperature of the zones that can be read; false when none can.
    bool Read(int32_t& milliCelsius) const;

private:
    std::vector<std::string> zoneFiles;
};

} // namespace Corvane
