// The record server's wire format, shared by the client, the test server and
// the fuzz target: request frames (0x02, scrambled u32 type and u32 length,
// scrambled payload, 0x03) and replies (a scrambled 8-byte header, then the
// scrambled 320-byte table of 20 name rows).
//
// The scramble is obfuscation that keeps casual readers off the wire, not
// protection: anyone with the program can read and forge these frames.
#pragma once

#include "game/save/SaveData.h"
#include "game/save/SaveFormat.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr std::uint16_t kRankingServerPort = 15450;
constexpr std::uint8_t kRankingStartMark = 0x02;
constexpr std::uint8_t kRankingEndMark = 0x03;
constexpr std::uint32_t kRankingUpload = 0;
constexpr std::uint32_t kRankingDownload = 1;
// Start mark, type and length.
constexpr std::size_t kRankingFrameHead = 9;
// The largest payload a request carries (one name row).
constexpr std::size_t kRankingMaxPayload = kNameRecordBytes;
constexpr std::size_t kRankingReplyHeader = 8;
constexpr std::size_t kRankingReplyBody = kNameRecordBytes * kNameRanks;
constexpr std::size_t kRankingReplySize = kRankingReplyHeader + kRankingReplyBody;
// The key byte built into the program (a setting may replace it; the server
// must use the same one).
constexpr std::uint8_t kRankingDefaultKey = 0x6B;

namespace ranking_detail {
constexpr std::array<std::uint8_t, 256> MakeScrambleTable()
{
    // Made by a formula, so that every program that includes this header
    // has the same table by construction.
    std::array<std::uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i)
        t[i] = static_cast<std::uint8_t>((i * 167u + 0x3Du) ^ (i >> 3));
    return t;
}
} // namespace ranking_detail

// Byte i of a stretch is XOR-ed with key ^ table[i % 256].
inline constexpr std::array<std::uint8_t, 256> kRankingScrambleTable = ranking_detail::MakeScrambleTable();

// Scrambles (or unscrambles: the same operation) a stretch in place; the
// stretch's first byte takes table position 0.
void ScrambleRankingData(std::uint8_t key, std::uint8_t* bytes, std::size_t length);

// A whole request frame: 10 bytes plus the payload.
std::vector<std::uint8_t> BuildRankingFrame(std::uint8_t key, std::uint32_t type, const std::uint8_t* payload,
                                            std::uint32_t length);

// A whole reply: the 8-byte header (type, then the row count) and the rows.
std::vector<std::uint8_t> BuildRankingReply(std::uint8_t key, std::uint32_t type, const NameRecord (&rows)[kNameRanks]);

// Assembles one reply from reads of any size. The header is unscrambled once
// its 8 bytes are in, the body once its 320 bytes are; bytes past the reply
// are left untaken.
class RankingReplyReader {
public:
    explicit RankingReplyReader(std::uint8_t key) : m_key(key) {}
    // Takes what belongs to the reply; returns the count taken.
    std::size_t Feed(const std::uint8_t* bytes, std::size_t length);
    bool Complete() const { return m_received == kRankingReplySize; }
    std::size_t Received() const { return m_received; }
    // The 20 rows in rank order; only once Complete().
    bool TakeRows(NameRecord (&rows)[kNameRanks]) const;

private:
    std::uint8_t m_key;
    std::size_t m_received = 0;
    std::uint8_t m_bytes[kRankingReplySize] = {};
};

// Reads one request frame on the server side, with the payload length
// checked before anything is kept.
class RankingRequestReader {
public:
    enum class State { NeedMore, Done, Bad };
    explicit RankingRequestReader(std::uint8_t key) : m_key(key) {}
    // Takes bytes up to the end of the frame; *taken says how many.
    State Feed(const std::uint8_t* bytes, std::size_t length, std::size_t* taken);
    State GetState() const { return m_state; }
    std::uint32_t Type() const { return m_type; }
    const std::vector<std::uint8_t>& Payload() const { return m_payload; }

private:
    std::uint8_t m_key;
    State m_state = State::NeedMore;
    std::uint8_t m_head[kRankingFrameHead] = {};
    std::size_t m_headHave = 0;
    std::uint32_t m_type = 0;
    std::uint32_t m_length = 0;
    std::vector<std::uint8_t> m_payload;
};
