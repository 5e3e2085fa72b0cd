#pragma once

#include <cstdint>
#include <string_view>

namespace Corvane::API
{

// The identity by which a client knows that its peer is the framework's own object server:
// the server answers it in ClientIdentifyServerResponse (api_name, api_version) and the
// product client requires both to be equal to these.
inline constexpr std::string_view kObjectServerApiName = "Corvane.ObjectServerAPI";
inline constexpr std::int32_t kObjectServerApiVersion = 1;

} // namespace Corvane::API
