// The CPU side of D3DXFillTexture.
#include "ImageFixtures.h"

#include <cmath>
#include <limits>

using namespace imgtest;

namespace {

// Calls qplat::FillImageLevel on byte buffers that the tests own, then checks the result code, the
// texels written and the arguments the callback received. Record logs each call and answers with a
// fixed colour, while Constant copies the colour its data pointer leads to. A view holds only a
// pointer to its buffer, so the vector behind it must stay alive and unresized until the bytes
// have been read back.
struct Call {
    float u, v, du, dv;
};

struct Recorder {
    std::vector<Call> calls;
    D3DXVECTOR4 colour{0, 0, 0, 0};
};

// The cast has no check, so the data pointer given to FillImageLevel with this callback must point
// to a Recorder.
void Record(D3DXVECTOR4* out, const D3DXVECTOR2* uv, const D3DXVECTOR2* size, LPVOID data) {
    auto* r = static_cast<Recorder*>(data);
    r->calls.push_back({uv->x, uv->y, size->x, size->y});
    *out = r->colour;
}

// The engine's fill: one colour, from ARGB bytes over 255.
void Constant(D3DXVECTOR4* out, const D3DXVECTOR2*, const D3DXVECTOR2*, LPVOID data) {
    *out = *static_cast<const D3DXVECTOR4*>(data);
}

} // namespace

TEST(ImageFill, CallsOncePerTexelWithItsCentreAndSize) {
    std::vector<BYTE> bits(4 * 4 * 2);
    qplat::ImageLevelView view{D3DFMT_A8R8G8B8, 4, 2, 16, bits.data()};
    Recorder r;
    r.colour = {1.0f, 0.5f, 0.0f, 1.0f};
    ASSERT_EQ(qplat::FillImageLevel(view, Record, &r), D3D_OK);
    ASSERT_EQ(r.calls.size(), 8u);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Indexing by y * 4 + x also fixes the call order: row by row from the top, left to
            // right. Call 5 is x = 1, y = 1, with its centre at (0.375, 0.75).
            const Call& c = r.calls[y * 4 + x];
            EXPECT_FLOAT_EQ(c.u, (x + 0.5f) / 4);
            EXPECT_FLOAT_EQ(c.v, (y + 0.5f) / 2);
            EXPECT_FLOAT_EQ(c.du, 0.25f);
            EXPECT_FLOAT_EQ(c.dv, 0.5f);
        }
    }
    // Red 255, green 127.5 rounded up, blue 0, alpha 255; B, G, R, A in memory.
    for (int i = 0; i < 8; ++i) {
        // Plain 4 * i addressing works because the pitch of 16 is exactly four 4-byte texels,
        // leaving no padding between the rows.
        EXPECT_EQ(bits[4 * i + 0], 0x00);
        EXPECT_EQ(bits[4 * i + 1], 0x80);
        EXPECT_EQ(bits[4 * i + 2], 0xFF);
        EXPECT_EQ(bits[4 * i + 3], 0xFF);
    }
}

TEST(ImageFill, ColoursSaturateAndNanIsZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<BYTE> bits(4);
    qplat::ImageLevelView view{D3DFMT_A8R8G8B8, 1, 1, 4, bits.data()};
    D3DXVECTOR4 c{2.0f, -1.0f, nan, 0.2f};
    ASSERT_EQ(qplat::FillImageLevel(view, Constant, &c), D3D_OK);
    // In memory order: blue NaN gives 0, green -1 clamps to 0, red 2 clamps to 255, and alpha 0.2
    // * 255 = 51 is 0x33.
    EXPECT_EQ(bits, Bytes({0x00, 0x00, 0xFF, 0x33}));
}

TEST(ImageFill, EachFormatGetsTheColourAndPaddingIsLeftAlone) {
    struct Case {
        D3DFORMAT format;
        UINT w, h, pitch;
    };
    // The first and third cases have padding: 16 - 3 * 4 = 4 bytes and 8 - 3 * 2 = 2 bytes a row.
    // DXT1 at 5x5 needs two 8-byte blocks across, so its 16 is already tight.
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 3, 2, 16}, {D3DFMT_X8R8G8B8, 3, 2, 12}, {D3DFMT_R5G6B5, 3, 2, 8},
        {D3DFMT_A4R4G4B4, 2, 2, 4},  {D3DFMT_A1R5G5B5, 2, 1, 4},  {D3DFMT_DXT1, 5, 5, 16},
        {D3DFMT_DXT5, 4, 4, 16},
    };
    // Opaque pure red: exact in every one of these formats.
    D3DXVECTOR4 red{1, 0, 0, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        UINT pitch = 0, rows = 0;
        std::size_t bytes = 0;
        // LevelLayout gives the tight pitch, and rows counts block rows for DXT: a height of 5
        // makes two.
        ASSERT_TRUE(qplat::LevelLayout(c.format, c.w, c.h, pitch, rows, bytes));
        ASSERT_GE(c.pitch, pitch);
        // The 0xCD filler makes a stray write into the padding visible.
        std::vector<BYTE> bits(std::size_t(c.pitch) * rows, 0xCD);
        qplat::ImageLevelView view{c.format, c.w, c.h, c.pitch, bits.data()};
        ASSERT_EQ(qplat::FillImageLevel(view, Constant, &red), D3D_OK);
        qplat::ImageLevel level{c.w, c.h, c.pitch, bits};
        for (D3DCOLOR t : Argb(c.format, level)) {
            ASSERT_EQ(Hex(t), "FFFF0000");
        }
        for (UINT r = 0; r < rows; ++r) {
            for (UINT i = pitch; i < c.pitch; ++i) {
                ASSERT_EQ(bits[r * c.pitch + i], 0xCD) << "padding of row " << r;
            }
        }
    }
}

TEST(ImageFill, RefusesWhatItCannotFill) {
    std::vector<BYTE> bits(64);
    D3DXVECTOR4 c{1, 1, 1, 1};
    // A valid view, so the null callback alone causes the refusal. The views below each break one
    // thing too, and 64 bytes would hold any of these sizes.
    qplat::ImageLevelView ok{D3DFMT_A8R8G8B8, 2, 2, 8, bits.data()};
    EXPECT_EQ(qplat::FillImageLevel(ok, nullptr, &c), D3DERR_INVALIDCALL);
    qplat::ImageLevelView depth{D3DFMT_D24S8, 2, 2, 8, bits.data()};
    EXPECT_EQ(qplat::FillImageLevel(depth, Constant, &c), D3DERR_INVALIDCALL);
    // Four texels of 4 bytes need 16 bytes a row, twice this pitch.
    qplat::ImageLevelView narrow{D3DFMT_A8R8G8B8, 4, 2, 8, bits.data()};
    EXPECT_EQ(qplat::FillImageLevel(narrow, Constant, &c), D3DERR_INVALIDCALL) << "pitch below the row size";
    qplat::ImageLevelView empty{D3DFMT_A8R8G8B8, 0, 2, 8, bits.data()};
    EXPECT_EQ(qplat::FillImageLevel(empty, Constant, &c), D3DERR_INVALIDCALL);
}
