/*
 * Carries the scenes' messages, lobby calls and slot drops to the current peer transport.
 * Installing registers one static link object and the scene-change sender; the link looks up
 * g_Session under g_NetLock at each send, so without a session a message is simply dropped. Lobby
 * calls go through a separate hook pointer and do nothing while it is null.
 */
#include "game/online/TransportPeerLink.h"

#include "game/base/NetState.h"
#include "game/base/Scene.h"
#include "game/online/PeerProtocol.h"
#include "game/race/Racer.h"
#include "net/PeerTransport.h"
#include "platform/win32/Sync.h"

#include <atomic>

namespace {

// Atomic because threads other than the one that sets it read it. Callers load it once into a
// local, so a reset between the test and the call cannot leave them with null.
std::atomic<ILobbySessionHook*> s_lobbyHook{nullptr};

// Every send holds g_NetLock, which comes before the transport lock, so the
// transport cannot be taken out of g_Session and torn down meanwhile.
void SendBody(std::uint16_t command, const void* body, std::size_t length)
{
    const qplat::CriticalSectionLock lock(g_NetLock);
    if (g_Session != nullptr)
        g_Session->SendToAll(command, kPeerMessageType, body, length);
}

class CTransportPeerLink final : public IPeerLink {
public:
    void SetRacers(CRacer* racers) { m_racers.store(racers); }

    void SendToAll(PeerCommand command, std::uint32_t value) override
    {
        std::uint8_t body[kPeerValueSize];
        EncodePeerValue(value, body);
        SendBody(command, body, sizeof body);
    }
    void SendBodyToAll(PeerCommand command, const void* body, std::size_t length) override
    {
        SendBody(command, body, length);
    }
    bool HasLobbyClient() const override { return GetLobbySessionHook() != nullptr; }
    void LeaveLobbyRoom() override
    {
        if (ILobbySessionHook* hook = GetLobbySessionHook())
            hook->LeaveRoom();
    }
    void SendMatchResult(int outcome) override
    {
        if (ILobbySessionHook* hook = GetLobbySessionHook())
            hook->SendMatchResult(outcome);
    }
    // Only shuts the connection down: its receive thread ends and the lost
    // callback does the rest. Nothing here waits, so the caller may hold
    // g_NetLock.
    void DropSlot(int slot) override
    {
        if (slot < 0 || slot >= kPeerSlots)
            return;
        const qplat::CriticalSectionLock lock(g_NetLock);
        if (g_Session == nullptr)
            return;
        // On a host with no racers set, SlotOfRacer gives -1, which matches no slot, so nothing is
        // shut down.
        CRacer* racers = m_racers.load();
        const bool host = g_IsHost != 0;
        // Taken second, after g_NetLock, and held while the peer list is walked. Reversing the two
        // could deadlock against a send.
        const qplat::CriticalSectionLock transportLock(g_Session->TransportLock());
        CPeerList* peers = g_Session->GetPeerList();
        for (std::uint32_t i = 0; i < peers->GetCount(); ++i) {
            auto* peer = static_cast<CNetPeer*>(peers->GetAt(i));
            // A guest holds one connection, the host's, which speaks for slot 0.
            const bool speaksForSlot = host ? SlotOfRacer(racers, peer->GetRacer()) == slot : slot == 0;
            if (speaksForSlot)
                ShutdownPeerChannelSocket(peer->StreamChannel());
        }
    }

private:
    std::atomic<CRacer*> m_racers{nullptr};
};

CTransportPeerLink s_transportLink;

// Uses the transport it is given and takes no lock itself, so the caller must keep that transport
// alive during the call.
bool SendSceneChange(CPeerTransport* transport, std::uint32_t value)
{
    std::uint8_t body[kPeerValueSize];
    EncodePeerValue(value, body);
    return transport->SendToAll(PEER_SCENE, kPeerMessageType, body, sizeof body) != 0;
}

} // namespace

void SetLobbySessionHook(ILobbySessionHook* hook) { s_lobbyHook.store(hook); }

ILobbySessionHook* GetLobbySessionHook() { return s_lobbyHook.load(); }

void InstallTransportPeerLink(CRacer* racers)
{
    s_transportLink.SetRacers(racers);
    SetPeerLink(&s_transportLink);
    SetPeerSceneSender(SendSceneChange);
}

void RemoveTransportPeerLink()
{
    // Leaves a link that someone else installed, and its scene sender, in place; this also makes a
    // second removal harmless.
    if (GetPeerLink() != &s_transportLink)
        return;
    SetPeerLink(nullptr);
    SetPeerSceneSender(nullptr);
}

int SlotOfRacer(const CRacer* racers, const void* racer)
{
    if (racers == nullptr || racer == nullptr)
        return -1;
    for (int i = 0; i < kPeerSlots; ++i)
        if (racer == &racers[i])
            return i;
    return -1;
}
