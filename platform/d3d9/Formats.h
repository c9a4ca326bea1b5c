// Pixel formats: which the device takes for what, and how GL holds each.
#pragma once

#include "platform/d3d9/D3D9Types.h"

#include "platform/d3d9/GlCalls.h"

#include <cstdint>

namespace qplat::d3d9 {

// The largest side of a texture or surface the device takes, as its caps report.
constexpr UINT kMaxSurfaceSize = 8192;

// GL format of a texture format.
struct GlFormat {
    GLint internal = 0;
    GLenum format = 0;
    GLenum type = 0;
    UINT bytes = 0; // per pixel
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
};
// False when textures of the format are not supported.
bool GlFormatOf(D3DFORMAT format, GlFormat& out);

// Formats a display mode may have (full screen).
bool IsDisplayFormat(D3DFORMAT format);
// Formats a back buffer may have.
bool IsBackBufferFormat(D3DFORMAT format);
// Formats CreateDepthStencilSurface takes.
bool IsDepthStencilFormat(D3DFORMAT format);
// Whether a render target of the format keeps the alpha drawn into it; one
// without alpha keeps reading 1.
bool TargetKeepsAlpha(D3DFORMAT format);

// Bytes per index; any format but D3DFMT_INDEX32 is 16-bit.
inline UINT IndexSize(D3DFORMAT format)
{
    return format == D3DFMT_INDEX32 ? 4 : 2;
}

// Index i of an index array of the format.
inline UINT IndexAt(const void* indices, D3DFORMAT format, UINT i)
{
    return format == D3DFMT_INDEX32 ? static_cast<const std::uint32_t*>(indices)[i]
                                    : static_cast<const std::uint16_t*>(indices)[i];
}

} // namespace qplat::d3d9
