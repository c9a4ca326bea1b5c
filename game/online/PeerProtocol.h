// The messages the players of one online match exchange over the peer
// transport: their bodies, written and read field by field, little-endian
// (the command numbers are game/base/PeerCommand.h). The 8-byte header in front of every message and the
// keep-alive commands are the transport's (net/PeerMessage.h).
//
// The parsers refuse a body of another length and every value the receiver
// would use outside its range; what they accept is safe to index with.
#pragma once

#include "game/base/PeerMessageCopy.h"
#include "game/base/PeerCommand.h"
#include "net/PeerMessage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Every sender writes 1 into the header's type; no receiver reads it.
constexpr std::uint16_t kPeerMessageType = 1;

constexpr int kPeerSlots = 4;
constexpr int kPeerCharacters = 6;
// RacerControl: 0 human, 1 computer, 2 absent.
constexpr int kPeerControlStates = 3;
// The longest player name, without its NUL.
constexpr std::size_t kPeerNameMax = 16;

constexpr std::size_t kPeerValueSize = 4;
constexpr std::size_t kJoinRowSize = 10;
constexpr std::size_t kJoinReplySize = 46;
constexpr std::size_t kMemberNameSize = 17;
constexpr std::size_t kMemberTableSize = 78;
constexpr std::size_t kPlayerEntryNameSize = 18;
constexpr std::size_t kPlayerEntrySize = 22;
// The fields of a PlayerEntry before its name.
constexpr std::size_t kPlayerEntryFixedSize = 4;
// The version field of a JoinReply; a reply without it is refused.
constexpr std::uint16_t kJoinReplyVersion = 4097;

// One slot's racer as the host has it.
struct JoinReplyRow {
    std::uint16_t slot;
    std::uint16_t character;
    std::uint16_t colour;
    std::uint16_t control;
    std::uint16_t ready;
};

struct JoinReply {
    std::uint16_t slot; // the slot given to the guest
    JoinReplyRow rows[kPeerSlots];
    std::uint16_t lobbyFlag; // 1 when the host plays under the lobby client
    std::uint16_t version;
};

struct MemberTable {
    std::uint16_t inUse[kPeerSlots];
    char names[kPeerSlots][kPeerNameMax + 1]; // NUL-terminated
    std::uint16_t keyResponse;
};

struct PlayerEntry {
    std::uint16_t slot;
    std::uint16_t inUse;
    char name[kPeerNameMax + 1]; // NUL-terminated
};

void EncodeJoinReply(const JoinReply& reply, std::uint8_t out[kJoinReplySize]);
// Exactly 46 bytes; the version 4097; the slot and every row's slot inside
// 0..3 (each row in its own place); characters 0..5, controls 0..2, ready
// flags 0 or 1; a lobby flag 0 or 1. The colours are checked by whoever
// knows the characters' variations. `out` is written only on success.
bool ParseJoinReply(const std::uint8_t* body, std::size_t length, JoinReply* out);

// Names longer than 16 characters are cut; the rest of each field is 0.
void EncodeMemberTable(const MemberTable& table, std::uint8_t out[kMemberTableSize]);
// Exactly 78 bytes with flags 0 or 1; each name read up to its NUL and at
// most 16 characters. The key response is passed on as it came
// (IsPeerKeyResponse tells whether it can be used).
bool ParseMemberTable(const std::uint8_t* body, std::size_t length, MemberTable* out);

void EncodePlayerEntry(const PlayerEntry& entry, std::uint8_t out[kPlayerEntrySize]);
// The slot (0..3) and a flag 0 or 1 from at least 4 bytes, and the name read
// no further than the body's end, the name field's end or 16 characters.
// A body of another length than 22 still parses (the host stores it and
// then refuses its sender); one shorter than 4 bytes does not.
bool ParsePlayerEntry(const std::uint8_t* body, std::size_t length, PlayerEntry* out);

void EncodePeerValue(std::uint32_t value, std::uint8_t out[kPeerValueSize]);
// Exactly 4 bytes.
bool ParsePeerValue(const std::uint8_t* body, std::size_t length, std::uint32_t* out);
// A 4-byte value that names a slot 0..3.
bool ParsePeerSlot(const std::uint8_t* body, std::size_t length, int* slot);
// The slot in the first 16-bit field of a body (PlayerEntry, CharacterChoice,
// SetupRow), or -1 when the body is shorter or the slot outside 0..3.
int PeerBodySlot(const std::uint8_t* body, std::size_t length);

bool IsPeerKeyResponse(int value);

// The name of a settings text or a lobby record as it goes into a slot:
// up to its NUL, at most 16 characters, NUL-terminated.
void CopyPeerName(char out[kPeerNameMax + 1], const char* name, std::size_t available);
