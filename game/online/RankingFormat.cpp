/*
 * Builds the record server's requests and replies as byte vectors and takes them apart again from
 * reads of any size. Both directions use the same XOR routine, so builder and reader must cut the
 * data into the same stretches and use the same key. The readers keep their progress between Feed
 * calls and have no reset: one object reads one request or one reply. Each unscrambles its header
 * as soon as that is whole, and its rows or payload once the last byte is in.
 */
#include "game/online/RankingFormat.h"

#include "common/ByteOrder.h"

#include <algorithm>
#include <cstring>

void ScrambleRankingData(std::uint8_t key, std::uint8_t* bytes, std::size_t length)
{
    // The table repeats after 256 bytes, so byte 256 of a 320-byte reply body takes entry 0 again.
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] ^= static_cast<std::uint8_t>(key ^ kRankingScrambleTable[i % 256]);
}

std::vector<std::uint8_t> BuildRankingFrame(std::uint8_t key, std::uint32_t type, const std::uint8_t* payload,
                                            std::uint32_t length)
{
    // The length in the head must match the bytes that follow, so a null payload is announced as
    // 0.
    if (payload == nullptr)
        length = 0;
    // Head, payload and end mark: one 16-byte name row makes 9 + 16 + 1 = 26 bytes.
    std::vector<std::uint8_t> frame(kRankingFrameHead + length + 1);
    LeWriter head(frame.data(), kRankingFrameHead);
    head.U8(kRankingStartMark);
    head.U32(type);
    head.U32(length);
    // The marks stay plain. Type and length are a stretch of their own, so the reader can learn
    // the length before any payload arrives.
    ScrambleRankingData(key, &frame[1], 8);
    if (length > 0) {
        std::memcpy(&frame[kRankingFrameHead], payload, length);
        ScrambleRankingData(key, &frame[kRankingFrameHead], length);
    }
    frame.back() = kRankingEndMark;
    return frame;
}

std::vector<std::uint8_t> BuildRankingReply(std::uint8_t key, std::uint32_t type, const NameRecord (&rows)[kNameRanks])
{
    std::vector<std::uint8_t> reply(kRankingReplySize);
    LeWriter head(reply.data(), kRankingReplyHeader);
    head.U32(type);
    head.U32(static_cast<std::uint32_t>(kNameRanks));
    ScrambleRankingData(key, &reply[0], kRankingReplyHeader);
    for (int i = 0; i < kNameRanks; ++i)
        EncodeNameRecord(rows[i], &reply[kRankingReplyHeader + kNameRecordBytes * static_cast<std::size_t>(i)]);
    // The rows are scrambled as one stretch, not row by row: row 1 starts at table position 16.
    ScrambleRankingData(key, &reply[kRankingReplyHeader], kRankingReplyBody);
    return reply;
}

std::size_t RankingReplyReader::Feed(const std::uint8_t* bytes, std::size_t length)
{
    if (bytes == nullptr)
        return 0;
    // With 300 of 328 bytes in, a read of 100 gives up only 28. A complete reply takes 0.
    const std::size_t take = std::min(length, kRankingReplySize - m_received);
    const std::size_t before = m_received;
    std::memcpy(m_bytes + m_received, bytes, take);
    m_received += take;
    // Each stretch is unscrambled whole, once, when its last byte arrives.
    if (before < kRankingReplyHeader && m_received >= kRankingReplyHeader)
        ScrambleRankingData(m_key, m_bytes, kRankingReplyHeader);
    // One read of 328 bytes passes both tests in the same call. A later Feed starts with before ==
    // 328, so it cannot scramble the body back.
    if (before < kRankingReplySize && m_received == kRankingReplySize)
        ScrambleRankingData(m_key, m_bytes + kRankingReplyHeader, kRankingReplyBody);
    return take;
}

bool RankingReplyReader::TakeRows(NameRecord (&rows)[kNameRanks]) const
{
    // Until then the body is still scrambled, so the caller's rows stay untouched.
    if (!Complete())
        return false;
    for (int i = 0; i < kNameRanks; ++i)
        DecodeNameRecord(m_bytes + kRankingReplyHeader + kNameRecordBytes * static_cast<std::size_t>(i), rows[i]);
    return true;
}

RankingRequestReader::State RankingRequestReader::Feed(const std::uint8_t* bytes, std::size_t length,
                                                       std::size_t* taken)
{
    std::size_t at = 0;
    // Done and Bad are final: a further Feed takes nothing and returns the same state.
    while (m_state == State::NeedMore && at < length && bytes != nullptr) {
        if (m_headHave < kRankingFrameHead) {
            m_head[m_headHave++] = bytes[at++];
            if (m_headHave == 1 && m_head[0] != kRankingStartMark) {
                m_state = State::Bad;
            } else if (m_headHave == kRankingFrameHead) {
                ScrambleRankingData(m_key, m_head + 1, 8);
                m_type = LoadLe32(m_head + 1);
                m_length = LoadLe32(m_head + 5);
                // A length of 16 passes; 17 ends in Bad with no payload byte stored.
                if (m_length > kRankingMaxPayload)
                    m_state = State::Bad;
            }
        } else if (m_payload.size() < m_length) {
            const std::size_t want = std::min<std::size_t>(m_length - m_payload.size(), length - at);
            m_payload.insert(m_payload.end(), bytes + at, bytes + at + want);
            at += want;
            // A zero length never enters this branch; the byte after the head is then tested as
            // the end mark.
            if (m_payload.size() == m_length && m_length > 0)
                ScrambleRankingData(m_key, m_payload.data(), m_payload.size());
        } else {
            m_state = bytes[at++] == kRankingEndMark ? State::Done : State::Bad;
        }
    }
    if (taken != nullptr)
        *taken = at;
    return m_state;
}
