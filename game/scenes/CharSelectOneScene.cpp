/*
 * Runs a character select for the local slot alone, and takes in the choices other machines send
 * for theirs. Update steps the local input first, sends the choice on when playing online, then
 * slides and fades the one panel. Draw paints the flat pictures and marks the model window, and
 * DrawRacer must follow it to put the model inside that window. The racer array is shared with the
 * network side, so online frames are drawn under g_NetLock, the lock ApplyPeerChoice holds while
 * it rewrites a racer.
 */
#include "game/scenes/CharSelectOneScene.h"

#include "engine/graphics/Camera.h"
#include "engine/graphics/Texture.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/NetState.h"
#include "game/base/ScreenHelpers.h"
#include "game/race/ActorModel.h"
#include "game/race/Racer.h"
#include "game/scenes/SceneLayout.h"
#include "game/scenes/SceneSlots.h"

#include <algorithm>

namespace {

constexpr FRect kScreen = scenelayout::Rect(0, 0, 1024, 768);
constexpr FRect kWindowFrame = scenelayout::Rect(400, 0, 860, 500);
constexpr FRect kArrow = scenelayout::Rect(860, 0, 920, 40);
constexpr FRect kColourMark = scenelayout::Rect(860, 40, 890, 70);
// One height for each of four colours; Draw leaves the mark out for a colour beyond them.
constexpr float kColourMarkY[4] = {454.0f, 420.0f, 384.0f, 350.0f};
constexpr FRect kBand = scenelayout::Rect(0, 510, 500, 580);
constexpr float kBandAngle = -30.0f;
constexpr FRect kMessageRects[CCharSelectOneScene::kMessages] = {
    scenelayout::Rect(0, 585, 500, 645), scenelayout::Rect(0, 930, 1020, 975), scenelayout::Rect(0, 975, 1020, 1020)};
constexpr float kMessageStartX[CCharSelectOneScene::kMessages] = {280.0f, 210.0f, 210.0f};
constexpr float kMessageStartY[CCharSelectOneScene::kMessages] = {-157.0f, -265.0f, -265.0f};
// 1 + cos(-30) with the angle taken in radians: the band's slope as drawn.
constexpr float kMessageStepX = 1.1542515f;
// Each unit of scroll moves the message left by the X step and down by this one. Their ratio of
// about 0.585 is close to the tangent of 30 degrees, so the text runs along the tilted band.
constexpr float kMessageStepY = 0.675f;
constexpr FRect kModelWindow = scenelayout::Rect(703, 70, 1003, 420);
// The last cell overlaps the second in numbers only: Load takes the sixth character's sprite from
// another image. The same holds for kDetails.
constexpr FRect kNames[kCharacterCount] = {
    scenelayout::Rect(0, 0, 560, 200),   scenelayout::Rect(0, 200, 560, 400), scenelayout::Rect(0, 400, 560, 600),
    scenelayout::Rect(0, 600, 560, 800), scenelayout::Rect(0, 800, 560, 1000), scenelayout::Rect(1, 200, 560, 400)};
constexpr FRect kDetails[kCharacterCount] = {
    scenelayout::Rect(560, 0, 1024, 200),   scenelayout::Rect(560, 200, 1024, 400), scenelayout::Rect(560, 400, 1024, 600),
    scenelayout::Rect(560, 600, 1024, 800), scenelayout::Rect(560, 800, 1024, 1000), scenelayout::Rect(1, 400, 460, 600)};
// Portrait, name and detail, in layer order. The 560 wide name starts just off the left edge, and
// the 464 wide detail starts at 1488, well past the right edge, and stops at 560, flush with the
// screen's 1024.
constexpr float kSlideStarts[CCharSelectScene::kLayers] = {-512.0f, -560.0f, 1488.0f};
constexpr float kSlideTargets[CCharSelectScene::kLayers] = {0.0f, 0.0f, 560.0f};
constexpr float kStampStep = 0.075f;

} // namespace

CCharSelectOneScene::CCharSelectOneScene() = default;

CCharSelectOneScene::~CCharSelectOneScene() { CCharSelectOneScene::Release(); }

int CCharSelectOneScene::Load(CGraphicsDevice* device, CList<CImageSprite*>* images, CList<CSoundHandle*>* sounds,
                              CCamera* camera)
{
    CCharSelectOneScene::Release();
    BeginLoad(device, camera);
    // The pictures that only this scene needs are checked before the shared part loads, so the
    // clones below have their sources.
    bool whole = ImageAt(images, kSelectBackImage) != nullptr && ImageAt(images, kSelectNamesImage) != nullptr;
    for (int c = 0; c < kCharacterCount; ++c)
        whole = whole && ImageAt(images, kFirstSelectPortraitImage + c) != nullptr;
    if (!whole || !CCharSelectScene::Load(images, sounds)) {
        CCharSelectOneScene::Release();
        return 0;
    }
    m_background = CloneImage(images, kSelectBackImage);
    m_windowFrame = CloneImage(images, kSelectPartsImage);
    for (int c = 0; c < kCharacterCount; ++c) {
        m_portrait[c] = CloneImage(images, kFirstSelectPortraitImage + c);
        // The sixth character's pictures sit in the extra image.
        const int names = c == kCharacterCount - 1 ? kSelectExtraImage : kSelectNamesImage;
        m_name[c] = CloneImage(images, names);
        m_detail[c] = CloneImage(images, names);
    }
    m_messageLength = kMessageLength;
    return 1;
}

int CCharSelectOneScene::Release()
{
    CCharSelectScene::Release();
    m_background.reset();
    m_windowFrame.reset();
    for (int c = 0; c < kCharacterCount; ++c) {
        m_portrait[c].reset();
        m_name[c].reset();
        m_detail[c].reset();
    }
    return 1;
}

// Clamped because the result indexes the per-slot arrays: -1 gives slot 0 and 7 gives slot 3.
int CCharSelectOneScene::GetLocalSlot() const
{
    return std::clamp(g_LocalPlayerIndex, 0, kSlots - 1);
}

int CCharSelectOneScene::Init(CRacer* racers)
{
    SetRacers(racers);
    ResetMarquee(1.0f);
    const int local = GetLocalSlot();
    // Only the local slot has a panel on the screen, so only its slide starts are set.
    for (int layer = 0; layer < kLayers; ++layer)
        m_slideStart[layer][local] = kSlideStarts[layer];
    for (int i = 0; i < kSlots; ++i)
        ResetPanel(i);
    ApplyRaceModelsTo(racers, kSlots, SCENE_CHAR_SELECT_ONLINE, g_RacerModels);
    // Computer racers become absent here, after the models are applied, so the select opens
    // without any in the four slots.
    for (int i = 0; i < kSlots && racers != nullptr; ++i)
        if (racers[i].GetControlState() == RACER_COMPUTER)
            racers[i].SetControlState(RACER_ABSENT);
    SetCursorSlot(local);
    SetRacePhase(RACE_PHASE_NOT_RACING);
    // The keep flag holds for one entry: it is read, then cleared, so the next Init starts the
    // menu music unless someone sets it again.
    if (GetKeepBgm() == 0)
        PlayMenuBgm();
    SetKeepBgm(0);
    return 1;
}

int CCharSelectOneScene::Update()
{
    AdvanceMarquee(kMessages);
    UpdateBlink();
    const int local = GetLocalSlot();
    // A nonzero result from the input step triggers the send, so nothing goes out on the other
    // updates or outside online mode.
    if (UpdatePlayer(local, 0) != 0 && g_GameMode == GAME_MODE_ONLINE)
        SendChoice(local);
    // Runs after the input step, so a newly picked character enters the fade in this same update.
    UpdatePanel(local);
    UpdateReadyStamp(local);
    return 1;
}

void CCharSelectOneScene::UpdatePanel(int slot)
{
    const CRacer* racer = RacerAt(slot);
    if (racer == nullptr)
        return;
    // There is no picture for an absent slot here; a character out of range passes an empty list,
    // and the layers still slide.
    const int c = racer->GetCharacter();
    if (c >= 0 && c < kCharacterCount)
        FadePanel(slot, {m_portrait[c].get(), m_name[c].get(), m_detail[c].get()});
    else
        FadePanel(slot, {});
    for (int layer = 0; layer < kLayers; ++layer)
        SlideLayer(layer, slot, kSlideTargets[layer]);
}

void CCharSelectOneScene::UpdateReadyStamp(int slot)
{
    StepStamp(slot, 2.0f, kStampStep, 1.0f);
}

int CCharSelectOneScene::Draw()
{
    const int local = GetLocalSlot();
    const CRacer* racer = RacerAt(local);
    if (m_background == nullptr || racer == nullptr)
        return 0;
    // With the depth test off the pictures cover each other in call order, from the background up
    // to the stamp.
    DepthTest(false);
    m_background->DrawStretched(0.0f, 0.0f, &kScreen, kOpaqueWhiteColour);
    const int c = racer->GetCharacter();
    // Out of range, the character's three pictures are skipped while the rest of the screen is
    // still drawn.
    if (c >= 0 && c < kCharacterCount) {
        m_portrait[c]->DrawStretched(m_slidePos[0][local], 0.0f, &kScreen, kOpaqueWhiteColour);
        m_name[c]->DrawStretched(m_slidePos[1][local], 530.0f, &kNames[c], kOpaqueWhiteColour);
        m_detail[c]->DrawStretched(m_slidePos[2][local], 530.0f, &kDetails[c], kOpaqueWhiteColour);
    }
    m_windowFrame->DrawStretched(550.0f, 15.0f, &kWindowFrame, kOpaqueWhiteColour);
    m_arrowSprite->DrawStretched(10.0f, 720.0f, &kArrow, kOpaqueWhiteColour);
    m_arrowSprite->DrawStretched(955.0f, 720.0f, &kArrow, kOpaqueWhiteColour, TEXCORNER_MIRROR_X);
    const int colour = racer->GetColour();
    if (colour >= 0 && colour < 4)
        m_colourMarkSprite->DrawStretched(755.0f, kColourMarkY[colour], &kColourMark, kOpaqueWhiteColour);
    m_bandSprite->DrawRotated(-50.0f, 30.0f, &kBand, kBandAngle, kOpaqueWhiteColour);
    const int m = m_messageIndex >= 0 && m_messageIndex < kMessages ? m_messageIndex : 0;
    // For message 0 at scroll 100 this gives about x 164.6 and y -89.5. The message has the same
    // angle as the band beneath it.
    m_messageSprite->DrawRotated(kMessageStartX[m] - kMessageStepX * m_messageScroll,
                                 kMessageStartY[m] + kMessageStepY * m_messageScroll, &kMessageRects[m], kBandAngle,
                                 kOpaqueWhiteColour);
    // Leaves the stencil mark that DrawRacer tests against.
    MaskWindow(kModelWindow.left, kModelWindow.top, kModelWindow.right, kModelWindow.bottom);
    DrawStamp(local, 512.0f, 384.0f);
    DepthTest(true);
    return 1;
}

// Draws the model only where Draw has marked the window, so calling it first would test against
// whatever the stencil held before.
void CCharSelectOneScene::DrawRacer()
{
    CRacer* racer = RacerAt(GetLocalSlot());
    if (racer == nullptr)
        return;
    StencilTestEqual(1);
    racer->Draw();
    StencilOff();
}

int CCharSelectOneScene::DrawFrame(int sceneIndex)
{
    if (sceneIndex != SCENE_CHAR_SELECT_ONLINE) {
        const int drawn = Draw();
        DrawRacer();
        return drawn;
    }
    // Held over the whole frame, so a peer's choice cannot swap a racer's model or colour between
    // the panel pictures and the model.
    const qplat::CriticalSectionLock lock(g_NetLock);
    const int drawn = Draw();
    DrawRacer();
    DrawStartSign();
    return drawn;
}

// Checks a received choice completely before touching a racer, so a false result leaves the racers
// as they were. The body must have exactly the encoded size.
bool CCharSelectOneScene::ApplyPeerChoice(const void* body, std::size_t length, int senderSlot)
{
    if (body == nullptr || length != kCharacterChoiceSize || m_racers == nullptr)
        return false;
    const CharacterChoice choice = DecodeCharacterChoice(static_cast<const std::uint8_t*>(body));
    // A peer may speak only for its own slot, and never for the local player's.
    if (choice.slot < 0 || choice.slot >= kSlots || choice.slot != senderSlot || choice.slot == g_LocalPlayerIndex)
        return false;
    // The sixth character is not refused while this machine has it locked:
    // the sender's own save data unlocks it there, and the host gives it to
    // computer racers at random; refusing it would leave the machines with
    // different racers in one race.
    if (choice.character < 0 || choice.character >= kCharacterCount)
        return false;
    // The control test is a range, so it relies on RACER_HUMAN being the lowest and RACER_ABSENT
    // the highest control value.
    if (choice.control < RACER_HUMAN || choice.control > RACER_ABSENT || choice.ready < 0 || choice.ready > 1)
        return false;
    CList<CRacer*>* models = GetRacerModels();
    // The cast comes after the test for negative characters; the list may still be shorter than
    // the character count, so its own count is tested too.
    const auto character = static_cast<std::uint32_t>(choice.character);
    const CRacer* model = models != nullptr && character < models->GetCount() ? models->GetAt(character) : nullptr;
    // The colour limit depends on the model: with a variation count of 4, colours 0 to 3 pass.
    if (model == nullptr || model->GetBody() == nullptr || choice.colour < 0 ||
        choice.colour >= model->GetBody()->GetColourSets()->variationCount)
        return false;
    // Only the writing needs the lock, so a refused message never waits for a frame to finish.
    const qplat::CriticalSectionLock lock(g_NetLock);
    CRacer& racer = m_racers[choice.slot];
    // The model is copied first and the sent values are set on top; in the other order the copy
    // could overwrite them.
    racer.CopyFrom(*model);
    racer.SetCharacter(choice.character);
    racer.SetControlState(choice.control);
    racer.SetReady(choice.ready);
    racer.SetColour(choice.colour);
    return true;
}
