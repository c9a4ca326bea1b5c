// What the transport tells the game about a match: a guest asking to join
// (on the host's accept thread), a message (on the connection's receive
// thread, under that connection's queue lock) and a lost connection (on the
// ending receive thread, no transport or channel lock held; also for a
// connection that was refused or never admitted). The game implements it;
// the functions below are the transport callbacks that forward to it, with
// the session as their user pointer.
#pragma once

#include "net/NetPeer.h"
#include "net/PeerChannel.h"

#include <cstdint>

class CPeerSession {
public:
    // Nonzero admits the guest, 0 refuses it (the transport then closes
    // the connection). May send to the peer and to all.
    virtual int OnJoinRequest(CNetPeer* peer) = 0;
    // The body is valid during the call only, and holds bodyLength bytes
    // (0 to the largest body a peer may send); its contents are the far
    // end's and unchecked. Nonzero goes on receiving, 0 ends the
    // connection.
    virtual int OnPeerMessage(CNetPeer* peer, const std::uint8_t* body, int command, int bodyLength) = 0;
    // The result is ignored.
    virtual int OnPeerLost(CNetPeer* peer) = 0;

protected:
    ~CPeerSession() = default;
};

int PeerSessionAccepted(void* session, PeerChannelOwner* peer);
int PeerSessionMessage(void* session, PeerChannelOwner* peer, const std::uint8_t* body, int command,
                       int bodyLength);
void PeerSessionClosed(void* session, PeerChannelOwner* peer);
