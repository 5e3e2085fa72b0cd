#pragma once

#include "API/Message/ContentInstallationMessages.rpcz.h"

namespace Corvane {
class Server;
}

namespace Tessary::Instrument {

class ProductCallLog;

// Installs and removes the user sample bank whose files a client has written into the
// bank's collection folder (Internal/Collections/Sample/02-0000 below the root). The
// sample bank manager verifies the bank before it takes it; an id other than a user bank's
// is refused with RESULT_WRONG_PARAMETER, a bank that does not verify with
// RESULT_FILE_CONTENT_ERROR, a folder that cannot be removed with RESULT_FILE_IO_ERROR.
class ContentInstallationServiceImpl : public TavuProtocolMessage::ContentInstallationService
{
public:
    // Both outlive the service.
    ContentInstallationServiceImpl(Corvane::Server* server, ProductCallLog& log);

    void InstallFeature(const TavuProtocolMessage::InstallFeatureRequest& request,
                        rpcz::reply_handle<TavuProtocolMessage::InstallFeatureResponse> response) override;
    void UninstallFeature(const TavuProtocolMessage::UninstallFeatureRequest& request,
                          rpcz::reply_handle<TavuProtocolMessage::UninstallFeatureResponse> response) override;

private:
    Corvane::Server* server;
    ProductCallLog& log;
};

} // namespace Tessary::Instrument
