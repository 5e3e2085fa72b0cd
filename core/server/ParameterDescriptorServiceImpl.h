#pragma once

#include <string>

#include "API/Message/ParameterDescriptorMessages.rpcz.h"

namespace Corvane {

class Server;
class ServerParameterDescriptor;

// Answers everything about a parameter descriptor by its id: the digest a client keeps,
// value checks and the text and storage conversions. Descriptors are process-wide and
// looked up anew for every request; the context's shared lock is held while one is used.
class ParameterDescriptorServiceImpl : public TavuProtocolMessage::ParameterDescriptorService
{
public:
    explicit ParameterDescriptorServiceImpl(Server* server) : server(server) {}

    // The descriptor's protocol form and, for a string list, the text, value group and
    // validity of every value in its range. Does not mark the descriptor published.
    static void FillDigest(const ServerParameterDescriptor& descriptor,
                           TavuProtocolMessage::GetParameterDescriptorDigestResponse& digest);
    // The text with the descriptor's unit text (in any letter case) and whatever follows
    // it cut off; unchanged without a unit text or when the unit does not occur.
    static std::string RemoveUnitSuffix(const std::string& text, const std::string& unit);

    void GetDigest(const TavuProtocolMessage::GetParameterDescriptorDigestRequest& request,
                   rpcz::reply_handle<TavuProtocolMessage::GetParameterDescriptorDigestResponse> response) override;
    void GetMultipleDigests(
        const TavuProtocolMessage::GetParameterDescriptorMultipleDigestsRequest& request,
        rpcz::reply_handle<TavuProtocolMessage::GetParameterDescriptorMultipleDigestsResponse> response) override;
    void IsValidValue(const TavuProtocolMessage::IsValidValueRequest& request,
                      rpcz::reply_handle<TavuProtocolMessage::IsValidValueResponse> response) override;
    void GetValidValues(const TavuProtocolMessage::GetValidValuesRequest& request,
                        rpcz::reply_handle<TavuProtocolMessage::GetValidValuesResponse> response) override;
    void ClipValue(const TavuProtocolMessage::ClipValueRequest& request,
                   rpcz::reply_handle<TavuProtocolMessage::ClipValueResponse> response) override;
    void ConvertValueToText(const TavuProtocolMessage::ConvertValueToTextRequest& request,
                            rpcz::reply_handle<TavuProtocolMessage::ConvertValueToTextResponse> response) override;
    void ConvertTextToValue(const TavuProtocolMessage::ConvertTextToValueRequest& request,
                            rpcz::reply_handle<TavuProtocolMessage::ConvertTextToValueResponse> response) override;
    void IsAssociatedLeafObject(
        const TavuProtocolMessage::IsAssociatedLeafObjectRequest& request,
        rpcz::reply_handle<TavuProtocolMessage::IsAssociatedLeafObjectResponse> response) override;
    void GetModulationSourceObject(
        const TavuProtocolMessage::GetModulationSourceObjectRequest& request,
        rpcz::reply_handle<TavuProtocolMessage::GetModulationSourceObjectResponse> response) override;
    void GetValueGroup(const TavuProtocolMessage::GetValueGroupRequest& request,
                       rpcz::reply_handle<TavuProtocolMessage::GetValueGroupResponse> response) override;
    void ConvertValueToStorage(
        const TavuProtocolMessage::ConvertValueToStorageRequest& request,
        rpcz::reply_handle<TavuProtocolMessage::ConvertValueToStorageResponse> response) override;
    void ConvertValueFromStorage(
        const TavuProtocolMessage::ConvertValueFromStorageRequest& request,
        rpcz::reply_handle<TavuProtocolMessage::ConvertValueFromStorageResponse> response) override;

private:
    // The frame of every handler but GetMultipleDigests: shared lock, descriptor lookup
    // (RESULT_NO_OBJECT when it is gone), the work, unlock, then the one reply;
    // exceptions answer RESULT_GENERIC_FAILURE.
    template <typename Request, typename Response, typename Work>
    void Answer(const Request& request, const rpcz::reply_handle<Response>& reply, Work work);

    Server* server;
};

} // namespace Corvane
