#include "platform/win32/Com.h"

namespace {
thread_local int t_count = 0;
}

HRESULT CoInitialize(LPVOID)
{
    // The first call on a thread succeeds with S_OK, later ones with S_FALSE.
    return t_count++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    if (t_count > 0)
        --t_count;
}

namespace qplat {

int ComInitCount()
{
    return t_count;
}

} // namespace qplat
