/*
 * Checks how a byte stream is cut back into messages. Encoded messages are fed to a StreamCutter
 * in pieces of chosen sizes; it keeps an unfinished header itself and puts each message with a
 * whole header into a ByteQueue, from which only a complete head can be taken. As a message may be
 * split between the two, a cutter and its queue have to be used together from one feed to the
 * next. The tests vary the splits, try lengths around the cap and inspect the queue's links.
 */
#include "net/ByteQueue.h"
#include "net/PeerMessage.h"
#include "net/StreamCutter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The defaulted comparison lets a test compare whole vectors of messages, order included.
struct Message {
    std::uint16_t command;
    std::string body;
    bool operator==(const Message&) const = default;
};

std::string Encode(const Message& m)
{
    std::uint8_t header[kPeerHeaderSize];
    EncodePeerHeader({m.command, 1, static_cast<std::int32_t>(m.body.size())}, header);
    return std::string(reinterpret_cast<const char*>(header), kPeerHeaderSize) + m.body;
}

// A header alone with any length, even one that no real body could have.
std::string RawHeader(std::uint16_t command, std::int32_t length)
{
    std::uint8_t header[kPeerHeaderSize];
    EncodePeerHeader({command, 1, length}, header);
    return std::string(reinterpret_cast<const char*>(header), kPeerHeaderSize);
}

StreamCutter PeerCutter() { return StreamCutter(kPeerHeaderSize, PeerHeaderBodyLength, nullptr, kMaxPeerBodyLength); }

// Feeds the stream in chunks of the given sizes (the last one repeated) and
// collects every message as soon as it is whole.
std::vector<Message> Cut(const std::string& stream, const std::vector<std::size_t>& sizes, bool* ok,
                         std::size_t* pendingAtEnd)
{
    ByteQueue queue;
    StreamCutter cutter = PeerCutter();
    std::vector<Message> out;
    *ok = true;
    std::size_t at = 0, i = 0;
    // Every chunk is fed even after one has failed, because Feed stands to the left of the && that
    // gathers the results; one failure keeps *ok false to the end.
    while (at < stream.size()) {
        // The size index stops at the last entry, and the size is cut to what is left. With {14,
        // 3, 4096} the reads are 14, 3, and then 4096 until the stream runs out.
        const std::size_t n = std::min(sizes[std::min(i++, sizes.size() - 1)], stream.size() - at);
        *ok = cutter.Feed(queue, reinterpret_cast<const std::uint8_t*>(stream.data()) + at, n) && *ok;
        at += n;
        // Drained after each chunk, since one chunk may complete several messages or none.
        while (auto node = queue.TakeCompleteHead()) {
            const PeerMessageHeader h = DecodePeerHeader(node->buffer.get());
            EXPECT_EQ(node->total, kPeerHeaderSize + static_cast<std::uint32_t>(h.bodyLength));
            out.push_back({h.command, std::string(reinterpret_cast<const char*>(node->buffer.get()) + kPeerHeaderSize,
                                                  node->total - kPeerHeaderSize)});
        }
    }
    *pendingAtEnd = cutter.PendingHeaderBytes() + queue.Count();
    return out;
}

TEST(StreamCutter, EveryChunkingGivesTheSameWholeMessagesInOrder)
{
    // The 5000-byte body is longer than a read of 4096 and has to be joined from several. The
    // empty body at the end must complete with its header alone, as no later byte would trigger
    // it.
    const std::vector<Message> messages = {
        {5, "abc"}, {10, ""}, {1021, std::string(300, 'x')}, {0xFFFF, "z"}, {12, std::string(5000, 'q')}, {7, ""}};
    std::string stream;
    for (const Message& m : messages)
        stream += Encode(m);

    struct Case {
        const char* name;
        std::vector<std::size_t> sizes;
    };
    const std::vector<Case> cases = {
        {"all at once", {stream.size()}},
        {"one byte at a time", {1}},
        {"header split after 1", {1, 4096}},
        {"header split after 7", {7, 4096}},
        {"second header split after 3", {14, 3, 4096}},
        {"a header-only message's header split", {13, 4096}},
        {"chunks of 3", {3}},
        {"chunks of 9", {9}},
        {"reads of 4096", {4096}},
        {"uneven", {2, 11, 5, 300, 1, 1, 1, 4095, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = false;
        // Starts at 1, and ok at false, so that the checks pass only if Cut has set both. Pending
        // adds the header bytes held by the cutter to the messages left in the queue, so 0 means
        // that nothing is stuck in either.
        std::size_t pending = 1;
        EXPECT_EQ(Cut(stream, c.sizes, &ok, &pending), messages);
        EXPECT_TRUE(ok);
        EXPECT_EQ(pending, 0u);
    }
}

TEST(StreamCutter, KeepsAPartialHeaderForTheNextRead)
{
    ByteQueue queue;
    StreamCutter cutter = PeerCutter();
    const std::string m = Encode({3, "hi"});
    // The same queue and cutter serve every split, so each round also shows that the previous one
    // left no bytes behind.
    for (std::size_t split = 1; split < kPeerHeaderSize; ++split) {
        SCOPED_TRACE(split);
        ASSERT_TRUE(cutter.Feed(queue, reinterpret_cast<const std::uint8_t*>(m.data()), split));
        // Until the header is whole its bytes wait in the cutter and the queue gets no entry,
        // because the message's size is not known yet.
        EXPECT_EQ(cutter.PendingHeaderBytes(), split);
        EXPECT_EQ(queue.Count(), 0u);
        ASSERT_TRUE(cutter.Feed(queue, reinterpret_cast<const std::uint8_t*>(m.data()) + split, m.size() - split));
        auto node = queue.TakeCompleteHead();
        ASSERT_NE(node, nullptr);
        // The node holds the message as it was sent, header first and then the body.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(node->buffer.get()), node->total), m);
    }
}

TEST(StreamCutter, RefusesBodyLengthsPastTheCapAndStaysBroken)
{
    struct Case {
        std::int32_t length;
        bool accepted;
    };
    // The cap itself is still accepted and one byte more is not; negative lengths are refused as
    // well.
    for (const Case c : {Case{0, true}, Case{static_cast<std::int32_t>(kMaxPeerBodyLength), true},
                         Case{static_cast<std::int32_t>(kMaxPeerBodyLength) + 1, false}, Case{-1, false},
                         Case{INT32_MIN, false}, Case{INT32_MAX, false}}) {
        SCOPED_TRACE(c.length);
        ByteQueue queue;
        StreamCutter cutter = PeerCutter();
        const std::string h = RawHeader(4, c.length);
        EXPECT_EQ(cutter.Feed(queue, reinterpret_cast<const std::uint8_t*>(h.data()), h.size()), c.accepted);
        EXPECT_EQ(cutter.Broken(), !c.accepted);
        // A good header makes an entry at once, even when, as with the largest length, none of the
        // body has arrived.
        EXPECT_EQ(queue.Count(), c.accepted ? 1u : 0u);
        // After a bad length nobody can tell where the next header begins, so the cutter has to
        // stay broken for good.
        if (!c.accepted) {
            // Nothing more is taken from a broken stream, not even a good message.
            const std::string good = Encode({1, "x"});
            EXPECT_FALSE(cutter.Feed(queue, reinterpret_cast<const std::uint8_t*>(good.data()), good.size()));
            EXPECT_EQ(queue.Count(), 0u);
        }
    }
}

TEST(ByteQueue, OnlyACompleteHeadIsTakenAndClearFreesTheRest)
{
    ByteQueue queue;
    StreamCutter cutter = PeerCutter();
    // Ten bytes of the second message hold its header but not all of its body, so it enters the
    // queue as an incomplete entry.
    const std::string stream = Encode({1, "one"}) + Encode({2, "two-two"}).substr(0, 10);
    ASSERT_TRUE(cutter.Feed(queue, reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size()));
    EXPECT_EQ(queue.Count(), 2u);
    EXPECT_FALSE(queue.Tail()->Complete());
    EXPECT_EQ(queue.Head()->next, queue.Tail());
    EXPECT_EQ(queue.Tail()->prev, queue.Head());
    EXPECT_NE(queue.TakeCompleteHead(), nullptr);
    // Null here means that the head is not complete, not that the queue is empty: the count stays
    // at 1.
    EXPECT_EQ(queue.TakeCompleteHead(), nullptr); // the incomplete one stays
    EXPECT_EQ(queue.Count(), 1u);
    // Clear also drops the unfinished entry, and both end pointers must go back to null with it.
    queue.Clear();
    EXPECT_EQ(queue.Count(), 0u);
    EXPECT_EQ(queue.Head(), nullptr);
    EXPECT_EQ(queue.Tail(), nullptr);
}

} // namespace
