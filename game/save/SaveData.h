// The player's settings and records, and their two files in the per-user
// save folder: Config.dat and Record.dat. The game and the settings tool
// both read and write them through this class, so either program reads what
// the other wrote.
//
// Both files come from outside (the settings tool edits them, players copy
// and hand-edit them): every length, count, index and text read is bounded,
// and a damaged value falls back to its default (see docs/game-base.md).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The four octets of an IPv4 address as texts of up to three characters,
// each NUL-terminated in its 4 bytes: decimal digits, or "*" (any value) in
// the allow and deny lists. The settings tool stores an octet as typed.
struct IpEntry {
    char octet[4][4];
};

constexpr int kKeyMapButtons = 24;
constexpr int kPadMapPlayers = 4;
constexpr int kConnectHistoryEntries = 24;
constexpr int kIdTextSize = 33;

// The settings, field for field as Config.dat stores them from byte 4 on
// (block offset = file offset - 4). Read and written field by field.
struct ConfigBlock {
    std::uint16_t ownPort;     // TCP port of direct play and of the lobby's peer connections
    std::uint16_t reserved2;
    std::uint32_t upnp;        // port mapping on the router, non-zero = on
    char loginId[kIdTextSize]; // lobby login, NUL-terminated
    char playerId[kIdTextSize]; // name shown to the other players, NUL-terminated
    std::int8_t keyResponse;   // frames of one lock-step input record, 3..6
    std::int8_t screenSize;    // index of kScreenSizes, 0..3
    std::uint32_t windowed;    // non-zero = windowed
    std::uint32_t movieOff;    // non-zero = no opening movie
    std::int32_t bgmVolume;    // hundredths of a decibel, -3000..0 (below -2999: off)
    std::int32_t seVolume;
    std::int32_t voiceVolume;
    std::uint32_t voicesOff;   // non-zero = no voices
    std::uint32_t keyMap[kKeyMapButtons];                 // DirectInput key code of logical button b
    std::uint32_t padMap[kKeyMapButtons][kPadMapPlayers]; // pad button of logical button b for player p
    IpEntry history[kConnectHistoryEntries];              // connect history, newest first
    std::uint32_t allowCount;
    std::uint32_t reserved968; // stored value has no meaning
    std::uint32_t denyCount;
    std::uint32_t reserved976;
};

// One row of a stage's top ten.
struct StageRecord {
    std::uint32_t score;
    std::uint32_t tally[4]; // the result's four tally values
    std::uint16_t year;
    std::uint8_t month;
    std::uint8_t day;
};

// One row of a name table: codes of the name-entry grid (90 blank; codes of
// 93 and above are not drawn).
struct NameRecord {
    std::uint8_t name[5];
    std::uint8_t reserved[3];
    std::uint32_t score;
    std::uint16_t year;
    std::uint8_t month;
    std::uint8_t day;
};

constexpr int kStageRanks = 10;
constexpr int kStages = 6;
constexpr int kNameRanks = 20;

// The records, field for field as Record.dat stores them from byte 4 on.
struct RecordBlock {
    std::uint32_t playTimeMs;
    std::uint32_t flapTotal;
    StageRecord stage[kStageRanks][kStages]; // rank r of stage s
    NameRecord local[kNameRanks];            // local challenge records, best first
    NameRecord online[kNameRanks];           // online ranking, best first
};

constexpr std::uint16_t kSaveFileVersion = 4096;
constexpr std::size_t kConfigBlockSize = 980;
constexpr std::size_t kRecordBlockSize = 2088;
constexpr std::size_t kIpEntrySize = 16;

static_assert(sizeof(IpEntry) == kIpEntrySize);
static_assert(sizeof(ConfigBlock) == kConfigBlockSize);
static_assert(offsetof(ConfigBlock, loginId) == 12 - 4 && offsetof(ConfigBlock, keyResponse) == 78 - 4);
static_assert(offsetof(ConfigBlock, keyMap) == 104 - 4 && offsetof(ConfigBlock, padMap) == 200 - 4);
static_assert(offsetof(ConfigBlock, history) == 584 - 4 && offsetof(ConfigBlock, allowCount) == 968 - 4);
static_assert(offsetof(ConfigBlock, denyCount) == 976 - 4);
static_assert(sizeof(StageRecord) == 24 && sizeof(NameRecord) == 16);
static_assert(sizeof(RecordBlock) == kRecordBlockSize);
static_assert(offsetof(RecordBlock, local) == 1452 - 4 && offsetof(RecordBlock, online) == 1772 - 4);

// The screen sizes of the settings' screen-size index.
constexpr int kScreenSizeCount = 4;
constexpr int kScreenSizes[kScreenSizeCount][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 960}};
// Width and height of a screen-size index; 1024x768 for an index out of range.
void ScreenSizeOfIndex(int index, int* width, int* height);

// Folders below the per-user data folder, and the limit of a save path.
constexpr const char* kSaveMakerFolder = "Velmorin";
constexpr const char* kSaveProductFolder = "ZRK";
constexpr std::size_t kSavePathMax = 512;

// The save folder of a product: the per-user data folder, the maker folder
// and the product folder, in engine form ending in a backslash; every
// missing folder on the way is created. False for a null buffer or name, a
// name that is not one plain folder name, a path that does not fit, or a
// folder that cannot be made.
bool GetSaveFolder(char* buffer, const char* productName, std::size_t bufferSize);

// The address lists of AddAddress, RemoveAddress and MatchAddress.
enum : int {
    ADDRESS_LIST_HISTORY = 0,
    ADDRESS_LIST_ALLOW = 1,
    ADDRESS_LIST_DENY = 2,
};

// The most entries an allow or deny list holds: far more than anyone keeps
// by hand, few enough for the settings tool to show at once. A file that
// holds more is damaged and its list is cut to this; adding past it is
// refused.
constexpr std::uint32_t kMaxAddressListEntries = 1024;

// How the last read of a file went.
enum class SaveReadResult {
    None,     // not read yet
    Read,     // read as stored
    Repaired, // read; damaged or missing values took their defaults
    Reset,    // missing, unreadable or of a later version: defaults were set and written
    Unavailable, // the folder could not be made or the file not read: nothing written,
                 // and a block never read before holds the defaults
};

// Today's local date as the records are stamped with it (the test date
// while one is set).
void GetRecordDate(std::uint16_t* year, std::uint8_t* month, std::uint8_t* day);

class CSaveData {
public:
    CSaveData();
    // Frees the address lists.
    virtual ~CSaveData();
    CSaveData(const CSaveData&) = delete;
    CSaveData& operator=(const CSaveData&) = delete;

    bool ReadConfig();
    bool WriteConfig();
    bool ResetConfig();
    int SetConfigDefaults();

    bool ReadRecord();
    bool WriteRecord();
    bool ResetRecord();
    int SetRecordDefaults();

    ConfigBlock* GetConfig() { return &m_config; }
    const ConfigBlock* GetConfig() const { return &m_config; }
    RecordBlock* GetRecord() { return &m_record; }
    const RecordBlock* GetRecord() const { return &m_record; }
    // timeGetTime() - the clock when the records were read, reset or last written.
    std::uint32_t GetMsSinceLoad() const;

    // Stamps the record with today's date and stores it at the first rank
    // whose score it reaches (ties go above); 0 for a null record or a stage
    // outside 0..5, else 1.
    int InsertStageRecord(StageRecord* record, int stage);
    // The same on the online ranking (online non-zero) or the local table.
    int InsertNameRecord(NameRecord* record, int online);
    // The rank 0..19 the record would take, or -1; 0 for a null record.
    int FindNameRank(const NameRecord* record, int online) const;
    // The best local challenge score reaches 50000.
    bool IsExtraUnlocked() const;

    // History: moved (or added) to the front, 24 kept. Allow and deny: appended.
    // Another list does nothing and succeeds.
    bool AddAddress(int list, const IpEntry* entry);
    // Allow and deny only; false for an index not below the count.
    bool RemoveAddress(int list, std::uint32_t index);
    // Whether the dotted address text matches entry `index` of the list:
    // "*" matches any octet, others compare by their numeric value.
    bool MatchAddress(const char* address, int list, std::uint32_t index) const;
    // The first history entry with the same octet values, or -1.
    int FindConnectHistory(const IpEntry* entry) const;
    // Frees both lists (the counts stay, as only the exit calls it; a later
    // WriteConfig then refuses instead of writing entries it no longer has).
    void FreeAddressLists();

    // Both lists' entries, so that an editor can put them back on cancel.
    struct AddressLists {
        std::vector<IpEntry> allow;
        std::vector<IpEntry> deny;
    };
    AddressLists CopyAddressLists() const;
    // Replaces both lists, and their counts in the settings, by the copy.
    bool RestoreAddressLists(const AddressLists& lists);

    const IpEntry* GetAllowList() const { return m_allowList; }
    const IpEntry* GetDenyList() const { return m_denyList; }

    SaveReadResult GetLastConfigRead() const { return m_configRead; }
    SaveReadResult GetLastRecordRead() const { return m_recordRead; }

private:
    IpEntry* ListArray(int list) const;
    std::uint32_t* ListCount(int list);
    void FreeList(int list);
    bool ConfigUnavailable();
    bool RecordUnavailable();

    ConfigBlock m_config;
    IpEntry* m_allowList = nullptr;
    IpEntry* m_denyList = nullptr;
    RecordBlock m_record;
    std::uint32_t m_loadTimeMs = 0;
    SaveReadResult m_configRead = SaveReadResult::None;
    SaveReadResult m_recordRead = SaveReadResult::None;
};
