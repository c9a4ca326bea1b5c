#include "support/DriverCompiles.h"

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstring>

namespace {

std::atomic<std::uint64_t> s_compiles{0};

using GetPointerFn = void* (*)(void*, void*);

// The compiler's own entry, found in the loaded compiler library (the driver
// loads it, and may load it into a scope of its own, so the next object in
// the global order need not be it).
int FindInObject(dl_phdr_info* info, std::size_t, void* data)
{
    const char* name = info->dlpi_name;
    if (name == nullptr || std::strstr(name, "libLLVM") == nullptr)
        return 0;
    void* handle = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return 0;
    void* symbol = dlsym(handle, "LLVMGetPointerToGlobal");
    dlclose(handle);
    if (symbol == nullptr)
        return 0;
    *static_cast<void**>(data) = symbol;
    return 1;
}

GetPointerFn RealGetPointer()
{
    static std::atomic<GetPointerFn> real{nullptr};
    GetPointerFn fn = real.load(std::memory_order_acquire);
    if (fn == nullptr) {
        void* found = nullptr;
        dl_iterate_phdr(FindInObject, &found);
        fn = reinterpret_cast<GetPointerFn>(found);
        real.store(fn, std::memory_order_release);
    }
    return fn;
}

} // namespace

// The driver asks the compiler for each compiled function's address, and the
// compiler makes the machine code on that call.
extern "C" __attribute__((visibility("default"))) void* LLVMGetPointerToGlobal(void* engine, void* global)
{
    s_compiles.fetch_add(1, std::memory_order_relaxed);
    const GetPointerFn real = RealGetPointer();
    return real != nullptr ? real(engine, global) : nullptr;
}

namespace playtest {

std::uint64_t DriverCompiles()
{
    return s_compiles.load(std::memory_order_relaxed);
}

bool DriverCompilesSeen()
{
    return DriverCompiles() != 0;
}

} // namespace playtest
