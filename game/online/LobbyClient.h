// The client of the lobby server: it connects, greets, logs in, keeps the
// player and room lists and the two chats, makes, enters and leaves rooms,
// and hands the players of a room over to its own peer transport. All the
// user sees of it follows one number, the lobby state (LobbyStateId).
//
// Threads: the main thread (Update, and the screens' HandleInput and
// Draw), the connect thread (one attempt, joined before the next one and
// at Destroy), the receive thread (until the connection ends or Destroy
// stops it: it waits on the socket and a wake event and checks a stop
// flag), and the peer transport's threads, whose session handler calls
// AddRoomChatLine and SetState under the lobby lock.
//
// Locks, outermost first: the lobby lock (the state block, both lists,
// every record), the state lock (the two state numbers), the transport
// lock. Nothing that waits for a network answer runs under the lobby lock:
// the line test and the connect to a room's host run on the receive thread
// after it let go of the lock, and the peers of a left room are closed at
// the end of Update, outside the lock, because their threads may be
// waiting for it.
#pragma once

#include "game/online/LobbyFormat.h"
#include "game/online/LobbyProtocol.h"
#include "game/online/LobbyRecords.h"
#include "net/LineTest.h"
#include "net/PeerChannel.h"
#include "net/PeerSession.h"
#include "net/PeerTransport.h"
#include "net/UPnPClient.h"
#include "platform/win32/Sync.h"
#include "platform/win32/Types.h"
#include "platform/winsock/NetworkEvent.h"
#include "platform/winsock/WinSock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class CFontTexture;
class CGraphicsDevice;
class CLobbyCanvas;
class CTextInput;
class CTexture;
class CUPnPClient;
struct FRect;
// The screens' text-field formats: lines, line height, bytes per line
// (a record field less its terminator fits).
namespace lobbyfield {
inline constexpr int kChatLines = 2;
inline constexpr float kChatLineHeight = 24.0f;
inline constexpr int kLobbyChatWidth = 44;
inline constexpr int kRoomChatWidth = 64;
inline constexpr int kLoginIdWidth = 32;
inline constexpr int kRoomKeyWidth = 8;
} // namespace lobbyfield


// One frame's input for CLobbyClient::HandleInput: the room scene passes one
// flag per call, and calls only when one is set.
enum LobbyInputFlags : std::uint32_t {
    LOBBY_INPUT_LEFT = 0x01,
    LOBBY_INPUT_RIGHT = 0x02,
    LOBBY_INPUT_UP = 0x04,
    LOBBY_INPUT_DOWN = 0x08,
    LOBBY_INPUT_OK = 0x10,
    LOBBY_INPUT_CANCEL = 0x20, // sent only while the text field is disabled
    LOBBY_INPUT_TEXT = 0x40,   // Enter without Shift
};

// The lobby states; the numbers not listed are not used.
enum LobbyStateId : int {
    LOBBY_START = 0,
    LOBBY_NOTICE = 1,
    LOBBY_CONNECT = 2,
    LOBBY_CONNECTING = 3,
    LOBBY_UNREACHABLE = 4,
    LOBBY_WRONG_VERSION = 5,
    LOBBY_PORT_MAPPING_FAILED = 6,
    LOBBY_LOGIN_SCREEN = 7,
    LOBBY_LOGIN_WAIT = 8,
    LOBBY_LOGIN_REFUSED = 9,
    LOBBY_LOGGED_IN = 10,
    LOBBY_LOBBY = 11,
    LOBBY_PLAYER_INFO = 12,
    LOBBY_PLAYER_INFO_WAIT = 13,
    LOBBY_PLAYER_INFO_FAILED = 14,
    LOBBY_NEW_ROOM = 15,
    LOBBY_CREATE_WAIT = 16,
    LOBBY_OPEN_ROOM_FAILED = 17,
    LOBBY_ROOM_NAME_MISSING = 18,
    LOBBY_ENTER_OWN_ROOM = 19,
    LOBBY_ROOM_INFO = 20,
    LOBBY_ROOM_INFO_WAIT = 21,
    LOBBY_ROOM_INFO_FAILED = 22,
    LOBBY_LINE_TEST_WAIT = 23,
    LOBBY_LINE_TEST_RESULT = 24,
    LOBBY_ENTER_WAIT = 25,
    LOBBY_ENTER_FAILED = 26,
    LOBBY_ENTER_JOINED_ROOM = 27,
    LOBBY_KEY_ENTRY = 28,
    LOBBY_KEY_WAIT = 29,
    LOBBY_WRONG_KEY = 30,
    LOBBY_RANDOM_SETTINGS = 31,
    LOBBY_RANDOM_HOST_FAILED = 33,
    LOBBY_CONFIRM_EXIT = 34,
    // The room's host is gone and the room left: told, then the lobby. Below
    // the room's states, so nothing of the room is taken meanwhile.
    LOBBY_HOST_LOST = 35,
    LOBBY_ROOM = 36,
    LOBBY_MEMBER_INFO = 37,
    LOBBY_MEMBER_INFO_WAIT = 38,
    LOBBY_MEMBER_INFO_FAILED = 39,
    LOBBY_CONFIRM_KICK = 40,
    LOBBY_KICK_WAIT = 41,
    LOBBY_KICKED = 43,
    LOBBY_SETTINGS_WAIT = 44,
    LOBBY_SETTINGS_FAILED = 45,
    LOBBY_ROOM_SETTINGS_PANEL = 46,
    LOBBY_SETTINGS_NAME_MISSING = 47,
    LOBBY_SETTINGS_CHANGE_WAIT = 48,
    LOBBY_SETTINGS_CHANGE_FAILED = 49,
    LOBBY_CONFIRM_START = 50,
    LOBBY_NOT_ENOUGH_PLAYERS = 53,
    LOBBY_MATCH_STARTING = 54,
    LOBBY_CONFIRM_LEAVE_ROOM = 55,
    LOBBY_LEAVING_ROOM = 56,
    LOBBY_RANDOM_WAIT = 58,
    LOBBY_RANDOM_FAILED = 59,
    LOBBY_RANDOM_MADE = 62,
    LOBBY_ROOM_MATCH = 63,
    LOBBY_RANDOM_RUNNING = 64,
    LOBBY_RANDOM_HOSTING = 65,
    LOBBY_RANDOM_JOINING = 66,
    LOBBY_CONNECTION_LOST = 68,
    LOBBY_LEAVING = 69,
    LOBBY_FINISHED = 70,
};

// The client's state block: everything the screens show and the handlers
// change, under the lobby lock (the two state numbers under the state
// lock).
struct LobbyState {
    char loginId[kLobbyLoginIdSize] = {};
    int previousState = 0;
    int currentState = 0;
    float time = 0.0f;
    std::uint32_t selectedId = 0;
    float backdropAlpha = 0.0f;
    float loginAlpha = 0.0f;
    float lobbyAlpha = 0.0f;
    int focus = 0;
    int viewTopA = 0;
    int viewTopB = 0;
    int viewTopC = 0;
    int selectedRoom = 0;
    int selectedPlayer = 0;
    int yesNo = 0;
    int panelCursor = 0;
    // State 9 came from a login reply that never came whole, not from a
    // refusal.
    bool loginTimedOut = false;
    std::atomic<std::uint8_t> connectionKey{kLobbyBuiltInConnectionKey};
    std::string host;
    std::uint16_t lobbyPort = kLobbyDefaultPort;
    std::uint16_t ownPort = 0;
    int upnp = 0;
    std::atomic<SOCKET> socket{INVALID_SOCKET};
    CRITICAL_SECTION lobbyLock;
    CRITICAL_SECTION stateLock;
    std::thread connectThread;
    std::thread receiveThread;
    LobbyMessageReader incoming;
    std::unique_ptr<CLobbyPlayer> ownPlayer;
    std::unique_ptr<CLobbyRoom> currentRoom;
    std::unique_ptr<CLobbyRoom> roomTemplate;
    std::unique_ptr<CLobbyRoom> ownRoom;
    ChatLog lobbyChat;
    ChatLog roomChat;
    PeerAcceptedCallback onJoin = nullptr;
    void* joinUser = nullptr;
    PeerMessageCallback onMessage = nullptr;
    void* messageUser = nullptr;
    PeerClosedCallback onPeerLost = nullptr;
    void* peerLostUser = nullptr;
    LineTestResult lineTest = {};
};

class CLobbyClient {
public:
    CLobbyClient();
    ~CLobbyClient(); // Destroy
    CLobbyClient(const CLobbyClient&) = delete;
    CLobbyClient& operator=(const CLobbyClient&) = delete;

    // Set-up, in this order. The device, atlas and font are the screens';
    // they may be null (headless). `initialKey` is the connection key
    // until the greeting (the lobby_key setting).
    int Create(HWND window, const char* gameId, const char* version, CGraphicsDevice* device, CTexture* atlas,
               CFontTexture* font, std::uint8_t initialKey = kLobbyBuiltInConnectionKey);
    void CreateRoomTemplate(int maxPlayers, int optionCount, const RoomOption* options);
    void CreateOwnRoom(int maxPlayers, int optionCount, const RoomOption* options);
    void SetServer(const char* host, std::uint16_t port);
    void SetLocalPort(std::uint16_t port, int useUPnP);
    void SetJoinCallback(PeerAcceptedCallback callback, void* user);
    void SetMessageCallback(PeerMessageCallback callback, void* user);
    void SetPeerLostCallback(PeerClosedCallback callback, void* user);
    // The three callbacks of the game's session in one call.
    void SetPeerSession(CPeerSession* session);
    void SetLoginId(const char* loginId);
    // Stops every thread and frees everything; the client can be created
    // again afterwards.
    void Destroy();

    // Per frame on the main thread: 0 without a state block.
    int Update(float frameSeconds);
    // The screens' entry points (LobbyInput.cpp, LobbyDraw.cpp): the input
    // of the current state's screen, 1 (0 without a state block); the
    // backdrop and the current state's screens on the device, 1 (0 without
    // a state block).
    int HandleInput(std::uint32_t flags);
    int Draw();
    // The same drawing on any canvas, for a window of that client size.
    int DrawOn(CLobbyCanvas& canvas, float width, float height);

    // The screens' handlers, under the lobby lock. HandleYesNo: 1 when yes
    // was confirmed.
    int HandleYesNo(std::uint32_t flags);
    void HandleLoginInput(std::uint32_t flags);
    void HandleLobbyInput(std::uint32_t flags);
    void HandleNewRoomInput(std::uint32_t flags);
    void HandleRoomInfoInput(std::uint32_t flags);
    void HandleKeyInput(std::uint32_t flags);
    void HandleRandomMatchInput(std::uint32_t flags);
    void HandleRoomInput(std::uint32_t flags);
    void HandleMemberInput(std::uint32_t flags);
    void HandleRoomSettingsInput(std::uint32_t flags);

    // The screens and boxes (LobbyDraw.cpp, LobbyScreens.cpp), drawn on
    // `canvas` at layout scale `scale`, under the lobby lock.
    void DrawBackdrop(CLobbyCanvas& canvas, float scale, float width, float height);
    void DrawWindowFrame(CLobbyCanvas& canvas, float scale, const FRect& rect, DWORD colour, int style,
                         int highlight);
    void DrawFrameHighlight(CLobbyCanvas& canvas, float scale, const FRect& rect, DWORD colour);
    void DrawMessageBox(CLobbyCanvas& canvas, float scale, const char* text, DWORD colour);
    void DrawNotice(CLobbyCanvas& canvas, float scale, const char* text, DWORD colour);
    void DrawConfirm(CLobbyCanvas& canvas, float scale, const char* question, DWORD colour);
    void DrawKeyBox(CLobbyCanvas& canvas, float scale, const char* prompt, DWORD colour);
    void DrawWaitBox(CLobbyCanvas& canvas, float scale);
    void DrawLoginScreen(CLobbyCanvas& canvas, float scale, DWORD colour);
    void DrawLobbyScreen(CLobbyCanvas& canvas, float scale, DWORD colour, int passive);
    void DrawRoomScreen(CLobbyCanvas& canvas, float scale, int host, DWORD colour);
    void DrawPlayerPanel(CLobbyCanvas& canvas, float scale, int kick, CLobbyPlayer* player, DWORD colour);
    void DrawRoomInfoPanel(CLobbyCanvas& canvas, float scale, int joinable, CLobbyRoom* room, DWORD colour);
    void DrawRoomSettingsPanel(CLobbyCanvas& canvas, float scale, int create, CLobbyRoom* room, DWORD colour);
    void DrawRandomMatchPanel(CLobbyCanvas& canvas, float scale, CLobbyRoom* room, DWORD colour);
    void DrawLineTestPanel(CLobbyCanvas& canvas, float scale);

    int GetState();
    int GetPreviousState();
    void SetState(int state);
    void SetStateUnlocked(int state);
    // Peer command 1022 with the state to every peer, then the state here.
    int BroadcastState(int state);
    // Back in the room after a match: the chat takes typed text again when
    // it has the focus.
    void ResumeRoomChat();

    CTextInput* GetTextInput() { return m_textInput.get(); }
    CLobbyPlayer* GetOwnRecord() { return m_state ? m_state->ownPlayer.get() : nullptr; }
    CPeerTransport* GetTransport() { return m_transport.get(); }
    // The state block and the lists, for the screens: under LobbyLock().
    LobbyState* GetStateBlock() { return m_state.get(); }
    CRITICAL_SECTION& LobbyLock() { return m_state->lobbyLock; }
    int PlayerCount() const { return static_cast<int>(m_players.size()); }
    CLobbyPlayer* PlayerAt(int index) { return m_players.at(static_cast<std::size_t>(index)).get(); }
    int RoomCount() const { return static_cast<int>(m_rooms.size()); }
    CLobbyRoom* RoomAt(int index) { return m_rooms.at(static_cast<std::size_t>(index)).get(); }

    // Senders: 1 when every byte went out.
    int SendPacket(std::uint16_t command, const void* body, std::size_t length);
    int SendCommand(std::uint16_t command);
    // The login button: the login block with this password (1001); state 8,
    // or 9 when it could not be sent. The password is cleared from the
    // record once sent.
    int SendLogin(const char* password);
    int SendCreateRoom(CLobbyRoom* room);
    int SendRandomMatch(CLobbyRoom* room);
    int SendRoomSettings(CLobbyRoom* room);
    int SelectRoom(CLobbyRoom* room);
    int RequestRoomDetails();
    int RequestPlayerDetails(CLobbyPlayer* player);
    int SendMatchResult(std::uint32_t result);
    int SendRoomInMatch(std::uint32_t flag);
    // Enter on a room of the list (state 20): 1005 with the own entry.
    int SendEnterRoom(std::uint32_t roomId);
    // A lobby chat line from the text (1020); 0 for no text.
    int SendLobbyChat(const char* text);
    // The room chat line in the text field to every peer.
    int SendRoomChat();
    // Peer command 1021 arriving (under the lobby lock): relayed first when
    // `relay`, then logged.
    void AddRoomChatLine(const std::uint8_t* body, int length, int relay);

    CLobbyPlayer* FindPlayer(std::uint32_t id);
    CLobbyRoom* FindRoom(std::uint32_t id);
    // A record appended to its list and found by its id from then on.
    CLobbyPlayer* AddPlayer(std::unique_ptr<CLobbyPlayer> player);
    CLobbyRoom* AddRoom(std::unique_ptr<CLobbyRoom> room);
    static int IsMember(const CLobbyRoom* room, const CLobbyPlayer* player);
    static int CanJoinRoom(const CLobbyRoom* room, const CLobbyPlayer* player);
    static int RankInBand(int band, int rank);

    // How long the longest frame waited for the lobby lock, in ms.
    double LongestLockWaitMs() const { return m_longestLockWaitMs.load(); }
    // A server that accepted the connection but has not greeted after this
    // long ends the wait in state 4.
    void SetGreetingTimeout(float seconds) { m_greetingTimeout = seconds; }
    // A login reply that has not come whole after this long (a silent
    // server, or one that stopped inside the reply) ends the wait in state
    // 9, whose message then says so.
    void SetLoginTimeout(float seconds) { m_loginTimeout = seconds; }
    // The port the line-test service answers on (the lobby port unless
    // set; 0 runs no service).
    void SetLineTestPort(int port) { m_lineTestPort = port; }
    // The connection to the lobby server may take this long.
    void SetConnectTimeout(DWORD ms) { m_connectTimeoutMs = ms; }
    // Where the port mapping looks for the router (the network's own
    // search unless set).
    void SetUPnPEndpoints(const UPnPEndpoints& endpoints) { m_upnpEndpoints = endpoints; }

private:
    // Tests fill the lists and records of a client without a server.
    friend struct LobbyClientTestAccess;

    void ConnectThread();
    void ReceiveThread();
    int MapLobbyPort(std::uint16_t port);
    bool ConnectServer();
    void Disconnect();

    // Under the lobby lock on the receive thread.
    bool ReceiveChunk(const std::uint8_t* bytes, std::size_t count);
    void Dispatch(const LobbyMessage& message);
    void OnServerHello(const std::uint8_t* body, int type, std::size_t length);
    void OnLoginReply(const std::uint8_t* body, int type, std::size_t length);
    void OnRoomList(const std::uint8_t* body, int type, std::size_t length);
    void RemoveRoom(const std::uint8_t* body, std::size_t length);
    int OnRoomDetails(const std::uint8_t* body, int type, std::size_t length);
    void OnEnterRoomReply(const std::uint8_t* body, int type, std::size_t length);
    int OnRoomUpdate(const std::uint8_t* body, std::size_t length);
    void OnPlayerList(const std::uint8_t* body, std::size_t length);
    void RemovePlayer(const std::uint8_t* body, std::size_t length);
    void OnPlayerDetails(const std::uint8_t* body, int type, std::size_t length);
    void OnHostRequest(const std::uint8_t* body, int type, std::size_t length);
    void OnHostReady(const std::uint8_t* body, std::size_t length);
    void OnLobbyChat(const std::uint8_t* body, std::size_t length);
    void OnLineTestRequest(const std::uint8_t* body, int type, std::size_t length);

    // The screens' helpers (LobbyInput.cpp, LobbyDraw.cpp).
    void LoadTextRow(const char* text, int lineWidth, bool comment = false, bool masked = false);
    void ClearTextRow();
    void TakeSettingsRow(CLobbyRoom& room, int row);
    void LoadSettingsRow(CLobbyRoom& room, int row);
    void StepRankBand(CLobbyRoom& room, int direction);
    void StepSettingsRow(CLobbyRoom& room, int row, std::uint32_t flags);
    void CloseSettings(int state);
    void DrawState(CLobbyCanvas& canvas, float scale, int state);
    CLobbyPlayer* SelectedMemberPlayer();

    // Under the lobby lock on the main thread.
    // The room's text field as its focus wants it: typing on the chat
    // (0), off elsewhere. Under the lobby lock.
    void ApplyRoomChatFocus();
    void EnterRoom(float frameSeconds);
    void LeaveRoom(float frameSeconds);
    bool OpenListener();
    bool OwnPlayerHosts();

    // Work a handler leaves for the receive thread to do once it let go of
    // the lobby lock.
    // PEER_LOBBY_STATE with the state to every peer.
    void SendStateToPeers(int state);
    void Defer(std::function<void()> work) { m_deferred.push_back(std::move(work)); }
    void ConnectToHost(std::uint32_t addressNetworkOrder, std::uint16_t port, std::function<void(bool)> done);

    std::unique_ptr<CPeerTransport> m_transport;
    std::unique_ptr<LobbyState> m_state;
    HWND m_window = nullptr;
    std::unique_ptr<CUPnPClient> m_upnp;
    std::optional<UPnPEndpoints> m_upnpEndpoints;
    std::unique_ptr<CLineTest> m_lineTest;
    CGraphicsDevice* m_device = nullptr;
    CTexture* m_atlas = nullptr;
    CFontTexture* m_font = nullptr;
    std::unique_ptr<CTextInput> m_textInput;
    // The lists in the order they came, and each record by its id (the
    // first one of that id).
    std::vector<std::unique_ptr<CLobbyPlayer>> m_players;
    std::vector<std::unique_ptr<CLobbyRoom>> m_rooms;
    std::unordered_map<std::uint32_t, CLobbyPlayer*> m_playerById;
    std::unordered_map<std::uint32_t, CLobbyRoom*> m_roomById;
    std::string m_gameId;

    bool m_netStarted = false;
    std::atomic<bool> m_stopping{false};
    WSAEVENT m_wake = WSA_INVALID_EVENT;
    std::mutex m_sendMutex; // one packet at a time from start to end
    std::vector<std::function<void()>> m_deferred; // receive thread only
    // Set under the lobby lock, carried out by Update after it.
    bool m_closePeersPending = false;
    bool m_stopListenPending = false;
    bool m_startPending = false; // the host's yes to the start, told to the peers by Update
    float m_greetingTimeout = 15.0f;
    float m_greetingWait = 0.0f;
    float m_loginTimeout = 15.0f;
    float m_loginWait = 0.0f;
    int m_lineTestPort = -1;
    DWORD m_connectTimeoutMs = 10000;
    std::atomic<double> m_longestLockWaitMs{0.0};
};
