#include "Pilot.h"

#include "game/app/SceneDirector.h"
#include "game/race/CourseController.h"
#include "game/race/Enemy.h"
#include "game/race/Racer.h"
#include "game/race/Shot.h"
#include "game/race/StageMap.h"
#include "game/race/StageObject.h"

#include <algorithm>
#include <cmath>

namespace playtest {

namespace {

constexpr float kTop = 130.0f;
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

void CPilot::Fly(CRacer& me)
{
    m_me = &me;
    const Vec3 p = RacerOnScreen(me);
    const bool seen = p.z > 0.0f;
    const float rise = m_seen && seen ? m_lastY - p.y : 0.0f; // logic pixels a frame, up
    m_seen = seen;
    m_lastY = p.y;
    // The flap key goes down for one frame and up for the next.
    if (m_game.IsHeld(kPilotFlap)) {
        m_game.Hold(kPilotFlap, false);
    } else if (seen) {
        const float target = Lane(p);
        // Where it would be in a few frames without a flap, falling as it
        // falls, against the top of the climb a flap would give (a flap
        // lifts twice as hard while falling): whichever ends nearer the lane.
        const float soon = p.y - rise * kAnticipate + 0.5f * kFall * kAnticipate * kAnticipate;
        const float lifted = std::max(0.0f, rise + (rise < 0.0f ? 2.0f : 1.0f) * kFlapLift);
        const float apex = p.y - lifted * lifted / (2.0f * kFall);
        if (soon > target && std::fabs(apex - target) < std::fabs(soon - target))
            m_game.Hold(kPilotFlap, true);
    }
    // The guard goes up for one frame's press when a touch is coming.
    if (m_guardKey != 0) {
        const bool press = !m_game.IsHeld(m_guardKey) && seen && m_danger < 0.0f && !me.IsGuardUp();
        m_game.Hold(m_guardKey, press);
    }
    // Steering carries on long after the key is let go: aim for a speed
    // toward the home column, not for the column itself.
    const float drift = m_seenX && seen ? p.x - m_lastX : 0.0f;
    m_seenX = seen;
    m_lastX = p.x;
    const float toward = seen ? std::clamp((m_homeX - p.x) * 0.04f, -4.0f, 4.0f) : 0.0f;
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
        const float score = std::min(room, 60.0f) - std::fabs(lane - p.y) * 0.05f - std::fabs(lane - 384.0f) * 0.1f;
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

} // namespace playtest
