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

namespace {

using namespace lobbyfield;

constexpr float kFadePerSecond = 4.0f;
constexpr int kReceiveChunk = 4096;
constexpr int kReceiveErrorLimit = 200;
constexpr DWORD kReceiveWaitMs = 1000;
constexpr DWORD kSendWaitMs = 5000;
constexpr std::uint16_t kLineTestBlockSize = 1000;
constexpr std::uint16_t kLineTestBlocks = 100;

float Rise(float alpha, float dt) { return std::min(1.0f, alpha + kFadePerSecond * dt); }
float Fall(float alpha, float dt) { return std::max(0.0f, alpha - kFadePerSecond * dt); }

std::string DottedText(std::uint32_t addressNetworkOrder)
{
    in_addr a{};
    a.s_addr = addressNetworkOrder;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

} // namespace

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
    m_stopping = false;
    // Made here, before any thread, so that Destroy can always wake the
    // receive thread with it.
    m_wake = WSACreateEvent();

    m_transport = std::make_unique<CPeerTransport>();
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
    std::memcpy(m_state->loginId, field, sizeof field);
}

void CLobbyClient::Disconnect()
{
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
    if (m_transport) {
        m_transport->Teardown();
        m_transport.reset();
    }
    m_upnp.reset(); // deletes the mappings it added
    if (m_state->ownPlayer)
        m_state->ownPlayer->ClearPassword();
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

// ---- states

int CLobbyClient::GetState()
{
    if (!m_state)
        return -1;
    qplat::CriticalSectionLock lock(m_state->stateLock);
    return m_state->currentState;
}

int CLobbyClient::GetPreviousState()
{
    if (!m_state)
        return -1;
    qplat::CriticalSectionLock lock(m_state->stateLock);
    return m_state->previousState;
}

void CLobbyClient::SetState(int state)
{
    if (!m_state)
        return;
    qplat::CriticalSectionLock lock(m_state->stateLock);
    SetStateUnlocked(state);
}

void CLobbyClient::SetStateUnlocked(int state)
{
    if (!m_state)
        return;
    m_state->previousState = m_state->currentState;
    m_state->currentState = state;
}

int CLobbyClient::BroadcastState(int state)
{
    if (!m_transport || !m_state)
        return 0;
    SendStateToPeers(state);
    SetState(state);
    return 1;
}

void CLobbyClient::SendStateToPeers(int state)
{
    const auto body = BuildU32Body(static_cast<std::uint32_t>(state));
    m_transport->SendToAll(PEER_LOBBY_STATE, kPeerMessageType, body.data(), body.size());
}

// ---- per frame

int CLobbyClient::Update(float frameSeconds)
{
    if (!m_state)
        return 0;
    LobbyState& st = *m_state;
    const int state = GetState();
    const auto asked = std::chrono::steady_clock::now();
    EnterCriticalSection(&st.lobbyLock);
    const double waited = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
    if (waited > m_longestLockWaitMs.load())
        m_longestLockWaitMs.store(waited);
    st.time += frameSeconds;
    const float dt = frameSeconds;
    if (state != LOBBY_CONNECTING)
        m_greetingWait = 0.0f;
    if (state != LOBBY_LOGIN_WAIT)
        m_loginWait = 0.0f;
    switch (state) {
    case LOBBY_START:
        st.backdropAlpha = Rise(st.backdropAlpha, dt);
        if (st.backdropAlpha >= 1.0f && !st.host.empty())
            SetState(LOBBY_NOTICE);
        break;
    case LOBBY_CONNECT:
        SetState(LOBBY_CONNECTING);
        if (st.connectThread.joinable())
            st.connectThread.join();
        m_greetingWait = 0.0f;
        st.connectThread = std::thread(&CLobbyClient::ConnectThread, this);
        break;
    case LOBBY_CONNECTING:
        // A server that took the connection but never greets.
        m_greetingWait += dt;
        if (m_greetingWait > m_greetingTimeout)
            SetState(LOBBY_UNREACHABLE);
        break;
    case LOBBY_LOGIN_SCREEN:
        st.loginAlpha = Rise(st.loginAlpha, dt);
        break;
    case LOBBY_LOGIN_WAIT:
        // A server that never answers the login, or stops inside the
        // reply while keeping the connection: back to the login with word
        // of it. A reply that comes after is passed over.
        m_loginWait += dt;
        if (m_loginWait > m_loginTimeout) {
            st.loginTimedOut = true;
            SetState(LOBBY_LOGIN_REFUSED);
        }
        break;
    case LOBBY_LOGGED_IN:
        st.loginAlpha = Fall(st.loginAlpha, dt);
        if (st.loginAlpha <= 0.0f) {
            st.focus = 0;
            SetState(LOBBY_LOBBY);
        }
        break;
    case LOBBY_LOBBY:
    case LOBBY_ROOM: {
        st.lobbyAlpha = Rise(st.lobbyAlpha, dt);
        st.backdropAlpha = std::max(st.backdropAlpha, st.lobbyAlpha);
        const int chatFocus = state == LOBBY_LOBBY ? 1 : 0;
        if (st.lobbyAlpha >= 1.0f && st.focus == chatFocus && !m_textInput->IsEnabled()) {
            m_textInput->SetEnabled(1);
            m_textInput->SetFormat(kChatLines, kChatLineHeight, state == LOBBY_LOBBY ? kLobbyChatWidth : kRoomChatWidth);
        }
        break;
    }
    case LOBBY_PLAYER_INFO:
        if (FindPlayer(st.selectedId) == nullptr)
            SetState(LOBBY_LOBBY);
        break;
    case LOBBY_MEMBER_INFO:
        if (FindPlayer(st.selectedId) == nullptr)
            SetState(LOBBY_ROOM);
        break;
    case LOBBY_ENTER_OWN_ROOM:
    case LOBBY_ENTER_JOINED_ROOM:
        EnterRoom(dt);
        break;
    case LOBBY_ROOM_INFO:
        if (FindRoom(st.selectedId) == nullptr)
            SetState(LOBBY_LOBBY);
        break;
    case LOBBY_MATCH_STARTING:
        st.backdropAlpha = Fall(st.backdropAlpha, dt);
        st.loginAlpha = Fall(st.loginAlpha, dt);
        st.lobbyAlpha = Fall(st.lobbyAlpha, dt);
        if (st.backdropAlpha <= 0.0f && st.loginAlpha <= 0.0f && st.lobbyAlpha <= 0.0f) {
            m_stopListenPending = true;
            m_textInput->SetEnabled(0);
            SetState(LOBBY_ROOM_MATCH);
        }
        break;
    case LOBBY_LEAVING_ROOM:
        LeaveRoom(dt);
        break;
    case LOBBY_RANDOM_MADE:
    case LOBBY_LEAVING:
        st.backdropAlpha = Fall(st.backdropAlpha, dt);
        st.loginAlpha = Fall(st.loginAlpha, dt);
        st.lobbyAlpha = Fall(st.lobbyAlpha, dt);
        if (st.backdropAlpha <= 0.0f && st.loginAlpha <= 0.0f && st.lobbyAlpha <= 0.0f) {
            if (state == LOBBY_RANDOM_MADE)
                m_textInput->SetEnabled(0);
            SetState(state == LOBBY_RANDOM_MADE ? LOBBY_RANDOM_RUNNING : LOBBY_FINISHED);
        }
        break;
    default:
        break;
    }
    const bool closePeers = std::exchange(m_closePeersPending, false);
    const bool stopListen = std::exchange(m_stopListenPending, false);
    const bool start = std::exchange(m_startPending, false);
    LeaveCriticalSection(&st.lobbyLock);
    // Stopping joins the accept thread: an admission under way is over, and
    // its player among those told, before the start goes out.
    if (start) {
        m_transport->StopListen();
        SendStateToPeers(LOBBY_MATCH_STARTING);
    }
    // The peers' threads may be waiting for the lobby lock: they are
    // stopped only once it is free.
    if (closePeers)
        m_transport->CloseAll();
    else if (stopListen)
        m_transport->StopListen();
    m_transport->Poll();
    return 1;
}

bool CLobbyClient::OwnPlayerHosts()
{
    return m_state->ownPlayer && m_state->currentRoom &&
           m_state->currentRoom->GetHostId() == m_state->ownPlayer->GetId();
}

bool CLobbyClient::OpenListener()
{
    LobbyState& st = *m_state;
    return m_transport->ConfigureListener(st.ownPort, st.onJoin, st.joinUser, st.onMessage, st.messageUser,
                                          st.onPeerLost, st.peerLostUser) &&
           m_transport->Listen();
}

void CLobbyClient::EnterRoom(float frameSeconds)
{
    LobbyState& st = *m_state;
    if (st.lobbyAlpha > 0.0f) {
        st.lobbyAlpha = Fall(st.lobbyAlpha, frameSeconds);
        return;
    }
    st.focus = st.viewTopA = st.viewTopB = st.viewTopC = 0;
    st.selectedRoom = st.selectedPlayer = st.yesNo = st.panelCursor = 0;
    m_textInput->SetEnabled(1);
    m_textInput->SetFormat(kChatLines, kChatLineHeight, kRoomChatWidth);
    if (OwnPlayerHosts() && !OpenListener()) {
        m_closePeersPending = true; // frees a half-made listener
        SendCommand(LOBBY_CLOSE_ROOM);
        SetState(LOBBY_OPEN_ROOM_FAILED);
        return;
    }
    st.roomChat.Clear();
    SetState(LOBBY_ROOM);
}

void CLobbyClient::ApplyRoomChatFocus()
{
    const bool chat = m_state->focus == 0;
    m_textInput->SetEnabled(chat ? 1 : 0);
    if (chat)
        m_textInput->SetFormat(kChatLines, kChatLineHeight, kRoomChatWidth);
}

void CLobbyClient::ResumeRoomChat()
{
    if (!m_state)
        return;
    const qplat::CriticalSectionLock lock(m_state->lobbyLock);
    // The match's start disabled the field.
    ApplyRoomChatFocus();
}

void CLobbyClient::LeaveRoom(float frameSeconds)
{
    LobbyState& st = *m_state;
    if (st.lobbyAlpha > 0.0f) {
        st.lobbyAlpha = Fall(st.lobbyAlpha, frameSeconds);
        return;
    }
    st.focus = 0;
    std::memset(&st.roomChat.lines[0], 0, sizeof(ChatLine));
    st.roomChat.count = 0;
    SendCommand(OwnPlayerHosts() ? LOBBY_CLOSE_ROOM : LOBBY_LEAVE_ROOM);
    m_closePeersPending = true;
    st.viewTopA = 0;
    st.viewTopB = std::max(0, st.lobbyChat.count - 1);
    st.viewTopC = st.selectedRoom = st.selectedPlayer = 0;
    SetState(LOBBY_LOBBY);
}

// ---- connecting and receiving

int CLobbyClient::MapLobbyPort(std::uint16_t port)
{
    if (!m_upnp) {
        m_upnp = m_upnpEndpoints ? std::make_unique<CUPnPClient>(*m_upnpEndpoints) : std::make_unique<CUPnPClient>();
        if (!m_upnp->Discover()) {
            // No gateway: nothing to map, and no failure.
            m_upnp.reset();
            return 1;
        }
    }
    char description[64];
    std::snprintf(description, sizeof description, "%s%dTCP", m_gameId.c_str(), port);
    // The address the check looks for is the one mapped: else a machine
    // with two interfaces maps again at every connect.
    return m_upnp->MapToThisMachine(port, "TCP", description) ? 1 : 0;
}

void CLobbyClient::ConnectThread()
{
    LobbyState& st = *m_state;
    if (st.upnp != 0 && (!MapLobbyPort(st.ownPort) || m_stopping || !MapLobbyPort(st.lobbyPort))) {
        if (!m_stopping)
            SetState(LOBBY_PORT_MAPPING_FAILED);
        return;
    }
    if (!m_stopping && !ConnectServer() && !m_stopping)
        SetState(LOBBY_UNREACHABLE);
}

bool CLobbyClient::ConnectServer()
{
    LobbyState& st = *m_state;
    std::string host;
    std::uint16_t port = 0;
    {
        qplat::CriticalSectionLock lock(st.lobbyLock);
        host = st.host;
        port = st.lobbyPort;
    }
    sockaddr_in to{};
    if (host.empty() || !qplat::ResolveIpv4(host.c_str(), port, &to))
        return false;
    const SOCKET s = qplat::ConnectStream(to, m_connectTimeoutMs);
    if (s == INVALID_SOCKET)
        return false;
    if (m_wake == WSA_INVALID_EVENT || m_stopping) {
        closesocket(s);
        return false;
    }
    {
        qplat::CriticalSectionLock lock(st.lobbyLock);
        st.socket = s;
        st.ownPlayer = std::make_unique<CLobbyPlayer>();
        st.ownPlayer->SetOwnPort(st.ownPort);
        st.ownPlayer->SetLoginId(st.loginId);
        // The address the lobby sees this end at: never the host name's
        // 127.0.1.1.
        in_addr local{};
        if (qplat::SocketLocalIpv4Address(s, &local))
            st.ownPlayer->SetOwnAddress(local.s_addr);
        st.currentRoom = std::make_unique<CLobbyRoom>(0, 0, nullptr);
        if (st.roomTemplate)
            st.currentRoom->CopyFrom(*st.roomTemplate);
        const int lineTestPort = m_lineTestPort < 0 ? port : m_lineTestPort;
        if (lineTestPort > 0) {
            m_lineTest = std::make_unique<CLineTest>();
            if (!m_lineTest->Start(static_cast<std::uint16_t>(lineTestPort)))
                m_lineTest.reset(); // tests then are refused
        }
    }
    st.receiveThread = std::thread(&CLobbyClient::ReceiveThread, this);
    return true;
}

void CLobbyClient::ReceiveThread()
{
    LobbyState& st = *m_state;
    const SOCKET s = st.socket.load();
    if (WSAEventSelect(s, m_wake, FD_READ | FD_CLOSE) != 0) {
        if (!m_stopping)
            SetState(LOBBY_CONNECTION_LOST);
        return;
    }
    std::uint8_t buffer[kReceiveChunk];
    int errors = 0;
    bool ended = false;
    while (!ended && !m_stopping) {
        const DWORD r = WSAWaitForMultipleEvents(1, &m_wake, FALSE, kReceiveWaitMs, FALSE);
        if (m_stopping)
            break;
        if (r != WSA_WAIT_EVENT_0)
            continue;
        WSANETWORKEVENTS events{};
        if (WSAEnumNetworkEvents(s, m_wake, &events) != 0) {
            ended = ++errors >= kReceiveErrorLimit;
            continue;
        }
        // What arrived before a close is read first.
        for (;;) {
            const int n = recv(s, reinterpret_cast<char*>(buffer), static_cast<int>(sizeof buffer), 0);
            if (n == 0) {
                ended = true;
                break;
            }
            if (n < 0) {
                if (WSAGetLastError() == WSAEWOULDBLOCK)
                    break;
                if (++errors >= kReceiveErrorLimit)
                    ended = true;
                break;
            }
            errors = 0;
            if (!ReceiveChunk(buffer, static_cast<std::size_t>(n))) {
                ended = true;
                break;
            }
            // Network work the handlers left, outside the lobby lock.
            auto work = std::move(m_deferred);
            m_deferred.clear();
            for (auto& w : work)
                if (!m_stopping)
                    w();
            if (m_stopping)
                break;
        }
        if (events.lNetworkEvents & FD_CLOSE)
            ended = true;
    }
    if (!m_stopping)
        SetState(LOBBY_CONNECTION_LOST);
}

bool CLobbyClient::ReceiveChunk(const std::uint8_t* bytes, std::size_t count)
{
    LobbyState& st = *m_state;
    qplat::CriticalSectionLock lock(st.lobbyLock);
    // The whole messages before a broken header still count.
    const bool whole = st.incoming.Feed(bytes, count);
    LobbyMessage message;
    while (st.incoming.Next(&message)) {
        // The key may change with each message (the greeting sets it).
        message.Descramble(st.connectionKey.load());
        Dispatch(message);
    }
    return whole;
}

// ---- sending

int CLobbyClient::SendPacket(std::uint16_t command, const void* body, std::size_t length)
{
    if (!m_state)
        return 0;
    const SOCKET s = m_state->socket.load();
    if (s == INVALID_SOCKET)
        return 0;
    auto packet = BuildLobbyPacket(command, body, length, m_state->connectionKey.load());
    std::lock_guard<std::mutex> lock(m_sendMutex);
    const bool sent = qplat::SendAllWithin(s, packet.data(), packet.size(), kSendWaitMs);
    // The login's scrambling is no secret: its password must not outlive
    // the send in freed memory.
    if (command == LOBBY_LOGIN)
        explicit_bzero(packet.data(), packet.size());
    return sent ? 1 : 0;
}

int CLobbyClient::SendCommand(std::uint16_t command) { return SendPacket(command, nullptr, 0); }

int CLobbyClient::SendLogin(const char* password)
{
    if (!m_state || !m_state->ownPlayer)
        return 0;
    qplat::CriticalSectionLock lock(m_state->lobbyLock);
    CLobbyPlayer& own = *m_state->ownPlayer;
    own.SetLoginId(m_state->loginId);
    own.SetPassword(password);
    m_state->loginTimedOut = false;
    const int sent = SendPacket(LOBBY_LOGIN, own.GetLoginBlock(), kLobbyLoginBlockSize);
    own.ClearPassword();
    SetState(sent ? LOBBY_LOGIN_WAIT : LOBBY_LOGIN_REFUSED);
    return sent;
}

int CLobbyClient::SendCreateRoom(CLobbyRoom* room)
{
    if (room == nullptr || !m_state || !m_state->ownPlayer)
        return 0;
    std::uint8_t entry[kLobbyEntrySize];
    m_state->ownPlayer->WriteListEntry(entry);
    const auto body = BuildRoomBody(*room, room->GetName(), entry, false);
    const int sent = SendPacket(LOBBY_CREATE_ROOM, body.data(), body.size());
    // A room that was never asked for cannot be waited for.
    SetState(sent ? LOBBY_CREATE_WAIT : LOBBY_OPEN_ROOM_FAILED);
    return sent;
}

int CLobbyClient::SendRandomMatch(CLobbyRoom* room)
{
    if (room == nullptr || !m_state || !m_state->ownPlayer)
        return 0;
    std::uint8_t entry[kLobbyEntrySize];
    m_state->ownPlayer->WriteListEntry(entry);
    const auto body = BuildRoomBody(*room, m_state->ownPlayer->GetName(), entry, true);
    const int sent = SendPacket(LOBBY_RANDOM_MATCH, body.data(), body.size());
    SetState(LOBBY_RANDOM_WAIT);
    return sent;
}

int CLobbyClient::SendRoomSettings(CLobbyRoom* room)
{
    if (room == nullptr || !m_state)
        return 0;
    const auto body = BuildSettingsBody(*room);
    const int sent = SendPacket(LOBBY_ROOM_SETTINGS, body.data(), body.size());
    SetState(LOBBY_SETTINGS_CHANGE_WAIT);
    return sent;
}

int CLobbyClient::SelectRoom(CLobbyRoom* room)
{
    if (room == nullptr || !m_state)
        return 0;
    m_state->selectedId = room->GetId();
    if (room->HasKey()) {
        m_textInput->SetText(m_state->currentRoom ? m_state->currentRoom->GetKey() : "");
        m_textInput->SetLineWidth(kRoomKeyWidth);
        m_textInput->SetEnabled(1);
        m_textInput->SetMultiLine(0);
        SetState(LOBBY_KEY_ENTRY);
        return 1;
    }
    const auto body = BuildU32Body(room->GetId());
    const int sent = SendPacket(LOBBY_ROOM_DETAILS, body.data(), body.size());
    SetState(LOBBY_ROOM_INFO_WAIT);
    return sent;
}

int CLobbyClient::RequestRoomDetails()
{
    if (!m_state || !m_state->currentRoom)
        return 0;
    m_state->selectedId = m_state->currentRoom->GetId();
    const auto body = BuildU32Body(m_state->selectedId);
    return SendPacket(LOBBY_ROOM_DETAILS, body.data(), body.size());
}

int CLobbyClient::RequestPlayerDetails(CLobbyPlayer* player)
{
    if (player == nullptr || !m_state)
        return 0;
    m_state->selectedId = player->GetId();
    const auto body = BuildU32Body(player->GetId());
    return SendPacket(LOBBY_PLAYER_DETAILS, body.data(), body.size());
}

int CLobbyClient::SendMatchResult(std::uint32_t result)
{
    const auto body = BuildU32Body(result);
    return SendPacket(LOBBY_MATCH_RESULT, body.data(), body.size());
}

int CLobbyClient::SendRoomInMatch(std::uint32_t flag)
{
    const auto body = BuildU32Body(flag);
    return SendPacket(LOBBY_ROOM_IN_MATCH, body.data(), body.size());
}

int CLobbyClient::SendEnterRoom(std::uint32_t roomId)
{
    if (!m_state || !m_state->ownPlayer)
        return 0;
    std::uint8_t entry[kLobbyEntrySize];
    m_state->ownPlayer->WriteListEntry(entry);
    m_state->selectedId = roomId;
    const auto body = BuildEnterRoomBody(roomId, entry);
    const int sent = SendPacket(LOBBY_ENTER_ROOM, body.data(), body.size());
    SetState(sent ? LOBBY_ENTER_WAIT : LOBBY_ENTER_FAILED);
    return sent;
}

int CLobbyClient::SendLobbyChat(const char* text)
{
    if (!m_state || !m_state->ownPlayer || text == nullptr || *text == 0)
        return 0;
    const ChatLine line = MakeChatLine(m_state->ownPlayer->GetName(), text);
    return SendPacket(LOBBY_CHAT, &line, sizeof line);
}

int CLobbyClient::SendRoomChat()
{
    if (!m_state || !m_state->ownPlayer || m_textInput->IsComposing() || m_textInput->GetTotalLength() == 0)
        return 0;
    char text[kLobbyChatTextSize] = {};
    m_textInput->TakeText(text, sizeof text);
    const ChatLine line = MakeChatLine(m_state->ownPlayer->GetName(), text);
    m_transport->SendToAll(PEER_ROOM_CHAT, kPeerMessageType, &line, sizeof line);
    // Members see their own lines when the host relays them back.
    if (OwnPlayerHosts())
        m_state->roomChat.Append(line);
    return 1;
}

void CLobbyClient::AddRoomChatLine(const std::uint8_t* body, int length, int relay)
{
    if (!m_state || body == nullptr || length <= 0 || GetState() < LOBBY_ROOM)
        return;
    const ChatLine line = LobbyChatLineFrom(body, static_cast<std::size_t>(length));
    if (relay)
        m_transport->SendToAllUnlocked(PEER_ROOM_CHAT, kPeerMessageType, &line,
                                       sizeof line);
    m_state->roomChat.Append(line);
}

// ---- look-ups

CLobbyPlayer* CLobbyClient::FindPlayer(std::uint32_t id)
{
    for (auto& p : m_players)
        if (p->GetId() == id)
            return p.get();
    return nullptr;
}

CLobbyRoom* CLobbyClient::FindRoom(std::uint32_t id)
{
    for (auto& r : m_rooms)
        if (r->GetId() == id)
            return r.get();
    return nullptr;
}

int CLobbyClient::IsMember(const CLobbyRoom* room, const CLobbyPlayer* player)
{
    if (room == nullptr || player == nullptr)
        return 0;
    const std::uint32_t id = player->GetId();
    if (room->GetHostId() == id)
        return 1;
    for (int i = 0; i < room->GetMemberCount(); ++i)
        if (LobbyReadU32(room->GetMemberEntry(i)) == id)
            return 1;
    return 0;
}

int CLobbyClient::CanJoinRoom(const CLobbyRoom* room, const CLobbyPlayer* player)
{
    if (room == nullptr || player == nullptr || room->IsClosed() || room->GetMemberCount() >= room->GetPlayerLimit())
        return 0;
    return RankInBand(room->GetRankBand(), player->GetRank());
}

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

// ---- the server's messages (receive thread, lobby lock held)

void CLobbyClient::Dispatch(const LobbyMessage& message)
{
    const std::uint8_t* body = message.body.data();
    const std::size_t length = message.body.size();
    const int type = message.type;
    switch (message.command) {
    case LOBBY_HELLO:
        OnServerHello(body, type, length);
        break;
    case LOBBY_LOGIN:
        OnLoginReply(body, type, length);
        break;
    case LOBBY_CREATE_ROOM:
        // A refused room ends the wait for it.
        if (type == static_cast<int>(LobbyType::Refused) && GetState() == LOBBY_CREATE_WAIT) {
            SetState(LOBBY_OPEN_ROOM_FAILED);
            break;
        }
        OnRoomList(body, type, length);
        break;
    case LOBBY_ROOM_IN_MATCH:
    case LOBBY_ROOM_LIST:
        OnRoomList(body, type, length);
        break;
    case LOBBY_CLOSE_ROOM:
        RemoveRoom(body, length);
        break;
    case LOBBY_ROOM_SETTINGS:
    case LOBBY_ROOM_KEY:
    case LOBBY_ROOM_DETAILS:
        OnRoomDetails(body, type, length);
        break;
    case LOBBY_ENTER_ROOM:
        OnEnterRoomReply(body, type, length);
        break;
    case LOBBY_LEAVE_ROOM:
        if (OnRoomUpdate(body, length))
            SetState(LOBBY_LEAVING_ROOM);
        break;
    case LOBBY_KICK:
        if (OnRoomUpdate(body, length))
            SetState(LOBBY_KICKED);
        break;
    case LOBBY_PLAYER_LIST:
    case LOBBY_PLAYER_JOINED:
    case LOBBY_MATCH_RESULT:
        if (GetState() >= LOBBY_LOGGED_IN)
            OnPlayerList(body, length);
        break;
    case LOBBY_LOGOUT:
        RemovePlayer(body, length);
        break;
    case LOBBY_PLAYER_DETAILS:
        OnPlayerDetails(body, type, length);
        break;
    case LOBBY_RANDOM_MATCH:
        SetState(type == static_cast<int>(LobbyType::Accepted) ? LOBBY_RANDOM_MADE : LOBBY_RANDOM_FAILED);
        break;
    case LOBBY_HOST_REQUEST:
        OnHostRequest(body, type, length);
        break;
    case LOBBY_HOST_READY:
        OnHostReady(body, length);
        break;
    case LOBBY_CHAT:
        OnLobbyChat(body, length);
        break;
    case LOBBY_LINE_TEST:
        OnLineTestRequest(body, type, length);
        break;
    case LOBBY_KEEP_ALIVE:
        SendCommand(LOBBY_KEEP_ALIVE);
        break;
    default:
        break;
    }
}

void CLobbyClient::OnServerHello(const std::uint8_t* body, int type, std::size_t length)
{
    std::uint8_t key = 0;
    switch (ReadHello(static_cast<std::uint16_t>(type), body, length, &key)) {
    case LobbyHello::Refused:
        SetState(LOBBY_UNREACHABLE);
        break;
    case LobbyHello::WrongVersion:
        SetState(LOBBY_WRONG_VERSION);
        break;
    case LobbyHello::Accepted:
        m_state->connectionKey = key;
        m_textInput->SetText(m_state->ownPlayer ? m_state->ownPlayer->GetLoginId() : "");
        m_textInput->SetLineWidth(kLoginIdWidth);
        m_textInput->SetEnabled(1);
        m_textInput->SetMultiLine(0);
        SetState(LOBBY_LOGIN_SCREEN);
        break;
    }
}

void CLobbyClient::OnLoginReply(const std::uint8_t* body, int type, std::size_t length)
{
    // Only the wait takes a reply: one after it gave up would log in a
    // player who was told it failed.
    if (GetState() != LOBBY_LOGIN_WAIT)
        return;
    if (type == static_cast<int>(LobbyType::Refused)) {
        SetState(LOBBY_LOGIN_REFUSED);
        return;
    }
    if (length < kLobbyPlayerRecordSize || !m_state->ownPlayer) {
        SetState(LOBBY_LOGIN_REFUSED);
        return;
    }
    m_state->ownPlayer->SetFromRecord(body);
    SetState(LOBBY_LOGGED_IN);
}

void CLobbyClient::OnRoomList(const std::uint8_t* body, int, std::size_t length)
{
    LobbyState& st = *m_state;
    if (GetState() < LOBBY_LOGGED_IN)
        return;
    for (std::size_t i = 0; i < LobbyEntryCount(length); ++i) {
        const std::uint8_t* entry = body + i * kLobbyEntrySize;
        if (CLobbyRoom* room = FindRoom(LobbyReadU32(entry)); room != nullptr) {
            room->SetListEntry(entry);
            if (st.currentRoom && IsMember(room, st.ownPlayer.get()) && st.currentRoom->GetId() == room->GetId())
                st.currentRoom->SetListEntry(entry);
            continue;
        }
        auto room = std::make_unique<CLobbyRoom>(0, 0, nullptr);
        if (st.roomTemplate)
            room->CopyFrom(*st.roomTemplate);
        room->SetListEntry(entry);
        m_rooms.push_back(std::move(room));
    }
}

void CLobbyClient::RemoveRoom(const std::uint8_t* body, std::size_t length)
{
    if (length < 4)
        return;
    const std::uint32_t id = LobbyReadU32(body);
    const auto it = std::find_if(m_rooms.begin(), m_rooms.end(), [id](const auto& r) { return r->GetId() == id; });
    if (it == m_rooms.end())
        return;
    if (IsMember(it->get(), m_state->ownPlayer.get()) && GetState() > 35)
        SetState(LOBBY_LEAVING_ROOM);
    m_rooms.erase(it);
}

int CLobbyClient::OnRoomDetails(const std::uint8_t* body, int type, std::size_t length)
{
    LobbyState& st = *m_state;
    const int state = GetState();
    CLobbyRoom* room = length >= kLobbyRoomRecordSize ? FindRoom(LobbyReadU32(body)) : nullptr;
    if (type == static_cast<int>(LobbyType::Refused) || room == nullptr) {
        static const int kFailed[][2] = {{21, 22}, {29, 30}, {44, 45}, {48, 49}};
        for (const auto& f : kFailed)
            if (state == f[0])
                SetState(f[1]);
        return 0;
    }
    if (state < LOBBY_LOGGED_IN)
        return 0;
    room->Unpack(body);
    if (IsMember(room, st.ownPlayer.get())) {
        if (st.currentRoom)
            st.currentRoom->Unpack(body);
        if (state == LOBBY_CREATE_WAIT)
            SetState(LOBBY_ENTER_OWN_ROOM);
        else if (state == LOBBY_SETTINGS_CHANGE_WAIT)
            SetState(LOBBY_ROOM);
        else if (state == LOBBY_SETTINGS_WAIT)
            SetState(LOBBY_ROOM_SETTINGS_PANEL);
    } else if (state == LOBBY_ROOM_INFO_WAIT || state == LOBBY_KEY_WAIT) {
        SetState(LOBBY_ROOM_INFO);
    }
    return 1;
}

void CLobbyClient::ConnectToHost(std::uint32_t addressNetworkOrder, std::uint16_t port,
                                 std::function<void(bool)> done)
{
    // Run by the receive thread once the lobby lock is free: the connect
    // may take up to the transport's time-out.
    Defer([this, addressNetworkOrder, port, done = std::move(done)] {
        LobbyState& st = *m_state;
        const bool ok = m_transport->ConnectAddress(&addressNetworkOrder, port, PEER_KIND_STREAM, st.onMessage,
                                                    st.messageUser, st.onPeerLost, st.peerLostUser);
        qplat::CriticalSectionLock lock(st.lobbyLock);
        done(ok);
    });
}

void CLobbyClient::OnEnterRoomReply(const std::uint8_t* body, int type, std::size_t length)
{
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    if (!ReadHostAddress(body, length, &address, &port) || OnRoomDetails(body, type, length) == 0) {
        SetState(LOBBY_ENTER_FAILED);
        return;
    }
    std::vector<std::uint8_t> record(body, body + kLobbyRoomRecordSize);
    ConnectToHost(address, port, [this, record = std::move(record)](bool connected) {
        if (!connected) {
            SendCommand(LOBBY_LEAVE_ROOM);
            SetState(LOBBY_ENTER_FAILED);
            return;
        }
        if (m_state->currentRoom)
            m_state->currentRoom->Unpack(record.data());
        SetState(LOBBY_ENTER_JOINED_ROOM);
    });
}

int CLobbyClient::OnRoomUpdate(const std::uint8_t* body, std::size_t length)
{
    LobbyState& st = *m_state;
    if (GetState() < LOBBY_LOGGED_IN || length < kLobbyMemberBlockSize || !st.currentRoom)
        return 0;
    if (GetState() == LOBBY_KICK_WAIT)
        SetState(LOBBY_ROOM);
    if (CLobbyRoom* listed = FindRoom(st.currentRoom->GetId()); listed != nullptr)
        listed->SetMemberBlock(body);
    st.currentRoom->SetMemberBlock(body);
    return IsMember(st.currentRoom.get(), st.ownPlayer.get()) ? 0 : 1;
}

void CLobbyClient::OnPlayerList(const std::uint8_t* body, std::size_t length)
{
    for (std::size_t i = 0; i < LobbyEntryCount(length); ++i) {
        const std::uint8_t* entry = body + i * kLobbyEntrySize;
        if (entry[lobbyplayer::kName] == 0)
            continue;
        CLobbyPlayer* player = FindPlayer(LobbyReadU32(entry));
        if (player == nullptr) {
            m_players.push_back(std::make_unique<CLobbyPlayer>());
            player = m_players.back().get();
        }
        player->SetFromListEntry(entry);
    }
}

void CLobbyClient::RemovePlayer(const std::uint8_t* body, std::size_t length)
{
    if (length < 4)
        return;
    const std::uint32_t id = LobbyReadU32(body);
    std::erase_if(m_players, [id](const auto& p) { return p->GetId() == id; });
}

void CLobbyClient::OnPlayerDetails(const std::uint8_t* body, int type, std::size_t length)
{
    const int state = GetState();
    const auto failed = [this, state] {
        if (state == LOBBY_PLAYER_INFO_WAIT)
            SetState(LOBBY_PLAYER_INFO_FAILED);
        else if (state == LOBBY_MEMBER_INFO_WAIT)
            SetState(LOBBY_MEMBER_INFO_FAILED);
    };
    const std::uint8_t* image = nullptr;
    std::size_t imageSize = 0;
    if (type == static_cast<int>(LobbyType::Refused) || !ReadPlayerImage(body, length, &image, &imageSize)) {
        failed();
        return;
    }
    if (state < LOBBY_LOGGED_IN)
        return;
    CLobbyPlayer* player = FindPlayer(LobbyReadU32(body));
    if (player == nullptr) {
        failed();
        return;
    }
    player->SetFromRecord(body);
    if (imageSize > 0)
        player->SetImage(image, imageSize);
    if (state == LOBBY_PLAYER_INFO_WAIT)
        SetState(LOBBY_PLAYER_INFO);
    else if (state == LOBBY_MEMBER_INFO_WAIT)
        SetState(LOBBY_MEMBER_INFO);
}

void CLobbyClient::OnHostRequest(const std::uint8_t* body, int type, std::size_t length)
{
    LobbyState& st = *m_state;
    if (type != static_cast<int>(LobbyType::Accepted) || length < kLobbyRoomRecordSize || !st.ownRoom)
        return;
    st.ownRoom->Unpack(body);
    if (OpenListener()) {
        SendCommand(LOBBY_HOST_READY);
        SetState(LOBBY_RANDOM_HOSTING);
    } else {
        m_closePeersPending = true;
        SendCommand(LOBBY_CLOSE_ROOM);
        SetState(LOBBY_RANDOM_HOST_FAILED);
    }
}

void CLobbyClient::OnHostReady(const std::uint8_t* body, std::size_t length)
{
    LobbyState& st = *m_state;
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    if (!ReadHostAddress(body, length, &address, &port) || !st.ownRoom)
        return;
    st.ownRoom->Unpack(body);
    SetState(LOBBY_RANDOM_JOINING);
    // The server's 1017 decides how the match ends; a failed connect shows
    // when the match starts without the host.
    ConnectToHost(address, port, [](bool) {});
}

void CLobbyClient::OnLobbyChat(const std::uint8_t* body, std::size_t length)
{
    if (GetState() < LOBBY_LOGGED_IN || length == 0)
        return;
    m_state->lobbyChat.Append(LobbyChatLineFrom(body, length));
}

void CLobbyClient::OnLineTestRequest(const std::uint8_t* body, int type, std::size_t length)
{
    LobbyState& st = *m_state;
    st.lineTest = {};
    if (type == static_cast<int>(LobbyType::Refused) || !m_lineTest || length < 4) {
        SetState(LOBBY_LINE_TEST_RESULT);
        return;
    }
    std::uint32_t address = 0;
    std::memcpy(&address, body, 4);
    // Seconds of blocks: on the receive thread, the lobby lock free.
    Defer([this, address] {
        LineTestResult result{};
        m_lineTest->Run(DottedText(address).c_str(), kLineTestBlockSize, kLineTestBlocks, &result);
        qplat::CriticalSectionLock lock(m_state->lobbyLock);
        m_state->lineTest = result;
        SetState(LOBBY_LINE_TEST_RESULT);
    });
}
