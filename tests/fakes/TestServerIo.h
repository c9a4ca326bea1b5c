// Small socket helpers shared by the test servers.
#pragma once

#include "platform/winsock/WinSock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace qentest {

// A test server's time limit and stop flag, which its loops check.
class ServerLifetime {
public:
    // Before the server's threads start.
    void Begin(int lifetimeMs)
    {
        m_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(lifetimeMs);
    }
    bool TimeLeft() const { return !m_stop.load() && std::chrono::steady_clock::now() < m_end; }
    void RequestStop() { m_stop.store(true); }

private:
    std::atomic<bool> m_stop{false};
    std::chrono::steady_clock::time_point m_end{};
};

// Accepts one connection at a time and hands it to `serve`, until the
// lifetime ends; the connection is closed after it.
void ServeConnections(SOCKET listener, const ServerLifetime& lifetime, const std::function<void(SOCKET)>& serve);
void JoinIfRunning(std::thread& thread);
// Closes the socket if it is open and marks it closed.
void CloseIfOpen(SOCKET& s);

std::uint16_t BoundPort(SOCKET s);
// 1 readable (or closed), 0 after timeoutMs, -1 on error.
int WaitReadable(SOCKET s, int timeoutMs);
bool SendAllText(SOCKET s, const std::string& text);
bool SendAllBytes(SOCKET s, const void* bytes, std::size_t length);
// Waits a moment; true once the other end has closed or reset.
bool PeerClosed(SOCKET s);
// Reads one HTTP request: the header up to its empty line, then a body of
// its Content-Length. Bounded in size and time; false when cut off.
bool ReadHttpRequest(SOCKET s, std::string* header, std::string* body, const std::function<bool()>& alive);
// The socket's close will reset the connection instead of ending it in order.
void ResetOnClose(SOCKET s);

} // namespace qentest
