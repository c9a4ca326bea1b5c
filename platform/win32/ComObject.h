// The reference count the layers' COM-style objects share.
#pragma once

#include "platform/win32/Types.h"

#include <atomic>

namespace qplat {

// Implements AddRef and Release of every interface it derives from: one
// count for the whole object, which deletes itself when the count reaches 0.
template <class... Interfaces>
class ComObject : public Interfaces... {
public:
    ULONG AddRef() override { return m_refs.fetch_add(1) + 1; }
    ULONG Release() override
    {
        const ULONG left = m_refs.fetch_sub(1) - 1;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    // The count as it stands, for an owner that must know whether anyone
    // else still holds the object.
    ULONG RefCount() const { return m_refs.load(); }

private:
    std::atomic<ULONG> m_refs{1};
};

} // namespace qplat
