// The connection: the lobby port mapped, the server connected on its own
// thread, the bytes received on another, and every command sent.
#include "game/online/LobbyClient.h"

#include "engine/graphics/TextInput.h"
#include "game/online/PeerProtocol.h"
#include "net/UPnPClient.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

using namespace lobbyfield;

// Opens the TCP link to the lobby server and carries both directions of its traffic. ConnectThread
// maps ports when asked and calls ConnectServer, which fills the shared LobbyState under lobbyLock
// and then starts ReceiveThread. Received bytes go through ReceiveChunk, which splits them into
// messages and dispatches them under that lock, while the handlers' network work waits in
// m_deferred until the lock is released. Outgoing commands build a body, pass through SendPacket
// and often move the client to a waiting state. Room chat takes another path, over the peer
// transport. m_stopping is tested between the slow steps so that shutdown ends the threads without
// reporting an error.
constexpr int kReceiveChunk = 4096;
constexpr int kReceiveErrorLimit = 200;
constexpr DWORD kReceiveWaitMs = 1000;
constexpr DWORD kSendWaitMs = 5000;

} // namespace

// Returns 1 when the port is mapped or no gateway answers, and 0 when a gateway was found but the
// mapping failed. The discovered client stays in m_upnp, so mapping a second port needs no new
// search; after a failed search it is dropped and the next call searches again.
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
    // The port is part of the text, so the two mappings get different descriptions: id "abc" with
    // port 7500 gives "abc7500TCP". Text beyond 63 characters is cut off.
    std::snprintf(description, sizeof description, "%s%dTCP", m_gameId.c_str(), port);
    // The address the check looks for is the one mapped: else a machine
    // with two interfaces maps again at every connect.
    return m_upnp->MapToThisMachine(port, "TCP", description) ? 1 : 0;
}

void CLobbyClient::ConnectThread()
{
    LobbyState& st = *m_state;
    // The own port is mapped first, then the lobby port, with a stop test between them because
    // each mapping can take time. With upnp at 0 neither is tried.
    if (st.upnp != 0 && (!MapLobbyPort(st.ownPort) || m_stopping || !MapLobbyPort(st.lobbyPort))) {
        if (!m_stopping)
            SetState(LOBBY_PORT_MAPPING_FAILED);
        return;
    }
    // The second stop test keeps a connect that failed during shutdown from being shown as an
    // unreachable server.
    if (!m_stopping && !ConnectServer() && !m_stopping)
        SetState(LOBBY_UNREACHABLE);
}

bool CLobbyClient::ConnectServer()
{
    LobbyState& st = *m_state;
    std::string host;
    std::uint16_t port = 0;
    {
        // Host and port are copied out so that the name lookup and the connect, which may block,
        // run without the lock.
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
    // The socket is not in the shared state yet, so this path has to close it itself. Without a
    // wake event the receive thread could not wait for data.
    if (m_wake == WSA_INVALID_EVENT || m_stopping) {
        closesocket(s);
        return false;
    }
    {
        // Socket, own player and room are set under one lock, so code holding lobbyLock never
        // finds them half prepared.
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
        // A negative setting means the lobby's own port, 0 turns the line test off, and a positive
        // value is used as it is.
        const int lineTestPort = m_lineTestPort < 0 ? port : m_lineTestPort;
        if (lineTestPort > 0) {
            m_lineTest = std::make_unique<CLineTest>();
            if (!m_lineTest->Start(static_cast<std::uint16_t>(lineTestPort)))
                m_lineTest.reset(); // tests then are refused
        }
    }
    // Started last, because the thread reads st.socket at once and its handlers work on the state
    // filled in above.
    st.receiveThread = std::thread(&CLobbyClient::ReceiveThread, this);
    return true;
}

void CLobbyClient::ReceiveThread()
{
    LobbyState& st = *m_state;
    const SOCKET s = st.socket.load();
    // This call also makes the socket non-blocking, which the read loop below relies on: recv must
    // report WSAEWOULDBLOCK when drained instead of hanging.
    if (WSAEventSelect(s, m_wake, FD_READ | FD_CLOSE) != 0) {
        if (!m_stopping)
            SetState(LOBBY_CONNECTION_LOST);
        return;
    }
    std::uint8_t buffer[kReceiveChunk];
    int errors = 0;
    bool ended = false;
    while (!ended && !m_stopping) {
        // The one-second limit lets the loop look at m_stopping again even when nothing arrives.
        const DWORD r = WSAWaitForMultipleEvents(1, &m_wake, FALSE, kReceiveWaitMs, FALSE);
        if (m_stopping)
            break;
        if (r != WSA_WAIT_EVENT_0)
            continue;
        WSANETWORKEVENTS events{};
        // Fetches the recorded events and resets m_wake in one step. It comes before the reads, so
        // data arriving during them signals the event again and is not missed.
        if (WSAEnumNetworkEvents(s, m_wake, &events) != 0) {
            ended = ++errors >= kReceiveErrorLimit;
            continue;
        }
        // What arrived before a close is read first.
        for (;;) {
            const int n = recv(s, reinterpret_cast<char*>(buffer), static_cast<int>(sizeof buffer), 0);
            // Zero bytes means the server closed its side in an orderly way.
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
            // Any received data restarts the count, so 199 errors followed by one good read do not
            // bring the connection near the limit of 200.
            errors = 0;
            if (!ReceiveChunk(buffer, static_cast<std::size_t>(n))) {
                ended = true;
                break;
            }
            // Network work the handlers left, outside the lobby lock.
            auto work = std::move(m_deferred);
            // A moved-from container has no guaranteed content, so it is emptied explicitly. Work
            // that an item adds while running lands here and waits for the next chunk.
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

// Feeds the bytes to the message splitter and dispatches each complete message; an incomplete one
// stays in st.incoming until more bytes come. Returning false makes ReceiveThread end the
// connection.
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

// Returns 1 when the whole packet was sent within kSendWaitMs, and 0 when there is no state, no
// socket or the send failed. The mutex keeps packets from different threads from mixing their
// bytes in the stream.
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
    // Held until the state is set, so ReceiveChunk cannot dispatch the server's answer before
    // LOBBY_LOGIN_WAIT is in place.
    qplat::CriticalSectionLock lock(m_state->lobbyLock);
    CLobbyPlayer& own = *m_state->ownPlayer;
    own.SetLoginId(m_state->loginId);
    own.SetPassword(password);
    m_state->loginTimedOut = false;
    const int sent = SendPacket(LOBBY_LOGIN, own.GetLoginBlock(), kLobbyLoginBlockSize);
    // The password stays in the player object just long enough to build and send the login block.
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
    // Unlike SendCreateRoom, this passes the player's name in place of the room's, and true as the
    // last argument.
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

// A room with a key sends nothing yet: the text field is prepared, the state becomes
// LOBBY_KEY_ENTRY and 1 is returned. A room without one has its details requested straight away.
int CLobbyClient::SelectRoom(CLobbyRoom* room)
{
    if (room == nullptr || !m_state)
        return 0;
    m_state->selectedId = room->GetId();
    if (room->HasKey()) {
        // The field starts with the current room's key, or empty when there is no current room.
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

// Sends the same command as SelectRoom but leaves the client's state alone.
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
    // selectedId is shared by rooms and players, so this replaces a room id stored earlier.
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
    // The line is a fixed-size record sent whole, so the packet has the same length for short and
    // long texts.
    const ChatLine line = MakeChatLine(m_state->ownPlayer->GetName(), text);
    return SendPacket(LOBBY_CHAT, &line, sizeof line);
}

// Does nothing while an input composition is open or the field is empty. Otherwise the text is
// taken from the field and sent to the peers, not to the lobby server.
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

// Lines are dropped before the room state is reached, which relies on the numeric order of the
// state values. With relay set, the rebuilt line is passed on to the peers before it is added to
// the local chat.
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
