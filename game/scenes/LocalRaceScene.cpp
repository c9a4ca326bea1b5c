#include "game/scenes/LocalRaceScene.h"

#include "engine/graphics/Camera.h"
#include "engine/graphics/Texture.h"
#include "game/app/ImageSprite.h"
#include "game/race/Racer.h"
#include "game/scenes/SceneLayout.h"

namespace {

struct ScoreDigits {
    FRect rects[10];
    constexpr ScoreDigits() : rects()
    {
        for (int d = 0; d < 10; ++d)
            rects[d] = scenelayout::Rect(140.0f + 20.0f * d, 270.0f, 160.0f + 20.0f * d, 300.0f);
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
    const CRacer* racer = DrawPanelBase(index);
    if (racer == nullptr)
        return;
    const float offset = 256.0f * static_cast<float>(index);
    m_panelSprites[4]->SetScale(1.0f, 1.0f, 1.0f);
    DrawNumber(10.0f + offset, 730.0f, racer->GetShownScore(), m_panelSprites[4], kScoreDigits.rects);
}
