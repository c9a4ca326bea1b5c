// What a test's host sends the guest it admits: the join reply to it alone,
// then the member table to all.
#pragma once

#include "game/online/PeerProtocol.h"
#include "game/race/RaceTypes.h"
#include "net/PeerTransport.h"

namespace gametest {

// Slot `slot` for the newcomer; the host a human in slot 0, every other
// row absent until the test fills it.
inline JoinReply HostReply(std::uint16_t slot, std::uint16_t lobbyFlag = 0)
{
    JoinReply reply{};
    reply.slot = slot;
    for (std::uint16_t i = 0; i < 4; ++i)
        reply.rows[i] = {i, 0, 0, RACER_ABSENT, 0};
    reply.rows[0] = {0, 3, 0, RACER_HUMAN, 0};
    reply.lobbyFlag = lobbyFlag;
    reply.version = kJoinReplyVersion;
    return reply;
}

inline bool SendJoinReply(CNetPeer* peer, const JoinReply& reply)
{
    std::uint8_t body[kJoinReplySize];
    EncodeJoinReply(reply, body);
    return peer->Send(PEER_JOIN_ACCEPT, kPeerMessageType, body, sizeof body);
}

// Slots 0 and `guestSlot` in use, the host named.
inline void SendMemberTable(CPeerTransport& transport, const char* hostName, int guestSlot, std::uint16_t keyResponse)
{
    MemberTable table{};
    table.inUse[0] = table.inUse[guestSlot] = 1;
    CopyPeerName(table.names[0], hostName, kPeerNameMax);
    table.keyResponse = keyResponse;
    std::uint8_t members[kMemberTableSize];
    EncodeMemberTable(table, members);
    transport.SendToAll(PEER_MEMBERS, kPeerMessageType, members, sizeof members);
}

} // namespace gametest
