/*
 * Keeps the player's settings and records in memory and moves them to and from two files in a
 * per-user folder that is created on demand. A read ends in one of four states: read, repaired,
 * reset to defaults or unavailable, and it replaces the block in use only once the file's bytes
 * are decoded. The allow and deny lists live in separate heap arrays while their counts sit in the
 * settings block, so the two must change together; a null array with a nonzero count means the
 * entries were freed. Play time is counted from a start mark that loading, resetting and each
 * successful record write move forward.
 */
#include "game/save/SaveData.h"

#include "common/ByteOrder.h"
#include "engine/core/ResourceBase.h"
#include "game/save/SaveDataTesting.h"
#include "game/save/SaveFormat.h"
#include "platform/win32/File.h"
#include "platform/win32/Time.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr const char* kConfigFileName = "Config.dat";
constexpr const char* kRecordFileName = "Record.dat";
constexpr std::uint32_t kUnlockScore = 50000;

struct SaveDate {
    std::uint16_t year;
    std::uint8_t month;
    std::uint8_t day;
};

std::atomic<bool> s_dateFixed{false};
std::atomic<std::uint32_t> s_fixedDate{0};

// Gives the local calendar date, or the fixed one while a test has set it.
SaveDate Today()
{
    if (s_dateFixed.load()) {
        // The date is packed as year, month, day from the high bits down, and the narrowing casts
        // cut off the higher parts: 2024-03-09 is stored as 0x07E80309 and comes back as 0x07E8,
        // 0x03 and 0x09.
        const std::uint32_t d = s_fixedDate.load();
        return {static_cast<std::uint16_t>(d >> 16), static_cast<std::uint8_t>(d >> 8), static_cast<std::uint8_t>(d)};
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr)
        return {1970, 1, 1};
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
    return {static_cast<std::uint16_t>(local.tm_year + 1900), static_cast<std::uint8_t>(local.tm_mon + 1),
            static_cast<std::uint8_t>(local.tm_mday)};
}

// A folder name of its own: not empty, no separator, not a step up.
bool IsPlainFolderName(const char* name)
{
    const std::size_t n = std::strlen(name);
    if (n == 0 || n > 64 || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    return std::strpbrk(name, "\\/:") == nullptr;
}

// Makes every missing folder of an engine path that ends in a backslash.
// After a failure errno tells why.
bool MakeFolders(const std::string& path)
{
    // The search starts at 1 so that a leading backslash does not give an empty prefix. For
    // "C:\A\B\" the prefixes tested are "C:", "C:\A" and "C:\A\B"; text after the last backslash
    // would not become a folder.
    for (std::size_t at = path.find('\\', 1); at != std::string::npos; at = path.find('\\', at + 1)) {
        const std::string prefix = path.substr(0, at);
        DWORD attrs = GetFileAttributesA(prefix.c_str());
        if (attrs == INVALID_FILE_ATTRIBUTES) {
            const bool made = CreateDirectoryA(prefix.c_str(), nullptr) != FALSE;
            // Kept at once, because the attribute query below may overwrite errno.
            const int why = errno;
            attrs = GetFileAttributesA(prefix.c_str()); // made by us or by someone at the same time
            if (attrs == INVALID_FILE_ATTRIBUTES) {
                errno = made ? ENOENT : why;
                return false;
            }
        }
        // A plain file that already has the folder's name cannot hold the rest of the path.
        if ((attrs & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            errno = ENOTDIR;
            return false;
        }
    }
    return true;
}

// After a failure errno tells why.
bool SaveFilePath(const char* fileName, char (&path)[kSavePathMax])
{
    if (!GetSaveFolder(path, kSaveProductFolder, sizeof path))
        return false;
    const std::size_t used = std::strlen(path);
    const std::size_t name = std::strlen(fileName);
    // The extra 1 is the terminator, which the copy below takes along. The folder already ends in
    // a backslash, so the name is appended directly.
    if (used + name + 1 > sizeof path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(path + used, fileName, name + 1);
    return true;
}

// A save that did not happen is said, with the file as the system names it
// and why: the player's data is not in it. Returns false.
bool WriteFailed(const char* fileName, int why)
{
    // The path is built anew because the caller may have failed before it had one. The reason
    // comes in as a parameter since the calls made here can change errno.
    std::string path = qplat::UserDataFolder();
    path = path.empty() ? fileName
                        : qplat::MapPath(path + '\\' + kSaveMakerFolder + '\\' + kSaveProductFolder + '\\' + fileName);
    std::fprintf(stderr, "%s: not saved: %s\n", path.c_str(), std::strerror(why));
    return false;
}

// The number an octet text shows as (a leading decimal number, as the
// settings tool displays it; 0 without digits). Reads at most 3 characters.
long OctetValue(const char (&text)[4])
{
    // The limit of 3 holds even when the text has no terminator. "007" gives 7, "-5" gives -5, and
    // "*" gives 0, so wildcards have to be tested separately.
    int i = 0;
    while (i < 3 && text[i] != 0 && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < 3 && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long value = 0;
    for (; i < 3 && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

// True for a lone "*"; a text such as "*1" is not a wildcard.
bool IsWildcard(const char (&text)[4])
{
    return text[0] == '*' && text[1] == 0;
}

// The next octet of a dotted address: 1 to 3 digits up to a '.' or the end.
// Sets `value` to -1 when the octet is not that; moves `p` past the octet
// and its dot.
void NextAddressOctet(const char*& p, long& value)
{
    // Counts every character of the octet, not just digits. A fourth character makes the octet
    // invalid, which also keeps the value at 999 or less. From "192.168" the first call gives 192
    // and leaves p at "168"; at the end of the text p stays put and the value is -1.
    int digits = 0;
    bool valid = true;
    value = 0;
    for (; *p != 0 && *p != '.'; ++p) {
        if (*p < '0' || *p > '9' || digits >= 3)
            valid = false;
        else
            value = value * 10 + (*p - '0');
        ++digits;
    }
    if (*p == '.')
        ++p;
    if (!valid || digits == 0)
        value = -1;
}

// Cuts each octet text to at most three characters, whatever the fourth byte held.
void ForceEntryTerminators(IpEntry& e)
{
    for (auto& octet : e.octet)
        octet[3] = 0;
}

std::uint32_t SaturatingAdd(std::uint32_t a, std::uint32_t b)
{
    // Compares with the room left instead of adding first, as the sum itself could wrap:
    // 4294967290 + 10 stops at 4294967295.
    return a > std::numeric_limits<std::uint32_t>::max() - b ? std::numeric_limits<std::uint32_t>::max() : a + b;
}

// The memory is aligned to 16 bytes and must go back through AlignedFree, as FreeList does.
IpEntry* AllocEntries(std::uint32_t n)
{
    return static_cast<IpEntry*>(AlignedAlloc(static_cast<std::size_t>(n) * kIpEntrySize, 16));
}

void Note(const char* file, const char* what)
{
    std::fprintf(stderr, "%s: %s\n", file, what);
}

// Inserts a record into a table kept best first; ties go above.
template <typename Record>
void InsertRanked(Record* table, int rows, const Record& record)
{
    // With scores 90, 70, 50 a new 70 lands in row 1, the old 70 moves to row 2 and the 50 drops
    // out. A record below every row leaves the table as it was.
    for (int r = 0; r < rows; ++r) {
        if (record.score >= table[r].score) {
            // Runs from the bottom up so that each row is copied down before it is overwritten.
            for (int k = rows - 1; k > r; --k)
                table[k] = table[k - 1];
            table[r] = record;
            return;
        }
    }
}

} // namespace

void SetSaveDateForTesting(std::uint16_t year, std::uint8_t month, std::uint8_t day)
{
    // The date is stored before the flag, so a thread that sees the flag set also finds the date.
    s_fixedDate.store(static_cast<std::uint32_t>(year) << 16 | static_cast<std::uint32_t>(month) << 8 | day);
    s_dateFixed.store(true);
}

void GetRecordDate(std::uint16_t* year, std::uint8_t* month, std::uint8_t* day)
{
    const SaveDate today = Today();
    if (year != nullptr)
        *year = today.year;
    if (month != nullptr)
        *month = today.month;
    if (day != nullptr)
        *day = today.day;
}

void ClearSaveDateForTesting()
{
    s_dateFixed.store(false);
}

void ScreenSizeOfIndex(int index, int* width, int* height)
{
    // An index outside the table, such as -1, picks entry 2.
    const int i = index >= 0 && index < kScreenSizeCount ? index : 2;
    if (width != nullptr)
        *width = kScreenSizes[i][0];
    if (height != nullptr)
        *height = kScreenSizes[i][1];
}

bool GetSaveFolder(char* buffer, const char* productName, std::size_t bufferSize)
{
    if (buffer == nullptr || productName == nullptr || !IsPlainFolderName(productName))
        return false;
    std::string path = qplat::UserDataFolder();
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    path += '\\';
    path += kSaveMakerFolder;
    path += '\\';
    path += productName;
    path += '\\';
    // Tested before any folder is made, so a path that is too long leaves nothing on disk. The
    // buffer is written only on success.
    if (path.size() + 1 > bufferSize || path.size() + 1 > kSavePathMax) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (!MakeFolders(path))
        return false;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
}

CSaveData::CSaveData()
{
    // Until a read, a reset or a defaults call, the blocks hold zeros rather than the defaults.
    std::memset(&m_config, 0, sizeof m_config);
    std::memset(&m_record, 0, sizeof m_record);
}

CSaveData::~CSaveData()
{
    // Nothing is saved here; unsaved changes are lost unless the write methods were called before.
    FreeAddressLists();
}

IpEntry* CSaveData::ListArray(int list) const
{
    // The connect history has no array of its own, as it lies inside the settings block, so it
    // gives null here and in ListCount.
    return list == ADDRESS_LIST_ALLOW ? m_allowList : list == ADDRESS_LIST_DENY ? m_denyList : nullptr;
}

std::uint32_t* CSaveData::ListCount(int list)
{
    if (list == ADDRESS_LIST_ALLOW)
        return &m_config.allowCount;
    return list == ADDRESS_LIST_DENY ? &m_config.denyCount : nullptr;
}

void CSaveData::FreeList(int list)
{
    // The count is left alone; whoever keeps using the list must set it to match.
    IpEntry*& array = list == ADDRESS_LIST_ALLOW ? m_allowList : m_denyList;
    AlignedFree(array);
    array = nullptr;
}

CSaveData::AddressLists CSaveData::CopyAddressLists() const
{
    AddressLists copy;
    // A freed list gives an empty copy, whatever its count still says.
    if (m_allowList != nullptr)
        copy.allow.assign(m_allowList, m_allowList + m_config.allowCount);
    if (m_denyList != nullptr)
        copy.deny.assign(m_denyList, m_denyList + m_config.denyCount);
    return copy;
}

bool CSaveData::RestoreAddressLists(const AddressLists& lists)
{
    // The counts must go to 0 along with the arrays: AddAddress refuses a list with a nonzero
    // count and no array.
    FreeAddressLists();
    m_config.allowCount = 0;
    m_config.denyCount = 0;
    bool whole = true;
    // AddAddress stands before the && so that the remaining entries are still tried after one has
    // failed.
    for (const IpEntry& e : lists.allow)
        whole = AddAddress(ADDRESS_LIST_ALLOW, &e) && whole;
    for (const IpEntry& e : lists.deny)
        whole = AddAddress(ADDRESS_LIST_DENY, &e) && whole;
    return whole;
}

void CSaveData::FreeAddressLists()
{
    FreeList(ADDRESS_LIST_ALLOW);
    FreeList(ADDRESS_LIST_DENY);
}

// Nothing read and nothing written; a block never read before gets the
// defaults, one in use is kept.
bool CSaveData::ConfigUnavailable()
{
    // The state becomes Unavailable below, so a second failure skips this branch and keeps
    // whatever the block holds by then.
    if (m_configRead == SaveReadResult::None) {
        FreeAddressLists();
        MakeDefaultConfig(m_config);
    }
    m_configRead = SaveReadResult::Unavailable;
    return false;
}

bool CSaveData::RecordUnavailable()
{
    if (m_recordRead == SaveReadResult::None) {
        SetRecordDefaults();
        // Play time counts from here even though no file could be loaded.
        m_loadTimeMs = timeGetTime();
    }
    m_recordRead = SaveReadResult::Unavailable;
    return false;
}

bool CSaveData::ReadConfig()
{
    char path[kSavePathMax];
    if (!SaveFilePath(kConfigFileName, path))
        return ConfigUnavailable();
    qplat::ReadOnlyFile file;
    std::uint8_t header[kSaveHeaderSize];
    const bool opened = file.Open(path);
    // There but not readable: the defaults must not replace it.
    if (!opened && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
        return ConfigUnavailable();
    const long long size = opened ? file.Size() : -1;
    if (!opened || size < static_cast<long long>(kSaveHeaderSize) || !file.ReadAt(0, header, sizeof header) ||
        LoadLe16(header) > kSaveFileVersion) {
        // Closed first, because the reset writes a new file to the same path. The defaults are in
        // memory even if that write fails, and the result tells whether it succeeded.
        file.Close();
        const bool written = ResetConfig();
        m_configRead = SaveReadResult::Reset;
        return written;
    }

    const std::uint64_t fileSize = static_cast<std::uint64_t>(size);
    const std::size_t length = static_cast<std::size_t>(LoadLe16(header + 2));
    // Three lengths are kept apart: what the header claims, what the file really holds after the
    // header, and the part of that which fits this block. With a claim of 40 bytes and 30 present,
    // stored is 30 and the block counts as damaged.
    const std::size_t stored = std::min<std::uint64_t>(length, fileSize - kSaveHeaderSize);
    const std::size_t covered = std::min(stored, kConfigBlockSize);
    std::uint8_t bytes[kConfigBlockSize] = {};
    if (!file.ReadAt(kSaveHeaderSize, bytes, covered))
        return ConfigUnavailable();

    bool damaged = length != kConfigBlockSize || stored < length;
    ConfigBlock block;
    // The defaults go in before decoding, so that fields beyond the covered bytes have a value to
    // keep.
    MakeDefaultConfig(block);
    DecodeConfigBlock(bytes, covered, block);
    damaged |= CountUnterminatedTexts(bytes, covered) > 0;
    // The |= evaluates its right side even when damage is already known; a short-circuiting ||
    // would skip the repair.
    damaged |= RepairConfig(block) > 0;

    // The lists follow the block as long as the header says it is.
    const auto entriesAt = [&](std::uint64_t offset, std::uint32_t wanted) {
        // An offset past the end gives 0 instead of wrapping round to a huge unsigned number.
        const std::uint64_t left = offset < fileSize ? fileSize - offset : 0;
        // The division drops a partial entry at the end: if 5 are wanted and two and a half are
        // present, 2 are read.
        const std::uint64_t n = std::min<std::uint64_t>({wanted, left / kIpEntrySize, kMaxAddressListEntries});
        return static_cast<std::uint32_t>(n);
    };
    const std::uint64_t allowAt = kSaveHeaderSize + static_cast<std::uint64_t>(length);
    // Placed by the count in the block, not by the number of entries that can be read, since the
    // deny list follows the full allow list.
    const std::uint64_t denyAt = allowAt + static_cast<std::uint64_t>(block.allowCount) * kIpEntrySize;
    IpEntry* lists[2] = {nullptr, nullptr};
    std::uint32_t counts[2] = {entriesAt(allowAt, block.allowCount), entriesAt(denyAt, block.denyCount)};
    const std::uint64_t starts[2] = {allowAt, denyAt};
    damaged |= counts[0] != block.allowCount || counts[1] != block.denyCount;
    for (int l = 0; l < 2; ++l) {
        if (counts[l] == 0)
            continue;
        std::vector<std::uint8_t> raw(static_cast<std::size_t>(counts[l]) * kIpEntrySize);
        lists[l] = AllocEntries(counts[l]);
        // A list that cannot be allocated or read is dropped alone; the other one and the settings
        // are still used.
        if (lists[l] == nullptr || !file.ReadAt(starts[l], raw.data(), raw.size())) {
            AlignedFree(lists[l]);
            lists[l] = nullptr;
            counts[l] = 0;
            damaged = true;
            continue;
        }
        for (std::uint32_t i = 0; i < counts[l]; ++i) {
            const std::uint8_t* e = raw.data() + static_cast<std::size_t>(i) * kIpEntrySize;
            // The fourth byte of each octet text is its terminator; anything but 0 there marks the
            // file as damaged.
            for (int k = 0; k < 4; ++k)
                damaged |= e[4 * k + 3] != 0;
            DecodeIpEntry(e, lists[l][i]);
        }
    }

    // The old settings are given up only here, after the last early return. The counts are set
    // after the block is assigned, because the block brings the file's own counts, which may
    // exceed the entries read.
    FreeAddressLists();
    m_config = block;
    m_allowList = lists[0];
    m_denyList = lists[1];
    m_config.allowCount = counts[0];
    m_config.denyCount = counts[1];
    m_configRead = damaged ? SaveReadResult::Repaired : SaveReadResult::Read;
    if (damaged)
        Note(kConfigFileName, "damaged values were replaced by their defaults");
    return true;
}

bool CSaveData::WriteConfig()
{
    char path[kSavePathMax];
    if (!SaveFilePath(kConfigFileName, path))
        return WriteFailed(kConfigFileName, errno);
    // Lists freed at exit: writing their counts without their entries would
    // damage the file.
    if ((m_config.allowCount != 0 && m_allowList == nullptr) || (m_config.denyCount != 0 && m_denyList == nullptr))
        return false;
    const std::size_t entries = static_cast<std::size_t>(m_config.allowCount) + m_config.denyCount;
    // The order is header, block, allow entries, deny entries, the same one ReadConfig computes
    // its offsets from.
    std::vector<std::uint8_t> out(kSaveHeaderSize + kConfigBlockSize + entries * kIpEntrySize);
    StoreLe16(out.data(), kSaveFileVersion);
    StoreLe16(out.data() + 2, static_cast<std::uint16_t>(kConfigBlockSize));
    EncodeConfigBlock(m_config, out.data() + kSaveHeaderSize);
    std::uint8_t* p = out.data() + kSaveHeaderSize + kConfigBlockSize;
    for (std::uint32_t i = 0; i < m_config.allowCount; ++i, p += kIpEntrySize)
        EncodeIpEntry(m_allowList[i], p);
    for (std::uint32_t i = 0; i < m_config.denyCount; ++i, p += kIpEntrySize)
        EncodeIpEntry(m_denyList[i], p);
    return qplat::WriteFileAtomically(path, out.data(), out.size()) || WriteFailed(kConfigFileName, errno);
}

bool CSaveData::ResetConfig()
{
    // Cleared first so that whatever the defaults do not set is 0. The lists end up empty with
    // zero counts, which lets WriteConfig pass its test for freed lists.
    std::memset(&m_config, 0, sizeof m_config);
    SetConfigDefaults();
    return WriteConfig();
}

int CSaveData::SetConfigDefaults()
{
    ApplyConfigDefaults(m_config);
    FreeAddressLists();
    m_config.allowCount = 0;
    m_config.denyCount = 0;
    return 1;
}

bool CSaveData::ReadRecord()
{
    char path[kSavePathMax];
    if (!SaveFilePath(kRecordFileName, path))
        return RecordUnavailable();
    qplat::ReadOnlyFile file;
    std::uint8_t header[kSaveHeaderSize];
    const bool opened = file.Open(path);
    // There but not readable: the defaults must not replace it.
    if (!opened && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
        return RecordUnavailable();
    const long long size = opened ? file.Size() : -1;
    if (!opened || size < static_cast<long long>(kSaveHeaderSize) || !file.ReadAt(0, header, sizeof header) ||
        LoadLe16(header) > kSaveFileVersion) {
        file.Close();
        const bool written = ResetRecord();
        m_recordRead = SaveReadResult::Reset;
        return written;
    }
    const std::size_t length = static_cast<std::size_t>(LoadLe16(header + 2));
    // The lengths are worked out as in ReadConfig: claimed, present, and usable by this block.
    const std::size_t stored = std::min<std::uint64_t>(length, static_cast<std::uint64_t>(size) - kSaveHeaderSize);
    const std::size_t covered = std::min(stored, kRecordBlockSize);
    std::uint8_t bytes[kRecordBlockSize] = {};
    if (!file.ReadAt(kSaveHeaderSize, bytes, covered))
        return RecordUnavailable();
    const SaveDate today = Today();
    RecordBlock block;
    // Default records carry today's date; decoding then overwrites what the file covers.
    MakeDefaultRecord(block, today.year, today.month, today.day);
    DecodeRecordBlock(bytes, covered, block);
    m_record = block;
    // The play time in the block is the total up to the save, so the running part starts at zero
    // now.
    m_loadTimeMs = timeGetTime();
    const bool damaged = length != kRecordBlockSize || stored < length;
    m_recordRead = damaged ? SaveReadResult::Repaired : SaveReadResult::Read;
    if (damaged)
        Note(kRecordFileName, "records the file does not hold took their defaults");
    return true;
}

bool CSaveData::WriteRecord()
{
    char path[kSavePathMax];
    if (!SaveFilePath(kRecordFileName, path))
        return WriteFailed(kRecordFileName, errno);
    const std::uint32_t now = timeGetTime();
    // The new total goes into a copy. If the write fails, neither the stored total nor the start
    // mark has moved, and the next write still counts this time.
    RecordBlock block = m_record;
    // The unsigned difference stays right when the millisecond clock wraps: from 4294967000 to 704
    // gives 1000.
    block.playTimeMs = SaturatingAdd(block.playTimeMs, now - m_loadTimeMs);
    std::uint8_t out[kSaveHeaderSize + kRecordBlockSize];
    StoreLe16(out, kSaveFileVersion);
    StoreLe16(out + 2, static_cast<std::uint16_t>(kRecordBlockSize));
    EncodeRecordBlock(block, out + kSaveHeaderSize);
    if (!qplat::WriteFileAtomically(path, out, sizeof out))
        return WriteFailed(kRecordFileName, errno);
    // The time counted is now in the file: a later write must not count it again.
    m_record.playTimeMs = block.playTimeMs;
    // Uses the time taken before the write, so that the milliseconds spent writing count toward
    // the next save.
    m_loadTimeMs = now;
    return true;
}

bool CSaveData::ResetRecord()
{
    SetRecordDefaults();
    // Set before the write, which would otherwise add the time since the old mark to the fresh
    // record.
    m_loadTimeMs = timeGetTime();
    return WriteRecord();
}

int CSaveData::SetRecordDefaults()
{
    const SaveDate today = Today();
    MakeDefaultRecord(m_record, today.year, today.month, today.day);
    return 1;
}

std::uint32_t CSaveData::GetMsSinceLoad() const
{
    // Counts from the last load, reset or successful record write, whichever came last.
    return timeGetTime() - m_loadTimeMs;
}

int CSaveData::InsertStageRecord(StageRecord* record, int stage)
{
    if (record == nullptr || stage < 0 || stage >= kStages)
        return 0;
    const SaveDate today = Today();
    // The date is stamped into the caller's record too, even if its score is too low for the
    // table.
    record->year = today.year;
    record->month = today.month;
    record->day = today.day;
    // The table is stored rank by rank, so one stage's ranks are not adjacent. They are gathered
    // into a column, ranked there and put back.
    StageRecord column[kStageRanks];
    for (int r = 0; r < kStageRanks; ++r)
        column[r] = m_record.stage[r][stage];
    InsertRanked(column, kStageRanks, *record);
    for (int r = 0; r < kStageRanks; ++r)
        m_record.stage[r][stage] = column[r];
    return 1;
}

int CSaveData::InsertNameRecord(NameRecord* record, int online)
{
    if (record == nullptr)
        return 0;
    const SaveDate today = Today();
    record->year = today.year;
    record->month = today.month;
    record->day = today.day;
    // Any nonzero value of online selects the online table.
    InsertRanked(online != 0 ? m_record.online : m_record.local, kNameRanks, *record);
    return 1;
}

int CSaveData::FindNameRank(const NameRecord* record, int online) const
{
    if (record == nullptr)
        return 0;
    const NameRecord* table = online != 0 ? m_record.online : m_record.local;
    // Uses the same comparison as InsertRanked, so before an insertion this is the row the record
    // would take; -1 means it would not enter the table.
    for (int r = 0; r < kNameRanks; ++r)
        if (record->score >= table[r].score)
            return r;
    return -1;
}

bool CSaveData::IsExtraUnlocked() const
{
    // The table is kept best first, so row 0 is the top local score; exactly 50000 is enough, and
    // online scores do not count.
    return m_record.local[0].score >= kUnlockScore;
}

int CSaveData::FindConnectHistory(const IpEntry* entry) const
{
    if (entry == nullptr)
        return -1;
    for (int i = 0; i < kConnectHistoryEntries; ++i) {
        bool same = true;
        // Octets are compared as numbers, so "7" and "007" are the same address.
        for (int k = 0; k < 4 && same; ++k)
            same = OctetValue(entry->octet[k]) == OctetValue(m_config.history[i].octet[k]);
        if (same)
            return i;
    }
    return -1;
}

bool CSaveData::AddAddress(int list, const IpEntry* entry)
{
    if (entry == nullptr)
        return false;
    // Copied before anything moves, because the entry may point into the very list that is shifted
    // or freed below.
    IpEntry copy = *entry;
    ForceEntryTerminators(copy);
    if (list == ADDRESS_LIST_HISTORY) {
        const int found = FindConnectHistory(&copy);
        // A known address moves to the front: found at 3, entries 0 to 2 shift to 1 to 3. A new
        // one shifts the whole history and pushes out the last entry.
        const int last = found < 0 ? kConnectHistoryEntries - 1 : found;
        for (int i = last; i > 0; --i)
            m_config.history[i] = m_config.history[i - 1];
        m_config.history[0] = copy;
        return true;
    }
    std::uint32_t* count = ListCount(list);
    if (count == nullptr)
        return true;
    IpEntry* old = ListArray(list);
    if ((*count != 0 && old == nullptr) || *count >= kMaxAddressListEntries)
        return false;
    // The new array is filled before the old one is freed, so a failed allocation leaves the list
    // unchanged.
    IpEntry* grown = AllocEntries(*count + 1);
    if (grown == nullptr)
        return false;
    if (*count != 0)
        std::memcpy(static_cast<void*>(grown), old, static_cast<std::size_t>(*count) * kIpEntrySize);
    grown[*count] = copy;
    FreeList(list);
    (list == ADDRESS_LIST_ALLOW ? m_allowList : m_denyList) = grown;
    ++*count;
    return true;
}

bool CSaveData::RemoveAddress(int list, std::uint32_t index)
{
    std::uint32_t* count = ListCount(list);
    if (count == nullptr)
        return true;
    IpEntry* old = ListArray(list);
    if (index >= *count || old == nullptr)
        return false;
    // Stays null when the last entry goes, which matches the count of 0.
    IpEntry* shrunk = nullptr;
    if (*count > 1) {
        shrunk = AllocEntries(*count - 1);
        if (shrunk == nullptr)
            return false;
        // Copies the entries on both sides of the gap. With 5 entries and index 2, entries 0 and 1
        // are copied first, then 5 - 2 - 1 = 2 entries from 3 on go to position 2.
        if (index != 0)
            std::memcpy(static_cast<void*>(shrunk), old, static_cast<std::size_t>(index) * kIpEntrySize);
        if (index + 1 < *count)
            std::memcpy(static_cast<void*>(shrunk + index), old + index + 1,
                        static_cast<std::size_t>(*count - index - 1) * kIpEntrySize);
    }
    FreeList(list);
    (list == ADDRESS_LIST_ALLOW ? m_allowList : m_denyList) = shrunk;
    --*count;
    return true;
}

bool CSaveData::MatchAddress(const char* address, int list, std::uint32_t index) const
{
    if (address == nullptr)
        return false;
    const IpEntry* entry = nullptr;
    if (list == ADDRESS_LIST_HISTORY) {
        if (index < static_cast<std::uint32_t>(kConnectHistoryEntries))
            entry = &m_config.history[index];
    } else {
        const IpEntry* array = ListArray(list);
        const std::uint32_t count = list == ADDRESS_LIST_ALLOW ? m_config.allowCount : m_config.denyCount;
        if (array != nullptr && index < count)
            entry = &array[index];
    }
    if (entry == nullptr)
        return false;
    const char* p = address;
    for (int k = 0; k < 4; ++k) {
        long value = 0;
        NextAddressOctet(p, value);
        if (IsWildcard(entry->octet[k]))
            continue;
        // The test for a negative value is needed because an entry text of "-1" also reads as -1
        // and would equal a malformed octet.
        if (value < 0 || value != OctetValue(entry->octet[k]))
            return false;
    }
    return true;
}
