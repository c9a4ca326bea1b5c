// The test relay passes every byte on, in order, no sooner than its delay,
// and passes a close on.
#include "DelayRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int Listen(std::uint16_t* port)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 4) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return -1;
    *port = ntohs(a.sin_port);
    return s;
}

int Connect(std::uint16_t port)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// Reads exactly `length` bytes, or fewer when the far end closes or 10 s pass.
std::size_t ReadAll(int s, char* out, std::size_t length)
{
    std::size_t got = 0;
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (got < length && Clock::now() < end) {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = recv(s, out + got, length - got, 0);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// An echo server on a thread of its own for one connection.
class EchoServer {
public:
    EchoServer() : m_listener(Listen(&m_port)) {}
    ~EchoServer()
    {
        if (m_thread.joinable())
            m_thread.join();
        close(m_listener);
    }
    void ServeOne()
    {
        m_thread = std::thread([this] {
            const int c = accept(m_listener, nullptr, nullptr);
            char buffer[8192];
            for (;;) {
                const ssize_t n = recv(c, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                send(c, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
            }
            close(c);
        });
    }
    std::uint16_t Port() const { return m_port; }

private:
    std::uint16_t m_port = 0;
    int m_listener;
    std::thread m_thread;
};

TEST(DelayRelay, EchoesEveryByteInOrderAfterTheDelayBothWays)
{
    EchoServer echo;
    ASSERT_NE(echo.Port(), 0);
    echo.ServeOne();
    qentest::CDelayRelay relay;
    ASSERT_TRUE(relay.Start("127.0.0.1", 0, "127.0.0.1", echo.Port(), 30, 60000));
    const int s = Connect(relay.Port());
    ASSERT_GE(s, 0);

    const auto sent = Clock::now();
    ASSERT_EQ(send(s, "ping", 4, 0), 4);
    char reply[4] = {};
    ASSERT_EQ(ReadAll(s, reply, 4), 4u);
    // Held 30 ms on the way there and 30 ms on the way back: never sooner.
    EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(60));
    EXPECT_EQ(std::memcmp(reply, "ping", 4), 0);

    // A stream larger than one read, in order.
    std::vector<char> big(300000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 251);
    std::thread writer([&] { send(s, big.data(), big.size(), MSG_NOSIGNAL); });
    std::vector<char> back(big.size());
    EXPECT_EQ(ReadAll(s, back.data(), back.size()), big.size());
    writer.join();
    EXPECT_EQ(back, big);

    // Our close reaches the server, whose close comes back.
    shutdown(s, SHUT_WR);
    char extra = 0;
    EXPECT_EQ(ReadAll(s, &extra, 1), 0u);
    close(s);
    EXPECT_EQ(relay.ConnectionCount(), 1);
    relay.Stop();
}

TEST(DelayRelay, ClosesAClientWhenNobodyIsBehindIt)
{
    std::uint16_t deadPort = 0;
    const int dead = Listen(&deadPort);
    ASSERT_GE(dead, 0);
    close(dead); // the port now refuses
    qentest::CDelayRelay relay;
    ASSERT_TRUE(relay.Start("127.0.0.1", 0, "127.0.0.1", deadPort, 30, 60000));
    const int s = Connect(relay.Port());
    ASSERT_GE(s, 0);
    char byte = 0;
    EXPECT_EQ(ReadAll(s, &byte, 1), 0u);
    close(s);
    EXPECT_EQ(relay.ConnectionCount(), 0);
}

} // namespace
