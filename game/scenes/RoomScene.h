// The online entry screen (scene 2), where every online match starts and
// ends: the online menu, the direct-match setup (host or join, the host's
// address typed digit by digit, the connect history, the player name), the
// lobby (handed frame by frame to the lobby client), and the room of a
// direct match with its member list and chat. A page change fades the page
// out, switches at the half-way point and fades the new one in.
//
// Threads: everything runs on the main thread but AddChatLine, which the
// session control calls on a peer receive thread under g_NetLock. The chat
// log is only read or changed under g_NetLock, and the room page is drawn
// under it.
#pragma once

#include "engine/core/List.h"
#include "engine/math/Geometry.h"
#include "game/base/Scene.h"
#include "game/online/LobbyRecords.h"
#include "platform/win32/Types.h"

#include <cstddef>
#include <cstdint>

class CCamera;
class CGraphicsDevice;
class CImageSprite;
class CInputManager;
class CLobbyCanvas;
class CSceneSet;
class CTextInput;

enum RoomPage : int {
    ROOM_PAGE_MENU = 0,
    ROOM_PAGE_SETUP = 1,
    ROOM_PAGE_LOBBY = 2,
    ROOM_PAGE_HISTORY = 3,
    ROOM_PAGE_ROOM = 4,
};

// Rows of the setup page.
enum RoomSetupItem : int {
    ROOM_SETUP_HOST_JOIN = 0,
    ROOM_SETUP_ADDRESS = 1,
    ROOM_SETUP_HISTORY = 2,
    ROOM_SETUP_NAME = 3,
    ROOM_SETUP_START = 4,
};

// Items of the room page.
enum RoomItem : int {
    ROOM_ITEM_CHAT = 0,
    ROOM_ITEM_MEMBERS = 1,
    ROOM_ITEM_START_OR_LEAVE = 2,
    ROOM_ITEM_CLOSE = 3,
};

constexpr int kRoomFrameImage = 31; // backdrop, frames, panel tiles, scroll bar
constexpr int kRoomPartsImage = 32; // labels, buttons, digits, headers
constexpr int kRoomTextFieldSize = 260;
constexpr int kRoomAddressDigits = 12;
constexpr int kRoomHistoryColumn = 12;
constexpr int kRoomChatRows = 20;
constexpr int kRoomChatWrapBytes = 64;
// Logical button 32 sends a lobby text as Enter does. On the keyboard map it
// is F1, so F1 sends too; kept, as players of the lobby know it so.
constexpr int kRoomTextButton = 32;

// The parts picture's regions (texels).
namespace roomparts {
inline constexpr FRect kDirectMatch{4, 196, 48, 88};
inline constexpr FRect kLobby{4, 356, 4, 44};
inline constexpr FRect kHostJoinLabel{200, 360, 48, 88};
inline constexpr FRect kHost{4, 120, 92, 132};
inline constexpr FRect kJoin{124, 360, 92, 132};
inline constexpr FRect kAddressLabel{244, 404, 180, 220};
inline constexpr FRect kHistoryButton{4, 276, 136, 176};
inline constexpr FRect kNameLabel{4, 240, 180, 220};
inline constexpr FRect kStartButton{416, 496, 180, 220};
inline constexpr FRect kArrow{264, 288, 224, 264};
inline constexpr FRect kDigitUnderline{300, 340, 268, 276};
inline constexpr FRect kNameUnderline{4, 300, 268, 276};
inline constexpr FRect kDot{242, 266, 224, 264};
inline constexpr FRect kHeaderA{4, 444, 280, 348};
inline constexpr FRect kHeaderB{4, 568, 352, 420};
inline constexpr FRect kHeaderC{4, 528, 424, 492};
// Digit d (0-9).
constexpr FRect Digit(int d)
{
    return FRect(4.0f + 24.0f * static_cast<float>(d), 24.0f + 24.0f * static_cast<float>(d), 224, 264);
}
} // namespace roomparts

class CRoomScene : public CScene {
public:
    using AddressText = char[4][4];

    CRoomScene();
    // Release.
    ~CRoomScene() override;

    // The id this scene has always reported (the name entry's too); the
    // director knows it as scene 2.
    int GetSceneId() const override { return SCENE_NAME_ENTRY; }

    // Clones images 31 and 32, makes the text field; in direct play the
    // window's messages go to the field (game event 2). `sceneSet` is kept
    // for nothing. 1.
    int Init(CGraphicsDevice* device, CList<CImageSprite*>* images, CSceneSet* sceneSet, CCamera* camera);
    // Back from a match, from the title or from the lobby's end: which page
    // to show, the session as it stands, the chat cleared, the music on. 1.
    int Enter(CRacer* racers);
    int Update(CInputManager* input);
    int Draw();
    // Frees both sprites and the text field (and takes the field from the
    // window first). 1.
    int Release();

    // The field of the name and of the chat; null before Init or after the
    // menu's cancel.
    CTextInput* GetTextInput() { return m_textInput; }
    // The four octet texts of the typed address.
    const AddressText& GetAddressText() const { return m_address; }
    // A room chat line from a peer, on a receive thread under g_NetLock:
    // only a whole 281-byte line is taken (else 0); with `relay` (the host)
    // it goes on to every peer first. 1 when taken.
    int AddChatLine(const std::uint8_t* body, std::size_t length, bool relay);
    // Appends a line to the log (under g_NetLock); the view follows the
    // newest lines while it shows them. 1.
    int AddChatLine(const ChatLine& line);

    // "a.b.c.d" of the octets' values into `buffer` of `size` bytes; a null
    // buffer is returned unchanged.
    char* FormatAddress(char* buffer, std::size_t size) const;
    // The four octets, each made three digits ("7" becomes "007"; anything
    // that is no octet "000"), so that every digit place can be typed over.
    void SetAddress(const char (*octets)[4]);
    // The text's value is at most 255.
    static bool IsOctetValid(const char* octet);
    // Under g_NetLock.
    void ClearChat();
    // The field's text as the own chat line to every peer (the host keeps
    // it in its log at once; guests hear it back from the host). 1 when
    // sent.
    int SendChatLine();
    // Rows the text takes wrapped every `width` bytes.
    static int CountWrappedLines(const char* text, int width);

    // The steps of a frame.
    void UpdateTransition();
    void UpdateDigitEntry(CInputManager* input);
    void UpdateMenuInput(CInputManager* input);
    void UpdateRoomPage(CInputManager* input);
    // The lobby page with a lobby client: 1 when it ran.
    int UpdateLobby(CInputManager* input);

    // Drawing on any canvas of the frame picture (the device's, or a
    // test's): the turning backdrop, a nine-piece panel, the room page.
    void DrawBackground(CLobbyCanvas& canvas, float width, float height);
    void DrawPanel(CLobbyCanvas& canvas, const FRect& rect, DWORD colour, bool highlight);
    void DrawRoomPage(CLobbyCanvas& canvas, bool hosting, DWORD colour);
    // Digits and dots of the parts picture.
    void DrawAddress(float x, float y, const AddressText& address, DWORD colour);
    void DrawHistory(float x, float y);

    int GetPage() const { return m_page; }
    int GetTargetPage() const { return m_targetPage; }
    bool IsFading() const { return m_fading != 0; }
    // A guest back from a match whose host is gone is told so over the
    // menu until a button is pressed.
    bool ShowsHostGone() const { return m_hostGone; }
    int GetItem() const { return m_item; }
    int GetHistoryCursor() const { return m_historyCursor; }
    int GetDigitCursor() const { return m_digitCursor; }
    int GetMemberCursor() const { return m_memberCursor; }
    float GetFadePhase() const { return m_fadePhase; }
    float GetTimer() const { return m_timer; }
    // The page fade, as the parts picture's alpha carries it.
    float GetPartsAlpha() const;
    // Under g_NetLock.
    const ChatLog& GetChatLog() const { return m_chat; }
    void SetItem(int item) { m_item = item; }
    void SetDigitCursor(int cursor) { m_digitCursor = cursor; }
    void SetHistoryCursor(int cursor) { m_historyCursor = cursor; }

private:
    void StartPageChange(int target);
    void SwitchPage();
    void ResetToMenu();
    void EnableChatField();
    void EnableNameField();
    void DisableField();
    bool FieldEmpty();
    void DeleteTextInput();
    void UpdateSetupInput(CInputManager* input);
    void UpdateHistoryInput(CInputManager* input);
    // A guest's leave or the host's close: the leaving message with `slot`,
    // the session gone, back to the setup.
    void LeaveRoom(int slot);
    void DrawParts(const FRect& region, float x, float y, DWORD colour);
    void DrawSetupPage(float fade, float blink);
    void DrawHeader(const FRect& header, float fade);
    void DrawHostGone();

    CGraphicsDevice* m_device = nullptr;
    CImageSprite* m_frame = nullptr;
    CImageSprite* m_parts = nullptr;
    AddressText m_address = {};
    int m_fading = 0;
    bool m_hostGone = false;
    int m_page = ROOM_PAGE_MENU;
    int m_targetPage = ROOM_PAGE_SETUP;
    int m_item = 0;
    int m_historyCursor = 0;
    int m_digitCursor = 0;
    int m_memberCursor = 0;
    ChatLog m_chat;
    float m_timer = 0.0f;
    float m_fadePhase = 0.0f;
    float m_blinkPhase = 0.0f;
    CTextInput* m_textInput = nullptr;
};
