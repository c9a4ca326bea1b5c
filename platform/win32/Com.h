// COM start-up. Nothing here needs COM; the calls keep the engine's
// bookkeeping and a per-thread count, as Windows does.
#pragma once

#include "platform/win32/Types.h"

HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();

namespace qplat {

// CoInitialize calls not yet matched by CoUninitialize on this thread.
int ComInitCount();

} // namespace qplat
