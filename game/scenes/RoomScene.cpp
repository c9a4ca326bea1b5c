/*
 * Builds and frees the online entry screen, picks the page it opens on, and keeps the typed
 * address and the room's chat log. Init makes the sprites and the text field; Enter then reads
 * g_LobbyClient, g_Session and g_IsHost to choose between the lobby, the menu and a direct match's
 * room. A peer's chat comes in as raw bytes through AddChatLine, the player's own through
 * SendChatLine, and both end in m_chat. Whatever touches that log, the session or the slots shares
 * g_NetLock with the peer receive threads.
 */
#include "game/scenes/RoomScene.h"

#include "engine/app/Application.h"
#include "engine/core/FrameTimer.h"
#include "engine/graphics/Camera.h"
#include "engine/graphics/FontTexture.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/TextInput.h"
#include "engine/input/InputManager.h"
#include "engine/math/Math.h"
#include "game/base/EventQueue.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/MenuButtons.h"
#include "game/base/NetState.h"
#include "game/base/SoundHandle.h"
#include "game/online/LobbyClient.h"
#include "game/online/LobbyDraw.h"
#include "game/online/PeerProtocol.h"
#include "game/online/RoomSession.h"
#include "game/race/RaceTypes.h"
#include "game/race/Racer.h"
#include "game/save/SaveData.h"
#include "game/scenes/RoomSceneInternal.h"
#include "game/scenes/SceneLayout.h"
#include "net/PeerTransport.h"
#include "platform/dinput/DInput.h"
#include "platform/win32/Sync.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using roomscene::FadeOf;
using roomscene::Settings;

namespace {

using scenelayout::ImageAt;

constexpr int kRoomMusic = 1;
constexpr float kRoomMusicLoopStart = 5.01f;

// Reads leading digits and stops at the first other character or after three, so no terminator is
// needed. An empty text gives 0, "12x" gives 12, and the result is at most 999.
int OctetValue(const char* octet)
{
    int value = 0;
    for (int j = 0; j < 3 && octet[j] >= '0' && octet[j] <= '9'; ++j)
        value = value * 10 + (octet[j] - '0');
    return value;
}

// Whether the octet text (at most 3 bytes) holds digits only.
bool OctetDigitsOnly(const char* octet)
{
    int j = 0;
    while (j < 3 && octet[j] != '\0') {
        if (octet[j] < '0' || octet[j] > '9')
            return false;
        ++j;
    }
    // An empty text has no digit to object to, but is no number either.
    return j > 0;
}

// Clears the window's field only if it is this one, so a field set by another owner stays.
void TakeFieldFromWindow(CTextInput* field)
{
    if (g_App != nullptr && g_App->GetTextInput() == field)
        g_App->SetTextInput(nullptr);
}

} // namespace

CRoomScene::CRoomScene()
{
    // Four bytes take the terminator along with the three digits.
    for (auto& octet : m_address)
        std::memcpy(octet, "000", 4);
    m_chat.Clear();
}

CRoomScene::~CRoomScene() { Release(); }

int CRoomScene::Init(CGraphicsDevice* device, CList<CImageSprite*>* images, CSceneSet* /*sceneSet*/, CCamera* camera)
{
    m_device = device;
    SetCurrentCamera(camera);
    // A second Init replaces what the first made: the old clones and the old field go before new
    // ones are stored. A missing image leaves its pointer null, which the drawing checks for.
    delete m_frame;
    delete m_parts;
    CImageSprite* frame = ImageAt(images, kRoomFrameImage);
    CImageSprite* parts = ImageAt(images, kRoomPartsImage);
    m_frame = frame != nullptr ? frame->Clone() : nullptr;
    m_parts = parts != nullptr ? parts->Clone() : nullptr;
    DeleteTextInput();
    m_textInput = new CTextInput();
    m_textInput->Init(kRoomTextFieldSize);
    m_textInput->SetFont(g_Font);
    if (g_LobbyClient == nullptr && g_EventQueue != nullptr)
        g_EventQueue->PostPointer(EVENT_SET_TEXT_INPUT, m_textInput);
    return 1;
}

int CRoomScene::Release()
{
    scenelayout::FreeSprite(m_frame);
    scenelayout::FreeSprite(m_parts);
    DeleteTextInput();
    return 1;
}

// Does nothing without a field, so Release may run by hand and again from the destructor.
void CRoomScene::DeleteTextInput()
{
    if (m_textInput == nullptr)
        return;
    // The window must not hand a message to a field that is gone.
    TakeFieldFromWindow(m_textInput);
    m_textInput->Destroy();
    delete m_textInput;
    m_textInput = nullptr;
}

void CRoomScene::ResetToMenu()
{
    m_fading = 0;
    // With the host role dropped, the setup page lights "join" until the player chooses otherwise.
    g_IsHost = 0;
    m_page = ROOM_PAGE_MENU;
    // On the menu page the target is also the highlighted entry, so direct match is lit first.
    m_targetPage = ROOM_PAGE_SETUP;
    m_item = 0;
    m_historyCursor = 0;
    m_digitCursor = 0;
    m_fadePhase = 0.0f;
    m_blinkPhase = 0.0f;
    m_timer = 0.0f;
    for (auto& octet : m_address)
        std::memcpy(octet, "000", 4);
}

int CRoomScene::Enter(CRacer* racers)
{
    m_racers = racers;
    CPeerTransport* session = nullptr;
    {
        const qplat::CriticalSectionLock lock(g_NetLock);
        session = g_Session;
    }
    if (g_LobbyClient != nullptr) {
        if (g_IsHost != 0) {
            g_LobbyClient->SendRoomInMatch(0);
            if (session != nullptr)
                session->Listen();
        }
        // Read once before the change below: the test for ResumeRoomChat needs the state as it was
        // on arrival.
        const int state = g_LobbyClient->GetState();
        if (state == LOBBY_ROOM_MATCH) {
            if (g_IsHost != 0)
                g_LobbyClient->BroadcastState(LOBBY_ROOM);
            else
                g_LobbyClient->SetState(LOBBY_ROOM);
        }
        // Back in the room, whether the host's word that it is back came
        // before this scene or not.
        if (state == LOBBY_ROOM_MATCH || state == LOBBY_ROOM) {
            g_LobbyClient->ResumeRoomChat();
        } else if (CTextInput* field = g_LobbyClient->GetTextInput()) {
            field->SetEnabled(0);
        }
    } else if (session == nullptr) {
        ResetToMenu();
    } else {
        if (g_IsHost != 0)
            session->Listen();
        bool ended = false;
        {
            // A free slot 0 means the room has ended. The answer is copied out so that the lock is
            // released before EndRoomSession runs.
            const qplat::CriticalSectionLock lock(g_NetLock);
            ended = g_SlotInUse[0] == 0;
        }
        if (ended) {
            EndRoomSession(-1);
            ResetToMenu();
        } else {
            m_fading = 0;
            m_page = ROOM_PAGE_ROOM;
            // Page and target are equal, so no page change is pending.
            m_targetPage = ROOM_PAGE_ROOM;
            m_item = ROOM_ITEM_CHAT;
            m_historyCursor = 0;
            m_digitCursor = 0;
            m_fadePhase = 1.0f;
            for (auto& octet : m_address)
                std::memcpy(octet, "000", 4);
            EnableChatField();
        }
    }
    {
        // Runs on every path, lobby and menu too. The lock is needed because a receive thread may
        // be appending a line.
        const qplat::CriticalSectionLock lock(g_NetLock);
        ClearChat();
    }
    PlayBgm(GetSound(kRoomMusic), kRoomMusicLoopStart);
    return 1;
}

char* CRoomScene::FormatAddress(char* buffer, std::size_t size) const
{
    if (buffer == nullptr || size == 0)
        return buffer;
    std::snprintf(buffer, size, "%d.%d.%d.%d", OctetValue(m_address[0]), OctetValue(m_address[1]),
                  OctetValue(m_address[2]), OctetValue(m_address[3]));
    return buffer;
}

void CRoomScene::SetAddress(const char (*octets)[4])
{
    if (octets == nullptr)
        return;
    for (int k = 0; k < 4; ++k) {
        // A history entry from the file may be short, unterminated or no
        // number at all; an octet outside 0-255 is kept as 0.
        const int value = OctetDigitsOnly(octets[k]) ? OctetValue(octets[k]) : 0;
        // Three digits and the terminator fill the four bytes exactly. "25" is stored as "025",
        // while "300" and "1a" are stored as "000".
        std::snprintf(m_address[k], sizeof m_address[k], "%03d", value >= 0 && value <= 255 ? value : 0);
    }
}

// Checks the range only; a text without leading digits reads as 0 and passes.
bool CRoomScene::IsOctetValid(const char* octet) { return octet != nullptr && OctetValue(octet) <= 255; }

void CRoomScene::ClearChat() { m_chat.Clear(); }

int CRoomScene::CountWrappedLines(const char* text, int width) { return CountTextRows(text, width); }

float CRoomScene::GetPartsAlpha() const { return m_parts != nullptr ? m_parts->GetAlpha() : FadeOf(m_fadePhase); }

int CRoomScene::AddChatLine(const ChatLine& line)
{
    m_chat.Append(line);
    return 1;
}

// The caller holds g_NetLock. What is relayed is the line rebuilt by LobbyChatLineFrom, not the
// bytes as received, and without a session the line is still logged.
int CRoomScene::AddChatLine(const std::uint8_t* body, std::size_t length, bool relay)
{
    if (body == nullptr || length != sizeof(ChatLine))
        return 0;
    const ChatLine line = LobbyChatLineFrom(body, length);
    if (relay && g_Session != nullptr)
        g_Session->SendToAll(PEER_ROOM_CHAT, kPeerMessageType, &line, sizeof line);
    return AddChatLine(line);
}

int CRoomScene::SendChatLine()
{
    if (m_textInput == nullptr || m_textInput->IsComposing() != 0 || m_textInput->GetTotalLength() == 0)
        return 0;
    char text[kLobbyChatTextSize] = {};
    m_textInput->TakeText(text, static_cast<int>(sizeof text));
    const CSaveData* save = Settings();
    // The name field holds 24 bytes and its terminator; the settings' ID
    // may be longer, and is cut on a character boundary.
    const std::string name =
        save != nullptr ? LobbyFieldText(save->GetConfig()->playerId, kLobbyNameSize - 1) : std::string();
    const ChatLine line = MakeChatLine(name.c_str(), text);
    // Held from the null check to the append, so that the session and the log stay put between the
    // steps.
    const qplat::CriticalSectionLock lock(g_NetLock);
    if (g_Session == nullptr)
        return 0;
    g_Session->SendToAll(PEER_ROOM_CHAT, kPeerMessageType, &line, sizeof line);
    // A guest adding the line here would see it twice, once now and once from the host's relay.
    if (g_IsHost != 0)
        AddChatLine(line);
    return 1;
}
