/*
 * Holds one Direct3D texture at a time, fills it from a file, a memory block, a pack entry or raw
 * pixels, and draws it as quads. The loads meet in Load, which like Create drops the held texture
 * before making a new one. The aligned and scaled 2D draws funnel into DrawScaledEx; these, the
 * rotated and the stretched ones take their vertices from BuildQuad, which gets its texture
 * coordinates from ComputeUV, and end in Submit. Quads in 3D go through DrawQuad3D instead. All of
 * it depends on the shared s_Device, which starts out null, so creation and drawing test it first.
 */
#include "engine/graphics/Texture.h"

#include "engine/core/AppWindow.h"
#include "engine/math/Geometry.h"
#include "engine/math/Math.h"
#include "engine/io/PackFile.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/Shader.h"
#include "platform/d3d9/D3DX9Tex.h"

#include <algorithm>
#include <cmath>
#include <cstring>

CGraphicsDevice* CTexture::s_Device = nullptr;

namespace {

// Zeroes n bytes, writing only the pages that are not zero already: an
// atlas's fresh copy is pages never touched, which cost nothing until
// written, and a clear of an empty one leaves them so.
void ZeroBlocks(BYTE* p, std::size_t n)
{
    // Blocks are counted from p, and the last may be short: 10000 bytes are handled as 4096, 4096
    // and 1808.
    constexpr std::size_t kBlock = 4096;
    for (std::size_t at = 0; at < n; at += kBlock) {
        const std::size_t len = std::min(kBlock, n - at);
        std::size_t i = 0;
        // Reading stops at the block's first non-zero byte, and the memset clears from there to
        // the block's end, so a block of zeroes is read but not written.
        while (i < len && p[at + i] == 0)
            ++i;
        if (i < len)
            std::memset(p + at + i, 0, len - i);
    }
}

// The device publishes itself to s_Device; effects take our layer texture.
struct Publisher {
    // Runs during static initialisation. s_Device has a constant initialiser, so it is already
    // null by then and cannot be reset after the device has filled it in.
    Publisher()
    {
        CGraphicsDevice::RegisterDevicePointer(&CTexture::s_Device);
        CShader::s_TextureOf = [](CTexture* t) -> IDirect3DBaseTexture9* {
            return t != nullptr ? t->GetTexture() : nullptr;
        };
    }
} s_publisher;

// Both filters: triangle with mirroring at the edges.
constexpr DWORD kLoadFilter = D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR;

// Null while no device is published, so callers need one test before they create anything.
IDirect3DDevice9* D3D()
{
    return CTexture::s_Device != nullptr ? CTexture::s_Device->GetD3DDevice() : nullptr;
}

// A quarter turn swaps the drawn width and height.
bool Turned(int mode)
{
    return mode == TEXCORNER_TURN_CW || mode == TEXCORNER_TURN_CCW;
}

// D3DX calls this for each texel. The position and texel size go unused because the colour is the
// same everywhere; data is Fill's four floats in red, green, blue, alpha order.
void FillColour(D3DXVECTOR4* out, const D3DXVECTOR2*, const D3DXVECTOR2*, LPVOID data)
{
    const float* c = static_cast<const float*>(data);
    *out = D3DXVECTOR4{c[0], c[1], c[2], c[3]};
}

} // namespace

CTexture::CTexture()
{
    SetType(RESOURCE_TEXTURE);
}

CTexture::~CTexture()
{
    CTexture::Release();
}

// Can be called with nothing held. The description goes back to its defaults along with the
// pointers, so a width of 0 makes ComputeUV refuse to divide by it.
void CTexture::ReleaseTexture()
{
    // The level surface holds a reference on the texture it belongs to, so the texture would stay
    // alive if this one were kept.
    if (m_surface != nullptr) {
        m_surface->Release();
        m_surface = nullptr;
    }
    if (m_texture != nullptr) {
        m_texture->Release();
        m_texture = nullptr;
    }
    m_width = 0;
    m_height = 0;
    m_usage = 0;
    m_format = D3DFMT_UNKNOWN;
    m_pool = D3DPOOL_MANAGED;
}

int CTexture::Release(int unused)
{
    ReleaseTexture();
    return CResourceBase::Release(unused);
}

// Makes a single-level texture. The old one is gone even when this fails, and the size, usage,
// format and pool are recorded after success alone, so a failure leaves the object empty.
int CTexture::Create(UINT width, UINT height, DWORD usage, D3DFORMAT format, D3DPOOL pool)
{
    ReleaseTexture();
    IDirect3DDevice9* d = D3D();
    if (d == nullptr)
        return 0;
    IDirect3DTexture9* t = nullptr;
    if (FAILED(d->CreateTexture(width, height, 1, usage, format, pool, &t, nullptr)) || t == nullptr)
        return 0;
    m_texture = t;
    SetName("Create");
    m_width = width;
    m_height = height;
    m_usage = usage;
    m_format = format;
    m_pool = pool;
    return 1;
}

// A non-null path selects the file and leaves bytes and size unread; otherwise the image is
// decoded from memory and called name. Both routes use the same filters, colour key and managed
// pool.
int CTexture::Load(const char* path, const void* bytes, UINT size, const char* name)
{
    ReleaseTexture();
    IDirect3DDevice9* d = D3D();
    if (d == nullptr)
        return 0;
    D3DXIMAGE_INFO info{};
    IDirect3DTexture9* t = nullptr;
    const HRESULT hr =
        path != nullptr
            ? D3DXCreateTextureFromFileExA(d, path, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                           D3DPOOL_MANAGED, kLoadFilter, kLoadFilter, kColourKey, &info, nullptr, &t)
            : D3DXCreateTextureFromFileInMemoryEx(d, bytes, size, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                  D3DFMT_UNKNOWN, D3DPOOL_MANAGED, kLoadFilter, kLoadFilter,
                                                  kColourKey, &info, nullptr, &t);
    if (FAILED(hr) || t == nullptr)
        return 0;
    m_texture = t;
    SetName(path != nullptr ? path : name);
    // The size kept is the image's, not the texture's, which D3DX rounds up to powers of two. A
    // 100x60 image is stretched over a 128x64 texture; a source edge at pixel 50 gives u = 50/100
    // = 0.5, which is texel 64 and still the same place in the picture. Dividing by the texture's
    // real size would miss it.
    m_width = info.Width;
    m_height = info.Height;
    return 1;
}

int CTexture::LoadFromFile(const char* path)
{
    // Tested before Load, since Load starts by releasing: a call refused here leaves the current
    // texture in place, while a file that fails to decode does not.
    if (path == nullptr || D3D() == nullptr)
        return 0;
    return Load(path, nullptr, 0, nullptr);
}

int CTexture::LoadFromMemory(const void* bytes, const char* name, UINT size)
{
    if (bytes == nullptr || name == nullptr || size == 0 || D3D() == nullptr)
        return 0;
    return Load(nullptr, bytes, size, name);
}

// Looks the entry up for its size, then reads its bytes and decodes them as an image in memory. A
// missing entry or a failed read returns 0 with the current texture untouched.
int CTexture::LoadFromPack(CqenPackFile* pack, const char* name)
{
    if (pack == nullptr || name == nullptr)
        return 0;
    const PackEntry* entry = pack->FindEntry(name);
    if (entry == nullptr)
        return 0;
    const UINT size = entry->size;
    std::uint8_t* bytes = pack->ReadEntry(name);
    if (bytes == nullptr)
        return 0;
    const int result = LoadFromMemory(bytes, name, size);
    // The buffer belongs to this method and is freed whether or not the decode worked; D3DX has
    // finished with it by the time it returns.
    AlignedFree(bytes);
    return result;
}

// Fetches level 0 on first use and keeps it. The reference stays with this object, so a caller
// must not release it, and the pointer ends with the next ReleaseTexture. A failed fetch is not
// remembered, so the next call tries again.
IDirect3DSurface9* CTexture::GetSurface()
{
    if (m_surface == nullptr && m_texture != nullptr) {
        IDirect3DSurface9* s = nullptr;
        if (SUCCEEDED(m_texture->GetSurfaceLevel(0, &s)))
            m_surface = s;
    }
    return m_surface;
}

// Borrows the device: points it at level 0, clears, then puts back the target, depth surface and
// viewport. False means no clear took place, and Fill then takes its slower route.
bool CTexture::FillByClear(D3DCOLOR colour)
{
    IDirect3DDevice9* d = D3D();
    IDirect3DSurface9* level = GetSurface();
    IDirect3DSurface9* drawn = nullptr;
    D3DVIEWPORT9 viewport{};
    // GetRenderTarget comes last because it adds a reference: when an earlier test fails there is
    // nothing to release yet.
    if (d == nullptr || level == nullptr || FAILED(d->GetViewport(&viewport)) ||
        FAILED(d->GetRenderTarget(0, &drawn)) || drawn == nullptr)
        return false;
    // The depth surface in use may be smaller than the level and would
    // bound the clear to its size: none is set while it runs.
    IDirect3DSurface9* depth = nullptr;
    // Direct3D reports a failure when no depth surface is set; null is then what gets put back.
    if (FAILED(d->GetDepthStencilSurface(&depth)))
        depth = nullptr;
    bool cleared = false;
    if (SUCCEEDED(d->SetRenderTarget(0, level)) && SUCCEEDED(d->SetDepthStencilSurface(nullptr)))
        cleared = SUCCEEDED(d->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0));
    // Setting a target resets the viewport: the caller's comes back too.
    d->SetRenderTarget(0, drawn);
    // The order matters: the depth surface follows the target it has to fit, and the viewport
    // comes after the target change that resets it.
    d->SetDepthStencilSurface(depth);
    d->SetViewport(&viewport);
    drawn->Release();
    if (depth != nullptr)
        depth->Release();
    return cleared;
}

int CTexture::Fill(D3DCOLOR colour)
{
    if (m_texture == nullptr)
        return 0;
    // A render target is filled where it is drawn: a texel-by-texel fill
    // would make a CPU copy of the whole level (16 MB for 2048x2048) and send
    // it up beside the driver's own store.
    if ((m_usage & D3DUSAGE_RENDERTARGET) != 0 && m_pool == D3DPOOL_DEFAULT && FillByClear(colour))
        return 1;
    // Unpacks alpha, red, green, blue from the high byte down into the order FillColour reads.
    // 0x80FF0000 becomes {1, 0, 0, 0.502}.
    float c[4] = {static_cast<float>((colour >> 16) & 0xFF) / 255.0f, static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                  static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>(colour >> 24) / 255.0f};
    return SUCCEEDED(D3DXFillTexture(m_texture, FillColour, c)) ? 1 : 0;
}

// Discarding is meant for dynamic textures and spares the driver from preserving old texels; where
// it is refused, a plain lock is tried. After a discard the old contents are undefined. On a
// result of 1 the caller has to unlock level 0.
int CTexture::LockLevel0(D3DLOCKED_RECT& locked)
{
    if (m_texture == nullptr)
        return 0;
    if (SUCCEEDED(m_texture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD)))
        return 1;
    return SUCCEEDED(m_texture->LockRect(0, &locked, nullptr, 0)) ? 1 : 0;
}

// Zeroes the bytes of level 0 through a lock. Unlike Fill it has no device route, so a
// default-pool texture that is not dynamic cannot be locked and gives 0.
int CTexture::Clear()
{
    D3DSURFACE_DESC desc{};
    D3DLOCKED_RECT locked{};
    if (m_texture == nullptr || FAILED(m_texture->GetLevelDesc(0, &desc)) || !LockLevel0(locked))
        return 0;
    ZeroBlocks(static_cast<BYTE*>(locked.pBits), static_cast<std::size_t>(locked.Pitch) * desc.Height);
    m_texture->UnlockRect(0);
    return 1;
}

int CTexture::UploadRGB24(UINT width, UINT height, const BYTE* pixels)
{
    // The format is asked of the texture itself because Load leaves m_format at D3DFMT_UNKNOWN.
    D3DSURFACE_DESC desc{};
    if (m_texture == nullptr || pixels == nullptr || FAILED(m_texture->GetLevelDesc(0, &desc)))
        return 0;
    // Four bytes a texel: anything else would overrun the rows.
    if (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8)
        return 0;
    D3DLOCKED_RECT locked{};
    if (!LockLevel0(locked))
        return 0;
    // The copy is clipped to the texture. A 600x10 picture on a 512x512 texture copies 10 rows of
    // 512 pixels, while the source still advances 1800 bytes a row.
    const UINT rows = std::min(height, desc.Height);
    const UINT columns = std::min(width, desc.Width);
    BYTE* dst = static_cast<BYTE*>(locked.pBits);
    for (UINT r = 0; r < rows; ++r) {
        // Each source row is `width` pixels, whatever the texture keeps of it.
        const BYTE* src = pixels + static_cast<std::size_t>(r) * width * 3;
        // The pitch may be larger than four bytes times the width, so rows are found by it.
        BYTE* row = dst + static_cast<std::size_t>(r) * static_cast<std::size_t>(locked.Pitch);
        for (UINT c = 0; c < columns; ++c) {
            // Both formats lie in memory as blue, green, red, alpha, so the source bytes keep
            // their order and just the fourth is added.
            row[4 * c + 0] = src[3 * c + 0];
            row[4 * c + 1] = src[3 * c + 1];
            row[4 * c + 2] = src[3 * c + 2];
            row[4 * c + 3] = 255;
        }
    }
    m_texture->UnlockRect(0);
    return 1;
}

void CTexture::ComputeUV(const FRect* source, TextureUV* topLeft, TextureUV* bottomLeft, TextureUV* topRight,
                         TextureUV* bottomRight, int cornerMode) const
{
    // The mask leaves 0 to 255, so a negative mode cannot index before the table: -1 becomes 255
    // and is refused.
    const int mode = cornerMode & 0xFF;
    if (topLeft == nullptr || bottomLeft == nullptr || topRight == nullptr || bottomRight == nullptr ||
        mode > TEXCORNER_TURN_CCW || m_width == 0 || m_height == 0)
        return;
    // A source rectangle is in image pixels. On a 256x128 picture, left 64 and right 128 give u
    // from 0.25 to 0.5, and bottom 64 gives v = 0.5.
    const FRect s = source != nullptr ? *source : FRect(0.0f, static_cast<float>(m_width), 0.0f,
                                                        static_cast<float>(m_height));
    const float w = static_cast<float>(m_width);
    const float h = static_cast<float>(m_height);
    const TextureUV lt{s.left / w, s.top / h};
    const TextureUV rt{s.right / w, s.top / h};
    const TextureUV rb{s.right / w, s.bottom / h};
    const TextureUV lb{s.left / w, s.bottom / h};
    // Corners of the quad: top-left, top-right, bottom-right, bottom-left.
    static const int kTable[TEXCORNER_TURN_CCW + 1][4] = {
        {0, 1, 2, 3}, // TEXCORNER_AS_STORED
        {1, 0, 3, 2}, // TEXCORNER_MIRROR_X
        {3, 2, 1, 0}, // TEXCORNER_MIRROR_Y
        {2, 3, 0, 1}, // TEXCORNER_TURN_180
        {3, 0, 1, 2}, // TEXCORNER_TURN_CW
        {1, 2, 3, 0}, // TEXCORNER_TURN_CCW
    };
    // Indexed by the table, so the order must match its columns. Each table entry names the
    // picture corner shown at that quad corner: for the clockwise turn, {3, 0, 1, 2} puts the
    // picture's bottom-left at the quad's top-left and its top-left at the top-right.
    const TextureUV corners[4] = {lt, rt, rb, lb};
    *topLeft = corners[kTable[mode][0]];
    *topRight = corners[kTable[mode][1]];
    *bottomRight = corners[kTable[mode][2]];
    *bottomLeft = corners[kTable[mode][3]];
}

// Callers must have checked s_Device and m_texture. The fan makes triangles 0-1-2 and 0-2-3, so
// the vertices have to run round the quad's edge. Blending and other render states stay as the
// caller set them.
HRESULT CTexture::Submit(const TextureVertex2D (&vertices)[4])
{
    s_Device->SetTexture(m_texture);
    s_Device->SetFVF(kFvf2D);
    return s_Device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, vertices, sizeof(TextureVertex2D));
}

namespace {

// Four 2D vertices of an axis-aligned quad, with the corner mode's texture
// coordinates (a mode above 5 keeps the picture as stored).
void BuildQuad(const CTexture& t, const FRect* source, int mode, float left, float top, float right, float bottom,
               float z, D3DCOLOR topColour, D3DCOLOR bottomColour, TextureVertex2D (&v)[4])
{
    TextureUV tl{}, bl{}, tr{}, br{};
    // The first call writes the stored layout as a fallback. The second overwrites it for modes 0
    // to 5 and writes nothing for a higher one, so the fallback survives.
    t.ComputeUV(source, &tl, &bl, &tr, &br, TEXCORNER_AS_STORED);
    t.ComputeUV(source, &tl, &bl, &tr, &br, mode);
    // Clockwise from the top-left, as Submit's fan needs. An rhw of 1 gives plain,
    // perspective-free interpolation of colour and texture.
    v[0] = {left, top, z, 1.0f, topColour, tl.u, tl.v};
    v[1] = {right, top, z, 1.0f, topColour, tr.u, tr.v};
    v[2] = {right, bottom, z, 1.0f, bottomColour, br.u, br.v};
    v[3] = {left, bottom, z, 1.0f, bottomColour, bl.u, bl.v};
}

// Where one side of the drawn rectangle starts: `size` long (`raw` before the
// scale), centred on `at`, ending at it (far) or starting at it. About the
// centre, the scale grows the rectangle from the unscaled one's middle.
float AlignedStart(float at, float size, float raw, float scale, bool aboutCentre, bool centre, bool far)
{
    // Centring wins over far, and needs no aboutCentre case: a rectangle centred on the point
    // grows evenly already.
    if (centre)
        return at - size / 2.0f;
    // With raw 100, scale 2 and at 300, the unscaled side spans 200 to 300. The start is 300 - 50
    // * 3 = 150 and the end 350, so the middle stays at 250.
    if (far)
        return aboutCentre ? at - raw / 2.0f * (1.0f + scale) : at - size;
    // The same side starting at 300 spans 300 to 400 unscaled. Its start becomes 300 + 50 * (1 -
    // 2) = 250 and its end 450, with the middle still at 350.
    return aboutCentre ? at + raw / 2.0f * (1.0f - scale) : at;
}

// Gives the draws a real rectangle to measure when the source is null, matching the default inside
// ComputeUV.
FRect Whole(const CTexture& t, const FRect* source)
{
    return source != nullptr ? *source
                             : FRect(0.0f, static_cast<float>(t.GetWidth()), 0.0f, static_cast<float>(t.GetHeight()));
}

} // namespace

// The drawn size is the source's pixel size times the scale. The position is settled per axis by
// AlignedStart, and the viewport's origin is added last.
HRESULT CTexture::DrawScaledEx(float x, float y, float z, const FRect* source, float scaleX, float scaleY,
                               D3DCOLOR colour, int cornerMode, int aboutCentreX, int aboutCentreY, int alignment)
{
    if (m_texture == nullptr || s_Device == nullptr)
        return D3DERR_INVALIDCALL;
    const int mode = cornerMode & 0xFF;
    const int align = alignment & 0xFF;
    const FRect s = Whole(*this, source);
    const float rw = s.right - s.left;
    const float rh = s.bottom - s.top;
    float w = rw * scaleX;
    float h = rh * scaleY;
    // Swapped after scaling, so each scale follows the picture's own axis: a 100x50 source with
    // scaleX 2 and scaleY 1, turned a quarter, is drawn 50 wide and 200 high.
    if (Turned(mode))
        std::swap(w, h);
    // With neither the centre nor the right flag the picture starts at x, so an alignment of 0
    // acts as left and top. DrawRotatedEx treats 0 differently.
    float left = AlignedStart(x, w, rw, scaleX, aboutCentreX != 0, (align & TEXALIGN_CENTER) != 0,
                              (align & TEXALIGN_RIGHT) != 0);
    float top = AlignedStart(y, h, rh, scaleY, aboutCentreY != 0, (align & TEXALIGN_MIDDLE) != 0,
                             (align & TEXALIGN_BOTTOM) != 0);
    float ox = 0, oy = 0;
    // Vertices with rhw skip the viewport transform and are taken as target pixels, so the origin
    // must be added by hand.
    s_Device->GetViewportOrigin(&ox, &oy);
    left += ox;
    top += oy;
    TextureVertex2D v[4];
    BuildQuad(*this, &s, mode, left, top, left + w, top + h, z, colour, colour, v);
    return Submit(v);
}

// The wrappers below differ in which arguments they fix. This one keeps the caller's depth and
// pins the alignment to top-left.
HRESULT CTexture::DrawAlignedZ(float x, float y, float z, const FRect* source, float scaleX, float scaleY,
                               D3DCOLOR colour, int cornerMode, int aboutCentreX, int aboutCentreY)
{
    return DrawScaledEx(x, y, z, source, scaleX, scaleY, colour, cornerMode, aboutCentreX, aboutCentreY,
                        TEXALIGN_LEFT | TEXALIGN_TOP);
}

HRESULT CTexture::DrawAligned(float x, float y, const FRect* source, float scaleX, float scaleY, D3DCOLOR colour,
                              int cornerMode, int aboutCentreX, int aboutCentreY, int alignment)
{
    return DrawScaledEx(x, y, 0.0f, source, scaleX, scaleY, colour, cornerMode, aboutCentreX, aboutCentreY, alignment);
}

HRESULT CTexture::Draw(float x, float y, const FRect* source, float scaleX, float scaleY, D3DCOLOR colour,
                       int cornerMode, int aboutCentreX, int aboutCentreY)
{
    return DrawScaledEx(x, y, 0.0f, source, scaleX, scaleY, colour, cornerMode, aboutCentreX, aboutCentreY,
                        TEXALIGN_LEFT | TEXALIGN_TOP);
}

// One scale and one aboutCentre flag serve both axes, so the picture keeps its proportions.
HRESULT CTexture::DrawScaled(float x, float y, const FRect* source, float scale, D3DCOLOR colour, int cornerMode,
                             int aboutCentre)
{
    return DrawScaledEx(x, y, 0.0f, source, scale, scale, colour, cornerMode, aboutCentre, aboutCentre,
                        TEXALIGN_LEFT | TEXALIGN_TOP);
}

// The scaled draw at a scale of 1, not about the centre.
HRESULT CTexture::DrawUnscaledEx(float x, float y, float z, const FRect* source, D3DCOLOR colour, int cornerMode,
                                 int alignment)
{
    return DrawScaledEx(x, y, z, source, 1.0f, 1.0f, colour, cornerMode, 0, 0, alignment);
}

HRESULT CTexture::DrawSimple(float x, float y, const FRect* source, D3DCOLOR colour, int cornerMode)
{
    return DrawUnscaledEx(x, y, 0.0f, source, colour, cornerMode, TEXALIGN_LEFT | TEXALIGN_TOP);
}

// Picks a pivot and the four corner offsets from it, turns the offsets, then adds the pivot. The
// angle is in degrees, and a positive one turns clockwise on screen because y grows downwards.
HRESULT CTexture::DrawRotatedEx(float x, float y, const FRect* source, float angle, float scaleX, float scaleY,
                                D3DCOLOR colour, int cornerMode, int alignment)
{
    if (m_texture == nullptr || s_Device == nullptr)
        return D3DERR_INVALIDCALL;
    const int mode = cornerMode & 0xFF;
    const int align = alignment & 0xFF;
    const FRect s = Whole(*this, source);
    float w = (s.right - s.left) * scaleX;
    float h = (s.bottom - s.top) * scaleY;
    if (Turned(mode))
        std::swap(w, h);
    // Pivot and the corner offsets from it: top-left, top-right, bottom-right, bottom-left.
    float px, py;
    float dx[4], dy[4];
    // Left is tested before right, and anything else, 0 included, falls to the middle case.
    if ((align & TEXALIGN_LEFT) != 0) {
        px = x;
        dx[0] = 0, dx[1] = w, dx[2] = w, dx[3] = 0;
    } else if ((align & TEXALIGN_RIGHT) != 0) {
        px = x;
        dx[0] = -w, dx[1] = 0, dx[2] = 0, dx[3] = -w;
    } else {
        // Here x is still the left edge of the unturned picture, not its centre as in
        // DrawScaledEx. With x = 10 and w = 40 the pivot is 30, and the offsets of -20 and 20 give
        // 10 to 50 at angle 0.
        px = x + w / 2.0f;
        dx[0] = -w / 2.0f, dx[1] = w / 2.0f, dx[2] = w / 2.0f, dx[3] = -w / 2.0f;
    }
    if ((align & TEXALIGN_TOP) != 0) {
        py = y;
        dy[0] = 0, dy[1] = 0, dy[2] = h, dy[3] = h;
    } else if ((align & TEXALIGN_BOTTOM) != 0) {
        py = y;
        dy[0] = -h, dy[1] = -h, dy[2] = 0, dy[3] = 0;
    } else {
        // Likewise y remains the top edge, with the pivot half the height below it.
        py = y + h / 2.0f;
        dy[0] = -h / 2.0f, dy[1] = -h / 2.0f, dy[2] = h / 2.0f, dy[3] = h / 2.0f;
    }
    float ox = 0, oy = 0;
    s_Device->GetViewportOrigin(&ox, &oy);
    // Just the pivot moves by the viewport's origin; the offsets are relative to it and follow.
    px += ox;
    py += oy;
    const float a = angle * kDegToRad;
    const float c = std::cos(a);
    const float sn = std::sin(a);
    TextureVertex2D v[4];
    // Called for its colours, texture coordinates and rhw; the zero positions are overwritten by
    // the loop, which relies on BuildQuad's corner order matching dx and dy.
    BuildQuad(*this, &s, mode, 0, 0, 0, 0, 0.0f, colour, colour, v);
    for (int i = 0; i < 4; ++i) {
        // At 90 degrees the offset (40, 0) becomes (0, 40): the top-right corner swings to
        // straight below the pivot.
        v[i].x = px + dx[i] * c - dy[i] * sn;
        v[i].y = py + dx[i] * sn + dy[i] * c;
    }
    return Submit(v);
}

// Turns the picture about its own middle, with x and y naming its top-left corner before the turn.
HRESULT CTexture::DrawRotated(float x, float y, const FRect* source, float angle, float scaleX, float scaleY,
                              D3DCOLOR colour, int cornerMode)
{
    return DrawRotatedEx(x, y, source, angle, scaleX, scaleY, colour, cornerMode, TEXALIGN_CENTER | TEXALIGN_MIDDLE);
}

HRESULT CTexture::DrawStretchedGradient(const FRect* destination, const FRect* source, D3DCOLOR topColour,
                                        D3DCOLOR bottomColour, int cornerMode)
{
    if (m_texture == nullptr || s_Device == nullptr)
        return D3DERR_INVALIDCALL;
    FRect d;
    // A null destination means the window's client area, or the back buffer's size when the device
    // has no window.
    if (destination != nullptr) {
        d = *destination;
    } else if (CAppWindow* w = s_Device->GetWindow(); w != nullptr) {
        d = FRect(0.0f, static_cast<float>(w->GetClientWidth()), 0.0f, static_cast<float>(w->GetClientHeight()));
    } else {
        const D3DPRESENT_PARAMETERS& pp = s_Device->GetPresentParameters();
        d = FRect(0.0f, static_cast<float>(pp.BackBufferWidth), 0.0f, static_cast<float>(pp.BackBufferHeight));
    }
    const FRect s = Whole(*this, source);
    float ox = 0, oy = 0;
    s_Device->GetViewportOrigin(&ox, &oy);
    TextureVertex2D v[4];
    // The rectangle is used as given, even for a quarter turn, where the picture is stretched to
    // fit it. The two colours sit on the top and bottom vertices and blend down the quad.
    BuildQuad(*this, &s, cornerMode & 0xFF, d.left + ox, d.top + oy, d.right + ox, d.bottom + oy, 0.0f, topColour,
              bottomColour, v);
    return Submit(v);
}

HRESULT CTexture::DrawStretched(const FRect* destination, const FRect* source, D3DCOLOR colour, int cornerMode)
{
    return DrawStretchedGradient(destination, source, colour, colour, cornerMode);
}

// Draws a quad centred on the world matrix's origin. Nothing here turns it towards the camera, so
// any facing must already be in the matrix. The world transform set here remains on the device
// afterwards.
HRESULT CTexture::DrawQuad3D(const Matrix4* world, const FRect* source, D3DCOLOR colour, bool keepAspect)
{
    if (m_texture == nullptr || s_Device == nullptr || world == nullptr)
        return D3DERR_INVALIDCALL;
    const FRect s = Whole(*this, source);
    const float tw = static_cast<float>(m_width);
    const float th = static_cast<float>(m_height);
    const float uL = s.left / tw, uR = s.right / tw, vT = s.top / th, vB = s.bottom / th;
    float hw = 0.5f, hh = 0.5f;
    if (keepAspect) {
        // The longer side becomes one unit: a 200x100 source gives hw = 0.5 and hh = 0.25.
        const float w = s.right - s.left;
        const float h = s.bottom - s.top;
        const float m = std::max(w, h);
        // An empty rectangle has no aspect: no quad rather than NaN corners.
        if (!(m != 0.0f) || !std::isfinite(w / m) || !std::isfinite(h / m))
            return D3DERR_INVALIDCALL;
        hw = w / m / 2.0f;
        hh = h / m / 2.0f;
    }
    D3DMATRIX m;
    static_assert(sizeof(m) == sizeof(world->m));
    std::memcpy(&m, world->m, sizeof(m));
    s_Device->SetWorldTransform(&m);
    // Read before the setters below change them. The vertices carry no normals, so lighting is
    // turned off to let their own colour through, and both states return after the draw if they
    // were on.
    const DWORD lighting = s_Device->GetStateCache().lighting;
    const DWORD fog = s_Device->GetStateCache().fog;
    s_Device->SetLighting(FALSE);
    s_Device->SetFogEnable(FALSE);
    // In this space y points up while v runs down the picture, so the vertices at +hh take the top
    // coordinate.
    const TextureVertex3D v[4] = {
        {-hw, hh, 0.0f, colour, uL, vT},
        {hw, hh, 0.0f, colour, uR, vT},
        {hw, -hh, 0.0f, colour, uR, vB},
        {-hw, -hh, 0.0f, colour, uL, vB},
    };
    s_Device->SetTexture(m_texture);
    s_Device->SetFVF(kFvf3D);
    const HRESULT hr = s_Device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(TextureVertex3D));
    if (lighting != 0)
        s_Device->SetLighting(TRUE);
    if (fog != 0)
        s_Device->SetFogEnable(TRUE);
    return hr;
}

HRESULT CTexture::DrawBillboard(const Matrix4* world, const FRect* source, D3DCOLOR colour)
{
    return DrawQuad3D(world, source, colour, true);
}

HRESULT CTexture::DrawBillboard3D(const Matrix4* world, const FRect* source, D3DCOLOR colour)
{
    return DrawQuad3D(world, source, colour, false);
}
