#pragma once

#include <cstdint>
#include <memory>

#include "PooledObject.h"

namespace Corvane {

class EngineContext;

// The engine context's performances by sound-database row id: one performance per id,
// made on demand and shared by use count.
class PerformancePool : public DynamicObjectPoolBase
{
public:
    static constexpr const char* kPoolName = "Performances";
    // Every pooled performance starts with this name.
    static constexpr const char* kObjectName = "Pool Object";

    // Holds as many performances as the product says (0: no limit).
    explicit PerformancePool(EngineContext* context);

    std::unique_ptr<PoolObject> CreateObject(int64_t id) override;
};

} // namespace Corvane
