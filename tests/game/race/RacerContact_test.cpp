// Two scripted racers meeting: the bounce, the dive from above onto a free,
// a guarded and a frozen racer, the called-off dive, the race rules contact
// decides, the guard and barrier buttons, and the race counters.
#include "RacerFixture.h"

#include <cmath>

namespace racetest {
namespace {

// Two human racers in a running race, 3.0 apart so that nothing touches until a test moves one of
// them. Racer 0 is the local player; slots 2 and 3 are not joined.
class ContactTest : public RacerTest {
protected:
    void SetUp() override
    {
        RacerTest::SetUp();
        // Joining leaves the racers in ACTION_OUT, waiting to fly in, so both need Free before
        // they can take part in a contact.
        Join(2);
        SetRacePhase(RACE_PHASE_RACING);
        Free(racer[0], 0.0f, 0.0f);
        Free(racer[1], 3.0f, 0.0f);
    }
    // Racer 0 in its dive (attack phase 1) above racer 1.
    void Dive()
    {
        // Tests put the target near y = 0, so 0.3 makes this an approach from above.
        Free(racer[0], 0.0f, 0.3f);
        ClearInput(racer[0]);
        Press(racer[0], 23);
        racer[0].UseButtons();
        // The press is wiped once UseButtons has read it; otherwise later steps would see button
        // 23 as pressed again.
        ClearInput(racer[0]);
        ASSERT_EQ(racer[0].GetMotionState(), MOTION_ATTACK);
        // The order matters: SelectMotion puts the attack motion on the body, FinishAnimation runs
        // that motion to its end, and UpdateMotion then notices the end and moves the attack on to
        // phase 1.
        racer[0].SelectMotion();
        FinishAnimation(racer[0]);
        racer[0].UpdateMotion();
        ASSERT_EQ(racer[0].GetAttackPhase(), 1);
    }
    void Touch(CRacer& r)
    {
        // CheckContact looks for the partner and ResolveContact acts on it, so one Touch is one
        // racer's half of a meeting. The partner needs a Touch or an UpdateAction of its own.
        r.CheckContact();
        r.ResolveContact();
    }
};

// Racer 0 is handled completely before racer 1, as in a frame loop, yet the result must come out
// symmetrical: the second racer may not react to the speed the first has just received.
TEST_F(ContactTest, TwoFreeRacersBounceApartInTheSameFrameAndLoseGuard)
{
    racer[1].SetBodyPosition(0.2f, 0.0f, 0.0f);
    Touch(racer[0]);
    Touch(racer[1]);
    EXPECT_EQ(racer[0].GetContactTarget(), 1);
    EXPECT_EQ(racer[1].GetContactTarget(), 0);
    // One contact leaves 0.75 of the gauge. A meeting charged to both racers from both sides would
    // leave less.
    EXPECT_FLOAT_EQ(racer[0].GetGuardGauge(), 0.75f);
    EXPECT_FLOAT_EQ(racer[1].GetGuardGauge(), 0.75f);
    EXPECT_EQ(racer[0].GetContacts(), 1);
    EXPECT_LT(racer[0].GetVx(), 0.0f) << "the left one goes left";
    EXPECT_FLOAT_EQ(racer[1].GetVx(), -racer[0].GetVx()) << "pushed apart alike";
    EXPECT_EQ(racer[0].GetAction(), ACTION_FREE);
}

// Flown as the race flies them, frame by frame: two free racers that overlap
// part at once and stay parted, whichever side each comes from; they do not
// settle touching and wear each other's guard down.
TEST_F(ContactTest, OverlappingRacersFlyApartAndStopTouching)
{
    // Offsets of racer 1 from racer 0 at the origin. The last one is about 0.67 long, the widest
    // overlap in the table.
    struct Case {
        float dx, dy;
    } cases[] = {{0.3f, 0.0f}, {-0.3f, 0.0f}, {0.0f, 0.3f}, {0.2f, -0.2f}, {0.6f, 0.3f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "other at (" << c.dx << ", " << c.dy << ")");
        // The limits of two contacts and half a guard below hold per case, so the status part
        // starts afresh for each.
        for (CRacer& r : racer)
            r.CPlayerStatus::Reset();
        Free(racer[0], 0.0f, 0.0f);
        Free(racer[1], c.dx, c.dy);
        // Depth is left out: only the distance across the screen plane decides whether they
        // parted.
        const auto apart = [&] {
            const Vec3 d = racer[1].GetPosition().Sub(racer[0].GetPosition());
            return Vec3(d.x, d.y, 0.0f);
        };
        const Vec3 start = apart();
        for (int f = 0; f < 60; ++f) {
            // Both racers are updated before either is moved in the loop further down, so both
            // judge the contact from the same positions.
            for (int i = 0; i < 2; ++i) {
                ClearInput(racer[i]);
                racer[i].Update();
                racer[i].CPlayerStatus::Update(i);
            }
            if (f == 0) {
                // Each speed points away from the other.
                const Vec3 v0(racer[0].GetVx(), racer[0].GetVy(), 0.0f);
                const Vec3 v1(racer[1].GetVx(), racer[1].GetVy(), 0.0f);
                // start points from racer 0 to racer 1, so parting means a negative product for
                // racer 0 and a positive one for racer 1. With racer 1 at (-0.3, 0), for example,
                // racer 0 has to go right.
                EXPECT_LT(v0.Dot(start), 0.0f);
                EXPECT_GT(v1.Dot(start), 0.0f);
            }
            for (int i = 0; i < 2; ++i)
                racer[i].ApplyVelocity();
        }
        Vec3 a;
        Vec3 b;
        racer[0].GetScreenPos(&a);
        racer[1].GetScreenPos(&b);
        // GetScreenPos returns the contact circle's radius in z, so the circles are apart once the
        // distance of the centres exceeds the sum of both radii.
        const float gap = std::hypot(a.x - b.x, a.y - b.y);
        EXPECT_GT(gap, a.z + b.z) << "the contact circles no longer touch";
        EXPECT_GT(apart().Length(), start.Length());
        EXPECT_LE(racer[0].GetContacts(), 2);
        EXPECT_LE(racer[1].GetContacts(), 2);
        // At a quarter of the gauge per contact, the two contacts allowed above leave exactly this
        // half.
        EXPECT_GE(racer[0].GetGuardGauge(), 0.5f);
    }
}

TEST_F(ContactTest, FarApartOutOfPlayOrInvincibleMeansNoContact)
{
    Touch(racer[0]);
    EXPECT_EQ(racer[0].GetContactTarget(), -1);
    racer[1].SetBodyPosition(0.2f, 0.0f, 0.0f);
    racer[1].SetAction(ACTION_OUT);
    EXPECT_FALSE(racer[0].FindContact());
    Free(racer[1], 0.2f, 0.0f);
    EXPECT_TRUE(racer[0].FindContact());
    // The successful search has stored racer 1 as the target; -1 means none, so the check after
    // the goal starts clean.
    racer[0].SetContactTarget(-1);
    SetGoalReached(1);
    EXPECT_FALSE(racer[0].FindContact()) << "after the goal";
}

// targetY is the height of racer 1 before the dive; attacker and target are the actions expected
// of racer 0 and racer 1 afterwards.
struct DiveCase {
    const char* what;
    bool guarded;
    bool frozen;
    float targetY;
    int attacker;
    int target;
};

TEST_F(ContactTest, DiveTable)
{
    const DiveCase cases[] = {
        {"onto a free racer below", false, false, 0.0f, ACTION_STRIKER, ACTION_STRUCK},
        {"onto a frozen racer", false, true, 0.0f, ACTION_STRIKER, ACTION_FROZEN},
        {"onto a racer above", false, false, 1.0f, ACTION_FREE, ACTION_FREE},
        {"onto a guarded racer", true, false, 0.0f, ACTION_STRIKER, ACTION_FREE}, // the guard stays up
    };
    for (const DiveCase& c : cases) {
        SCOPED_TRACE(c.what);
        Free(racer[1], 0.0f, c.targetY);
        if (c.guarded) {
            // The guard is raised through its motion instead of the button, so no barrier item is
            // needed.
            racer[1].SetMotionState(MOTION_BARRIER_START);
            racer[1].SelectMotion();
        }
        if (c.frozen)
            racer[1].Freeze();
        Dive();
        // Racer 1 waits at 1.0 here. At 0.8 the diver is close enough to touch but comes from
        // below, so the dive must not count as a hit.
        if (c.targetY > 0.5f)
            racer[0].SetBodyPosition(0.0f, 0.8f, 0.0f);
        racer[0].SetContactTarget(-1);
        Touch(racer[0]);
        EXPECT_EQ(racer[0].GetAction(), c.attacker);
        // A hit also enters racer 0 as racer 1's contact target, which tells racer 1 who struck
        // it. Without a hit the diver keeps its dive speed of -0.2.
        if (c.attacker == ACTION_STRIKER) {
            EXPECT_EQ(racer[1].GetContactTarget(), 0);
        } else {
            EXPECT_FLOAT_EQ(racer[0].GetVy(), -0.2f) << "the dive goes on";
        }
        // The victim plays its part in its own UpdateAction, so its action, speed and motion are
        // read only after this call. A frozen victim stays frozen but takes over the diver's -0.2.
        racer[1].UpdateAction();
        EXPECT_EQ(racer[1].GetAction(), c.target);
        if (c.frozen) {
            EXPECT_FLOAT_EQ(racer[1].GetVy(), -0.2f);
        }
        if (c.target == ACTION_STRUCK) {
            EXPECT_EQ(racer[1].GetMotionState(), MOTION_DAMAGE_ATTACK);
        }
        // The racers are not joined again between rows, so guard, ice, speed and dive are undone
        // by hand here.
        racer[1].SetMotionState(MOTION_MOVE);
        racer[1].SelectMotion();
        racer[1].SetVelocity(Vec3());
        if (c.frozen)
            racer[1].Unfreeze();
        Free(racer[1], 3.0f, 0.0f);
        racer[0].SetMotionState(MOTION_MOVE);
        racer[0].UpdateMotion();
    }
}

// After a hit, a second press of button 23 queues an appeal if it comes within 0.25 seconds. The
// two waits lie on either side of that limit.
TEST_F(ContactTest, TheStrikerAppealsOnlyInsideItsWindow)
{
    for (float waited : {0.1f, 0.3f}) {
        SCOPED_TRACE(waited);
        Free(racer[1], 0.0f, 0.0f);
        Dive();
        racer[0].SetContactTarget(-1);
        Touch(racer[0]);
        ASSERT_EQ(racer[0].GetAction(), ACTION_STRIKER);
        for (float t = 0.0f; t < waited; t += g_FrameSeconds)
            AdvanceTimers();
        Press(racer[0], 23);
        racer[0].UpdateAction();
        EXPECT_EQ(racer[0].GetAppealQueued(), waited < 0.25f ? 1 : 0);
        // The upward speed and the invincibility come with the hit itself; a late press loses just
        // the appeal.
        EXPECT_FLOAT_EQ(racer[0].GetVy(), 0.02f);
        EXPECT_TRUE(racer[0].IsInvincible());
        ClearInput(racer[0]);
        // Racer 0's timer, its slot number plus 16, is stopped so that the second wait does not
        // begin with time left over from the first.
        StopTimer(0 + 16);
        racer[0].SetMotionState(MOTION_MOVE);
        racer[0].SetAction(ACTION_FREE);
        racer[0].UpdateMotion();
        Free(racer[1], 3.0f, 0.0f);
        racer[1].UpdateAction();
    }
}

// The same count of three presses is read in two places: ResolveContact for a diver, UpdateAction
// for a racer that was knocked down. Input is cleared before each press so that one call sees one
// new press.
TEST_F(ContactTest, ThreeQuickFlapsCallTheDiveOffOrRaiseTheKnockedDown)
{
    Dive();
    for (int p = 0; p < 3; ++p) {
        ClearInput(racer[0]);
        Press(racer[0], 22, 30);
        racer[0].ResolveContact();
    }
    EXPECT_EQ(racer[0].GetMotionState(), MOTION_ATTACK_MISS);
    EXPECT_EQ(racer[0].GetAttackPhase(), 0);

    racer[1].SetAction(ACTION_STRUCK);
    // The first update only starts the knocked-down motion; the flaps are counted from the next
    // one on.
    racer[1].UpdateAction();
    ASSERT_EQ(racer[1].GetMotionState(), MOTION_DAMAGE_ATTACK);
    for (int p = 0; p < 3; ++p) {
        ClearInput(racer[1]);
        Press(racer[1], 22, 30);
        racer[1].UpdateAction();
    }
    EXPECT_EQ(racer[1].GetMotionState(), MOTION_DAMAGE_RECOVER);
    EXPECT_EQ(racer[1].GetAction(), ACTION_FREE);
}

// idleMs is the time the button was idle before the press. 50 still counts as quick, 51 does not.
struct PressCase {
    int idleMs;
    bool counts;
};

TEST_F(ContactTest, QuickPressesMustFollowWithin50Ms)
{
    const PressCase cases[] = {{0, true}, {48, true}, {50, true}, {51, false}, {200, false}};
    for (const PressCase& c : cases) {
        SCOPED_TRACE(c.idleMs);
        Free(racer[0], 0.0f, 0.0f);
        bool done = false;
        for (int p = 0; p < 3; ++p) {
            ClearInput(racer[0]);
            Press(racer[0], 22, c.idleMs);
            // done is overwritten on each pass, so what is checked is the answer to the third
            // press.
            done = racer[0].CountButtonPresses(22, 3);
        }
        EXPECT_EQ(done, c.counts);
    }
}

// Three contacts that must not fail the stage come first: by the other racer, under guard, and
// outside the racing phase. The last one, with none of these excuses, must.
TEST_F(ContactTest, UnderRuleFiveTheLocalRacersContactFailsTheStage)
{
    SetGameMode(GAME_MODE_ARCADE);
    SetRaceRule(5);
    racer[1].SetBodyPosition(0.2f, 0.0f, 0.0f);
    racer[1].CheckContact();
    EXPECT_EQ(GetArcadeResult(), 0) << "not the local racer";
    racer[0].SetMotionState(MOTION_BARRIER_START);
    racer[0].SelectMotion();
    racer[0].CheckContact();
    EXPECT_EQ(GetArcadeResult(), 0) << "guarded";
    Free(racer[0], 0.0f, 0.0f);
    racer[0].SetMotionState(MOTION_MOVE);
    racer[0].SelectMotion();
    racer[0].UseButtons(); // guard timing: the stopwatch stops without the guard
    SetRacePhase(RACE_PHASE_NOT_RACING);
    racer[0].CheckContact();
    EXPECT_EQ(GetArcadeResult(), 0) << "before the race";
    SetRacePhase(RACE_PHASE_RACING);
    StopTimer(0 + 16);
    Free(racer[0], 0.0f, 0.0f);
    // guardUp survives a free reset; drop it through the knock-out path.
    racer[0].SetBodyPosition(100.0f, 0.0f, 0.0f);
    racer[0].CheckScreenBounds();
    Free(racer[0], 0.0f, 0.0f);
    racer[0].SetContactTarget(-1);
    SetRacePhase(RACE_PHASE_RACING);
    // A knock-out of the local racer can fail an arcade stage too, so the result is cleared to
    // make sure the failure below comes from the contact.
    g_ArcadeResult = 0;
    racer[0].CheckContact();
    EXPECT_EQ(GetArcadeResult(), ARCADE_FAILED);
}

// The count starts at 2 for the two absent slots. Racer 1 does not add to it while it is on its
// way back, but does once it is freshly knocked out, and at 3 the stage is cleared.
TEST_F(ContactTest, UnderRuleFourTheStageClearsWhenTheOthersAreOutButNotReturning)
{
    SetGameMode(GAME_MODE_ARCADE);
    SetRaceRule(4);
    racer[2].SetControlState(RACER_ABSENT);
    racer[3].SetControlState(RACER_ABSENT);
    // The odd start value shows that the count is written even when the answer is false.
    std::int32_t n = -1;
    EXPECT_FALSE(racer[0].CheckOthersOut(&n));
    EXPECT_EQ(n, 2);
    racer[1].SetAction(ACTION_OUT);
    racer[1].UpdateAction(); // returning: knockOut 2
    EXPECT_FALSE(racer[0].CheckOthersOut(&n));
    EXPECT_EQ(n, 2);
    EXPECT_FALSE(racer[1].CheckOthersOut(&n)) << "only the local racer asks";
    racer[1].SetBodyPosition(100.0f, 0.0f, 0.0f);
    // Free ends the return; the bounds check then finds the racer far outside and knocks it out
    // anew, this time not yet returning.
    Free(racer[1], 100.0f, 0.0f);
    racer[1].CheckScreenBounds();
    ASSERT_TRUE(racer[1].IsKnockedOut());
    EXPECT_TRUE(racer[0].CheckOthersOut(&n));
    EXPECT_EQ(n, 3);
    EXPECT_EQ(GetArcadeResult(), ARCADE_CLEARED);
    SetRaceRule(3);
    EXPECT_FALSE(racer[0].CheckOthersOut(&n));
    EXPECT_EQ(n, 0);
}

TEST_F(ContactTest, TheGuardRisesFromAHeldBarrierAndFallsAfterFiveSecondsWhenFree)
{
    Press(racer[0], 25);
    racer[0].UseButtons();
    EXPECT_FALSE(racer[0].IsGuardUp()) << "no barrier item held";
    EXPECT_NE(racer[0].GetMotionState(), MOTION_BARRIER_START);
    racer[0].SetHeldItemCount(1);
    // The press from above is still in the input block, so the held item is the one thing that
    // changed.
    racer[0].UseButtons();
    ASSERT_EQ(racer[0].GetMotionState(), MOTION_BARRIER_START);
    racer[0].SelectMotion();
    EXPECT_TRUE(racer[0].IsGuardUp());
    ClearInput(racer[0]);
    // 301 frames of 1/60 second are just over five seconds. The time is up, but the guard falls
    // only when UseButtons looks at it in free flight.
    for (int f = 0; f < 301; ++f)
        AdvanceTimers();
    racer[0].SetAction(ACTION_TOUCHED);
    racer[0].UseButtons();
    EXPECT_TRUE(racer[0].IsGuardUp()) << "not while touched";
    Free(racer[0], 0.0f, 0.0f);
    racer[0].SetMotionState(MOTION_MOVE);
    racer[0].UseButtons();
    EXPECT_FALSE(racer[0].IsGuardUp());
}

TEST_F(ContactTest, TheSpellButtonWithoutAnIconDoesNothing)
{
    Press(racer[0], 24);
    racer[0].UseButtons();
    EXPECT_EQ(racer[0].GetAttackPhase(), 0);
    EXPECT_EQ(racer[0].GetMotionState(), MOTION_MOVE);
}

TEST_F(ContactTest, FlapsUnderABarrierCountAndShortenIt)
{
    racer[0].StartBarrier(0.0f);
    const float left = racer[0].GetBarrierTimeLeft();
    Press(racer[0], 22);
    racer[0].UpdateBarrierButton();
    EXPECT_EQ(racer[0].GetFlaps(), 1);
    // The flap costs 0.025 seconds, and the same call also takes off the frame's own time.
    EXPECT_FLOAT_EQ(racer[0].GetBarrierTimeLeft(), left - 0.025f - g_FrameSeconds);
}

// A knock-out is either credited or the racer's own, so the two counts add up to the total: 2 = 1
// + 1 at the end.
TEST_F(ContactTest, KnockOutsAreCreditedToAContactWithinAThirdOfASecond)
{
    racer[0].NoteContact();
    racer[0].SetBodyPosition(100.0f, 0.0f, 0.0f);
    racer[0].CheckScreenBounds();
    EXPECT_EQ(racer[0].GetKnockOuts(), 1);
    EXPECT_EQ(racer[0].GetCreditedKnockOuts(), 1);
    EXPECT_EQ(racer[0].GetSelfKnockOuts(), 0);
    Free(racer[0], 0.0f, 0.0f);
    racer[0].NoteContact();
    // 20 frames of 1/60 make a third of a second, which already is too late for the credit.
    for (int f = 0; f < 20; ++f)
        AdvanceTimers();
    racer[0].SetBodyPosition(100.0f, 0.0f, 0.0f);
    racer[0].CheckScreenBounds();
    EXPECT_EQ(racer[0].GetKnockOuts(), 2);
    EXPECT_EQ(racer[0].GetCreditedKnockOuts(), 1);
    EXPECT_EQ(racer[0].GetSelfKnockOuts(), 1);
}

TEST_F(ContactTest, NoCounterMovesAfterTheGoalOrInTheGoalRun)
{
    // Flow modes 2 and 3 block the contact, flap and knock-out counters; the part after the loop
    // returns to mode 0 and checks that the reached goal alone blocks the knock-out counter.
    for (int mode : {2, 3}) {
        racer[0].SetFlowMode(mode);
        racer[0].NoteContact();
        racer[0].CountFlap();
        Free(racer[0], 100.0f, 0.0f);
        racer[0].CheckScreenBounds();
    }
    racer[0].SetFlowMode(0);
    SetGoalReached(1);
    Free(racer[0], 100.0f, 0.0f);
    racer[0].CheckScreenBounds();
    EXPECT_EQ(racer[0].GetContacts(), 0);
    EXPECT_EQ(racer[0].GetFlaps(), 0);
    EXPECT_EQ(racer[0].GetKnockOuts(), 0);
}

} // namespace
} // namespace racetest
