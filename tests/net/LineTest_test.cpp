// The line test between two services on two loopback addresses (127.0.0.2
// and 127.0.0.3, as two machines), and against peers that misbehave.
#include "net/LineTest.h"
#include "support/ThreadCount.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;

in_addr Loopback(int last)
{
    in_addr a{};
    a.s_addr = htonl(0x7F000000u | static_cast<std::uint32_t>(last));
    return a;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// A free port for both addresses: services are started on random ports until
// both bind.
std::uint16_t StartOnOnePort(CLineTest& a, CLineTest& b)
{
    std::mt19937 random(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int tries = 0; tries < 50; ++tries) {
        const auto port = static_cast<std::uint16_t>(20000 + random() % 30000);
        if (a.Start(port) && b.Start(port))
            return port;
        a.Stop();
        b.Stop();
    }
    return 0;
}

// Connects as a raw tester to the service at 127.0.0.<last>.
SOCKET RawTester(const CLineTest& to, int last)
{
    sockaddr_in at = qplat::MakeIpv4Address(Loopback(last).s_addr, to.GetPort());
    return qplat::ConnectStream(at, 5000);
}

// True once the service closed the connection (read gives 0 or a reset).
bool ClosedByService(SOCKET s)
{
    char buffer[64];
    for (;;) {
        if (qplat::WaitSocket(s, false, 20000) != 1)
            return false;
        const int n = recv(s, buffer, static_cast<int>(sizeof buffer), 0);
        if (n <= 0)
            return true;
    }
}

class LineTestPair : public ::testing::Test {
protected:
    void SetUp() override
    {
        threadsBefore = qentest::ThreadBaseline();
        a.SetBindAddress(Loopback(2));
        b.SetBindAddress(Loopback(3));
        port = StartOnOnePort(a, b);
        ASSERT_NE(port, 0);
    }
    void TearDown() override
    {
        a.Stop();
        b.Stop();
        EXPECT_TRUE(qentest::ThreadsBackTo(threadsBefore, 10s));
    }

    int threadsBefore = 0;
    CLineTest a, b;
    std::uint16_t port = 0;
};

LineTestResult Untouched()
{
    LineTestResult r;
    std::memset(&r, 0x5A, sizeof r);
    return r;
}

TEST_F(LineTestPair, ALosslessLineGivesEveryFigureBothWays)
{
    // Sequence 0 never counts, so a line that loses nothing shows count - 1.
    for (CLineTest* tester : {&a, &b}) {
        const char* other = tester == &a ? "127.0.0.3" : "127.0.0.2";
        LineTestResult r{};
        ASSERT_TRUE(tester->Run(other, 200, 5, &r));
        EXPECT_EQ(r.datagramsReceived, 4u);
        EXPECT_EQ(r.datagramsDelivered, 4u);
        // The pauses are subtracted: what is left is the line's own time (the
        // clock counts whole milliseconds). The echo starts when the last
        // block arrives, a pause before the tester starts its clock, and its
        // last pause comes after the last block: its figure sits about two
        // pauses below the line's time. How far exactly depends on when each
        // thread ran, so the check only bounds the figures to sane values.
        const auto pace = static_cast<std::int32_t>(kLineTestPaceMs);
        EXPECT_GE(r.tcpSendMs, -2 * pace);
        EXPECT_GE(r.tcpReturnMs, -6 * pace);
        EXPECT_GE(r.udpExchangeMs, -2 * pace);
        EXPECT_LT(r.tcpSendMs, 10000);
        EXPECT_LT(r.tcpReturnMs, 10000);
        EXPECT_LT(r.udpExchangeMs, 10000);
    }
    // Each record goes when its test or its responder ends.
    EXPECT_TRUE(WaitFor([&] { return a.ConnectionCount() == 0 && b.ConnectionCount() == 0; }));

    LineTestResult smallest{};
    ASSERT_TRUE(a.Run("127.0.0.3", kLineTestMinBlockSize, 1, &smallest));
    EXPECT_EQ(smallest.datagramsReceived, 0u);
    EXPECT_EQ(smallest.datagramsDelivered, 0u);
}

TEST_F(LineTestPair, ARunThatCannotStartLeavesTheResultAlone)
{
    b.Stop();
    const struct {
        const char* address;
        std::uint16_t size;
        std::uint16_t count;
    } cases[] = {
        {"127.0.0.3", 200, 5},                          // no service there
        {"no-such-host.invalid", 200, 5},               // no such host
        {"127.0.0.3", 1, 5},                            // no room for a sequence number
        {"127.0.0.3", kLineTestMaxBlockSize + 1, 5},    // larger than a piece
        {"127.0.0.3", 200, kLineTestMaxBlockCount + 1}, // too many blocks
        {nullptr, 200, 5},
    };
    for (const auto& c : cases) {
        LineTestResult r = Untouched();
        EXPECT_FALSE(a.Run(c.address, c.size, c.count, &r)) << (c.address ? c.address : "null");
        const LineTestResult untouched = Untouched();
        EXPECT_EQ(std::memcmp(&r, &untouched, sizeof r), 0);
    }
    EXPECT_FALSE(a.Run("127.0.0.3", 200, 5, nullptr));
    EXPECT_EQ(a.ConnectionCount(), 0);
}

TEST_F(LineTestPair, APeerThatStopsAnsweringEndsTheTestOnTime)
{
    b.Stop();
    // Something listens on the port at .3 but never answers.
    const SOCKET silent = qplat::ListenStream(qplat::MakeIpv4Address(Loopback(3).s_addr, port), 4);
    ASSERT_NE(silent, INVALID_SOCKET);
    a.SetTimeouts(2000, 200);
    LineTestResult r = Untouched();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(a.Run("127.0.0.3", 100, 3, &r));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    // The sends went into the socket buffer: only the send figure was made.
    const LineTestResult untouched = Untouched();
    EXPECT_EQ(r.tcpReturnMs, untouched.tcpReturnMs);
    EXPECT_EQ(r.datagramsDelivered, untouched.datagramsDelivered);
    EXPECT_EQ(a.ConnectionCount(), 0);
    closesocket(silent);
}

TEST_F(LineTestPair, ATesterThatGoesSilentIsDroppedByTheResponder)
{
    b.SetTimeouts(2000, 200);
    const SOCKET s = RawTester(b, 3);
    ASSERT_NE(s, INVALID_SOCKET);
    const std::uint8_t head[4] = {5, 0, 100, 0}; // 5 blocks of 100 bytes
    const std::uint8_t block[100] = {};
    ASSERT_EQ(send(s, reinterpret_cast<const char*>(head), 4, 0), 4);
    ASSERT_EQ(send(s, reinterpret_cast<const char*>(block), 100, 0), 100);
    EXPECT_TRUE(ClosedByService(s));
    EXPECT_TRUE(WaitFor([&] { return b.ConnectionCount() == 0; }));
    closesocket(s);
}

TEST_F(LineTestPair, AnnouncedSizesOutsideTheBoundsAreRefused)
{
    // A receive time-out far beyond the wait below: a close seen there is
    // the refusal, not the time-out.
    b.SetTimeouts(2000, 60000);
    const struct {
        std::uint16_t count;
        std::uint16_t size;
    } cases[] = {{5, 0}, {5, 1}, {5, kLineTestMaxBlockSize + 1}, {kLineTestMaxBlockCount + 1, 100}, {0xFFFF, 0xFFFF}};
    for (const auto& c : cases) {
        const SOCKET s = RawTester(b, 3);
        ASSERT_NE(s, INVALID_SOCKET);
        const std::uint8_t head[4] = {static_cast<std::uint8_t>(c.count), static_cast<std::uint8_t>(c.count >> 8),
                                      static_cast<std::uint8_t>(c.size), static_cast<std::uint8_t>(c.size >> 8)};
        ASSERT_EQ(send(s, reinterpret_cast<const char*>(head), 4, 0), 4);
        EXPECT_TRUE(ClosedByService(s)) << c.count << " blocks of " << c.size;
        closesocket(s);
    }
    EXPECT_TRUE(WaitFor([&] { return b.ConnectionCount() == 0; }));
}

TEST_F(LineTestPair, OnlyAFewTestersAreServedAtOnceAndStopEndsThemAll)
{
    b.SetTimeouts(2000, 60000);
    std::vector<SOCKET> held;
    for (int i = 0; i < kLineTestMaxResponders; ++i) {
        held.push_back(RawTester(b, 3));
        ASSERT_NE(held.back(), INVALID_SOCKET);
    }
    ASSERT_TRUE(WaitFor([&] { return b.ConnectionCount() == kLineTestMaxResponders; }));
    const SOCKET extra = RawTester(b, 3);
    ASSERT_NE(extra, INVALID_SOCKET);
    EXPECT_TRUE(ClosedByService(extra));
    closesocket(extra);
    // The four are waiting in their receive time-out (60 s): Stop wakes them.
    const auto start = std::chrono::steady_clock::now();
    b.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 40s);
    EXPECT_EQ(b.ConnectionCount(), 0);
    for (const SOCKET s : held) {
        EXPECT_TRUE(ClosedByService(s));
        closesocket(s);
    }
}

TEST_F(LineTestPair, DatagramsCountInOrderForTheFirstConnectionOfTheirAddress)
{
    LineTestConnection* first = a.Connect("127.0.0.3");
    LineTestConnection* second = a.Connect("127.0.0.3");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(first->addressText, "127.0.0.3");
    const auto datagram = [&](const char* from, std::uint16_t sequence, std::size_t length = 8) {
        std::uint8_t bytes[8] = {static_cast<std::uint8_t>(sequence), static_cast<std::uint8_t>(sequence >> 8)};
        a.CountDatagram(from, bytes, length);
    };
    // 0 never counts; 1 after 2 is late; a repeat or a one-byte datagram is
    // nothing; another address is not this connection's.
    for (const std::uint16_t s : {0, 2, 1, 3, 3, 5})
        datagram("127.0.0.3", s);
    datagram("127.0.0.3", 9, 1);
    datagram("127.0.0.4", 9);
    EXPECT_EQ(first->datagramsInOrder, 3u);
    EXPECT_EQ(first->highestSequence, 5);
    EXPECT_EQ(second->datagramsInOrder, 0u);

    // Removing the second of two records with one address removes that one.
    a.RemoveConnection(second);
    EXPECT_EQ(a.ConnectionCount(), 1);
    datagram("127.0.0.3", 6);
    EXPECT_EQ(first->datagramsInOrder, 4u);
    a.RemoveConnection(first);
    EXPECT_EQ(a.ConnectionCount(), 0);
    EXPECT_TRUE(WaitFor([&] { return b.ConnectionCount() == 0; }));
}

TEST_F(LineTestPair, TwoTestsAtOnceFromOneAddressBothFinish)
{
    // They share the counting of the first matching record on each side;
    // what matters is that both records live until their own ends.
    bool ok[2] = {false, false};
    std::thread t([&] {
        LineTestResult r{};
        ok[0] = a.Run("127.0.0.3", 100, 6, &r);
    });
    LineTestResult r{};
    ok[1] = a.Run("127.0.0.3", 100, 6, &r);
    t.join();
    EXPECT_TRUE(ok[0]);
    EXPECT_TRUE(ok[1]);
    EXPECT_TRUE(WaitFor([&] { return a.ConnectionCount() == 0 && b.ConnectionCount() == 0; }));
}

TEST_F(LineTestPair, StoppingTheOtherSideMidTestFailsTheRun)
{
    bool ok = true;
    std::thread t([&] {
        LineTestResult r{};
        ok = a.Run("127.0.0.3", 100, 200, &r); // about 13 s of pacing if left alone
    });
    ASSERT_TRUE(WaitFor([&] { return b.ConnectionCount() == 1; }));
    b.Stop();
    t.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(a.ConnectionCount(), 0);
}

} // namespace
