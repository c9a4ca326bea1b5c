// The local versus race (scene 8): the shared race HUD plus one bottom
// panel per racer with its portrait, power gauge and score. It also runs
// the preview race behind the versus setup.
#pragma once

#include "game/scenes/RaceScene.h"

class CCamera;
class CGraphicsDevice;

class CLocalRaceScene : public CRaceScene {
public:
    int GetSceneId() const override { return SCENE_LOCAL_RACE; }
    // Stores the device, makes the camera current and clones the HUD.
    int Load(CGraphicsDevice* device, CList<CImageSprite*>* images, CCamera* camera);
    int Update(CInputManager* input) override;
    // Skipped for an absent racer.
    void DrawPanel(int index);
    // Every racer's panel.
    void DrawPanels() override;
};
