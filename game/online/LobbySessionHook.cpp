/*
 * Carries events of a running peer session over to the lobby client: leaving, a lost host, match
 * results, room chat and state changes, and hands back the own player's name. Values from outside
 * are checked or bounded before the client gets them. Chat, requested states and the name need the
 * client's state block and are handled under the lobby lock, while leaving, the lost host and
 * results go straight to the client without taking it here.
 */
#include "game/online/LobbySessionHook.h"

#include "game/online/LobbyClient.h"
#include "game/online/LobbyRecords.h"
#include "game/online/PeerProtocol.h"
#include "platform/win32/Sync.h"

#include <cstring>

namespace {

// The numbers LobbyStateId lists; the others mean nothing to the client.
constexpr int kLobbyStates[] = {
    LOBBY_START, LOBBY_NOTICE, LOBBY_CONNECT, LOBBY_CONNECTING, LOBBY_UNREACHABLE, LOBBY_WRONG_VERSION,
    LOBBY_PORT_MAPPING_FAILED, LOBBY_LOGIN_SCREEN, LOBBY_LOGIN_WAIT, LOBBY_LOGIN_REFUSED, LOBBY_LOGGED_IN,
    LOBBY_LOBBY, LOBBY_PLAYER_INFO, LOBBY_PLAYER_INFO_WAIT, LOBBY_PLAYER_INFO_FAILED, LOBBY_NEW_ROOM,
    LOBBY_CREATE_WAIT, LOBBY_OPEN_ROOM_FAILED, LOBBY_ROOM_NAME_MISSING, LOBBY_ENTER_OWN_ROOM, LOBBY_ROOM_INFO,
    LOBBY_ROOM_INFO_WAIT, LOBBY_ROOM_INFO_FAILED, LOBBY_LINE_TEST_WAIT, LOBBY_LINE_TEST_RESULT, LOBBY_ENTER_WAIT,
    LOBBY_ENTER_FAILED, LOBBY_ENTER_JOINED_ROOM, LOBBY_KEY_ENTRY, LOBBY_KEY_WAIT, LOBBY_WRONG_KEY,
    LOBBY_RANDOM_SETTINGS, LOBBY_RANDOM_HOST_FAILED, LOBBY_CONFIRM_EXIT, LOBBY_ROOM, LOBBY_MEMBER_INFO,
    LOBBY_MEMBER_INFO_WAIT, LOBBY_MEMBER_INFO_FAILED, LOBBY_CONFIRM_KICK, LOBBY_KICK_WAIT, LOBBY_KICKED,
    LOBBY_SETTINGS_WAIT, LOBBY_SETTINGS_FAILED, LOBBY_ROOM_SETTINGS_PANEL, LOBBY_SETTINGS_NAME_MISSING,
    LOBBY_SETTINGS_CHANGE_WAIT, LOBBY_SETTINGS_CHANGE_FAILED, LOBBY_CONFIRM_START, LOBBY_NOT_ENOUGH_PLAYERS,
    LOBBY_MATCH_STARTING, LOBBY_CONFIRM_LEAVE_ROOM, LOBBY_LEAVING_ROOM, LOBBY_RANDOM_WAIT, LOBBY_RANDOM_FAILED,
    LOBBY_RANDOM_MADE, LOBBY_ROOM_MATCH, LOBBY_RANDOM_RUNNING, LOBBY_RANDOM_HOSTING, LOBBY_RANDOM_JOINING,
    LOBBY_CONNECTION_LOST, LOBBY_LEAVING, LOBBY_FINISHED,
};

// These are the two ends of the accepted range, and the value 1 between them passes as well.
constexpr int kOutcomeWin = 0;
constexpr int kOutcomeDraw = 2;

} // namespace

bool IsLobbyStateNumber(std::uint32_t state)
{
    // The list is searched from start to end, so its order does not matter. A state that is to be
    // settable through SetLobbyState has to be in it.
    for (const int s : kLobbyStates)
        if (static_cast<std::uint32_t>(s) == state)
            return true;
    return false;
}

void CLobbySessionHook::LeaveRoom()
{
    // As the pause menu and the lost host do it: the server is told, the
    // lobby shows the lobby again. No lobby lock: only the state lock.
    m_client.SendCommand(LOBBY_LEAVE_ROOM);
    m_client.SetState(LOBBY_LOBBY);
}

void CLobbySessionHook::HostLost()
{
    // The server gets the same command as when leaving by choice. Only the state set afterwards
    // differs.
    m_client.SendCommand(LOBBY_LEAVE_ROOM);
    m_client.SetState(LOBBY_HOST_LOST);
}

void CLobbySessionHook::SendMatchResult(int outcome)
{
    // The check comes before the cast to unsigned, which would turn -1 into 4294967295. Anything
    // outside 0 to 2 is dropped without a message.
    if (outcome < kOutcomeWin || outcome > kOutcomeDraw)
        return;
    m_client.SendMatchResult(static_cast<std::uint32_t>(outcome));
}

void CLobbySessionHook::AddRoomChatLine(const std::uint8_t* body, std::size_t length, bool relay)
{
    if (body == nullptr || length == 0 || m_client.GetStateBlock() == nullptr)
        return;
    // The client cuts and terminates the line before it logs or relays it.
    const int bounded = length > kLobbyChatLineSize ? static_cast<int>(kLobbyChatLineSize) : static_cast<int>(length);
    const qplat::CriticalSectionLock lock(m_client.LobbyLock());
    m_client.AddRoomChatLine(body, bounded, relay ? 1 : 0);
}

void CLobbySessionHook::SetLobbyState(std::uint32_t state)
{
    // An unknown number or a missing state block leaves the state as it is, and the caller is not
    // told.
    if (!IsLobbyStateNumber(state) || m_client.GetStateBlock() == nullptr)
        return;
    const qplat::CriticalSectionLock lock(m_client.LobbyLock());
    m_client.SetState(static_cast<int>(state));
}

void CLobbySessionHook::GetOwnName(char name[17])
{
    // Starting from zeros gives an empty name when there is no state block or own record, and
    // keeps a terminator after a name that fills the slot.
    std::uint8_t field[kPeerNameMax + 1] = {};
    if (m_client.GetStateBlock() != nullptr) {
        const qplat::CriticalSectionLock lock(m_client.LobbyLock());
        if (const CLobbyPlayer* own = m_client.GetOwnRecord())
            std::memcpy(field, own->GetName(), ::strnlen(own->GetName(), sizeof field - 1));
    }
    // A double-byte character cut in half by the slot's length is dropped.
    LobbyTerminateCp932(field, sizeof field);
    // The whole field is copied, zeros included, so the caller's array must hold kPeerNameMax + 1
    // bytes however short the name is.
    std::memcpy(name, field, sizeof field);
}
