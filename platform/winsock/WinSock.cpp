/*
 * Puts Winsock-named calls and a set of IPv4 helpers on top of POSIX sockets. Failures stay in
 * errno and are translated when WSAGetLastError is called, so it must be asked before another call
 * changes errno. Functions that make a socket hand its ownership to the caller, or close it
 * through FailAndClose when a later step fails. Timed waits work against a steady-clock deadline,
 * so signals do not lengthen them.
 */
#include "platform/winsock/WinSock.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <net/if.h>
#include <poll.h>
#include <unistd.h>

#include <netdb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

int closesocket(SOCKET s)
{
    if (s < 0) {
        errno = EBADF;
        return SOCKET_ERROR;
    }
    // The descriptor is gone even when close reports EINTR; retrying could
    // close one another thread has just been given.
    return ::close(s) == 0 || errno == EINTR ? 0 : SOCKET_ERROR;
}

// May send less than len; SendAllWithin loops for the rest. MSG_NOSIGNAL turns a write to a closed
// connection into EPIPE, which is reported as WSAECONNRESET, instead of a SIGPIPE.
int send(SOCKET s, const char* buf, int len, int flags)
{
    if (len < 0) {
        errno = EINVAL;
        return SOCKET_ERROR;
    }
    ssize_t n;
    do
        n = ::send(s, static_cast<const void*>(buf), static_cast<std::size_t>(len), flags | MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n < 0 ? SOCKET_ERROR : static_cast<int>(n);
}

// For a stream, 0 with a non-zero len means the far end has finished sending.
int recv(SOCKET s, char* buf, int len, int flags)
{
    if (len < 0) {
        errno = EINVAL;
        return SOCKET_ERROR;
    }
    ssize_t n;
    do
        n = ::recv(s, static_cast<void*>(buf), static_cast<std::size_t>(len), flags);
    while (n < 0 && errno == EINTR);
    return n < 0 ? SOCKET_ERROR : static_cast<int>(n);
}

int ioctlsocket(SOCKET s, long cmd, unsigned long* argp)
{
    if (argp == nullptr || static_cast<unsigned long>(cmd) != static_cast<unsigned long>(FIONBIO)) {
        errno = EINVAL;
        return SOCKET_ERROR;
    }
    const int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0)
        return SOCKET_ERROR;
    const int wanted = *argp != 0 ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return wanted == flags || fcntl(s, F_SETFL, wanted) == 0 ? 0 : SOCKET_ERROR;
}

// Means something just after a failed call; a successful one does not reset errno to 0.
int WSAGetLastError() { return qplat::WsaErrorFromErrno(errno); }

namespace qplat {

int WsaErrorFromErrno(int error)
{
    switch (error) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EAGAIN: return WSAEWOULDBLOCK;
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK: return WSAEWOULDBLOCK;
#endif
    case EINPROGRESS:
    case EALREADY: return WSAEINPROGRESS;
    case ENOTSOCK: return WSAENOTSOCK;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ECONNABORTED: return WSAECONNABORTED;
    // A write after the far end has gone looks the same to callers as a reset.
    case ECONNRESET:
    case EPIPE: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    // Unlisted codes land here, and IsHardSocketError then counts them as hard.
    default: return WSAEINVAL;
    }
}

// Tells failures worth another try from those that end the connection. Ask it after a failed call,
// because 0 falls into the default and counts as hard too.
bool IsHardSocketError(int wsaError)
{
    switch (wsaError) {
    case WSAEWOULDBLOCK:
    case WSAEINTR:
    case WSAEINPROGRESS:
    case WSAENOBUFS:
        return false;
    default:
        return true;
    }
}

// The two arguments differ in byte order: the address is already in network order, while the port
// is in host order and converted here.
sockaddr_in MakeIpv4Address(std::uint32_t addressNetworkOrder, std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = addressNetworkOrder;
    return a;
}

// Accepts a full dotted quad and does no name lookup, so it does not wait on the network. On
// failure out is untouched.
bool ParseIpv4Address(const char* dotted, std::uint16_t port, sockaddr_in* out)
{
    if (dotted == nullptr || out == nullptr)
        return false;
    in_addr addr{};
    if (inet_pton(AF_INET, dotted, &addr) != 1)
        return false;
    *out = MakeIpv4Address(addr.s_addr, port);
    return true;
}

// Tries the text as a literal address before asking the resolver, which can block. From the
// resolver's list the first IPv4 entry wins.
bool LookupIpv4Address(const char* host, in_addr* out)
{
    if (host == nullptr || out == nullptr || *host == '\0')
        return false;
    if (inet_pton(AF_INET, host, out) == 1)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    bool ok = false;
    for (const addrinfo* i = found; i != nullptr && !ok; i = i->ai_next) {
        if (i->ai_family == AF_INET && i->ai_addr != nullptr) {
            *out = reinterpret_cast<const sockaddr_in*>(i->ai_addr)->sin_addr;
            ok = true;
        }
    }
    freeaddrinfo(found);
    return ok;
}

namespace {

// Closes a socket that failed half-way without losing the failure's errno.
SOCKET FailAndClose(SOCKET s)
{
    const int error = errno;
    ::close(s);
    // close can overwrite errno, and callers read the first failure from it.
    errno = error;
    return INVALID_SOCKET;
}

bool SetBlocking(SOCKET s, bool blocking)
{
    const int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0)
        return false;
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return wanted == flags || fcntl(s, F_SETFL, wanted) == 0;
}

} // namespace

SOCKET ListenStream(const sockaddr_in& at, int backlog)
{
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return INVALID_SOCKET;
    const int on = 1;
    // SO_REUSEADDR has to be set before bind; it lets a restarted listener take its port while old
    // connections still linger in TIME_WAIT.
    if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 || ::listen(s, backlog) != 0)
        return FailAndClose(s);
    return s;
}

// Connects in non-blocking mode so that the wait can be limited, then returns a blocking socket.
// With a timeout of 0 it fails with ETIMEDOUT unless connect finishes at once. A non-null from
// fixes the local address before connecting.
SOCKET ConnectStream(const sockaddr_in& to, DWORD timeoutMs, const sockaddr_in* from)
{
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0)
        return INVALID_SOCKET;
    if (from != nullptr && ::bind(s, reinterpret_cast<const sockaddr*>(from), sizeof *from) != 0)
        return FailAndClose(s);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        if (errno != EINPROGRESS)
            return FailAndClose(s);
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // left is cut to whole milliseconds, so a remainder below one ends the wait here
            // instead of spinning on polls of 0.
            if (left.count() <= 0) {
                errno = ETIMEDOUT;
                return FailAndClose(s);
            }
            pollfd p{s, POLLOUT, 0};
            const int r = ::poll(&p, 1, static_cast<int>(left.count()));
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                return FailAndClose(s);
            if (r == 0)
                continue; // the deadline check above ends it
            // Writable means the attempt is over, not that it succeeded; SO_ERROR holds the
            // outcome. Copying it to errno lets a refused connection show up as WSAECONNREFUSED.
            int error = 0;
            socklen_t length = sizeof error;
            if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                return FailAndClose(s);
            if (error != 0) {
                errno = error;
                return FailAndClose(s);
            }
            break;
        }
    }
    if (!SetBlocking(s, true))
        return FailAndClose(s);
    return s;
}

// Gives the first address in the system's interface order that is up, running and not loopback;
// with several networks that need not be the one a given peer can reach.
bool LocalIpv4Address(in_addr* out)
{
    if (out == nullptr)
        return false;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (const ifaddrs* i = list; i != nullptr && !found; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET)
            continue;
        if ((i->ifa_flags & IFF_LOOPBACK) != 0 || (i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_RUNNING) == 0)
            continue;
        const in_addr a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
        if ((ntohl(a.s_addr) >> 24) == 127)
            continue;
        *out = a;
        found = true;
    }
    freeifaddrs(list);
    return found;
}

// After a connect this is the address the system chose for that route. A socket bound to the
// any-address and not connected gives 0.0.0.0.
bool SocketLocalIpv4Address(SOCKET s, in_addr* out)
{
    if (out == nullptr)
        return false;
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0 || a.sin_family != AF_INET)
        return false;
    *out = a.sin_addr;
    return true;
}

// Goes by interface flags alone, without the 127 check of LocalIpv4Address. An empty list stands
// both for no interface and for a failed query.
std::vector<in_addr> LocalIpv4Interfaces()
{
    std::vector<in_addr> found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return found;
    for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET)
            continue;
        if ((i->ifa_flags & IFF_LOOPBACK) != 0 || (i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_RUNNING) == 0)
            continue;
        found.push_back(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr);
    }
    freeifaddrs(list);
    return found;
}

// Like LookupIpv4Address but fills in a whole address, and it looks at the resolver's first entry
// alone. The port comes from the argument, as the resolver is given no service.
bool ResolveIpv4(const char* host, std::uint16_t port, sockaddr_in* out)
{
    if (host == nullptr || out == nullptr || host[0] == 0)
        return false;
    if (ParseIpv4Address(host, port, out))
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    const bool ok = found->ai_addr != nullptr && found->ai_addr->sa_family == AF_INET;
    if (ok)
        *out = MakeIpv4Address(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr, port);
    freeaddrinfo(found);
    return ok;
}

// Returns 1 when ready, 0 on timeout and -1 with errno set on failure. A timeout of 0 checks once
// without waiting.
int WaitSocket(SOCKET s, bool forWrite, DWORD timeoutMs)
{
    // poll ignores negative descriptors, so without this check a bad socket would look like a
    // timeout.
    if (s < 0) {
        errno = EBADF;
        return -1;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{s, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
        const int r = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            return 0;
        if ((p.revents & POLLNVAL) != 0) {
            errno = EBADF;
            return -1;
        }
        // An error or hang-up is "ready": the next call reports it.
        return 1;
    }
}

// waitMs limits each wait for room, not the whole transfer, so a slow but steady receiver can take
// much longer. With 10000 bytes and a piece of 4096 the sends ask for 4096, 4096 and 1808. A false
// return may come after part of the data has gone out, and the count is not reported. A length of
// 0 succeeds without touching the socket.
bool SendAllWithin(SOCKET s, const void* bytes, std::size_t length, DWORD waitMs, std::size_t piece)
{
    if (s == INVALID_SOCKET || (bytes == nullptr && length > 0) || piece == 0)
        return false;
    const auto* p = static_cast<const char*>(bytes);
    std::size_t sent = 0;
    while (sent < length) {
        if (WaitSocket(s, true, waitMs) != 1)
            return false;
        const std::size_t n = std::min({piece, length - sent, static_cast<std::size_t>(0x7fffffff)});
        // MSG_DONTWAIT keeps even a blocking socket from stalling here beyond waitMs. The cap on n
        // keeps it within send's int length.
        const int r = send(s, p + sent, static_cast<int>(n), MSG_DONTWAIT);
        // A passing failure, such as a buffer that filled again, goes back to waiting; sent is
        // unchanged, so the same bytes are offered again.
        if (r < 0 && !IsHardSocketError(WSAGetLastError()))
            continue;
        if (r <= 0)
            return false;
        sent += static_cast<std::size_t>(r);
    }
    return true;
}

// Port 0 in at lets the system pick a free one. SO_REUSEADDR is not set, so a port already in use
// fails with EADDRINUSE.
SOCKET BindDatagram(const sockaddr_in& at)
{
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return INVALID_SOCKET;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0)
        return FailAndClose(s);
    return s;
}

} // namespace qplat
