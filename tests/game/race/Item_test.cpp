/*
 * Tests the race items as CItemManager runs them: random spawns, mushroom waves, drops from
 * knocked-out racers, motion, removal off the screen and pick-up. ItemTest starts with its four
 * racers absent, a course flowing to -x and a fixed seed; the tests then bring in the racers and
 * items they need. To predict a spawn, a test first copies the shared generator into a Peek, works
 * out the expected item from the same draws, runs the manager and counts its draws with
 * DrawsSince. ItemPickupTest adds save data and a sound list, which has to be detached before its
 * sounds are released.
 */
#include "RacerFixture.h"

#include "engine/math/Random.h"
#include "engine/sound/SoundFixture.h"
#include "game/base/SoundHandle.h"
#include "game/race/CourseController.h"
#include "game/race/Item.h"
#include "game/save/SaveData.h"
#include "tests/game/support/GameStateGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using racetest::RacerTest;

// A copy of the shared generator: what the next draws will be.
struct Peek {
    // The state is copied when the Peek is made, so it has to be made before the call it predicts.
    // Drawing from it leaves g_RandomState where it was.
    RandomState s = g_RandomState;
    std::uint32_t Next() { return XorShift128Step(s); }
};

// Draws taken from `before` to the generator's state now (-1 past 64).
int DrawsSince(RandomState before)
{
    // Replays the generator from the older state until all four words match, so the number of
    // steps is the number of draws. The comparison comes before the step, so a call that drew
    // nothing gives 0.
    for (int n = 0; n <= 64; ++n) {
        if (before.x == g_RandomState.x && before.y == g_RandomState.y && before.z == g_RandomState.z &&
            before.w == g_RandomState.w)
            return n;
        XorShift128Step(before);
    }
    // No expected count is negative, so a state that was not reached fails the caller's check.
    return -1;
}

class ItemTest : public RacerTest {
protected:
    void SetUp() override
    {
        RacerTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this test the
        // lines below would run on a fixture that is not ready.
        if (HasFatalFailure())
            return;
        // The direction is a global that outlives the test, so the old value is kept for TearDown
        // to put back.
        savedDirection = g_CourseDirection;
        // A unit vector along one axis keeps the expected numbers simple: items enter on the
        // right, drift in x, and the drawn offset across the flow is all in y.
        g_CourseDirection = Vec3(-1.0f, 0.0f, 0.0f);
        SetRacePhase(RACE_PHASE_RACING);
        Join(4);
        // With all racers absent, no item is dropped or picked up until a test brings a racer in
        // through Present or Out.
        for (int i = 0; i < 4; ++i)
            racer[i].SetControlState(RACER_ABSENT);
        manager = std::make_unique<CItemManager>();
        manager->Init(ptrs, 1000.0f, &camera);
        // Seeded last, so that draws taken while setting up cannot shift the sequence a test sees.
        SeedRandom(12345);
    }
    void TearDown() override
    {
        // Items' bodies come from the effect manager's pools.
        manager.reset();
        g_CourseDirection = savedDirection;
        RacerTest::TearDown();
    }

    CItem* Item(std::uint32_t i) const { return manager->GetItemList().GetAt(i); }
    std::uint32_t Count() const { return manager->GetItemList().GetCount(); }
    std::uint32_t CountKind(std::int32_t kind) const
    {
        std::uint32_t n = 0;
        for (std::uint32_t i = 0; i < Count(); ++i)
            n += Item(i)->GetKind() == kind ? 1u : 0u;
        return n;
    }
    // Racer i present in free flight at (x, y).
    CRacer& Present(int i, float x, float y, std::int32_t control = RACER_HUMAN)
    {
        racer[i].SetControlState(control);
        Free(racer[i], x, y);
        // A test may call this again for the same racer, as the table in WhoCanTakeAnItem does. A
        // damage motion left by an earlier case would block the next pick-up, so the motion is put
        // back each time.
        racer[i].SetMotionState(MOTION_MOVE);
        return racer[i];
    }
    // Racer i reset for a race: just knocked out (knockOut 1), out at the origin.
    CRacer& Out(int i, std::int32_t control = RACER_COMPUTER)
    {
        racer[i].SetControlState(control);
        racer[i].ResetForScene(8, ptrs, i);
        return racer[i];
    }
    // One listed item of `kind` at `at`, still (a random spawn, then moved).
    CItem* Place(std::int32_t kind, const Vec3& at)
    {
        // The mode is switched below only to borrow a random spawn, so mode and rule are restored
        // before either return.
        const int mode = GetGameMode();
        const int rule = GetRaceRule();
        SetGameMode(GAME_MODE_CHALLENGE);
        // Challenge spawns come one in about six attempts.
        const std::uint32_t before = Count();
        // An attempt that is refused adds nothing, so the count tells whether one succeeded. At 16
        // in 100 a run of 200 refusals is practically impossible. The attempts take draws from the
        // shared generator, so a Peek has to be made after Place, not before.
        for (int tries = 0; tries < 200 && Count() == before; ++tries)
            manager->SpawnRandom();
        SetGameMode(mode);
        SetRaceRule(rule);
        if (Count() == before)
            return nullptr;
        // New items go to the end of the list, so the last one is the one just spawned.
        CItem* item = Item(Count() - 1);
        item->SetKind(kind);
        item->Spawn(&at, nullptr, nullptr);
        // Cleared after Spawn, so that no drift from the spawn is left. Update then refreshes what
        // depends on the position, such as the screen circle that the pick-up tests read.
        item->SetMoveVectorXYZ(0.0f, 0.0f, 0.0f);
        item->Update();
        return item;
    }

    gametest::GameStateGuard guard;
    Vec3 savedDirection;
    std::unique_ptr<CItemManager> manager;
};

TEST_F(ItemTest, InitSetsTheWaveDivisorFromTheCourseLengthAndClearsEverything)
{
    struct Case {
        float length;
        std::int32_t divisor;
    };
    // The divisor is one more than the whole thousands in the length: 999 gives 0 + 1 = 1, 1000
    // gives 2 and 2500 gives 3. Zero, negative and NaN lengths give 1, which can still be divided
    // by.
    const Case cases[] = {{0.0f, 1},    {999.0f, 1}, {1000.0f, 2},
                          {2500.0f, 3}, {-5.0f, 1},  {std::numeric_limits<float>::quiet_NaN(), 1}};
    for (const Case& c : cases) {
        // An item is placed before each Init, so that the zero count afterwards shows the list was
        // emptied and not merely empty from the start.
        ASSERT_NE(Place(ITEM_SCORE, Vec3()), nullptr);
        manager->Init(ptrs, c.length, &camera);
        EXPECT_EQ(manager->GetWaveDivisor(), c.divisor) << c.length;
        EXPECT_EQ(Count(), 0u);
        EXPECT_EQ(manager->GetMushroomsSpawned(), 0u);
        EXPECT_EQ(manager->GetWaveIndex(), 0);
        EXPECT_FALSE(manager->IsWaveActive());
    }
}

TEST_F(ItemTest, RandomSpawnsFollowTheTableOfEachModeAndRuleDrawForDraw)
{
    // Rule 6: r picks the kind; then the entry point's offset and side.
    SetRaceRule(RACE_RULE_PLAIN);
    for (int n = 0; n < 400; ++n) {
        Peek p;
        // The bands below are inclusive, so in a hundred draws they hold 2 spells, 2 bonuses, 5
        // barriers, 12 powers and 79 scores. The many rounds are there to reach the rare kinds.
        const std::uint32_t r = p.Next() % 100;
        const float a = static_cast<float>(p.Next() % 35) * 0.1f * (p.Next() % 2 == 0 ? -1.0f : 1.0f);
        const std::int32_t kind = r <= 1 ? ITEM_SPELL_2 : r <= 3 ? ITEM_BONUS : r <= 8 ? ITEM_BARRIER
                                                          : r <= 20 ? ITEM_POWER
                                                                    : ITEM_SCORE;
        // The Peek has not moved the shared generator, so this is the same state its copy started
        // from.
        const RandomState before = g_RandomState;
        manager->SpawnRandom();
        ASSERT_EQ(DrawsSince(before), 3);
        ASSERT_EQ(Count(), 1u);
        EXPECT_EQ(Item(0)->GetKind(), kind) << "r " << r;
        // Course flowing to -x: entry 0.6 view widths to the right (zoom 1, k = 1).
        float w = 0.0f;
        float h = 0.0f;
        camera.GetViewSize(&w, &h);
        EXPECT_NEAR(Item(0)->GetPosition()->x, 0.6f * w, 1e-4f);
        EXPECT_NEAR(Item(0)->GetPosition()->y, a, 1e-4f);
        EXPECT_EQ(Item(0)->GetMotionType(), 0);
        manager->DeleteAll();
    }

    // Challenge: c <= 15 of a second draw gives c_item, the rest nothing.
    SetGameMode(GAME_MODE_CHALLENGE);
    int kept = 0;
    for (int n = 0; n < 400; ++n) {
        Peek p;
        // The first draw is spent in this mode as well, although its value does not decide
        // anything here.
        p.Next();
        const bool keep = p.Next() % 100 <= 15;
        const RandomState before = g_RandomState;
        manager->SpawnRandom();
        // A kept item costs the two draws above plus the offset and the side, four in all; a
        // refused one stops after two.
        ASSERT_EQ(DrawsSince(before), keep ? 4 : 2);
        ASSERT_EQ(Count(), keep ? 1u : 0u);
        if (keep) {
            ++kept;
            EXPECT_EQ(Item(0)->GetKind(), ITEM_CHALLENGE_SCORE);
            EXPECT_NEAR(Item(0)->GetMoveVector()->x, -0.02f, 1e-6f) << "c_item drifts slower";
        }
        manager->DeleteAll();
    }
    // Guards against a loop that passes without having checked a single spawned item.
    EXPECT_GT(kept, 0);

    // Arcade rules without random items: one draw, nothing.
    SetGameMode(GAME_MODE_ARCADE);
    // Rule 1 is missing from the list because it spawns mushrooms, which the next test covers.
    for (int rule : {0, 2, 3, 4, 5}) {
        SetRaceRule(rule);
        for (int n = 0; n < 50; ++n) {
            const RandomState before = g_RandomState;
            manager->SpawnRandom();
            // The draw is spent even though nothing comes of it. Taking one more or one fewer
            // would shift each later draw of the shared generator.
            EXPECT_EQ(DrawsSince(before), 1) << "rule " << rule;
        }
        EXPECT_EQ(Count(), 0u) << "rule " << rule;
    }
}

TEST_F(ItemTest, RuleOneGivesMushroomsAtThirtyOneThenSixteenInAHundredAndFailsTheStageWhenEmptyAfterFifty)
{
    SetGameMode(GAME_MODE_ARCADE);
    SetRaceRule(1);
    // The counter counts spawned mushrooms, not live ones, so DeleteAll in the body does not lower
    // it. The loop cannot hang on a stuck counter, since the assertion ends the test the first
    // time a winning draw does not raise it.
    while (manager->GetMushroomsSpawned() < 50) {
        Peek p;
        p.Next();
        const std::uint32_t m = p.Next() % 100;
        // Read before the spawn, because the odds depend on whether a mushroom has already been
        // made. A draw of 20 gives the first mushroom (20 <= 30) but would give no second one (20
        // > 15).
        const std::uint32_t threshold = manager->GetMushroomsSpawned() == 0 ? 30u : 15u;
        const std::uint32_t spawned = manager->GetMushroomsSpawned();
        manager->SpawnRandom();
        ASSERT_EQ(manager->GetMushroomsSpawned(), spawned + (m <= threshold ? 1u : 0u))
            << "m " << m << " after " << spawned;
        if (Count() > 0) {
            EXPECT_EQ(Item(0)->GetKind(), ITEM_MUSHROOM);
            manager->DeleteAll();
        }
    }
    // Spent: one draw and no item.
    const RandomState before = g_RandomState;
    manager->SpawnRandom();
    EXPECT_EQ(DrawsSince(before), 1);
    EXPECT_EQ(Count(), 0u);

    // A live item keeps the stage going; an empty course ends it.
    ASSERT_NE(Place(ITEM_MUSHROOM, Vec3()), nullptr);
    // A running spawn timer keeps random spawns out of the two updates below, so the result can
    // only change through the check for an empty course.
    StartTimer(kTimerItemSpawn);
    manager->UpdateSpawning();
    EXPECT_EQ(GetArcadeResult(), 0);
    manager->DeleteAll();
    manager->UpdateSpawning();
    EXPECT_EQ(GetArcadeResult(), ARCADE_FAILED);
}

TEST_F(ItemTest, ThirtyLiveItemsBlockSpawningButNotDrops)
{
    CRacer& out = Out(1);
    // One item falls for each full 500 points, so 15000 points give exactly the thirty that block
    // spawning.
    out.SetScore(15000);
    manager->DropScoreItems(1);
    ASSERT_EQ(Count(), 30u);
    EXPECT_EQ(CountKind(ITEM_SCORE), 30u);

    // Spawn timer stopped, wave due: nothing is drawn or spawned.
    SetRaceRule(1);
    // Rule 1 and the flag make a wave due, which leaves the number of live items as the one thing
    // holding it back.
    SetMilestoneFlag(1);
    const RandomState before = g_RandomState;
    manager->UpdateSpawning();
    EXPECT_EQ(DrawsSince(before), 0);
    EXPECT_EQ(Count(), 30u);
    EXPECT_EQ(manager->GetWaveIndex(), 0);
    // The timer is left stopped, so the blocked attempt is not used up and is still due once there
    // is room.
    EXPECT_NE(IsTimerStopped(kTimerItemSpawn), 0);

    // A direct call drops again for the same racer; dropping once per knock-out is tested through
    // Update further down. 1000 points add 2 items to the 30.
    out.SetScore(1000);
    manager->DropScoreItems(1);
    EXPECT_EQ(Count(), 32u);
    for (int i = 0; i < 3; ++i)
        out.CountMushroom();
    manager->DropMushrooms(1);
    EXPECT_EQ(CountKind(ITEM_MUSHROOM), 2u) << "three mushrooms, rounded-up half";
    EXPECT_EQ(out.GetMushrooms(), 3);
}

TEST_F(ItemTest, WavesTopTheMushroomTotalUpToTheirShareOneEveryHalfSecond)
{
    SetRaceRule(1);
    manager->Init(ptrs, 2500.0f, &camera);
    ASSERT_EQ(manager->GetWaveDivisor(), 3);
    for (std::uint32_t wave = 1; wave <= 4; ++wave) {
        // The flag is what starts a wave. It is used up by it, as the check after the loop shows,
        // so each round has to set it again.
        SetMilestoneFlag(1);
        manager->SpawnMushroomWave();
        EXPECT_TRUE(manager->IsWaveActive());
        int frames = 0;
        float lastSpawn = 0.0f;
        // The frame limit ends the loop if a wave does not finish; the totals below then fail.
        while (manager->IsWaveActive() && frames < 10000) {
            const std::uint32_t before = manager->GetMushroomsSpawned();
            AdvanceTimers();
            ++frames;
            // Timers advance before the call, so the time computed from the frames is the time the
            // wave has seen when it spawns.
            manager->SpawnMushroomWave();
            if (manager->GetMushroomsSpawned() != before) {
                const float at = static_cast<float>(frames) * g_FrameSeconds;
                // The small allowance covers rounding, since the times are frame counts multiplied
                // by a float.
                EXPECT_GE(at - lastSpawn, 0.5f - 1e-4f);
                lastSpawn = at;
            }
        }
        // 50 / 3 = 16 a wave, and the fourth is not cut at 50.
        EXPECT_EQ(manager->GetMushroomsSpawned(), 16u * wave);
        // The spawned total carries over from wave to wave although the items are deleted, so the
        // waves end at 16, 32, 48 and 64.
        EXPECT_EQ(manager->GetWaveIndex(), static_cast<std::int32_t>(wave));
        EXPECT_EQ(GetMilestoneFlag(), 0);
        EXPECT_EQ(CountKind(ITEM_MUSHROOM), Count());
        manager->DeleteAll();
    }
}

TEST_F(ItemTest, KnockedOutRacersDropOncePerKnockOutAndKeepTheirCounts)
{
    // Arcade rule 1: a computer racer that is out stays out (knockOut 1).
    SetGameMode(GAME_MODE_ARCADE);
    SetRaceRule(1);
    CRacer& r = Out(1);
    r.SetScore(1499);
    for (int i = 0; i < 3; ++i)
        r.CountMushroom();
    ASSERT_EQ(r.GetKnockOut(), 1);
    StartTimer(kTimerItemSpawn); // no random spawn while it runs
    // The racer shows knockOut 1 on all twenty frames, so the manager has to remember that this
    // knock-out was already served. Dropping whenever the value is 1 would give forty score items
    // instead of two.
    for (int frame = 0; frame < 20; ++frame) {
        r.Respawn();
        manager->Update();
        ASSERT_EQ(r.GetKnockOut(), 1) << "stays out, the value unchanged";
    }
    EXPECT_EQ(CountKind(ITEM_SCORE), 2u) << "1499 points: two item_02, once";
    EXPECT_EQ(CountKind(ITEM_MUSHROOM), 2u);
    EXPECT_EQ(r.GetScore(), 1499);
    EXPECT_EQ(r.GetMushrooms(), 3);

    // Back in (rule 5 lets it return) and out again: drops again.
    SetRaceRule(5);
    r.Respawn();
    ASSERT_NE(r.GetKnockOut(), 1);
    // This update lets the manager see the racer back in the race, so that the knock-out set up
    // next counts as a new one.
    manager->Update();
    r.ResetForScene(8, ptrs, 1);
    r.SetScore(1000);
    manager->Update();
    // The first two items are still on the course and 1000 points add two more.
    EXPECT_EQ(CountKind(ITEM_SCORE), 4u);

    // Absent racers never drop.
    manager->DeleteAll();
    manager->Init(ptrs, 1000.0f, &camera);
    r.SetControlState(RACER_ABSENT);
    manager->Update();
    EXPECT_EQ(Count(), 0u);
}

TEST_F(ItemTest, DropsAndDriftFollowTheirMotion)
{
    // Type 1 draws the speed, then the turn; steered by the rotation.
    CRacer& r = Out(0);
    // 500 points are exactly one item, so the draws below belong to it alone.
    r.SetScore(500);
    Peek p;
    // The first draw gives a factor from 0.51 to 1.49 on the normal drift of 0.075, so the speed
    // lies between 0.03825 and 0.11175.
    const float s = (static_cast<float>(1 + p.Next() % 99) * 0.01f + 0.5f) * 0.075f;
    // The turn runs from -50 to 49 degrees around the racer's own rotation. At angle 0 the vector
    // below points straight up, and a positive turn swings it toward -x.
    const float phi = static_cast<float>(static_cast<int>(p.Next() % 100) - 50);
    const float turn = (r.GetOutRotation().z + phi) * kDegToRad;
    Vec3 v(-s * std::sin(turn), s * std::cos(turn), 0.0f);
    // Here c is the cosine between the throw and the flow. When it is negative, the flow times
    // 0.075 c points upstream and speeds the throw up: straight upstream c is -1 and the full
    // 0.075 is added, square to the flow nothing is.
    const float c = v.Normalized().Dot(g_CourseDirection);
    if (c < 0.0f)
        v = v.Add(g_CourseDirection.MulScalar(0.075f * c));
    manager->DropScoreItems(0);
    ASSERT_EQ(Count(), 1u);
    CItem* item = Item(0);
    EXPECT_EQ(item->GetMotionType(), 1);
    EXPECT_NEAR(item->GetMoveVector()->x, v.x, 1e-6f);
    EXPECT_NEAR(item->GetMoveVector()->y, v.y, 1e-6f);
    EXPECT_NEAR(item->GetSpeed(), v.Length(), 1e-6f);
    EXPECT_EQ(item->GetRotation()->z, 0.0f);

    // The flow pulls it, never past its speed.
    for (int i = 0; i < 200; ++i) {
        item->Step();
        EXPECT_LE(item->GetMoveVector()->Length(), item->GetSpeed() + 1e-6f);
    }
    // After enough steps the sideways part is gone and the whole speed points along the flow.
    EXPECT_NEAR(item->GetMoveVector()->x, -item->GetSpeed(), 1e-3f);

    // Type 0 drifts along the flow and steps by it.
    item->SetKind(ITEM_POWER);
    item->SetPosition(1.0f, 2.0f, 0.0f);
    item->SetMotionType(0);
    item->Step();
    // One Step both sets the drift and moves by it, so x goes from 1 to 0.925 within the call.
    EXPECT_NEAR(item->GetPosition()->x, 1.0f - 0.075f, 1e-6f);
    EXPECT_NEAR(item->GetPosition()->y, 2.0f, 1e-6f);

    // Shedding: one item at the centre on an even bonus frame, 500 points, not below 0.
    manager->DeleteAll();
    // Fewer points than one item costs: 300 - 500 would be -200, and the score has to stop at 0.
    r.SetScore(300);
    r.SetBonusState(1, true, 0.0f);
    manager->DropScoreItem(0);
    EXPECT_EQ(Count(), 1u);
    EXPECT_EQ(r.GetScore(), 0);
    r.SetBonusState(1, false, 0.0f);
    manager->DropScoreItem(0);
    EXPECT_EQ(Count(), 1u) << "no shedding flag";
}

TEST_F(ItemTest, AttractedItemsArePulledUnlessTheRacerIsOut)
{
    CRacer& r = Present(0, 0.0f, 0.0f);
    const Vec3 centre = r.GetWorldCenter();
    // The offset is a 3-4-5 triangle, so the distance is 5 and the unit vector back to the racer
    // is (-0.6, -0.8).
    CItem* item = Place(ITEM_SCORE, centre.Add(Vec3(3.0f, 4.0f, 0.0f)));
    ASSERT_NE(item, nullptr);
    item->SetAttraction(0, 1);
    manager->MoveItem(0);
    // |D| = 5: (1 - 5/65) x 0.1 toward the racer, then one step.
    const float speed = (1.0f - 5.0f / 65.0f) * 0.1f;
    EXPECT_NEAR(item->GetMoveVector()->x, -0.6f * speed, 1e-5f);
    EXPECT_NEAR(item->GetMoveVector()->y, -0.8f * speed, 1e-5f);
    EXPECT_NEAR(item->GetPosition()->x, centre.x + 3.0f - 0.6f * speed, 1e-5f);

    // Copied by value, because the getter returns a pointer into the item and would show the new
    // vector after the next move.
    const Vec3 before = *item->GetMoveVector();
    r.SetAction(ACTION_OUT);
    manager->MoveItem(0);
    // Losing the target clears the link and its index but leaves the velocity alone, so the item
    // coasts on instead of stopping.
    EXPECT_FALSE(item->IsAttracted());
    EXPECT_EQ(item->GetAttractIndex(), -1);
    EXPECT_EQ(item->GetMoveVector()->x, before.x);
    EXPECT_EQ(item->GetMoveVector()->y, before.y);
}

TEST_F(ItemTest, AnItemOffScreenStaysWhileHeadingBack)
{
    struct Case {
        const char* what;
        Vec3 at;
        Vec3 velocity;
        bool stays;
    };
    // At 40 the items are far outside the view. Only the velocity on the axis where the item is
    // out decides: 0.075 inward keeps it, while 0.005 inward is too little. On the screen the
    // heading does not matter.
    const Case cases[] = {
        {"right, heading back", {40.0f, 0.0f, 0.0f}, {-0.075f, 0.0f, 0.0f}, true},
        {"right, heading away", {40.0f, 0.0f, 0.0f}, {0.075f, 0.0f, 0.0f}, false},
        {"right, too slow to count", {40.0f, 0.0f, 0.0f}, {-0.005f, 0.0f, 0.0f}, false},
        {"left, heading back", {-40.0f, 0.0f, 0.0f}, {0.075f, 0.0f, 0.0f}, true},
        {"above, heading back", {0.0f, 40.0f, 0.0f}, {0.0f, -0.075f, 0.0f}, true},
        {"below, heading away", {0.0f, -40.0f, 0.0f}, {0.0f, -0.075f, 0.0f}, false},
        {"on the screen, heading away", {0.5f, 0.0f, 0.0f}, {0.075f, 0.0f, 0.0f}, true},
    };
    for (const Case& c : cases) {
        manager->DeleteAll();
        CItem* item = Place(ITEM_SCORE, c.at);
        ASSERT_NE(item, nullptr);
        // Set after Place, which leaves the item standing still.
        item->SetMoveVector(&c.velocity);
        EXPECT_EQ(manager->RemoveOffScreen(0), !c.stays) << c.what;
        EXPECT_EQ(Count(), c.stays ? 1u : 0u) << c.what;
    }
}

// Pick-ups with the two item sounds in the sound list.
class ItemPickupTest : public ItemTest {
protected:
    void SetUp() override
    {
        ItemTest::SetUp();
        if (HasFatalFailure())
            return;
        save.SetConfigDefaults();
        SetSaveData(&save);
        g_SoundInFront = 1;
        // The buffer holds 44100 x 2 samples, a second of stereo, so a sound just started is still
        // playing when Played asks.
        tone = Stereo44(std::vector<std::int16_t>(44100 * 2, 8000));
        for (CSoundHandle* s : {&se1, &se2})
            ASSERT_TRUE(s->LoadFromMemory(tone.data(), "tone.wav", static_cast<DWORD>(tone.size()), 1,
                                          DSBCAPS_STATIC));
        // Padded with nulls until both indices exist; only the two item sounds get a handle.
        while (list.GetCount() <= SOUND_ITEM_02)
            list.Add(nullptr);
        list.SetAt(&se1, SOUND_ITEM_01);
        list.SetAt(&se2, SOUND_ITEM_02);
        SetSoundList(&list);
    }
    void TearDown() override
    {
        // Detached first, so that nothing can reach the handles through the list while they are
        // being released.
        SetSoundList(nullptr);
        list.Release();
        se1.Release();
        se2.Release();
        ItemTest::TearDown();
    }
    static bool Played(CSoundHandle& s) { return s.GetBuffer()->IsPlaying(0) != 0; }
    void Quiet()
    {
        // Silences the earlier pick-up, so that Played tells about the latest one only.
        for (CSoundHandle* s : {&se1, &se2})
            s->GetBuffer()->StopAll(1);
    }
    // An item of `kind` on racer i's centre, and the test run on it.
    bool TouchedBy(int i, std::int32_t kind)
    {
        // An empty list makes the placed item number 0, the index passed to CheckPickup below.
        manager->DeleteAll();
        Quiet();
        // A failed placement also gives false. Cases that expect no pick-up therefore check Count
        // too: an item placed and left alone gives 1, a missing one 0.
        if (Place(kind, racer[i].GetWorldCenter()) == nullptr)
            return false;
        return manager->CheckPickup(0);
    }

    CSaveData save;
    CSoundHandle se1;
    CSoundHandle se2;
    CList<CSoundHandle*> list;
    std::string tone;
};

TEST_F(ItemPickupTest, EachKindActsOnTheStatusAndPlaysItsSound)
{
    CRacer& r = Present(0, 0.0f, 0.0f);
    ASSERT_TRUE(TouchedBy(0, ITEM_SCORE));
    EXPECT_EQ(r.GetScore(), 500);
    EXPECT_EQ(Count(), 0u);
    EXPECT_TRUE(Played(se1));
    EXPECT_FALSE(Played(se2));

    ASSERT_TRUE(TouchedBy(0, ITEM_POWER));
    EXPECT_FLOAT_EQ(r.GetPower(), 0.25f);

    ASSERT_TRUE(TouchedBy(0, ITEM_CHALLENGE_SCORE));
    // The challenge item is worth 1500, on top of the 500 from the first pick-up.
    EXPECT_EQ(r.GetScore(), 2000);

    ASSERT_TRUE(TouchedBy(0, ITEM_MUSHROOM));
    EXPECT_EQ(r.GetMushrooms(), 1);

    // Barriers: held up to two, the taken item shown by the status.
    for (int n = 1; n <= 2; ++n) {
        ASSERT_TRUE(TouchedBy(0, ITEM_BARRIER));
        EXPECT_EQ(r.GetHeldItemCount(), n);
        ASSERT_NE(r.GetHeldItem(n - 1), nullptr);
        EXPECT_NE(r.GetHeldItem(n - 1)->GetEffect(), nullptr) << "its body goes with it";
        EXPECT_FALSE(r.GetHeldItem(n - 1)->IsAttracted());
        // The next TouchedBy empties the list, so a held item still on it would be destroyed while
        // the racer keeps its pointer.
        EXPECT_EQ(Count(), 0u) << "left the list";
    }
    // A full slot: the item goes, the sound still plays.
    const CItem* held = r.GetHeldItem(1);
    ASSERT_TRUE(TouchedBy(0, ITEM_BARRIER));
    EXPECT_EQ(r.GetHeldItemCount(), 2);
    EXPECT_EQ(r.GetHeldItem(1), held);
    EXPECT_EQ(Count(), 0u);
    EXPECT_TRUE(Played(se1));

    // Spells: the second sound, whether or not the icon was taken.
    for (int n = 0; n < 2; ++n) {
        ASSERT_TRUE(TouchedBy(0, ITEM_SPELL_2));
        EXPECT_TRUE(r.HasIcon(ITEM_SPELL_2));
        EXPECT_TRUE(Played(se2)) << "pick-up " << n;
        EXPECT_FALSE(Played(se1));
        EXPECT_EQ(Count(), 0u);
    }
    EXPECT_NE(r.GetIconItem(ITEM_SPELL_2), nullptr);

    // The big bonus: +99999 outside arcade, nothing in it.
    ASSERT_TRUE(TouchedBy(0, ITEM_BONUS));
    EXPECT_EQ(r.GetScore(), 2000 + 99999);
    EXPECT_TRUE(r.IsInBonusState());
    // Cleared so that the last check on the bonus state speaks for the arcade pick-up and not for
    // the one before.
    r.SetBonusState(0, false, 0.0f);
    SetGameMode(GAME_MODE_ARCADE);
    ASSERT_TRUE(TouchedBy(0, ITEM_BONUS));
    EXPECT_EQ(r.GetScore(), 2000 + 99999);
    EXPECT_FALSE(r.IsInBonusState());
    EXPECT_TRUE(Played(se1));
}

TEST_F(ItemPickupTest, WhoCanTakeAnItem)
{
    // Two racers on one item: the lower index takes it.
    Present(0, 0.0f, 0.0f);
    Present(1, 0.0f, 0.0f);
    ASSERT_TRUE(TouchedBy(1, ITEM_SCORE));
    EXPECT_EQ(racer[0].GetScore(), 500);
    EXPECT_EQ(racer[1].GetScore(), 0);

    struct Case {
        const char* what;
        void (*prepare)(CRacer&);
        bool takes;
    };
    // An out racer can still take an item it touches, although MoveItem no longer pulls items
    // toward it. Of the two bonus states, only the shedding one blocks a pick-up.
    const Case cases[] = {
        {"free", [](CRacer&) {}, true},
        {"out (not skipped here)", [](CRacer& r) { r.SetAction(ACTION_OUT); }, true},
        {"absent", [](CRacer& r) { r.SetControlState(RACER_ABSENT); }, false},
        {"shedding", [](CRacer& r) { r.SetBonusState(1, true, 0.0f); }, false},
        {"bonus without shedding", [](CRacer& r) { r.SetBonusState(1, false, 0.0f); }, true},
        {"c_damage", [](CRacer& r) { r.SetMotionState(MOTION_C_DAMAGE); }, false},
        {"c_damage_roop", [](CRacer& r) { r.SetMotionState(MOTION_C_DAMAGE_ROOP); }, false},
    };
    // Otherwise racer 1, standing on the same spot, would take the items that racer 0 must leave.
    racer[1].SetControlState(RACER_ABSENT);
    for (const Case& c : cases) {
        CRacer& r = Present(0, 0.0f, 0.0f);
        // Undoes the bonus state of the previous case, since shedding would block the pick-up.
        r.SetBonusState(0, false, 0.0f);
        r.SetScore(0);
        c.prepare(r);
        EXPECT_EQ(TouchedBy(0, ITEM_SCORE), c.takes) << c.what;
        EXPECT_EQ(Count(), c.takes ? 0u : 1u) << c.what;
    }

    // In reach but not on it: attracted, not taken.
    CRacer& r = Present(0, 0.0f, 0.0f);
    manager->DeleteAll();
    // Screen circles keep the centre in x and y and the radius in z.
    const Vec3 circle = [&] {
        Vec3 c;
        r.GetScreenPos(&c);
        return c;
    }();
    CItem* item = Place(ITEM_SCORE, r.GetWorldCenter());
    ASSERT_NE(item, nullptr);
    const float itemRadius = item->GetScreenPos().z;
    ASSERT_GT(itemRadius, 0.0f);
    // Move it right until the screen circles are just apart.
    float x = r.GetWorldCenter().x;
    // Moves at most 2000 x 0.01 = 20 units. Update has to follow each SetPosition, or the screen
    // circle compared below would be the old one. Both centres share the same height, so the
    // distance in x is enough.
    for (int i = 0; i < 2000; ++i) {
        item->SetPosition(x, r.GetWorldCenter().y, 0.0f);
        item->Update();
        if (item->GetScreenPos().x - circle.x > circle.z + itemRadius + 2.0f)
            break;
        x += 0.01f;
    }
    EXPECT_FALSE(manager->CheckPickup(0));
    EXPECT_TRUE(item->IsAttracted());
    EXPECT_EQ(item->GetAttractIndex(), 0);
}

// The shared generator's draws pinned: every peer must spawn these.
TEST_F(ItemTest, SeededSpawnsArePinned)
{
    struct Spawn {
        std::int32_t kind;
        float x;
        float y;
    };
    auto run = [&](int mode, int rule) {
        SetGameMode(mode);
        SetRaceRule(rule);
        // The manager, the timers and the seed are all reset, so a run does not depend on the one
        // before it.
        manager->Init(ptrs, 1000.0f, &camera);
        ResetTimers();
        SeedRandom(12345);
        std::vector<Spawn> spawns;
        // The frame limit ends a run that spawns too little; the size check further down then
        // reports it.
        for (int frame = 0; frame < 20000 && spawns.size() < 5; ++frame) {
            const std::uint32_t before = Count();
            manager->UpdateSpawning();
            if (Count() > before) {
                CItem* item = Item(Count() - 1);
                spawns.push_back({item->GetKind(), item->GetPosition()->x, item->GetPosition()->y});
                // Removing each item keeps the limit on live items out of the result; the spawned
                // item has already been copied.
                manager->DeleteAll();
            }
            AdvanceTimers();
        }
        return spawns;
    };
    // The arcade and challenge rows list the same offsets. Both decide on a second draw and then
    // take offset and side, so with this seed they read the generator in step.
    struct Expected {
        int mode;
        int rule;
        std::vector<Spawn> spawns;
    };
    // x is 0.6 view widths; y the drawn offset across the flow.
    const Expected expected[] = {
        {GAME_MODE_LOCAL_VERSUS,
         RACE_RULE_PLAIN,
         {{ITEM_SCORE, 6.466324f, 1.7f},
          {ITEM_SCORE, 6.466324f, -2.6f},
          {ITEM_POWER, 6.466324f, -1.1f},
          {ITEM_SCORE, 6.466324f, -1.2f},
          {ITEM_SCORE, 6.466324f, -3.0f}}},
        {GAME_MODE_ARCADE,
         1,
         {{ITEM_MUSHROOM, 6.466324f, 3.3f},
          {ITEM_MUSHROOM, 6.466324f, 1.0f},
          {ITEM_MUSHROOM, 6.466324f, 0.7f},
          {ITEM_MUSHROOM, 6.466324f, -2.8f},
          {ITEM_MUSHROOM, 6.466324f, -2.7f}}},
        {GAME_MODE_CHALLENGE,
         RACE_RULE_PLAIN,
         {{ITEM_CHALLENGE_SCORE, 6.466324f, 3.3f},
          {ITEM_CHALLENGE_SCORE, 6.466324f, 1.0f},
          {ITEM_CHALLENGE_SCORE, 6.466324f, 0.7f},
          {ITEM_CHALLENGE_SCORE, 6.466324f, -2.8f},
          {ITEM_CHALLENGE_SCORE, 6.466324f, -2.7f}}},
    };
    for (const Expected& e : expected) {
        const std::vector<Spawn> got = run(e.mode, e.rule);
        // Has to be fatal, because the loop below indexes both lists by the same i.
        ASSERT_EQ(got.size(), e.spawns.size()) << "mode " << e.mode << " rule " << e.rule;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].kind, e.spawns[i].kind) << "mode " << e.mode << " spawn " << i;
            EXPECT_NEAR(got[i].x, e.spawns[i].x, 1e-4f) << "mode " << e.mode << " spawn " << i;
            EXPECT_NEAR(got[i].y, e.spawns[i].y, 1e-4f) << "mode " << e.mode << " spawn " << i;
        }
    }
}

// One spawn attempt of the quarter-second tick, draw by draw: the coin, the
// kind, the offset, its side, and nothing more.
TEST_F(ItemTest, ASpawnTickDrawsCoinKindOffsetAndSideInThatOrder)
{
    SetRaceRule(RACE_RULE_PLAIN);
    ResetTimers();
    // Advance to a state whose next coin lands 1 (a spawn).
    while (Peek().Next() % 2 != 1)
        RandomNext();
    Peek p;
    // Skips the coin, already known to land 1.
    p.Next();
    const std::uint32_t r = p.Next() % 100;
    const std::uint32_t offset = p.Next() % 35;
    const bool negative = p.Next() % 2 == 0;
    const RandomState before = g_RandomState;
    manager->UpdateSpawning();
    EXPECT_EQ(DrawsSince(before), 4);
    ASSERT_EQ(Count(), 1u);
    const std::int32_t kind = r <= 1 ? ITEM_SPELL_2 : r <= 3 ? ITEM_BONUS : r <= 8 ? ITEM_BARRIER
                                                      : r <= 20 ? ITEM_POWER
                                                                : ITEM_SCORE;
    EXPECT_EQ(Item(0)->GetKind(), kind);
    // The offset counts tenths, from 0 to 3.4: 26 with the negative side gives -2.6.
    EXPECT_NEAR(Item(0)->GetPosition()->y, static_cast<float>(offset) * 0.1f * (negative ? -1.0f : 1.0f), 1e-5f);
    EXPECT_EQ(IsTimerStopped(kTimerItemSpawn), 0) << "the tick restarts";

    // While the tick runs nothing is drawn; past 0.25 s it stops for the next frame.
    const RandomState running = g_RandomState;
    // The number of frames matters. The update that finds the tick past 0.25 s stops it without
    // drawing, and one more update would toss the next coin and break the count of zero.
    for (int frame = 0; frame < 16; ++frame) {
        AdvanceTimers();
        manager->UpdateSpawning();
    }
    EXPECT_EQ(DrawsSince(running), 0);
    EXPECT_NE(IsTimerStopped(kTimerItemSpawn), 0);
}

} // namespace
