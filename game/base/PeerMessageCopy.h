// A received peer message kept for the main thread: the event queue owns it
// from the network thread's post to the handler's return, so it lives here,
// below the protocol that fills it (game/online/PeerProtocol.h).
#pragma once

#include <cstdint>
#include <vector>

// The message's command, the slot its sender speaks for (-1 when it came
// from the host) and its body.
struct PeerMessageCopy {
    std::uint16_t command = 0;
    int senderSlot = -1;
    std::vector<std::uint8_t> body;
};
