/*
 * Draws the race HUD as a full panel for the local player and a stack of narrow rows for the other
 * racers present. Load clones one HUD image into each row sprite, and all rows draw with that same
 * set. DrawPlayerHuds therefore goes racer by racer: it picks the row, DrawPlayerHud sets the
 * alpha, and DrawRow draws before the next racer changes it.
 */
#include "game/scenes/OnlineRaceScene.h"

#include "engine/graphics/Camera.h"
#include "game/base/ImageSprite.h"
#include "game/base/NetState.h"
#include "game/race/Racer.h"
#include "game/scenes/SceneLayout.h"

namespace {

using scenelayout::kAlignTopLeft;
using scenelayout::kWhite;

constexpr FRect kRowBackground = scenelayout::Rect(140, 200, 357, 246);
constexpr FRect kSmallPortrait5 = scenelayout::Rect(260, 600, 300, 640);
constexpr FRect kItemMark = scenelayout::Rect(358, 230, 372, 242);
constexpr FRect kBarrierIcon = scenelayout::Rect(358, 200, 372, 214);
constexpr FRect kSpellIcon = scenelayout::Rect(358, 215, 372, 229);
constexpr float kRowScoreScale = 0.75f;

FRect SmallPortrait(int character)
{
    // Character 2 spans x 480 to 520.
    return scenelayout::Rect(400.0f + 40.0f * character, 200.0f, 440.0f + 40.0f * character, 240.0f);
}

// Limits a gauge value to 0 to 1, so a bar cannot read beyond its picture.
float Unit(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

} // namespace

COnlineRaceScene::~COnlineRaceScene() { Release(); }

int COnlineRaceScene::Load(CGraphicsDevice* device, CList<CImageSprite*>* images, CCamera* camera)
{
    // Deletes the row sprites of an earlier load before their pointers are overwritten.
    Release();
    m_device = device;
    SetCurrentCamera(camera);
    if (CRaceScene::Load(images) == 0)
        return 0;
    const CImageSprite* hud = ImageAt(images, kRaceHudImage);
    for (CImageSprite*& sprite : m_rowSprites)
        sprite = hud->Clone();
    return 1;
}

void COnlineRaceScene::Release()
{
    CRaceScene::Release();
    for (CImageSprite*& sprite : m_rowSprites) {
        delete sprite;
        sprite = nullptr;
    }
}

int COnlineRaceScene::Init(CRacer* racers)
{
    ResetHud(racers);
    for (float& alpha : m_rowAlpha)
        alpha = 1.0f;
    ResetRaceGlobals();
    PlayStageBgmUnlessKept();
    return 1;
}

int COnlineRaceScene::Update(CInputManager* input)
{
    UpdateCommon(input);
    return 1;
}

FRect COnlineRaceScene::RowArea(int index)
{
    const float top = 19.0f + kRowHeight * static_cast<float>(index);
    return scenelayout::Rect(795.0f, top, 1024.0f, top + kRowHeight);
}

void COnlineRaceScene::FadeRowPanels(int index)
{
    if (index < 0 || index > 3)
        return;
    FadeOverArea(m_rowAlpha[index], RowArea(index));
}

void COnlineRaceScene::SetRowAlpha(int index)
{
    if (index < 0 || index > 3)
        return;
    const float alpha = m_rowAlpha[index];
    for (CImageSprite* sprite : m_rowSprites)
        if (sprite != nullptr)
            sprite->SetAlpha(alpha);
    // The score and a character-5 portrait of a row are drawn with panel
    // pictures: they take the row's alpha too.
    if (index != g_LocalPlayerIndex) {
        // These pictures also serve the local player's panel, so the local index must leave them
        // alone.
        if (m_panelSprites[4] != nullptr)
            m_panelSprites[4]->SetAlpha(alpha);
        if (m_portrait5Sprite != nullptr)
            m_portrait5Sprite->SetAlpha(alpha);
    }
}

void COnlineRaceScene::DrawPlayerHud(int index, int row)
{
    const CRacer* racer = RacerAt(index);
    if (!IsPresent(racer) || m_rowSprites[0] == nullptr)
        return;
    if (index == g_LocalPlayerIndex) {
        // The local player's panel always sits at the left.
        if (const CRacer* local = DrawPanelBase(index, 0.0f))
            DrawPanelScore(local, 0.0f);
        return;
    }
    // The sprites still carry the previous racer's alpha at this point.
    SetRowAlpha(index);
    DrawRow(*racer, row);
}

void COnlineRaceScene::DrawPlayerHuds()
{
    int row = 0;
    for (int i = 0; i < 4; ++i) {
        // Rows are numbered without gaps: with local player 1 and racer 2 absent, racers 0 and 3
        // get rows 0 and 1. The row passed for a local or absent racer, which can be -1, is not
        // used, as DrawPlayerHud returns first.
        const bool other = i != g_LocalPlayerIndex && IsPresent(RacerAt(i));
        // The local and an absent racer take no row.
        DrawPlayerHud(i, other ? row : row - 1);
        if (other)
            ++row;
    }
}

void COnlineRaceScene::DrawRow(const CRacer& racer, int row)
{
    const float dy = kRowHeight * static_cast<float>(row);
    m_rowSprites[ROW_BACKGROUND]->Draw(800.0f, 20.0f + dy, &kRowBackground, kWhite, 0, 0, kAlignTopLeft);
    const int character = racer.GetCharacter();
    // Character 5 has a sprite of its own; without it the row shows no portrait, since the other
    // branch stops at 4.
    if (character == 5 && m_portrait5Sprite != nullptr) {
        m_portrait5Sprite->Draw(803.0f, 24.0f + dy, &kSmallPortrait5, kWhite, 0, 0, kAlignTopLeft);
    } else if (character >= 0 && character < 5) {
        const FRect source = SmallPortrait(character);
        m_rowSprites[ROW_PORTRAIT]->Draw(803.0f, 24.0f + dy, &source, kWhite, 0, 0, kAlignTopLeft);
    }
    const float power = Unit(racer.GetShownPower());
    if (power > 0.0f) {
        // The gauge grows upwards: at power 0.5 it is 20 high and starts at 44, so its foot stays
        // at 64.
        const FRect gauge = scenelayout::Rect(391.0f, 200.0f, 400.0f, 200.0f + 40.0f * power);
        m_rowSprites[ROW_GAUGE]->Draw(842.0f, 64.0f - 40.0f * power + dy, &gauge, kWhite, 0, 0, kAlignTopLeft);
    }
    // The bar shrinks towards its left end.
    const float guard = Unit(racer.GetShownGuard());
    if (guard > 0.0f) {
        // The drawing position is fixed and the source loses its left part: at guard 0.5 it runs
        // from 206.5 to 273, a width of 66.5.
        const FRect bar = scenelayout::Rect(273.0f - 133.0f * guard, 247.0f, 273.0f, 256.0f);
        m_rowSprites[ROW_GUARD]->Draw(877.0f, 53.0f + dy, &bar, kWhite, 0, 0, kAlignTopLeft);
    }
    const int held = racer.GetHeldItemCount();
    // At most two marks are drawn, 13 apart, however many items are held.
    for (int k = 0; k < held && k < 2; ++k)
        m_rowSprites[ROW_ITEM]->Draw(873.0f, 22.0f + 13.0f * static_cast<float>(k) + dy, &kItemMark, kWhite, 0, 0,
                                     kAlignTopLeft);
    if (racer.HasIcon(ITEM_SPELL_1))
        m_rowSprites[ROW_ICONS]->Draw(858.0f, 22.0f + dy, &kBarrierIcon, kWhite, 0, 0, kAlignTopLeft);
    if (racer.HasIcon(ITEM_SPELL_2))
        m_rowSprites[ROW_ICONS]->Draw(858.0f, 35.0f + dy, &kSpellIcon, kWhite, 0, 0, kAlignTopLeft);
    CImageSprite* digits = m_panelSprites[4];
    // This sprite is shared with the score panels, so the smaller scale is undone after the
    // number.
    digits->SetScale(kRowScoreScale, kRowScoreScale, 1.0f);
    DrawNumber(890.0f, 25.0f + dy, racer.GetShownScore(), digits, PanelScoreDigits());
    digits->SetScale(1.0f, 1.0f, 1.0f);
}
