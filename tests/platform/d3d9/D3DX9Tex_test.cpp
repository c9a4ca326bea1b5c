// Textures made from image files: what reaches the device texture and the
// screen, sizes and levels, the colour key, and refused files.
#include "DeviceFixture.h"

#include "platform/d3d9/D3D9Testing.h"
#include "platform/d3d9/D3DX9Tex.h"
#include "platform/d3d9/ImageDecode.h"
#include "support/TempDir.h"
#include "tools/imagelib/ImageWriter.h"

#include <thread>

using namespace d3dtest;

namespace {

// Opaque colours whose channels are all 0x00 or 0xFF. Such values survive rounding to 5 or 6 bits
// and back, so the 565 and DXT cases below can ask for an exact match.
constexpr D3DCOLOR kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF, kYellow = 0xFFFFFF00;

// w x h with four solid quadrants: red, blue / white, yellow.
std::vector<D3DCOLOR> Quadrants(UINT w, UINT h)
{
    // Widened before multiplying, so the count is worked out as size_t and not as UINT.
    std::vector<D3DCOLOR> px(static_cast<std::size_t>(w) * h);
    // The halves split at w / 2 and h / 2. For 16x8, x 0-7 with y 0-3 is red, x 8-15 with y 0-3 is
    // blue, and rows 4-7 are white, then yellow. Both splits fall on multiples of 4, so each 4x4
    // DXT block holds a single colour.
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x)
            px[y * w + x] = y < h / 2 ? (x < w / 2 ? kRed : kBlue) : (x < w / 2 ? kWhite : kYellow);
    return px;
}

// The defaults keep the file's own size, one level, no colour key and a format chosen from the
// file. The one size argument is passed for both width and height. The result is handed back
// unchecked so that tests can look at failures too, and the caller releases *t.
HRESULT FromMemory(IDirect3DDevice9* d, const std::vector<BYTE>& file, IDirect3DTexture9** t,
                   D3DXIMAGE_INFO* info = nullptr, UINT size = D3DX_DEFAULT_NONPOW2, UINT levels = 1,
                   D3DCOLOR key = 0, D3DFORMAT format = D3DFMT_UNKNOWN)
{
    return D3DXCreateTextureFromFileInMemoryEx(d, file.data(), static_cast<UINT>(file.size()), size, size, levels, 0,
                                               format, D3DPOOL_MANAGED, D3DX_FILTER_POINT, D3DX_FILTER_POINT, key,
                                               info, nullptr, t);
}

// Texel (x, y) of level 0 as ARGB, for the 32-bit formats.
D3DCOLOR Texel(IDirect3DTexture9* t, UINT x, UINT y)
{
    // A failed lock returns a marker colour that no test expects, so the comparison in the caller
    // fails instead of reading through a null pointer.
    D3DLOCKED_RECT r{};
    if (FAILED(t->LockRect(0, &r, nullptr, D3DLOCK_READONLY)))
        return 0xDEADBEEF;
    // Pitch counts bytes and may be wider than the row, so the offset is taken on a BYTE pointer:
    // texel (3, 1) lies at 1 * Pitch + 12.
    const D3DCOLOR c = *reinterpret_cast<const D3DCOLOR*>(static_cast<const BYTE*>(r.pBits) + y * r.Pitch + x * 4);
    t->UnlockRect(0);
    return c;
}

// The largest difference over the four channels, not their sum. 0xFFFF0000 against 0xFFF00A05
// differs by 15 in red, 10 in green and 5 in blue, so the result is 15.
int Diff(D3DCOLOR a, D3DCOLOR b)
{
    int m = 0;
    for (int s = 0; s < 32; s += 8)
        m = std::max(m, std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)));
    return m;
}

} // namespace

// Adds to the device fixture a way to put one texture on the whole screen and read the result.
// Tests use it to check what GL holds, while Texel and Bytes check what a lock sees.
class TextureFiles : public DeviceTest {
protected:
    // Draws t over the whole 64x48 back buffer, point-sampled.
    void DrawWhole(IDirect3DTexture9* t)
    {
        device->BeginScene();
        // Cleared to opaque black first, so nothing left by an earlier draw can pass for the
        // texture's colour.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        // Lighting, culling and depth testing could each change or drop the quad, so they are
        // switched off on each draw. Blending isn't touched here, so a test that turns it on has
        // to turn it off again.
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        DrawTextureOverScreen(t);
        device->EndScene();
        // Unbound so that stage 0 no longer refers to t when the test releases it, locks it or
        // copies into it.
        device->SetTexture(0, nullptr);
    }
    // The back buffer after DrawWhole(t); empty when it cannot be read.
    std::vector<D3DCOLOR> Shown(IDirect3DTexture9* t)
    {
        DrawWhole(t);
        std::vector<D3DCOLOR> px;
        UINT w = 0, h = 0;
        // A failed read is reported as an empty vector. Callers must check one side for emptiness
        // before comparing two results, because two failed reads would compare equal.
        if (!qplat::D3D9ReadBackBuffer(device, px, w, h))
            px.clear();
        return px;
    }
};

TEST_F(TextureFiles, EveryFormatLoadsItsSizeAndColoursIntoTheDeviceTexture)
{
    // Multiples of 4 both ways, so the DXT files are made of whole blocks: 4 x 2 of them, two to
    // each quadrant.
    const UINT w = 16, h = 8;
    const auto px = Quadrants(w, h);
    // fileFormat is what the image info must report and textureFormat what the level must have.
    // They differ where the loader expands: DXT files become A8R8G8B8 and 24-bit BMP becomes
    // X8R8G8B8.
    struct Case {
        const char* name;
        std::vector<BYTE> file;
        D3DXIMAGE_FILEFORMAT kind;
        D3DFORMAT fileFormat;
        D3DFORMAT textureFormat;
        int tolerance;
    };
    // Only JPEG gets a tolerance. It is lossy and works on 8x8 blocks, and in a 16x8 picture each
    // of the two blocks holds two quadrants, red over white or blue over yellow, so their edge
    // disturbs the flat colours.
    const Case cases[] = {
        {"dds argb", qimg::EncodeDds(D3DFMT_A8R8G8B8, w, h, px.data()), D3DXIFF_DDS, D3DFMT_A8R8G8B8,
         D3DFMT_A8R8G8B8, 0},
        {"dds xrgb", qimg::EncodeDds(D3DFMT_X8R8G8B8, w, h, px.data()), D3DXIFF_DDS, D3DFMT_X8R8G8B8,
         D3DFMT_X8R8G8B8, 0},
        {"dds 565", qimg::EncodeDds(D3DFMT_R5G6B5, w, h, px.data()), D3DXIFF_DDS, D3DFMT_R5G6B5, D3DFMT_R5G6B5, 0},
        {"dxt1", qimg::EncodeDds(D3DFMT_DXT1, w, h, px.data()), D3DXIFF_DDS, D3DFMT_DXT1, D3DFMT_A8R8G8B8, 0},
        {"dxt3", qimg::EncodeDds(D3DFMT_DXT3, w, h, px.data()), D3DXIFF_DDS, D3DFMT_DXT3, D3DFMT_A8R8G8B8, 0},
        {"dxt5", qimg::EncodeDds(D3DFMT_DXT5, w, h, px.data()), D3DXIFF_DDS, D3DFMT_DXT5, D3DFMT_A8R8G8B8, 0},
        {"png", qimg::EncodePng(w, h, px.data(), true), D3DXIFF_PNG, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 0},
        {"bmp", qimg::EncodeBmp(w, h, px.data(), qimg::BmpKind::Rgb24), D3DXIFF_BMP, D3DFMT_R8G8B8,
         D3DFMT_X8R8G8B8, 0},
        {"tga", qimg::EncodeTga(w, h, px.data(), true), D3DXIFF_TGA, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 0},
        {"jpeg", qimg::EncodeJpeg(w, h, px.data(), 95), D3DXIFF_JPG, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stops here if the encoder produced nothing, so that its failure isn't taken for one of
        // the loader.
        ASSERT_FALSE(c.file.empty());
        IDirect3DTexture9* t = nullptr;
        D3DXIMAGE_INFO info{};
        // Asserted, not expected: the checks that follow call through t.
        ASSERT_EQ(FromMemory(device, c.file, &t, &info), D3D_OK);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(info.Width, w);
        EXPECT_EQ(info.Height, h);
        EXPECT_EQ(info.ImageFileFormat, c.kind);
        EXPECT_EQ(info.Format, c.fileFormat);
        EXPECT_EQ(info.ResourceType, D3DRTYPE_TEXTURE);
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(t->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Width, w);
        EXPECT_EQ(desc.Height, h);
        EXPECT_EQ(desc.Format, c.textureFormat);
        EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
        // What the GL texture shows, one pixel inside each quadrant (2 screen
        // pixels per texel across and 6 down).
        DrawWhole(t);
        const struct {
            UINT x, y;
        } probes[] = {{4, 6}, {60, 6}, {4, 42}, {60, 42}};
        // In the same order as the probes. 16x8 texels over 64x48 pixels makes each texel 4 pixels
        // wide and 6 high, so (4, 6) falls in texel (1, 1), (60, 6) in (15, 1), (4, 42) in (1, 7)
        // and (60, 42) in (15, 7).
        const D3DCOLOR want[4] = {kRed, kBlue, kWhite, kYellow};
        for (int i = 0; i < 4; ++i)
            EXPECT_LE(Diff(Pixel(probes[i].x, probes[i].y), want[i]), c.tolerance)
                << "quadrant " << i << " shows " << std::hex << Pixel(probes[i].x, probes[i].y);
        t->Release();
    }
}

TEST_F(TextureFiles, TheColourKeyClearsExactlyThatColour)
{
    // Opaque pure green, green one step off, and pure green half transparent.
    const D3DCOLOR px[4] = {0xFF00FF00, 0xFF00FE00, 0x8000FF00, 0xFF112233};
    // Once through a PNG and once through a DDS file, as the two are decoded differently but must
    // be keyed alike.
    for (const auto& file : {qimg::EncodePng(4, 1, px, true), qimg::EncodeDds(D3DFMT_A8R8G8B8, 4, 1, px)}) {
        IDirect3DTexture9* t = nullptr;
        ASSERT_EQ(FromMemory(device, file, &t, nullptr, D3DX_DEFAULT_NONPOW2, 1, 0xFF00FF00), D3D_OK);
        // The whole texel turns to zero, colour included, and not just its alpha.
        EXPECT_EQ(Texel(t, 0, 0), 0x00000000u);
        EXPECT_EQ(Texel(t, 1, 0), 0xFF00FE00u);
        // The key is compared with its alpha: the same green at alpha 0x80 isn't 0xFF00FF00 and
        // stays as it was.
        EXPECT_EQ(Texel(t, 2, 0), 0x8000FF00u);
        EXPECT_EQ(Texel(t, 3, 0), 0xFF112233u);
        t->Release();
    }
    // A file without alpha gets a format that can hold the transparency.
    const D3DCOLOR opaque[2] = {0xFF00FF00, 0xFF0000FF};
    IDirect3DTexture9* t = nullptr;
    // Without a key this kind of file loads as X8R8G8B8, as the format table above shows. X8R8G8B8
    // has no alpha to clear, so asking for a key has to change the format.
    ASSERT_EQ(FromMemory(device, qimg::EncodeBmp(2, 1, opaque, qimg::BmpKind::Rgb24), &t, nullptr,
                         D3DX_DEFAULT_NONPOW2, 1, 0xFF00FF00),
              D3D_OK);
    D3DSURFACE_DESC desc{};
    t->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(Texel(t, 0, 0), 0x00000000u);
    // The file stores no alpha, so a texel that misses the key must come out opaque.
    EXPECT_EQ(Texel(t, 1, 0), 0xFF0000FFu);
    t->Release();
}

TEST_F(TextureFiles, SizesAndLevelsFollowTheRequestWhileTheInfoKeepsTheFile)
{
    // One flat colour, so stretching or shrinking the picture leaves each texel at the same value
    // and the last texel can be compared exactly at any size.
    const std::vector<D3DCOLOR> px(300 * 200, 0xFF336699);
    const auto file = qimg::EncodePng(300, 200, px.data(), false);
    // Size and levels are the request, the rest is the expected texture. Rounding up to powers of
    // two takes 300 to 512 and 200 to 256, and halving 512 down to 1 gives 10 levels. Zero asks
    // for the same as D3DX_DEFAULT. A request for 64 drops the file's proportions, and its 3
    // levels stop at 16x16.
    const struct {
        UINT size, levels;
        UINT w, h, count;
    } cases[] = {
        {D3DX_DEFAULT, D3DX_DEFAULT, 512, 256, 10}, // powers of two, full chain
        {0, 0, 512, 256, 10},
        {D3DX_DEFAULT_NONPOW2, 1, 300, 200, 1},
        {64, 3, 64, 64, 3},
    };
    for (const auto& c : cases) {
        IDirect3DTexture9* t = nullptr;
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(FromMemory(device, file, &t, &info, c.size, c.levels), D3D_OK);
        // The info describes the file, so it stays 300x200 even where the texture is 512x256 or
        // 64x64.
        EXPECT_EQ(info.Width, 300u);
        EXPECT_EQ(info.Height, 200u);
        D3DSURFACE_DESC desc{};
        t->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Width, c.w);
        EXPECT_EQ(desc.Height, c.h);
        EXPECT_EQ(t->GetLevelCount(), c.count);
        // The last texel shows that the picture fills the whole level, with no border left where
        // the texture is larger than the file.
        EXPECT_EQ(Texel(t, desc.Width - 1, desc.Height - 1), 0xFF336699u);
        t->Release();
    }
    // An explicit format converts.
    IDirect3DTexture9* t = nullptr;
    // The format argument overrides the one the loader would take from the file.
    ASSERT_EQ(FromMemory(device, file, &t, nullptr, D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_A8R8G8B8), D3D_OK);
    D3DSURFACE_DESC desc{};
    t->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    t->Release();
}

TEST_F(TextureFiles, BrokenFilesFailAndMakeNoTexture)
{
    const auto px = Quadrants(16, 8);
    const auto png = qimg::EncodePng(16, 8, px.data(), true);
    const auto dds = qimg::EncodeDds(D3DFMT_A8R8G8B8, 16, 8, px.data());
    const auto dxt = qimg::EncodeDds(D3DFMT_DXT5, 16, 8, px.data());
    // A copy, because the sound dds is still cut up for other cases below.
    auto hugeDds = dds;
    // The height is a little-endian 32-bit field at bytes 12 to 15 of a DDS file, after the 4-byte
    // magic, the header size and the flags. Writing 00 00 01 over its low three bytes, with the
    // top byte already 0, makes it 0x00010000. The data behind it still covers only 8 rows.
    hugeDds[12] = 0x00, hugeDds[13] = 0x00, hugeDds[14] = 0x01; // height 65536
    auto corrupt = png;
    // The PNG signature and IHDR chunk take the first 33 bytes and stay intact, so the size still
    // reads correctly and the load has to fail on what comes after. Each value is cut to a byte: i
    // = 40 gives 1480, stored as 200.
    for (std::size_t i = 40; i < corrupt.size(); ++i)
        corrupt[i] = static_cast<BYTE>(i * 37);
    // The cuts fall on exact units. 64 bytes is one row of 16 four-byte texels, 128 bytes is the
    // DDS header with its magic, and 16 bytes is one DXT5 block, so these files are short by a
    // whole row, all their texels, or one block.
    const struct {
        const char* name;
        std::vector<BYTE> file;
    } cases[] = {
        {"png cut in half", std::vector<BYTE>(png.begin(), png.begin() + static_cast<long>(png.size() / 2))},
        {"dds without its last row", std::vector<BYTE>(dds.begin(), dds.end() - 64)},
        {"dds header only", std::vector<BYTE>(dds.begin(), dds.begin() + 128)},
        {"dxt5 without its last block", std::vector<BYTE>(dxt.begin(), dxt.end() - 16)},
        {"dds of 65536 rows", hugeDds},
        {"png with a scrambled body", corrupt},
        {"noise", std::vector<BYTE>(64, 0x5A)},
        {"one byte", std::vector<BYTE>(1, 0x42)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as a non-null value that is never followed, so the null check below proves that a
        // failed load clears the output pointer.
        IDirect3DTexture9* t = reinterpret_cast<IDirect3DTexture9*>(&t);
        EXPECT_TRUE(FAILED(FromMemory(device, c.file, &t)));
        EXPECT_EQ(t, nullptr);
    }
    IDirect3DTexture9* t = nullptr;
    // A length of zero is refused even though the data pointer is good.
    EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, png.data(), 0, 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                  0, 0, 0, nullptr, nullptr, &t),
              D3DERR_INVALIDCALL);
    // Good data without a device is refused with the same code.
    EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(nullptr, png.data(), static_cast<UINT>(png.size()), 0, 0, 0, 0,
                                                  D3DFMT_UNKNOWN, D3DPOOL_MANAGED, 0, 0, 0, nullptr, nullptr, &t),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(t, nullptr);
}

TEST_F(TextureFiles, FilesLoadByEnginePathAndAMissingOneFails)
{
    qtest::TempDir dir;
    const auto px = Quadrants(16, 8);
    // Written as Tex.dds and opened below as \tex.DDS, so the load has to accept a backslash and a
    // different letter case even where the file system tells cases apart.
    ASSERT_TRUE(qimg::WriteImageFile((dir.path() + "/Tex.dds").c_str(), qimg::EncodeDds(D3DFMT_A8R8G8B8, 16, 8,
                                                                                       px.data())));
    IDirect3DTexture9* t = nullptr;
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXCreateTextureFromFileExA(device, (dir.path() + "\\tex.DDS").c_str(), D3DX_DEFAULT, D3DX_DEFAULT,
                                           D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                           D3DX_DEFAULT, 0, &info, nullptr, &t),
              D3D_OK);
    EXPECT_EQ(info.Width, 16u);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_DDS);
    // 16x8 is already a power of two each way, so it isn't stretched, and the full chain is 16x8,
    // 8x4, 4x2, 2x1 and 1x1.
    EXPECT_EQ(t->GetLevelCount(), 5u);
    // The bottom right texel is yellow only if the rows arrive in the right order.
    EXPECT_EQ(Texel(t, 15, 7), kYellow);
    t->Release();
    // Cleared because the pointer is stale after Release, and the check after the failing load
    // expects null.
    t = nullptr;
    EXPECT_TRUE(FAILED(D3DXCreateTextureFromFileExA(device, (dir.path() + "/none.dds").c_str(), D3DX_DEFAULT,
                                                    D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                    D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &t)));
    EXPECT_EQ(t, nullptr);
}

namespace {

// A fill callback, run once per texel. It writes its own inputs out as a colour, so a texel read
// back shows which position and texel size it was given.
void ByPosition(D3DXVECTOR4* out, const D3DXVECTOR2* uv, const D3DXVECTOR2* texel, LPVOID data)
{
    // data must point to an int that outlives the fill; it counts the calls.
    ++*static_cast<int*>(data);
    // Red from u, green from v, blue from the level's texel size.
    *out = D3DXVECTOR4{uv->x, uv->y, texel->x, 1.0f};
}

} // namespace

TEST_F(TextureFiles, FillVisitsEveryTexelOfEveryLevel)
{
    IDirect3DTexture9* t = nullptr;
    // Zero levels asks for the full chain: 4x2, 2x1 and 1x1.
    ASSERT_EQ(device->CreateTexture(4, 2, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    ASSERT_EQ(t->GetLevelCount(), 3u);
    int calls = 0;
    ASSERT_EQ(D3DXFillTexture(t, ByPosition, &calls), D3D_OK);
    EXPECT_EQ(calls, 4 * 2 + 2 * 1 + 1 * 1);
    // Texel (3, 1) of level 0: centre (0.875, 0.75), width 0.25.
    EXPECT_EQ(Texel(t, 3, 1), 0xFF000000u | (223u << 16) | (191u << 8) | 64u);
    // Channels round to the nearest step: 0.875 * 255 = 223.1 gives 223, 0.75 * 255 = 191.3 gives
    // 191, and 0.25 * 255 = 63.8 gives 64. Level 2 is a single texel with its centre at (0.5, 0.5)
    // and a width of 1, so 127.5 rounds up to 128 and blue is 255. Texel reads only level 0, hence
    // the lock here.
    D3DLOCKED_RECT r{};
    ASSERT_EQ(t->LockRect(2, &r, nullptr, 0), D3D_OK);
    EXPECT_EQ(*static_cast<D3DCOLOR*>(r.pBits), 0xFF000000u | (128u << 16) | (128u << 8) | 255u);
    t->UnlockRect(2);
    // A missing callback and a missing texture are both refused before anything is filled.
    EXPECT_EQ(D3DXFillTexture(t, nullptr, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXFillTexture(nullptr, ByPosition, &calls), D3DERR_INVALIDCALL);
    t->Release();
}

namespace {

// Ignores its position and its data, so it can be passed with a null data pointer. The vector is
// red, green, blue, alpha, which makes the texel 0xFF00FFFF.
void Solid(D3DXVECTOR4* out, const D3DXVECTOR2*, const D3DXVECTOR2*, LPVOID)
{
    *out = D3DXVECTOR4{0.0f, 1.0f, 1.0f, 1.0f};
}

} // namespace

TEST_F(TextureFiles, AFilledRenderTargetShowsItsColourAndTakesACopyOfTheBackBuffer)
{
    IDirect3DTexture9* target = nullptr;
    // The same size as the back buffer, so the copy further down is one texel to one pixel.
    ASSERT_EQ(device->CreateTexture(64, 48, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target,
                                    nullptr),
              D3D_OK);
    ASSERT_EQ(D3DXFillTexture(target, Solid, nullptr), D3D_OK);
    DrawWhole(target);
    EXPECT_EQ(Pixel(32, 24), 0xFF00FFFFu);
    // The back buffer now shows the target; clear its top rows and copy it back.
    device->BeginScene();
    // The right and bottom edges are exclusive, so this covers rows 0 to 7.
    const D3DRECT top{0, 0, 64, 8};
    device->Clear(1, &top, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    device->EndScene();
    IDirect3DSurface9* bb = nullptr;
    IDirect3DSurface9* level = nullptr;
    // Both calls hand out a counted reference, which is released once the copy is made.
    ASSERT_EQ(device->GetRenderTarget(0, &bb), D3D_OK);
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
    ASSERT_EQ(device->StretchRect(bb, nullptr, level, nullptr, D3DTEXF_POINT), D3D_OK);
    bb->Release();
    level->Release();
    device->BeginScene();
    // The back buffer is blacked out before the target is drawn again, so the colours checked
    // below can come only from the copy.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->EndScene();
    DrawWhole(target);
    // The two probes also catch a copy made upside down: the red strip would then lie in rows 40
    // to 47, and both of these pixels would be wrong.
    EXPECT_EQ(Pixel(32, 2), 0xFFFF0000u);
    EXPECT_EQ(Pixel(32, 40), 0xFF00FFFFu);
    target->Release();
}

TEST_F(TextureFiles, ATextureLoadedOnAnotherThreadDrawsOnThisOne)
{
    const auto px = Quadrants(16, 8);
    const auto file = qimg::EncodeDds(D3DFMT_A8R8G8B8, 16, 8, px.data());
    IDirect3DTexture9* t = nullptr;
    // Starts as a failure, so only a load that really ran and succeeded gets past the assertion.
    HRESULT hr = E_FAIL;
    std::thread loader([&] { hr = FromMemory(device, file, &t); });
    // Joined before hr and t are read, which is why neither needs a lock. The drawing then happens
    // on this thread, with texels that were loaded on the other one.
    loader.join();
    ASSERT_EQ(hr, D3D_OK);
    DrawWhole(t);
    EXPECT_EQ(Pixel(4, 6), kRed);
    EXPECT_EQ(Pixel(60, 42), kYellow);
    t->Release();
}

namespace {

// The engine's load: sizes to powers of two, a full chain, triangle filter
// with mirroring, opaque green keyed out.
HRESULT AsTheEngineLoads(IDirect3DDevice9* d, const std::vector<BYTE>& file, IDirect3DTexture9** t)
{
    // The same filter serves for stretching and for the levels. These arguments have to agree with
    // qplat::EngineTextureLoadDesc(), because the DDS test compares the two loads byte for byte; a
    // change to one needs the same change in the other.
    constexpr DWORD kFilter = D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR;
    return D3DXCreateTextureFromFileInMemoryEx(d, file.data(), static_cast<UINT>(file.size()), D3DX_DEFAULT,
                                               D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, kFilter,
                                               kFilter, 0xFF00FF00u, nullptr, nullptr, t);
}

// A picture with every kind of texel a load treats apart: soft edges,
// half-transparent ones and keyed green.
std::vector<D3DCOLOR> Busy(UINT w, UINT h)
{
    std::vector<D3DCOLOR> px(static_cast<std::size_t>(w) * h);
    // The top left sixteenth is the key colour. Elsewhere alpha runs from 128 up to at most 254,
    // so no other texel equals the opaque key before encoding. In a 64x32 picture the green covers
    // x 0-15 and y 0-7, and at x = 63 alpha is 128 + 125 = 253.
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x)
            px[y * w + x] = x < w / 4 && y < h / 4 ? 0xFF00FF00u
                                                   : qplat::MakeArgb(128 + (x * 127) / w, x * 255 / w, y * 255 / h,
                                                                     (x ^ y) * 16);
    return px;
}

// A texture holding the same texels, made the plain way.
IDirect3DTexture9* PlainCopy(IDirect3DDevice9* d, const qplat::TextureImage& image)
{
    // Null when the texture can't be made, otherwise a texture the caller releases. A failed lock
    // returns it partly filled, and the comparison on screen is left to show that.
    IDirect3DTexture9* t = nullptr;
    if (FAILED(d->CreateTexture(image.width, image.height, static_cast<UINT>(image.levels.size()), 0, image.format,
                                D3DPOOL_MANAGED, &t, nullptr)))
        return nullptr;
    for (UINT i = 0; i < image.levels.size(); ++i) {
        D3DLOCKED_RECT r{};
        if (FAILED(t->LockRect(i, &r, nullptr, 0)))
            return t;
        // Copies a level in one run, which relies on the locked pitch being equal to the image's
        // pitch.
        std::memcpy(r.pBits, image.levels[i].bits.data(), image.levels[i].bits.size());
        t->UnlockRect(i);
    }
    return t;
}

} // namespace

TEST_F(TextureFiles, ADdsFileIsKeptAsTheFileAndDrawsAndLocksAsItsExpandedTexels)
{
    // Sizes that aren't powers of two get stretched by the load: 64x48 to 64x64, 40x24 to 64x32
    // and 48x32 to 64x32. The others keep their size.
    const struct {
        const char* name;
        D3DFORMAT format;
        UINT w, h;
    } cases[] = {
        {"dxt1 at its size", D3DFMT_DXT1, 64, 32},
        {"dxt1 stretched to powers of two", D3DFMT_DXT1, 64, 48},
        {"dxt5 at its size", D3DFMT_DXT5, 32, 64},
        {"dxt5 stretched to powers of two", D3DFMT_DXT5, 40, 24},
        {"dxt3", D3DFMT_DXT3, 32, 32},
        {"a8r8g8b8", D3DFMT_A8R8G8B8, 48, 32},
        {"r5g6b5", D3DFMT_R5G6B5, 32, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary vector lives until the end of the full expression, so its data() stays
        // valid while the encoder runs.
        const auto file = qimg::EncodeDds(c.format, c.w, c.h, Busy(c.w, c.h).data());
        ASSERT_FALSE(file.empty());
        // What the load has always made: every level expanded to A8R8G8B8.
        qplat::TextureImage want;
        qplat::TextureLoadDesc desc = qplat::EngineTextureLoadDesc();
        ASSERT_EQ(qplat::LoadTextureImageFromMemory(file.data(), file.size(), desc, want, nullptr), D3D_OK);
        ASSERT_EQ(want.format, D3DFMT_A8R8G8B8); // the key needs alpha
        // Bytes of the whole expanded chain. For 64x32 that is 2048 + 512 + 128 + 32 + 8 + 2 + 1 =
        // 2731 texels, or 10924 bytes.
        std::size_t expanded = 0;
        for (const auto& l : want.levels)
            expanded += l.bits.size();

        IDirect3DTexture9* t = nullptr;
        ASSERT_EQ(AsTheEngineLoads(device, file, &t), D3D_OK);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->GetLevelCount(), want.levels.size());
        D3DSURFACE_DESC level{};
        ASSERT_EQ(t->GetLevelDesc(0, &level), D3D_OK);
        EXPECT_EQ(level.Format, D3DFMT_A8R8G8B8);
        EXPECT_EQ(level.Width, want.width);
        EXPECT_EQ(level.Height, want.height);
        // The file alone, which for a DXT file is a fraction of its texels.
        const std::size_t kept = file.size();
        // Has to be checked before the first draw or lock, since both change what the texture
        // keeps.
        EXPECT_EQ(qplat::D3D9TextureCpuBytes(t), kept);
        // Only block-compressed files are that small. A 64x32 DXT1 level takes 1024 bytes plus the
        // header, far below 10924 / 3 = 3641, while an R5G6B5 file of 32x32 is already over a
        // third of its expanded chain.
        if (qplat::IsBlockCompressed(c.format)) {
            EXPECT_LT(kept, expanded / 3);
        }

        // Drawn, it shows what a texture of the expanded texels shows, and
        // GL alone holds them: neither the upload's expansion nor the file
        // is kept.
        IDirect3DTexture9* plain = PlainCopy(device, want);
        ASSERT_NE(plain, nullptr);
        const std::vector<D3DCOLOR> wanted = Shown(plain);
        // Without this, two failed reads of the screen would count as a match.
        ASSERT_FALSE(wanted.empty());
        EXPECT_EQ(Shown(t), wanted);
        EXPECT_EQ(qplat::D3D9TextureCpuBytes(t), 0u);
        plain->Release();

        // A lock of any level sees the expanded texels, read back from GL.
        for (UINT i = 0; i < want.levels.size(); ++i) {
            SCOPED_TRACE(i);
            D3DLOCKED_RECT r{};
            ASSERT_EQ(t->LockRect(i, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
            const auto& l = want.levels[i];
            // The pitches must agree first, because the comparison below runs over the level as
            // one block of bytes.
            ASSERT_EQ(static_cast<UINT>(r.Pitch), l.pitch);
            EXPECT_EQ(std::memcmp(r.pBits, l.bits.data(), l.bits.size()), 0);
            t->UnlockRect(i);
        }
        // After the locks the expanded texels are held in memory again. This is a lower bound, so
        // the texture may hold more than that.
        EXPECT_GE(qplat::D3D9TextureCpuBytes(t), expanded);
        t->Release();
    }
}

TEST_F(TextureFiles, WhatALockWritesIntoACompressedFilesTextureIsWhatIsDrawn)
{
    const auto file = qimg::EncodeDds(D3DFMT_DXT1, 16, 8, Quadrants(16, 8).data());
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(FromMemory(device, file, &t), D3D_OK);
    // Drawn first on purpose: the lock that follows then has to recover the untouched texels from
    // GL.
    DrawWhole(t);
    EXPECT_EQ(Pixel(4, 6), kRed);
    // Top-left quadrant painted over.
    D3DLOCKED_RECT r{};
    ASSERT_EQ(t->LockRect(0, &r, nullptr, 0), D3D_OK);
    // The red quadrant of a 16x8 picture is 8 texels wide and 4 high.
    for (UINT y = 0; y < 4; ++y)
        for (UINT x = 0; x < 8; ++x)
            *reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(r.pBits) + y * r.Pitch + x * 4) = kYellow;
    t->UnlockRect(0);
    DrawWhole(t);
    EXPECT_EQ(Pixel(4, 6), kYellow);
    // Blue wasn't written, so it shows that the lock delivered the old texels and not an empty
    // buffer.
    EXPECT_EQ(Pixel(60, 6), kBlue);
    t->Release();

    // The same before it was ever drawn.
    ASSERT_EQ(FromMemory(device, file, &t), D3D_OK);
    // With no draw in between, the texels behind this lock have to come from expanding the file.
    ASSERT_EQ(t->LockRect(0, &r, nullptr, 0), D3D_OK);
    *static_cast<D3DCOLOR*>(r.pBits) = kWhite;
    t->UnlockRect(0);
    EXPECT_EQ(Texel(t, 0, 0), kWhite);
    EXPECT_EQ(Texel(t, 15, 0), kBlue);
    DrawWhole(t);
    // Pixel (1, 1) lies in texel (0, 0), which covers pixels 0-3 across and 0-5 down.
    EXPECT_EQ(Pixel(1, 1), kWhite);
    EXPECT_EQ(Pixel(60, 42), kYellow);
    t->Release();
}

TEST_F(TextureFiles, ARenderTargetHoldsNoCpuCopyPastALock)
{
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device->CreateTexture(64, 48, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                    nullptr),
              D3D_OK);
    EXPECT_EQ(qplat::D3D9TextureCpuBytes(target), 0u);
    // Drawn before anything was put in it, it is transparent black.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // With these factors a texel of alpha 0 adds nothing and leaves the background as it is, so
    // seeing 0xFF204060 again proves the target's alpha is zero.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0);
    DrawTextureOverScreen(target);
    device->EndScene();
    // Switched off again because DrawWhole doesn't set blending itself.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    EXPECT_EQ(Pixel(32, 24), 0xFF204060u);
    // Draw into it: a clear of the whole target.
    IDirect3DSurface9* level = nullptr;
    IDirect3DSurface9* bb = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
    // Kept so the back buffer can be put back as the target after the clear.
    ASSERT_EQ(device->GetRenderTarget(0, &bb), D3D_OK);
    device->SetRenderTarget(0, level);
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF3366CC, 1.0f, 0);
    device->EndScene();
    device->SetRenderTarget(0, bb);
    bb->Release();
    level->Release();
    EXPECT_EQ(qplat::D3D9TextureCpuBytes(target), 0u);
    // A lock reads back what was drawn; the copy goes up and goes at the
    // unlock.
    EXPECT_EQ(Texel(target, 10, 40), 0xFF3366CCu);
    EXPECT_EQ(qplat::D3D9TextureCpuBytes(target), 0u);

    // Filled through locks: GL takes the fill at the unlock and the copy
    // goes before any draw; a lock here reads the fill back; another thread
    // cannot read GL.
    ASSERT_EQ(D3DXFillTexture(target, Solid, nullptr), D3D_OK);
    EXPECT_EQ(qplat::D3D9TextureCpuBytes(target), 0u);
    DrawWhole(target);
    EXPECT_EQ(Pixel(32, 24), 0xFF00FFFFu);
    EXPECT_EQ(qplat::D3D9TextureCpuBytes(target), 0u);
    // Starts as success, so the error expected below can come only from the lock on the other
    // thread.
    HRESULT elsewhere = D3D_OK;
    std::thread other([&] {
        D3DLOCKED_RECT r{};
        elsewhere = target->LockRect(0, &r, nullptr, D3DLOCK_READONLY);
        // If the lock did succeed, it is undone so that the later read isn't made on a texture
        // still locked.
        if (SUCCEEDED(elsewhere))
            target->UnlockRect(0);
    });
    other.join();
    EXPECT_EQ(elsewhere, D3DERR_INVALIDCALL);
    EXPECT_EQ(Texel(target, 63, 0), 0xFF00FFFFu);
    target->Release();
}

namespace {

// data points to the D3DCOLOR to fill with. Each byte divided by 255 returns to the same byte when
// rounded back: in 0x80336699 red is 0x33, which is 51 / 255 = 0.2, and 0.2 * 255 is 51 again.
void FillWith(D3DXVECTOR4* out, const D3DXVECTOR2*, const D3DXVECTOR2*, LPVOID data)
{
    const D3DCOLOR c = *static_cast<const D3DCOLOR*>(data);
    *out = D3DXVECTOR4{static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                       static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>(c >> 24) / 255.0f};
}

// Level 0 of t as bytes, locked on this thread.
std::vector<BYTE> Bytes(IDirect3DTexture9* t)
{
    D3DSURFACE_DESC desc{};
    D3DLOCKED_RECT r{};
    std::vector<BYTE> out;
    // An empty result means the level couldn't be read, so callers check for that before
    // comparing.
    if (FAILED(t->GetLevelDesc(0, &desc)) || FAILED(t->LockRect(0, &r, nullptr, D3DLOCK_READONLY)))
        return out;
    const auto* p = static_cast<const BYTE*>(r.pBits);
    // Whole rows by pitch, padding included, so size / height gives the pitch back.
    out.assign(p, p + static_cast<std::size_t>(r.Pitch) * desc.Height);
    t->UnlockRect(0);
    return out;
}

} // namespace

// A render target filled on the device holds the texels a fill through
// locks writes, drawn or locked, and never a copy of its own for it; a
// rectangle keeps what is around it.
TEST_F(TextureFiles, AColourFillOnTheDeviceMatchesAFillThroughLocksWithNoCopy)
{
    // The colours test what each format drops. 0x12FEDCBA has an alpha that X8R8G8B8 can't hold,
    // and 0xFF8040C0 falls between the steps of R5G6B5: red is 128 * 31 / 255 = 15.6, so both ways
    // of filling must round alike.
    const struct {
        D3DFORMAT format;
        D3DCOLOR colour;
    } cases[] = {
        {D3DFMT_A8R8G8B8, 0xFF000000}, {D3DFMT_A8R8G8B8, 0x80336699}, {D3DFMT_X8R8G8B8, 0xFF000000},
        {D3DFMT_X8R8G8B8, 0x12FEDCBA}, {D3DFMT_R5G6B5, 0xFF8040C0},
    };
    for (const auto& c : cases) {
        // Both ways for each colour: a fill called from the drawing thread and one called from a
        // thread of its own.
        for (const bool elsewhere : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.format << " " << std::hex << c.colour
                                              << (elsewhere ? " on another thread" : ""));
            IDirect3DTexture9* locks = nullptr;
            IDirect3DTexture9* filled = nullptr;
            // Larger than the 64x48 screen, so a draw samples only some of the texels. The byte
            // comparison further down covers the rest.
            ASSERT_EQ(device->CreateTexture(300, 70, 1, D3DUSAGE_RENDERTARGET, c.format, D3DPOOL_DEFAULT, &locks,
                                            nullptr),
                      D3D_OK);
            ASSERT_EQ(device->CreateTexture(300, 70, 1, D3DUSAGE_RENDERTARGET, c.format, D3DPOOL_DEFAULT, &filled,
                                            nullptr),
                      D3D_OK);
            D3DCOLOR colour = c.colour;
            ASSERT_EQ(D3DXFillTexture(locks, FillWith, &colour), D3D_OK);
            IDirect3DSurface9* level = nullptr;
            ASSERT_EQ(filled->GetSurfaceLevel(0, &level), D3D_OK);
            HRESULT hr = E_FAIL;
            if (elsewhere) {
                std::thread other([&] { hr = device->ColorFill(level, nullptr, colour); });
                // The join makes hr ready to read and ends the thread's use of level and colour.
                other.join();
            } else {
                hr = device->ColorFill(level, nullptr, colour);
            }
            ASSERT_EQ(hr, D3D_OK);
            // Checked before the first draw as well as after it: the fill itself must not leave a
            // copy in memory.
            EXPECT_EQ(qplat::D3D9TextureCpuBytes(filled), 0u);
            const std::vector<D3DCOLOR> wanted = Shown(locks);
            ASSERT_FALSE(wanted.empty());
            EXPECT_EQ(Shown(filled), wanted);
            EXPECT_EQ(qplat::D3D9TextureCpuBytes(filled), 0u);
            const std::vector<BYTE> want = Bytes(locks);
            ASSERT_FALSE(want.empty());
            EXPECT_EQ(Bytes(filled), want);

            // A rectangle: only it changes (white is all ones in each format).
            const RECT part{10, 5, 20, 9};
            // Right and bottom are exclusive: x 10 to 19 and y 5 to 8, which is 40 texels.
            ASSERT_EQ(device->ColorFill(level, &part, 0xFFFFFFFF), D3D_OK);
            const std::vector<BYTE> after = Bytes(filled);
            ASSERT_EQ(after.size(), want.size());
            // Bytes per row and per texel, worked out from the data: 84000 / 70 = 1200 and 1200 /
            // 300 = 4 for the 32-bit formats, 600 and 2 for R5G6B5.
            const std::size_t pitch = want.size() / 70, texel = pitch / 300;
            for (std::size_t y = 0; y < 70; ++y) {
                const bool inRows = y >= 5 && y < 9;
                for (std::size_t x = 0; x < 300; ++x) {
                    const std::size_t at = y * pitch + x * texel;
                    const bool inside = inRows && x >= 10 && x < 20;
                    const std::vector<BYTE> got(after.begin() + at, after.begin() + at + texel);
                    const std::vector<BYTE> was(want.begin() + at, want.begin() + at + texel);
                    // Inside the rectangle all bytes must be 0xFF, outside they must match the
                    // earlier fill. Asserted, so a bad fill stops at its first wrong texel instead
                    // of reporting up to 21000.
                    ASSERT_EQ(got, inside ? std::vector<BYTE>(texel, 0xFF) : was) << x << ", " << y;
                }
            }
            level->Release();
            filled->Release();
            locks->Release();
        }
    }
    // Only render targets' levels.
    IDirect3DTexture9* plain = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &plain, nullptr), D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(plain->GetSurfaceLevel(0, &level), D3D_OK);
    // A managed texture's level is refused, and so is a null surface.
    EXPECT_EQ(device->ColorFill(level, nullptr, 0xFF000000), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->ColorFill(nullptr, nullptr, 0xFF000000), D3DERR_INVALIDCALL);
    level->Release();
    plain->Release();
}

// A texture that no lock touches after its first draw keeps no texels of
// its own once GL has them, whatever it was loaded from; a lock on the
// drawing thread reads GL back (another thread cannot), and a texture locked
// again keeps its copy from then on. Dynamic textures, made to be locked,
// always keep theirs.
TEST_F(TextureFiles, ADrawnTextureKeepsNoCopyUntilALockWantsOne)
{
    const auto px = Quadrants(16, 8);
    const struct {
        const char* name;
        std::vector<BYTE> file;
    } files[] = {
        {"png", qimg::EncodePng(16, 8, px.data())},
        {"bmp", qimg::EncodeBmp(16, 8, px.data(), qimg::BmpKind::Rgb24)},
        {"dds", qimg::EncodeDds(D3DFMT_A8R8G8B8, 16, 8, px.data())},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        IDirect3DTexture9* t = nullptr;
        ASSERT_EQ(FromMemory(device, f.file, &t), D3D_OK);
        // Before the first draw GL has nothing yet, so the texels must still be held in memory.
        EXPECT_GT(qplat::D3D9TextureCpuBytes(t), 0u);
        DrawWhole(t);
        EXPECT_EQ(Pixel(4, 6), kRed);
        EXPECT_EQ(qplat::D3D9TextureCpuBytes(t), 0u);

        HRESULT elsewhere = D3D_OK;
        std::thread other([&] {
            D3DLOCKED_RECT r{};
            elsewhere = t->LockRect(0, &r, nullptr, D3DLOCK_READONLY);
            if (SUCCEEDED(elsewhere))
                t->UnlockRect(0);
        });
        other.join();
        EXPECT_EQ(elsewhere, D3DERR_INVALIDCALL);

        // Painted over through a lock: the rest is GL's texels read back.
        D3DLOCKED_RECT r{};
        ASSERT_EQ(t->LockRect(0, &r, nullptr, 0), D3D_OK);
        // Texel (15, 7), the bottom right one. The bmp texture is X8R8G8B8, so matching kYellow
        // also requires its unused byte to read back as 0xFF.
        EXPECT_EQ(*reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(r.pBits) + 7 * r.Pitch + 15 * 4), kYellow);
        *static_cast<D3DCOLOR*>(r.pBits) = kWhite;
        t->UnlockRect(0);
        DrawWhole(t);
        EXPECT_EQ(Pixel(1, 1), kWhite);
        EXPECT_EQ(Pixel(60, 6), kBlue);
        EXPECT_EQ(Pixel(60, 42), kYellow);
        // 16 * 8 * 4 = 512 bytes. The draw just before this would have dropped the copy, but the
        // texture has now been locked after its first draw.
        EXPECT_EQ(qplat::D3D9TextureCpuBytes(t), 16u * 8 * 4);
        t->Release();
    }

    IDirect3DTexture9* dynamic = nullptr;
    // Never loaded from a file and drawn once, yet it must still hold its 512 bytes afterwards,
    // unlike the textures above.
    ASSERT_EQ(device->CreateTexture(16, 8, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &dynamic, nullptr),
              D3D_OK);
    ASSERT_EQ(D3DXFillTexture(dynamic, Solid, nullptr), D3D_OK);
    DrawWhole(dynamic);
    EXPECT_EQ(Pixel(32, 24), 0xFF00FFFFu);
    EXPECT_EQ(qplat::D3D9TextureCpuBytes(dynamic), 16u * 8 * 4);
    dynamic->Release();
}

// Every level goes up at the first draw, even one that reads the top alone:
// a later draw that reads a level below would otherwise send it in its frame.
TEST_F(TextureFiles, EveryLevelReachesGlAtTheFirstDraw)
{
    const UINT size = 256;
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(device->CreateTexture(size, size, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    const UINT levels = t->GetLevelCount();
    // 256 halves eight times to reach 1, which makes nine levels.
    ASSERT_EQ(levels, 9u);
    // Each level its own colour: the top red, the rest shades of blue.
    std::uint64_t below = 0;
    for (UINT i = 0; i < levels; ++i) {
        D3DSURFACE_DESC desc{};
        D3DLOCKED_RECT r{};
        ASSERT_EQ(t->GetLevelDesc(i, &desc), D3D_OK);
        ASSERT_EQ(t->LockRect(i, &r, nullptr, 0), D3D_OK);
        // Blue falls by 16 a level, from 239 at level 1 to 127 at level 8, with red and green at
        // 0, so a level below the top can't be taken for the red one.
        const D3DCOLOR c = i == 0 ? kRed : qplat::MakeArgb(255, 0, 0, 255 - i * 16);
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x)
                *reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(r.pBits) + y * r.Pitch + x * 4) = c;
        t->UnlockRect(i);
        // Adds up the bytes below the top: 21845 texels, or 87380 bytes. With the top's 262144 the
        // first draw has to send 349524.
        if (i > 0)
            below += static_cast<std::uint64_t>(desc.Width) * desc.Height * 4;
    }
    // Without a mip filter (the default) only the top level is read.
    qplat::D3D9ResetStats(device);
    DrawWhole(t);
    EXPECT_EQ(Pixel(32, 24), kRed);
    EXPECT_EQ(qplat::D3D9GetStats(device).texelBytes, std::uint64_t(size) * size * 4 + below);
    // A point mip filter reads a level below, which GL has already.
    qplat::D3D9ResetStats(device);
    // 256 texels over 64 pixels is four to a pixel across, and over five down, so the level chosen
    // lies below the top.
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    DrawWhole(t);
    // Put back to the default that the first draw relied on.
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    const D3DCOLOR shown = Pixel(32, 24);
    EXPECT_NE(shown, kRed);
    // The mask leaves out blue, so any of the lower levels will do; alpha, red and green must be
    // exact.
    EXPECT_EQ(shown & 0xFFFFFF00u, 0xFF000000u) << std::hex << shown;
    // The counters were reset before this draw, so zero means the lower level was already in GL
    // and nothing was sent for it.
    EXPECT_EQ(qplat::D3D9GetStats(device).texelBytes, 0u);
    t->Release();
}
