// The engine's one container: an array list that is itself an engine
// resource. Every change of length reallocates to exactly the new count;
// there is no spare capacity.
#pragma once

#include "engine/core/ResourceBase.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

// Elements are moved byte for byte and never constructed or destroyed by
// the list. Record types must be trivially copyable; the pooled object types
// opt in explicitly (they are only relocated while none of them is live).
template <typename T>
struct QenRelocatable : std::is_trivially_copyable<T> {};

template <typename T>
class CList : public CResourceBase {
    static_assert(QenRelocatable<T>::value, "list elements are moved byte for byte");

public:
    CList() = default;
    explicit CList(std::uint32_t n) { CList::Resize(n); }
    CList(const char* name, std::uint32_t n)
    {
        CResourceBase::SetName(name);
        CList::Resize(n);
    }
    ~CList() override { CList::Release(0); }

    CList(const CList&) = delete;
    CList& operator=(const CList&) = delete;

    int Release(int unused = 0) override
    {
        FreeBlock(m_array);
        m_array = nullptr;
        m_count = 0;
        return CResourceBase::Release(unused);
    }
    const char* GetClassName() const override { return "CList"; }

    virtual int Resize(std::uint32_t n)
    {
        if (n == 0) {
            FreeBlock(m_array);
            m_array = nullptr;
            m_count = 0;
            return 1;
        }
        T* block = AllocBlock(n);
        if (block == nullptr)
            return 0;
        CopyElements(block, m_array, n < m_count ? n : m_count);
        Replace(block, n);
        return 1;
    }

    virtual int Set(const T* array, std::uint32_t n)
    {
        T* block = AllocBlock(n);
        if (block == nullptr)
            return 0;
        if (array != nullptr)
            CopyElements(block, array, n);
        Replace(block, n);
        return 1;
    }

    virtual int SetAt(T element, std::uint32_t index)
    {
        if (index >= m_count) {
            if (index == std::numeric_limits<std::uint32_t>::max())
                return 0;
            T* block = AllocBlock(index + 1);
            if (block == nullptr)
                return 0;
            CopyElements(block, m_array, m_count);
            Replace(block, index + 1);
        }
        m_array[index] = element;
        return 1;
    }

    // Unchecked: the caller keeps index below the count.
    virtual T* GetPtr(std::uint32_t index) { return m_array + index; }

    std::uint32_t GetCount() const { return m_count; }
    // Unchecked, by value.
    T GetAt(std::uint32_t index) const { return m_array[index]; }
    // Checked: null when index is not below the count.
    T* GetItem(std::uint32_t index) { return index < m_count ? m_array + index : nullptr; }
    const T* GetItem(std::uint32_t index) const { return index < m_count ? m_array + index : nullptr; }

    int Add(const T& element) { return InsertAt(element, m_count); }
    int InsertFirst(const T& element) { return InsertAt(element, 0); }

    int InsertAt(const T& element, std::uint32_t index)
    {
        if (m_count == std::numeric_limits<std::uint32_t>::max())
            return 0;
        if (index > m_count)
            index = m_count;
        T* block = AllocBlock(m_count + 1);
        if (block == nullptr)
            return 0;
        CopyElements(block, m_array, index);
        std::memcpy(static_cast<void*>(block + index), static_cast<const void*>(&element), kElementSize);
        CopyElements(block + index + 1, m_array + index, m_count - index);
        Replace(block, m_count + 1);
        return 1;
    }

    int RemoveAt(std::uint32_t index)
    {
        if (index >= m_count)
            return 0;
        // An empty block when the last element goes, like every other change.
        T* block = AllocBlock(m_count - 1);
        if (block == nullptr)
            return 0;
        CopyElements(block, m_array, index);
        CopyElements(block + index, m_array + index + 1, m_count - index - 1);
        Replace(block, m_count - 1);
        return 1;
    }

protected:
    // Also when the list holds pointers: then a pointer is what one element is.
    static constexpr std::size_t kElementSize = sizeof(T); // NOLINT(bugprone-sizeof-expression)

    static T* AllocBlock(std::uint32_t n)
    {
        return static_cast<T*>(AlignedAlloc(static_cast<std::size_t>(n) * kElementSize, 16));
    }
    static void FreeBlock(T* block) { AlignedFree(static_cast<void*>(block)); }
    static void CopyElements(T* dst, const T* src, std::uint32_t n)
    {
        if (n != 0)
            std::memcpy(static_cast<void*>(dst), static_cast<const void*>(src), static_cast<std::size_t>(n) * kElementSize);
    }
    void Replace(T* block, std::uint32_t n)
    {
        FreeBlock(m_array);
        m_array = block;
        m_count = n;
    }

    T* m_array = nullptr;
    std::uint32_t m_count = 0;
};

// A list of named engine objects, searched by name.
class CResourceList : public CList<CResourceBase*> {
public:
    CResourceList() = default;
    explicit CResourceList(std::uint32_t n) : CList<CResourceBase*>(n) {}
    ~CResourceList() override { CResourceList::Release(0); }

    const char* GetClassName() const override { return "CResourceList"; }

    // The first element named exactly `name`; null for a null or absent name.
    CResourceBase* FindByName(const char* name) const;
    // Its index, or -1.
    int IndexOfName(const char* name) const;
    // The first element whose file name (the part after the last backslash)
    // equals that of `name`.
    CResourceBase* FindByFileName(const char* name) const;
};

// The peers of a network transport, each named by its address text. It holds
// the pointers only: its release frees the array and never touches a peer.
class CPeerList : public CResourceList {
public:
    CPeerList() = default;
    explicit CPeerList(std::uint32_t n) : CResourceList(n) {}
    ~CPeerList() override { CPeerList::Release(0); }
};
