// Test seams of the online session control: where a session's transport
// listens and connects from, and where the port mapping looks for a router,
// so that a test's match stays on loopback.
#pragma once

#include <cstdint>

struct UPnPEndpoints;

// The local address (network order) of every transport a session makes from
// now on; 0: any.
void SetSessionLocalAddressForTesting(std::uint32_t addressNetworkOrder);
// The router search of the port mapping; null: the real one.
void SetUPnPEndpointsForTesting(const UPnPEndpoints* endpoints);
// Whether the next lobby clients fail to be made.
void SetLobbyClientCreateFailsForTesting(bool fails);
