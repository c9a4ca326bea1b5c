/*
 * Gives each of four racer indices a 256-pixel column for its panel and leaves loading and the
 * common update to the base class.
 */
#include "game/scenes/LocalRaceScene.h"

#include "engine/graphics/Camera.h"
#include "engine/graphics/Texture.h"
#include "game/base/ImageSprite.h"
#include "game/race/Racer.h"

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
    // Index 3 moves the score right by 768.
    DrawPanelScore(racer, 256.0f * static_cast<float>(index));
}

void CLocalRaceScene::DrawPanels()
{
    for (int i = 0; i < 4; ++i)
        DrawPanel(i);
}
