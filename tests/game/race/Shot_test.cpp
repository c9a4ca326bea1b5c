/*
 * Checks what the shots in a CShotManager hit, how they push, and when they leave the list. One
 * parameterised suite asks a bare manager which side of a shot's quads a point lies on; the other
 * tests mostly use a fixture with two still racers. They list a shot, call a single manager step
 * such as HitTestAll, RemoveOffScreen or Update with it, and then read the racer, the enemy or the
 * list. Owner index, game mode, rule and enemy list must be set before that step, since they
 * decide its outcome. The enemy list is shared by all managers, so the fixture puts it back.
 */
#include "RacerFixture.h"

#include "engine/math/Random.h"

#include "game/race/CourseController.h"
#include "game/race/Enemy.h"
#include "game/race/Shot.h"
#include "tests/game/support/GameStateGuard.h"

#include <gtest/gtest.h>

#include <cstring>

#include <memory>

namespace {

using racetest::RacerTest;

// A shot of `kind` at (x, y, 0) with rotation z in degrees, in its own manager.
struct QuadCase {
    const char* what;
    std::int32_t kind;
    Vec3 shotAt;
    float rotationZ;
    Vec3 point;
    // One of the QUAD values aliased below; QUAD_NONE means the point is outside.
    std::int32_t side;
};

// Needs no racers, camera or owner: the quad test depends only on the shot's kind, position and
// rotation.
class ShotQuadTest : public ::testing::TestWithParam<QuadCase> {};

TEST_P(ShotQuadTest, SideOfThePoint)
{
    const QuadCase& c = GetParam();
    CShotManager manager;
    // No delete follows, because the manager owns the shot from Add on.
    auto* shot = new CShot();
    shot->Reset();
    shot->SetKind(c.kind);
    shot->SetPositionV(&c.shotAt);
    shot->SetRotation(0.0f, 0.0f, c.rotationZ);
    manager.Add(shot);
    EXPECT_EQ(manager.HitTestQuad(0, &c.point), c.side) << c.what;
}

constexpr std::int32_t kNone = CShotManager::QUAD_NONE;
constexpr std::int32_t kLeft = CShotManager::QUAD_LEFT;
constexpr std::int32_t kRight = CShotManager::QUAD_RIGHT;
constexpr std::int32_t kUp = CShotManager::QUAD_UP;
constexpr std::int32_t kDown = CShotManager::QUAD_DOWN;

// The beam runs to the right of its shot along y = 0.8 and widens on the way: -1.6 is outside at x
// = 10, but -2.2 is inside at x = 28. Points are judged relative to the shot, so (15, -2.2) seen
// from (5, -3) is (10, 0.8) again. A quarter turn carries (10, 1) to (-1, 10). Points on a
// diagonal are listed because a quad split into two triangles could leave a gap there.
INSTANTIATE_TEST_SUITE_P(
    Beam, ShotQuadTest,
    ::testing::Values(QuadCase{"on the centre line", SHOT_BEAM, {}, 0.0f, {10.0f, 0.8f, 0.0f}, kRight},
                      QuadCase{"between the centre line and the top edge", SHOT_BEAM, {}, 0.0f, {10.0f, 1.0f, 0.0f},
                               kRight},
                      QuadCase{"past the centre, below the line", SHOT_BEAM, {}, 0.0f, {25.0f, 0.0f, 0.0f}, kRight},
                      QuadCase{"on the diagonal near the shot", SHOT_BEAM, {}, 0.0f, {12.0f, 0.3f, 0.0f}, kRight},
                      QuadCase{"on the diagonal near the end", SHOT_BEAM, {}, 0.0f, {24.0f, -1.7f, 0.0f}, kRight},
                      QuadCase{"wide end, near the bottom edge", SHOT_BEAM, {}, 0.0f, {28.0f, -2.2f, 0.0f}, kRight},
                      QuadCase{"above the top edge", SHOT_BEAM, {}, 0.0f, {10.0f, 3.2f, 0.0f}, kNone},
                      QuadCase{"below the bottom edge", SHOT_BEAM, {}, 0.0f, {10.0f, -1.6f, 0.0f}, kNone},
                      QuadCase{"behind the shot", SHOT_BEAM, {}, 0.0f, {-1.0f, 0.8f, 0.0f}, kNone},
                      QuadCase{"beyond the end", SHOT_BEAM, {}, 0.0f, {31.0f, 0.8f, 0.0f}, kNone},
                      QuadCase{"moved with the shot", SHOT_BEAM, {5.0f, -3.0f, 0.0f}, 0.0f, {15.0f, -2.2f, 0.0f},
                               kRight},
                      QuadCase{"left behind by a moved shot", SHOT_BEAM, {5.0f, -3.0f, 0.0f}, 0.0f,
                               {10.0f, 0.8f, 0.0f}, kNone},
                      QuadCase{"turned up a quarter", SHOT_BEAM, {}, 90.0f, {-1.0f, 10.0f, 0.0f}, kRight},
                      QuadCase{"off a beam turned up", SHOT_BEAM, {}, 90.0f, {10.0f, 0.8f, 0.0f}, kNone},
                      QuadCase{"a plain shot covers nothing", SHOT_PLAIN, {}, 0.0f, {10.0f, 0.8f, 0.0f}, kNone}));

// Here the side depends on the arm that covers the point, where the beam gives right throughout.
// The point (3, 3) lies within the reach of two arms but inside neither, so it must give none.
INSTANTIATE_TEST_SUITE_P(
    Cross, ShotQuadTest,
    ::testing::Values(QuadCase{"left arm", SHOT_CROSS, {}, 0.0f, {-3.0f, 0.7f, 0.0f}, kLeft},
                      QuadCase{"right arm", SHOT_CROSS, {}, 0.0f, {3.0f, 0.7f, 0.0f}, kRight},
                      QuadCase{"upper bar", SHOT_CROSS, {}, 0.0f, {0.3f, 3.0f, 0.0f}, kUp},
                      QuadCase{"lower bar", SHOT_CROSS, {}, 0.0f, {0.3f, -3.0f, 0.0f}, kDown},
                      QuadCase{"left arm's diagonal", SHOT_CROSS, {}, 0.0f, {-2.5f, 1.0f, 0.0f}, kLeft},
                      QuadCase{"right arm's diagonal", SHOT_CROSS, {}, 0.0f, {2.5f, 0.4f, 0.0f}, kRight},
                      QuadCase{"upright's diagonal", SHOT_CROSS, {}, 0.0f, {-0.12f, 3.5f, 0.0f}, kUp},
                      QuadCase{"between the arms", SHOT_CROSS, {}, 0.0f, {3.0f, 3.0f, 0.0f}, kNone},
                      QuadCase{"past the left arm", SHOT_CROSS, {}, 0.0f, {-6.0f, 0.7f, 0.0f}, kNone},
                      QuadCase{"above the upright", SHOT_CROSS, {}, 0.0f, {0.3f, 6.0f, 0.0f}, kNone}));

class ShotTest : public RacerTest {
protected:
    void SetUp() override
    {
        RacerTest::SetUp();
        // A fatal failure inside the base SetUp returns only from that function, so it has to be
        // asked for here before its racers are used.
        if (HasFatalFailure())
            return;
        // The list is static and outlives a test. It is cleared so that no enemies take part
        // unless a test brings its own.
        savedEnemies = GetEnemyList();
        CShotManager::SetEnemyList(nullptr);
        Fresh();
        manager = std::make_unique<CShotManager>();
        manager->Bind(ptrs, &camera);
        // With owner 1, shots count as another racer's when they meet racer 0, the target in most
        // tests.
        manager->SetOwnerIndex(1);
    }
    void TearDown() override
    {
        // The shots' bodies belong to the effect manager's pools.
        manager.reset();
        // A test may have set a list that lived on its own stack, so the pointer must be replaced
        // before anything else uses it.
        SetEnemyList(savedEnemies);
        RacerTest::TearDown();
    }

    // Racers 0 and 1 reset for a race, in free flight apart from each other.
    void Fresh()
    {
        Join(2);
        Free(racer[0], 0.0f, 0.0f);
        Free(racer[1], 6.0f, 4.0f);
        // Still bodies: a push is then the push alone.
        for (int i = 0; i < 2; ++i) {
            racer[i].SetVelocity(Vec3());
            racer[i].GetBody()->SetMoveVectorXYZ(0.0f, 0.0f, 0.0f);
        }
        ResetTimers();
    }
    // A listed shot of `kind` at the racer's centre flying right.
    CShot* AddShotAt(std::int32_t kind, CRacer& target)
    {
        // Hits are measured at the world centre, so the shot goes there and not to the racer's
        // position.
        const Vec3 at = target.GetWorldCenter();
        return AddShot(kind, at);
    }
    // Reset comes first because it sets the kind back to plain and would undo SetKind. The shot
    // starts attached, so a test that wants it free calls SetReleased. The returned pointer is
    // borrowed and goes stale once the manager drops the shot.
    CShot* AddShot(std::int32_t kind, const Vec3& at)
    {
        auto* shot = new CShot();
        shot->Reset();
        shot->SetCamera(&camera);
        shot->SetKind(kind);
        shot->SetPositionV(&at);
        shot->SetMoveVectorXYZ(0.2f, 0.0f, 0.0f);
        manager->Add(shot);
        return shot;
    }
    // Comparing with exactly zero is sound because Fresh stores exact zeros.
    static bool Moved(const CRacer& r) { return r.GetVx() != 0.0f || r.GetVy() != 0.0f; }

    gametest::GameStateGuard guard;
    StageEnemyList* savedEnemies = nullptr;
    std::unique_ptr<CShotManager> manager;
};

TEST_F(ShotTest, APlainShotHitsOthersButNeverItsOwnRacer)
{
    manager->SetOwnerIndex(0);
    AddShotAt(SHOT_PLAIN, racer[0]);
    EXPECT_FALSE(manager->HitTestAll(0));
    EXPECT_EQ(manager->GetList().GetCount(), 1u);
    EXPECT_FALSE(Moved(racer[0]));

    // The same shot is still listed at the same place; the owner index is all that changes between
    // the miss and the hit.
    manager->SetOwnerIndex(1);
    EXPECT_TRUE(manager->HitTestAll(0));
    EXPECT_EQ(manager->GetList().GetCount(), 0u) << "used up";
    EXPECT_EQ(racer[0].GetAction(), ACTION_TOUCHED);
    EXPECT_TRUE(racer[0].GetMotionState() == MOTION_DAMAGE_UP || racer[0].GetMotionState() == MOTION_DAMAGE_DOWN);
    EXPECT_GT(racer[0].GetVx(), 0.0f) << "knocked along the shot's flight";
    EXPECT_FALSE(Moved(racer[1]));
}

TEST_F(ShotTest, PassesThroughRacersThatCannotBeHit)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough, as none of the lambdas below captures anything.
        void (*prepare)(CRacer&);
    };
    const Case cases[] = {
        {"guard up",
         [](CRacer& r) {
             r.SetMotionState(MOTION_BARRIER_START);
             r.SelectMotion();
         }},
        {"held", [](CRacer& r) { r.SetAction(ACTION_HELD); }},
        {"out", [](CRacer& r) { r.SetAction(ACTION_OUT); }},
        {"c_damage", [](CRacer& r) { r.SetMotionState(MOTION_C_DAMAGE); }},
        {"c_damage_roop", [](CRacer& r) { r.SetMotionState(MOTION_C_DAMAGE_ROOP); }},
        {"invincible", [](CRacer& r) { r.UpdateStriker(); }},
        {"absent", [](CRacer& r) { r.SetControlState(RACER_ABSENT); }},
    };
    for (const Case& c : cases) {
        for (std::int32_t kind : {SHOT_PLAIN, SHOT_BEAM}) {
            // Each pair of case and kind starts from a reset racer, or the state set by one case
            // would hide what the next one does.
            Fresh();
            c.prepare(racer[0]);
            // Read after prepare, which may itself change the motion or the speed; the hit test
            // must then leave these values alone.
            const std::int32_t motion = racer[0].GetMotionState();
            const float vx = racer[0].GetVx();
            const float vy = racer[0].GetVy();
            manager->Clear();
            // The beam reaches 17 units to the right of its position.
            Vec3 at = racer[0].GetWorldCenter();
            // Seen from the moved beam, the racer's centre is at (10, 0.8), the first point of the
            // beam table.
            if (kind == SHOT_BEAM)
                at = at.Add(Vec3(-10.0f, -0.8f, 0.0f));
            AddShot(kind, at);
            EXPECT_FALSE(manager->HitTestAll(0)) << c.what << " kind " << kind;
            // A shot that passes through is not used up either.
            EXPECT_EQ(manager->GetList().GetCount(), 1u) << c.what;
            EXPECT_EQ(racer[0].GetVx(), vx) << c.what << " kind " << kind;
            EXPECT_EQ(racer[0].GetVy(), vy) << c.what << " kind " << kind;
            EXPECT_EQ(racer[0].GetMotionState(), motion) << c.what;
        }
    }
    // The same shots reach a racer in free flight.
    Fresh();
    // The counter-check: without it, a badly placed shot would make every case above pass.
    manager->Clear();
    AddShot(SHOT_BEAM, racer[0].GetWorldCenter().Add(Vec3(-10.0f, -0.8f, 0.0f)));
    manager->HitTestAll(0);
    EXPECT_TRUE(Moved(racer[0]));
    AddShotAt(SHOT_PLAIN, racer[0]);
    // Index 1 is the plain shot, since the beam is never used up and keeps index 0. The push from
    // the beam does not shield the racer from the next shot.
    EXPECT_TRUE(manager->HitTestAll(1));
}

TEST_F(ShotTest, ABeamPushesEveryFrameAndIsNeverUsedUp)
{
    const Vec3 centre = racer[0].GetWorldCenter();
    AddShot(SHOT_BEAM, centre.Add(Vec3(-10.0f, -0.8f, 0.0f)));
    for (int frame = 0; frame < 3; ++frame) {
        // Speed and motion are cleared in each round, so what is read afterwards comes from this
        // frame's push and not from an earlier one.
        racer[0].SetVelocity(Vec3());
        racer[0].SetMotionState(MOTION_MOVE);
        // False in spite of the push: the result tells whether the shot was used up, not whether
        // it touched somebody.
        EXPECT_FALSE(manager->HitTestAll(0)) << "frame " << frame;
        EXPECT_EQ(manager->GetList().GetCount(), 1u);
        EXPECT_GT(racer[0].GetVx(), 0.0f) << "pushed to the right, frame " << frame;
        EXPECT_EQ(racer[0].GetMotionState(), MOTION_DAMAGE_DOWN);
        EXPECT_EQ(racer[0].GetAction(), ACTION_TOUCHED);
        racer[0].SetAction(ACTION_FREE);
    }
    EXPECT_FALSE(Moved(racer[1])) << "outside the beam";
}

TEST_F(ShotTest, InChallengeAPushLeavesTheRacerInCDamage)
{
    SetGameMode(GAME_MODE_CHALLENGE);
    const Vec3 centre = racer[0].GetWorldCenter();
    // Puts the racer at (-3, 0.7) as seen from the cross, the left arm's point in the table above.
    AddShot(SHOT_CROSS, centre.Add(Vec3(3.0f, -0.7f, 0.0f)));
    manager->HitTestAll(0);
    EXPECT_LT(racer[0].GetVx(), 0.0f) << "left arm pushes left";
    // Outside challenge mode the same kind of push ends in one of the up or down damage motions.
    EXPECT_EQ(racer[0].GetMotionState(), MOTION_C_DAMAGE);
}

TEST_F(ShotTest, ASecondBarrierShotRestartsTheBarrierAndIsUsedUp)
{
    // The strength is read when the shot hits, so it can still be set after listing. A strength of
    // 0.5 gives 4.5 seconds and 1.0 gives 6.
    AddShotAt(SHOT_BARRIER, racer[0])->SetStrength(0.5f);
    ASSERT_TRUE(manager->HitTestAll(0));
    EXPECT_TRUE(racer[0].HasBarrier());
    EXPECT_FLOAT_EQ(racer[0].GetBarrierTimeLeft(), 4.5f);
    // Leaves 2.5, so the 6.0 expected below can only be a fresh start; adding the new time to the
    // rest would give 8.5.
    racer[0].ReduceBarrierTime(2.0f);

    AddShotAt(SHOT_BARRIER, racer[0])->SetStrength(1.0f);
    EXPECT_TRUE(manager->HitTestAll(0));
    EXPECT_EQ(manager->GetList().GetCount(), 0u);
    EXPECT_FLOAT_EQ(racer[0].GetBarrierTimeLeft(), 6.0f);
    EXPECT_EQ(racer[0].GetEffects()->FindIndex(kBarrierEffect), racer[0].GetEffects()->GetCount() - 1)
        << "one bubble";
}

TEST_F(ShotTest, AFreezeOnAFrozenRacerKnocksBackWithoutRefreezing)
{
    // Listed before the generator is seeded, so nothing but the hit itself lies between the seed
    // and the comparison.
    AddShotAt(SHOT_FREEZING, racer[0]);
    // The hit's draws from the shared generator, in order: the damage voice
    // of the freeze, the ice motion, the damage voice of the knock-back.
    SeedRandom(12345);
    // Works on a copy: stepping it predicts the draws without using up numbers of the shared
    // generator.
    RandomState expect = g_RandomState;
    XorShift128Step(expect);
    // The remainder is 0, 1 or 2, which picks one of three consecutive ice motions.
    const auto motion = static_cast<std::int32_t>(MOTION_ICE_01 + XorShift128Step(expect) % 3);
    XorShift128Step(expect);
    ASSERT_TRUE(manager->HitTestAll(0));
    // The whole state is compared, so one draw more or less in the hit code fails here even if the
    // motion happens to match.
    EXPECT_EQ(std::memcmp(&expect, &g_RandomState, sizeof expect), 0) << "three draws";
    EXPECT_EQ(racer[0].GetAction(), ACTION_FROZEN);
    EXPECT_FLOAT_EQ(racer[0].GetFreezeTimeLeft(), 2.0f);
    EXPECT_EQ(racer[0].GetMotionState(), motion);
    EXPECT_EQ(racer[0].GetSlotVariant(), 2);
    EXPECT_TRUE(Moved(racer[0]));

    racer[0].TickTimers();
    const float left = racer[0].GetFreezeTimeLeft();
    // Without some time gone, a second freeze back to 2.0 could not be told from none.
    ASSERT_LT(left, 2.0f);
    // Takes the racer out of the ice motion and stops it, so a new motion or a new push from the
    // second shot would show.
    racer[0].SetMotionState(MOTION_MOVE);
    racer[0].SetVelocity(Vec3());
    AddShotAt(SHOT_FREEZING, racer[0]);
    EXPECT_TRUE(manager->HitTestAll(0));
    EXPECT_EQ(manager->GetList().GetCount(), 0u);
    EXPECT_FLOAT_EQ(racer[0].GetFreezeTimeLeft(), left) << "not refrozen";
    EXPECT_EQ(racer[0].GetMotionState(), MOTION_MOVE) << "motion kept";
    EXPECT_TRUE(Moved(racer[0])) << "still knocked back";
}

TEST_F(ShotTest, AHitOnTheLocalPlayerFailsTheArcadeStageInRules025)
{
    for (int rule = 0; rule <= 5; ++rule) {
        for (int local : {0, 1}) {
            SetGameMode(GAME_MODE_ARCADE);
            SetRaceRule(rule);
            // Set again each round, because a failure from the round before would otherwise carry
            // over.
            g_ArcadeResult = ARCADE_RUNNING;
            g_LocalPlayerIndex = local;
            // The last hit left racer 0 touched and moving; this returns it to free flight at the
            // origin. The used-up shot has left the list, so the new one is at index 0 again.
            Free(racer[0], 0.0f, 0.0f);
            AddShotAt(SHOT_PLAIN, racer[0]);
            ASSERT_TRUE(manager->HitTestAll(0)) << "rule " << rule;
            // Racer 0 is the one hit, so with local player 1 the stage runs on under every rule,
            // and with local player 0 it runs on under rules 1, 3 and 4.
            const bool fails = local == 0 && (rule == 0 || rule == 2 || rule == 5);
            EXPECT_EQ(g_ArcadeResult, fails ? ARCADE_FAILED : ARCADE_RUNNING) << "rule " << rule << " local " << local;
        }
    }
}

TEST_F(ShotTest, NothingIsHitAfterTheGoal)
{
    // The shot sits right on a racer who could be hit, so the goal flag alone explains the miss.
    SetGoalReached(1);
    AddShotAt(SHOT_PLAIN, racer[0]);
    EXPECT_FALSE(manager->HitTestAll(0));
    EXPECT_FALSE(Moved(racer[0]));
}

TEST_F(ShotTest, EnemyShotsNeverPushEnemiesAndShotsPassYureiAndPako)
{
    // A beam over the world origin, where a bodiless enemy's centre is, and
    // clear of both racers.
    manager->SetOwnerIndex(0);
    Free(racer[0], 0.0f, 12.0f);
    AddShot(SHOT_BEAM, Vec3(-10.0f, -0.8f, 0.0f));
    EXPECT_FALSE(manager->HitTestAll(0)) << "no enemy list";

    StageEnemyList enemies;
    // The order matters: the checks below read entries 0 and 1 as the kinds that are pushed and 2
    // and 3 as those the shot passes.
    for (std::uint8_t kind : {ENEMY_ORVINEL, ENEMY_ZIBBY, ENEMY_YUREI, ENEMY_PAKO}) {
        enemies.push_back(std::make_unique<CEnemy>());
        enemies.back()->SetKind(kind);
    }
    CShotManager::SetEnemyList(&enemies);
    ASSERT_EQ(GetEnemyList(), &enemies);

    // The beam stays the same and only its owner changes. As an enemy's it must leave all four
    // alone; as racer 0's it pushes the first two.
    manager->SetOwnerIndex(kEnemyShotOwner);
    manager->HitTestAll(0);
    for (const auto& e : enemies)
        EXPECT_EQ(e->GetMotionState(), ENEMY_MOTION_MOVE) << "enemy shot, kind " << int(e->GetKind());

    manager->SetOwnerIndex(0);
    EXPECT_FALSE(manager->HitTestAll(0));
    // Pushing enemies does not use up a beam, just as with racers.
    EXPECT_EQ(manager->GetList().GetCount(), 1u);
    EXPECT_EQ(enemies[0]->GetMotionState(), 2) << "damage_01 from a push to the right";
    EXPECT_EQ(enemies[1]->GetMotionState(), 2);
    EXPECT_GT(enemies[0]->GetVx(), 0.0f);
    EXPECT_EQ(enemies[2]->GetMotionState(), ENEMY_MOTION_MOVE);
    EXPECT_EQ(enemies[3]->GetMotionState(), ENEMY_MOTION_MOVE);
    EXPECT_EQ(enemies[2]->GetVx(), 0.0f);
}

TEST_F(ShotTest, FreeShotsBounceAtHalfHeightInChallengeAndRuleZero)
{
    float w = 0.0f;
    float h = 0.0f;
    camera.GetViewSize(&w, &h);
    ASSERT_GT(h, 0.0f);
    struct Case {
        int mode, rule;
        bool bounces;
    };
    for (const Case& c : {Case{GAME_MODE_CHALLENGE, RACE_RULE_PLAIN, true}, Case{GAME_MODE_ARCADE, 0, true},
                          Case{GAME_MODE_ARCADE, 1, false}, Case{GAME_MODE_LOCAL_VERSUS, RACE_RULE_PLAIN, false}}) {
        SetGameMode(c.mode);
        SetRaceRule(c.rule);
        // Empties the list, so the two shots of this round are at index 0 and 1.
        manager->Clear();
        // Just beyond the top edge and moving outwards; the second shot mirrors it at the bottom.
        CShot* up = AddShot(SHOT_PLAIN, Vec3(0.0f, h * 0.5f + 0.1f, 0.0f));
        up->SetReleased(true);
        up->SetMoveVectorXYZ(0.0f, 0.1f, 0.0f);
        CShot* down = AddShot(SHOT_PLAIN, Vec3(0.0f, -h * 0.5f - 0.1f, 0.0f));
        down->SetReleased(true);
        down->SetMoveVectorXYZ(0.0f, -0.1f, 0.0f);
        EXPECT_FALSE(manager->RemoveOffScreen(0));
        EXPECT_FALSE(manager->RemoveOffScreen(1));
        // A bounce turns the sign of y and keeps its size. Where there is none, the shot flies on
        // unchanged, yet is not removed for being above or below the view.
        EXPECT_FLOAT_EQ(up->GetMoveVector()->y, c.bounces ? -0.1f : 0.1f) << c.mode << "/" << c.rule;
        EXPECT_FLOAT_EQ(down->GetMoveVector()->y, c.bounces ? 0.1f : -0.1f) << c.mode << "/" << c.rule;
    }
}

TEST_F(ShotTest, FreeShotsLeaveAtTwiceTheScreenEdgeAndAttachedOnesStay)
{
    float w = 0.0f;
    float h = 0.0f;
    camera.GetViewSize(&w, &h);
    manager->SetOwnerIndex(0);
    // Past the edge, but half the position is still on the screen.
    CShot* near = AddShot(SHOT_PLAIN, Vec3(w * 0.5f + 0.5f, 0.0f, 0.0f));
    // With a width of 12 the shot is at 6.5; half of that, 3.25, is still inside the edge at 6.
    near->SetReleased(true);
    EXPECT_FALSE(manager->RemoveOffScreen(0));
    // Heading back in stays wherever it is.
    CShot* back = AddShot(SHOT_PLAIN, Vec3(w * 1.5f, 0.0f, 0.0f));
    back->SetReleased(true);
    // At one and a half widths even half the position is off the screen: 18 gives 9 against an
    // edge of 6. Only the flight to the left keeps this shot.
    back->SetMoveVectorXYZ(-0.2f, 0.0f, 0.0f);
    EXPECT_FALSE(manager->RemoveOffScreen(1));
    CShot* attached = AddShot(SHOT_PLAIN, Vec3(w * 1.5f, 0.0f, 0.0f));
    EXPECT_FALSE(manager->RemoveOffScreen(2));
    // Position and flight stay as they were, so being released is what lets the shot leave.
    attached->SetReleased(true);
    EXPECT_TRUE(manager->RemoveOffScreen(2));
    EXPECT_EQ(manager->GetList().GetCount(), 2u);
}

TEST_F(ShotTest, AnAttachedShotOfAnEnemyIsFree)
{
    float w = 0.0f;
    float h = 0.0f;
    camera.GetViewSize(&w, &h);
    manager->SetOwnerIndex(kEnemyShotOwner);
    // Never released: owner 5 has no racer slot to follow.
    AddShot(SHOT_PLAIN, Vec3(w * 1.5f, 0.0f, 0.0f));
    EXPECT_TRUE(manager->RemoveOffScreen(0)) << "leaves like a free shot";

    const Vec3 from(0.0f, 8.0f, 0.0f);
    CShot* shot = AddShot(SHOT_PLAIN, from);
    // Update drops a shot that has no body, so one must be spawned before the flight can be
    // followed.
    ASSERT_NE(shot->Spawn(kEnemyShotEffects[ENEMY_ORVINEL], nullptr, nullptr, nullptr, nullptr, 0.0f), nullptr);
    shot->SetMoveVectorXYZ(0.25f, 0.0f, 0.0f);
    manager->Update();
    ASSERT_EQ(manager->GetList().GetCount(), 1u);
    EXPECT_FLOAT_EQ(shot->GetPositionPtr()->x, 0.25f) << "its own flight";
    EXPECT_FLOAT_EQ(shot->GetPositionPtr()->y, 8.0f);
}

TEST_F(ShotTest, AnAttachedSpellShotFliesWithItsRacerAndEndsWithItsEndEffect)
{
    manager->SetOwnerIndex(1);
    CShot* shot = AddShot(SHOT_PLAIN, Vec3(0.0f, 8.0f, 0.0f));
    ASSERT_NE(shot->Spawn(kEnemyShotEffects[ENEMY_ORVINEL], nullptr, nullptr, nullptr, nullptr, 0.0f), nullptr);
    shot->SetEndEffectName("damage_02");
    // The attached shot takes this move in place of its own 0.2 to the right: x becomes -0.5, not
    // -0.3, and y goes from 8 to 8.1.
    racer[1].GetBody()->SetMoveVectorXYZ(-0.5f, 0.1f, 0.0f);
    CShot* free = AddShot(SHOT_PLAIN, Vec3(0.0f, -8.0f, 0.0f));
    ASSERT_NE(free->Spawn(kEnemyShotEffects[ENEMY_ORVINEL], nullptr, nullptr, nullptr, nullptr, 0.0f), nullptr);
    // The free shot has the same owner but keeps its own flight, so it ends at 0.2.
    free->SetReleased(true);
    manager->Update();
    ASSERT_EQ(manager->GetList().GetCount(), 2u);
    EXPECT_FLOAT_EQ(shot->GetPositionPtr()->x, -0.5f);
    EXPECT_FLOAT_EQ(shot->GetPositionPtr()->y, 8.1f);
    EXPECT_FLOAT_EQ(free->GetPositionPtr()->x, 0.2f);

    // From here the pointer to the attached shot must not be used, as the manager has dropped it.
    manager->EndAll();
    ASSERT_EQ(manager->GetList().GetCount(), 1u);
    EXPECT_EQ(manager->GetList().GetAt(0), free) << "free shots fly on";
}

TEST(ShotNames, ResetSetsTheHitEffectAndNullNamesChangeNothing)
{
    CShot shot;
    EXPECT_EQ(shot.GetHitEffectName(), nullptr);
    // Sets values other than the defaults first, so the checks after Reset show that it really
    // writes them.
    shot.SetStrength(0.3f);
    shot.SetReleased(true);
    shot.SetKind(SHOT_CROSS);
    shot.Reset();
    EXPECT_STREQ(shot.GetHitEffectName(), "damage_02");
    EXPECT_EQ(shot.GetEndEffectName(), nullptr);
    EXPECT_EQ(shot.GetKind(), SHOT_PLAIN);
    EXPECT_FALSE(shot.IsReleased());
    EXPECT_FLOAT_EQ(shot.GetStrength(), 1.0f);
    std::string name = "ice_end";
    shot.SetEndEffectName(name.c_str());
    // Changing the caller's string after the call would alter the stored name if the shot kept
    // only the pointer.
    name[0] = 'x';
    shot.SetEndEffectName(nullptr);
    EXPECT_STREQ(shot.GetEndEffectName(), "ice_end") << "an owned copy";
}

} // namespace

namespace racetest {
namespace {

TEST_F(ShotTest, WhenTheEffectPoolIsFullNewShotsHaveNoBodyAndAreDroppedAndTheSpaceComesBack)
{
    // Bodies from the shared pools until they run out.
    const Vec3 at(-30.0f, 0.0f, 0.0f); // far from every racer
    std::uint32_t spawned = 0;
    std::uint32_t refused = 0;
    // Stops after three refusals, to see that a full pool stays full. The bound of 5000 ends the
    // loop should the pools never run out.
    for (int n = 0; n < 5000 && refused < 3; ++n) {
        CShot* shot = AddShot(SHOT_PLAIN, at);
        if (shot->Spawn("attack_enemy", &at, nullptr, nullptr, nullptr, 0.0f) != nullptr)
            ++spawned;
        else
            ++refused;
    }
    ASSERT_EQ(refused, 3u) << "the pools have a limit";
    ASSERT_GT(spawned, 100u);
    // AddShot lists a shot before Spawn is tried, so the refused ones are counted here as well.
    EXPECT_EQ(manager->GetList().GetCount(), spawned + refused);
    // A shot without a body is not in the race: the next update drops it.
    std::uint32_t withBody = 0;
    for (int pass = 0; pass < 4; ++pass)
        manager->Update();
    for (std::uint32_t i = 0; i < manager->GetList().GetCount(); ++i)
        withBody += manager->GetList().GetAt(i)->GetEffect() != nullptr ? 1 : 0;
    EXPECT_EQ(withBody, manager->GetList().GetCount());
    // At most, not exactly: shots that did get a body may also have ended during the four updates.
    EXPECT_LE(manager->GetList().GetCount(), spawned);
    // Clearing gives the bodies back to the pools.
    manager->Clear();
    CShot* again = AddShot(SHOT_PLAIN, at);
    // Spawning was refused just before, so a body now can only come from those the clearing
    // returned.
    EXPECT_NE(again->Spawn("attack_enemy", &at, nullptr, nullptr, nullptr, 0.0f), nullptr);
}

} // namespace
} // namespace racetest
