#include "game/online/RoomSession.h"

#include "engine/app/Application.h"
#include "engine/graphics/TextInput.h"
#include "game/base/GameGlobals.h"
#include "game/base/NetState.h"
#include "game/online/LobbyClient.h"
#include "game/online/LobbySessionHook.h"
#include "game/online/TransportPeerLink.h"
#include "game/race/Racer.h"
#include "game/save/SaveData.h"
#include "net/PeerTransport.h"
#include "platform/win32/Sync.h"

#include <cstdint>
#include <memory>

namespace {

// The lobby's side of the session while g_LobbyClient lives.
std::unique_ptr<CLobbySessionHook> s_lobbyHook;

} // namespace

void ClearSlots()
{
    for (int& inUse : g_SlotInUse)
        inUse = 0;
    g_PeerCount = 0;
}

void OwnName(const CSaveData& save, char out[kPeerNameMax + 1])
{
    if (ILobbySessionHook* hook = GetLobbySessionHook()) {
        hook->GetOwnName(out);
        return;
    }
    CopyPeerName(out, save.GetConfig()->playerId, kIdTextSize);
}

void TearDownTransport(CPeerTransport* transport)
{
    RemoveTransportPeerLink();
    delete transport;
}

void AdoptLobbyClient(CLobbyClient* client)
{
    g_LobbyClient = client;
    s_lobbyHook = std::make_unique<CLobbySessionHook>(*g_LobbyClient);
    SetLobbySessionHook(s_lobbyHook.get());
}

CLobbySessionHook* GetAdoptedLobbyHook() { return s_lobbyHook.get(); }

void EndLobbyClient(CApplication* app)
{
    CLobbyClient* client = g_LobbyClient;
    if (client == nullptr)
        return;
    // Nothing reaches the transport through g_Session any more: a callback
    // still running finds no session.
    {
        const qplat::CriticalSectionLock lock(g_NetLock);
        if (g_Session == client->GetTransport())
            g_Session = nullptr;
    }
    RemoveTransportPeerLink();
    if (app != nullptr && client->GetTextInput() != nullptr && app->GetTextInput() == client->GetTextInput())
        app->SetTextInput(nullptr);
    // A receive thread that took the hook before this still finds the whole
    // client: Destroy joins every thread before it frees anything.
    SetLobbySessionHook(nullptr);
    client->Destroy();
    delete client;
    g_LobbyClient = nullptr;
    s_lobbyHook.reset();
}

void TakeHostSlot(CRacer* racers, const CSaveData* save)
{
    const qplat::CriticalSectionLock lock(g_NetLock);
    ClearSlots();
    for (int i = 0; i < 4; ++i) {
        g_RaceStartReady[i] = 0;
        g_PlayerNames[i][0] = '\0';
        if (racers != nullptr)
            racers[i].SetControlState(RACER_ABSENT);
    }
    g_IsHost = 1;
    g_PeerCount = 1;
    g_LocalPlayerIndex = 0;
    g_SlotInUse[0] = 1;
    if (racers != nullptr)
        racers[0].SetControlState(RACER_HUMAN);
    const int keys = save != nullptr ? save->GetConfig()->keyResponse : kMinKeyResponse;
    g_KeyResponse = IsPeerKeyResponse(keys) ? keys : kMinKeyResponse;
    if (save != nullptr)
        OwnName(*save, g_PlayerNames[0]);
    else if (ILobbySessionHook* hook = GetLobbySessionHook())
        hook->GetOwnName(g_PlayerNames[0]);
}

void EndRoomSession(int leavingSlot)
{
    if (leavingSlot >= 0 && leavingSlot < 4) {
        const qplat::CriticalSectionLock lock(g_NetLock);
        if (g_Session != nullptr) {
            std::uint8_t body[kPeerValueSize];
            EncodePeerValue(static_cast<std::uint32_t>(leavingSlot), body);
            g_Session->SendToAll(PEER_LEAVE, kPeerMessageType, body, sizeof body);
        }
    }
    // The lobby client owns its transport and ends it with itself; the
    // application let go of the text field before.
    if (g_LobbyClient != nullptr) {
        EndLobbyClient(static_cast<CApplication*>(g_App));
        return;
    }
    CPeerTransport* session = DetachSession();
    if (session != nullptr)
        TearDownTransport(session);
}
