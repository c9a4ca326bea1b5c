// The socket calls of the online code, shaped like their Winsock namesakes,
// on POSIX sockets. socket, bind, listen, accept, connect, shutdown,
// setsockopt, getsockname, htons and inet_addr are the system's own; this
// adds what differs: closesocket, a send that never raises SIGPIPE, a recv
// that rides over signals, the error codes, and the helpers below.
#pragma once

#include "platform/win32/Types.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <vector>

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

constexpr int SD_RECEIVE = SHUT_RD;
constexpr int SD_SEND = SHUT_WR;
constexpr int SD_BOTH = SHUT_RDWR;

// The error codes WSAGetLastError gives for the failures the online code
// tells apart; any other failure reads as WSAEINVAL.
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTUNREACH = 10065;

// Closes the descriptor. A socket another thread may still be waiting on is
// shut down first and closed only once that thread has been joined.
int closesocket(SOCKET s);
// Always with MSG_NOSIGNAL: a reset connection gives an error, never SIGPIPE.
int send(SOCKET s, const char* buf, int len, int flags);
int recv(SOCKET s, char* buf, int len, int flags);
// FIONBIO only: *argp nonzero makes the socket non-blocking, 0 blocking.
int ioctlsocket(SOCKET s, long cmd, unsigned long* argp);
// The error of this thread's last failed socket call (errno, translated).
int WSAGetLastError();

namespace qplat {

// Translates an errno value into the matching WSAE* code.
int WsaErrorFromErrno(int error);
// True for errors after which a connection cannot carry more data.
bool IsHardSocketError(int wsaError);

// An IPv4 end point; address in network order (INADDR_ANY as htonl(0)).
sockaddr_in MakeIpv4Address(std::uint32_t addressNetworkOrder, std::uint16_t port);
// Parses dotted text ("127.0.0.1"); false for anything else.
bool ParseIpv4Address(const char* dotted, std::uint16_t port, sockaddr_in* out);

// The first IPv4 address of a host name (getaddrinfo), or of dotted text;
// false when it has none or the lookup fails.
bool LookupIpv4Address(const char* host, in_addr* out);

// A stream socket bound to the end point with SO_REUSEADDR (so the port can
// be listened on again while the last match's connections linger) and
// listening; INVALID_SOCKET on failure, the error kept for WSAGetLastError.
SOCKET ListenStream(const sockaddr_in& at, int backlog);
// Connects a new stream socket, giving up after timeoutMs (an unanswered
// connection attempt would otherwise block for minutes). Bound first to
// `from` when given. The socket returned is blocking; INVALID_SOCKET on
// failure or time-out (WSAETIMEDOUT).
SOCKET ConnectStream(const sockaddr_in& to, DWORD timeoutMs, const sockaddr_in* from = nullptr);

// The address this host is reached at: the first IPv4 address of a running
// interface other than loopback (never the 127.0.1.1 of the host name).
bool LocalIpv4Address(in_addr* out);
// The local address of a connected socket: the one its peer sees.
bool SocketLocalIpv4Address(SOCKET s, in_addr* out);

// The IPv4 addresses of the running interfaces other than loopback, in the
// system's order: where a search for a local service is sent out.
std::vector<in_addr> LocalIpv4Interfaces();

// A host taken as dotted text or, failing that, the first IPv4 address a
// name lookup gives; false when neither works. The lookup is the system
// resolver's, bounded by its own time-outs.
bool ResolveIpv4(const char* host, std::uint16_t port, sockaddr_in* out);

// Waits until the socket can be read (or has been closed or reset) or, with
// forWrite, written: 1 ready, 0 when timeoutMs passed, -1 on a failed wait.
int WaitSocket(SOCKET s, bool forWrite, DWORD timeoutMs);

// Sends every byte, in pieces of at most `piece` bytes, waiting at most
// waitMs for room before each, so a peer that stops reading cannot hold the
// caller. False on a broken connection or a wait that ran out.
bool SendAllWithin(SOCKET s, const void* bytes, std::size_t length, DWORD waitMs,
                   std::size_t piece = static_cast<std::size_t>(-1));

// A datagram socket bound to the end point; INVALID_SOCKET on failure.
SOCKET BindDatagram(const sockaddr_in& at);

} // namespace qplat
