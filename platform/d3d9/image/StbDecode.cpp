// PNG, BMP and TGA through stb_image, compiled here (static, memory only)
// so that its limits and allocations are ours and it is built with the
// sanitizers like the rest. Its JPEG decoder is left out: it is not safe on
// crafted files (JpegDecode.cpp reads JPEG).
#include "platform/d3d9/image/Decoders.h"

#include "platform/d3d9/image/Limits.h"

#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// Zeroed, so that anything the decoder reads before writing is at least
// the same every time rather than last decode's leftovers.
void* ImageMalloc(std::size_t n) { return qplat::NoteImageAllocation(n) ? std::calloc(1, n) : nullptr; }
void* ImageRealloc(void* p, std::size_t n) { return qplat::NoteImageAllocation(n) ? std::realloc(p, n) : nullptr; }

} // namespace

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_MAX_DIMENSIONS 8192
#define STBI_MALLOC(sz) ImageMalloc(sz)
#define STBI_REALLOC(p, newsz) ImageRealloc(p, newsz)
#define STBI_FREE(p) std::free(p)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

static_assert(STBI_MAX_DIMENSIONS == qplat::kMaxImageDimension, "stb_image must share our size limit");

namespace qplat::image {

HRESULT DecodeWithStb(const BYTE* data, std::size_t size, UINT width, UINT height, std::vector<D3DCOLOR>& out) {
    if (size > static_cast<std::size_t>(INT_MAX)) {
        return E_OUTOFMEMORY;
    }
    const int len = static_cast<int>(size);
    int x = 0, y = 0, comp = 0;
    // stb reads the header again; it must agree with ours before it decodes.
    // (Its BMP header reader gives a top-down file's height negative.)
    if (!stbi_info_from_memory(data, len, &x, &y, &comp) || y == INT_MIN || UINT(x) != width ||
        UINT(std::abs(y)) != height) {
        return D3DXERR_INVALIDDATA;
    }
    std::vector<D3DCOLOR> argb;
    if (!ResizeImageBuffer(argb, std::size_t(width) * height)) {
        return E_OUTOFMEMORY;
    }
    stbi_uc* rgba = stbi_load_from_memory(data, len, &x, &y, &comp, 4);
    if (!rgba) {
        return D3DXERR_INVALIDDATA;
    }
    if (UINT(x) != width || UINT(y) != height) {
        stbi_image_free(rgba);
        return D3DXERR_INVALIDDATA;
    }
    for (std::size_t i = 0; i < argb.size(); ++i) {
        const stbi_uc* p = rgba + 4 * i;
        argb[i] = MakeArgb(p[3], p[0], p[1], p[2]);
    }
    stbi_image_free(rgba);
    out = std::move(argb);
    return D3D_OK;
}

} // namespace qplat::image
