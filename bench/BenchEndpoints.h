#pragma once

#include <stdexcept>
#include <string>

#include <zmq.hpp>

#include "TestPorts.h"

namespace Tessary::Bench {

// Two tcp endpoints on 127.0.0.1 at a port pair below the kernel's ephemeral range, which
// no parallel run of a test or bench is given and no outgoing connection can take.
struct EndpointPair
{
    std::string first;
    std::string second;
};

inline EndpointPair FreeEndpointPair()
{
    const int port = Corvane::Testing::FindFreePortPair();
    return {"tcp://127.0.0.1:" + std::to_string(port), "tcp://127.0.0.1:" + std::to_string(port + 1)};
}

// Runs a bind; one that ZeroMQ refuses ends the run with the endpoint and the reason,
// instead of an uncaught zmq::error_t.
template <typename Bind>
void BindOrExplain(const std::string& endpoint, Bind bind)
{
    try {
        bind();
    } catch (const zmq::error_t& error) {
        throw std::runtime_error("cannot bind " + endpoint + ": " + error.what());
    }
}

} // namespace Tessary::Bench
