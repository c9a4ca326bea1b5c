// quorvane-config: the game's settings tool.
#include "config_tool/ConfigToolApp.h"
#include "platform/win32/Display.h"
#include "platform/win32/Sync.h"
#include "platform/win32/Window.h"

#include <cstdio>
#include <cstdlib>

int main()
{
    // Qt would abort without a display; the person is told why instead.
    const std::string missing = qplat::MissingDisplayMessage("quorvane-config", "QT_QPA_PLATFORM");
    if (!missing.empty()) {
        std::fprintf(stderr, "%s\n", missing.c_str());
        return 1;
    }
    // A display named but not answering (a stale DISPLAY under ssh or tmux)
    // makes Qt abort too. A platform chosen by hand is the person's word.
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    if (chosen == nullptr || chosen[0] == 0) {
        std::string driver;
        const std::string unreachable = qplat::ProbeDisplay(&driver);
        if (!unreachable.empty()) {
            std::fprintf(stderr, "%s\n", unreachable.c_str());
            return 1;
        }
        // Only Wayland answered: Qt, which may try X first, goes there.
        if (driver == "wayland")
            setenv("QT_QPA_PLATFORM", "wayland;xcb", 1);
    }
    qplat::MarkMainThread();
    return ConfigToolMain(GetModuleHandleA(nullptr));
}
