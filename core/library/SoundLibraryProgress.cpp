#include "SoundLibraryProgress.h"

#include <mutex>
#include <utility>
#include <vector>

#include "ContextWriteLock.h"
#include "EngineContext.h"
#include "ProgressItem.h"

namespace Corvane {

namespace {
thread_local int heldDatabases = 0;

// Items whose removal had to wait, with the text that names them.
struct LeftItem
{
    EngineContext* context;
    std::unique_ptr<std::string> text;
    std::unique_ptr<GlobalProgressItem> item;
};
std::mutex leftMutex;
std::vector<LeftItem> leftItems;

bool LockContext(EngineContext* context)
{
    if (heldDatabases == 0) {
        context->LockExclusive();
        return true;
    }
    return context->TryLockExclusive();
}
} // namespace

ScopedProgressItem::HeldDatabase::HeldDatabase()
{
    ++heldDatabases;
}

ScopedProgressItem::HeldDatabase::~HeldDatabase()
{
    // The holds are gone: what had to wait can be removed now.
    if (--heldDatabases == 0)
        Sweep();
}

ScopedProgressItem::ScopedProgressItem(EngineContext* owner, std::string itemText, int32_t itemTotal)
    : context(owner), text(std::move(itemText)), total(itemTotal)
{
    Advance(0);
}

ScopedProgressItem::~ScopedProgressItem()
{
    if (!item)
        return;
    if (Lock()) {
        item.reset();
        Unlock();
        return;
    }
    std::lock_guard<std::mutex> guard(leftMutex);
    leftItems.push_back({context, std::make_unique<std::string>(std::move(text)), std::move(item)});
}

bool ScopedProgressItem::Lock()
{
    return context != nullptr && LockContext(context);
}

void ScopedProgressItem::Unlock()
{
    context->UnlockExclusive();
}

void ScopedProgressItem::Advance(int32_t amount)
{
    pending += amount;
    if (!Lock())
        return;
    if (!item)
        item = std::make_unique<GlobalProgressItem>(context, text.c_str(), total);
    // The item takes the lock once more for itself; it is this thread's already.
    if (pending != 0)
        item->Advance(pending);
    pending = 0;
    Unlock();
}

void ScopedProgressItem::SetDone(int32_t amount)
{
    if (!Lock())
        return;
    if (!item)
        item = std::make_unique<GlobalProgressItem>(context, text.c_str(), total);
    item->SetDone(amount);
    pending = 0;
    Unlock();
}

ProgressItem* ScopedProgressItem::Get() const
{
    return item.get();
}

void ScopedProgressItem::AdvanceItem(ProgressItem* progress, int32_t amount)
{
    if (progress == nullptr)
        return;
    if (heldDatabases == 0) {
        progress->Advance(amount);
        return;
    }
    EngineContext* owner = progress->GetContext();
    if (owner == nullptr) {
        // An item outside any context's tree has no lock to take.
        progress->Advance(amount);
        return;
    }
    if (!owner->TryLockExclusive())
        return;
    progress->Advance(amount);
    owner->UnlockExclusive();
}

void ScopedProgressItem::Sweep()
{
    std::vector<LeftItem> items;
    {
        std::lock_guard<std::mutex> guard(leftMutex);
        items.swap(leftItems);
    }
    for (LeftItem& left : items) {
        ContextWriteLock lock(left.context);
        left.item.reset();
    }
}

} // namespace Corvane
