// The peer stream cutter over any bytes cut into any reads: no read outside
// a buffer, no message buffer past the length cap, and the same messages
// (and the same verdict) however the stream is split.
//   input: one byte n, then the stream; read sizes come from the stream's
//   bytes taken in turn, each (b % (n + 1)) + 1, so n = 0 is one byte a read.
#include "net/ByteQueue.h"
#include "net/PeerMessage.h"
#include "net/StreamCutter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Result {
    std::vector<std::string> messages;
    bool ok = true;
};

void Collect(ByteQueue& queue, Result& r)
{
    while (auto node = queue.TakeCompleteHead()) {
        if (node->total < kPeerHeaderSize || node->total > kPeerHeaderSize + kMaxPeerBodyLength)
            std::abort();
        const PeerMessageHeader h = DecodePeerHeader(node->buffer.get());
        if (h.bodyLength < 0 || node->total != kPeerHeaderSize + static_cast<std::uint32_t>(h.bodyLength))
            std::abort();
        r.messages.emplace_back(reinterpret_cast<const char*>(node->buffer.get()), node->total);
    }
}

Result Cut(const std::uint8_t* stream, std::size_t size, unsigned spread)
{
    ByteQueue queue;
    StreamCutter cutter(kPeerHeaderSize, PeerHeaderBodyLength, nullptr, kMaxPeerBodyLength);
    Result r;
    std::size_t at = 0, k = 0;
    while (at < size && r.ok) {
        std::size_t n = spread == 0 ? size : stream[k++ % size] % (spread + 1) + 1;
        if (n > size - at)
            n = size - at;
        // Each read in a buffer of its own size, so a read past it shows.
        std::vector<std::uint8_t> read(stream + at, stream + at + n);
        r.ok = cutter.Feed(queue, read.data(), read.size());
        at += n;
        Collect(queue, r);
        if (cutter.PendingHeaderBytes() >= kPeerHeaderSize)
            std::abort();
        if (queue.Count() > 1 || (queue.Head() != nullptr && queue.Head()->Complete()))
            std::abort();
    }
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    const unsigned spread = data[0];
    const std::uint8_t* stream = data + 1;
    const std::size_t length = size - 1;
    if (length == 0)
        return 0;
    const Result whole = Cut(stream, length, 0);
    const Result split = Cut(stream, length, spread);
    // A broken stream stops at the same message either way.
    if (whole.ok != split.ok || whole.messages != split.messages)
        std::abort();
    return 0;
}
