/*
 * Feeds a temperature from an exchangeable source into the timed meter's accumulator on each tick,
 * and provides a reader that lists the thermal zone files once and then reads the hottest.
 */
#include "CpuTemperatureMeter.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>

#include "SystemDescriptors.h"
#include "ValueKinds.h"

namespace Corvane {

CpuTemperatureMeter::CpuTemperatureMeter() : TimedMeterValue("CPU Temperature", 250)
{
    SetDescriptor(&CpuTemperatureMeterDescriptor);
}

void CpuTemperatureMeter::timerCallback()
{
    int32_t reading = 0;
    if (source && source(reading))
        GetAccumulatorCell().store(reading, std::memory_order_relaxed);
    std::atomic<int32_t>& accumulator = GetAccumulatorCell();
    int32_t current = accumulator.load(std::memory_order_relaxed);
    // Replaces only the negative value just seen, so a reading stored by another producer in
    // between survives.
    if (current < 0)
        accumulator.compare_exchange_strong(current, 0, std::memory_order_relaxed);
    // Runs last, so that the base works on the fresh, non-negative value.
    TimedMeterValue::timerCallback();
}

ThermalZoneReader::ThermalZoneReader(const std::string& thermalRoot)
{
    std::error_code error;
    // With the error code, a root that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(thermalRoot, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("thermal_zone", 0) != 0)
            continue;
        const std::filesystem::path temp = entry.path() / "temp";
        if (std::filesystem::exists(temp, error))
            zoneFiles.push_back(temp.string());
    }
    std::sort(zoneFiles.begin(), zoneFiles.end());
}

bool ThermalZoneReader::Read(int32_t& milliCelsius) const
{
    bool any = false;
    // Starts at the minimum so that zones below zero count too; 41000 and 47500 give 47500.
    int64_t hottest = INT64_MIN;
    for (const std::string& file : zoneFiles) {
        std::ifstream stream(file);
        long long value = 0;
        if (stream >> value) {
            hottest = std::max<int64_t>(hottest, value);
            any = true;
        }
    }
    if (any)
        milliCelsius = int32_t(std::clamp<int64_t>(hottest, INT32_MIN, INT32_MAX));
    return any;
}

} // namespace Corvane
