// The racer's status part: score bonuses and the bonus state with its draws,
// the gauges, held barriers and spell icons with their fade, the stage
// counters, the reset, and the HUD models' glide to their places.
#include "engine/core/FrameTimer.h"
#include "engine/math/Random.h"
#include "engine/sound/SoundFixture.h"
#include "game/base/GameGlobals.h"
#include "game/base/NetState.h"
#include "game/base/SoundHandle.h"
#include "game/race/GameCamera.h"
#include "game/race/Item.h"
#include "game/race/PlayerStatus.h"
#include "game/race/RaceFixture.h"
#include "game/save/SaveData.h"
#include "game/support/GameStateGuard.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Drives one racer's status object directly and compares it with hand-worked numbers: the small
// subclass here sets starting values and the slot, and Update then steps the object one frame at a
// time. Three fixtures share that subclass. One runs it alone, one gives it a camera on a headless
// device, and one gives it a sound list. Game mode, race rule, frame time, random state and arcade
// result are globals, so a test sets them before the Reset, Update or bonus call whose outcome
// depends on them.
class Status : public CPlayerStatus {
public:
    std::int32_t slot = 0;
    std::int32_t GetIndex() const override { return slot; }
    // Writes both counters directly, so a test can start from pairs that normal play would take
    // long to reach, such as a shown score above the real one.
    void Set(std::int32_t score, std::int32_t shown) { m_scoreData.score = score, m_scoreData.shownScore = shown; }
    void SetGauges(float power, float shownPower, float guard, float shownGuard)
    {
        m_power = power, m_shownPower = shownPower, m_guard = guard, m_shownGuard = shownGuard;
    }
    void SetHeldCount(std::int32_t n) { m_heldBarriers = n; }
};

float Apart(const Vec3& a, const Vec3& b)
{
    return Vec3(a.x - b.x, a.y - b.y, a.z - b.z).Length();
}

// The caller gets a raw pointer and hands it on to HoldItem, which takes over ownership even when
// it does not keep the item. Nothing here deletes it.
CItem* NewItem(std::int32_t kind, float x = 0.0f, float y = 0.0f)
{
    auto* item = new CItem();
    item->SetKind(kind);
    item->SetPosition(x, y, 0.0f);
    return item;
}

class StatusTest : public ::testing::Test {
protected:
    // Mode and rule come before Reset because Reset reads them to decide whether the racer starts
    // with barriers. The random state is saved first, as several tests reseed it or draw from it.
    void SetUp() override
    {
        saved = g_RandomState;
        SetGameMode(GAME_MODE_LOCAL_VERSUS);
        SetRaceRule(RACE_RULE_PLAIN);
        SetArcadeResult(ARCADE_RUNNING);
        SetFrameTime(16);
        status.Reset();
    }
    void TearDown() override { g_RandomState = saved; }
    // A failed ASSERT leaves only this helper, not the test that called it, so the checks after a
    // failed Frames call still run.
    void Frames(int n, std::int32_t slot = 0)
    {
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(status.Update(slot));
    }

    // Declared before status, so it is constructed first and destroyed after it.
    gametest::GameStateGuard guard;
    RandomState saved{};
    Status status;
};

TEST_F(StatusTest, ScoreBonusesByModeAndKind)
{
    // Gain is the number of points added to a starting score of 1000. The distance bonus pays 1
    // point in challenge mode and nothing in the other modes listed, arcade mode pays nothing for
    // the four named kinds, and the unknown kind 9 adds nothing.
    struct Case {
        int mode;
        std::int32_t kind;
        std::int32_t gain;
    } cases[] = {
        {GAME_MODE_LOCAL_VERSUS, BONUS_SCORE, 500},  {GAME_MODE_LOCAL_VERSUS, BONUS_BIG, 99999},
        {GAME_MODE_LOCAL_VERSUS, BONUS_DISTANCE, 0}, {GAME_MODE_LOCAL_VERSUS, BONUS_CHALLENGE, 1500},
        {GAME_MODE_LOCAL_VERSUS, 9, 0},                   {GAME_MODE_ONLINE, BONUS_CHALLENGE, 1500},
        {GAME_MODE_CHALLENGE, BONUS_DISTANCE, 1},   {GAME_MODE_CHALLENGE, BONUS_SCORE, 500},
        {GAME_MODE_ARCADE, BONUS_SCORE, 0},          {GAME_MODE_ARCADE, BONUS_BIG, 0},
        {GAME_MODE_ARCADE, BONUS_DISTANCE, 0},      {GAME_MODE_ARCADE, BONUS_CHALLENGE, 0},
    };
    for (const Case& c : cases) {
        SetGameMode(c.mode);
        status.Set(1000, 1000);
        // Copied just before the call so that the bytes can be compared after it. An extra draw on
        // a plain bonus would shift every later random result.
        const RandomState before = g_RandomState;
        status.AddScoreBonus(c.kind);
        EXPECT_EQ(status.GetScore(), 1000 + c.gain) << "mode " << c.mode << " kind " << c.kind;
        EXPECT_EQ(status.IsInBonusState(), c.gain == 99999) << "mode " << c.mode << " kind " << c.kind;
        if (c.gain != 99999) {
            EXPECT_EQ(std::memcmp(&before, &g_RandomState, sizeof before), 0) << "no draw without a bonus state";
        }
        // Ends the bonus state that a big bonus starts. Without this, the row after a BONUS_BIG
        // case would still be in that state and fail its check.
        status.Reset();
    }
    // A long run stops at the top rather than wrapping negative.
    SetGameMode(GAME_MODE_LOCAL_VERSUS);
    // Only 10 points are left below INT_MAX and the bonus is 99999, so a plain signed addition
    // would overflow.
    status.Set(INT_MAX - 10, 0);
    status.AddScoreBonus(BONUS_BIG);
    EXPECT_EQ(status.GetScore(), INT_MAX);
}

TEST_F(StatusTest, TheBonusStateDrawsItsFlagThenItsRowAndRestartsOnANewPickUp)
{
    int shedding = 0, shuffled = 0;
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        SeedRandom(seed);
        // This copy is stepped by hand beside the real generator. Comparing the two states
        // afterwards proves the number of draws as well as the values.
        RandomState expect = g_RandomState;
        const bool flag = XorShift128Step(expect) % 2 != 0;
        // With the flag set there is no second draw and the row is 0. Otherwise the second draw
        // gives a row from 1 to 4: a draw of 7 leaves remainder 3, so row 4.
        const std::uint32_t row = flag ? 0 : 1 + XorShift128Step(expect) % 4;
        // No Reset between seeds: from the second pass on, the racer is already in the bonus
        // state, so each pick-up must draw a new flag and row over the old ones.
        status.AddScoreBonus(BONUS_BIG);
        ASSERT_TRUE(status.IsInBonusState());
        EXPECT_EQ(status.GetShedFlag(), flag) << seed;
        EXPECT_EQ(status.GetButtonRow(), static_cast<std::int32_t>(row)) << seed;
        EXPECT_EQ(std::memcmp(&expect, &g_RandomState, sizeof expect), 0) << "one or two draws, " << seed;
        EXPECT_LE(status.GetButtonRow(), 4);
        (flag ? shedding : shuffled) += 1;
    }
    // Both outcomes have to turn up within the 40 seeds, or one side of the flag would go
    // unchecked.
    EXPECT_GT(shedding, 0);
    EXPECT_GT(shuffled, 0);

    // 0.125 s frames add up exactly: 80 make the 10 seconds.
    SetFrameTime(125);
    // Clears the bonus state left by the last seed, so that the frame count below starts from 0.
    status.Reset();
    SeedRandom(7);
    status.AddScoreBonus(BONUS_BIG);
    Frames(50);
    EXPECT_EQ(status.GetBonusFrames(), 50);
    status.AddScoreBonus(BONUS_BIG); // restarts the 10 seconds
    // 79 frames are 9.875 s after the second pick-up but 129 frames, or 16.125 s, after the first,
    // so the state lasts this long only if the timer really restarted. The next frame makes
    // exactly 10 s and ends it.
    Frames(79);
    EXPECT_TRUE(status.IsInBonusState()) << "10 s from the second pick-up, not the first";
    Frames(1);
    EXPECT_FALSE(status.IsInBonusState());
    EXPECT_FALSE(status.GetShedFlag());
    EXPECT_EQ(status.GetButtonRow(), 0);
    EXPECT_EQ(status.GetBonusFrames(), 0);
}

TEST_F(StatusTest, TheShownScoreCountsUpInStepsAndDropsAtOnce)
{
    // The step depends on the gap: 1 below 100, 100 from 100 to 999, and 1000 from there up. A
    // shown score above the real one falls to it in a single frame, as 400 does to 100. In the
    // last row the gap itself does not fit in 32 bits, yet the step must still be 1000 upwards.
    struct Case {
        std::int32_t score, shown, next;
    } cases[] = {
        {50, 0, 1},         {99, 0, 1},      {100, 0, 100},     {999, 0, 100}, {1000, 0, 1000},
        {250000, 0, 1000},  {100, 99, 100},  {100, 400, 100},   {0, 0, 0},     {INT_MAX, INT_MIN + 1, INT_MIN + 1001},
    };
    for (const Case& c : cases) {
        status.Set(c.score, c.shown);
        Frames(1);
        EXPECT_EQ(status.GetShownScore(), c.next) << c.score << " shown " << c.shown;
        EXPECT_EQ(status.GetScoreData()->shownScore, c.next);
    }
    // Takes 50 frames: two steps of 1000 leave 345, three of 100 leave 45, and 45 single steps
    // finish. The remaining frames show that it stays there without overshooting.
    status.Set(2345, 0);
    Frames(200);
    EXPECT_EQ(status.GetShownScore(), 2345) << "it arrives exactly";
    // The result scene reads the six counters in a row from the score.
    const std::int32_t* row = &status.GetScoreData()->score;
    EXPECT_EQ(row[0], 2345);
    // The sixth value must be 2345 as well. Code that walks the counters by index depends on their
    // order and on their lying next to each other, so moving or inserting a field in the score
    // data breaks it.
    EXPECT_EQ(row[5], 2345);
}

TEST_F(StatusTest, GaugesMoveTheirShownCopiesAndTheGuardRefills)
{
    // Each frame the shown power moves by 0.01 towards the power, the guard refills by 0.002
    // within 0 to 1, and the shown guard moves by 0.1 towards the guard. A remainder smaller than
    // the step is closed at once. The refill comes first: in the last row the guard goes from 0.45
    // to 0.452 and the shown copy lands on 0.452, not 0.45.
    struct Case {
        float power, shownPower, guard, shownGuard;
        float wantShownPower, wantGuard, wantShownGuard;
    } cases[] = {
        {1.0f, 0.0f, 1.0f, 1.0f, 0.01f, 1.0f, 1.0f},
        {0.5f, 0.495f, 0.5f, 1.0f, 0.5f, 0.502f, 0.9f},
        {0.0f, 0.3f, 0.9995f, 0.95f, 0.29f, 1.0f, 1.0f},
        {0.25f, 0.25f, -0.3f, 0.5f, 0.25f, 0.0f, 0.4f},
        {0.25f, 0.25f, 0.45f, 0.5f, 0.25f, 0.452f, 0.452f},
    };
    for (const Case& c : cases) {
        status.SetGauges(c.power, c.shownPower, c.guard, c.shownGuard);
        Frames(1);
        EXPECT_FLOAT_EQ(status.GetShownPower(), c.wantShownPower) << c.power << " " << c.shownPower;
        EXPECT_FLOAT_EQ(status.GetGuardGauge(), c.wantGuard) << c.guard;
        EXPECT_FLOAT_EQ(status.GetShownGuard(), c.wantShownGuard) << c.guard << " " << c.shownGuard;
    }
    // A worn-out guard is whole again after 500 frames.
    status.SetGauges(0.0f, 0.0f, 0.0f, 0.0f);
    // 499 refills of 0.002 come to 0.998, just short of full. The 500th should reach 1, and the
    // one after it takes up any rounding from so many float additions.
    Frames(499);
    EXPECT_LT(status.GetGuardGauge(), 1.0f);
    Frames(2);
    EXPECT_EQ(status.GetGuardGauge(), 1.0f);
}

TEST_F(StatusTest, BarrierSlotsStopAtTwoAndDropTheNewestFirst)
{
    // A barrier takes two calls in this order: TakeBarrierSlot raises the count, then HoldItem
    // puts the model in the slot just taken. An item held without a slot taken first is not kept.
    EXPECT_TRUE(status.TakeBarrierSlot());
    EXPECT_EQ(status.HoldItem(NewItem(ITEM_BARRIER)), 1);
    EXPECT_TRUE(status.TakeBarrierSlot());
    CItem* second = NewItem(ITEM_BARRIER);
    status.HoldItem(second);
    EXPECT_FALSE(status.TakeBarrierSlot()) << "no third";
    EXPECT_EQ(status.GetHeldItemCount(), 2);
    EXPECT_EQ(status.GetHeldItem(1), second);
    // Drops slot 1 and leaves slot 0 alone, so the held barriers stay packed from the front.
    status.DropHeld(ITEM_BARRIER);
    EXPECT_EQ(status.GetHeldItemCount(), 1);
    EXPECT_EQ(status.GetHeldItem(1), nullptr);
    EXPECT_NE(status.GetHeldItem(0), nullptr);
    status.DropHeld(ITEM_BARRIER);
    status.DropHeld(ITEM_BARRIER); // nothing left: no slot -1
    EXPECT_EQ(status.GetHeldItemCount(), 0);
    EXPECT_EQ(status.GetHeldItem(0), nullptr);
    // An item with no place to go is not kept (and not leaked: the sanitizer build checks).
    EXPECT_EQ(status.HoldItem(NewItem(ITEM_BARRIER)), 1);
    // The return value is 1 here too, although the item was not kept, so it cannot be used to tell
    // whether an item found a place.
    EXPECT_EQ(status.HoldItem(NewItem(ITEM_MUSHROOM)), 1);
    EXPECT_EQ(status.GetHeldItem(0), nullptr);
}

TEST_F(StatusTest, IconsAreSetOnceEachAndOnlyForTheSpellKinds)
{
    // The steps run in order on one status object, so the order of rows matters: the second row
    // for each spell is refused because the first has already set that icon. The kinds -1 and 100
    // must be turned down as well.
    struct Case {
        std::int32_t kind;
        bool answer;
    } steps[] = {{ITEM_SPELL_1, true}, {ITEM_SPELL_1, false}, {ITEM_SPELL_2, true}, {ITEM_SPELL_2, false},
                 {ITEM_BARRIER, false}, {ITEM_MUSHROOM, false}, {-1, false},          {100, false}};
    for (const Case& s : steps)
        EXPECT_EQ(status.SetIcon(s.kind), s.answer) << s.kind;
    EXPECT_TRUE(status.HasIcon(ITEM_SPELL_1));
    EXPECT_TRUE(status.HasIcon(ITEM_SPELL_2));
    EXPECT_FALSE(status.HasIcon(ITEM_BARRIER));
    // No model was ever held for this icon, yet the drop still clears it, and the icon can then be
    // set again.
    status.DropHeld(ITEM_SPELL_1);
    EXPECT_FALSE(status.HasIcon(ITEM_SPELL_1));
    EXPECT_TRUE(status.SetIcon(ITEM_SPELL_1));
}

TEST_F(StatusTest, AfterAKnockOutTheIconsFadeForTwentyFramesAndTheBarriersStay)
{
    SetGameMode(GAME_MODE_ARCADE);
    SetRaceRule(0);
    status.Reset(); // slot 0 starts with two barrier items
    ASSERT_EQ(status.GetHeldItemCount(), 2);
    // The icon and its model are set separately: SetIcon marks the icon as held, and HoldItem
    // supplies the item that is drawn and faded.
    ASSERT_TRUE(status.SetIcon(ITEM_SPELL_1));
    status.HoldItem(NewItem(ITEM_SPELL_1));
    ASSERT_TRUE(status.SetIcon(ITEM_SPELL_2));
    status.HoldItem(NewItem(ITEM_SPELL_2));
    status.StartIconFade();
    Frames(19);
    ASSERT_TRUE(status.HasIcon(ITEM_SPELL_1));
    // Alpha falls by one twentieth a frame, so 19 frames leave 1 - 19 * 0.05 = 0.05. The icons
    // still count as held at this point; the 20th frame removes both the marks and the models.
    EXPECT_NEAR(status.GetIconItem(ITEM_SPELL_1)->GetAlpha(), 0.05f, 1e-5f);
    EXPECT_EQ(status.GetIconItem(ITEM_SPELL_2)->GetAlpha(), status.GetIconItem(ITEM_SPELL_1)->GetAlpha());
    EXPECT_EQ(status.GetHeldItem(0)->GetAlpha(), 1.0f) << "barriers do not fade";
    Frames(1);
    EXPECT_FALSE(status.HasIcon(ITEM_SPELL_1));
    EXPECT_FALSE(status.HasIcon(ITEM_SPELL_2));
    EXPECT_EQ(status.GetIconItem(ITEM_SPELL_1), nullptr);
    EXPECT_EQ(status.GetIconItem(ITEM_SPELL_2), nullptr);
    EXPECT_FALSE(status.IsIconFading());
    // The fade clears only the spell icons, so the count and the model in slot 1 are the ones
    // Reset gave.
    EXPECT_EQ(status.GetHeldItemCount(), 2);
    EXPECT_NE(status.GetHeldItem(1), nullptr);

    // One icon alone fades the same way; the other's missing model is no fault.
    ASSERT_TRUE(status.SetIcon(ITEM_SPELL_2));
    status.HoldItem(NewItem(ITEM_SPELL_2));
    status.StartIconFade();
    Frames(20);
    EXPECT_FALSE(status.HasIcon(ITEM_SPELL_2));
    // Nothing held: the fade just ends.
    status.StartIconFade();
    Frames(1);
    EXPECT_FALSE(status.IsIconFading());
}

TEST_F(StatusTest, TheResetGivesTheFirstArcadeRacerTwoBarriersUnderRulesZeroTwoAndFive)
{
    struct Case {
        int mode, rule;
        std::int32_t slot, barriers;
    } cases[] = {
        {GAME_MODE_ARCADE, 0, 0, 2}, {GAME_MODE_ARCADE, 2, 0, 2}, {GAME_MODE_ARCADE, 5, 0, 2},
        {GAME_MODE_ARCADE, 1, 0, 0}, {GAME_MODE_ARCADE, 3, 0, 0}, {GAME_MODE_ARCADE, 4, 0, 0},
        {GAME_MODE_ARCADE, 0, 1, 0}, {GAME_MODE_LOCAL_VERSUS, 0, 0, 0}, {GAME_MODE_CHALLENGE, 2, 0, 0},
    };
    for (const Case& c : cases) {
        // The values are dirtied in local versus because arcade mode gives no bonus, so the bonus
        // state would never start there and its clearing would go unchecked. The mode and rule
        // under test are set just before Reset.
        SetGameMode(GAME_MODE_LOCAL_VERSUS);
        status.Set(777, 5);
        status.SetGauges(0.5f, 0.2f, 0.1f, 0.3f);
        status.SetIcon(ITEM_SPELL_1);
        status.CountMushroom();
        status.StartIconFade();
        status.AddScoreBonus(BONUS_BIG);
        SetGameMode(c.mode);
        SetRaceRule(c.rule);
        // Reset takes no slot argument. It learns the slot through GetIndex, which returns this
        // field.
        status.slot = c.slot;
        status.Reset();
        EXPECT_EQ(status.GetHeldItemCount(), c.barriers) << c.mode << " rule " << c.rule << " slot " << c.slot;
        EXPECT_EQ(status.GetHeldItem(0) != nullptr, c.barriers == 2);
        EXPECT_EQ(status.GetHeldItem(1) != nullptr, c.barriers == 2);
        EXPECT_EQ(status.GetScore(), 0);
        EXPECT_EQ(status.GetShownScore(), 0);
        EXPECT_EQ(status.GetPower(), 0.0f);
        EXPECT_EQ(status.GetGuardGauge(), 1.0f);
        EXPECT_EQ(status.GetShownGuard(), 1.0f);
        EXPECT_FALSE(status.HasIcon(ITEM_SPELL_1));
        EXPECT_FALSE(status.IsIconFading());
        EXPECT_FALSE(status.IsInBonusState());
        EXPECT_EQ(status.GetButtonRow(), 0);
        EXPECT_EQ(status.GetMushrooms(), 0);
        EXPECT_EQ(status.GetColour().w, 1.0f);
    }
    // A status that was never reset already has a full guard but zero colour alpha, so it is Reset
    // that makes the colour opaque.
    Status fresh;
    EXPECT_EQ(fresh.GetColour().w, 0.0f) << "no colour before the first reset";
    EXPECT_EQ(fresh.GetGuardGauge(), 1.0f);
}

TEST_F(StatusTest, StageCountersClearOnlyUnderTheirRules)
{
    // Rule 1 clears the stage at 30 mushrooms and rule 3 at 10 enemies. The other rows count the
    // wrong thing for their rule, or run under a rule with no such goal, and must not clear.
    struct Case {
        int rule;
        bool mushrooms;
        int clearsAt; // 0: never
    } cases[] = {{1, true, 30}, {3, false, 10}, {1, false, 0}, {3, true, 0}, {0, true, 0}, {4, false, 0}};
    SetGameMode(GAME_MODE_ARCADE);
    for (const Case& c : cases) {
        SetRaceRule(c.rule);
        // The result is a global that outlives a case. Without this line the clear from the first
        // row would still stand when the next one starts.
        SetArcadeResult(ARCADE_RUNNING);
        status.Reset();
        for (int n = 1; n <= 40; ++n) {
            c.mushrooms ? status.CountMushroom() : status.CountEnemyDown();
            const bool cleared = GetArcadeResult() == ARCADE_CLEARED;
            EXPECT_EQ(cleared, c.clearsAt != 0 && n >= c.clearsAt) << "rule " << c.rule << " count " << n;
        }
        // The counters go on to 40 whatever the rule, past the goal as well. Reaching it sets the
        // result but does not stop the counting.
        EXPECT_EQ(c.mushrooms ? status.GetMushrooms() : status.GetEnemies(), 40);
    }
}

TEST_F(StatusTest, SlotsAndLevelsFromPeersAreChecked)
{
    // Valid slots are 0 to 3 and valid levels 0 to 5, so 4 and 6 are the first values past each
    // range.
    for (std::int32_t slot : {-1, 4, 255, INT_MIN})
        EXPECT_FALSE(status.Update(slot)) << slot;
    for (std::int32_t level : {-1, 6, 255, INT_MIN}) {
        EXPECT_FALSE(status.SetSpeedLevel(level)) << level;
        EXPECT_FALSE(status.SetCpuLevel(level)) << level;
    }
    CRenderList* none = nullptr;
    // Slot 7 has to be refused before the render list is needed, since the list passed here is
    // null.
    EXPECT_FALSE(status.DrawHud(7, none));
    EXPECT_TRUE(status.SetSpeedLevel(5));
    EXPECT_TRUE(status.SetCpuLevel(0));
    EXPECT_FALSE(status.SetSpeedLevel(6));
    // The refused 6 must leave the earlier level in place, neither stored nor clamped.
    EXPECT_EQ(status.GetSpeedLevel(), 5);
    EXPECT_EQ(status.GetCpuLevel(), 0);
}

TEST_F(StatusTest, ASpellStartUsesIconOneFirstAndHidesAnotherPlayersEffect)
{
    EXPECT_FALSE(status.ShowSpellExIcon()) << "no icon";
    status.SetIcon(ITEM_SPELL_1);
    status.HoldItem(NewItem(ITEM_SPELL_1));
    status.SetIcon(ITEM_SPELL_2);
    status.HoldItem(NewItem(ITEM_SPELL_2));
    // Each successful call uses up one icon with its model. Icon 1 goes first and icon 2 stays
    // whole for the next call.
    EXPECT_TRUE(status.ShowSpellExIcon());
    EXPECT_FALSE(status.HasIcon(ITEM_SPELL_1));
    EXPECT_TRUE(status.HasIcon(ITEM_SPELL_2));
    EXPECT_NE(status.GetIconItem(ITEM_SPELL_2), nullptr);
    EXPECT_EQ(status.GetColour().w, 1.0f);
    // Online, another slot's spell effects play (keeping the draws) but unseen here.
    SetGameMode(GAME_MODE_ONLINE);
    // The status is still in slot 0, so making slot 1 the local player turns it into somebody
    // else's racer.
    g_LocalPlayerIndex = 1;
    EXPECT_TRUE(status.ShowSpellExIcon());
    // Alpha 0 hides the effect, but the call still succeeds and uses up icon 2, just as it would
    // for a visible one.
    EXPECT_EQ(status.GetColour().w, 0.0f);
    EXPECT_FALSE(status.HasIcon(ITEM_SPELL_2));
    EXPECT_FALSE(status.ShowSpellExIcon());
    // Icon 1 held without a model for icon 2 is used up without a fault.
    status.SetIcon(ITEM_SPELL_1);
    EXPECT_TRUE(status.ShowSpellExIcon());
}

// Items glide a tenth of the way to their HUD place each frame and shrink
// to their HUD size as they arrive, on the logic screen whatever the window.
class HudPlaceTest : public racetest::HeadlessTest {
protected:
    // The base SetUp creates the 640 by 480 device first. The status is given the camera before
    // any Reset, because the barrier items Reset makes take their camera and starting place from
    // it.
    void SetUp() override
    {
        HeadlessTest::SetUp();
        SetFrameTime(16);
        camera.SetPreset(8);
        status.SetCamera(&camera);
    }
    gametest::GameStateGuard guard;
    // Declared before status, which is handed its address, so the camera is destroyed last.
    CGameCamera camera;
    Status status;
};

TEST_F(HudPlaceTest, HeldItemsAndIconsGlideToTheirPlacesShiftedPerSlotInLocalVersus)
{
    // Local versus shifts the HUD places by 256 logic pixels per slot, so slot 2 moves by 512 and
    // slot 3 by 768. The other modes listed use no shift, whatever the slot.
    struct Case {
        int mode;
        std::int32_t slot;
        float shift;
    } cases[] = {{GAME_MODE_LOCAL_VERSUS, 0, 0.0f},
                 {GAME_MODE_LOCAL_VERSUS, 2, 512.0f},
                 {GAME_MODE_LOCAL_VERSUS, 3, 768.0f},
                 {GAME_MODE_ONLINE, 3, 0.0f},
                 {GAME_MODE_CHALLENGE, 1, 0.0f}};
    for (const Case& c : cases) {
        SetGameMode(c.mode);
        status.Reset();
        status.TakeBarrierSlot();
        status.HoldItem(NewItem(ITEM_BARRIER));
        status.TakeBarrierSlot();
        status.HoldItem(NewItem(ITEM_BARRIER));
        status.SetIcon(ITEM_SPELL_2);
        status.HoldItem(NewItem(ITEM_SPELL_2));
        CItem* held = status.GetHeldItem(1);
        Vec3 target;
        camera.ScreenToView(130.0f + c.shift, 650.0f, &target);
        // NewItem puts the item at the origin, so the length of the target vector is the whole
        // distance it has to travel.
        const float start = target.Length();
        ASSERT_TRUE(status.Update(c.slot));
        const Vec3 p = *held->GetPosition();
        EXPECT_NEAR(Apart(p, target), start * 0.9f, 1e-4f) << "a tenth of the way";
        // The scale is 0.6 plus a tenth of the distance before this frame's move, capped at 1. A
        // distance of 2 gives 0.8, while 5 would give 1.1 and is held at 1.
        EXPECT_NEAR(held->GetScale()->x, std::fmin(start * 0.1f + 0.6f, 1.0f), 1e-5f);
        EXPECT_EQ(held->GetScale()->z, 0.0f);
        // Each frame leaves nine tenths of the distance, and 0.9 to the power 300 is about 2e-14,
        // so what remains is far below the tolerances that follow.
        for (int i = 0; i < 300; ++i)
            ASSERT_TRUE(status.Update(c.slot));
        EXPECT_NEAR(Apart(*held->GetPosition(), target), 0.0f, 1e-3f) << "mode " << c.mode;
        EXPECT_NEAR(held->GetScale()->x, 0.6f, 1e-4f) << "full HUD size on arrival";
        Vec3 place0, icon;
        camera.ScreenToView(80.0f + c.shift, 650.0f, &place0);
        camera.ScreenToView(35.0f + c.shift, 665.0f, &icon);
        EXPECT_NEAR(Apart(*status.GetHeldItem(0)->GetPosition(), place0), 0.0f, 1e-3f);
        EXPECT_NEAR(Apart(*status.GetIconItem(ITEM_SPELL_2)->GetPosition(), icon), 0.0f, 1e-3f);
    }
    // A wider field of view makes the HUD models smaller by the tangents' ratio.
    camera.SetZoom(0.5f);
    SetGameMode(GAME_MODE_LOCAL_VERSUS);
    ASSERT_TRUE(status.Update(0));
    // Half the field of view in radians: 60 / 0.5 is 120 degrees, and 120 * pi / 360 is pi / 3.
    // The ratio of tan 60 to tan 30 degrees is 3, so 0.6 becomes 1.8 and the cap brings the
    // expected scale to 1.
    const float h = (60.0f / 0.5f) * 3.14159265f / 360.0f;
    EXPECT_NEAR(status.GetHeldItem(0)->GetScale()->x,
                std::fmin(0.6f * std::tan(h) / std::tan(3.14159265f / 6.0f), 1.0f), 1e-4f);
}

TEST_F(HudPlaceTest, ANewBarrierItemStartsAtItsHudPlace)
{
    SetGameMode(GAME_MODE_ARCADE);
    SetRaceRule(2);
    // Reset alone must place the items. No Update follows, so a barrier that started elsewhere
    // would not have glided into position.
    status.Reset();
    ASSERT_EQ(status.GetHeldItemCount(), 2);
    for (int j = 0; j < 2; ++j) {
        Vec3 at;
        camera.ScreenToView(j == 0 ? 80.0f : 130.0f, 650.0f, &at);
        CItem* item = status.GetHeldItem(j);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->GetKind(), ITEM_BARRIER);
        EXPECT_EQ(item->GetCamera(), &camera);
        EXPECT_NEAR(Apart(*item->GetPosition(), at), 0.0f, 1e-6f);
    }
}

// The power-max sound plays only when a pick-up overshoots the full gauge.
class GaugeSoundTest : public SoundFixture {
protected:
    // The sound list is padded with null entries until index 35 exists, and the tone goes in
    // there, where filling the gauge looks for its sound. The list is published last, once it is
    // complete.
    void SetUp() override
    {
        SoundFixture::SetUp();
        save.SetConfigDefaults();
        SetSaveData(&save);
        g_SoundInFront = 1;
        SetRaceRule(RACE_RULE_PLAIN);
        SetGameMode(GAME_MODE_LOCAL_VERSUS);
        tone = Stereo44(std::vector<std::int16_t>(44100 * 2, 8000));
        ASSERT_TRUE(sound.LoadFromMemory(tone.data(), "tone.wav", static_cast<DWORD>(tone.size()), 1, DSBCAPS_STATIC));
        while (list.GetCount() <= 35)
            list.Add(nullptr);
        list.SetAt(&sound, 35);
        SetSoundList(&list);
    }
    // The global pointer is cleared before the list it refers to is emptied, and the sound is
    // released before the base fixture shuts down.
    void TearDown() override
    {
        SetSoundList(nullptr);
        list.Release();
        sound.Release();
        SoundFixture::TearDown();
    }
    bool Played() { return sound.GetBuffer()->IsPlaying(0) != 0; }

    gametest::GameStateGuard guard;
    CSaveData save;
    CSoundHandle sound;
    CList<CSoundHandle*> list;
    std::string tone;
    Status status;
};

TEST_F(GaugeSoundTest, FourPickUpsFillTheGaugeSilentlyAndAnOvershootPlaysTheSound)
{
    status.Reset();
    // Each pick-up adds 0.25, so the fourth lands exactly on 1. Reaching the top is not an
    // overshoot and stays silent.
    for (int i = 1; i <= 4; ++i) {
        status.FillGauge();
        EXPECT_FLOAT_EQ(status.GetPower(), 0.25f * static_cast<float>(i));
    }
    EXPECT_FALSE(Played()) << "exactly full plays nothing";
    status.FillGauge();
    EXPECT_EQ(status.GetPower(), 1.0f);
    EXPECT_FALSE(Played()) << "a full gauge takes no more";

    // Halved by a knock-out from 0.75: the third pick-up overshoots.
    status.SetGauges(0.375f, 0.0f, 1.0f, 1.0f);
    status.FillGauge();
    status.FillGauge();
    EXPECT_FALSE(Played());
    // From 0.375 the first two pick-ups give 0.625 and 0.875. This one would give 1.125, so the
    // gauge is cut to 1 and the sound plays.
    status.FillGauge();
    EXPECT_EQ(status.GetPower(), 1.0f);
    EXPECT_TRUE(Played());
}

} // namespace
