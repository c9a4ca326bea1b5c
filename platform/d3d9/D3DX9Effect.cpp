// Effects of our own text format, compiled to GL programs.
#include "platform/d3d9/D3DX9Effect.h"

#include "platform/d3d9/Internal.h"
#include "platform/win32/File.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

using namespace qplat::d3d9;

namespace qplat::d3d9 {

struct EffectParam {
    std::string name;
    std::string type;
    std::string semantic;
    UINT elements = 0;
    UINT floatsPer = 0; // 0 for textures
    std::vector<float> value;
    std::vector<float> defaults;
    IDirect3DBaseTexture9* texture = nullptr;
    std::uint64_t gen = 1;
    bool isInt() const { return type == "int" || type == "bool"; }
    UINT count() const { return std::max(1u, elements); }
};

struct EffectSampler {
    std::string name;
    std::string texture;
    DWORD minFilter = D3DTEXF_LINEAR;
    DWORD magFilter = D3DTEXF_LINEAR;
    DWORD mipFilter = D3DTEXF_NONE;
    DWORD addressU = D3DTADDRESS_WRAP;
    DWORD addressV = D3DTADDRESS_WRAP;
};

struct EffectProgramText {
    std::string name;
    bool vertex = true;
    std::string source;
};

struct EffectPass {
    std::string name;
    std::string vertex;
    std::string fragment;
};

struct EffectTechnique {
    std::string name;
    std::vector<EffectPass> passes;
};

struct CompiledPass {
    bool tried = false;
    GLuint program = 0;
    std::vector<GLint> locations;     // per parameter
    std::vector<std::uint64_t> gens;  // per parameter, last uploaded
    std::vector<GLint> samplerLocations;
    GLint alphaFunc = -1;
    GLint alphaRef = -1;
};

struct EffectData final : ProgramHook {
    IDirect3DDevice9* device = nullptr;
    std::shared_ptr<Core> core;
    std::vector<EffectParam> params;
    std::vector<EffectSampler> samplers;
    std::vector<EffectProgramText> programs;
    std::vector<EffectTechnique> techniques;
    std::vector<std::vector<CompiledPass>> compiled;
    std::vector<GLuint> glSamplers;
    int technique = 0;
    bool begun = false;
    int pass = -1;
    std::string log;

    ~EffectData() override
    {
        for (auto& p : params)
            if (p.texture != nullptr)
                p.texture->Release();
        if (core) {
            for (auto& t : compiled)
                for (auto& c : t)
                    core->DeleteProgram(c.program);
            for (GLuint s : glSamplers)
                core->DeleteSampler(s);
        }
    }

    EffectParam* Find(D3DXHANDLE h)
    {
        if (h == nullptr)
            return nullptr;
        for (auto& p : params)
            if (p.name.c_str() == h || p.name == h)
                return &p;
        return nullptr;
    }

    bool Active() const { return device != nullptr && device->m->hook == this; }
    void Touch()
    {
        // Draws merged so far keep the values they were made with.
        if (Active())
            device->m->Changing();
    }

    std::string Header(bool vertex) const;
    bool Compile(int t, int p);
    bool CompileAll();

    bool Prepare(DeviceImpl& d) override;
    GLint AlphaFuncLocation() const override { return pass >= 0 ? Current().alphaFunc : -1; }
    GLint AlphaRefLocation() const override { return pass >= 0 ? Current().alphaRef : -1; }
    const CompiledPass& Current() const
    {
        return compiled[static_cast<std::size_t>(technique)][static_cast<std::size_t>(pass)];
    }
};

namespace {

// The parameter types with values: floats per element and the GLSL type.
struct ValueType {
    const char* name;
    UINT floats;
    const char* glsl;
};
constexpr ValueType kValueTypes[] = {
    {"float", 1, "float"},     {"float2", 2, "vec2"},       {"float3", 3, "vec3"}, {"float4", 4, "vec4"},
    {"float4x4", 16, "mat4"}, {"float4x3", 12, "mat4x3"}, {"int", 1, "int"},     {"bool", 1, "bool"},
};

const ValueType* FindValueType(const std::string& type)
{
    for (const ValueType& t : kValueTypes)
        if (type == t.name)
            return &t;
    return nullptr;
}

UINT FloatsOf(const std::string& type)
{
    const ValueType* t = FindValueType(type);
    return t != nullptr ? t->floats : 0;
}

const char* GlslType(const std::string& type)
{
    const ValueType* t = FindValueType(type);
    return t != nullptr ? t->glsl : nullptr;
}

struct ParseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Parser {
public:
    Parser(const char* data, std::size_t size) : m_s(data, size) {}

    void Run(EffectData& e)
    {
        while (true) {
            Skip();
            if (m_i >= m_s.size())
                break;
            const std::string word = Ident();
            if (word == "parameter")
                Parameter(e);
            else if (word == "sampler")
                Sampler(e);
            else if (word == "vertex" || word == "fragment")
                Program(e, word == "vertex");
            else if (word == "technique")
                Technique(e);
            else
                Fail("unknown statement '" + word + "'");
        }
        if (e.techniques.empty())
            Fail("no technique");
        for (const auto& t : e.techniques) {
            for (const auto& p : t.passes) {
                auto has = [&](const std::string& n, bool vertex) {
                    return std::any_of(e.programs.begin(), e.programs.end(),
                                       [&](const EffectProgramText& x) { return x.name == n && x.vertex == vertex; });
                };
                if (!has(p.vertex, true) || !has(p.fragment, false))
                    Fail("pass " + t.name + "." + p.name + " names a program that is not there");
            }
        }
        for (const auto& s : e.samplers) {
            const EffectParam* p = e.Find(s.texture.c_str());
            if (p == nullptr || p->type != "texture")
                Fail("sampler " + s.name + " names no texture parameter");
        }
    }

private:
    [[noreturn]] void Fail(const std::string& what)
    {
        throw ParseError("line " + std::to_string(Line()) + ": " + what);
    }

    int Line() const
    {
        return 1 + static_cast<int>(std::count(m_s.begin(), m_s.begin() + static_cast<std::ptrdiff_t>(std::min(m_i, m_s.size())), '\n'));
    }

    void Skip()
    {
        while (m_i < m_s.size()) {
            const char c = m_s[m_i];
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++m_i;
            } else if (m_s.compare(m_i, 2, "//") == 0) {
                while (m_i < m_s.size() && m_s[m_i] != '\n')
                    ++m_i;
            } else if (m_s.compare(m_i, 2, "/*") == 0) {
                const std::size_t end = m_s.find("*/", m_i + 2);
                if (end == std::string_view::npos)
                    Fail("unclosed comment");
                m_i = end + 2;
            } else {
                break;
            }
        }
    }

    bool Peek(char c)
    {
        Skip();
        return m_i < m_s.size() && m_s[m_i] == c;
    }

    void Expect(char c)
    {
        if (!Peek(c))
            Fail(std::string("expected '") + c + "'");
        ++m_i;
    }

    std::string Ident()
    {
        Skip();
        const std::size_t start = m_i;
        while (m_i < m_s.size() && (std::isalnum(static_cast<unsigned char>(m_s[m_i])) || m_s[m_i] == '_'))
            ++m_i;
        if (m_i == start || m_i - start > 128)
            Fail("expected a name");
        return std::string(m_s.substr(start, m_i - start));
    }

    float Number()
    {
        Skip();
        const std::size_t start = m_i;
        while (m_i < m_s.size() && (std::isdigit(static_cast<unsigned char>(m_s[m_i])) || m_s[m_i] == '-' ||
                                    m_s[m_i] == '+' || m_s[m_i] == '.' || m_s[m_i] == 'e' || m_s[m_i] == 'E'))
            ++m_i;
        const std::string tok(m_s.substr(start, m_i - start));
        if (tok.empty() || tok.size() > 64)
            Fail("expected a number");
        char* end = nullptr;
        const float v = std::strtof(tok.c_str(), &end);
        if (end != tok.c_str() + tok.size())
            Fail("bad number '" + tok + "'");
        return v;
    }

    void Parameter(EffectData& e)
    {
        EffectParam p;
        p.type = Ident();
        if (p.type != "texture" && FloatsOf(p.type) == 0)
            Fail("unknown type '" + p.type + "'");
        p.name = Ident();
        if (e.Find(p.name.c_str()) != nullptr)
            Fail("parameter " + p.name + " declared twice");
        if (Peek('[')) {
            ++m_i;
            const float n = Number();
            if (!(n >= 1 && n <= 4096) || n != static_cast<float>(static_cast<int>(n)))
                Fail("bad array length");
            p.elements = static_cast<UINT>(n);
            Expect(']');
        }
        if (Peek(':')) {
            ++m_i;
            p.semantic = Ident();
        }
        p.floatsPer = FloatsOf(p.type);
        p.value.assign(static_cast<std::size_t>(p.floatsPer) * p.count(), 0.0f);
        if (Peek('=')) {
            ++m_i;
            std::size_t k = 0;
            do {
                const float v = Number();
                if (k >= p.value.size())
                    Fail("too many values for " + p.name);
                p.value[k++] = v;
            } while (Peek(',') && (++m_i, true));
        }
        Expect(';');
        p.defaults = p.value;
        e.params.push_back(std::move(p));
    }

    // A braced block of "key = value;" lines, each handed to set.
    template <class Set>
    void States(Set&& set)
    {
        Expect('{');
        while (!Peek('}')) {
            const std::string key = Ident();
            Expect('=');
            const std::string value = Ident();
            Expect(';');
            set(key, value);
        }
        Expect('}');
    }

    DWORD Filter(const std::string& v)
    {
        if (v == "none")
            return D3DTEXF_NONE;
        if (v == "point")
            return D3DTEXF_POINT;
        if (v == "linear")
            return D3DTEXF_LINEAR;
        Fail("unknown filter '" + v + "'");
    }

    DWORD Address(const std::string& v)
    {
        if (v == "wrap")
            return D3DTADDRESS_WRAP;
        if (v == "mirror")
            return D3DTADDRESS_MIRROR;
        if (v == "clamp")
            return D3DTADDRESS_CLAMP;
        if (v == "border")
            return D3DTADDRESS_BORDER;
        Fail("unknown address mode '" + v + "'");
    }

    void Sampler(EffectData& e)
    {
        EffectSampler s;
        s.name = Ident();
        States([&](const std::string& key, const std::string& value) {
            if (key == "texture")
                s.texture = value;
            else if (key == "minfilter")
                s.minFilter = Filter(value);
            else if (key == "magfilter")
                s.magFilter = Filter(value);
            else if (key == "mipfilter")
                s.mipFilter = Filter(value);
            else if (key == "addressu")
                s.addressU = Address(value);
            else if (key == "addressv")
                s.addressV = Address(value);
            else
                Fail("unknown sampler state '" + key + "'");
        });
        e.samplers.push_back(std::move(s));
    }

    void Program(EffectData& e, bool vertex)
    {
        EffectProgramText p;
        p.vertex = vertex;
        p.name = Ident();
        Skip();
        if (m_s.compare(m_i, 3, "<<<") != 0)
            Fail("expected '<<<'");
        const std::size_t end = m_s.find(">>>", m_i + 3);
        if (end == std::string_view::npos)
            Fail("unclosed program " + p.name);
        p.source = std::string(m_s.substr(m_i + 3, end - m_i - 3));
        m_i = end + 3;
        e.programs.push_back(std::move(p));
    }

    void Technique(EffectData& e)
    {
        EffectTechnique t;
        t.name = Ident();
        Expect('{');
        while (!Peek('}')) {
            if (Ident() != "pass")
                Fail("expected 'pass'");
            EffectPass p;
            p.name = Ident();
            States([&](const std::string& key, const std::string& value) {
                if (key == "vertex")
                    p.vertex = value;
                else if (key == "fragment")
                    p.fragment = value;
                else
                    Fail("unknown pass state '" + key + "'");
            });
            t.passes.push_back(std::move(p));
        }
        Expect('}');
        if (t.passes.empty())
            Fail("technique " + t.name + " has no pass");
        e.techniques.push_back(std::move(t));
    }

    std::string_view m_s;
    std::size_t m_i = 0;
};

} // namespace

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
        h += "out vec4 o_Color;\n#define main q_EffectMain\n";
    }
    h += "#line 1\n";
    return h;
}

bool EffectData::Compile(int t, int p)
{
    CompiledPass& c = compiled[static_cast<std::size_t>(t)][static_cast<std::size_t>(p)];
    if (c.tried)
        return c.program != 0;
    c.tried = true;
    const EffectPass& pass = techniques[static_cast<std::size_t>(t)].passes[static_cast<std::size_t>(p)];
    const EffectProgramText* vs = nullptr;
    const EffectProgramText* fs = nullptr;
    for (const auto& pr : programs) {
        if (pr.vertex && pr.name == pass.vertex)
            vs = &pr;
        if (!pr.vertex && pr.name == pass.fragment)
            fs = &pr;
    }
    if (vs == nullptr || fs == nullptr)
        return false;
    // Alpha test applies to the program's output, as on Direct3D 9.
    const std::string tail = R"(
#undef main
uniform int q_AlphaFunc;
uniform float q_AlphaRef;
void main()
{
    q_EffectMain();
    float a8 = floor(clamp(o_Color.a, 0.0, 1.0) * 255.0 + 0.5);
    bool pass = true;
    if (q_AlphaFunc == 1) pass = false;
    else if (q_AlphaFunc == 2) pass = a8 < q_AlphaRef;
    else if (q_AlphaFunc == 3) pass = a8 == q_AlphaRef;
    else if (q_AlphaFunc == 4) pass = a8 <= q_AlphaRef;
    else if (q_AlphaFunc == 5) pass = a8 > q_AlphaRef;
    else if (q_AlphaFunc == 6) pass = a8 != q_AlphaRef;
    else if (q_AlphaFunc == 7) pass = a8 >= q_AlphaRef;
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
    glUseProgram(c.program);
    device->m->currentProgram = c.program;
    c.locations.resize(params.size(), -1);
    c.gens.assign(params.size(), 0);
    for (std::size_t i = 0; i < params.size(); ++i)
        if (GlslType(params[i].type) != nullptr)
            c.locations[i] = glGetUniformLocation(c.program, params[i].name.c_str());
    c.samplerLocations.resize(samplers.size(), -1);
    for (std::size_t i = 0; i < samplers.size(); ++i) {
        c.samplerLocations[i] = glGetUniformLocation(c.program, samplers[i].name.c_str());
        if (c.samplerLocations[i] >= 0)
            glUniform1i(c.samplerLocations[i], static_cast<GLint>(i));
    }
    c.alphaFunc = glGetUniformLocation(c.program, "q_AlphaFunc");
    c.alphaRef = glGetUniformLocation(c.program, "q_AlphaRef");
    return true;
}

bool EffectData::CompileAll()
{
    bool ok = true;
    for (std::size_t t = 0; t < techniques.size(); ++t)
        for (std::size_t p = 0; p < techniques[t].passes.size(); ++p)
            ok = Compile(static_cast<int>(t), static_cast<int>(p)) && ok;
    return ok;
}

bool EffectData::Prepare(DeviceImpl& d)
{
    if (pass < 0 || !Compile(technique, pass))
        return false;
    CompiledPass& c = compiled[static_cast<std::size_t>(technique)][static_cast<std::size_t>(pass)];
    if (d.currentProgram != c.program) {
        glUseProgram(c.program);
        d.currentProgram = c.program;
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
        const GLint loc = c.locations[i];
        EffectParam& p = params[i];
        if (loc < 0 || c.gens[i] == p.gen)
            continue;
        c.gens[i] = p.gen;
        const auto n = static_cast<GLsizei>(p.count());
        const float* v = p.value.data();
        if (p.isInt()) {
            std::vector<GLint> ints(p.value.size());
            for (std::size_t k = 0; k < ints.size(); ++k)
                ints[k] = static_cast<GLint>(p.value[k]);
            glUniform1iv(loc, n, ints.data());
        } else if (p.type == "float") {
            glUniform1fv(loc, n, v);
        } else if (p.type == "float2") {
            glUniform2fv(loc, n, v);
        } else if (p.type == "float3") {
            glUniform3fv(loc, n, v);
        } else if (p.type == "float4") {
            glUniform4fv(loc, n, v);
        } else if (p.type == "float4x4") {
            glUniformMatrix4fv(loc, n, GL_FALSE, v);
        } else if (p.type == "float4x3") {
            glUniformMatrix4x3fv(loc, n, GL_FALSE, v);
        }
    }
    for (std::size_t i = 0; i < samplers.size(); ++i) {
        if (c.samplerLocations[i] < 0)
            continue;
        EffectParam* tp = Find(samplers[i].texture.c_str());
        IDirect3DBaseTexture9* t = tp != nullptr ? tp->texture : nullptr;
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        if (t != nullptr && d.UploadTexture(t))
            glBindTexture(GL_TEXTURE_2D, t->m_gl);
        else
            glBindTexture(GL_TEXTURE_2D, 0);
        glBindSampler(static_cast<GLuint>(i), glSamplers[i]);
    }
    return true;
}

} // namespace qplat::d3d9

ID3DXEffect::~ID3DXEffect()
{
    if (m != nullptr && m->device != nullptr && m->device->m->hook == m) {
        m->device->m->Changing();
        m->device->m->hook = nullptr;
    }
    if (m != nullptr && m->device != nullptr)
        m->device->Release();
    delete m;
}

HRESULT ID3DXEffect::SetTechnique(D3DXHANDLE h)
{
    if (h == nullptr)
        return D3DERR_INVALIDCALL;
    for (std::size_t i = 0; i < m->techniques.size(); ++i) {
        if (m->techniques[i].name.c_str() == h || m->techniques[i].name == h) {
            if (m->begun)
                return D3DERR_INVALIDCALL;
            m->technique = static_cast<int>(i);
            return D3D_OK;
        }
    }
    return D3DERR_INVALIDCALL;
}

D3DXHANDLE ID3DXEffect::GetCurrentTechnique()
{
    return m->techniques[static_cast<std::size_t>(m->technique)].name.c_str();
}

D3DXHANDLE ID3DXEffect::GetTechniqueByName(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (const auto& t : m->techniques)
        if (t.name == name)
            return t.name.c_str();
    return nullptr;
}

D3DXHANDLE ID3DXEffect::GetParameterByName(D3DXHANDLE, const char* name)
{
    EffectParam* p = m->Find(name);
    return p != nullptr ? p->name.c_str() : nullptr;
}

HRESULT ID3DXEffect::Begin(UINT* passes, DWORD)
{
    if (m->begun)
        return D3DERR_INVALIDCALL;
    m->begun = true;
    if (passes != nullptr)
        *passes = static_cast<UINT>(m->techniques[static_cast<std::size_t>(m->technique)].passes.size());
    return D3D_OK;
}

HRESULT ID3DXEffect::BeginPass(UINT pass)
{
    const auto& t = m->techniques[static_cast<std::size_t>(m->technique)];
    if (!m->begun || m->pass >= 0 || pass >= t.passes.size())
        return D3DERR_INVALIDCALL;
    if (m->core->OnDrawThread() && !m->Compile(m->technique, static_cast<int>(pass)))
        return E_FAIL;
    auto* d = m->device->m;
    d->Changing();
    m->pass = static_cast<int>(pass);
    d->hook = m;
    return D3D_OK;
}

HRESULT ID3DXEffect::CommitChanges()
{
    return m->pass >= 0 ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT ID3DXEffect::EndPass()
{
    if (m->pass < 0)
        return D3DERR_INVALIDCALL;
    auto* d = m->device->m;
    d->Changing();
    if (d->hook == m)
        d->hook = nullptr;
    m->pass = -1;
    return D3D_OK;
}

HRESULT ID3DXEffect::End()
{
    if (!m->begun)
        return D3DERR_INVALIDCALL;
    if (m->pass >= 0)
        EndPass();
    m->begun = false;
    return D3D_OK;
}

HRESULT ID3DXEffect::SetValue(D3DXHANDLE h, const void* data, UINT bytes)
{
    EffectParam* p = m->Find(h);
    if (p == nullptr || data == nullptr)
        return D3DERR_INVALIDCALL;
    if (p->type == "texture") {
        if (bytes != sizeof(void*))
            return D3DERR_INVALIDCALL;
        IDirect3DBaseTexture9* t;
        std::memcpy(&t, data, sizeof t);
        return SetTexture(h, t);
    }
    if (bytes > p->value.size() * 4 || bytes % 4 != 0)
        return D3DERR_INVALIDCALL;
    m->Touch();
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

HRESULT ID3DXEffect::GetValue(D3DXHANDLE h, void* data, UINT bytes)
{
    EffectParam* p = m->Find(h);
    if (p == nullptr || data == nullptr || p->type == "texture" || bytes > p->value.size() * 4 || bytes % 4 != 0)
        return D3DERR_INVALIDCALL;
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

HRESULT ID3DXEffect::SetBool(D3DXHANDLE h, BOOL v)
{
    return SetInt(h, v ? 1 : 0);
}

HRESULT ID3DXEffect::SetInt(D3DXHANDLE h, INT v)
{
    return SetFloat(h, static_cast<float>(v));
}

HRESULT ID3DXEffect::GetInt(D3DXHANDLE h, INT* v)
{
    float f = 0;
    if (v == nullptr || GetFloat(h, &f) != D3D_OK)
        return D3DERR_INVALIDCALL;
    *v = static_cast<INT>(f);
    return D3D_OK;
}

HRESULT ID3DXEffect::SetFloat(D3DXHANDLE h, float v)
{
    EffectParam* p = m->Find(h);
    if (p == nullptr || p->floatsPer != 1)
        return D3DERR_INVALIDCALL;
    m->Touch();
    p->value[0] = p->isInt() ? static_cast<float>(static_cast<INT>(v)) : v;
    ++p->gen;
    return D3D_OK;
}

HRESULT ID3DXEffect::GetFloat(D3DXHANDLE h, float* v)
{
    EffectParam* p = m->Find(h);
    if (p == nullptr || v == nullptr || p->floatsPer != 1)
        return D3DERR_INVALIDCALL;
    *v = p->value[0];
    return D3D_OK;
}

HRESULT ID3DXEffect::SetVector(D3DXHANDLE h, const D3DXVECTOR4* vec)
{
    EffectParam* p = m->Find(h);
    if (p == nullptr || vec == nullptr || p->floatsPer == 0 || p->floatsPer > 4 || p->isInt())
        return D3DERR_INVALIDCALL;
    m->Touch();
    const float f[4] = {vec->x, vec->y, vec->z, vec->w};
    std::copy(f, f + p->floatsPer, p->value.begin());
    ++p->gen;
    return D3D_OK;
}

HRESULT ID3DXEffect::GetVector(D3DXHANDLE h, D3DXVECTOR4* vec)
{
    EffectParam* p = m->Find(h);
    if (p == nullptr || vec == nullptr || p->floatsPer == 0 || p->floatsPer > 4)
        return D3DERR_INVALIDCALL;
    float f[4] = {0, 0, 0, 0};
    std::copy(p->value.begin(), p->value.begin() + p->floatsPer, f);
    *vec = D3DXVECTOR4{f[0], f[1], f[2], f[3]};
    return D3D_OK;
}

namespace {

// A 4 x 3 parameter keeps the first three columns of each row: the layout of
// a GLSL mat4x3 taken without transposing.
void PackMatrix(const EffectParam& p, const D3DMATRIX& mat, float* out)
{
    if (p.floatsPer == 16) {
        std::memcpy(out, &mat.m[0][0], 64);
    } else {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                out[r * 3 + c] = mat.m[r][c];
    }
}

} // namespace

HRESULT ID3DXEffect::SetMatrix(D3DXHANDLE h, const D3DXMATRIX* mat)
{
    EffectParam* p = m->Find(h);
    if (p == nullptr || mat == nullptr || (p->floatsPer != 16 && p->floatsPer != 12))
        return D3DERR_INVALIDCALL;
    m->Touch();
    PackMatrix(*p, *mat, p->value.data());
    ++p->gen;
    return D3D_OK;
}

HRESULT ID3DXEffect::SetMatrixArray(D3DXHANDLE h, const D3DXMATRIX* mats, UINT count)
{
    EffectParam* p = m->Find(h);
    if (p == nullptr || mats == nullptr || (p->floatsPer != 16 && p->floatsPer != 12) || count > p->count())
        return D3DERR_INVALIDCALL;
    m->Touch();
    for (UINT i = 0; i < count; ++i)
        PackMatrix(*p, mats[i], p->value.data() + static_cast<std::size_t>(i) * p->floatsPer);
    ++p->gen;
    return D3D_OK;
}

HRESULT ID3DXEffect::SetTexture(D3DXHANDLE h, IDirect3DBaseTexture9* texture)
{
    EffectParam* p = m->Find(h);
    if (p == nullptr || p->type != "texture")
        return D3DERR_INVALIDCALL;
    if (p->texture == texture)
        return D3D_OK;
    m->Touch();
    Rebind(p->texture, texture);
    ++p->gen;
    return D3D_OK;
}

namespace {

std::vector<ID3DXEffect::ParameterInfo> ParameterInfos(const EffectData& e)
{
    std::vector<ID3DXEffect::ParameterInfo> out;
    for (const auto& p : e.params)
        out.push_back({p.name, p.type, p.semantic, p.elements, p.defaults});
    for (const auto& s : e.samplers)
        out.push_back({s.name, "sampler", "", 0, {}});
    return out;
}

std::vector<std::string> TechniqueNames(const EffectData& e)
{
    std::vector<std::string> out;
    for (const auto& t : e.techniques)
        out.push_back(t.name);
    return out;
}

} // namespace

std::vector<ID3DXEffect::ParameterInfo> ID3DXEffect::Parameters() const
{
    return ParameterInfos(*m);
}

std::vector<std::string> ID3DXEffect::Techniques() const
{
    return TechniqueNames(*m);
}

namespace {

void SetErrors(ID3DXBuffer** errors, const std::string& text)
{
    if (errors == nullptr)
        return;
    auto* b = new ID3DXBuffer();
    b->m_data = text;
    *errors = b;
}

} // namespace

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
    e->core = device->m->core;
    try {
        Parser(static_cast<const char*>(data), size).Run(*e);
    } catch (const ParseError& err) {
        SetErrors(errors, err.what());
        return E_FAIL;
    }
    e->compiled.resize(e->techniques.size());
    for (std::size_t t = 0; t < e->techniques.size(); ++t)
        e->compiled[t].resize(e->techniques[t].passes.size());
    device->AddRef();
    e->device = device;
    if (e->core->OnDrawThread() && !e->CompileAll()) {
        SetErrors(errors, e->log);
        e.reset();
        device->Release();
        return E_FAIL;
    }
    auto* fx = new ID3DXEffect();
    fx->m = e.release();
    *effect = fx;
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
    if (!qplat::ReadWholeFile(path, bytes, 16u << 20) || bytes.empty())
        return D3DERR_NOTFOUND;
    return D3DXCreateEffect(device, bytes.data(), static_cast<UINT>(bytes.size()), defines, include, flags, pool,
                            effect, errors);
}

namespace qplat {

bool ParseEffectText(const void* data, std::size_t size, std::string* error,
                     std::vector<ID3DXEffect::ParameterInfo>* parameters, std::vector<std::string>* techniques)
{
    if (data == nullptr || size == 0) {
        if (error != nullptr)
            *error = "no effect text";
        return false;
    }
    EffectData e;
    try {
        Parser(static_cast<const char*>(data), size).Run(e);
    } catch (const ParseError& err) {
        if (error != nullptr)
            *error = err.what();
        return false;
    }
    if (parameters != nullptr)
        *parameters = ParameterInfos(e);
    if (techniques != nullptr)
        *techniques = TechniqueNames(e);
    return true;
}

} // namespace qplat
