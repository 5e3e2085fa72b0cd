/*
 * Supplies the parts of the product that depend on other classes: two rpc services that share one
 * call log, the settings object and the free-space figure.
 */
#include "LoopbackProduct.h"

#include <sys/statvfs.h>

#include "ContentInstallationServiceImpl.h"
#include "FileSystem.h"
#include "LoopbackSettings.h"
#include "ProductServiceImpl.h"

namespace Tessary::Instrument {

std::vector<std::shared_ptr<rpcz::service>> LoopbackProduct::CreateProductServices(Corvane::Server* server)
{
    return {std::make_shared<ProductServiceImpl>(server, callLog),
            std::make_shared<ContentInstallationServiceImpl>(server, callLog)};
}

uint64_t LoopbackProduct::GetAvailableUserStorageSpace(int /*deviceIndex*/)
{
    const std::string root = Corvane::FileSystem::GetInstance()->GetRootPath().toString();
    struct statvfs figures;
    // An empty root or a failed statvfs reads as 0 bytes free.
    if (root.empty() || ::statvfs(root.c_str(), &figures) != 0)
        return 0;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
    // 4096 bytes give 4096000.
    return uint64_t(figures.f_bavail) * uint64_t(figures.f_frsize);
}

std::unique_ptr<Corvane::Object> LoopbackProduct::CreateSettingsObject(Corvane::EngineContext*)
{
    return std::make_unique<LoopbackSettings>(kProductName);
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
