#pragma once

#include <cstdint>
#include <vector>

namespace Corvane {

class EngineContext;
class MixerSignalSelector;

// What an insert-effect container is: its engine context, its kind (3 for the racks of an
// output channel, 1 for a track's rack) and the signal selectors of its effects, which
// follow the container's performance.
class InsertEffectContainerInfo
{
public:
    static constexpr int32_t kKindTrackRack = 1;
    static constexpr int32_t kKindOutputRack = 3;

    InsertEffectContainerInfo(EngineContext* context, int32_t kind) : containerContext(context), containerKind(kind) {}
    virtual ~InsertEffectContainerInfo() = default;

    virtual EngineContext* GetContext() const { return containerContext; }
    int32_t GetContainerKind() const { return containerKind; }
    std::vector<MixerSignalSelector*>& GetSignalSelectors() { return selectors; }

private:
    EngineContext* containerContext;
    int32_t containerKind;
    std::vector<MixerSignalSelector*> selectors;
};

} // namespace Corvane
