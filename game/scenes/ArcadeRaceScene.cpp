/*
 * Adds three things to the common race scene: a counter of the rule's goal on the local player's
 * panel, a banner once the stage is decided, and the step that follows. GetArcadeResult is polled
 * each frame: Update moves the banner by it, waits out the decision timer, then asks for the story
 * scene or opens the continue menu. Load must succeed before drawing, since it makes the scene's
 * own sprites, and Init puts the banner back at its start for each run.
 */
#include "game/scenes/ArcadeRaceScene.h"

#include "engine/graphics/Camera.h"
#include "engine/graphics/Texture.h"
#include "game/base/EventQueue.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/NetState.h"
#include "game/base/Timers.h"
#include "game/race/Enemy.h"
#include "game/race/Racer.h"
#include "game/scenes/SceneLayout.h"

#include <cstdio>

namespace {

using scenelayout::kWhite;
using scenelayout::kAlignTopLeft;

constexpr int kAlignCentred = TEXALIGN_CENTER | TEXALIGN_MIDDLE;

constexpr FRect kClearBanner = scenelayout::Rect(0, 0, 512, 120);
constexpr FRect kGameOverBanner = scenelayout::Rect(0, 120, 512, 240);
constexpr FRect kCounterSlash = scenelayout::Rect(200, 300, 250, 360);
constexpr FRect kItemIcon = scenelayout::Rect(300, 240, 350, 300);
constexpr FRect kKnockIcon = scenelayout::Rect(300, 300, 350, 360);
constexpr float kCounterRight = 1000.0f;
constexpr float kCounterTop = 30.0f;
// The goals shown after the slash. The stage is judged by GetArcadeResult, so changing a number
// here changes just the display.
constexpr int kItemTarget = 30;
constexpr int kEnemyTarget = 10;
constexpr int kOthersOutTarget = 3;

// Digits 0 to 5 sit in the row at 240 and 6 to 9 in the one at 300: digit 7 gives column 50 and
// top 300, so the rectangle (50, 300, 100, 360).
struct CounterDigits {
    FRect rects[10];
    constexpr CounterDigits() : rects()
    {
        for (int d = 0; d < 10; ++d) {
            const float column = 50.0f * static_cast<float>(d < 6 ? d : d - 6);
            const float top = d < 6 ? 240.0f : 300.0f;
            rects[d] = scenelayout::Rect(column, top, column + 50.0f, top + 60.0f);
        }
    }
};
constexpr CounterDigits kCounterDigits;

void FreeSprite(CImageSprite*& sprite)
{
    delete sprite;
    sprite = nullptr;
}

} // namespace

CArcadeRaceScene::~CArcadeRaceScene() { Release(); }

int CArcadeRaceScene::Load(CGraphicsDevice* device, CList<CImageSprite*>* images, CCamera* camera)
{
    Release();
    m_device = device;
    SetCurrentCamera(camera);
    if (CRaceScene::Load(images) == 0)
        return 0;
    const CImageSprite* arcade = ImageAt(images, kArcadeImage);
    if (arcade == nullptr || m_continueMenu.Load(images) == 0) {
        Release();
        return 0;
    }
    // The banner changes its alpha, scale and position while the counter must not, so each gets
    // its own clone. The scene owns both and frees them in Release.
    m_bannerSprite = arcade->Clone();
    m_counterSprite = arcade->Clone();
    return 1;
}

void CArcadeRaceScene::Release()
{
    CRaceScene::Release();
    FreeSprite(m_bannerSprite);
    FreeSprite(m_counterSprite);
    m_continueMenu.Release();
}

int CArcadeRaceScene::Init(CRacer* racers)
{
    ResetHud(racers);
    m_bannerSpeed = 0.0f;
    m_bannerBounces = 0;
    if (m_bannerSprite != nullptr) {
        m_bannerSprite->SetAlpha(1.0f);
        m_bannerSprite->SetScale(1.0f, 1.0f, 1.0f);
        m_bannerSprite->SetPosition(256.0f, kBannerStartY, 0.0f);
    }
    m_continueMenu.Init(racers, SCENE_ARCADE_RACE);
    ResetRaceGlobals();
    PlayStageBgmUnlessKept();
    return 1;
}

int CArcadeRaceScene::Update(CInputManager* input)
{
    UpdateBanner();
    const int result = GetArcadeResult();
    if (result != ARCADE_RUNNING) {
        // The stage is decided: the local racer flies off.
        CRacer* local = RacerAt(g_LocalPlayerIndex);
        if (local != nullptr && local->GetFlowMode() == 0)
            local->SetFlowMode(2);
        // The timer doubles as a once-only latch: StopTimer below ends the branch after its first
        // pass, or the scene change would be posted every frame.
        if (GetTimerSeconds(kTimerArcadeDecided) > kDecidedWait && IsTimerStopped(kTimerArcadeDecided) == 0) {
            if (result == ARCADE_CLEARED) {
                StopBgm();
                if (g_EventQueue != nullptr)
                    g_EventQueue->Post(EVENT_CHANGE_SCENE, SCENE_ARCADE_STORY);
            } else if (result == ARCADE_FAILED) {
                m_continueMenu.Open(g_LocalPlayerIndex);
            }
            StopTimer(kTimerArcadeDecided);
        }
    }
    m_continueMenu.Update(input);
    return 1;
}

float CArcadeRaceScene::GetBannerY() const
{
    return m_bannerSprite != nullptr ? m_bannerSprite->GetPositionPtr()->y : kBannerStartY;
}

void CArcadeRaceScene::UpdateBanner()
{
    if (m_bannerSprite == nullptr)
        return;
    const int result = GetArcadeResult();
    if (result == ARCADE_CLEARED) {
        // One step per call, so the fade lasts about 60 updates. The scale follows from alpha: at
        // 0.5 it is 1.375, and at 0 it ends at 1.75.
        float alpha = m_bannerSprite->GetAlpha() - 1.0f / 60.0f;
        if (alpha < 0.0f)
            alpha = 0.0f;
        m_bannerSprite->SetAlpha(alpha);
        // The clear banner grows while it fades.
        const float scale = (1.0f - alpha) * 0.75f + 1.0f;
        m_bannerSprite->SetScale(scale, scale, scale);
    } else if (result == ARCADE_FAILED && m_bannerBounces < kBannerBounces) {
        // It falls faster each frame and bounces lower each time.
        Vec3 position = *m_bannerSprite->GetPositionPtr();
        // Here y grows downwards and a positive speed moves up, so gravity is subtracted until the
        // speed turns negative.
        m_bannerSpeed -= kBannerGravity;
        position.y -= m_bannerSpeed;
        // Only a fall through the floor bounces: the frame after a bounce
        // may still be below it.
        if (m_bannerSpeed < 0.0f && position.y > kBannerFloorY) {
            // The rebound shrinks with the bounces already made: with n left, the speed is 5n
            // times gravity and is used up after 5n updates. The last hit ends the movement, as
            // this branch no longer runs, and the banner rests where it landed.
            m_bannerSpeed = static_cast<float>(kBannerBounces - m_bannerBounces) * 5.0f * kBannerGravity;
            ++m_bannerBounces;
        }
        m_bannerSprite->SetPositionV(&position);
    }
}

void CArcadeRaceScene::DrawBanner()
{
    if (m_bannerSprite == nullptr)
        return;
    const int result = GetArcadeResult();
    if (result == ARCADE_CLEARED) {
        m_bannerSprite->Draw(512.0f, 384.0f, &kClearBanner, kWhite, 0, 1, kAlignCentred);
    } else if (result == ARCADE_FAILED) {
        const Vec3 scale = *m_bannerSprite->GetScale();
        m_bannerSprite->SetScale(1.0f, 1.0f, 1.0f);
        m_bannerSprite->Draw(256.0f, GetBannerY(), &kGameOverBanner, kWhite, 0, 0, kAlignTopLeft);
        m_bannerSprite->SetScale(scale.x, scale.y, scale.z);
    }
}

bool CArcadeRaceScene::CounterOfRule(int rule, int mushrooms, int enemies, int othersOut, ArcadeCounter* counter)
{
    if (counter == nullptr)
        return false;
    switch (rule) {
    case 1:
        *counter = {mushrooms, kItemTarget, kItemIcon};
        return true;
    case 3:
        *counter = {enemies, kEnemyTarget, kKnockIcon};
        return true;
    case 4:
        *counter = {othersOut, kOthersOutTarget, kKnockIcon};
        return true;
    default:
        return false;
    }
}

// Pads the value with zeros to the width of the target, so 7 of 30 gives "07/30"; a value with
// more digits than the target is not cut.
std::string CArcadeRaceScene::CounterText(int value, int target)
{
    // A minus sign must not reach the text: DrawCounter turns each character but the slash into an
    // index, and '-' would give -3.
    if (value < 0)
        value = 0;
    if (target < 0)
        target = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%0*d/%d", DigitCount(target), value, target);
    return text;
}

// x is the right edge, and pictures are laid leftwards from it. With "07/30" at x 1000 and scale 1
// the icon goes to 950, the digits and slash to 900 down to 700, and the result is 6.
int CArcadeRaceScene::DrawCounter(float x, float y, int value, int target, std::uint32_t colour,
                                  CImageSprite* sprite, const FRect* digits, const FRect& icon)
{
    if (sprite == nullptr || digits == nullptr)
        return 0;
    const float scaleX = sprite->GetScale()->x;
    float right = x;
    auto drawLeftOf = [&](const FRect& picture) {
        right -= (picture.right - picture.left) * scaleX;
        sprite->Draw(right, y, &picture, colour, 0, 1, kAlignTopLeft);
    };
    drawLeftOf(icon);
    // Right to left: the last character of the text first.
    const std::string text = CounterText(value, target);
    int drawn = 1;
    for (auto c = text.rbegin(); c != text.rend(); ++c, ++drawn)
        drawLeftOf(*c == '/' ? kCounterSlash : digits[*c - '0']);
    return drawn;
}

void CArcadeRaceScene::DrawPanel(int index)
{
    CRacer* racer = DrawPanelBase(index);
    if (racer == nullptr || index != g_LocalPlayerIndex)
        return;
    std::int32_t othersOut = 0;
    racer->CheckOthersOut(&othersOut);
    ArcadeCounter counter;
    if (!CounterOfRule(GetRaceRule(), racer->GetMushrooms(), racer->GetEnemies(), othersOut, &counter))
        return;
    m_counterSprite->SetAlpha(1.0f);
    m_counterSprite->SetScale(1.0f, 1.0f, 1.0f);
    DrawCounter(kCounterRight, kCounterTop, counter.value, counter.target, kWhite, m_counterSprite,
                kCounterDigits.rects, counter.icon);
}

void CArcadeRaceScene::DrawMenu() { m_continueMenu.Draw(); }

// Applies to rules 0 and 2, which have no counter; empty slots in the list are skipped.
void CArcadeRaceScene::SetupEnemies(StageEnemyList* enemies)
{
    const int rule = GetRaceRule();
    if (enemies == nullptr || (rule != 0 && rule != 2))
        return;
    for (auto& enemy : *enemies)
        if (enemy != nullptr)
            enemy->SetTurretMode(1);
}
