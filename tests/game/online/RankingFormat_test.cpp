// The record server's frames byte for byte, and the reply assembled from
// pieces.
#include "game/online/RankingFormat.h"
#include "RankingRows.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Checks the record server's wire format from both ends. Frames are built and compared with bytes
// worked out here from the key and the scramble table, so a change of layout shows even where
// writer and reader still agree. Replies and requests then go through their readers in pieces,
// short, overlong, under another key and damaged. Each reader keeps what it has been fed, so every
// case starts with a fresh one.
constexpr std::uint8_t kKey = 0x6B;

// What scrambling position i of a stretch gives for the plain byte.
std::uint8_t At(std::size_t i, std::uint8_t plain)
{
    // XOR undoes itself, so the same expression scrambles and unscrambles. The table repeats after
    // 256 positions.
    return static_cast<std::uint8_t>(plain ^ kKey ^ kRankingScrambleTable[i % 256]);
}

using qentest::Row;

TEST(RankingFormat, RequestFramesByteForByte)
{
    // Between the plain start and end bytes lie two little-endian 32-bit numbers, scrambled as one
    // stretch: the type, 1, at positions 0 to 3, and the payload length, 0, at 4 to 7.
    const std::vector<std::uint8_t> download = {0x02,     At(0, 1), At(1, 0), At(2, 0), At(3, 0),
                                                At(4, 0), At(5, 0), At(6, 0), At(7, 0), 0x03};
    EXPECT_EQ(BuildRankingFrame(kKey, kRankingDownload, nullptr, 0), download);

    // The payload is a stretch of its own: it starts again at position 0.
    std::uint8_t row[kNameRecordBytes];
    EncodeNameRecord(Row(0x01020304, 'A'), row);
    const auto upload = BuildRankingFrame(kKey, kRankingUpload, row, sizeof row);
    // One start byte, 8 of header, 16 of row and one end byte make 26, so the row begins at index
    // 9.
    ASSERT_EQ(upload.size(), 26u);
    EXPECT_EQ(upload[0], 0x02);
    EXPECT_EQ(upload[1], At(0, 0));
    EXPECT_EQ(upload[5], At(4, 16));
    for (std::size_t i = 0; i < kNameRecordBytes; ++i)
        EXPECT_EQ(upload[9 + i], At(i, row[i])) << i;
    EXPECT_EQ(upload[25], 0x03);
    EXPECT_EQ(row[8], 0x04); // little-endian score
}

TEST(RankingFormat, AReplyInPiecesIsTheSameAsOneWholeAndAShortOneGivesNothing)
{
    NameRecord rows[kNameRanks];
    // Scores fall from 20000 by 1000 a row and the name codes differ, so rows swapped or shifted
    // in the reply fail the comparison.
    for (int i = 0; i < kNameRanks; ++i)
        rows[i] = Row(20000 - 1000u * static_cast<unsigned>(i), static_cast<std::uint8_t>(i));
    const auto reply = BuildRankingReply(kKey, kRankingDownload, rows);
    ASSERT_EQ(reply.size(), kRankingReplySize);

    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{100},
                                    kRankingReplySize}) {
        RankingReplyReader reader(kKey);
        for (std::size_t at = 0; at < reply.size(); at += piece)
            reader.Feed(reply.data() + at, std::min(piece, reply.size() - at));
        NameRecord got[kNameRanks];
        ASSERT_TRUE(reader.TakeRows(got)) << piece;
        EXPECT_EQ(std::memcmp(got, rows, sizeof rows), 0) << piece;
    }

    RankingReplyReader shortReader(kKey);
    shortReader.Feed(reply.data(), reply.size() - 1);
    NameRecord untouched[kNameRanks] = {};
    EXPECT_FALSE(shortReader.TakeRows(untouched));
    // Bytes past the reply are left untaken.
    RankingReplyReader longReader(kKey);
    std::vector<std::uint8_t> longer = reply;
    longer.push_back(0xEE);
    EXPECT_EQ(longReader.Feed(longer.data(), longer.size()), kRankingReplySize);

    // Another key reads other rows.
    RankingReplyReader other(kKey ^ 1);
    other.Feed(reply.data(), reply.size());
    NameRecord got[kNameRanks];
    // A wrong key does not make TakeRows fail; it shows only in the rows' contents.
    ASSERT_TRUE(other.TakeRows(got));
    EXPECT_NE(std::memcmp(got, rows, sizeof rows), 0);
}

TEST(RankingFormat, TheServerSideReadsAFrameAndRefusesABadOne)
{
    std::uint8_t row[kNameRecordBytes];
    EncodeNameRecord(Row(5, 'B'), row);
    const auto frame = BuildRankingFrame(kKey, kRankingUpload, row, sizeof row);
    RankingRequestReader reader(kKey);
    std::size_t taken = 0;
    // Stops one byte early: the reader must still ask for more with the whole payload in, until
    // the end byte arrives.
    for (std::size_t i = 0; i + 1 < frame.size(); ++i)
        EXPECT_EQ(reader.Feed(&frame[i], 1, &taken), RankingRequestReader::State::NeedMore);
    EXPECT_EQ(reader.Feed(&frame.back(), 1, &taken), RankingRequestReader::State::Done);
    EXPECT_EQ(reader.Type(), kRankingUpload);
    EXPECT_EQ(reader.Payload(), std::vector<std::uint8_t>(row, row + sizeof row));

    auto bad = [&](std::vector<std::uint8_t> bytes) {
        RankingRequestReader r(kKey);
        std::size_t n = 0;
        return r.Feed(bytes.data(), bytes.size(), &n);
    };
    auto noStart = frame;
    noStart[0] = 0x00;
    auto noEnd = frame;
    noEnd.back() = 0x00;
    EXPECT_EQ(bad(noStart), RankingRequestReader::State::Bad);
    EXPECT_EQ(bad(noEnd), RankingRequestReader::State::Bad);
    // An announced length beyond one row is refused before it is kept.
    std::vector<std::uint8_t> huge = {0x02, At(0, 0), At(1, 0), At(2, 0), At(3, 0),
                                      At(4, 0xFF), At(5, 0xFF), At(6, 0xFF), At(7, 0x7F)};
    EXPECT_EQ(bad(huge), RankingRequestReader::State::Bad);
}

} // namespace
