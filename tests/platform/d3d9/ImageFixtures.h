// Small pictures and helpers shared by the image tests.
#pragma once

#include "platform/d3d9/ImageDecode.h"
#include "platform/win32/File.h"
#include "tools/imagelib/ImageWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace imgtest {

// 4x2, every channel 0 or 255 so that every format holds it exactly;
// includes pure green (the engine's colour key) and transparent texels.
inline std::vector<D3DCOLOR> Pattern4x2() {
    return {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF,  //
            0xFF000000, 0x00FFFFFF, 0xFFFFFF00, 0x0000FF00};
}

// The same with every texel opaque, for formats without alpha.
inline std::vector<D3DCOLOR> Opaque(std::vector<D3DCOLOR> v) {
    for (D3DCOLOR& c : v) {
        c |= 0xFF000000u;
    }
    return v;
}

inline std::string Hex(D3DCOLOR c) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", c);
    return b;
}

// Texels of a texture level as ARGB.
inline std::vector<D3DCOLOR> Argb(D3DFORMAT format, const qplat::ImageLevel& level) {
    std::vector<D3DCOLOR> out;
    EXPECT_TRUE(qplat::DecodeLevel(format, level, out));
    return out;
}

// Loads with no scaling, no key and no conversion.
inline HRESULT LoadPlain(const std::vector<BYTE>& file, qplat::TextureImage& tex, D3DXIMAGE_INFO* info,
                         bool blocks = false) {
    qplat::TextureLoadDesc d;
    d.width = D3DX_DEFAULT_NONPOW2;
    d.height = D3DX_DEFAULT_NONPOW2;
    d.mipLevels = 1;
    d.blockCompressed = blocks;
    return qplat::LoadTextureImageFromMemory(file.data(), file.size(), d, tex, info);
}

#ifdef QEN_TEST_FIXTURES
// A file made by another program, from the fixtures folder.
inline std::vector<BYTE> FixtureFile(const char* name) {
    std::string bytes;
    EXPECT_TRUE(qplat::ReadWholeFile((std::string(QEN_TEST_FIXTURES) + "/" + name).c_str(), bytes)) << name;
    return std::vector<BYTE>(bytes.begin(), bytes.end());
}
#endif

inline std::vector<BYTE> Bytes(std::initializer_list<int> v) {
    std::vector<BYTE> out;
    for (int b : v) {
        out.push_back(static_cast<BYTE>(b));
    }
    return out;
}

} // namespace imgtest
