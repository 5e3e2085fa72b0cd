#include "PerformancePool.h"

#include "Performance.h"
#include "ProductBase.h"

namespace Corvane {

namespace {

int32_t ProductCapacity()
{
    ProductBase* product = ProductBase::GetProduct();
    return product != nullptr ? product->GetPerformancePoolSetting() : 0;
}

} // namespace

PerformancePool::PerformancePool(EngineContext* context) : DynamicObjectPoolBase(context, ProductCapacity()) {}

std::unique_ptr<PoolObject> PerformancePool::CreateObject(int64_t /*id*/)
{
    return std::make_unique<Performance>(kObjectName, GetContext());
}

} // namespace Corvane
