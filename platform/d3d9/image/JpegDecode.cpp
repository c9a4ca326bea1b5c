// JPEG through libjpeg-turbo: a decoder hardened against crafted files,
// with errors returned through setjmp instead of its default exit().
#include "platform/d3d9/image/Decoders.h"

#include "platform/d3d9/image/Limits.h"

#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace qplat::image {

namespace {

struct JpegErrors {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

[[noreturn]] void OnJpegError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

// Warnings mean damaged entropy data; they are counted (the load then
// fails) and never printed.
void OnJpegMessage(j_common_ptr cinfo, int level) {
    if (level < 0) {
        ++cinfo->err->num_warnings;
    }
}

void NoJpegOutput(j_common_ptr) {}

// Where the four bytes of a D3DCOLOR lie in memory.
constexpr J_COLOR_SPACE kArgbInMemory = std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;

// No object with a destructor may live in this frame: a decoding error
// leaves it by longjmp. `row` holds width x 4 bytes for CMYK files.
HRESULT DecodeInto(const BYTE* data, std::size_t size, UINT width, UINT height, D3DCOLOR* out, BYTE* row) {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = OnJpegError;
    errors.mgr.emit_message = OnJpegMessage;
    errors.mgr.output_message = NoJpegOutput;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return D3DXERR_INVALIDDATA;
    }
    jpeg_create_decompress(&cinfo);
    // Progressive files keep every coefficient; beyond this they fail
    // (there is no backing store) instead of growing.
    cinfo.mem->max_memory_to_use = static_cast<long>(kMaxImageAllocation);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || cinfo.image_width != width ||
        cinfo.image_height != height) {
        jpeg_destroy_decompress(&cinfo);
        return D3DXERR_INVALIDDATA;
    }
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : kArgbInMemory;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        D3DCOLOR* dest = out + std::size_t(cinfo.output_scanline) * width;
        JSAMPROW rows[1] = {cmyk ? row : reinterpret_cast<JSAMPROW>(dest)};
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) {
            break; // data ran out; counted as a warning below
        }
        if (cmyk) {
            // Stored as Adobe writes it, inverted: each channel times K.
            for (UINT x = 0; x < width; ++x) {
                const BYTE* p = row + 4 * x;
                const unsigned k = p[3];
                dest[x] = MakeArgb(255, (p[0] * k + 127) / 255, (p[1] * k + 127) / 255, (p[2] * k + 127) / 255);
            }
        }
    }
    const bool whole = cinfo.output_scanline == cinfo.output_height;
    if (whole) {
        jpeg_finish_decompress(&cinfo);
    }
    const bool clean = whole && errors.mgr.num_warnings == 0;
    jpeg_destroy_decompress(&cinfo);
    return clean ? D3D_OK : D3DXERR_INVALIDDATA;
}

} // namespace

HRESULT DecodeJpeg(const BYTE* data, std::size_t size, UINT width, UINT height, std::vector<D3DCOLOR>& out) {
    std::vector<D3DCOLOR> argb;
    std::vector<BYTE> row;
    if (!ResizeImageBuffer(argb, std::size_t(width) * height) || !ResizeImageBuffer(row, std::size_t(width) * 4)) {
        return E_OUTOFMEMORY;
    }
    const HRESULT hr = DecodeInto(data, size, width, height, argb.data(), row.data());
    if (SUCCEEDED(hr)) {
        out = std::move(argb);
    }
    return hr;
}

} // namespace qplat::image
