// D3DX textures: decoded images copied into device textures.
#include "platform/d3d9/D3DX9Tex.h"

#include "platform/d3d9/Formats.h"
#include "platform/d3d9/ImageDecode.h"
#include "platform/d3d9/Resources.h"

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

namespace {

// Turns image files into device textures by one of two routes. The creation functions check their
// arguments, null the output, gather the request in a TextureLoadDesc and meet in
// CreateFromMemory. That first tries MakeDeferredTexture, which creates a managed texture without
// texels and gives it a FileTexels to make the levels on demand. Otherwise the image is decoded at
// once and MakeTexture copies it in through locks. Either route needs device levels of the same
// sizes as the image's. D3DXFillTexture stands apart: it locks each level of an existing texture
// and lets a callback supply the texels.
qplat::TextureLoadDesc LoadDesc(IDirect3DDevice9* device, UINT width, UINT height, UINT mipLevels, D3DFORMAT format,
                                DWORD filter, DWORD mipFilter, D3DCOLOR colorKey)
{
    qplat::TextureLoadDesc d;
    d.width = width;
    d.height = height;
    d.mipLevels = mipLevels;
    d.format = format;
    d.filter = filter;
    d.mipFilter = mipFilter;
    d.colorKey = colorKey;
    D3DCAPS9 caps{};
    // One limit serves both sides, so the smaller is taken: 4096 by 2048 gives 2048. A height
    // limit of 0 counts as the width's, and a failed query leaves the descriptor's own default.
    if (SUCCEEDED(device->GetDeviceCaps(&caps)) && caps.MaxTextureWidth != 0)
        d.maxTextureSize = std::min(caps.MaxTextureWidth, caps.MaxTextureHeight != 0 ? caps.MaxTextureHeight
                                                                                    : caps.MaxTextureWidth);
    // The layer keeps block-compressed files as plain texels.
    d.blockCompressed = false;
    // Only the yes or no matters here; the GL format that the lookup fills in is dropped.
    d.formatSupported = [](D3DFORMAT f) {
        qplat::d3d9::GlFormat gl;
        return qplat::d3d9::GlFormatOf(f, gl);
    };
    return d;
}

// Makes the texture and copies every level that it has into it.
HRESULT MakeTexture(IDirect3DDevice9* device, const qplat::TextureImage& image, DWORD usage, D3DPOOL pool,
                    IDirect3DTexture9** texture)
{
    // Held locally until every level is copied, so a failure leaves the caller's pointer as it
    // was.
    IDirect3DTexture9* t = nullptr;
    HRESULT hr = device->CreateTexture(image.width, image.height, static_cast<UINT>(image.levels.size()), usage,
                                       image.format, pool, &t, nullptr);
    if (FAILED(hr))
        return hr;
    const UINT levels = std::min<UINT>(t->GetLevelCount(), static_cast<UINT>(image.levels.size()));
    for (UINT i = 0; i < levels; ++i) {
        const qplat::ImageLevel& src = image.levels[i];
        D3DSURFACE_DESC desc{};
        D3DLOCKED_RECT locked{};
        // The row copy below relies on equal sizes, so a level that differs gives up the whole
        // texture, including levels already filled.
        if (FAILED(t->GetLevelDesc(i, &desc)) || desc.Width != src.width || desc.Height != src.height ||
            FAILED(t->LockRect(i, &locked, nullptr, 0))) {
            t->Release();
            return D3DERR_INVALIDCALL;
        }
        // Either pitch may be the larger, so a row copies only what both have: 256 locked and 200
        // in the source copies 200 bytes.
        const std::size_t row = std::min<std::size_t>(static_cast<std::size_t>(locked.Pitch), src.pitch);
        // Stops before a row that would run past the source. With a pitch of 16 and 40 bytes, rows
        // 0 and 1 end at 16 and 32 and are copied; row 2 would end at 48 and is not.
        for (UINT y = 0; y < src.height && static_cast<std::size_t>(y + 1) * src.pitch <= src.bits.size(); ++y)
            std::memcpy(static_cast<BYTE*>(locked.pBits) + static_cast<std::size_t>(y) * locked.Pitch,
                        src.bits.data() + static_cast<std::size_t>(y) * src.pitch, row);
        t->UnlockRect(i);
    }
    *texture = t;
    return D3D_OK;
}

// A check of a file's bytes read again: any change to them shows.
std::uint64_t ContentHash(const BYTE* p, std::size_t n)
{
    // The length goes into the seed. For a given word each later step can be undone (xor,
    // multiplying by an odd number, xor with a right shift), so inputs of one length that differ
    // in a single word never give the same result.
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        // memcpy because p need not be aligned for an 8-byte read.
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0x100000001B3ull;
        h ^= h >> 29;
    }
    // The last 0 to 7 bytes go in singly: 19 bytes make two words and three single steps.
    for (; i < n; ++i)
        h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// A file's texels, made again whenever the texture needs them: a DXT file
// is a quarter to an eighth of the texels it expands to, any other DDS file
// its top level alone. A file that can be read again is not even kept: only
// where it lies, read back for as long as the texels are being made.
class FileTexels final : public qplat::d3d9::TexelSource {
public:
    FileTexels(const void* data, std::size_t size, const qplat::FileRange& where, qplat::TextureLoadDesc desc,
               const qplat::TextureImage& plan)
        : m_desc(std::move(desc)), m_format(plan.format), m_levels(plan.levels.size())
    {
        const auto* bytes = static_cast<const BYTE*>(data);
        // A range of another size cannot stand for these bytes, so they are copied instead. With a
        // usable range the hash must be taken now, because the caller's buffer is not kept.
        if (where && where.size == size) {
            m_where = where;
            m_hash = ContentHash(bytes, size);
        } else {
            m_file.assign(bytes, bytes + size);
        }
    }

    bool Make(std::size_t count, std::vector<std::vector<BYTE>>& levels) const override
    {
        if (!Fetch())
            return false;
        // A level never depends on the ones below it: a shorter chain makes
        // the same levels, sooner.
        qplat::TextureLoadDesc desc = m_desc;
        // Asking for 5 levels of a 3-level texture makes 3.
        desc.mipLevels = static_cast<UINT>(std::min(count, m_levels));
        qplat::TextureImage image;
        // A count of 0 is refused because mipLevels 0 would ask for a full chain. The format and
        // level count must match the plan, since the device texture was created from it. The
        // caller's levels are not touched until all this holds.
        if (count == 0 ||
            FAILED(qplat::LoadTextureImageFromMemory(m_file.data(), m_file.size(), desc, image, nullptr)) ||
            image.format != m_format || image.levels.size() != desc.mipLevels)
            return false;
        levels.clear();
        for (qplat::ImageLevel& l : image.levels)
            levels.push_back(std::move(l.bits));
        return true;
    }

    bool Fetch() const override
    {
        // An empty m_file doubles as the mark that the bytes are not loaded.
        if (!m_where || !m_file.empty())
            return true;
        std::vector<BYTE> bytes;
        // Running out of memory becomes an ordinary failure, like a failed read.
        try {
            bytes.resize(m_where.size);
        } catch (const std::bad_alloc&) {
            return false;
        }
        // Checked in a local buffer first, so m_file holds either the very bytes seen at creation
        // or nothing, and a later call can try again.
        if (!m_where.Read(bytes.data()) || ContentHash(bytes.data(), bytes.size()) != m_hash)
            return false;
        m_file = std::move(bytes);
        return true;
    }

    bool NeedsFetch() const override { return m_where && m_file.empty(); }

    void Trim() const override
    {
        // Swapping with a temporary gives the memory back, where clear() would keep the capacity.
        // Bytes without a range are the only copy and stay.
        if (m_where)
            std::vector<BYTE>().swap(m_file);
    }

    // Capacity rather than size, as that is the memory really held.
    std::size_t Bytes() const override { return m_file.capacity(); }

private:
    // The file while it is kept: always when it cannot be read again,
    // otherwise from a fetch to the next trim. The texture's lock guards it.
    mutable std::vector<BYTE> m_file;
    qplat::FileRange m_where;
    // Set only along with m_where; unused when the bytes themselves are kept.
    std::uint64_t m_hash = 0;
    // The request as first made; Make changes the level count in a copy.
    qplat::TextureLoadDesc m_desc;
    D3DFORMAT m_format;
    std::size_t m_levels;
};

// A managed texture from a DDS file keeps the file, not its expanded
// texels, until a lock wants them; false (nothing made) when the file or the
// texture is not one for that, and the caller loads it whole.
bool MakeDeferredTexture(IDirect3DDevice9* device, const void* data, std::size_t size,
                         const qplat::FileRange& where, const qplat::TextureLoadDesc& desc, DWORD usage,
                         D3DPOOL pool, D3DXIMAGE_INFO* srcInfo, IDirect3DTexture9** texture)
{
    // Any usage flag, such as a render target's, rules the deferred route out.
    if (pool != D3DPOOL_MANAGED || usage != 0)
        return false;
    qplat::TextureImage plan;
    D3DXIMAGE_INFO info{};
    if (FAILED(qplat::PlanTextureImageFromMemory(data, size, desc, plan, &info)) ||
        qplat::IsBlockCompressed(plan.format))
        return false;
    IDirect3DTexture9* t = nullptr;
    // A failure here is not reported: the caller goes on to the full load, and its result is the
    // one returned.
    if (FAILED(device->CreateTexture(plan.width, plan.height, static_cast<UINT>(plan.levels.size()), usage,
                                     plan.format, pool, &t, nullptr)))
        return false;
    // SetTexelSource belongs to this layer's own class, not to the Direct3D interface. The level
    // count must match exactly here, while MakeTexture accepts fewer.
    auto* ours = dynamic_cast<qplat::d3d9::Texture*>(t);
    bool fits = ours != nullptr && t->GetLevelCount() == plan.levels.size();
    for (UINT i = 0; fits && i < plan.levels.size(); ++i) {
        D3DSURFACE_DESC level{};
        fits = SUCCEEDED(t->GetLevelDesc(i, &level)) && level.Width == plan.levels[i].width &&
               level.Height == plan.levels[i].height;
    }
    if (!fits) {
        // Released before returning false, because the full load creates a texture of its own.
        t->Release();
        return false;
    }
    // FileTexels copies or hashes the data while it is constructed, so the caller may free its
    // buffer afterwards.
    ours->SetTexelSource(std::make_shared<FileTexels>(data, size, where, desc, plan));
    *texture = t;
    if (srcInfo != nullptr)
        *srcInfo = info;
    return true;
}

HRESULT CreateFromMemory(IDirect3DDevice9* device, const void* data, std::size_t size, const qplat::FileRange& where,
                         const qplat::TextureLoadDesc& desc, DWORD usage, D3DPOOL pool, D3DXIMAGE_INFO* srcInfo,
                         IDirect3DTexture9** texture)
{
    // A false result has written neither texture nor srcInfo, so the full load starts afresh.
    if (MakeDeferredTexture(device, data, size, where, desc, usage, pool, srcInfo, texture))
        return D3D_OK;
    qplat::TextureImage image;
    D3DXIMAGE_INFO info{};
    const HRESULT loaded = qplat::LoadTextureImageFromMemory(data, size, desc, image, &info);
    if (FAILED(loaded))
        return loaded;
    const HRESULT made = MakeTexture(device, image, usage, pool, texture);
    // The file's information only when both succeeded.
    if (SUCCEEDED(made) && srcInfo != nullptr)
        *srcInfo = info;
    return made;
}

} // namespace

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, LPCVOID srcData, UINT srcDataSize, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* srcInfo, PALETTEENTRY*, IDirect3DTexture9** texture)
{
    if (texture == nullptr)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (device == nullptr || srcData == nullptr || srcDataSize == 0)
        return D3DERR_INVALIDCALL;
    // With an empty range, a deferred texture keeps its own copy of the file.
    return CreateFromMemory(device, srcData, srcDataSize, qplat::FileRange{},
                            LoadDesc(device, width, height, mipLevels, format, filter, mipFilter, colorKey), usage,
                            pool, srcInfo, texture);
}

HRESULT qplat::CreateTextureFromFileRange(IDirect3DDevice9* device, LPCVOID srcData, UINT srcDataSize,
                                          const FileRange& where, UINT width, UINT height, UINT mipLevels,
                                          DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                          DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo,
                                          IDirect3DTexture9** texture)
{
    if (texture == nullptr)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (device == nullptr || srcData == nullptr || srcDataSize == 0)
        return D3DERR_INVALIDCALL;
    // The range must name the same bytes as srcData: they are hashed now and compared when read
    // again.
    return CreateFromMemory(device, srcData, srcDataSize, where,
                            LoadDesc(device, width, height, mipLevels, format, filter, mipFilter, colorKey), usage,
                            pool, srcInfo, texture);
}

HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, LPCSTR srcFile, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                     DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo, PALETTEENTRY*,
                                     IDirect3DTexture9** texture)
{
    if (texture == nullptr)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (device == nullptr || srcFile == nullptr)
        return D3DERR_INVALIDCALL;
    // Lives only until the return, so a deferred texture has to copy it; no range is passed on.
    std::string bytes;
    if (!qplat::ReadImageFile(srcFile, bytes))
        return D3DXERR_INVALIDDATA;
    return CreateFromMemory(device, bytes.data(), bytes.size(), qplat::FileRange{},
                            LoadDesc(device, width, height, mipLevels, format, filter, mipFilter, colorKey), usage,
                            pool, srcInfo, texture);
}

HRESULT D3DXFillTexture(IDirect3DTexture9* texture, LPD3DXFILL2D function, LPVOID data)
{
    if (texture == nullptr || function == nullptr)
        return D3DERR_INVALIDCALL;
    // The first failure ends the loop, and levels already filled keep their new texels.
    for (UINT i = 0; i < texture->GetLevelCount(); ++i) {
        D3DSURFACE_DESC desc{};
        D3DLOCKED_RECT locked{};
        if (FAILED(texture->GetLevelDesc(i, &desc)) || FAILED(texture->LockRect(i, &locked, nullptr, 0)))
            return D3DERR_INVALIDCALL;
        // The view points straight into the locked memory, so it is valid only until UnlockRect.
        qplat::ImageLevelView view;
        view.format = desc.Format;
        view.width = desc.Width;
        view.height = desc.Height;
        view.pitch = static_cast<UINT>(locked.Pitch);
        view.bits = static_cast<BYTE*>(locked.pBits);
        // The result is checked after the unlock, so a failed fill does not leave the level
        // locked.
        const HRESULT hr = qplat::FillImageLevel(view, function, data);
        texture->UnlockRect(i);
        if (FAILED(hr))
            return hr;
    }
    return D3D_OK;
}
