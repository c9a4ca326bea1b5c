#include "engine/core/ResourceBase.h"

#include <cstdlib>
#include <cstring>

namespace {
// The raw block's address is kept just before the aligned result; on a 64-bit
// machine that takes a pointer's width, not four bytes.
constexpr std::size_t kHeader = sizeof(void*);

void* AlignedBlock(std::size_t size, std::size_t alignment, bool zeroed)
{
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    if (alignment < alignof(void*))
        alignment = alignof(void*);
    if (size > SIZE_MAX - alignment - kHeader)
        return nullptr;
    const std::size_t total = size + alignment + kHeader;
    void* raw = zeroed ? std::calloc(1, total) : std::malloc(total);
    if (raw == nullptr)
        return nullptr;
    // The result is a step into the raw block, never an address made from a
    // number, so the compiler keeps knowing what it points into.
    const auto base = reinterpret_cast<std::uintptr_t>(raw) + kHeader;
    char* result = static_cast<char*>(raw) + kHeader + ((alignment - base) & (alignment - 1));
    std::memcpy(result - kHeader, &raw, sizeof raw);
    return result;
}

} // namespace

void* AlignedAlloc(std::size_t size, std::size_t alignment)
{
    return AlignedBlock(size, alignment, true);
}

void* AlignedAllocUninitialised(std::size_t size, std::size_t alignment)
{
    return AlignedBlock(size, alignment, false);
}

void AlignedFree(void* p)
{
    if (p == nullptr)
        return;
    void* raw = nullptr;
    std::memcpy(&raw, static_cast<char*>(p) - kHeader, sizeof raw);
    std::free(raw);
}

CResourceBase::CResourceBase(const char* name) { CResourceBase::SetName(name); }

int CResourceBase::Release(int)
{
    AlignedFree(m_buffer);
    m_buffer = nullptr;
    return 1;
}

void CResourceBase::SetName(const char* text)
{
    AlignedFree(m_buffer);
    m_buffer = nullptr;
    if (text == nullptr)
        return;
    const std::size_t len = std::strlen(text);
    if (len >= static_cast<std::size_t>(INT32_MAX))
        return;
    m_bufferSize = static_cast<std::int32_t>(len + 1);
    m_buffer = static_cast<char*>(AlignedAlloc(len + 1, 16));
    if (m_buffer != nullptr)
        std::memcpy(m_buffer, text, len + 1);
}

void* CResourceBase::AllocBuffer(std::int32_t n)
{
    AlignedFree(m_buffer);
    m_buffer = nullptr;
    if (n <= 0)
        return nullptr; // a negative size would be a huge request; treat it as none
    m_bufferSize = n;
    m_buffer = static_cast<char*>(AlignedAlloc(static_cast<std::size_t>(n), 16));
    return m_buffer;
}
