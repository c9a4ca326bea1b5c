// Textures and surfaces.
#include "platform/d3d9/Formats.h"
#include "platform/d3d9/ImageTypes.h"
#include "platform/d3d9/Resources.h"
#include "platform/d3d9/image/PixelFormat.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

namespace qplat::d3d9 {

// Surfaces.

Surface::~Surface()
{
    if (m_info.core)
        m_info.core->DeleteRenderbuffer(m_glRenderbuffer);
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc)
{
    if (desc == nullptr)
        return D3DERR_INVALIDCALL;
    *desc = D3DSURFACE_DESC{};
    desc->Format = m_format;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = m_kind == Kind::DepthStencil ? D3DUSAGE_DEPTHSTENCIL : m_info.usage;
    desc->Pool = m_info.pool;
    desc->Width = m_width;
    desc->Height = m_height;
    return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    if (m_kind == Kind::TextureLevel && m_container != nullptr)
        return m_container->LockRect(m_level, locked, rect, flags);
    return D3DERR_INVALIDCALL; // the back buffer and depth surfaces are not lockable
}

HRESULT Surface::UnlockRect()
{
    if (m_kind == Kind::TextureLevel && m_container != nullptr)
        return m_container->UnlockRect(m_level);
    return D3DERR_INVALIDCALL;
}

// The texture owns its levels and outlives every reference to them.
ULONG TextureLevel::AddRef()
{
    return m_container->AddRef();
}

ULONG TextureLevel::Release()
{
    return m_container->Release();
}

StandaloneSurface::StandaloneSurface(Kind kind, D3DPOOL pool, DWORD usage)
{
    m_kind = kind;
    m_info.pool = pool;
    m_info.usage = usage;
}

// Textures.

Texture* Texture::Create(std::shared_ptr<Core> core, UINT width, UINT height, UINT levels, DWORD usage,
                         D3DFORMAT format, D3DPOOL pool)
{
    GlFormat f;
    if (width == 0 || height == 0 || width > kMaxSurfaceSize || height > kMaxSurfaceSize || !GlFormatOf(format, f))
        return nullptr;
    const UINT full = qplat::FullMipChain(width, height);
    if (levels == 0 || levels > full)
        levels = full;
    if ((usage & D3DUSAGE_RENDERTARGET) != 0)
        levels = 1;
    auto* t = new Texture();
    t->m_info.core = std::move(core);
    t->m_info.usage = usage;
    t->m_info.pool = pool;
    t->m_format = format;
    UINT w = width, h = height;
    for (UINT i = 0; i < levels; ++i) {
        Level lv;
        lv.width = w;
        lv.height = h;
        lv.pitch = w * f.bytes;
        lv.dirtyRect = RECT{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
        t->m_levels.push_back(std::move(lv));
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    for (UINT i = 0; i < levels; ++i) {
        auto s = std::make_unique<TextureLevel>();
        s->m_kind = Surface::Kind::TextureLevel;
        s->m_container = t;
        s->m_level = i;
        s->m_width = t->m_levels[i].width;
        s->m_height = t->m_levels[i].height;
        s->m_format = format;
        s->m_info.pool = pool;
        s->m_info.usage = usage;
        t->m_surfaces.push_back(std::move(s));
    }
    return t;
}

Texture::~Texture()
{
    m_info.core->DeleteTexture(m_gl);
    for (auto& s : m_surfaces)
        s->m_container = nullptr;
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    if (level >= m_surfaces.size())
        return D3DERR_INVALIDCALL;
    return m_surfaces[level]->GetDesc(desc);
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface)
{
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (level >= m_surfaces.size())
        return D3DERR_INVALIDCALL;
    *surface = m_surfaces[level].get();
    AddRef();
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD)
{
    if (locked == nullptr || level >= m_levels.size())
        return D3DERR_INVALIDCALL;
    m_info.core->FlushIfDrawing();
    std::lock_guard l(m_lock);
    Level& lv = m_levels[level];
    if (lv.locked)
        return D3DERR_INVALIDCALL;
    GlFormat f;
    GlFormatOf(m_format, f);
    UINT x = 0, y = 0;
    RECT area{0, 0, static_cast<LONG>(lv.width), static_cast<LONG>(lv.height)};
    if (rect != nullptr) {
        if (rect->left < 0 || rect->top < 0 || rect->right > static_cast<LONG>(lv.width) ||
            rect->bottom > static_cast<LONG>(lv.height) || rect->left >= rect->right || rect->top >= rect->bottom)
            return D3DERR_INVALIDCALL;
        x = static_cast<UINT>(rect->left);
        y = static_cast<UINT>(rect->top);
        area = *rect;
    }
    // Texels that are GL's alone (an uploaded render target, a drawn level,
    // a texture that let its copy go): only the drawing thread can read them
    // back.
    if (lv.cpuStale && m_gl != 0 && !m_info.core->OnDrawThread())
        return D3DERR_INVALIDCALL;
    if (!MakeCpuCopy())
        return m_source && m_source->NeedsFetch() ? D3DXERR_INVALIDDATA : E_OUTOFMEMORY;
    if (lv.cpuStale && m_gl != 0) {
        ++m_info.core->textureBinds;
        glBindTexture(GL_TEXTURE_2D, m_gl);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, static_cast<GLint>(level), f.format, f.type, lv.bytes.data());
        lv.cpuStale = false;
        m_keepCopy = true;
    }
    if (lv.filled) {
        std::vector<D3DCOLOR> row(lv.width, lv.fillColour);
        for (UINT r = 0; r < lv.height; ++r)
            qplat::EncodeTexels(m_format, row.data(), lv.width,
                                lv.bytes.data() + static_cast<std::size_t>(r) * lv.pitch);
        lv.filled = false; // the copy holds it now, and is dirty whole
        lv.dirtyRect = RECT{0, 0, static_cast<LONG>(lv.width), static_cast<LONG>(lv.height)};
    }
    lv.locked = true;
    lv.lockRect = area;
    locked->Pitch = static_cast<INT>(lv.pitch);
    locked->pBits = lv.bytes.data() + static_cast<std::size_t>(y) * lv.pitch + static_cast<std::size_t>(x) * f.bytes;
    return D3D_OK;
}

HRESULT Texture::UnlockRect(UINT level)
{
    bool sendNow = false;
    {
        std::lock_guard l(m_lock);
        if (level >= m_levels.size() || !m_levels[level].locked)
            return D3DERR_INVALIDCALL;
        MarkUnlocked(level);
        // A render target's copy is only a way to GL: on the drawing thread
        // it goes up now and goes, instead of lying beside GL's texels until
        // the first draw.
        sendNow = (m_info.usage & D3DUSAGE_RENDERTARGET) != 0 && m_info.core->OnDrawThread() &&
                  std::none_of(m_levels.begin(), m_levels.end(), [](const Level& lv) { return lv.locked; });
    }
    if (sendNow)
        Upload();
    return D3D_OK;
}

void Texture::MarkUnlocked(UINT level)
{
    // Only what locks covered goes up at the next upload.
    Level& lv = m_levels[level];
    const RECT& a = lv.lockRect;
    RECT& d = lv.dirtyRect;
    if (lv.dirty)
        d = RECT{std::min(d.left, a.left), std::min(d.top, a.top), std::max(d.right, a.right),
                 std::max(d.bottom, a.bottom)};
    else
        d = a;
    lv.locked = false;
    lv.dirty = true;
    lv.cpuStale = false;
    m_anyDirty = true;
}

bool Texture::MakeCpuCopy()
{
    if (m_source) {
        std::vector<std::vector<BYTE>> made;
        if (!m_source->Make(m_levels.size(), made) || made.size() != m_levels.size())
            return false;
        for (std::size_t i = 0; i < made.size(); ++i)
            if (made[i].size() != static_cast<std::size_t>(m_levels[i].pitch) * m_levels[i].height)
                return false;
        try {
            for (std::size_t i = 0; i < made.size(); ++i) {
                m_levels[i].bytes.assign(made[i].begin(), made[i].end());
                std::vector<BYTE>().swap(made[i]);
            }
        } catch (const std::bad_alloc&) {
            for (auto& lv : m_levels)
                TexelBytes().swap(lv.bytes);
            return false;
        }
        // A lock may change the texels: the copy is what they are now.
        m_source.reset();
        m_needsFetch.store(false, std::memory_order_relaxed);
        return true;
    }
    try {
        for (auto& lv : m_levels)
            if (lv.bytes.empty())
                lv.bytes.resize(static_cast<std::size_t>(lv.pitch) * lv.height); // zeros, untouched
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void Texture::SetTexelSource(std::shared_ptr<const TexelSource> source)
{
    std::lock_guard l(m_lock);
    m_source = std::move(source);
    m_needsFetch.store(m_source && m_source->NeedsFetch() && m_glLevels < m_levels.size(),
                       std::memory_order_relaxed);
    for (auto& lv : m_levels)
        TexelBytes().swap(lv.bytes);
}

bool Texture::FetchSource()
{
    std::lock_guard l(m_lock);
    if (!m_source || m_glLevels >= m_levels.size()) {
        m_needsFetch.store(false, std::memory_order_relaxed);
        return true;
    }
    if (!m_source->Fetch())
        return false;
    m_needsFetch.store(false, std::memory_order_relaxed);
    return true;
}

std::size_t Texture::CpuBytes()
{
    std::lock_guard l(m_lock);
    std::size_t bytes = m_source ? m_source->Bytes() : 0;
    for (const auto& lv : m_levels)
        bytes += lv.bytes.capacity();
    return bytes;
}

bool Texture::Upload()
{
    std::lock_guard l(m_lock);
    GlFormat f;
    if (!GlFormatOf(m_format, f))
        return false;
    const bool fresh = m_gl == 0;
    // Levels [from, to) go up whole; those below from are GL's already and
    // take what was locked since. Every level goes up at the first upload:
    // a level a later draw first asked for would be sent in that frame.
    const std::size_t from = fresh ? 0 : m_glLevels;
    const std::size_t to = m_levels.size();
    if (from >= to && !m_anyDirty)
        return true;
    // Whole levels without a CPU copy send the source's texels, made for the
    // upload alone, or zeros (calloc'd: untouched pages cost nothing).
    std::vector<std::vector<BYTE>> made;
    std::unique_ptr<BYTE, decltype(&std::free)> zeros(nullptr, &std::free);
    if (from < to) {
        if (m_source && (!m_source->Make(to, made) || made.size() != to))
            return false;
        std::size_t largest = 0;
        for (std::size_t i = from; i < to; ++i) {
            const std::size_t size = static_cast<std::size_t>(m_levels[i].pitch) * m_levels[i].height;
            if (m_source && made[i].size() != size)
                return false;
            if (!m_source && m_levels[i].bytes.empty() && !m_levels[i].filled)
                largest = std::max(largest, size);
        }
        if (largest != 0) {
            zeros.reset(static_cast<BYTE*>(std::calloc(largest, 1)));
            if (!zeros)
                return false;
        }
    }
    ++m_info.core->textureBinds;
    ++m_version;
    if (fresh) {
        glGenTextures(1, &m_gl);
        glBindTexture(GL_TEXTURE_2D, m_gl);
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
    } else {
        glBindTexture(GL_TEXTURE_2D, m_gl);
    }
    // The driver lays out room for every level up to the maximum: only
    // those GL holds.
    if (to > m_glLevels)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(to) - 1);
    for (std::size_t i = 0; i < m_levels.size(); ++i) {
        auto& lv = m_levels[i];
        const RECT& r = lv.dirtyRect;
        if (i >= from && i < to) {
            const BYTE* texels = m_source         ? made[i].data()
                                 : lv.filled      ? nullptr
                                 : lv.bytes.empty() ? zeros.get()
                                                    : lv.bytes.data();
            glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), f.internal, static_cast<GLsizei>(lv.width),
                         static_cast<GLsizei>(lv.height), 0, f.format, f.type, texels);
            if (lv.filled && !SendFill(i, f))
                return false;
        } else if (i >= to || !lv.dirty) {
            continue; // not in GL yet, or nothing new
        } else if (lv.filled) {
            if (!SendFill(i, f))
                return false;
        } else if (r.right > r.left && r.bottom > r.top) {
            // Only the locked area: a glyph atlas gains a line at a time.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(lv.width));
            glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), r.left, r.top, r.right - r.left, r.bottom - r.top,
                            f.format, f.type,
                            lv.bytes.data() + static_cast<std::size_t>(r.top) * lv.pitch +
                                static_cast<std::size_t>(r.left) * f.bytes);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        }
        lv.dirty = false;
        lv.dirtyRect = RECT{};
    }
    m_glLevels = std::max(m_glLevels, to);
    m_anyDirty = false;
    m_needsFetch.store(false, std::memory_order_relaxed);
    DropCpuCopy(f);
    // A source kept for a later lock reads its file again then.
    if (m_source)
        m_source->Trim();
    return true;
}

void Texture::DropCpuCopy(const GlFormat& f)
{
    // A render target is drawn into on the GL side: its CPU copy is read
    // back when a lock wants it, not kept beside GL's. Any other texture
    // lets its copy go while no lock after its first upload has shown it to
    // be one that is locked again, unless it is dynamic (made to be locked)
    // or GL's texels would not read back as the same bytes.
    const bool renderTarget = (m_info.usage & D3DUSAGE_RENDERTARGET) != 0;
    const bool exact = f.type == GL_UNSIGNED_BYTE;
    if (!renderTarget && (m_keepCopy || !exact || (m_info.usage & D3DUSAGE_DYNAMIC) != 0))
        return;
    if (m_glLevels < m_levels.size())
        return;
    for (const auto& lv : m_levels)
        if (lv.locked)
            return;
    for (auto& lv : m_levels) {
        TexelBytes().swap(lv.bytes);
        lv.cpuStale = true;
    }
    m_source.reset();
}

HRESULT Texture::FillLevel(UINT level, const RECT* rect, D3DCOLOR colour)
{
    if (level >= m_levels.size())
        return D3DERR_INVALIDCALL;
    const Level& whole = m_levels[level];
    const bool all = rect == nullptr || (rect->left <= 0 && rect->top <= 0 &&
                                         rect->right >= static_cast<LONG>(whole.width) &&
                                         rect->bottom >= static_cast<LONG>(whole.height));
    if (!all) {
        // A part of the level: its texels around it stay, so through a lock.
        D3DLOCKED_RECT locked{};
        const HRESULT hr = LockRect(level, &locked, rect, 0);
        if (FAILED(hr))
            return hr;
        const UINT w = static_cast<UINT>(rect->right - rect->left);
        std::vector<D3DCOLOR> row(w, colour);
        for (LONG y = rect->top; y < rect->bottom; ++y)
            qplat::EncodeTexels(m_format, row.data(), w,
                                static_cast<BYTE*>(locked.pBits) +
                                    static_cast<std::size_t>(y - rect->top) * locked.Pitch);
        return UnlockRect(level);
    }
    m_info.core->FlushIfDrawing();
    bool sendNow = false;
    {
        std::lock_guard l(m_lock);
        Level& lv = m_levels[level];
        if (lv.locked)
            return D3DERR_INVALIDCALL;
        TexelBytes().swap(lv.bytes);
        lv.filled = true;
        lv.fillColour = colour;
        lv.dirty = true;
        lv.cpuStale = false;
        lv.dirtyRect = RECT{0, 0, static_cast<LONG>(lv.width), static_cast<LONG>(lv.height)};
        m_anyDirty = true;
        sendNow = m_info.core->OnDrawThread() &&
                  std::none_of(m_levels.begin(), m_levels.end(), [](const Level& x) { return x.locked; });
    }
    // As a render target's unlock: on the drawing thread GL takes it now.
    if (sendNow && !Upload())
        return E_OUTOFMEMORY;
    return D3D_OK;
}

bool Texture::SendFill(std::size_t level, const GlFormat& f)
{
    Level& lv = m_levels[level];
    // About 256 KB a band: a 2048 x 2048 target goes up in 64 bands.
    constexpr std::size_t kBandBytes = 256 * 1024;
    const UINT rows = std::max<UINT>(1, std::min<UINT>(lv.height, static_cast<UINT>(kBandBytes / lv.pitch)));
    std::vector<BYTE> band;
    try {
        band.resize(static_cast<std::size_t>(lv.pitch) * rows);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::vector<D3DCOLOR> row(lv.width, lv.fillColour);
    qplat::EncodeTexels(m_format, row.data(), lv.width, band.data());
    for (UINT r = 1; r < rows; ++r)
        std::copy_n(band.data(), lv.pitch, band.data() + static_cast<std::size_t>(r) * lv.pitch);
    for (UINT y = 0; y < lv.height; y += rows)
        glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), 0, static_cast<GLint>(y),
                        static_cast<GLsizei>(lv.width), static_cast<GLsizei>(std::min(rows, lv.height - y)), f.format,
                        f.type, band.data());
    lv.filled = false;
    return true;
}

void Texture::MarkDrawnInto(UINT level)
{
    std::lock_guard l(m_lock);
    m_levels[level].cpuStale = true;
}

} // namespace qplat::d3d9
