/*
 * Sets up and tears down the lobby client, and keeps the look-ups over its player and room lists.
 * Create builds the state block, locks, wake event, transport and text field; the setters do
 * nothing until that block exists. Destroy joins the client's threads and tears down the transport
 * before it frees what they use. The lists own the records, while the id maps hold plain pointers
 * to them.
 */
#include "game/online/LobbyClient.h"

#include "engine/graphics/TextInput.h"
#include "game/online/PeerProtocol.h"
#include "net/UPnPClient.h"
#include "platform/winsock/NetStartup.h"

#include <algorithm>
#include <utility>
#include <chrono>
#include <cstdio>
#include <cstring>

CLobbyClient::CLobbyClient() = default;

CLobbyClient::~CLobbyClient() { Destroy(); }

int CLobbyClient::Create(HWND window, const char* gameId, const char* version, CGraphicsDevice* device,
                         CTexture* atlas, CFontTexture* font, std::uint8_t initialKey)
{
    if (m_state)
        Destroy();
    m_state = std::make_unique<LobbyState>();
    m_state->connectionKey = initialKey;
    m_window = window;
    m_device = device;
    m_atlas = atlas;
    m_font = font;
    m_gameId = gameId != nullptr ? gameId : "";
    InitializeCriticalSection(&m_state->stateLock);
    InitializeCriticalSection(&m_state->lobbyLock);
    // Disconnect leaves this flag true, and a client created again would otherwise start with its
    // threads told to stop.
    m_stopping = false;
    // Made here, before any thread, so that Destroy can always wake the
    // receive thread with it.
    m_wake = WSACreateEvent();

    m_transport = std::make_unique<CPeerTransport>();
    // Remembered so that Destroy calls NetCleanup only for a start-up that succeeded.
    m_netStarted = NetStartup();
    // The transport wants a context; the window stands in for it headless.
    void* context = window != nullptr ? static_cast<void*>(window) : static_cast<void*>(this);
    m_transport->Configure(context, m_gameId.c_str(), m_gameId.c_str(), version != nullptr ? version : "");

    m_textInput = std::make_unique<CTextInput>();
    m_textInput->Init(260);
    m_textInput->SetFont(font);
    m_textInput->SetEnabled(1);
    return 1;
}

void CLobbyClient::CreateRoomTemplate(int maxPlayers, int optionCount, const RoomOption* options)
{
    if (m_state)
        m_state->roomTemplate = std::make_unique<CLobbyRoom>(maxPlayers, optionCount, options);
}

void CLobbyClient::CreateOwnRoom(int maxPlayers, int optionCount, const RoomOption* options)
{
    if (m_state)
        m_state->ownRoom = std::make_unique<CLobbyRoom>(maxPlayers, optionCount, options);
}

void CLobbyClient::SetServer(const char* host, std::uint16_t port)
{
    if (host == nullptr || !m_state)
        return;
    qplat::CriticalSectionLock lock(m_state->lobbyLock);
    m_state->host = host;
    m_state->lobbyPort = port;
}

void CLobbyClient::SetLocalPort(std::uint16_t port, int useUPnP)
{
    if (!m_state)
        return;
    m_state->ownPort = port;
    m_state->upnp = useUPnP;
}

void CLobbyClient::SetJoinCallback(PeerAcceptedCallback callback, void* user)
{
    if (callback == nullptr || !m_state)
        return;
    m_state->onJoin = callback;
    m_state->joinUser = user;
}

void CLobbyClient::SetMessageCallback(PeerMessageCallback callback, void* user)
{
    if (callback == nullptr || !m_state)
        return;
    m_state->onMessage = callback;
    m_state->messageUser = user;
}

void CLobbyClient::SetPeerLostCallback(PeerClosedCallback callback, void* user)
{
    if (callback == nullptr || !m_state)
        return;
    m_state->onPeerLost = callback;
    m_state->peerLostUser = user;
}

void CLobbyClient::SetPeerSession(CPeerSession* session)
{
    if (session == nullptr)
        return;
    SetJoinCallback(PeerSessionAccepted, session);
    SetMessageCallback(PeerSessionMessage, session);
    SetPeerLostCallback(PeerSessionClosed, session);
}

void CLobbyClient::SetLoginId(const char* loginId)
{
    if (!m_state || loginId == nullptr)
        return;
    // File input: at most 32 bytes and the terminator.
    std::uint8_t field[kLobbyLoginIdSize] = {};
    std::memcpy(field, loginId, ::strnlen(loginId, kLobbyLoginIdSize - 1));
    LobbyTerminateCp932(field, sizeof field);
    // The whole zero-padded field is copied, so nothing of a longer earlier id survives behind a
    // shorter one.
    std::memcpy(m_state->loginId, field, sizeof field);
}

// Needs a state block, and the caller must not hold the lobby lock: the receive thread takes that
// lock, so joining it from under the lock could wait for ever.
void CLobbyClient::Disconnect()
{
    // Raised before the shutdown and the event, so a thread woken by either already finds it set.
    m_stopping = true;
    const SOCKET s = m_state->socket.load();
    if (s != INVALID_SOCKET)
        ::shutdown(s, SD_BOTH);
    if (m_wake != WSA_INVALID_EVENT)
        WSASetEvent(m_wake);
    // The connect attempt is bounded by its time-outs; its thread is waited
    // for, never left running on a freed block.
    if (m_state->connectThread.joinable())
        m_state->connectThread.join();
    if (m_state->receiveThread.joinable())
        m_state->receiveThread.join();
    // Closed only after both joins, so neither thread still uses the handle. The exchange takes
    // whatever socket is stored by now, which may be newer than the one shut down above.
    const SOCKET last = m_state->socket.exchange(INVALID_SOCKET);
    if (last != INVALID_SOCKET)
        closesocket(last);
    if (m_wake != WSA_INVALID_EVENT) {
        WSACloseEvent(m_wake);
        m_wake = WSA_INVALID_EVENT;
    }
}

void CLobbyClient::Destroy()
{
    if (!m_state)
        return;
    Disconnect();
    // The transport's threads call back into this client under the lobby lock, so they end while
    // the state block and its locks still exist.
    if (m_transport) {
        m_transport->Teardown();
        m_transport.reset();
    }
    m_upnp.reset(); // deletes the mappings it added
    if (m_state->ownPlayer)
        m_state->ownPlayer->ClearPassword();
    // Maps before lists: they point to records the lists own.
    m_playerById.clear();
    m_roomById.clear();
    m_players.clear();
    m_rooms.clear();
    if (m_lineTest) {
        m_lineTest->Stop();
        m_lineTest.reset();
    }
    if (m_textInput) {
        m_textInput->Destroy();
        m_textInput.reset();
    }
    DeleteCriticalSection(&m_state->lobbyLock);
    DeleteCriticalSection(&m_state->stateLock);
    m_state.reset();
    m_deferred.clear();
    m_closePeersPending = m_stopListenPending = m_startPending = false;
    if (m_netStarted) {
        NetCleanup();
        m_netStarted = false;
    }
}
// ---- look-ups

CLobbyPlayer* CLobbyClient::FindPlayer(std::uint32_t id)
{
    const auto it = m_playerById.find(id);
    return it != m_playerById.end() ? it->second : nullptr;
}

CLobbyRoom* CLobbyClient::FindRoom(std::uint32_t id)
{
    const auto it = m_roomById.find(id);
    return it != m_roomById.end() ? it->second : nullptr;
}

CLobbyPlayer* CLobbyClient::AddPlayer(std::unique_ptr<CLobbyPlayer> player)
{
    CLobbyPlayer* added = player.get();
    m_players.push_back(std::move(player));
    // An existing entry is kept: with two records of id 7 both are in the list, but FindPlayer
    // returns the first. The pointers stay valid as the vector grows, because it moves the owners
    // and not the records.
    m_playerById.emplace(added->GetId(), added);
    return added;
}

CLobbyRoom* CLobbyClient::AddRoom(std::unique_ptr<CLobbyRoom> room)
{
    CLobbyRoom* added = room.get();
    m_rooms.push_back(std::move(room));
    m_roomById.emplace(added->GetId(), added);
    return added;
}

// The host counts as a member even when no member entry carries its id; each entry begins with the
// id of its player.
int CLobbyClient::IsMember(const CLobbyRoom* room, const CLobbyPlayer* player)
{
    if (room == nullptr || player == nullptr)
        return 0;
    const std::uint32_t id = player->GetId();
    if (room->GetHostId() == id)
        return 1;
    for (int i = 0; i < room->GetMemberCount(); ++i)
        if (LoadLe32(room->GetMemberEntry(i)) == id)
            return 1;
    return 0;
}

int CLobbyClient::CanJoinRoom(const CLobbyRoom* room, const CLobbyPlayer* player)
{
    if (room == nullptr || player == nullptr || room->IsClosed() || room->GetMemberCount() >= room->GetPlayerLimit())
        return 0;
    return RankInBand(room->GetRankBand(), player->GetRank());
}

// Bands 0 to 4 are windows of twenty ranks, 5 to 8 upper bounds, 9 to 12 lower bounds, and 13
// takes every rank. Band 2 accepts 40 to 59, band 6 accepts below 40, since (6 - 4) * 20 = 40, and
// band 10 accepts 40 and up. Other band numbers match no rank.
int CLobbyClient::RankInBand(int band, int rank)
{
    if (band >= 0 && band <= 4)
        return rank >= band * 20 && rank <= band * 20 + 19 ? 1 : 0;
    if (band >= 5 && band <= 8)
        return rank < (band - 4) * 20 ? 1 : 0;
    if (band >= 9 && band <= 12)
        return rank >= (band - 8) * 20 ? 1 : 0;
    return band == 13 ? 1 : 0;
}
