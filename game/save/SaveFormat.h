// The byte layouts of Config.dat and Record.dat: little-endian, a 4-byte
// header (u16 version, u16 block length) and one block; Config.dat then holds
// the allow and deny entries. Blocks are encoded and decoded field by field,
// never as memory images.
#pragma once

#include "game/save/SaveData.h"

#include <cstddef>
#include <cstdint>

constexpr std::size_t kSaveHeaderSize = 4;

void EncodeIpEntry(const IpEntry& entry, std::uint8_t* out);
// Every octet text ends with a NUL (its last byte is forced to 0).
void DecodeIpEntry(const std::uint8_t* bytes, IpEntry& entry);

void EncodeConfigBlock(const ConfigBlock& block, std::uint8_t* out);
// Overwrites only the fields that lie wholly within the first `covered`
// bytes (a field cut by the end keeps what block held).
void DecodeConfigBlock(const std::uint8_t* bytes, std::size_t covered, ConfigBlock& block);

// Text fields within the first `covered` bytes of a stored settings block
// whose last byte is not NUL (DecodeConfigBlock cuts them there).
int CountUnterminatedTexts(const std::uint8_t* bytes, std::size_t covered);

// One 16-byte name-table row, as Record.dat and the record server carry it.
constexpr std::size_t kNameRecordBytes = 16;
void EncodeNameRecord(const NameRecord& r, std::uint8_t* p);
void DecodeNameRecord(const std::uint8_t* p, NameRecord& r);

void EncodeRecordBlock(const RecordBlock& block, std::uint8_t* out);
void DecodeRecordBlock(const std::uint8_t* bytes, std::size_t covered, RecordBlock& block);

// The default settings: SetConfigDefaults on an all-zero block (empty login
// and player IDs, UPnP off, no address lists).
void MakeDefaultConfig(ConfigBlock& block);
// Puts the default values of the settings into a block, keeping its login
// and player IDs, UPnP switch and list counts.
void ApplyConfigDefaults(ConfigBlock& block);
// Replaces every value that the game would use outside its range (key
// response 3..6, screen size 0..3, volumes -3000..0, key codes below 256,
// pad buttons below 48, port 0) by its default and terminates every text.
// Returns the number of values replaced.
int RepairConfig(ConfigBlock& block);

// Date-stamped default records of a given day.
void MakeDefaultRecord(RecordBlock& block, std::uint16_t year, std::uint8_t month, std::uint8_t day);

// Defaults the settings use.
constexpr std::uint16_t kDefaultOwnPort = 16000;
constexpr std::int8_t kDefaultKeyResponse = 3;
constexpr std::int8_t kMinKeyResponse = 3;
constexpr std::int8_t kMaxKeyResponse = 6;
constexpr std::int8_t kDefaultScreenSize = 2;
constexpr std::int32_t kMinVolume = -3000;
constexpr std::int32_t kMaxVolume = 0;
constexpr std::uint32_t kKeyCodeLimit = 256;   // DirectInput key codes
constexpr std::uint32_t kPadButtonLimit = 48;  // pad buttons of the input layer
extern const std::uint32_t kDefaultKeyMap[kKeyMapButtons];
// The default pad button of logical button b: b itself, 16 and 17 swapped.
constexpr std::uint32_t DefaultPadButton(int b)
{
    return b == 16 ? 17u : b == 17 ? 16u : static_cast<std::uint32_t>(b);
}
