#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "DeletedAtShutdown.h"
#include "EffectAlgorithmBase.h"

namespace Corvane {

// The process-wide registry of effect algorithms, in index order. It holds bypass ("Off")
// at index 0 and does not change after it is made; lookups of unknown algorithms answer
// the first one.
class EffectAlgorithmManager : public DeletedAtShutdown
{
public:
    struct Entry
    {
        std::unique_ptr<EffectAlgorithmBase> algorithm;
        bool hidden = false;
    };

    // Made on first use, unlocked: the engine context's start-up and the static
    // descriptors reach it first.
    static EffectAlgorithmManager* GetInstance();
    ~EffectAlgorithmManager() override;

    // The first algorithm with the uuid, else the first one; out-of-range error when empty.
    EffectAlgorithmBase* FindByUuid(const ObjectId& uuid) const;
    // Out-of-range error at or beyond the count.
    EffectAlgorithmBase* GetAlgorithm(int32_t index) const;
    bool IsHidden(int32_t index) const;
    int32_t GetCount() const { return int32_t(entries.size()); }

private:
    EffectAlgorithmManager();
    void Add(std::unique_ptr<EffectAlgorithmBase> algorithm, bool hidden);

    std::vector<Entry> entries;
};

} // namespace Corvane
