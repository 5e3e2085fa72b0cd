/*
 * Answers a client's requests to install or remove the user sample bank: the id goes to the
 * engine's sample bank manager, whose yes or no becomes a result code. Both requests share one
 * template and differ in the work, the failure code and the flag they hand it. A refused request
 * is logged too, as one that did not succeed.
 */
#include "ContentInstallationServiceImpl.h"

#include <Poco/UUID.h>

#include "EngineContext.h"
#include "ObjectId.h"
#include "ProductCallLog.h"
#include "SampleBankManager.h"
#include "Server.h"
#include "ServiceAnswer.h"

namespace Tessary::Instrument {

using Corvane::Answer;

namespace {

bool IsUserBankId(const std::string& bytes)
{
    // copyFrom gets a bare pointer and reads a whole UUID from it without knowing the length, so a
    // string of another size must be turned away first.
    if (bytes.size() != Corvane::ObjectId::kSize)
        return false;
    Poco::UUID uuid;
    uuid.copyFrom(bytes.data());
    return Corvane::SampleBankManager::IsUserBankId(Corvane::ObjectId(uuid));
}

// The shared steps of both calls: the id check, then the manager's work, which takes the
// context's write lock itself.
template <typename Response, typename Work>
void AnswerBankRequest(const std::string& id, const rpcz::reply_handle<Response>& reply, Corvane::Server* server,
                       ProductCallLog& log, bool install, TavuProtocolMessage::QueryResult failure, Work work)
{
    Answer(reply, [&](Response& answer) {
        Corvane::SampleBankManager* banks = server->GetContext()->GetSampleBankManager();
        // The null check has to stay ahead of the work, which dereferences the manager.
        if (!IsUserBankId(id))
            answer.set_result(TavuProtocolMessage::RESULT_WRONG_PARAMETER);
        else if (banks == nullptr)
            answer.set_result(TavuProtocolMessage::RESULT_GENERIC_FAILURE);
        else if (!work(*banks))
            answer.set_result(failure);
        // No branch above sets a result on success, so the answer must already hold RESULT_OK for
        // a success to be logged as one.
        log.RecordInstallation(install, answer.result() == TavuProtocolMessage::RESULT_OK);
    });
}

} // namespace

ContentInstallationServiceImpl::ContentInstallationServiceImpl(Corvane::Server* owningServer, ProductCallLog& callLog)
    : server(owningServer), log(callLog)
{
}

void ContentInstallationServiceImpl::InstallFeature(
    const TavuProtocolMessage::InstallFeatureRequest& request,
    rpcz::reply_handle<TavuProtocolMessage::InstallFeatureResponse> response)
{
    const std::string& id = request.feature_uuid();
    // The work captures id by reference, and id refers into the request, so it must run while the
    // request is alive.
    AnswerBankRequest(id, response, server, log, true, TavuProtocolMessage::RESULT_FILE_CONTENT_ERROR,
                      [&](Corvane::SampleBankManager& banks) { return banks.InstallUserBank(id); });
}

void ContentInstallationServiceImpl::UninstallFeature(
    const TavuProtocolMessage::UninstallFeatureRequest& request,
    rpcz::reply_handle<TavuProtocolMessage::UninstallFeatureResponse> response)
{
    const std::string& id = request.feature_uuid();
    AnswerBankRequest(id, response, server, log, false, TavuProtocolMessage::RESULT_FILE_IO_ERROR,
                      [&](Corvane::SampleBankManager& banks) { return banks.RemoveUserBank(id); });
}

} // namespace Tessary::Instrument
