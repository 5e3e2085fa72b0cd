#include "ProductBase.h"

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
} // namespace Corvane
