// The arcade race (scene 9): one human racer against the computer on a stage
// of the arcade story, under the stage's rule. On top of the shared race HUD
// it shows the bottom panels without scores, the local racer's stage counter
// (items collected, enemies knocked off or racers out, against the target),
// the clear banner that grows while it fades or the game-over banner that
// falls and bounces, and its own menu, which is the in-race pause menu and,
// after a failed stage, the continue menu.
#pragma once

#include "game/scenes/PauseMenu.h"
#include "game/scenes/RaceScene.h"
#include "game/race/StageMap.h"

#include <string>

class CCamera;
class CGraphicsDevice;

// Scene-set image of the banners and the counter.
constexpr int kArcadeImage = 28;

// A racer's stage counter under a rule: what it counts towards which target,
// with the icon drawn right of it.
struct ArcadeCounter {
    int value = 0;
    int target = 0;
    FRect icon;
};

class CArcadeRaceScene : public CRaceScene {
public:
    // Where the game-over banner starts and where it bounces.
    static constexpr float kBannerStartY = -160.0f;
    static constexpr float kBannerFloorY = 324.0f;
    static constexpr float kBannerGravity = 0.75f;
    static constexpr int kBannerBounces = 4;
    // How long after the stage is decided the scene moves on.
    static constexpr float kDecidedWait = 2.0f;

    CArcadeRaceScene() = default;
    ~CArcadeRaceScene() override;

    int GetSceneId() const override { return SCENE_ARCADE_RACE; }
    // Stores the device, makes the camera current, clones the HUD, the banner
    // and counter sprites and loads the continue menu; 0 when any is missing.
    int Load(CGraphicsDevice* device, CList<CImageSprite*>* images, CCamera* camera);
    void Release();
    // The shared HUD reset without stopping the music: a retry keeps it.
    int Init(CRacer* racers) override;
    int Update(CInputManager* input) override;

    void UpdateBanner();
    void DrawBanner();
    // Skipped for an absent racer; the local player's panel carries the counter.
    void DrawPanel(int index);
    // Right-anchored at x: the icon, the target, the slash and the value
    // padded to the target's digits. The number of pictures drawn.
    int DrawCounter(float x, float y, int value, int target, std::uint32_t colour, CImageSprite* sprite,
                    const FRect* digits, const FRect& icon);
    bool IsMenuOpen() const { return m_continueMenu.IsOpen(); }
    void DrawMenu();
    // In rules 0 and 2 every enemy only shoots from its place.
    static void SetupEnemies(StageEnemyList* enemies);

    // The counter of a rule for a racer's counts (false for a rule without one).
    static bool CounterOfRule(int rule, int mushrooms, int enemies, int othersOut, ArcadeCounter* counter);
    // "05/30": the value padded to as many digits as the target.
    static std::string CounterText(int value, int target);

    CPauseMenu* GetContinueMenu() { return &m_continueMenu; }
    CImageSprite* GetBannerSprite() const { return m_bannerSprite; }
    float GetBannerY() const;
    float GetBannerSpeed() const { return m_bannerSpeed; }
    int GetBannerBounces() const { return m_bannerBounces; }

private:
    CImageSprite* m_bannerSprite = nullptr;
    CImageSprite* m_counterSprite = nullptr;
    CPauseMenu m_continueMenu;
    float m_bannerSpeed = 0.0f;
    int m_bannerBounces = 0;
};
