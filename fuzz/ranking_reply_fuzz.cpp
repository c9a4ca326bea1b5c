// The record server's reply as the client reads it (and a request as the
// test server reads it), from any bytes cut into any reads: no read outside
// a buffer, nothing kept past its bound, and the same rows (and the same
// verdict) however the stream is split.
//   input: one byte n, then the stream; read sizes come from the stream's
//   bytes taken in turn, each (b % (n + 1)) + 1, so n = 0 is one byte a read.
#include "FuzzPieces.h"
#include "game/online/RankingFormat.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint8_t kKey = kRankingDefaultKey;

struct Outcome {
    bool replyComplete = false;
    NameRecord rows[kNameRanks] = {};
    RankingRequestReader::State request = RankingRequestReader::State::NeedMore;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> payload;
};

Outcome Read(const std::uint8_t* stream, std::size_t size, unsigned spread)
{
    RankingReplyReader reply(kKey);
    RankingRequestReader request(kKey);
    ForEachPiece(stream, size, spread, [&](const std::uint8_t* piece, std::size_t length) {
        const std::size_t before = reply.Received();
        const std::size_t took = reply.Feed(piece, length);
        if (took > length || reply.Received() != before + took || reply.Received() > kRankingReplySize)
            std::abort();
        std::size_t taken = 0;
        request.Feed(piece, length, &taken);
        if (taken > length || request.Payload().size() > kRankingMaxPayload)
            std::abort();
        return true;
    });
    Outcome o;
    o.replyComplete = reply.TakeRows(o.rows);
    if (o.replyComplete != (size >= kRankingReplySize))
        std::abort();
    o.request = request.GetState();
    o.type = request.Type();
    o.payload = request.Payload();
    return o;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || size > 4096)
        return 0;
    const unsigned spread = data[0];
    const Outcome whole = Read(data + 1, size - 1, 0);
    const Outcome split = Read(data + 1, size - 1, spread);
    if (whole.replyComplete != split.replyComplete || std::memcmp(whole.rows, split.rows, sizeof whole.rows) != 0)
        std::abort();
    if (whole.request != split.request || whole.type != split.type || whole.payload != split.payload)
        std::abort();
    return 0;
}
