// What the device's entry-point files share: the pointer a trace records,
// and handing a value out.
#pragma once

#include "platform/d3d9/D3D9Types.h"

#include <cstdint>

namespace qplat::d3d9::device_detail {

inline std::uint64_t P(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p);
}

template <class T>
HRESULT CopyOut(T* out, const T& v)
{
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    *out = v;
    return D3D_OK;
}

} // namespace qplat::d3d9::device_detail
