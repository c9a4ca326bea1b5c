/*
 * Shows four character panels side by side and steps each slot's choice, slide and fade. Load
 * gives each slot its own sprite clones, Init sets where the layers start, and Update moves the
 * state that Draw turns into pictures. The slide positions do not move the pictures here:
 * LayerFraction turns them into the share of each picture that is uncovered. Draw works through
 * the panels one at a time, because each racer model is clipped by a stencil mask that its own
 * panel has just written.
 */
#include "game/scenes/CharSelectFourScene.h"

#include "engine/graphics/Camera.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/Texture.h"
#include "engine/input/InputManager.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/NetState.h"
#include "game/base/ScreenHelpers.h"
#include "game/race/Racer.h"
#include "game/scenes/SceneLayout.h"
#include "game/scenes/SceneSlots.h"

#include <algorithm>

namespace {

// A cell together with the scene-set image it lies in, since one character's pictures can come
// from a different image than the next one's.
struct Picture {
    int image;
    FRect rect;
};

// Indexed by character, with the absent slot's picture last at kAbsentPortrait. Load clones from
// the image named here and DrawPanel cuts by the rect, so both must change together.
constexpr Picture kPortraits[kCharacterCount + 1] = {
    {kSelectPortraitsImage, scenelayout::Rect(0, 0, 256, 768)},   {kSelectPortraitsImage, scenelayout::Rect(256, 0, 512, 768)},
    {kSelectPortraitsImage, scenelayout::Rect(512, 0, 768, 768)}, {kSelectPortraitsImage, scenelayout::Rect(768, 0, 1024, 768)},
    {kSelectPanelsImage, scenelayout::Rect(0, 0, 256, 768)},      {kSelectExtraImage, scenelayout::Rect(768, 0, 1024, 768)},
    {kSelectPanelsImage, scenelayout::Rect(512, 0, 768, 768)}, // absent
};
constexpr Picture kNames[kCharacterCount] = {
    {kSelectPortraitsImage, scenelayout::Rect(0, 770, 260, 890)},   {kSelectPortraitsImage, scenelayout::Rect(260, 770, 520, 890)},
    {kSelectPortraitsImage, scenelayout::Rect(520, 770, 780, 890)}, {kSelectPortraitsImage, scenelayout::Rect(0, 885, 260, 1005)},
    {kSelectPortraitsImage, scenelayout::Rect(260, 885, 520, 1005)}, {kSelectExtraImage, scenelayout::Rect(0, 600, 260, 720)},
};
constexpr Picture kDetails[kCharacterCount] = {
    {kSelectPanelsImage, scenelayout::Rect(0, 770, 260, 888)},   {kSelectPanelsImage, scenelayout::Rect(260, 770, 520, 888)},
    {kSelectPanelsImage, scenelayout::Rect(520, 770, 780, 888)}, {kSelectPanelsImage, scenelayout::Rect(0, 888, 260, 1006)},
    {kSelectPanelsImage, scenelayout::Rect(260, 888, 520, 1006)}, {kSelectExtraImage, scenelayout::Rect(0, 720, 300, 840)},
};
constexpr FRect kBackdrop = scenelayout::Rect(256, 0, 512, 768);
constexpr FRect kSeparator = scenelayout::Rect(990, 0, 998, 800);
constexpr FRect kHighlight = scenelayout::Rect(768, 0, 1024, 768);
constexpr FRect kBand = scenelayout::Rect(0, 870, 1024, 920);
// The last cell lies in another picture than the first three; Draw switches sprites for it.
constexpr FRect kMessageRects[CCharSelectFourScene::kMessages] = {
    scenelayout::Rect(0, 585, 500, 645), scenelayout::Rect(0, 930, 1020, 975), scenelayout::Rect(0, 975, 1020, 1020),
    scenelayout::Rect(0, 840, 680, 880)};
constexpr FRect kPortraitFrame = scenelayout::Rect(510, 500, 744, 867);
constexpr FRect kComputerLabel = scenelayout::Rect(820, 520, 990, 600);
constexpr FRect kColourMark = scenelayout::Rect(860, 130, 878, 150);
constexpr FRect kArrows = scenelayout::Rect(878, 130, 916, 155);
constexpr FRect kAbsentSign = scenelayout::Rect(260, 640, 500, 780);
constexpr float kStampStep = 0.05f;
constexpr float kHueStep = 3.0f;

// The labels are stacked 80 apart: row 2 spans y 360 to 440.
FRect PlayerLabel(int row)
{
    const float top = 200.0f + 80.0f * static_cast<float>(row);
    return scenelayout::Rect(870.0f, top, 990.0f, top + 80.0f);
}

} // namespace

CCharSelectFourScene::CCharSelectFourScene() = default;

CCharSelectFourScene::~CCharSelectFourScene() { CCharSelectFourScene::Release(); }

int CCharSelectFourScene::Load(CGraphicsDevice* device, CList<CImageSprite*>* images, CList<CSoundHandle*>* sounds,
                               CCamera* camera)
{
    CCharSelectFourScene::Release();
    BeginLoad(device, camera);
    // Any failure releases everything, so the scene is either fully loaded or empty. Draw relies
    // on this when it tests a single sprite.
    if (ImageAt(images, kSelectPortraitsImage) == nullptr || !CCharSelectScene::Load(images, sounds)) {
        CCharSelectFourScene::Release();
        return 0;
    }
    m_panelBackdrop = CloneImage(images, kSelectPanelsImage);
    m_portraitFrame = CloneImage(images, kSelectPartsImage);
    m_absentSign = CloneImage(images, kSelectExtraImage);
    // Two slots may show the same character at different stages of a fade, so a sprite shared
    // between slots would carry the wrong alpha for one of them.
    for (int i = 0; i < kSlots; ++i) {
        for (int c = 0; c <= kCharacterCount; ++c)
            m_portrait[i][c] = CloneImage(images, kPortraits[c].image);
        for (int c = 0; c < kCharacterCount; ++c) {
            m_name[i][c] = CloneImage(images, kNames[c].image);
            m_detail[i][c] = CloneImage(images, kDetails[c].image);
        }
    }
    m_messageLength = kMessageLength;
    return 1;
}

int CCharSelectFourScene::Release()
{
    CCharSelectScene::Release();
    m_panelBackdrop.reset();
    m_portraitFrame.reset();
    m_absentSign.reset();
    for (int i = 0; i < kSlots; ++i) {
        for (auto& p : m_portrait[i])
            p.reset();
        for (int c = 0; c < kCharacterCount; ++c) {
            m_name[i][c].reset();
            m_detail[i][c].reset();
        }
    }
    return 1;
}

int CCharSelectFourScene::Init(CRacer* racers)
{
    SetRacers(racers);
    m_hue = 0.0f;
    ResetMarquee(2.0f);
    for (int i = 0; i < kSlots; ++i) {
        const float x0 = kPanelWidth * static_cast<float>(i);
        // The starts are screen positions, offset by the panel: slot 1 gets 256, 260 and 768.
        // Measured against its right edge of 512, the portrait starts half open and the detail
        // picture already whole.
        m_slideStart[0][i] = x0;
        m_slideStart[1][i] = x0 + 4.0f;
        m_slideStart[2][i] = x0 + 512.0f;
        ResetPanel(i);
    }
    ApplyRaceModelsTo(racers, kSlots, SCENE_CHAR_SELECT_FOUR, g_RacerModels);
    SetRacePhase(RACE_PHASE_NOT_RACING);
    PlayMenuBgm();
    return 1;
}

int CCharSelectFourScene::Update()
{
    scenelayout::TurnAngle(m_hue, kHueStep);
    // The cursor is stepped from the local player's pad only; without a racer or an input manager
    // it stays where it is.
    if (const CRacer* local = RacerAt(g_LocalPlayerIndex); local != nullptr && local->GetInputManager() != nullptr)
        StepCursorSlot(local->GetInputManager()->GetPadState(g_LocalPlayerIndex));
    AdvanceMarquee(kMessages);
    UpdateBlink();
    for (int i = 0; i < kSlots; ++i) {
        // The panel is handled before the slot's input, so a character picked in this update
        // reaches the fade in the next one.
        UpdatePanel(i);
        UpdateReadyStamp(i);
        UpdatePlayer(i, i);
        if (CRacer* racer = RacerAt(i))
            racer->UpdateMotion();
    }
    return 1;
}

void CCharSelectFourScene::UpdatePanel(int slot)
{
    const CRacer* racer = RacerAt(slot);
    if (racer == nullptr)
        return;
    const int c = racer->GetCharacter();
    // Absence is tested before the character, because an absent racer may still hold a valid
    // character number. Only the absent portrait is handed over then, with no name or detail.
    if (racer->GetControlState() == RACER_ABSENT)
        FadePanel(slot, {m_portrait[slot][kAbsentPortrait].get()});
    else if (c >= 0 && c < kCharacterCount)
        FadePanel(slot, {m_portrait[slot][c].get(), m_name[slot][c].get(), m_detail[slot][c].get()});
    else
        FadePanel(slot, {});
    // The target is the panel's right edge, the same value LayerFraction divides by, so a layer
    // that arrives is fully open. For slot 2 both are 768.
    const float target = kPanelWidth * static_cast<float>(slot) + kPanelWidth;
    for (int layer = 0; layer < kLayers; ++layer)
        SlideLayer(layer, slot, target);
}

void CCharSelectFourScene::UpdateReadyStamp(int slot)
{
    StepStamp(slot, 1.0f, kStampStep, 0.5f);
}

// Turns a layer's slide position into its open share: in slot 2, position 384 against the right
// edge 768 gives 0.5.
float CCharSelectFourScene::LayerFraction(int layer, int slot) const
{
    // Divided by the panel's right edge on the screen, so the panels of
    // slots 1-3 begin their wipe part-way open. Past 1 the cut would reach
    // beyond the picture's own cell into its neighbours.
    const float right = kPanelWidth * static_cast<float>(slot) + kPanelWidth;
    return std::clamp(m_slidePos[layer][slot] / right, 0.0f, 1.0f);
}

int CCharSelectFourScene::Draw()
{
    if (m_panelBackdrop == nullptr || m_racers == nullptr)
        return 0;
    // All backdrops go down before any panel, with the depth test off so that they lie behind the
    // models whatever their depth.
    for (int i = 0; i < kSlots; ++i) {
        DepthTest(false);
        m_panelBackdrop->DrawStretched(kPanelWidth * static_cast<float>(i), 0.0f, &kBackdrop, kOpaqueWhiteColour);
        DepthTest(true);
    }
    for (int i = 0; i < kSlots; ++i) {
        // The stencil must be empty before DrawPanel marks this slot's window, and is emptied
        // again after the model. A mark left over would let the next racer show through this
        // panel's window.
        if (m_device != nullptr)
            m_device->ClearStencil();
        DrawPanel(i);
        StencilTestEqual(1);
        m_racers[i].Draw();
        StencilOff();
        if (m_device != nullptr)
            m_device->ClearStencil();
    }
    for (int i = 0; i < kSlots; ++i) {
        DepthTest(false);
        // An offset of 252 centres the 8 wide strip on the panel border: after slot 0 it covers x
        // 252 to 260.
        m_separatorSprite->DrawStretched(kPanelWidth * static_cast<float>(i) + 252.0f, 0.0f, &kSeparator,
                                         kOpaqueWhiteColour);
        DepthTest(true);
    }
    m_highlightSprite->DrawGradient(kPanelWidth * static_cast<float>(m_cursorSlot), 0.0f, &kHighlight,
                                    HsvToArgb(m_hue, 1.0f, 1.0f), HsvToArgb(m_hue + 60.0f, 1.0f, 1.0f));
    DepthTest(false);
    m_bandSprite->DrawStretched(0.0f, 25.0f, &kBand, kOpaqueWhiteColour);
    // An index outside the table falls back to message 0, so the rect lookup below stays in range.
    const int m = m_messageIndex >= 0 && m_messageIndex < kMessages ? m_messageIndex : 0;
    CImageSprite* message = m == kMessages - 1 ? m_extraMessageSprite.get() : m_messageSprite.get();
    // Scroll 0 puts the message's left edge at the screen's right border, and scroll 300 puts it
    // at 724.
    message->DrawStretched(1024.0f - m_messageScroll, 25.0f, &kMessageRects[m], kOpaqueWhiteColour);
    DepthTest(true);
    DrawStartSign();
    return 1;
}

void CCharSelectFourScene::DrawPanel(int slot)
{
    const CRacer* racer = RacerAt(slot);
    if (racer == nullptr || m_panelBackdrop == nullptr)
        return;
    DepthTest(false);
    const float x0 = kPanelWidth * static_cast<float>(slot);
    const bool absent = racer->GetControlState() == RACER_ABSENT;
    // The character indexes the sprite and rect tables below, so it is clamped: -1 draws character
    // 0. The absent index lies one past the characters and is valid for portraits only, which is
    // why name and detail are skipped for it.
    const int c = absent ? kAbsentPortrait : std::clamp(racer->GetCharacter(), 0, kCharacterCount - 1);
    // Draws a layer at a fixed place while cutting its source cell to the open share, so the
    // picture is uncovered rather than moved.
    const auto drawLayer = [this, slot](CImageSprite& sprite, const FRect& whole, int layer, float x, float y) {
        FRect cut;
        MakeGaugeRect(&cut, whole.left, whole.top, whole.right, whole.bottom, LayerFraction(layer, slot));
        sprite.DrawStretched(x, y, &cut, kOpaqueWhiteColour);
    };
    drawLayer(*m_portrait[slot][c], kPortraits[c].rect, 0, x0, 0.0f);
    if (!absent) {
        drawLayer(*m_name[slot][c], kNames[c].rect, 1, x0, 530.0f);
        drawLayer(*m_detail[slot][c], kDetails[c].rect, 2, x0, 630.0f);
        m_portraitFrame->DrawStretched(x0 + 10.0f, 155.0f, &kPortraitFrame, kOpaqueWhiteColour);
        if (racer->GetControlState() == RACER_COMPUTER) {
            // The computer label is 170 wide against 120 for a player label. The 30 to the left
            // centre it on the panel: x 43 to 213 has its middle at 128.
            m_labelSprite->DrawStretched(x0 + 73.0f - 30.0f, 75.0f, &kComputerLabel, kOpaqueWhiteColour);
        } else {
            const FRect label = PlayerLabel(slot);
            m_labelSprite->DrawStretched(x0 + 73.0f, 75.0f, &label, kOpaqueWhiteColour);
        }
        const float colour = static_cast<float>(racer->GetColour());
        // Each colour step moves the mark up by 20, so colour 2 lands at y 453.
        m_colourMarkSprite->DrawStretched(x0 + 45.0f, 493.0f - 20.0f * colour, &kColourMark, kOpaqueWhiteColour);
    }
    m_arrowSprite->DrawStretched(x0 + 10.0f, 735.0f, &kArrows, kOpaqueWhiteColour);
    m_arrowSprite->DrawStretched(x0 + 208.0f, 735.0f, &kArrows, kOpaqueWhiteColour, TEXCORNER_MIRROR_X);
    // Marks the model window in the stencil; Draw then lets the racer through only where the mark
    // is. It has to run before the racer is drawn.
    MaskWindow(x0 + 17.0f, 180.0f, x0 + 237.0f, 480.0f);
    DepthTest(true);
    if (absent) {
        m_absentSign->SetAlpha(BlinkAlpha());
        m_absentSign->DrawStretched(x0 + 5.0f, 400.0f, &kAbsentSign, kOpaqueWhiteColour);
    }
    // The middle of the 256 by 768 panel.
    DrawStamp(slot, x0 + 128.0f, 384.0f);
}
