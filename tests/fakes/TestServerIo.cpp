/*
 * Socket helpers for the test servers: waiting, sending, reading an HTTP request, accepting and
 * closing. The loops here wait in slices of 20 ms and look at the lifetime or the alive callback
 * between them, so a stop is noticed without closing a socket that a thread still uses.
 */
#include "fakes/TestServerIo.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace qentest {

std::uint16_t BoundPort(SOCKET s)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return 0;
    return ntohs(a.sin_port);
}

int WaitReadable(SOCKET s, int timeoutMs)
{
    // A hang-up or an error also gives 1, as poll reports those unasked; the next recv then shows
    // which it was.
    pollfd p{s, POLLIN, 0};
    const int r = ::poll(&p, 1, timeoutMs);
    return r < 0 ? -1 : r == 0 ? 0 : 1;
}

bool SendAllBytes(SOCKET s, const void* bytes, std::size_t length)
{
    const auto* p = static_cast<const char*>(bytes);
    std::size_t sent = 0;
    while (sent < length) {
        const int n = send(s, p + sent, static_cast<int>(length - sent), 0);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool SendAllText(SOCKET s, const std::string& text) { return SendAllBytes(s, text.data(), text.size()); }

bool PeerClosed(SOCKET s)
{
    if (WaitReadable(s, 20) == 0)
        return false;
    char c;
    // Readable can mean data as well as a close. A waiting byte is consumed here and gives false,
    // so this suits only callers that need no more input.
    const int n = recv(s, &c, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK);
}

bool ReadHttpRequest(SOCKET s, std::string* header, std::string* body, const std::function<bool()>& alive)
{
    constexpr std::size_t kLimit = 64 * 1024;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string data;
    std::size_t headerEnd = std::string::npos;
    std::size_t want = 0;
    while (alive() && std::chrono::steady_clock::now() < end && data.size() < kLimit) {
        if (headerEnd != std::string::npos && data.size() >= want)
            break;
        if (WaitReadable(s, 20) != 1)
            continue;
        char buffer[4096];
        const int n = recv(s, buffer, static_cast<int>(sizeof buffer), 0);
        if (n <= 0)
            return false;
        data.append(buffer, static_cast<std::size_t>(n));
        if (headerEnd == std::string::npos && (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
            headerEnd += 4;
            std::size_t length = 0;
            const auto at = data.find("Content-Length:");
            if (at != std::string::npos && at < headerEnd)
                length = std::strtoul(data.c_str() + at + 15, nullptr, 10);
            // The cap keeps a huge Content-Length from overflowing the sum. A 120-byte header with
            // a length of 30 gives 150; without the field the body comes out empty.
            want = headerEnd + std::min(length, kLimit);
        }
    }
    if (headerEnd == std::string::npos || data.size() < want)
        return false;
    *header = data.substr(0, headerEnd);
    *body = data.substr(headerEnd, want - headerEnd);
    return true;
}

void ResetOnClose(SOCKET s)
{
    // Lingering with a zero timeout makes the later closesocket send a reset instead of an orderly
    // close.
    linger l{1, 0};
    setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

void ServeConnections(SOCKET listener, const ServerLifetime& lifetime, const std::function<void(SOCKET)>& serve)
{
    while (lifetime.TimeLeft()) {
        if (WaitReadable(listener, 20) != 1)
            continue;
        const SOCKET s = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (s < 0)
            continue;
        // The next client waits until serve returns. The socket is closed here, so serve must not
        // close it.
        serve(s);
        closesocket(s);
    }
}

void JoinIfRunning(std::thread& thread)
{
    if (thread.joinable())
        thread.join();
}

void CloseIfOpen(SOCKET& s)
{
    if (s != INVALID_SOCKET)
        closesocket(s);
    s = INVALID_SOCKET;
}

} // namespace qentest
