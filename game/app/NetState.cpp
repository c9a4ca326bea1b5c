/*
 * Defines the shared online state and hands over the session pointer under the lock; a second
 * detach gets null.
 */
#include "game/app/NetState.h"

CRITICAL_SECTION g_NetLock;
CPeerTransport* g_Session = nullptr;
int g_LocalPlayerIndex = 0;
int g_SlotInUse[4] = {};
int g_SlotDone[4] = {};
char g_PlayerNames[4][kPlayerNameSize] = {};

CPeerTransport* DetachSession()
{
    const qplat::CriticalSectionLock lock(g_NetLock);
    CPeerTransport* transport = g_Session;
    g_Session = nullptr;
    return transport;
}
