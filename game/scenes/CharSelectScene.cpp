/*
 * Drives what the character selects share, from one player's button presses to the racer that gets
 * changed. UpdatePlayer first lets HandleBackAndStart leave or start, then picks the racer to edit
 * and changes its control, takes back its ready flag or passes on to EditChoice. The results live
 * in the racers behind m_racers, which AllReady, SendChoice and StepStamp read back, so the racers
 * hold the only copy of a choice. The panel, stamp, message band and start sign move a fixed
 * amount per call, so their speed follows the call rate.
 */
#include "game/scenes/CharSelectScene.h"

#include "engine/graphics/Camera.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/Texture.h"
#include "engine/input/InputManager.h"
#include "game/base/EventQueue.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/MenuButtons.h"
#include "game/base/NetState.h"
#include "game/base/PeerLink.h"
#include "game/base/ScreenHelpers.h"
#include "game/base/SoundHandle.h"
#include "game/online/PeerBytes.h"
#include "game/online/PeerProtocol.h"
#include "game/race/Racer.h"
#include "game/save/SaveData.h"
#include "game/scenes/SceneLayout.h"
#include "game/scenes/SceneSlots.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using scenelayout::PlayMenuSound;

constexpr int kSixthCharacter = 5;
constexpr FRect kStartSign = scenelayout::Rect(0, 880, 280, 1015);
constexpr FRect kStampRect = scenelayout::Rect(0, 0, 400, 400);
constexpr float kPanelStep = 0.05f;

// A null pad counts as nothing pressed, so callers pass on a missing input manager or pad without
// checking.
bool Pressed(const PadState* pad, int button)
{
    return pad != nullptr && CInputManager::WasPressedIn(pad, button) != 0;
}

void PostScene(int scene)
{
    if (g_EventQueue != nullptr)
        g_EventQueue->Post(EVENT_CHANGE_SCENE, scene);
}

const PadState* PadOf(const CRacer* racer, int pad)
{
    CInputManager* input = racer != nullptr ? racer->GetInputManager() : nullptr;
    return input != nullptr ? input->GetPadState(pad) : nullptr;
}

} // namespace

// The offsets must match DecodeCharacterChoice, since both ends rely on this field order. Slot 1
// with character 5 begins with the bytes 01 00 05 00.
void EncodeCharacterChoice(const CharacterChoice& choice, std::uint8_t out[kCharacterChoiceSize])
{
    PutPeerI16(out, choice.slot);
    PutPeerI16(out + 2, choice.character);
    PutPeerI16(out + 4, choice.colour);
    PutPeerI16(out + 6, choice.control);
    PutPeerI16(out + 8, choice.ready);
}

// No field is range-checked here, so the caller has to judge the values before using them as
// indices.
CharacterChoice DecodeCharacterChoice(const std::uint8_t in[kCharacterChoiceSize])
{
    return CharacterChoice{GetPeerI16(in), GetPeerI16(in + 2), GetPeerI16(in + 4), GetPeerI16(in + 6), GetPeerI16(in + 8)};
}

int NextCharacter(int character, bool sixthUnlocked)
{
    int next = character + 1;
    // While locked, 4 would lead to 5, so the step becomes 6 and the wrap below turns that into 0.
    // Unlocked, 4 gives 5 and 5 gives 0.
    if (!sixthUnlocked && next == kSixthCharacter)
        next = character + 2;
    return next > kSixthCharacter ? 0 : next;
}

int PreviousCharacter(int character, bool sixthUnlocked)
{
    const int previous = character - 1;
    // Going back from 0 lands on the last character allowed: 5 when unlocked, 4 when locked.
    if (previous < 0)
        return sixthUnlocked ? kSixthCharacter : kSixthCharacter - 1;
    return previous;
}

// Without save data the sixth character counts as locked.
bool IsSixthUnlocked()
{
    const CSaveData* save = GetSaveData();
    return save != nullptr && save->IsExtraUnlocked();
}

CCharSelectScene::CCharSelectScene() = default;

CCharSelectScene::~CCharSelectScene() = default;

bool CCharSelectScene::Load(CList<CImageSprite*>* images, CList<CSoundHandle*>* sounds)
{
    // The qualified call clears just the shared sprites and music, not what a derived select
    // holds. It runs before the image check, so a failed load leaves nothing from an earlier one.
    CCharSelectScene::Release();
    CImageSprite* parts = ImageAt(images, kSelectPartsImage);
    CImageSprite* panels = ImageAt(images, kSelectPanelsImage);
    CImageSprite* extra = ImageAt(images, kSelectExtraImage);
    if (parts == nullptr || panels == nullptr || extra == nullptr)
        return false;
    const auto clone = [](const CImageSprite* from) { return std::unique_ptr<CImageSprite>(from->Clone()); };
    m_labelSprite = clone(parts);
    m_separatorSprite = clone(parts);
    m_highlightSprite = clone(panels);
    // Each slot gets a stamp sprite of its own.
    for (auto& stamp : m_stamp)
        stamp = clone(parts);
    m_arrowSprite = clone(parts);
    m_colourMarkSprite = clone(parts);
    m_bandSprite = clone(parts);
    m_messageSprite = clone(parts);
    m_extraMessageSprite = clone(extra);
    m_startSignSprite = clone(extra);
    // The music is optional: a missing list or entry leaves m_menuBgm null and the load still
    // succeeds. StopMenuBgm checks for that null.
    if (sounds != nullptr && static_cast<std::uint32_t>(kMenuBgmSound) < sounds->GetCount() &&
        sounds->GetAt(kMenuBgmSound) != nullptr)
        m_menuBgm.reset(sounds->GetAt(kMenuBgmSound)->Clone());
    return true;
}

int CCharSelectScene::Release()
{
    m_labelSprite.reset();
    m_separatorSprite.reset();
    m_highlightSprite.reset();
    for (auto& stamp : m_stamp)
        stamp.reset();
    m_arrowSprite.reset();
    m_colourMarkSprite.reset();
    m_bandSprite.reset();
    m_messageSprite.reset();
    m_extraMessageSprite.reset();
    m_startSignSprite.reset();
    m_menuBgm.reset();
    return 1;
}

void CCharSelectScene::BeginLoad(CGraphicsDevice* device, CCamera* camera)
{
    m_device = device;
    SetCurrentCamera(camera);
}

CImageSprite* CCharSelectScene::ImageAt(CList<CImageSprite*>* images, int index)
{
    return scenelayout::ImageAt(images, index);
}

std::unique_ptr<CImageSprite> CCharSelectScene::CloneImage(CList<CImageSprite*>* images, int index)
{
    return std::unique_ptr<CImageSprite>(ImageAt(images, index)->Clone());
}

void CCharSelectScene::ResetMarquee(float speed)
{
    m_messageIndex = 0;
    m_messageScroll = 0.0f;
    m_messageSpeed = speed;
}

// From 0 the panel is opaque after about 20 calls of 0.05. The slot indexes the array unchecked,
// so it must be 0 to 3. The alpha advances even when the pictures are null.
void CCharSelectScene::FadePanel(int slot, std::initializer_list<CImageSprite*> pictures)
{
    m_panelAlpha[slot] = std::min(m_panelAlpha[slot] + kPanelStep, 1.0f);
    for (CImageSprite* picture : pictures)
        if (picture != nullptr)
            picture->SetAlpha(m_panelAlpha[slot]);
}

void CCharSelectScene::StepStamp(int slot, float largest, float step, float smallest)
{
    const CRacer* racer = RacerAt(slot);
    if (racer == nullptr)
        return;
    // Going back to the largest size here makes the stamp shrink from the start again the next
    // time the racer is ready.
    if (racer->GetReady() == 0) {
        m_stampScale[slot] = largest;
        m_stampShown[slot] = 0;
        return;
    }
    m_stampScale[slot] = std::max(m_stampScale[slot] - step, smallest);
    m_stampShown[slot] = 1;
}

// Gives null for a slot outside 0 to 3 and before the racers are set, which is what the callers
// test for. The pointer leads into the shared array, so changes through it are seen everywhere.
CRacer* CCharSelectScene::RacerAt(int slot) const
{
    return m_racers != nullptr && slot >= 0 && slot < kSlots ? &m_racers[slot] : nullptr;
}

int CCharSelectScene::UpdatePlayer(int slot, int pad)
{
    CRacer* player = RacerAt(slot);
    if (player == nullptr)
        return 0;
    // This runs before any edit, so one press cannot do two things. The confirm that makes a racer
    // ready does not also start, and the cancel that takes ready back does not also leave.
    HandleBackAndStart(slot);
    // Player 1 edits whichever slot the cursor is on, while the others edit their own. The buttons
    // still come from the acting player's input manager, not from the edited racer's.
    const int target = slot == 0 ? m_cursorSlot : slot;
    CRacer* racer = RacerAt(target);
    if (racer == nullptr)
        return 0;
    CInputManager* input = player->GetInputManager();
    const PadState* block = input != nullptr ? input->GetPadState(pad) : nullptr;
    if (target != 0 && racer->GetReady() == 0 && g_GameMode == GAME_MODE_LOCAL_VERSUS &&
        Pressed(block, kButtonControl)) {
        // The input manager cannot be null here, because a button only counts as pressed when the
        // pad came from it.
        ChangeControl(target, input->GetJoystickCount());
        return 1;
    }
    const int control = racer->GetControlState();
    // An empty slot, or another player's, is not this player's to edit.
    if (control == RACER_ABSENT || (control == RACER_HUMAN && target != slot))
        return 0;
    // A ready racer accepts nothing but cancel, so its character and colour stay fixed until it is
    // taken back.
    if (racer->GetReady() != 0) {
        if (!Pressed(block, kButtonCancel))
            return 0;
        racer->SetReady(0);
        racer->SetMotionState(MOTION_SELECT);
        PlayMenuSound(kSoundCancel);
        return 1;
    }
    return EditChoice(slot, target, block);
}

// Steps human to computer to absent, then wraps to human if a pad allows it. With two joysticks,
// slot 2 fails the test 2 < 2 and becomes a computer instead, so it alternates between computer
// and absent. The target is still absent when CountHumans runs, so it does not count itself.
void CCharSelectScene::ChangeControl(int target, int joysticks)
{
    CRacer* racer = RacerAt(target);
    int control = racer->GetControlState() + 1;
    if (control > RACER_ABSENT)
        control = RACER_HUMAN;
    // A human needs a pad of its own.
    if (control == RACER_HUMAN && !(target < joysticks && CountHumans() < joysticks))
        control = RACER_COMPUTER;
    racer->SetControlState(control);
    racer->SkipTakenColour(kSlots, 1);
}

int CCharSelectScene::EditChoice(int /*slot*/, int target, const PadState* pad)
{
    // Held to the end of the edit, so that other holders of g_NetLock never meet a half-replaced
    // racer.
    const qplat::CriticalSectionLock lock(g_NetLock);
    CRacer* racer = RacerAt(target);
    const int character = racer->GetCharacter();
    const int colour = racer->GetColour();
    const int ready = racer->GetReady();
    const int control = racer->GetControlState();
    const bool unlocked = IsSixthUnlocked();
    const int next = NextCharacter(character, unlocked);
    const int previous = PreviousCharacter(character, unlocked);
    int chosen = character;
    if (Pressed(pad, kButtonRight) || Pressed(pad, kButtonRightAlt)) {
        PlayMenuSound(kSoundSelect);
        chosen = next;
    }
    // Both directions start from the character held on entry, so left wins when both are pressed.
    // From character 2, right picks 3 and left then replaces it with 1.
    if (Pressed(pad, kButtonLeft) || Pressed(pad, kButtonLeftAlt)) {
        PlayMenuSound(kSoundSelect);
        chosen = previous;
    }
    CList<CRacer*>* models = GetRacerModels();
    if (chosen != character && models != nullptr && static_cast<std::uint32_t>(chosen) < models->GetCount() &&
        models->GetAt(static_cast<std::uint32_t>(chosen)) != nullptr) {
        // The control state was read before this copy and is written back after it, so the slot
        // keeps its human or computer role whatever the model carries. If there is no model for
        // the chosen index, the racer keeps its character.
        racer->CopyFrom(*models->GetAt(static_cast<std::uint32_t>(chosen)));
        racer->SetCharacter(chosen);
        racer->SetControlState(control);
        ResetPanel(target);
        racer->SkipTakenColour(kSlots, 1);
    }
    // Colour input comes after the character change, so it applies to the new character, as does a
    // confirm in the same call.
    if (pad != nullptr)
        racer->ChangeColourByInput(pad);
    if (Pressed(pad, kButtonConfirm)) {
        racer->SetReady(1);
        racer->SetMotionState(MOTION_SELECT_OK);
        PlayMenuSound(SOUND_PUT);
        if (CSoundHandle* const* voices = racer->GetVoiceList())
            PlayMenuVoice(voices[VOICE_CHARA]);
    }
    // Compares with the values on entry, so a press that ends where it began reports no change.
    return racer->GetCharacter() != character || racer->GetColour() != colour || racer->GetReady() != ready ? 1 : 0;
}

void CCharSelectScene::HandleBackAndStart(int slot)
{
    if (slot != g_LocalPlayerIndex)
        return;
    CRacer* cursor = RacerAt(m_cursorSlot);
    if (cursor == nullptr)
        return;
    const PadState* pad = PadOf(RacerAt(g_LocalPlayerIndex), 0);
    // An absent racer is both settled and unsettled, so with the cursor on an empty slot cancel
    // still leaves and confirm still starts. For a present racer exactly one of the two holds.
    const bool settled = cursor->GetReady() != 0 || cursor->GetControlState() == RACER_ABSENT;
    const bool unsettled = cursor->GetReady() == 0 || cursor->GetControlState() == RACER_ABSENT;
    if (unsettled && Pressed(pad, kButtonCancel)) {
        if (g_GameMode != GAME_MODE_ONLINE) {
            PostScene(SCENE_TITLE);
        } else if (g_LocalPlayerIndex == 0) {
            SendSceneChange(SCENE_ROOM);
            PostScene(SCENE_ROOM);
        } else {
            // A guest follows the host back.
            return;
        }
        PlayMenuSound(kSoundCancel);
        StopMenuBgm();
        return;
    }
    if (g_LocalPlayerIndex != 0 || !settled || !Pressed(pad, kButtonConfirm))
        return;
    const int id = GetSceneId();
    if (id == SCENE_CHAR_SELECT_ONLINE && g_GameMode == GAME_MODE_ONLINE && AllReady()) {
        PlayMenuSound(kSoundSet);
        StopMenuBgm();
        int inUse[kSlots] = {};
        {
            // The flags are copied under the lock and used after it is released, so the slot setup
            // works on one consistent set without holding g_NetLock.
            const qplat::CriticalSectionLock lock(g_NetLock);
            std::memcpy(inUse, g_SlotInUse, sizeof inUse);
        }
        SetupRacerSlots(m_racers, g_RacerModels, SLOT_SETUP_ONLINE_SELECT, inUse, g_LocalPlayerIndex, 0);
        // The choices go out after the slot setup, so they carry what it left in the racers, and
        // ahead of the scene change that acts on them.
        for (int i = 0; i < kSlots; ++i)
            SendChoice(i);
        SendSceneChange(SCENE_VERSUS_SETUP);
        PostScene(SCENE_VERSUS_SETUP);
    } else if (id == SCENE_CHAR_SELECT_ONLINE && g_GameMode == GAME_MODE_CHALLENGE) {
        // The challenge needs only the local racer to be ready. AllReady would refuse a lone
        // player, as it wants two racers present.
        const CRacer* local = RacerAt(g_LocalPlayerIndex);
        if (local == nullptr || local->GetReady() == 0)
            return;
        PlayMenuSound(kSoundSet);
        StopMenuBgm();
        PostScene(SCENE_CHALLENGE_RACE);
    } else if (id == SCENE_CHAR_SELECT_FOUR && AllReady()) {
        PlayMenuSound(kSoundSet);
        StopMenuBgm();
        PostScene(SCENE_VERSUS_SETUP);
    }
}

// Computers count as present without being ready. One ready human with one computer passes, while
// one ready human with three empty slots does not.
bool CCharSelectScene::AllReady() const
{
    if (m_racers == nullptr)
        return false;
    int present = 0;
    for (int i = 0; i < kSlots; ++i) {
        const CRacer& r = m_racers[i];
        if (r.GetControlState() == RACER_ABSENT)
            continue;
        ++present;
        if (r.GetControlState() != RACER_COMPUTER && r.GetReady() == 0)
            return false;
    }
    return present >= 2;
}

int CCharSelectScene::CountHumans() const
{
    int humans = 0;
    for (int i = 0; i < kSlots && m_racers != nullptr; ++i)
        if (m_racers[i].GetControlState() == RACER_HUMAN)
            ++humans;
    return humans;
}

void CCharSelectScene::SendChoice(int slot)
{
    const CRacer* racer = RacerAt(slot);
    if (racer == nullptr)
        return;
    // The lock covers only the reading of the racer, so the five fields belong together, and it is
    // released before the send.
    std::uint8_t body[kCharacterChoiceSize] = {};
    {
        const qplat::CriticalSectionLock lock(g_NetLock);
        EncodeCharacterChoice(CharacterChoice{static_cast<std::int16_t>(slot),
                                              static_cast<std::int16_t>(racer->GetCharacter()),
                                              static_cast<std::int16_t>(racer->GetColour()),
                                              static_cast<std::int16_t>(racer->GetControlState()),
                                              static_cast<std::int16_t>(racer->GetReady())},
                              body);
    }
    GetPeerLink()->SendBodyToAll(PEER_CHARACTER, body, sizeof body);
}

// The index moves on only once the scroll is past the length, and the overshoot is dropped. At
// speed 1 a length of 725 turns over on the 726th call, and with three messages index 2 returns to
// 0. A count of 0 keeps index 0 and avoids dividing by zero.
void CCharSelectScene::AdvanceMarquee(int count)
{
    m_messageScroll += m_messageSpeed;
    if (m_messageScroll > m_messageLength) {
        m_messageScroll = 0.0f;
        m_messageIndex = count > 0 ? (m_messageIndex + 1) % count : 0;
    }
}

float CCharSelectScene::BlinkAlpha() const
{
    return scenelayout::PulseAlpha(m_blinkAngle);
}

void CCharSelectScene::UpdateBlink()
{
    scenelayout::TurnAngle(m_blinkAngle, 5.0f);
    const float alpha = BlinkAlpha();
    if (m_arrowSprite != nullptr)
        m_arrowSprite->SetAlpha(alpha);
    if (m_colourMarkSprite != nullptr)
        m_colourMarkSprite->SetAlpha(alpha);
}

// The sign moves before the checks, so the bounce goes on while it is hidden. From 585 with speed
// 6 the first call gives speed 5.5 and height 579.5. It peaks at 552, is back at 585 on the 23rd
// call, and the 24th reaches 591, which restores the speed.
void CCharSelectScene::DrawStartSign()
{
    m_signSpeed -= 0.5f;
    m_signHeight -= m_signSpeed;
    if (m_signHeight > kStartSignTop)
        m_signSpeed = kStartSignSpeed;
    const int id = GetSceneId();
    if ((id != SCENE_CHAR_SELECT_ONLINE && id != SCENE_CHAR_SELECT_FOUR) || !AllReady() ||
        m_startSignSprite == nullptr)
        return;
    m_startSignSprite->DrawStretched(375.0f, m_signHeight, &kStartSign, kOpaqueWhiteColour);
}

// m_slideStart must be filled before this is called, or the layers start from 0.
void CCharSelectScene::ResetPanel(int slot)
{
    if (slot < 0 || slot >= kSlots)
        return;
    m_panelAlpha[slot] = 0.0f;
    for (int layer = 0; layer < kLayers; ++layer)
        m_slidePos[layer][slot] = m_slideStart[layer][slot];
}

// Each call halves the gap, so the layer slows as it nears the target: from 0 to 100 it passes 50,
// 75 and 87.5.
void CCharSelectScene::SlideLayer(int layer, int slot, float target)
{
    float& pos = m_slidePos[layer][slot];
    pos += (target - pos) * 0.5f;
}

void CCharSelectScene::StopMenuBgm()
{
    if (m_menuBgm != nullptr)
        m_menuBgm->Stop();
}

void CCharSelectScene::PlayMenuBgm()
{
    PlayBgm(m_menuBgm.get(), GetBgmLoopStart(kMenuBgmSound));
}

void CCharSelectScene::DepthTest(bool on) const
{
    if (m_device != nullptr)
        m_device->SetZEnable(on ? TRUE : FALSE);
}

void CCharSelectScene::MaskWindow(float left, float top, float right, float bottom)
{
    StencilMaskLayoutRect(left, top, right, bottom);
}

void CCharSelectScene::DrawStamp(int slot, float centreX, float centreY)
{
    if (m_stampShown[slot] == 0 || m_stamp[slot] == nullptr)
        return;
    CImageSprite& stamp = *m_stamp[slot];
    stamp.SetScale(m_stampScale[slot], m_stampScale[slot], 1.0f);
    stamp.Draw(centreX, centreY, &kStampRect, kOpaqueWhiteColour, 0, 0, TEXALIGN_CENTER | TEXALIGN_MIDDLE);
    // Put back to 1 so that the stamp's size does not carry over to a later draw of the sprite.
    stamp.SetScale(1.0f, 1.0f, 1.0f);
}
