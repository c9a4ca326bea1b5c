// CTexture: loading, contents, texture coordinates and where every draw form
// puts its pixels, read back from the device.
#include "TextureFixture.h"

#include "engine/math/Geometry.h"
#include "engine/math/Math.h"
#include "engine/io/PackFile.h"
#include "engine/core/LoadErrorText.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/CodePage.h"
#include "support/TempDir.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

using namespace gfxtest;

namespace {

// What FakeOrigin reports as the viewport's top-left corner, in pixels. They are globals because
// the hook is a plain function pointer and has no other way to receive test data.
int s_originX = 0;
int s_originY = 0;
// Its address alone is used, cast to a CCamera pointer, so that the device has a non-null camera.
// FakeOrigin ignores that pointer, so nothing in these tests reads an int as a camera.
int s_camera = 0; // stands for the current camera

// Stands in for the engine's viewport lookup through CGraphicsDevice::s_ViewportOriginOf. The
// fixture's TearDown sets that hook back to null, so a test that installs it need not undo it.
void FakeOrigin(const CCamera*, float* x, float* y)
{
    *x = static_cast<float>(s_originX);
    *y = static_cast<float>(s_originY);
}

} // namespace

// Follows one picture through loading from memory and from disk. The size reported must be that of
// the file, although the device texture beneath it is larger.
TEST_F(SpriteTest, ALoadedTextureKeepsTheFileSizeAndName)
{
    // Neither side is a power of two, so the file's size and the texture's size differ and cannot
    // be mistaken for each other below.
    std::vector<D3DCOLOR> px(300 * 200, 0xFF336699);
    const auto png = qimg::EncodePng(300, 200, px.data(), false);
    CTexture t;
    ASSERT_EQ(t.LoadFromMemory(png.data(), "Menu\\Back.png", static_cast<UINT>(png.size())), 1);
    EXPECT_EQ(t.GetWidth(), 300u);
    EXPECT_EQ(t.GetHeight(), 200u);
    EXPECT_STREQ(t.GetName(), "Menu\\Back.png");
    EXPECT_EQ(t.GetType(), RESOURCE_TEXTURE);
    EXPECT_STREQ(t.GetClassName(), "CTexture");
    // A loaded texture does not report the format the device chose; it answers UNKNOWN, with usage
    // 0 and the managed pool.
    EXPECT_EQ(t.GetUsage(), 0u);
    EXPECT_EQ(t.GetFormat(), D3DFMT_UNKNOWN);
    EXPECT_EQ(t.GetPool(), D3DPOOL_MANAGED);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(t.GetTexture()->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 512u); // stretched over the next powers of two
    EXPECT_EQ(desc.Height, 256u);
    TextureUV tl{}, bl{}, tr{}, br{};
    // A null source means the whole picture. Since the picture is stretched to fill 512 x 256, the
    // far corner is 1.0 and not 300/512 = 0.586, which a padded texture would need.
    t.ComputeUV(nullptr, &tl, &bl, &tr, &br, 0);
    EXPECT_FLOAT_EQ(tl.u, 0.0f);
    EXPECT_FLOAT_EQ(tl.v, 0.0f);
    EXPECT_FLOAT_EQ(br.u, 1.0f);
    EXPECT_FLOAT_EQ(br.v, 1.0f);
    // The surface is fetched once and kept.
    IDirect3DSurface9* s = t.GetSurface();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(t.GetSurface(), s);

    qtest::TempDir dir;
    const std::string path = dir.path() + "\\Sprite.png";
    ASSERT_TRUE(qimg::WriteImageFile(path.c_str(), png));
    CTexture f;
    ASSERT_EQ(f.LoadFromFile(path.c_str()), 1);
    // A texture loaded from disk is named by the full path it was given, not by the bare file
    // name.
    EXPECT_STREQ(f.GetName(), path.c_str());
    EXPECT_EQ(f.GetWidth(), 300u);

    // Effects take the layer texture through the class's hook.
    CShader effect;
    ASSERT_EQ(effect.CreateFromMemory(g_DefaultEffectText, "Default.shd", g_DefaultEffectSize, 0, 1), 1);
    EXPECT_EQ(effect.SetTexture("g_Texture", &f), 1);
    effect.Release();
}

// Each bad file is loaded over a texture that already holds a good picture, so a failed load has
// to drop the old contents as well as report 0.
TEST_F(SpriteTest, BrokenOrMissingPicturesLeaveTheTextureEmptyAndDrawNothing)
{
    const auto good = qimg::EncodeDds(D3DFMT_A8R8G8B8, 32, 16, Quadrants(32, 16).data());
    auto huge = good;
    // A DDS file stores its width as a little-endian 32-bit number at byte 16. Bytes 00 00 10,
    // with byte 19 still zero, make 0x100000 = 1048576, far more than the texel data that follows.
    huge[16] = 0x00, huge[17] = 0x00, huge[18] = 0x10; // width 1 << 20
    // The DDS header takes 128 bytes, so 200 bytes keep a valid header but just 72 bytes of the 32
    // * 16 * 4 = 2048 bytes of texels.
    const std::vector<BYTE> cut(good.begin(), good.begin() + 200);
    std::vector<BYTE> noise(good.size());
    // The pattern starts with byte 7 where a DDS file has the letter D, so the signature itself is
    // wrong here, unlike in the other two files.
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<BYTE>(i * 131 + 7);
    for (const std::vector<BYTE>* file : {&cut, static_cast<const std::vector<BYTE>*>(&huge), static_cast<const std::vector<BYTE>*>(&noise)}) {
        CTexture t;
        // Without this first load the checks below would also pass for a loader that fails and
        // leaves the previous texture in place.
        ASSERT_EQ(Load(t, Quadrants(32, 16), 32, 16, "Before"), 1);
        EXPECT_EQ(t.LoadFromMemory(file->data(), "Broken", static_cast<UINT>(file->size())), 0);
        EXPECT_EQ(t.GetTexture(), nullptr);
        EXPECT_EQ(t.GetWidth(), 0u);
        EXPECT_EQ(t.GetSurface(), nullptr);
        Begin();
        // The draw forms have to return a failure code when there is no texture, instead of
        // passing a null texture on to the device.
        EXPECT_TRUE(FAILED(t.Draw(10, 10)));
        EXPECT_TRUE(FAILED(t.DrawStretched(nullptr, nullptr)));
        EXPECT_TRUE(FAILED(t.DrawRotated(10, 10, nullptr, 30.0f)));
        const Matrix4 world;
        EXPECT_TRUE(FAILED(t.DrawBillboard(&world, nullptr)));
        End();
        // Draw at (10, 10) would have covered (20, 15). The stretched draw and the billboard would
        // have covered the middle of the window, (320, 240).
        EXPECT_FALSE(Lit(20, 15));
        EXPECT_FALSE(Lit(320, 240));
    }
    CTexture t;
    // Bad arguments give 0 on a fresh texture too: no bytes, no data, no name, no path, and a path
    // that does not exist.
    EXPECT_EQ(t.LoadFromMemory(good.data(), "x", 0), 0);
    EXPECT_EQ(t.LoadFromMemory(nullptr, "x", 10), 0);
    EXPECT_EQ(t.LoadFromMemory(good.data(), nullptr, static_cast<UINT>(good.size())), 0);
    EXPECT_EQ(t.LoadFromFile(nullptr), 0);
    EXPECT_EQ(t.LoadFromFile("/no/such/folder/none.dds"), 0);
    EXPECT_EQ(t.GetTexture(), nullptr);
}

// Uses GraphicsTest and not SpriteTest, because SpriteTest's SetUp calls device.Create and the
// point here is the state before that call.
TEST_F(GraphicsTest, NothingLoadsOrIsCreatedBeforeADeviceIsPublished)
{
    const auto good = qimg::EncodeDds(D3DFMT_A8R8G8B8, 4, 4, Quadrants(4, 4).data());
    CTexture t;
    EXPECT_EQ(t.LoadFromMemory(good.data(), "x", static_cast<UINT>(good.size())), 0);
    EXPECT_EQ(t.Create(4, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), 0);
    EXPECT_EQ(t.GetTexture(), nullptr);
}

// An entry is looked up by the path string that was handed to WritePlainPack, which here includes
// the directory.
TEST_F(SpriteTest, PacksGiveTheirEntriesByName)
{
    qtest::TempDir dir;
    const std::string file = dir.path() + "/Tex.dds";
    const std::string bad = dir.path() + "/Bad.dds";
    ASSERT_TRUE(qimg::WriteImageFile(file.c_str(), qimg::EncodeDds(D3DFMT_A8R8G8B8, 32, 16, Quadrants(32, 16).data())));
    // The text starts with the four signature characters of a DDS file, "DDS" and a space, so the
    // load has to fail on what comes after them.
    dir.write("Bad.dds", "DDS not really");
    const char* paths[] = {file.c_str(), bad.c_str()};
    const std::string packPath = dir.path() + "/Test.gpk";
    ASSERT_TRUE(WritePlainPack(paths, 2, packPath.c_str()));
    CqenPackFile pack;
    ASSERT_TRUE(pack.Open(packPath.c_str()));

    CTexture t;
    ASSERT_EQ(t.LoadFromPack(&pack, file.c_str()), 1);
    EXPECT_STREQ(t.GetName(), file.c_str());
    EXPECT_EQ(t.GetWidth(), 32u);
    Begin();
    t.DrawSimple(0, 0);
    End();
    EXPECT_TRUE(Shows(0, 0, 32, 16, {kRed, kBlue, kWhite, kYellow}));

    CTexture missing;
    // A name the pack does not hold fails before anything is stored: both the texture and the name
    // stay null.
    EXPECT_EQ(missing.LoadFromPack(&pack, "Nothing.dds"), 0);
    EXPECT_EQ(missing.GetTexture(), nullptr);
    EXPECT_EQ(missing.GetName(), nullptr);
    // This entry is in the pack, so the failure comes from its contents and not from the lookup.
    EXPECT_EQ(missing.LoadFromPack(&pack, bad.c_str()), 0);
    EXPECT_EQ(missing.LoadFromPack(nullptr, file.c_str()), 0);
    EXPECT_EQ(missing.LoadFromPack(&pack, nullptr), 0);
    EXPECT_EQ(missing.GetTexture(), nullptr);
}

namespace {

// A picture whose every texel differs from its neighbours: a wrong byte, row
// or level shows.
std::vector<D3DCOLOR> Mottled(UINT w, UINT h)
{
    std::vector<D3DCOLOR> px(static_cast<std::size_t>(w) * h);
    // Red moves by 37 per column and 11 per row, green by 5 and 53, both modulo 256. Texel (1, 0)
    // is 0xFF250503 and texel (0, 1) is 0xFF0B3503, so swapped axes show up as well.
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x)
            px[y * w + x] = 0xFF000000u | ((x * 37 + y * 11) & 0xFF) << 16 | ((x * 5 + y * 53) & 0xFF) << 8 |
                            ((x * y * 7 + 3) & 0xFF);
    return px;
}

// A pack of two DDS pictures (DXT5 and A8R8G8B8) beside the loose files.
struct PicturePack {
    // Must stay alive as long as textures loaded from the pack are in use, because their first
    // draw or lock goes back to the file on disk.
    qtest::TempDir dir;
    std::string dxt, plain, path;
    // The same bytes as the loose files, kept so that a test can load an unpacked twin of each
    // picture.
    std::vector<BYTE> dxtFile, plainFile;

    // The order of paths matters: plain goes in last, and the test that damages the pack relies on
    // its texels lying at the end of the file.
    PicturePack()
    {
        dxt = dir.path() + "/Mottled.dds";
        plain = dir.path() + "/Plain.dds";
        path = dir.path() + "/Pictures.gpk";
        dxtFile = qimg::EncodeDds(D3DFMT_DXT5, 64, 32, Mottled(64, 32).data());
        plainFile = qimg::EncodeDds(D3DFMT_A8R8G8B8, 48, 24, Mottled(48, 24).data());
        qimg::WriteImageFile(dxt.c_str(), dxtFile);
        qimg::WriteImageFile(plain.c_str(), plainFile);
        const char* paths[] = {dxt.c_str(), plain.c_str()};
        WritePlainPack(paths, 2, path.c_str());
    }

    // Loads name from the pack, which is closed again before this returns.
    int Load(CTexture& t, const std::string& name) const
    {
        // Being local, the pack object is destroyed on return. A texture that still draws
        // afterwards cannot be leaning on it. A pack that will not open counts as a failed load,
        // 0.
        CqenPackFile pack;
        return pack.Open(path.c_str()) ? t.LoadFromPack(&pack, name.c_str()) : 0;
    }
};

// Copies the raw bytes of the top level by locking it, which for a packed picture also triggers
// the read from the pack. It returns an empty vector when the description or the lock fails. The
// texture must be loaded, as GetTexture() is used without a null check.
std::vector<BYTE> Level0(CTexture& t)
{
    D3DSURFACE_DESC desc{};
    D3DLOCKED_RECT r{};
    std::vector<BYTE> bytes;
    if (FAILED(t.GetTexture()->GetLevelDesc(0, &desc)) || FAILED(t.GetTexture()->LockRect(0, &r, nullptr, 0)))
        return bytes;
    const auto* p = static_cast<const BYTE*>(r.pBits);
    bytes.assign(p, p + static_cast<std::size_t>(r.Pitch) * desc.Height);
    t.GetTexture()->UnlockRect(0);
    return bytes;
}

} // namespace

// Compares each packed picture with a twin loaded from the same bytes in memory. The twin shows
// what the right pixels are, and also what it costs to keep the file.
TEST_F(SpriteTest, APackedPictureKeepsOnlyWhereItLiesUntilItIsFirstDrawnOrLocked)
{
    PicturePack pack;
    for (const std::string* name : {&pack.dxt, &pack.plain}) {
        SCOPED_TRACE(*name);
        // The address of the name tells which entry this is, so the file bytes always belong to
        // the picture being loaded.
        const std::vector<BYTE>& file = name == &pack.dxt ? pack.dxtFile : pack.plainFile;
        CTexture packed, inMemory;
        ASSERT_EQ(pack.Load(packed, *name), 1);
        ASSERT_EQ(inMemory.LoadFromMemory(file.data(), "twin", static_cast<UINT>(file.size())), 1);
        // The pack object is gone; the picture holds no bytes of its file,
        // while one made from memory has nowhere to read it again.
        EXPECT_EQ(qplat::D3D9TextureCpuBytes(packed.GetTexture()), 0u);
        EXPECT_EQ(qplat::D3D9TextureCpuBytes(inMemory.GetTexture()), file.size());
        EXPECT_EQ(packed.GetWidth(), inMemory.GetWidth());

        // Drawn, it shows exactly what its twin shows, and keeps nothing.
        std::vector<D3DCOLOR> shown, wanted;
        UINT w = 0, h = 0;
        // Both twins are drawn at the same place, each on a freshly cleared frame, so the two back
        // buffers can be compared whole.
        Begin();
        EXPECT_EQ(inMemory.DrawSimple(0, 0), D3D_OK);
        End();
        ASSERT_TRUE(qplat::D3D9ReadBackBuffer(D3D(), wanted, w, h));
        Begin();
        EXPECT_EQ(packed.DrawSimple(0, 0), D3D_OK);
        End();
        ASSERT_TRUE(qplat::D3D9ReadBackBuffer(D3D(), shown, w, h));
        EXPECT_EQ(shown, wanted);
        // Two blank frames would also be equal; this makes sure that something was drawn.
        EXPECT_NE(Pixel(5, 5), kBlack);
        EXPECT_EQ(qplat::D3D9TextureCpuBytes(packed.GetTexture()), 0u);

        // Locked before any draw (from any thread), it reads the file back
        // and holds the same texels as its twin.
        CTexture locked;
        // A new texture is needed because packed has already been drawn, and this part is about a
        // lock that comes first.
        ASSERT_EQ(pack.Load(locked, *name), 1);
        std::vector<BYTE> fromPack;
        std::thread loader([&] { fromPack = Level0(locked); });
        // The thread writes fromPack by reference, so it has to finish before the vector is read.
        loader.join();
        const std::vector<BYTE> fromMemory = Level0(inMemory);
        // Level0 returns an empty vector on failure, so without this check two failed locks would
        // compare as equal.
        ASSERT_FALSE(fromPack.empty());
        EXPECT_EQ(fromPack, fromMemory);
    }
}

// The picture loads while the pack is still whole, and the file is damaged afterwards. The failure
// can therefore surface no earlier than the first draw or lock, which is where it has to be
// reported.
TEST_F(SpriteTest, APackedPictureWhoseFileWentBadFailsItsDrawsAndSaysSoOnce)
{
    std::vector<std::string> boxes;
    // Catches message boxes instead of showing them and answers OK. The lambda holds a reference
    // to boxes, so the sink is removed at the end, before boxes goes away.
    qplat::SetMessageBoxSink([&](const qplat::MessageBoxRecord& r) {
        boxes.push_back(r.text);
        return IDOK;
    });
    // The message constant is in code page 932, while the recorded box text is compared as UTF-8.
    const std::string failedTail = qplat::Cp932ToUtf8(kLoadFailedText);
    const struct {
        const char* what;
        bool cut; // cut short, or its bytes written over in place
    } cases[] = {{"cut short", true}, {"written over", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        PicturePack pack;
        CTexture t, locked;
        // Two textures from one entry: t meets the damage by drawing, locked meets it by LockRect,
        // and neither has read its texels yet.
        ASSERT_EQ(pack.Load(t, pack.plain), 1);
        ASSERT_EQ(pack.Load(locked, pack.plain), 1);
        // The second entry lies at the end of the pack.
        const auto size = std::filesystem::file_size(pack.path);
        if (c.cut) {
            // The plain picture has 48 * 24 * 4 = 4608 bytes of texels at the end of the pack, so
            // losing 16 bytes leaves its header whole.
            std::filesystem::resize_file(pack.path, size - 16);
        } else {
            // Mode r+b writes in place without truncating. The pack keeps its length, so a check
            // of the size alone would not notice this damage.
            std::FILE* f = std::fopen(pack.path.c_str(), "r+b");
            ASSERT_NE(f, nullptr);
            std::fseek(f, static_cast<long>(size - 64), SEEK_SET);
            // Fifteen letters and spaces plus the terminating zero fill the 16 bytes exactly. They
            // land 64 bytes before the end, inside the texels.
            const char junk[16] = "not the picture";
            std::fwrite(junk, 1, sizeof junk, f);
            std::fclose(f);
        }
        // The second draw must fail with the same code as the first but without raising another
        // box.
        for (int draw = 0; draw < 2; ++draw) {
            Begin();
            EXPECT_EQ(t.DrawSimple(0, 0), D3DXERR_INVALIDDATA);
            End();
            // Both points lie inside the 48 x 24 area the picture would have covered, so black
            // means that no part of it was drawn.
            EXPECT_EQ(Pixel(5, 5), kBlack);
            EXPECT_EQ(Pixel(40, 20), kBlack);
        }
        // The loader's message, once, naming the picture.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], pack.plain + failedTail);
        D3DLOCKED_RECT r{};
        // A lock reports the damage with the same code as a draw. The boxes were counted before
        // this call, so nothing is claimed here about a message from the lock.
        EXPECT_EQ(locked.GetTexture()->LockRect(0, &r, nullptr, 0), D3DXERR_INVALIDDATA);
        // Other pictures still draw after it.
        Begin();
        EXPECT_EQ(quad.DrawSimple(0, 0), D3D_OK);
        End();
        EXPECT_TRUE(Shows(0, 0, 32, 16, {kRed, kBlue, kWhite, kYellow}));
    }
    qplat::ClearMessageBoxSink();
}

// The green texels are fully opaque in the source, so it is their colour and not their alpha that
// has to make them vanish.
TEST_F(SpriteTest, PureGreenIsTransparent)
{
    // Left half opaque green, right half red; drawn over blue.
    std::vector<D3DCOLOR> px(16 * 8);
    for (UINT i = 0; i < px.size(); ++i)
        px[i] = i % 16 < 8 ? 0xFF00FF00 : kRed;
    const auto png = qimg::EncodePng(16, 8, px.data(), false);
    CTexture keyed, blue;
    ASSERT_EQ(keyed.LoadFromMemory(png.data(), "k", static_cast<UINT>(png.size())), 1);
    ASSERT_EQ(blue.Create(16, 8, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), 1);
    ASSERT_EQ(blue.Fill(kBlue), 1);
    Begin();
    // Order matters: the blue picture goes down first, so that it shows where the keyed one lets
    // it through.
    blue.DrawSimple(100, 100);
    keyed.DrawSimple(100, 100);
    End();
    // Column 103 is texel column 3, in the green half, and column 112 is texel column 12, in the
    // red half.
    EXPECT_EQ(Pixel(103, 104), kBlue);
    EXPECT_EQ(Pixel(112, 104), kRed);
}

// Checks the coordinates themselves, without drawing. Modes 0 to 3 are as stored, mirrored left to
// right, mirrored top to bottom, and both; 4 turns the picture a quarter clockwise and 5 a quarter
// the other way.
TEST_F(SpriteTest, ComputeUVFollowsTheCornerTable)
{
    const FRect s(8.0f, 24.0f, 4.0f, 12.0f); // left, right, top, bottom
    // The source rectangle divided by the 32 x 16 picture: 8/32, 24/32, 4/16 and 12/16.
    const float L = 0.25f, R = 0.75f, T = 0.25f, B = 0.75f;
    const struct {
        int mode;
        // Listed clockwise from the top left. ComputeUV takes its outputs in another order:
        // top-left, bottom-left, top-right, bottom-right.
        TextureUV tl, tr, br, bl;
    } cases[] = {
        {0, {L, T}, {R, T}, {R, B}, {L, B}}, {1, {R, T}, {L, T}, {L, B}, {R, B}},
        {2, {L, B}, {R, B}, {R, T}, {L, T}}, {3, {R, B}, {L, B}, {L, T}, {R, T}},
        {4, {L, B}, {L, T}, {R, T}, {R, B}}, {5, {R, T}, {R, B}, {L, B}, {L, T}},
        {0x103, {R, B}, {L, B}, {L, T}, {R, T}}, // only the low byte counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        TextureUV tl{}, bl{}, tr{}, br{};
        quad.ComputeUV(&s, &tl, &bl, &tr, &br, c.mode);
        EXPECT_FLOAT_EQ(tl.u, c.tl.u);
        EXPECT_FLOAT_EQ(tl.v, c.tl.v);
        EXPECT_FLOAT_EQ(tr.u, c.tr.u);
        EXPECT_FLOAT_EQ(tr.v, c.tr.v);
        EXPECT_FLOAT_EQ(br.u, c.br.u);
        EXPECT_FLOAT_EQ(br.v, c.br.v);
        EXPECT_FLOAT_EQ(bl.u, c.bl.u);
        EXPECT_FLOAT_EQ(bl.v, c.bl.v);
    }
    // The nines are markers that no valid result here would produce. Neither an unknown mode nor a
    // null output may write to the corners, not even to those whose pointers are good.
    TextureUV tl{9, 9}, bl{9, 9}, tr{9, 9}, br{9, 9};
    quad.ComputeUV(&s, &tl, &bl, &tr, &br, 6);
    quad.ComputeUV(&s, &tl, nullptr, &tr, &br, 0);
    EXPECT_EQ(tl.u, 9.0f);
    EXPECT_EQ(br.v, 9.0f);
}

// The same modes as in the table above, seen as pixels. Modes 4 and 5 also swap the sides, so the
// 32 x 16 picture covers 16 x 32.
TEST_F(SpriteTest, CornerModesMirrorAndTurnThePicture)
{
    const struct {
        int mode;
        int w, h;
        // Row by row, the order Shows expects, and not clockwise as in the ComputeUV table.
        D3DCOLOR tl, tr, bl, br;
    } cases[] = {
        {0, 32, 16, kRed, kBlue, kWhite, kYellow},  {1, 32, 16, kBlue, kRed, kYellow, kWhite},
        {2, 32, 16, kWhite, kYellow, kRed, kBlue},  {3, 32, 16, kYellow, kWhite, kBlue, kRed},
        {4, 16, 32, kWhite, kRed, kYellow, kBlue},  {5, 16, 32, kBlue, kYellow, kRed, kWhite},
        {7, 32, 16, kRed, kBlue, kWhite, kYellow}, // above 5: as stored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Begin();
        // Mode 7 draws the picture as stored, whereas ComputeUV given mode 6 writes nothing, so
        // the draw has to handle modes above 5 itself.
        ASSERT_EQ(quad.DrawSimple(40, 30, nullptr, 0xFFFFFFFF, c.mode), D3D_OK);
        End();
        EXPECT_TRUE(Covers(40, 30, 40 + c.w, 30 + c.h));
        EXPECT_TRUE(Shows(40, 30, 40 + c.w, 30 + c.h, {c.tl, c.tr, c.bl, c.br}));
    }
}

// One table drives the draw forms, each in a frame of its own, with the exact rectangle it must
// cover. For example, DrawRotated at (50, 60) turns about the centre (66, 68), so at 90 degrees
// the 32 x 16 picture covers 58 to 74 across and 52 to 84 down.
TEST_F(SpriteTest, EveryDrawFormPutsItsPixelsWhereItSays)
{
    // Its sides are not powers of two, so a draw that took the texture's size for the picture's
    // would cover too much. At half scale about the centre, 100 x 52 at (200, 200) has its middle
    // at (250, 226) and covers 225 to 275 by 213 to 239.
    CTexture wide; // 100 x 52, one colour
    ASSERT_EQ(Load(wide, std::vector<D3DCOLOR>(100 * 52, kBlue), 100, 52, "Wide"), 1);
    // FRect takes left, right, top, bottom, so this is the top-right quadrant, 16 x 8 texels.
    const FRect blueQuarter(16.0f, 32.0f, 0.0f, 8.0f);
    const FRect bottomHalf(0.0f, 32.0f, 8.0f, 16.0f);
    const D3DCOLOR asStored[4] = {kRed, kBlue, kWhite, kYellow};
    const D3DCOLOR allBlue[4] = {kBlue, kBlue, kBlue, kBlue};
    const D3DCOLOR turnedCw[4] = {kWhite, kRed, kYellow, kBlue};
    struct Case {
        const char* name;
        // Stored as a function so that the draw happens later, between Begin and End, and not
        // while the table is being built.
        std::function<HRESULT()> draw;
        int l, t, r, b;
        // Null where the four quarters do not match one of the shared colour sets; those draws
        // have their colours checked after the loop.
        const D3DCOLOR* colours;
    };
    // The alignment byte picks the anchor: 0x11 the top-left corner, 0x22 the centre, 0x44 the
    // bottom right. DrawAligned at (100, 100) thus starts at (84, 92) with 0x22 and at (68, 84)
    // with 0x44. Scaling about the centre comes after alignment: at (300, 100) the full sprite is
    // 268 to 300 across, and at half size 276 to 292.
    const Case cases[] = {
        {"Draw", [&] { return quad.Draw(10, 20); }, 10, 20, 42, 36, asStored},
        {"Draw scaled 2 by 3", [&] { return quad.Draw(10, 20, nullptr, 2.0f, 3.0f); }, 10, 20, 74, 68, asStored},
        {"Draw with a source", [&] { return quad.Draw(10, 20, &blueQuarter); }, 10, 20, 26, 28, allBlue},
        {"DrawSimple with a source, turned",
         [&] { return quad.DrawSimple(10, 20, &bottomHalf, 0xFFFFFFFF, 4); }, 10, 20, 18, 52, nullptr},
        {"DrawAligned centred", [&] { return quad.DrawAligned(100, 100, nullptr, 1, 1, 0xFFFFFFFF, 0, 0, 0, 0x22); },
         84, 92, 116, 108, asStored},
        {"DrawAligned right and bottom",
         [&] { return quad.DrawAligned(100, 100, nullptr, 1, 1, 0xFFFFFFFF, 0, 0, 0, 0x44); }, 68, 84, 100, 100,
         asStored},
        {"DrawAligned right, half size about the centre",
         [&] { return quad.DrawAligned(300, 100, nullptr, 0.5f, 0.5f, 0xFFFFFFFF, 0, 1, 1, 0x44); }, 276, 88, 292,
         96, asStored},
        {"DrawAlignedZ", [&] { return quad.DrawAlignedZ(50, 60, 0.5f, nullptr, 1, 1, 0xFFFFFFFF, 0, 0, 0); }, 50, 60,
         82, 76, asStored},
        {"DrawScaled half about the centre", [&] { return wide.DrawScaled(200, 200, nullptr, 0.5f, 0xFFFFFFFF, 0, 1); },
         225, 213, 275, 239, allBlue},
        {"DrawScaled double", [&] { return quad.DrawScaled(200, 200, nullptr, 2.0f); }, 200, 200, 264, 232, asStored},
        {"Turned 100 x 50 at scale 1", [&] { return wide.Draw(300, 200, nullptr, 1, 1, 0xFFFFFFFF, 5); }, 300, 200,
         352, 300, allBlue},
        {"DrawUnscaledEx centred", [&] { return quad.DrawUnscaledEx(300, 200, 0, nullptr, 0xFFFFFFFF, 0, 0x22); }, 284,
         192, 316, 208, asStored},
        {"DrawUnscaledEx right and bottom",
         [&] { return quad.DrawUnscaledEx(300, 200, 0, nullptr, 0xFFFFFFFF, 0, 0x44); }, 268, 184, 300, 200,
         asStored},
        {"DrawRotated at 0", [&] { return quad.DrawRotated(50, 60, nullptr, 0.0f); }, 50, 60, 82, 76, asStored},
        {"DrawRotated at 90", [&] { return quad.DrawRotated(50, 60, nullptr, 90.0f); }, 58, 52, 74, 84, turnedCw},
        {"DrawRotated at 180, scaled",
         [&] { return quad.DrawRotated(50, 60, nullptr, 180.0f, 2.0f, 1.0f); }, 50, 60, 114, 76, nullptr},
        {"DrawRotatedEx about the top-left corner",
         [&] { return quad.DrawRotatedEx(200, 200, nullptr, 90.0f, 1, 1, 0xFFFFFFFF, 0, 0x11); }, 184, 200, 200,
         232, turnedCw},
        {"DrawRotatedEx about the bottom-right corner",
         [&] { return quad.DrawRotatedEx(200, 200, nullptr, 0.0f, 1, 1, 0xFFFFFFFF, 0, 0x44); }, 168, 184, 200, 200,
         asStored},
        {"DrawStretched",
         [&] {
             const FRect d(10.0f, 138.0f, 10.0f, 74.0f);
             return quad.DrawStretched(&d, nullptr);
         },
         10, 10, 138, 74, asStored},
        {"DrawStretched over the window", [&] { return quad.DrawStretched(nullptr, nullptr); }, 0, 0, 640, 480,
         asStored},
        {"DrawStretched a source, mirrored",
         [&] {
             const FRect d(10.0f, 138.0f, 10.0f, 74.0f);
             return quad.DrawStretched(&d, &bottomHalf, 0xFFFFFFFF, 1);
         },
         10, 10, 138, 74, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Begin();
        ASSERT_EQ(c.draw(), D3D_OK);
        End();
        // Covers also tests the pixels just outside the edges, so a draw that is one pixel too
        // large fails as well.
        EXPECT_TRUE(Covers(c.l, c.t, c.r, c.b));
        if (c.colours != nullptr) {
            EXPECT_TRUE(Shows(c.l, c.t, c.r, c.b, {c.colours[0], c.colours[1], c.colours[2], c.colours[3]}));
        }
    }
    // The ones with mixed pictures: turned bottom half, 180 degrees, mirrored bottom half.
    Begin();
    quad.DrawSimple(10, 20, &bottomHalf, 0xFFFFFFFF, 4);
    quad.DrawRotated(300, 300, nullptr, 180.0f, 2.0f, 1.0f);
    // Starts at row 100, not at row 10 as in the table, so it stays clear of the turned sprite in
    // rows 20 to 51 of the same frame.
    const FRect d(10.0f, 138.0f, 100.0f, 164.0f);
    quad.DrawStretched(&d, &bottomHalf, 0xFFFFFFFF, 1);
    End();
    // The turned bottom half is 8 wide and 32 tall: rows 20 to 35 are white and rows 36 to 51
    // yellow.
    EXPECT_EQ(Pixel(12, 24), kWhite);  // turned clockwise: the left half on top
    EXPECT_EQ(Pixel(12, 48), kYellow);
    EXPECT_TRUE(Shows(300, 300, 364, 316, {kYellow, kWhite, kBlue, kRed}));
    EXPECT_TRUE(Shows(10, 100, 138, 164, {kYellow, kWhite, kYellow, kWhite}));
}

// An origin set through the hook has to be added to the position of each draw form tried here.
TEST_F(SpriteTest, TheCurrentViewportOriginMovesEvery2DDraw)
{
    CGraphicsDevice::s_ViewportOriginOf = FakeOrigin;
    device.SetCamera(reinterpret_cast<CCamera*>(&s_camera));
    // Draw at x = 10 must start at 512 + 10 = 522 and end before 554.
    s_originX = 512;
    s_originY = 0;
    Begin();
    quad.Draw(10, 20);
    End();
    EXPECT_TRUE(Covers(522, 20, 554, 36));
    // Changing the origin between frames shows that it is asked for again and not remembered from
    // the earlier draw.
    s_originX = 100;
    s_originY = 200;
    Begin();
    quad.DrawRotated(10, 20, nullptr, 0.0f);
    // The target rectangle moves as well: 0 to 32 becomes 100 to 132, and rows 0 to 16 become 200
    // to 216, just clear of the rotated sprite, which starts at row 220.
    const FRect d(0.0f, 32.0f, 0.0f, 16.0f);
    quad.DrawStretched(&d, nullptr);
    quad.DrawUnscaledEx(200, 20, 0, nullptr, 0xFFFFFFFF, 0, 0x11);
    End();
    EXPECT_TRUE(Covers(110, 220, 142, 236));
    EXPECT_TRUE(Covers(100, 200, 132, 216));
    EXPECT_TRUE(Covers(300, 220, 332, 236));
}

// Colours multiply the texels and their alpha blends with what lies beneath. The tolerances leave
// room for rounding.
TEST_F(SpriteTest, ColoursTintAndFadeTheSprite)
{
    Begin();
    quad.Draw(10, 10, nullptr, 1, 1, 0xFF808080);
    quad.Draw(100, 10, nullptr, 1, 1, 0x80FFFFFF);
    // Plain white leaves the gradient colours unchanged, so the pixels read back are the gradient
    // itself.
    CTexture white;
    ASSERT_EQ(white.Create(8, 8, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), 1);
    ASSERT_EQ(white.Fill(kWhite), 1);
    const FRect d(200.0f, 264.0f, 10.0f, 74.0f);
    white.DrawStretchedGradient(&d, nullptr, kRed, kBlue);
    End();
    // Pixel (14, 14) is a red texel: 0xFF times 0x80 over 0xFF gives 0x80.
    EXPECT_LE(Diff(Pixel(14, 14), 0xFF800000), 1);
    EXPECT_LE(Diff(Pixel(124, 22), 0xFF808000), 1); // half yellow over black
    // The first and last rows are sampled half a pixel inside the 64-row quad, which shifts a
    // channel by about 255 * 0.5 / 64 = 2. Hence the wider tolerance.
    EXPECT_LE(Diff(Pixel(230, 10), kRed), 4);
    EXPECT_LE(Diff(Pixel(230, 73), kBlue), 4);
    EXPECT_LE(Diff(Pixel(230, 42), 0xFF7F0080), 3);
}

TEST_F(SpriteTest, BillboardsAreUnlitQuadsSizedByTheirSource)
{
    // Identity view and projection: the quad's units are half the screen.
    CTexture pic; // 64 x 32
    ASSERT_EQ(Load(pic, Quadrants(64, 32), 64, 32, "Bill"), 1);
    // One unit is 320 pixels across and 240 down. DrawBillboard keeps the source's shape, 1 by
    // 32/64, which gives 320 x 120 pixels; DrawBillboard3D gives a full unit both ways, 320 x 240.
    // Both are centred on (320, 240).
    const struct {
        bool threeD;
        int l, t, r, b;
    } cases[] = {{false, 160, 180, 480, 300}, {true, 160, 120, 480, 360}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.threeD);
        // The exact colours must come out with lighting on or off, and the caller's lighting
        // setting must still be in the state cache after the draw.
        for (DWORD lighting : {0u, 1u}) {
            Begin();
            device.Set3DStates();
            device.SetLighting(lighting);
            device.SetFogEnable(0);
            const Matrix4 world;
            ASSERT_EQ(c.threeD ? pic.DrawBillboard3D(&world, nullptr) : pic.DrawBillboard(&world, nullptr), D3D_OK);
            End();
            EXPECT_EQ(device.GetStateCache().lighting, lighting);
            EXPECT_EQ(device.GetStateCache().fog, 0u);
            EXPECT_TRUE(Covers(c.l, c.t, c.r, c.b));
            EXPECT_TRUE(Shows(c.l, c.t, c.r, c.b, {kRed, kBlue, kWhite, kYellow}));
        }
    }
    Begin();
    // The loop ran with fog off; this checks that fog which was on is still on after the draw.
    device.SetFogEnable(1);
    const Matrix4 world;
    pic.DrawBillboard(&world, nullptr);
    EXPECT_EQ(device.GetStateCache().fog, 1u);
    device.SetFogEnable(0);
    // A source without area has no aspect: nothing is drawn.
    const FRect empty(5.0f, 5.0f, 5.0f, 5.0f);
    End();
    // A new frame clears the billboard drawn just before, which would otherwise light the middle
    // pixel.
    Begin();
    EXPECT_TRUE(FAILED(pic.DrawBillboard(&world, &empty)));
    End();
    EXPECT_FALSE(Lit(320, 240));
}

TEST_F(SpriteTest, ARunOfSpritesFromOneTextureBindsItOnce)
{
    Begin();
    // Tracing starts after Begin, so the state calls made there stay out of the counts.
    Trace(true);
    for (int i = 0; i < 10; ++i)
        quad.Draw(static_cast<float>(i * 40), 0);
    End();
    // Ten draws share one texture bind and one vertex format, yet each still issues its own
    // primitive call: redundant state is skipped, but the sprites are not merged.
    EXPECT_EQ(Calls("SetTexture"), 1);
    EXPECT_EQ(Calls("SetFVF"), 1);
    EXPECT_EQ(Calls("DrawPrimitiveUP"), 10);
    Trace(false);
}

TEST_F(SpriteTest, CreateFillClearAndUploadRGB24)
{
    CTexture t;
    // Direct3D 9 lets a default-pool texture be locked only if it is dynamic, and Fill, Clear and
    // the texel reader below need the texels.
    ASSERT_EQ(t.Create(8, 4, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT), 1);
    EXPECT_STREQ(t.GetName(), "Create");
    EXPECT_EQ(t.GetWidth(), 8u);
    EXPECT_EQ(t.GetUsage(), D3DUSAGE_DYNAMIC);
    EXPECT_EQ(t.GetFormat(), D3DFMT_A8R8G8B8);
    EXPECT_EQ(t.GetPool(), D3DPOOL_DEFAULT);
    // Reads one texel from level 0. Rows are r.Pitch bytes apart, which may be more than 8 * 4,
    // and the step of 4 bytes suits this 32-bit format alone.
    auto texel = [&](UINT x, UINT y) {
        D3DLOCKED_RECT r{};
        EXPECT_EQ(t.GetTexture()->LockRect(0, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
        const D3DCOLOR c = *reinterpret_cast<const D3DCOLOR*>(static_cast<BYTE*>(r.pBits) + y * r.Pitch + x * 4);
        t.GetTexture()->UnlockRect(0);
        return c;
    };
    ASSERT_EQ(t.Fill(0x80FF2040), 1);
    // The last texel of the 8 x 4 texture, so a fill that stops short is noticed.
    EXPECT_EQ(texel(7, 3), 0x80FF2040u);
    ASSERT_EQ(t.Clear(), 1);
    EXPECT_EQ(texel(7, 3), 0u);

    // Rows of B, G, R triples; pixel (c, r) is (r, c, 9).
    for (UINT given : {3u, 12u}) {
        SCOPED_TRACE(given);
        ASSERT_EQ(t.Clear(), 1);
        std::vector<BYTE> src;
        // Rows are packed without padding: 9 bytes each for a width of 3, and 36 bytes for a width
        // of 12.
        for (UINT r = 0; r < 6; ++r)
            for (UINT c = 0; c < given; ++c)
                src.insert(src.end(), {9, static_cast<BYTE>(c), static_cast<BYTE>(r)});
        ASSERT_EQ(t.UploadRGB24(given, 6, src.data()), 1);
        EXPECT_EQ(texel(0, 0), 0xFF000009u);
        // With a width of 3 this pixel starts at byte (3 * 3 + 2) * 3 = 33. A copy that advanced
        // by the clipped or the texture's width would read the wrong triple in one of the two
        // runs.
        EXPECT_EQ(texel(2, 3), 0xFF030209u); // later rows start where their row does
        // The last column copied: column 2 of the narrow source, giving 0xFF030209, and column 7
        // of the wide one, giving 0xFF030709.
        EXPECT_EQ(texel(std::min(given, 8u) - 1, 3), 0xFF030009u | ((std::min(given, 8u) - 1) << 8));
        if (given < 8) {
            EXPECT_EQ(texel(given, 1), 0u); // beyond the given width: untouched
        }
    }
    EXPECT_EQ(t.UploadRGB24(2, 2, nullptr), 0);

    CTexture small;
    ASSERT_EQ(small.Create(4, 4, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED), 1);
    // 48 bytes, the full 4 x 4 x 3, so the refusal is due to the format and not to a short source.
    const BYTE px[3 * 16] = {};
    EXPECT_EQ(small.UploadRGB24(4, 4, px), 0); // two bytes a texel: refused

    CTexture empty;
    EXPECT_EQ(empty.Fill(kRed), 0);
    EXPECT_EQ(empty.Clear(), 0);
    EXPECT_EQ(empty.UploadRGB24(1, 1, px), 0);
    EXPECT_EQ(empty.Create(0, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), 0);
    // Direct3D 9 allows render targets in the default pool only, so this pairing has to fail and
    // leave no texture behind.
    EXPECT_EQ(empty.Create(4, 4, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), 0);
    EXPECT_EQ(empty.GetTexture(), nullptr);
}

// The textures are created and filled on a second thread and drawn on this one, after the thread
// has ended.
TEST_F(SpriteTest, TexturesMadeOnTheLoadingThreadDrawHere)
{
    const auto file = qimg::EncodeDds(D3DFMT_A8R8G8B8, 32, 16, Quadrants(32, 16).data());
    CTexture* loaded = new CTexture();
    CTexture* filled = new CTexture();
    // A plain int is enough: the loader alone changes it, and it is read after join. Three
    // successful calls add up to 3.
    int ok = 0;
    std::thread loader([&] {
        ok += loaded->LoadFromMemory(file.data(), "Loaded", static_cast<UINT>(file.size()));
        ok += filled->Create(16, 16, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
        ok += filled->Fill(0xFF00FFFF);
    });
    loader.join();
    ASSERT_EQ(ok, 3);
    Begin();
    loaded->DrawSimple(10, 10);
    filled->DrawSimple(100, 10);
    End();
    EXPECT_TRUE(Shows(10, 10, 42, 26, {kRed, kBlue, kWhite, kYellow}));
    EXPECT_EQ(Pixel(108, 18), 0xFF00FFFFu);
    loaded->Release();
    delete loaded;
    filled->Release();
    delete filled;
}

// Loading and drawing overlap here. The counter done is what hands a texture from the loader to
// the drawing thread.
TEST_F(SpriteTest, TheLoadingThreadLoadsWhileThisThreadDraws)
{
    const auto file = qimg::EncodeDds(D3DFMT_A8R8G8B8, 32, 16, Quadrants(32, 16).data());
    constexpr int kCount = 24;
    // Sized in advance, so the loader fills existing slots and the vector never reallocates while
    // the other thread reads it.
    std::vector<CTexture*> loaded(kCount, nullptr);
    std::atomic<int> done{0};
    std::thread loader([&] {
        for (int i = 0; i < kCount; ++i) {
            auto* t = new CTexture();
            t->LoadFromMemory(file.data(), "Loaded", static_cast<UINT>(file.size()));
            loaded[i] = t;
            // Stored after the slot is written, so a thread that reads i + 1 here also sees slots
            // 0 to i filled. Swapping these two lines would let a frame draw through a null
            // pointer.
            done.store(i + 1);
        }
    });
    // Frames go on meanwhile, drawing whatever has arrived.
    int frames = 0;
    // At least two frames are drawn even if the loader finishes before the first one starts.
    while (done.load() < kCount || frames < 2) {
        Begin();
        // Read once, so the whole frame works with one count while the loader goes on.
        const int n = done.load();
        for (int i = 0; i < n; ++i)
            loaded[i]->DrawSimple(static_cast<float>(i % 8) * 40.0f, static_cast<float>(i / 8) * 20.0f);
        End();
        ++frames;
    }
    loader.join();
    // The last frame of the loop may have read its count before the final texture arrived, so the
    // pixels are checked on a frame that draws all 24.
    Begin();
    for (int i = 0; i < kCount; ++i)
        loaded[i]->DrawSimple(static_cast<float>(i % 8) * 40.0f, static_cast<float>(i / 8) * 20.0f);
    End();
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        // The same grid as the draws: 8 to a row in cells of 40 x 20, which leaves gaps between
        // the 32 x 16 sprites. Sprite 23 lies at (280, 40).
        const int x = (i % 8) * 40, y = (i / 8) * 20;
        EXPECT_TRUE(Shows(x, y, x + 32, y + 16, {kRed, kBlue, kWhite, kYellow}));
        loaded[i]->Release();
        delete loaded[i];
    }
}
