#pragma once

#include "Client.h"

namespace Corvane {

// The client of a product's object server; a product client adds its identity and stubs.
class WMQClient : public Client
{
};

} // namespace Corvane
