/*
 * Translates Direct3D pixel formats into what GL needs to store, upload and sample them, and sorts
 * formats by the uses they are accepted for. The functions keep no state and depend only on the
 * format given.
 */
#include "platform/d3d9/Formats.h"

namespace qplat::d3d9 {

bool GlFormatOf(D3DFORMAT format, GlFormat& out)
{
    // Cleared first, so an unsupported format leaves defaults and no stale values.
    out = GlFormat{};
    switch (format) {
    case D3DFMT_A8R8G8B8:
        // 0xAARRGGBB lies in little-endian memory as B, G, R, A, hence GL_BGRA.
        out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
        return true;
    case D3DFMT_X8R8G8B8:
        // The X byte may hold anything, so alpha reads as one.
        out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
        return true;
    case D3DFMT_A8B8G8R8:
        out = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
        return true;
    case D3DFMT_X8B8G8R8:
        out = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
        return true;
    case D3DFMT_R5G6B5:
        out = {GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
        return true;
    case D3DFMT_A1R5G5B5:
        // The REV type puts blue in the lowest bits and alpha in the top one.
        out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
        return true;
    case D3DFMT_X1R5G5B5:
        out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
        return true;
    case D3DFMT_A4R4G4B4:
        out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
        return true;
    case D3DFMT_A8:
        // The single channel is stored as red and read back as alpha, with black colour.
        out = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}};
        return true;
    case D3DFMT_L8:
        out = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, {GL_RED, GL_RED, GL_RED, GL_ONE}};
        return true;
    default: return false;
    }
}

bool IsDisplayFormat(D3DFORMAT format)
{
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5;
}

// Adds to the display formats their two counterparts with alpha.
bool IsBackBufferFormat(D3DFORMAT format)
{
    return IsDisplayFormat(format) || format == D3DFMT_A8R8G8B8 || format == D3DFMT_A1R5G5B5;
}

bool IsDepthStencilFormat(D3DFORMAT format)
{
    return format == D3DFMT_D24S8 || format == D3DFMT_D24X8 || format == D3DFMT_D16;
}

bool TargetKeepsAlpha(D3DFORMAT format)
{
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_A1R5G5B5 || format == D3DFMT_A4R4G4B4 ||
           format == D3DFMT_A8B8G8R8 || format == D3DFMT_A8;
}

} // namespace qplat::d3d9
