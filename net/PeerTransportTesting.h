// Test seam of the peer transport.
#pragma once

#include "net/PeerTransport.h"

// As if this machine's process died: the listener stops and every
// connection is reset (SO_LINGER 0), so the far ends see a reset, not an
// orderly close. The transport is empty afterwards.
void ResetPeerConnections(CPeerTransport& transport);
