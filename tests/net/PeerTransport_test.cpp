/*
 * Runs real transports against each other over loopback, where each simulated machine has its own
 * 127.0.0.n address. The fixture owns one host and a list of guests, and recording sessions note
 * joins, messages and losses from the transports' callbacks. Those callbacks arrive on other
 * threads, so a test waits for a recorded result before it relies on it, and keeps calling Poll
 * where it expects the host's peer count to fall. Plain sockets stand in for guests that
 * misbehave. After each test the thread count must return to its starting value.
 */
#include "engine/core/FrameTimer.h"
#include "engine/core/FrameTimerTesting.h"
#include "net/PeerMessage.h"
#include "net/PeerTransport.h"
#include "net/PeerTransportTesting.h"
#include "support/LoopbackPair.h"
#include "support/ThreadCount.h"
#include "tests/net/PeerTestSession.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using qentest::LoopbackText;
using qentest::RecordingSession;
using qentest::WaitUntil;

// The length goes into the header as given, whatever the body's real size, so a test can announce
// a length that is not true, such as -4 in front of "abc".
std::string Encode(std::uint16_t command, const std::string& body, std::int32_t length)
{
    std::uint8_t header[kPeerHeaderSize];
    EncodePeerHeader({command, 1, length}, header);
    return std::string(reinterpret_cast<const char*>(header), kPeerHeaderSize) + body;
}

std::string Encode(std::uint16_t command, const std::string& body)
{
    return Encode(command, body, static_cast<std::int32_t>(body.size()));
}

// A raw guest on machine n: a plain socket that speaks bytes of its own.
SOCKET RawGuest(int n, std::uint16_t port, int receiveBuffer = 0)
{
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return INVALID_SOCKET;
    // Set before connect, because the receive window is agreed on during the TCP handshake.
    if (receiveBuffer > 0)
        setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    // Binding to 127.0.0.n is what makes the host see a separate machine; port 0 leaves the choice
    // of the source port to the system.
    const sockaddr_in from = qplat::MakeIpv4Address(qentest::LoopbackMachine(n), 0);
    const sockaddr_in to = qplat::MakeIpv4Address(htonl(INADDR_LOOPBACK), port);
    // connect can succeed as soon as the kernel finishes the handshake, before the host has
    // admitted the guest. Tests that need the admission wait for Joins() as well.
    if (::bind(s, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// Closes with a zero linger time, so the other side sees a reset instead of an orderly end of
// stream.
void Reset(SOCKET s)
{
    const linger abortive{1, 0};
    setsockopt(s, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    closesocket(s);
}

class PeerTransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Counted before any transport of the test exists, so that TearDown can compare against
        // it.
        threadsBefore = qentest::ThreadBaseline();
    }
    void TearDown() override
    {
        // All transports have to be gone before the threads are counted. They are deleted here,
        // while the sessions their callbacks use are still alive as members.
        guests.clear();
        host.reset();
        // Every accept and receive thread was joined.
        EXPECT_TRUE(qentest::ThreadsBackTo(threadsBefore))
            << qentest::ThreadCount() << " threads, " << threadsBefore << " before";
    }

    // The host on 127.0.0.1; its port.
    std::uint16_t StartHost(std::uint16_t port = 0)
    {
        host = std::make_unique<CPeerTransport>();
        qentest::MakeMachine(*host, 1);
        EXPECT_TRUE(qentest::Host(*host, hostSession, port));
        // With port 0 the system picks a free port, so guests must use this returned value and not
        // the argument.
        return host->GetListenPort();
    }
    // A guest transport on machine n, joined to the host.
    CPeerTransport& StartGuest(int n, RecordingSession& session, std::uint16_t port)
    {
        // The list holds pointers, so a reference returned for one guest stays valid when later
        // guests make the vector grow.
        guests.push_back(std::make_unique<CPeerTransport>());
        CPeerTransport& guest = *guests.back();
        qentest::MakeMachine(guest, n);
        EXPECT_TRUE(qentest::Join(guest, session, port)) << "machine " << n;
        return guest;
    }
    // The host's main thread, until the condition holds.
    template <typename Pred>
    bool PollHostUntil(Pred pred)
    {
        // Poll runs before every check, so the condition sees what that Poll has just done.
        return WaitUntil([&] {
            host->Poll();
            return pred();
        });
    }

    int threadsBefore = 0;
    qentest::DefaultSigpipe sigpipe;
    FrameTimerKeeper frameTimer;
    // Before the transports: their callbacks run until each is deleted.
    RecordingSession hostSession;
    RecordingSession sessions[4];
    std::unique_ptr<CPeerTransport> host;
    std::vector<std::unique_ptr<CPeerTransport>> guests;
};

TEST_F(PeerTransportTest, AMatchOfFourMachinesJoinsTalksLosesTwoGuestsAndListensAgain)
{
    SetFrameTime(16);
    // The host greets every guest from inside the admission, with its own
    // address, and tells everyone.
    hostSession.onJoin = [this](CNetPeer* peer) {
        // This runs inside OnJoinRequest, before the session records the join and before the host
        // has its answer, so Send must already work on a peer that is not yet admitted.
        const std::string address = peer->GetAddress();
        EXPECT_TRUE(peer->Send(0, 1, address.data(), address.size()));
        host->SendToAll(1, 1, address.data(), address.size());
    };
    const std::uint16_t port = StartHost();
    ASSERT_NE(port, 0);
    RecordingSession* guestSessions = sessions;
    for (int i = 0; i < 3; ++i)
        StartGuest(2 + i, guestSessions[i], port);
    // The session records a join only after onJoin has returned. Three recorded joins therefore
    // mean that all greetings and notices have been sent, and the "go" below comes after them.
    ASSERT_TRUE(WaitUntil([&] { return hostSession.Joins().size() == 3; }));
    std::vector<std::string> joins = hostSession.Joins();
    // Sorted because the test makes no demand on the order in which the three admissions are
    // recorded.
    std::sort(joins.begin(), joins.end());
    EXPECT_EQ(joins, (std::vector<std::string>{"127.0.0.2", "127.0.0.3", "127.0.0.4"}));
    EXPECT_EQ(host->PeerCount(), 3u);

    host->SendToAll(5, 1, "go", 2);
    for (int i = 0; i < 3; ++i) {
        const std::string text = "guest " + std::to_string(i);
        // The host is a guest's only peer, so a guest's SendToAll reaches just the host.
        guests[i]->SendToAll(6, 1, text.data(), text.size());
    }
    for (int i = 0; i < 3; ++i) {
        // Its greeting first, then the "go"; the member notices of later
        // joins may come in between.
        ASSERT_TRUE(WaitUntil([&] {
            const auto m = guestSessions[i].Messages();
            return !m.empty() && m.back().command == 5;
        })) << i;
        const auto m = guestSessions[i].Messages();
        EXPECT_EQ(m.front().command, 0);
        EXPECT_EQ(m.front().body, LoopbackText(2 + i));
        EXPECT_EQ(m.front().from, "127.0.0.1");
        EXPECT_EQ(m.back().body, "go");
        ASSERT_TRUE(WaitUntil([&] { return hostSession.MessagesFrom(LoopbackText(2 + i)).size() == 1; })) << i;
        EXPECT_EQ(hostSession.MessagesFrom(LoopbackText(2 + i))[0].body, "guest " + std::to_string(i));
    }

    // A guest leaves in order; another is killed (its connections reset).
    guests[0]->CloseAll();
    ResetPeerConnections(*guests[1]);
    // Of three peers one closed and one was reset, which leaves one. The count is checked while
    // polling, as both ends are noticed asynchronously.
    ASSERT_TRUE(PollHostUntil([&] { return host->PeerCount() == 1; }));
    // Exactly one lost call for each way of leaving, and the guest that closed by itself gets one
    // for the host too.
    EXPECT_EQ(hostSession.LostCount("127.0.0.2"), 1);
    EXPECT_EQ(hostSession.LostCount("127.0.0.3"), 1);
    EXPECT_EQ(guestSessions[0].LostCount("127.0.0.1"), 1);
    // Sends to all still reach the guest that is left, and nobody else.
    host->SendToAll(7, 1, "still", 5);
    // back() is valid here because each guest has already received its "go".
    ASSERT_TRUE(WaitUntil([&] { return guestSessions[2].Messages().back().command == 7; }));
    EXPECT_NE(guestSessions[0].Messages().back().command, 7);
    EXPECT_NE(guestSessions[1].Messages().back().command, 7);

    // The match ends; the host listens again on the same port and the last
    // guest comes back.
    host->CloseAll();
    // The guest must have seen the old connection end before it joins again below.
    ASSERT_TRUE(WaitUntil([&] { return guestSessions[2].LostCount("127.0.0.1") == 1; }));
    EXPECT_EQ(host->PeerCount(), 0u);
    ASSERT_TRUE(qentest::Host(*host, hostSession, port));
    EXPECT_EQ(host->GetListenPort(), port);
    ASSERT_TRUE(qentest::Join(*guests[2], guestSessions[2], port));
    // The session keeps its records across matches, so the returning guest makes the fourth join.
    ASSERT_TRUE(WaitUntil([&] { return hostSession.Joins().size() == 4; }));
    EXPECT_EQ(hostSession.Joins().back(), "127.0.0.4");
    guests[2]->SendToAll(8, 1, "again", 5);
    // Two messages from this address: "guest 2" from the first match and "again" from this one.
    ASSERT_TRUE(WaitUntil([&] { return hostSession.MessagesFrom("127.0.0.4").size() == 2; }));
}

TEST_F(PeerTransportTest, CallsWithoutWhatTheyNeedFailAndChangeNothing)
{
    CPeerTransport t;
    EXPECT_FALSE(t.Configure(nullptr, "a", "b", "c"));
    EXPECT_FALSE(t.ConfigureListener(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(t.Listen());
    EXPECT_FALSE(t.StopListen());
    qentest::MakeMachine(t, 2);
    // With no peers there is nothing to send or poll, and that counts as success: the calls return
    // 1.
    EXPECT_EQ(t.SendToAll(5, 1, "x", 1), 1);
    EXPECT_EQ(t.SendHeaderToAll(5, 1), 1);
    EXPECT_EQ(t.Poll(), 1);
    RecordingSession& s = sessions[0];
    EXPECT_FALSE(t.ConnectAddress(nullptr, 1, PEER_KIND_STREAM, PeerSessionMessage, &s, PeerSessionClosed, &s));
    EXPECT_FALSE(t.Connect(nullptr, 1, PEER_KIND_STREAM, PeerSessionMessage, &s, PeerSessionClosed, &s));
    // The .invalid domain is reserved and never resolves, so this fails in the name lookup.
    EXPECT_FALSE(t.Connect("no-such-host.invalid", 1, PEER_KIND_STREAM, PeerSessionMessage, &s, PeerSessionClosed, &s));
    // Nobody listens on a port just given back.
    std::uint16_t closedPort;
    {
        // Binding to port 0 and reading the port back gives a number that was free a moment ago;
        // once this socket is closed, a connection to it is refused.
        const SOCKET l = qplat::ListenStream(qplat::MakeIpv4Address(htonl(INADDR_LOOPBACK), 0), 1);
        sockaddr_in at{};
        socklen_t length = sizeof at;
        getsockname(l, reinterpret_cast<sockaddr*>(&at), &length);
        closedPort = ntohs(at.sin_port);
        closesocket(l);
    }
    EXPECT_FALSE(qentest::Join(t, s, closedPort));
    const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
    EXPECT_FALSE(t.ConnectAddress(&loopback, closedPort, PEER_KIND_DATAGRAM, PeerSessionMessage, &s,
                                  PeerSessionClosed, &s));
    // A failed connect leaves no peer behind and makes no lost call, since there was never a
    // connection to lose.
    EXPECT_EQ(t.PeerCount(), 0u);
    EXPECT_TRUE(s.Lost().empty());
}

TEST_F(PeerTransportTest, ListenOpensOneSocketUntilStoppedAndConnectsByHostName)
{
    const std::uint16_t port = StartHost();
    // Taken while the accept thread runs, so a second Listen that started another thread would
    // raise the count.
    const int withListener = qentest::ThreadCount();
    EXPECT_TRUE(host->Listen());
    EXPECT_EQ(host->GetListenPort(), port);
    EXPECT_EQ(qentest::ThreadCount(), withListener); // no second accept thread
    EXPECT_TRUE(host->StopListen());
    EXPECT_EQ(host->GetListenPort(), 0);
    EXPECT_TRUE(host->Listen());
    // The reopened listener may get another port than the first one, so the guests below join
    // through this value.
    const std::uint16_t again = host->GetListenPort();
    EXPECT_NE(again, 0);
    RecordingSession& s = sessions[0];
    CPeerTransport& guest = StartGuest(2, s, again);
    ASSERT_TRUE(WaitUntil([&] { return hostSession.Joins().size() == 1; }));
    // By name: the peer keeps the text it was found by.
    RecordingSession& named = sessions[1];
    guests.push_back(std::make_unique<CPeerTransport>());
    qentest::MakeMachine(*guests.back(), 3);
    ASSERT_TRUE(qentest::Join(*guests.back(), named, again, "localhost"));
    ASSERT_TRUE(WaitUntil([&] { return hostSession.Joins().size() == 2; }));
    // A null body with length 0 is a valid message; it arrives with its command and an empty body.
    host->SendToAll(9, 1, nullptr, 0);
    ASSERT_TRUE(WaitUntil([&] { return !named.Messages().empty(); }));
    EXPECT_EQ(named.Messages()[0].from, "localhost");
    EXPECT_EQ(named.Messages()[0].body, "");
    EXPECT_EQ(guest.PeerCount(), 1u);
}

TEST_F(PeerTransportTest, ARefusedGuestIsClosedWithOneLostCallAndFreed)
{
    hostSession.admit = 0;
    // The answer is sent from inside the callback, before the refusal is returned, which is why it
    // can still reach the guest ahead of the close.
    hostSession.onJoin = [](CNetPeer* peer) { peer->SendHeader(2, 1, PEER_KIND_STREAM); };
    const std::uint16_t port = StartHost();
    RecordingSession& s = sessions[0];
    StartGuest(2, s, port);
    ASSERT_TRUE(WaitUntil([&] { return s.LostCount("127.0.0.1") == 1; }));
    // The refusal's answer arrived before the close.
    ASSERT_EQ(s.Messages().size(), 1u);
    EXPECT_EQ(s.Messages()[0].command, 2);
    // The lost call and the removal of the peer are separate steps, so the host is polled until
    // the refused peer is gone from its count.
    ASSERT_TRUE(PollHostUntil([&] { return host->PeerCount() == 0; }));
    // A refused guest gets its lost call on the host's side as well, just as an admitted one does.
    EXPECT_EQ(hostSession.LostCount("127.0.0.2"), 1);
    EXPECT_EQ(hostSession.Joins().size(), 1u);
}

TEST_F(PeerTransportTest, ASecondGuestFromOneAddressTakesOverItsPeer)
{
    const std::uint16_t port = StartHost();
    RecordingSession& first = sessions[0];
    RecordingSession& second = sessions[1];
    StartGuest(5, first, port);
    ASSERT_TRUE(WaitUntil([&] { return hostSession.Joins().size() == 1; }));
    // The same machine number means the same source address, and the host tells its peers apart by
    // address. The second connection therefore replaces the first instead of adding a peer.
    StartGuest(5, second, port);
    ASSERT_TRUE(WaitUntil([&] { return hostSession.Joins().size() == 2; }));
    ASSERT_TRUE(WaitUntil([&] { return first.LostCount("127.0.0.1") == 1; }));
    EXPECT_EQ(hostSession.LostCount("127.0.0.5"), 1); // the first connection's end
    EXPECT_EQ(host->PeerCount(), 1u);
    host->SendToAll(5, 1, "x", 1);
    ASSERT_TRUE(WaitUntil([&] { return second.Messages().size() == 1; }));
    // The message went out after the takeover, so it must reach the second connection alone.
    EXPECT_TRUE(first.Messages().empty());
}

TEST_F(PeerTransportTest, KeepAliveKeepsAnsweringPeersAndDropsSilentOnesWithinTwoIntervals)
{
    const std::uint16_t port = StartHost();
    RecordingSession& s = sessions[0];
    CPeerTransport& guest = StartGuest(2, s, port);
    const SOCKET silent = RawGuest(3, port); // never reads, never answers
    ASSERT_NE(silent, INVALID_SOCKET);
    ASSERT_TRUE(WaitUntil([&] { return hostSession.Joins().size() == 2; }));
    auto missed = [](CPeerTransport& t, const char* address) {
        // The lock covers both the lookup and the read of the flag, because the transport's other
        // threads may change the list. A peer that is not found counts as not missed, so a wrongly
        // dropped guest is caught by the checks after the loop, not by this one.
        qplat::CriticalSectionLock lock(t.TransportLock());
        auto* peer = static_cast<CNetPeer*>(t.GetPeerList()->FindByName(address));
        return peer != nullptr && peer->missedPing.load() != 0;
    };
    // Frames of one second: a sweep every ten.
    SetFrameTime(1000);
    // Sixty frames of one second give six sweeps. The silent guest leaves the ping of frame 10
    // unanswered and is dropped by the sweep at frame 20, while the answering guest has to survive
    // all six.
    for (int frame = 1; frame <= 60; ++frame) {
        host->Poll();
        guest.Poll();
        // Frame time is simulated and runs far faster than real time. Without this wait the next
        // sweep could come before an answer has crossed the socket, and drop a healthy peer.
        if (frame % 10 == 0) { // the answers to this sweep's pings (both ways), before the next
            ASSERT_TRUE(WaitUntil([&] { return !missed(*host, "127.0.0.2") && !missed(guest, "127.0.0.1"); }))
                << frame;
        }
        if (frame < 20) {
            EXPECT_EQ(hostSession.LostCount("127.0.0.3"), 0) << frame; // a full interval at least
        }
        if (frame == 20) {
            ASSERT_TRUE(WaitUntil([&] { return hostSession.LostCount("127.0.0.3") == 1; }));
        }
    }
    EXPECT_EQ(hostSession.LostCount("127.0.0.2"), 0);
    EXPECT_TRUE(s.Lost().empty());
    EXPECT_EQ(host->PeerCount(), 1u);
    closesocket(silent);
}

// Untrusted peers: each sends something broken and is dropped through the
// lost path, with nothing of it delivered.
TEST_F(PeerTransportTest, APeerSendingGarbageOrVanishingMidMessageIsDropped)
{
    const std::uint16_t port = StartHost();
    // StayConnected keeps the socket open, so the host has to end the connection because of the
    // bytes alone and not because the guest went away.
    enum class Then { StayConnected, Close, Reset };
    struct Case {
        const char* what;
        std::string bytes;
        Then then;
    };
    // The two bad lengths sit on either side of the valid range: 0x7fffffff is the largest 32-bit
    // signed value, and -4 would turn into 4294967292 if it were read as unsigned. The 60 bytes
    // stop inside a 100-byte body, the 5 bytes inside the header.
    const std::vector<Case> cases = {
        {"a body length past the limit", Encode(5, "abc", 0x7fffffff), Then::StayConnected},
        {"a negative body length", Encode(5, "abc", -4), Then::StayConnected},
        {"half a message, then a reset", Encode(5, std::string(100, 'x')).substr(0, 60), Then::Reset},
        {"half a message, then a close", Encode(5, std::string(100, 'x')).substr(0, 60), Then::Close},
        {"half a header, then a close", Encode(5, "").substr(0, 5), Then::Close},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const int machine = 10 + static_cast<int>(i);
        const SOCKET s = RawGuest(machine, port);
        ASSERT_NE(s, INVALID_SOCKET) << cases[i].what;
        ASSERT_EQ(send(s, cases[i].bytes.data(), static_cast<int>(cases[i].bytes.size()), 0),
                  static_cast<int>(cases[i].bytes.size()));
        if (cases[i].then == Then::Reset)
            Reset(s);
        else if (cases[i].then == Then::Close)
            closesocket(s);
        EXPECT_TRUE(WaitUntil([&] { return hostSession.LostCount(LoopbackText(machine)) == 1; })) << cases[i].what;
        EXPECT_TRUE(hostSession.MessagesFrom(LoopbackText(machine)).empty()) << cases[i].what;
        // The other two ways have closed the socket already. Closing it twice could hit a
        // descriptor that has since been given to something else.
        if (cases[i].then == Then::StayConnected)
            closesocket(s);
    }
    ASSERT_TRUE(PollHostUntil([&] { return host->PeerCount() == 0; }));
}

TEST_F(PeerTransportTest, AReaderThatStopsIsDroppedWhenItsQueueOverflowsAndOthersGoOn)
{
    const std::uint16_t port = StartHost();
    RecordingSession& live = sessions[0];
    std::atomic<int> liveMessages{0};
    // With onMessage set the session only counts and stores no bodies. The counter is a local
    // captured by reference, so the test must not return while messages are still on their way;
    // the last wait, for the count to equal sent, sees to that.
    live.onMessage = [&](CNetPeer*, const std::uint8_t*, int, int) { ++liveMessages; };
    StartGuest(2, live, port);
    const SOCKET stopped = RawGuest(3, port, 4096); // never reads
    ASSERT_NE(stopped, INVALID_SOCKET);
    ASSERT_TRUE(WaitUntil([&] { return hostSession.Joins().size() == 2; }));
    // The largest body allowed fills the buffers and the queue in the fewest sends.
    const std::string body(kMaxPeerBodyLength, 'b');
    int sent = 0;
    // Bounded: the kernel's buffers and the queue take some megabytes.
    while (hostSession.LostCount("127.0.0.3") == 0 && sent < 2000) {
        // Every send goes to both guests. The host must give up on the one that stopped without
        // blocking here, or the live one would get nothing more.
        host->SendToAll(5, 1, body.data(), body.size());
        ++sent;
        host->Poll();
        // Let the live reader keep up, as a real one would.
        WaitUntil([&] { return liveMessages.load() >= sent; }, std::chrono::milliseconds(200));
    }
    EXPECT_EQ(hostSession.LostCount("127.0.0.3"), 1) << sent << " messages sent";
    // The live guest must get every message, including those sent while the other one's queue was
    // filling up and being dropped.
    ASSERT_TRUE(WaitUntil([&] {
        host->Poll();
        return liveMessages.load() == sent;
    }));
    EXPECT_TRUE(live.Lost().empty());
    closesocket(stopped);
}

} // namespace
