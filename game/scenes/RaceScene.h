// The base of the race scenes: the head-up display every race shares (the
// start countdown that lets the race run, the goal banner and the wait
// before the result, the remaining distance with its milestone pop-up, the
// goal line, the obstacle warning, name tags, the fading bottom panels and
// the portraits with their pulsing frames) and the race's stage music.
//
// Everything is drawn in the 1024x768 layout space; the racers' screen
// rectangles are on the same logic screen at every window size.
#pragma once

#include "engine/core/List.h"
#include "engine/math/Geometry.h"
#include "game/base/Scene.h"

#include <cstdint>
#include <memory>

class CCamera;
class CGraphicsDevice;
class CImageSprite;
class CInputManager;
class CSoundHandle;

// Steps of the countdown picture.
enum CountdownStep : int {
    COUNTDOWN_THREE = 0,
    COUNTDOWN_TWO = 1,
    COUNTDOWN_ONE = 2,
    COUNTDOWN_GO = 3,
    COUNTDOWN_GOAL = 4,
    COUNTDOWN_DONE = 5,
};

// Scene-set images the race HUD is cut from.
constexpr int kRaceHudImage = 13;
constexpr int kCharacter5PortraitImage = 14;

class CRaceScene : public CScene {
public:
    // The countdown picture slides in from here to the centre.
    static constexpr float kCountdownStartX = 1696.0f;
    static constexpr float kCountdownSlidePerFrame = (1184.0f - 512.0f) / 18.0f;
    static constexpr float kCountdownHold = 0.3f;
    static constexpr float kResultWait = 3.0f;
    // Milestone value that means "none shown yet".
    static constexpr float kMilestoneUnset = 3.402823466e38f;

    CRaceScene();
    ~CRaceScene() override;

    // Clones the HUD sprites from the scene set's images; 0 (and nothing
    // kept) without images 13 and 14.
    int Load(CList<CImageSprite*>* images);
    // Takes ownership of the handle (null: a race without music).
    void SetStageBgm(CSoundHandle* sound, int soundIndex);
    virtual int Init(CRacer* racers);
    virtual int Update(CInputManager* input) = 0;
    void Release();

    void UpdateCommon(CInputManager* input);
    void UpdateCountdown();
    void ResetCountdown();
    void PulseHud();
    void UpdateMilestone(float remaining);
    void FadeHudPanels(int panel);
    void SetPanelAlpha(int panel);

    void DrawCountdown();
    void DrawNameTags();
    void DrawGoalMarker();
    void DrawObstacleWarning(int state);
    void DrawDistance(float remaining);
    void DrawPortrait(int panel);
    // The players' panels of a versus race, between the goal marker and the
    // countdown.
    virtual void DrawPanels() {}
    // Digits of a value of 0 or more, most significant first, each one
    // after the other at its own rectangle's width; the number of digits
    // drawn.
    int DrawNumber(float x, float y, int value, CImageSprite* sprite, const FRect* digits);

    bool AnyRacerInFlow1() const;
    void StopBgm();

    // The state, for the director and the tests.
    int GetCountdownStep() const { return m_countdownStep; }
    float GetCountdownTimer() const { return m_countdownTimer; }
    float GetShownMilestone() const { return m_shownMilestone; }
    float GetMilestonePopup() const { return m_milestonePopup; }
    float GetPanelAlpha(int panel) const { return panel >= 0 && panel < 4 ? m_panelAlpha[panel] : 0.0f; }
    float GetFramePulse(int panel) const { return panel >= 0 && panel < 4 ? m_framePulse[panel] : 0.0f; }
    float GetPulsePhase() const { return m_pulsePhase; }
    int GetStageBgmIndex() const { return m_stageBgmIndex; }
    CSoundHandle* GetStageBgm() const { return m_stageBgm; }
    CImageSprite* GetCountdownSprite() const { return m_countdownSprite; }
    CImageSprite* GetWarningSprite() const { return m_warningSprite; }
    bool IsLoaded() const { return m_countdownSprite != nullptr; }
    // Where the goal elements are centred (layout x) for a projected window x.
    static float GoalMarkerX(float projectedX);
    // Digits of a value (1 for 0 and below), counted in integers.
    static int DigitCount(int value);

protected:
    CRacer* RacerAt(int slot) const;
    static bool IsPresent(const CRacer* racer);
    // Image `index` of the scene set's list, or null.
    static const CImageSprite* ImageAt(const CList<CImageSprite*>* images, int index);
    // The racers bound, race models applied, panels, countdown and milestone
    // back at their start.
    void ResetHud(CRacer* racers);
    // The stage music from its loop start unless the keep flag asks to let
    // the playing music run on; the flag is consumed either way.
    void PlayStageBgmUnlessKept();
    // What every bottom panel starts with: the spell's cut-in (covered by the
    // panel), the portrait and the power gauge, whose fill shows only inside
    // the gauge's shape. The racer, or null (nothing drawn) when it is absent.
    CRacer* DrawPanelBase(int index) { return DrawPanelBase(index, 256.0f * static_cast<float>(index)); }
    CRacer* DrawPanelBase(int index, float offset);
    // The racer's shown score under its panel, at full size.
    void DrawPanelScore(const CRacer* racer, float offset);
    // The score digits 0-9 of the panels and rows.
    static const FRect* PanelScoreDigits();
    // A fading alpha one step on: down while any present racer's screen
    // rectangle overlaps the area (touching edges count), else up, within
    // 0.5..1.
    void FadeOverArea(float& alpha, const FRect& area) const;

    CGraphicsDevice* m_device = nullptr; // borrowed
    CImageSprite* m_tagSprite = nullptr;
    CImageSprite* m_panelSprites[5] = {};
    CImageSprite* m_distanceSprite = nullptr;
    CImageSprite* m_countdownSprite = nullptr;
    CImageSprite* m_goalSprites[3] = {};
    CImageSprite* m_portrait5Sprite = nullptr;
    CImageSprite* m_warningSprite = nullptr;
    float m_panelAlpha[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_framePulse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_pulsePhase = 0.0f;
    float m_milestonePopup = 0.0f;
    float m_countdownTimer = 0.0f;
    float m_shownMilestone = kMilestoneUnset;
    int m_countdownStep = COUNTDOWN_THREE;
    CSoundHandle* m_stageBgm = nullptr;
    std::uint8_t m_stageBgmIndex = 0;
};
