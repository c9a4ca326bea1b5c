// The command numbers of the messages the players of one online match
// exchange, in the header the transport puts in front of each body
// (net/PeerMessage.h), whose command field is 16 bits. They live here, with
// the peer link that the scenes and the racers send through; the bodies are
// laid out where they are written and read (game/online/PeerProtocol.h and the scenes
// that send a choice).
#pragma once

#include <cstdint>

// Who may send what is the session control's to check
// (game/app/SceneDirectorSession.cpp).
enum PeerCommand : std::uint16_t {
    PEER_JOIN_ACCEPT = 0,    // JoinReply: host to the guest it admitted
    PEER_MEMBERS = 1,        // MemberTable: host to all after each admission
    PEER_REFUSE = 2,         // header only: host to a guest it does not take
    PEER_PLAYER = 3,         // PlayerEntry: a guest's slot and name
    PEER_CHARACTER = 4,      // CharacterChoice: any player, for its own slot
    PEER_STAGE = 5,          // one byte: the host's stage choice
    PEER_SETUP_ROW = 6,      // SetupRow: a player's own row, the host's for any
    PEER_RACE_READY = 7,     // u32 slot: the race-start handshake
    PEER_INPUT = 8,          // a guest's lock-step input
    PEER_FRAME = 9,          // the host's lock-step frame record
    PEER_SCENE = 10,         // u32 scene id: everyone changes to it
    PEER_RESULT_DONE = 11,   // u32 slot: that player has seen the result
    PEER_LEAVE = 12,         // u32 slot: that player leaves (slot 0: the match ends)
    PEER_ROOM_CHAT = 1021,   // a room chat line
    PEER_LOBBY_STATE = 1022, // u32 lobby state: host to all under the lobby
};
