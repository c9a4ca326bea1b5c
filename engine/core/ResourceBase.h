// The root of the engine's classes, and the aligned allocation that every
// engine object and buffer comes from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

// Zero-filled, `alignment`-aligned memory; null when the system allocator
// fails, the alignment is not a power of two, or the size overflows.
void* AlignedAlloc(std::size_t size, std::size_t alignment);
// The same block left as the system allocator hands it out, for buffers the
// caller overwrites whole before anything reads them (a pack entry's bytes):
// the zero fill of a large block costs as much as reading it. Freed with
// AlignedFree.
void* AlignedAllocUninitialised(std::size_t size, std::size_t alignment);
void AlignedFree(void* p);

enum ResourceType : std::uint8_t {
    RESOURCE_NONE = 0x00,
    RESOURCE_TEXTURE = 0x01,
    RESOURCE_MESH = 0x02,
    RESOURCE_SOUND = 0x04,
    RESOURCE_EFFECT_CONTAINER = 0x08,
    RESOURCE_EFFECT = 0x10,
    RESOURCE_SHADER = 0x20,
    RESOURCE_MOVIE = 0x40,
};

class CResourceBase {
public:
    CResourceBase() = default;
    explicit CResourceBase(const char* name);
    // Does not free the name: owners call Release(0) before deleting.
    virtual ~CResourceBase() = default;

    // Member-wise copy: the name buffer is then shared, and only one of the
    // two objects may release it. The pools rely on this when they copy slots.
    CResourceBase(const CResourceBase&) = default;
    CResourceBase& operator=(const CResourceBase&) = default;

    virtual int Release(int unused = 0);
    virtual void SetName(const char* text);
    virtual void* AllocBuffer(std::int32_t n);
    virtual char* GetName() const { return m_buffer; }
    virtual std::int32_t GetBufferSize() const { return m_bufferSize; }
    virtual std::uint8_t GetType() const { return m_type; }
    virtual const char* GetClassName() const { return "CResourceBase"; }

    // Every engine object starts zeroed and 16-byte aligned. A failed
    // allocation yields null rather than throwing; callers test for it.
    static void* operator new(std::size_t size) noexcept { return AlignedAlloc(size, 16); }
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AlignedAlloc(size, 16); }
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void* p) noexcept { AlignedFree(p); }
    static void operator delete(void* p, const std::nothrow_t&) noexcept { AlignedFree(p); }
    static void operator delete(void*, void*) noexcept {}
    static void* operator new[](std::size_t) = delete;
    static void operator delete[](void*) = delete;

protected:
    void SetType(std::uint8_t type) { m_type = type; }

    char* m_buffer = nullptr;
    std::int32_t m_bufferSize = 0;
    std::uint8_t m_type = 0;
};
