/*
 * Turns the settings and record blocks into their fixed file bytes and back, and builds default
 * blocks. The encoders fill a whole block, while the decoders overwrite just what the stored bytes
 * cover, so the caller's block must already hold defaults or earlier values for the rest. Decoding
 * checks no ranges: RepairConfig does that afterwards on the decoded settings.
 * CountUnterminatedTexts works on the raw bytes, because decoding forces the terminators and so
 * hides the damage. Both directions share the offset tables below, which keeps them consistent
 * when a field moves.
 */
#include "game/save/SaveFormat.h"

#include "common/ByteOrder.h"

#include <cstring>
#include <initializer_list>

const std::uint32_t kDefaultKeyMap[kKeyMapButtons] = {
    0xC8, 0xD0, 0xCB, 0xCD, // up, down, left, right
    0x11, 0x1F, 0x1E, 0x20, // W, S, A, D
    0x14, 0x50, 0x48, 0x4B, // T, numpad 2, 8, 4
    0x4D, 0x1D, 0x2C, 0x2D, // numpad 6, left control, Z, X
    0x2F, 0x2E, 0x10, 0x12, // V, C, Q, E
    0x2A, 0x13, 0x0F, 0x1C, // left shift, R, tab, return
};

namespace {

// Block offsets (file offset - 4) of the fields.
namespace cfg {
constexpr std::size_t kOwnPort = 0;
constexpr std::size_t kReserved2 = 2;
constexpr std::size_t kUpnp = 4;
// The two 33-byte texts are packed without padding: 8 + 33 = 41, 41 + 33 = 74, and the two single
// bytes at 74 and 75 bring the next 32-bit field to 76.
constexpr std::size_t kLoginId = 8;
constexpr std::size_t kPlayerId = 41;
constexpr std::size_t kKeyResponse = 74;
constexpr std::size_t kScreenSize = 75;
constexpr std::size_t kWindowed = 76;
constexpr std::size_t kMovieOff = 80;
constexpr std::size_t kBgmVolume = 84;
constexpr std::size_t kSeVolume = 88;
constexpr std::size_t kVoiceVolume = 92;
constexpr std::size_t kVoicesOff = 96;
constexpr std::size_t kKeyMap = 100;
constexpr std::size_t kPadMap = 196;
constexpr std::size_t kHistory = 580;
constexpr std::size_t kAllowCount = 964;
constexpr std::size_t kReserved968 = 968;
constexpr std::size_t kDenyCount = 972;
constexpr std::size_t kReserved976 = 976;
static_assert(kReserved976 + 4 == kConfigBlockSize);
} // namespace cfg

namespace rec {
constexpr std::size_t kPlayTime = 0;
constexpr std::size_t kFlapTotal = 4;
constexpr std::size_t kStages = 8;
constexpr std::size_t kStageRecordSize = 24;
// ::kStages is the number of stages (6), not the offset kStages of this namespace, so a row is 24
// * 6 = 144 bytes. Without the :: it would be 24 * 8.
constexpr std::size_t kStageRow = kStageRecordSize * ::kStages;
constexpr std::size_t kLocal = 1448;
constexpr std::size_t kOnline = 1768;
constexpr std::size_t kNameRecordSize = 16;
static_assert(kStages + kStageRow * kStageRanks == kLocal);
static_assert(kOnline + kNameRecordSize * kNameRanks == kRecordBlockSize);
} // namespace rec

// A text field: the bytes as they are, the last one always NUL.
void PutText(std::uint8_t* p, const char* text, std::size_t size)
{
    // Copies the full field, so text must have size readable bytes, and whatever follows its NUL
    // goes into the file too.
    std::memcpy(p, text, size);
    p[size - 1] = 0;
}
void GetText(const std::uint8_t* p, char* text, std::size_t size)
{
    std::memcpy(text, p, size);
    text[size - 1] = 0;
}

// Reads of a block whose file may end before the block does.
class FieldReader {
public:
    // Keeps the pointer without copying, so the bytes must outlive the reader, and covered must
    // not exceed their real length.
    FieldReader(const std::uint8_t* bytes, std::size_t covered) : m_bytes(bytes), m_covered(covered) {}
    // A field counts when its last byte is covered: the 4 bytes at 964 need covered to be at least
    // 968; with 967 the target keeps its value.
    bool Has(std::size_t offset, std::size_t size) const { return offset + size <= m_covered; }
    void U16(std::size_t offset, std::uint16_t& v) const
    {
        if (Has(offset, 2))
            v = LoadLe16(m_bytes + offset);
    }
    void U32(std::size_t offset, std::uint32_t& v) const
    {
        if (Has(offset, 4))
            v = LoadLe32(m_bytes + offset);
    }
    void I32(std::size_t offset, std::int32_t& v) const
    {
        if (Has(offset, 4))
            v = static_cast<std::int32_t>(LoadLe32(m_bytes + offset));
    }
    void I8(std::size_t offset, std::int8_t& v) const
    {
        if (Has(offset, 1))
            v = static_cast<std::int8_t>(m_bytes[offset]);
    }
    void Text(std::size_t offset, char* text, std::size_t size) const
    {
        if (Has(offset, size))
            GetText(m_bytes + offset, text, size);
    }
    void Entry(std::size_t offset, IpEntry& e) const
    {
        if (Has(offset, kIpEntrySize))
            DecodeIpEntry(m_bytes + offset, e);
    }
    const std::uint8_t* At(std::size_t offset) const { return m_bytes + offset; }

private:
    const std::uint8_t* m_bytes;
    std::size_t m_covered;
};

void EncodeStageRecord(const StageRecord& r, std::uint8_t* p)
{
    StoreLe32(p, r.score);
    for (int i = 0; i < 4; ++i)
        StoreLe32(p + 4 + 4 * i, r.tally[i]);
    StoreLe16(p + 20, r.year);
    p[22] = r.month;
    p[23] = r.day;
}
void DecodeStageRecord(const std::uint8_t* p, StageRecord& r)
{
    r.score = LoadLe32(p);
    for (int i = 0; i < 4; ++i)
        r.tally[i] = LoadLe32(p + 4 + 4 * i);
    r.year = LoadLe16(p + 20);
    r.month = p[22];
    r.day = p[23];
}
void SetHistoryEmpty(IpEntry& e)
{
    for (auto& octet : e.octet)
        std::memcpy(octet, "000", 4);
}

// Both limits are inclusive. RepairConfig adds the result to its count, where true adds 1. The
// fallback is not checked, so it must lie in the range itself.
template <typename T>
bool ReplaceOutside(T& value, T low, T high, T fallback)
{
    if (value >= low && value <= high)
        return false;
    value = fallback;
    return true;
}

} // namespace

void EncodeNameRecord(const NameRecord& r, std::uint8_t* p)
{
    std::memcpy(p, r.name, 5);
    std::memcpy(p + 5, r.reserved, 3);
    StoreLe32(p + 8, r.score);
    StoreLe16(p + 12, r.year);
    p[14] = r.month;
    p[15] = r.day;
}
void DecodeNameRecord(const std::uint8_t* p, NameRecord& r)
{
    std::memcpy(r.name, p, 5);
    std::memcpy(r.reserved, p + 5, 3);
    r.score = LoadLe32(p + 8);
    r.year = LoadLe16(p + 12);
    r.month = p[14];
    r.day = p[15];
}

void EncodeIpEntry(const IpEntry& entry, std::uint8_t* out)
{
    for (int i = 0; i < 4; ++i)
        PutText(out + 4 * i, entry.octet[i], 4);
}

void DecodeIpEntry(const std::uint8_t* bytes, IpEntry& entry)
{
    for (int i = 0; i < 4; ++i)
        GetText(bytes + 4 * i, entry.octet[i], 4);
}

void EncodeConfigBlock(const ConfigBlock& block, std::uint8_t* out)
{
    std::memset(out, 0, kConfigBlockSize);
    StoreLe16(out + cfg::kOwnPort, block.ownPort);
    StoreLe16(out + cfg::kReserved2, 0);
    StoreLe32(out + cfg::kUpnp, block.upnp);
    PutText(out + cfg::kLoginId, block.loginId, kIdTextSize);
    PutText(out + cfg::kPlayerId, block.playerId, kIdTextSize);
    out[cfg::kKeyResponse] = static_cast<std::uint8_t>(block.keyResponse);
    out[cfg::kScreenSize] = static_cast<std::uint8_t>(block.screenSize);
    StoreLe32(out + cfg::kWindowed, block.windowed);
    StoreLe32(out + cfg::kMovieOff, block.movieOff);
    // The cast keeps the two's complement bits: -3000 is stored as 0xFFFFF448 and I32 casts it
    // back.
    StoreLe32(out + cfg::kBgmVolume, static_cast<std::uint32_t>(block.bgmVolume));
    StoreLe32(out + cfg::kSeVolume, static_cast<std::uint32_t>(block.seVolume));
    StoreLe32(out + cfg::kVoiceVolume, static_cast<std::uint32_t>(block.voiceVolume));
    StoreLe32(out + cfg::kVoicesOff, block.voicesOff);
    for (int k = 0; k < kKeyMapButtons; ++k)
        StoreLe32(out + cfg::kKeyMap + 4 * k, block.keyMap[k]);
    for (int k = 0; k < kKeyMapButtons; ++k)
        for (int p = 0; p < kPadMapPlayers; ++p)
            StoreLe32(out + cfg::kPadMap + 16 * k + 4 * p, block.padMap[k][p]);
    for (int i = 0; i < kConnectHistoryEntries; ++i)
        EncodeIpEntry(block.history[i], out + cfg::kHistory + kIpEntrySize * i);
    StoreLe32(out + cfg::kAllowCount, block.allowCount);
    StoreLe32(out + cfg::kReserved968, 0);
    StoreLe32(out + cfg::kDenyCount, block.denyCount);
    StoreLe32(out + cfg::kReserved976, 0);
}

// With covered at 100, for example, everything up to voicesOff is read and the key map, pad map,
// history and list counts stay as they were. Zero leaves the whole block alone.
void DecodeConfigBlock(const std::uint8_t* bytes, std::size_t covered, ConfigBlock& block)
{
    const FieldReader r(bytes, covered);
    r.U16(cfg::kOwnPort, block.ownPort);
    r.U32(cfg::kUpnp, block.upnp);
    r.Text(cfg::kLoginId, block.loginId, kIdTextSize);
    r.Text(cfg::kPlayerId, block.playerId, kIdTextSize);
    r.I8(cfg::kKeyResponse, block.keyResponse);
    r.I8(cfg::kScreenSize, block.screenSize);
    r.U32(cfg::kWindowed, block.windowed);
    r.U32(cfg::kMovieOff, block.movieOff);
    r.I32(cfg::kBgmVolume, block.bgmVolume);
    r.I32(cfg::kSeVolume, block.seVolume);
    r.I32(cfg::kVoiceVolume, block.voiceVolume);
    r.U32(cfg::kVoicesOff, block.voicesOff);
    for (int k = 0; k < kKeyMapButtons; ++k)
        r.U32(cfg::kKeyMap + 4 * k, block.keyMap[k]);
    for (int k = 0; k < kKeyMapButtons; ++k)
        for (int p = 0; p < kPadMapPlayers; ++p)
            r.U32(cfg::kPadMap + 16 * k + 4 * p, block.padMap[k][p]);
    for (int i = 0; i < kConnectHistoryEntries; ++i)
        r.Entry(cfg::kHistory + kIpEntrySize * i, block.history[i]);
    r.U32(cfg::kAllowCount, block.allowCount);
    r.U32(cfg::kDenyCount, block.denyCount);
    // The reserved slots are ignored on read.
}

int CountUnterminatedTexts(const std::uint8_t* bytes, std::size_t covered)
{
    int n = 0;
    // The bound is tested before the byte is read, so a short file is not read past its end; a
    // text whose last byte is missing is not counted.
    const auto check = [&](std::size_t last) { n += last < covered && bytes[last] != 0; };
    check(cfg::kLoginId + kIdTextSize - 1);
    check(cfg::kPlayerId + kIdTextSize - 1);
    for (int i = 0; i < kConnectHistoryEntries; ++i)
        for (int k = 0; k < 4; ++k)
            check(cfg::kHistory + kIpEntrySize * i + 4 * k + 3);
    return n;
}

void EncodeRecordBlock(const RecordBlock& block, std::uint8_t* out)
{
    std::memset(out, 0, kRecordBlockSize);
    StoreLe32(out + rec::kPlayTime, block.playTimeMs);
    StoreLe32(out + rec::kFlapTotal, block.flapTotal);
    // Rank is the outer index, so one row holds the six stages at that rank: rank 2 of stage 3
    // starts at 8 + 288 + 72 = 368.
    for (int r = 0; r < kStageRanks; ++r)
        for (int s = 0; s < kStages; ++s)
            EncodeStageRecord(block.stage[r][s], out + rec::kStages + rec::kStageRow * r + rec::kStageRecordSize * s);
    for (int i = 0; i < kNameRanks; ++i) {
        EncodeNameRecord(block.local[i], out + rec::kLocal + rec::kNameRecordSize * i);
        EncodeNameRecord(block.online[i], out + rec::kOnline + rec::kNameRecordSize * i);
    }
}

void DecodeRecordBlock(const std::uint8_t* bytes, std::size_t covered, RecordBlock& block)
{
    const FieldReader r(bytes, covered);
    r.U32(rec::kPlayTime, block.playTimeMs);
    r.U32(rec::kFlapTotal, block.flapTotal);
    for (int k = 0; k < kStageRanks; ++k)
        for (int s = 0; s < kStages; ++s) {
            const std::size_t at = rec::kStages + rec::kStageRow * k + rec::kStageRecordSize * s;
            // A record is taken whole or not at all, so a score never ends up beside the tallies
            // or date of another record.
            if (r.Has(at, rec::kStageRecordSize))
                DecodeStageRecord(r.At(at), block.stage[k][s]);
        }
    // Each row is tested by itself: with covered at 1460 the first local row, bytes 1448 to 1463,
    // is cut and keeps its old content, as do the rows after it.
    for (int i = 0; i < kNameRanks; ++i) {
        const std::size_t local = rec::kLocal + rec::kNameRecordSize * i;
        const std::size_t online = rec::kOnline + rec::kNameRecordSize * i;
        if (r.Has(local, rec::kNameRecordSize))
            DecodeNameRecord(r.At(local), block.local[i]);
        if (r.Has(online, rec::kNameRecordSize))
            DecodeNameRecord(r.At(online), block.online[i]);
    }
}

// Leaves the reserved fields alone as well, so it needs a block that is already initialised.
void ApplyConfigDefaults(ConfigBlock& block)
{
    block.ownPort = kDefaultOwnPort;
    block.bgmVolume = 0;
    block.seVolume = 0;
    block.voiceVolume = 0;
    block.voicesOff = 0;
    block.keyResponse = kDefaultKeyResponse;
    block.screenSize = kDefaultScreenSize;
    block.windowed = 1;
    block.movieOff = 0;
    for (int k = 0; k < kKeyMapButtons; ++k) {
        block.keyMap[k] = kDefaultKeyMap[k];
        for (int p = 0; p < kPadMapPlayers; ++p)
            block.padMap[k][p] = DefaultPadButton(k);
    }
    for (auto& e : block.history)
        SetHistoryEmpty(e);
}

void MakeDefaultConfig(ConfigBlock& block)
{
    // The zeros come first because ApplyConfigDefaults does not set the IDs, the UPnP switch or
    // the list counts, which would otherwise hold whatever the memory held.
    std::memset(&block, 0, sizeof block);
    ApplyConfigDefaults(block);
}

// Each replacement is itself in range, so a second call returns 0. Volumes go to the nearer limit
// instead of a default: -5000 becomes -3000 and 200 becomes 0. Cut texts are not part of the
// result, and allowCount and denyCount are left as they are.
int RepairConfig(ConfigBlock& block)
{
    int replaced = 0;
    if (block.ownPort == 0) {
        block.ownPort = kDefaultOwnPort;
        ++replaced;
    }
    replaced += ReplaceOutside(block.keyResponse, kMinKeyResponse, kMaxKeyResponse, kDefaultKeyResponse);
    // The type is named because the literal 0 and kScreenSizeCount - 1 are int, and T could not be
    // deduced from a mix with int8_t.
    replaced += ReplaceOutside<std::int8_t>(block.screenSize, 0, kScreenSizeCount - 1, kDefaultScreenSize);
    // Below -3000 a group is off either way; above 0 is louder than the
    // settings allow.
    for (std::int32_t* volume : {&block.bgmVolume, &block.seVolume, &block.voiceVolume})
        replaced += ReplaceOutside(*volume, kMinVolume, kMaxVolume, *volume < kMinVolume ? kMinVolume : kMaxVolume);
    for (int k = 0; k < kKeyMapButtons; ++k) {
        replaced += ReplaceOutside(block.keyMap[k], 0u, kKeyCodeLimit - 1, kDefaultKeyMap[k]);
        for (int p = 0; p < kPadMapPlayers; ++p)
            replaced += ReplaceOutside(block.padMap[k][p], 0u, kPadButtonLimit - 1, DefaultPadButton(k));
    }
    block.loginId[kIdTextSize - 1] = 0;
    block.playerId[kIdTextSize - 1] = 0;
    for (auto& e : block.history)
        for (auto& octet : e.octet)
            octet[3] = 0;
    return replaced;
}

void MakeDefaultRecord(RecordBlock& block, std::uint16_t year, std::uint8_t month, std::uint8_t day)
{
    std::memset(&block, 0, sizeof block);
    for (int r = 0; r < kStageRanks; ++r)
        for (int s = 0; s < kStages; ++s) {
            StageRecord& e = block.stage[r][s];
            // Ranks run from 10000 down to 1000, so the table starts out sorted, best first, as
            // inserting by score needs.
            e.score = static_cast<std::uint32_t>(10000 - 1000 * r);
            e.year = year;
            e.month = month;
            e.day = day;
        }
    // Codes of 93 and above are not drawn, so the two 127 entries leave a name of three
    // characters.
    static constexpr std::uint8_t kDefaultName[5] = {18, 12, 10, 127, 127};
    for (int i = 0; i < kNameRanks; ++i)
        for (NameRecord* table : {block.local, block.online}) {
            NameRecord& e = table[i];
            std::memcpy(e.name, kDefaultName, sizeof kDefaultName);
            // From 20000 down to 1000; the best stays below the 50000 that IsExtraUnlocked asks
            // for, so fresh records unlock nothing.
            e.score = static_cast<std::uint32_t>(20000 - 1000 * i);
            e.year = year;
            e.month = month;
            e.day = day;
        }
}
