/*
 * Runs a single race course, from loading its stage map to drawing it. Load must succeed before
 * Begin, which hands the racers to map and items, publishes the course through the globals and
 * turns racers and enemies against the flow. After that Update moves everything one frame: map,
 * contacts, items and wind first, then the goal, then the distance, whose total the next frame's
 * goal test reads. The map and the item manager belong to the controller; racers, camera and
 * globals are only pointed at, and Release withdraws the globals before it deletes what they name.
 */
#include "game/race/CourseController.h"

#include "engine/graphics/GraphicsDevice.h"
#include "engine/io/FolderKeeper.h"
#include "engine/math/Trig.h"
#include "game/base/GameGlobals.h"
#include "game/base/ImageSprite.h"
#include "game/base/NetState.h"
#include "game/base/ScreenHelpers.h"
#include "game/base/SoundHandle.h"
#include "game/race/ActorModel.h"
#include "game/race/EffectManager.h"
#include "game/race/Enemy.h"
#include "game/race/GameCamera.h"
#include "game/race/Item.h"
#include "game/race/Racer.h"
#include "platform/win32/File.h"
#include "platform/win32/MessageBox.h"

#include <cmath>
#include <string>

// The index is the stage number, so the order is part of the data: moving an entry would make a
// number load another stage's map.
const char* const kStageFolders[kStageCount] = {"Forest",  "LargeLibrary", "Passage", "House",
                                                "Stairs", "NightForest",  "CMode"};

// Plain pointers without ownership: the objects live in the controller's unique_ptrs, so users
// must not keep a copy past the end of the course.
CCourseController* g_CourseController = nullptr;
CStageMap* g_StageMap = nullptr;
CItemManager* g_ItemManager = nullptr;
StageEnemyList* g_EnemyList = nullptr;
Vec3 g_CourseDirection;

void SetCourseController(CCourseController* course) { g_CourseController = course; }
void SetStageMap(CStageMap* map) { g_StageMap = map; }
void SetItemManager(CItemManager* items) { g_ItemManager = items; }
void SetEnemyList(StageEnemyList* enemies) { g_EnemyList = enemies; }
void SetCourseDirection(const Vec3& direction) { g_CourseDirection = direction; }
CCourseController* GetCourseController() { return g_CourseController; }
CStageMap* GetStageMap() { return g_StageMap; }
CItemManager* GetItemManager() { return g_ItemManager; }
StageEnemyList* GetEnemyList() { return g_EnemyList; }
Vec3 GetCourseDirection() { return g_CourseDirection; }

namespace {

constexpr float kRadToDeg = 57.29577951308232f;
// Factor on the course length in Begin: a length of 1000 becomes 650.
constexpr float kArcadeShortening = 0.65f;
constexpr float kCircleRadius = 256.0f;
constexpr float kCircleRimDepth = 0.9f;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kOpaqueBlack = 0xFF000000;
// The wind's push: a little to the left, at full strength.
const Vec3 kWindPush(-0.008f, 0.0f, 0.0f);
// Warnings look this far beyond the right edge of the view.
constexpr float kWarnNearest = 5.0f;
// Both limits count as inside: with a view 16 wide, whose right edge is taken as x = 8, spheres
// from x = 13 to x = 58 can raise a warning.
constexpr float kWarnFarthest = 50.0f;

// The message box layer also writes it to stderr.
void ShowCannotOpen(const std::string& what) { ShowGameError(what.c_str(), kCannotOpenText); }

bool IsPresent(const CRacer* r) { return r != nullptr && r->GetControlState() != RACER_ABSENT; }

void StopAlert()
{
    if (CSoundHandle* alert = GetSound(SOUND_ALERT))
        alert->Stop();
}

// Gives 0 without a camera, which puts the right edge, taken as half the width, at x = 0 for the
// goal line and the warning.
float ViewWidth(const CGameCamera* camera)
{
    float w = 0.0f;
    float h = 0.0f;
    if (camera != nullptr)
        camera->GetViewSize(&w, &h);
    return w;
}

} // namespace

CCourseController::CCourseController() : m_items(std::make_unique<CItemManager>()) {}

CCourseController::~CCourseController() { Release(); }

// Each global is cleared only when it still names this course's own object, so a course released
// after its successor has begun leaves the successor's pointers alone. The tests need the address
// of the map and its enemy list and therefore come before the resets. A second call finds null
// members and has nothing left to delete, so the destructor can follow an explicit call.
void CCourseController::Release()
{
    // What the globals name goes now: nothing may reach it after this.
    if (g_CourseController == this) {
        g_CourseController = nullptr;
        // The direction is a value and cannot show whose it is, so it is cleared together with the
        // controller pointer.
        g_CourseDirection = Vec3();
    }
    if (m_map != nullptr) {
        if (g_StageMap == m_map.get())
            g_StageMap = nullptr;
        if (g_EnemyList == &m_map->GetEnemyList())
            g_EnemyList = nullptr;
    }
    if (m_items != nullptr && g_ItemManager == m_items.get())
        g_ItemManager = nullptr;
    m_map.reset();
    m_items.reset();
    m_loaded = false;
}

// Null until Begin has stored the array. The index is not checked; callers keep to 0 to 3.
CRacer* CCourseController::Racer(int i) const { return m_racers != nullptr ? m_racers[i] : nullptr; }

float CCourseController::FlowLength() const { return m_map != nullptr ? m_map->GetFlow().Length() : 0.0f; }

bool CCourseController::Load(CGameCamera* camera)
{
    m_camera = camera;
    return LoadMap();
}

// m_loaded falls first and rises only with the map's own result. m_map is non-null even after a
// failure, so Begin has to ask the flag and not the pointer alone.
bool CCourseController::LoadMap()
{
    m_loaded = false;
    m_map = std::make_unique<CStageMap>();
    m_map->SetCamera(m_camera);
    if (m_stageNumber < 0 || m_stageNumber >= kStageCount) {
        ShowCannotOpen("Map\\" + std::to_string(m_stageNumber));
        return false;
    }
    const char* folder = kStageFolders[m_stageNumber];
    // Back in the caller's folder on every way out, whichever step failed.
    const CFolderKeeper keep;
    if (!keep.Valid() || SetCurrentDirectoryA("Map") == 0 || SetCurrentDirectoryA(folder) == 0) {
        ShowCannotOpen(std::string("Map\\") + folder);
        return false;
    }
    // A bare file name, found because the current folder is the stage's by now.
    m_loaded = m_map->Load("MapData.map");
    return m_loaded;
}

bool CCourseController::Begin(CRacer** racers)
{
    if (!m_loaded || m_map == nullptr)
        return false;
    m_racers = racers;
    m_map->Begin(racers);
    const int rule = GetRaceRule();
    // The shortening comes before the items are readied, because they are given the course length
    // just below.
    if (GetGameMode() == GAME_MODE_ARCADE && (rule == 0 || rule == 2 || rule == 5))
        m_map->SetCourseLength(m_map->GetParams().courseLength * kArcadeShortening);
    if (m_items != nullptr)
        m_items->Init(racers, m_map->GetParams().courseLength, m_camera);
    SetCourseController(this);
    if (m_camera != nullptr)
        m_camera->SetZoom(m_map->GetParams().zoom);
    SetEnemyList(&m_map->GetEnemyList());
    for (auto& b : m_map->GetBackdropList())
        b->Place();
    m_map->PlaceObjects();
    SetStageMap(m_map.get());
    SetItemManager(m_items.get());
    StopAlert();

    // One direction serves twice: its angle turns racers and enemies, and the vector itself is
    // published at the end. A flow straight down, (0, -1), gives Atan2(1, 0), which is 90 degrees.
    const Vec3 d = m_map->GetFlow().Normalized();
    // Facing against the flow: a flow to the left gives 0 degrees.
    const float angle = qen::Atan2(-d.y, -d.x) * kRadToDeg;
    for (int i = 0; i < 4; ++i) {
        CRacer* r = Racer(i);
        if (r == nullptr)
            continue;
        r->SetHeading(0.0f, 0.0f, angle);
        r->SetBodyRotation(0.0f, r->GetBodyRotation().y, angle);
    }
    for (auto& e : m_map->GetEnemyList()) {
        e->SetHeading(0.0f, 0.0f, angle);
        e->SetBodyRotation(0.0f, e->GetBodyRotation().y, angle);
    }
    SetCourseDirection(d);
    return true;
}

// Contacts are tested after the map has moved, so they see this frame's positions. The distance is
// added last, so a frame that crosses the goal line is noticed by CheckGoal one frame later. In
// the preview rule and in challenge mode the goal is not tested and the course keeps running.
void CCourseController::Update()
{
    if (m_map == nullptr)
        return;
    m_map->Update();
    CountEnemies();
    for (int i = 0; i < 4; ++i)
        CollideRacer(Racer(i));
    if (m_items != nullptr)
        m_items->Update();
    UpdateWind();
    if (GetRaceRule() != RACE_RULE_PREVIEW && GetGameMode() != GAME_MODE_CHALLENGE) {
        CheckGoal();
        // Once the race is decided the distance and the segment stand still, while the map, items
        // and wind above go on.
        if (GetRacePhase() == RACE_PHASE_DECIDED)
            return;
    }
    UpdateDistanceBonus();
    const float s = FlowLength();
    m_segmentProgress += s;
    m_travelled += s;
    const float length = m_map->GetParams().segmentLength;
    // The excess is carried into the next segment: at length 20 a progress of 20.3 leaves 0.3. One
    // frame advances one segment at most. The new number is set first, so that it is in place when
    // the objects are placed.
    if (m_segmentProgress >= length) {
        ++m_segment;
        m_segmentProgress -= length;
        m_map->SetSegment(m_segment);
        m_map->PlaceObjects();
    }
}

// Adds up the respawn counts of all enemies on the map: a sum of 34 lets the stage go on, 35 fails
// it. Only a running result is changed, so one already settled stays.
void CCourseController::CountEnemies()
{
    if (m_map == nullptr)
        return;
    std::int64_t sum = 0;
    for (const auto& e : m_map->GetEnemyList())
        sum += e->GetRespawnCount();
    // Rule 3: too many enemies let through fails the stage.
    if (GetRaceRule() == 3 && sum >= 35 && GetArcadeResult() == ARCADE_RUNNING)
        SetArcadeResult(ARCADE_FAILED);
}

// The action is read once at the top. A racer already touched, held or out is skipped, so a
// contact does not repeat each frame while that action lasts, but several spheres can still hit
// within one call.
void CCourseController::CollideRacer(CRacer* racer)
{
    if (m_map == nullptr || !IsPresent(racer) || IsGoalReached() != 0)
        return;
    const int action = racer->GetAction();
    if (action == ACTION_TOUCHED || action == ACTION_HELD || action == ACTION_OUT || racer->IsInvincible())
        return;
    Vec3 c;
    racer->GetScreenPos(&c);
    // Guard and active spell work alike here: they cancel contact with every object that lacks
    // STAGE_FLAG_ALWAYS_HITS.
    const bool shielded = racer->IsGuardUp() || racer->IsSpellActive();
    const Vec3 flow = m_map->GetFlow();
    // Sets the velocity outright instead of adding to it. The move vector is read afresh for each
    // sphere, while the flow is the one taken at the start.
    auto hit = [&](float push) {
        racer->SetMotionState(MOTION_DAMAGE_UP);
        racer->SetAction(ACTION_TOUCHED);
        PlaySe(GetSound(SOUND_DAMAGE_04), 0);
        const float p = push * racer->GetSpeedFactor();
        const Vec3 move = racer->GetMoveVector();
        Vec3 v;
        ComputePushOut(&v, &move, &flow, p);
        racer->SetVelocity(v);
        if (GetRaceRule() == 0)
            SetArcadeResult(ARCADE_FAILED);
    };
    // Every overlapping sphere pushes, one after the other.
    for (auto& m : m_map->GetModelList()) {
        if ((m->GetFlags() & STAGE_FLAG_ALWAYS_HITS) == 0 && shielded)
            continue;
        for (std::uint32_t i = 0; i < m->GetSphereCount(); ++i) {
            // Contact is decided on the screen, circle against circle, not between the spheres in
            // the world.
            const Vec3 s = m->GetSphereScreen(i);
            if (CirclesOverlap(&c, &s) != 0)
                hit(m->GetSphere(i)->push);
        }
    }
    for (auto& e : m_map->GetEffectList()) {
        // One whose effect has ended is no longer there to hit.
        if (e->GetEffect() == nullptr || ((e->GetFlags() & STAGE_FLAG_ALWAYS_HITS) == 0 && shielded))
            continue;
        for (std::uint32_t i = 0; i < e->GetSphereCount(); ++i) {
            const Vec3 s = e->GetSphereScreen(i);
            if (CirclesOverlap(&c, &s) != 0)
                hit(e->GetSphere(i)->push);
        }
    }
}

// Alternates between calm and gust: while m_nextGust is above 0 it counts down, and otherwise the
// gust part runs. At 0.02 a frame a calm of 15 lasts about 750 frames and a gust of 1.5 about 75.
// Both timers start at 0, so the first frame goes through the gust part and starts the first calm.
void CCourseController::UpdateWind()
{
    if (m_map == nullptr || m_map->GetParams().wind == 0)
        return;
    if (m_nextGust > 0.0f) {
        m_nextGust -= kWindTick;
        if (m_nextGust <= 0.0f) {
            m_gustLeft = kGustLength;
            if (g_EffectManager != nullptr)
                g_EffectManager->PlayTransformed("kaze", nullptr, nullptr, nullptr, 1, nullptr);
            PlaySe(GetSound(SOUND_WIND), 0);
        }
        // The frame that starts a gust returns here as well; the push begins with the next one.
        return;
    }
    for (int i = 0; i < 4; ++i) {
        CRacer* r = Racer(i);
        if (!IsPresent(r) || r->GetAction() == ACTION_OUT)
            continue;
        const Vec3 move = r->GetMoveVector();
        Vec3 v;
        ComputePushOut(&v, &move, &kWindPush, 1.0f);
        r->SetVelocity(v);
    }
    m_gustLeft -= kWindTick;
    if (m_gustLeft <= 0.0f)
        m_nextGust = kCalmLength;
}

// True from the line onward. The first such call sets all racers to flow mode 2 and raises the
// goal flag, which also ends obstacle contact and computer steering; on later frames MarkFinished
// turns those past the line to mode 3.
bool CCourseController::CheckGoal()
{
    const float r = GetRemainingDistance();
    if (r > 0.0f)
        return false;
    MarkFinished();
    // The remaining distance is negative past the line: -3 lets the race run on, -7.5 decides it.
    // At a flow of 0.1 that is about 75 frames after the line.
    if (r <= kDecidedPastGoal)
        SetRacePhase(RACE_PHASE_DECIDED);
    if (IsGoalReached() == 0) {
        for (int i = 0; i < 4; ++i)
            if (CRacer* racer = Racer(i))
                racer->SetFlowMode(2);
        SetGoalReached(1);
    }
    return true;
}

// With a view 16 wide the line stands at x = 8 when the distance runs out and at 0.5 when the race
// is decided, so it sweeps left across the racers. One in an attack phase is passed over and can
// be marked on a later frame, once the phase is 0.
void CCourseController::MarkFinished()
{
    // The goal line's x in the view.
    const float line = GetRemainingDistance() + ViewWidth(m_camera) * 0.5f;
    for (int i = 0; i < 4; ++i) {
        CRacer* r = Racer(i);
        if (!IsPresent(r) || r->GetAction() == ACTION_OUT || r->GetAttackPhase() != 0)
            continue;
        const int mode = r->GetFlowMode();
        if (mode == 1 || mode == 3)
            continue;
        if (line < r->GetPosition().x)
            r->SetFlowMode(3);
    }
}

// Collects distance only while the local racer is in MOTION_C_MOVE; a break keeps the sum. The
// excess is dropped at each award: with a flow of 0.3 the fourth frame reaches 1.2, adds 2 and
// starts again from 0.
void CCourseController::UpdateDistanceBonus()
{
    if (GetGameMode() != GAME_MODE_CHALLENGE || g_LocalPlayerIndex < 0 || g_LocalPlayerIndex > 3)
        return;
    CRacer* local = Racer(g_LocalPlayerIndex);
    if (local == nullptr || local->GetMotionState() != MOTION_C_MOVE || GetRacePhase() != RACE_PHASE_RACING)
        return;
    m_bonusDistance += FlowLength();
    if (m_bonusDistance >= 1.0f) {
        local->AddScoreBonus(2);
        m_bonusDistance = 0.0f;
    }
}

float CCourseController::GetRemainingDistance() const
{
    return m_map != nullptr ? m_map->GetParams().courseLength - m_travelled : 0.0f;
}

// Picks the nearest sphere in the warning window beyond the right edge and returns its kind,
// keeping it for the next call. Outside the racing phase the state falls back to WARNING_NONE and
// the alert is silenced.
std::int32_t CCourseController::UpdateObstacleWarning()
{
    if (GetRacePhase() != RACE_PHASE_RACING || m_map == nullptr) {
        m_warningState = WARNING_NONE;
        StopAlert();
        return WARNING_NONE;
    }
    const float h = ViewWidth(m_camera) * 0.5f;
    const Vec3 flow = m_map->GetFlow();
    const float flowLength = flow.Length();
    const float segmentLength = m_map->GetParams().segmentLength;
    // Frames run in this segment; a still course has run none.
    const float framesRun = flowLength > 0.0f ? m_segmentProgress / flowLength : 0.0f;
    float best = 10000000.0f;
    std::int32_t result = WARNING_NONE;
    auto consider = [&](const Sphere& s, float k, bool falling) {
        if (s.centre.y < 0.0f)
            return;
        float x = s.centre.x;
        if (x < h) {
            x -= framesRun * k;
            x -= (segmentLength - m_segmentProgress) * k;
        }
        const float e = x - h;
        // The comparison is strict, so of two equally near spheres the first one tested wins, and
        // models are tested before effects.
        if (e >= kWarnNearest && e <= kWarnFarthest && e < best) {
            best = e;
            result = falling ? WARNING_FALLING : WARNING_OBSTACLE;
        }
    };
    for (auto& m : m_map->GetModelList()) {
        if ((m->GetFlags() & STAGE_FLAG_NO_WARNING) != 0)
            continue;
        const float k = m->GetSpeedFactor() * flow.x;
        for (std::uint32_t i = 0; i < m->GetSphereCount(); ++i)
            consider(m->GetSphereWorld(i), k, false);
    }
    for (auto& e : m_map->GetEffectList()) {
        if ((e->GetFlags() & STAGE_FLAG_NO_WARNING) != 0)
            continue;
        const float k = e->GetSpeedFactor() * flow.x;
        // The flags must equal STAGE_FLAG_DROP exactly: an effect with a further flag counts as an
        // ordinary obstacle.
        const bool falling = e->GetFlags() == STAGE_FLAG_DROP && e->GetDropThreshold() >= 0.0f;
        for (std::uint32_t i = 0; i < e->GetSphereCount(); ++i)
            consider(e->GetSphereWorld(i), k, falling);
    }
    // The sound follows changes only. Going from falling to obstacle, or back, leaves it playing
    // without a restart.
    if (m_warningState == WARNING_NONE && result != WARNING_NONE)
        PlaySe(GetSound(SOUND_ALERT), 1);
    else if (m_warningState != WARNING_NONE && result == WARNING_NONE)
        StopAlert();
    m_warningState = result;
    return result;
}

void CCourseController::Draw(CGraphicsDevice* device, CRenderList* list)
{
    if (m_map == nullptr)
        return;
    m_map->Draw(device, list);
    if (m_items != nullptr)
        m_items->Draw(list);
}

// Works in three passes over the stencil: each present racer's circle is marked with its own
// number, everything left at 0 is painted black, and the blur sprite is drawn inside each circle.
// Without the final clear, old marks would remain for whatever uses the stencil next.
void CCourseController::DrawPlayerCircles(CGraphicsDevice* device)
{
    if (device == nullptr || m_map == nullptr || m_map->GetParams().circles == 0)
        return;
    // Each racer's circle is a cone (centre nearest): where two overlap the
    // nearer centre wins, so each pixel is marked for one racer only.
    device->ClearDepth();
    device->SetZEnable(TRUE);
    Vec3 screen[4];
    for (int i = 0; i < 4; ++i) {
        CRacer* r = Racer(i);
        if (!IsPresent(r))
            continue;
        r->GetScreenPos(&screen[i]);
        // Racer 0 marks with 1, because 0 has to keep meaning "in no circle" for the black fill.
        StencilBeginMask(static_cast<std::uint32_t>(i + 1));
        const Vec3 circle(screen[i].x * g_ScreenScaleX, screen[i].y * g_ScreenScaleY, kCircleRadius * g_ScreenScaleX);
        DrawCircle2D(&circle, 0.0f, kCircleRimDepth, kWhite);
    }
    StencilEndMask();
    // The cones have left their depths behind, and the flat drawing below must not be tested
    // against them.
    device->SetZEnable(FALSE);
    StencilTestEqual(0);
    GameDrawRect2D(nullptr, kOpaqueBlack);
    CImageSprite* blur = m_map->GetBlurSprite();
    const FRect source(0.0f, 256.0f, 0.0f, 256.0f);
    for (int i = 0; i < 4; ++i) {
        if (blur == nullptr || !IsPresent(Racer(i)))
            continue;
        StencilTestEqual(static_cast<std::uint32_t>(i + 1));
        // The 256 by 256 source doubled is 512 across, the diameter of a circle of radius 256.
        blur->SetScale(2.0f, 2.0f, 2.0f);
        // Screen positions are already on the logic screen the sprite draws on.
        blur->Draw(screen[i].x, screen[i].y, &source, kWhite, 0, 0, 0x22);
    }
    StencilOff();
    device->ClearStencil();
}
