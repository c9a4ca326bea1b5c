// The online state the game's base shares with the network threads, and
// the network lock that guards it.
#pragma once

#include "platform/win32/Sync.h"

class CPeerTransport;

// Re-entrant. Guards the game event queue (every post and pop), the slot
// flags, the player names, the race-start and result flags, the data
// received from peers and the lock-step records. A static object, so that it
// exists before the loading thread's first post and after shutdown.
extern CRITICAL_SECTION g_NetLock;

// The peer transport of a match (owned by the lobby client when one
// exists). Read and written under g_NetLock.
extern CPeerTransport* g_Session;
// Takes the transport out of g_Session under g_NetLock and returns it, so
// that no receive thread reaches it through g_Session while it is torn down.
CPeerTransport* DetachSession();

// The local slot, 0 on the host.
extern int g_LocalPlayerIndex;
// Under g_NetLock: slot taken by a player; result seen by the slot's player.
extern int g_SlotInUse[4];
extern int g_SlotDone[4];
// Under g_NetLock: the players' names, at most 16 characters, NUL-terminated.
constexpr int kPlayerNameSize = 17;
extern char g_PlayerNames[4][kPlayerNameSize];
