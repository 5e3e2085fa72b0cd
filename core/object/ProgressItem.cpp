/*
 * Keeps a done count and a total and publishes their ratio as the percentage value of a parameter.
 * SetTotal, Advance and SetDone take the context write lock, change a count and publish before
 * releasing it, so the two counts and the percentage stay consistent.
 */
#include "ProgressItem.h"

#include <atomic>

#include "ContextWriteLock.h"
#include "EngineContext.h"
#include "ProgressManager.h"
#include "descriptors/SharedDescriptors.h"

namespace Corvane {

namespace {
std::atomic<bool> progressEnabled{true};
constexpr float kPercent = 100.0f;
} // namespace

bool ProgressItem::IsProgressEnabled()
{
    return progressEnabled.load();
}

void ProgressItem::SetProgressEnabled(bool enabled)
{
    progressEnabled.store(enabled);
}

ProgressItem::ProgressItem(const char* itemName, int32_t itemTotal) : total(itemTotal)
{
    Init(itemName, &PercentUnsignedDescriptor, IntValue(0), 1);
}

void ProgressItem::SetTotal(int32_t newTotal, bool resetDone)
{
    ContextWriteLock lock(GetContext());
    if (resetDone)
        done = 0;
    total = newTotal;
    PublishPercentage();
}

void ProgressItem::Advance(int32_t amount)
{
    ContextWriteLock lock(GetContext());
    done += amount;
    PublishPercentage();
}

void ProgressItem::SetDone(int32_t amount)
{
    ContextWriteLock lock(GetContext());
    done = amount;
    PublishPercentage();
}

void ProgressItem::PublishPercentage()
{
    // A total that is not positive has no meaningful share; report nothing done.
    const int32_t percentage = total > 0 ? int32_t(float(done) / float(total) * kPercent) : 0;
    // The cast drops the fraction, so 2 of 3 gives 66. A done count above the total gives more
    // than 100 here and is left to the descriptor's clipping in SetValue.
    SetValue(IntValue(percentage), kChangeModeDirect);
}

GlobalProgressItem::GlobalProgressItem(EngineContext* context, const char* itemName, int32_t itemTotal)
    : ProgressItem(itemName, itemTotal)
{
    // The switch is read at construction, so turning it on later does not add items that already
    // exist.
    if (context != nullptr && IsProgressEnabled())
        if (ProgressManager* progress = context->GetProgressManager())
            progress->AddChild(this);
}

} // namespace Corvane
