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
#include "game/scenes/SceneLayout.h"
#include "net/PeerTransport.h"
#include "platform/dinput/DInput.h"
#include "platform/win32/Sync.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using scenelayout::ImageAt;
using scenelayout::PlayMenuSound;
using scenelayout::PressedEither;

constexpr DWORD kWhite = 0xFFFFFFFFu;
constexpr DWORD kGrey = 0xFF808080u;
constexpr float kFadeStep = 5.0f;
constexpr float kBlinkStep = 5.0f;
constexpr int kRoomMusic = 1;
constexpr float kRoomMusicLoopStart = 5.01f;

// Main-row and numeric-pad keys of the digits 0-9.
constexpr BYTE kMainRowDigitKeys[10] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
constexpr BYTE kPadDigitKeys[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
constexpr BYTE kEnterKey = 0x1C;
constexpr BYTE kLeftShiftKey = 0x2A;
constexpr BYTE kRightShiftKey = 0x36;

constexpr FRect kChatLogPanel{32, 752, 112, 640};
constexpr FRect kChatInputPanel{32, 752, 648, 704};
constexpr FRect kMemberPanel{760, 992, 112, 704};

float FadeOf(float degrees) { return 1.0f - std::sin(std::fmod(degrees, 180.0f) * kDegToRad); }

DWORD WithAlphaOf(DWORD rgb, float alpha)
{
    const float a = std::clamp(alpha, 0.0f, 1.0f);
    return (static_cast<DWORD>(a * 255.0f) << 24) | (rgb & 0xFFFFFFu);
}

bool KeyPressed(CInputManager* input, BYTE key) { return input->WasKeyPressed(key) != 0; }

bool Up(CInputManager* input) { return PressedEither(input, 0, kButtonUp, kButtonUpAlt); }
bool Down(CInputManager* input) { return PressedEither(input, 0, kButtonDown, kButtonDownAlt); }
bool Left(CInputManager* input) { return PressedEither(input, 0, kButtonLeft, kButtonLeftAlt); }
bool Right(CInputManager* input) { return PressedEither(input, 0, kButtonRight, kButtonRightAlt); }
bool Decide(CInputManager* input) { return input->WasPressed(0, kButtonConfirm) != 0; }
bool Cancel(CInputManager* input) { return input->WasPressed(0, kButtonCancel) != 0; }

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
    return j > 0;
}

CSaveData* Settings() { return GetSaveData(); }

void PostEvent(int type, std::intptr_t argument)
{
    if (g_EventQueue != nullptr)
        g_EventQueue->Post(type, argument);
}

void TakeFieldFromWindow(CTextInput* field)
{
    if (g_App != nullptr && g_App->GetTextInput() == field)
        g_App->SetTextInput(nullptr);
}

} // namespace

CRoomScene::CRoomScene()
{
    for (auto& octet : m_address)
        std::memcpy(octet, "000", 4);
    m_chat.Clear();
}

CRoomScene::~CRoomScene() { Release(); }

int CRoomScene::Init(CGraphicsDevice* device, CList<CImageSprite*>* images, CSceneSet* /*sceneSet*/, CCamera* camera)
{
    m_device = device;
    SetCurrentCamera(camera);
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
    g_IsHost = 0;
    m_page = ROOM_PAGE_MENU;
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
            const qplat::CriticalSectionLock lock(g_NetLock);
            ended = g_SlotInUse[0] == 0;
        }
        if (ended) {
            EndRoomSession(-1);
            ResetToMenu();
        } else {
            m_fading = 0;
            m_page = ROOM_PAGE_ROOM;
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
        // number at all.
        const int value = OctetDigitsOnly(octets[k]) ? OctetValue(octets[k]) : 0;
        std::snprintf(m_address[k], sizeof m_address[k], "%03d", value <= 255 ? value : 0);
    }
}

bool CRoomScene::IsOctetValid(const char* octet) { return octet != nullptr && OctetValue(octet) <= 255; }

void CRoomScene::ClearChat() { m_chat.Clear(); }

int CRoomScene::CountWrappedLines(const char* text, int width) { return CountTextRows(text, width); }

float CRoomScene::GetPartsAlpha() const { return m_parts != nullptr ? m_parts->GetAlpha() : FadeOf(m_fadePhase); }

int CRoomScene::AddChatLine(const ChatLine& line)
{
    m_chat.Append(line);
    return 1;
}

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
    const qplat::CriticalSectionLock lock(g_NetLock);
    if (g_Session == nullptr)
        return 0;
    g_Session->SendToAll(PEER_ROOM_CHAT, kPeerMessageType, &line, sizeof line);
    if (g_IsHost != 0)
        AddChatLine(line);
    return 1;
}

// ---- the frame

int CRoomScene::Update(CInputManager* input)
{
    m_timer += GetFrameSeconds();
    m_blinkPhase += kBlinkStep;
    if (m_blinkPhase >= 360.0f)
        m_blinkPhase = 0.0f;
    UpdateTransition();
    if (input == nullptr)
        return 1;
    UpdateDigitEntry(input);
    if (m_page == ROOM_PAGE_SETUP && m_item != ROOM_SETUP_NAME && m_textInput != nullptr)
        m_textInput->SetEnabled(0);
    UpdateRoomPage(input);
    UpdateLobby(input);
    if (m_fading == 0 && (m_page == ROOM_PAGE_MENU || m_page == ROOM_PAGE_SETUP || m_page == ROOM_PAGE_HISTORY))
        UpdateMenuInput(input);
    return 1;
}

void CRoomScene::StartPageChange(int target)
{
    m_fading = 1;
    m_targetPage = target;
}

void CRoomScene::SwitchPage()
{
    if (m_targetPage == ROOM_PAGE_ROOM) {
        char* text = nullptr;
        if (g_IsHost == 0) {
            char address[17];
            FormatAddress(address, sizeof address);
            text = CopyEventText(address);
        }
        if (g_EventQueue != nullptr)
            g_EventQueue->PostPointer(EVENT_START_SESSION, text);
        else
            FreeEventText(text);
        EnableChatField();
    } else if (m_targetPage == ROOM_PAGE_LOBBY) {
        PostEvent(EVENT_START_LOBBY, 0);
    }
    m_page = m_targetPage;
}

void CRoomScene::UpdateTransition()
{
    if (m_fading != 0) {
        m_fadePhase += kFadeStep;
        if (m_fadePhase >= 90.0f && m_page != m_targetPage)
            SwitchPage();
        if (m_fadePhase >= 180.0f) {
            m_fading = 0;
            m_fadePhase = 0.0f;
            m_item = 0;
            m_historyCursor = 0;
            if (m_targetPage == ROOM_PAGE_MENU)
                m_targetPage = ROOM_PAGE_SETUP;
        }
    }
    if (m_parts != nullptr)
        m_parts->SetAlpha(FadeOf(m_fadePhase));
}

void CRoomScene::UpdateDigitEntry(CInputManager* input)
{
    if (input == nullptr || m_page != ROOM_PAGE_SETUP || m_item != ROOM_SETUP_ADDRESS || m_fading != 0)
        return;
    for (int d = 0; d < 10; ++d) {
        if (!KeyPressed(input, kMainRowDigitKeys[d]) && !KeyPressed(input, kPadDigitKeys[d]))
            continue;
        const int cursor = std::clamp(m_digitCursor, 0, kRoomAddressDigits - 1);
        char* octet = m_address[cursor / 3];
        const int place = cursor % 3;
        const char old = octet[place];
        octet[place] = static_cast<char>('0' + d);
        if (!IsOctetValid(octet))
            octet[place] = old;
        if (cursor < kRoomAddressDigits - 1)
            m_digitCursor = cursor + 1;
    }
}

void CRoomScene::EnableChatField()
{
    if (m_textInput == nullptr)
        return;
    m_textInput->SetEnabled(1);
    m_textInput->SetFormat(2, 24.0f, kRoomChatWrapBytes);
}

void CRoomScene::EnableNameField()
{
    if (m_textInput == nullptr)
        return;
    m_textInput->SetEnabled(1);
    m_textInput->SetFormat(1, 24.0f, kPlayerNameSize);
}

void CRoomScene::DisableField()
{
    if (m_textInput != nullptr)
        m_textInput->SetEnabled(0);
}

bool CRoomScene::FieldEmpty() { return m_textInput == nullptr || m_textInput->GetTotalLength() == 0; }

void CRoomScene::UpdateMenuInput(CInputManager* input)
{
    if (m_page == ROOM_PAGE_MENU) {
        if (Up(input) || Down(input)) {
            PlayMenuSound(kSoundSelect);
            m_targetPage = m_targetPage == ROOM_PAGE_SETUP ? ROOM_PAGE_LOBBY : ROOM_PAGE_SETUP;
        }
        if (Decide(input)) {
            PlayMenuSound(kSoundSet);
            StartPageChange(m_targetPage == ROOM_PAGE_LOBBY ? ROOM_PAGE_LOBBY : ROOM_PAGE_SETUP);
        } else if (Cancel(input)) {
            PlayMenuSound(kSoundCancel);
            DeleteTextInput();
            PostEvent(EVENT_CHANGE_SCENE, SCENE_TITLE);
            PostEvent(EVENT_SET_TEXT_INPUT, 0);
        }
        return;
    }
    if (m_page == ROOM_PAGE_SETUP)
        UpdateSetupInput(input);
    else
        UpdateHistoryInput(input);
}

void CRoomScene::UpdateSetupInput(CInputManager* input)
{
    const bool host = g_IsHost != 0;
    if (FieldEmpty()) {
        int item = m_item;
        if (Down(input))
            item = host && item == ROOM_SETUP_HOST_JOIN ? ROOM_SETUP_NAME : (item + 1) % 5;
        else if (Up(input))
            item = host && item == ROOM_SETUP_NAME ? ROOM_SETUP_HOST_JOIN : (item + 4) % 5;
        if (item != m_item) {
            PlayMenuSound(kSoundSelect);
            m_item = item;
            if (m_item == ROOM_SETUP_NAME)
                EnableNameField();
        }
    }
    const bool left = Left(input);
    const bool right = Right(input);
    if ((left || right) && m_item == ROOM_SETUP_HOST_JOIN) {
        PlayMenuSound(kSoundSelect);
        g_IsHost = left ? 1 : 0;
    } else if ((left || right) && m_item == ROOM_SETUP_ADDRESS) {
        PlayMenuSound(kSoundSelect);
        m_digitCursor = std::clamp(m_digitCursor + (left ? -1 : 1), 0, kRoomAddressDigits - 1);
    }
    if (m_item == ROOM_SETUP_NAME) {
        // No sounds here: decide and cancel belong to the typing.
        if (m_textInput != nullptr && KeyPressed(input, kEnterKey)) {
            if (m_textInput->IsComposing() != 0) {
                m_textInput->SetComposing(0);
            } else if (m_textInput->GetTotalLength() > 0) {
                if (CSaveData* save = Settings())
                    m_textInput->TakeText(save->GetConfig()->playerId, kIdTextSize);
                m_textInput->SetEnabled(0);
            }
        }
        return;
    }
    if (Decide(input)) {
        PlayMenuSound(kSoundSet);
        if (m_item == ROOM_SETUP_HISTORY)
            StartPageChange(ROOM_PAGE_HISTORY);
        else if (m_item == ROOM_SETUP_START)
            StartPageChange(ROOM_PAGE_ROOM);
    } else if (Cancel(input)) {
        PlayMenuSound(kSoundCancel);
        StartPageChange(ROOM_PAGE_MENU);
    }
}

void CRoomScene::UpdateHistoryInput(CInputManager* input)
{
    int cursor = m_historyCursor;
    const int row = cursor % kRoomHistoryColumn;
    if (Up(input) && row > 0)
        --cursor;
    else if (Down(input) && row < kRoomHistoryColumn - 1)
        ++cursor;
    else if (Left(input) && cursor - kRoomHistoryColumn >= 0)
        cursor -= kRoomHistoryColumn;
    else if (Right(input) && cursor + kRoomHistoryColumn < kConnectHistoryEntries)
        cursor += kRoomHistoryColumn;
    if (cursor != m_historyCursor) {
        PlayMenuSound(kSoundSelect);
        m_historyCursor = cursor;
    }
    if (Decide(input)) {
        PlayMenuSound(kSoundSet);
        if (const CSaveData* save = Settings())
            SetAddress(save->GetConfig()->history[m_historyCursor].octet);
        StartPageChange(ROOM_PAGE_SETUP);
    } else if (Cancel(input)) {
        PlayMenuSound(kSoundCancel);
        StartPageChange(ROOM_PAGE_SETUP);
    }
}

void CRoomScene::LeaveRoom(int slot)
{
    EndRoomSession(slot);
    if (m_fading == 0)
        StartPageChange(ROOM_PAGE_SETUP);
    const qplat::CriticalSectionLock lock(g_NetLock);
    ClearChat();
}

void CRoomScene::UpdateRoomPage(CInputManager* input)
{
    // A leave in the middle of the fade into the room would end on the room
    // page without a session, with no way out.
    if (m_page != ROOM_PAGE_ROOM || m_fading != 0)
        return;
    int peers = 0;
    {
        const qplat::CriticalSectionLock lock(g_NetLock);
        if (g_Session == nullptr)
            return;
        peers = g_PeerCount;
    }
    if (!FieldEmpty()) {
        if (KeyPressed(input, kEnterKey)) {
            if (m_textInput->IsComposing() != 0)
                m_textInput->SetComposing(0);
            else if (m_item == ROOM_ITEM_CHAT)
                SendChatLine();
        }
        return;
    }
    const bool host = g_IsHost != 0;
    if (Up(input)) {
        if (m_item == ROOM_ITEM_CHAT) {
            const qplat::CriticalSectionLock lock(g_NetLock);
            m_chat.viewTop = std::max(m_chat.viewTop - 1, 0);
        } else if (m_item == ROOM_ITEM_MEMBERS && peers > 0) {
            m_memberCursor = m_memberCursor <= 0 ? peers - 1 : m_memberCursor - 1;
        }
    } else if (Down(input)) {
        if (m_item == ROOM_ITEM_CHAT) {
            const qplat::CriticalSectionLock lock(g_NetLock);
            if (m_chat.viewTop < m_chat.count - 1)
                ++m_chat.viewTop;
        } else if (m_item == ROOM_ITEM_MEMBERS && peers > 0) {
            m_memberCursor = m_memberCursor + 1 >= peers ? 0 : m_memberCursor + 1;
        }
    }
    const int items = host ? 4 : 3;
    const bool left = Left(input);
    if (left || Right(input)) {
        m_item = (m_item + (left ? items - 1 : 1)) % items;
        if (m_item == ROOM_ITEM_CHAT)
            EnableChatField();
        else
            DisableField();
    }
    if (!Decide(input))
        return;
    if (m_item == ROOM_ITEM_START_OR_LEAVE && host) {
        if (peers < 2)
            return;
        SetKeepBgm(1);
        // No one is admitted once the start is out: a player let in after
        // it would wait in a room the others have left. Stopping joins the
        // accept thread, so an admission under way is over (and its player
        // among those told) before the start goes out. Without g_NetLock
        // held: the admission takes it.
        CPeerTransport* session = nullptr;
        {
            const qplat::CriticalSectionLock lock(g_NetLock);
            session = g_Session;
        }
        if (session != nullptr)
            session->StopListen();
        SendSceneChange(SCENE_CHAR_SELECT_ONLINE);
        PostEvent(EVENT_CHANGE_SCENE, SCENE_CHAR_SELECT_ONLINE);
    } else if (m_item == ROOM_ITEM_START_OR_LEAVE) {
        LeaveRoom(g_LocalPlayerIndex);
    } else if (m_item == ROOM_ITEM_CLOSE && host) {
        LeaveRoom(0);
    }
}

int CRoomScene::UpdateLobby(CInputManager* input)
{
    if (m_page != ROOM_PAGE_LOBBY || g_LobbyClient == nullptr)
        return 0;
    SetFrameTime(17);
    const int state = g_LobbyClient->GetState();
    if (state == LOBBY_ROOM_MATCH || state == LOBBY_RANDOM_RUNNING) {
        PostEvent(EVENT_CHANGE_SCENE, SCENE_CHAR_SELECT_ONLINE);
    } else if (state == LOBBY_FINISHED) {
        {
            const qplat::CriticalSectionLock lock(g_NetLock);
            g_Session = nullptr;
        }
        g_LobbyClient->Destroy();
        delete g_LobbyClient;
        g_LobbyClient = nullptr;
        PostEvent(EVENT_CHANGE_SCENE, SCENE_ROOM);
        PostEvent(EVENT_SET_TEXT_INPUT, 0);
        return 1;
    } else {
        g_LobbyClient->Update(GetFrameSeconds());
        std::uint32_t flags = 0;
        CTextInput* field = g_LobbyClient->GetTextInput();
        const bool shift = input->IsKeyDown(kLeftShiftKey) != 0 || input->IsKeyDown(kRightShiftKey) != 0;
        if (Down(input))
            flags = LOBBY_INPUT_DOWN;
        else if (Up(input))
            flags = LOBBY_INPUT_UP;
        else if (Left(input))
            flags = LOBBY_INPUT_LEFT;
        else if (Right(input))
            flags = LOBBY_INPUT_RIGHT;
        else if (Decide(input))
            flags = LOBBY_INPUT_OK;
        else if (Cancel(input) && (field == nullptr || field->IsEnabled() == 0))
            flags = LOBBY_INPUT_CANCEL;
        else if ((input->WasPressed(0, kRoomTextButton) != 0 || KeyPressed(input, kEnterKey)) && !shift)
            flags = LOBBY_INPUT_TEXT;
        g_LobbyClient->HandleInput(flags);
    }
    CLobbyPlayer* own = g_LobbyClient->GetOwnRecord();
    CSaveData* save = Settings();
    if (state == LOBBY_LOGGED_IN && own != nullptr && save != nullptr) {
        const std::string login = LobbyFieldText(own->GetLoginId(), kIdTextSize);
        std::snprintf(save->GetConfig()->loginId, kIdTextSize, "%s", login.c_str());
    } else if (state == LOBBY_ENTER_OWN_ROOM) {
        TakeHostSlot(m_racers, save);
    }
    return 1;
}

// ---- drawing

void CRoomScene::DrawParts(const FRect& region, float x, float y, DWORD colour)
{
    if (m_parts != nullptr)
        m_parts->Draw(x, y, &region, colour);
}

void CRoomScene::DrawHeader(const FRect& header, float fade)
{
    if (m_parts != nullptr)
        m_parts->Draw(512.0f, 56.0f, &header, WithAlphaOf(kWhite, fade), 0, 1, 0x22);
}

void CRoomScene::DrawAddress(float x, float y, const AddressText& address, DWORD colour)
{
    for (int k = 0; k < 4; ++k) {
        const float left = x + 96.0f * static_cast<float>(k);
        int j = 0;
        // Only digits are drawn: an entry read from the file may hold
        // anything.
        for (; j < 3 && address[k][j] >= '0' && address[k][j] <= '9'; ++j)
            DrawParts(roomparts::Digit(address[k][j] - '0'), left + 24.0f * static_cast<float>(j), y, colour);
        if (k < 3)
            DrawParts(roomparts::kDot, left + 24.0f * static_cast<float>(j), y, colour);
    }
}

void CRoomScene::DrawHistory(float x, float y)
{
    const CSaveData* save = Settings();
    for (int i = 0; i < kConnectHistoryEntries; ++i) {
        const DWORD colour = i == m_historyCursor ? kWhite : kGrey;
        const float ex = x + (i < kRoomHistoryColumn ? 0.0f : 480.0f);
        const float ey = y + 50.0f * static_cast<float>(i % kRoomHistoryColumn);
        DrawParts(roomparts::Digit((i + 1) / 10), ex - 70.0f, ey, colour);
        DrawParts(roomparts::Digit((i + 1) % 10), ex - 46.0f, ey, colour);
        if (save != nullptr)
            DrawAddress(ex, ey, save->GetConfig()->history[i].octet, colour);
    }
}

void CRoomScene::DrawPanel(CLobbyCanvas& canvas, const FRect& rect, DWORD colour, bool highlight)
{
    DrawLobbyFrame(canvas, LobbyLayoutScale(1024.0f * g_ScreenScaleX, 768.0f * g_ScreenScaleY), rect, colour, 0,
                   highlight);
}

void CRoomScene::DrawBackground(CLobbyCanvas& canvas, float width, float height)
{
    canvas.Begin2D();
    DrawLobbyBackdrop(canvas, LobbyLayoutScale(width, height), width, height, m_timer, 1.0f);
}

void CRoomScene::DrawRoomPage(CLobbyCanvas& canvas, bool hosting, DWORD colour)
{
    const float s = LobbyLayoutScale(1024.0f * g_ScreenScaleX, 768.0f * g_ScreenScaleY);
    DrawPanel(canvas, kChatLogPanel, colour, m_item == ROOM_ITEM_CHAT);
    DrawPanel(canvas, kChatInputPanel, colour, m_item == ROOM_ITEM_CHAT);
    DrawPanel(canvas, kMemberPanel, colour, m_item == ROOM_ITEM_MEMBERS);
    canvas.Text(48.0f * s, 120.0f * s, 18.0f, s, colour, LobbyCp932("ルームチャット"), LOBBY_TEXT_LEFT_TOP);
    canvas.Text(776.0f * s, 120.0f * s, 18.0f, s, colour, LobbyCp932("参加プレイヤー"), LOBBY_TEXT_LEFT_TOP);
    if (hosting) {
        canvas.Text(168.0f * s, 712.0f * s, 32.0f, s, LobbyItemColour(m_item == ROOM_ITEM_START_OR_LEAVE, colour),
                    LobbyCp932("対戦開始"), LOBBY_TEXT_CENTRE_TOP);
        canvas.Text(856.0f * s, 712.0f * s, 32.0f, s, LobbyItemColour(m_item == ROOM_ITEM_CLOSE, colour),
                    LobbyCp932("ルームを閉じる"), LOBBY_TEXT_CENTRE_TOP);
    } else {
        canvas.Text(688.0f * s, 712.0f * s, 32.0f, s, LobbyItemColour(m_item == ROOM_ITEM_START_OR_LEAVE, colour),
                    LobbyCp932("退室する"), LOBBY_TEXT_CENTRE_TOP);
    }
    DrawLobbyScrollBar(canvas, s, 728.0f, 144.0f, 616.0f, 460.0f, std::max(m_chat.count, 1), m_chat.viewTop, colour);
    DrawLobbyBar(canvas, s, 48.0f, 136.0f, 752.0f, true, colour);
    DrawLobbyBar(canvas, s, 776.0f, 136.0f, 992.0f, true, colour);
    if (m_textInput != nullptr)
        canvas.Field(*m_textInput, 48.0f * s, 656.0f * s, 18.0f, s, 702.0f * s, colour);
    DrawChatLog(canvas, 48.0f, 146.0f, s, colour, m_chat.lines, m_chat.count, m_chat.viewTop, 24.0f,
                kRoomChatWrapBytes, 18.0f, kRoomChatRows);
    // The cursor counts players, not slots: with a free slot between two
    // players it still lights the one it stands on.
    int shown = 0;
    for (int slot = 0; slot < 4; ++slot) {
        if (g_SlotInUse[slot] == 0)
            continue;
        canvas.Text(776.0f * s, (144.0f + 24.0f * static_cast<float>(shown)) * s, 18.0f, s,
                    LobbyItemColour(shown == m_memberCursor, colour), g_PlayerNames[slot], LOBBY_TEXT_LEFT_TOP);
        ++shown;
    }
}

void CRoomScene::DrawSetupPage(float fade, float blink)
{
    const bool host = g_IsHost != 0;
    const float s = std::min(g_ScreenScaleX, g_ScreenScaleY);
    const auto pick = [](bool on) { return on ? kWhite : kGrey; };
    const auto blinking = [this, fade, blink](const FRect& region, float x, float y) {
        if (m_parts == nullptr)
            return;
        m_parts->SetAlpha(blink);
        DrawParts(region, x, y, kWhite);
        m_parts->SetAlpha(fade);
    };
    DrawParts(roomparts::kHostJoinLabel, 144, 160, pick(m_item == ROOM_SETUP_HOST_JOIN));
    DrawParts(roomparts::kHost, 520, 160, pick(host));
    DrawParts(roomparts::kJoin, 680, 160, pick(!host));
    DrawParts(roomparts::kAddressLabel, 144, 280,
              pick(m_item == ROOM_SETUP_ADDRESS || m_item == ROOM_SETUP_HISTORY));
    if (m_item == ROOM_SETUP_ADDRESS) {
        const float c = static_cast<float>(m_digitCursor + m_digitCursor / 3);
        blinking(roomparts::kDigitUnderline, 540.0f - 10.0f + 24.0f * c, 256.0f + 40.0f);
    }
    DrawAddress(540, 256, m_address, host ? kGrey : kWhite);
    if (m_item == ROOM_SETUP_HISTORY)
        blinking(roomparts::kArrow, 848, 312);
    DrawParts(roomparts::kHistoryButton, 568, 312, pick(m_item == ROOM_SETUP_HISTORY));
    if (m_item == ROOM_SETUP_NAME)
        blinking(roomparts::kArrow, 332, 400);
    const DWORD nameColour = pick(m_item == ROOM_SETUP_NAME);
    DrawParts(roomparts::kNameLabel, 92, 400, nameColour);
    DrawParts(roomparts::kNameUnderline, 568, 432, kWhite);
    if (m_textInput != nullptr && g_Font != nullptr) {
        m_textInput->DrawAlt(592.0f * g_ScreenScaleX, 400.0f * g_ScreenScaleY, 24.0f, s,
                             WithAlphaOf(nameColour, fade));
        const CSaveData* save = Settings();
        if (FieldEmpty() && save != nullptr) {
            const std::string name = LobbyFieldText(save->GetConfig()->playerId, kIdTextSize);
            const float size = static_cast<float>(g_Font->GetFontSize());
            g_Font->DrawOutlinedTopLeft((592.0f + size) * g_ScreenScaleX, 400.0f * g_ScreenScaleY,
                                        WithAlphaOf(kWhite, blink), WithAlphaOf(0, blink), size, s, 1.0f,
                                        name.c_str());
        }
    }
    DrawParts(roomparts::kStartButton, 184, 680, pick(m_item == ROOM_SETUP_START));
}

int CRoomScene::Draw()
{
    const float width = 1024.0f * g_ScreenScaleX;
    const float height = 768.0f * g_ScreenScaleY;
    CLobbyDeviceCanvas canvas(m_device, m_frame != nullptr ? m_frame->GetTexture() : nullptr, g_Font);
    DrawBackground(canvas, width, height);
    const float fade = FadeOf(m_fadePhase);
    const float blink = FadeOf(m_blinkPhase);
    if (m_parts != nullptr)
        m_parts->SetAlpha(fade);
    switch (m_page) {
    case ROOM_PAGE_MENU:
        DrawParts(roomparts::kDirectMatch, 328, 320, m_targetPage == ROOM_PAGE_SETUP ? kWhite : kGrey);
        DrawParts(roomparts::kLobby, 328, 392, m_targetPage == ROOM_PAGE_LOBBY ? kWhite : kGrey);
        DrawHeader(roomparts::kHeaderA, fade);
        break;
    case ROOM_PAGE_SETUP:
        DrawSetupPage(fade, blink);
        DrawHeader(roomparts::kHeaderA, fade);
        break;
    case ROOM_PAGE_LOBBY:
        if (g_LobbyClient != nullptr) {
            g_LobbyClient->Draw();
            float screenFade = 0.0f;
            if (LobbyState* st = g_LobbyClient->GetStateBlock()) {
                const qplat::CriticalSectionLock lock(st->lobbyLock);
                screenFade = st->backdropAlpha;
            }
            if (m_parts != nullptr)
                m_parts->SetAlpha(1.0f);
            DrawHeader(roomparts::kHeaderB, screenFade);
            if (m_parts != nullptr)
                m_parts->SetAlpha(fade);
        }
        break;
    case ROOM_PAGE_HISTORY:
        DrawHistory(130, 150);
        DrawHeader(roomparts::kHeaderA, fade);
        break;
    case ROOM_PAGE_ROOM: {
        {
            const qplat::CriticalSectionLock lock(g_NetLock);
            DrawRoomPage(canvas, g_IsHost != 0, WithAlphaOf(kWhite, fade));
        }
        DrawHeader(roomparts::kHeaderC, fade);
        break;
    }
    default:
        break;
    }
    if (m_device != nullptr)
        m_device->Set3DStates();
    return 1;
}
