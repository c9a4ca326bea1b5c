/*
 * Tests the Winsock-style layer over POSIX sockets using real connections on the loopback address.
 * Events are created, tied to sockets with WSAEventSelect, waited on and then read with
 * WSAEnumNetworkEvents, which tells what happened on the socket. The other tests cover errors,
 * time-outs, reuse of a port, address parsing and the blocking mode. Several depend on the order
 * in which the two ends close, so those steps cannot be swapped freely.
 */
#include "platform/winsock/NetworkEvent.h"
#include "platform/winsock/WinSock.h"
#include "support/LoopbackPair.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qentest::LoopbackPair;

// Gives the port in host byte order. Listeners here bind to port 0, which lets the system choose
// one, so this is how a test learns where to connect.
std::uint16_t PortOf(SOCKET s)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &length), 0);
    return ntohs(a.sin_port);
}

TEST(NetworkEvent, AWaitIsWokenFromAnotherThreadAndTimesOutWhenNothingHappens)
{
    WSAEVENT event = WSACreateEvent();
    ASSERT_NE(event, WSA_INVALID_EVENT);
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &event, FALSE, 30, FALSE), WSA_WAIT_TIMEOUT);

    const auto start = Clock::now();
    std::thread waker([&] {
        std::this_thread::sleep_for(50ms);
        WSASetEvent(event);
    });
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &event, FALSE, 4000, FALSE), WSA_WAIT_EVENT_0);
    // Well under the 4000 ms time-out, so it was the other thread's signal that ended the wait.
    EXPECT_LT(Clock::now() - start, 3s);
    waker.join();
    // Manual reset: set until reset.
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &event, FALSE, 0, FALSE), WSA_WAIT_EVENT_0);
    EXPECT_TRUE(WSAResetEvent(event));
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &event, FALSE, 0, FALSE), WSA_WAIT_TIMEOUT);
    // Waiting for all events is refused, even with a single event in the list.
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &event, TRUE, 0, FALSE), WSA_WAIT_FAILED);
    EXPECT_TRUE(WSACloseEvent(event));
}

TEST(NetworkEvent, SelectedSocketsReportReadsAndCloseWithDataStillUnread)
{
    // The near ends are watched and the far ends act as the peer.
    LoopbackPair a, b;
    WSAEVENT events[2] = {WSACreateEvent(), WSACreateEvent()};
    ASSERT_EQ(WSAEventSelect(a.near, events[0], FD_READ | FD_CLOSE), 0);
    ASSERT_EQ(WSAEventSelect(b.near, events[1], FD_READ | FD_CLOSE), 0);
    // Event selection makes the socket non-blocking.
    char buf[16];
    // Nothing was sent yet. On a blocking socket this call would hang instead of failing.
    EXPECT_EQ(recv(a.near, buf, static_cast<int>(sizeof buf), 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    EXPECT_EQ(WSAWaitForMultipleEvents(2, events, FALSE, 30, FALSE), WSA_WAIT_TIMEOUT);

    ASSERT_EQ(send(b.far, "hey", 3, 0), 3);
    // Only the second socket has data, so the index is 1.
    EXPECT_EQ(WSAWaitForMultipleEvents(2, events, FALSE, 2000, FALSE), WSA_WAIT_EVENT_0 + 1);
    WSANETWORKEVENTS ne{};
    // The three bytes are deliberately not read here, so that the close below arrives with data
    // still waiting.
    ASSERT_EQ(WSAEnumNetworkEvents(b.near, events[1], &ne), 0);
    EXPECT_EQ(ne.lNetworkEvents, FD_READ);

    // Data, then the far end's close: both are reported, and the data is
    // still there to read before recv gives 0.
    closesocket(b.far);
    // The pair must not keep a descriptor that is already closed, as its number may be given to
    // another socket.
    b.far = INVALID_SOCKET;
    ASSERT_EQ(WSAWaitForMultipleEvents(2, events, FALSE, 2000, FALSE), WSA_WAIT_EVENT_0 + 1);
    ASSERT_EQ(WSAEnumNetworkEvents(b.near, events[1], &ne), 0);
    EXPECT_EQ(ne.lNetworkEvents, FD_READ | FD_CLOSE);
    // 0 means the far end closed in the normal way and not through an error.
    EXPECT_EQ(ne.iErrorCode[FD_CLOSE_BIT], 0);
    EXPECT_EQ(recv(b.near, buf, static_cast<int>(sizeof buf), 0), 3);
    EXPECT_EQ(recv(b.near, buf, static_cast<int>(sizeof buf), 0), 0);

    // A local shutdown wakes a wait on the socket too.
    ASSERT_EQ(::shutdown(a.near, SD_BOTH), 0);
    // Only the first event is passed, so the closed second socket cannot end this wait.
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &events[0], FALSE, 2000, FALSE), WSA_WAIT_EVENT_0);
    for (WSAEVENT e : events)
        WSACloseEvent(e);
}

TEST(Socket, SendToAResetConnectionIsAnErrorNotASignal)
{
    // Under its default action SIGPIPE would end the process, so getting through the sends is
    // itself part of the test. The inner block destroys the pair before this object.
    const qentest::DefaultSigpipe sigpipe;
    {
        LoopbackPair pair;
        closesocket(pair.far);
        pair.far = INVALID_SOCKET;
        std::this_thread::sleep_for(20ms);
        int r = 0;
        // The first send can still succeed, because it only hands data to the local stack; the
        // error shows up on a later one, once the peer has answered with a reset.
        for (int i = 0; i < 10 && r != SOCKET_ERROR; ++i)
            r = send(pair.near, "data", 4, 0);
        EXPECT_EQ(r, SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
        EXPECT_TRUE(qplat::IsHardSocketError(WSAGetLastError()));
    }
    // A call that would block can be tried again, so it does not count as a hard error.
    EXPECT_FALSE(qplat::IsHardSocketError(WSAEWOULDBLOCK));
}

TEST(Socket, ConnectGivesUpWithinItsTimeOut)
{
    // A listener whose queue is full and never accepted from drops new
    // connection attempts, as an unanswering host does.
    const SOCKET listener = qplat::ListenStream(qplat::MakeIpv4Address(htonl(INADDR_LOOPBACK), 0), 0);
    ASSERT_NE(listener, INVALID_SOCKET);
    const sockaddr_in at = qplat::MakeIpv4Address(htonl(INADDR_LOOPBACK), PortOf(listener));
    std::vector<SOCKET> filling;
    SOCKET timedOut = INVALID_SOCKET;
    int error = 0;
    // How many connections the queue takes before it starts to drop them is up to the system, so
    // the loop connects until one attempt times out, eight at most.
    for (int i = 0; i < 8 && error != WSAETIMEDOUT; ++i) {
        const auto start = Clock::now();
        timedOut = qplat::ConnectStream(at, 200);
        // Read straight after the call, before another call can change it.
        error = WSAGetLastError();
        EXPECT_LT(Clock::now() - start, 2s);
        // Connections that got through stay open so that they keep their places in the queue.
        if (timedOut != INVALID_SOCKET)
            filling.push_back(timedOut);
    }
    EXPECT_EQ(timedOut, INVALID_SOCKET);
    EXPECT_EQ(error, WSAETIMEDOUT);
    for (SOCKET s : filling)
        closesocket(s);
    closesocket(listener);

    // Nobody listening: refused at once.
    EXPECT_EQ(qplat::ConnectStream(at, 2000), INVALID_SOCKET);
    // With the listener closed, the system answers the attempt with a refusal, which must be
    // reported differently from a time-out.
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
}

TEST(Socket, APortCanBeListenedOnAgainAfterAMatch)
{
    SOCKET listener = qplat::ListenStream(qplat::MakeIpv4Address(htonl(INADDR_LOOPBACK), 0), 4);
    ASSERT_NE(listener, INVALID_SOCKET);
    const std::uint16_t port = PortOf(listener);
    const sockaddr_in at = qplat::MakeIpv4Address(htonl(INADDR_LOOPBACK), port);
    const SOCKET guest = qplat::ConnectStream(at, 2000);
    ASSERT_NE(guest, INVALID_SOCKET);
    const SOCKET host = ::accept(listener, nullptr, nullptr);
    ASSERT_NE(host, INVALID_SOCKET);
    // The host closes first, so its end of the connection lingers in
    // TIME_WAIT on the port.
    closesocket(host);
    char byte;
    // 0 means the host's close has arrived. Only then does the guest close, which keeps the host
    // as the side that closed first.
    EXPECT_EQ(recv(guest, &byte, 1, 0), 0);
    closesocket(guest);
    closesocket(listener);

    // Without SO_REUSEADDR the port is still taken...
    const SOCKET plain = ::socket(AF_INET, SOCK_STREAM, 0);
    // No socket is listening any more, so the bind fails only because of the lingering connection.
    EXPECT_NE(::bind(plain, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    closesocket(plain);
    // ...with it, the host listens again.
    listener = qplat::ListenStream(at, 4);
    EXPECT_NE(listener, INVALID_SOCKET);
    closesocket(listener);
}

TEST(Socket, AddressesAndTheLocalAddress)
{
    sockaddr_in a{};
    ASSERT_TRUE(qplat::ParseIpv4Address("127.0.0.2", 16000, &a));
    EXPECT_EQ(a.sin_family, AF_INET);
    EXPECT_EQ(ntohs(a.sin_port), 16000);
    EXPECT_EQ(ntohl(a.sin_addr.s_addr), 0x7F000002u);
    // Too few parts, a name, a part above 255 and empty text are refused; names are for
    // LookupIpv4Address.
    for (const char* bad : {"127.0.0", "host", "1.2.3.256", ""})
        EXPECT_FALSE(qplat::ParseIpv4Address(bad, 1, &a)) << bad;
    EXPECT_FALSE(qplat::ParseIpv4Address(nullptr, 1, &a));

    LoopbackPair pair;
    in_addr local{};
    ASSERT_TRUE(qplat::SocketLocalIpv4Address(pair.far, &local));
    EXPECT_EQ(ntohl(local.s_addr), 0x7F000001u);
    // The host's own address is never a loopback one (a machine with no
    // other interface has none to give).
    if (qplat::LocalIpv4Address(&local)) {
        // The top byte is the first part of the address, and 127 there marks the whole loopback
        // range.
        EXPECT_NE(ntohl(local.s_addr) >> 24, 127u);
    }
    EXPECT_EQ(closesocket(INVALID_SOCKET), SOCKET_ERROR);

    // Host names and dotted text both resolve; "localhost" needs no network.
    in_addr found{};
    ASSERT_TRUE(qplat::LookupIpv4Address("localhost", &found));
    // Only the first part is compared, since a system may map the name to another address in that
    // range.
    EXPECT_EQ(ntohl(found.s_addr) >> 24, 127u);
    ASSERT_TRUE(qplat::LookupIpv4Address("127.0.0.3", &found));
    EXPECT_EQ(ntohl(found.s_addr), 0x7F000003u);
    // The "invalid" top-level domain is reserved, so this name cannot come to exist.
    for (const char* bad : {"", "no-such-host.invalid"})
        EXPECT_FALSE(qplat::LookupIpv4Address(bad, &found)) << bad;
    EXPECT_FALSE(qplat::LookupIpv4Address(nullptr, &found));
}

TEST(Socket, FionbioSwitchesBlocking)
{
    LoopbackPair pair;
    unsigned long on = 1;
    ASSERT_EQ(ioctlsocket(pair.near, FIONBIO, &on), 0);
    // Looks at the descriptor's own flag, so the test does not rely on recv alone to show the
    // mode.
    EXPECT_NE(fcntl(pair.near, F_GETFL, 0) & O_NONBLOCK, 0);
    char byte = 0;
    EXPECT_EQ(recv(pair.near, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    unsigned long off = 0;
    ASSERT_EQ(ioctlsocket(pair.near, FIONBIO, &off), 0);
    EXPECT_EQ(fcntl(pair.near, F_GETFL, 0) & O_NONBLOCK, 0);
    // FIONREAD is refused by this ioctlsocket, even on an open socket.
    EXPECT_EQ(ioctlsocket(pair.near, FIONREAD, &off), SOCKET_ERROR);
}

} // namespace
