/*
 * Relays TCP connections to a target and holds back the bytes of both directions by a fixed delay.
 * Start opens the listener and a thread running AcceptLoop, which connects to the target for each
 * client and gives the two sockets to a Pump thread. Pump queues what it reads with a due time and
 * sends it on once that time has come. The accept and pump loops end when Alive turns false,
 * through Stop or because the lifetime ran out, and Stop joins the threads.
 */
#include "DelayRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>

namespace qentest {

namespace {

std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Takes dotted IPv4 numbers only; for a host name inet_pton returns 0 and the result is false.
bool FillAddress(const std::string& address, std::uint16_t port, sockaddr_in* out)
{
    std::memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = htons(port);
    return inet_pton(AF_INET, address.c_str(), &out->sin_addr) == 1;
}

// Without this, TCP may hold small writes back to merge them, adding a wait on top of the relay's
// own delay.
void SetNoDelay(int s)
{
    const int on = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The bytes of one direction, each chunk with the time it may go on.
struct Direction {
    struct Chunk {
        std::int64_t due;
        std::vector<char> bytes;
        std::size_t sent;
    };
    std::deque<Chunk> waiting;
    bool readEnded = false;  // the sender closed its side
    bool writeEnded = false; // passed on to the receiver
    // Bound: a peer that floods faster than the relay drains is not read on.
    std::size_t held = 0;
};

constexpr std::size_t kMaxHeld = 4 * 1024 * 1024;

// Reads what `from` has into the direction; false on an error.
bool ReadInto(int from, Direction& d, int delayMs)
{
    char buffer[16384];
    const ssize_t n = recv(from, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
        // With a delay of 100, bytes read at 5000 are due at 5100. One connection keeps the same
        // delay throughout, so the queue is in due order and its front is the next to go.
        d.waiting.push_back({NowMs() + delayMs, std::vector<char>(buffer, buffer + n), 0});
        d.held += static_cast<std::size_t>(n);
        return true;
    }
    if (n == 0) {
        d.readEnded = true;
        return true;
    }
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// Sends the chunks that are due; false on an error.
bool WriteDue(int to, Direction& d)
{
    const std::int64_t now = NowMs();
    while (!d.waiting.empty() && d.waiting.front().due <= now) {
        Direction::Chunk& c = d.waiting.front();
        const ssize_t n = send(to, c.bytes.data() + c.sent, c.bytes.size() - c.sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        c.sent += static_cast<std::size_t>(n);
        d.held -= static_cast<std::size_t>(n);
        // The socket took only part: the chunk stays in front and resumes at `sent`, which keeps
        // the bytes in order.
        if (c.sent < c.bytes.size())
            return true;
        d.waiting.pop_front();
    }
    // The end of input is passed on only after the last delayed byte, and as a half-close, so the
    // other direction can still flow.
    if (d.readEnded && d.waiting.empty() && !d.writeEnded) {
        shutdown(to, SHUT_WR);
        d.writeEnded = true;
    }
    return true;
}

// Waits until the earlier front chunk is due, but at most about 50 ms so that the pump soon checks
// Alive again. Due in 12 ms gives 12; overdue gives 0, since a negative timeout would make poll
// wait forever.
int PollTimeout(const Direction& a, const Direction& b)
{
    std::int64_t next = NowMs() + 50;
    for (const Direction* d : {&a, &b}) {
        if (!d->waiting.empty() && d->waiting.front().due < next)
            next = d->waiting.front().due;
    }
    const std::int64_t wait = next - NowMs();
    return wait < 0 ? 0 : static_cast<int>(wait);
}

} // namespace

CDelayRelay::~CDelayRelay() { Stop(); }

bool CDelayRelay::Start(const std::string& listenAddress, std::uint16_t listenPort, const std::string& targetAddress,
                        std::uint16_t targetPort, int delayMs, int lifetimeMs)
{
    Stop();
    sockaddr_in address{};
    if (!FillAddress(listenAddress, listenPort, &address))
        return false;
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        return false;
    const int on = 1;
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t length = sizeof address;
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_listener, 8) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(m_listener);
        m_listener = -1;
        return false;
    }
    // For port 0 the system picks a free port, and getsockname has put the real one into
    // `address`.
    m_port = ntohs(address.sin_port);
    m_targetAddress = targetAddress;
    m_targetPort = targetPort;
    m_delayMs = delayMs < 0 ? 0 : delayMs;
    m_endMs = NowMs() + lifetimeMs;
    m_stop.store(false);
    // Started last, since the thread reads the fields set above as soon as it runs.
    m_acceptThread = std::thread([this] { AcceptLoop(); });
    return true;
}

bool CDelayRelay::Alive() const { return !m_stop.load() && NowMs() < m_endMs; }

void CDelayRelay::AcceptLoop()
{
    while (Alive()) {
        pollfd p{m_listener, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        sockaddr_in target{};
        const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (server < 0 || !FillAddress(m_targetAddress, m_targetPort, &target) ||
            connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
            // Nobody behind the relay: the client sees its connection end.
            if (server >= 0)
                close(server);
            close(client);
            continue;
        }
        SetNoDelay(client);
        SetNoDelay(server);
        m_connections.fetch_add(1);
        const std::lock_guard<std::mutex> lock(m_pumpLock);
        // The pump now owns both sockets and closes them; its thread object stays in m_pumps until
        // Stop joins it.
        m_pumps.emplace_back([this, client, server] { Pump(client, server); });
    }
}

void CDelayRelay::Pump(int client, int server)
{
    Direction up;   // client to server
    Direction down; // server to client
    bool failed = false;
    while (Alive() && !failed && !(up.writeEnded && down.writeEnded)) {
        pollfd p[2] = {{client, 0, 0}, {server, 0, 0}};
        // A full direction no longer asks for input, so TCP flow control slows its sender down.
        if (!up.readEnded && up.held < kMaxHeld)
            p[0].events |= POLLIN;
        if (!down.readEnded && down.held < kMaxHeld)
            p[1].events |= POLLIN;
        if (poll(p, 2, PollTimeout(up, down)) < 0 && errno != EINTR)
            break;
        if ((p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !up.readEnded)
            failed = !ReadInto(client, up, m_delayMs);
        if ((p[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !down.readEnded)
            failed = failed || !ReadInto(server, down, m_delayMs);
        failed = failed || !WriteDue(server, up) || !WriteDue(client, down);
    }
    close(client);
    close(server);
}

// The order matters: once the accept thread is joined no pump can be added, so the swap takes them
// all. The listener is closed only after that thread has ended, because it polls the descriptor. A
// repeated call finds nothing left to join or close.
void CDelayRelay::Stop()
{
    m_stop.store(true);
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::vector<std::thread> pumps;
    {
        const std::lock_guard<std::mutex> lock(m_pumpLock);
        pumps.swap(m_pumps);
    }
    for (std::thread& t : pumps)
        t.join();
    if (m_listener >= 0) {
        close(m_listener);
        m_listener = -1;
    }
}

} // namespace qentest
