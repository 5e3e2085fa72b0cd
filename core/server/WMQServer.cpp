/*
 * Supplies the base server with its API identity and with the current product's admission policy,
 * strings and services. The constructor attaches objects that already exist elsewhere as children,
 * while the product overrides look the product up anew on each call and have a fallback for when
 * there is none.
 */
#include "WMQServer.h"

#include "API/Message/ObjectServerApi.h"
#include "EngineContext.h"
#include "PerformanceSelect.h"
#include "ProductBase.h"
#include "ProgressManager.h"
#include "SystemMeters.h"
#include "rpcz/service.h"

namespace Corvane {

WMQServer::WMQServer(EngineContext* context) : Server(context, kServiceType)
{
    // The context may lack the meters or the progress manager; a null one is skipped, not added as
    // a child.
    if (SystemMeters* meters = context->GetSystemMeters())
        AddChild(meters);
    if (ProgressManager* progress = context->GetProgressManager())
        AddChild(progress);
    AddChild(GetCurrentPerformanceSelector());
}

std::string WMQServer::GetApiName()
{
    return std::string(API::kObjectServerApiName);
}

int32_t WMQServer::GetApiVersion()
{
    return API::kObjectServerApiVersion;
}

bool WMQServer::AcceptClient(const std::string& clientName, const std::string& clientVersion, std::string& reason)
{
    ProductBase* product = ProductBase::GetProduct();
    // Without a product every client is admitted, and the short circuit leaves reason untouched.
    return product == nullptr || product->AcceptClient(clientName, clientVersion, reason);
}

void WMQServer::AddProductServices()
{
    // Each service is moved out of the collection the product returns, hence the non-const
    // reference. Without a product nothing is added.
    if (ProductBase* product = ProductBase::GetProduct())
        for (auto& service : product->CreateProductServices(this))
            AddService(std::move(service));
}

std::string WMQServer::GetProductName()
{
    ProductBase* product = ProductBase::GetProduct();
    return product != nullptr ? product->GetProductName() : std::string();
}

std::string WMQServer::GetProductNameCode()
{
    ProductBase* product = ProductBase::GetProduct();
    return product != nullptr ? product->GetProductNameCode() : std::string();
}

std::string WMQServer::GetProductVersion()
{
    ProductBase* product = ProductBase::GetProduct();
    return product != nullptr ? product->GetProductVersion() : std::string();
}

} // namespace Corvane
