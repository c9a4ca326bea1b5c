// The online state the game's base shares with the network threads, and
// the network lock that guards it.
#pragma once

#include "game/save/SaveFormat.h"
#include "platform/win32/Sync.h"

#include <cstddef>
#include <cstdint>

class CLobbyClient;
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

// The lobby client, null in direct play. Made and ended by the session
// control on the main thread, which alone reads this pointer; the network
// threads reach the client through its session hook, which goes before the
// client does.
extern CLobbyClient* g_LobbyClient;

// This machine hosts the match.
extern int g_IsHost;
// The local slot, 0 on the host.
extern int g_LocalPlayerIndex;
// Under g_NetLock: slot taken by a player; result seen by the slot's player;
// race-start handshake flags.
extern int g_SlotInUse[4];
extern int g_SlotDone[4];
extern int g_RaceStartReady[4];
// Under g_NetLock: slots taken, the host's own included.
extern int g_PeerCount;
// Under g_NetLock: the players' names, at most 16 characters, NUL-terminated.
constexpr int kPlayerNameSize = 17;
extern char g_PlayerNames[4][kPlayerNameSize];

// Frames per lock-step block: the host's setting, which guests take when
// they join.
extern int g_KeyResponse;

// One lock-step record: the wire body of the host's frame message and the
// layout the racers read their buttons from.
struct NetInputFrame {
    std::uint8_t input[4];     // input bytes of slots 0-3
    std::uint8_t frameMs;      // milliseconds of every frame of the block
    std::uint8_t blockLength;  // frames the record covers
};
static_assert(sizeof(NetInputFrame) == 6);
constexpr std::size_t kNetInputFrameSize = 6;
// A guest's input message: u16 slot (little-endian), then the input byte.
constexpr std::size_t kNetInputMessageSize = 3;

// The record being assembled: byte 4 the host's frame time for the next
// record, byte 5 the frames left in the current block. Input bytes 1-3 are
// written under g_NetLock; byte 0, 4 and 5 by the main thread alone.
extern NetInputFrame g_NetInputFrame;
// Under g_NetLock for writing: the double buffer; the record in use is
// g_NetFrameRecords[g_NetRecordIndex], the next one goes into the other.
extern NetInputFrame g_NetFrameRecords[2];
extern int g_NetRecordIndex;
// Under g_NetLock. Element 0: the next record is ready (host: sent; guest:
// received). Elements 1-3: the host's per-guest arrival flags (a slot not
// in use counts as arrived).
extern int g_NetInputArrived[4];
// Host, main thread: frame milliseconds summed since the last record.
extern int g_NetFrameMs;
// Host: its own input was stored at least once.
extern int g_NetOwnInputStored;

// The slot a guest's input message speaks for (1-3), or -1 when the body is
// not a well-formed input message.
int ParseNetInputSlot(const void* body, std::size_t length);
// A guest's input message into the assembling record, under g_NetLock: only
// on the host, from the connection of the slot the message names
// (`senderSlot`), for a slot in use. False (nothing stored) otherwise.
bool StoreNetInputMessage(int senderSlot, const void* body, std::size_t length);
// The host's frame message into the record not in use, under g_NetLock, and
// the next record marked ready: only on a guest, for a well-formed record
// whose block length is the match's. False (nothing stored) otherwise.
bool StoreNetFrameRecord(const void* body, std::size_t length);
