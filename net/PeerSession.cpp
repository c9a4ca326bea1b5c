/*
 * Turns the transport's plain function callbacks into virtual calls on the session. The void
 * pointer must have been made from a CPeerSession pointer, since the cast back does not adjust a
 * derived class's address.
 */
#include "net/PeerSession.h"

int PeerSessionAccepted(void* session, PeerChannelOwner* peer)
{
    return static_cast<CPeerSession*>(session)->OnJoinRequest(CNetPeer::FromOwner(peer));
}

int PeerSessionMessage(void* session, PeerChannelOwner* peer, const std::uint8_t* body, int command,
                       int bodyLength)
{
    return static_cast<CPeerSession*>(session)->OnPeerMessage(CNetPeer::FromOwner(peer), body, command,
                                                              bodyLength);
}

void PeerSessionClosed(void* session, PeerChannelOwner* peer)
{
    static_cast<CPeerSession*>(session)->OnPeerLost(CNetPeer::FromOwner(peer));
}
