// quorvane-config: the game's settings tool.
#include "config_tool/ConfigToolApp.h"
#include "platform/win32/Sync.h"
#include "platform/win32/Window.h"

int main()
{
    qplat::MarkMainThread();
    return ConfigToolMain(GetModuleHandleA(nullptr));
}
