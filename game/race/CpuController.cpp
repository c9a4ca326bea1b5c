/*
 * Plays a racer by writing its input block, as a pad would. At intervals a thought scans
 * obstacles, enemies, shots, items and other racers; each kind has a slot that holds a waypoint
 * and a squared distance. The first slot in priority order that lies within the search range is
 * steered to, and then the attack, guard and spell buttons are decided by distance, angle and
 * dice. Between thoughts the last buttons stay held. Bind has to give the controller its racer
 * first, and the scans find map and items through the pointers a begun course publishes.
 */
#include "game/race/CpuController.h"

#include "engine/core/FrameTimer.h"
#include "engine/input/InputManager.h"
#include "engine/math/Random.h"
#include "engine/math/Trig.h"
#include "game/base/GameGlobals.h"
#include "game/base/GameObject.h"
#include "game/base/ScreenHelpers.h"
#include "game/race/ActorModel.h"
#include "game/race/CourseController.h"
#include "game/race/Enemy.h"
#include "game/race/Item.h"
#include "game/race/Racer.h"
#include "game/race/Shot.h"
#include "game/race/SpellCardController.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kPi = 3.14159265358979f;
// In logic screen units from each edge: a point 90 in from the left edge counts as outside.
constexpr float kSafeMargin = 100.0f;
const Vec3 kDown(0.0f, -1.0f, 0.0f);

// Priority, highest first. CPU_IDLE has to stay last, since ChooseWaypoint tests the entries
// before it and falls back on it.
constexpr std::int32_t kArcadeOrder[CPU_WAYPOINT_COUNT] = {CPU_RACER,       CPU_AVOID_OBSTACLE, CPU_DODGE_SHOT,
                                                          CPU_DODGE_ENEMY, CPU_FETCH_ITEM,     CPU_IDLE};

bool IsPresent(const CRacer* r) { return r != nullptr && r->GetControlState() != RACER_ABSENT; }

// Without a body the radius is 0 and the comparisons using it work on centres alone.
float Radius(const CRacer* r) { return r->GetBody() != nullptr ? r->GetBody()->GetRadius() : 0.0f; }

// v turned by `degrees` about z.
Vec3 RotateZ(const Vec3& v, float degrees)
{
    const float a = degrees * kPi / 180.0f;
    const float c = qen::Cos(a);
    const float s = qen::Sin(a);
    return Vec3(v.x * c - v.y * s, v.x * s + v.y * c, v.z);
}

} // namespace

CCpuController::CCpuController()
{
    for (int i = 0; i < CPU_WAYPOINT_COUNT; ++i) {
        m_threatDist[i] = kNoThreat;
        m_order[i] = i;
    }
}

void CCpuController::Bind(CRacer* racer)
{
    m_racer = racer;
    m_search = kSearch;
    const int level = Level();
    // In integers: (5 - L) / 5 is 0 for every level from 1 to 5.
    const int fifths = (5 - level) / 5;
    m_interval = level == 0 ? 0.12f : static_cast<float>(fifths) * 0.06f + 0.06f;
    m_thinkEvery = m_interval;
    m_timer = 0.0f;
    FillTargetOrder();
}

// Clamped to 0 to 5, so that 5 - Level() in the range formulas cannot go negative. No racer counts
// as level 0.
int CCpuController::Level() const
{
    const int level = m_racer != nullptr ? m_racer->GetCpuLevel() : 0;
    return level < 0 ? 0 : (level > 5 ? 5 : level);
}

// True once in n on average, so a smaller n means a more eager racer. Callers keep n above 0.
bool CCpuController::Roll(std::uint32_t n) { return RandomBelow(n) == 0; }

void CCpuController::FillTargetOrder()
{
    for (int i = 0; i < CPU_WAYPOINT_COUNT; ++i)
        m_order[i] = GetGameMode() == GAME_MODE_ARCADE ? kArcadeOrder[i] : i;
}

// Only adds to the current block; nothing here releases a button. Update clears the block before
// each thought instead.
void CCpuController::Press(int button) { m_racer->GetInputBlock().current[button] = 1; }

// Asks about the frame before. Buttons that must be tapped are pressed only when this is false,
// which gives a release at every second thought.
bool CCpuController::WasDown(int button) const { return m_racer->GetInputBlock().previous[button] != 0; }

// Null for the racer itself, an absent one or a missing array, so the loops over 0 to 3 need a
// single test.
CRacer* CCpuController::Other(int i) const
{
    CRacer** racers = m_racer->GetRacers();
    if (racers == nullptr || i == m_racer->GetIndex())
        return nullptr;
    CRacer* r = racers[i];
    return IsPresent(r) ? r : nullptr;
}

// Once the goal is reached the block is no longer touched. The timer must pass the interval, not
// just meet it: at 60 frames a second and 0.06 the sums are 0.017, 0.033, 0.050 and 0.067, so
// every fourth frame thinks.
void CCpuController::Update()
{
    if (m_racer == nullptr || IsGoalReached() != 0)
        return;
    PadState& block = m_racer->GetInputBlock();
    // The old state has to be saved before the clear: WasDown reads it during the thought, and the
    // branch below restores the held buttons from it.
    std::memcpy(block.previous, block.current, sizeof block.previous);
    std::memset(block.current, 0, sizeof block.current);
    m_timer += GetFrameSeconds();
    if (m_timer <= m_thinkEvery) {
        // Between thoughts the last decisions stay held.
        std::memcpy(block.current, block.previous, sizeof block.current);
    } else {
        ChooseAndSteer();
        DecideButtons();
        m_timer = 0.0f;
    }
    m_racer->RefreshInputBlock();
}

// Projects the world point to the logic screen and tests it there. Without a racer or camera every
// point is outside, so Offer then accepts nothing.
bool CCpuController::IsOutsideSafeArea(const Vec3& point) const
{
    if (m_racer == nullptr || m_racer->CCharacterBase::GetCamera() == nullptr)
        return true;
    Vec3 p;
    ProjectToLogicScreen(m_racer->CCharacterBase::GetCamera(), &point, &p.x, &p.y, nullptr);
    const FRect safe(kSafeMargin, kLogicScreenWidth - kSafeMargin, kSafeMargin, kLogicScreenHeight - kSafeMargin);
    return safe.Contains(&p) == 0;
}

// Full steering needs a free or merely touched racer. One struck or frozen taps the flap button,
// pressed at one thought and released at the next; in other actions only DecideButtons can press
// anything.
void CCpuController::ChooseAndSteer()
{
    switch (m_racer->GetAction()) {
    case ACTION_FREE:
    case ACTION_TOUCHED:
        Plan();
        break;
    case ACTION_STRUCK:
    case ACTION_FROZEN:
        if (!WasDown(kFlap))
            Press(kFlap);
        break;
    default:
        break;
    }
}

// The distances start anew with each thought, but the waypoints stay, because an idle racer goes
// on steering to the same idle point. m_lastChoice is stored last, since ChooseWaypoint compares
// with the choice of the thought before.
void CCpuController::Plan()
{
    for (float& d : m_threatDist)
        d = kNoThreat;
    ScanObstacles();
    ScanEnemies();
    ScanItems();
    ScanRacers();
    const std::int32_t k = ChooseWaypoint();
    MoveToward(m_waypoints[k]);
    m_lastChoice = k;
}

// Takes the first slot in order that is within range, not the nearest: a close shot loses to an
// obstacle farther off if the obstacle comes earlier and is in range. Both m_search and the slot
// distances are squares. Any hit resets the range that idling has widened.
std::int32_t CCpuController::ChooseWaypoint()
{
    for (int i = 0; i < CPU_IDLE; ++i)
        if (m_threatDist[m_order[i]] < m_search) {
            m_search = kSearch;
            return m_order[i];
        }
    const std::int32_t idle = m_order[CPU_IDLE];
    if (m_lastChoice == CPU_IDLE) {
        // Threats a little farther away become eligible at every idle thought.
        m_search += 0.1f;
        return idle;
    }
    // Reached only when idling begins; the point chosen here then serves until something else is
    // chosen.
    Vec3& point = m_waypoints[CPU_IDLE];
    if (GetGameMode() == GAME_MODE_ARCADE) {
        // Gives 0 to 4.9 across and 0 to 3.4 up, in steps of 0.1; the two draws after it choose
        // the signs.
        float x = static_cast<float>(RandomBelow(50)) * 0.1f;
        float y = static_cast<float>(RandomBelow(35)) * 0.1f;
        if (RandomBelow(2) == 0)
            x = -x;
        if (RandomBelow(2) == 0)
            y = -y;
        // A point of the same place on the screen at the camera's zoom.
        const float half = (60.0f / GetCameraZoom(m_racer->CCharacterBase::GetCamera())) * kPi / 360.0f;
        // At zoom 1 half is 30 degrees and fit is 1, so the point stays. At zoom 2 half is 15
        // degrees, fit about 2.15, and an x of 4.9 becomes about 2.27.
        const float fit = qen::kTanSixthPi / qen::Tan(half);
        point.x = x / fit;
        point.y = y / fit;
    } else {
        // One move vector back from the present position, so the idle point lies against the
        // current movement.
        point = m_racer->GetPosition().Sub(m_racer->GetMoveVector());
    }
    return idle;
}

// Steps sideways from the racer's position, at a right angle to the direction, trying a random
// side first and returning the opposite one if that is refused. The direction is not normalised:
// (-0.1, 0) with scale 0.625 gives a step of 0.0625. The returned side may be outside the safe
// area; Offer tests for that.
Vec3 CCpuController::ComputeDodgePoint(const Vec3& threat, const Vec3& direction, float scale)
{
    const Vec3 d0 = m_racer->GetWorldCenter().Sub(threat);
    const float a = RandomBelow(2) != 0 ? -90.0f : 90.0f;
    const Vec3 position = m_racer->GetPosition();
    const Vec3 candidate = position.Add(RotateZ(direction, a).MulScalar(scale));
    if (!IsOutsideSafeArea(candidate) && candidate.Sub(threat).LengthSq() <= d0.LengthSq())
        return candidate;
    return position.Add(RotateZ(direction, -a).MulScalar(scale));
}

// Keeps the nearest candidate of a slot. A threat whose waypoint is outside the safe area is
// dropped altogether, even if it is the closest, and a tie keeps the earlier one.
void CCpuController::Offer(int slot, const Vec3& point, float distanceSq)
{
    if (!IsOutsideSafeArea(point) && distanceSq < m_threatDist[slot]) {
        m_threatDist[slot] = distanceSq;
        m_waypoints[slot] = point;
    }
}

void CCpuController::ScanObstacles()
{
    CStageMap* map = GetStageMap();
    if (map == nullptr)
        return;
    const Vec3 centre = m_racer->GetWorldCenter();
    const Vec3 flow = map->GetFlow();
    auto scan = [&](const Sphere& s) {
        // The sphere's surface point toward the racer.
        const Vec3 p = s.centre.Add(centre.Sub(s.centre).Normalized().MulScalar(s.radius));
        // Distance to the surface, not the centre: a sphere of radius 1 whose centre is 3 away is
        // offered with 2 squared, 4.
        const Vec3 d = centre.Sub(p);
        const Vec3 point = ComputeDodgePoint(p, flow, s.radius);
        Offer(CPU_AVOID_OBSTACLE, point, d.LengthSq());
    };
    for (auto& m : map->GetModelList())
        for (std::uint32_t i = 0; i < m->GetSphereCount(); ++i)
            scan(m->GetSphereWorld(i));
    for (auto& e : map->GetEffectList())
        for (std::uint32_t i = 0; i < e->GetSphereCount(); ++i)
            scan(e->GetSphereWorld(i));
}

// Shots of enemies and of other racers' spell cards go through here into the same slot, so the
// nearest of them all remains.
void CCpuController::ScanShots(CShotManager* shots)
{
    if (shots == nullptr)
        return;
    const Vec3 centre = m_racer->GetWorldCenter();
    const CList<CShot*>& list = shots->GetList();
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
        CShot* shot = list.GetAt(i);
        const Vec3 at = shot->GetWorldCenter();
        const Vec3 point = ComputeDodgePoint(at, *shot->GetMoveVector(), 0.625f);
        Offer(CPU_DODGE_SHOT, point, centre.Sub(at).LengthSq());
    }
}

// In arcade mode the waypoint is the other character itself, so the racer steers at it; otherwise
// it is a sidestep across that character's movement.
void CCpuController::ScanCharacter(CCharacterBase& other, int slot)
{
    const Vec3 centre = m_racer->GetWorldCenter();
    const Vec3 theirs = other.GetWorldCenter();
    const Vec3 point = GetGameMode() == GAME_MODE_ARCADE
                           ? theirs
                           : ComputeDodgePoint(theirs, other.GetMoveVector(), 0.625f);
    Offer(slot, point, centre.Sub(theirs).LengthSq());
}

void CCpuController::ScanEnemies()
{
    CStageMap* map = GetStageMap();
    if (map == nullptr)
        return;
    for (auto& e : map->GetEnemyList()) {
        ScanCharacter(*e, CPU_DODGE_ENEMY);
        ScanShots(e->GetShots());
    }
}

void CCpuController::ScanItems()
{
    const CItemManager* items = GetItemManager();
    if (items == nullptr)
        return;
    const Vec3 centre = m_racer->GetWorldCenter();
    // In the right half of the screen the leftmost item wins, else the nearest.
    const bool rightHalf = centre.x >= 0.0f;
    // In the right half only items left of x = 16 can be taken.
    float bestX = 16.0f;
    const CList<CItem*>& list = items->GetItemList();
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
        const CItem* item = list.GetAt(i);
        const Vec3 p = *item->GetPositionPtr();
        if (IsOutsideSafeArea(p))
            continue;
        const float dSq = centre.Sub(p).LengthSq();
        // Writes the slot itself instead of using Offer, because in the right half distance does
        // not decide. With items at x = 3 and x = -4 the second is kept along with its own
        // distance, and ChooseWaypoint may then find it out of range.
        if (rightHalf ? p.x < bestX : dSq < m_threatDist[CPU_FETCH_ITEM]) {
            bestX = rightHalf ? p.x : bestX;
            m_waypoints[CPU_FETCH_ITEM] = p;
            m_threatDist[CPU_FETCH_ITEM] = dSq;
        }
    }
}

void CCpuController::ScanRacers()
{
    for (int i = 0; i < 4; ++i) {
        CRacer* r = Other(i);
        if (r == nullptr)
            continue;
        ScanCharacter(*r, CPU_RACER);
        if (const CSpellCardController* card = r->GetSpellCard())
            ScanShots(card->GetShotManager());
    }
}

// Compares the target with the position plus velocity, so the racer brakes in time: at x = 2 with
// vx 0.5 a target at 2.3 already presses left. There is no button for down; a target below simply
// leaves flap unpressed.
void CCpuController::MoveToward(Vec3 target)
{
    const float vx = m_racer->GetVx();
    const float vy = m_racer->GetVy();
    // Back toward the middle, against the drift, before anything else.
    if (IsOutsideSafeArea(m_racer->GetWorldCenter()))
        target = Vec3(-vx, -vy, 0.0f);
    const Vec3 p = m_racer->GetPosition();
    if (target.x > p.x + vx)
        Press(kRight);
    else if (target.x < p.x + vx)
        Press(kLeft);
    if (target.y > p.y + vy && !WasDown(kFlap))
        Press(kFlap);
}

// The phase steps come after the general decisions and steer again by their own targets, adding to
// the buttons Plan has already pressed.
void CCpuController::DecideButtons()
{
    DecideActions();
    if (m_racer->GetAttackPhase() == 1)
        DivePhase();
    else if (m_racer->GetAttackPhase() == 2)
        SpellPhase();
}

void CCpuController::DecideActions()
{
    // Turns level 5 into 1 and the rest into 0, so the roll is one in 2 at level 5 and one in 12
    // below.
    const int t = LevelFive() ? 1 : 0;
    if (m_racer->GetAction() == ACTION_STRIKER && m_racer->GetAppealQueued() == 0) {
        if (Roll(static_cast<std::uint32_t>(12 - 10 * t)))
            Press(kAttack);
        return;
    }
    if (m_racer->GetAction() == ACTION_FREE && m_racer->GetAttackPhase() == 0) {
        DecideGuard();
        DecideAttack();
        DecideSpell();
    }
}

// The squared distance to a racer below this one, within 30 degrees of straight down, or -1.
// Someone 2 below and 1 aside is at about 27 degrees and gives 5; at 1.2 aside the angle is about
// 31 and the answer -1. Callers must sort out the negative value before taking it as near.
float CCpuController::AboveWithin30(CRacer* r) const
{
    const Vec3 mine = m_racer->GetWorldCenter();
    const Vec3 theirs = r->GetWorldCenter();
    if (mine.y < theirs.y + Radius(r))
        return -1.0f;
    const Vec3 d = theirs.Sub(mine);
    return d.AngleDeg(&kDown) <= 30.0f ? d.LengthSq() : -1.0f;
}

// Needs a held item and a won roll before it looks around. A spell active on another racer is
// enough with one item, while a dive from above is answered only with exactly two.
void CCpuController::DecideGuard()
{
    const int held = m_racer->GetHeldItemCount();
    if (held < 1 || !Roll(static_cast<std::uint32_t>(12 - 10 * (LevelFive() ? 1 : 0))))
        return;
    // The square of the alarm distance: 16 at level 5, 17 at level 0.
    const float warnSq = 16.0f + 0.2f * static_cast<float>(5 - Level());
    const Vec3 mine = m_racer->GetWorldCenter();
    bool spellNear = false;
    bool diveAbove = false;
    for (int i = 0; i < 4; ++i) {
        CRacer* r = Other(i);
        if (r == nullptr)
            continue;
        spellNear = spellNear || r->IsSpellActive();
        if (r->GetAttackPhase() != 1)
            continue;
        const Vec3 theirs = r->GetWorldCenter();
        const Vec3 d = mine.Sub(theirs);
        if (theirs.y >= mine.y + Radius(m_racer) && d.AngleDeg(&kDown) <= 30.0f && d.LengthSq() < warnSq)
            diveAbove = true;
    }
    if ((held == 2 && diveAbove) || spellNear)
        Press(kGuard);
}

void CCpuController::DecideAttack()
{
    const int level = Level();
    bool target = false;
    int n = 0;
    for (int i = 0; i < 4; ++i) {
        CRacer* r = Other(i);
        if (r == nullptr || r->GetMotionState() == MOTION_ATTACK || r->GetAction() == ACTION_OUT ||
            r->GetAction() == ACTION_HELD || r->IsGuardUp())
            continue;
        const float dSq = AboveWithin30(r);
        if (dSq < 0.0f || dSq >= 16.0f)
            continue;
        target = true;
        // Nearness from about 0 to 10, used at level 5 only. A racer 2 below has dSq 4, which
        // gives 7 and a roll of one in 13. As n does not pass 10, the roll stays at one in 10 or
        // rarer; lower levels roll one in 20 at any distance. With several targets the last one
        // sets n.
        n = static_cast<int>(10.0f * (1.0f - (dSq - 0.390625f) / (16.0f + 0.2f * static_cast<float>(5 - level))));
    }
    if (target && Roll(static_cast<std::uint32_t>(20 - (LevelFive() ? n : 0))))
        Press(kAttack);
}

// Ahead means at least the other's radius to the right and within 45 degrees of the direction
// against the flow. With a flow to the left, 3 right and 2 up is about 34 degrees and counts; 2
// right and 3 up is about 56 and does not.
bool CCpuController::AheadOnCourse(CRacer* r) const
{
    const Vec3 mine = m_racer->GetWorldCenter();
    const Vec3 theirs = r->GetWorldCenter();
    if (theirs.x < mine.x + Radius(r))
        return false;
    const Vec3 back = GetCourseDirection().Negate();
    const Vec3 d = theirs.Sub(mine);
    return d.AngleDeg(&back) <= 45.0f;
}

void CCpuController::DecideSpell()
{
    if (!m_racer->HasIcon(ITEM_SPELL_2))
        return;
    for (int i = 0; i < 4; ++i) {
        CRacer* r = Other(i);
        if (r == nullptr || !AheadOnCourse(r))
            continue;
        Press(kSpell);
        // Rolled again for each racer ahead, so the last roll stands: one in 5 at level 5, one in
        // 10 below. SpellPhase uses the answer in later thoughts.
        m_secondSpellPress = Roll(static_cast<std::uint32_t>(10 - 5 * (LevelFive() ? 1 : 0)));
    }
}

void CCpuController::DivePhase()
{
    for (int i = 0; i < 4; ++i) {
        CRacer* r = Other(i);
        if (r == nullptr)
            continue;
        const float dSq = AboveWithin30(r);
        // Squared, so more than 4 away. The -1 for a racer not below fails this test too, and flap
        // is tapped when nobody passes it.
        if (dSq > 16.0f) {
            MoveToward(r->GetWorldCenter());
            return;
        }
    }
    if (!WasDown(kFlap))
        Press(kFlap);
}

// Characters 3 and 4 go for the nearest racer in any direction, the others for the first one ahead
// in index order. With no target the racer steers to the idle point.
void CCpuController::SpellPhase()
{
    CRacer* target = nullptr;
    const int character = m_racer->GetCharacter();
    if (character == 3 || character == 4) {
        float best = 0.0f;
        const Vec3 mine = m_racer->GetWorldCenter();
        for (int i = 0; i < 4; ++i) {
            CRacer* r = Other(i);
            if (r == nullptr)
                continue;
            const float dSq = r->GetWorldCenter().Sub(mine).LengthSq();
            if (target == nullptr || dSq < best) {
                target = r;
                best = dSq;
            }
        }
    } else {
        for (int i = 0; i < 4 && target == nullptr; ++i) {
            CRacer* r = Other(i);
            if (r != nullptr && AheadOnCourse(r))
                target = r;
        }
    }
    if (target == nullptr) {
        MoveToward(m_waypoints[CPU_IDLE]);
        return;
    }
    MoveToward(target->GetWorldCenter());
    // The press that started the spell may still be held, so the second waits until the button has
    // been up.
    if (m_secondSpellPress && !WasDown(kSpell))
        Press(kSpell);
}

CCpuControllerList::~CCpuControllerList() { Clear(); }

// Takes ownership at once: if the insert fails the controller is deleted, so the caller must not
// rely on its pointer afterwards. Null is dropped, which is why the loops below need no test.
void CCpuControllerList::Add(CCpuController* controller)
{
    if (controller != nullptr && m_controllers.InsertFirst(controller) == 0)
        delete controller;
}

// Deletes the controllers first and then empties the list, whose entries dangle in between. The
// second loop also ends when a removal fails, so it cannot run for ever.
void CCpuControllerList::Clear()
{
    for (std::uint32_t i = m_controllers.GetCount(); i > 0; --i)
        delete m_controllers.GetAt(i - 1);
    while (m_controllers.GetCount() > 0 && m_controllers.RemoveAt(m_controllers.GetCount() - 1) != 0) {
    }
}

void CCpuControllerList::UpdateAll()
{
    for (std::uint32_t i = 0; i < m_controllers.GetCount(); ++i)
        m_controllers.GetAt(i)->Update();
}
