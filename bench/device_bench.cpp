// 10,000 textured sprites a frame through the device, one DrawPrimitiveUP
// each with the same state (as the engine draws sprites), beside one
// hand-written GL draw of the same quads from one buffer.
#include "platform/d3d9/D3D9Testing.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kQuads = 10000;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr float kSize = 16.0f;

// The field order is a contract with the FVF set in Open: four floats of position, the colour at
// byte 16, the texture coordinates at byte 20, 28 bytes in all. The attribute offsets in
// BM_HandWrittenGl rely on the same layout.
struct SpriteVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};

LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    return DefWindowProcA(w, m, wp, lp);
}

// Holds raw pointers and has no destructor, so the benchmarks call Close on every way out, after a
// failed Open too. Fields that Open did not reach stay null, and Close tests for that.
struct Scene {
    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DTexture9* texture = nullptr;
    std::vector<SpriteVertex> quads; // 4 per sprite

    bool Open()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = "DeviceBench";
        RegisterClassExA(&wc);
        window = CreateWindowExA(0, "DeviceBench", "DeviceBench", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        // Without a window Direct3DCreate9 is not called, so the one null test below covers both
        // failures.
        d3d = window != nullptr ? Direct3DCreate9(D3D_SDK_VERSION) : nullptr;
        if (d3d == nullptr)
            return false;
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = TRUE;
        pp.hDeviceWindow = window;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &device)))
            return false;
        // A small texture through the layer's own texture object.
        if (FAILED(device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr)))
            return false;
        D3DLOCKED_RECT r{};
        texture->LockRect(0, &r, nullptr, 0);
        // Bit 2 of x ^ y makes a checkerboard of 4 x 4 texel squares: (4, 0) gives 4 and opaque
        // white, (4, 4) gives 0 and the half-transparent orange. BM_HandWrittenGl builds the same
        // pattern.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                static_cast<D3DCOLOR*>(r.pBits)[y * 16 + x] = ((x ^ y) & 4) != 0 ? 0xFFFFFFFF : 0x80FF8040;
        texture->UnlockRect(0);
        // The engine's sprite states.
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        // Only pixels with an alpha above 5 pass. The fragment shader kFs repeats this test by
        // hand, so a new limit has to be set in both places.
        device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        device->SetRenderState(D3DRS_ALPHAREF, 5);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetTexture(0, texture);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        // A fixed seed gives both benchmarks the same positions and colours within one run, so
        // they draw the same quads.
        std::srand(7);
        for (int i = 0; i < kQuads; ++i) {
            // The remainder keeps each sprite inside the window: x is at most 1007, so its right
            // edge is at most 1023 of 1024, and y is at most 751, so its bottom edge is at most
            // 767 of 768.
            const float x = static_cast<float>(std::rand() % (kWidth - 16));
            const float y = static_cast<float>(std::rand() % (kHeight - 16));
            const D3DCOLOR c = 0xFF000000u | static_cast<D3DCOLOR>(std::rand() & 0xFFFFFF);
            // Corners run clockwise from the top left, so a fan of two triangles covers the square
            // as 0, 1, 2 and 0, 2, 3. Positions are already in pixels, with rhw 1.
            quads.push_back({x, y, 0, 1, c, 0, 0});
            quads.push_back({x + kSize, y, 0, 1, c, 1, 0});
            quads.push_back({x + kSize, y + kSize, 0, 1, c, 1, 1});
            quads.push_back({x, y + kSize, 0, 1, c, 0, 1});
        }
        return true;
    }

    // Releases in the reverse of the order of creation: the texture is unbound and released while
    // the device still exists, and the window goes last. A texture implies a device, since Open
    // makes the device first. The final reset nulls the pointers, so a second call does nothing.
    void Close()
    {
        if (texture != nullptr) {
            device->SetTexture(0, nullptr);
            texture->Release();
        }
        if (device != nullptr)
            device->Release();
        if (d3d != nullptr)
            d3d->Release();
        if (window != nullptr)
            DestroyWindow(window);
        *this = Scene{};
    }
};

void BM_DeviceSprites(benchmark::State& state)
{
    Scene s;
    if (!s.Open()) {
        state.SkipWithError("no GL device");
        s.Close();
        return;
    }
    // The benchmark's argument switches merging of draws on or off. The statistics are reset after
    // Open, so the per-frame counters divide only what the timed loop has drawn.
    qplat::D3D9SetMergeDraws(s.device, state.range(0) != 0);
    qplat::D3D9ResetStats(s.device);
    std::uint64_t frames = 0;
    for (auto _ : state) {
        s.device->BeginScene();
        s.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        // Sprite i starts at vertex 4 * i, and the fan reads that vertex and the three after it.
        for (int i = 0; i < kQuads; ++i)
            s.device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, &s.quads[static_cast<std::size_t>(i) * 4],
                                      sizeof(SpriteVertex));
        s.device->EndScene();
        qplat::D3D9Flush(s.device); // wait for the GL work, so the time is the frame's
        ++frames;
    }
    const auto stats = qplat::D3D9GetStats(s.device);
    state.counters["gl_draws_per_frame"] = frames != 0 ? static_cast<double>(stats.glDraws) / frames : 0.0;
    state.counters["device_draws_per_frame"] = frames != 0 ? static_cast<double>(stats.draws) / frames : 0.0;
    s.Close();
}
BENCHMARK(BM_DeviceSprites)->Arg(1)->ArgName("merged")->Unit(benchmark::kMillisecond);
// The unmerged run has a fixed count of five iterations, where the merged one leaves the count to
// the library.
BENCHMARK(BM_DeviceSprites)->Arg(0)->ArgName("merged")->Unit(benchmark::kMillisecond)->Iterations(5);

// Turns pixels into clip space: 512 and 384 are half of kWidth and kHeight and must change with
// them. Pixel (0, 0) becomes (-1, 1) and (1024, 768) becomes (1, -1); y is flipped because it
// grows downwards in the vertices and upwards in GL.
const char* const kVs = R"(#version 330 core
in vec4 a_Position;
in vec4 a_Color0;
in vec2 a_TexCoord0;
out vec4 v_Color;
out vec2 v_Tex;
void main()
{
    gl_Position = vec4(a_Position.x / 512.0 - 1.0, 1.0 - a_Position.y / 384.0, 0.0, 1.0);
    v_Color = a_Color0;
    v_Tex = a_TexCoord0;
}
)";

// Rounds the alpha back to a byte before the comparison, as core GL has no fixed alpha test: 5 /
// 255 is discarded, 6 / 255 is kept.
const char* const kFs = R"(#version 330 core
uniform sampler2D u_Tex;
in vec4 v_Color;
in vec2 v_Tex;
out vec4 o_Color;
void main()
{
    vec4 c = texture(u_Tex, v_Tex) * v_Color;
    if (floor(c.a * 255.0 + 0.5) <= 5.0) discard;
    o_Color = c;
}
)";

// The caller owns the returned shader and deletes it once the program is linked.
GLuint Shader(GLenum kind, const char* src)
{
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    return s;
}

void BM_HandWrittenGl(benchmark::State& state)
{
    Scene s;
    if (!s.Open()) {
        state.SkipWithError("no GL device");
        s.Close();
        return;
    }
    // The device's context is current; draw into a framebuffer of our own.
    GLuint prog = glCreateProgram();
    GLuint vs = Shader(GL_VERTEX_SHADER, kVs), fs = Shader(GL_FRAGMENT_SHADER, kFs);
    glAttachShader(prog, vs);
    glAttachShader(prog, fs);
    // Attribute and output locations take effect at the next link, so they are bound before
    // glLinkProgram. The numbers 0, 4 and 6 come back in the attribute pointers below.
    glBindAttribLocation(prog, 0, "a_Position");
    glBindAttribLocation(prog, 4, "a_Color0");
    glBindAttribLocation(prog, 6, "a_TexCoord0");
    glBindFragDataLocation(prog, 0, "o_Color");
    glLinkProgram(prog);
    // A shader still attached is only marked here; GL frees it when the program is deleted.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLuint tex = 0, color = 0, fbo = 0, vao = 0, vbo = 0, ibo = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    std::vector<D3DCOLOR> texels(256);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            texels[static_cast<std::size_t>(y * 16 + x)] = ((x ^ y) & 4) != 0 ? 0xFFFFFFFF : 0x80FF8040;
    // A D3DCOLOR is stored low byte first as blue, green, red, alpha, which is why the upload
    // names GL_BGRA with unsigned bytes.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glGenTextures(1, &color);
    glBindTexture(GL_TEXTURE_2D, color);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    // The 40,000 vertices are uploaded once, before the loop, so the measured time holds no vertex
    // copying.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(s.quads.size() * sizeof(SpriteVertex)), s.quads.data(),
                 GL_STATIC_DRAW);
    std::vector<GLuint> idx;
    // Two triangles per sprite in the order of the device's fan: sprite 1 gives 4, 5, 6 and 4, 6,
    // 7. All sprites together make 60,000 indices.
    for (GLuint q = 0; q < kQuads; ++q)
        for (GLuint k : {0u, 1u, 2u, 0u, 2u, 3u})
            idx.push_back(q * 4 + k);
    glGenBuffers(1, &ibo);
    // The index buffer binding is stored in the bound vertex array, so the array has to be bound
    // before this.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * 4), idx.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(SpriteVertex), nullptr);
    glEnableVertexAttribArray(4);
    // GL_BGRA as the size swaps red and blue back on reading; GL accepts it only with normalised
    // values, hence GL_TRUE.
    glVertexAttribPointer(4, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(SpriteVertex),
                          reinterpret_cast<const void*>(16));
    glEnableVertexAttribArray(6);
    glVertexAttribPointer(6, 2, GL_FLOAT, GL_FALSE, sizeof(SpriteVertex), reinterpret_cast<const void*>(20));
    glUseProgram(prog);
    // glUniform1i writes to the program in use, so glUseProgram comes first.
    glUniform1i(glGetUniformLocation(prog, "u_Tex"), 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    // A sampler object left on unit 0 would override the filters set on the texture itself.
    glBindSampler(0, 0);
    // The context is shared with the device, whose set-up may have left other states, so
    // everything this draw depends on is set explicitly.
    glViewport(0, 0, kWidth, kHeight);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquation(GL_FUNC_ADD);
    for (auto _ : state) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(idx.size()), GL_UNSIGNED_INT, nullptr);
        // Waits for the GPU, as D3D9Flush does in BM_DeviceSprites; otherwise the loop would time
        // little more than the submission.
        glFinish();
    }
    state.counters["gl_draws_per_frame"] = 1;
    // The GL objects go before Close releases the device whose context they were made in.
    glDeleteBuffers(1, &vbo);
    glDeleteBuffers(1, &ibo);
    glDeleteVertexArrays(1, &vao);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &tex);
    glDeleteTextures(1, &color);
    glDeleteProgram(prog);
    s.Close();
}
BENCHMARK(BM_HandWrittenGl)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
