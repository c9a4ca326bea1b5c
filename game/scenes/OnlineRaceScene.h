// The online versus race (scene 7): the shared race HUD, the local player's
// own panel at the bottom left, and one compact row at the top right for
// each other player present (portrait, power gauge, guard bar, held items,
// spell icons, score), each row fading while a racer flies behind it.
#pragma once

#include "game/scenes/RaceScene.h"

class CCamera;
class CGraphicsDevice;

class COnlineRaceScene : public CRaceScene {
public:
    // The six row pictures, each with its own clone.
    enum RowSprite : int {
        ROW_PORTRAIT = 0,
        ROW_BACKGROUND = 1,
        ROW_GAUGE = 2,
        ROW_GUARD = 3,
        ROW_ITEM = 4,
        ROW_ICONS = 5,
        ROW_SPRITE_COUNT = 6,
    };
    static constexpr float kRowHeight = 50.0f;

    COnlineRaceScene() = default;
    ~COnlineRaceScene() override;
    COnlineRaceScene(const COnlineRaceScene&) = delete;
    COnlineRaceScene& operator=(const COnlineRaceScene&) = delete;

    int GetSceneId() const override { return SCENE_ONLINE_RACE; }
    // Stores the device, makes the camera current, clones the HUD and the
    // rows; 0 (nothing kept) without the scene set's images.
    int Load(CGraphicsDevice* device, CList<CImageSprite*>* images, CCamera* camera);
    void Release();
    int Init(CRacer* racers) override;
    int Update(CInputManager* input) override;

    // Row alpha `index` one fade step against row area `index`.
    void FadeRowPanels(int index);
    // Row alpha `index` onto the row pictures (and the score's for another
    // player's row).
    void SetRowAlpha(int index);
    // The local racer's bottom panel, or another present racer's row `row`;
    // nothing for an absent racer.
    void DrawPlayerHud(int index, int row);
    // Every slot's: the other players present take the rows in slot order.
    void DrawPlayerHuds();
    void DrawPanels() override { DrawPlayerHuds(); }

    float GetRowAlpha(int index) const { return index >= 0 && index < 4 ? m_rowAlpha[index] : 0.0f; }
    // The screen area row alpha `index` is faded against.
    static FRect RowArea(int index);

private:
    void DrawRow(const CRacer& racer, int row);

    CImageSprite* m_rowSprites[ROW_SPRITE_COUNT] = {};
    float m_rowAlpha[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};
