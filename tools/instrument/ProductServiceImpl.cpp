/*
 * Answers device calls from rpc clients. Each method hands its reply handle and a lambda to
 * Answer, and the lambda does the work: three only record in the shared log, while the memory
 * query also reads the engine's figure and fills in the answer. The lambdas capture the request
 * and locals by reference, so they are valid only until the method returns.
 */
#include "ProductServiceImpl.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "EngineContext.h"
#include "ProductCallLog.h"
#include "SampleBankManager.h"
#include "Server.h"
#include "ServiceAnswer.h"

namespace Tessary::Instrument {

using Corvane::Answer;

namespace Product = TavuProtocolMessage::CommonProduct;

ProductServiceImpl::ProductServiceImpl(Corvane::Server* owningServer, ProductCallLog& callLog)
    : server(owningServer), log(callLog)
{
}

void ProductServiceImpl::ShowPopupMessage(const Product::ShowPopupMessageRequest& request,
                                          rpcz::reply_handle<Product::ShowPopupMessageResponse> response)
{
    Answer(response, [&](Product::ShowPopupMessageResponse&) { log.RecordPopup(request.text(), request.time_ms()); });
}

void ProductServiceImpl::PreventActivity(const Product::PreventActivityRequest& request,
                                         rpcz::reply_handle<Product::PreventActivityResponse> response)
{
    Answer(response, [&](Product::PreventActivityResponse&) {
        log.RecordActivity(request.prevent(), request.also_steal_voices());
    });
}

void ProductServiceImpl::Reboot(const Product::RebootRequest&, rpcz::reply_handle<Product::RebootResponse> response)
{
    // Counted and printed only; nothing restarts here.
    Answer(response, [&](Product::RebootResponse&) { log.RecordReboot(); });
}

void ProductServiceImpl::GetUserSampleBankMemory(const Product::GetUserSampleBankMemoryRequest&,
                                                 rpcz::reply_handle<Product::GetUserSampleBankMemoryResponse> response)
{
    Answer(response, [&](Product::GetUserSampleBankMemoryResponse& answer) {
        Corvane::SampleBankManager* banks = server->GetContext()->GetSampleBankManager();
        // Without a bank manager the client gets a generic failure, and the query is not logged.
        if (banks == nullptr) {
            answer.set_result(TavuProtocolMessage::RESULT_GENERIC_FAILURE);
            return;
        }
        // The wire field is signed 32-bit; a larger pool reports the largest figure it holds.
        const uint32_t bytes =
            std::min<uint32_t>(banks->GetUserSampleBankMemory(), uint32_t(std::numeric_limits<int32_t>::max()));
        // The limit above keeps this cast from turning negative: a figure of 3221225472 goes out
        // as 2147483647.
        answer.set_memory_bytes(int32_t(bytes));
        // Logs the figure as the client gets it, after the limit.
        log.RecordMemoryQuery(answer.memory_bytes());
    });
}

} // namespace Tessary::Instrument
