/*
 * Plays a lobby server: it accepts connections, gives each a thread, logs players in and runs
 * chat, rooms and random matching. Serve greets the client, cuts the incoming bytes into messages
 * and passes them to Handle, which leaves room and matching commands to their own handlers.
 * Clients, rooms and the record of received messages are shared under m_mutex, held while a
 * message is handled, so messages take effect one at a time. Ended clients stay in the list, which
 * keeps a client's number equal to its index. A room's state lives in the very record that is
 * sent.
 */
#include "fakes/TestLobbyServer.h"

#include "game/online/LobbyRecords.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace qentest {

namespace {
constexpr std::uint16_t kAccepted = static_cast<std::uint16_t>(LobbyType::Accepted);
constexpr std::uint16_t kRefused = static_cast<std::uint16_t>(LobbyType::Refused);
// The body of a refusal is this single byte; it is a named constant because sending needs its
// address.
constexpr std::uint8_t kRefusalBody = 0;

// A field that is filled completely has no closing zero, so the length is bounded by the field
// size. The bytes 'a', 'b', 0 give "ab".
std::string FieldString(const std::uint8_t* field, std::size_t size)
{
    return {reinterpret_cast<const char*>(field), ::strnlen(reinterpret_cast<const char*>(field), size)};
}
} // namespace

// One connection, kept after its end so that its number and results can still be asked for. Each
// is allocated on its own, so the raw pointers held by its thread and by a match partner survive
// growth of the list.
struct CTestLobbyServer::Client {
    int number = 0;
    SOCKET socket = INVALID_SOCKET;
    std::thread thread;
    // Keeps messages sent from several threads from mixing on the socket. Where both locks are
    // held, m_mutex is taken first.
    std::mutex sendMutex;
    // Scrambles what is sent and descrambles what is received: the initial key until the hello is
    // out, then the session key.
    std::uint8_t key = 0;
    std::atomic<bool> gone{false};
    // Logged in when id is non-zero.
    std::uint32_t id = 0;
    // Points into the options' account list, which therefore must not change while the server
    // runs. It stays set after a logout, so ResultsOf still finds the player.
    const LobbyAccount* account = nullptr;
    std::uint32_t address = 0; // as the server sees it, network order
    // The port the player named in its login block, handed to whoever joins it as host.
    std::uint16_t peerPort = 0;
    std::uint32_t roomId = 0;
    std::int32_t wins = 0, losses = 0, draws = 0;
    // The keyed room whose key this player gave last.
    std::uint32_t keyGivenFor = 0;
    // Random matching: waiting for a partner until the deadline; paired
    // with a host whose listener is not yet open (either side); in a match.
    bool randomWaiting = false;
    // Has a meaning only while randomWaiting is set.
    std::chrono::steady_clock::time_point randomDeadline;
    // The room settings this player asked with, used if it becomes the host of the pair.
    std::vector<std::uint8_t> randomBody;
    // Set on both sides or on neither: whoever clears one must clear the other.
    Client* randomPartner = nullptr;
    std::vector<std::uint8_t> randomRoom; // the host's: the pair's room record
    bool inRandomMatch = false;
    bool joined = false; // its thread was joined
};

// Keeps no fields beside the wire record, so a change to the record is at once what clients are
// sent. The host field is a player entry, whose first four bytes are the player's id.
struct CTestLobbyServer::Room {
    std::uint8_t record[kLobbyRoomRecordSize] = {};
    std::uint32_t Id() const { return LoadLe32(record); }
    // The count is a signed 16-bit field: 0xFFFF reads as -1, not 65535.
    int Members() const { return static_cast<std::int16_t>(LoadLe16(record + lobbyroom::kMemberCount)); }
    std::uint32_t Host() const { return LoadLe32(record + lobbyroom::kHost); }
};

CTestLobbyServer::CTestLobbyServer(const LobbyServerOptions& options) : m_options(options) {}

CTestLobbyServer::~CTestLobbyServer() { Stop(); }

bool CTestLobbyServer::Start()
{
    m_listener = qplat::ListenStream(m_options.at, 8);
    if (m_listener == INVALID_SOCKET)
        return false;
    m_port = BoundPort(m_listener);
    // Must come before the thread starts, since AcceptLoop ends as soon as no time is left.
    m_life.Begin(m_options.lifetimeMs);
    m_acceptThread = std::thread(&CTestLobbyServer::AcceptLoop, this);
    return true;
}

void CTestLobbyServer::Stop()
{
    // The stop is requested first, then the shutdowns wake threads that wait on a socket. Sockets
    // are closed only after the thread using them is joined.
    m_life.RequestStop();
    if (m_listener != INVALID_SOCKET)
        ::shutdown(m_listener, SD_BOTH);
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        for (auto& c : m_clients)
            if (c->socket != INVALID_SOCKET)
                ::shutdown(c->socket, SD_BOTH);
    }
    JoinIfRunning(m_acceptThread);
    // No new client can appear now; each thread is joined without the lock,
    // which its handlers take.
    for (std::size_t i = 0;; ++i) {
        // Clients are never removed from the list, so the pointer remains good after the lock is
        // released.
        Client* c = nullptr;
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            if (i >= m_clients.size())
                break;
            c = m_clients[i].get();
        }
        JoinIfRunning(c->thread);
        CloseIfOpen(c->socket);
    }
    CloseIfOpen(m_listener);
    m_ended = true;
}

void CTestLobbyServer::AcceptLoop()
{
    while (m_life.TimeLeft()) {
        if (WaitReadable(m_listener, 50) <= 0)
            continue;
        const SOCKET s = ::accept(m_listener, nullptr, nullptr);
        if (s == INVALID_SOCKET)
            continue;
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Gives back the sockets of ended connections before the new one is taken in.
        ReapEnded();
        // Only live connections count towards the limit; ended ones stay in the list but take no
        // place.
        const auto open = std::count_if(m_clients.begin(), m_clients.end(), [](const auto& c) { return !c->gone; });
        // The time is asked again under the lock, so a connection accepted just as the server ends
        // gets no thread.
        if (open >= kMaxClients || !m_life.TimeLeft()) {
            closesocket(s);
            continue;
        }
        auto c = std::make_unique<Client>();
        // The number is the index the client is about to get, and the one the test passes to Send,
        // Drop and the like.
        c->number = static_cast<int>(m_clients.size());
        c->socket = s;
        c->key = m_options.initialKey;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        // If the peer's address can't be read, it stays 0.
        if (::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &length) == 0)
            c->address = peer.sin_addr.s_addr;
        Client* raw = c.get();
        m_clients.push_back(std::move(c));
        ++m_accepted;
        // Started once the client is in the list and while the lock is held, so the thread can't
        // handle a message before its own handle is stored.
        raw->thread = std::thread(&CTestLobbyServer::Serve, this, raw);
    }
    m_ended = true;
}

// The caller holds m_mutex. The joined flag makes the work happen once per client, though the
// entry is seen again on each later accept.
void CTestLobbyServer::ReapEnded()
{
    // A connection's thread sets `gone` under the lock as its last step, so
    // one seen gone here has let go of the lock and only returns.
    for (auto& c : m_clients) {
        if (!c->gone || c->joined)
            continue;
        JoinIfRunning(c->thread);
        c->joined = true;
        // Waits for a send still in progress, so the socket isn't closed in the middle of it.
        std::lock_guard<std::mutex> send(c->sendMutex);
        CloseIfOpen(c->socket);
    }
}

// The callers hold m_mutex, apart from Greet, which runs before its client can log in; sendMutex
// is taken here. False means that the client is gone or the send failed.
bool CTestLobbyServer::SendLocked(Client* c, std::uint16_t command, std::uint16_t type, const void* body,
                                  std::size_t length)
{
    if (c->gone)
        return false;
    std::lock_guard<std::mutex> lock(c->sendMutex);
    const auto message = BuildLobbyMessage(command, type, body, length, c->key);
    return SendAllBytes(c->socket, message.data(), message.size());
}

// Sends the first message of a connection, or the faulty start the mode asks for. The two login
// modes get the normal hello and act later, in Handle.
void CTestLobbyServer::Greet(Client* c)
{
    const std::uint8_t hello[2] = {'l', m_options.sessionKey};
    const std::uint8_t wrong[2] = {'k', m_options.sessionKey};
    switch (m_options.mode) {
    case LobbyServerMode::Silent:
        return;
    case LobbyServerMode::Refuse:
        SendLocked(c, LOBBY_HELLO, kRefused, hello, sizeof hello);
        return;
    case LobbyServerMode::WrongVersion:
        SendLocked(c, LOBBY_HELLO, kAccepted, wrong, sizeof wrong);
        return;
    default:
        break;
    }
    // The hello carries the session key, so it must go out under the initial key. Switching first
    // would scramble it with a key the client has yet to learn.
    SendLocked(c, LOBBY_HELLO, kAccepted, hello, sizeof hello);
    c->key = m_options.sessionKey;
    if (m_options.mode == LobbyServerMode::Garbage) {
        // A header that claims a negative body, then noise.
        std::uint8_t garbage[64];
        WriteLobbyHeader({LOBBY_CHAT, kAccepted, -1}, garbage);
        // The noise starts behind the 8 header bytes. The first value is 8 * 37 + 11 = 307, cut to
        // 51.
        for (std::size_t i = 8; i < sizeof garbage; ++i)
            garbage[i] = static_cast<std::uint8_t>(i * 37 + 11);
        SendAllBytes(c->socket, garbage, sizeof garbage);
    } else if (m_options.mode == LobbyServerMode::StopMidMessage) {
        // A valid message of three entries is cut in half, so the client sees the connection end
        // inside a body whose length it was promised.
        std::uint8_t entries[3 * kLobbyEntrySize] = {};
        const auto message = BuildLobbyMessage(LOBBY_PLAYER_LIST, kAccepted, entries, sizeof entries, c->key);
        SendAllBytes(c->socket, message.data(), message.size() / 2);
        ::shutdown(c->socket, SD_BOTH);
    }
}

void CTestLobbyServer::Serve(Client* c)
{
    Greet(c);
    LobbyPacketReader reader;
    std::uint8_t buffer[4096];
    while (m_life.TimeLeft()) {
        // The wait is bounded so that the lifetime and the random-match deadlines are checked even
        // while this client is quiet.
        const int ready = WaitReadable(c->socket, 50);
        if (ready < 0)
            break;
        {
            // Each client's thread expires the waits of all clients, so a deadline doesn't depend
            // on its own client's thread.
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            ExpireRandomMatches();
        }
        if (ready == 0)
            continue;
        const int n = recv(c->socket, reinterpret_cast<char*>(buffer), static_cast<int>(sizeof buffer), 0);
        // Zero means the client closed its side, a negative value an error; both end the
        // connection.
        if (n <= 0)
            break;
        reader.Feed(buffer, static_cast<std::size_t>(n)); // a break shows in Broken() below
        LobbyMessage m;
        // One read can bring several messages or only part of one. The loop takes the complete
        // ones, and the reader keeps the rest for the next read.
        while (reader.Next(&m)) {
            // Client bodies go with the key in force on this connection.
            m.Descramble(c->key);
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            // Recorded descrambled and before handling, so the test also sees messages that are
            // refused or ignored.
            m_received.push_back({c->number, m.command, m.type, m.body});
            Handle(c, m);
        }
        // Asked only after the loop, so complete messages ahead of the break are still handled.
        if (reader.Broken())
            break;
    }
    // Every way out of the loop comes through here. Logout does nothing for a client that never
    // logged in.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Logout(c);
    c->gone = true;
    ::shutdown(c->socket, SD_BOTH);
}

// The client must be logged in, as its account is read, and out must hold kLobbyEntrySize bytes.
// Clearing first ends the name with a zero, since at most one byte less than the field is copied.
void CTestLobbyServer::WriteEntry(const Client& c, std::uint8_t* out) const
{
    std::memset(out, 0, kLobbyEntrySize);
    StoreLe32(out, c.id);
    std::memcpy(out + lobbyplayer::kName, c.account->name.data(), std::min(c.account->name.size(), kLobbyNameSize - 1));
    StoreLe32(out + lobbyplayer::kRank, static_cast<std::uint32_t>(c.account->rank));
    StoreLe32(out + lobbyplayer::kStatus, c.roomId != 0 ? 1 : 0);
}

// A player record begins with the player's entry, so the entry is written first and the longer
// fields after it. Whatever isn't set here goes out as zero.
void CTestLobbyServer::WriteRecord(const Client& c, std::uint8_t* out) const
{
    std::memset(out, 0, kLobbyPlayerRecordSize);
    WriteEntry(c, out);
    std::memcpy(out + lobbyplayer::kProfile, c.account->profile.data(),
                std::min(c.account->profile.size(), kLobbyProfileSize - 1));
    StoreLe32(out + lobbyplayer::kWins, static_cast<std::uint32_t>(c.wins));
    StoreLe32(out + lobbyplayer::kLosses, static_cast<std::uint32_t>(c.losses));
    StoreLe32(out + lobbyplayer::kDraws, static_cast<std::uint32_t>(c.draws));
}

// Id 0 marks a client that isn't logged in, so it must never match; otherwise asking for player 0
// would find one of those.
CTestLobbyServer::Client* CTestLobbyServer::ClientOfPlayer(std::uint32_t id)
{
    for (auto& c : m_clients)
        if (c->id == id && id != 0 && !c->gone)
            return c.get();
    return nullptr;
}

// Finds only rooms on the public list. The room of a random-match pair is never there.
CTestLobbyServer::Room* CTestLobbyServer::FindRoom(std::uint32_t id)
{
    for (auto& r : m_rooms)
        if (r->Id() == id)
            return r.get();
    return nullptr;
}

void CTestLobbyServer::SendToLoggedIn(std::uint16_t command, const void* body, std::size_t length,
                                      const Client* except)
{
    for (auto& c : m_clients)
        if (c->id != 0 && c.get() != except)
            SendLocked(c.get(), command, kAccepted, body, length);
}

// Sends the member list as it stands in the record, so the record must be changed before the call.
void CTestLobbyServer::SendMemberBlock(const Room& room, std::uint16_t command, const Client* except)
{
    for (auto& c : m_clients)
        if (c->id != 0 && c.get() != except && c->roomId == room.Id())
            SendLocked(c.get(), command, kAccepted, room.record + kLobbyMemberBlockOffset, kLobbyMemberBlockSize);
}

// Takes the player out of its room without telling the remaining members, which is left to the
// callers. If the player is the host, the room is freed, and a Room pointer the caller holds is
// then dead. The player's id must still be set, as it is compared with the host and the entries.
void CTestLobbyServer::LeaveRoomLocked(Client* c)
{
    Room* room = FindRoom(c->roomId);
    c->roomId = 0;
    if (room == nullptr)
        return;
    if (room->Host() == c->id) {
        // The host's leaving closes the room for everyone.
        const auto id = BuildU32Body(room->Id());
        for (auto& other : m_clients)
            if (other->roomId == room->Id())
                other->roomId = 0;
        // The room's id was copied into the message body beforehand, because the record is gone
        // after this line.
        std::erase_if(m_rooms, [room](const auto& r) { return r.get() == room; });
        SendToLoggedIn(LOBBY_CLOSE_ROOM, id.data(), id.size(), nullptr);
        return;
    }
    std::uint8_t* members = room->record + lobbyroom::kMembers;
    int count = std::clamp(room->Members(), 0, static_cast<int>(kLobbyMaxMembers));
    for (int i = 0; i < count; ++i) {
        if (LoadLe32(members + i * kLobbyEntrySize) != c->id)
            continue;
        // Closes the gap so that members stay packed from slot 0. When the second of three leaves
        // (i = 1), the third moves to slot 1, the last slot of the array is cleared and the count
        // becomes 2.
        std::memmove(members + i * kLobbyEntrySize, members + (i + 1) * kLobbyEntrySize,
                     (kLobbyMaxMembers - 1 - i) * kLobbyEntrySize);
        std::memset(members + (kLobbyMaxMembers - 1) * kLobbyEntrySize, 0, kLobbyEntrySize);
        --count;
        break;
    }
    StoreLe16(room->record + lobbyroom::kMemberCount, static_cast<std::uint16_t>(count));
}

// The order matters: the match partner is told and the room left while the id is still set, then
// the id is cleared and the others hear of the logout.
void CTestLobbyServer::Logout(Client* c)
{
    if (c->id == 0)
        return;
    // A random-match partner still waiting for this one hears it failed.
    if (Client* partner = c->randomPartner) {
        partner->randomPartner = nullptr;
        partner->randomRoom.clear();
        SendLocked(partner, LOBBY_RANDOM_MATCH, kRefused, &kRefusalBody, 1);
    }
    c->randomPartner = nullptr;
    c->randomWaiting = false;
    // With m_keepRoomsOfLostHosts set, a host's room stays listed after the host is gone.
    // ClientOfPlayer then finds no host, so entering the room or testing the line to it is
    // refused.
    if (c->roomId != 0 && !(m_keepRoomsOfLostHosts && FindRoom(c->roomId) != nullptr &&
                            FindRoom(c->roomId)->Host() == c->id)) {
        // A host's leaving frees its room: look it up again by id.
        const std::uint32_t roomId = c->roomId;
        LeaveRoomLocked(c);
        if (const Room* room = FindRoom(roomId))
            SendMemberBlock(*room, LOBBY_LEAVE_ROOM, c);
    }
    // Built before the id is cleared, since the announcement carries it.
    const auto id = BuildU32Body(c->id);
    c->id = 0;
    SendToLoggedIn(LOBBY_LOGOUT, id.data(), id.size(), c);
}

// Runs with m_mutex held by Serve. A wrong request gets a refusal or is dropped silently,
// depending on the command.
void CTestLobbyServer::Handle(Client* c, const LobbyMessage& m)
{
    const std::uint8_t* body = m.body.data();
    const std::size_t length = m.body.size();
    // A refusal repeats the command it answers, which tells the client which request failed.
    const auto refuse = [&] { SendLocked(c, m.command, kRefused, &kRefusalBody, 1); };
    if (m.command != LOBBY_LOGIN && m.command != LOBBY_KEEP_ALIVE && c->id == 0)
        return; // nothing but a login before the login
    switch (m.command) {
    case LOBBY_LOGIN: {
        // A second login on a connection already logged in is refused as well.
        if (length != kLobbyLoginBlockSize || c->id != 0)
            return refuse();
        const std::string loginId = FieldString(body + lobbyplayer::kLoginId, kLobbyLoginIdSize);
        const std::string password = FieldString(body + lobbyplayer::kPassword, kLobbyPasswordSize);
        const auto account = std::find_if(m_options.accounts.begin(), m_options.accounts.end(),
                                          [&](const LobbyAccount& a) { return a.loginId == loginId; });
        // An unknown login id and a wrong password get the same answer.
        if (account == m_options.accounts.end() || account->password != password)
            return refuse();
        if (m_options.mode == LobbyServerMode::SilentLogin)
            return;
        // Like SilentLogin, this comes after the password check and before an id is given, so to
        // the server the player never logged in.
        if (m_options.mode == LobbyServerMode::HalfLoginReply) {
            std::uint8_t record[kLobbyPlayerRecordSize] = {};
            const auto reply = BuildLobbyMessage(LOBBY_LOGIN, kAccepted, record, sizeof record, c->key);
            SendAllBytes(c->socket, reply.data(), reply.size() / 2);
            return;
        }
        c->account = &*account;
        // Must be set before the record and the list are written, as both read it. The newcomer
        // therefore appears in its own player list.
        c->id = m_nextPlayerId++;
        c->peerPort = LoadLe16(body + lobbyplayer::kOwnPort);
        std::uint8_t record[kLobbyPlayerRecordSize];
        WriteRecord(*c, record);
        SendLocked(c, LOBBY_LOGIN, kAccepted, record, sizeof record);
        std::vector<std::uint8_t> players;
        for (auto& other : m_clients) {
            if (other->id == 0)
                continue;
            // Grows first and computes the address afterwards, because growing may move the
            // buffer.
            players.resize(players.size() + kLobbyEntrySize);
            WriteEntry(*other, players.data() + players.size() - kLobbyEntrySize);
        }
        SendLocked(c, LOBBY_PLAYER_LIST, kAccepted, players.data(), players.size());
        std::vector<std::uint8_t> rooms;
        // A room list carries only the first kLobbyEntrySize bytes of each record.
        for (auto& r : m_rooms)
            rooms.insert(rooms.end(), r->record, r->record + kLobbyEntrySize);
        SendLocked(c, LOBBY_ROOM_LIST, kAccepted, rooms.data(), rooms.size());
        std::uint8_t entry[kLobbyEntrySize];
        WriteEntry(*c, entry);
        // Comes after the newcomer's own replies and leaves the newcomer out, as its list already
        // names it.
        SendToLoggedIn(LOBBY_PLAYER_JOINED, entry, sizeof entry, c);
        return;
    }
    case LOBBY_CHAT:
        if (length != kLobbyChatLineSize)
            return;
        // The sender is included and so gets its own line back. A line of the wrong length was
        // dropped without an answer.
        SendToLoggedIn(LOBBY_CHAT, body, length, nullptr);
        return;
    case LOBBY_CREATE_ROOM:
    case LOBBY_ROOM_SETTINGS:
    case LOBBY_ROOM_DETAILS:
    case LOBBY_ROOM_KEY:
    case LOBBY_ENTER_ROOM:
    case LOBBY_LEAVE_ROOM:
    case LOBBY_CLOSE_ROOM:
        return HandleRoomCommand(c, m);
    case LOBBY_RANDOM_MATCH:
    case LOBBY_HOST_READY:
        return HandleRandomMatch(c, m);
    case LOBBY_KICK: {
        Room* room = FindRoom(c->roomId);
        Client* kicked = length == 4 ? ClientOfPlayer(LoadLe32(body)) : nullptr;
        // Only the host can kick, only a member of its own room, and not itself.
        if (room == nullptr || room->Host() != c->id || kicked == nullptr || kicked->roomId != room->Id() ||
            kicked == c)
            return;
        LeaveRoomLocked(kicked);
        // The room is still there, because the one who left is not its host. The kicked player is
        // no longer a member by now, so it gets its own copy below.
        SendMemberBlock(*room, LOBBY_KICK, nullptr);
        SendLocked(kicked, LOBBY_KICK, kAccepted, room->record + kLobbyMemberBlockOffset, kLobbyMemberBlockSize);
        return;
    }
    case LOBBY_ROOM_IN_MATCH: {
        Room* room = FindRoom(c->roomId);
        if (room == nullptr || room->Host() != c->id || length != 4)
            return;
        // Any non-zero value is stored as 1. While it is set, nobody can enter the room and its
        // members may report results.
        StoreLe32(room->record + lobbyroom::kClosed, LoadLe32(body) != 0 ? 1 : 0);
        SendToLoggedIn(LOBBY_ROOM_IN_MATCH, room->record, kLobbyEntrySize, nullptr);
        return;
    }
    case LOBBY_PLAYER_DETAILS: {
        Client* who = length == 4 ? ClientOfPlayer(LoadLe32(body)) : nullptr;
        if (who == nullptr)
            return refuse();
        std::vector<std::uint8_t> reply(kLobbyPlayerRecordSize);
        WriteRecord(*who, reply.data());
        for (const auto& [loginId, image] : m_images)
            if (loginId == who->account->loginId) {
                // Without an image the size stays 0, as WriteRecord left it, and nothing follows
                // the record.
                StoreLe32(reply.data() + lobbyplayer::kImageSize, static_cast<std::uint32_t>(image.size()));
                reply.insert(reply.end(), image.begin(), image.end());
            }
        SendLocked(c, LOBBY_PLAYER_DETAILS, kAccepted, reply.data(), reply.size());
        return;
    }
    case LOBBY_MATCH_RESULT: {
        // Only a player in a match has a result to give.
        const Room* room = FindRoom(c->roomId);
        const bool inMatch = c->inRandomMatch || (room != nullptr && LoadLe32(room->record + lobbyroom::kClosed) != 0);
        if (length != 4 || LoadLe32(body) > 2 || !inMatch)
            return refuse();
        // 0 counts as a win, 1 as a loss and 2 as a draw: a body of 1 adds one to the losses. The
        // expression picks the counter itself, so the addition lands in the client.
        const std::uint32_t result = LoadLe32(body);
        (result == 0 ? c->wins : result == 1 ? c->losses : c->draws) += 1;
        std::uint8_t entry[kLobbyEntrySize];
        WriteEntry(*c, entry);
        SendLocked(c, LOBBY_MATCH_RESULT, kAccepted, entry, sizeof entry);
        return;
    }
    case LOBBY_LINE_TEST: {
        // The line to a room's host: the address the host's line-test
        // service answers on is the one this server sees it at.
        const Room* room = length == 4 ? FindRoom(LoadLe32(body)) : nullptr;
        const Client* host = room != nullptr ? ClientOfPlayer(room->Host()) : nullptr;
        if (host == nullptr || host == c)
            return refuse();
        // The address is already in network order and is sent as it is, four bytes without a port.
        SendLocked(c, LOBBY_LINE_TEST, kAccepted, &host->address, sizeof host->address);
        return;
    }
    default:
        return; // keep-alive answers and anything else are only recorded
    }
}

// Makes the copy a given player may see: only the host gets the key back. The key flag is left
// alone, so others can still tell that the room is keyed.
std::vector<std::uint8_t> CTestLobbyServer::RecordFor(const Client& c, const Room& room) const
{
    std::vector<std::uint8_t> record(room.record, room.record + kLobbyRoomRecordSize);
    if (room.Host() != c.id)
        std::memset(record.data() + lobbyroom::kKey, 0, kLobbyRoomKeySize);
    return record;
}

// The body must be a full kLobbyRoomBodySize bytes: the name first, the settings at their offset.
// Each call uses up a room id, also for a random-match pair.
void CTestLobbyServer::FillRoom(Room& room, const Client& host, const std::uint8_t* body)
{
    std::uint8_t* r = room.record;
    StoreLe32(r, m_nextRoomId++);
    std::memcpy(r + lobbyroom::kName, body, kLobbyNameSize);
    // The name and the key come from the client and may fill their fields, so a closing zero is
    // forced into both.
    r[lobbyroom::kName + kLobbyNameSize - 1] = 0;
    std::memcpy(r + lobbyroom::kPlayerLimit, body + kLobbyRoomBodySettings, kLobbySettingsBodySize);
    r[lobbyroom::kKey + kLobbyRoomKeySize - 1] = 0;
    // The flag is derived, not taken from the client: a room is keyed when its key isn't empty.
    StoreLe32(r + lobbyroom::kKeyFlag, r[lobbyroom::kKey] != 0 ? 1 : 0);
    StoreLe16(r + lobbyroom::kMemberCount, 1);
    WriteEntry(host, r + lobbyroom::kHost);
    WriteEntry(host, r + lobbyroom::kMembers);
}

// Rooms are allocated one by one, so the returned pointer stays valid while others are added,
// until this room is closed.
CTestLobbyServer::Room* CTestLobbyServer::MakeRoom(const Client& host, const std::uint8_t* body)
{
    auto room = std::make_unique<Room>();
    FillRoom(*room, host, body);
    m_rooms.push_back(std::move(room));
    return m_rooms.back().get();
}

// Runs with m_mutex held, for players already logged in; Handle has checked that.
void CTestLobbyServer::HandleRoomCommand(Client* c, const LobbyMessage& m)
{
    const std::uint8_t* body = m.body.data();
    const std::size_t length = m.body.size();
    const auto refuse = [&] { SendLocked(c, m.command, kRefused, &kRefusalBody, 1); };
    switch (m.command) {
    case LOBBY_CREATE_ROOM: {
        // A room is found by its name: one without is refused.
        if (length != kLobbyRoomBodySize || m_options.refuseRooms || c->roomId != 0 || c->randomWaiting ||
            c->randomPartner != nullptr || body[0] == 0)
            return refuse();
        // The creator gets the short reply first and the full record last, after the others have
        // been sent the new list entry.
        const Room* room = MakeRoom(*c, body);
        c->roomId = room->Id();
        c->inRandomMatch = false;
        SendLocked(c, LOBBY_CREATE_ROOM, kAccepted, room->record, kLobbyEntrySize);
        SendToLoggedIn(LOBBY_ROOM_LIST, room->record, kLobbyEntrySize, c);
        const auto record = RecordFor(*c, *room);
        SendLocked(c, LOBBY_ROOM_DETAILS, kAccepted, record.data(), record.size());
        return;
    }
    case LOBBY_ROOM_SETTINGS: {
        // The host's room only, never below the members it holds.
        Room* room = FindRoom(c->roomId);
        // The settings begin with the player limit. A body of the wrong length gives 0, which the
        // check below refuses as less than 2. With three members in the room, a limit of 2 is
        // refused too.
        const int limit = length == kLobbySettingsBodySize ? static_cast<std::int16_t>(LoadLe16(body)) : 0;
        if (room == nullptr || room->Host() != c->id || limit < 2 ||
            limit > static_cast<int>(kLobbyMaxMembers) || limit < room->Members())
            return refuse();
        std::uint8_t* r = room->record;
        std::memcpy(r + lobbyroom::kPlayerLimit, body, kLobbySettingsBodySize);
        r[lobbyroom::kKey + kLobbyRoomKeySize - 1] = 0;
        // An empty key in the new settings opens a room that was keyed before.
        StoreLe32(r + lobbyroom::kKeyFlag, r[lobbyroom::kKey] != 0 ? 1 : 0);
        SendLocked(c, LOBBY_ROOM_SETTINGS, kAccepted, r, kLobbyRoomRecordSize);
        SendToLoggedIn(LOBBY_ROOM_LIST, r, kLobbyEntrySize, c);
        return;
    }
    case LOBBY_ROOM_DETAILS: {
        // A keyed room shows itself to its members and to whoever gave its
        // key.
        Room* room = length == 4 ? FindRoom(LoadLe32(body)) : nullptr;
        if (room == nullptr ||
            (LoadLe32(room->record + lobbyroom::kKeyFlag) != 0 && c->roomId != room->Id() &&
             c->keyGivenFor != room->Id()))
            return refuse();
        const auto record = RecordFor(*c, *room);
        SendLocked(c, LOBBY_ROOM_DETAILS, kAccepted, record.data(), record.size());
        return;
    }
    case LOBBY_ROOM_KEY: {
        Room* room = length == kLobbyRoomKeyBodySize ? FindRoom(LoadLe32(body)) : nullptr;
        // Giving a key to a room that has none is refused.
        if (room == nullptr || LoadLe32(room->record + lobbyroom::kKeyFlag) == 0)
            return refuse();
        const std::string given = FieldString(body + 4, kLobbyRoomKeySize);
        const std::string key = FieldString(room->record + lobbyroom::kKey, kLobbyRoomKeySize);
        if (given != key) {
            // A wrong key also takes back a right one given earlier, so the player must give it
            // again before entering.
            c->keyGivenFor = 0;
            return refuse();
        }
        c->keyGivenFor = room->Id();
        const auto record = RecordFor(*c, *room);
        SendLocked(c, LOBBY_ROOM_KEY, kAccepted, record.data(), record.size());
        return;
    }
    case LOBBY_ENTER_ROOM: {
        Room* room = length == kLobbyEnterRoomBodySize ? FindRoom(LoadLe32(body)) : nullptr;
        // Without a room the limit is 0 and the host null; the check below stops at the null room
        // before anything is read from it.
        const int limit = room ? static_cast<std::int16_t>(LoadLe16(room->record + lobbyroom::kPlayerLimit)) : 0;
        Client* host = room ? ClientOfPlayer(room->Host()) : nullptr;
        if (room == nullptr || host == nullptr || c->roomId != 0 || LoadLe32(room->record + lobbyroom::kClosed) ||
            room->Members() >= std::min<int>(limit, kLobbyMaxMembers))
            return refuse();
        // A keyed room takes only the player who gave its key.
        if (LoadLe32(room->record + lobbyroom::kKeyFlag) != 0 && c->keyGivenFor != room->Id())
            return refuse();
        // The entry is the server's own, whatever the client claims.
        WriteEntry(*c, room->record + lobbyroom::kMembers + room->Members() * kLobbyEntrySize);
        StoreLe16(room->record + lobbyroom::kMemberCount, static_cast<std::uint16_t>(room->Members() + 1));
        c->roomId = room->Id();
        c->inRandomMatch = false;
        std::vector<std::uint8_t> reply = RecordFor(*c, *room);
        // The reply is the room record followed by the host's address in four bytes and its port
        // in two. Growing fills the added part with zeros.
        reply.resize(kLobbyRoomRecordSize + kLobbyHostAddressSize);
        std::memcpy(reply.data() + kLobbyRoomRecordSize, &host->address, 4);
        StoreLe16(reply.data() + kLobbyRoomRecordSize + 4, host->peerPort);
        SendLocked(c, LOBBY_ENTER_ROOM, kAccepted, reply.data(), reply.size());
        // The message named for leaving simply carries the current member list, so it also tells
        // the others of an arrival.
        SendMemberBlock(*room, LOBBY_LEAVE_ROOM, c);
        return;
    }
    default: { // leaving or closing the room
        // A random-match host whose listener failed: its partner hears the
        // match failed.
        if (Client* partner = c->randomPartner; partner != nullptr && m.command == LOBBY_CLOSE_ROOM) {
            partner->randomPartner = nullptr;
            c->randomPartner = nullptr;
            // Without the stored record a late LOBBY_HOST_READY from this player is ignored.
            c->randomRoom.clear();
            SendLocked(partner, LOBBY_RANDOM_MATCH, kRefused, &kRefusalBody, 1);
        }
        c->inRandomMatch = false;
        // Copied first, because leaving sets the player's room to 0. If the player was the host,
        // the lookup afterwards finds nothing, and everyone has already heard of the closing.
        const std::uint32_t roomId = c->roomId;
        LeaveRoomLocked(c);
        if (Room* room = FindRoom(roomId); room != nullptr)
            SendMemberBlock(*room, LOBBY_LEAVE_ROOM, c);
        return;
    }
    }
}

// Matching takes two steps. The first player to ask waits; the second is paired with it, and the
// first is asked to host. Once the host reports its listener open, the other side gets its address
// and both are told the match stands.
void CTestLobbyServer::HandleRandomMatch(Client* c, const LobbyMessage& m)
{
    if (m.command == LOBBY_HOST_READY) {
        // The host listens: its partner is sent to it, and both race.
        Client* joiner = c->randomPartner;
        // Only the host side holds a room record, so the same message from the joining side does
        // nothing.
        if (joiner == nullptr || c->randomRoom.size() != kLobbyRoomRecordSize)
            return;
        std::vector<std::uint8_t> ready = c->randomRoom;
        ready.resize(kLobbyRoomRecordSize + kLobbyHostAddressSize);
        std::memcpy(ready.data() + kLobbyRoomRecordSize, &c->address, 4);
        StoreLe16(ready.data() + kLobbyRoomRecordSize + 4, c->peerPort);
        SendLocked(joiner, LOBBY_HOST_READY, kAccepted, ready.data(), ready.size());
        // The pairing ends here for both. From now on each may report a result, and a logout no
        // longer fails the match for the other.
        for (Client* player : {c, joiner}) {
            player->randomPartner = nullptr;
            player->inRandomMatch = true;
            SendLocked(player, LOBBY_RANDOM_MATCH, kAccepted, nullptr, 0);
        }
        c->randomRoom.clear();
        return;
    }
    // A player in a room, already waiting or already paired can't ask again.
    if (m.body.size() != kLobbyRoomBodySize || c->roomId != 0 || c->randomWaiting || c->randomPartner != nullptr) {
        SendLocked(c, LOBBY_RANDOM_MATCH, kRefused, &kRefusalBody, 1);
        return;
    }
    c->inRandomMatch = false;
    Client* host = nullptr;
    // A second asker is paired at once, so at most one player waits at any time and the search
    // can't pass over an earlier one.
    for (auto& other : m_clients)
        if (other.get() != c && other->randomWaiting && !other->gone && other->id != 0 && host == nullptr)
            host = other.get();
    if (host == nullptr) {
        c->randomWaiting = true;
        c->randomDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.randomMatchWaitMs);
        c->randomBody = m.body;
        return;
    }
    // The first one asked hosts the pair, in a room of its own settings that
    // no list shows.
    host->randomWaiting = false;
    // Lives only in this call and is never listed. Its record is copied into the host's
    // randomRoom, and both players keep room id 0.
    Room made;
    FillRoom(made, *host, host->randomBody.data());
    std::uint8_t* r = made.record;
    // FillRoom counted the host alone, so the count and the second slot are set here.
    StoreLe16(r + lobbyroom::kMemberCount, 2);
    WriteEntry(*c, r + lobbyroom::kMembers + kLobbyEntrySize);
    host->randomRoom.assign(r, r + kLobbyRoomRecordSize);
    host->randomPartner = c;
    c->randomPartner = host;
    // Only the host hears of the pairing now; the joiner has to wait until there is a listener to
    // connect to.
    SendLocked(host, LOBBY_HOST_REQUEST, kAccepted, r, kLobbyRoomRecordSize);
}

// The caller holds m_mutex. Pairing clears randomWaiting, so a player already matched no longer
// runs out of time.
void CTestLobbyServer::ExpireRandomMatches()
{
    const auto now = std::chrono::steady_clock::now();
    for (auto& c : m_clients) {
        if (!c->randomWaiting || c->gone || now < c->randomDeadline)
            continue;
        c->randomWaiting = false;
        SendLocked(c.get(), LOBBY_RANDOM_MATCH, kRefused, &kRefusalBody, 1);
    }
}

// Lets the test send any message to a client, numbered from 0 in the order of acceptance. The body
// is framed and scrambled as for the server's own messages.
bool CTestLobbyServer::Send(int client, std::uint16_t command, std::uint16_t type, const void* body,
                            std::size_t length)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (client < 0 || client >= static_cast<int>(m_clients.size()))
        return false;
    return SendLocked(m_clients[static_cast<std::size_t>(client)].get(), command, type, body, length);
}

// The bytes go out as given, without header or scrambling, so a test can send broken or partial
// messages.
bool CTestLobbyServer::SendRaw(int client, const void* bytes, std::size_t length)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (client < 0 || client >= static_cast<int>(m_clients.size()) || m_clients[static_cast<std::size_t>(client)]->gone)
        return false;
    Client* c = m_clients[static_cast<std::size_t>(client)].get();
    std::lock_guard<std::mutex> send(c->sendMutex);
    return SendAllBytes(c->socket, bytes, length);
}

// Builds all lines into one buffer and sends it in one call, so the client meets many messages at
// once. With text "line", first 5 and count 3 it sends line5, line6 and line7.
bool CTestLobbyServer::SendChatLines(int client, int count, const char* name, const char* text, int first)
{
    std::vector<std::uint8_t> stream;
    std::uint8_t key = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (client < 0 || client >= static_cast<int>(m_clients.size()))
            return false;
        // Only the key is needed while building, so the lock isn't held meanwhile. SendRaw looks
        // the client up again.
        key = m_clients[static_cast<std::size_t>(client)]->key;
    }
    for (int i = 0; i < count; ++i) {
        const ChatLine line = MakeChatLine(name, (std::string(text) + std::to_string(first + i)).c_str());
        const auto m = BuildLobbyMessage(LOBBY_CHAT, kAccepted, &line, sizeof line, key);
        stream.insert(stream.end(), m.begin(), m.end());
    }
    return SendRaw(client, stream.data(), stream.size());
}

// Only shuts the connection down. The client's own thread then sees the end and logs the player
// out, so ClientGone turns true a little later.
void CTestLobbyServer::Drop(int client)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (client >= 0 && client < static_cast<int>(m_clients.size()))
        ::shutdown(m_clients[static_cast<std::size_t>(client)]->socket, SD_BOTH);
}

// Stored by login id, not by client, so an image can be set before its player connects.
void CTestLobbyServer::SetImage(const std::string& loginId, std::vector<std::uint8_t> image)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_images.emplace_back(loginId, std::move(image));
}

std::vector<LobbyReceived> CTestLobbyServer::Received() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_received;
}

int CTestLobbyServer::CountReceived(std::uint16_t command) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return static_cast<int>(
        std::count_if(m_received.begin(), m_received.end(), [command](const auto& r) { return r.command == command; }));
}

int CTestLobbyServer::PlayersLoggedIn() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return static_cast<int>(std::count_if(m_clients.begin(), m_clients.end(), [](const auto& c) { return c->id != 0; }));
}

// Each connection counts its results from zero and keeps them after it ends, so a player who came
// back is summed up: two wins on one connection and a draw on the next give 3.
int CTestLobbyServer::ResultsOf(const std::string& loginId) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    int results = 0;
    for (const auto& c : m_clients)
        if (c->account != nullptr && c->account->loginId == loginId)
            results += c->wins + c->losses + c->draws;
    return results;
}

// The hidden room of a random-match pair isn't counted.
int CTestLobbyServer::RoomCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return static_cast<int>(m_rooms.size());
}

// A number no client has had gives false, the same as for a client still connected.
bool CTestLobbyServer::ClientGone(int client) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return client >= 0 && client < static_cast<int>(m_clients.size()) && m_clients[static_cast<std::size_t>(client)]->gone;
}

} // namespace qentest
