// Event selection, shaped like its Winsock namesake, on poll() and an
// eventfd. An event watches at most one socket for the network events
// selected on it; a wait returns when one of its events is set (WSASetEvent,
// from any thread) or when one of the watched sockets has a selected event.
// Readiness is level-triggered: a socket with unread data or a pending close
// keeps waking its waits until it is read or closed.
#pragma once

#include "platform/win32/Types.h"
#include "platform/winsock/WinSock.h"

struct WsaEventObject;
using WSAEVENT = WsaEventObject*;
inline WSAEVENT const WSA_INVALID_EVENT = nullptr;

constexpr long FD_READ_BIT = 0;
constexpr long FD_WRITE_BIT = 1;
constexpr long FD_OOB_BIT = 2;
constexpr long FD_ACCEPT_BIT = 3;
constexpr long FD_CONNECT_BIT = 4;
constexpr long FD_CLOSE_BIT = 5;
constexpr int FD_MAX_EVENTS = 10;

constexpr long FD_READ = 1L << FD_READ_BIT;
constexpr long FD_WRITE = 1L << FD_WRITE_BIT;
constexpr long FD_ACCEPT = 1L << FD_ACCEPT_BIT;
constexpr long FD_CLOSE = 1L << FD_CLOSE_BIT;

constexpr DWORD WSA_MAXIMUM_WAIT_EVENTS = 64;
constexpr DWORD WSA_WAIT_EVENT_0 = 0;
constexpr DWORD WSA_WAIT_TIMEOUT = WAIT_TIMEOUT;
constexpr DWORD WSA_WAIT_FAILED = WAIT_FAILED;
constexpr DWORD WSA_INFINITE = INFINITE;

struct WSANETWORKEVENTS {
    long lNetworkEvents;
    int iErrorCode[FD_MAX_EVENTS];
};
using LPWSANETWORKEVENTS = WSANETWORKEVENTS*;

// A manual-reset event, not set. WSA_INVALID_EVENT on failure.
WSAEVENT WSACreateEvent();
BOOL WSACloseEvent(WSAEVENT event);
BOOL WSASetEvent(WSAEVENT event);
BOOL WSAResetEvent(WSAEVENT event);

// Watches the socket for FD_READ, FD_WRITE, FD_ACCEPT and FD_CLOSE on the
// event (0 stops watching) and makes the socket non-blocking, as event
// selection does: a full send buffer or an empty receive buffer then shows
// as WSAEWOULDBLOCK instead of a blocked thread. 0 or SOCKET_ERROR.
int WSAEventSelect(SOCKET s, WSAEVENT event, long networkEvents);

// Waits for any one of the events (waitAll must be FALSE) for at most
// timeoutMs: WSA_WAIT_EVENT_0 + the lowest index ready, WSA_WAIT_TIMEOUT or
// WSA_WAIT_FAILED. alertable is accepted and ignored.
DWORD WSAWaitForMultipleEvents(DWORD count, const WSAEVENT* events, BOOL waitAll, DWORD timeoutMs, BOOL alertable);

// The selected network events the socket has now, and resets the event.
// FD_CLOSE is reported once the far end has closed or reset the connection
// (or this end shut it down), also while data is still unread; its error
// code is WSAECONNRESET for a reset, else 0. 0 or SOCKET_ERROR.
int WSAEnumNetworkEvents(SOCKET s, WSAEVENT event, LPWSANETWORKEVENTS networkEvents);
