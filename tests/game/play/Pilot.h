// A player's hands for the booted game: flies its racer from the keys,
// seeing only what a person sees on the screen (its own racer's place and
// what comes at it).
#pragma once

#include "support/PlayHarness.h"

#include "game/app/SceneDirector.h"
#include "game/race/CourseController.h"
#include "game/race/Enemy.h"
#include "game/race/Racer.h"
#include "game/race/Shot.h"
#include "game/race/StageMap.h"
#include "game/race/StageObject.h"
#include "platform/dinput/KeyCodes.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace playtest {
namespace pilot {

// The default keys: the arrows steer, Z flaps, X attacks.
constexpr BYTE kLeft = DIK_LEFT;
constexpr BYTE kRight = DIK_RIGHT;
constexpr BYTE kFlap = DIK_Z;
constexpr BYTE kAttack = DIK_X;

// What a person sees coming: a round thing on the 1024x768 logic screen.
struct Circle {
    float x, y, r;
};

// Everything drawn in the race that hurts to touch: the stage's obstacles
// and effect objects, its enemies and their shots, and the other racers.
inline std::vector<Circle> Hazards(CSceneDirector* director, const CRacer* me)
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
        if (enemy->GetBody() == nullptr || enemy->GetAction() == ACTION_OUT)
            continue;
        Vec3 c;
        enemy->GetScreenPos(&c);
        add(c);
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

// A player's hands: keeps its racer on the screen, away from the edges and
// out of the way of what comes from the right, with taps of the flap key
// and the arrows. It sees its racer's place and the hazards, nothing else.
class CPilot {
public:
    explicit CPilot(CPlayHarness& game) : m_game(game) {}

    // A hunter also goes after the enemies that can be struck (the flyers
    // and the bees): it gets above one coming at it and dives on it.
    void Hunt(bool on) { m_hunting = on; }
    // A wary pilot keeps well away from the other racers, as one does where
    // any touch ends the stage.
    void Wary(bool on) { m_wary = on; }
    // The column it keeps to, in logic pixels from the left.
    void Home(float x) { m_homeX = x; }

    void Fly(CRacer& me)
    {
        m_me = &me;
        const Vec3 p = RacerOnScreen(me);
        if (m_hunting && Dive(me, p))
            return;
        const bool seen = p.z > 0.0f;
        const float rise = m_seen && seen ? m_lastY - p.y : 0.0f; // logic pixels a frame, up
        m_seen = seen;
        m_lastY = p.y;
        // The flap key goes down for one frame and up for the next.
        if (m_game.IsHeld(kFlap)) {
            m_game.Hold(kFlap, false);
        } else if (seen) {
            const float target = Lane(p);
            // Where it would be in a few frames without a flap, falling as
            // it falls, against the top of the climb a flap would give (a
            // flap lifts twice as hard while falling): whichever ends nearer
            // the lane.
            const float soon = p.y - rise * kAnticipate + 0.5f * kFall * kAnticipate * kAnticipate;
            const float lifted = std::max(0.0f, rise + (rise < 0.0f ? 2.0f : 1.0f) * kFlapLift);
            const float apex = p.y - lifted * lifted / (2.0f * kFall);
            if (soon > target && std::fabs(apex - target) < std::fabs(soon - target))
                m_game.Hold(kFlap, true);
        }
        // Steering carries on long after the key is let go: aim for a speed
        // toward the home column, not for the column itself.
        const float drift = m_seenX && seen ? p.x - m_lastX : 0.0f;
        m_seenX = seen;
        m_lastX = p.x;
        const float home = m_wary ? AwayFromRacers(p) : m_homeX;
        const float toward = seen ? std::clamp((home - p.x) * 0.04f, -4.0f, 4.0f) : 0.0f;
        m_game.Hold(kRight, seen && drift < toward - 0.5f);
        m_game.Hold(kLeft, seen && drift > toward + 0.5f);
    }

private:
    static constexpr float kHomeX = 300.0f;
    // A dive: pressed, the racer falls as it would (its speed on, gaining
    // about 0.12 logic pixels a frame each frame) through the attack's wind-up
    // of about 63 frames; only then does it dive, at 19 pixels a frame, and
    // strikes what it meets from above for a few frames.
    static constexpr float kAbove = 360.0f; // logic pixels over the prey to wait at
    static constexpr int kWindUp = 63;
    static constexpr int kStrikeFrames = 6;
    static constexpr float kDiveSpeed = 19.0f;
    static constexpr float kTop = 130.0f;
    static constexpr float kBottom = 600.0f;
    static constexpr float kOwnRadius = 38.0f;
    static constexpr float kMargin = 12.0f;
    static constexpr int kLookAhead = 40;
    static constexpr float kClimb = 3.5f; // logic pixels a frame
    static constexpr float kSink = 2.5f;
    static constexpr float kAnticipate = 10.0f; // frames
    static constexpr float kFall = 0.12f;       // logic pixels a frame, each frame
    static constexpr float kFlapLift = 1.9f;    // logic pixels a frame

    // The height with the most room from what comes over the next second,
    // each thing carried on as it moved since the last frame, near the own
    // height and the middle.
    float Lane(const Vec3& p)
    {
        // What is on the screen: a person sees nothing of what is yet to come.
        std::vector<Circle> hazards = Hazards(m_game.Director(), m_me);
        hazards.erase(std::remove_if(hazards.begin(), hazards.end(),
                                     [](const Circle& h) {
                                         return h.x - h.r > 1024.0f || h.x + h.r < 0.0f || h.y - h.r > 768.0f ||
                                                h.y + h.r < 0.0f;
                                     }),
                      hazards.end());
        std::vector<Vec3> moves(hazards.size());
        for (std::size_t i = 0; i < hazards.size(); ++i) {
            const Circle& h = hazards[i];
            float nearest = 40.0f;
            for (const Circle& was : m_lastHazards) {
                const float d = std::hypot(h.x - was.x, h.y - was.y);
                if (d < nearest && std::fabs(h.r - was.r) < 1.0f) {
                    nearest = d;
                    moves[i] = Vec3(h.x - was.x, h.y - was.y, 0.0f);
                }
            }
        }
        m_lastHazards = hazards;
        if (m_wary) // the other racers come last, and are given a wide berth
            for (std::size_t i = hazards.size(), n = Racers(p).size(); n > 0 && i > 0; --i, --n)
                hazards[i - 1].r += 40.0f;
        const bool hunting = m_hunting && Prey(p, &m_prey);
        if (hunting) // the prey is met from above
            for (std::size_t i = 0; i < hazards.size(); ++i)
                if (std::fabs(hazards[i].x - m_prey.x) < 2.0f && std::fabs(hazards[i].y - m_prey.y) < 2.0f)
                    hazards[i].r = 0.0f;
        float best = p.y;
        float bestScore = -1e9f;
        float keptScore = -1e9f;
        for (float lane = kTop; lane <= kBottom; lane += 10.0f) {
            float room = 200.0f;
            for (std::size_t i = 0; i < hazards.size(); ++i) {
                const Circle& h = hazards[i];
                for (int t = 0; t <= kLookAhead; t += 4) {
                    const float hx = h.x + moves[i].x * static_cast<float>(t);
                    const float hy = h.y + moves[i].y * static_cast<float>(t);
                    if (std::fabs(hx - p.x) > h.r + kOwnRadius + 24.0f)
                        continue;
                    // Where the racer is by then on its way to the lane: it
                    // climbs faster than it sinks.
                    const float ft = static_cast<float>(t);
                    const float there = lane < p.y ? std::max(lane, p.y - kClimb * ft) : std::min(lane, p.y + kSink * ft);
                    const float clear = std::fabs(hy - there) - h.r - kOwnRadius - kMargin;
                    room = std::min(room, clear);
                }
            }
            float score = std::min(room, 60.0f) - std::fabs(lane - p.y) * 0.05f - std::fabs(lane - 384.0f) * 0.1f;
            if (hunting)
                score -= std::fabs(lane - (m_prey.y - kAbove)) * 0.3f - std::fabs(lane - 384.0f) * 0.1f;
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

    // Where the other racers are on the screen.
    std::vector<Vec3> Racers(const Vec3& p) const
    {
        std::vector<Vec3> out;
        for (int i = 0; i < 4; ++i) {
            CRacer* other = m_game.Director()->GetRacer(i);
            if (other == m_me || other->GetControlState() == RACER_ABSENT || other->GetAction() == ACTION_OUT)
                continue;
            Vec3 c;
            other->GetScreenPos(&c);
            if (c.z > 0.0f)
                out.push_back(c);
        }
        (void)p;
        return out;
    }

    // The home column away from a racer that comes near: ahead of it, or
    // behind it when it is ahead.
    float AwayFromRacers(const Vec3& p) const
    {
        float home = m_homeX;
        for (const Vec3& o : Racers(p))
            if (std::hypot(o.x - p.x, o.y - p.y) < 260.0f)
                home = o.x < p.x ? std::min(o.x + 320.0f, 640.0f) : std::max(o.x - 320.0f, 160.0f);
        return home;
    }

    // The enemies that can be struck (the flyers and the bees), with how far
    // each moved on the screen since the last frame.
    struct Sighted {
        Vec3 at;
        Vec3 move;
    };
    std::vector<Sighted> Quarry()
    {
        std::vector<Sighted> out;
        CCourseController* course = m_game.Director()->GetCourse();
        CStageMap* map = course != nullptr ? course->GetStageMap() : nullptr;
        if (map == nullptr)
            return out;
        std::vector<std::pair<const void*, Vec3>> seen;
        for (auto& enemy : map->GetEnemyList()) {
            const int kind = enemy->GetKind();
            if (enemy->GetBody() == nullptr || enemy->GetAction() != ACTION_FREE || (kind != 0 && kind != 1))
                continue;
            Vec3 c;
            enemy->GetScreenPos(&c);
            if (c.z <= 0.0f || c.x > 1100.0f || c.x < 0.0f || c.y < 0.0f || c.y > 768.0f)
                continue;
            Vec3 move;
            for (const auto& [who, was] : m_lastQuarry)
                if (who == enemy.get() && std::fabs(c.x - was.x) < 40.0f)
                    move = Vec3(c.x - was.x, c.y - was.y, 0.0f);
            seen.emplace_back(enemy.get(), c);
            out.push_back({c, move});
        }
        m_lastQuarry = seen;
        return out;
    }

    // The prey to wait above: the nearest coming at the racer low enough to
    // be dived on.
    bool Prey(const Vec3& p, Vec3* prey) const
    {
        bool found = false;
        float nearest = 1e9f;
        for (const auto& [who, c] : m_lastQuarry) {
            (void)who;
            if (c.x < p.x + 150.0f || c.y < 130.0f + kWindUpDrop || c.x - p.x >= nearest)
                continue;
            nearest = c.x - p.x;
            *prey = c;
            found = true;
        }
        return found;
    }
    static constexpr float kWindUpDrop = 330.0f;

    // Presses the attack key when a prey will be under the dive as it
    // strikes, holds still through the wind-up, and pulls out of a dive that
    // missed with three flaps. True while it has the keys.
    bool Dive(CRacer& me, const Vec3& p)
    {
        const float fall = m_seen ? p.y - m_lastY : 0.0f; // pixels a frame, down
        const std::vector<Sighted> quarry = Quarry();
        if (m_game.IsHeld(kAttack))
            m_game.Hold(kAttack, false);
        if (me.GetMotionState() == MOTION_ATTACK) {
            m_seen = p.z > 0.0f;
            m_lastY = p.y;
            m_game.Hold(kLeft, false);
            m_game.Hold(kRight, false);
            ++m_diving;
            // Missed: the strike is over, or the floor is near.
            const bool missed = me.GetAttackPhase() == 1 && (m_diving > kWindUp + kStrikeFrames + 2 || p.y > 620.0f);
            if (missed || p.y > 640.0f)
                m_game.Hold(kFlap, !m_game.IsHeld(kFlap));
            else
                m_game.Hold(kFlap, false);
            return true;
        }
        m_diving = 0;
        if (me.GetAttackPhase() != 0 || me.GetAction() != ACTION_FREE || p.z <= 0.0f)
            return false;
        for (const Sighted& q : quarry) {
            if (q.move.x >= 0.0f)
                continue;
            for (int t = kWindUp; t <= kWindUp + kStrikeFrames; ++t) {
                const float ft = static_cast<float>(t), w = static_cast<float>(kWindUp);
                const float ry = ft <= w ? p.y + fall * ft + 0.06f * ft * ft
                                         : p.y + fall * w + 0.06f * w * w + kDiveSpeed * (ft - w);
                const float ex = q.at.x + q.move.x * ft, ey = q.at.y + q.move.y * ft;
                if (std::fabs(ex - p.x) < 45.0f && ey - ry > 5.0f && ey - ry < 70.0f) {
                    m_game.Hold(kAttack, true);
                    m_game.Hold(kFlap, false);
                    return true;
                }
            }
        }
        return false;
    }

    CPlayHarness& m_game;
    float m_homeX = kHomeX;
    bool m_hunting = false;
    bool m_wary = false;
    Vec3 m_prey;
    std::vector<std::pair<const void*, Vec3>> m_lastQuarry;
    int m_diving = 0;
    const CRacer* m_me = nullptr;
    std::vector<Circle> m_lastHazards;
    float m_lane = 380.0f;
    bool m_seen = false;
    float m_lastY = 0.0f;
    bool m_seenX = false;
    float m_lastX = 0.0f;
};

} // namespace pilot

using pilot::CPilot;

} // namespace playtest
