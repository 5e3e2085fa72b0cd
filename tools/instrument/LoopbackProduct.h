#pragma once

#include <memory>
#include <string>
#include <vector>

#include "EngineProductBase.h"
#include "ProductCallLog.h"

namespace Tessary::Instrument {

// The product of the loopback instrument: the identity that clients check, the product
// service and the content-installation service. Like every product it publishes itself on
// construction, so it must exist before the engine context and outlive it. Every client
// is admitted.
class LoopbackProduct : public Corvane::EngineProductBase
{
public:
    static constexpr const char* kProductName = "Tavu strelline";
    static constexpr const char* kProductNameCode = "m52730";
    static constexpr const char* kProductVersion = "2.0.0";
    // Performances the pool keeps: the two of a sound transition, those clients edit and a
    // few recently played; past it the unused ones make room.
    static constexpr int kPerformancePoolCapacity = 16;

    void InitialiseGlobals() override {}
    std::string GetProductName() override { return kProductName; }
    std::string GetProductNameCode() override { return kProductNameCode; }
    std::string GetProductVersion() override { return kProductVersion; }
    std::vector<std::shared_ptr<rpcz::service>> CreateProductServices(Corvane::Server* server) override;
    // No calibration data on a loopback instrument: both calls fail.
    bool GetCalibrationData(Corvane::EngineContext* context, std::string& bytes) override;
    bool SetCalibrationData(Corvane::EngineContext* context, const std::string& bytes) override;
    // The free space of the file system that holds the instrument's root.
    uint64_t GetAvailableUserStorageSpace(int deviceIndex) override;
    std::unique_ptr<Corvane::Object> CreateSettingsObject(Corvane::EngineContext* context) override;
    int GetPerformancePoolSetting() override { return kPerformancePoolCapacity; }
    int GetIdentityFamilyCode() override { return 0; }
    int GetIdentityMemberCode() override { return 0; }

    // What clients asked of the instrument as a device.
    const ProductCallLog& GetCallLog() const { return callLog; }

private:
    ProductCallLog callLog;
};

} // namespace Tessary::Instrument
