/*
 * Provides Windows-style events, threads and waits on top of pthreads and one shared condition
 * variable. A handle is the address of a reference-counted object, looked up in a registry before
 * it is used. Waiters sleep on the shared condition and recheck their own objects whenever an
 * event is set or a thread finishes or resumes. A new thread holds a reference beside its
 * creator's, drops it as it signals its end, and whoever drops the last one frees the object. The
 * C runtime starts are thin layers over CreateThread.
 */
#include "platform/win32/Sync.h"

#include <pthread.h>
#include <unistd.h>
#include <sys/syscall.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <new>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

// One lock and condition for every waitable object: waits on several objects
// at once stay simple and exact, and the objects here are few.
std::mutex s_waitMutex;
// Waiters with different conditions share this, so wake-ups use notify_all; notify_one could wake
// a thread whose objects are not ready and leave the right one asleep.
std::condition_variable s_waitCond;
std::atomic<int> s_liveObjects{0};

enum class Kind { Event, Thread };

struct KernelObject;
// Every live object, so that a handle that is not ours, or was freed, is
// refused instead of dereferenced.
std::mutex s_registryMutex;
std::unordered_set<const void*> s_registry;

// The count starts at 1 for the creator's handle. Construction enters the object in the registry
// and destruction takes it out, so a handle stops resolving once its object is gone.
struct KernelObject {
    explicit KernelObject(Kind k) : kind(k)
    {
        s_liveObjects.fetch_add(1);
        std::lock_guard lock(s_registryMutex);
        s_registry.insert(this);
    }
    virtual ~KernelObject()
    {
        s_liveObjects.fetch_sub(1);
        std::lock_guard lock(s_registryMutex);
        s_registry.erase(this);
    }
    // Relaxed order is enough here because the caller already holds a reference. The decrement
    // uses acquire-release so that the deleting thread sees what the others wrote before letting
    // go.
    void AddRef() { refs.fetch_add(1, std::memory_order_relaxed); }
    void Unref()
    {
        if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    // Under s_waitMutex.
    virtual bool Signalled() const = 0;
    // Under s_waitMutex, after a wait that this object satisfied.
    virtual void Consume() {}

    const Kind kind;
    std::atomic<int> refs{1};
};

struct Event final : KernelObject {
    static constexpr Kind kKind = Kind::Event;
    Event(bool manual, bool initial) : KernelObject(kKind), manualReset(manual), state(initial) {}
    bool Signalled() const override { return state; }
    // An auto-reset event is cleared by the wait it satisfies, so one SetEvent releases one
    // waiter. A manual-reset event stays set until ResetEvent.
    void Consume() override
    {
        if (!manualReset)
            state = false;
    }
    const bool manualReset;
    bool state;
};

struct ThreadObject final : KernelObject {
    static constexpr Kind kKind = Kind::Thread;
    ThreadObject() : KernelObject(kKind) {}
    ~ThreadObject() override
    {
        // If pthread_create failed there is no thread to join or detach.
        if (!started || detached)
            return;
        // The last reference may be dropped by the thread itself, which
        // cannot join itself; a running thread whose handle closed goes on.
        if (finished && !pthread_equal(thread, pthread_self()))
            pthread_join(thread, nullptr);
        else
            pthread_detach(thread);
    }
    bool Signalled() const override { return finished; }

    pthread_t thread{};
    bool started = false;
    bool detached = false;
    bool finished = false;       // under s_waitMutex
    bool suspended = false;      // under s_waitMutex
    // Stays STILL_ACTIVE until FinishThread stores the real code together with finished.
    DWORD exitCode = STILL_ACTIVE;
    DWORD (*start)(void*) = nullptr;
    void* param = nullptr;
    DWORD id = 0;
};

// Null on threads that CreateThread did not start, the main thread among them; ExitThread and
// GetCurrentThreadId branch on that.
thread_local ThreadObject* t_self = nullptr;
std::atomic<DWORD> s_nextThreadId{1};
std::atomic<pthread_t> s_mainThread{};
std::atomic<bool> s_mainMarked{false};

// Only the address is compared until the registry confirms it, so a stale handle is not
// dereferenced. No reference is taken: the caller's handle must stay open while the object is in
// use.
KernelObject* FromHandle(HANDLE h)
{
    if (h == nullptr)
        return nullptr;
    std::lock_guard lock(s_registryMutex);
    if (s_registry.count(h) == 0)
        return nullptr;
    return static_cast<KernelObject*>(h);
}

// The object behind a handle when it is one of ours and of kind T.
template <class T>
T* FromHandleAs(HANDLE h)
{
    KernelObject* obj = FromHandle(h);
    return obj != nullptr && obj->kind == T::kKind ? static_cast<T*>(obj) : nullptr;
}

// Sets or clears an event; only setting it can wake a waiter.
BOOL SetEventState(HANDLE h, bool state)
{
    Event* e = FromHandleAs<Event>(h);
    if (e == nullptr)
        return FALSE;
    {
        // The state changes under the waiters' lock, so a waiter cannot check the old state and
        // then go to sleep after the notification has passed.
        std::lock_guard lock(s_waitMutex);
        e->state = state;
    }
    if (state)
        s_waitCond.notify_all();
    return TRUE;
}

void FinishThread(ThreadObject* self, DWORD code)
{
    t_self = nullptr;
    bool last = false;
    {
        // The thread's own reference goes in the same step as the signal, so
        // a waiter that closes the handle afterwards frees the object.
        std::lock_guard lock(s_waitMutex);
        self->exitCode = code;
        self->finished = true;
        last = self->refs.fetch_sub(1, std::memory_order_acq_rel) == 1;
    }
    s_waitCond.notify_all();
    // Deleted after the lock is released, and only if the creator's handle was already closed. The
    // destructor then runs on this very thread and detaches instead of joining.
    if (last)
        delete self;
}

// Thrown by ExitThread to unwind the thread's own stack cleanly.
struct ThreadExit {
    DWORD code;
};

void* ThreadMain(void* arg)
{
    auto* self = static_cast<ThreadObject*>(arg);
    t_self = self;
    {
        std::unique_lock lock(s_waitMutex);
        // A thread created suspended does exist, but it parks here before its start routine runs
        // until ResumeThread clears the flag.
        s_waitCond.wait(lock, [self] { return !self->suspended; });
    }
    DWORD code = 0;
    try {
        code = self->start(self->param);
    } catch (const ThreadExit& e) {
        code = e.code;
    }
    FinishThread(self, code);
    return nullptr;
}

bool ReadyAll(KernelObject* const* objs, DWORD n)
{
    for (DWORD i = 0; i < n; ++i)
        if (!objs[i]->Signalled())
            return false;
    return true;
}

// Gives the lowest signalled index, or -1 when none is. It serves both as the wake-up test and,
// after waking, to pick the object that is consumed.
int FirstReady(KernelObject* const* objs, DWORD n)
{
    for (DWORD i = 0; i < n; ++i)
        if (objs[i]->Signalled())
            return static_cast<int>(i);
    return -1;
}

} // namespace

void InitializeCriticalSection(CRITICAL_SECTION*) {}
void DeleteCriticalSection(CRITICAL_SECTION*) {}
void EnterCriticalSection(CRITICAL_SECTION* cs) { cs->mutex.lock(); }
void LeaveCriticalSection(CRITICAL_SECTION* cs) { cs->mutex.unlock(); }
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) { return cs->mutex.try_lock() ? TRUE : FALSE; }

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR)
{
    // Held as KernelObject* before it becomes a HANDLE, because FromHandle casts the void pointer
    // back to exactly that type.
    KernelObject* e = new (std::nothrow) Event(manualReset != FALSE, initialState != FALSE);
    return e;
}

BOOL SetEvent(HANDLE event) { return SetEventState(event, true); }
BOOL ResetEvent(HANDLE event) { return SetEventState(event, false); }

BOOL CloseHandle(HANDLE object)
{
    auto* obj = FromHandle(object);
    if (obj == nullptr)
        return FALSE;
    // Drops one reference only. A running thread still has its own, so the object outlives its
    // closed handle until the thread ends.
    obj->Unref();
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD timeoutMs)
{
    // Waiting for all of one object is the same as waiting for any, and it also brings in the
    // refusal to let a thread wait for itself.
    return WaitForMultipleObjects(1, &object, TRUE, timeoutMs);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD timeoutMs)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || objects == nullptr)
        return WAIT_FAILED;
    KernelObject* objs[MAXIMUM_WAIT_OBJECTS];
    for (DWORD i = 0; i < count; ++i) {
        objs[i] = FromHandle(objects[i]);
        if (objs[i] == nullptr)
            return WAIT_FAILED;
        if (objs[i] == t_self && waitAll)
            return WAIT_FAILED; // a thread waiting for itself would never wake
    }

    std::unique_lock lock(s_waitMutex);
    // Evaluated with s_waitMutex held, both before sleeping and after each wake-up, so objects
    // that are already signalled return without blocking.
    auto ready = [&] { return waitAll ? ReadyAll(objs, count) : FirstReady(objs, count) >= 0; };
    // INFINITE needs its own branch: as a number of milliseconds it would run out after about 49.7
    // days. A timeout of 0 tests once and returns.
    if (timeoutMs == INFINITE) {
        s_waitCond.wait(lock, ready);
    } else if (!s_waitCond.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
        return WAIT_TIMEOUT;
    }
    // Nothing is consumed until all objects are signalled together, so a wait-all that times out
    // leaves auto-reset events set.
    if (waitAll) {
        for (DWORD i = 0; i < count; ++i)
            objs[i]->Consume();
        return WAIT_OBJECT_0;
    }
    // The lock has been held since the test succeeded, so an index is certain to be found. With
    // objects 1 and 2 of three signalled, object 1 is consumed, 2 stays set, and the result is
    // WAIT_OBJECT_0 + 1.
    const int first = FirstReady(objs, count);
    objs[first]->Consume();
    return WAIT_OBJECT_0 + static_cast<DWORD>(first);
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, std::size_t stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID param, DWORD flags, LPDWORD threadId)
{
    if (start == nullptr)
        return nullptr;
    auto* t = new (std::nothrow) ThreadObject();
    if (t == nullptr)
        return nullptr;
    t->start = start;
    t->param = param;
    t->suspended = (flags & CREATE_SUSPENDED) != 0;
    t->id = s_nextThreadId.fetch_add(1);
    // Taken before pthread_create, since the new thread may finish and drop its reference before
    // this function returns. The fields above are set first for the same reason: ThreadMain reads
    // them at once.
    t->AddRef(); // the thread's own reference

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Sizes below 64 KiB are raised to it, so 4096 becomes 65536; 0 keeps the system default.
    if (stackSize != 0)
        pthread_attr_setstacksize(&attr, stackSize < 65536 ? 65536 : stackSize);
    const int rc = pthread_create(&t->thread, &attr, ThreadMain, t);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No thread exists to drop its own reference, so both are released here and the second
        // call frees the object.
        t->Unref();
        t->Unref();
        return nullptr;
    }
    t->started = true;
    if (threadId != nullptr)
        *threadId = t->id;
    return static_cast<KernelObject*>(t);
}

// Returns the earlier suspend count, which here is just 1 or 0: suspension happens only at
// creation and does not nest.
DWORD ResumeThread(HANDLE thread)
{
    ThreadObject* t = FromHandleAs<ThreadObject>(thread);
    if (t == nullptr)
        return static_cast<DWORD>(-1); // Windows' failure value
    DWORD previous = 0;
    {
        std::lock_guard lock(s_waitMutex);
        previous = t->suspended ? 1 : 0;
        t->suspended = false;
    }
    s_waitCond.notify_all();
    return previous;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode)
{
    ThreadObject* t = FromHandleAs<ThreadObject>(thread);
    if (t == nullptr || exitCode == nullptr)
        return FALSE;
    std::lock_guard lock(s_waitMutex);
    *exitCode = t->exitCode;
    return TRUE;
}

void ExitThread(DWORD exitCode)
{
    // The exception unwinds to ThreadMain, running destructors on the way, and its code becomes
    // the thread's exit code. A catch-all handler in between must rethrow it, or the thread goes
    // on.
    if (t_self != nullptr)
        throw ThreadExit{exitCode};
    // Not one of our threads (the main thread): nothing to unwind to.
    pthread_exit(nullptr);
}

DWORD GetCurrentThreadId()
{
    // Threads started here have ids counted from 1; other threads report the kernel's thread id.
    if (t_self != nullptr)
        return t_self->id;
    return static_cast<DWORD>(syscall(SYS_gettid));
}

namespace {
// Exactly one of the two function pointers is set, and CrtTrampoline picks the call by it.
struct CrtStart {
    unsigned (*startEx)(void*) = nullptr;
    void (*start)(void*) = nullptr;
    void* arg = nullptr;
};

DWORD CrtTrampoline(void* p)
{
    // Copied to the stack and freed before the call, because the start routine may leave through
    // ThreadExit and would then skip any clean-up placed after it.
    CrtStart s = *static_cast<CrtStart*>(p);
    delete static_cast<CrtStart*>(p);
    if (s.startEx != nullptr)
        return s.startEx(s.arg);
    s.start(s.arg);
    return 0;
}

// Starts a C runtime thread; null when it cannot.
HANDLE StartCrtThread(const CrtStart& start, unsigned stackSize, unsigned flags, LPDWORD threadId)
{
    auto* s = new (std::nothrow) CrtStart(start);
    if (s == nullptr)
        return nullptr;
    HANDLE h = CreateThread(nullptr, stackSize, CrtTrampoline, s, flags, threadId);
    // Without a thread the trampoline never runs, so the block is still owned here. On success it
    // belongs to the new thread and must not be touched again.
    if (h == nullptr)
        delete s;
    return h;
}
} // namespace

std::uintptr_t _beginthreadex(void*, unsigned stackSize, unsigned (*start)(void*), void* arg,
                              unsigned flags, unsigned* threadId)
{
    if (start == nullptr)
        return 0;
    DWORD id = 0;
    HANDLE h = StartCrtThread({start, nullptr, arg}, stackSize, flags, &id);
    if (h == nullptr)
        return 0;
    if (threadId != nullptr)
        *threadId = id;
    return reinterpret_cast<std::uintptr_t>(h);
}

std::uintptr_t _beginthread(void (*start)(void*), unsigned stackSize, void* arg)
{
    if (start == nullptr)
        return 0;
    HANDLE h = StartCrtThread({nullptr, start, arg}, stackSize, 0, nullptr);
    if (h == nullptr)
        return 0;
    // _beginthread's handle closes itself when the thread ends; the caller
    // gets no reference of its own.
    CloseHandle(h);
    return reinterpret_cast<std::uintptr_t>(h);
}

void _endthreadex(unsigned exitCode) { ExitThread(exitCode); }
void _endthread() { ExitThread(0); }

namespace qplat {

int LiveKernelObjects() { return s_liveObjects.load(); }

void MarkMainThread()
{
    s_mainThread.store(pthread_self());
    s_mainMarked.store(true);
}

// If nothing was marked before, the first caller becomes the main thread; the compare-exchange
// lets just one thread claim that. A program whose workers might ask first must call
// MarkMainThread beforehand.
bool IsMainThread()
{
    if (!s_mainMarked.load()) {
        bool expected = false;
        if (s_mainMarked.compare_exchange_strong(expected, true))
            s_mainThread.store(pthread_self());
    }
    return pthread_equal(s_mainThread.load(), pthread_self()) != 0;
}

} // namespace qplat
