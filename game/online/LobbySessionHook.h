// The lobby's side of a match, as the session control reaches it: the
// room chat and the lobby state that peers send, leaving the room, the
// result, the own name. Installed (SetLobbySessionHook) while the game's
// lobby client lives, and removed before the client is destroyed.
//
// Threads and locks: the room chat and the lobby state arrive on the
// transport's receive threads and take the lobby lock (then the state lock
// and, for the relay, the transport lock), never g_NetLock. Everything else
// runs on the main thread. Where both are held, g_NetLock comes first: the
// own name is read under the lobby lock by callers that may hold g_NetLock.
#pragma once

#include "game/online/TransportPeerLink.h"

class CLobbyClient;

class CLobbySessionHook final : public ILobbySessionHook {
public:
    explicit CLobbySessionHook(CLobbyClient& client) : m_client(client) {}

    void LeaveRoom() override;
    void HostLost() override;
    void SendMatchResult(int outcome) override;
    void AddRoomChatLine(const std::uint8_t* body, std::size_t length, bool relay) override;
    void SetLobbyState(std::uint32_t state) override;
    void GetOwnName(char name[17]) override;

private:
    CLobbyClient& m_client;
};

// One of the lobby's state numbers (a peer may send any u32).
bool IsLobbyStateNumber(std::uint32_t state);
