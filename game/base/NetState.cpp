/*
 * Holds the shared state of an online match and takes the peers' input messages into it. On the
 * host a guest's message is parsed, matched to its sender and put into the assembling record; on a
 * guest the host's frame record goes into the half of the double buffer not in use. Both raise an
 * arrival flag under g_NetLock, so data and flag change together.
 */
#include "game/base/NetState.h"

#include "common/ByteOrder.h"

#include <cstring>

CRITICAL_SECTION g_NetLock;
CPeerTransport* g_Session = nullptr;
CLobbyClient* g_LobbyClient = nullptr;
int g_IsHost = 0;
int g_LocalPlayerIndex = 0;
int g_SlotInUse[4] = {};
int g_SlotDone[4] = {};
int g_RaceStartReady[4] = {};
int g_PeerCount = 0;
char g_PlayerNames[4][kPlayerNameSize] = {};
int g_KeyResponse = kMinKeyResponse;
NetInputFrame g_NetInputFrame = {};
NetInputFrame g_NetFrameRecords[2] = {};
int g_NetRecordIndex = 0;
int g_NetInputArrived[4] = {};
int g_NetFrameMs = 0;
int g_NetOwnInputStored = 0;

CPeerTransport* DetachSession()
{
    const qplat::CriticalSectionLock lock(g_NetLock);
    CPeerTransport* transport = g_Session;
    g_Session = nullptr;
    return transport;
}

int ParseNetInputSlot(const void* body, std::size_t length)
{
    if (body == nullptr || length != kNetInputMessageSize)
        return -1;
    const auto* bytes = static_cast<const std::uint8_t*>(body);
    const int slot = LoadLe16(bytes);
    // Bytes 01 00 give slot 1; slot 0 is refused because it is the host's own.
    return slot >= 1 && slot <= 3 ? slot : -1;
}

bool StoreNetInputMessage(int senderSlot, const void* body, std::size_t length)
{
    const int slot = ParseNetInputSlot(body, length);
    if (slot < 0 || slot != senderSlot)
        return false;
    const qplat::CriticalSectionLock lock(g_NetLock);
    if (g_LocalPlayerIndex != 0 || g_SlotInUse[slot] == 0)
        return false;
    g_NetInputFrame.input[slot] = static_cast<const std::uint8_t*>(body)[2];
    g_NetInputArrived[slot] = 1;
    return true;
}

bool StoreNetFrameRecord(const void* body, std::size_t length)
{
    if (body == nullptr || length != kNetInputFrameSize)
        return false;
    NetInputFrame record;
    std::memcpy(&record, body, sizeof record);
    const qplat::CriticalSectionLock lock(g_NetLock);
    if (g_LocalPlayerIndex == 0 || record.blockLength != g_KeyResponse)
        return false;
    // With index 0 the record goes into element 1, so the one being read stays as it is.
    g_NetFrameRecords[1 - g_NetRecordIndex] = record;
    g_NetInputArrived[0] = 1;
    return true;
}
