// The state machine: the state and the one before it, the state told to the
// peers, and the per-frame table that runs each state (fades, connecting,
// entering and leaving a room).
#include "game/online/LobbyClient.h"

#include "engine/graphics/TextInput.h"
#include "game/online/PeerProtocol.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace {

using namespace lobbyfield;

// At 4 per second a full fade takes a quarter of a second.
constexpr float kFadePerSecond = 4.0f;

// The clamp lets Update test for exactly 1 and 0: with dt 0.1, an alpha of 0.8 would reach 1.2 and
// is held at 1.0.
float Rise(float alpha, float dt) { return std::min(1.0f, alpha + kFadePerSecond * dt); }
float Fall(float alpha, float dt) { return std::max(0.0f, alpha - kFadePerSecond * dt); }

} // namespace

// Takes only the state lock, so it can be called with or without the lobby lock held. Without a
// state block the answer is -1.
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

// The caller holds the state lock, as SetState does. Setting the state that is already current
// makes the previous state equal to it, so the one before is forgotten.
void CLobbyClient::SetStateUnlocked(int state)
{
    if (!m_state)
        return;
    m_state->previousState = m_state->currentState;
    m_state->currentState = state;
}

// The peers are told before the own state changes. Without a transport or a state block it returns
// 0, with nothing sent and nothing changed.
int CLobbyClient::BroadcastState(int state)
{
    if (!m_transport || !m_state)
        return 0;
    SendStateToPeers(state);
    SetState(state);
    return 1;
}

// Sends only; the own state stays as it is. The transport must exist, which BroadcastState checks
// first.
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
    // The state is read once, and the whole frame works on this copy. A state set by one of the
    // cases is therefore run from the next call on.
    const int state = GetState();
    // Times how long the main thread waits for the lobby lock and keeps the longest wait, in
    // milliseconds.
    const auto asked = std::chrono::steady_clock::now();
    EnterCriticalSection(&st.lobbyLock);
    const double waited = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
    if (waited > m_longestLockWaitMs.load())
        m_longestLockWaitMs.store(waited);
    st.time += frameSeconds;
    const float dt = frameSeconds;
    // Both waits are cleared on each frame spent in another state, so a new attempt to connect or
    // log in starts counting from 0.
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
        // Set before the thread starts, so that a state set by the new thread is not overwritten
        // by this one.
        SetState(LOBBY_CONNECTING);
        if (st.connectThread.joinable())
            st.connectThread.join();
        m_greetingWait = 0.0f;
        // Assigning to a std::thread that is still joinable ends the program, hence the join of
        // the earlier attempt above.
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
            // Tells a login that timed out from one the server refused, since both end in the same
            // state.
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
        // The chat has focus number 1 in the lobby but 0 in a room. The field is switched on only
        // after the fade is complete, and only while it is off, so its format is not set again on
        // each frame.
        const int chatFocus = state == LOBBY_LOBBY ? 1 : 0;
        if (st.lobbyAlpha >= 1.0f && st.focus == chatFocus && !m_textInput->IsEnabled()) {
            m_textInput->SetEnabled(1);
            m_textInput->SetFormat(kChatLines, kChatLineHeight, state == LOBBY_LOBBY ? kLobbyChatWidth : kRoomChatWidth);
        }
        break;
    }
    case LOBBY_PLAYER_INFO:
        // The selected player may have left while the panel was open; the panel then closes to the
        // screen it belongs to.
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
        // All three layers must be gone before the match takes over. The listener is only marked
        // for stopping here, because the stop has to wait until the lobby lock is free.
        if (st.backdropAlpha <= 0.0f && st.loginAlpha <= 0.0f && st.lobbyAlpha <= 0.0f) {
            m_stopListenPending = true;
            m_textInput->SetEnabled(0);
            SetState(LOBBY_ROOM_MATCH);
        }
        break;
    case LOBBY_LEAVING_ROOM:
        LeaveRoom(dt);
        break;
    case LOBBY_CONNECTION_LOST:
        // Without the lobby there is no room: a host's guests, who may
        // already be fading into the match, must not wait for it.
        m_closePeersPending = true;
        break;
    case LOBBY_RANDOM_MADE:
    case LOBBY_LEAVING:
        // The two states share one fade and part at its end: a random match goes on to running and
        // switches the text field off, leaving goes on to finished.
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
    // The requests are taken and cleared while the lock is held, so each is carried out once,
    // after the lock is released.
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
    // Runs in every state, and with the lobby lock free.
    m_transport->Poll();
    return 1;
}

// False without an own player or a current room; LeaveRoom then sends the guest's command.
bool CLobbyClient::OwnPlayerHosts()
{
    return m_state->ownPlayer && m_state->currentRoom &&
           m_state->currentRoom->GetHostId() == m_state->ownPlayer->GetId();
}

bool CLobbyClient::OpenListener()
{
    LobbyState& st = *m_state;
    // Listening starts only if the port and the callbacks were accepted.
    return m_transport->ConfigureListener(st.ownPort, st.onJoin, st.joinUser, st.onMessage, st.messageUser,
                                          st.onPeerLost, st.peerLostUser) &&
           m_transport->Listen();
}

// Called once per frame until it changes the state. With dt 0.1 the alpha goes 1.0, 0.6, 0.2, 0,
// and the fourth call does the entering.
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
    // A guest needs no listener. A host that cannot open one gives the room up at once, and the
    // room chat is then left uncleared.
    if (OwnPlayerHosts() && !OpenListener()) {
        m_closePeersPending = true; // frees a half-made listener
        SendCommand(LOBBY_CLOSE_ROOM);
        SetState(LOBBY_OPEN_ROOM_FAILED);
        return;
    }
    st.roomChat.Clear();
    SetState(LOBBY_ROOM);
}

// In a room, focus 0 is the chat; any other focus switches the text field off.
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
    // The host's departure closes the room for everyone, a guest's only takes the guest out.
    SendCommand(OwnPlayerHosts() ? LOBBY_CLOSE_ROOM : LOBBY_LEAVE_ROOM);
    // Update closes the peers after it has released the lobby lock.
    m_closePeersPending = true;
    st.viewTopA = 0;
    // Shows the newest lobby line: 5 lines give top 4, and an empty chat gives 0, not -1.
    st.viewTopB = std::max(0, st.lobbyChat.count - 1);
    st.viewTopC = st.selectedRoom = st.selectedPlayer = 0;
    SetState(LOBBY_LOBBY);
}
