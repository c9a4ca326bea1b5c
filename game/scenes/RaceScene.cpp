/*
 * Holds what the race scenes share on screen: the countdown and goal banner, racer panels, name
 * tags, distance readout, goal marker and obstacle warning. Load clones the sprites and must come
 * before SetStageBgm, because it releases any music already held; Init or ResetHud then binds the
 * racers. UpdateCommon drives the countdown, which also starts the race and, after the goal, asks
 * for the result scene. Some sprites serve several draw methods, so alpha and scale have to be set
 * again before each use.
 */
#include "game/scenes/RaceScene.h"

#include "engine/core/FrameTimer.h"
#include "engine/graphics/Camera.h"
#include "engine/graphics/Texture.h"
#include "game/base/EventQueue.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/NetState.h"
#include "game/base/ScreenHelpers.h"
#include "game/base/SoundHandle.h"
#include "game/base/Timers.h"
#include "game/race/CourseController.h"
#include "game/race/Racer.h"
#include "game/race/SpellCardController.h"
#include "game/scenes/SceneLayout.h"
#include "game/scenes/SceneSlots.h"

#include <cmath>

namespace {

using scenelayout::kWhite;
using scenelayout::kAlignTopLeft;

constexpr int kAlignCentred = TEXALIGN_CENTER | TEXALIGN_MIDDLE;
constexpr int kSoundStartCount = 20;
constexpr int kSoundGo = 21;
constexpr int kSoundGoal = 22;

// Indexed by m_countdownStep: three counting pictures, then GO, then the goal banner.
constexpr FRect kCountdownPictures[5] = {
    scenelayout::Rect(790, 440, 950, 640), scenelayout::Rect(630, 440, 790, 640), scenelayout::Rect(470, 440, 630, 640),
    scenelayout::Rect(0, 640, 640, 830),   scenelayout::Rect(0, 830, 640, 1020),
};
// One area per panel, which FadeHudPanels tests the racers' screen rectangles against.
constexpr FRect kPanelAreas[4] = {
    scenelayout::Rect(5, 620, 230, 768),
    scenelayout::Rect(261, 620, 486, 768),
    scenelayout::Rect(517, 620, 742, 768),
    scenelayout::Rect(768, 620, 998, 768),
};
constexpr FRect kGoalLine = scenelayout::Rect(950, 440, 1020, 1020);
constexpr FRect kGoalSign = scenelayout::Rect(70, 540, 410, 630);
constexpr FRect kGoalEmblem = scenelayout::Rect(410, 440, 470, 500);
constexpr FRect kDistanceLabel = scenelayout::Rect(370, 270, 410, 315);
constexpr FRect kDistanceUnit = scenelayout::Rect(810, 270, 857, 315);
constexpr FRect kMilestoneLabel = scenelayout::Rect(10, 435, 80, 535);
constexpr FRect kMilestoneUnit = scenelayout::Rect(910, 340, 980, 440);
constexpr FRect kMilestoneDigits[10] = {
    scenelayout::Rect(10, 340, 80, 440),   scenelayout::Rect(115, 340, 195, 440), scenelayout::Rect(190, 340, 260, 440),
    scenelayout::Rect(280, 340, 350, 440), scenelayout::Rect(370, 340, 440, 440), scenelayout::Rect(460, 340, 530, 440),
    scenelayout::Rect(550, 340, 620, 440), scenelayout::Rect(640, 340, 710, 440), scenelayout::Rect(730, 340, 800, 440),
    scenelayout::Rect(820, 340, 890, 440),
};
constexpr FRect kWarnings[2] = {scenelayout::Rect(700, 640, 800, 990), scenelayout::Rect(800, 640, 900, 990)};
constexpr FRect kTagArrow = scenelayout::Rect(640, 800, 670, 830);
constexpr FRect kFrameBack = scenelayout::Rect(250, 440, 410, 505);
constexpr FRect kFrameFront = scenelayout::Rect(90, 440, 250, 505);
constexpr FRect kPortrait5 = scenelayout::Rect(1, 0, 200, 200);
constexpr FRect kGaugeShape = scenelayout::Rect(0, 540, 70, 640);
constexpr FRect kGaugeFill = scenelayout::Rect(70, 200, 140, 300);
constexpr FRect kGaugeFrame = scenelayout::Rect(0, 200, 70, 300);
constexpr float kTagArrowHeight = 30.0f;
constexpr float kTagHeight = 40.0f;

// Ten digit pictures side by side, each `width` wide.
struct DigitRow {
    FRect rects[10];
    // rects() initialises the array first, because before C++20 a constexpr constructor may not
    // leave a member uninitialised. Digit 3 of kDistanceDigits then spans 410 + 40 * 3 = 530 to
    // 570.
    constexpr DigitRow(float left, float width, float top, float bottom) : rects()
    {
        for (int d = 0; d < 10; ++d)
            rects[d] = scenelayout::Rect(left + width * d, top, left + width * (d + 1), bottom);
    }
};
constexpr DigitRow kDistanceDigits(410.0f, 40.0f, 270.0f, 315.0f);
constexpr DigitRow kPanelDigits(140.0f, 20.0f, 270.0f, 300.0f);

// Tags are 40 high and stacked by slot. Slot 3's player tag ends at 800, where the arrow picture
// begins, and the computer tags start below it at 830.
FRect PlayerTag(int k) { return scenelayout::Rect(640.0f, 640.0f + 40.0f * k, 695.0f, 680.0f + 40.0f * k); }
FRect ComputerTag(int k) { return scenelayout::Rect(640.0f, 830.0f + 40.0f * k, 695.0f, 870.0f + 40.0f * k); }
// Fits only characters 0 to 4, which lie side by side in the shared picture.
FRect Portrait(int character)
{
    return scenelayout::Rect(200.0f * character, 0.0f, 200.0f * character + 200.0f, 200.0f);
}

bool Overlaps(const FRect& a, const FRect& b)
{
    // Touching edges count.
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// Clearing the pointer lets Release run again, from Load or the destructor, without a double
// delete.
void FreeSprite(CImageSprite*& sprite)
{
    delete sprite;
    sprite = nullptr;
}

} // namespace

CRaceScene::CRaceScene() = default;

CRaceScene::~CRaceScene() { Release(); }

// Null covers a missing list, a negative index and one past the end, so Load can check its
// pictures with plain null tests.
const CImageSprite* CRaceScene::ImageAt(const CList<CImageSprite*>* images, int index)
{
    if (images == nullptr || index < 0 || images->GetCount() <= static_cast<std::uint32_t>(index))
        return nullptr;
    return images->GetAt(static_cast<std::uint32_t>(index));
}

// Both pictures are looked up before anything is cloned, so a failed load leaves no sprites
// behind.
int CRaceScene::Load(CList<CImageSprite*>* images)
{
    Release();
    const CImageSprite* hud = ImageAt(images, kRaceHudImage);
    const CImageSprite* portrait5 = ImageAt(images, kCharacter5PortraitImage);
    if (hud == nullptr || portrait5 == nullptr)
        return 0;
    // Each element has its own clone, so its alpha and scale are its own.
    m_tagSprite = hud->Clone();
    for (CImageSprite*& sprite : m_panelSprites)
        sprite = hud->Clone();
    m_distanceSprite = hud->Clone();
    m_countdownSprite = hud->Clone();
    for (CImageSprite*& sprite : m_goalSprites)
        sprite = hud->Clone();
    m_portrait5Sprite = portrait5->Clone();
    m_warningSprite = hud->Clone();
    return 1;
}

// Takes ownership of the handle. Passing the one already held must not delete it, or m_stageBgm
// would dangle. An index outside the table falls back to 0, which also keeps it within the byte it
// is stored in.
void CRaceScene::SetStageBgm(CSoundHandle* sound, int soundIndex)
{
    if (m_stageBgm != sound)
        delete m_stageBgm;
    m_stageBgm = sound;
    m_stageBgmIndex = static_cast<std::uint8_t>(soundIndex >= 0 && soundIndex < kBgmCount ? soundIndex : 0);
}

void CRaceScene::Release()
{
    FreeSprite(m_tagSprite);
    for (CImageSprite*& sprite : m_panelSprites)
        FreeSprite(sprite);
    FreeSprite(m_distanceSprite);
    FreeSprite(m_countdownSprite);
    for (CImageSprite*& sprite : m_goalSprites)
        FreeSprite(sprite);
    FreeSprite(m_portrait5Sprite);
    FreeSprite(m_warningSprite);
    delete m_stageBgm;
    m_stageBgm = nullptr;
}

// StopAllBgm has to come before PlayBgm, or it would silence the stage track just started.
int CRaceScene::Init(CRacer* racers)
{
    ResetHud(racers);
    ResetRaceGlobals();
    StopAllBgm();
    PlayBgm(m_stageBgm, GetBgmLoopStart(m_stageBgmIndex));
    return 1;
}

// Unlike Init, this leaves the race globals and the music alone. Marking m_shownMilestone as unset
// makes UpdateMilestone take its first value from the new race's distance without showing a popup.
void CRaceScene::ResetHud(CRacer* racers)
{
    SetRacers(racers);
    ApplyRaceModelsTo(racers, 4, GetSceneId(), g_RacerModels);
    for (int p = 0; p < 4; ++p) {
        m_panelAlpha[p] = 1.0f;
        m_framePulse[p] = 1.0f;
    }
    m_countdownStep = COUNTDOWN_THREE;
    m_countdownTimer = 0.0f;
    ResetCountdown();
    m_shownMilestone = kMilestoneUnset;
    m_milestonePopup = 0.0f;
}

// The keep flag is good for one start: CPauseMenu sets it on retry and continue, and clearing it
// here lets the following start play the track.
void CRaceScene::PlayStageBgmUnlessKept()
{
    if (GetKeepBgm() == 0)
        PlayBgm(m_stageBgm, GetBgmLoopStart(m_stageBgmIndex));
    SetKeepBgm(0);
}

// Returns the racer so the caller can add the rest of the panel, or null when nothing was drawn.
// offset moves only the gauge; DrawPortrait works out its own, so the two line up only when they
// agree.
CRacer* CRaceScene::DrawPanelBase(int index, float offset)
{
    CRacer* racer = RacerAt(index);
    if (!IsPresent(racer) || m_panelSprites[0] == nullptr)
        return nullptr;
    if (racer->GetSpellCard() != nullptr)
        racer->GetSpellCard()->DrawCutIn();
    // Must precede the gauge: DrawPortrait calls SetPanelAlpha, which gives the gauge sprites this
    // panel's alpha.
    DrawPortrait(index);
    float power = racer->GetShownPower();
    power = power < 0.0f ? 0.0f : (power > 1.0f ? 1.0f : power);
    // The shape is drawn once as the gauge's background and again between the mask calls to mark
    // its pixels with 1, which confines the fill to them. The test must be off before the frame is
    // drawn, or the frame would be cut to the shape as well.
    m_panelSprites[1]->Draw(160.0f + offset, 660.0f, &kGaugeShape, kWhite, 0, 0, kAlignTopLeft);
    StencilBeginMask(1);
    m_panelSprites[1]->Draw(160.0f + offset, 660.0f, &kGaugeShape, kWhite, 0, 0, kAlignTopLeft);
    StencilEndMask();
    StencilTestEqual(1);
    // More power raises the fill: its top is at 755 for 0, 705 for 0.5 and 655 for 1.
    m_panelSprites[2]->Draw(160.0f + offset, 755.0f - power * 100.0f, &kGaugeFill, kWhite, 0, 0, kAlignTopLeft);
    StencilOff();
    m_panelSprites[0]->Draw(160.0f + offset, 660.0f, &kGaugeFrame, kWhite, 0, 0, kAlignTopLeft);
    return racer;
}

const FRect* CRaceScene::PanelScoreDigits() { return kPanelDigits.rects; }

void CRaceScene::DrawPanelScore(const CRacer* racer, float offset)
{
    if (racer == nullptr || m_panelSprites[4] == nullptr)
        return;
    // DrawNumber spaces the digits by the sprite's scale, so it is set to 1 first.
    m_panelSprites[4]->SetScale(1.0f, 1.0f, 1.0f);
    DrawNumber(10.0f + offset, 730.0f, racer->GetShownScore(), m_panelSprites[4], kPanelDigits.rects);
}

// Null for a slot outside 0 to 3 or before the racers are set. IsPresent accepts null, so its
// callers can pass this result straight on.
CRacer* CRaceScene::RacerAt(int slot) const
{
    return m_racers != nullptr && slot >= 0 && slot < 4 ? &m_racers[slot] : nullptr;
}

bool CRaceScene::IsPresent(const CRacer* racer)
{
    return racer != nullptr && racer->GetControlState() != RACER_ABSENT;
}

void CRaceScene::UpdateCommon(CInputManager* /*input*/)
{
    UpdateCountdown();
    PulseHud();
}

// Puts the picture back at the start of its slide, opaque and at normal size. The step is left
// alone, so the caller decides which picture this is.
void CRaceScene::ResetCountdown()
{
    m_countdownTimer = 0.0f;
    if (m_countdownSprite == nullptr)
        return;
    m_countdownSprite->SetAlpha(1.0f);
    m_countdownSprite->SetScale(1.0f, 1.0f, 1.0f);
    m_countdownSprite->SetPosition(kCountdownStartX, 384.0f, 0.0f);
}

// Each counting picture slides left to x 512, plays its sound, then fades; at alpha 0 the step
// advances and the next call sets up the next picture. The sprite's alpha doubles as the state: 1
// means the fade has not begun, 0 means it is finished.
void CRaceScene::UpdateCountdown()
{
    CImageSprite* sprite = m_countdownSprite;
    if (sprite == nullptr)
        return;
    if (sprite->GetAlpha() <= 0.0f) {
        if (m_countdownStep < COUNTDOWN_GO) {
            ResetCountdown();
        } else {
            // GO and the goal banner appear in place.
            m_countdownTimer = 0.0f;
            sprite->SetAlpha(1.0f);
            sprite->SetScale(1.0f, 1.0f, 1.0f);
        }
    }
    // The hold delays GO; once the goal is reached it is 0, so the banner starts without a wait.
    // While the race runs and the goal is not reached, a step past GO returns early, leaving the
    // goal picture waiting at alpha 1.
    float hold = kCountdownHold;
    if (GetRacePhase() != RACE_PHASE_NOT_RACING) {
        if (IsGoalReached() == 0) {
            if (m_countdownStep > COUNTDOWN_GO)
                return;
        } else {
            hold = 0.0f;
            if (m_countdownStep > COUNTDOWN_GOAL) {
                // Past the goal banner nothing is animated any more, and the result is looked at
                // every frame from here on.
                DecideArcadeResultByRule();
                if (GetTimerSeconds(kTimerCountdown) > kResultWait && GetRaceRule() == RACE_RULE_PLAIN) {
                    // Only local player 0 sends and posts the scene change, once kResultWait has
                    // passed under the plain rule. With another local index just the music stops
                    // here.
                    if (g_LocalPlayerIndex == 0) {
                        SendSceneChange(SCENE_RESULT);
                        if (g_EventQueue != nullptr)
                            g_EventQueue->Post(EVENT_CHANGE_SCENE, SCENE_RESULT);
                    }
                    StopBgm();
                }
                return;
            }
            // The banner waits for a present racer in flow mode 1. DrawCountdown makes the same
            // test, so it is not shown while its animation stands still.
            if (!AnyRacerInFlow1())
                return;
        }
    }
    m_countdownTimer += g_FrameSeconds;
    // The sprite hands out a copy of its position.
    Vec3 position = *sprite->GetPositionPtr();
    position.x -= kCountdownSlidePerFrame;
    float alpha = 1.0f;
    float scale = 1.0f;
    if (position.x <= 512.0f) {
        const bool held = m_countdownTimer >= hold;
        // Alpha is 1 only until the fade starts further down, so each sound plays once, on the
        // frame its fade begins.
        if (sprite->GetAlpha() >= 1.0f) {
            if (m_countdownStep < COUNTDOWN_GO)
                PlaySe(GetSound(kSoundStartCount), 0);
            else if (m_countdownStep == COUNTDOWN_GO && held)
                PlaySe(GetSound(kSoundGo), 0);
            else if (m_countdownStep >= COUNTDOWN_GOAL && held)
                PlaySe(GetSound(kSoundGoal), 0);
        }
        // Takes back the overshoot of the last slide step.
        position.x = 512.0f;
        float growth = 0.0f;
        // Counting pictures fade over about 42 frames and grow to 1.15, GO and the goal banner
        // over about 30 frames and grow to 1.75. For GO at alpha 0.5 the scale is (1 - 0.5) * 0.75
        // + 1 = 1.375. Before the hold is over, alpha and scale stay at 1.
        if (m_countdownStep < COUNTDOWN_GO) {
            alpha = sprite->GetAlpha() - 1.0f / 42.0f;
            growth = 0.15f;
        } else if (held) {
            alpha = sprite->GetAlpha() - 1.0f / 30.0f;
            growth = 0.75f;
        }
        // The picture grows while it fades.
        scale = (1.0f - alpha) * growth + 1.0f;
    }
    if (alpha <= 0.0f) {
        alpha = 0.0f;
        ++m_countdownStep;
        // The race starts when GO has faded out, not when it appears. By the time the goal banner
        // ends the phase has changed, so the start does not repeat.
        if (GetRacePhase() == RACE_PHASE_NOT_RACING && m_countdownStep > COUNTDOWN_GO) {
            SetRacePhase(RACE_PHASE_RACING);
            if (CRacer* local = RacerAt(g_LocalPlayerIndex); local != nullptr && local->GetVoiceList() != nullptr)
                PlayVoice(local->GetVoiceList()[VOICE_START]);
        }
        // The wait before the result scene is measured from here.
        if (m_countdownStep > COUNTDOWN_GOAL)
            StartTimer(kTimerCountdown);
    }
    sprite->SetPositionV(&position);
    sprite->SetAlpha(alpha);
    sprite->SetScale(scale, scale, scale);
}

// The sine runs from -1 to 1, so the warning's alpha swings between 0.5 and 1 and never vanishes.
// The phase turns even without the sprite.
void CRaceScene::PulseHud()
{
    scenelayout::TurnAngle(m_pulsePhase, 10.0f);
    if (m_warningSprite != nullptr) {
        const float radians = m_pulsePhase * static_cast<float>(M_PI) / 180.0f;
        m_warningSprite->SetAlpha(0.5f + 0.25f * (std::sin(radians) + 1.0f));
    }
}

// Milestones are the full thousands, then 500, then 0, and the popup shows the one just passed.
// Going from 3001 to 2990 gives milestone 2000 while m_shownMilestone is still 3000, so 3000 fades
// for about 48 frames before 2000 replaces it.
void CRaceScene::UpdateMilestone(float remaining)
{
    float milestone = 0.0f;
    if (remaining >= 1000.0f)
        milestone = std::floor(remaining * 0.001f) * 1000.0f;
    else if (remaining >= 500.0f)
        milestone = 500.0f;
    if (m_shownMilestone == kMilestoneUnset)
        m_shownMilestone = milestone;
    // A popup that is still fading blocks a new one. The flag stays set for as long as the popup
    // lasts.
    if (milestone != m_shownMilestone && m_milestonePopup <= 0.0f) {
        m_milestonePopup = 1.0f;
        SetMilestoneFlag(1);
    }
    // Also true without a popup, for example at exactly 3000, and the clamp below then brings the
    // negative value back to 0.
    if (remaining <= m_shownMilestone) {
        m_milestonePopup -= 1.0f / 48.0f;
        if (m_milestonePopup <= 0.0f) {
            m_milestonePopup = 0.0f;
            m_shownMilestone = milestone;
            SetMilestoneFlag(0);
        }
    }
}

void CRaceScene::FadeHudPanels(int panel)
{
    if (panel < 0 || panel > 3)
        return;
    FadeOverArea(m_panelAlpha[panel], kPanelAreas[panel]);
}

// Moves alpha by 0.05 a frame, toward 0.5 while a present racer overlaps the area and back toward
// 1 otherwise, so a full change takes about ten frames. One overlap is enough, so the search stops
// there.
void CRaceScene::FadeOverArea(float& alpha, const FRect& area) const
{
    // Racers' screen rectangles are on the 1024x768 logic screen, the
    // panels' own space.
    bool behind = false;
    for (int i = 0; i < 4 && !behind; ++i) {
        CRacer* racer = RacerAt(i);
        if (!IsPresent(racer))
            continue;
        FRect rect;
        racer->GetScreenRect(&rect);
        behind = Overlaps(rect, area);
    }
    alpha += behind ? -0.05f : 0.05f;
    alpha = alpha < 0.5f ? 0.5f : (alpha > 1.0f ? 1.0f : alpha);
}

// The same sprites draw all four panels, so this has to run before each panel and not once a
// frame. It reaches the tag sprite too, because portraits are drawn with it.
void CRaceScene::SetPanelAlpha(int panel)
{
    if (panel < 0 || panel > 3)
        return;
    const float alpha = m_panelAlpha[panel];
    if (m_tagSprite != nullptr)
        m_tagSprite->SetAlpha(alpha);
    for (CImageSprite* sprite : m_panelSprites)
        if (sprite != nullptr)
            sprite->SetAlpha(alpha);
    if (m_portrait5Sprite != nullptr)
        m_portrait5Sprite->SetAlpha(alpha);
}

// Repeats the conditions of UpdateCountdown, and the two must stay in step. The first test also
// keeps the step within the five pictures.
void CRaceScene::DrawCountdown()
{
    CImageSprite* sprite = m_countdownSprite;
    if (sprite == nullptr || m_countdownStep < 0 || m_countdownStep > COUNTDOWN_GOAL)
        return;
    float hold = kCountdownHold;
    if (GetRacePhase() != RACE_PHASE_NOT_RACING) {
        if (IsGoalReached() == 0) {
            if (m_countdownStep > COUNTDOWN_GO)
                return;
        } else {
            hold = 0.0f;
            if (!AnyRacerInFlow1())
                return;
        }
    }
    // Arcade shows no goal banner, yet UpdateCountdown still runs that step to its end, which is
    // how it gets to DecideArcadeResultByRule.
    if (GetGameMode() == GAME_MODE_ARCADE && m_countdownStep > COUNTDOWN_GO)
        return;
    // GO stays hidden during its hold, while it waits opaque in the centre.
    if (m_countdownStep >= COUNTDOWN_GO && m_countdownTimer < hold)
        return;
    const Vec3* position = sprite->GetPositionPtr();
    sprite->Draw(position->x, position->y, &kCountdownPictures[m_countdownStep], kWhite, 0, 1, kAlignCentred);
}

void CRaceScene::DrawNameTags()
{
    if (m_tagSprite == nullptr)
        return;
    // SetPanelAlpha may have left this sprite at a panel's faded alpha.
    m_tagSprite->SetAlpha(1.0f);
    m_tagSprite->SetScale(1.0f, 1.0f, 1.0f);
    for (int i = 0; i < 4; ++i) {
        CRacer* racer = RacerAt(i);
        if (!IsPresent(racer))
            continue;
        // Already in logic units, which are layout units.
        FRect rect;
        racer->GetScreenRect(&rect);
        const float centreX = (rect.left + rect.right) * 0.5f;
        const FRect tag = racer->GetControlState() == RACER_COMPUTER ? ComputerTag(i) : PlayerTag(i);
        // Arrow and tag need 30 + 40 = 70 above the racer. With rect.top at 100 the arrow stands
        // on 100 and the tag on 70; with 60 both go below.
        if (rect.top > kTagArrowHeight + kTagHeight) {
            m_tagSprite->Draw(centreX, rect.top, &kTagArrow, kWhite, 0, 0, TEXALIGN_CENTER | TEXALIGN_BOTTOM);
            m_tagSprite->Draw(centreX, rect.top - kTagArrowHeight, &tag, kWhite, 0, 0,
                              TEXALIGN_CENTER | TEXALIGN_BOTTOM);
        } else {
            // No room above: below the racer, the arrow pointing up.
            m_tagSprite->Draw(centreX, rect.bottom, &kTagArrow, kWhite, TEXCORNER_MIRROR_Y, 0,
                              TEXALIGN_CENTER | TEXALIGN_TOP);
            m_tagSprite->Draw(centreX, rect.bottom + kTagArrowHeight, &tag, kWhite, 0, 0,
                              TEXALIGN_CENTER | TEXALIGN_TOP);
        }
    }
}

// With a horizontal scale of 1.25, pixel 640 becomes layout x 512. A scale of 0 or less passes the
// value through instead of dividing by it.
float CRaceScene::GoalMarkerX(float projectedX)
{
    // The projection gives window pixels, centre included.
    return g_ScreenScaleX > 0.0f ? projectedX / g_ScreenScaleX : projectedX;
}

void CRaceScene::DrawGoalMarker()
{
    CCourseController* course = GetCourseController();
    CStageMap* map = course != nullptr ? course->GetStageMap() : nullptr;
    CCamera* camera = GetCurrentCamera();
    if (map == nullptr || camera == nullptr || m_goalSprites[0] == nullptr)
        return;
    // The distance travelled is taken off, so the goal nears world x 0 as the race goes on. Only
    // the projected x is used; the three pictures have fixed heights on the screen.
    const Vec3 goal(map->GetParams().courseLength - course->GetTravelled(), 0.0f, 0.0f);
    float px = 0.0f;
    float py = 0.0f;
    camera->WorldToScreen(&goal, &px, &py, nullptr);
    const float x = GoalMarkerX(px);
    m_goalSprites[0]->SetScale(1.0f, 1.5f, 1.0f);
    m_goalSprites[0]->Draw(x, 384.0f, &kGoalLine, kWhite, 0, 0, kAlignCentred);
    m_goalSprites[1]->Draw(x, 100.0f, &kGoalSign, kWhite, 0, 0, kAlignCentred);
    m_goalSprites[2]->Draw(x, 190.0f, &kGoalEmblem, kWhite, 0, 0, kAlignCentred);
}

// The state is also the index into kWarnings, so any other state has to be turned away first.
void CRaceScene::DrawObstacleWarning(int state)
{
    if (m_warningSprite == nullptr || (state != WARNING_FALLING && state != WARNING_OBSTACLE))
        return;
    m_warningSprite->SetScale(1.0f, 1.0f, 1.0f);
    m_warningSprite->Draw(904.0f, 234.0f, &kWarnings[state], kWhite, 0, 0, kAlignTopLeft);
}

// Zero and negative values count as one digit, so a 0 still gets drawn.
int CRaceScene::DigitCount(int value)
{
    int digits = 1;
    for (int v = value; v >= 10; v /= 10)
        ++digits;
    return digits;
}

// Returns the digit count so the caller can place what follows. For 305 the divisor starts at 100
// and yields 3, 0 and 5. Even ten digits need a divisor of only 1000000000, which fits an int.
int CRaceScene::DrawNumber(float x, float y, int value, CImageSprite* sprite, const FRect* digits)
{
    if (sprite == nullptr || digits == nullptr)
        return 0;
    if (value < 0)
        value = 0;
    const int count = DigitCount(value);
    int divisor = 1;
    for (int i = 1; i < count; ++i)
        divisor *= 10;
    const float scaleX = sprite->GetScale()->x;
    for (int i = 0; i < count; ++i, divisor /= 10) {
        const FRect& rect = digits[(value / divisor) % 10];
        sprite->Draw(x + static_cast<float>(i) * (rect.right - rect.left) * scaleX, y, &rect, kWhite, 0, 1,
                     kAlignTopLeft);
    }
    return count;
}

void CRaceScene::DrawDistance(float remaining)
{
    CImageSprite* sprite = m_distanceSprite;
    if (sprite == nullptr || GetRacePhase() == RACE_PHASE_NOT_RACING)
        return;
    const int shown = remaining > 0.0f ? static_cast<int>(remaining) : 0;
    // One readout: the label, the digits one digit width on, then the unit.
    auto readout = [&](float x, float y, const FRect& label, int value, const FRect* digits, const FRect& unit) {
        // For 1234.5 remaining, the label stands at 10, the digits of 1234 start at 50, and after
        // four digits 40 wide the unit follows at 210.
        const Vec3* scale = sprite->GetScale();
        const float digitWidth = (digits[0].right - digits[0].left) * scale->x;
        sprite->Draw(x, y, &label, kWhite, 0, 1, kAlignTopLeft);
        const float digitsX = x + digitWidth;
        const int count = DrawNumber(digitsX, y + (1.0f - scale->y) * 10.0f, value, sprite, digits);
        sprite->Draw(digitsX + static_cast<float>(count) * digitWidth, y, &unit, kWhite, 0, 1, kAlignTopLeft);
    };
    sprite->SetAlpha(1.0f);
    sprite->SetScale(1.0f, 1.0f, 1.0f);
    readout(10.0f, 10.0f, kDistanceLabel, shown, kDistanceDigits.rects, kDistanceUnit);
    // Uses the same sprite, growing from 1 to 1.25 while the popup value falls from 1 to 0. Alpha
    // and scale are put back afterwards so the enlarged, faded state does not linger.
    if (m_milestonePopup != 0.0f) {
        const float grow = 1.0f + (1.0f - m_milestonePopup) * 0.25f;
        sprite->SetAlpha(m_milestonePopup);
        sprite->SetScale(grow, grow, 1.0f);
        const int milestone = m_shownMilestone == kMilestoneUnset ? 0 : static_cast<int>(m_shownMilestone);
        readout(-10.0f, -10.0f, kMilestoneLabel, milestone, kMilestoneDigits, kMilestoneUnit);
        sprite->SetAlpha(1.0f);
        sprite->SetScale(1.0f, 1.0f, 1.0f);
    }
}

void CRaceScene::DrawPortrait(int panel)
{
    CRacer* racer = RacerAt(panel);
    CImageSprite* frame = m_panelSprites[3];
    if (racer == nullptr || frame == nullptr || m_tagSprite == nullptr)
        return;
    SetPanelAlpha(panel);
    // The local racer's panel sits at the left edge whatever its slot; the others are 256 apart by
    // slot.
    const float offset = panel == g_LocalPlayerIndex ? 0.0f : 256.0f * static_cast<float>(panel);
    const float alpha = m_panelAlpha[panel];
    const float guard = racer->GetGuardGauge();
    float& pulse = m_framePulse[panel];
    // The pulse quickens as the guard gauge empties.
    pulse -= alpha * (2.0f - guard) * 0.03f;
    if (pulse <= 0.0f)
        pulse = alpha;
    const float frameScale = 1.0f + (1.0f - pulse) * 0.3f;
    // Clamped before the casts: a negative float cast to unsigned is undefined, and a value above
    // 255 would spill into the next colour channel. A guard of 0.5 gives red 127 and blue 85.
    const float g = guard < 0.0f ? 0.0f : (guard > 1.0f ? 1.0f : guard);
    const std::uint32_t red = static_cast<std::uint32_t>((1.0f - g) * 255.0f);
    const std::uint32_t blue = static_cast<std::uint32_t>(g * 170.0f);
    const std::uint32_t colour = 0xFF000000u | (red << 16) | blue;
    // Draws a frame part twice, steady and then enlarged at the pulse's alpha. The back part, the
    // portrait and the front part follow in that order, which sets the portrait inside the frame.
    auto drawFrame = [&](const FRect& source, float y) {
        frame->SetAlpha(alpha);
        frame->SetScale(1.0f, 1.0f, 1.0f);
        frame->Draw(10.0f + offset, y, &source, colour, 0, 0, kAlignTopLeft);
        frame->SetAlpha(pulse);
        frame->SetScale(frameScale, frameScale, 1.0f);
        frame->Draw(10.0f + offset, y, &source, colour, 0, 1, kAlignTopLeft);
        frame->SetAlpha(alpha);
        frame->SetScale(1.0f, 1.0f, 1.0f);
    };
    drawFrame(kFrameBack, 687.5f);
    const int character = racer->GetCharacter();
    // Character 5 has its own image and sprite. An id outside 0 to 5 leaves the frame empty.
    if (character == 5 && m_portrait5Sprite != nullptr) {
        m_portrait5Sprite->Draw(offset, 610.0f, &kPortrait5, kWhite, 0, 0, kAlignTopLeft);
    } else if (character >= 0 && character < 5) {
        const FRect source = Portrait(character);
        m_tagSprite->Draw(offset, 610.0f, &source, kWhite, 0, 0, kAlignTopLeft);
    }
    drawFrame(kFrameFront, 688.5f);
}

// Absent slots are skipped, so a leftover flow mode there cannot release the goal banner.
bool CRaceScene::AnyRacerInFlow1() const
{
    for (int i = 0; i < 4; ++i) {
        const CRacer* racer = RacerAt(i);
        if (IsPresent(racer) && racer->GetFlowMode() == 1)
            return true;
    }
    return false;
}

// Stops the track but keeps the handle, which Release or SetStageBgm deletes later.
void CRaceScene::StopBgm()
{
    if (m_stageBgm != nullptr)
        m_stageBgm->Stop();
}
