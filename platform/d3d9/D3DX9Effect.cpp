// Effects: parsed effect text (EffectText) made into GL programs, the effect
// object that sets their parameters, and the passes that draw with them.
#include "platform/d3d9/D3DX9Effect.h"

#include "platform/d3d9/Core.h"
#include "platform/d3d9/DeviceState.h"
#include "platform/d3d9/EffectText.h"
#include "platform/d3d9/GlProgram.h"
#include "platform/d3d9/GlState.h"
#include "platform/d3d9/ProgramHook.h"
#include "platform/win32/ComObject.h"
#include "platform/win32/File.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

using namespace qplat::d3d9;

namespace qplat::d3d9 {

// How a parameter's values go to GL, found once from its type.
enum class UniformKind { None, Ints, Float1, Float2, Float3, Float4, Matrix4, Matrix4x3 };

// Declared ahead of its definition because the list below needs only the pointer type.
struct EffectData;

namespace {

// The live effects, so that a device can build their programs before its
// first draw with them (CompileEffectsOf).
std::mutex s_effectsLock;
// These pointers own nothing. D3DXCreateEffect adds an effect once it is fully set up, and
// ~EffectData takes it out, so an entry is valid for as long as s_effectsLock is held.
std::vector<EffectData*> s_effects;

} // namespace

// The GL side of one pass of one technique. Locations and held values belong to this program
// alone, since a GL uniform's value is stored in the program; two passes that share a parameter
// each keep their own record of what they last got.
struct CompiledPass {
    // Set on the first attempt, whether or not it works. tried with program 0 therefore means a
    // failed build, which is not repeated on each draw.
    bool tried = false;
    GLuint program = 0;
    std::vector<GLint> locations;     // per parameter
    // Compared with EffectParam::gen, which the setters raise on each change. Equal numbers let
    // Prepare skip the parameter without looking at its values.
    std::vector<std::uint64_t> gens;  // per parameter, last uploaded
    std::vector<std::vector<float>> held; // per parameter: what its uniform holds, empty before the first upload
    // Per parameter: the locations of its elements, looked up when first
    // sent from (GL promises no order of an array's element locations).
    std::vector<std::vector<GLint>> elementLocations;
    std::vector<GLint> samplerLocations;
    GLint alphaFunc = -1;
    GLint alphaRef = -1;
    // What the alpha test uniforms hold; none at first.
    GLint heldAlphaFunc = -1;
    // Outside the 0 to 255 range of real references, as -1 is outside the D3DCMP values, so the
    // first SetAlphaTest after a build sends both uniforms.
    float heldAlphaRef = -1.0f;
};

// An effect: its text, parsed, and what it has made of it on GL.
struct EffectData final : EffectText, ProgramHook {
    IDirect3DDevice9* device = nullptr;
    // Shared, so that it outlives the device reference: ~Effect releases the device before this
    // object goes, and the destructor here still needs the core to delete GL objects.
    std::shared_ptr<Core> core;
    std::vector<std::vector<CompiledPass>> compiled;
    // One sampler object per entry of samplers, shared by all passes and made with the first
    // program that builds.
    std::vector<GLuint> glSamplers;
    std::vector<UniformKind> kinds;   // per parameter
    std::vector<int> samplerTextures; // per sampler: its texture parameter, -1 for none
    std::vector<GLint> scratchInts;
    int technique = 0;
    bool begun = false;
    // The pass between BeginPass and EndPass, -1 outside one. Prepare and SetAlphaTest do nothing
    // while it is negative.
    int pass = -1;
    std::string log;

    ~EffectData()
    {
        {
            // Leaving the list comes first, and waits for a CompileEffectsOf in progress, so no
            // other thread can reach an effect whose textures and programs are being let go.
            std::lock_guard lock(s_effectsLock);
            std::erase(s_effects, this);
        }
        for (auto& p : params)
            if (p.texture != nullptr)
                p.texture->Release();
        // Passes that were never built, or failed to build, hand over program 0 here.
        if (core) {
            for (auto& t : compiled)
                for (auto& c : t)
                    core->DeleteProgram(c.program);
            for (GLuint s : glSamplers)
                core->DeleteSampler(s);
        }
    }

    // The device has one hook at a time, and another effect may have taken it since BeginPass, so
    // ownership is asked of the device rather than kept in a flag.
    bool Active() const { return device != nullptr && ActiveProgramHook(device) == this; }
    // Call this before changing a parameter, not after. Prepare reads the values when a draw goes
    // to GL, so a pending merged draw would otherwise pick up the new ones.
    void Touch()
    {
        // Draws merged so far keep the values they were made with.
        if (Active())
            EndMergedDraw(device);
    }

    std::string Header(bool vertex) const;
    bool Compile(GlDrawContext& gl, int t, int p);
    bool CompileAll(GlDrawContext& gl);

    bool Prepare(GlDrawContext& gl) override;
    void SetAlphaTest(GLint func, float ref) override;
    // Parameter kinds and sampler textures, once the text is parsed.
    void Index();
    // Needs pass >= 0, as -1 would turn into a huge index. Callers test it first.
    CompiledPass& Current()
    {
        return compiled[static_cast<std::size_t>(technique)][static_cast<std::size_t>(pass)];
    }
};

namespace {

// The comparison functions the alpha-test tail of a fragment program names.
std::string AlphaTestConstants()
{
    // D3DCMP_ALWAYS is left out: the tail has no branch for it, and a function that matches no
    // branch leaves pass true, so the fragment is kept.
    const std::pair<const char*, D3DCMPFUNC> functions[] = {
        {"D3DCMP_NEVER", D3DCMP_NEVER},     {"D3DCMP_LESS", D3DCMP_LESS},
        {"D3DCMP_EQUAL", D3DCMP_EQUAL},     {"D3DCMP_LESSEQUAL", D3DCMP_LESSEQUAL},
        {"D3DCMP_GREATER", D3DCMP_GREATER}, {"D3DCMP_NOTEQUAL", D3DCMP_NOTEQUAL},
        {"D3DCMP_GREATEREQUAL", D3DCMP_GREATEREQUAL},
    };
    std::string s;
    for (const auto& [name, value] : functions)
        s += std::string("#define ") + name + " " + std::to_string(value) + "\n";
    return s;
}

} // namespace

// Builds the declarations put in front of an effect's program text, which can then use parameters,
// samplers and vertex inputs by name. A float4x3 palette named Bones with 75 elements becomes one
// uniform line ending in Bones[75]; parameters without a GLSL type are left out.
std::string EffectData::Header(bool vertex) const
{
    std::string h = "#version 330 core\n";
    for (const auto& p : params) {
        const char* t = GlslType(p.type);
        if (t == nullptr)
            continue;
        h += std::string("uniform ") + t + " " + p.name;
        if (p.elements > 0)
            h += "[" + std::to_string(p.elements) + "]";
        h += ";\n";
    }
    for (const auto& s : samplers)
        h += "uniform sampler2D " + s.name + ";\n";
    if (vertex) {
        h += "in vec4 a_Position;\nin vec4 a_BlendWeight;\nin vec4 a_BlendIndices;\nin vec3 a_Normal;\n"
             "in vec4 a_Color0;\nin vec4 a_Color1;\nin vec4 a_TexCoord0;\nin vec4 a_TexCoord1;\n"
             "in vec4 a_TexCoord2;\nin vec4 a_TexCoord3;\n";
    } else {
        // The effect's main is renamed so that the tail added in Compile can supply the real one,
        // call it and then apply the alpha test to o_Color.
        h += "out vec4 o_Color;\n#define main q_EffectMain\n";
    }
    // Restarts the line count, so compiler messages number lines from the start of the program's
    // own text and not from this header.
    h += "#line 1\n";
    return h;
}

// Builds one pass at most once and returns the remembered result after that, which makes it cheap
// to call from Prepare on every draw. A success leaves the new program in use; a repeated call
// does not touch GL.
bool EffectData::Compile(GlDrawContext& gl, int t, int p)
{
    CompiledPass& c = compiled[static_cast<std::size_t>(t)][static_cast<std::size_t>(p)];
    if (c.tried)
        return c.program != 0;
    c.tried = true;
    const EffectPass& pass = techniques[static_cast<std::size_t>(t)].passes[static_cast<std::size_t>(p)];
    const EffectProgramText* vs = nullptr;
    const EffectProgramText* fs = nullptr;
    // A vertex and a fragment program may share a name, so the kind is matched too. With
    // duplicates of one kind the last wins, as the loop does not stop at a match.
    for (const auto& pr : programs) {
        if (pr.vertex && pr.name == pass.vertex)
            vs = &pr;
        if (!pr.vertex && pr.name == pass.fragment)
            fs = &pr;
    }
    // This failure adds nothing to log, unlike a failed build below.
    if (vs == nullptr || fs == nullptr)
        return false;
    // Alpha test applies to the program's output, as on Direct3D 9. The
    // comparisons' names are defined after the effect's own text, so they
    // never meet its names.
    const std::string tail = "\n#undef main\n" + AlphaTestConstants() + R"(uniform int q_AlphaFunc;
uniform float q_AlphaRef;
void main()
{
    q_EffectMain();
    float a8 = floor(clamp(o_Color.a, 0.0, 1.0) * 255.0 + 0.5);
    bool pass = true;
    if (q_AlphaFunc == D3DCMP_NEVER) pass = false;
    else if (q_AlphaFunc == D3DCMP_LESS) pass = a8 < q_AlphaRef;
    else if (q_AlphaFunc == D3DCMP_EQUAL) pass = a8 == q_AlphaRef;
    else if (q_AlphaFunc == D3DCMP_LESSEQUAL) pass = a8 <= q_AlphaRef;
    else if (q_AlphaFunc == D3DCMP_GREATER) pass = a8 > q_AlphaRef;
    else if (q_AlphaFunc == D3DCMP_NOTEQUAL) pass = a8 != q_AlphaRef;
    else if (q_AlphaFunc == D3DCMP_GREATEREQUAL) pass = a8 >= q_AlphaRef;
    if (!pass) discard;
}
)";
    std::string err;
    c.program = BuildProgram(Header(true) + vs->source, Header(false) + fs->source + tail, &err);
    if (c.program == 0) {
        log += techniques[static_cast<std::size_t>(t)].name + "." + pass.name + ": " + err;
        return false;
    }
    if (glSamplers.empty() && !samplers.empty()) {
        glSamplers.resize(samplers.size());
        glGenSamplers(static_cast<GLsizei>(samplers.size()), glSamplers.data());
        // The parser takes none, point and linear only, on which the
        // device's mapping of the filters is exact.
        for (std::size_t i = 0; i < samplers.size(); ++i) {
            const auto& s = samplers[i];
            SetGlSamplerStates(glSamplers[i], s.addressU, s.addressV, s.magFilter, s.minFilter, s.mipFilter);
        }
    }
    // glUniform1i below writes to the program in use, so this has to come before the sampler units
    // are set.
    gl.UseProgram(c.program);
    // -1 stays for parameters that have no GLSL type and is also what GL returns for uniforms the
    // program does not read. Prepare skips both.
    c.locations.resize(params.size(), -1);
    c.gens.assign(params.size(), 0);
    c.held.assign(params.size(), {});
    c.elementLocations.assign(params.size(), {});
    for (std::size_t i = 0; i < params.size(); ++i)
        if (GlslType(params[i].type) != nullptr)
            c.locations[i] = glGetUniformLocation(c.program, params[i].name.c_str());
    c.samplerLocations.resize(samplers.size(), -1);
    for (std::size_t i = 0; i < samplers.size(); ++i) {
        c.samplerLocations[i] = glGetUniformLocation(c.program, samplers[i].name.c_str());
        // Sampler i reads texture unit i in every pass. The program keeps this setting, so it is
        // made once here, and Prepare only has to bind textures to the same units.
        if (c.samplerLocations[i] >= 0)
            glUniform1i(c.samplerLocations[i], static_cast<GLint>(i));
    }
    c.alphaFunc = glGetUniformLocation(c.program, "q_AlphaFunc");
    c.alphaRef = glGetUniformLocation(c.program, "q_AlphaRef");
    return true;
}

bool EffectData::CompileAll(GlDrawContext& gl)
{
    bool ok = true;
    // Compile stands before && so that it runs even after a failure. All passes are tried and log
    // collects the build errors of each, not just the first.
    for (std::size_t t = 0; t < techniques.size(); ++t)
        for (std::size_t p = 0; p < techniques[t].passes.size(); ++p)
            ok = Compile(gl, static_cast<int>(t), static_cast<int>(p)) && ok;
    return ok;
}

// Turns type names and sampler texture names into enum values and indices, so that draws compare
// no strings. It must run after parsing and before the first Prepare, and params must not be
// reordered afterwards.
void EffectData::Index()
{
    // Types matched by no branch below, such as texture, stay None and send nothing.
    kinds.assign(params.size(), UniformKind::None);
    for (std::size_t i = 0; i < params.size(); ++i) {
        const EffectParam& p = params[i];
        if (p.isInt())
            kinds[i] = UniformKind::Ints;
        else if (p.type == "float")
            kinds[i] = UniformKind::Float1;
        else if (p.type == "float2")
            kinds[i] = UniformKind::Float2;
        else if (p.type == "float3")
            kinds[i] = UniformKind::Float3;
        else if (p.type == "float4")
            kinds[i] = UniformKind::Float4;
        else if (p.type == "float4x4")
            kinds[i] = UniformKind::Matrix4;
        else if (p.type == "float4x3")
            kinds[i] = UniformKind::Matrix4x3;
    }
    samplerTextures.assign(samplers.size(), -1);
    // Find returns a pointer into params, so the difference from its start is the parameter's
    // index.
    for (std::size_t i = 0; i < samplers.size(); ++i)
        if (const EffectParam* tp = Find(samplers[i].texture.c_str()))
            samplerTextures[i] = static_cast<int>(tp - params.data());
}

// Sets the alpha test of the current pass, sending only what changed. The uniforms go to the
// program in use, so Prepare has to have selected this pass's program first; before the pass is
// built both locations are -1 and nothing is sent.
void EffectData::SetAlphaTest(GLint func, float ref)
{
    if (pass < 0)
        return;
    CompiledPass& c = Current();
    if (c.alphaFunc >= 0 && c.heldAlphaFunc != func) {
        glUniform1i(c.alphaFunc, func);
        c.heldAlphaFunc = func;
    }
    // ref is on the 0 to 255 scale to which the tail rounds alpha. Alpha 0.5 gives floor(127.5 +
    // 0.5) = 128, so a reference of 128 keeps the fragment with GREATEREQUAL and discards it with
    // GREATER.
    if (c.alphaRef >= 0 && c.heldAlphaRef != ref) {
        glUniform1f(c.alphaRef, ref);
        c.heldAlphaRef = ref;
    }
}

// Builds what could not be built at creation, when the effect was made off the draw thread.
// Results are not returned: a failed pass is remembered in tried, and Prepare then reports false
// for it.
void CompileEffectsOf(IDirect3DDevice9* device, GlDrawContext& gl)
{
    std::lock_guard lock(s_effectsLock);
    for (EffectData* e : s_effects)
        if (e->device == device)
            e->CompileAll(gl);
}

namespace {

// Where element e of parameter i's uniform array is; -1 when the program
// reads no element from e on.
GLint ElementLocation(CompiledPass& c, std::size_t i, std::size_t e, const std::string& name)
{
    // GL gives an array's plain name the location of its element 0, which Compile has already
    // looked up.
    if (e == 0)
        return c.locations[i];
    std::vector<GLint>& at = c.elementLocations[i];
    // -2 marks an element not yet asked about, apart from GL's own -1 for one that is not there.
    // Both answers are kept, so each name is built and looked up once per program.
    if (at.size() <= e)
        at.resize(e + 1, -2);
    if (at[e] == -2)
        at[e] = glGetUniformLocation(c.program, (name + "[" + std::to_string(e) + "]").c_str());
    return at[e];
}

} // namespace

// Makes the current pass ready for a draw: selects its program, sends the parameters changed since
// that program last got them, and binds its textures. False means there is no pass or its program
// failed to build.
bool EffectData::Prepare(GlDrawContext& gl)
{
    if (pass < 0 || !Compile(gl, technique, pass))
        return false;
    CompiledPass& c = compiled[static_cast<std::size_t>(technique)][static_cast<std::size_t>(pass)];
    gl.UseProgram(c.program);
    for (std::size_t i = 0; i < params.size(); ++i) {
        const GLint loc = c.locations[i];
        EffectParam& p = params[i];
        if (loc < 0 || c.gens[i] == p.gen)
            continue;
        c.gens[i] = p.gen;
        // Only the elements that differ from what the program holds: a
        // palette set for one mesh changes its own bones, not all 75.
        std::vector<float>& held = c.held[i];
        const std::size_t n = p.count();
        // Floats per element: 12 for a float4x3, whose array of 75 holds 900 floats.
        const std::size_t per = p.value.size() / n;
        std::size_t first = 0;
        std::size_t last = n;
        if (held.size() == p.value.size()) {
            // Compares bytes, not numbers: 0.0 and -0.0 count as different and are sent again,
            // while a NaN with the same bits counts as equal.
            const auto same = [&](std::size_t e) {
                return std::memcmp(held.data() + e * per, p.value.data() + e * per, per * sizeof(float)) == 0;
            };
            while (first < n && same(first))
                ++first;
            if (first == n)
                continue;
            // Needs no lower bound, because element first is known to differ and stops it. If only
            // bones 10 to 12 of 75 changed, first is 10 and last 13, so 3 matrices go out from
            // float 120 on. Unchanged elements between two changed ones are sent too.
            while (same(last - 1))
                --last;
        } else {
            // Nothing is known of the program's values yet, so the whole range from 0 to n is
            // sent.
            held.resize(p.value.size());
        }
        // Taken at the first changed element, as the upload starts there. held is left as it was
        // when there is no location, so it records only what was sent.
        const GLint at = ElementLocation(c, i, first, p.name);
        if (at < 0)
            continue; // elements the program does not read
        std::copy(p.value.begin() + static_cast<std::ptrdiff_t>(first * per),
                  p.value.begin() + static_cast<std::ptrdiff_t>(last * per),
                  held.begin() + static_cast<std::ptrdiff_t>(first * per));
        // Counts elements, as the glUniform calls expect, not floats.
        const auto count = static_cast<GLsizei>(last - first);
        const float* v = p.value.data() + first * per;
        switch (kinds[i]) {
        case UniformKind::Ints:
            // Integers are stored as floats with the other values, so they are converted back
            // here. The scratch vector is a member to reuse its memory between draws.
            scratchInts.resize((last - first) * per);
            for (std::size_t k = 0; k < scratchInts.size(); ++k)
                scratchInts[k] = static_cast<GLint>(v[k]);
            glUniform1iv(at, count, scratchInts.data());
            break;
        case UniformKind::Float1: glUniform1fv(at, count, v); break;
        case UniformKind::Float2: glUniform2fv(at, count, v); break;
        case UniformKind::Float3: glUniform3fv(at, count, v); break;
        case UniformKind::Float4: glUniform4fv(at, count, v); break;
        case UniformKind::Matrix4: glUniformMatrix4fv(at, count, GL_FALSE, v); break;
        case UniformKind::Matrix4x3: glUniformMatrix3x4fv(at, count, GL_FALSE, v); break;
        case UniformKind::None: break;
        }
    }
    // Unlike the uniforms, textures are bound on every call without a look at gen. A sampler whose
    // texture parameter is missing or unset passes a null texture on.
    for (std::size_t i = 0; i < samplers.size(); ++i) {
        if (c.samplerLocations[i] < 0)
            continue;
        const int tp = samplerTextures[i];
        IDirect3DBaseTexture9* t = tp >= 0 ? params[static_cast<std::size_t>(tp)].texture : nullptr;
        gl.BindTexture2D(static_cast<GLuint>(i), gl.TextureName(t), glSamplers[i]);
    }
    return true;
}

} // namespace qplat::d3d9

namespace {

// Carries error text to the caller as an ID3DXBuffer. The size leaves out the terminating zero,
// though std::string keeps one after the text.
class EffectBuffer final : public qplat::ComObject<ID3DXBuffer> {
public:
    explicit EffectBuffer(std::string text) : m_data(std::move(text)) {}
    void* GetBufferPointer() override { return m_data.data(); }
    DWORD GetBufferSize() const override { return static_cast<DWORD>(m_data.size()); }

private:
    ~EffectBuffer() override = default;

    std::string m_data;
};

// The COM face of an effect. The state sits in EffectData, which is what the device's hook and
// s_effects point to; this object owns it and one reference to the device.
class Effect final : public qplat::ComObject<ID3DXEffect> {
public:
    explicit Effect(std::unique_ptr<EffectData> data) : m(std::move(data)) {}

    HRESULT SetTechnique(D3DXHANDLE technique) override;
    D3DXHANDLE GetCurrentTechnique() override;
    D3DXHANDLE GetTechniqueByName(const char* name) override;
    D3DXHANDLE GetParameterByName(D3DXHANDLE parent, const char* name) override;
    HRESULT Begin(UINT* passes, DWORD flags) override;
    HRESULT BeginPass(UINT pass) override;
    HRESULT CommitChanges() override;
    HRESULT EndPass() override;
    HRESULT End() override;

    HRESULT SetValue(D3DXHANDLE parameter, const void* data, UINT bytes) override;
    HRESULT GetValue(D3DXHANDLE parameter, void* data, UINT bytes) override;
    HRESULT SetBool(D3DXHANDLE parameter, BOOL value) override;
    HRESULT SetInt(D3DXHANDLE parameter, INT value) override;
    HRESULT GetInt(D3DXHANDLE parameter, INT* value) override;
    HRESULT SetFloat(D3DXHANDLE parameter, float value) override;
    HRESULT GetFloat(D3DXHANDLE parameter, float* value) override;
    HRESULT SetVector(D3DXHANDLE parameter, const D3DXVECTOR4* vector) override;
    HRESULT GetVector(D3DXHANDLE parameter, D3DXVECTOR4* vector) override;
    HRESULT SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX* matrix) override;
    HRESULT SetMatrixArray(D3DXHANDLE parameter, const D3DXMATRIX* matrices, UINT count) override;
    HRESULT SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9* texture) override;

    std::vector<ParameterInfo> Parameters() const override;
    std::vector<std::string> Techniques() const override;

private:
    ~Effect() override;

    std::unique_ptr<EffectData> m;
};

Effect::~Effect()
{
    // The hook must go before m is destroyed, or the device would keep a pointer to a dead
    // EffectData. Members are destroyed after this body, so the programs are deleted after the
    // device reference is given up.
    if (m->device != nullptr && m->Active())
        SetProgramHook(m->device, nullptr);
    if (m->device != nullptr)
        m->device->Release();
}

} // namespace

HRESULT Effect::SetTechnique(D3DXHANDLE technique)
{
    if (technique == nullptr)
        return D3DERR_INVALIDCALL;
    for (std::size_t i = 0; i < m->techniques.size(); ++i) {
        // A handle is the address of the name's own characters, so the pointer comparison settles
        // the usual case; a plain name passed as a handle works through the string comparison.
        // Handles are valid only while the effect lives.
        if (m->techniques[i].name.c_str() == technique || m->techniques[i].name == technique) {
            // Begin has already told the caller the pass count of the current technique, and pass
            // indexes into it, so it stays fixed until End.
            if (m->begun)
                return D3DERR_INVALIDCALL;
            m->technique = static_cast<int>(i);
            return D3D_OK;
        }
    }
    return D3DERR_INVALIDCALL;
}

D3DXHANDLE Effect::GetCurrentTechnique()
{
    return m->techniques[static_cast<std::size_t>(m->technique)].name.c_str();
}

D3DXHANDLE Effect::GetTechniqueByName(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (const auto& t : m->techniques)
        if (t.name == name)
            return t.name.c_str();
    return nullptr;
}

// Parameters do not nest: every name is the effect's.
D3DXHANDLE Effect::GetParameterByName(D3DXHANDLE, const char* name)
{
    EffectParam* p = m->Find(name);
    return p != nullptr ? p->name.c_str() : nullptr;
}

// No flags change what a pass sets: it sets only its programs.
HRESULT Effect::Begin(UINT* passes, DWORD)
{
    if (m->begun)
        return D3DERR_INVALIDCALL;
    m->begun = true;
    if (passes != nullptr)
        *passes = static_cast<UINT>(m->techniques[static_cast<std::size_t>(m->technique)].passes.size());
    return D3D_OK;
}

HRESULT Effect::BeginPass(UINT pass)
{
    const auto& t = m->techniques[static_cast<std::size_t>(m->technique)];
    if (!m->begun || m->pass >= 0 || pass >= t.passes.size())
        return D3DERR_INVALIDCALL;
    // Only the draw thread may build here. Elsewhere, or without GL, BeginPass succeeds with the
    // program unbuilt, and a build error shows up only when Prepare returns false.
    if (m->core->OnDrawThread()) {
        GlDrawContext* gl = DeviceGl(m->device);
        if (gl != nullptr && !m->Compile(*gl, m->technique, static_cast<int>(pass)))
            return E_FAIL;
    }
    SetProgramHook(m->device, m.get());
    m->pass = static_cast<int>(pass);
    return D3D_OK;
}

HRESULT Effect::CommitChanges()
{
    // Nothing is left to send: the setters end the merged draw themselves, and Prepare finds
    // changed parameters by their gen.
    return m->pass >= 0 ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT Effect::EndPass()
{
    if (m->pass < 0)
        return D3DERR_INVALIDCALL;
    // Pending draws belong to this pass, so they are ended while the hook and pass are still set;
    // Prepare would refuse them afterwards.
    EndMergedDraw(m->device);
    if (m->Active())
        SetProgramHook(m->device, nullptr);
    m->pass = -1;
    return D3D_OK;
}

HRESULT Effect::End()
{
    if (!m->begun)
        return D3DERR_INVALIDCALL;
    // A pass left open is closed here, which also removes the hook.
    if (m->pass >= 0)
        EndPass();
    m->begun = false;
    return D3D_OK;
}

// Copies raw 4-byte values in the stored layout. Fewer bytes than the parameter holds are
// accepted: 8 bytes into a float4 change x and y only. A float4x3 takes 12 floats column by
// column, since PackMatrix is not applied here.
HRESULT Effect::SetValue(D3DXHANDLE parameter, const void* data, UINT bytes)
{
    EffectParam* p = m->Find(parameter);
    if (p == nullptr || data == nullptr)
        return D3DERR_INVALIDCALL;
    if (p->type == "texture") {
        if (bytes != sizeof(void*))
            return D3DERR_INVALIDCALL;
        IDirect3DBaseTexture9* t;
        std::memcpy(&t, data, sizeof t); // NOLINT(bugprone-sizeof-expression): the value is the pointer
        return SetTexture(parameter, t);
    }
    if (bytes > p->value.size() * 4 || bytes % 4 != 0)
        return D3DERR_INVALIDCALL;
    m->Touch();
    // The caller's data are 32-bit integers, so each is converted, not copied bit for bit. Floats
    // hold integers exactly up to 16777216 in size.
    if (p->isInt()) {
        for (UINT i = 0; i < bytes / 4; ++i) {
            std::int32_t v;
            std::memcpy(&v, static_cast<const BYTE*>(data) + 4 * i, 4);
            p->value[i] = static_cast<float>(v);
        }
    } else {
        std::memcpy(p->value.data(), data, bytes);
    }
    ++p->gen;
    return D3D_OK;
}

HRESULT Effect::GetValue(D3DXHANDLE parameter, void* data, UINT bytes)
{
    EffectParam* p = m->Find(parameter);
    if (p == nullptr || data == nullptr || p->type == "texture" || bytes > p->value.size() * 4 || bytes % 4 != 0)
        return D3DERR_INVALIDCALL;
    // Reverses the conversion in SetValue, so callers get integers back.
    if (p->isInt()) {
        for (UINT i = 0; i < bytes / 4; ++i) {
            const auto v = static_cast<std::int32_t>(p->value[i]);
            std::memcpy(static_cast<BYTE*>(data) + 4 * i, &v, 4);
        }
    } else {
        std::memcpy(data, p->value.data(), bytes);
    }
    return D3D_OK;
}

HRESULT Effect::SetBool(D3DXHANDLE parameter, BOOL value)
{
    return SetInt(parameter, value ? 1 : 0);
}

HRESULT Effect::SetInt(D3DXHANDLE parameter, INT value)
{
    return SetFloat(parameter, static_cast<float>(value));
}

HRESULT Effect::GetInt(D3DXHANDLE parameter, INT* value)
{
    float f = 0;
    if (value == nullptr || GetFloat(parameter, &f) != D3D_OK)
        return D3DERR_INVALIDCALL;
    *value = static_cast<INT>(f);
    return D3D_OK;
}

HRESULT Effect::SetFloat(D3DXHANDLE parameter, float value)
{
    // An array passes this test as well, since floatsPer is per element; only its element 0 is
    // then set.
    EffectParam* p = m->Find(parameter);
    if (p == nullptr || p->floatsPer != 1)
        return D3DERR_INVALIDCALL;
    m->Touch();
    // Integer parameters drop the fraction toward zero: 2.9 is stored as 2.
    p->value[0] = p->isInt() ? static_cast<float>(static_cast<INT>(value)) : value;
    ++p->gen;
    return D3D_OK;
}

HRESULT Effect::GetFloat(D3DXHANDLE parameter, float* value)
{
    EffectParam* p = m->Find(parameter);
    if (p == nullptr || value == nullptr || p->floatsPer != 1)
        return D3DERR_INVALIDCALL;
    *value = p->value[0];
    return D3D_OK;
}

HRESULT Effect::SetVector(D3DXHANDLE parameter, const D3DXVECTOR4* vector)
{
    EffectParam* p = m->Find(parameter);
    // Takes float to float4 and uses as many components as the type has, so a float3 ignores w. In
    // an array only the first element is set.
    if (p == nullptr || vector == nullptr || p->floatsPer == 0 || p->floatsPer > 4 || p->isInt())
        return D3DERR_INVALIDCALL;
    m->Touch();
    const float f[4] = {vector->x, vector->y, vector->z, vector->w};
    std::copy(f, f + p->floatsPer, p->value.begin());
    ++p->gen;
    return D3D_OK;
}

HRESULT Effect::GetVector(D3DXHANDLE parameter, D3DXVECTOR4* vector)
{
    EffectParam* p = m->Find(parameter);
    if (p == nullptr || vector == nullptr || p->floatsPer == 0 || p->floatsPer > 4)
        return D3DERR_INVALIDCALL;
    // Components the parameter lacks read as 0: a float2 of 5 and 6 gives 5, 6, 0, 0.
    float f[4] = {0, 0, 0, 0};
    std::copy(p->value.begin(), p->value.begin() + p->floatsPer, f);
    *vector = D3DXVECTOR4{f[0], f[1], f[2], f[3]};
    return D3D_OK;
}

namespace {

// A 4 x 3 parameter keeps the first three columns, column by column: a GLSL
// mat3x4 (four rows, three columns) read as p * M. Three vectors of uniform
// storage each, so a palette of 75 fits the 256 every GL 3.3 driver has.
void PackMatrix(const EffectParam& p, const D3DMATRIX& mat, float* out)
{
    // Copied row by row as Direct3D stores it. GL reads the same 16 floats as columns, so the
    // shader sees the transpose and has to write M * p for Direct3D's p * M.
    if (p.floatsPer == 16) {
        std::memcpy(out, &mat.m[0][0], 64);
    } else {
        // The translation in m[3][0], m[3][1] and m[3][2] lands in out[3], out[7] and out[11], the
        // w of each column. The fourth column is dropped.
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 4; ++r)
                out[c * 4 + r] = mat.m[r][c];
    }
}

} // namespace

HRESULT Effect::SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX* matrix)
{
    EffectParam* p = m->Find(parameter);
    if (p == nullptr || matrix == nullptr || (p->floatsPer != 16 && p->floatsPer != 12))
        return D3DERR_INVALIDCALL;
    m->Touch();
    PackMatrix(*p, *matrix, p->value.data());
    ++p->gen;
    return D3D_OK;
}

HRESULT Effect::SetMatrixArray(D3DXHANDLE parameter, const D3DXMATRIX* matrices, UINT count)
{
    EffectParam* p = m->Find(parameter);
    if (p == nullptr || matrices == nullptr || (p->floatsPer != 16 && p->floatsPer != 12) || count > p->count())
        return D3DERR_INVALIDCALL;
    m->Touch();
    // Elements from count on keep their values. With 20 matrices for a float4x3 array of 75, the
    // first 240 floats are written and the other 660 stay.
    for (UINT i = 0; i < count; ++i)
        PackMatrix(*p, matrices[i], p->value.data() + static_cast<std::size_t>(i) * p->floatsPer);
    ++p->gen;
    return D3D_OK;
}

HRESULT Effect::SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9* texture)
{
    EffectParam* p = m->Find(parameter);
    if (p == nullptr || p->type != "texture")
        return D3DERR_INVALIDCALL;
    // Setting the same texture again returns before Touch, so it does not break up a run of merged
    // draws.
    if (p->texture == texture)
        return D3D_OK;
    m->Touch();
    // The parameter has to own a reference to its texture, because ~EffectData releases it.
    Rebind(p->texture, texture);
    ++p->gen;
    return D3D_OK;
}

std::vector<ID3DXEffect::ParameterInfo> Effect::Parameters() const
{
    return ParameterInfos(*m);
}

std::vector<std::string> Effect::Techniques() const
{
    return TechniqueNames(*m);
}

namespace {

void SetErrors(ID3DXBuffer** errors, const std::string& text)
{
    if (errors == nullptr)
        return;
    *errors = new EffectBuffer(text);
}

} // namespace

// Parses the text, builds all passes if GL can be used on this thread, and hands out the effect.
// The unnamed parameters are ignored. Outputs are set to null first, so a failure leaves no stale
// pointer behind.
HRESULT D3DXCreateEffect(IDirect3DDevice9* device, LPCVOID data, UINT size, const void*, void*, DWORD, void*,
                         ID3DXEffect** effect, ID3DXBuffer** errors)
{
    if (errors != nullptr)
        *errors = nullptr;
    if (effect == nullptr)
        return D3DERR_INVALIDCALL;
    *effect = nullptr;
    if (device == nullptr || data == nullptr || size == 0)
        return D3DERR_INVALIDCALL;
    auto e = std::make_unique<EffectData>();
    e->core = DeviceCore(device);
    std::string error;
    if (!ParseEffect(static_cast<const char*>(data), size, *e, error)) {
        SetErrors(errors, error);
        return E_FAIL;
    }
    // Index and the sizing of compiled both depend on the parsed lists, and Compile indexes
    // compiled without a check, so they come before any build.
    e->Index();
    e->compiled.resize(e->techniques.size());
    for (std::size_t t = 0; t < e->techniques.size(); ++t)
        e->compiled[t].resize(e->techniques[t].passes.size());
    device->AddRef();
    e->device = device;
    // Null off the draw thread or when the device has no GL. The effect is then created without
    // its programs, and shader errors cannot be reported through errors.
    GlDrawContext* gl = e->core->OnDrawThread() ? DeviceGl(device) : nullptr;
    if (gl != nullptr && !e->CompileAll(*gl)) {
        // The log belongs to e, so it is copied out before the reset. The device reference is
        // released by hand, since only ~Effect does that and no Effect exists yet.
        SetErrors(errors, e->log);
        e.reset();
        device->Release();
        return E_FAIL;
    }
    {
        std::lock_guard lock(s_effectsLock);
        // Comes last because the draw thread may start building the effect as soon as it is
        // listed. An effect that failed above never gets here.
        s_effects.push_back(e.get());
    }
    *effect = new Effect(std::move(e));
    return D3D_OK;
}

HRESULT D3DXCreateEffectFromFileA(IDirect3DDevice9* device, LPCSTR path, const void* defines, void* include,
                                  DWORD flags, void* pool, ID3DXEffect** effect, ID3DXBuffer** errors)
{
    if (errors != nullptr)
        *errors = nullptr;
    if (effect != nullptr)
        *effect = nullptr;
    if (device == nullptr || path == nullptr || effect == nullptr)
        return D3DERR_INVALIDCALL;
    std::string bytes;
    // The size limit passed is 16 << 20, or 16777216 bytes, which fits the UINT cast below. A
    // failed read and an empty file both come back as D3DERR_NOTFOUND, with no error text.
    if (!qplat::ReadWholeFile(path, bytes, 16u << 20) || bytes.empty())
        return D3DERR_NOTFOUND;
    return D3DXCreateEffect(device, bytes.data(), static_cast<UINT>(bytes.size()), defines, include, flags, pool,
                            effect, errors);
}

