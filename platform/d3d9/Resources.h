// The device's resources: CPU copies that the device uploads to GL on the
// drawing thread, at first use or after an unlock. Each counts its references
// through qplat::ComObject; a texture's levels share their texture's count.
#pragma once

#include "platform/d3d9/Core.h"
#include "platform/d3d9/D3D9.h"
#include "platform/win32/ComObject.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace qplat::d3d9 {

class Texture;
struct GlFormat;

// What every resource keeps besides its data.
class ResourceInfo {
public:
    std::shared_ptr<Core> core;
    D3DPOOL pool = D3DPOOL_MANAGED;
    DWORD usage = 0;

    ResourceInfo() = default;
    ResourceInfo(const ResourceInfo&) = delete;
    ResourceInfo& operator=(const ResourceInfo&) = delete;
};

// Vertex and index buffers alike: a CPU copy, locked by range and uploaded
// again at the next draw after the last unlock.
template <class Interface>
class Buffer : public qplat::ComObject<Interface> {
public:
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;

    // GL side: makes or refreshes the GL buffer, bound to target; its name.
    // bound is what the caller knows to be bound to target, kept true here.
    GLuint Upload(GLenum target, GLuint& bound);
    // Unlocked in the current scene or the one before, as a buffer that is
    // rewritten for every draw is.
    bool WrittenLately() const
    {
        const std::uint64_t w = m_writtenScene.load(std::memory_order_relaxed);
        return w != 0 && w >= m_info.core->scenes.load(std::memory_order_relaxed);
    }

    ResourceInfo m_info;
    std::mutex m_lock;
    std::vector<BYTE> m_data;
    GLuint m_gl = 0;
    bool m_dirty = true;
    int m_locks = 0;
    // The scenes begun at the last unlock, plus one; 0 before the first.
    std::atomic<std::uint64_t> m_writtenScene{0};

protected:
    Buffer(std::shared_ptr<Core> core, UINT length, DWORD usage, D3DPOOL pool);
    ~Buffer() override;
    // The data has changed (an unlock); m_lock is held.
    virtual void Changed() {}
};

class VertexBuffer final : public Buffer<IDirect3DVertexBuffer9> {
public:
    static VertexBuffer* Create(std::shared_ptr<Core> core, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);

    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;
    D3DRESOURCETYPE GetType() const override { return D3DRTYPE_VERTEXBUFFER; }

    DWORD m_fvf = 0;

private:
    using Buffer::Buffer;
    ~VertexBuffer() override = default;
};

class IndexBuffer final : public Buffer<IDirect3DIndexBuffer9> {
public:
    static IndexBuffer* Create(std::shared_ptr<Core> core, UINT length, DWORD usage, D3DFORMAT format,
                               D3DPOOL pool);

    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
    D3DRESOURCETYPE GetType() const override { return D3DRTYPE_INDEXBUFFER; }

    D3DFORMAT m_format = D3DFMT_INDEX16;
    // The smallest and largest index the buffer holds, found at every unlock,
    // so that a draw is checked against its vertices without reading them.
    std::atomic<UINT> m_minIndex{0};
    std::atomic<UINT> m_maxIndex{0};

    // The smallest and largest of count indices from first (m_lock is taken);
    // false when the buffer holds fewer.
    bool RangeOf(UINT first, UINT count, UINT& minIndex, UINT& maxIndex);

private:
    using Buffer::Buffer;
    ~IndexBuffer() override = default;
    void Changed() override;
};

// What every surface is. The count is its subclass's: a texture level
// shares its texture's, the others have their own.
class Surface : public IDirect3DSurface9 {
public:
    enum class Kind { TextureLevel, BackBuffer, DepthStencil };

    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;
    D3DRESOURCETYPE GetType() const override { return D3DRTYPE_SURFACE; }

    Kind m_kind = Kind::TextureLevel;
    Texture* m_container = nullptr; // texture levels
    UINT m_level = 0;
    UINT m_width = 0;
    UINT m_height = 0;
    D3DFORMAT m_format = D3DFMT_UNKNOWN;
    // Depth-stencil surfaces made by CreateDepthStencilSurface; the automatic
    // one has none (the back buffer's renderbuffer is the GL back end's).
    // Its storage is made when a framebuffer first takes it: the driver
    // clears a renderbuffer's whole store when it is made, and a surface
    // that is never drawn with costs nothing.
    GLuint m_glRenderbuffer = 0;
    bool m_glStorage = false;
    ResourceInfo m_info;

protected:
    Surface() = default;
    ~Surface();
};

// A level of a texture: its references are its texture's, which owns it.
class TextureLevel final : public Surface {
public:
    ULONG AddRef() override;
    ULONG Release() override;
};

// A surface with a count of its own: the back buffer, the automatic
// depth-stencil surface, and those CreateDepthStencilSurface makes.
class StandaloneSurface final : public qplat::ComObject<Surface> {
public:
    StandaloneSurface(Kind kind, D3DPOOL pool, DWORD usage);
    // Reset refuses while anyone but the device holds the implicit surfaces.
    using ComObject::RefCount;

private:
    ~StandaloneSurface() override = default;
};

// Gives memory that reads as zeros from the start: a level's CPU copy is
// made zero by calloc, whose large blocks are fresh pages that cost nothing
// until written, so an atlas costs what its filled rows do. Elements made
// without a value are left as they are (zero).
template <class T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <class U>
    ZeroedAllocator(const ZeroedAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        void* p = std::calloc(n, sizeof(T));
        if (p == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }
    template <class U>
    void construct(U*) noexcept
    {
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const ZeroedAllocator<U>&) const noexcept
    {
        return true;
    }
};

using TexelBytes = std::vector<BYTE, ZeroedAllocator<BYTE>>;

// Makes a texture's texels when they are first needed, from something much
// smaller than the texels (the compressed file the texture was loaded from).
class TexelSource {
public:
    virtual ~TexelSource() = default;
    // The texels of the first count levels, rows packed at the level's
    // pitch, largest first; false when they cannot be made.
    virtual bool Make(std::size_t count, std::vector<std::vector<BYTE>>& levels) const = 0;
    // What the source itself holds.
    virtual std::size_t Bytes() const = 0;
    // A source that holds only where its file lies: Fetch reads it back for
    // Make (false when it cannot be read, or is not what was loaded), Trim
    // lets it go again. One that holds its file needs neither.
    virtual bool NeedsFetch() const { return false; }
    virtual bool Fetch() const { return true; }
    virtual void Trim() const {}
};

class Texture final : public qplat::ComObject<IDirect3DTexture9> {
public:
    struct Level {
        UINT width = 0;
        UINT height = 0;
        UINT pitch = 0;
        // Empty until a lock needs it: until then the level is all zeros, the
        // texture's source's, or GL's alone (cpuStale).
        TexelBytes bytes;
        bool dirty = true;     // CPU copy newer than GL
        bool cpuStale = false; // GL newer than CPU copy (drawn into)
        bool locked = false;
        // The whole level is fillColour, sent at the next upload (no copy).
        bool filled = false;
        D3DCOLOR fillColour = 0;
        RECT lockRect{};  // what the current lock may write
        RECT dirtyRect{}; // what the next upload sends, when dirty
    };

    // Null when the size or format is not one the device takes.
    static Texture* Create(std::shared_ptr<Core> core, UINT width, UINT height, UINT levels, DWORD usage,
                           D3DFORMAT format, D3DPOOL pool);

    DWORD GetLevelCount() const override { return static_cast<DWORD>(m_levels.size()); }
    D3DRESOURCETYPE GetType() const override { return D3DRTYPE_TEXTURE; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;

    // GL side, drawing thread: makes the GL texture, or sends what was locked
    // since the last upload; false when the texture cannot be drawn. A
    // texture not locked since it first went up keeps no texels of its own
    // after it (see DropCpuCopy).
    bool Upload();
    // GL has drawn into the level: its next lock reads it back first.
    void MarkDrawnInto(UINT level);
    // The level (or the rectangle of it) becomes colour. A whole level holds
    // no texels for it: its next upload sends the colour in bands.
    HRESULT FillLevel(UINT level, const RECT* rect, D3DCOLOR colour);
    // The texels come from source from now on; the levels hold none until a
    // lock. An upload makes them only for as long as it takes.
    void SetTexelSource(std::shared_ptr<const TexelSource> source);
    // What the CPU copies and the source hold.
    std::size_t CpuBytes();
    // Before a draw with the texture: reads back the file its texels are
    // made from, where its source holds only where that lies; false when it
    // cannot be read (the draw then fails). Cheap once done: NeedsFetch.
    bool FetchSource();
    bool NeedsFetch() const { return m_needsFetch.load(std::memory_order_relaxed); }

    ResourceInfo m_info;
    std::mutex m_lock;
    std::vector<Level> m_levels;
    D3DFORMAT m_format = D3DFMT_UNKNOWN;
    GLuint m_gl = 0;
    bool m_anyDirty = true;
    std::size_t m_glLevels = 0; // levels the GL texture holds, from the top
    std::uint64_t m_version = 0; // counts the uploads that changed the GL texture
    std::vector<std::unique_ptr<TextureLevel>> m_surfaces;

private:
    Texture() = default;
    ~Texture() override;
    // Marks what a lock of the level covered for the next upload (m_lock held).
    void MarkUnlocked(UINT level);
    // Gives every level its CPU copy (m_lock held); false when it cannot be made.
    bool MakeCpuCopy();
    // Sends a filled level's colour to GL in bands of rows (m_lock held,
    // the texture bound); false when there is no room for a band.
    bool SendFill(std::size_t level, const GlFormat& f);
    // After an upload of every level (m_lock held): GL holds the texels, so a
    // texture that no lock has touched since it first went up lets its
    // copies and its source go; a later lock on the drawing thread reads GL
    // back, and the texture keeps its copy from then on.
    void DropCpuCopy(const GlFormat& f);

    // A lock read GL back: the texture is one that is locked again.
    bool m_keepCopy = false;
    std::shared_ptr<const TexelSource> m_source;
    // The source must read its file back before the texels can go to GL.
    std::atomic<bool> m_needsFetch{false};
};

} // namespace qplat::d3d9
