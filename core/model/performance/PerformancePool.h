#pragma once

#include <cstdint>
#include <memory>

#include "PoolObject.h"
#include "SoundLibraryBase.h"

namespace Corvane {

class EngineContext;

// The engine context's performances by sound-database row id: one performance per id,
// made on demand, loaded in the background and shared by use count.
class PerformancePool : public DynamicObjectPoolBase, public SoundLibraryBase::Listener
{
public:
    static constexpr const char* kPoolName = "Performances";
    // Every pooled performance starts with this name.
    static constexpr const char* kObjectName = "Pool Object";

    // Holds as many performances as the product says (0: no limit); follows the sound
    // library's stored objects.
    explicit PerformancePool(EngineContext* context);
    ~PerformancePool() override;

    std::unique_ptr<PoolObject> CreateObject(int64_t id) override;
    // A performance that stays pooled drops the edits that were never stored.
    bool ReleaseUnused(PoolObject* object, bool dropNow) override;

    // SoundLibraryBase::Listener: the stored sound of a row was replaced; a pooled
    // performance of that row is loaded again.
    void SoundObjectChanged(SoundLibraryBase* library, int64_t rowId) override;
};

} // namespace Corvane
