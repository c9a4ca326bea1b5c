/*
 * Feeds raw bytes into one end of a loopback socket pair and checks what a channel makes of them
 * at the other end. Start hands the near socket to a channel, whose receive thread passes messages
 * to Recorder and answers pings through TestPeer, while the test thread writes and reads at the
 * far end. What the receive side records is therefore read under a lock or from atomics, and tests
 * wait for a count or for the end of the thread before they compare. TearDown destroys the channel
 * before it counts threads. The SendAllBytes tests need no channel and run on a test clock.
 */
#include "net/PeerChannel.h"
#include "net/PeerMessage.h"
#include "platform/win32/Time.h"
#include "support/LoopbackPair.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qentest::LoopbackPair;

// Builds one message as it goes over the wire, always with type 1. Encode(4, "abcdef") is a header
// announcing 6 body bytes, then those 6 bytes; an empty body leaves the header alone.
std::string Encode(std::uint16_t command, const std::string& body)
{
    std::uint8_t header[kPeerHeaderSize];
    EncodePeerHeader({command, 1, static_cast<std::int32_t>(body.size())}, header);
    return std::string(reinterpret_cast<const char*>(header), kPeerHeaderSize) + body;
}

void Write(SOCKET s, const std::string& bytes)
{
    // A failed ASSERT returns from this helper only, so the calling test carries on with the
    // failure recorded.
    ASSERT_TRUE(SendAllBytes(bytes.data(), bytes.size(), s));
}

// Reads exactly n bytes within two seconds.
std::string ReadExactly(SOCKET s, std::size_t n)
{
    // On a time-out or a closed connection the result is shorter than n, so callers check its size
    // or compare the whole content.
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (out.size() < n && std::chrono::steady_clock::now() < deadline) {
        pollfd p{s, POLLIN, 0};
        // Waiting in slices of 100 ms lets the loop look at its deadline again even when nothing
        // arrives.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buf[256];
        // Asks for no more than is still missing, so bytes after the n wanted stay in the socket
        // for a later read. 10000 bytes take at least 40 reads of up to 256.
        const int r = recv(s, buf, static_cast<int>(std::min<std::size_t>(sizeof buf, n - out.size())), 0);
        if (r <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(r));
    }
    return out;
}

template <typename Pred>
bool WaitFor(Pred pred)
{
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    // The condition is tested before the deadline, so one that already holds succeeds without a
    // sleep.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The peer a channel belongs to: answers on the channel's socket as the
// transport will, and counts what the channel tells it.
class TestPeer : public PeerChannelOwner {
public:
    SOCKET socket = INVALID_SOCKET;
    std::atomic<int> socketClosed{0};

    // Sends a header with body length 0. It uses the peer's own copy of the socket, so a test can
    // set that to INVALID_SOCKET without touching the channel.
    bool SendHeader(std::uint16_t command, std::uint16_t type) override
    {
        std::uint8_t header[kPeerHeaderSize];
        EncodePeerHeader({command, type, 0}, header);
        return SendAllBytes(header, sizeof header, socket);
    }
    void ChannelSocketClosed(PeerChannel*) override { ++socketClosed; }
};

struct Received {
    int command;
    std::string body;
    // Lets a whole vector of messages be compared at once, so a missing, surplus or misplaced
    // message fails the same check.
    bool operator==(const Received&) const = default;
};

// Collects messages and closes; the message callback ends the connection at
// message number `stopAt` (1-based; 0 never).
struct Recorder {
    // Guards messages and lastPeer, which the callback writes while the test thread is polling.
    std::mutex mutex;
    std::vector<Received> messages;
    std::atomic<int> closed{0};
    int stopAt = 0;
    PeerChannelOwner* lastPeer = nullptr;

    // Runs for each delivered message with the Recorder as user. With stopAt 2 the first message
    // returns 1 and the second returns 0; with stopAt 0 the result stays 1.
    static int OnMessage(void* user, PeerChannelOwner* peer, const std::uint8_t* body, int command, int length)
    {
        auto* self = static_cast<Recorder*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->lastPeer = peer;
        // The length decides how much of the body is copied, so zero bytes inside it are kept and
        // an empty body gives an empty string.
        self->messages.push_back({command, std::string(reinterpret_cast<const char*>(body), length)});
        return self->stopAt != 0 && static_cast<int>(self->messages.size()) >= self->stopAt ? 0 : 1;
    }
    static void OnClosed(void* user, PeerChannelOwner*) { ++static_cast<Recorder*>(user)->closed; }

    // Returns a copy, so the caller can compare it without holding the lock while more messages
    // arrive.
    std::vector<Received> Messages()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return messages;
    }
    bool WaitForCount(std::size_t n)
    {
        // Surplus messages also satisfy the wait; the comparison of the full list afterwards is
        // what catches them.
        return WaitFor([&] { return Messages().size() >= n; });
    }
};

class PeerChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        threadsBefore = qentest::ThreadBaseline();
    }
    void TearDown() override
    {
        // Destroying null is allowed, so this also serves tests that never started a channel. A
        // test that destroys the channel itself must set the pointer to null, or it would be
        // destroyed twice.
        DestroyPeerChannel(channel);
        channel = nullptr;
        // Every receive thread was joined: the process is back to its threads.
        EXPECT_TRUE(qentest::ThreadsBackTo(threadsBefore)) << qentest::ThreadCount() << " threads, " << threadsBefore << " before";
    }
    void Start()
    {
        // Set before the channel exists, because its thread may have to answer a ping as soon as
        // it runs.
        peer.socket = pair.near;
        ASSERT_TRUE(CreatePeerChannel(&channel, pair.near, Recorder::OnMessage, PeerChannelReceiveThread, &recorder,
                                      Recorder::OnClosed, &recorder, &peer));
        pair.near = INVALID_SOCKET; // the channel's now
    }

    int threadsBefore = 0;
    LoopbackPair pair;
    TestPeer peer;
    Recorder recorder;
    PeerChannel* channel = nullptr;
};

TEST_F(PeerChannelTest, PingIsAnsweredWithAHeaderOnlyPongAndPongClearsTheMissedPing)
{
    Start();
    peer.missedPing = 1;
    Write(pair.far, Encode(PEER_PING, ""));
    const std::string pong = ReadExactly(pair.far, kPeerHeaderSize);
    ASSERT_EQ(pong.size(), kPeerHeaderSize);
    const PeerMessageHeader h = DecodePeerHeader(reinterpret_cast<const std::uint8_t*>(pong.data()));
    EXPECT_EQ(h.command, PEER_PONG);
    EXPECT_EQ(h.type, 1);
    EXPECT_EQ(h.bodyLength, 0);

    // Both messages go in one write and are handled in order. Once message 9 is recorded the pong
    // has been dealt with, so missedPing can be checked without a wait of its own.
    Write(pair.far, Encode(PEER_PONG, "") + Encode(9, "after"));
    ASSERT_TRUE(recorder.WaitForCount(1));
    EXPECT_EQ(peer.missedPing.load(), 0u);
    // Neither keep-alive message reached the callback.
    EXPECT_EQ(recorder.Messages(), (std::vector<Received>{{9, "after"}}));
    EXPECT_EQ(recorder.lastPeer, &peer);
}

TEST_F(PeerChannelTest, MessagesSplitAndJoinedOnTheWireArriveWholeAndInOrder)
{
    Start();
    // Covers a short body, an empty one and a long one. Command 0xFFFF is expected back as -1,
    // since the callback sees the 16 bits as a signed number.
    const std::string stream = Encode(4, "abcdef") + Encode(2, "") + Encode(0xFFFF, std::string(6000, 'm'));
    // A header cut after 3 bytes, the rest a moment later, then all the rest
    // at once: nothing is dropped, the connection lives on.
    Write(pair.far, stream.substr(0, 3));
    // The pause gives the receive thread time to take the fragment alone; without it the pieces
    // could merge in the socket buffer and the split would go untested.
    std::this_thread::sleep_for(30ms);
    Write(pair.far, stream.substr(3, 14));
    std::this_thread::sleep_for(30ms);
    Write(pair.far, stream.substr(17));
    ASSERT_TRUE(recorder.WaitForCount(3));
    EXPECT_EQ(recorder.Messages(),
              (std::vector<Received>{{4, "abcdef"}, {2, ""}, {-1, std::string(6000, 'm')}}));
    EXPECT_FALSE(PeerChannelEnded(channel));
    EXPECT_EQ(recorder.closed.load(), 0);
}

TEST_F(PeerChannelTest, TheLastMessagesBeforeAnOrderlyCloseAreDelivered)
{
    // Written and closed before the thread starts: its first wait sees the
    // data and the close together.
    Write(pair.far, Encode(7, "a") + Encode(12, "leave") + Encode(3, std::string(5000, 'z')));
    closesocket(pair.far);
    pair.far = INVALID_SOCKET;
    Start();
    // Waits for the end of the thread, not for three messages, so that the close callback has been
    // counted too.
    ASSERT_TRUE(WaitFor([&] { return PeerChannelEnded(channel); }));
    EXPECT_EQ(recorder.Messages(),
              (std::vector<Received>{{7, "a"}, {12, "leave"}, {3, std::string(5000, 'z')}}));
    EXPECT_EQ(recorder.closed.load(), 1);
}

TEST_F(PeerChannelTest, ACallbackReturningZeroEndsTheConnection)
{
    // Set before Start, as the callback reads it on the receive thread.
    recorder.stopAt = 2;
    Start();
    // One write puts the third message on the wire before the second is refused, so the check
    // shows that bytes already sent are not delivered after the stop.
    Write(pair.far, Encode(1, "one") + Encode(2, "two") + Encode(3, "three"));
    ASSERT_TRUE(WaitFor([&] { return PeerChannelEnded(channel); }));
    EXPECT_EQ(recorder.Messages(), (std::vector<Received>{{1, "one"}, {2, "two"}}));
    EXPECT_EQ(recorder.closed.load(), 1);
}

TEST_F(PeerChannelTest, ALengthPastTheCapEndsThatPeerOnly)
{
    Start();
    LoopbackPair other;
    TestPeer otherPeer;
    otherPeer.socket = other.near;
    Recorder otherRecorder;
    // The fixture knows nothing of this channel, so the test has to destroy it before TearDown
    // counts threads.
    PeerChannel* second = nullptr;
    ASSERT_TRUE(CreatePeerChannel(&second, other.near, Recorder::OnMessage, PeerChannelReceiveThread, &otherRecorder,
                                  Recorder::OnClosed, &otherRecorder, &otherPeer));
    other.near = INVALID_SOCKET;

    std::uint8_t header[kPeerHeaderSize];
    // One byte past the cap is the smallest length to be refused. Only three body bytes follow, so
    // the channel must decide from the header and not wait for the rest.
    EncodePeerHeader({5, 1, static_cast<std::int32_t>(kMaxPeerBodyLength + 1)}, header);
    Write(pair.far, std::string(reinterpret_cast<const char*>(header), sizeof header) + "xyz");
    ASSERT_TRUE(WaitFor([&] { return PeerChannelEnded(channel); }));
    EXPECT_TRUE(recorder.Messages().empty());
    EXPECT_EQ(recorder.closed.load(), 1);

    Write(other.far, Encode(6, "still here"));
    ASSERT_TRUE(otherRecorder.WaitForCount(1));
    EXPECT_FALSE(PeerChannelEnded(second));
    DestroyPeerChannel(second);
    EXPECT_EQ(otherRecorder.closed.load(), 1);
}

TEST_F(PeerChannelTest, DestroyWakesTheWaitingThreadAndClosesTheSocketAfterTheJoin)
{
    Start();
    const SOCKET s = peer.socket;
    // Makes sure the thread has really begun, so that Destroy has a running thread to wake. The
    // state is shared with that thread and is read under its lock.
    ASSERT_TRUE(WaitFor([&] {
        qplat::CriticalSectionLock lock(channel->stateLock);
        return channel->state == PeerChannelState::Running;
    }));
    const auto start = std::chrono::steady_clock::now();
    DestroyPeerChannel(channel);
    channel = nullptr;
    // Woken by the shutdown, not by the end of its 1000 ms wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 800ms);
    EXPECT_EQ(recorder.closed.load(), 1);
    EXPECT_EQ(peer.socketClosed.load(), 1);
    // fcntl fails on a closed descriptor, which shows that Destroy closed the socket and did not
    // merely shut it down.
    EXPECT_EQ(fcntl(s, F_GETFD), -1);
    // The far end sees the connection end.
    char byte;
    EXPECT_EQ(recv(pair.far, &byte, 1, 0), 0);
}

TEST_F(PeerChannelTest, AShutdownFromAnotherThreadEndsTheThreadButKeepsTheDescriptorUntilDestroy)
{
    Start();
    const SOCKET s = peer.socket;
    std::thread([&] { ShutdownPeerChannelSocket(channel); }).join();
    ShutdownPeerChannelSocket(channel); // a second one changes nothing
    ASSERT_TRUE(WaitFor([&] { return PeerChannelEnded(channel); }));
    EXPECT_EQ(recorder.closed.load(), 1);
    EXPECT_EQ(peer.socketClosed.load(), 1);
    // The descriptor must stay open until Destroy: a closed number could be given to a new socket
    // while something still uses the old one.
    EXPECT_NE(fcntl(s, F_GETFD), -1);
    // The peer's later sends on the marked socket count as sent.
    peer.socket = INVALID_SOCKET;
    EXPECT_TRUE(peer.SendHeader(PEER_PONG, 1));
    DestroyPeerChannel(channel);
    channel = nullptr;
    // Destroy after a shutdown must not report the same end a second time.
    EXPECT_EQ(recorder.closed.load(), 1);
    EXPECT_EQ(peer.socketClosed.load(), 1);
    EXPECT_EQ(fcntl(s, F_GETFD), -1);
}

TEST(PeerChannel, ADatagramChannelHasNoThreadAndStaysCreated)
{
    LoopbackPair pair;
    TestPeer peer;
    PeerChannel* channel = nullptr;
    // Without an owner the creation is refused and the pointer stays null. The socket still
    // belongs to the pair, which is why the next call can use it.
    EXPECT_FALSE(CreatePeerChannel(&channel, pair.near, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(channel, nullptr);
    ASSERT_TRUE(CreatePeerChannel(&channel, pair.near, nullptr, nullptr, nullptr, nullptr, nullptr, &peer));
    pair.near = INVALID_SOCKET;
    EXPECT_EQ(channel->state, PeerChannelState::Created);
    EXPECT_FALSE(channel->receiveThread.joinable());
    EXPECT_FALSE(PeerChannelEnded(channel));
    DestroyPeerChannel(channel);
    DestroyPeerChannel(nullptr);
}

// SendAllBytes paced by the test clock: each of its 1 ms sleeps moves the
// clock instead of blocking, so the clock counts them.
class SendAllBytesTest : public ::testing::Test {
protected:
    void SetUp() override { qplat::SetTestClock(0, true); }
    void TearDown() override { qplat::ClearTestClock(); }
};

TEST_F(SendAllBytesTest, AFullBufferWithNoReaderGivesUpAfterAboutAHundredMilliseconds)
{
    LoopbackPair pair;
    const int tiny = 1;
    // The kernel raises such a small size to its own minimum, which is still far below the 8 MiB
    // sent here.
    ASSERT_EQ(setsockopt(pair.near, SOL_SOCKET, SO_SNDBUF, &tiny, sizeof tiny), 0);
    ASSERT_EQ(setsockopt(pair.far, SOL_SOCKET, SO_RCVBUF, &tiny, sizeof tiny), 0);
    // A blocking socket would hang in send once the buffers are full; this one returns at once and
    // leaves the retries to SendAllBytes.
    ASSERT_EQ(fcntl(pair.near, F_SETFL, fcntl(pair.near, F_GETFL) | O_NONBLOCK), 0);
    const std::string big(8 << 20, 'b');
    EXPECT_FALSE(SendAllBytes(big.data(), big.size(), pair.near));
    // 300 failed tries in a row sleep 100 times; a send that the kernel lets
    // through in between starts the count again, so a loaded machine may
    // sleep more, but never without bound.
    EXPECT_GE(timeGetTime(), 90u);
    EXPECT_LE(timeGetTime(), 1000u);
}

TEST_F(SendAllBytesTest, ABrokenConnectionFailsAtOnceWithoutSigpipe)
{
    // A write to a broken connection raises SIGPIPE, whose default action ends the process, so a
    // send that lets the signal through would stop the whole test run.
    const qentest::DefaultSigpipe sigpipe;
    {
        LoopbackPair pair;
        ASSERT_EQ(fcntl(pair.near, F_SETFL, fcntl(pair.near, F_GETFL) | O_NONBLOCK), 0);
        // A close with unread data resets the connection.
        Write(pair.near, "unread");
        // The bytes must have reached the far end before it closes, or there would be no unread
        // data and no reset.
        std::this_thread::sleep_for(20ms);
        closesocket(pair.far);
        pair.far = INVALID_SOCKET;
        // The reset is on its way; wait until this end has seen it.
        pollfd p{pair.near, POLLIN, 0};
        // Up to 200 waits of 10 ms, about 2 s. poll reports POLLERR and POLLHUP even though only
        // POLLIN was asked for.
        for (int i = 0; i < 200 && (p.revents & (POLLERR | POLLHUP)) == 0; ++i) {
            p.revents = 0;
            ::poll(&p, 1, 10);
        }
        ASSERT_NE(p.revents & (POLLERR | POLLHUP), 0) << "the connection was reset";
        const std::string bytes(5000, 'x');
        EXPECT_FALSE(SendAllBytes(bytes.data(), bytes.size(), pair.near));
        // The first failure can use up the pending reset error; a further send then meets the
        // broken pipe, the case that raises SIGPIPE.
        EXPECT_FALSE(SendAllBytes(bytes.data(), bytes.size(), pair.near));
        EXPECT_EQ(timeGetTime(), 0u); // no retry sleeps
    }
}

TEST_F(SendAllBytesTest, ASocketAlreadyClosedCountsAsSentAndPiecesAllArrive)
{
    EXPECT_TRUE(SendAllBytes("abc", 3, INVALID_SOCKET));
    LoopbackPair pair;
    std::string bytes(10000, '\0');
    // Seven is odd, so the low byte takes all 256 values before it repeats, and a piece that is
    // lost or out of place shows up in the comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    EXPECT_TRUE(SendAllBytes(bytes.data(), bytes.size(), pair.near));
    EXPECT_EQ(ReadExactly(pair.far, bytes.size()), bytes);
}

} // namespace
