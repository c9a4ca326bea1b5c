// The result after a versus race (scene 14): the four racers posed side by
// side, six categories tallied for each and counted up one category at a
// time, bonus points to the highest and lowest of some categories, and the
// win, lose or draw pose by the totals. The local player's result then goes
// into the save data and, online, to the lobby and the other machines; the
// host (or the offline player) opens the menu to go on once every slot has
// seen its result.
#pragma once

#include "engine/core/List.h"
#include "engine/math/Geometry.h"
#include "game/base/Scene.h"
#include "game/scenes/PauseMenu.h"
#include "game/scenes/SceneAssets.h"

#include <cstdint>

class CGameCamera;
class CGraphicsDevice;
class CImageSprite;
class CInputManager;

// The tally's categories; RESULT_DONE once all six are counted.
enum ResultCategory : std::uint32_t {
    RESULT_SCORE = 0,
    RESULT_KNOCK_OUTS = 1,
    RESULT_FLAPS = 2,
    RESULT_CONTACTS = 3,
    RESULT_SELF_KNOCK_OUTS = 4,
    RESULT_TOTAL = 5,
    RESULT_DONE = 6,
};
constexpr int kResultCategories = 6;

// Scene-set images of the result screen.
constexpr int kResultImage = 21;

class CResultScene : public CScene {
public:
    // Frames of 0.02 before the count starts, and after it before the commit.
    static constexpr float kTallyStart = 2.0f;
    static constexpr float kEndHold = 0.3f;
    static constexpr float kBonusFlash = 2.0f;
    // The timers add 0.02 a frame: the 100th (or 15th) frame reaches its
    // mark even where the float sum falls a hair short of it.
    static constexpr float kTimerSlack = 0.001f;
    static constexpr std::int32_t kBonusHighest[kResultCategories] = {0, 5000, 4000, 3000, -3000, 0};
    static constexpr std::int32_t kBonusLowest[kResultCategories] = {0, 5000, -4000, 5000, 0, 0};
    static constexpr std::int32_t kCountStep[kResultCategories] = {100, 1, 1, 1, 1, 100};

    CResultScene() = default;
    ~CResultScene() override;

    int GetSceneId() const override { return SCENE_RESULT; }

    // Clones the background and the result picture, makes the camera
    // current and loads the menu; 0 (nothing kept) without images 2 and 21.
    int Load(CGraphicsDevice* device, CList<CImageSprite*>* images, CGameCamera* camera);
    void Release();
    // Starts the tally for the director's four racers.
    int Init(CRacer* racers);
    int Update(CInputManager* input);
    int Draw();

    // One frame of the current category's count; true when every present
    // racer has reached its target.
    bool CountUpStep(CInputManager* input);
    void ApplyCategoryBonus();
    // The racer's bonuses of all six categories.
    std::int32_t BonusSum(int racer) const;
    // Win, draw or lose by the totals (after the last category).
    void DecidePoses();
    // Stores and reports the local player's result (once).
    void Commit();

    void DrawRows(int racer);
    void DrawBonuses();
    // The value's digits from the last leftwards, right-anchored at x, then
    // the sign picture (if any) left of them.
    void DrawRightAligned(float x, float y, int value, std::uint32_t colour, CImageSprite* sprite,
                          const FRect* digits, const FRect* sign);
    void DrawModelClipped(const FRect& window, int racer);

    // The yaw in degrees that turns a body at the origin of `d` (eye minus
    // position) to face the eye.
    static float FaceYawDegrees(const Vec3& d);
    // The value a category counts up to for a racer.
    std::int32_t Target(int racer, std::uint32_t category) const;

    // The state, for the director and the tests.
    std::uint32_t GetCategory() const { return m_category; }
    std::int32_t GetShown(int racer, int category) const;
    std::int32_t GetBonus(int racer, int category) const;
    float GetBonusFlash(int category) const
    {
        return category >= 0 && category < kResultCategories ? m_bonusFlash[category] : 0.0f;
    }
    float GetTallyTimer() const { return m_tallyTimer; }
    float GetEndTimer() const { return m_endTimer; }
    bool IsCommitted() const { return m_committed != 0; }
    CPauseMenu* GetMenu() { return &m_menu; }
    bool IsLoaded() const { return m_resultSprite != nullptr; }

private:
    bool IsPresent(int racer) const;
    // Awards `amount` shared among the present racers whose value is the
    // highest (or lowest) of the category.
    void AwardShared(std::uint32_t category, std::int32_t amount, bool highest);
    void DrawOrnaments();
    void DrawColumns();
    void DrawCategoryRows();
    void DrawCaptionAndName(int racer);

    CGraphicsDevice* m_device = nullptr; // borrowed
    CGameCamera* m_camera = nullptr;     // borrowed
    CImageSprite* m_backSprite = nullptr;
    CImageSprite* m_resultSprite = nullptr;
    CPauseMenu m_menu;
    int m_committed = 0;
    int m_wobbleDirection = 0;
    float m_wobble = 0.0f;
    float m_scroll = 0.0f;
    float m_tallyTimer = 0.0f;
    std::uint32_t m_category = RESULT_SCORE;
    std::int32_t m_shown[4][kResultCategories] = {};
    std::int32_t m_bonus[4][kResultCategories] = {};
    float m_bonusFlash[kResultCategories] = {};
    float m_endTimer = 0.0f;
};
