/*
 * Exercises critical sections, events, waits and threads through their Win32 calls, mostly by
 * asking a wait whether an object is signalled. Events and threads share the same handles, so
 * WaitForSingleObject and CloseHandle serve both, and some tests compare the count of live kernel
 * objects before and after to see that closing frees them. Helper threads are joined, or waited
 * for through a handle or event, before a test ends, because they use handles and variables on its
 * stack.
 */
#include "platform/win32/Sync.h"
#include "platform/win32/Time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(CriticalSection, IsReentrantAndExcludesOtherThreads)
{
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs); // the same thread again must not deadlock
    std::atomic<bool> otherGotIt{false};
    // The try has to come from another thread, since the owner would simply enter a third time.
    // The join comes before the flag is read.
    std::thread other([&] { otherGotIt = TryEnterCriticalSection(&cs) != FALSE; });
    other.join();
    EXPECT_FALSE(otherGotIt);
    // Two enters need two leaves; after one leave the section would still be held and the next
    // thread's try would fail.
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    std::thread again([&] {
        otherGotIt = TryEnterCriticalSection(&cs) != FALSE;
        if (otherGotIt)
            LeaveCriticalSection(&cs);
    });
    again.join();
    EXPECT_TRUE(otherGotIt);
    DeleteCriticalSection(&cs);
    DeleteCriticalSection(&cs); // twice is harmless
}

TEST(Event, AutoResetWakesOneWaitAndClears)
{
    // Other objects may already be alive, so the test compares with this count and not with zero.
    const int before = qplat::LiveKernelObjects();
    HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    SetEvent(e);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT); // consumed by the first wait
    EXPECT_TRUE(CloseHandle(e));
    EXPECT_EQ(qplat::LiveKernelObjects(), before);
}

TEST(Event, ManualResetStaysSignalledUntilReset)
{
    // The second argument makes it manual-reset and the third makes it start signalled, so no
    // SetEvent is needed here.
    HANDLE e = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    ResetEvent(e);
    EXPECT_EQ(WaitForSingleObject(e, 10), WAIT_TIMEOUT);
    CloseHandle(e);
}

TEST(Event, WaitAnyGivesLowestSignalledIndexAndConsumesOnlyIt)
{
    HANDLE ev[3];
    for (auto& h : ev)
        h = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // Index 2 is signalled before index 1, so the first wait shows that the lowest index wins and
    // not the earliest signal.
    SetEvent(ev[2]);
    SetEvent(ev[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, ev, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, ev, FALSE, INFINITE), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, ev, FALSE, 5), WAIT_TIMEOUT);
    SetEvent(ev[0]);
    EXPECT_EQ(WaitForMultipleObjects(3, ev, TRUE, 5), WAIT_TIMEOUT); // wait-all needs every one
    // The wait-all that timed out must not have consumed ev[0]: only the other two are set here,
    // and the next wait-all succeeds.
    SetEvent(ev[1]);
    SetEvent(ev[2]);
    EXPECT_EQ(WaitForMultipleObjects(3, ev, TRUE, 5), WAIT_OBJECT_0);
    for (auto& h : ev)
        CloseHandle(h);
}

TEST(Event, WaitWakesWhenAnotherThreadSignals)
{
    HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // The wait below normally starts before the signal comes. The handle is closed only after the
    // join, so SetEvent still finds it open.
    std::thread t([e] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        SetEvent(e);
    });
    EXPECT_EQ(WaitForSingleObject(e, INFINITE), WAIT_OBJECT_0);
    t.join();
    CloseHandle(e);
}

TEST(Wait, RejectsBadArguments)
{
    HANDLE none = nullptr;
    EXPECT_EQ(WaitForSingleObject(none, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(0, &none, FALSE, 0), WAIT_FAILED);
    // A non-null pointer to zeroed memory that was never created as a handle must be told apart
    // from a real one.
    int notAHandle[8] = {};
    EXPECT_EQ(WaitForSingleObject(notAHandle, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(notAHandle));
    EXPECT_FALSE(CloseHandle(nullptr));
}

// Returns the parameter's low 32 bits as the exit code, so a number cast to a pointer, such as 42,
// comes back as 42.
DWORD ReturnParam(void* p) { return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(p)); }

// ExitThread does not return, so there is no return statement and 77 can only reach the handle
// through that call.
DWORD ExitEarly(void*)
{
    ExitThread(77);
}

TEST(Thread, RunsSignalsItsHandleAndKeepsExitCode)
{
    // The count is compared after both threads are finished and closed, which shows that neither
    // way of ending leaves an object behind.
    const int before = qplat::LiveKernelObjects();
    DWORD id = 0;
    HANDLE t = CreateThread(nullptr, 0, ReturnParam, reinterpret_cast<void*>(42), 0, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 42u);
    // A finished thread stays signalled for every later wait.
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);
    CloseHandle(t);

    HANDLE t2 = CreateThread(nullptr, 0, ExitEarly, nullptr, 0, nullptr);
    WaitForSingleObject(t2, INFINITE);
    GetExitCodeThread(t2, &code);
    EXPECT_EQ(code, 77u);
    CloseHandle(t2);
    EXPECT_EQ(qplat::LiveKernelObjects(), before);
}

TEST(Thread, SuspendedThreadWaitsForResume)
{
    std::atomic<int> ran{0};
    auto fn = +[](void* p) -> DWORD {
        static_cast<std::atomic<int>*>(p)->store(1);
        return 0;
    };
    HANDLE t = CreateThread(nullptr, 0, fn, &ran, CREATE_SUSPENDED, nullptr);
    // The time-out is what shows the thread is held back: a running one would store 1 at once and
    // finish.
    EXPECT_EQ(WaitForSingleObject(t, 20), WAIT_TIMEOUT);
    EXPECT_EQ(ran.load(), 0);
    DWORD code = 0;
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, STILL_ACTIVE);
    ResumeThread(t);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(ran.load(), 1);
    CloseHandle(t);
}

TEST(Thread, HandleClosedWhileRunningLetsTheThreadFinish)
{
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    struct Ctx { HANDLE go, done; } ctx{go, done};
    auto fn = +[](void* p) -> DWORD {
        auto* c = static_cast<Ctx*>(p);
        WaitForSingleObject(c->go, INFINITE);
        SetEvent(c->done);
        return 0;
    };
    HANDLE t = CreateThread(nullptr, 0, fn, &ctx, 0, nullptr);
    // The thread is still blocked on go here, so its handle is surely closed before it finishes.
    CloseHandle(t);
    SetEvent(go);
    // With the thread's handle gone, done is the only sign that it ran on.
    EXPECT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
    CloseHandle(go);
    CloseHandle(done);
}

TEST(Thread, CrtStartPassesArgumentAndResult)
{
    unsigned id = 0;
    auto fn = +[](void* p) -> unsigned { return *static_cast<unsigned*>(p) * 2; };
    unsigned arg = 21;
    // The result is an integer, 0 on failure, and is cast to a HANDLE for the other calls. The
    // exit code is 21 * 2 = 42.
    const std::uintptr_t h = _beginthreadex(nullptr, 0, fn, &arg, 0, &id);
    ASSERT_NE(h, 0u);
    HANDLE t = reinterpret_cast<HANDLE>(h);
    WaitForSingleObject(t, INFINITE);
    DWORD code = 0;
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, 42u);
    CloseHandle(t);
}

} // namespace
