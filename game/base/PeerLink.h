// What the scenes tell the other machines and the lobby during online play.
// The online code installs its link when a match starts; without one (every
// offline mode) there is nobody to tell and the calls do nothing.
#pragma once

#include "game/base/PeerCommand.h"

#include <cstddef>
#include <cstdint>

class IPeerLink {
public:
    virtual ~IPeerLink() = default;
    // A peer message with a 4-byte body, to every peer, reliably.
    virtual void SendToAll(PeerCommand command, std::uint32_t value) = 0;
    // A peer message with a body of its own layout, to every peer, reliably.
    virtual void SendBodyToAll(PeerCommand command, const void* body, std::size_t length) = 0;
    virtual bool HasLobbyClient() const = 0;
    // Tells the lobby that this player leaves the room (and marks the lobby
    // state as leaving it).
    virtual void LeaveLobbyRoom() = 0;
    // 0 win, 1 lose, 2 draw.
    virtual void SendMatchResult(int outcome) = 0;
    // Ends the connection that speaks for a slot (on a guest, slot 0 is the
    // host's), as if it had been lost: for a peer that fell out of step.
    virtual void DropSlot(int slot) = 0;
};

// Never null: the link that tells nobody when none is installed.
IPeerLink* GetPeerLink();
// Null puts the silent link back. Not owned.
void SetPeerLink(IPeerLink* link);
