/*
 * Checks how CSaveData stores the play time and the high scores in Record.dat and how new scores
 * enter the tables. The file tests work on raw bytes: a 4-byte header, then a 2088-byte block with
 * the play time, 10 ranks of 6 stages, and two name tables of 20 rows. The ranking tests start
 * from SetRecordDefaults and stay in memory, using the evenly spaced default scores as known
 * neighbours. Play time depends on the fixture's clock, which stands at 1000 ms until a test moves
 * it.
 */
#include "SaveFixture.h"

#include <cstring>

namespace {

using namespace savetest;

TEST_F(SaveTest, AMissingRecordGetsDatedDefaultsWrittenAtOnce)
{
    CSaveData save;
    EXPECT_TRUE(save.ReadRecord());
    EXPECT_EQ(save.GetLastRecordRead(), SaveReadResult::Reset);
    const std::string f = Read(RecordPath());
    ASSERT_EQ(f.size(), 2092u);
    EXPECT_EQ(Get16(f, 0), 4096);
    EXPECT_EQ(Get16(f, 2), 2088);
    EXPECT_EQ(Get32(f, 4), 0u);
    EXPECT_EQ(Get32(f, 8), 0u);
    for (int r = 0; r < 10; ++r)
        for (int s = 0; s < 6; ++s) {
            // Stage scores are stored rank by rank with all six stages in a row: a record takes 24
            // bytes, a rank 144.
            const std::size_t at = 12 + 144 * r + 24 * s;
            EXPECT_EQ(Get32(f, at), static_cast<std::uint32_t>(10000 - 1000 * r)) << r << "," << s;
            EXPECT_EQ(Get32(f, at + 4), 0u);
            EXPECT_EQ(Get16(f, at + 20), 2024);
            EXPECT_EQ(f[at + 22], 5);
            EXPECT_EQ(f[at + 23], 17);
        }
    // The local table starts at 1452 and the online one at 1772, 20 rows of 16 bytes later. Both
    // get the same defaults.
    for (std::size_t table : {std::size_t(1452), std::size_t(1772)})
        for (int i = 0; i < 20; ++i) {
            const std::size_t at = table + 16 * i;
            EXPECT_EQ(f.substr(at, 8), std::string("\x12\x0C\x0A\x7F\x7F\0\0\0", 8));
            EXPECT_EQ(Get32(f, at + 8), static_cast<std::uint32_t>(20000 - 1000 * i));
            EXPECT_EQ(Get16(f, at + 12), 2024);
            EXPECT_EQ(f[at + 14], 5);
            EXPECT_EQ(f[at + 15], 17);
        }
}

TEST_F(SaveTest, EveryRecordFieldSurvivesAWriteAndARead)
{
    CSaveData out;
    out.ReadRecord();
    RecordBlock& r = *out.GetRecord();
    auto* bytes = reinterpret_cast<std::uint8_t*>(&r);
    // The step of 7 gives a pattern that repeats only after 256 bytes, so a field written to a
    // neighbour's place or left out does not compare equal. Such arbitrary values still read back
    // as Read, not Repaired.
    for (std::size_t i = 0; i < sizeof r; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const std::uint32_t playTime = r.playTimeMs;
    qplat::SetTestClock(1000); // no time passes: the play time is written as it is
    ASSERT_TRUE(out.WriteRecord());

    const std::string f = Read(RecordPath());
    EXPECT_EQ(Get32(f, 4), playTime);
    EXPECT_EQ(Get32(f, 12 + 144 * 3 + 24 * 4), r.stage[3][4].score);
    // The last row of the file: 1772 + 304 + 12 = 2088, four bytes before its end.
    EXPECT_EQ(Get16(f, 1772 + 16 * 19 + 12), r.online[19].year);

    CSaveData in;
    ASSERT_TRUE(in.ReadRecord());
    EXPECT_EQ(in.GetLastRecordRead(), SaveReadResult::Read);
    EXPECT_EQ(std::memcmp(in.GetRecord(), out.GetRecord(), sizeof(RecordBlock)), 0);
}

// WriteRecord adds the time since the last load or write to the total and restarts the count.
// Without the restart the second write would add 7000 to 5000 and store 12000.
TEST_F(SaveTest, PlayTimeIsCountedOnceAcrossWrites)
{
    CSaveData save;
    save.ReadRecord(); // at 1000 ms
    qplat::SetTestClock(6000);
    EXPECT_EQ(save.GetMsSinceLoad(), 5000u);
    ASSERT_TRUE(save.WriteRecord());
    EXPECT_EQ(Get32(Read(RecordPath()), 4), 5000u);
    EXPECT_EQ(save.GetMsSinceLoad(), 0u) << "the time written is not counted again";
    qplat::SetTestClock(8000);
    ASSERT_TRUE(save.WriteRecord());
    EXPECT_EQ(Get32(Read(RecordPath()), 4), 7000u);
    // What the records screen shows: the total plus the time since.
    EXPECT_EQ(save.GetRecord()->playTimeMs + save.GetMsSinceLoad(), 7000u);
}

TEST_F(SaveTest, PlayTimeStopsAtItsLimitInsteadOfWrapping)
{
    CSaveData save;
    save.ReadRecord();
    save.GetRecord()->playTimeMs = 0xFFFFFF00u;
    // 0x1000 ms pass, which is more than the 0x100 left below the 32-bit limit. Plain addition
    // would wrap to 0xF00, and hours of play would turn into under four seconds.
    qplat::SetTestClock(1000 + 0x1000);
    ASSERT_TRUE(save.WriteRecord());
    EXPECT_EQ(save.GetRecord()->playTimeMs, 0xFFFFFFFFu);
}

TEST_F(SaveTest, DamagedRecordFilesKeepWhatTheyHoldAndDefaultTheRest)
{
    // Offsets here count from the start of the block, 4 less than in the file.
    std::string block(2088, '\0');
    Put32(block, 0, 123456);
    Put32(block, 4, 77);
    Put32(block, 8, 99999);                // stage 0, rank 0
    Put32(block, 1448 + 8, 55555);         // local row 0
    Put32(block, 1768 + 16 * 19 + 8, 42);  // online row 19
    const struct {
        const char* what;
        // The length the header claims, against the number of block bytes really put in the file.
        // The two differ where the file is cut short or the block is longer than 2088.
        std::uint16_t length;
        std::size_t stored;
        // Whether the marked score in each table is expected from the file; if not, its default
        // must show.
        bool stage, local, lastOnline;
    } cases[] = {
        {"the whole block", 2088, 2088, true, true, true},
        {"a block cut by the file's end", 2088, 1470, true, true, false},
        {"a short block", 32, 32, true, false, false},
        {"a longer block", 3000, 2088, true, true, true},
        {"no block", 0, 0, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file(4, '\0');
        Put16(file, 0, 4096);
        Put16(file, 2, c.length);
        file += block.substr(0, c.stored);
        if (c.length > 2088)
            file += std::string(c.length - 2088, '\x55');
        Write(RecordPath(), file);
        CSaveData save;
        ASSERT_TRUE(save.ReadRecord());
        // Only a block of exactly 2088 bytes that is fully there counts as Read. A longer one is
        // Repaired although no value is lost.
        EXPECT_EQ(save.GetLastRecordRead(), c.length == 2088 && c.stored == 2088 ? SaveReadResult::Read
                                                                                 : SaveReadResult::Repaired);
        const RecordBlock& r = *save.GetRecord();
        EXPECT_EQ(r.playTimeMs, c.stored >= 4 ? 123456u : 0u);
        EXPECT_EQ(r.stage[0][0].score, c.stage ? 99999u : 10000u);
        // The last stage record ends at block offset 1448. If it is there, its stored 0 is kept,
        // as a score of 0 is no damage; otherwise the default 1000 for rank 9 applies.
        EXPECT_EQ(r.stage[9][5].score, c.stored >= 1448 ? 0u : 1000u);
        EXPECT_EQ(r.local[0].score, c.local ? 55555u : 20000u);
        EXPECT_EQ(r.online[19].score, c.lastOnline ? 42u : 1000u);
        EXPECT_EQ(Read(RecordPath()), file) << "reading never rewrites the file";
    }
}

// Nothing is taken over from a newer file, even with the right length: it is overwritten at once,
// and offset 12 then holds the default top score.
TEST_F(SaveTest, RecordVersionsAboveTheCurrentOneAreReplaced)
{
    std::string file(4, '\0');
    Put16(file, 0, 4097);
    Put16(file, 2, 2088);
    file += std::string(2088, '\x11');
    Write(RecordPath(), file);
    CSaveData save;
    EXPECT_TRUE(save.ReadRecord());
    EXPECT_EQ(save.GetLastRecordRead(), SaveReadResult::Reset);
    EXPECT_EQ(save.GetRecord()->stage[0][0].score, 10000u);
    EXPECT_EQ(Get32(Read(RecordPath()), 12), 10000u);
}

// The tag marks the record, so a test can tell the new one from an old one with the same score.
StageRecord Stage(std::uint32_t score, std::uint32_t tag)
{
    StageRecord r{};
    r.score = score;
    r.tally[0] = tag;
    return r;
}

TEST_F(SaveTest, StageRecordsGoToTheirRankTiesAbove)
{
    CSaveData save;
    save.SetRecordDefaults();
    // Set after the defaults were dated 2024, so the year shows which records were inserted.
    SetSaveDateForTesting(2030, 12, 31);

    StageRecord tie = Stage(7000, 1); // equal to rank 3
    EXPECT_EQ(save.InsertStageRecord(&tie, 2), 1);
    // A reference to the live tables, so later checks see each insert; the copy taken further down
    // is what stays fixed.
    const RecordBlock& r = *save.GetRecord();
    EXPECT_EQ(r.stage[3][2].tally[0], 1u);
    EXPECT_EQ(r.stage[4][2].score, 7000u) << "the old 7000 moved down";
    EXPECT_EQ(r.stage[9][2].score, 2000u) << "the old 1000 dropped out";
    EXPECT_EQ(r.stage[3][2].year, 2030);
    EXPECT_EQ(r.stage[3][2].day, 31);
    EXPECT_EQ(tie.year, 2030) << "the caller's record is stamped too";
    EXPECT_EQ(r.stage[3][1].score, 7000u) << "other stages untouched";
    EXPECT_EQ(r.stage[4][1].score, 6000u);

    const RecordBlock before = r;
    // Below the last rank, now 2000. The insert still returns 1 and changes nothing, so the result
    // says that the call was valid, not that the score was ranked.
    StageRecord low = Stage(999, 2);
    EXPECT_EQ(save.InsertStageRecord(&low, 2), 1);
    EXPECT_EQ(std::memcmp(&before, &r, sizeof before), 0);

    // Would take first place in any stage, so an unchanged table shows that the index was refused.
    // Valid stages are 0 to 5.
    StageRecord top = Stage(20000, 3);
    EXPECT_EQ(save.InsertStageRecord(nullptr, 0), 0);
    EXPECT_EQ(save.InsertStageRecord(&top, 6), 0) << "stage out of range";
    EXPECT_EQ(save.InsertStageRecord(&top, -1), 0);
    EXPECT_EQ(std::memcmp(&before, &r, sizeof before), 0);
}

NameRecord Name(std::uint32_t score, std::uint8_t code)
{
    NameRecord r{};
    r.score = score;
    r.name[0] = code;
    return r;
}

TEST_F(SaveTest, NameRecordsRankInTheirOwnTable)
{
    CSaveData save;
    save.SetRecordDefaults();
    // A score equal to an old one ranks above it: 20000 gives rank 0, and 1000 still takes the
    // last rank, 19. Anything lower gives -1.
    const struct {
        std::uint32_t score;
        int rank;
    } ranks[] = {{25000, 0}, {20000, 0}, {19999, 1}, {1000, 19}, {999, -1}, {0, -1}};
    for (const auto& c : ranks) {
        const NameRecord n = Name(c.score, 0);
        EXPECT_EQ(save.FindNameRank(&n, 0), c.rank) << c.score;
    }
    // No record at all answers rank 0 on either table, as the insert's own
    // failure for it does (0); no caller passes one.
    EXPECT_EQ(save.FindNameRank(nullptr, 0), 0);
    EXPECT_EQ(save.FindNameRank(nullptr, 1), 0);

    // Ties with the default 15000 at online rank 5, takes that place and moves the old row to 6.
    // The second argument picks the table: 0 is local, 1 online.
    NameRecord online = Name(15000, 44);
    EXPECT_EQ(save.InsertNameRecord(&online, 1), 1);
    EXPECT_EQ(save.GetRecord()->online[5].name[0], 44);
    EXPECT_EQ(save.GetRecord()->online[6].score, 15000u);
    EXPECT_EQ(save.GetRecord()->local[5].name[0], 18) << "the local table is untouched";
    NameRecord low = Name(10, 1);
    EXPECT_EQ(save.InsertNameRecord(&low, 0), 1);
    EXPECT_EQ(save.GetRecord()->local[19].score, 1000u);
    EXPECT_EQ(save.InsertNameRecord(nullptr, 0), 0);
}

TEST_F(SaveTest, TheSixthCharacterUnlocksAtExactly50000)
{
    CSaveData save;
    save.SetRecordDefaults();
    save.GetRecord()->local[0].score = 49999;
    EXPECT_FALSE(save.IsExtraUnlocked());
    save.GetRecord()->local[0].score = 50000;
    EXPECT_TRUE(save.IsExtraUnlocked());
    // Clears the local score first, so that the online 90000 is the only one that could unlock
    // anything.
    save.GetRecord()->local[0].score = 0;
    save.GetRecord()->online[0].score = 90000;
    EXPECT_FALSE(save.IsExtraUnlocked()) << "only the local challenge table counts";
}

} // namespace
