/*
 * Drives PeerSendQueue over a loopback socket pair whose near end is non-blocking and whose
 * buffers are small. Bytes go in through Send until the socket refuses some, and the refused bytes
 * then wait in the queue for Flush or a later Send. The tests check that the far end reads one
 * unbroken, ordered stream, that a capped queue reports Overflow, and that a reset connection
 * reports Failed.
 */
#include "net/PeerSendQueue.h"
#include "support/LoopbackPair.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <string>

namespace {

using qentest::LoopbackPair;

// The sending end non-blocking with small buffers, so that it fills fast.
void MakeSmall(LoopbackPair& pair)
{
    unsigned long on = 1;
    // ASSERT_EQ returns only from this helper, which therefore has to return void; the calling
    // test goes on.
    ASSERT_EQ(ioctlsocket(pair.near, FIONBIO, &on), 0);
    // The kernel may adjust the requested sizes, so the tests send until the socket is full
    // instead of counting on 4096 bytes.
    const int small = 4096;
    setsockopt(pair.near, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(pair.far, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
}

std::string Message(int i)
{
    // The number makes each message distinct although the letters repeat after 26: Message(1) and
    // Message(27) are both 1000 times 'b', but end in "1;" and "27;". A lost, doubled or swapped
    // message therefore changes the stream.
    return std::string(1000, static_cast<char>('a' + i % 26)) + std::to_string(i) + ";";
}

TEST(PeerSendQueue, WhatTheSocketRefusesGoesOutLaterInOrder)
{
    LoopbackPair pair;
    MakeSmall(pair);
    PeerSendQueue queue;
    std::string expected;
    int i = 0;
    for (; i < 2000 && queue.Pending() == 0; ++i) {
        expected += Message(i);
        // The strings passed here are temporaries that die with the statement, so bytes left
        // pending must be held by the queue itself for the final comparison to succeed.
        ASSERT_NE(queue.Send(pair.near, reinterpret_cast<const std::uint8_t*>(Message(i).data()), Message(i).size()),
                  PeerSendQueue::Result::Failed);
    }
    ASSERT_GT(queue.Pending(), 0u) << "the socket never filled";
    // More behind the queued bytes, never ahead of them.
    for (int k = 0; k < 5; ++k, ++i) {
        expected += Message(i);
        EXPECT_EQ(queue.Send(pair.near, reinterpret_cast<const std::uint8_t*>(Message(i).data()), Message(i).size()),
                  PeerSendQueue::Result::Queued);
    }
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (received.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
        // Each round flushes before it reads, because the space freed by the previous recv is what
        // lets more queued bytes go out. A poll that times out just leads to another flush.
        ASSERT_NE(queue.Flush(pair.near), PeerSendQueue::Result::Failed);
        pollfd p{pair.far, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        char buf[8192];
        const int r = recv(pair.far, buf, static_cast<int>(sizeof buf), 0);
        ASSERT_GT(r, 0);
        received.append(buf, static_cast<std::size_t>(r));
    }
    EXPECT_EQ(queue.Pending(), 0u);
    // Compared as a bool, so that a mismatch prints two sizes and not both long strings.
    EXPECT_TRUE(received == expected) << received.size() << " of " << expected.size() << " bytes";
}

TEST(PeerSendQueue, AReaderTooFarBehindOverflowsAndABrokenConnectionFails)
{
    LoopbackPair pair;
    MakeSmall(pair);
    // The cap equals eight of the 1024-byte pieces. Nobody reads the far end, so first the socket
    // buffers fill and then the queue.
    PeerSendQueue queue(8 * 1024);
    const std::string piece(1024, 'x');
    PeerSendQueue::Result r = PeerSendQueue::Result::Sent;
    for (int i = 0; i < 100000 && r != PeerSendQueue::Result::Overflow; ++i)
        r = queue.Send(pair.near, reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
    EXPECT_EQ(r, PeerSendQueue::Result::Overflow);
    EXPECT_LE(queue.Pending(), 8u * 1024);

    // The reader resets: the next flush fails, without SIGPIPE.
    qentest::DefaultSigpipe sigpipe;
    // Linger on with a timeout of zero makes closesocket reset the connection instead of ending it
    // in order.
    const linger abortive{1, 0};
    setsockopt(pair.far, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    closesocket(pair.far);
    pair.far = INVALID_SOCKET;
    bool failed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The reset may not be visible to the first call, so both calls are repeated until one reports
    // it. Send is tried only when Flush has not failed.
    while (!failed && std::chrono::steady_clock::now() < deadline)
        failed = queue.Flush(pair.near) == PeerSendQueue::Result::Failed ||
                 queue.Send(pair.near, reinterpret_cast<const std::uint8_t*>("y"), 1) == PeerSendQueue::Result::Failed;
    EXPECT_TRUE(failed);
}

} // namespace
