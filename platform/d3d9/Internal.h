// Shared internals of the Direct3D 9 layer: the GL side of devices and resources.
#pragma once

#include "platform/d3d9/D3D9.h"

#include <epoxy/gl.h>

#include <SDL.h>

#include <array>
#include <functional>
#include <map>
#include <thread>
#include <unordered_map>

namespace qplat::d3d9 {

// What a device and its resources share; outlives either.
struct Core {
    std::mutex lock;
    bool headless = true;
    bool gl = false; // the GL context is alive
    std::thread::id drawThread;
    std::vector<GLuint> deadBuffers;
    std::vector<GLuint> deadTextures;
    std::vector<GLuint> deadRenderbuffers;
    std::vector<GLuint> deadPrograms;
    std::vector<GLuint> deadSamplers;
    int defaultPoolAlive = 0;
    // Sends the pending merged draw before a resource it may use changes.
    std::function<void()> flush;
    // Called with a texture GL name that goes away (framebuffers that use it).
    std::function<void(GLuint)> forgetTexture;

    bool OnDrawThread() const { return gl && std::this_thread::get_id() == drawThread; }
    void FlushIfDrawing()
    {
        if (OnDrawThread() && flush)
            flush();
    }
    void DeleteBuffer(GLuint name) { Defer(deadBuffers, name); }
    void DeleteTexture(GLuint name) { Defer(deadTextures, name); }
    void DeleteRenderbuffer(GLuint name) { Defer(deadRenderbuffers, name); }
    void DeleteProgram(GLuint name) { Defer(deadPrograms, name); }
    void DeleteSampler(GLuint name) { Defer(deadSamplers, name); }
    void CollectGarbage(); // draw thread only

private:
    void Defer(std::vector<GLuint>& dead, GLuint name);
};

// Generic attribute locations, by vertex element usage. Effect and generated
// shaders bind their inputs to these names.
enum : GLuint {
    kAttrPosition = 0,
    kAttrBlendWeight = 1,
    kAttrBlendIndices = 2,
    kAttrNormal = 3,
    kAttrColor0 = 4,
    kAttrColor1 = 5,
    kAttrTexCoord0 = 6,
    kAttrCount = 10,
};
extern const char* const kAttrNames[kAttrCount];

struct Attrib {
    GLuint location = 0;
    GLint size = 0; // or GL_BGRA
    GLenum type = GL_FLOAT;
    GLboolean normalized = GL_FALSE;
    UINT offset = 0;
    UINT stream = 0;
};

struct Layout {
    bool valid = false;
    std::vector<Attrib> attribs;
    bool rhw = false;
    bool hasNormal = false;
    bool hasDiffuse = false;
    bool hasSpecular = false;
    int texCoords = 0;
    UINT stride = 0; // FVF layouts
};
Layout LayoutFromFvf(DWORD fvf);
Layout LayoutFromDeclaration(const std::vector<D3DVERTEXELEMENT9>& elements);

// Compiles and links a program with the attribute names bound; 0 and a log on failure.
GLuint BuildProgram(const std::string& vertex, const std::string& fragment, std::string* log);

// GL format of a texture format; false when unsupported.
struct GlFormat {
    GLint internal = 0;
    GLenum format = 0;
    GLenum type = 0;
    UINT bytes = 0; // per pixel
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
};
bool GlFormatOf(D3DFORMAT format, GlFormat& out);

// Address and filter states onto a GL sampler object.
void SetGlSamplerStates(GLuint sampler, DWORD addressU, DWORD addressV, DWORD magFilter, DWORD minFilter,
                        DWORD mipFilter);

// The program an effect pass draws with, instead of the generated one.
class ProgramHook {
public:
    virtual ~ProgramHook() = default;
    // Binds the program and its parameters; false when the pass cannot draw.
    virtual bool Prepare(DeviceImpl& device) = 0;
    virtual GLint AlphaFuncLocation() const = 0;
    virtual GLint AlphaRefLocation() const = 0;
};

struct Stream {
    IDirect3DVertexBuffer9* buffer = nullptr;
    UINT offset = 0;
    UINT stride = 0;
};

struct FfProgram {
    GLuint program = 0;
    std::uint64_t uploadedGen = ~0ull;
    std::unordered_map<std::string, GLint> loc;
    GLint Loc(const char* name)
    {
        auto it = loc.find(name);
        if (it != loc.end())
            return it->second;
        const GLint l = glGetUniformLocation(program, name);
        loc.emplace(name, l);
        return l;
    }
};

struct DeviceImpl {
    IDirect3DDevice9* self = nullptr;
    std::shared_ptr<Core> core;
    HWND window = nullptr;
    SDL_Window* sdl = nullptr;
    SDL_GLContext context = nullptr;
    D3DPRESENT_PARAMETERS params{};
    D3DCAPS9 caps{};
    bool noShaders = false;

    // Loss and reset.
    bool lost = false;
    int lostChecks = 0;
    int failResets = 0;
    bool inScene = false;

    // Trace and counters.
    std::atomic<bool> tracing{false};
    std::mutex traceLock; // resources may be created on other threads
    std::vector<D3D9Call> trace;
    D3D9Stats stats;

    // Direct3D state.
    std::array<DWORD, D3DRS_COUNT> rs{};
    DWORD tss[8][D3DTSS_COUNT] = {};
    DWORD samp[16][D3DSAMP_COUNT] = {};
    std::vector<D3DMATRIX> worlds;
    D3DMATRIX view{};
    D3DMATRIX proj{};
    D3DMATERIAL9 material{};
    std::map<DWORD, D3DLIGHT9> lights;
    std::map<DWORD, bool> lightOn;
    D3DVIEWPORT9 viewport{};
    RECT scissor{};
    DWORD fvf = 0;
    IDirect3DVertexDeclaration9* decl = nullptr;
    Stream streams[16];
    IDirect3DIndexBuffer9* indices = nullptr;
    IDirect3DBaseTexture9* textures[16] = {};
    IDirect3DSurface9* renderTarget = nullptr;
    IDirect3DSurface9* depthStencil = nullptr;
    IDirect3DSurface9* backBuffer = nullptr;
    IDirect3DSurface9* autoDepth = nullptr;
    ProgramHook* hook = nullptr;

    // GL objects.
    GLuint backColor = 0;
    GLuint backDepth = 0;
    GLuint backFbo = 0;
    GLuint vao = 0;
    GLuint streamVbo = 0;
    GLuint streamIbo = 0;
    std::size_t streamVboSize = 0;
    std::size_t streamVboUsed = 0;
    std::size_t streamIboSize = 0;
    std::size_t streamIboUsed = 0;
    GLuint samplers[16] = {};
    bool samplerDirty[16] = {};
    std::unordered_map<std::uint64_t, FfProgram> ffPrograms;
    std::map<std::pair<GLuint, GLuint>, GLuint> fbos; // (texture/level key, depth) -> fbo
    bool glStateDirty = true;
    std::uint64_t ffGen = 1;
    GLuint currentProgram = 0;

    // Merged user-pointer draws.
    bool merge = true;
    std::vector<BYTE> batchVerts;
    std::vector<GLuint> batchIdx;
    UINT batchStride = 0;
    UINT batchVertexCount = 0;
    DWORD batchFvf = 0;
    IDirect3DVertexDeclaration9* batchDecl = nullptr;

    void Trace(const char* method, std::uint64_t a = 0, std::uint64_t b = 0, std::uint64_t c = 0)
    {
        if (tracing.load(std::memory_order_relaxed)) {
            std::lock_guard l(traceLock);
            trace.push_back(D3D9Call{method, a, b, c});
        }
    }
    bool HasGl() const { return core->gl; }
    void Changing() // a state is about to change: the merged draw ends here
    {
        if (!batchIdx.empty())
            FlushBatch();
    }

    void SetDefaultState();
    void FlushBatch();
    bool CreateGl();
    void DestroyGl();
    bool CreateBackBuffer(UINT width, UINT height);
    void ReleaseBackBuffer();
    Layout CurrentLayout() const;
    bool PrepareDraw(const Layout& layout);
    void SetupAttribs(const Layout& layout, const std::vector<std::pair<GLuint, std::size_t>>& streamBases,
                      const UINT* strides);
    bool UploadTexture(IDirect3DBaseTexture9* texture);
    void BindTexture(GLuint unit, IDirect3DBaseTexture9* texture, DWORD sampler);
    GLuint FramebufferFor(IDirect3DSurface9* color, IDirect3DSurface9* depth);
    void ApplyRasterState();
    FfProgram* FixedFunctionProgram(const Layout& layout);
    void UploadFixedFunction(FfProgram& p, const Layout& layout);
    void StreamUpload(const void* verts, std::size_t bytes, const GLuint* idx, std::size_t count,
                      std::size_t& vertexBase, std::size_t& indexBase);
    HRESULT DrawDirect(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride,
                       const void* indices, D3DFORMAT indexFormat, UINT vertexCount);
    void AlphaTestUniforms(GLint funcLoc, GLint refLoc);
    bool ReadBack(std::vector<D3DCOLOR>& pixels, UINT& w, UINT& h);
};

// Makes slot hold v: a reference on the new object first, then the old one
// given up, so that binding the object already held is safe.
template <class T>
void Rebind(T*& slot, T* v)
{
    if (v != nullptr)
        v->AddRef();
    if (slot != nullptr)
        slot->Release();
    slot = v;
}

// Gives up the reference slot holds, if any.
template <class T>
void Drop(T*& slot)
{
    if (slot != nullptr)
        slot->Release();
    slot = nullptr;
}

UINT VertexCount(D3DPRIMITIVETYPE type, UINT primitives);
GLenum GlPrimitive(D3DPRIMITIVETYPE type);
void Multiply(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX& out); // a then b (row vectors)
D3DMATRIX Identity();

} // namespace qplat::d3d9
