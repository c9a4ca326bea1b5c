#include "Pilot.h"

#include "game/app/SceneDirector.h"
#include "game/race/CourseController.h"
#include "game/race/Enemy.h"
#include "game/race/Item.h"
#include "game/race/Racer.h"
#include "game/race/Shot.h"
#include "game/race/StageMap.h"
#include "game/race/StageObject.h"
#include "engine/input/InputManager.h"
#include "game/app/GameApp.h"

#include <algorithm>
#include <cmath>

namespace playtest {

namespace {

constexpr float kBottom = 600.0f;
constexpr float kOwnRadius = 38.0f;
constexpr float kMargin = 12.0f;
constexpr int kLookAhead = 40;
constexpr int kGuardAhead = 6; // frames
constexpr float kClimb = 3.5f; // logic pixels a frame
constexpr float kSink = 2.5f;
constexpr float kAnticipate = 10.0f; // frames
constexpr float kFall = 0.12f;       // logic pixels a frame, each frame
constexpr float kFlapLift = 1.9f;    // logic pixels a frame
// The columns the racer goes out to to meet an item.
constexpr float kSeekLeft = 200.0f;
constexpr float kSeekRight = 360.0f;
// The climb (logic pixels a frame) past which no flap is given while going
// for something.
constexpr float kGentleRise = 0.5f;
// The room a lane must have for the pilot to go there for an item.
constexpr float kSafeRoom = 25.0f;
// How far above the racer hunted the pilot keeps, and from where it dives.
constexpr float kAbove = 110.0f;
constexpr float kDiveWidth = 28.0f;
constexpr float kDiveNear = 40.0f;
constexpr float kDiveFar = 300.0f;
// The wind-up of a dive falls without a flap: it starts high on the screen,
// and the pilot hunts no lower.
constexpr float kDiveLow = 330.0f;
constexpr float kHuntLow = 300.0f;
constexpr int kDiveFrames = 30;

bool OnScreen(const Circle& c, float margin)
{
    return !(c.x - c.r > 1024.0f + margin || c.x + c.r < -margin || c.y - c.r > 768.0f + margin ||
             c.y + c.r < -margin);
}

} // namespace

std::vector<Circle> Hazards(CSceneDirector* director, const CRacer* me)
{
    std::vector<Circle> out;
    CCourseController* course = director->GetCourse();
    CStageMap* map = course != nullptr ? course->GetStageMap() : nullptr;
    if (map == nullptr)
        return out;
    const auto add = [&out](const Vec3& c) {
        if (c.z > 0.0f)
            out.push_back({c.x, c.y, c.z});
    };
    for (auto& m : map->GetModelList())
        for (std::uint32_t i = 0; i < m->GetSphereCount(); ++i)
            add(m->GetSphereScreen(i));
    for (auto& e : map->GetEffectList())
        if (e->GetEffect() != nullptr)
            for (std::uint32_t i = 0; i < e->GetSphereCount(); ++i)
                add(e->GetSphereScreen(i));
    for (auto& enemy : map->GetEnemyList()) {
        if (enemy->GetBody() != nullptr && enemy->GetAction() != ACTION_OUT) {
            Vec3 c;
            enemy->GetScreenPos(&c);
            add(c);
        }
        // A shot flies on after its shooter is gone.
        if (CShotManager* shots = enemy->GetShots())
            for (std::uint32_t i = 0; i < shots->GetList().GetCount(); ++i)
                if (CShot* s = shots->GetList().GetAt(i))
                    add(s->GetScreenCircle());
    }
    for (int i = 0; i < 4; ++i) {
        CRacer* other = director->GetRacer(i);
        if (other != me && other->GetControlState() != RACER_ABSENT && other->GetAction() != ACTION_OUT) {
            Vec3 c;
            other->GetScreenPos(&c);
            add(c);
        }
    }
    return out;
}

std::vector<Circle> Enemies(CSceneDirector* director, float margin)
{
    std::vector<Circle> out;
    CCourseController* course = director->GetCourse();
    CStageMap* map = course != nullptr ? course->GetStageMap() : nullptr;
    if (map == nullptr)
        return out;
    for (auto& enemy : map->GetEnemyList())
        if (enemy->GetBody() != nullptr && enemy->GetAction() != ACTION_OUT &&
            enemy->GetHitState() == ENEMY_NOT_HIT) {
            Vec3 c;
            enemy->GetScreenPos(&c);
            if (c.z > 0.0f && OnScreen({c.x, c.y, c.z}, margin))
                out.push_back({c.x, c.y, c.z});
        }
    return out;
}

BYTE KeyOf(int button)
{
    CInputManager* input = g_GameApp != nullptr ? g_GameApp->GetInputManager() : nullptr;
    const PadState* pad = input != nullptr ? input->GetPadState(0) : nullptr;
    return pad != nullptr && button >= 8 && button < 8 + kKeyMapButtons ? static_cast<BYTE>(pad->keyMap[button - 8])
                                                                        : 0;
}

void CPilot::Fly(CRacer& me)
{
    m_me = &me;
    const Vec3 p = RacerOnScreen(me);
    const bool seen = p.z > 0.0f;
    const float rise = m_seen && seen ? m_lastY - p.y : 0.0f; // logic pixels a frame, up
    m_seen = seen;
    m_lastY = p.y;
    m_rise = rise;
    // Among racers that dive: struck, the racer falls until the flap is
    // beaten fast; diving, it goes down until the dive strikes or the flap
    // ends it.
    const bool struck =
        m_diveKey != 0 && (me.GetAction() == ACTION_STRUCK || me.GetAction() == ACTION_FROZEN);
    const bool diving = m_diveKey != 0 && me.GetMotionState() == MOTION_ATTACK;
    m_diving = diving ? m_diving + 1 : 0;
    if (m_diveKey != 0)
        m_game.Hold(m_diveKey, false);
    if (Hunt(p, rise)) {
    } else if (struck || (diving && (m_diving > kDiveFrames || p.y > kBottom))) {
        BeatFlap();
    } else if (diving || m_game.IsHeld(kPilotFlap)) {
        // The flap key goes down for one frame and up for the next.
        m_game.Hold(kPilotFlap, false);
    } else if (seen) {
        const float target = Lane(p);
        // Where it would be in a few frames without a flap, falling as it
        // falls, against the top of the climb a flap would give (a flap
        // lifts twice as hard while falling): whichever ends nearer the lane.
        const float soon = p.y - rise * kAnticipate + 0.5f * kFall * kAnticipate * kAnticipate;
        const float lifted = std::max(0.0f, rise + (rise < 0.0f ? 2.0f : 1.0f) * kFlapLift);
        const float apex = p.y - lifted * lifted / (2.0f * kFall);
        // Going for an item or a racer, it climbs no faster than a flap at a
        // time lifts: a lane given up on the way is not overshot by far.
        const bool gentle = !m_hasSought || rise < kGentleRise || m_climbFreely;
        if (gentle && soon > target && std::fabs(apex - target) < std::fabs(soon - target))
            m_game.Hold(kPilotFlap, true);
        // Right above the racer hunted: the dive.
        Circle prey{};
        if (m_diveKey != 0 && me.GetAction() == ACTION_FREE && me.GetAttackPhase() == 0 && Hunted(p, &prey) &&
            p.y < kDiveLow && std::fabs(prey.x - p.x) < kDiveWidth && prey.y - p.y > kDiveNear &&
            prey.y - p.y < kDiveFar)
            m_game.Hold(m_diveKey, true);
    }
    // The guard goes up for one frame's press when a touch is coming.
    if (m_guardKey != 0) {
        const bool press = !m_game.IsHeld(m_guardKey) && seen && m_danger < 0.0f && !me.IsGuardUp();
        m_game.Hold(m_guardKey, press);
    }
    // Steering carries on long after the key is let go: aim for a speed
    // toward the home column, not for the column itself. An item sought is
    // met on its way in.
    const float drift = m_seenX && seen ? p.x - m_lastX : 0.0f;
    m_seenX = seen;
    m_lastX = p.x;
    const float homeX = Brawled(p, m_hasSought ? m_sought.x : m_homeX);
    const float toward = seen ? std::clamp((homeX - p.x) * 0.04f, -4.0f, 4.0f) : 0.0f;
    m_game.Hold(kPilotRight, seen && drift < toward - 0.5f);
    m_game.Hold(kPilotLeft, seen && drift > toward + 0.5f);
}

// The height with the most room from what comes over the next second, each
// thing carried on as it moved since the last frame, near the own height
// and the middle.
float CPilot::Lane(const Vec3& p)
{
    // What is on the screen: a person sees nothing of what is yet to come.
    std::vector<Circle> hazards = Hazards(m_game.Director(), m_me);
    hazards.erase(std::remove_if(hazards.begin(), hazards.end(),
                                 [this](const Circle& h) { return !OnScreen(h, m_foresight); }),
                  hazards.end());
    // Hunting, the racer hunted is no hazard but the place to be above.
    Circle prey{};
    const bool hunting = m_diveKey != 0 && Hunted(p, &prey);
    if (hunting)
        hazards.erase(std::remove_if(hazards.begin(), hazards.end(),
                                     [&prey](const Circle& h) { return h.x == prey.x && h.y == prey.y; }),
                      hazards.end());
    KeepOutOfBrawl(hazards);
    std::vector<Vec3> moves(hazards.size());
    for (std::size_t i = 0; i < hazards.size(); ++i) {
        const Circle& h = hazards[i];
        // A thing coming nearer the eye grows as it flies.
        float nearest = 60.0f;
        for (const Circle& was : m_lastHazards) {
            const float d = std::hypot(h.x - was.x, h.y - was.y);
            if (d < nearest && std::fabs(h.r - was.r) < std::max(1.0f, 0.1f * h.r)) {
                nearest = d;
                moves[i] = Vec3(h.x - was.x, h.y - was.y, 0.0f);
            }
        }
    }
    m_lastHazards = hazards;
    m_fallerAhead = false;
    if (m_fallSpeed > 0.0f)
        AddFallerPaths(hazards, moves);
    // Where the racer is now, over the next few frames.
    m_danger = 1e9f;
    for (std::size_t i = 0; i < hazards.size(); ++i) {
        const Circle& h = hazards[i];
        for (int t = 0; t <= kGuardAhead; ++t) {
            const float hx = h.x + moves[i].x * static_cast<float>(t);
            const float hy = h.y + moves[i].y * static_cast<float>(t);
            m_danger = std::min(m_danger, std::hypot(hx - p.x, hy - p.y) - h.r - kOwnRadius);
        }
    }
    m_hasSought = false;
    Circle item{};
    if (hunting) {
        m_sought = {prey.x, std::clamp(prey.y - kAbove, m_top, kHuntLow), prey.r};
        m_hasSought = true;
    } else if (m_collect >= 0 && Sought(p, &item)) {
        m_sought = {std::clamp(item.x - 60.0f, kSeekLeft, kSeekRight), item.y, item.r};
        m_hasSought = true;
    }
    // Under a faller's ways down it goes out no further than its column.
    if (m_hasSought && m_fallerAhead)
        m_sought.x = std::min(m_sought.x, m_homeX);
    float best = p.y;
    float bestScore = -1e9f;
    float keptScore = -1e9f;
    for (float lane = m_top; lane <= kBottom; lane += 10.0f) {
        float room = 200.0f;
        for (std::size_t i = 0; i < hazards.size(); ++i) {
            const Circle& h = hazards[i];
            for (int t = 0; t <= (m_lookAhead > 0 ? m_lookAhead : kLookAhead); t += 4) {
                const float hx = h.x + moves[i].x * static_cast<float>(t);
                const float hy = h.y + moves[i].y * static_cast<float>(t);
                if (std::fabs(hx - p.x) > h.r + kOwnRadius + 24.0f)
                    continue;
                // Where the racer is by then on its way to the lane: it
                // climbs faster than it sinks.
                const float ft = static_cast<float>(t);
                const float sunk = m_sinkFromRest ? SinkIn(ft) : kSink * ft;
                const float there = lane < p.y ? std::max(lane, p.y - kClimb * ft) : std::min(lane, p.y + sunk);
                const float clear = std::fabs(hy - there) - h.r - kOwnRadius - kMargin;
                room = std::min(room, clear);
            }
        }
        float score = std::min(room, 60.0f) - std::fabs(lane - p.y) * 0.05f;
        // What is sought draws the racer to its height where there is room
        // on the way, the middle otherwise.
        if (m_hasSought)
            score -= room >= kSafeRoom ? std::min(std::fabs(lane - m_sought.y) * 0.3f, 40.0f) : 40.0f;
        else
            score -= std::fabs(lane - (m_preyY > 0.0f ? m_preyY : m_homeY)) * 0.1f;
        if (score > bestScore) {
            bestScore = score;
            best = lane;
        }
        if (lane == m_lane)
            keptScore = score;
    }
    // A lane is kept until another is clearly better: changing the mind
    // every frame flaps the racer up and down into things.
    if (bestScore > keptScore + 8.0f)
        m_lane = best;
    return m_lane;
}

bool CPilot::Sought(const Vec3& p, Circle* item) const
{
    const CItemManager* items = GetItemManager();
    if (items == nullptr)
        return false;
    bool found = false;
    const CList<CItem*>& list = items->GetItemList();
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
        const CItem* it = list.GetAt(i);
        if (it == nullptr || it->GetKind() != m_collect)
            continue;
        const Vec3 c = it->GetScreenPos();
        const Circle seen{c.x, c.y, c.z};
        if (c.z <= 0.0f || !OnScreen(seen, 0.0f) || c.x < p.x - 40.0f)
            continue;
        if (!found || c.x < item->x) {
            *item = seen;
            found = true;
        }
    }
    return found;
}

bool CPilot::Hunted(const Vec3& p, Circle* racer) const
{
    CSceneDirector* director = m_game.Director();
    bool found = false;
    float best = 0.0f;
    for (int i = 0; i < 4; ++i) {
        CRacer* other = director->GetRacer(i);
        if (other == m_me || other->GetControlState() == RACER_ABSENT || other->GetAction() == ACTION_OUT ||
            other->GetAction() == ACTION_STRUCK)
            continue;
        Vec3 c;
        other->GetScreenPos(&c);
        const Circle seen{c.x, c.y, c.z};
        if (c.z <= 0.0f || !OnScreen(seen, 0.0f))
            continue;
        const float d = std::hypot(c.x - p.x, c.y - p.y);
        if (!found || d < best) {
            *racer = seen;
            best = d;
            found = true;
        }
    }
    return found;
}

void CPilot::BeatFlap()
{
    m_game.Hold(kPilotFlap, !m_game.IsHeld(kPilotFlap));
}

// Each thing seen now with how far it moved since the last frame: matched
// to the nearest thing of its size that was seen then.
std::vector<Vec3> Moves(const std::vector<Circle>& now, const std::vector<Circle>& was, float reach)
{
    std::vector<Vec3> moves(now.size());
    for (std::size_t i = 0; i < now.size(); ++i) {
        float nearest = reach;
        for (const Circle& w : was) {
            const float d = std::hypot(now[i].x - w.x, now[i].y - w.y);
            if (d < nearest && std::fabs(now[i].r - w.r) < std::max(1.0f, 0.1f * now[i].r)) {
                nearest = d;
                moves[i] = Vec3(now[i].x - w.x, now[i].y - w.y, 0.0f);
            }
        }
    }
    return moves;
}

// A dive is a wind-up, falling as the racer falls, then a drop at the
// dive's speed until it meets something: the pilot taps the attack key when
// the drop would come down on an enemy from above with nothing else in the
// way, and taps the flap key three times to call off a dive that has passed
// its enemy.
bool CPilot::Hunt(const Vec3& p, float rise)
{
    ++m_dive.frame;
    if (m_attackKey == 0)
        return false;
    if (m_game.IsHeld(m_attackKey))
        m_game.Hold(m_attackKey, false);
    const std::vector<Circle> enemies = Enemies(m_game.Director(), m_foresight);
    const std::vector<Vec3> moves = Moves(enemies, m_lastEnemies, 40.0f);
    m_lastEnemies = enemies;
    std::vector<Circle> others = Hazards(m_game.Director(), m_me);
    others.erase(std::remove_if(others.begin(), others.end(),
                                [this](const Circle& h) { return !OnScreen(h, m_foresight); }),
                 others.end());
    const std::vector<Vec3> otherMoves = Moves(others, m_lastOthers, 60.0f);
    m_lastOthers = others;
    if (p.z <= 0.0f)
        return false;
    const float fall = -rise;
    const int since = m_dive.pressedAt < 0 ? 1 << 20 : m_dive.frame - m_dive.pressedAt;
    if (since <= static_cast<int>(m_dive.windUp) + 90) {
        if (!m_dive.diving && since > 2 && fall > 12.0f) {
            m_dive.diving = true;
            m_dive.windUp = static_cast<float>(since - 1);
        }
        if (m_dive.diving && fall > 12.0f)
            m_dive.speed = fall;
        if (m_dive.mash > 0) {
            --m_dive.mash;
            m_game.Hold(kPilotFlap, m_dive.mash % 2 == 1);
            return true;
        }
        if (m_dive.diving && fall > 12.0f && p.y > std::max(m_dive.targetY + 80.0f, 560.0f)) {
            m_dive.mash = 6;
            return true;
        }
        const bool over = m_dive.diving ? fall < 8.0f : since > static_cast<int>(m_dive.windUp) + 20;
        if (!over) {
            m_game.Hold(kPilotFlap, false);
            return true;
        }
        m_dive.pressedAt = -1;
        m_dive.diving = false;
        return false;
    }
    if (m_me == nullptr || m_me->GetAction() != ACTION_FREE || m_game.IsHeld(kPilotFlap))
        return false;
    // Where the racer would be each frame after a press now.
    const int w = static_cast<int>(m_dive.windUp);
    std::vector<float> path(static_cast<std::size_t>(w + 46));
    float y = p.y;
    float vy = fall;
    for (int t = 1; t <= w + 45; ++t) {
        vy = t <= w ? vy + kFall : m_dive.speed;
        y += vy;
        path[static_cast<std::size_t>(t)] = y;
    }
    // The height to wait at: above the next enemy to come by as far as a
    // wind-up falls.
    const float windUpFall = 0.5f * kFall * static_cast<float>(w * w);
    m_preyY = -1.0f;
    float soonest = 1e9f;
    int prey = -1;
    for (std::size_t i = 0; i < enemies.size(); ++i) {
        const Circle& e = enemies[i];
        if (moves[i].x > -1.0f || e.x < p.x + 150.0f)
            continue;
        const float arrives = (e.x - p.x) / -moves[i].x;
        const float above = e.y - (m_pump > 0.0f ? m_pump : windUpFall + 30.0f);
        if (above >= m_top && arrives < soonest) {
            soonest = arrives;
            m_preyY = above;
            prey = static_cast<int>(i);
        }
    }
    // The first touch must come in the drop, on an enemy, from above.
    for (std::size_t i = 0; i < enemies.size(); ++i) {
        const Circle& e = enemies[i];
        if (moves[i].x > -1.0f || e.x < p.x)
            continue;
        int strike = 0;
        for (int t = 1; t <= w + 45 && strike == 0; ++t) {
            const float ry = path[static_cast<std::size_t>(t)];
            const float ex = e.x + moves[i].x * static_cast<float>(t);
            const float ey = e.y + moves[i].y * static_cast<float>(t);
            if (std::hypot(ex - p.x, ey - ry) >= e.r + kOwnRadius - 6.0f)
                continue;
            strike = t > w + 1 && ry < ey - 8.0f && ry < 600.0f ? t : -1;
        }
        if (strike <= 0)
            continue;
        // A shooter to the right fires across the drop whenever it likes.
        const float low = path[static_cast<std::size_t>(strike)];
        bool clear = true;
        for (std::size_t j = 0; j < enemies.size() && clear; ++j)
            clear = j == i || enemies[j].x < p.x || moves[j].x < -7.0f || moves[j].x > -2.0f ||
                    enemies[j].y < p.y - 40.0f || enemies[j].y > low + 60.0f;
        for (std::size_t j = 0; j < others.size() && clear; ++j) {
            const Circle& h = others[j];
            if (std::hypot(h.x - e.x, h.y - e.y) < 2.0f)
                continue; // the enemy itself
            for (int t = 1; t <= strike + 20 && clear; t += 2) {
                const float ry = path[static_cast<std::size_t>(std::min(t, w + 45))];
                const float hx = h.x + otherMoves[j].x * static_cast<float>(t);
                const float hy = h.y + otherMoves[j].y * static_cast<float>(t);
                clear = std::hypot(hx - p.x, hy - ry) >= h.r + kOwnRadius + 4.0f;
            }
        }
        if (!clear)
            continue;
        m_game.Hold(m_attackKey, true);
        m_game.Hold(kPilotFlap, false);
        m_dive.pressedAt = m_dive.frame;
        m_dive.diving = false;
        m_dive.targetY = e.y;
        return true;
    }
    // Flapping up before the press, the wind-up falls less: the dive then
    // starts just above an enemy that comes by a little below.
    if (m_pump > 0.0f && prey >= 0 && soonest < static_cast<float>(w) + 45.0f &&
        path[static_cast<std::size_t>(w)] > enemies[static_cast<std::size_t>(prey)].y - 45.0f &&
        p.y < enemies[static_cast<std::size_t>(prey)].y - 50.0f && p.y > m_top + 20.0f) {
        m_game.Hold(kPilotFlap, !m_game.IsHeld(kPilotFlap));
        return true;
    }
    return false;
}

// ---- the brawl: racers bounced off, dives stepped out of ----

namespace {
// How far to either side of a racer above its drop reaches, and how far
// the pilot steps out from under it.
constexpr float kDropWidth = 110.0f;
constexpr float kStepAside = 240.0f;
} // namespace

void CPilot::KeepOutOfBrawl(std::vector<Circle>& hazards) const
{
    if (!m_brawl)
        return;
    CSceneDirector* director = m_game.Director();
    for (int i = 0; i < 4; ++i) {
        CRacer* other = director->GetRacer(i);
        if (other == m_me || other->GetControlState() == RACER_ABSENT)
            continue;
        Vec3 c;
        other->GetScreenPos(&c);
        hazards.erase(std::remove_if(hazards.begin(), hazards.end(),
                                     [&c](const Circle& h) { return h.x == c.x && h.y == c.y; }),
                      hazards.end());
    }
}

float CPilot::Brawled(const Vec3& p, float homeX)
{
    if (!m_brawl || p.z <= 0.0f)
        return homeX;
    CSceneDirector* director = m_game.Director();
    for (int i = 0; i < 4; ++i) {
        CRacer* other = director->GetRacer(i);
        if (other == m_me || other->GetControlState() == RACER_ABSENT || other->GetAction() == ACTION_OUT)
            continue;
        // A racer winding up or diving shows it in its pose.
        if (other->GetMotionState() != MOTION_ATTACK)
            continue;
        Vec3 c;
        other->GetScreenPos(&c);
        if (c.z <= 0.0f || c.y > p.y || std::fabs(c.x - p.x) > kDropWidth)
            continue;
        // Out from under it, toward the middle of the screen.
        const float aside = c.x < p.x ? p.x + kStepAside : p.x - kStepAside;
        const float inward = c.x < p.x ? p.x - kStepAside : p.x + kStepAside;
        return aside > 80.0f && aside < 800.0f ? aside : inward;
    }
    return homeX;
}

// ---- falling things ----

std::vector<Circle> Fallers(CSceneDirector* director)
{
    std::vector<Circle> out;
    CCourseController* course = director->GetCourse();
    CStageMap* map = course != nullptr ? course->GetStageMap() : nullptr;
    if (map == nullptr)
        return out;
    for (auto& e : map->GetEffectList())
        if (e->GetEffect() != nullptr && (e->GetFlags() & STAGE_FLAG_DROP) != 0)
            for (std::uint32_t i = 0; i < e->GetSphereCount(); ++i) {
                const Vec3 c = e->GetSphereScreen(i);
                if (c.z > 0.0f)
                    out.push_back({c.x, c.y, c.z});
            }
    return out;
}

// A faller comes in high and may start down anywhere between where it is
// and the middle of the screen (past the middle it flies on level): each
// of those ways down is one more thing coming, on a straight line that
// meets the faller where it would start down.
void CPilot::AddFallerPaths(std::vector<Circle>& hazards, std::vector<Vec3>& moves)
{
    constexpr float kMiddle = 512.0f;
    constexpr float kFarthest = 980.0f;
    constexpr float kStep = 40.0f;
    const std::size_t seen = hazards.size();
    for (const Circle& f : Fallers(m_game.Director())) {
        for (std::size_t i = 0; i < seen; ++i) {
            const Circle h = hazards[i];
            const Vec3 m = moves[i];
            // Already on its way down, or not yet seen moving: as it moves.
            if (h.x != f.x || h.y != f.y || m.y > 2.0f || m.x > -1.0f || h.x < kMiddle)
                continue;
            for (float start = std::min(h.x, kFarthest); start >= kMiddle; start -= kStep) {
                const float frames = (h.x - start) / -m.x;
                hazards.push_back({h.x, h.y - m_fallSpeed * frames, h.r});
                moves.emplace_back(m.x, m_fallSpeed, 0.0f);
                m_fallerAhead = true;
            }
        }
    }
}

// How far the racer sinks in `frames` without a flap: from its fall now,
// gaining speed as it falls up to the fastest fall.
float CPilot::SinkIn(float frames) const
{
    constexpr float kFastestFall = 6.5f; // logic pixels a frame
    const float now = std::max(0.0f, -m_rise);
    return std::min(now * frames + 0.5f * kFall * frames * frames, kFastestFall * frames);
}

void SetUpForArcadeStage(CPilot& pilot, int stage)
{
    constexpr int kAttackButton = 23;
    constexpr int kGuardButton = 25;
    pilot.Foresee(200.0f);
    switch (stage) {
    case 1:
        // Thirty mushrooms: out to each as it comes, but never up into the
        // rows of the floating rocks and hanging trunks, which throw a
        // racer off the screen; kept left, where the whirls of leaves
        // (heeded on every way down they may fall) come by low; the guard
        // raised should it hold a barrier.
        pilot.Collect(ITEM_MUSHROOM);
        pilot.GuardWith(KeyOf(kGuardButton));
        pilot.HeedFallers(28.0f);
        pilot.Foresee(500.0f);
        pilot.LookAhead(60);
        pilot.KeepTo(200.0f);
        pilot.ClimbFreely(true);
        pilot.Ceiling(360.0f);
        break;
    case 2:
        // The goal under the knives: right of where the pako comes down,
        // low enough to pass under where the whirls of leaves come down and
        // high enough for the hanging trunks: a knife is flown round
        // counting on the slow sink of a racer at rest.
        pilot.Foresee(800.0f);
        pilot.LookAhead(90);
        pilot.KeepTo(880.0f);
        pilot.CruiseAt(440.0f);
        pilot.Ceiling(330.0f);
        pilot.SinkFromRest(true);
        break;
    case 3:
        // Ten enemies knocked off: over the middle, flapping up before each
        // dive so that it starts just above the enemy it comes down on.
        pilot.KeepTo(420.0f);
        pilot.CruiseAt(150.0f);
        pilot.Ceiling(40.0f);
        pilot.Pump(100.0f);
        pilot.HuntWith(KeyOf(kAttackButton));
        break;
    case 5:
        // No touch to the goal: along the very top, above the other racer's
        // reach, down under what comes along there, and the guard up when
        // a touch cannot be flown round.
        pilot.KeepTo(420.0f);
        pilot.CruiseAt(15.0f);
        pilot.Ceiling(10.0f);
        pilot.GuardWith(KeyOf(kGuardButton));
        break;
    case 4:
        // Three racers knocked out: low enough for the high wisp to pass
        // over, above the dead trees and the low wisp, never higher than
        // just under the lanterns. The computer racers chase the player: it
        // bounces off them rather than flee into what comes, steps out from
        // under their dives, and they run into the trees or off the screen.
        // The rule hands out no barriers, so there is no guard.
        pilot.CruiseAt(350.0f);
        pilot.Ceiling(140.0f);
        pilot.Brawl(true);
        break;
    default:
        break;
    }
}

} // namespace playtest
