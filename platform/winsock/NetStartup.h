// Start-up and clean-up of the socket layer. POSIX sockets need no start-up,
// so this only keeps the balance of the calls (the loading thread and each
// lobby client start it once, and stop it once) and, at the first start-up,
// stops a write to a closed connection from killing the process.
#pragma once

// True once started; every successful call needs one NetCleanup.
bool NetStartup();
// Stops once; a call without a start-up left is ignored.
void NetCleanup();

namespace qplat {

// Start-ups not yet cleaned up.
int NetStartupCount();

} // namespace qplat
