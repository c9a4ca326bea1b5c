// A fixed pool of reusable engine objects, constructed in place in one block
// that is sized once, so that starting an object costs no heap allocation.
#pragma once

#include "engine/core/List.h"

#include <cstdint>
#include <new>

template <typename T>
class CMemoryList : public CList<T> {
    using Base = CList<T>;

public:
    CMemoryList() = default;
    ~CMemoryList() override { CMemoryList::Release(0); }

    const char* GetClassName() const override { return "CMemoryList"; }

    // A newly constructed object in the lowest free slot, or null when full.
    T* Alloc()
    {
        const auto capacity = static_cast<std::int32_t>(this->m_count);
        if (m_freeHint >= capacity || m_used == nullptr)
            return nullptr;
        T* obj = new (static_cast<void*>(this->m_array + m_freeHint)) T();
        ++m_liveCount;
        m_used[m_freeHint] = 1;
        while (m_freeHint < capacity && m_used[m_freeHint] != 0)
            ++m_freeHint;
        return obj;
    }

    // Destroys a live object of this pool and frees its slot. 0 for an
    // address that is not the start of a live slot (a second Free included).
    int Free(T* object)
    {
        // The slot from the address, without walking the pool: compared as
        // integers, since an address outside the array is not ours to subtract.
        if (object == nullptr || this->m_array == nullptr || m_used == nullptr)
            return 0;
        const auto base = reinterpret_cast<std::uintptr_t>(this->m_array);
        const auto at = reinterpret_cast<std::uintptr_t>(object);
        if (at < base || (at - base) % sizeof(T) != 0)
            return 0;
        const std::uintptr_t i = (at - base) / sizeof(T);
        if (i >= this->m_count || m_used[i] == 0)
            return 0;
        object->~T();
        m_used[i] = 0;
        --m_liveCount;
        if (static_cast<std::int32_t>(i) < m_freeHint)
            m_freeHint = static_cast<std::int32_t>(i);
        return 1;
    }

    // Destroys every live object and empties the pool.
    int Release(int unused = 0) override
    {
        if (m_used != nullptr) {
            for (std::uint32_t i = 0; i < this->m_count; ++i) {
                if (m_used[i] != 0)
                    this->m_array[i].~T();
            }
        }
        m_freeHint = 0;
        m_liveCount = 0;
        AlignedFree(m_used);
        m_used = nullptr;
        return Base::Release(unused);
    }

    int Resize(std::uint32_t n) override
    {
        if (n == 0) {
            Base::Resize(0);
            AlignedFree(m_used);
            m_used = nullptr;
            m_freeHint = 0;
            m_liveCount = 0;
            return 1;
        }
        auto* flags = static_cast<std::uint32_t*>(AlignedAlloc(std::size_t(n) * sizeof(std::uint32_t), 16));
        if (flags == nullptr)
            return 0;
        const std::uint32_t kept = n < this->m_count ? n : this->m_count;
        if (Base::Resize(n) == 0) {
            AlignedFree(flags);
            return 0;
        }
        if (m_used != nullptr && kept != 0)
            std::memcpy(flags, m_used, std::size_t(kept) * sizeof(std::uint32_t));
        AlignedFree(m_used);
        m_used = flags;
        RecountFromFlags();
        return 1;
    }

    // Fills the slots from `array` byte for byte; no slot is live afterwards.
    int Set(const T* array, std::uint32_t n) override
    {
        auto* flags = static_cast<std::uint32_t*>(AlignedAlloc(std::size_t(n) * sizeof(std::uint32_t), 16));
        if (flags == nullptr)
            return 0;
        if (Base::Set(array, n) == 0) {
            AlignedFree(flags);
            return 0;
        }
        AlignedFree(m_used);
        m_used = flags;
        RecountFromFlags();
        return 1;
    }

    std::int32_t GetLiveCount() const { return m_liveCount; }
    std::int32_t GetFreeHint() const { return m_freeHint; }
    std::uint32_t GetCapacity() const { return this->m_count; }

private:
    // Keeps the hint at the lowest free slot and the live count true after
    // the slots changed size.
    void RecountFromFlags()
    {
        m_liveCount = 0;
        m_freeHint = static_cast<std::int32_t>(this->m_count);
        for (std::uint32_t i = this->m_count; i-- > 0;) {
            if (m_used[i] != 0)
                ++m_liveCount;
            else
                m_freeHint = static_cast<std::int32_t>(i);
        }
    }

    std::int32_t m_freeHint = 0;
    std::int32_t m_liveCount = 0;
    std::uint32_t* m_used = nullptr;
};
