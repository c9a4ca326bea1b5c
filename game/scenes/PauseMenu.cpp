/*
 * Keeps a small state machine (closed, list, confirm) that one pad owns from opening to closing.
 * Each frame Update first lets CheckOpen handle the pause and cancel buttons, then reads steering
 * and confirm from the owner alone. The confirmed entry is kept in m_chosen and acted on at once
 * or after a yes, when DoAction turns it into a scene change and, online, a message to the peers.
 * Init has to come first, as it supplies the racers and the scene id that decide who may open the
 * menu and what it lists.
 */
#include "game/scenes/PauseMenu.h"

#include "engine/graphics/DrawRect2D.h"
#include "engine/graphics/Texture.h"
#include "engine/input/InputManager.h"
#include "game/base/EventQueue.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/MenuButtons.h"
#include "game/base/NetState.h"
#include "game/base/PeerLink.h"
#include "game/base/Scene.h"
#include "game/base/SoundHandle.h"
#include "game/online/PeerProtocol.h"
#include "game/race/Racer.h"
#include "game/scenes/SceneLayout.h"

namespace {

using scenelayout::Rect;
using scenelayout::kWhite;
using scenelayout::kAlignTopLeft;
using scenelayout::PlayMenuSound;
using scenelayout::PressedEither;

// Black at alpha 127 of 255, so about half of the scene's brightness shows through.
constexpr std::uint32_t kDim = 0x7F000000u;

// By item id.
constexpr FRect kItemPictures[] = {
    Rect(340, 490, 640, 530), Rect(340, 530, 640, 570), Rect(640, 690, 940, 730), Rect(340, 570, 640, 610),
    Rect(340, 610, 640, 650), Rect(340, 650, 640, 690), Rect(340, 690, 640, 730), Rect(640, 490, 740, 530),
    Rect(640, 530, 740, 570), Rect(640, 610, 940, 650), Rect(640, 650, 940, 690),
};
// Ids at or past this count have no picture of their own; Draw shows the question picture for
// them.
constexpr std::uint32_t kItemKinds = sizeof kItemPictures / sizeof kItemPictures[0];
constexpr FRect kCursorPicture = Rect(640, 570, 668, 603);

void PostScene(int sceneId)
{
    if (g_EventQueue != nullptr)
        g_EventQueue->Post(EVENT_CHANGE_SCENE, sceneId);
}

bool Pressed(CInputManager* input, int pad, int button) { return input->WasPressed(pad, button) != 0; }

} // namespace

CPauseMenu::~CPauseMenu() { Release(); }

int CPauseMenu::Load(CList<CImageSprite*>* images)
{
    // Dropping the old clone first lets Load be called again without leaking it.
    Release();
    if (images == nullptr || images->GetCount() <= static_cast<std::uint32_t>(kPauseMenuImage) ||
        images->GetAt(kPauseMenuImage) == nullptr)
        return 0;
    m_sprite = images->GetAt(kPauseMenuImage)->Clone();
    return m_sprite != nullptr ? 1 : 0;
}

int CPauseMenu::Release()
{
    delete m_sprite;
    m_sprite = nullptr;
    return 1;
}

// m_chosen is left alone, so GetLastAction still reports an earlier choice. BuildItems comes last
// because it reads the scene id set here.
void CPauseMenu::Init(CRacer* racers, int sceneId)
{
    m_racers = racers;
    m_sceneId = static_cast<std::uint32_t>(sceneId);
    m_state = PAUSE_CLOSED;
    m_cursor = 0;
    m_highlighted = 0;
    m_owner = 0;
    BuildItems();
}

void CPauseMenu::SetItems(std::initializer_list<std::uint32_t> items)
{
    m_count = 0;
    // Entries beyond kMaxItems are dropped; the longest lists built here have exactly six.
    for (std::uint32_t item : items)
        if (m_count < kMaxItems)
            m_items[m_count++] = item;
}

// Picks the list by scene, then by the player's role or the outcome. In the online race player 0
// gets all six items, while another player gets the room item only with a lobby client, the same
// test DoAction makes before it leaves the room.
void CPauseMenu::BuildItems()
{
    switch (m_sceneId) {
    case SCENE_ONLINE_RACE:
        if (g_LocalPlayerIndex == 0)
            SetItems({0, 1, 2, 3, 4, 5});
        else if (GetPeerLink()->HasLobbyClient())
            SetItems({0, 2, 5});
        else
            SetItems({0, 5});
        break;
    case SCENE_LOCAL_RACE:
        SetItems({0, 1, 3, 4, 5});
        break;
    case SCENE_ARCADE_RACE:
        // A failed run swaps the whole list for continue and give up, ids 9 and 10, which Draw
        // also lays out differently.
        if (GetArcadeResult() == ARCADE_RUNNING)
            SetItems({0, 1, 5});
        else if (GetArcadeResult() == ARCADE_FAILED)
            SetItems({9, 10});
        break;
    case SCENE_CHALLENGE_RACE:
        if (GetChallengeResult() == CHALLENGE_RUNNING)
            SetItems({0, 1, 3, 5});
        else if (GetChallengeResult() == CHALLENGE_RECORD_ENTERED)
            SetItems({1, 3, 5});
        break;
    case SCENE_RESULT:
        if (GetGameMode() == GAME_MODE_ONLINE)
            SetItems({0, 1, 2, 3, 4, 5});
        else
            SetItems({0, 1, 3, 4, 5});
        break;
    case SCENE_NAME_ENTRY:
        SetItems({1, 3, 5});
        break;
    default:
        // Other outcomes keep the list they had.
        break;
    }
}

int CPauseMenu::Open(int player)
{
    if (m_state != PAUSE_CLOSED)
        return 0;
    // Rebuilt at each opening, because the outcome may have changed since Init.
    BuildItems();
    m_state = PAUSE_LIST;
    m_cursor = 0;
    // An empty list highlights back, so confirm can still close the menu.
    m_highlighted = m_count > 0 ? m_items[0] : PAUSE_ITEM_BACK;
    m_owner = player;
    return 1;
}

int CPauseMenu::Close(int player)
{
    if (m_state == PAUSE_CLOSED || player != m_owner)
        return 0;
    m_state = PAUSE_CLOSED;
    return 1;
}

void CPauseMenu::CheckOpen(CInputManager* input)
{
    if (input == nullptr || GetRaceRule() == RACE_RULE_PREVIEW)
        return;
    const int mode = GetGameMode();
    const bool localOnly = mode == GAME_MODE_ARCADE || mode == GAME_MODE_CHALLENGE;
    // Online the other slots are remote players: only this machine's own
    // pad may steer its menu.
    const bool online = mode == GAME_MODE_ONLINE;
    // Once the race is decided, the list is the lowest state cancel can reach: it still steps back
    // from the question but cannot close the menu.
    const std::uint32_t minimum = GetRacePhase() == RACE_PHASE_DECIDED ? PAUSE_LIST : PAUSE_CLOSED;
    for (int slot = 0; slot < 4; ++slot) {
        if ((localOnly || online) && slot != g_LocalPlayerIndex)
            continue;
        // Computer and absent racers cannot open the menu, and nobody can until Init has supplied
        // the racers.
        if (m_racers == nullptr || m_racers[slot].GetControlState() != RACER_HUMAN)
            continue;
        // Online the local player may hold slot 2 and still uses pad 0. That pad number, not the
        // slot, becomes the owner.
        const int pad = online ? 0 : slot;
        if (Pressed(input, pad, kButtonPause)) {
            PlayMenuSound(kSoundSet);
            if (m_state == PAUSE_CLOSED)
                Open(pad);
            else if (m_state == PAUSE_LIST && m_owner == pad && GetRacePhase() != RACE_PHASE_DECIDED)
                Close(pad);
        } else if (Pressed(input, pad, kButtonCancel)) {
            if (m_state == PAUSE_CLOSED)
                continue;
            PlayMenuSound(kSoundCancel);
            if (m_state > minimum && m_owner == pad) {
                // Coming from the question, this returns the highlight to the entry that raised
                // it, which m_cursor still points at. The step down then shows the list again.
                m_highlighted = m_chosen;
                --m_state;
            }
        }
    }
}

void CPauseMenu::Update(CInputManager* input)
{
    // Opening comes first, so a menu opened this frame already reads its owner's other buttons
    // below.
    CheckOpen(input);
    if (m_state == PAUSE_CLOSED || input == nullptr)
        return;
    const int pad = m_owner;
    const bool up = PressedEither(input, pad, kButtonUp, kButtonUpAlt);
    const bool down = PressedEither(input, pad, kButtonDown, kButtonDownAlt);
    if (up || down) {
        PlayMenuSound(kSoundSelect);
        if (m_state == PAUSE_LIST) {
            if (m_count > 0) {
                // Adding m_count before taking 1 keeps the unsigned cursor from dropping below
                // zero: with 3 items, up from 0 gives (0 + 3 - 1) % 3 = 2.
                m_cursor = up ? (m_cursor + m_count - 1) % m_count : (m_cursor + 1) % m_count;
                m_highlighted = m_items[m_cursor];
            }
        } else {
            // With only two answers, up and down both flip between them.
            m_highlighted = m_highlighted == PAUSE_ITEM_YES ? PAUSE_ITEM_NO : PAUSE_ITEM_YES;
        }
    }
    if (!Pressed(input, pad, kButtonConfirm))
        return;
    PlayMenuSound(kSoundSet);
    // One switch serves both screens, since the yes and no ids are in none of the lists.
    switch (m_highlighted) {
    case PAUSE_ITEM_BACK:
        m_chosen = PAUSE_ITEM_BACK;
        m_state = PAUSE_CLOSED;
        break;
    case PAUSE_ITEM_RETRY:
    case PAUSE_ITEM_CONTINUE:
        m_chosen = m_highlighted;
        m_state = PAUSE_CLOSED;
        DoAction();
        break;
    case PAUSE_ITEM_ROOM:
    case PAUSE_ITEM_CHAR_SELECT:
    case PAUSE_ITEM_VERSUS_SETUP:
    case PAUSE_ITEM_TITLE:
    case PAUSE_ITEM_GIVE_UP:
        // The entry must be saved before the highlight moves to yes, because DoAction reads only
        // m_chosen.
        m_chosen = m_highlighted;
        m_highlighted = PAUSE_ITEM_YES;
        m_state = PAUSE_CONFIRM;
        break;
    case PAUSE_ITEM_YES:
        m_state = PAUSE_CLOSED;
        DoAction();
        break;
    case PAUSE_ITEM_NO:
        m_highlighted = m_chosen;
        m_state = PAUSE_LIST;
        break;
    default:
        break;
    }
}

// Online, the message goes out before the local scene change is posted. PEER_SCENE carries a scene
// id and PEER_LEAVE this machine's slot.
void CPauseMenu::DoAction()
{
    IPeerLink* link = GetPeerLink();
    const bool online = GetGameMode() == GAME_MODE_ONLINE;
    const auto localSlot = static_cast<std::uint32_t>(g_LocalPlayerIndex);
    switch (m_chosen) {
    case PAUSE_ITEM_RETRY:
        // A race scene that starts its music through PlayStageBgmUnlessKept then skips starting
        // the track again.
        SetKeepBgm(1);
        if (online) {
            link->SendToAll(PEER_SCENE, SCENE_ONLINE_RACE);
            PostScene(SCENE_ONLINE_RACE);
        } else if (GetGameMode() == GAME_MODE_LOCAL_VERSUS) {
            PostScene(SCENE_LOCAL_RACE);
        } else if (GetGameMode() == GAME_MODE_ARCADE) {
            // Back to running, or the menu would go on offering the failed run's list.
            SetArcadeResult(ARCADE_RUNNING);
            PostScene(SCENE_ARCADE_RACE);
        } else if (GetGameMode() == GAME_MODE_CHALLENGE) {
            PostScene(SCENE_CHALLENGE_RACE);
        }
        break;
    case PAUSE_ITEM_ROOM:
        if (!online)
            break;
        // Player 0 sends the room scene to the peers, while another player leaves the lobby room
        // and sends only its own slot. Without a lobby client that player's choice does nothing.
        if (g_LocalPlayerIndex == 0) {
            link->SendToAll(PEER_SCENE, SCENE_ROOM);
            PostScene(SCENE_ROOM);
        } else if (link->HasLobbyClient()) {
            link->LeaveLobbyRoom();
            link->SendToAll(PEER_LEAVE, localSlot);
            PostScene(SCENE_ROOM);
        }
        break;
    case PAUSE_ITEM_CHAR_SELECT:
        if (online) {
            link->SendToAll(PEER_SCENE, SCENE_CHAR_SELECT_ONLINE);
            PostScene(SCENE_CHAR_SELECT_ONLINE);
        } else if (GetGameMode() == GAME_MODE_LOCAL_VERSUS) {
            PostScene(SCENE_CHAR_SELECT_FOUR);
        } else if (GetGameMode() == GAME_MODE_CHALLENGE) {
            PostScene(SCENE_CHAR_SELECT_CHALLENGE);
        }
        break;
    case PAUSE_ITEM_VERSUS_SETUP:
        if (online)
            link->SendToAll(PEER_SCENE, SCENE_VERSUS_SETUP);
        PostScene(SCENE_VERSUS_SETUP);
        break;
    case PAUSE_ITEM_TITLE:
        if (online)
            link->SendToAll(PEER_LEAVE, localSlot);
        PostScene(SCENE_TITLE);
        break;
    case PAUSE_ITEM_CONTINUE:
        SetKeepBgm(1);
        SetArcadeResult(ARCADE_RUNNING);
        PostScene(SCENE_ARCADE_RACE);
        break;
    case PAUSE_ITEM_GIVE_UP:
        // Cleared on giving up as well, so the failed result does not outlast the run.
        SetArcadeResult(ARCADE_RUNNING);
        PostScene(SCENE_TITLE);
        break;
    default:
        break;
    }
}

void CPauseMenu::Draw()
{
    if (m_state == PAUSE_CLOSED)
        return;
    // Dimming does not need the menu picture, so it comes before the sprite check.
    DrawRect2D(nullptr, kDim);
    if (m_sprite == nullptr)
        return;
    const auto draw = [this](std::uint32_t item, float x, float y) {
        const FRect* picture = item < kItemKinds ? &kItemPictures[item] : &kItemPictures[PAUSE_ITEM_QUESTION];
        m_sprite->Draw(x, y, picture, kWhite, 0, 0, kAlignTopLeft);
    };
    // Continue and give up have the two highest ids, so the highlight alone tells the layouts
    // apart. On the question the highlight is yes or no, which makes this false.
    const bool continueMenu = m_highlighted >= PAUSE_ITEM_CONTINUE;
    // Counts rows up from the last item, which keeps its place while longer lists grow upward. Six
    // items on base 700 run from 450 to 700. The index must be below m_count, or the unsigned
    // subtraction wraps.
    const auto fromEnd = [this](std::uint32_t i) { return static_cast<float>(m_count - 1 - i) * 50.0f; };
    if (m_state == PAUSE_LIST) {
        for (std::uint32_t i = 0; i < m_count; ++i) {
            if (continueMenu)
                draw(m_items[i], 430.0f, 372.0f - fromEnd(i));
            else
                draw(m_items[i], 690.0f, 700.0f - fromEnd(i));
        }
    } else {
        draw(PAUSE_ITEM_QUESTION, 350.0f, 260.0f);
        draw(PAUSE_ITEM_YES, 430.0f, 322.0f);
        draw(PAUSE_ITEM_NO, 430.0f, 372.0f);
    }
    if (m_state == PAUSE_CONFIRM || continueMenu) {
        // Taking off the base turns the id into row 0 or 1: no is 8 - 7 = 1, so the cursor is
        // drawn at 378, 6 below the top of its picture at 372. The continue list uses the same two
        // rows.
        const std::uint32_t base = continueMenu ? PAUSE_ITEM_CONTINUE : PAUSE_ITEM_YES;
        const float row = static_cast<float>(m_highlighted) - static_cast<float>(base);
        m_sprite->Draw(395.0f, 328.0f + row * 50.0f, &kCursorPicture, kWhite, 0, 0, kAlignTopLeft);
    } else if (m_count > 0) {
        m_sprite->Draw(655.0f, 707.0f - fromEnd(m_cursor), &kCursorPicture, kWhite, 0, 0, kAlignTopLeft);
    }
}
