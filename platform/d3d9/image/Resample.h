// Scaling 32-bit ARGB images with the D3DX filters.
#pragma once

#include "platform/d3d9/ImageTypes.h"

#include <vector>

namespace qplat {

// Scales src (sw x sh) to dw x dh. The low byte of filter picks the kernel
// (D3DX_FILTER_NONE, POINT, LINEAR, TRIANGLE, BOX); D3DX_FILTER_MIRROR_U and
// _V mirror the image at its edges, otherwise it wraps. Channels are
// filtered separately and unpremultiplied, then rounded to nearest.
// False for an unknown kernel or when an allocation is refused.
bool ResampleArgb(const D3DCOLOR* src, UINT sw, UINT sh, UINT dw, UINT dh, DWORD filter, std::vector<D3DCOLOR>& dst);

} // namespace qplat
