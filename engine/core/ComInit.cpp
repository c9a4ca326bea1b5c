/*
 * Starts and ends COM; both calls belong on one thread.
 */
#include "engine/core/ComInit.h"

#include "platform/win32/Com.h"

int CComInit::Init()
{
    CoInitialize(nullptr);
    return 1;
}

void CComInit::Release()
{
    CoUninitialize();
}
