// Stage enemies flown headless against sample racers: loading from the
// sample enemy packs (and nothing else), the yurei's fade, the rule-3 count,
// the pako's carry, the rule-5 failure, the freeze, the turret volleys, the
// order of the respawn's random draws and the contact tally.
#include "RacerFixture.h"

#include "engine/math/Random.h"
#include "engine/model/AnimationController.h"
#include "game/base/ScreenHelpers.h"
#include "game/race/Enemy.h"
#include "game/race/Shot.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace racetest {
namespace {

// Flies stage enemies without a visible race to pin down their loading, motion, contacts, shooting
// and respawning. The fixture loads one template of each kind from the sample packs, and most
// tests clone a template, place it beside or away from a single racer and step it by hand, reading
// the outcome from the enemy, the racer or the race globals. Rule, phase, mode, frame time, random
// state and current folder are shared by the whole process, so whatever a test changes must be put
// back by it or by TearDown. Where chance decides, a copy of the random state is stepped alongside
// to predict the result.
class EnemyTest : public RacerTest {
protected:
    void SetUp() override
    {
        RacerTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // tested here before the templates are built on the camera.
        if (HasFatalFailure())
            return;
        // Taken before any template loads, so TearDown gives the next test the random sequence as
        // it stood before this one.
        savedRandom = g_RandomState;
        for (int kind = 0; kind < ENEMY_KIND_COUNT; ++kind) {
            templates[kind] = std::make_unique<CEnemy>();
            templates[kind]->SetGameCamera(&camera);
            ASSERT_TRUE(LoadInStage(*templates[kind], kEnemyModels[kind])) << kEnemyModels[kind];
        }
    }
    void TearDown() override
    {
        // Shots and effect lists go before the effect manager.
        for (auto& t : templates)
            t.reset();
        g_RandomState = savedRandom;
        SetRaceRule(RACE_RULE_PLAIN);
        SetRacePhase(RACE_PHASE_NOT_RACING);
        RacerTest::TearDown();
    }
    // The enemy loaded as the stage map does, from a stage folder.
    bool LoadInStage(CEnemy& enemy, const char* model)
    {
        // The enemy folders are formatted as paths starting with ../../, so they resolve only
        // while a stage folder two levels below the data root is current. The earlier folder is
        // restored whether or not the load succeeds; only a failed change of folder returns early,
        // with nothing to undo.
        const std::string here = CurrentFolder();
        if (SetCurrentDirectoryA(SampleData("Map/NightForest").c_str()) == 0)
            return false;
        const bool ok = enemy.LoadFromPack(model, nullptr);
        SetCurrentDirectoryA(here.c_str());
        return ok;
    }
    // A clone of the kind set up for a race with one racer free at (rx, ry)
    // and the enemy put at (x, y).
    std::unique_ptr<CEnemy> Racing(int kind, float x, float y, float rx, float ry)
    {
        // The order matters: Setup gives the enemy its own starting place, so the requested
        // position is applied after it. The phase turns to racing last, once racer and enemy are
        // both in place. The caller owns the clone, and the template stays as it was loaded.
        Join(1);
        Free(racer[0], rx, ry);
        auto e = std::unique_ptr<CEnemy>(templates[kind]->Clone());
        e->Setup(ptrs);
        e->SetBodyPosition(x, y, 0.0f);
        SetRacePhase(RACE_PHASE_RACING);
        return e;
    }
    static float MotionTicks(const CEnemy& e)
    {
        // The largest time over all bones stands for the progress of the animation. Two equal
        // readings mean that no bone has moved past the former maximum, which is how the freeze
        // test tells a halted motion from a running one.
        float t = 0.0f;
        const CList<AnimBone>& bones = e.GetBody()->GetController()->GetBoneList();
        for (std::uint32_t i = 0; i < bones.GetCount(); ++i)
            t = std::max(t, bones.GetAt(i).time);
        return t;
    }
    static FRect Rect(CEnemy& e)
    {
        FRect r;
        e.GetScreenRect(&r);
        return r;
    }

    // Zero until SetUp fills it.
    RandomState savedRandom{};
    std::unique_ptr<CEnemy> templates[ENEMY_KIND_COUNT];
};

TEST(EnemyFolders, OnlyTheTableNamesBecomeFolders)
{
    // The expected paths mix slashes on purpose: the ../../ prefix keeps forward slashes and the
    // rest uses backslashes. The lookup is exact and case-sensitive, so Orvinel.mdl is refused
    // although orvinel.mdl is accepted, and names that contain a path are refused like unknown
    // ones.
    struct Case {
        const char* model;
        const char* folder; // nullptr: refused
    };
    const Case cases[] = {
        {"orvinel.mdl", "../../Character\\Enemy\\Orvinel"},
        {"zibby.mdl", "../../Character\\Enemy\\Zibby"},
        {"yurei.mdl", "../../Character\\Enemy\\Yurei"},
        {"pako.mdl", "../../Character\\Enemy\\Pako"},
        {"Orvinel.mdl", nullptr},
        {"../../../etc/passwd.mdl", nullptr},
        {"..\\..\\x.mdl", nullptr},
        {"rock.mdl", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        char out[260] = {};
        EXPECT_EQ(FormatEnemyFolder(c.model, out, sizeof out), c.folder != nullptr) << c.model;
        if (c.folder != nullptr) {
            EXPECT_STREQ(out, c.folder);
        }
    }
    // The orvinel path has 29 characters and needs 30 bytes with its terminator, so a buffer of 20
    // must give false rather than a shortened path.
    char small[20];
    EXPECT_FALSE(FormatEnemyFolder("orvinel.mdl", small, sizeof small)) << "a path that does not fit";
    EXPECT_FALSE(FormatEnemyFolder(nullptr, small, sizeof small));
}

TEST_F(EnemyTest, TheSamplePacksLoadEveryKindWithItsMotionsAndANameOffTheTableIsRefused)
{
    for (int kind = 0; kind < ENEMY_KIND_COUNT; ++kind) {
        SCOPED_TRACE(kEnemyModels[kind]);
        const CEnemy& e = *templates[kind];
        EXPECT_EQ(e.GetKind(), kind);
        ASSERT_NE(e.GetBody(), nullptr);
        EXPECT_EQ(e.GetCamera(), &camera);
        // A motion is looked up by name and a negative index means it is absent, so every kind has
        // to carry the full table of motion names.
        for (int m = 0; m < kEnemyMotionCount; ++m)
            EXPECT_GE(e.GetBody()->FindMotion(kEnemyMotionNames[m]), 0) << kEnemyMotionNames[m];
    }
    const std::string before = CurrentFolder();
    CEnemy refused;
    // A kind is set beforehand so that a refused load which still wrote the kind would show up.
    // The same object goes through all the names, and none may leave a body behind.
    refused.SetKind(ENEMY_ZIBBY);
    for (const char* name : {"rock.mdl", "../Enemy/orvinel.mdl", "ORVINEL.MDL"}) {
        EXPECT_FALSE(LoadInStage(refused, name)) << name;
        EXPECT_EQ(refused.GetBody(), nullptr);
        EXPECT_EQ(refused.GetKind(), ENEMY_ZIBBY) << "the kind is left alone";
    }
    // From a folder where the enemy folders are not: false, folder kept.
    ASSERT_NE(SetCurrentDirectoryA(SampleData("").c_str()), 0);
    // Read back after the change instead of reusing the argument, so the later comparison uses the
    // same spelling of the path that CurrentFolder returns.
    const std::string data = CurrentFolder();
    EXPECT_FALSE(refused.LoadFromPack("orvinel.mdl", nullptr));
    EXPECT_EQ(CurrentFolder(), data);
    SetCurrentDirectoryA(before.c_str());
}

// The loose files of an enemy folder, taken from the sample pack, below a
// fresh folder laid out as the game's (Map\Stage beside Character\Enemy).
class LooseEnemyFolder {
public:
    // Builds the tree in a temporary folder and copies the wanted files out of the sample pack.
    // Success gathers in m_ok: after the first failure nothing more is read or written, and the
    // caller must check Ok() before using the folder.
    LooseEnemyFolder(const char* model, const std::vector<std::string>& files)
    {
        char path[260] = {};
        m_ok = FormatEnemyFolder(model, path, sizeof path);
        m_folder = path;
        // The path ends in the folder's own name after the last backslash, so
        // "../../Character\Enemy\Pako" gives "Pako". That name serves both the temporary tree and
        // the sample pack.
        const std::string name = m_folder.substr(m_folder.rfind('\\') + 1);
        m_stage = m_root.path() + "/Map/Stage";
        m_enemy = m_root.path() + "/Character/Enemy/" + name;
        std::filesystem::create_directories(m_stage);
        std::filesystem::create_directories(m_enemy);
        CqenPackFile sample;
        // The tag that opens a pack is the CRC of the formatted relative path, not of the place
        // where the pack lies on disk. This is why a sample pack and one written in a temporary
        // folder open with the same tag.
        m_ok = m_ok && sample.OpenKeyed(SampleData("Character/Enemy/" + name + "/Data.gpk").c_str(),
                                        Crc32String(path), kGameKeyByte);
        for (const std::string& f : files) {
            const PackEntryData data = m_ok ? sample.ReadEntryData(f.c_str()) : PackEntryData{};
            m_ok = m_ok && data;
            if (m_ok)
                m_root.write("Character/Enemy/" + name + "/" + f,
                             std::string(reinterpret_cast<const char*>(data.bytes), data.size));
        }
    }
    bool Ok() const { return m_ok; }
    const std::string& Stage() const { return m_stage; }
    std::string Enemy(const std::string& file) const { return m_enemy + "/" + file; }
    // m_folder still holds the path as formatted, with its ../../ and backslashes; a tag made from
    // the real temporary path would not match the pack.
    std::uint32_t Tag() const { return Crc32String(m_folder.c_str()); }

private:
    qtest::TempDir m_root;
    bool m_ok = false;
    std::string m_folder, m_stage, m_enemy;
};

std::string FileBytes(const std::string& path)
{
    // Binary mode keeps the bytes free of newline translation, so they can be compared with the
    // pack entry exactly. A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The packing step: the body from the loose model, then the folder's keyed
// pack written from the kind's files, which the race's own load then reads.
TEST_F(EnemyTest, LoadTakesTheLooseModelAndPacksTheFolderForTheRace)
{
    // Listed in the order the entries must have in the written pack, since the check below
    // compares them index by index. Pako is the one kind with two pictures.
    const std::vector<std::string> files[ENEMY_KIND_COUNT] = {
        {"orvinel.mdl", "orvinel_tex_01.dds"},
        {"zibby.mdl", "zibby_tex_01.dds"},
        {"yurei.mdl", "yurei_tex_01.dds"},
        {"pako.mdl", "pako_tex_01.dds", "pako_tex_02.dds"},
    };
    const std::string before = CurrentFolder();
    for (int kind = 0; kind < ENEMY_KIND_COUNT; ++kind) {
        SCOPED_TRACE(kEnemyModels[kind]);
        LooseEnemyFolder loose(kEnemyModels[kind], files[kind]);
        ASSERT_TRUE(loose.Ok());
        ASSERT_NE(SetCurrentDirectoryA(loose.Stage().c_str()), 0);
        const std::string stage = CurrentFolder();
        CEnemy packer;
        packer.SetGameCamera(&camera);
        // The packer starts as a different kind from the one it loads, so the later kind check
        // proves that Load set it.
        packer.SetKind(kind == 0 ? ENEMY_ZIBBY : ENEMY_ORVINEL);
        ASSERT_TRUE(packer.Load(kEnemyModels[kind], nullptr));
        EXPECT_EQ(CurrentFolder(), stage) << "the folder is current again";
        EXPECT_EQ(packer.GetKind(), kind);
        ASSERT_NE(packer.GetBody(), nullptr);
        EXPECT_GE(packer.GetBody()->FindMotion(kEnemyMotionNames[ENEMY_MOTION_MOVE]), 0);

        CqenPackFile pack;
        // Opening with the folder's tag shows that Load keyed the pack by the relative path, as
        // the race expects.
        ASSERT_TRUE(pack.OpenKeyed(loose.Enemy("Data.gpk").c_str(), loose.Tag(), kGameKeyByte))
            << pack.GetErrorText();
        ASSERT_EQ(pack.GetCount(), files[kind].size());
        for (std::uint32_t i = 0; i < pack.GetCount(); ++i) {
            EXPECT_EQ(std::string(pack.GetEntry(i)->name), files[kind][i]);
            const PackEntryData data = pack.ReadEntryData(files[kind][i].c_str());
            ASSERT_TRUE(data);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.bytes), data.size),
                      FileBytes(loose.Enemy(files[kind][i])));
        }
        // A second enemy reads the new pack while the stage folder is still current, so the whole
        // round from loose files to race load is covered without the packer's own state helping.
        CEnemy racing;
        ASSERT_TRUE(racing.LoadFromPack(kEnemyModels[kind], nullptr)) << "the race reads the pack written";
        EXPECT_EQ(racing.GetKind(), kind);
        // Leaves the temporary tree before loose is destroyed at the end of this pass.
        SetCurrentDirectoryA(before.c_str());
    }

    // A picture missing: no pack, and the enemy as it was.
    LooseEnemyFolder partial("pako.mdl", {"pako.mdl", "pako_tex_01.dds"});
    ASSERT_TRUE(partial.Ok());
    ASSERT_NE(SetCurrentDirectoryA(partial.Stage().c_str()), 0);
    CEnemy packer;
    // Chosen to differ from pako, so a kind written before the missing picture was noticed would
    // be caught.
    packer.SetKind(ENEMY_ZIBBY);
    EXPECT_FALSE(packer.Load("pako.mdl", nullptr));
    EXPECT_FALSE(std::filesystem::exists(partial.Enemy("Data.gpk")));
    EXPECT_EQ(packer.GetBody(), nullptr);
    EXPECT_EQ(packer.GetKind(), ENEMY_ZIBBY);
    // Names off the table reach no folder.
    EXPECT_FALSE(packer.Load("rock.mdl", nullptr));
    EXPECT_FALSE(packer.Load(nullptr, nullptr));
    SetCurrentDirectoryA(before.c_str());
}

TEST_F(EnemyTest, SetupPlacesFlyersAtTheRightAndTurretsFurtherStill)
{
    struct Case {
        int kind;
        int turret;
        int mode;
        Vec3 at;
        float vx;
        int motion;
        float interval;
    };
    // The same kind appears under different modes because Setup reads the mode: a zibby turret
    // fires every 0.8 seconds in arcade but every 1.0 in challenge, and a pako starts with a
    // sideways speed of 0.15 in versus but with none in challenge. Pako also differs in place,
    // starting below the middle instead of at the right.
    const Case cases[] = {
        {ENEMY_ORVINEL, 0, GAME_MODE_LOCAL_VERSUS, Vec3(10, 0, 0), -0.1125f, ENEMY_MOTION_MOVE, 0.5f},
        {ENEMY_ZIBBY, 1, GAME_MODE_ARCADE, Vec3(12, 0, 0), 0.0f, ENEMY_MOTION_ATTACK, 0.8f},
        {ENEMY_ZIBBY, 1, GAME_MODE_CHALLENGE, Vec3(12, 0, 0), 0.0f, ENEMY_MOTION_ATTACK, 1.0f},
        {ENEMY_PAKO, 0, GAME_MODE_LOCAL_VERSUS, Vec3(0, -10, 0), 0.15f, ENEMY_MOTION_WAIT, 0.5f},
        {ENEMY_PAKO, 0, GAME_MODE_CHALLENGE, Vec3(0, -10, 0), 0.0f, ENEMY_MOTION_WAIT, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " turret " << c.turret << " mode " << c.mode);
        SetGameMode(c.mode);
        auto e = std::unique_ptr<CEnemy>(templates[c.kind]->Clone());
        // Mode and turret flag must both be set before Setup, which derives position, speed,
        // motion and shot interval from them.
        e->SetTurretMode(c.turret);
        e->Setup(ptrs);
        EXPECT_EQ(e->GetPosition().x, c.at.x);
        EXPECT_EQ(e->GetPosition().y, c.at.y);
        EXPECT_FLOAT_EQ(e->GetVx(), c.vx);
        EXPECT_EQ(e->GetMotionState(), c.motion);
        EXPECT_FLOAT_EQ(e->GetShotInterval(), c.interval);
        // Setup itself counts as the first spawn, so the tests that follow read 2 after one real
        // respawn.
        EXPECT_EQ(e->GetRespawnCount(), 1);
        EXPECT_EQ(e->GetContactTarget(), -1);
        EXPECT_EQ(e->GetShots()->GetOwnerIndex(), kEnemyShotOwner);
    }
    SetGameMode(GAME_MODE_LOCAL_VERSUS);
}

TEST_F(EnemyTest, ATouchedYureiStaysPutFadesOverTwentyFramesAndRespawnsAtTheRight)
{
    // Enemy and racer share the origin, so they overlap from the first update.
    auto e = Racing(ENEMY_YUREI, 0.0f, 0.0f, 0.0f, 0.0f);
    for (int frame = 1; frame < 20; ++frame) {
        e->Update();
        ASSERT_EQ(e->GetHitState(), ENEMY_TOUCHED) << frame;
        // Each update takes 0.05 off the alpha, starting with the frame of the touch: 0.95 after
        // frame 1, 0.5 after frame 10 and 0.05 after frame 19. The tolerance absorbs the rounding
        // of repeated subtraction.
        EXPECT_NEAR(e->GetBody()->GetAlpha(), 1.0f - 0.05f * frame, 1e-5f) << frame;
        EXPECT_EQ(e->GetPosition().x, 0.0f) << "a yurei is not pushed";
        EXPECT_EQ(e->GetPosition().y, 0.0f);
    }
    EXPECT_EQ(racer[0].GetAction(), ACTION_TOUCHED);
    // The twentieth step would bring the alpha to 0, and that triggers the respawn within the same
    // update. The enemy is therefore already opaque and untouched again when this call returns.
    e->Update();
    EXPECT_EQ(e->GetRespawnCount(), 2) << "respawned on the twentieth frame";
    EXPECT_EQ(e->GetBody()->GetAlpha(), 1.0f);
    EXPECT_EQ(e->GetHitState(), ENEMY_NOT_HIT);
    EXPECT_GT(e->GetPosition().x, 9.0f);
}

TEST_F(EnemyTest, RuleThreeCountsAStruckEnemyForTheLocalPlayerOnlyOnceItIsOffTheScreen)
{
    SetGameMode(GAME_MODE_ARCADE);
    SetRaceRule(3);
    struct Case {
        std::int32_t action;
        int counted;
    };
    for (const Case c : {Case{ACTION_STRUCK, 1}, Case{ACTION_TOUCHED, 0}}) {
        SCOPED_TRACE(c.action);
        // The qualified call runs the status part's own Reset and not an override in the racer, so
        // the count from the struck case does not leak into the touched one.
        racer[0].CPlayerStatus::Reset();
        // The racer stands well away from the enemy, so the action set by hand is not replaced by
        // a real contact.
        auto e = Racing(ENEMY_ORVINEL, 0.0f, 0.0f, -4.0f, 3.0f);
        e->SetAction(c.action);
        e->Update();
        EXPECT_EQ(racer[0].GetEnemies(), 0) << "still on the screen";
        EXPECT_EQ(e->GetRespawnCount(), 1);
        // Far below the view. Leaving the screen is what both counts the enemy and respawns it; a
        // touched enemy takes the same path but adds nothing to the count.
        e->SetBodyPosition(0.0f, -30.0f, 0.0f);
        e->Update();
        EXPECT_EQ(racer[0].GetEnemies(), c.counted);
        EXPECT_EQ(e->GetRespawnCount(), 2);
        EXPECT_EQ(e->GetHitState(), ENEMY_NOT_HIT);
    }
    SetGameMode(GAME_MODE_LOCAL_VERSUS);
}

TEST_F(EnemyTest, APakoCarriesItsCatchUntilTheRacerIsOutThenDropsBelowTheScreen)
{
    // On a perch at the left half, where it may jump any frame.
    const Vec3 perch(-1.0f, -6.0f, 0.0f);
    // The racer hovers right above the perch, with the same x, so the jump leads straight into a
    // catch.
    auto e = Racing(ENEMY_PAKO, 0.0f, 0.0f, -1.0f, 0.0f);
    e->SetPerch(&perch);
    int frames = 0;
    // The jump is left to chance on each frame, so the loop waits for it, and the limit turns a
    // pako that never jumps into a failed assertion instead of a hang.
    while (!e->IsJumping() && frames++ < 1000)
        e->Update();
    ASSERT_TRUE(e->IsJumping());
    const std::int32_t contactsBefore = racer[0].GetContacts();
    e->Update();
    ASSERT_EQ(e->GetMotionState(), ENEMY_MOTION_TAKEOUT);
    EXPECT_EQ(racer[0].GetAction(), ACTION_HELD);
    EXPECT_EQ(racer[0].GetMotionState(), MOTION_PAKO_DAMAGE);
    // Taken after the catch, so the thirty frames of carrying can be shown to add no contact
    // although the two overlap throughout.
    const std::int32_t contactsAtCatch = racer[0].GetContacts();
    EXPECT_GT(contactsAtCatch, contactsBefore);
    for (int i = 0; i < 30; ++i) {
        // The racer is moved before the update, from x -1.0 to 0.45 in steps of 0.05, and the pako
        // must land on exactly the same coordinates. The comparison has no tolerance because the
        // position is taken over, not approached.
        racer[0].SetBodyPosition(-1.0f + 0.05f * i, 0.5f, 0.0f);
        e->Update();
        EXPECT_EQ(e->GetPosition().x, racer[0].GetPosition().x) << "on its catch";
        EXPECT_EQ(e->GetPosition().y, racer[0].GetPosition().y);
    }
    EXPECT_EQ(racer[0].GetContacts(), contactsAtCatch) << "one catch, one contact";
    // Being out ends the carry in two steps: the first update only lets go of the target, and the
    // next one moves the pako below the screen.
    racer[0].SetAction(ACTION_OUT);
    e->Update();
    EXPECT_EQ(e->GetContactTarget(), -1);
    e->Update();
    // Screen y grows downwards, so a top edge at or past the bottom of the logical screen means
    // that no part is visible.
    EXPECT_GE(Rect(*e).top, LogicScreenRect().bottom) << "below the screen";
    EXPECT_TRUE(e->IsJumping()) << "the perch is left of the middle: no respawn yet";
}

TEST_F(EnemyTest, RuleFiveFailsTheStageOnlyWhenTheLocalPlayerTouches)
{
    // Racer 0 is touched in both passes; only the index of the local player changes. With index 1
    // the touch still happens but the stage keeps running, so the failure depends on who was
    // touched.
    for (const int local : {0, 1}) {
        SCOPED_TRACE(local);
        SetGameMode(GAME_MODE_ARCADE);
        SetRaceRule(5);
        g_ArcadeResult = ARCADE_RUNNING;
        g_LocalPlayerIndex = local;
        auto e = Racing(ENEMY_ZIBBY, 0.0f, 0.0f, 0.0f, 0.0f);
        e->Update();
        EXPECT_EQ(racer[0].GetAction(), ACTION_TOUCHED);
        EXPECT_EQ(GetArcadeResult(), local == 0 ? ARCADE_FAILED : ARCADE_RUNNING);
    }
    g_LocalPlayerIndex = 0;
    g_ArcadeResult = ARCADE_RUNNING;
    SetGameMode(GAME_MODE_LOCAL_VERSUS);
}

TEST_F(EnemyTest, AFrozenEnemyNeitherShootsNorAnimatesAndSinksUntilTheIceGoes)
{
    // The unfrozen pass is the control: it shows that the same setup does shoot and animate, so
    // the silence of the frozen pass means something.
    for (const bool frozen : {false, true}) {
        SCOPED_TRACE(frozen);
        auto e = Racing(ENEMY_ORVINEL, 2.0f, 3.0f, -5.0f, -3.0f);
        e->SetMotionState(ENEMY_MOTION_ATTACK);
        // One update comes before the readings, so ticks and y are taken from an enemy already in
        // motion.
        e->Update();
        const float ticks = MotionTicks(*e);
        const float y = e->GetPosition().y;
        if (frozen) {
            e->Freeze();
            // The flying speed is cleared so that the fall starts from zero and each frame's speed
            // can be predicted exactly.
            e->SetVelocity(Vec3());
        }
        float fall = 0.0f;
        for (int frame = 1; frame <= 40; ++frame) {
            e->Update();
            if (frozen) {
                // The speed grows by 0.00375 a frame and is applied in the same frame, so the drop
                // is the sum of 0.00375 times 1 to 40, that is 0.00375 * 820 = 3.075.
                fall += 0.00375f * static_cast<float>(frame);
                EXPECT_NEAR(e->GetVy(), -0.00375f * static_cast<float>(frame), 1e-5f) << frame;
            }
        }
        if (!frozen) {
            // The 41 updates at a sixtieth of a second last about 0.68 seconds, longer than the
            // interval of 0.5, so at least one volley must be out.
            EXPECT_GE(e->GetShots()->GetList().GetCount(), 1u) << "a volley every half second";
            EXPECT_GT(MotionTicks(*e), ticks);
            continue;
        }
        EXPECT_EQ(e->GetShots()->GetList().GetCount(), 0u);
        EXPECT_EQ(MotionTicks(*e), ticks);
        EXPECT_NEAR(e->GetPosition().y, y - fall, 1e-3f);
        EXPECT_EQ(e->GetAction(), ACTION_FROZEN);
        // Held on the screen until two seconds of ice have gone.
        for (int frame = 0; frame < 85; ++frame) {
            // Put back on every frame, since the continuing fall would carry it off the screen and
            // cause a respawn. With the 40 frames before, these 85 make 125, just past the 120
            // that two seconds take.
            e->SetBodyPosition(2.0f, 2.0f, 0.0f);
            e->Update();
        }
        EXPECT_EQ(e->GetRespawnCount(), 1);
        EXPECT_EQ(e->GetAction(), ACTION_FREE);
        EXPECT_EQ(e->GetVy(), 0.0f);
        // A negative index means the ice effect is no longer in the list.
        EXPECT_LT(e->GetEffects()->FindIndex(kIceEffect), 0);
    }
}

TEST_F(EnemyTest, TurretVolleysFollowRacerZerosScore)
{
    struct Case {
        int mode, rule;
        std::int32_t score;
        std::uint32_t lo, hi; // the obstacles of a volley lie in [lo, hi)
    };
    const Case cases[] = {
        {GAME_MODE_CHALLENGE, RACE_RULE_PLAIN, 0, 0, 3},
        {GAME_MODE_CHALLENGE, RACE_RULE_PLAIN, 150000, 3, 11},
        {GAME_MODE_ARCADE, 0, 25000, 0, 5},
        {GAME_MODE_ARCADE, 0, 900000, 3, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "score " << c.score << " mode " << c.mode);
        for (std::uint32_t seed = 1; seed <= 8; ++seed) {
            SetGameMode(c.mode);
            SetRaceRule(c.rule);
            auto e = Racing(ENEMY_ORVINEL, 3.0f, 0.0f, -5.0f, -3.0f);
            e->SetTurretMode(1);
            // Racing has already run Setup with the turret flag off, so it has to run again for
            // the flag to take effect. It comes before the seeding, so its own random draws cannot
            // shift the one predicted below.
            e->Setup(ptrs);
            racer[0].SetScore(c.score);
            SeedRandom(seed);
            RandomState copy = g_RandomState;
            // The first draw of a volley decides its size. For the range 3 to 11 a draw of 13
            // gives 3 + 13 % 8 = 8 obstacles; for 0 to 3 the result can be 0, an empty volley.
            // Stepping the copy leaves the global state for the enemy to use.
            const std::uint32_t expected = c.lo + XorShift128Step(copy) % (c.hi - c.lo);
            const float interval = e->GetShotInterval();
            // One frame as long as the interval makes a single call fire exactly one volley. The
            // usual frame time is restored at once, because it is global.
            g_FrameSeconds = interval;
            e->UpdateShooting();
            g_FrameSeconds = 1.0f / 60.0f;
            EXPECT_EQ(e->GetShots()->GetList().GetCount(), expected) << "seed " << seed;
        }
    }
    // Outside those: one or two knives from the left edge, flying right.
    SetGameMode(GAME_MODE_LOCAL_VERSUS);
    SetRaceRule(RACE_RULE_PLAIN);
    auto e = Racing(ENEMY_ZIBBY, 3.0f, 0.0f, -5.0f, -3.0f);
    e->SetTurretMode(1);
    e->Setup(ptrs);
    g_FrameSeconds = 1.0f;
    e->UpdateShooting();
    g_FrameSeconds = 1.0f / 60.0f;
    const std::uint32_t n = e->GetShots()->GetList().GetCount();
    EXPECT_TRUE(n == 1 || n == 2) << n;
    float w = 0.0f;
    float h = 0.0f;
    camera.GetViewSize(&w, &h);
    for (std::uint32_t i = 0; i < n; ++i) {
        // The view is centred on x = 0, so its left edge lies at -0.5 * w and the knives start a
        // tenth of the width outside it.
        EXPECT_FLOAT_EQ(e->GetShots()->GetList().GetAt(i)->GetPositionPtr()->x, -0.6f * w);
        EXPECT_GT(e->GetShots()->GetList().GetAt(i)->GetMoveVector()->x, 0.0f);
    }
    SetGameMode(GAME_MODE_LOCAL_VERSUS);
}

TEST_F(EnemyTest, ARespawnDrawsMotionThenHeightThenSign)
{
    auto e = Racing(ENEMY_ZIBBY, -20.0f, 0.0f, -5.0f, -3.0f);
    // Scales heights to the zoom: the half-angle tangent at 60 degrees over that at 60 / zoom. At
    // zoom 1 it is 1; at zoom 2 the view spans 30 degrees, k is about 2.155 and a height of 3.4
    // shrinks to about 1.58, so the enemy stays inside the narrower view.
    const float k = std::tan(0.5235988f) / std::tan((60.0f / camera.GetZoom()) * 0.008726646f);
    for (std::uint32_t seed = 3; seed < 11; ++seed) {
        SeedRandom(seed);
        RandomState copy = g_RandomState;
        const std::uint32_t motion = XorShift128Step(copy) % 2;
        // Heights run from 0.0 to 3.4 in steps of 0.1. A second draw of 100 gives 100 % 35 = 30,
        // so 3.0, and an even third draw turns it into -3.0. The sign is drawn even when the
        // height is 0, which keeps the number of draws constant.
        float a = static_cast<float>(XorShift128Step(copy) % 35) * 0.1f;
        if (XorShift128Step(copy) % 2 == 0)
            a = -a;
        e->Respawn();
        EXPECT_EQ(e->GetMotionState(), static_cast<std::int32_t>(motion)) << seed;
        EXPECT_FLOAT_EQ(e->GetPosition().x, 10.0f);
        EXPECT_NEAR(e->GetPosition().y, a / k, 1e-5f) << seed;
        EXPECT_FLOAT_EQ(e->GetVx(), motion == 0 ? -0.05f : -0.1125f);
        EXPECT_EQ(g_RandomState.w, copy.w) << "three draws, no more";
        EXPECT_EQ(g_RandomState.x, copy.x);
    }
}

TEST_F(EnemyTest, AContactCountsOnceWhenItStartsNotEveryFrameOfOverlap)
{
    auto e = Racing(ENEMY_ORVINEL, 0.0f, 0.0f, 0.0f, 0.0f);
    const std::int32_t before = racer[0].GetContacts();
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(e->FindContact());
    EXPECT_EQ(racer[0].GetContacts(), before + 1);
    // The call made while the two are apart is the one that ends the contact. Without it the enemy
    // would not see the gap, and the next overlap would pass for the same contact.
    racer[0].SetBodyPosition(-5.0f, -3.0f, 0.0f);
    EXPECT_FALSE(e->FindContact());
    racer[0].SetBodyPosition(0.0f, 0.0f, 0.0f);
    EXPECT_TRUE(e->FindContact());
    EXPECT_EQ(racer[0].GetContacts(), before + 2) << "a new contact";
}

} // namespace
} // namespace racetest
