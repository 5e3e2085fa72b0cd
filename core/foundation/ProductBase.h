#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace Corvane
{
class EngineContext;

// The product that runs the framework's server side. A product derives from it; its
// constructor publishes the instance process-wide, and code that finds no product skips
// the product's part.
class ProductBase
{
public:
    ProductBase();
    virtual ~ProductBase();

    ProductBase(const ProductBase&) = delete;
    ProductBase& operator=(const ProductBase&) = delete;

    // The published product, or null when none exists (the desktop application).
    static ProductBase* GetProduct();

    virtual bool GetCalibrationData(EngineContext* context, std::string& bytes) = 0;
    virtual bool SetCalibrationData(EngineContext* context, const std::string& bytes) = 0;
    virtual uint64_t GetAvailableUserStorageSpace(int /*deviceIndex*/) { return 0; }

protected:
    std::mutex mutex;
    bool preloaded = false;  // the sample data has been preloaded
};
} // namespace Corvane
