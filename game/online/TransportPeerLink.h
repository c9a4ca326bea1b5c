// The scenes' link to the other machines of a match over its peer
// transport (g_Session), installed while a session lasts. It sends to every
// peer, and ends the connection that speaks for a slot so that the
// transport reports it lost. The lobby's part of online play comes in
// through a small hook that the lobby client installs; in direct play there
// is none.
#pragma once

#include "game/base/PeerLink.h"

#include <cstddef>
#include <cstdint>

class CRacer;

// What the session control hands to the lobby client under the lobby.
class ILobbySessionHook {
public:
    virtual ~ILobbySessionHook() = default;
    // The player leaves the lobby's room (and the lobby state marks it).
    virtual void LeaveRoom() = 0;
    // The room's host is gone: the player leaves the room and is told so.
    virtual void HostLost() = 0;
    // 0 win, 1 lose, 2 draw.
    virtual void SendMatchResult(int outcome) = 0;
    // A room chat line from a peer (the host passes relay = true).
    virtual void AddRoomChatLine(const std::uint8_t* body, std::size_t length, bool relay) = 0;
    // The lobby state the host announced.
    virtual void SetLobbyState(std::uint32_t state) = 0;
    // The lobby user's own name, at most 16 characters, NUL-terminated.
    virtual void GetOwnName(char name[17]) = 0;
};

// Null: direct play. Not owned.
void SetLobbySessionHook(ILobbySessionHook* hook);
ILobbySessionHook* GetLobbySessionHook();

// Installs the link (and the scenes' scene-change sender); `racers` are the
// director's four, by which a host finds the connection of a slot.
void InstallTransportPeerLink(CRacer* racers);
// Puts the silent link back, if this one is installed.
void RemoveTransportPeerLink();

// The slot whose racer a peer was given at its admission, or -1.
int SlotOfRacer(const CRacer* racers, const void* racer);
