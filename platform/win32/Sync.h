// Critical sections, events, threads and waits.
//
// Handles are reference-counted kernel objects: a thread keeps its own
// reference while it runs, so closing a thread's handle early does not stop
// or free the thread, as on Windows.
#pragma once

#include "platform/win32/Types.h"

#include <mutex>

// Re-entrant, as on Windows. The mutex lives in the struct, so a section that
// was never initialised, or is deleted twice, is still safe to use or delete.
struct CRITICAL_SECTION {
    std::recursive_mutex mutex;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(CRITICAL_SECTION* cs);
void DeleteCriticalSection(CRITICAL_SECTION* cs);
void EnterCriticalSection(CRITICAL_SECTION* cs);
void LeaveCriticalSection(CRITICAL_SECTION* cs);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs);

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
BOOL CloseHandle(HANDLE object);

DWORD WaitForSingleObject(HANDLE object, DWORD timeoutMs);
// Returns WAIT_OBJECT_0 + the lowest signalled index (wait-any), WAIT_OBJECT_0
// when all are signalled (wait-all), WAIT_TIMEOUT or WAIT_FAILED.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD timeoutMs);

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);
constexpr DWORD CREATE_SUSPENDED = 0x00000004;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, std::size_t stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID param, DWORD flags, LPDWORD threadId);
DWORD ResumeThread(HANDLE thread);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
[[noreturn]] void ExitThread(DWORD exitCode);
DWORD GetCurrentThreadId();

// The C runtime's thread start: returns the handle as an integer, 0 on failure.
std::uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*start)(void*),
                              void* arg, unsigned flags, unsigned* threadId);
std::uintptr_t _beginthread(void (*start)(void*), unsigned stackSize, void* arg);
[[noreturn]] void _endthreadex(unsigned exitCode);
[[noreturn]] void _endthread();

namespace qplat {

// Holds a critical section for a scope.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CRITICAL_SECTION& cs) : m_cs(cs) { EnterCriticalSection(&m_cs); }
    ~CriticalSectionLock() { LeaveCriticalSection(&m_cs); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CRITICAL_SECTION& m_cs;
};

// Test seam: the number of kernel objects alive, to find leaked handles.
int LiveKernelObjects();
// True on the thread that first used the platform layer (the main thread).
bool IsMainThread();
void MarkMainThread();

} // namespace qplat
