// quorvane-config: the game's settings tool.
#include "config_tool/ConfigToolApp.h"
#include "platform/win32/Display.h"
#include "platform/win32/Sync.h"
#include "platform/win32/Window.h"

#include <cstdio>

int main()
{
    // Qt would abort without a display; the person is told why instead.
    const std::string missing = qplat::MissingDisplayMessage("quorvane-config", "QT_QPA_PLATFORM");
    if (!missing.empty()) {
        std::fprintf(stderr, "%s\n", missing.c_str());
        return 1;
    }
    qplat::MarkMainThread();
    return ConfigToolMain(GetModuleHandleA(nullptr));
}
