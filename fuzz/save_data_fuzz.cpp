// Config.dat and Record.dat as the game and the settings tool read them: the
// first byte picks the file, the rest is its content. Whatever the bytes,
// the read must end with every value the game uses as an index in range.
#include "game/save/SaveData.h"
#include "game/save/SaveFormat.h"

#include "FuzzFile.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const std::string& SaveFolder()
{
    static const std::string folder = [] {
        const std::string home = FuzzScratchPath("-save");
        ::mkdir(home.c_str(), 0700);
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        char engine[kSavePathMax];
        if (!GetSaveFolder(engine, kSaveProductFolder, sizeof engine))
            std::abort();
        return home + "/" + kSaveMakerFolder + "/" + kSaveProductFolder + "/";
    }();
    return folder;
}

void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool config = (data[0] & 1) == 0;
    const std::string path = SaveFolder() + (config ? "Config.dat" : "Record.dat");
    if (!WriteScratch(path, data + 1, size - 1))
        return 0;
    CSaveData save;
    if (config) {
        save.ReadConfig();
        const ConfigBlock& c = *save.GetConfig();
        Check(c.keyResponse >= kMinKeyResponse && c.keyResponse <= kMaxKeyResponse);
        Check(c.screenSize >= 0 && c.screenSize < kScreenSizeCount);
        Check(c.ownPort != 0);
        Check(std::memchr(c.loginId, 0, sizeof c.loginId) != nullptr);
        Check(std::memchr(c.playerId, 0, sizeof c.playerId) != nullptr);
        for (std::int32_t v : {c.bgmVolume, c.seVolume, c.voiceVolume})
            Check(v >= kMinVolume && v <= kMaxVolume);
        for (int b = 0; b < kKeyMapButtons; ++b) {
            Check(c.keyMap[b] < kKeyCodeLimit);
            for (int p = 0; p < kPadMapPlayers; ++p)
                Check(c.padMap[b][p] < kPadButtonLimit);
        }
        // Every entry the counts promise is there (AddressSanitizer sees a
        // count past the list).
        Check(c.allowCount <= kMaxAddressListEntries && c.denyCount <= kMaxAddressListEntries);
        for (std::uint32_t i = 0; i < c.allowCount; ++i)
            save.MatchAddress("192.168.1.5", ADDRESS_LIST_ALLOW, i);
        for (std::uint32_t i = 0; i < c.denyCount; ++i)
            save.MatchAddress("192.168.1.5", ADDRESS_LIST_DENY, i);
    } else {
        save.ReadRecord();
    }
    return 0;
}
