#include "ProductBase.h"

#include "ObjectId.h"

#include <atomic>

namespace Corvane
{
namespace
{
std::atomic<ProductBase*> g_product{nullptr};
} // namespace

ProductBase::ProductBase()
{
    g_product.store(this);
}

ProductBase::~ProductBase()
{
    ProductBase* self = this;
    g_product.compare_exchange_strong(self, nullptr);
}

ProductBase* ProductBase::GetProduct()
{
    return g_product.load();
}

void ProductBase::ResetPreloadState()
{
    std::lock_guard<std::mutex> lock(mutex);
    preloaded = false;
}

bool ProductBase::IsPreloaded()
{
    std::lock_guard<std::mutex> lock(mutex);
    return preloaded;
}

std::shared_ptr<ProductSpecificParams> ProductBase::CreateProductSpecificParams(Performance*)
{
    return nullptr;
}

std::shared_ptr<rpcz::service> ProductBase::CreateProductService(Server*)
{
    return nullptr;
}

std::shared_ptr<EngineData> ProductBase::CreateEngineData()
{
    return nullptr;
}

bool ProductBase::CheckBankVendor(const ObjectId& bankId)
{
    return bankId.GetVendorKind() != kVendorUser;
}
} // namespace Corvane
