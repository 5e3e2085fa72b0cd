#include "LoopbackProduct.h"

#include "ContentInstallationServiceImpl.h"
#include "ProductServiceImpl.h"

namespace Tessary::Instrument {

std::vector<std::shared_ptr<rpcz::service>> LoopbackProduct::CreateProductServices(Corvane::Server* server)
{
    return {std::make_shared<ProductServiceImpl>(server, callLog),
            std::make_shared<ContentInstallationServiceImpl>(server, callLog)};
}

bool LoopbackProduct::GetCalibrationData(Corvane::EngineContext*, std::string&)
{
    return false;
}

bool LoopbackProduct::SetCalibrationData(Corvane::EngineContext*, const std::string&)
{
    return false;
}

} // namespace Tessary::Instrument
