// The lobby road of the online harness: the game played from its keyboard
// as a player would, from the title through the lobby's login, chat and
// room to the match, and from the match's result back to the room. Every
// key goes in through the window's input and every text through its text
// input, so the screens' own input handling is what moves the game on.
#include "NetSceneRig.h"

#include "engine/graphics/TextInput.h"
#include "game/app/SceneDirector.h"
#include "game/app/SceneSet.h"
#include "game/base/GameGlobals.h"
#include "game/base/NetState.h"
#include "game/online/LobbyClient.h"
#include "game/scenes/PauseMenu.h"
#include "game/scenes/ResultScene.h"
#include "game/scenes/RoomScene.h"
#include "game/scenes/TitleScene.h"
#include "platform/dinput/DInput.h"
#include "platform/dinput/InputScript.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Sync.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>

namespace racerig {

namespace {

using Clock = std::chrono::steady_clock;

// The default keys of pad 0.
constexpr BYTE kKeyUp = DIK_UP;
constexpr BYTE kKeyDown = DIK_DOWN;
constexpr BYTE kKeyLeft = DIK_LEFT;
constexpr BYTE kKeyRight = DIK_RIGHT;
constexpr BYTE kKeyConfirm = DIK_Z;
constexpr BYTE kKeyEnter = DIK_RETURN;

bool Fail(std::string* error, const std::string& why)
{
    if (error != nullptr)
        *error = why;
    return false;
}

int CurrentLobbyState()
{
    return g_LobbyClient != nullptr ? g_LobbyClient->GetState() : -1;
}

// Lobby states that end this road: the lobby cannot be reached or refused
// us, or a room could not be made or entered (a wait that expects one of
// these lists it among the states it waits for).
const char* LobbyTrouble(int state)
{
    switch (state) {
    case LOBBY_UNREACHABLE: return "the lobby cannot be reached";
    case LOBBY_WRONG_VERSION: return "the lobby speaks another version";
    case LOBBY_PORT_MAPPING_FAILED: return "the port cannot be mapped";
    case LOBBY_LOGIN_REFUSED: return "the lobby refused the login";
    case LOBBY_OPEN_ROOM_FAILED: return "the lobby refused the room";
    case LOBBY_ROOM_NAME_MISSING: return "the room has no name";
    case LOBBY_ROOM_INFO_FAILED: return "the room's details did not come";
    case LOBBY_ENTER_FAILED: return "the room cannot be entered";
    case LOBBY_NOT_ENOUGH_PLAYERS: return "the room has too few players to start";
    case LOBBY_CONNECTION_LOST: return "the lobby connection was lost";
    case LOBBY_LEAVING:
    case LOBBY_FINISHED: return "the lobby is being left";
    default: return nullptr;
    }
}

template <typename T, typename Read>
T WithLobbyLock(Read read)
{
    CLobbyClient* client = g_LobbyClient;
    if (client == nullptr || client->GetStateBlock() == nullptr)
        return T{};
    const qplat::CriticalSectionLock lock(client->LobbyLock());
    return read(*client, *client->GetStateBlock());
}

// The logs keep code page 932; the rig's texts are UTF-8.
bool ChatHas(const ChatLog& log, const std::string& utf8)
{
    const std::string text = qplat::Utf8ToCp932(utf8);
    for (int i = 0; i < log.count; ++i)
        if (text == log.lines[i].text)
            return true;
    return false;
}

} // namespace

bool CNetSceneRig::KeyFrame()
{
    FrameMode paced;
    paced.realTime = true;
    return m_scene.Step(nullptr, paced);
}

bool CNetSceneRig::PressKey(std::uint8_t key, std::string* error)
{
    qplat::ScriptFocus(true);
    qplat::ScriptKey(key, true);
    bool running = KeyFrame() && KeyFrame();
    qplat::ScriptKey(key, false);
    running = running && KeyFrame() && KeyFrame();
    return running || Fail(error, "the game quit on the lobby road");
}

bool CNetSceneRig::TypeText(const std::string& utf8, std::string* error)
{
    qplat::ScriptText(utf8.c_str());
    return KeyFrame() || Fail(error, "the game quit on the lobby road");
}

bool CNetSceneRig::SendTypedLine(std::string* error)
{
    // Text that came out of a conversion: the first Enter only ends the
    // conversion, as on the player's keyboard, and the second sends.
    if (!PressKey(kKeyEnter, error))
        return false;
    CTextInput* field = g_LobbyClient != nullptr ? g_LobbyClient->GetTextInput() : nullptr;
    if (field != nullptr && field->GetTotalLength() > 0 && !PressKey(kKeyEnter, error))
        return false;
    return true;
}

bool CNetSceneRig::KeysUntil(const std::function<bool()>& done, const char* what, std::string* error)
{
    const auto end = Clock::now() + std::chrono::duration<double>(m_net.timeoutSeconds);
    while (!done()) {
        if (const char* trouble = LobbyTrouble(CurrentLobbyState()))
            return Fail(error, std::string(trouble) + " before " + what + LobbyStateText());
        if (Clock::now() > end)
            return Fail(error, std::string("no ") + what + " within " +
                                   std::to_string(static_cast<int>(m_net.timeoutSeconds)) + " s");
        if (!KeyFrame())
            return Fail(error, std::string("the game quit before ") + what);
        ReportChat();
    }
    ReportChat();
    return true;
}

void CNetSceneRig::Report(const std::string& what)
{
    if (m_net.report)
        m_net.report(what);
}

void CNetSceneRig::ReportChat()
{
    if (!m_net.report)
        return;
    // Each chat line once, as it first shows in either log.
    std::vector<std::string> fresh = WithLobbyLock<std::vector<std::string>>([this](CLobbyClient&, LobbyState& st) {
        std::vector<std::string> out;
        const auto take = [&](const ChatLog& log, const char* where) {
            for (int i = 0; i < log.count; ++i) {
                std::string line = std::string(where) + " " + qplat::Cp932ToUtf8(log.lines[i].name) + ": " +
                                   qplat::Cp932ToUtf8(log.lines[i].text);
                if (m_chatSeen.insert(line).second)
                    out.push_back(line);
            }
        };
        take(st.lobbyChat, "lobby");
        take(st.roomChat, "room");
        return out;
    });
    for (const std::string& line : fresh)
        Report("chat " + line);
}

bool CNetSceneRig::MeetThroughLobby(std::string* error)
{
    CSceneDirector* director = m_scene.Director();
    CSceneSet* scenes = director->GetSceneSet();
    const bool host = m_net.host;

    // The title: past its logo and film, down to the online entry.
    CTitleScene* title = scenes->GetTitleScene();
    if (!KeysUntil([title] { return !title->InLogoPhase(); }, "title menu", error))
        return false;
    if (title->IsMoviePlaying() && !PressKey(kKeyConfirm, error))
        return false;
    for (int i = 0; i < 8 && title->GetCursor() != TITLE_ONLINE; ++i)
        if (!PressKey(kKeyDown, error))
            return false;
    if (title->GetCursor() != TITLE_ONLINE)
        return Fail(error, "the title's menu has no online entry");
    if (!PressKey(kKeyConfirm, error))
        return false;
    CRoomScene* room = scenes->GetRoomScene();
    const auto atRoomMenu = [director, room] {
        return director->GetSceneIndex() == SCENE_ROOM && !director->GetSkipFlag() &&
               room->GetPage() == ROOM_PAGE_MENU && !room->IsFading();
    };
    if (!KeysUntil(atRoomMenu, "online menu", error))
        return false;

    // The online menu's lobby entry, then the lobby's notice and login.
    if (room->GetTargetPage() != ROOM_PAGE_LOBBY && !PressKey(kKeyDown, error))
        return false;
    if (!PressKey(kKeyConfirm, error))
        return false;
    const auto atLogin = [] { return CurrentLobbyState() == LOBBY_NOTICE || CurrentLobbyState() == LOBBY_LOGIN_SCREEN; };
    if (!KeysUntil(atLogin, "lobby login screen", error))
        return false;
    if (CurrentLobbyState() == LOBBY_NOTICE && !PressKey(kKeyConfirm, error))
        return false;
    if (!KeysUntil([] { return CurrentLobbyState() == LOBBY_LOGIN_SCREEN; }, "lobby login screen", error))
        return false;
    CTextInput* field = g_LobbyClient->GetTextInput();
    if (!TypeText(m_net.loginId, error) || !PressKey(kKeyDown, error))
        return false;
    if (field->IsMasked() == 0)
        return Fail(error, "the password row is not masked");
    const bool typed = TypeText(m_net.password, error);
    // Typed once: nothing of it stays in this process's memory.
    explicit_bzero(m_net.password.data(), m_net.password.size());
    m_net.password.clear();
    if (!typed || !PressKey(kKeyDown, error) || !PressKey(kKeyConfirm, error))
        return false;
    if (!KeysUntil([] { return CurrentLobbyState() == LOBBY_LOBBY; }, "lobby after the login", error))
        return false;
    Report("logged in as " + m_net.loginId);

    // The lobby chat, once both players are in, so each hears the other.
    const std::string own = m_net.chat;
    const auto bothIn = [] { return WithLobbyLock<int>([](CLobbyClient& c, LobbyState&) { return c.PlayerCount(); }) >= 2; };
    if (!KeysUntil(bothIn, "second player in the lobby", error))
        return false;
    if (!PressKey(kKeyRight, error) || !TypeText(own, error) || !SendTypedLine(error))
        return false;
    const std::string ownCp932 = qplat::Utf8ToCp932(own);
    const auto heardBoth = [&own, &ownCp932] {
        return WithLobbyLock<bool>([&own, &ownCp932](CLobbyClient&, LobbyState& st) {
            bool other = false;
            for (int i = 0; i < st.lobbyChat.count; ++i)
                other = other || ownCp932 != st.lobbyChat.lines[i].text;
            return other && ChatHas(st.lobbyChat, own);
        });
    };
    if (!KeysUntil(heardBoth, "lobby chat from both players", error))
        return false;

    const std::string roomName = m_net.roomName;
    if (host) {
        // The new-room button, its name row typed, back up to the button.
        if (!PressKey(kKeyRight, error) || !PressKey(kKeyRight, error) || !PressKey(kKeyConfirm, error))
            return false;
        if (CurrentLobbyState() != LOBBY_NEW_ROOM)
            return Fail(error, "the new-room button did not open the room settings");
        if (!PressKey(kKeyDown, error) || !TypeText(roomName, error) || !PressKey(kKeyUp, error) ||
            !PressKey(kKeyConfirm, error))
            return false;
        if (!KeysUntil([] { return CurrentLobbyState() == LOBBY_ROOM; }, "own room", error))
            return false;
        Report("room made: " + roomName);
    } else {
        // The room in the list, its details, then the enter button.
        const auto listed = [&roomName] {
            return WithLobbyLock<int>([&roomName](CLobbyClient& c, LobbyState&) {
                for (int i = 0; i < c.RoomCount(); ++i)
                    if (roomName == c.RoomAt(i)->GetName())
                        return i + 1;
                return 0;
            });
        };
        if (!KeysUntil([&] { return listed() > 0; }, "room in the lobby's list", error))
            return false;
        if (!PressKey(kKeyLeft, error))
            return false;
        // The lobby lists a room as soon as it is made, and its host listens
        // only once its room screen is up: an early knock is turned away,
        // and the player, told so, tries again.
        constexpr int kEnterTries = 5;
        for (int attempt = 1;; ++attempt) {
            const int index = listed() - 1;
            if (index < 0)
                return Fail(error, "the room left the lobby's list");
            const auto selected = [] { return WithLobbyLock<int>([](CLobbyClient&, LobbyState& st) { return st.selectedRoom; }); };
            // Bounded: a list that shrank meanwhile stops the selection short.
            for (int i = 0; i <= index && selected() < index; ++i)
                if (!PressKey(kKeyDown, error))
                    return false;
            if (!PressKey(kKeyConfirm, error))
                return false;
            if (!KeysUntil([] { return CurrentLobbyState() == LOBBY_ROOM_INFO; }, "room details", error))
                return false;
            if (!PressKey(kKeyLeft, error) || !PressKey(kKeyConfirm, error))
                return false;
            const auto entered = [] { return CurrentLobbyState() == LOBBY_ROOM || CurrentLobbyState() == LOBBY_ENTER_FAILED; };
            if (!KeysUntil(entered, "the host's room", error))
                return false;
            if (CurrentLobbyState() == LOBBY_ROOM)
                break;
            if (attempt == kEnterTries)
                return Fail(error, "the room cannot be entered after " + std::to_string(kEnterTries) + " tries");
            Report("room refused the entry, trying again");
            if (!PressKey(kKeyConfirm, error) ||
                !KeysUntil([] { return CurrentLobbyState() == LOBBY_LOBBY; }, "lobby after a refused entry", error))
                return false;
            for (int i = 0; i < 30; ++i)
                if (!KeyFrame())
                    return Fail(error, "the game quit on the lobby road");
        }
        Report("room entered: " + roomName);
    }

    // The room chat: the guest speaks and hears itself through the host;
    // the host starts once the guest is its peer and has spoken.
    const std::string roomLine = m_net.chat + " in the room";
    const auto roomHeard = [&roomLine] {
        return WithLobbyLock<bool>([&roomLine](CLobbyClient&, LobbyState& st) { return ChatHas(st.roomChat, roomLine); });
    };
    if (!host) {
        const auto peered = [] {
            const qplat::CriticalSectionLock lock(g_NetLock);
            return g_LocalPlayerIndex > 0 && g_SlotInUse[g_LocalPlayerIndex] != 0;
        };
        if (!KeysUntil(peered, "admission by the room's host", error))
            return false;
        if (!TypeText(roomLine, error) || !SendTypedLine(error))
            return false;
        if (!KeysUntil(roomHeard, "own room chat relayed by the host", error))
            return false;
        return true;
    }
    const std::string guestLine = m_net.otherChat + " in the room";
    const auto guestReady = [&guestLine] {
        const bool peered = [] {
            const qplat::CriticalSectionLock lock(g_NetLock);
            return g_PeerCount == 2 && g_SlotInUse[1] != 0 && g_PlayerNames[1][0] != '\0';
        }();
        return peered && WithLobbyLock<bool>([&guestLine](CLobbyClient&, LobbyState& st) {
                   return ChatHas(st.roomChat, guestLine);
               });
    };
    if (!KeysUntil(guestReady, "the guest in the room and its chat", error))
        return false;
    // The start button (focus 2 of the host's five), and yes.
    if (!PressKey(kKeyRight, error) || !PressKey(kKeyRight, error) || !PressKey(kKeyConfirm, error))
        return false;
    if (CurrentLobbyState() != LOBBY_CONFIRM_START)
        return Fail(error, "the start button asked nothing (lobby state " + std::to_string(CurrentLobbyState()) + ")");
    if (!PressKey(kKeyLeft, error) || !PressKey(kKeyConfirm, error))
        return false;
    Report("match started");
    return true;
}

bool CNetSceneRig::BackToRoom(std::string* error)
{
    if (!m_net.lobby)
        return Fail(error, "only a lobby match goes back to its lobby room");
    CSceneDirector* director = m_scene.Director();
    if (m_net.host) {
        // The result's menu, opened once every player's result is in, and
        // its room entry.
        if (!KeysUntil([director] { return director->GetSceneIndex() == SCENE_RESULT && !director->GetSkipFlag(); },
                       "result", error))
            return false;
        CPauseMenu* menu = director->GetSceneSet()->GetResultScene()->GetMenu();
        const auto end = Clock::now() + std::chrono::duration<double>(m_net.timeoutSeconds);
        while (!menu->IsOpen()) {
            if (Clock::now() > end || director->GetSceneIndex() != SCENE_RESULT)
                return Fail(error, "the result's menu did not open");
            if (!PressKey(kKeyConfirm, error))
                return false;
        }
        for (int i = 0; i < 8 && menu->GetHighlighted() != PAUSE_ITEM_ROOM; ++i)
            if (!PressKey(kKeyDown, error))
                return false;
        if (menu->GetHighlighted() != PAUSE_ITEM_ROOM)
            return Fail(error, "the result's menu has no room entry");
        if (!PressKey(kKeyConfirm, error))
            return false;
        if (menu->GetState() == PAUSE_CONFIRM && !PressKey(kKeyConfirm, error))
            return false;
    }
    const auto inRoom = [director] {
        return director->GetSceneIndex() == SCENE_ROOM && !director->GetSkipFlag() && CurrentLobbyState() == LOBBY_ROOM;
    };
    if (!KeysUntil(inRoom, "lobby room after the match", error))
        return false;
    Report("back in the room");
    // One more room line from the guest, which the host waits for before it
    // leaves: both are back, and the room still talks.
    const std::string line = (m_net.host ? m_net.otherChat : m_net.chat) + " after the match";
    if (!m_net.host && (!TypeText(line, error) || !SendTypedLine(error)))
        return false;
    const auto heard = [&line] {
        return WithLobbyLock<bool>([&line](CLobbyClient&, LobbyState& st) { return ChatHas(st.roomChat, line); });
    };
    return KeysUntil(heard, "room chat after the match", error);
}

} // namespace racerig
