/*
 * Runs the setup screen before a versus race, local or online: speed and computer levels per slot,
 * stage, music and start. Load clones the pictures and music, then Init copies the racers into
 * models of its own. Update turns one player's pad into changes while UpdateTimers advances the
 * animations; online, stage and rows go out to the peers and come in through ApplyStage and
 * ApplySetupRow. A preview race is drawn between BeginPreviewDraw and EndPreviewDraw, with
 * CapturePreview before the end, and Draw then shows that capture in a window. Start hands the
 * choices over and posts the scene change.
 */
#include "game/scenes/VersusSetupScene.h"

#include "engine/graphics/Filter.h"
#include "engine/graphics/FontTexture.h"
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
#include "game/race/ActorModel.h"
#include "game/race/RaceTypes.h"
#include "game/race/RacerModels.h"
#include "game/scenes/CharSelectScene.h"
#include "game/scenes/SceneAssets.h"
#include "game/scenes/SceneLayout.h"
#include "game/scenes/SceneSlots.h"
#include "platform/win32/Time.h"

#include <algorithm>
#include <cmath>

using scenelayout::kAlignTopLeft;
using scenelayout::kWhite;
using scenelayout::Rect;

namespace {

using scenelayout::PlayMenuSound;

// Positions in the image list given to Load; a missing one makes Load return 0.
constexpr int kSetupAImage = 22;
constexpr int kSetupBImage = 23;
constexpr int kSetupCImage = 24;
// Track i of this screen is sound 2 + i in the sound list, so track 3 is sound 5. PlaySelectedBgm
// adds the same offset when it looks up the loop start.
constexpr int kFirstMusicSound = 2;
constexpr int kSoundNoise = 19;
constexpr int kCameraPresetSetup = 6;
constexpr int kResetKindSetup = 6;
constexpr float kModelDepth = 8.0f;
// Used for the window's opening amount and for the pause while it is shut, so each of the three
// phases lasts ten calls of UpdateTimers.
constexpr float kWindowStep = 0.1f;
// Ten steps of 0.1 fall a little short of 0 and 1 in floats.
constexpr float kWindowSlack = 1e-3f;
// The caption starts 400 units to the right and comes in 20 per call, so it is at rest after 20
// calls.
constexpr float kCaptionStart = 400.0f;
constexpr float kCaptionStep = 20.0f;
constexpr float kRowHeight = 192.0f;

// The preview window on the layout screen.
constexpr FRect kPreviewWindow = Rect(620.0f, 170.0f, 912.0f, 400.0f);
// Unlike kPreviewWindow, which is a place on the layout screen, the rectangles from here to
// kLowerCursor are source areas inside the cloned pictures.
constexpr FRect kWindowFrame = Rect(500.0f, 386.0f, 950.0f, 830.0f);
constexpr FRect kWindowCover = Rect(0.0f, 770.0f, 350.0f, 1024.0f);
constexpr FRect kStageDial = Rect(470.0f, 770.0f, 502.0f, 830.0f);
constexpr FRect kAbsentPlate = Rect(500.0f, 192.0f, 1000.0f, 384.0f);
// Plates for characters 0 to 4. Character 5 has its plate in the extra picture, see DrawSlot.
constexpr FRect kCharacterPlates[5] = {
    Rect(0.0f, 0.0f, 500.0f, 192.0f),   Rect(0.0f, 192.0f, 500.0f, 384.0f), Rect(0.0f, 384.0f, 500.0f, 576.0f),
    Rect(0.0f, 576.0f, 500.0f, 768.0f), Rect(500.0f, 0.0f, 1000.0f, 192.0f),
};
constexpr FRect kExtraPlate = Rect(200.0f, 0.0f, 700.0f, 192.0f);
constexpr FRect kNamePlate = Rect(380.0f, 360.0f, 660.0f, 395.0f);
constexpr FRect kModelFrame = Rect(0.0f, 830.0f, 200.0f, 1024.0f);
constexpr FRect kSpeedLabel = Rect(380.0f, 260.0f, 490.0f, 310.0f);
constexpr FRect kSpeedColon = Rect(490.0f, 260.0f, 510.0f, 310.0f);
constexpr FRect kCpuLabel = Rect(380.0f, 310.0f, 490.0f, 360.0f);
constexpr FRect kCpuColon = Rect(490.0f, 310.0f, 510.0f, 360.0f);
constexpr FRect kEditedHighlight = Rect(200.0f, 830.0f, 700.0f, 1022.0f);
constexpr FRect kChoicePanel = Rect(0.0f, 0.0f, 600.0f, 250.0f);
constexpr FRect kStartButton = Rect(750.0f, 850.0f, 950.0f, 920.0f);
constexpr FRect kTitle = Rect(350.0f, 960.0f, 855.0f, 1010.0f);
constexpr FRect kArrow = Rect(352.0f, 774.0f, 400.0f, 805.0f);
constexpr FRect kChoiceFrame = Rect(470.0f, 850.0f, 750.0f, 940.0f);
constexpr FRect kNoteA = Rect(600.0f, 0.0f, 900.0f, 130.0f);
constexpr FRect kNoteB = Rect(600.0f, 130.0f, 900.0f, 260.0f);
constexpr FRect kCursor = Rect(350.0f, 808.0f, 460.0f, 955.0f);
constexpr FRect kLowerCursor = Rect(690.0f, 260.0f, 830.0f, 400.0f);
// Indexed by m_row, like kRowCursorY below, so a new row needs an entry in both tables.
constexpr float kCaptionTops[5] = {282.0f, 250.0f, 314.0f, 346.0f, 378.0f};
// The first two entries are fillers: DrawCursor places the speed and computer level rows by slot
// and returns before reading this table.
constexpr float kRowCursorY[5] = {0.0f, 0.0f, 375.0f, 565.0f, 635.0f};

// Digits stand side by side, 30 wide and 50 high, starting at x 510. Value 2 gives 570 to 600.
FRect Digit(float top, int value)
{
    const float left = 510.0f + 30.0f * static_cast<float>(value);
    return Rect(left, top, left + 30.0f, top + 50.0f);
}

// The names fill two columns of 70-high cells, with the locked track's name in a place of its own.
// Track 7 is row 1 of the second column, so its top is 410 + 70 = 480.
FRect MusicName(int k)
{
    if (k == CVersusSetupScene::kLockedMusic)
        return Rect(750.0f, 410.0f, 1000.0f, 480.0f);
    if (k < CVersusSetupScene::kLockedMusic) {
        const float top = 410.0f + 70.0f * static_cast<float>(k);
        return Rect(250.0f, top, 500.0f, top + 70.0f);
    }
    const float top = 410.0f + 70.0f * static_cast<float>(k - 6);
    return Rect(500.0f, top, 750.0f, top + 70.0f);
}

// Same split as MusicName with 60-high strips: tracks before the locked one start at y 360, those
// after it at y 0. Track 7 gives 60 to 120.
FRect MusicPicture(int k)
{
    if (k == CVersusSetupScene::kLockedMusic)
        return Rect(0.0f, 660.0f, 350.0f, 720.0f);
    if (k < CVersusSetupScene::kLockedMusic) {
        const float top = 360.0f + 60.0f * static_cast<float>(k);
        return Rect(0.0f, top, 350.0f, top + 60.0f);
    }
    return Rect(0.0f, 60.0f * static_cast<float>(k - 6), 350.0f, 60.0f * static_cast<float>(k - 5));
}

std::uint32_t WithAlphaByte(float alpha)
{
    // The clamp matters because DrawPreviewWindow passes up to 2.0, which would give 510 and spill
    // out of the alpha byte. An alpha of 0.5 becomes 127, or 0x7FFFFFFF with white.
    const float a = std::clamp(alpha, 0.0f, 1.0f) * 255.0f;
    return (static_cast<std::uint32_t>(a) << 24) | 0x00FFFFFFu;
}

// C++ keeps the sign of the remainder, so count is added before the second one. For a count of 6,
// -1 gives 5 and 6 gives 0.
int Wrap(int value, int count) { return (value % count + count) % count; }

// A null pad counts as nothing pressed.
bool Pressed(const PadState* pad, int button) { return pad != nullptr && CInputManager::WasPressedIn(pad, button) != 0; }

// -1, +1 or 0 from the pad's left and right buttons.
int Sideways(const PadState* pad)
{
    // Left is tested first and wins when both directions are pressed in the same frame.
    if (Pressed(pad, kButtonLeft) || Pressed(pad, kButtonLeftAlt))
        return -1;
    if (Pressed(pad, kButtonRight) || Pressed(pad, kButtonRightAlt))
        return 1;
    return 0;
}

int Vertical(const PadState* pad)
{
    if (Pressed(pad, kButtonUp) || Pressed(pad, kButtonUpAlt))
        return -1;
    if (Pressed(pad, kButtonDown) || Pressed(pad, kButtonDownAlt))
        return 1;
    return 0;
}

bool IsOnline() { return GetGameMode() == GAME_MODE_ONLINE; }

} // namespace

// Lays the row out as four 16-bit values at offsets 0, 2, 4 and 6. DecodeSetupRow reads the same
// offsets, so the two must change together, along with kSetupRowBodySize.
void EncodeSetupRow(const SetupRow& row, std::uint8_t out[kSetupRowBodySize])
{
    PutPeerI16(out, row.slot);
    PutPeerI16(out + 2, row.speedLevel);
    PutPeerI16(out + 4, row.cpuLevel);
    PutPeerI16(out + 6, row.control);
}

// Does no checking of its own; ApplySetupRow tests the ranges before a value is used as an index.
SetupRow DecodeSetupRow(const std::uint8_t in[kSetupRowBodySize])
{
    return SetupRow{GetPeerI16(in), GetPeerI16(in + 2), GetPeerI16(in + 4), GetPeerI16(in + 6)};
}

CVersusSetupScene::CVersusSetupScene()
{
    // The table holds pointers to this object's own models and is passed to ResetForScene, so a
    // byte-wise copy of the scene would still point at the old one.
    for (int i = 0; i < kSlots; ++i)
        m_modelSlots[i] = &m_models[i];
}

CVersusSetupScene::~CVersusSetupScene() { Release(); }

int CVersusSetupScene::Load(CGraphicsDevice* device, CList<CImageSprite*>* images, CList<CSoundHandle*>* sounds,
                            CCamera* camera)
{
    // Drops what an earlier Load left, so the scene can be loaded again and a failed load leaves
    // no old pictures behind.
    Release();
    CImageSprite* back = scenelayout::ImageAt(images, kSelectBackImage);
    CImageSprite* a = scenelayout::ImageAt(images, kSetupAImage);
    CImageSprite* b = scenelayout::ImageAt(images, kSetupBImage);
    CImageSprite* c = scenelayout::ImageAt(images, kSetupCImage);
    CImageSprite* extra = scenelayout::ImageAt(images, kSelectExtraImage);
    // Tested before the first clone, so a missing picture leaves the scene empty, not half loaded.
    if (back == nullptr || a == nullptr || b == nullptr || c == nullptr || extra == nullptr)
        return 0;
    m_device = device;
    m_background.reset(back->Clone());
    m_setupA.reset(a->Clone());
    m_setupB.reset(b->Clone());
    m_setupC.reset(c->Clone());
    m_extraSprite.reset(extra->Clone());
    for (int i = 0; i < kMusicCount; ++i) {
        const int sound = kFirstMusicSound + i;
        // A missing sound is no failure: its m_bgm entry stays null and the track is silent. The
        // users of m_bgm that call into it test for null first.
        if (sounds != nullptr && static_cast<std::uint32_t>(sound) < sounds->GetCount() &&
            sounds->GetAt(static_cast<std::uint32_t>(sound)) != nullptr)
            m_bgm[i].reset(sounds->GetAt(static_cast<std::uint32_t>(sound))->Clone());
    }
    SetCurrentCamera(camera);
    m_setupCamera = std::make_unique<CGameCamera>();
    m_setupCamera->SetPreset(kCameraPresetSetup);
    m_previewFilter = std::make_unique<CFilter>();
    if (m_previewFilter->Create(kPreviewSize, kPreviewSize, D3DFMT_X8R8G8B8, D3DFMT_D24S8, 1) == 0) {
        // Without its target the setup runs without the preview window.
        m_previewFilter.reset();
        return 0;
    }
    return 1;
}

// Clearing m_modelsMade makes IsComputer and IsHuman answer false and DrawSlot show the slot as
// absent until Init builds the models again.
void CVersusSetupScene::ReleaseModels()
{
    // The models' bodies point into the racer templates' model data.
    for (int i = 0; i < kSlots; ++i) {
        ReleaseRacerParts(m_models[i]);
        m_modelsMade[i] = false;
    }
}

void CVersusSetupScene::Release()
{
    m_background.reset();
    m_setupA.reset();
    m_setupB.reset();
    m_setupC.reset();
    m_extraSprite.reset();
    for (auto& bgm : m_bgm)
        bgm.reset();
    // The models go before the setup camera, because Init and PlaceModel gave them and their
    // bodies a plain pointer to it.
    ReleaseModels();
    m_setupCamera.reset();
    ReleasePreview();
}

// Start calls this by itself ahead of the scene change. Without the filter, BeginPreviewDraw and
// CapturePreview do nothing and Draw leaves the window's picture out.
void CVersusSetupScene::ReleasePreview() { m_previewFilter.reset(); }

// Needs a finished Load, since the models are given the setup camera made there. Resets the
// choices and animations, rebuilds the models from the racers and starts the first track. A null
// racers array leaves every slot absent.
int CVersusSetupScene::Init(CRacer* racers)
{
    SetRacers(racers);
    // Fully open with speed 0 is the resting state, in which Update accepts a stage change.
    m_windowOpen = 1.0f;
    m_windowSpeed = m_windowDelay = m_noteTimer = m_pulseA = m_pulseB = m_hue = m_captionSlide = 0.0f;
    // A guest's edited slot is its own, which places the highlight and cursor there. An index out
    // of range falls back to slot 0.
    m_editedSlot = g_LocalPlayerIndex >= 0 && g_LocalPlayerIndex < kSlots ? g_LocalPlayerIndex : 0;
    m_row = ROW_SPEED;
    m_stage = 0;
    m_bgmIndex = 0;
    std::fill(std::begin(m_speedLevel), std::end(m_speedLevel), std::uint8_t{0});
    std::fill(std::begin(m_cpuLevel), std::end(m_cpuLevel), std::uint8_t{0});
    ReleaseModels();
    for (int i = 0; racers != nullptr && i < kSlots; ++i) {
        CRacer& model = m_models[i];
        const CRacer& racer = racers[i];
        model.CPlayerStatus::SetCamera(m_setupCamera.get());
        model.SetInputManager(racer.GetInputManager());
        // A racer that can't be copied leaves its slot unmade, and the other methods then treat it
        // as absent.
        if (!model.CopyFrom(racer))
            continue;
        ApplyRaceModelsTo(&model, 1, SCENE_VERSUS_SETUP, g_RacerModels);
        model.SetControlState(racer.GetControlState());
        model.ResetForScene(kResetKindSetup, m_modelSlots, i);
        model.SetMotionState(MOTION_SELECT);
        PlaceModel(i);
        // Set last, once the model has its control state, motion and place, because the other
        // methods take this flag as leave to use the model.
        m_modelsMade[i] = true;
    }
    PlaySelectedBgm();
    return 1;
}

// Yaw from the z axis towards x for a direction d. For x = 1, z = 1 the atan is 45 degrees and the
// result 90 - 45 = 45; for x = -1, z = 1 it is -90 + 45 = -45. The early return for x = 0 keeps
// the division from being by zero.
float CVersusSetupScene::FaceYawDegrees(const Vec3& d)
{
    if (d.x == 0.0f)
        return 0.0f;
    // atan gives radians; the rotation is in degrees.
    const float turn = RadToDeg(std::atan(d.z / d.x));
    return d.x > 0.0f ? 90.0f - turn : -90.0f - turn;
}

// Pitch of the direction d, negative when y and z have the same sign: y = 1, z = 1 gives -45
// degrees. A zero z returns 0 before it can divide.
float CVersusSetupScene::FacePitchDegrees(const Vec3& d)
{
    if (d.y == 0.0f || d.z == 0.0f)
        return 0.0f;
    return -RadToDeg(std::atan(d.y / d.z));
}

void CVersusSetupScene::PlaceModel(int slot)
{
    CRacer& model = m_models[slot];
    CActorModel* body = model.GetBody();
    if (body == nullptr || m_setupCamera == nullptr)
        return;
    // The list stands in the setup camera's view, not the preview race's.
    body->SetCamera(m_setupCamera.get());
    // Rows are 192 units apart, so slot 2 stands at y 180 + 384 = 564. The body must be placed
    // before its position is read below, as the rotation comes from the line between the camera's
    // eye and that position.
    model.PlaceBodyAtScreen(434.0f, 180.0f + kRowHeight * static_cast<float>(slot), kModelDepth, g_ScreenScaleX,
                            g_ScreenScaleY);
    const Vec3 position = model.GetPosition();
    const Vec3& eye = m_setupCamera->GetEye();
    const Vec3 d(position.x - eye.x, position.y - eye.y, position.z - eye.z);
    model.SetBodyRotation(FacePitchDegrees(d), FaceYawDegrees(d), 0.0f);
}

void CVersusSetupScene::PlaySelectedBgm() const
{
    PlayBgm(m_bgm[m_bgmIndex].get(), GetBgmLoopStart(m_bgmIndex + kFirstMusicSound));
}

// Copies this screen's state into the shared choices; a null target is accepted, so Start can call
// it without a test.
void CVersusSetupScene::WriteChoices(VersusChoices* choices) const
{
    if (choices == nullptr)
        return;
    choices->stage = m_stage;
    choices->music = m_bgmIndex;
    for (int i = 0; i < kSlots; ++i) {
        choices->speedLevel[i] = m_speedLevel[i];
        choices->cpuLevel[i] = m_cpuLevel[i];
    }
}

// A slot out of range reads as level 0, as in GetCpuLevel.
int CVersusSetupScene::GetSpeedLevel(int slot) const { return slot >= 0 && slot < kSlots ? m_speedLevel[slot] : 0; }

int CVersusSetupScene::GetCpuLevel(int slot) const { return slot >= 0 && slot < kSlots ? m_cpuLevel[slot] : 0; }

// Gives a new handle, or null when the chosen track was not loaded. The scene keeps its own handle
// either way.
CSoundHandle* CVersusSetupScene::CloneSelectedBgm() const
{
    return m_bgm[m_bgmIndex] != nullptr ? m_bgm[m_bgmIndex]->Clone() : nullptr;
}

// The slot is not range-checked here or in IsHuman, so it must already be below kSlots. An unmade
// model is neither computer nor human.
bool CVersusSetupScene::IsComputer(int slot) const
{
    return m_modelsMade[slot] && m_models[slot].GetControlState() == RACER_COMPUTER;
}

bool CVersusSetupScene::IsHuman(int slot) const
{
    return m_modelsMade[slot] && m_models[slot].GetControlState() == RACER_HUMAN;
}

void CVersusSetupScene::UpdateTimers()
{
    for (int i = 0; i < kSlots; ++i)
        if (m_modelsMade[i] && m_models[i].GetControlState() != RACER_ABSENT)
            m_models[i].UpdateMotion();
    scenelayout::TurnAngle(m_hue, 3.0f);
    m_noteTimer += 0.02f;
    scenelayout::TurnAngle(m_pulseA, 5.0f);
    scenelayout::TurnAngle(m_pulseB, 5.0f);
    m_captionSlide = std::max(m_captionSlide - kCaptionStep, 0.0f);

    // The sign of m_windowSpeed is the window's state: negative closes, positive waits out the
    // delay and then opens, 0 rests. A full change takes ten calls to close, ten shut and ten to
    // open. A stage arriving from the host midway turns the speed negative again, and closing goes
    // on from the current opening.
    if (m_windowSpeed < 0.0f) {
        m_windowOpen += m_windowSpeed;
        if (m_windowOpen <= kWindowSlack) {
            m_windowOpen = 0.0f;
            m_windowSpeed = kWindowStep;
            // The pause keeps the window shut for ten calls after the restart is posted, so the
            // old stage isn't what it opens on.
            m_windowDelay = 1.0f;
            // The preview race starts again on the new stage.
            if (g_EventQueue != nullptr)
                g_EventQueue->Post(EVENT_RESTART_PREVIEW_RACE, 0);
        }
    } else if (m_windowSpeed > 0.0f) {
        if (m_windowDelay > kWindowSlack) {
            m_windowDelay -= kWindowStep;
        } else {
            m_windowDelay = 0.0f;
            m_windowOpen += m_windowSpeed;
            if (m_windowOpen >= 1.0f - kWindowSlack) {
                m_windowOpen = 1.0f;
                m_windowSpeed = 0.0f;
            }
        }
    }
}

void CVersusSetupScene::MoveRow(int step)
{
    PlayMenuSound(kSoundSelect);
    // Rows wrap round, so going up from the first reaches ROW_START.
    m_row = Wrap(m_row + step, ROW_START + 1);
    // The computer level row exists just for a computer slot; otherwise the move carries on past
    // it in the same direction.
    if (m_row == ROW_CPU_LEVEL && !IsComputer(m_editedSlot))
        m_row = step < 0 ? ROW_SPEED : ROW_STAGE;
    m_captionSlide = kCaptionStart;
}

void CVersusSetupScene::StepEditedSlot()
{
    PlayMenuSound(kSoundSelect);
    const bool online = IsOnline();
    // Walks on to the next slot that can be edited: slot 0, a computer or, online, an absent slot
    // that may be opened. With a human in slot 1 and a computer in slot 2, stepping from 0 lands
    // on 2. Slot 0 ends the loop in every case, so it can't run for ever.
    do {
        m_editedSlot = (m_editedSlot + 1) % kSlots;
    } while (m_editedSlot != 0 && !IsComputer(m_editedSlot) &&
             !(online && m_modelsMade[m_editedSlot] && m_models[m_editedSlot].GetControlState() == RACER_ABSENT));
    // The row may have been valid for the old slot alone, so it falls back to speed when the new
    // one is not a computer.
    if (m_row == ROW_CPU_LEVEL && !IsComputer(m_editedSlot))
        m_row = ROW_SPEED;
}

// Changes both copies of the state: the models decide what this screen shows and edits, while the
// racers are what SendRow reports. Changing one alone would make the peers see a different seat
// from the one drawn.
void CVersusSetupScene::SetControl(int slot, int control)
{
    if (m_modelsMade[slot])
        m_models[slot].SetControlState(control);
    if (m_racers != nullptr)
        m_racers[slot].SetControlState(control);
}

void CVersusSetupScene::SwitchEditedControl()
{
    PlayMenuSound(kSoundSelect);
    // Only the other machines' computer seats open and close; a player's own
    // slot stays.
    const int control = m_modelsMade[m_editedSlot] ? m_models[m_editedSlot].GetControlState() : RACER_ABSENT;
    if (control == RACER_COMPUTER)
        SetControl(m_editedSlot, RACER_ABSENT);
    else if (control == RACER_ABSENT)
        SetControl(m_editedSlot, RACER_COMPUTER);
}

// Update calls this just while the window rests. The stage changes at once, the window starts to
// close, and UpdateTimers restarts the preview race when it is shut. Online the new stage goes to
// the peers, where ApplyStage takes it.
void CVersusSetupScene::StepStage(int step)
{
    m_stage = static_cast<std::uint8_t>(Wrap(m_stage + step, kStages));
    PlayMenuSe(GetSound(kSoundNoise), 0);
    m_windowSpeed = -kWindowStep;
    if (IsOnline())
        GetPeerLink()->SendBodyToAll(PEER_STAGE, &m_stage, kStageBodySize);
}

void CVersusSetupScene::StepMusic(int step)
{
    PlayMenuSound(kSoundSelect);
    // The old track is stopped before m_bgmIndex moves, since afterwards its handle could no
    // longer be found through the index.
    if (m_bgm[m_bgmIndex] != nullptr)
        m_bgm[m_bgmIndex]->Stop();
    int next = Wrap(m_bgmIndex + step, kMusicCount);
    // One more step in the same direction jumps over the locked track, so both left and right pass
    // it instead of sticking. Unlike the stage, the track is not sent to the peers.
    if (next == kLockedMusic && !IsSixthUnlocked())
        next = Wrap(next + step, kMusicCount);
    m_bgmIndex = static_cast<std::uint8_t>(next);
    PlaySelectedBgm();
}

// Ends the setup: tells the peers online, stores the choices, frees the preview target and posts
// the scene change. The scene itself stays loaded until the event is handled.
void CVersusSetupScene::Start()
{
    PlayMenuSound(kSoundSet);
    if (m_bgm[m_bgmIndex] != nullptr)
        m_bgm[m_bgmIndex]->Stop();
    int target = SCENE_LOCAL_RACE;
    if (IsOnline()) {
        SendSceneChange(SCENE_ONLINE_RACE);
        target = SCENE_ONLINE_RACE;
    }
    WriteChoices(m_choices);
    // Just the local race gets its seed from the clock here; for an online race the field is left
    // as it was.
    if (m_choices != nullptr && target == SCENE_LOCAL_RACE)
        m_choices->raceSeed = timeGetTime();
    ReleasePreview();
    if (g_EventQueue != nullptr)
        g_EventQueue->Post(EVENT_CHANGE_SCENE, target);
}

// Sends the whole row, not the one value that changed, so the receiver can apply it without
// knowing what came before. The slot must be in range.
void CVersusSetupScene::SendRow(int slot) const
{
    SetupRow row{};
    row.slot = static_cast<std::int16_t>(slot);
    row.speedLevel = m_speedLevel[slot];
    row.cpuLevel = m_cpuLevel[slot];
    row.control = static_cast<std::int16_t>(m_racers != nullptr ? m_racers[slot].GetControlState() : RACER_ABSENT);
    std::uint8_t body[kSetupRowBodySize];
    EncodeSetupRow(row, body);
    GetPeerLink()->SendBodyToAll(PEER_SETUP_ROW, body, sizeof body);
}

// Handles one player's pad for one frame and returns 0 for a null pad or a bad player number.
// Player 0 moves through all rows and edits the computers; an online guest has two rows; another
// local player changes its own speed. The row is shared by the players on this machine.
int CVersusSetupScene::Update(CInputManager* /*input*/, const PadState* pad, int player)
{
    if (pad == nullptr || player < 0 || player >= kSlots)
        return 0;
    const bool online = IsOnline();
    // p is the slot whose levels change. It starts as the player's own and becomes the edited slot
    // for player 0.
    int p = player;
    bool changed = false;
    const int side = Sideways(pad);
    if (p != 0 && online) {
        // A guest moves only between its speed row and the music row.
        if (Vertical(pad) != 0) {
            PlayMenuSound(kSoundSelect);
            m_row = m_row == ROW_SPEED ? ROW_MUSIC : ROW_SPEED;
            m_captionSlide = kCaptionStart;
        }
    } else if (p == 0) {
        if (const int v = Vertical(pad); v != 0)
            MoveRow(v);
        if (Pressed(pad, kButtonCursor))
            StepEditedSlot();
        if (online && Pressed(pad, kButtonControl)) {
            SwitchEditedControl();
            changed = true;
        }
        // Waiting for the window to rest limits stage changes to one per full close and open,
        // about 30 calls of UpdateTimers.
        if (m_row == ROW_STAGE && m_windowSpeed == 0.0f && side != 0) {
            StepStage(side);
        } else if (m_row == ROW_START && Pressed(pad, kButtonConfirm)) {
            Start();
            return 1;
        }
        // Done after the cursor and control buttons, so the level changes and SendRow below apply
        // to the slot just stepped to or switched.
        p = m_editedSlot;
        if (m_row == ROW_CPU_LEVEL && IsComputer(p) && side != 0) {
            m_cpuLevel[p] = static_cast<std::uint8_t>(Wrap(m_cpuLevel[p] + side, kLevels));
            PlayMenuSound(kSoundSelect);
            changed = true;
        }
    }
    // Tested first, so while the music row is chosen, left and right change the track and no speed
    // level.
    if (m_row == ROW_MUSIC) {
        if (side != 0)
            StepMusic(side);
    } else if ((m_row == ROW_SPEED || (p != 0 && IsHuman(p))) && side != 0) {
        m_speedLevel[p] = static_cast<std::uint8_t>(Wrap(m_speedLevel[p] + side, kLevels));
        PlayMenuSound(kSoundSelect);
        changed = true;
    }
    // One message at the end covers a control switch and a level change made in the same frame.
    if (changed && online)
        SendRow(p);
    return 1;
}

// Takes the host's stage from a peer message. A wrong length or stage returns false with nothing
// changed; a good one also closes the preview window, even if it is already moving.
bool CVersusSetupScene::ApplyStage(const void* body, std::size_t length)
{
    if (body == nullptr || length != kStageBodySize)
        return false;
    const std::uint8_t stage = *static_cast<const std::uint8_t*>(body);
    // A stage past the last has no course and no row of records.
    if (stage >= kStages)
        return false;
    m_stage = stage;
    m_windowSpeed = -kWindowStep;
    // A guest never presses start: the host's choice is its race's at once,
    // not only once the preview window has closed on it.
    if (m_choices != nullptr)
        m_choices->stage = stage;
    return true;
}

bool CVersusSetupScene::ApplySetupRow(const void* body, std::size_t length)
{
    if (body == nullptr || length != kSetupRowBodySize)
        return false;
    const SetupRow row = DecodeSetupRow(static_cast<const std::uint8_t*>(body));
    // Levels past 5 break the speed limit and the computer's roll ranges.
    const auto level = [](std::int16_t v) { return v >= 0 && v < kLevels; };
    // All four values are tested before the first write, so a refused row leaves the slot as it
    // was. The control test relies on RACER_HUMAN and RACER_ABSENT being the lowest and highest
    // state.
    if (row.slot < 0 || row.slot >= kSlots || !level(row.speedLevel) || !level(row.cpuLevel) ||
        row.control < RACER_HUMAN || row.control > RACER_ABSENT)
        return false;
    m_speedLevel[row.slot] = static_cast<std::uint8_t>(row.speedLevel);
    m_cpuLevel[row.slot] = static_cast<std::uint8_t>(row.cpuLevel);
    SetControl(row.slot, row.control);
    // Like the stage, the levels go straight into the shared choices, because WriteChoices is
    // called from Start and a guest doesn't reach that.
    if (m_choices != nullptr) {
        m_choices->speedLevel[row.slot] = m_speedLevel[row.slot];
        m_choices->cpuLevel[row.slot] = m_cpuLevel[row.slot];
    }
    return true;
}

// Shrinks the camera's viewport and the global screen scale so that the preview race draws into
// the top-left corner. EndPreviewDraw must follow, or the rest of the screen keeps the small
// scale.
void CVersusSetupScene::BeginPreviewDraw(CGameCamera* camera)
{
    // A second begin without an end would otherwise save the shrunken values as the ones to
    // restore.
    EndPreviewDraw();
    if (m_previewFilter == nullptr || camera == nullptr || g_ScreenScaleX <= 0.0f || g_ScreenScaleY <= 0.0f)
        return;
    // The window shows the whole layout screen squeezed into it, stretched
    // k times across while it opens: a picture of that many pixels is all
    // it can show, and drawing the race larger only to shrink it costs the
    // fill of every pixel left out.
    const float k = 1.0f + 8.0f * (1.0f - m_windowOpen);
    const float fullWidth = kLogicScreenWidth * g_ScreenScaleX;
    const float fullHeight = kLogicScreenHeight * g_ScreenScaleY;
    const float limit = static_cast<float>(kPreviewSize);
    // The window is 292 by 230 units. At scale 1, fully open, k is 1 and the picture 292 wide;
    // half open, k is 5 and 1460 is asked for, then cut to the screen and target size below. The
    // height doesn't grow with k.
    const float wide = std::ceil((kPreviewWindow.right - kPreviewWindow.left) * g_ScreenScaleX * k);
    const float high = std::ceil((kPreviewWindow.bottom - kPreviewWindow.top) * g_ScreenScaleY);
    // The results are whole numbers, so the casts for the viewport lose nothing and it matches the
    // captured rectangle.
    m_previewWidth = std::min({wide, std::floor(fullWidth), limit});
    m_previewHeight = std::min({high, std::floor(fullHeight), limit});
    const CameraProjection* p = camera->GetProjection();
    m_savedViewport[0] = p->viewportX;
    m_savedViewport[1] = p->viewportY;
    m_savedViewport[2] = p->viewportWidth;
    m_savedViewport[3] = p->viewportHeight;
    m_savedScaleX = g_ScreenScaleX;
    m_savedScaleY = g_ScreenScaleY;
    m_previewCamera = camera;
    camera->SetViewport(0, 0, static_cast<std::uint32_t>(m_previewWidth), static_cast<std::uint32_t>(m_previewHeight));
    camera->Apply();
    g_ScreenScaleX = m_previewWidth / kLogicScreenWidth;
    g_ScreenScaleY = m_previewHeight / kLogicScreenHeight;
}

// Does nothing unless a begin is open, so it can be called twice. Clearing m_previewCamera marks
// the preview as closed.
void CVersusSetupScene::EndPreviewDraw()
{
    if (m_previewCamera == nullptr)
        return;
    m_previewCamera->SetViewport(m_savedViewport[0], m_savedViewport[1], m_savedViewport[2], m_savedViewport[3]);
    m_previewCamera->Apply();
    m_previewCamera = nullptr;
    g_ScreenScaleX = m_savedScaleX;
    g_ScreenScaleY = m_savedScaleY;
}

// Call it between BeginPreviewDraw and EndPreviewDraw to copy just the small corner. Without an
// open begin it captures with no rectangles, and the sizes of 0 make GetPreviewWidth and
// GetPreviewHeight answer with the full screen.
void CVersusSetupScene::CapturePreview()
{
    if (m_previewFilter == nullptr)
        return;
    if (m_previewCamera == nullptr) {
        m_previewWidth = 0.0f;
        m_previewHeight = 0.0f;
        m_previewFilter->Capture(nullptr, nullptr, 0);
        return;
    }
    // This constructor takes left, right, top, bottom, while the Rect helper takes left, top,
    // right, bottom.
    const FRect corner(0.0f, m_previewWidth, 0.0f, m_previewHeight);
    m_previewFilter->Capture(&corner, &corner, 0);
}

float CVersusSetupScene::GetPreviewWidth() const
{
    return m_previewWidth > 0.0f ? m_previewWidth : kLogicScreenWidth * g_ScreenScaleX;
}

float CVersusSetupScene::GetPreviewHeight() const
{
    return m_previewHeight > 0.0f ? m_previewHeight : kLogicScreenHeight * g_ScreenScaleY;
}

void CVersusSetupScene::DepthTest(bool on) const
{
    if (m_device != nullptr)
        m_device->SetZEnable(on ? TRUE : FALSE);
}

int CVersusSetupScene::Draw()
{
    if (!IsLoaded())
        return 0;
    // The preview race may have left its own camera applied, and the slot models stand in the
    // setup camera's view.
    if (m_setupCamera != nullptr)
        m_setupCamera->Apply();
    // The flat pictures cover each other by draw order, so depth testing stays off except round
    // the model in DrawSlot.
    DepthTest(false);
    const FRect screen = Rect(0.0f, 0.0f, 1024.0f, 768.0f);
    m_background->DrawStretched(0.0f, 0.0f, &screen, kWhite);
    DrawPreviewWindow();
    for (int i = 0; i < kSlots; ++i)
        DrawSlot(i);
    m_setupB->DrawStretched(420.0f, 375.0f, &kChoicePanel, kWhite);
    const FRect picture = MusicPicture(m_bgmIndex);
    m_setupC->DrawStretched(590.0f, 540.0f, &picture, kWhite);
    const float startScale = m_row == ROW_START ? scenelayout::PulseScale(m_pulseB) : 1.0f;
    m_setupA->SetScale(startScale, startScale, 1.0f);
    m_setupA->Draw(710.0f, 685.0f, &kStartButton, kWhite, 0, 1, kAlignTopLeft);
    // The same sprite draws the title, arrows and frames afterwards, so the pulse must be taken
    // off again.
    m_setupA->SetScale(1.0f, 1.0f, 1.0f);
    m_setupA->DrawStretched(525.0f, 10.0f, &kTitle, kWhite);
    const float captionTop = kCaptionTops[m_row];
    const FRect caption = Rect(0.0f, captionTop, 380.0f, captionTop + 32.0f);
    m_setupB->DrawStretched(560.0f + m_captionSlide, 18.0f, &caption, kWhite);

    const bool onStage = m_row == ROW_STAGE;
    DrawArrows(560.0f, 910.0f, 275.0f, onStage);
    if (onStage) {
        m_setupA->DrawStretched(630.0f, 410.0f, &kChoiceFrame, kWhite);
        // Stage names are 70 high from y 410, so stage 3 is cut from 620 to 690.
        const float top = 410.0f + 70.0f * static_cast<float>(m_stage);
        const FRect name = Rect(0.0f, top, 250.0f, top + 70.0f);
        m_setupB->DrawStretched(630.0f, 410.0f, &name, kWhite);
    }
    const bool onMusic = m_row == ROW_MUSIC;
    DrawArrows(515.0f, 950.0f, 560.0f, onMusic);
    if (onMusic) {
        m_setupA->DrawStretched(630.0f, 600.0f, &kChoiceFrame, kWhite);
        const FRect name = MusicName(m_bgmIndex);
        m_setupB->DrawStretched(630.0f, 600.0f, &name, kWhite);
        DrawNotes();
    }
    DrawCursor();
    return 1;
}

void CVersusSetupScene::DrawPreviewWindow()
{
    m_setupA->DrawStretched(555.0f, 55.0f, &kWindowFrame, kWhite);
    if (m_previewFilter != nullptr) {
        // The stencil is cleared, marked with the window's area and then tested, so the picture
        // below, which grows far wider than the window, shows inside it alone.
        if (m_device != nullptr)
            m_device->ClearStencil();
        StencilMaskLayoutRect(kPreviewWindow.left, kPreviewWindow.top, kPreviewWindow.right, kPreviewWindow.bottom);
        const float cx = (kPreviewWindow.left + kPreviewWindow.right) * 0.5f;
        const float cy = (kPreviewWindow.top + kPreviewWindow.bottom) * 0.5f;
        const float hw = (kPreviewWindow.right - kPreviewWindow.left) * 0.5f;
        const float hh = (kPreviewWindow.bottom - kPreviewWindow.top) * 0.5f;
        // Must match the k in BeginPreviewDraw, which sizes the picture for this stretch. Half
        // open, k is 5: the picture runs from x 36 to 1496 and y 227.5 to 342.5, wide and flat.
        const float k = 1.0f + 8.0f * (1.0f - m_windowOpen);
        const FRect destination = Rect((cx - hw * k) * g_ScreenScaleX, (cy - hh * m_windowOpen) * g_ScreenScaleY,
                                       (cx + hw * k) * g_ScreenScaleX, (cy + hh * m_windowOpen) * g_ScreenScaleY);
        // The capture filled the target's top-left corner with the screen.
        const FRect source = Rect(0.0f, 0.0f, GetPreviewWidth(), GetPreviewHeight());
        StencilTestEqual(1);
        // Twice the opening keeps the picture solid down to half open and fades it over the rest.
        m_previewFilter->DrawTarget(&destination, &source, WithAlphaByte(2.0f * m_windowOpen), 0);
        StencilOff();
    }
    m_setupA->DrawStretched(592.0f, 164.0f, &kWindowCover, kWhite);
    // DrawRotated is given the dial's centre, so half its size is added to its corner. The dial
    // turns 60 degrees per stage, so stage 2 stands at 120.
    const float dialX = 942.0f + (kStageDial.right - kStageDial.left) * 0.5f;
    const float dialY = 326.0f + (kStageDial.bottom - kStageDial.top) * 0.5f;
    m_setupA->DrawRotated(dialX, dialY, &kStageDial, 60.0f * static_cast<float>(m_stage), kWhite);
}

void CVersusSetupScene::DrawSlot(int slot)
{
    const float y0 = kRowHeight * static_cast<float>(slot);
    const CRacer* racer = m_racers != nullptr ? &m_racers[slot] : nullptr;
    const int control = m_modelsMade[slot] ? m_models[slot].GetControlState() : RACER_ABSENT;
    // Returning here also keeps the code below from using a model that was never made.
    if (racer == nullptr || control == RACER_ABSENT) {
        m_setupA->DrawStretched(0.0f, y0, &kAbsentPlate, kWhite);
        return;
    }
    const int character = std::clamp(m_models[slot].GetCharacter(), 0, 5);
    if (character < 5)
        m_setupA->DrawStretched(0.0f, y0, &kCharacterPlates[character], kWhite);
    else
        m_extraSprite->DrawStretched(0.0f, y0, &kExtraPlate, kWhite);
    if (IsOnline() && control == RACER_HUMAN) {
        m_setupB->DrawStretched(0.0f, y0 + 10.0f, &kNamePlate, kWhite);
        if (g_Font != nullptr) {
            const float s = std::min(g_ScreenScaleX, g_ScreenScaleY);
            g_Font->DrawOutlinedTopLeft(15.0f * s, (y0 + 15.0f) * s, kWhite, 0xFF000000u, 24.0f, s, 1.0f,
                                        g_PlayerNames[slot]);
        }
    }
    m_setupB->DrawStretched(320.0f, y0, &kModelFrame, kWhite);
    // A human outside slot 0 has its speed label bobbing on any row, in line with Update, where
    // such a player's left and right reach its speed off the speed row.
    const bool speedActive = (m_row == ROW_SPEED && m_editedSlot == slot) || (control == RACER_HUMAN && slot != 0);
    const float speedY = y0 + 145.0f + (speedActive ? scenelayout::PulseBob(m_pulseA) : 0.0f);
    m_setupB->DrawStretched(4.0f, speedY, &kSpeedLabel, kWhite);
    m_setupB->DrawStretched(120.0f, speedY, &kSpeedColon, kWhite);
    const FRect speedDigit = Digit(260.0f, m_speedLevel[slot]);
    m_setupB->DrawStretched(140.0f, speedY, &speedDigit, kWhite);
    if (control == RACER_COMPUTER) {
        const bool cpuActive = m_row == ROW_CPU_LEVEL && m_editedSlot == slot;
        const float cpuY = y0 + 145.0f + (cpuActive ? scenelayout::PulseBob(m_pulseA) : 0.0f);
        m_setupB->DrawStretched(200.0f, cpuY, &kCpuLabel, kWhite);
        m_setupB->DrawStretched(290.0f, cpuY, &kCpuColon, kWhite);
        const FRect cpuDigit = Digit(310.0f, m_cpuLevel[slot]);
        m_setupB->DrawStretched(310.0f, cpuY, &cpuDigit, kWhite);
    }
    if (m_editedSlot == slot)
        m_setupB->DrawGradient(0.0f, y0, &kEditedHighlight, HsvToArgb(m_hue, 1.0f, 1.0f),
                               HsvToArgb(m_hue + 60.0f, 1.0f, 1.0f));
    // Each slot clears the stencil again, so the marks of the preview window or the slot above
    // can't let this model show there.
    if (m_device != nullptr)
        m_device->ClearStencil();
    StencilMaskLayoutRect(380.0f, y0 + 14.0f, 494.0f, y0 + 184.0f);
    // The model needs depth testing to hide its own far parts; it is switched off again for the
    // flat pictures that follow.
    DepthTest(true);
    StencilTestEqual(1);
    m_models[slot].Draw();
    StencilOff();
    DepthTest(false);
}

// One arrow picture serves both sides, mirrored for the right. The pulse shows which row is being
// edited.
void CVersusSetupScene::DrawArrows(float leftX, float rightX, float y, bool active)
{
    const std::uint32_t colour =
        active ? WithAlphaByte(scenelayout::PulseAlpha(m_pulseA)) : kWhite;
    m_setupA->DrawStretched(leftX, y, &kArrow, colour);
    m_setupA->DrawStretched(rightX, y, &kArrow, colour, TEXCORNER_MIRROR_X);
}

// Two notes rise and fade half a cycle apart, so one is midway when the other starts again. A
// cycle is 2.0 of the timer, or 100 calls at 0.02.
void CVersusSetupScene::DrawNotes()
{
    const float t = std::fmod(m_noteTimer, 2.0f) / 2.0f;
    float a = t > 0.5f ? t - 0.5f : t + 0.5f;
    float b = t;
    // From here a and b run from 1 down to 0 and serve as alpha, height and sway alike. At t =
    // 0.25, a is 0.25 and its note 60 units up, while b is 0.75 and its note 20 up.
    a = 1.0f - a;
    b = 1.0f - b;
    const auto pi = static_cast<float>(M_PI);
    m_setupB->DrawStretched(426.0f + 10.0f * std::cos(2.0f * pi * a), 382.0f - 80.0f * (1.0f - a), &kNoteA,
                            WithAlphaByte(a));
    m_setupB->DrawStretched(426.0f + 10.0f * std::cos(-2.5f * pi * b), 382.0f - 80.0f * (1.0f - b), &kNoteB,
                            WithAlphaByte(b));
}

void CVersusSetupScene::DrawCursor()
{
    if (m_row == ROW_SPEED || m_row == ROW_CPU_LEVEL) {
        const float cx = m_row == ROW_SPEED ? 162.0f : 338.0f;
        const float slotY = kRowHeight * static_cast<float>(m_editedSlot);
        // Slots 0 and 1 have the cursor below the label, slot 1 at y 192 + 156 = 348. Lower slots
        // use another picture higher up in the row, slot 2 at 384 + 36 = 420.
        if (m_editedSlot < 2)
            m_setupA->DrawStretched(cx, slotY + 156.0f, &kCursor, kWhite);
        else
            m_setupB->DrawStretched(cx - 30.0f, slotY + 36.0f, &kLowerCursor, kWhite);
        return;
    }
    m_setupA->DrawStretched(910.0f, kRowCursorY[m_row], &kCursor, kWhite);
}
