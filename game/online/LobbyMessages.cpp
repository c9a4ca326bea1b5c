// The server's messages, on the receive thread with the lobby lock held:
// each read into the records and the state.
#include "game/online/LobbyClient.h"

#include "engine/graphics/TextInput.h"
#include "game/online/PeerProtocol.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <initializer_list>
#include <cstring>
#include <string>
#include <utility>

namespace {

using namespace lobbyfield;

constexpr std::uint16_t kLineTestBlockSize = 1000;
constexpr std::uint16_t kLineTestBlocks = 100;

// `in_addr` holds the address in network order, so it goes in unswapped. INET_ADDRSTRLEN has room
// for the longest dotted text and its terminator, and the zeroed buffer gives an empty string if
// the conversion fails.
std::string DottedText(std::uint32_t addressNetworkOrder)
{
    in_addr a{};
    a.s_addr = addressNetworkOrder;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// The client is in a room (or on its way in, or racing its match): a
// member block is about this room.
bool InRoom(int state)
{
    // Relies on the numeric order of the states from LOBBY_ROOM to LOBBY_LEAVING_ROOM.
    // OnRoomScreen below stops one short of the end, so an update that arrives while leaving does
    // not start the leaving again.
    return state == LOBBY_ENTER_OWN_ROOM || state == LOBBY_ENTER_JOINED_ROOM ||
           (state >= LOBBY_ROOM && state <= LOBBY_LEAVING_ROOM) || state == LOBBY_ROOM_MATCH;
}

// The room's screen or one of its panels: a room update that leaves the
// player out takes it out of the room.
bool OnRoomScreen(int state) { return state >= LOBBY_ROOM && state < LOBBY_LEAVING_ROOM; }

bool OneOf(int state, std::initializer_list<int> states)
{
    return std::find(states.begin(), states.end(), state) != states.end();
}

// Whether the client waits for this reply, or takes it in any state past
// the login (the lists, the chat, the keep-alive). Every reply that answers
// a request is taken only while that request waits.
bool ReplyExpected(std::uint16_t command, int type, int state)
{
    // Also rests on the order of the states: those from LOBBY_LOGGED_IN upwards count as logged
    // in.
    const bool loggedIn = state >= LOBBY_LOGGED_IN;
    switch (command) {
    case LOBBY_HELLO:
        return state == LOBBY_CONNECTING;
    case LOBBY_LOGIN:
        return state == LOBBY_LOGIN_WAIT;
    case LOBBY_CREATE_ROOM:
        // This command has two uses: a refusal answers the client's own request, while the other
        // types carry room entries and are taken at any time after the login.
        return type == static_cast<int>(LobbyType::Refused) ? state == LOBBY_CREATE_WAIT : loggedIn;
    case LOBBY_ROOM_SETTINGS:
    case LOBBY_ROOM_KEY:
    case LOBBY_ROOM_DETAILS:
        // Three commands share one handler, and OnRoomDetails tells from the waiting state which
        // screen comes next.
        return OneOf(state, {LOBBY_CREATE_WAIT, LOBBY_ROOM_INFO_WAIT, LOBBY_KEY_WAIT, LOBBY_SETTINGS_WAIT,
                             LOBBY_SETTINGS_CHANGE_WAIT});
    case LOBBY_ENTER_ROOM:
        return state == LOBBY_ENTER_WAIT;
    case LOBBY_LEAVE_ROOM:
    case LOBBY_KICK:
        return InRoom(state);
    case LOBBY_PLAYER_DETAILS:
        return state == LOBBY_PLAYER_INFO_WAIT || state == LOBBY_MEMBER_INFO_WAIT;
    case LOBBY_RANDOM_MATCH:
        return OneOf(state, {LOBBY_RANDOM_WAIT, LOBBY_RANDOM_HOSTING, LOBBY_RANDOM_JOINING});
    case LOBBY_HOST_REQUEST:
    case LOBBY_HOST_READY:
        return state == LOBBY_RANDOM_WAIT;
    case LOBBY_LINE_TEST:
        return state == LOBBY_LINE_TEST_WAIT;
    case LOBBY_KEEP_ALIVE:
        return true;
    default:
        // Lists, chat and departures are not tied to a request.
        return loggedIn;
    }
}

// A reply nobody asked for: dropped, and said so now and then.
void LogUnasked(std::uint16_t command, int type, int state)
{
    static std::atomic<unsigned> unasked{0};
    const unsigned n = ++unasked;
    // The first 16 are printed, then only powers of two: n & (n - 1) clears the lowest set bit, so
    // 32 gives 0 and is printed, while 24 gives 16 and is not.
    if (n <= 16 || (n & (n - 1)) == 0)
        std::fprintf(stderr, "quorvane: lobby reply %u (type %d) in state %d not asked for; ignored (%u so far)\n",
                     static_cast<unsigned>(command), type, state, n);
}

} // namespace

// Messages that do not fit the state are dropped before a handler reads the body. The handlers
// still test lengths themselves, since this filter looks only at command, type and state.
void CLobbyClient::Dispatch(const LobbyMessage& message)
{
    const std::uint8_t* body = message.body.data();
    const std::size_t length = message.body.size();
    const int type = message.type;
    if (const int state = GetState(); !ReplyExpected(message.command, type, state)) {
        LogUnasked(message.command, type, state);
        return;
    }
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
            // Only the refusal ends the wait here. Other types go on to the room list, and the
            // wait for a created room ends in OnRoomDetails.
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
        // OnRoomUpdate returns 1 when the new member block leaves the own player out. The state is
        // read after it because it may have changed LOBBY_KICK_WAIT to LOBBY_ROOM.
        if (OnRoomUpdate(body, length) && OnRoomScreen(GetState()))
            SetState(LOBBY_LEAVING_ROOM);
        break;
    case LOBBY_KICK:
        // The same test as for a leaving member, but here the player is shown the kicked notice
        // first.
        if (OnRoomUpdate(body, length) && OnRoomScreen(GetState()))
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
        // A type other than Accepted counts as a failure.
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
        // Answered with the same command in every state, before the login too.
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
        // The key is stored only from an accepted hello; the other two results leave the former
        // one in place.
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
    // A record that is too short counts as a refusal, as SetFromRecord would otherwise read past
    // the body.
    if (length < kLobbyPlayerRecordSize || !m_state->ownPlayer) {
        SetState(LOBBY_LOGIN_REFUSED);
        return;
    }
    // The record is filled before the state changes, so the logged-in states find the player's
    // data complete.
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
        if (CLobbyRoom* room = FindRoom(LoadLe32(entry)); room != nullptr) {
            // A known room is updated in place, so pointers to it stay valid.
            room->SetListEntry(entry);
            // `currentRoom` is an object of its own, not the listed one, so an entry for the room
            // the player is in has to be written to both.
            if (st.currentRoom && IsMember(room, st.ownPlayer.get()) && st.currentRoom->GetId() == room->GetId())
                st.currentRoom->SetListEntry(entry);
            continue;
        }
        auto room = std::make_unique<CLobbyRoom>(0, 0, nullptr);
        // The template comes first and the entry is laid over it; the other way round the copy
        // could replace what the server sent.
        if (st.roomTemplate)
            room->CopyFrom(*st.roomTemplate);
        room->SetListEntry(entry);
        AddRoom(std::move(room));
    }
}

void CLobbyClient::RemoveRoom(const std::uint8_t* body, std::size_t length)
{
    if (length < 4)
        return;
    const std::uint32_t id = LoadLe32(body);
    CLobbyRoom* room = FindRoom(id);
    if (room == nullptr)
        return;
    // Must come before the erasures, as the membership test reads the room.
    if (IsMember(room, m_state->ownPlayer.get()) && InRoom(GetState()))
        SetState(LOBBY_LEAVING_ROOM);
    // The room leaves both the index by id and the list, so FindRoom cannot return a room that is
    // gone.
    m_roomById.erase(id);
    std::erase_if(m_rooms, [id](const auto& r) { return r->GetId() == id; });
}

int CLobbyClient::OnRoomDetails(const std::uint8_t* body, int type, std::size_t length)
{
    LobbyState& st = *m_state;
    const int state = GetState();
    // A record that is too short is treated like an unknown room, and the rest of the function may
    // read a full record.
    CLobbyRoom* room = length >= kLobbyRoomRecordSize ? FindRoom(LoadLe32(body)) : nullptr;
    if (type == static_cast<int>(LobbyType::Refused) || room == nullptr) {
        // Each pair is a waiting state and the failure state after it: a refusal in 29 leads to
        // 30. In a state without a pair nothing changes, and the caller has the result 0 to act
        // on.
        static const int kFailed[][2] = {{21, 22}, {29, 30}, {44, 45}, {48, 49}};
        for (const auto& f : kFailed)
            if (state == f[0])
                SetState(f[1]);
        return 0;
    }
    if (state < LOBBY_LOGGED_IN)
        return 0;
    room->Unpack(body);
    // Tested after Unpack, so the membership is that of the record just received.
    if (IsMember(room, st.ownPlayer.get())) {
        if (st.currentRoom)
            st.currentRoom->Unpack(body);
        // A member's waits each have their own next screen. In LOBBY_ENTER_WAIT none of these
        // applies, and OnEnterRoomReply sets the state after the connect.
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
        // Taken only after the connect, so the main thread is not held up by it. `done` changes
        // state, so it runs under the lock like the message handlers.
        qplat::CriticalSectionLock lock(st.lobbyLock);
        done(ok);
    });
}

void CLobbyClient::OnEnterRoomReply(const std::uint8_t* body, int type, std::size_t length)
{
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    // The address is read first; if that fails, the details are not applied at all.
    if (!ReadHostAddress(body, length, &address, &port) || OnRoomDetails(body, type, length) == 0) {
        SetState(LOBBY_ENTER_FAILED);
        return;
    }
    // The deferred work runs after this message has been handled, so it needs its own copy.
    // OnRoomDetails has already checked that the body holds a full record.
    std::vector<std::uint8_t> record(body, body + kLobbyRoomRecordSize);
    ConnectToHost(address, port, [this, record = std::move(record)](bool connected) {
        if (!connected) {
            // The server has accepted the entry by now, so it is told that the player is not
            // staying.
            SendCommand(LOBBY_LEAVE_ROOM);
            SetState(LOBBY_ENTER_FAILED);
            return;
        }
        if (m_state->currentRoom)
            m_state->currentRoom->Unpack(record.data());
        SetState(LOBBY_ENTER_JOINED_ROOM);
    });
}

// Returns 1 only when a block was applied and the own player is not in it. A block that is ignored
// gives 0, so the callers do not leave a room because of it.
int CLobbyClient::OnRoomUpdate(const std::uint8_t* body, std::size_t length)
{
    LobbyState& st = *m_state;
    if (GetState() < LOBBY_LOGGED_IN || length < kLobbyMemberBlockSize || !st.currentRoom)
        return 0;
    if (GetState() == LOBBY_KICK_WAIT)
        SetState(LOBBY_ROOM);
    // The listed room and the current room are separate objects and both take the block, or the
    // two would show different members.
    if (CLobbyRoom* listed = FindRoom(st.currentRoom->GetId()); listed != nullptr)
        listed->SetMemberBlock(body);
    st.currentRoom->SetMemberBlock(body);
    return IsMember(st.currentRoom.get(), st.ownPlayer.get()) ? 0 : 1;
}

void CLobbyClient::OnPlayerList(const std::uint8_t* body, std::size_t length)
{
    for (std::size_t i = 0; i < LobbyEntryCount(length); ++i) {
        const std::uint8_t* entry = body + i * kLobbyEntrySize;
        // Entries with an empty name are skipped, whether or not the player is known.
        if (entry[lobbyplayer::kName] == 0)
            continue;
        CLobbyPlayer* player = FindPlayer(LoadLe32(entry));
        if (player != nullptr) {
            player->SetFromListEntry(entry);
            continue;
        }
        auto added = std::make_unique<CLobbyPlayer>();
        // Filled before it is added, so that the player has its id by then.
        added->SetFromListEntry(entry);
        AddPlayer(std::move(added));
    }
}

void CLobbyClient::RemovePlayer(const std::uint8_t* body, std::size_t length)
{
    if (length < 4)
        return;
    const std::uint32_t id = LoadLe32(body);
    // The index tells whether the id is known; if not, the list need not be searched.
    if (m_playerById.erase(id) == 0)
        return;
    std::erase_if(m_players, [id](const auto& p) { return p->GetId() == id; });
}

void CLobbyClient::OnPlayerDetails(const std::uint8_t* body, int type, std::size_t length)
{
    const int state = GetState();
    // The same reply serves the lobby's panel and the room's, so the state at entry decides which
    // failure notice is shown.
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
    CLobbyPlayer* player = FindPlayer(LoadLe32(body));
    // The player may have left while the details were on their way; the wait must still end, so
    // this is shown as a failure.
    if (player == nullptr) {
        failed();
        return;
    }
    player->SetFromRecord(body);
    // A reply without an image leaves the player's present one untouched.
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
    // The listener opens before the server hears that the host is ready, since players may be sent
    // to it from then on.
    if (OpenListener()) {
        SendCommand(LOBBY_HOST_READY);
        SetState(LOBBY_RANDOM_HOSTING);
    } else {
        // The peers are not closed here but marked for later; the server is told to drop the room
        // at once.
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
    // Without a readable address nothing changes, and the random-match wait goes on.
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
    // Cleared first, so that a refused or impossible test does not show the numbers of the one
    // before.
    st.lineTest = {};
    if (type == static_cast<int>(LobbyType::Refused) || !m_lineTest || length < 4) {
        SetState(LOBBY_LINE_TEST_RESULT);
        return;
    }
    std::uint32_t address = 0;
    // The four bytes are copied as they come, which keeps the network order DottedText expects;
    // LoadLe32 would read them as a little-endian number.
    std::memcpy(&address, body, 4);
    // Seconds of blocks: on the receive thread, the lobby lock free.
    Defer([this, address] {
        // The test fills a local result without the lock. It is then copied in under the lock
        // before the state changes, so the result screen finds complete numbers.
        LineTestResult result{};
        m_lineTest->Run(DottedText(address).c_str(), kLineTestBlockSize, kLineTestBlocks, &result);
        qplat::CriticalSectionLock lock(m_state->lobbyLock);
        m_state->lineTest = result;
        SetState(LOBBY_LINE_TEST_RESULT);
    });
}
