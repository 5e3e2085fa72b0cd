#include "RemoteContentInstaller.h"

#include "Client.h"
#include "ClientCalls.h"

#include "API/Message/ContentInstallationMessages.rpcz.h"

namespace Corvane {

using TavuProtocolMessage::ContentInstallationService_Stub;

bool RemoteContentInstaller::InstallFeature(const std::string& featureId)
{
    TavuProtocolMessage::InstallFeatureRequest request;
    request.set_feature_uuid(featureId);
    TavuProtocolMessage::InstallFeatureResponse response;
    return ClientCalls::CallOk(client->GetStubs()->contentInstallation.get(),
                               &ContentInstallationService_Stub::InstallFeature, request, response, kInstallDeadlineMs);
}

bool RemoteContentInstaller::UninstallFeature(const std::string& featureId)
{
    TavuProtocolMessage::UninstallFeatureRequest request;
    request.set_feature_uuid(featureId);
    TavuProtocolMessage::UninstallFeatureResponse response;
    return ClientCalls::CallOk(client->GetStubs()->contentInstallation.get(),
                               &ContentInstallationService_Stub::UninstallFeature, request, response,
                               client->GetShortDeadlineMs());
}

void RemoteContentInstaller::InstallFeatureAsync(const std::string& featureId, InstallCompletion completion)
{
    TavuProtocolMessage::InstallFeatureRequest request;
    request.set_feature_uuid(featureId);
    // The stubs stay alive with the call, however long the installation takes.
    ClientCalls::Start(client->GetPendingCalls(), client->GetStub(&Client::Stubs::contentInstallation),
                       &ContentInstallationService_Stub::InstallFeature, request, -1, std::move(completion));
}

void RemoteContentInstaller::UninstallFeatureAsync(const std::string& featureId, UninstallCompletion completion)
{
    TavuProtocolMessage::UninstallFeatureRequest request;
    request.set_feature_uuid(featureId);
    ClientCalls::Start(client->GetPendingCalls(), client->GetStub(&Client::Stubs::contentInstallation),
                       &ContentInstallationService_Stub::UninstallFeature, request, -1, std::move(completion));
}

} // namespace Corvane
