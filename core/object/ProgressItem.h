#pragma once

#include <cstdint>

#include "Parameter.h"

namespace Corvane {

// How far a long server-side operation has come, as a read-only percentage parameter.
class ProgressItem : public ReadOnlyIntParameter
{
public:
    ProgressItem(const char* name, int32_t total);

    void SetTotal(int32_t total, bool resetDone);
    void Advance(int32_t amount);
    void SetDone(int32_t amount);
    // The caller holds the context write lock.
    void PublishPercentage();

    int32_t GetTotal() const { return total; }
    int32_t GetDone() const { return done; }

    // The process-wide "Enable Progress" switch.
    static bool IsProgressEnabled();
    static void SetProgressEnabled(bool enabled);

private:
    int32_t total;
    int32_t done = 0;
};

// A progress item that, while it exists, is a child of its context's "Progress" object.
class GlobalProgressItem : public ProgressItem
{
public:
    GlobalProgressItem(EngineContext* context, const char* name, int32_t total);
};

} // namespace Corvane
