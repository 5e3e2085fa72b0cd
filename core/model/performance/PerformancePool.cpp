/*
 * Creates pooled performances, reverts their unsaved edits when they fall out of use but stay
 * pooled, and reloads them when their stored sound changes. The pool listens to the sound library
 * from construction to destruction. Where both locks are needed, the context lock is taken before
 * the pool mutex; the reverse order in one place could deadlock.
 */
#include "PerformancePool.h"

#include "ContextWriteLock.h"
#include "Engine.h"
#include "EngineContext.h"
#include "Performance.h"
#include "ProductBase.h"
#include "SoundLibrary.h"

namespace Corvane {

namespace {

int32_t ProductCapacity()
{
    ProductBase* product = ProductBase::GetProduct();
    return product != nullptr ? product->GetPerformancePoolSetting() : 0;
}

} // namespace

PerformancePool::PerformancePool(EngineContext* context) : DynamicObjectPoolBase(context, ProductCapacity())
{
    if (SoundLibrary* library = SoundLibrary::GetInstance())
        library->AddDatabaseListener(this);
}

PerformancePool::~PerformancePool()
{
    if (SoundLibrary* library = SoundLibrary::GetExisting())
        library->RemoveDatabaseListener(this);
}

std::unique_ptr<PoolObject> PerformancePool::CreateObject(int64_t /*id*/)
{
    return std::make_unique<Performance>(kObjectName, GetContext());
}

bool PerformancePool::ReleaseUnused(PoolObject* object, bool dropNow)
{
    ContextWriteLock writeLock(GetContext());
    std::lock_guard<std::recursive_mutex> lock(GetMutex());
    const bool gone = DynamicObjectPoolBase::ReleaseUnused(object, dropNow);
    if (gone)
        return true;
    // Unsaved edits are kept when the engine is stopping, as a revert would be wasted work then.
    Engine* engine = GetContext() != nullptr ? GetContext()->GetEngine() : nullptr;
    if (engine == nullptr || !engine->IsStopping())
        if (auto* performance = dynamic_cast<Performance*>(object))
            performance->RevertIfModified();
    return false;
}

void PerformancePool::SoundObjectChanged(SoundLibraryBase* /*library*/, int64_t rowId)
{
    ContextWriteLock writeLock(GetContext());
    std::lock_guard<std::recursive_mutex> lock(GetMutex());
    // Asked first because Acquire would create a performance for a row nobody uses.
    if (!HasId(rowId))
        return;
    PoolObject* object = Acquire(rowId, kLoadModeNow, nullptr);
    if (object == nullptr)
        return;
    if (auto* performance = dynamic_cast<Performance*>(object))
        performance->SetRowId(rowId);
    object->SetLoadState(kLoadStateUnloaded);
    if (PoolObjectLoader* loader = GetContext() != nullptr ? GetContext()->GetPoolObjectLoader() : nullptr)
        loader->RequestLoad(object, kLoadModeQueue);
    // Gives back the use taken by Acquire, which kept the object pooled during the reload request.
    object->Release(false);
}

} // namespace Corvane
