// The saves read back for the tests of this folder.
#include "game/save/SaveData.h"

// Last: it brings Xlib, whose macros would rename the save layer's names.
#include "game/desktop/DesktopProcess.h"

#include <cstdlib>

namespace desktop {

bool SavesReadWhole(const std::string& dataHome)
{
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string keep = old != nullptr ? old : "";
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    CSaveData saves;
    saves.ReadConfig();
    saves.ReadRecord();
    if (old != nullptr)
        setenv("XDG_DATA_HOME", keep.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    return saves.GetLastConfigRead() == SaveReadResult::Read && saves.GetLastRecordRead() == SaveReadResult::Read;
}

} // namespace desktop
