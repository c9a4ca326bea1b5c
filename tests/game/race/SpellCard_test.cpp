// The spell cards of the six characters on racers from the sample data set:
// what each fire makes and plays, the second press, the time-out and the hit,
// the knives' rings and the turning beams, the cut-in's fade, the random
// numbers of the ice shards, and the looping sounds each spell stops.
#include "RacerFixture.h"

#include "engine/effect/Effect.h"
#include "engine/effect/EffectController.h"
#include "engine/graphics/RenderList.h"
#include "engine/math/Random.h"
#include "engine/model/Mesh.h"
#include "engine/model/ModelAnimation.h"
#include "game/race/ActorModel.h"
#include "engine/sound/SoundFixture.h"
#include "game/base/ImageSprite.h"
#include "game/base/SoundHandle.h"
#include "game/race/CourseController.h"
#include "game/race/Item.h"
#include "game/race/Shot.h"
#include "game/race/SpellCardController.h"
#include "game/save/SaveData.h"
#include "tests/game/support/GameStateGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using racetest::RacerTest;

// Sixty of these make one second. The frame counts below lean on that: 30 updates take 0.5 s off a
// spell's time.
constexpr float kFrame = 1.0f / 60.0f;
// These are the sounds the fixture really loads. The tests walk this table to check that a spell
// plays its own sound and leaves the others silent.
constexpr std::int32_t kLoopSounds[] = {SOUND_SP_FIRE, SOUND_SP_BEAM_01, SOUND_SP_BEAM_02};

// Fixture with two free racers, set apart from each other, whose spell cards can be driven
// directly through Cast and Frames or by the button through ReadyToCast and Press. Racer 0 casts
// in most tests; racer 1 is there for a second spell running at the same time.
class SpellTest : public RacerTest {
protected:
    void SetUp() override
    {
        RacerTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before the racers are touched.
        if (HasFatalFailure())
            return;
        save.SetConfigDefaults();
        SetSaveData(&save);
        g_SoundInFront = 1;
        // Tests may turn the course, as the ice shard test does, so TearDown puts this direction
        // back.
        savedDirection = GetCourseDirection();
        SetCourseDirection(Vec3(1.0f, 0.0f, 0.0f));
        tone = Stereo44(std::vector<std::int16_t>(44100, 8000));
        // Fills the list with null entries until SOUND_SP_BEAM_02 is a valid index, since SetAt
        // below needs the slots to exist. Every slot except the three in kLoopSounds stays null.
        while (sounds.GetCount() <= SOUND_SP_BEAM_02)
            sounds.Add(nullptr);
        for (std::int32_t index : kLoopSounds) {
            auto& handle = Handle(index);
            // Four voices let one sound play several times at once, as two racers' crosses do.
            // PlayingVoices walks the same four, so change both together.
            ASSERT_TRUE(handle.LoadFromMemory(tone.data(), "tone.wav", static_cast<DWORD>(tone.size()), 4,
                                              DSBCAPS_STATIC));
            sounds.SetAt(&handle, static_cast<std::uint32_t>(index));
        }
        SetSoundList(&sounds);
        Join(2);
        Free(racer[0], 0.0f, 0.0f);
        Free(racer[1], 6.0f, 4.0f);
        // SpellVoicePlaying and StopSounds index this list without a check, so a missing list has
        // to stop the test here.
        ASSERT_NE(racer[0].GetVoiceList(), nullptr) << "the sample racers have voices";
    }
    void TearDown() override
    {
        // Shots and spell effects live in the effect manager's pools.
        for (CRacer& r : racer)
            r.GetSpellCard()->Release();
        // The global list is unhooked before its entries are released, because both the list and
        // the handles are members that die with the fixture.
        SetSoundList(nullptr);
        sounds.Release();
        for (CSoundHandle& h : handles)
            h.Release();
        SetCourseDirection(savedDirection);
        RacerTest::TearDown();
    }

    CSpellCardController& Card(int i) { return *racer[i].GetSpellCard(); }
    CShotManager& Shots(int i) { return *Card(i).GetShotManager(); }
    CShot* Shot(int i, std::uint32_t n) { return Shots(i).GetList().GetAt(n); }
    // Started and fired as the racer does it: start, power, then the fire.
    void Cast(int i, std::int32_t character, float power)
    {
        racer[i].SetCharacter(character);
        // A failed ASSERT leaves only this helper, not the test that called it. That is why tests
        // often assert the shot count again before they index shots.
        ASSERT_TRUE(Card(i).Start());
        Card(i).SetPower(power);
        ASSERT_TRUE(Card(i).Fire());
    }
    // Racer i as character, holding spell icon 2 and its gauge at power.
    void ReadyToCast(int i, std::int32_t character, float power)
    {
        racer[i].SetCharacter(character);
        ASSERT_TRUE(racer[i].SetIcon(ITEM_SPELL_2));
        // Unlike Cast, this only prepares the racer. The spell starts when the test presses the
        // button and lets the racer handle it.
        auto* icon = new CItem();
        icon->SetKind(ITEM_SPELL_2);
        racer[i].HoldItem(icon);
        racer[i].SetPowerGauge(power);
    }
    void Frames(int i, int n)
    {
        // Only the card is updated, not the racer, so a test that needs the motion or the
        // animation to move on must do that itself.
        for (int f = 0; f < n; ++f)
            ASSERT_TRUE(Card(i).Update());
    }
    // Sounds 44, 46 and 48.
    CSoundHandle& Handle(std::int32_t index) { return handles[(index - SOUND_SP_FIRE) / 2]; }
    CSoundBuffer* Buffer(std::int32_t index) { return Handle(index).GetBuffer(); }
    bool Playing(std::int32_t index, int voice) { return Buffer(index)->IsPlaying(static_cast<DWORD>(voice)) != 0; }
    int PlayingVoices(std::int32_t index)
    {
        int n = 0;
        // The bound is the number of voices given to LoadFromMemory in SetUp.
        for (int v = 0; v < 4; ++v)
            n += Playing(index, v);
        return n;
    }
    bool SpellVoicePlaying(int i)
    {
        return racer[i].GetVoiceList()[VOICE_SPELL]->GetBuffer()->IsPlaying(0) != 0;
    }
    // Silences the three spell sounds and racer 0's spell voice, so that whatever plays afterwards
    // was started by the step under test. Racer 1's voice is not touched.
    void StopSounds()
    {
        for (CSoundHandle& h : handles)
            h.Stop();
        racer[0].GetVoiceList()[VOICE_SPELL]->Stop();
    }
    // Live managed effect instances placed at racer i's body position: its
    // spell's end effects.
    int EffectsOnBody(int i)
    {
        int n = 0;
        // Effects are matched by the address of their position source, not by its value. One that
        // merely stands at the same spot is not counted, and neither is a child effect, which has
        // a parent.
        const Vec3* at = racer[i].GetBody()->GetPositionPtr();
        for (const CEffect* e = effects->GetController()->GetLiveList(); e != nullptr; e = e->m_liveNext)
            n += e->m_parent == nullptr && e->m_placement.positionSource == at;
        return n;
    }
    // Direction in the x-y plane in degrees, from -180 to 180; z is ignored.
    static float Angle(const Vec3& v) { return std::atan2(v.y, v.x) * 57.29578f; }
    static float Wrapped(float degrees)
    {
        // fmod keeps the sign of its input, so negative angles need the extra turn: -90 gives 270,
        // and 370 gives 10.
        float d = std::fmod(degrees, 360.0f);
        return d < 0.0f ? d + 360.0f : d;
    }

    // Declared before save and so destroyed after it, as members go in reverse order.
    gametest::GameStateGuard guard;
    CSaveData save;
    // Holds plain pointers into handles and owns none of them.
    CList<CSoundHandle*> sounds;
    // One handle for each entry of kLoopSounds. Handle finds it by halving the distance from
    // SOUND_SP_FIRE, so sound 46 is (46 - 44) / 2 = 1; this works only while the three numbers
    // stay two apart.
    CSoundHandle handles[3];
    std::string tone;
    Vec3 savedDirection;
};

// One row per character and power, with the state expected straight after Fire and before any
// update.
struct FireCase {
    std::int32_t character;
    float power;
    // The rows grow evenly with power: 20 to 30 for ring and shards, 64 to 128 for knives. At 0.3
    // the knives come to 64 + 0.3 * 64 = 83.2, cut to 83.
    std::uint32_t shots;
    std::int32_t kind;
    // Counts what a further press can still act on, not the shots. Knives count by rings of up to
    // 16, so 83 knives make five full rings and a rest of three, which is 6. The two beams of
    // character 5 count as 1.
    std::int32_t activeCount; // after the fire
    float timeLeft;
    // True when the shots are free from the start; such spells have an activeCount of 0.
    bool released;
    std::int32_t sound; // -1: none at the fire
    // Whether the card keeps a voice number to stop later. Character 4 plays a sound but keeps
    // none, so its row is false.
    bool looping;
    // False only for character 1, whose voice starts once the animation has ended.
    bool voiceAtFire;
};

class SpellFireTest : public SpellTest, public ::testing::WithParamInterface<FireCase> {};

TEST_P(SpellFireTest, MakesItsShotsTimeAndSounds)
{
    const FireCase& c = GetParam();
    racer[0].SetCharacter(c.character);
    // Comes before Start so that the voices counted below can only belong to this spell.
    StopSounds();
    ASSERT_TRUE(Card(0).Start());
    EXPECT_TRUE(Card(0).IsActive());
    // Start grants one second, and Fire then replaces it with the spell's own time.
    EXPECT_FLOAT_EQ(Card(0).GetTimeLeft(), 1.0f) << "the wind-up";
    // Indexed by character number, so the order must follow the characters 0 to 5.
    static const char* const kStems[] = {"kaelin", "torva", "fross", "velsa", "miren", "ilde"};
    const std::string start = std::string(kStems[c.character]) + "_spset_01";
    EXPECT_GE(Card(0).GetEffects().FindIndex(start.c_str()), 0) << start;
    Card(0).SetPower(c.power);
    ASSERT_TRUE(Card(0).Fire());

    ASSERT_EQ(Shots(0).GetList().GetCount(), c.shots);
    EXPECT_EQ(Shots(0).GetActiveCount(), c.activeCount);
    EXPECT_NEAR(Card(0).GetTimeLeft(), c.timeLeft, 1e-5f);
    EXPECT_TRUE(Card(0).IsActive());
    for (std::uint32_t i = 0; i < c.shots; ++i) {
        const CShot* shot = Shot(0, i);
        EXPECT_EQ(shot->GetKind(), c.kind) << "shot " << i;
        EXPECT_EQ(shot->IsReleased(), c.released) << "shot " << i;
        EXPECT_FLOAT_EQ(shot->GetStrength(), c.power) << "shot " << i;
        EXPECT_NE(shot->GetEffect(), nullptr);
        EXPECT_EQ(shot->GetCamera(), &camera);
    }
    for (std::int32_t index : kLoopSounds) {
        // With a sound of -1 no index matches, so all three sounds have to be silent.
        const bool expected = index == c.sound;
        EXPECT_EQ(PlayingVoices(index), expected ? 1 : 0) << "sound " << index;
    }
    EXPECT_EQ(Card(0).GetLoopVoice() >= 0, c.looping);
    if (c.looping) {
        EXPECT_TRUE(Playing(c.sound, Card(0).GetLoopVoice()));
    }
    EXPECT_EQ(SpellVoicePlaying(0), c.voiceAtFire);
    EXPECT_EQ(Card(0).GetEffects().FindIndex("kaelin_sp1_01_01") >= 0, c.character == 0) << "the ring's aura";
}

INSTANTIATE_TEST_SUITE_P(
    Characters, SpellFireTest,
    ::testing::Values(FireCase{0, 0.0f, 20, SHOT_BARRIER, 0, 1.0f, true, SOUND_SP_FIRE, false, true},
                      FireCase{0, 1.0f, 30, SHOT_BARRIER, 0, 1.0f, true, SOUND_SP_FIRE, false, true},
                      FireCase{1, 0.0f, 1, SHOT_BEAM, 1, 1.5f, false, SOUND_SP_BEAM_01, true, false},
                      FireCase{1, 1.0f, 1, SHOT_BEAM, 1, 3.0f, false, SOUND_SP_BEAM_01, true, false},
                      FireCase{2, 0.0f, 20, SHOT_FREEZING, 0, 0.5f, true, SOUND_SP_FIRE, false, true},
                      FireCase{2, 1.0f, 30, SHOT_FREEZING, 0, 0.5f, true, SOUND_SP_FIRE, false, true},
                      FireCase{3, 0.0f, 1, SHOT_CROSS, 1, 1.5f, false, SOUND_SP_BEAM_02, true, true},
                      FireCase{3, 1.0f, 1, SHOT_CROSS, 1, 3.0f, false, SOUND_SP_BEAM_02, true, true},
                      FireCase{4, 0.0f, 64, SHOT_PLAIN, 4, 5.0f, false, SOUND_SP_FIRE, false, true},
                      FireCase{4, 1.0f, 128, SHOT_PLAIN, 8, 5.0f, false, SOUND_SP_FIRE, false, true},
                      FireCase{4, 0.3f, 83, SHOT_PLAIN, 6, 5.0f, false, SOUND_SP_FIRE, false, true},
                      FireCase{5, 0.0f, 2, SHOT_BEAM, 1, 2.0f, false, -1, false, true},
                      FireCase{5, 1.0f, 2, SHOT_BEAM, 1, 4.0f, false, -1, false, true}),
    [](const ::testing::TestParamInfo<FireCase>& i) {
        // Test names may hold only letters, digits and underscores, so the power is written in
        // tenths: 0.3 gives Character4Power3. Two rows of one character whose powers give the same
        // tenth would clash.
        return "Character" + std::to_string(i.param.character) + "Power" +
               std::to_string(static_cast<int>(i.param.power * 10.0f));
    });

TEST_F(SpellTest, TheRingFliesOutEvenlyAndTheKnivesSitOnRings)
{
    Cast(0, 0, 0.0f);
    for (std::uint32_t i = 0; i < 20; ++i) {
        const Vec3 v = *Shot(0, i)->GetMoveVector();
        EXPECT_NEAR(v.Length(), 0.2f, 1e-5f);
        // Twenty shots share the circle, 360 / 20 = 18 degrees apart. The small nudge keeps shot 0
        // from failing when rounding leaves its angle just below zero, which Wrapped would turn
        // into almost 360.
        EXPECT_NEAR(Wrapped(Angle(v) + 0.001f), 18.0f * static_cast<float>(i), 1e-2f) << "shot " << i;
        EXPECT_EQ(Shot(0, i)->GetIndex(), static_cast<std::int32_t>(i));
    }

    // 83 knives: five full rings of 16, then 3 spread 90 degrees apart; each
    // ring turned on by 22.5 / 6 degrees.
    Cast(1, 4, 0.3f);
    for (std::uint32_t i = 0; i < 83; ++i) {
        const CShot* knife = Shot(1, i);
        // The integer division gives the ring and the remainder the place on it. Knife 37 is place
        // 5 on ring 2: 5 * 22.5 + 2 * 3.75 = 120 degrees.
        const float group = static_cast<float>(i / 16) * 3.75f;
        const float step = i >= 80 ? 90.0f : 22.5f;
        EXPECT_NEAR(knife->GetBaseRotation().z, static_cast<float>(i % 16) * step + group, 1e-3f) << "knife " << i;
        EXPECT_STREQ(knife->GetHitEffectName(), "damage_01");
        EXPECT_STREQ(knife->GetEndEffectName(), "miren_sp1_01_02");
    }
    // The last knife worked out by hand: 82 is place 2 on ring 5, so 2 * 90 + 5 * 3.75.
    EXPECT_NEAR(Shot(1, 82)->GetBaseRotation().z, 180.0f + 18.75f, 1e-3f);
}

TEST_F(SpellTest, IceShardsDrawSpeedAngleThenBlueGreenRed)
{
    // Must have length 1 (0.36 + 0.64), because the cosine below divides by the shard's length
    // only.
    const Vec3 flow = Vec3(0.6f, 0.8f, 0.0f);
    SetCourseDirection(flow);
    racer[0].SetCharacter(2);
    ASSERT_TRUE(Card(0).Start());
    Card(0).SetPower(0.0f);
    // A copy of the generator taken right before the fire. Stepping it by hand gives the numbers
    // Fire should have drawn, as long as the order of the draws is the same; swapping two draws on
    // either side breaks every shard.
    RandomState hand = g_RandomState;
    ASSERT_TRUE(Card(0).Fire());
    ASSERT_EQ(Shots(0).GetList().GetCount(), 20u);
    for (std::uint32_t i = 0; i < 20; ++i) {
        // Speed, angle, then blue, green, red.
        const float speed = static_cast<float>(1 + XorShift128Step(hand) % 99) * 0.01f + 0.5f;
        // The draw covers -60 to 59 degrees. The cast comes before the subtraction so that a
        // remainder of 0 gives -60 and cannot wrap round in unsigned arithmetic.
        const float angle = static_cast<float>(static_cast<int>(XorShift128Step(hand) % 120) - 60) / 57.29578f;
        // Each colour part runs from 128 to 254 out of 255, so no shard is darker than about half.
        const float blue = static_cast<float>(XorShift128Step(hand) % 127 + 128) / 255.0f;
        const float green = static_cast<float>(XorShift128Step(hand) % 127 + 128) / 255.0f;
        const float red = static_cast<float>(XorShift128Step(hand) % 127 + 128) / 255.0f;
        // Straight against the flow at a tenth of the speed factor, which runs from 0.51 to 1.49.
        // The next step turns this about z by the drawn angle.
        const Vec3 straight(-0.1f * speed * flow.x, -0.1f * speed * flow.y, 0.0f);
        Vec3 v(straight.x * std::cos(angle) - straight.y * std::sin(angle),
               straight.x * std::sin(angle) + straight.y * std::cos(angle), 0.0f);
        // Cosine between the shard's path and the flow. It is negative, as the angle stays within
        // 60 degrees of straight against the flow.
        const float c = (v.x * flow.x + v.y * flow.y) / v.Length();
        // Adds a further push against the flow, strongest for a straight shard. With speed 1 and
        // angle 0 the vector is -0.1 of the flow, c is -1, and the result is -0.2 of the flow.
        v = v.Add(flow.MulScalar(0.1f * c));
        CShot* shard = Shot(0, i);
        EXPECT_NEAR(shard->GetMoveVector()->x, v.x, 1e-5f) << "shard " << i;
        EXPECT_NEAR(shard->GetMoveVector()->y, v.y, 1e-5f) << "shard " << i;
        EXPECT_LT(shard->GetMoveVector()->Dot(flow), 0.0f) << "against the flow";
        const Vec4& colour = shard->GetColour();
        EXPECT_FLOAT_EQ(colour.x, red) << "shard " << i;
        EXPECT_FLOAT_EQ(colour.y, green);
        EXPECT_FLOAT_EQ(colour.z, blue);
        EXPECT_FLOAT_EQ(colour.w, 1.0f);
    }
    // Comparing the whole state catches a draw too many or too few, even one whose value is never
    // used.
    EXPECT_EQ(std::memcmp(&hand, &g_RandomState, sizeof hand), 0) << "five draws a shard, no more";

    // The other spells, their updates and draws take no random number.
    CRenderList list("spell", 4000, &device);
    for (std::int32_t character : {0, 1, 3, 4, 5}) {
        racer[1].SetCharacter(character);
        const RandomState before = g_RandomState;
        Cast(1, character, 0.5f);
        Frames(1, 5);
        Card(1).Draw(&list);
        Card(1).DrawCutIn();
        Card(1).EndSpell(1);
        // Longer than the one second a beam has left after EndSpell, so the end of such a spell is
        // covered by the check as well.
        Frames(1, 70);
        EXPECT_EQ(std::memcmp(&before, &g_RandomState, sizeof before), 0) << "character " << character;
    }
}

TEST_F(SpellTest, TheSpellButtonStartsWithTheGaugesPowerAndTheAnimationsEndFires)
{
    ReadyToCast(0, 4, 0.3f);
    Press(racer[0], racer[0].ButtonFor(BUTTON_SPELL));
    racer[0].UseButtons();
    ClearInput(racer[0]);
    ASSERT_TRUE(Card(0).IsActive());
    EXPECT_TRUE(racer[0].IsSpellActive());
    EXPECT_FLOAT_EQ(Card(0).GetPower(), 0.3f);
    // The gauge is emptied at the press. From then on the power lives on the card, which is why it
    // can still shape the fire later.
    EXPECT_EQ(racer[0].GetPowerGauge(), 0.0f);
    EXPECT_EQ(racer[0].GetMotionState(), MOTION_SP_01);
    EXPECT_EQ(Shots(0).GetList().GetCount(), 0u) << "nothing before the fire";

    // These three calls carry the wind-up to its end in one go; the fire comes from the racer's
    // motion here, not from a direct call to Fire.
    racer[0].SelectMotion();
    FinishAnimation(racer[0]);
    racer[0].UpdateMotion();
    EXPECT_EQ(racer[0].GetMotionState(), MOTION_SP_01_ROOP);
    ASSERT_EQ(Shots(0).GetList().GetCount(), 83u);
    EXPECT_EQ(Shots(0).GetActiveCount(), 6);

    // Each further press lets the highest remaining ring go.
    for (int press = 1; press <= 6; ++press) {
        Press(racer[0], racer[0].ButtonFor(BUTTON_SPELL));
        racer[0].UseButtons();
        ClearInput(racer[0]);
        EXPECT_EQ(Shots(0).GetActiveCount(), 6 - press);
        // The knives still held are always the lowest ones. The first press leaves 16 * 5 = 80
        // held and frees 80 to 82, the second frees 64 to 79, and the sixth brings the limit to 0,
        // so all are free.
        for (std::uint32_t i = 0; i < 83; ++i)
            EXPECT_EQ(Shot(0, i)->IsReleased(), i >= 16u * static_cast<unsigned>(6 - press)) << "press " << press;
    }
    EXPECT_FLOAT_EQ(Card(0).GetTimeLeft(), 1.0f) << "the last ring gone: one more second";
    Press(racer[0], racer[0].ButtonFor(BUTTON_SPELL));
    racer[0].UseButtons();
    EXPECT_EQ(Shots(0).GetActiveCount(), 0) << "a press with nothing held does nothing";
}

TEST_F(SpellTest, RingAndShardsAreAllFreeAtTheFireSoASecondPressDoesNothing)
{
    for (std::int32_t character : {0, 2}) {
        Cast(0, character, 0.0f);
        const float left = Card(0).GetTimeLeft();
        ASSERT_FALSE(Shots(0).IsActive());
        // Cast skips the animation, so the motion of a fired spell is set by hand before the press
        // is tried.
        racer[0].SetMotionState(MOTION_SP_01_ROOP);
        Press(racer[0], racer[0].ButtonFor(BUTTON_SPELL));
        racer[0].UseButtons();
        ClearInput(racer[0]);
        // An exact comparison is right here, because no update runs between the two readings.
        EXPECT_EQ(Card(0).GetTimeLeft(), left) << "character " << character;
        EXPECT_EQ(Shots(0).GetActiveCount(), 0);
        // Ends the spell so that the next character starts from an idle card.
        ASSERT_TRUE(Card(0).Reset());
    }
}

TEST_F(SpellTest, ASecondPressEndsTheBeamOneSecondLaterWithItsEndEffect)
{
    Cast(0, 1, 1.0f);
    Frames(0, 30); // 2.5 s left
    EXPECT_NEAR(Card(0).GetTimeLeft(), 2.5f, 1e-3f);
    ASSERT_TRUE(Card(0).EndSpell(1));
    // The press sets the time to one second; it does not take one off the 2.5 that were left.
    EXPECT_FLOAT_EQ(Card(0).GetTimeLeft(), 1.0f);
    EXPECT_FALSE(Shot(0, 0)->IsReleased()) << "the beam stays on the racer";
    // 58 frames stay just short of the second, and the four further down take it to 62, just past
    // it. The two frames on either side leave room for rounding in the summed frame times.
    Frames(0, 58);
    EXPECT_TRUE(Card(0).IsActive());
    EXPECT_EQ(Shots(0).GetList().GetCount(), 1u);
    EXPECT_TRUE(Playing(SOUND_SP_BEAM_01, 0));
    Frames(0, 4);
    EXPECT_FALSE(Card(0).IsActive());
    EXPECT_EQ(Shots(0).GetList().GetCount(), 0u) << "the beam ended";
    EXPECT_EQ(racer[0].GetMotionState(), MOTION_MOVE);
    EXPECT_EQ(PlayingVoices(SOUND_SP_BEAM_01), 0) << "the loop stops with the spell";
    EXPECT_EQ(Card(0).GetLoopVoice(), -1);
    EXPECT_EQ(EffectsOnBody(0), 1) << "the end effect";
}

TEST_F(SpellTest, AHitEndsTheSpellInThatFrame)
{
    // In the wind-up.
    racer[0].SetCharacter(3);
    ASSERT_TRUE(Card(0).Start());
    EXPECT_EQ(Card(0).GetEffects().FindIndex("velsa_spset_01"), 0) << "the start effect";
    EXPECT_EQ(EffectsOnBody(0), 0);
    // The hit is only a change of the racer's action; the card notices it in its next update.
    racer[0].SetAction(ACTION_TOUCHED);
    Frames(0, 1);
    EXPECT_FALSE(Card(0).IsActive());
    EXPECT_EQ(Card(0).GetEffects().GetCount(), 0u);
    EXPECT_EQ(EffectsOnBody(0), 2) << "the start effect gone, the end effect twice";

    // With the cross out and its loop playing.
    effects->StopAll();
    // Without this the action of the first hit would still stand, and the second half would not
    // show that ACTION_FROZEN ends the spell.
    racer[0].SetAction(ACTION_FREE);
    Cast(0, 3, 0.5f);
    ASSERT_EQ(Shots(0).GetList().GetCount(), 1u);
    ASSERT_GE(Card(0).GetLoopVoice(), 0);
    racer[0].SetAction(ACTION_FROZEN);
    Frames(0, 1);
    EXPECT_FALSE(Card(0).IsActive());
    EXPECT_EQ(Shots(0).GetList().GetCount(), 0u);
    EXPECT_EQ(PlayingVoices(SOUND_SP_BEAM_02), 0);
}

// The sample model's wind-up ("sp_01", shared by every racer made from it)
// made to last `seconds` while this lives (0: as it is).
class ScaledWindUp {
public:
    // Runs over the keys twice: first to find the latest time, then to store each time and scale
    // it. The keys belong to the shared model, so this object must live as long as the test needs
    // the new length, and the key tracks must not change meanwhile.
    ScaledWindUp(CActorModel* body, float seconds)
    {
        auto* list = body->GetMesh()->GetAnimationList();
        m_animation = static_cast<CModelAnimation*>(list->FindByName(kRacerMotionNames[MOTION_SP_01]));
        Visit([&](float& time) { m_end = std::max(m_end, time); });
        // 4800 key time units make a second. A last key at 2400 stretched to 1 s gives a factor of
        // 2. Without a wanted length, or without keys, the factor is 1, which also avoids dividing
        // by zero.
        const float factor = seconds > 0.0f && m_end > 0.0f ? seconds * 4800.0f / m_end : 1.0f;
        Visit([&](float& time) {
            m_times.push_back(time);
            time *= factor;
        });
    }
    ~ScaledWindUp()
    {
        // Relies on Visit going through the keys in the same order as in the constructor, since
        // the times are stored without any mark of their key.
        std::size_t k = 0;
        Visit([&](float& time) { time = m_times[k++]; });
    }
    // The sample's own length, in seconds.
    float SampleSeconds() const { return m_end / 4800.0f; }

private:
    // Calls f with a reference to the time of every key, entry by entry, in the order position,
    // scaling, rotation. Does nothing if the animation was not found, which leaves m_end at 0 for
    // the test to notice.
    template <class F>
    void Visit(F f)
    {
        if (m_animation == nullptr)
            return;
        for (std::uint32_t e = 0; e < m_animation->m_entries.GetCount(); ++e) {
            AnimationEntry& entry = *m_animation->m_entries.GetPtr(e);
            // Generic because the tracks may hold different key types; a track that is absent is
            // skipped.
            const auto keys = [&](auto* track) {
                if (track != nullptr)
                    for (std::uint32_t k = 0; k < track->GetCount(); ++k)
                        f(track->GetPtr(k)->time);
            };
            keys(entry.position);
            keys(entry.scaling);
            keys(entry.rotation);
        }
    }
    CModelAnimation* m_animation = nullptr;
    // The latest key time before scaling, so SampleSeconds still tells the sample's length after
    // the keys have changed.
    float m_end = 0.0f;
    std::vector<float> m_times;
};

struct WindUpCase {
    float seconds;      // the wind-up's length; 0: the sample's own
    float frameSeconds; // the race's frame time
    bool fires;
};

class WindUpTest : public SpellTest, public ::testing::WithParamInterface<WindUpCase> {};

// Pressed and then run a frame at a time through the racer's own update, the
// animation advanced by the frame as the race advances it. The animation
// counts finished only once more than its length has played, and the spell
// gives up a second after the press: a wind-up of a second or more ends
// unfired when the second is over, and the racer flies on.
TEST_P(WindUpTest, TheSpellFiresOnlyWhenTheWindUpEndsWithinASecond)
{
    const WindUpCase& c = GetParam();
    g_FrameSeconds = c.frameSeconds;
    // Must stay a named local: its destructor gives the shared model its own key times back at the
    // end of the test.
    ScaledWindUp windUp(racer[0].GetBody(), c.seconds);
    ASSERT_GT(windUp.SampleSeconds(), 0.0f) << "the sample model has a wind-up";
    ReadyToCast(0, 5, 0.5f);
    Press(racer[0], racer[0].ButtonFor(BUTTON_SPELL));
    // The press is handled inside this update, so one frame has already run before the loop starts
    // counting at 1.
    ASSERT_TRUE(racer[0].Update());
    ClearInput(racer[0]);
    ASSERT_TRUE(Card(0).IsActive());
    ASSERT_EQ(racer[0].GetMotionState(), MOTION_SP_01);
    // Rounded up to whole frames: at 0.016 s a second is 62.5 frames and counts as 63.
    const int second = static_cast<int>(std::ceil(1.0f / c.frameSeconds));
    int fired = -1;
    int ended = -1;
    // Stops at the first fire or end, whichever comes first; the 30 spare frames let a fire that
    // comes too late show up as a failure.
    for (int f = 1; f <= second + 30 && fired < 0 && ended < 0; ++f) {
        racer[0].SetBodyPosition(0.0f, 0.0f, 0.0f); // kept on the screen
        ASSERT_TRUE(racer[0].Update());
        ASSERT_EQ(racer[0].GetAction(), ACTION_FREE);
        if (Shots(0).GetList().GetCount() > 0)
            fired = f;
        else if (!Card(0).IsActive())
            ended = f;
    }
    if (c.fires) {
        EXPECT_GT(fired, 0) << "the wind-up ended unfired";
        EXPECT_LE(fired, second);
        EXPECT_EQ(racer[0].GetMotionState(), MOTION_SP_01_ROOP);
        EXPECT_EQ(Shots(0).GetList().GetCount(), 2u);
    } else {
        EXPECT_EQ(fired, -1) << "fired after the second";
        // The time-out ends it with the frame that uses up its second.
        EXPECT_GE(ended, second - 1);
        EXPECT_LE(ended, second);
        EXPECT_EQ(racer[0].GetMotionState(), MOTION_MOVE);
        EXPECT_EQ(Card(0).GetEffects().GetCount(), 0u);
        EXPECT_FALSE(racer[0].IsSpellActive());
    }
}

// The lengths close in on the limit from both sides. At 0.016 s a wind-up of 0.95 s takes about 60
// frames and fits into the 63, while one of exactly 1 s no longer fires.
INSTANTIATE_TEST_SUITE_P(Lengths, WindUpTest,
                         ::testing::Values(WindUpCase{0.0f, 0.016f, true}, WindUpCase{0.0f, 0.017f, true},
                                           WindUpCase{0.0f, kFrame, true}, WindUpCase{0.95f, 0.016f, true},
                                           WindUpCase{1.0f, 0.016f, false}, WindUpCase{1.0f, 0.017f, false},
                                           WindUpCase{1.5f, 0.016f, false}),
                         [](const ::testing::TestParamInfo<WindUpCase>& i) {
                             // Adding a half before the cast rounds to the nearest whole number,
                             // so a product just under 950 still reads 950. The second row from
                             // 0.95 s at 0.016 s becomes 950MsAt16000UsFrames.
                             return (i.param.seconds > 0.0f
                                         ? std::to_string(static_cast<int>(i.param.seconds * 1000.0f + 0.5f)) + "Ms"
                                         : std::string("Sample")) +
                                    "At" + std::to_string(static_cast<int>(i.param.frameSeconds * 1e6f + 0.5f)) +
                                    "UsFrames";
                         });

TEST_F(SpellTest, EndingACrossStopsOnlyItsOwnLoop)
{
    Cast(0, 3, 0.0f);
    Cast(1, 3, 0.0f);
    // Both crosses play on one sound buffer and differ only by voice, so each card has to remember
    // its own number.
    const int first = Card(0).GetLoopVoice();
    const int second = Card(1).GetLoopVoice();
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    ASSERT_NE(first, second);
    ASSERT_TRUE(Card(0).Reset());
    EXPECT_FALSE(Playing(SOUND_SP_BEAM_02, first));
    EXPECT_TRUE(Playing(SOUND_SP_BEAM_02, second)) << "the other racer's cross plays on";
    ASSERT_TRUE(Card(1).Reset());
    EXPECT_FALSE(Playing(SOUND_SP_BEAM_02, second));

    // The same for two beams.
    Cast(0, 1, 0.0f);
    Cast(1, 1, 0.0f);
    // This time the later caster is reset, so the check does not depend on which voice was taken
    // first.
    ASSERT_TRUE(Card(1).Reset());
    EXPECT_TRUE(Playing(SOUND_SP_BEAM_01, Card(0).GetLoopVoice()));
    EXPECT_EQ(PlayingVoices(SOUND_SP_BEAM_01), 1);
}

TEST_F(SpellTest, TheCrossRepeatsItsSoundAndTheBeamsVoiceWaitsForTheAnimation)
{
    Cast(0, 3, 1.0f);
    Frames(0, 18); // 0.3 s
    EXPECT_EQ(PlayingVoices(SOUND_SP_BEAM_02), 1);
    // Brackets the repeat: one voice after 18 frames and two after 20, so it falls in frame 19 or
    // 20.
    Frames(0, 2);
    EXPECT_EQ(PlayingVoices(SOUND_SP_BEAM_02), 2) << "the repeat";
    // Had the clock run on, it would stand at about 20 frames here; under 2.5 frames means it was
    // set back at the repeat.
    EXPECT_LT(Card(0).GetClock(), 2.5f * kFrame) << "the repeat starts the clock again";

    StopSounds();
    // The beam's voice waits for this animation, so the racer has to be in the wind-up motion
    // before the fire.
    racer[1].SetMotionState(MOTION_SP_01);
    Cast(1, 1, 0.0f);
    EXPECT_FALSE(SpellVoicePlaying(1));
    Frames(1, 1);
    EXPECT_FALSE(SpellVoicePlaying(1)) << "the animation still runs";
    ASSERT_TRUE(Card(1).Fire());
    FinishAnimation(racer[1]);
    Frames(1, 1);
    EXPECT_TRUE(SpellVoicePlaying(1));
}

TEST_F(SpellTest, KnivesCircleTheRacerUntilReleasedAndBeamsOpenLikeScissors)
{
    racer[0].SetBodyRotation(0.0f, 0.0f, 30.0f);
    Cast(0, 4, 0.0f);
    const Vec3 p = racer[0].GetPosition();
    const Vec3 w = racer[0].GetWorldCenter();
    const float t = 30.0f / 57.29578f;
    const Vec3 d = w.Sub(p);
    // The rings turn about the racer's world centre, with its offset from the position rotated by
    // the body's 30 degrees about z. A knife measured from the plain position would seem off its
    // ring.
    const Vec3 centre(p.x + d.x * std::cos(t) - d.y * std::sin(t), p.y + d.x * std::sin(t) + d.y * std::cos(t), p.z);
    ASSERT_TRUE(Card(0).EndSpell(1)); // ring 3 (knives 48-63) goes
    racer[0].GetBody()->SetMoveVectorXYZ(0.0f, 0.0f, 0.0f);
    for (int f = 0; f < 60; ++f)
        Frames(0, 1);
    // One knife from each ring still held: 0, 17 and 40 lie on rings 0, 1 and 2, with radii 1,
    // 1.25 and 1.5.
    for (std::uint32_t i : {0u, 17u, 40u}) {
        const CShot* knife = Shot(0, i);
        const float radius = 1.0f + 0.25f * static_cast<float>(i / 16);
        const Vec3 off = knife->GetPositionPtr()->Sub(centre);
        EXPECT_NEAR(off.Length(), radius, 0.02f) << "knife " << i << " rides its ring";
        EXPECT_NEAR(Wrapped(Angle(off) + 0.01f), Wrapped(knife->GetBaseRotation().z), 0.5f) << "knife " << i;
        // 600 degrees in 60 frames is 10 a frame. The angle is compared without wrapping, so it
        // must be left to grow past 360.
        EXPECT_NEAR(knife->GetRotationPtr()->z, knife->GetBaseRotation().z + 600.0f, 1e-2f) << "it spins";
    }
    // Knife 50 is on ring 3, the one let go. It flies out along its base angle and keeps that
    // rotation instead of spinning.
    CShot* freed = Shot(0, 50);
    EXPECT_NEAR(freed->GetMoveVector()->Length(), 0.1f, 1e-5f);
    EXPECT_NEAR(Wrapped(Angle(*freed->GetMoveVector()) + 0.01f), Wrapped(freed->GetBaseRotation().z), 0.05f);
    EXPECT_EQ(freed->GetRotationPtr()->z, freed->GetBaseRotation().z);

    racer[1].SetBodyRotation(0.0f, 0.0f, 10.0f);
    Cast(1, 5, 0.0f);
    Frames(1, 4);
    // The body stands at 10 degrees, and after four frames the beams are at 0 and 20, so each has
    // opened 10 degrees away from it to its own side.
    EXPECT_NEAR(Shot(1, 0)->GetRotationPtr()->z, 0.0f, 1e-4f);
    EXPECT_NEAR(Shot(1, 1)->GetRotationPtr()->z, 20.0f, 1e-4f);
}

TEST_F(SpellTest, TheCutInSlidesInFadesAndGrowsAndIsOptional)
{
    // Without a picture the spell runs and nothing is drawn.
    Cast(0, 0, 0.0f);
    EXPECT_FALSE(Card(0).DrawCutIn());
    Frames(0, 3);
    ASSERT_TRUE(Card(0).Reset());

    CImageSprite picture;
    racer[0].SetSpellCutIn(&picture);
    ASSERT_NE(Card(0).GetCutIn(), nullptr);
    EXPECT_NE(Card(0).GetCutIn(), &picture) << "a copy of its own";
    // Binding again hides the picture by setting its alpha to 0, and a hidden picture is not moved
    // by the updates that follow.
    ASSERT_TRUE(Card(0).Bind(0, ptrs, &camera));
    EXPECT_EQ(Card(0).GetCutIn()->GetAlpha(), 0.0f);
    Frames(0, 2);
    EXPECT_EQ(Card(0).GetCutInX(), -512.0f) << "hidden: it does not move";

    ASSERT_TRUE(Card(0).Start());
    EXPECT_EQ(Card(0).GetCutIn()->GetAlpha(), 1.0f);
    Frames(0, 1);
    // Each frame keeps 0.95 of the distance: -512 * 0.95 = -486.4. The alpha falls by 0.025 and
    // the scale grows by 0.00375 in the same frame.
    EXPECT_FLOAT_EQ(Card(0).GetCutInX(), -486.4f);
    EXPECT_FLOAT_EQ(Card(0).GetCutIn()->GetAlpha(), 0.975f);
    EXPECT_FLOAT_EQ(Card(0).GetCutIn()->GetScale()->x, 1.00375f);
    // 46 frames in all, more than the forty the fade needs, so this also shows that slide and
    // growth stop with it: forty steps of 0.00375 give the 1.15 below.
    Frames(0, 45);
    EXPECT_EQ(Card(0).GetCutIn()->GetAlpha(), 0.0f);
    const float x = Card(0).GetCutInX();
    // Forty steps of 0.025 leave a trace of alpha in floats: a 41st step may run.
    EXPECT_GE(x, -512.0f * std::pow(0.95f, 40.0f)) << "forty frames of slide";
    // x climbs towards 0, so more steps mean a larger value. The two bounds are about -65.8 after
    // 40 steps and -62.5 after 41.
    EXPECT_LE(x, -512.0f * std::pow(0.95f, 41.0f));
    EXPECT_NEAR(Card(0).GetCutIn()->GetScale()->y, 1.15f, 1e-5f);
}

TEST_F(SpellTest, BindRefusesABadSlotAndEmptiesTheShots)
{
    CSpellCardController card;
    EXPECT_FALSE(card.Bind(4, ptrs, &camera));
    EXPECT_FALSE(card.Bind(-1, ptrs, &camera));
    EXPECT_FALSE(card.Bind(0, nullptr, &camera));
    // The refused calls above must leave the card unbound, and an unbound card answers false to
    // Start and Update.
    EXPECT_FALSE(card.Start()) << "unbound";
    EXPECT_FALSE(card.Update());

    Cast(1, 2, 0.0f);
    ASSERT_EQ(Shots(1).GetList().GetCount(), 20u);
    ASSERT_TRUE(Card(1).Bind(1, ptrs, &camera));
    // The shards count as released, so the active count was 0 already; the list itself has to be
    // emptied.
    EXPECT_EQ(Shots(1).GetList().GetCount(), 0u) << "free shards gone with a new race";
    EXPECT_EQ(Shots(1).GetOwnerIndex(), 1);
    EXPECT_FALSE(Card(1).IsActive());
}

} // namespace
