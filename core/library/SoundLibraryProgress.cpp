#include "SoundLibraryProgress.h"

#include "ContextWriteLock.h"
#include "EngineContext.h"
#include "ProgressItem.h"

namespace Corvane {

ScopedProgressItem::ScopedProgressItem(EngineContext* owner, std::string itemText, int32_t total)
    : context(owner), text(std::move(itemText))
{
    if (context == nullptr)
        return;
    ContextWriteLock lock(context);
    item = std::make_unique<GlobalProgressItem>(context, text.c_str(), total);
}

ScopedProgressItem::~ScopedProgressItem()
{
    if (!item)
        return;
    ContextWriteLock lock(context);
    item.reset();
}

void ScopedProgressItem::Advance(int32_t amount)
{
    // The item takes the context's write lock itself.
    if (item)
        item->Advance(amount);
}

void ScopedProgressItem::SetDone(int32_t amount)
{
    if (item)
        item->SetDone(amount);
}

ProgressItem* ScopedProgressItem::Get() const
{
    return item.get();
}

} // namespace Corvane
