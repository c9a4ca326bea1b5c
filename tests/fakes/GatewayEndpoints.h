// Where a UPnP client finds the test router: its search answered on
// loopback only, with waits short enough for a test.
#pragma once

#include "fakes/TestGateway.h"
#include "net/UPnPClient.h"

namespace qentest {

// `interfaces` times the loopback interface to search from.
inline UPnPEndpoints GatewayEndpoints(const CTestGateway& gateway, int interfaces = 1)
{
    UPnPEndpoints endpoints;
    endpoints.searchTarget = gateway.SsdpAddress();
    in_addr loopback{};
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    endpoints.interfaces.assign(static_cast<std::size_t>(interfaces), loopback);
    endpoints.useSystemInterfaces = false;
    endpoints.searchWaitMs = 3000;
    endpoints.replyWaitMs = 300;
    endpoints.replyTotalMs = 3000;
    endpoints.connectTimeoutMs = 2000;
    return endpoints;
}

} // namespace qentest
