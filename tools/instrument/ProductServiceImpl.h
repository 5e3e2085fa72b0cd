#pragma once

#include "Products/Common/MainLib/CommonProductMessages.rpcz.h"

namespace Corvane {
class Server;
}

namespace Tessary::Instrument {

class ProductCallLog;

// The product service of the loopback instrument: the device calls that the application
// makes (popup, activity, user sample-bank memory, reboot) are answered and logged; the
// other methods keep the generated not-implemented answer.
class ProductServiceImpl : public TavuProtocolMessage::CommonProduct::ProductService
{
public:
    // Both outlive the service.
    ProductServiceImpl(Corvane::Server* server, ProductCallLog& log);

    void ShowPopupMessage(
        const TavuProtocolMessage::CommonProduct::ShowPopupMessageRequest& request,
        rpcz::reply_handle<TavuProtocolMessage::CommonProduct::ShowPopupMessageResponse> response) override;
    void PreventActivity(
        const TavuProtocolMessage::CommonProduct::PreventActivityRequest& request,
        rpcz::reply_handle<TavuProtocolMessage::CommonProduct::PreventActivityResponse> response) override;
    void Reboot(const TavuProtocolMessage::CommonProduct::RebootRequest& request,
                rpcz::reply_handle<TavuProtocolMessage::CommonProduct::RebootResponse> response) override;
    void GetUserSampleBankMemory(
        const TavuProtocolMessage::CommonProduct::GetUserSampleBankMemoryRequest& request,
        rpcz::reply_handle<TavuProtocolMessage::CommonProduct::GetUserSampleBankMemoryResponse> response) override;

private:
    Corvane::Server* server;
    ProductCallLog& log;
};

} // namespace Tessary::Instrument
