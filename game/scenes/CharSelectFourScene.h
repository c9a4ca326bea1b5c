// The four-player character select of local versus (scene 4): four panels
// side by side, one per racer slot. Each player picks on its own pad;
// player 1 can move a cursor onto a computer racer's slot and pick for it,
// and the spell-card button switches a slot between human, computer and
// absent.
#pragma once

#include "game/race/RaceTypes.h"
#include "game/scenes/CharSelectScene.h"

#include <memory>

class CCamera;

class CCharSelectFourScene : public CCharSelectScene {
public:
    static constexpr float kMessageLength = 1700.0f;
    static constexpr int kMessages = 4;
    static constexpr float kPanelWidth = 256.0f;
    // Portrait index of an absent slot.
    static constexpr int kAbsentPortrait = kCharacterCount;

    CCharSelectFourScene();
    ~CCharSelectFourScene() override;

    int GetSceneId() const override { return SCENE_CHAR_SELECT_FOUR; }

    // Also each slot's own clones of every character's pictures, so that
    // each panel fades on its own.
    int Load(CGraphicsDevice* device, CList<CImageSprite*>* images, CList<CSoundHandle*>* sounds, CCamera* camera);
    int Release();
    int Init(CRacer* racers) override;
    // The highlight's hue, player 1's cursor, the marquee and the blink,
    // then for each slot its panel, stamp, input step and motion.
    int Update();
    void UpdatePanel(int slot) override;
    void UpdateReadyStamp(int slot) override;

    // The director's whole draw step: backdrops, each panel with its racer
    // clipped to the panel's model window, separators, the cursor
    // highlight, the message band and the start sign. 0 without pictures.
    int Draw();
    void DrawPanel(int slot);

    // A panel layer's share of its picture, 0 to 1.
    float LayerFraction(int layer, int slot) const;
    float GetHue() const { return m_hue; }

private:
    std::unique_ptr<CImageSprite> m_panelBackdrop;
    std::unique_ptr<CImageSprite> m_portraitFrame;
    std::unique_ptr<CImageSprite> m_portrait[kSlots][kCharacterCount + 1];
    std::unique_ptr<CImageSprite> m_name[kSlots][kCharacterCount];
    std::unique_ptr<CImageSprite> m_detail[kSlots][kCharacterCount];
    std::unique_ptr<CImageSprite> m_absentSign;
    float m_hue = 0.0f;
};
