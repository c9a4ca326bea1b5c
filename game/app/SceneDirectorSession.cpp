// The director's online session control: starting a direct match as host or
// guest, the port mapping, the admission of guests, the reaction to every
// peer message and to a lost connection, and the session's end.
//
// Threads: the transport calls OnJoinRequest on its accept thread and the
// other two callbacks on a connection's receive thread (under that
// connection's queue lock). They change the match state (slots, names,
// counts, the handshake and lock-step flags) under g_NetLock at once. What
// touches the racers or the scenes (model copies, the scenes' online
// choices, scene changes) is queued for the main thread, which is the only
// one that draws and updates them; the host relays such a message once the
// main thread has accepted it.
//
// Who is the host is g_IsHost: a guest keeps slot 0 as its local index until
// the host's reply gives it its own. On the host, a message speaks for the
// slot its connection was admitted to; a body that names another slot, and a
// message only the host may send, are ignored.
#include "game/app/SceneDirector.h"

#include "engine/app/Application.h"
#include "engine/core/List.h"
#include "engine/graphics/TextInput.h"
#include "game/app/GameApp.h"
#include "game/app/SceneDirectorSessionTesting.h"
#include "game/app/SceneSet.h"
#include "game/base/EventQueue.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/NetState.h"
#include "game/online/LobbyClient.h"
#include "game/online/LobbySessionHook.h"
#include "game/online/OnlineSettings.h"
#include "game/online/PeerProtocol.h"
#include "game/online/RoomSession.h"
#include "game/online/TransportPeerLink.h"
#include "game/race/ActorModel.h"
#include "game/race/RaceTypes.h"
#include "game/scenes/CharSelectOneScene.h"
#include "game/scenes/PauseMenu.h"
#include "game/scenes/RoomScene.h"
#include "game/scenes/VersusSetupScene.h"
#include "net/NetPeer.h"
#include "net/PeerChannel.h"
#include "net/PeerTransport.h"
#include "net/UPnPClient.h"
#include "platform/win32/Sync.h"
#include "platform/winsock/WinSock.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The transport's three identification texts and the router mapping's
// description, as the other machines and routers have always seen them.
constexpr char kSessionIdText[] = "ZRK";
constexpr char kMappingDescription[] = "ZRKBeta%dTCP";
constexpr char kMappingProtocol[] = "TCP";
// What the lobby server knows this game by.
constexpr char kLobbyGameId[] = "ZRKBeta";
constexpr char kLobbyVersionText[] = "ZRK";
// The scene set's online logo, the lobby screens' atlas.
constexpr int kOnlineLogoImage = 31;
constexpr int kLobbyRoomPlayers = 4;

std::uint32_t s_sessionLocalAddress = 0;
const UPnPEndpoints* s_upnpEndpoints = nullptr;
bool s_lobbyCreateFails = false;

static_assert(kPlayerNameSize == kPeerNameMax + 1, "a slot's name and a message's name are the same size");

bool HasLobby() { return GetLobbySessionHook() != nullptr; }

// Under g_NetLock: one message to every peer of the match.
void SendToPeers(std::uint16_t command, const void* body, std::size_t length)
{
    if (g_Session != nullptr)
        g_Session->SendToAll(command, kPeerMessageType, body, length);
}

// The character has a template, and the colour is one of its variations
// (a template without a body knows only colour 0).
bool ColourFits(int character, int colour)
{
    CList<CRacer*>* models = GetRacerModels();
    if (models == nullptr || character < 0 || static_cast<std::uint32_t>(character) >= models->GetCount())
        return false;
    const CRacer* model = models->GetAt(static_cast<std::uint32_t>(character));
    if (model == nullptr)
        return false;
    const CActorModel* body = model->GetBody();
    const int variations = body != nullptr ? body->GetColourSets()->variationCount : 1;
    return colour >= 0 && colour < variations;
}

// A dotted address as a connect-history entry; false for a host name.
bool HistoryEntryOf(const char* address, IpEntry* entry)
{
    sockaddr_in parsed{};
    if (!qplat::ParseIpv4Address(address, 0, &parsed))
        return false;
    const std::uint32_t a = ntohl(parsed.sin_addr.s_addr);
    for (int k = 0; k < 4; ++k)
        std::snprintf(entry->octet[k], sizeof entry->octet[k], "%u", (a >> (24 - 8 * k)) & 0xFFu);
    return true;
}

// Whether the address may join a direct match: on a non-empty allow list,
// and on no entry of the deny list.
bool AddressAdmitted(const CSaveData& save, const char* address)
{
    const ConfigBlock* config = save.GetConfig();
    if (config->allowCount > 0) {
        bool allowed = false;
        for (std::uint32_t i = 0; i < config->allowCount && !allowed; ++i)
            allowed = save.MatchAddress(address, ADDRESS_LIST_ALLOW, i);
        if (!allowed)
            return false;
    }
    for (std::uint32_t i = 0; i < config->denyCount; ++i)
        if (save.MatchAddress(address, ADDRESS_LIST_DENY, i))
            return false;
    return true;
}

// The room scene's field takes the match's chat from now on.
void EnableRoomChat(CSceneSet* sceneSet)
{
    CTextInput* field = sceneSet != nullptr ? sceneSet->GetRoomScene()->GetTextInput() : nullptr;
    if (field == nullptr)
        return;
    field->SetEnabled(1);
    field->SetFormat(2, 24.0f, kRoomChatWrapBytes);
}

// A message its sender had no business sending: dropped, and said so on
// the log. A peer that floods them is heard from now and then, not every
// time.
const char* PeerCommandName(int command)
{
    switch (command) {
    case PEER_JOIN_ACCEPT: return "join reply";
    case PEER_MEMBERS: return "member table";
    case PEER_REFUSE: return "refusal";
    case PEER_PLAYER: return "player entry";
    case PEER_CHARACTER: return "character choice";
    case PEER_STAGE: return "stage choice";
    case PEER_SETUP_ROW: return "setup row";
    case PEER_RACE_READY: return "race start";
    case PEER_INPUT: return "lock-step input";
    case PEER_FRAME: return "lock-step frame";
    case PEER_SCENE: return "scene change";
    case PEER_RESULT_DONE: return "result seen";
    case PEER_LEAVE: return "leave";
    case PEER_ROOM_CHAT: return "room chat";
    case PEER_LOBBY_STATE: return "lobby state";
    default: return "unknown";
    }
}

// Refusals logged in this match: each match's first ones are all shown, a
// flood only at powers of two.
std::atomic<unsigned> s_refused{0};

void LogRefusedMessage(int command, int sender, const char* why)
{
    const unsigned n = ++s_refused;
    if (n <= 16 || (n & (n - 1)) == 0)
        std::fprintf(stderr, "quorvane: peer message %d (%s) from slot %d refused: %s (%u so far)\n", command,
                     PeerCommandName(command), sender, why, n);
}

// What only the host sends, come from a guest: false, nothing to relay.
bool RefuseFromGuest(int command, int sender)
{
    LogRefusedMessage(command, sender, "only the host sends it");
    return false;
}

// The control field of a SetupRow body, or -1 when it has none.
int SetupRowControl(const std::uint8_t* body, std::size_t length)
{
    return length == kSetupRowBodySize ? DecodeSetupRow(body).control : -1;
}

} // namespace

void SetSessionLocalAddressForTesting(std::uint32_t addressNetworkOrder) { s_sessionLocalAddress = addressNetworkOrder; }

void SetUPnPEndpointsForTesting(const UPnPEndpoints* endpoints) { s_upnpEndpoints = endpoints; }

void SetLobbyClientCreateFailsForTesting(bool fails) { s_lobbyCreateFails = fails; }

bool CSceneDirector::StartLobbyClient()
{
    // Direct play and an earlier lobby end first.
    m_upnp.reset();
    ::EndLobbyClient(GetApplication());
    EndSession(DetachSession());

    const OnlineSettings settings = LoadOnlineSettings();
    const ConfigBlock* config = m_saveData.GetConfig();
    CApplication* app = GetApplication();
    const CImageSprite* logo = m_sceneSet != nullptr ? m_sceneSet->GetImage(kOnlineLogoImage) : nullptr;
    auto client = std::make_unique<CLobbyClient>();
    if (s_lobbyCreateFails ||
        client->Create(GetMainWindow(), kLobbyGameId, kLobbyVersionText,
                       app != nullptr ? app->GetGraphicsDevice() : nullptr,
                       logo != nullptr ? logo->GetTexture() : nullptr, g_Font, settings.lobbyKey) == 0) {
        std::fprintf(stderr, "quorvane: the lobby client cannot be made\n");
        return false;
    }
    client->CreateRoomTemplate(kLobbyRoomPlayers, 0, nullptr);
    client->CreateOwnRoom(kLobbyRoomPlayers, 0, nullptr);
    client->SetServer(settings.lobbyHost.c_str(), settings.lobbyPort);
    client->SetLocalPort(config->ownPort, config->upnp);
    client->SetPeerSession(static_cast<CPeerSession*>(this));
    client->SetLoginId(config->loginId);

    AdoptLobbyClient(client.release());
    InstallTransportPeerLink(m_racers);
    {
        const qplat::CriticalSectionLock lock(g_NetLock);
        ClearSlots();
        g_Session = g_LobbyClient->GetTransport();
        g_IsHost = 0;
    }
    s_refused = 0;
    if (app != nullptr)
        app->SetTextInput(g_LobbyClient->GetTextInput());
    return true;
}

void CSceneDirector::EndLobbyClient() { ::EndLobbyClient(GetApplication()); }

void CSceneDirector::TakeHostSlot() { ::TakeHostSlot(m_racers, &m_saveData); }

bool CSceneDirector::StartSession(char* address)
{
    const std::unique_ptr<char, void (*)(char*)> owned(address, FreeEventText);
    // A direct match is played without the lobby.
    ::EndLobbyClient(GetApplication());
    EndSession(DetachSession());
    s_refused = 0;
    const ConfigBlock* config = m_saveData.GetConfig();
    const bool host = g_IsHost != 0;
    if (host && config->upnp != 0)
        MapUPnPPort();

    auto* transport = new CPeerTransport();
    // The context is only kept; the director stands for the window here.
    transport->Configure(this, kSessionIdText, kSessionIdText, kSessionIdText);
    if (s_sessionLocalAddress != 0)
        transport->SetLocalAddress(s_sessionLocalAddress);
    InstallTransportPeerLink(m_racers);
    // The callbacks' user pointer is the session part of the director.
    void* session = static_cast<CPeerSession*>(this);
    bool started = false;
    if (host) {
        // Everything an admission reads is set before the first guest can
        // come in.
        TakeHostSlot();
        {
            const qplat::CriticalSectionLock lock(g_NetLock);
            g_Session = transport;
        }
        started = transport->ConfigureListener(config->ownPort, PeerSessionAccepted, session, PeerSessionMessage,
                                               session, PeerSessionClosed, session) &&
                  transport->Listen();
        if (!started)
            std::fprintf(stderr, "quorvane: cannot listen for players on port %u\n", config->ownPort);
        else
            EnableRoomChat(m_sceneSet.get());
    } else {
        {
            const qplat::CriticalSectionLock lock(g_NetLock);
            ClearSlots();
            g_Session = transport;
        }
        started = transport->Connect(address, config->ownPort, PEER_KIND_STREAM, PeerSessionMessage, session,
                                     PeerSessionClosed, session);
        IpEntry entry{};
        if (started && HistoryEntryOf(address, &entry))
            m_saveData.AddAddress(ADDRESS_LIST_HISTORY, &entry);
    }
    if (!started) {
        EndSession(DetachSession());
        if (g_EventQueue != nullptr)
            g_EventQueue->Post(EVENT_CHANGE_SCENE, SCENE_ROOM);
        return false;
    }
    return true;
}

bool CSceneDirector::MapUPnPPort()
{
    if (m_upnp == nullptr) {
        m_upnp = s_upnpEndpoints != nullptr ? std::make_unique<CUPnPClient>(*s_upnpEndpoints)
                                            : std::make_unique<CUPnPClient>();
        if (!m_upnp->Discover()) {
            m_upnp.reset();
            return true;
        }
    }
    const std::uint16_t port = m_saveData.GetConfig()->ownPort;
    char description[32];
    std::snprintf(description, sizeof description, kMappingDescription, static_cast<int>(port));
    return m_upnp->MapToThisMachine(port, kMappingProtocol, description);
}

void CSceneDirector::EndSession(CPeerTransport* detached)
{
    if (g_LobbyClient != nullptr) {
        EndLobbyMatch();
        return;
    }
    if (detached != nullptr)
        TearDownTransport(detached);
}

void CSceneDirector::EndLobbyMatch()
{
    // Back at the title the lobby is over too.
    if (m_sceneIndex == SCENE_TITLE) {
        EndLobbyClient();
        return;
    }
    // The lobby client keeps its transport for the next match: only this
    // match's connections end. g_Session is still empty here, so their
    // lost callbacks find no match to leave.
    CPeerTransport* transport = g_LobbyClient->GetTransport();
    transport->CloseAll();
    {
        const qplat::CriticalSectionLock lock(g_NetLock);
        ClearSlots();
        g_Session = transport;
    }
    GetAdoptedLobbyHook()->LeaveRoom();
}

void CSceneDirector::PollSession()
{
    // In the room the lobby client's own update polls its transport; twice
    // a frame would halve the keep-alive's patience.
    if (g_LobbyClient != nullptr && m_sceneIndex == SCENE_ROOM)
        return;
    // Only this thread deletes the transport: no lock needed to keep it.
    CPeerTransport* session = nullptr;
    {
        const qplat::CriticalSectionLock lock(g_NetLock);
        session = g_Session;
    }
    if (session != nullptr)
        session->Poll();
}

int CSceneDirector::SlotOfPeer(const CNetPeer* peer) const
{
    return peer != nullptr ? SlotOfRacer(m_racers, peer->GetRacer()) : -1;
}

void CSceneDirector::QueuePeerMessage(int command, int senderSlot, const std::uint8_t* body, std::size_t length)
{
    if (g_EventQueue == nullptr)
        return;
    auto* copy = new PeerMessageCopy();
    copy->command = static_cast<std::uint16_t>(command);
    copy->senderSlot = senderSlot;
    copy->body.assign(body, body + length);
    g_EventQueue->PostPointer(EVENT_APPLY_PEER_MESSAGE, copy);
}

int CSceneDirector::OnJoinRequest(CNetPeer* peer)
{
    const qplat::CriticalSectionLock lock(g_NetLock);
    if (g_Session == nullptr || g_IsHost == 0)
        return 0;
    const auto refuse = [peer] {
        peer->SendHeader(PEER_REFUSE, kPeerMessageType, PEER_KIND_STREAM);
        return 0;
    };
    // A player who came in during a race would hold up every lock-step
    // block: only the room takes new players.
    if (g_PeerCount >= 4 || m_sceneIndex != SCENE_ROOM)
        return refuse();
    if (!HasLobby() && !AddressAdmitted(m_saveData, peer->GetAddress()))
        return refuse();
    int slot = -1;
    for (int i = 1; i < 4 && slot < 0; ++i)
        if (g_SlotInUse[i] == 0)
            slot = i;
    if (slot < 0)
        return refuse();

    CRacer& racer = m_racers[slot];
    racer.SetControlState(RACER_HUMAN)->SetReady(0);
    racer.SkipTakenColour(4, 1);
    JoinReply reply{};
    reply.slot = static_cast<std::uint16_t>(slot);
    for (int i = 0; i < 4; ++i) {
        const CRacer& r = m_racers[i];
        reply.rows[i] = JoinReplyRow{static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(r.GetCharacter()),
                                     static_cast<std::uint16_t>(r.GetColour()),
                                     static_cast<std::uint16_t>(r.GetControlState()),
                                     static_cast<std::uint16_t>(r.GetReady())};
    }
    reply.lobbyFlag = HasLobby() ? 1 : 0;
    reply.version = kJoinReplyVersion;
    std::uint8_t body[kJoinReplySize];
    EncodeJoinReply(reply, body);
    if (!peer->Send(PEER_JOIN_ACCEPT, kPeerMessageType, body, sizeof body))
        return 0;

    ++g_PeerCount;
    g_SlotInUse[slot] = 1;
    // The last player of this slot's name stays out of the table until the
    // new one sends its own.
    g_PlayerNames[slot][0] = '\0';
    peer->SetRacer(&racer);
    MemberTable table{};
    for (int i = 0; i < 4; ++i) {
        table.inUse[i] = static_cast<std::uint16_t>(g_SlotInUse[i]);
        CopyPeerName(table.names[i], g_PlayerNames[i], kPlayerNameSize);
    }
    table.keyResponse = static_cast<std::uint16_t>(g_KeyResponse);
    std::uint8_t members[kMemberTableSize];
    EncodeMemberTable(table, members);
    SendToPeers(PEER_MEMBERS, members, sizeof members);
    return 1;
}

int CSceneDirector::OnPeerMessage(CNetPeer* peer, const std::uint8_t* body, int command, int bodyLength)
{
    return OnSessionMessage(peer, body, command, bodyLength);
}

int CSceneDirector::OnSessionMessage(CNetPeer* peer, const std::uint8_t* body, int command, int bodyLength)
{
    if (bodyLength < 0 || (body == nullptr && bodyLength != 0))
        return 1;
    const auto length = static_cast<std::size_t>(bodyLength);
    if (command == PEER_ROOM_CHAT || command == PEER_LOBBY_STATE) {
        OnLobbyMessage(peer, body, command, length);
        return 1;
    }
    CPeerTransport* transport = nullptr;
    int sender = -1;
    bool relay = false;
    {
        const qplat::CriticalSectionLock lock(g_NetLock);
        // After the session ended its threads still run until they are
        // joined; what they deliver belongs to no match.
        transport = g_Session;
        if (transport == nullptr)
            return 1;
        if (g_IsHost != 0) {
            sender = SlotOfPeer(peer);
            // Never admitted, or already gone: it speaks for nobody.
            if (sender <= 0 || g_SlotInUse[sender] == 0) {
                LogRefusedMessage(command, sender, "not a player of this match");
                return 1;
            }
        }
        relay = OnMatchMessage(peer, sender, body, command, length);
    }
    if (relay) {
        // A PlayerEntry, relayed as it came (to its sender as well); one of
        // another length than its own is refused afterwards.
        transport->SendToAllUnlocked(static_cast<std::uint16_t>(command), kPeerMessageType, body, length);
        if (length != kPlayerEntrySize)
            peer->SendHeader(PEER_REFUSE, kPeerMessageType, PEER_KIND_STREAM);
    }
    return 1;
}

void CSceneDirector::OnLobbyMessage(CNetPeer* peer, const std::uint8_t* body, int command, std::size_t length)
{
    // In direct play the room chat is the room scene's and the lobby state
    // means nothing.
    ILobbySessionHook* hook = GetLobbySessionHook();
    if (hook == nullptr) {
        if (command == PEER_ROOM_CHAT) {
            OnRoomChat(peer, body, length);
            return;
        }
        const qplat::CriticalSectionLock lock(g_NetLock);
        if (g_Session != nullptr && g_IsHost != 0)
            LogRefusedMessage(command, SlotOfPeer(peer), "only the host tells the lobby state");
        return;
    }
    bool host = false;
    {
        const qplat::CriticalSectionLock lock(g_NetLock);
        if (g_Session == nullptr)
            return;
        host = g_IsHost != 0;
        // On the host only an admitted player talks in the room, and the
        // lobby state is the host's own to announce.
        if (host) {
            const int sender = SlotOfPeer(peer);
            if (command == PEER_LOBBY_STATE || sender <= 0 || g_SlotInUse[sender] == 0) {
                LogRefusedMessage(command, sender, command == PEER_LOBBY_STATE ? "only the host tells the lobby state"
                                                                               : "not a player of this match");
                return;
            }
        }
    }
    // The lobby client takes both under its lobby lock, after g_NetLock was
    // let go: the chat's relay then takes the transport lock inside it.
    std::uint32_t state = 0;
    if (command == PEER_ROOM_CHAT)
        hook->AddRoomChatLine(body, length, host);
    else if (ParsePeerValue(body, length, &state))
        hook->SetLobbyState(state);
}

bool CSceneDirector::OnMatchMessage(CNetPeer* peer, int sender, const std::uint8_t* body, int command,
                                    std::size_t length)
{
    const bool host = sender > 0;
    switch (command) {
    case PEER_JOIN_ACCEPT: {
        if (host)
            return RefuseFromGuest(command, sender);
        JoinReply reply{};
        bool fits = ParseJoinReply(body, length, &reply) && reply.slot != 0 &&
                    reply.lobbyFlag == (HasLobby() ? 1 : 0);
        for (int i = 0; i < 4 && fits; ++i)
            fits = ColourFits(reply.rows[i].character, reply.rows[i].colour);
        if (!fits) {
            g_EventQueue->Post(EVENT_END_SESSION);
            return false;
        }
        g_LocalPlayerIndex = reply.slot;
        g_SlotInUse[reply.slot] = 1;
        QueuePeerMessage(command, -1, body, length);
        return false;
    }
    case PEER_MEMBERS: {
        MemberTable table{};
        if (host)
            return RefuseFromGuest(command, sender);
        if (!ParseMemberTable(body, length, &table))
            return false;
        // The lock-step block length of the match: a host that names none
        // of the usable ones cannot be raced with.
        if (!IsPeerKeyResponse(table.keyResponse)) {
            g_EventQueue->Post(EVENT_END_SESSION);
            return false;
        }
        g_PeerCount = 0;
        for (int i = 0; i < 4; ++i) {
            g_SlotInUse[i] = table.inUse[i];
            g_PeerCount += table.inUse[i];
            if (i != g_LocalPlayerIndex)
                std::memcpy(g_PlayerNames[i], table.names[i], kPlayerNameSize);
        }
        g_KeyResponse = table.keyResponse;
        return false;
    }
    case PEER_REFUSE:
        if (host)
            return RefuseFromGuest(command, sender);
        g_EventQueue->Post(EVENT_END_SESSION);
        return false;
    case PEER_PLAYER: {
        PlayerEntry entry{};
        if (!ParsePlayerEntry(body, length, &entry))
            return false;
        if (host && (entry.slot != sender || entry.inUse != 1)) {
            LogRefusedMessage(command, sender, "a guest enters only itself, in its own slot");
            return false;
        }
        g_SlotInUse[entry.slot] = entry.inUse;
        std::memcpy(g_PlayerNames[entry.slot], entry.name, kPlayerNameSize);
        QueuePeerMessage(command, sender, body, length);
        return host;
    }
    case PEER_CHARACTER:
    case PEER_SETUP_ROW:
        if (host && PeerBodySlot(body, length) != sender) {
            LogRefusedMessage(command, sender, "a guest chooses only for its own slot");
            return false;
        }
        // Who races as a computer or not at all is the host's to set; a
        // guest's own racer stays a player.
        if (host && command == PEER_SETUP_ROW && SetupRowControl(body, length) != RACER_HUMAN) {
            LogRefusedMessage(command, sender, "only the host changes who controls a racer");
            return false;
        }
        QueuePeerMessage(command, sender, body, length);
        return false;
    case PEER_STAGE:
        if (host)
            return RefuseFromGuest(command, sender);
        QueuePeerMessage(command, sender, body, length);
        return false;
    case PEER_RACE_READY:
    case PEER_RESULT_DONE: {
        int slot = -1;
        if (!ParsePeerSlot(body, length, &slot))
            return false;
        if (host && slot != sender) {
            LogRefusedMessage(command, sender, "a guest speaks only for its own slot");
            return false;
        }
        (command == PEER_RACE_READY ? g_RaceStartReady : g_SlotDone)[slot] = 1;
        return false;
    }
    case PEER_INPUT:
        if (!host) {
            LogRefusedMessage(command, sender, "only a guest sends it");
            return false;
        }
        // A slot the parser cannot take (0 among them) is no slot of the sender's.
        if (length == kNetInputMessageSize && ParseNetInputSlot(body, length) != sender)
            LogRefusedMessage(command, sender, "a guest speaks only for its own slot");
        else
            StoreNetInputMessage(sender, body, length);
        return false;
    case PEER_FRAME:
        if (host)
            return RefuseFromGuest(command, sender);
        StoreNetFrameRecord(body, length);
        return false;
    case PEER_SCENE: {
        std::uint32_t scene = 0;
        if (host)
            return RefuseFromGuest(command, sender);
        // Scene 0 would boot the game again; there is none past 15.
        if (!ParsePeerValue(body, length, &scene) || scene < SCENE_TITLE || scene >= kSceneCount)
            return false;
        // A guest waiting for the next lock-step block must not wait on.
        if (m_sceneIndex == SCENE_ONLINE_RACE)
            g_NetInputArrived[0] = 1;
        QueuePeerMessage(command, -1, body, length);
        return false;
    }
    case PEER_LEAVE:
        OnLeaveMessage(peer, sender, body, length);
        return false;
    default:
        return false;
    }
}

void CSceneDirector::OnRoomChat(CNetPeer* peer, const std::uint8_t* body, std::size_t length)
{
    if (m_sceneSet == nullptr || length != sizeof(ChatLine))
        return;
    const qplat::CriticalSectionLock lock(g_NetLock);
    if (g_Session == nullptr)
        return;
    if (g_IsHost == 0) {
        m_sceneSet->GetRoomScene()->AddChatLine(body, length, false);
        return;
    }
    // A host speaks for its guests: only an admitted one is heard, under the
    // name it joined with.
    const int sender = SlotOfPeer(peer);
    if (sender <= 0 || g_SlotInUse[sender] == 0) {
        LogRefusedMessage(PEER_ROOM_CHAT, sender, "not a player of this match");
        return;
    }
    ChatLine line = LobbyChatLineFrom(body, length);
    std::memset(line.name, 0, sizeof line.name);
    std::memcpy(line.name, g_PlayerNames[sender], std::min(sizeof line.name - 1, std::strlen(g_PlayerNames[sender])));
    m_sceneSet->GetRoomScene()->AddChatLine(reinterpret_cast<const std::uint8_t*>(&line), sizeof line, true);
}

void CSceneDirector::OnLeaveMessage(CNetPeer* peer, int sender, const std::uint8_t* body, std::size_t length)
{
    const bool host = sender > 0;
    int slot = -1;
    if (!ParsePeerSlot(body, length, &slot))
        return;
    if (host && slot != sender) {
        LogRefusedMessage(PEER_LEAVE, sender, "a guest leaves only itself");
        return;
    }
    if (slot == 0) {
        // The host left: the match is over for everybody.
        ClearSlots();
        g_NetInputArrived[0] = 1;
        g_EventQueue->Post(EVENT_HOST_GONE, 1);
        return;
    }
    if (g_SlotInUse[slot] == 0)
        return;
    --g_PeerCount;
    g_SlotInUse[slot] = 0;
    if (m_sceneIndex == SCENE_ONLINE_RACE)
        g_NetInputArrived[slot] = 1;
    // The host's own echo of this guest's leave changes nothing of its racer.
    if (slot != g_LocalPlayerIndex)
        g_EventQueue->Post(EVENT_SLOT_LEFT, slot);
    if (host) {
        // When its connection ends it must not free the slot of whoever
        // takes it next.
        peer->SetRacer(nullptr);
        SendToPeers(PEER_LEAVE, body, length);
        // Nothing it sends now counts: shut the connection down. Its receive
        // thread ends and the transport's poll frees the peer; nothing here
        // waits, so g_NetLock may be held.
        if (g_Session != nullptr) {
            const qplat::CriticalSectionLock transportLock(g_Session->TransportLock());
            ShutdownPeerChannelSocket(peer->StreamChannel());
        }
    }
}

int CSceneDirector::OnPeerLost(CNetPeer* peer)
{
    const qplat::CriticalSectionLock lock(g_NetLock);
    if (g_Session == nullptr)
        return 1;
    if (g_IsHost == 0) {
        // A guest's one connection is the host's; before it joined there is
        // no match to leave.
        if (g_SlotInUse[0] == 0)
            return 1;
        ClearSlots();
        g_NetInputArrived[0] = 1;
        g_EventQueue->Post(EVENT_HOST_GONE, 0);
        return 1;
    }
    const int slot = SlotOfPeer(peer);
    if (slot <= 0)
        return 1;
    peer->SetRacer(nullptr);
    // A slot already freed by the guest's own leave is not freed twice.
    if (g_SlotInUse[slot] == 0 || g_PeerCount <= 1)
        return 1;
    if (m_sceneIndex == SCENE_ONLINE_RACE)
        g_NetInputArrived[slot] = 1;
    g_EventQueue->Post(EVENT_SLOT_LEFT, slot);
    g_SlotInUse[slot] = 0;
    --g_PeerCount;
    std::uint8_t body[kPeerValueSize];
    EncodePeerValue(static_cast<std::uint32_t>(slot), body);
    SendToPeers(PEER_LEAVE, body, sizeof body);
    return 1;
}

bool CSceneDirector::OnJoinReply(const JoinReply& reply)
{
    CList<CRacer*>* models = GetRacerModels();
    if (models == nullptr)
        return false;
    for (int i = 0; i < 4; ++i) {
        const JoinReplyRow& row = reply.rows[i];
        const CRacer* model = row.character < models->GetCount() ? models->GetAt(row.character) : nullptr;
        if (model == nullptr)
            return false;
        CRacer& racer = m_racers[i];
        racer.CopyFrom(*model);
        racer.SetCharacter(row.character)->SetControlState(row.control)->SetReady(row.ready);
        racer.SetColour(row.colour);
    }
    const int local = reply.slot;
    m_racers[local].SetControlState(RACER_HUMAN);
    m_racers[local].SkipTakenColour(4, 1);
    PlayerEntry entry{};
    entry.slot = static_cast<std::uint16_t>(local);
    entry.inUse = 1;
    OwnName(m_saveData, entry.name);
    std::uint8_t body[kPlayerEntrySize];
    EncodePlayerEntry(entry, body);
    {
        const qplat::CriticalSectionLock lock(g_NetLock);
        g_SlotInUse[local] = 1;
        g_IsHost = 0;
        std::memcpy(g_PlayerNames[local], entry.name, kPlayerNameSize);
        SendToPeers(PEER_PLAYER, body, sizeof body);
    }
    EnableRoomChat(m_sceneSet.get());
    return true;
}

void CSceneDirector::ApplyPeerMessage(const PeerMessageCopy& message)
{
    const std::uint8_t* body = message.body.data();
    const std::size_t length = message.body.size();
    const bool fromGuest = message.senderSlot > 0;
    if (fromGuest) {
        // The guest left after it sent this: its choices go nowhere.
        const qplat::CriticalSectionLock lock(g_NetLock);
        if (g_SlotInUse[message.senderSlot] == 0)
            return;
    }
    bool accepted = false;
    switch (message.command) {
    case PEER_JOIN_ACCEPT: {
        JoinReply reply{};
        if (ParseJoinReply(body, length, &reply))
            OnJoinReply(reply);
        return;
    }
    case PEER_PLAYER: {
        // The host's admissions read the racers' set-up under the lock.
        const int slot = PeerBodySlot(body, length);
        const qplat::CriticalSectionLock lock(g_NetLock);
        if (slot >= 0)
            m_racers[slot].SetControlState(RACER_HUMAN)->SetReady(0);
        return;
    }
    case PEER_SCENE: {
        std::uint32_t scene = 0;
        if (!ParsePeerValue(body, length, &scene))
            return;
        // The room's music plays on into the character select.
        if (scene == SCENE_CHAR_SELECT_ONLINE && m_sceneIndex == SCENE_ROOM)
            SetKeepBgm(1);
        ChangeScene(static_cast<int>(scene));
        SetKeepBgm(0);
        return;
    }
    case PEER_CHARACTER:
        if (m_sceneIndex == SCENE_CHAR_SELECT_ONLINE && m_sceneSet != nullptr)
            accepted = m_sceneSet->GetCharSelectOneScene()->ApplyPeerChoice(
                body, length, fromGuest ? message.senderSlot : PeerBodySlot(body, length));
        break;
    case PEER_STAGE:
        if (m_sceneIndex == SCENE_VERSUS_SETUP && m_sceneSet != nullptr)
            accepted = m_sceneSet->GetVersusSetupScene()->ApplyStage(body, length);
        break;
    case PEER_SETUP_ROW:
        if (m_sceneIndex == SCENE_VERSUS_SETUP && m_sceneSet != nullptr)
            accepted = m_sceneSet->GetVersusSetupScene()->ApplySetupRow(body, length);
        break;
    default:
        return;
    }
    // Only what was taken here goes on to the others.
    if (accepted && fromGuest) {
        const qplat::CriticalSectionLock lock(g_NetLock);
        SendToPeers(message.command, body, length);
    }
}

void CSceneDirector::ApplySlotLeft(int slot)
{
    if (slot <= 0 || slot >= 4)
        return;
    const qplat::CriticalSectionLock lock(g_NetLock);
    // In the race a computer takes the racer over; the result keeps it.
    if (m_sceneIndex == SCENE_ONLINE_RACE)
        m_racers[slot].SetPeerLost(1);
    else if (m_sceneIndex != SCENE_RESULT)
        m_racers[slot].SetControlState(RACER_ABSENT);
}

void CSceneDirector::ApplyHostGone(bool announced)
{
    if (ILobbySessionHook* hook = GetLobbySessionHook())
        hook->HostLost();
    // A player on the way to the title stays on it.
    const bool toTitle = m_sceneIndex == SCENE_TITLE ||
                         (m_sceneSet != nullptr && m_sceneSet->GetPauseMenu()->GetLastAction() == PAUSE_ITEM_TITLE);
    if (!announced && toTitle)
        return;
    ChangeScene(SCENE_ROOM);
    SetKeepBgm(0);
}

void LeaveMatchAtExit() { EndRoomSession(GetGameMode() == GAME_MODE_ONLINE ? g_LocalPlayerIndex : -1); }
