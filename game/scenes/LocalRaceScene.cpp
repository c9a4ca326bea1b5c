#include "game/scenes/LocalRaceScene.h"

#include "engine/graphics/Camera.h"
#include "engine/graphics/Texture.h"
#include "game/app/ImageSprite.h"
#include "game/app/ScreenHelpers.h"
#include "game/race/Racer.h"
#include "game/race/SpellCardController.h"

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr int kAlignTopLeft = TEXALIGN_LEFT | TEXALIGN_TOP;

// Left, top, right, bottom.
constexpr FRect Rect(float left, float top, float right, float bottom) { return FRect(left, right, top, bottom); }

constexpr FRect kGaugeShape = Rect(0, 540, 70, 640);
constexpr FRect kGaugeFill = Rect(70, 200, 140, 300);
constexpr FRect kGaugeFrame = Rect(0, 200, 70, 300);

struct ScoreDigits {
    FRect rects[10];
    constexpr ScoreDigits() : rects()
    {
        for (int d = 0; d < 10; ++d)
            rects[d] = Rect(140.0f + 20.0f * d, 270.0f, 160.0f + 20.0f * d, 300.0f);
    }
};
constexpr ScoreDigits kScoreDigits;

} // namespace

int CLocalRaceScene::Load(CGraphicsDevice* device, CList<CImageSprite*>* images, CCamera* camera)
{
    m_device = device;
    SetCurrentCamera(camera);
    return CRaceScene::Load(images);
}

int CLocalRaceScene::Update(CInputManager* input)
{
    UpdateCommon(input);
    return 1;
}

void CLocalRaceScene::DrawPanel(int index)
{
    CRacer* racer = RacerAt(index);
    if (!IsPresent(racer) || m_panelSprites[0] == nullptr)
        return;
    // The panel covers the spell's cut-in picture.
    if (racer->GetSpellCard() != nullptr)
        racer->GetSpellCard()->DrawCutIn();
    DrawPortrait(index);
    const float offset = 256.0f * static_cast<float>(index);
    float power = racer->GetShownPower();
    power = power < 0.0f ? 0.0f : (power > 1.0f ? 1.0f : power);
    // The fill shows only inside the gauge's shape.
    m_panelSprites[1]->Draw(160.0f + offset, 660.0f, &kGaugeShape, kWhite, 0, 0, kAlignTopLeft);
    StencilBeginMask(1);
    m_panelSprites[1]->Draw(160.0f + offset, 660.0f, &kGaugeShape, kWhite, 0, 0, kAlignTopLeft);
    StencilEndMask();
    StencilTestEqual(1);
    m_panelSprites[2]->Draw(160.0f + offset, 755.0f - power * 100.0f, &kGaugeFill, kWhite, 0, 0, kAlignTopLeft);
    StencilOff();
    m_panelSprites[0]->Draw(160.0f + offset, 660.0f, &kGaugeFrame, kWhite, 0, 0, kAlignTopLeft);
    m_panelSprites[4]->SetScale(1.0f, 1.0f, 1.0f);
    DrawNumber(10.0f + offset, 730.0f, racer->GetShownScore(), m_panelSprites[4], kScoreDigits.rects);
}
