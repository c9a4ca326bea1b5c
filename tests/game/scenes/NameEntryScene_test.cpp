// The name entry without pictures: the character grid's moves, typing and
// deleting, the entry stored in the local challenge table (and read back
// from Record.dat), the table's gap, the upload question and its worker
// with fake uploaders, and the unlock notice.
#include "../save/SaveFixture.h"

#include "game/base/GameGlobals.h"
#include "game/base/MenuButtons.h"
#include "game/base/RecordUpload.h"
#include "game/race/Racer.h"
#include "game/scenes/NameEntryScene.h"
#include "game/support/GameStateGuard.h"
#include "game/support/MenuInput.h"
#include "support/ThreadCount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Stands in for the uploader the scene's worker calls. It can take a set time and give a set
// answer. It runs on the worker's thread while the test reads it from its own.
class FakeUploader : public IRecordUploader {
public:
    explicit FakeUploader(bool answer, std::chrono::milliseconds delay = 0ms) : m_answer(answer), m_delay(delay) {}
    bool UploadRecord(const CSaveData& /*saveData*/, const NameRecord& row) override
    {
        std::this_thread::sleep_for(m_delay);
        // The row is a plain struct, so it is written before the two atomics. A test that has
        // loaded calls as 1 or finished as true therefore sees the whole row. Setting the atomics
        // first would let it read a half-written one.
        seen = row;
        ++calls;
        finished = true;
        return m_answer;
    }

    std::atomic<int> calls{0};
    std::atomic<bool> finished{false};
    NameRecord seen{};

private:
    bool m_answer;
    std::chrono::milliseconds m_delay;
};

// Plays one scene object through real button presses, with one human racer and the default record
// table. Tests enter the scene several times on the same object, so Enter must work after an
// earlier entry as well as on a fresh scene.
class NameEntryTest : public savetest::SaveTest {
protected:
    void SetUp() override
    {
        SetGameMode(GAME_MODE_CHALLENGE);
        save.SetRecordDefaults();
        SetSaveData(&save);
        racers[0].SetControlState(RACER_HUMAN);
        // An odd amount on purpose in the checks: the tests expect the stored flap total to grow
        // by exactly these 12, once per entry.
        racers[0].GetScoreData()->flaps = 12;
        for (int i = 1; i < 4; ++i)
            racers[i].SetControlState(RACER_ABSENT);
    }
    // The installed uploader is a local of the test body. An ASSERT that fails there returns
    // before the test's own reset, so the pointer is cleared here too.
    void TearDown() override { SetRecordUploader(nullptr); }
    // The score is set before Init because the rank is checked right after it. The ASSERT inside
    // ends only this helper, not the calling test.
    void Enter(int score)
    {
        SetChallengeScore(score);
        ASSERT_EQ(scene.Init(racers), 1);
    }
    // One press lasts one Update. Clearing afterwards keeps the button from being seen as pressed
    // again in the next one.
    void Press(int button)
    {
        input.Press(0, button);
        scene.Update(&input);
        input.Clear();
    }
    // Typed at the grid: each index's cell chosen with decide.
    void Type(std::initializer_list<int> cells)
    {
        for (int cell : cells) {
            // Jumps straight to the cell, so typing does not depend on the grid's moves. The space
            // and end keys are cells like the letters and are chosen the same way.
            scene.SetCursor(cell);
            Press(kButtonConfirm);
        }
    }
    // Until the worker has answered (generous: the machine may be loaded).
    bool WaitForAnswer()
    {
        const auto end = std::chrono::steady_clock::now() + 20s;
        // No Update runs in this loop, so the state has to leave UPLOAD_SENDING through the
        // worker's answer alone, not through a frame.
        while (scene.GetUploadState() == UPLOAD_SENDING) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    // The end key finishes the entry and raises the question. It opens on "upload", so confirming
    // at once sends, while one step right first declines.
    void CommitAndAnswer(bool upload)
    {
        Type({kGridEndKey});
        ASSERT_EQ(scene.GetUploadState(), UPLOAD_ASKING);
        if (!upload)
            Press(kButtonRight);
        Press(kButtonConfirm);
    }

    // Members are destroyed in reverse order: the scene goes before the racers and the save data
    // it was given, and the guard goes last.
    gametest::GameStateGuard state;
    CSaveData save;
    CRacer racers[4];
    CNameEntryScene scene;
    gametest::MenuInput input;
};

TEST_F(NameEntryTest, GridMovesWrapAndSkipTheBlankPlace)
{
    enum Move { UP, DOWN, LEFT, RIGHT };
    // Rows hold 16 cells, so 20 up is 4 and 20 down is 36. The last row runs from 80 to 92 without
    // 90: 74 down would land on 90 and goes to 91, and 89 right skips to 91. Column 13 has no cell
    // in that row, so 13 up goes on to 77.
    const struct {
        int from;
        Move move;
        int to;
    } cases[] = {
        {74, DOWN, 91},  {89, RIGHT, 91}, {80, LEFT, 92},  {92, RIGHT, 80}, {91, LEFT, 89}, {91, RIGHT, 92},
        {0, UP, 80},     {10, UP, 91},    {13, UP, 77},    {91, UP, 75},    {80, DOWN, 0},  {77, DOWN, 13},
        {91, DOWN, 11},  {75, DOWN, 91},  {0, LEFT, 15},   {16, LEFT, 31},  {15, RIGHT, 0}, {31, RIGHT, 16},
        {20, UP, 4},     {20, DOWN, 36},  {20, LEFT, 19},  {20, RIGHT, 21},
    };
    for (const auto& c : cases) {
        const int to = c.move == UP     ? CNameEntryScene::GridUp(c.from)
                       : c.move == DOWN ? CNameEntryScene::GridDown(c.from)
                       : c.move == LEFT ? CNameEntryScene::GridLeft(c.from)
                                        : CNameEntryScene::GridRight(c.from);
        EXPECT_EQ(to, c.to) << "from " << c.from << " move " << c.move;
    }
    // Through the buttons, both sets of direction buttons.
    Enter(15500);
    scene.SetCursor(74);
    Press(kButtonDownAlt);
    EXPECT_EQ(scene.GetCursor(), 91);
    Press(kButtonLeft);
    EXPECT_EQ(scene.GetCursor(), 89);
    int column = 0;
    int row = 0;
    // 74 is 4 * 16 + 10, hence column 10 in row 4.
    CNameEntryScene::GridCell(74, &column, &row);
    EXPECT_EQ(column, 10);
    EXPECT_EQ(row, 4);
}

TEST_F(NameEntryTest, TypingStopsAtFiveCharactersAndCancelDeletesTheLast)
{
    Enter(15500);
    // Ranks count from 0, so 5 is the sixth place, between the default 16000 and 15000.
    ASSERT_EQ(scene.GetRank(), 5);
    Press(kButtonCancel);
    EXPECT_EQ(scene.GetNameLength(), 0) << "an empty name stays empty";
    EXPECT_EQ(scene.GetEntry().name[0], kGridBlank);
    // The space counts towards the length like any character: four cells chosen, length 4.
    Type({3, kGridSpaceKey, 40, 41});
    EXPECT_EQ(scene.GetNameLength(), 4);
    EXPECT_EQ(scene.GetEntry().name[1], kGridBlank) << "the space key enters the blank code";
    EXPECT_NE(scene.GetCursor(), kGridEndKey);
    Type({50});
    EXPECT_EQ(scene.GetNameLength(), 5);
    EXPECT_EQ(scene.GetCursor(), kGridEndKey) << "a full name moves to the end key";
    // Type moves the cursor off the end key itself, so this reaches the length check and not just
    // the cursor's jump.
    Type({7});
    EXPECT_EQ(scene.GetNameLength(), 5) << "a sixth character is not taken";
    EXPECT_EQ(scene.GetEntry().name[4], 50);
    Press(kButtonCancel);
    EXPECT_EQ(scene.GetNameLength(), 4);
    EXPECT_EQ(scene.GetEntry().name[4], kGridBlank);
    EXPECT_FALSE(scene.IsStored());
    EXPECT_EQ(scene.GetUploadState(), UPLOAD_NONE);
}

TEST_F(NameEntryTest, TheEntryIsStoredWithItsDateAndReadBackFromRecordDat)
{
    // Taken before entering, so the check below also catches flaps added too early.
    const std::uint32_t flaps = save.GetRecord()->flapTotal;
    Enter(15500);
    ASSERT_EQ(scene.GetRank(), 5);
    Type({0, 1, 2});
    // Until stored, the table opens a gap at the rank.
    int rows[CNameEntryScene::kBrowseRows] = {};
    int count = 0;
    // The five rows are centred on the rank: 5 - 2 = 3 up to 5 + 2 = 7. Row 5 is the gap and has
    // no record yet, so rows below it show the record one place up, as row 6 shows record 5.
    scene.ShownRows(rows, &count);
    ASSERT_EQ(count, 5);
    EXPECT_EQ(rows[0], 3);
    EXPECT_EQ(rows[4], 7);
    EXPECT_EQ(scene.RecordOfRow(4), 4);
    EXPECT_EQ(scene.RecordOfRow(5), -1);
    EXPECT_EQ(scene.RecordOfRow(6), 5);
    Type({kGridEndKey});
    EXPECT_TRUE(scene.IsStored());
    EXPECT_EQ(scene.GetUploadState(), UPLOAD_ASKING);
    for (int r = 0; r < kNameRanks; ++r)
        EXPECT_EQ(scene.RecordOfRow(r), r) << "every record once, the entry at its place";
    EXPECT_EQ(save.GetRecord()->flapTotal, flaps + 12);

    ASSERT_TRUE(save.WriteRecord());
    // A second object reads the file, so the values checked below cannot come from the memory that
    // was written.
    CSaveData reread;
    ASSERT_TRUE(reread.ReadRecord());
    const RecordBlock& block = *reread.GetRecord();
    const NameRecord& entry = block.local[5];
    // Places not typed hold the blank code, not zero: 0 is itself a character of the grid, the
    // first one typed here.
    const std::uint8_t name[5] = {0, 1, 2, kGridBlank, kGridBlank};
    EXPECT_EQ(std::memcmp(entry.name, name, 5), 0);
    EXPECT_EQ(entry.score, 15500u);
    EXPECT_EQ(entry.year, 2024);
    EXPECT_EQ(entry.month, 5);
    EXPECT_EQ(entry.day, 17);
    // Inserting at 5 leaves the ranks above alone and pushes the rest down one: 15000 goes from 5
    // to 6, and the record that was at 18 ends up at 19.
    EXPECT_EQ(block.local[4].score, 16000u);
    EXPECT_EQ(block.local[6].score, 15000u) << "the ranks below moved down";
    EXPECT_EQ(block.local[19].score, 2000u) << "the old last record fell off";
    EXPECT_EQ(block.flapTotal, flaps + 12);
    EXPECT_EQ(std::memcmp(block.online, save.GetRecord()->online, sizeof block.online), 0);
}

TEST_F(NameEntryTest, AScoreBelowEveryRecordBrowsesTheTableAndStoresNothingButTheFlaps)
{
    // A copy of the whole block, not a pointer, since the live one changes when the scene stores.
    const RecordBlock before = *save.GetRecord();
    Enter(500);
    ASSERT_EQ(scene.GetRank(), -1);
    // The table has 20 ranks and shows 10 rows, so the first row can be 10 at most. The presses
    // beyond that must stop there, and one step up then gives 9, showing rows 9 to 18.
    for (int i = 0; i < 14; ++i)
        Press(kButtonDown);
    EXPECT_EQ(scene.GetFirstRow(), CNameEntryScene::kLastFirstRow);
    Press(kButtonUpAlt);
    EXPECT_EQ(scene.GetFirstRow(), 9u);
    int rows[CNameEntryScene::kBrowseRows] = {};
    int count = 0;
    scene.ShownRows(rows, &count);
    EXPECT_EQ(count, 10);
    EXPECT_EQ(rows[0], 9);
    EXPECT_EQ(rows[9], 18);
    // Without a rank there is no name to type, so confirm does the end key's work: it stores the
    // flaps and raises the question.
    Press(kButtonConfirm);
    EXPECT_TRUE(scene.IsStored());
    EXPECT_EQ(scene.GetUploadState(), UPLOAD_ASKING);
    EXPECT_EQ(std::memcmp(before.local, save.GetRecord()->local, sizeof before.local), 0);
    EXPECT_EQ(save.GetRecord()->flapTotal, before.flapTotal + 12);
}

TEST_F(NameEntryTest, TheUploadAnswerDecidesThePictureAndTheDefaultUploaderFails)
{
    // With install false no uploader is set, and the default one must end in the same failed state
    // as a refusal.
    struct Case {
        const char* name;
        bool install;
        bool answer;
        int state;
    } cases[] = {
        {"sent", true, true, UPLOAD_SENT},
        {"refused", true, false, UPLOAD_FAILED},
        {"not built", false, false, UPLOAD_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pass before stored its entry in this table, so each pass starts again from the
        // defaults.
        save.SetRecordDefaults();
        FakeUploader fake(c.answer);
        SetRecordUploader(c.install ? &fake : nullptr);
        Enter(15500);
        Type({9, 8});
        CommitAndAnswer(true);
        ASSERT_TRUE(WaitForAnswer());
        EXPECT_EQ(scene.GetUploadState(), c.state);
        if (c.install) {
            EXPECT_EQ(fake.calls.load(), 1);
            EXPECT_EQ(fake.seen.score, 15500u);
            EXPECT_EQ(fake.seen.name[1], 8);
        }
        EXPECT_FALSE(scene.GetMenu()->IsOpen());
        // Confirming the result picture clears the state, joins the worker and opens the menu.
        // This score earns no unlock notice, so nothing comes in between.
        Press(kButtonConfirm);
        EXPECT_EQ(scene.GetUploadState(), UPLOAD_NONE);
        EXPECT_FALSE(scene.IsUploadRunning()) << "joined once answered";
        EXPECT_TRUE(scene.GetMenu()->IsOpen());
        EXPECT_TRUE(scene.IsCommitted());
        EXPECT_EQ(GetChallengeResult(), CHALLENGE_RECORD_ENTERED);
        SetRecordUploader(nullptr);
    }
    // Declining sends nothing and goes to the menu.
    FakeUploader fake(true);
    SetRecordUploader(&fake);
    save.SetRecordDefaults();
    Enter(15500);
    // No name was typed here: the end key accepts an empty name and still asks.
    CommitAndAnswer(false);
    EXPECT_EQ(scene.GetUploadState(), UPLOAD_NONE);
    EXPECT_TRUE(scene.GetMenu()->IsOpen());
    EXPECT_EQ(fake.calls.load(), 0);
}

TEST_F(NameEntryTest, TheWorkerIsJoinedWhenTheSceneIsReleasedOrEnteredAgainWhileItUploads)
{
    for (int leave = 0; leave < 2; ++leave) {
        // Counted before the worker exists, so that a thread left behind shows up as a higher
        // number at the end.
        const int before = qentest::ThreadCount();
        // The delay keeps the worker busy while the scene is left. Release and Init must both wait
        // for it, because the uploader is a local that is destroyed at the end of the pass.
        FakeUploader slow(true, 300ms);
        SetRecordUploader(&slow);
        save.SetRecordDefaults();
        Enter(15500);
        CommitAndAnswer(true);
        EXPECT_EQ(scene.GetUploadState(), UPLOAD_SENDING);
        // While sending, nothing reacts.
        Press(kButtonConfirm);
        EXPECT_FALSE(scene.GetMenu()->IsOpen());
        if (leave == 0)
            scene.Release();
        else
            Enter(15500);
        EXPECT_TRUE(slow.finished.load()) << "waited for, not left running";
        EXPECT_FALSE(scene.IsUploadRunning());
        EXPECT_TRUE(qentest::ThreadsBackTo(before));
        SetRecordUploader(nullptr);
    }
}

TEST_F(NameEntryTest, TheUnlockNoticeComesOnceBetweenTheAnswerAndTheMenu)
{
    ASSERT_FALSE(save.IsExtraUnlocked());
    Enter(60000);
    // Tells whether the extra was unlocked on entering, not now. This entry unlocks it, so only
    // the next Enter reports true.
    EXPECT_FALSE(scene.WasUnlockedBefore());
    ASSERT_EQ(scene.GetRank(), 0);
    Type({1});
    CommitAndAnswer(false);
    EXPECT_TRUE(scene.HasUnlockNotice());
    EXPECT_FALSE(scene.GetMenu()->IsOpen()) << "the notice first";
    // With a notice pending the scene is not committed by the answer; the confirm that closes the
    // notice does it, together with opening the menu.
    EXPECT_FALSE(scene.IsCommitted());
    Press(kButtonConfirm);
    EXPECT_FALSE(scene.HasUnlockNotice());
    EXPECT_TRUE(scene.GetMenu()->IsOpen());
    EXPECT_TRUE(scene.IsCommitted());

    // Already unlocked: no notice again.
    Enter(70000);
    EXPECT_TRUE(scene.WasUnlockedBefore());
    Type({2});
    CommitAndAnswer(false);
    EXPECT_FALSE(scene.HasUnlockNotice());
    EXPECT_TRUE(scene.GetMenu()->IsOpen());
}

} // namespace
