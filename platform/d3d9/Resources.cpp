// Resources of the Direct3D 9 layer: CPU copies that the device uploads.
#include "platform/d3d9/Internal.h"
#include "platform/d3d9/image/PixelFormat.h"

#include <algorithm>
#include <cstring>

using namespace qplat::d3d9;

// Holds the CPU side of the layer's resources together with helpers that turn Direct3D 9 vertex
// formats, pixel formats, sampler states and shaders into GL ones. A lock hands out a pointer into
// a buffer's or texture level's bytes, and the matching unlock marks them dirty for a later
// upload. Texture levels are surfaces owned by their texture, and both references and locks on
// them pass through to it. GL names given up by dying objects are queued in the core under its
// lock, and CollectGarbage, which needs the drawing thread, deletes them.
ULONG qplat::d3d9::RefCounted::AddRef()
{
    return ++m_refs;
}

ULONG qplat::d3d9::RefCounted::Release()
{
    // The new count is kept in a local because the object may be gone by the return, when m_refs
    // can no longer be read.
    const ULONG n = --m_refs;
    if (n == 0)
        delete this;
    return n;
}

namespace qplat::d3d9 {

// The index of a name is its attribute location, as BuildProgram binds it and the layout functions
// use it. The order must therefore follow the kAttr constants, with the colours adjacent and the
// texture coordinates adjacent, since those locations are computed as a base plus an index.
const char* const kAttrNames[kAttrCount] = {"a_Position", "a_BlendWeight", "a_BlendIndices", "a_Normal",
                                            "a_Color0",   "a_Color1",      "a_TexCoord0",    "a_TexCoord1",
                                            "a_TexCoord2", "a_TexCoord3"};

// GL names die on the drawing thread, at its next collection.
void Core::Defer(std::vector<GLuint>& dead, GLuint name)
{
    // Zero is GL's name for no object, so a resource that was not uploaded has nothing to queue.
    if (name == 0)
        return;
    std::lock_guard l(lock);
    // Without GL the name is dropped, so the lists do not grow on a device that has no GL objects
    // to delete.
    if (gl)
        dead.push_back(name);
}

// Takes the queued names out by swapping each list with an empty one, then deletes them with the
// lock released. Other threads can thus keep queueing while GL works; what they add after the swap
// waits for the next call. Needs the GL context to be current.
void Core::CollectGarbage()
{
    std::vector<GLuint> b, t, r, p, s;
    {
        std::lock_guard l(lock);
        b.swap(deadBuffers);
        t.swap(deadTextures);
        r.swap(deadRenderbuffers);
        p.swap(deadPrograms);
        s.swap(deadSamplers);
    }
    for (GLuint name : p)
        glDeleteProgram(name);
    if (!s.empty())
        glDeleteSamplers(static_cast<GLsizei>(s.size()), s.data());
    if (!b.empty())
        glDeleteBuffers(static_cast<GLsizei>(b.size()), b.data());
    // GL may hand a deleted name out again for a new texture, so forgetTexture hears of each one
    // while the name still stands for the old texture. The callback is optional and runs without
    // the core's lock.
    for (GLuint name : t)
        if (forgetTexture)
            forgetTexture(name);
    if (!t.empty())
        glDeleteTextures(static_cast<GLsizei>(t.size()), t.data());
    if (!r.empty())
        glDeleteRenderbuffers(static_cast<GLsizei>(r.size()), r.data());
}

// Converts a Direct3D primitive count to the vertex count that GL draws take. Ten triangles need
// 30 vertices as a list but 12 as a strip or fan, where each triangle after the first adds one
// vertex. An unknown type gives 0.
UINT VertexCount(D3DPRIMITIVETYPE type, UINT n)
{
    switch (type) {
    case D3DPT_POINTLIST: return n;
    case D3DPT_LINELIST: return n * 2;
    case D3DPT_LINESTRIP: return n + 1;
    case D3DPT_TRIANGLELIST: return n * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return n + 2;
    default: return 0;
    }
}

GLenum GlPrimitive(D3DPRIMITIVETYPE type)
{
    switch (type) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    // Triangle lists land here too, along with unknown types, for which VertexCount gives 0
    // vertices.
    default: return GL_TRIANGLES;
    }
}

D3DMATRIX Identity()
{
    D3DMATRIX m{};
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

// Element [i][j] is row i of a times column j of b. With Direct3D's row vectors the product
// applies a first and b second.
void Multiply(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX& out)
{
    // The result is built in a local so that out may be the same matrix as a or b; writing
    // straight to out would change inputs still to be read.
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    out = r;
}

// Walks the FVF fields in the fixed order Direct3D stores them, with off as the running byte
// offset. XYZ, diffuse and one 2-D coordinate set give position at 0, colour at 12, coordinates at
// 16 and a stride of 24. An early return leaves the layout without its valid flag, so callers must
// test that before using it.
Layout LayoutFromFvf(DWORD fvf)
{
    Layout l;
    UINT off = 0;
    const DWORD pos = fvf & D3DFVF_POSITION_MASK;
    if (pos == D3DFVF_XYZRHW) {
        // The position is already in screen space and carries four floats, x, y, z and the
        // reciprocal w, hence 16 bytes rather than 12.
        l.rhw = true;
        l.attribs.push_back({kAttrPosition, 4, GL_FLOAT, GL_FALSE, off, 0});
        off += 16;
    } else if (pos == D3DFVF_XYZ || (pos >= D3DFVF_XYZB1 && pos <= D3DFVF_XYZB5)) {
        l.attribs.push_back({kAttrPosition, 3, GL_FLOAT, GL_FALSE, off, 0});
        off += 12;
        if (pos != D3DFVF_XYZ) {
            int betas = static_cast<int>((pos - D3DFVF_XYZ) / 2);
            // Either flag says that the last beta is four packed bytes of blend indices, not a
            // float weight.
            const bool lastIndex = (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0;
            const int weights = betas - (lastIndex ? 1 : 0);
            if (weights > 0) {
                // A GL attribute has at most four components, so further weights are not passed
                // on, but the offset still steps over all of them to keep the later fields in
                // place.
                l.attribs.push_back({kAttrBlendWeight, std::min(weights, 4), GL_FLOAT, GL_FALSE, off, 0});
                off += 4 * static_cast<UINT>(weights);
            }
            if (lastIndex) {
                // The two packings differ in byte order and scale: a D3DCOLOR arrives swizzled and
                // scaled to 0..1, UBYTE4 as plain values from 0 to 255.
                if ((fvf & D3DFVF_LASTBETA_D3DCOLOR) != 0)
                    l.attribs.push_back({kAttrBlendIndices, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, off, 0});
                else
                    l.attribs.push_back({kAttrBlendIndices, 4, GL_UNSIGNED_BYTE, GL_FALSE, off, 0});
                off += 4;
            }
        }
    } else if (pos != 0) {
        // A position kind not handled above has an unknown size, so no later offset could be
        // worked out. A format with no position at all goes on.
        return l;
    }
    if ((fvf & D3DFVF_NORMAL) != 0) {
        l.hasNormal = true;
        l.attribs.push_back({kAttrNormal, 3, GL_FLOAT, GL_FALSE, off, 0});
        off += 12;
    }
    // Point size has no attribute here, but its four bytes must be skipped or every later field
    // would be read from the wrong place.
    if ((fvf & D3DFVF_PSIZE) != 0)
        off += 4;
    if ((fvf & D3DFVF_DIFFUSE) != 0) {
        l.hasDiffuse = true;
        // A D3DCOLOR lies in memory as blue, green, red, alpha. GL_BGRA in place of a component
        // count makes GL reorder it, and GL accepts that only with normalized set.
        l.attribs.push_back({kAttrColor0, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, off, 0});
        off += 4;
    }
    if ((fvf & D3DFVF_SPECULAR) != 0) {
        l.hasSpecular = true;
        l.attribs.push_back({kAttrColor1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, off, 0});
        off += 4;
    }
    const int texCount = static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    // Each set takes two bits of the FVF from bit 16 up, so eight sets use up its 32 bits; a
    // larger count is rejected.
    if (texCount > 8)
        return l;
    for (int i = 0; i < texCount; ++i) {
        const DWORD code = (fvf >> (16 + 2 * i)) & 3;
        // The two-bit code is not in order of size: 0 means two floats, 1 three, 2 four and 3 one.
        // The common 2-D case is thus the one with no bits set.
        const int size = code == 0 ? 2 : code == 1 ? 3 : code == 2 ? 4 : 1;
        // Sets past the fourth have no attribute, yet still count towards the offset and the
        // stride.
        if (i < 4)
            l.attribs.push_back({kAttrTexCoord0 + static_cast<GLuint>(i), size, GL_FLOAT, GL_FALSE, off, 0});
        off += 4 * static_cast<UINT>(size);
    }
    l.texCoords = texCount;
    l.stride = off;
    l.valid = true;
    return l;
}

// Translates each element's type first, then its usage. An element with a usage or index that has
// no attribute is left out and the rest still count, while an unknown type ends the translation
// with valid not set. The stride is not worked out here, since a declaration does not carry one.
Layout LayoutFromDeclaration(const std::vector<D3DVERTEXELEMENT9>& elements)
{
    Layout l;
    for (const auto& e : elements) {
        Attrib a;
        a.offset = e.Offset;
        a.stream = e.Stream;
        switch (e.Type) {
        case D3DDECLTYPE_FLOAT1: a.size = 1; break;
        case D3DDECLTYPE_FLOAT2: a.size = 2; break;
        case D3DDECLTYPE_FLOAT3: a.size = 3; break;
        case D3DDECLTYPE_FLOAT4: a.size = 4; break;
        case D3DDECLTYPE_D3DCOLOR: a.size = GL_BGRA; a.type = GL_UNSIGNED_BYTE; a.normalized = GL_TRUE; break;
        case D3DDECLTYPE_UBYTE4: a.size = 4; a.type = GL_UNSIGNED_BYTE; break;
        case D3DDECLTYPE_UBYTE4N: a.size = 4; a.type = GL_UNSIGNED_BYTE; a.normalized = GL_TRUE; break;
        case D3DDECLTYPE_SHORT2: a.size = 2; a.type = GL_SHORT; break;
        case D3DDECLTYPE_SHORT4: a.size = 4; a.type = GL_SHORT; break;
        case D3DDECLTYPE_SHORT2N: a.size = 2; a.type = GL_SHORT; a.normalized = GL_TRUE; break;
        case D3DDECLTYPE_SHORT4N: a.size = 4; a.type = GL_SHORT; a.normalized = GL_TRUE; break;
        case D3DDECLTYPE_USHORT2N: a.size = 2; a.type = GL_UNSIGNED_SHORT; a.normalized = GL_TRUE; break;
        case D3DDECLTYPE_USHORT4N: a.size = 4; a.type = GL_UNSIGNED_SHORT; a.normalized = GL_TRUE; break;
        default: return l;
        }
        switch (e.Usage) {
        // Pre-transformed positions set the flag and then share the location of ordinary ones.
        case D3DDECLUSAGE_POSITIONT: l.rhw = true; [[fallthrough]];
        case D3DDECLUSAGE_POSITION:
            if (e.UsageIndex != 0)
                continue;
            a.location = kAttrPosition;
            break;
        case D3DDECLUSAGE_BLENDWEIGHT: a.location = kAttrBlendWeight; break;
        case D3DDECLUSAGE_BLENDINDICES: a.location = kAttrBlendIndices; break;
        case D3DDECLUSAGE_NORMAL:
            if (e.UsageIndex != 0)
                continue;
            a.location = kAttrNormal;
            l.hasNormal = true;
            break;
        case D3DDECLUSAGE_COLOR:
            if (e.UsageIndex > 1)
                continue;
            a.location = kAttrColor0 + e.UsageIndex;
            (e.UsageIndex == 0 ? l.hasDiffuse : l.hasSpecular) = true;
            break;
        case D3DDECLUSAGE_TEXCOORD:
            if (e.UsageIndex > 3)
                continue;
            a.location = kAttrTexCoord0 + e.UsageIndex;
            // Counts up to the highest index seen, not the number of elements: a lone TEXCOORD2
            // gives 3.
            l.texCoords = std::max(l.texCoords, e.UsageIndex + 1);
            break;
        default: continue;
        }
        l.attribs.push_back(a);
    }
    l.valid = true;
    return l;
}

// Fills in the internal format, the upload format and type, the bytes per texel and the swizzle
// that makes GL sample as Direct3D would. For an unsupported format it returns false with f reset
// to its defaults, which makes it the test for what textures can be made of.
bool GlFormatOf(D3DFORMAT format, GlFormat& f)
{
    f = GlFormat{};
    switch (format) {
    case D3DFMT_A8R8G8B8:
        f = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
        return true;
    case D3DFMT_X8R8G8B8:
        // The X formats have a byte or bit with no meaning where alpha would be; the swizzle reads
        // alpha as one whatever was written there.
        f = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
        return true;
    case D3DFMT_A8B8G8R8:
        f = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
        return true;
    case D3DFMT_X8B8G8R8:
        f = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
        return true;
    case D3DFMT_R5G6B5:
        f = {GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
        return true;
    case D3DFMT_A1R5G5B5:
        // The packed 16-bit formats keep alpha in the top bits and blue in the lowest. GL
        // describes that as BGRA with a reversed type, whose first component is in the low bits.
        f = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
        return true;
    case D3DFMT_X1R5G5B5:
        f = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
        return true;
    case D3DFMT_A4R4G4B4:
        f = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
        return true;
    case D3DFMT_A8:
        // GL core has no alpha-only format, so the byte is stored as red and moved to alpha by the
        // swizzle, with the colour reading as zero. L8 uses the same storage but spreads red over
        // all three colours.
        f = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}};
        return true;
    case D3DFMT_L8:
        f = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, {GL_RED, GL_RED, GL_RED, GL_ONE}};
        return true;
    default: return false;
    }
}

// Direct3D keeps the minifying and mip filters apart, while GL wants one combined value. Linear
// minifying with point mips becomes GL_LINEAR_MIPMAP_NEAREST; with no mip filter it is plain
// GL_LINEAR, which samples the base level only.
void SetGlSamplerStates(GLuint sampler, DWORD addressU, DWORD addressV, DWORD magFilter, DWORD minFilter,
                        DWORD mipFilter)
{
    auto wrap = [](DWORD a) {
        return a == D3DTADDRESS_MIRROR ? GL_MIRRORED_REPEAT
               : a == D3DTADDRESS_CLAMP ? GL_CLAMP_TO_EDGE
               : a == D3DTADDRESS_BORDER ? GL_CLAMP_TO_BORDER
                                          : GL_REPEAT;
    };
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, wrap(addressU));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, wrap(addressV));
    // The comparison takes in the filters numbered above linear, such as anisotropic, which are
    // treated as linear.
    const bool minLinear = minFilter >= D3DTEXF_LINEAR;
    GLint minf = minLinear ? GL_LINEAR : GL_NEAREST;
    if (mipFilter == D3DTEXF_POINT)
        minf = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else if (mipFilter >= D3DTEXF_LINEAR)
        minf = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magFilter >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minf);
}

namespace {

// Returns 0 on failure after deleting the shader, and appends the GL log to log when one is given.
// The text is cut at 2047 characters.
GLuint Compile(GLenum kind, const std::string& src, std::string* log)
{
    GLuint s = glCreateShader(kind);
    const char* p = src.c_str();
    glShaderSource(s, 1, &p, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        if (log != nullptr) {
            char buf[2048] = {};
            glGetShaderInfoLog(s, sizeof buf - 1, nullptr, buf);
            *log += buf;
        }
        glDeleteShader(s);
        return 0;
    }
    return s;
}

} // namespace

// Compiles both stages and links them with the attribute locations of kAttrNames. Returns 0 on
// failure, leaving no GL object behind; on success the caller owns the program.
GLuint BuildProgram(const std::string& vertex, const std::string& fragment, std::string* log)
{
    GLuint vs = Compile(GL_VERTEX_SHADER, vertex, log);
    // The fragment shader is not tried after a vertex failure, so the log then holds the vertex
    // errors alone.
    GLuint fs = vs != 0 ? Compile(GL_FRAGMENT_SHADER, fragment, log) : 0;
    if (vs == 0 || fs == 0) {
        if (vs != 0)
            glDeleteShader(vs);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    // Locations take effect at linking, so they must be bound before it. Fixed locations let one
    // vertex layout serve every program built here.
    for (GLuint i = 0; i < kAttrCount; ++i)
        glBindAttribLocation(p, i, kAttrNames[i]);
    glBindFragDataLocation(p, 0, "o_Color");
    glLinkProgram(p);
    // The shaders stay attached, so GL only marks them now and frees them along with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        if (log != nullptr) {
            char buf[2048] = {};
            glGetProgramInfoLog(p, sizeof buf - 1, nullptr, buf);
            *log += buf;
        }
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

} // namespace qplat::d3d9

// Resources.

IDirect3DResource9::~IDirect3DResource9()
{
    // The flag, not the pool, decides, so that a resource destroyed before TrackDefaultPool
    // counted it does not lower the count.
    if (m_trackedDefault && m_core) {
        std::lock_guard l(m_core->lock);
        --m_core->defaultPoolAlive;
    }
}

// Must be called once, after m_core and m_pool are set, because it reads both. The destructor
// takes back what is added here.
void IDirect3DResource9::TrackDefaultPool()
{
    if (m_pool == D3DPOOL_DEFAULT && m_core) {
        std::lock_guard l(m_core->lock);
        ++m_core->defaultPoolAlive;
        m_trackedDefault = true;
    }
}

namespace {

// Vertex and index buffers lock alike: a range of the CPU copy, uploaded
// again at the next draw after the last unlock.
template <class Buffer>
HRESULT LockBufferRange(Buffer& b, UINT offset, UINT size, void** data)
{
    if (data == nullptr)
        return D3DERR_INVALIDCALL;
    *data = nullptr;
    // Subtracting avoids overflow: with 100 bytes, offset 40 and size 4294967290 a 32-bit sum
    // would wrap to 34 and pass, whereas the size is compared with 60 and refused. A size of 0
    // passes and gives the pointer at the offset.
    if (offset > b.m_data.size() || size > b.m_data.size() - offset)
        return D3DERR_INVALIDCALL;
    // Runs before m_lock is taken, so the flush does not start with this function holding the
    // buffer's lock.
    b.m_core->FlushIfDrawing();
    std::lock_guard l(b.m_lock);
    // Locks are counted, not exclusive, so overlapping locks of one buffer are allowed and each
    // needs its own unlock.
    ++b.m_locks;
    *data = b.m_data.data() + offset;
    return D3D_OK;
}

template <class Buffer>
void InitBuffer(Buffer& b, std::shared_ptr<Core> core, UINT length, DWORD usage, D3DPOOL pool)
{
    b.m_core = std::move(core);
    b.m_usage = usage;
    b.m_pool = pool;
    // The bytes start as zeros and are not resized by the lock and unlock code, which keeps the
    // pointers handed out by locks valid.
    b.m_data.assign(length, 0);
    b.TrackDefaultPool();
}

// An unlock without a lock fails and leaves the buffer unmarked. The range is not remembered, so
// the dirty flag stands for the buffer as a whole.
template <class Buffer>
HRESULT UnlockBuffer(Buffer& b)
{
    std::lock_guard l(b.m_lock);
    if (b.m_locks == 0)
        return D3DERR_INVALIDCALL;
    --b.m_locks;
    b.m_dirty = true;
    return D3D_OK;
}

} // namespace

IDirect3DVertexBuffer9* IDirect3DVertexBuffer9::Make(std::shared_ptr<Core> core, UINT length, DWORD usage, DWORD fvf,
                                                     D3DPOOL pool)
{
    auto* b = new IDirect3DVertexBuffer9();
    b->m_fvf = fvf;
    InitBuffer(*b, std::move(core), length, usage, pool);
    return b;
}

IDirect3DVertexBuffer9::~IDirect3DVertexBuffer9()
{
    m_core->DeleteBuffer(m_gl);
}

HRESULT IDirect3DVertexBuffer9::Lock(UINT offset, UINT size, void** data, DWORD)
{
    return LockBufferRange(*this, offset, size, data);
}

HRESULT IDirect3DVertexBuffer9::Unlock() { return UnlockBuffer(*this); }

HRESULT IDirect3DVertexBuffer9::GetDesc(D3DVERTEXBUFFER_DESC* d)
{
    if (d == nullptr)
        return D3DERR_INVALIDCALL;
    *d = D3DVERTEXBUFFER_DESC{D3DFMT_UNKNOWN, D3DRTYPE_VERTEXBUFFER, m_usage, m_pool,
                              static_cast<UINT>(m_data.size()), m_fvf};
    return D3D_OK;
}

IDirect3DIndexBuffer9* IDirect3DIndexBuffer9::Make(std::shared_ptr<Core> core, UINT length, DWORD usage,
                                                   D3DFORMAT format, D3DPOOL pool)
{
    auto* b = new IDirect3DIndexBuffer9();
    b->m_format = format;
    InitBuffer(*b, std::move(core), length, usage, pool);
    return b;
}

IDirect3DIndexBuffer9::~IDirect3DIndexBuffer9()
{
    m_core->DeleteBuffer(m_gl);
}

HRESULT IDirect3DIndexBuffer9::Lock(UINT offset, UINT size, void** data, DWORD)
{
    return LockBufferRange(*this, offset, size, data);
}

HRESULT IDirect3DIndexBuffer9::Unlock() { return UnlockBuffer(*this); }

HRESULT IDirect3DIndexBuffer9::GetDesc(D3DINDEXBUFFER_DESC* d)
{
    if (d == nullptr)
        return D3DERR_INVALIDCALL;
    *d = D3DINDEXBUFFER_DESC{m_format, D3DRTYPE_INDEXBUFFER, m_usage, m_pool, static_cast<UINT>(m_data.size())};
    return D3D_OK;
}

// Works in two steps, as in Direct3D: with elements null it only reports the count, then the
// caller passes an array of that size. The count includes the end marker, which m_elements does
// not hold, so three elements report 4.
HRESULT IDirect3DVertexDeclaration9::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count)
{
    if (count == nullptr)
        return D3DERR_INVALIDCALL;
    const UINT n = static_cast<UINT>(m_elements.size()) + 1;
    if (elements != nullptr) {
        // Too small an array is refused before anything is written to it.
        if (*count < n)
            return D3DERR_INVALIDCALL;
        std::copy(m_elements.begin(), m_elements.end(), elements);
        elements[n - 1] = D3DDECL_END();
    }
    *count = n;
    return D3D_OK;
}

// Surfaces.

ULONG IDirect3DSurface9::AddRef()
{
    // A texture level has no count of its own in use: a reference to it is one to the texture,
    // which keeps both alive. Surfaces without a container use their own count.
    return m_container != nullptr ? m_container->AddRef() : qplat::d3d9::RefCounted::AddRef();
}

ULONG IDirect3DSurface9::Release()
{
    return m_container != nullptr ? m_container->Release() : qplat::d3d9::RefCounted::Release();
}

IDirect3DSurface9::~IDirect3DSurface9()
{
    // Texture levels are made without a core and have no renderbuffer to give back.
    if (m_core)
        m_core->DeleteRenderbuffer(m_glRenderbuffer);
}

HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC* d)
{
    if (d == nullptr)
        return D3DERR_INVALIDCALL;
    *d = D3DSURFACE_DESC{};
    d->Format = m_format;
    d->Type = D3DRTYPE_SURFACE;
    d->Usage = m_kind == Kind::DepthStencil ? D3DUSAGE_DEPTHSTENCIL : m_usage;
    d->Pool = m_pool;
    d->Width = m_width;
    d->Height = m_height;
    return D3D_OK;
}

HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    if (m_kind == Kind::TextureLevel && m_container != nullptr)
        return m_container->LockRect(m_level, locked, rect, flags);
    return D3DERR_INVALIDCALL; // the back buffer and depth surfaces are not lockable
}

HRESULT IDirect3DSurface9::UnlockRect()
{
    if (m_kind == Kind::TextureLevel && m_container != nullptr)
        return m_container->UnlockRect(m_level);
    return D3DERR_INVALIDCALL;
}

// Textures.

IDirect3DTexture9* IDirect3DTexture9::Make(std::shared_ptr<Core> core, UINT width, UINT height, UINT levels,
                                           DWORD usage, D3DFORMAT format, D3DPOOL pool)
{
    // The format lookup both rejects formats without a GL match and supplies the texel size used
    // for the pitches below.
    GlFormat f;
    if (width == 0 || height == 0 || width > 8192 || height > 8192 || !GlFormatOf(format, f))
        return nullptr;
    const UINT full = qplat::FullMipChain(width, height);
    // Zero asks for the full chain, and a longer chain than the size allows is cut to it.
    if (levels == 0 || levels > full)
        levels = full;
    if ((usage & D3DUSAGE_RENDERTARGET) != 0)
        levels = 1;
    auto* t = new IDirect3DTexture9();
    t->m_core = std::move(core);
    t->m_usage = usage;
    t->m_pool = pool;
    t->m_format = format;
    UINT w = width, h = height;
    for (UINT i = 0; i < levels; ++i) {
        Level lv;
        lv.width = w;
        lv.height = h;
        // Rows are packed without padding: a 256 by 64 level at four bytes a texel has a pitch of
        // 1024, and the next level, 128 by 32, one of 512.
        lv.pitch = w * f.bytes;
        lv.bytes.assign(static_cast<std::size_t>(lv.pitch) * h, 0);
        lv.dirtyRect = RECT{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
        t->m_levels.push_back(std::move(lv));
        // Each side halves, rounding down, but stops at 1, so 8 by 2 goes on as 4 by 1, 2 by 1 and
        // 1 by 1.
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    for (UINT i = 0; i < levels; ++i) {
        auto* s = new IDirect3DSurface9();
        s->m_kind = IDirect3DSurface9::Kind::TextureLevel;
        // A plain pointer without a reference, because the texture owns the surface; a counted one
        // would form a cycle and keep both alive for ever.
        s->m_container = t;
        s->m_level = i;
        s->m_width = t->m_levels[i].width;
        s->m_height = t->m_levels[i].height;
        s->m_format = format;
        s->m_pool = pool;
        s->m_usage = usage;
        // The levels are deleted directly. Calling Release on them would go to the texture's count
        // instead.
        t->m_surfaces.emplace_back(s, [](IDirect3DSurface9* p) { delete p; });
    }
    t->TrackDefaultPool();
    return t;
}

IDirect3DTexture9::~IDirect3DTexture9()
{
    m_core->DeleteTexture(m_gl);
    for (auto& s : m_surfaces)
        s->m_container = nullptr;
}

HRESULT IDirect3DTexture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    if (level >= m_surfaces.size())
        return D3DERR_INVALIDCALL;
    return m_surfaces[level]->GetDesc(desc);
}

HRESULT IDirect3DTexture9::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface)
{
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (level >= m_surfaces.size())
        return D3DERR_INVALIDCALL;
    *surface = m_surfaces[level].get();
    // The caller's reference to the surface is counted on the texture, and the surface's Release
    // takes it off there.
    AddRef();
    return D3D_OK;
}

HRESULT IDirect3DTexture9::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD)
{
    if (locked == nullptr || level >= m_levels.size())
        return D3DERR_INVALIDCALL;
    m_core->FlushIfDrawing();
    std::lock_guard l(m_lock);
    Level& lv = m_levels[level];
    // Unlike a buffer, a level takes one lock at a time, since lockRect has room for a single
    // area.
    if (lv.locked)
        return D3DERR_INVALIDCALL;
    GlFormat f;
    GlFormatOf(m_format, f);
    UINT x = 0, y = 0;
    RECT area{0, 0, static_cast<LONG>(lv.width), static_cast<LONG>(lv.height)};
    if (rect != nullptr) {
        // Empty, inverted or outlying rectangles are refused before the level is marked locked, so
        // a failed call needs no unlock.
        if (rect->left < 0 || rect->top < 0 || rect->right > static_cast<LONG>(lv.width) ||
            rect->bottom > static_cast<LONG>(lv.height) || rect->left >= rect->right || rect->top >= rect->bottom)
            return D3DERR_INVALIDCALL;
        x = static_cast<UINT>(rect->left);
        y = static_cast<UINT>(rect->top);
        area = *rect;
    }
    // A level drawn into by the device is read back first.
    if (lv.cpuStale && m_gl != 0 && m_core->OnDrawThread()) {
        glBindTexture(GL_TEXTURE_2D, m_gl);
        // Rows in the CPU copy are packed. With GL's default alignment of 4, a row of three 16-bit
        // texels would be written as 8 bytes instead of 6, shifting the later rows and overrunning
        // the copy.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // The whole level is read even for a partial lock, since clearing cpuStale vouches for all
        // of its bytes.
        glGetTexImage(GL_TEXTURE_2D, static_cast<GLint>(level), f.format, f.type, lv.bytes.data());
        lv.cpuStale = false;
    }
    lv.locked = true;
    lv.lockRect = area;
    locked->Pitch = static_cast<INT>(lv.pitch);
    // The pointer is to the first texel of the area, while the pitch stays that of the full level.
    // At four bytes a texel and a pitch of 1024, left 10 and top 5 give byte 5160.
    locked->pBits = lv.bytes.data() + static_cast<std::size_t>(y) * lv.pitch + static_cast<std::size_t>(x) * f.bytes;
    return D3D_OK;
}

HRESULT IDirect3DTexture9::UnlockRect(UINT level)
{
    std::lock_guard l(m_lock);
    if (level >= m_levels.size() || !m_levels[level].locked)
        return D3DERR_INVALIDCALL;
    // Only what locks covered goes up at the next upload.
    Level& lv = m_levels[level];
    const RECT& a = lv.lockRect;
    RECT& d = lv.dirtyRect;
    // While an upload is pending, the area grows to the box around both: (0,0,16,16) and
    // (32,8,48,24) become (0,0,48,24), texels between them included. Replacing it would lose the
    // earlier change.
    if (lv.dirty)
        d = RECT{std::min(d.left, a.left), std::min(d.top, a.top), std::max(d.right, a.right),
                 std::max(d.bottom, a.bottom)};
    else
        d = a;
    lv.locked = false;
    lv.dirty = true;
    lv.cpuStale = false;
    // A summary for the texture, so that one flag tells whether some level has changed.
    m_anyDirty = true;
    return D3D_OK;
}
