/*
 * Turns Direct3D's fixed-function state into GL programs and feeds them their uniforms.
 * FixedFunctionKey::Of reduces the device state and vertex layout to the values that alter shader
 * text, Packed squeezes those into 64 bits, and Build looks that number up in m_programs or
 * generates, links and stores a program. A draw takes its program from Program, has it bound, then
 * calls Upload, which skips uniforms that are unused or hold the same bytes already. Prebuild
 * fills the same cache ahead of time. Building, uploading and releasing need a current GL context,
 * and pointers from Program last until Release.
 */
#include "platform/d3d9/FixedFunction.h"

#include "platform/d3d9/DeviceFactory.h"
#include "platform/d3d9/DeviceState.h"
#include "platform/d3d9/GlProgram.h"
#include "platform/d3d9/GlState.h"
#include "platform/d3d9/ProgramHook.h"
#include "platform/d3d9/VertexLayout.h"
// Made from shaders/FixedFunction.vert and .frag by shaders/Embed.cmake.
#include "platform/d3d9/shaders/FixedFunction.frag.h"
#include "platform/d3d9/shaders/FixedFunction.vert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace qplat::d3d9 {

namespace {

// Lights the generated program takes: as many as may be enabled at once.
constexpr int kMaxLights = static_cast<int>(kMaxActiveLights);

// What a key's fields keep of their states.
constexpr DWORD kFuncBits = 0xF;
// Five bits, because D3DTOP_BLENDCURRENTALPHA is 16: with four it would pack as 0, the key of the
// unknown operations.
constexpr DWORD kOpBits = 0x1F;
// The selector and the two flags fill the low six bits, 0x3F, which is why Packed places the
// arguments six bits apart.
constexpr DWORD kArgBits = D3DTA_SELECTMASK | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE;

std::string Define(const char* name, DWORD value)
{
    return std::string("#define ") + name + " " + std::to_string(value) + "\n";
}

// The Direct3D constants the shader files name, and their array sizes.
std::string Constants()
{
    // MAX_LIGHTS has the same source as kMaxLights, so the length the shader sees and the arrays
    // filled in Upload agree.
    return Define("D3DLIGHT_DIRECTIONAL", D3DLIGHT_DIRECTIONAL) + Define("D3DLIGHT_SPOT", D3DLIGHT_SPOT) +
           Define("D3DFOG_EXP", D3DFOG_EXP) + Define("D3DFOG_EXP2", D3DFOG_EXP2) +
           Define("D3DFOG_LINEAR", D3DFOG_LINEAR) + Define("D3DMCS_COLOR1", D3DMCS_COLOR1) +
           Define("D3DMCS_COLOR2", D3DMCS_COLOR2) + Define("MAX_LIGHTS", kMaxActiveLights);
}

// v as a unit vector, or 0 for a zero vector.
void Normalize3(float v[3])
{
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero length would divide by zero and an infinite or NaN one would spoil the components, so
    // such vectors stay as they are.
    if (len > 0.0f && std::isfinite(len))
        for (int j = 0; j < 3; ++j)
            v[j] /= len;
}

// Texture stage argument as GLSL.
std::string StageArg(DWORD a, bool alpha)
{
    std::string base;
    switch (a & D3DTA_SELECTMASK) {
    case D3DTA_TEXTURE: base = "tex"; break;
    case D3DTA_TFACTOR: base = "u_TFactor"; break;
    case D3DTA_SPECULAR: base = "v_Specular"; break;
    case D3DTA_TEMP: base = "vec4(0.0)"; break;
    default: base = "v_Diffuse"; break; // diffuse, and current at stage 0
    }
    // The complement is taken before the channels are picked. A texture argument with both flags
    // in a colour stage gives (vec4(1.0) - tex).aaa; the brackets make the swizzle apply to the
    // difference.
    if ((a & D3DTA_COMPLEMENT) != 0)
        base = "(vec4(1.0) - " + base + ")";
    // Alpha stages work on one float and colour stages on a vec3, so the alpha channel is written
    // .a for the one and .aaa for the other.
    if ((a & D3DTA_ALPHAREPLICATE) != 0 || alpha)
        return base + (alpha ? ".a" : ".aaa");
    return base + ".rgb";
}

// Builds the GLSL expression of one operation from argument text made by StageArg. Each argument
// must be a single term, such as tex.rgb or a bracketed complement, since they are joined without
// further brackets. With alpha set the terms are floats, otherwise vec3, and the constants one and
// half follow suit.
std::string StageOp(DWORD op, const std::string& a1, const std::string& a2, bool alpha)
{
    const std::string one = alpha ? "1.0" : "vec3(1.0)";
    const std::string half = alpha ? "0.5" : "vec3(0.5)";
    switch (op) {
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return a1 + " * " + a2;
    case D3DTOP_MODULATE2X: return "(" + a1 + " * " + a2 + ") * 2.0";
    case D3DTOP_MODULATE4X: return "(" + a1 + " * " + a2 + ") * 4.0";
    case D3DTOP_ADD: return a1 + " + " + a2;
    // An argument of 0.5 is neutral: 0.75 and 0.5 give 0.75 + 0.5 - 0.5 = 0.75, while a smaller
    // second argument darkens.
    case D3DTOP_ADDSIGNED: return a1 + " + " + a2 + " - " + half;
    case D3DTOP_ADDSIGNED2X: return "(" + a1 + " + " + a2 + " - " + half + ") * 2.0";
    case D3DTOP_SUBTRACT: return a1 + " - " + a2;
    // 0.5 and 0.5 give 0.5 + 0.5 * (1.0 - 0.5) = 0.75; inputs from 0 to 1 never sum past 1.
    case D3DTOP_ADDSMOOTH: return a1 + " + " + a2 + " * (" + one + " - " + a1 + ")";
    // GLSL's mix returns its second value at weight 1, so argument 2 goes first: full alpha shows
    // argument 1, zero alpha argument 2.
    case D3DTOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", v_Diffuse.a)";
    case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", tex.a)";
    case D3DTOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", u_TFactor.a)";
    // At stage 0 the current colour is the diffuse one, hence the same weight as
    // D3DTOP_BLENDDIFFUSEALPHA.
    case D3DTOP_BLENDCURRENTALPHA: return "mix(" + a2 + ", " + a1 + ", v_Diffuse.a)";
    default: return alpha ? "v_Diffuse.a" : "v_Diffuse.rgb";
    }
}

// The stage operations the generator knows; any other reads the diffuse
// colour (StageOp), so all of them share one key, 0.
DWORD KnownOp(DWORD op)
{
    switch (op) {
    case D3DTOP_DISABLE:
    case D3DTOP_SELECTARG1:
    case D3DTOP_SELECTARG2:
    case D3DTOP_MODULATE:
    case D3DTOP_MODULATE2X:
    case D3DTOP_MODULATE4X:
    case D3DTOP_ADD:
    case D3DTOP_ADDSIGNED:
    case D3DTOP_ADDSIGNED2X:
    case D3DTOP_SUBTRACT:
    case D3DTOP_ADDSMOOTH:
    case D3DTOP_BLENDDIFFUSEALPHA:
    case D3DTOP_BLENDTEXTUREALPHA:
    case D3DTOP_BLENDFACTORALPHA:
    case D3DTOP_BLENDCURRENTALPHA: return op;
    default: return 0;
    }
}

// The GLSL comparison an alpha test passes with; null for one that passes
// everything (an unknown function too, as the GL comparisons treat it).
const char* AlphaCompare(DWORD func)
{
    switch (func) {
    case D3DCMP_LESS: return "<";
    case D3DCMP_EQUAL: return "==";
    case D3DCMP_LESSEQUAL: return "<=";
    case D3DCMP_GREATER: return ">";
    case D3DCMP_NOTEQUAL: return "!=";
    case D3DCMP_GREATEREQUAL: return ">=";
    // D3DCMP_NEVER ends here as well, so a caller has to handle it apart or it would pass
    // everything.
    default: return nullptr;
    }
}

// Inverts by cofactors over the determinant; a diagonal of 2, 4, 5 has determinant 40 and gives
// out[0][0] = 4 * 5 / 40 = 0.5. A zero or non-finite determinant returns false and leaves out
// unwritten. The two arrays must not overlap, since m is still read after out is partly filled.
bool Inverse3(const float m[3][3], float out[3][3])
{
    const float det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                      m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                      m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (det == 0.0f || !std::isfinite(det))
        return false;
    const float id = 1.0f / det;
    out[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * id;
    out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * id;
    out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * id;
    out[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * id;
    out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * id;
    out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * id;
    out[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * id;
    out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * id;
    out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * id;
    return true;
}

// a then b (row vectors).
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b)
{
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

} // namespace

// Reads only stage 0. Values that lead to the same shader text are folded together here where
// possible, so that they share a program.
FixedFunctionKey FixedFunctionKey::Of(const DeviceState& state, const Layout& layout, bool textureArray)
{
    const auto& rs = state.renderStates;
    const auto& stage = state.textureStages[0];
    FixedFunctionKey k;
    k.rhw = layout.rhw;
    // Pre-transformed vertices skip lighting even with the state on, which keeps them to one
    // vertex variant.
    k.lighting = rs[D3DRS_LIGHTING] != 0 && !layout.rhw;
    k.texture = state.textures[0] != nullptr;
    // An array layer needs a bound texture, so the flag is dropped without one.
    k.textureArray = k.texture && textureArray;
    // No D3DCMP_ value is 0, so 0 can mark the test as off.
    k.alphaFunc = rs[D3DRS_ALPHATESTENABLE] ? rs[D3DRS_ALPHAFUNC] : 0;
    // An unknown function passes everything (AlphaCompare), as D3DCMP_ALWAYS.
    if (k.alphaFunc > D3DCMP_ALWAYS)
        k.alphaFunc = D3DCMP_ALWAYS;
    k.colorOp = KnownOp(stage[D3DTSS_COLOROP]);
    k.alphaOp = KnownOp(stage[D3DTSS_ALPHAOP]);
    k.colorArg1 = stage[D3DTSS_COLORARG1];
    k.colorArg2 = stage[D3DTSS_COLORARG2];
    k.alphaArg1 = stage[D3DTSS_ALPHAARG1];
    k.alphaArg2 = stage[D3DTSS_ALPHAARG2];
    return k;
}

// Gives each field its own bit range, so different generated code means a different number.
// Example: a bound texture (8), D3DTOP_MODULATE as colour operation (4 << 9), alpha disabled (1 <<
// 14) and D3DTA_TEXTURE as first colour argument (2 << 19), the rest 0, make 1067016. The casts
// come before the shifts because the upper fields pass bit 31. A new field that changes the source
// must be added here, or two variants would share one cache entry.
std::uint64_t FixedFunctionKey::Packed() const
{
    std::uint64_t key = 0;
    key |= rhw ? 1 : 0;
    key |= (lighting ? 1ull : 0) << 1;
    key |= (texture ? 1ull : 0) << 3;
    key |= static_cast<std::uint64_t>(alphaFunc & kFuncBits) << 5;
    key |= static_cast<std::uint64_t>(colorOp & kOpBits) << 9;
    key |= static_cast<std::uint64_t>(alphaOp & kOpBits) << 14;
    key |= static_cast<std::uint64_t>(colorArg1 & kArgBits) << 19;
    key |= static_cast<std::uint64_t>(colorArg2 & kArgBits) << 25;
    key |= static_cast<std::uint64_t>(alphaArg1 & kArgBits) << 31;
    key |= static_cast<std::uint64_t>(alphaArg2 & kArgBits) << 37;
    key |= (textureArray ? 1ull : 0) << 43;
    return key;
}

std::string FixedFunctionVertexSource(const FixedFunctionKey& key)
{
    // GLSL wants #version ahead of everything else, and the defines must precede the embedded text
    // that tests them.
    std::string s = "#version 330 core\n" + Constants();
    if (key.rhw)
        s += "#define RHW\n";
    if (key.lighting)
        s += "#define LIGHTING\n";
    if (key.textureArray)
        s += "#define TEXTURE_ARRAY\n";
    return s + kFixedFunctionVert;
}

std::string FixedFunctionFragmentSource(const FixedFunctionKey& key)
{
    // With the colour operation disabled the whole stage is off, so alpha stays diffuse too,
    // whatever alphaOp says.
    std::string color = "v_Diffuse.rgb", alpha = "v_Diffuse.a";
    if (key.colorOp != D3DTOP_DISABLE) {
        // Modulating texture with diffuse yields tex.rgb * v_Diffuse.rgb here, and tex.a *
        // v_Diffuse.a for the matching alpha operation.
        color = StageOp(key.colorOp, StageArg(key.colorArg1, false), StageArg(key.colorArg2, false), false);
        if (key.alphaOp != D3DTOP_DISABLE)
            alpha = StageOp(key.alphaOp, StageArg(key.alphaArg1, true), StageArg(key.alphaArg2, true), true);
    }
    std::string s = "#version 330 core\n" + Constants();
    s += "#define STAGE0_COLOR " + color + "\n";
    s += "#define STAGE0_ALPHA " + alpha + "\n";
    if (key.rhw)
        s += "#define RHW\n";
    if (key.texture)
        s += "#define TEXTURE\n";
    if (key.textureArray)
        s += "#define TEXTURE_ARRAY\n";
    // Needs a define of its own because AlphaCompare has no operator for it. With neither define
    // the shader gets no alpha comparison, as for 0 and D3DCMP_ALWAYS.
    if (key.alphaFunc == D3DCMP_NEVER)
        s += "#define ALPHA_NEVER\n";
    else if (const char* compare = AlphaCompare(key.alphaFunc))
        s += std::string("#define ALPHA_COMPARE ") + compare + "\n";
    return s + kFixedFunctionFrag;
}

namespace {

// Must keep the order of FfUniform, since Build stores the location of name u in loc[u]. A name
// left out would not fail to compile but leave a null pointer at the end.
const char* const kFfUniformNames[kFfUniformCount] = {
    "u_WorldView",   "u_Proj",         "u_NormalMatrix",  "u_Viewport",   "u_HasColor",    "u_Sources",
    "u_MatDiffuse",  "u_MatAmbient",   "u_MatSpecular",   "u_MatEmissive", "u_MatPower",   "u_Ambient",
    "u_LightCount",  "u_LightType",    "u_LightDiffuse",  "u_LightSpecular", "u_LightAmbient", "u_LightPos",
    "u_LightDir",    "u_LightAtt",     "u_LightSpot",     "u_LocalViewer", "u_Normalize",  "u_Specular",
    "u_FogParams",   "u_FogMode",      "u_FogColor",      "u_TFactor",    "u_AlphaRef",   "u_Fog",
};

} // namespace

FfProgram* FixedFunction::Program(const DeviceState& state, const Layout& layout, GlDrawContext& gl,
                                  bool textureArray)
{
    return Build(FixedFunctionKey::Of(state, layout, textureArray), gl);
}

// Builds up to nine programs: three vertex kinds times three texture kinds. The alpha test and
// stage setup come from the state as it is now, so a later change of either leads to other keys,
// built when first drawn.
void FixedFunction::Prebuild(const DeviceState& state, GlDrawContext& gl)
{
    // Pre-transformed, unlit and lit (lighting never applies to
    // pre-transformed vertices).
    for (const auto& [rhw, lighting] : {std::pair{true, false}, std::pair{false, false}, std::pair{false, true}}) {
        Layout layout;
        layout.rhw = rhw;
        FixedFunctionKey key = FixedFunctionKey::Of(state, layout);
        // Replaces what Of read from the state, so the lit and unlit variants get built whatever
        // D3DRS_LIGHTING says; the texture flags below are overridden likewise.
        key.lighting = lighting;
        // Merged sprites from several textures sample a layer of an array texture.
        for (const auto& [texture, array] :
             {std::pair{false, false}, std::pair{true, false}, std::pair{true, true}}) {
            key.texture = texture;
            key.textureArray = array;
            Build(key, gl);
        }
    }
}

FfProgram* FixedFunction::Build(const FixedFunctionKey& key, GlDrawContext& gl)
{
    const std::uint64_t packed = key.Packed();
    auto it = m_programs.find(packed);
    // A hit returns without binding, so the caller has to bind the program before Upload.
    if (it != m_programs.end())
        return &it->second;
    std::string log;
    FfProgram p;
    p.program = BuildProgram(FixedFunctionVertexSource(key), FixedFunctionFragmentSource(key), &log);
    // Nothing is cached on failure, so the same key is tried, and logged, again the next time it
    // is asked for.
    if (p.program == 0) {
        std::fprintf(stderr, "d3d9: fixed-function shader failed: %s\n", log.c_str());
        return nullptr;
    }
    // glUniform1i writes to the bound program, so binding comes first.
    gl.UseProgram(p.program);
    // The sampler stays on texture unit 0 for the program's lifetime; only its name depends on the
    // key.
    glUniform1i(glGetUniformLocation(p.program, key.textureArray ? "u_Tex0Array" : "u_Tex0"), 0);
    for (int u = 0; u < kFfUniformCount; ++u)
        p.loc[u] = glGetUniformLocation(p.program, kFfUniformNames[u]);
    // Elements of an unordered_map keep their address when it grows, so callers may hold this
    // pointer while more programs are added.
    return &m_programs.emplace(packed, std::move(p)).first->second;
}

void FixedFunction::Upload(FfProgram& program, const DeviceState& state, const Layout& layout, std::uint64_t gen)
{
    // The generation is trusted without comparing state or layout, so gen must change whenever
    // either of them does. A new program starts at ~0, which makes its first upload run in full.
    if (program.uploadedGen == gen)
        return;
    program.uploadedGen = gen;
    const auto& rs = state.renderStates;
    const auto& view = state.view;
    const auto& viewport = state.viewport;
    const auto& material = state.material;
    FfProgram& p = program;
    // Only what the program uses, and only values it does not hold already.
    const auto mat4 = [&](FfUniform u, const float* m) {
        // Direct3D's rows go out untransposed and GL reads them as columns, so the matrix suits a
        // column vector on its right. The translation, floats 12 to 14, becomes the last column.
        p.Set(u, m, 64, [&](GLint l) { glUniformMatrix4fv(l, 1, GL_FALSE, m); });
    };
    const auto vec4 = [&](FfUniform u, const float* v) {
        p.Set(u, v, 16, [&](GLint l) { glUniform4fv(l, 1, v); });
    };
    const auto int1 = [&](FfUniform u, GLint v) { p.Set(u, &v, sizeof v, [&](GLint l) { glUniform1i(l, v); }); };
    const auto float1 = [&](FfUniform u, float v) { p.Set(u, &v, sizeof v, [&](GLint l) { glUniform1f(l, v); }); };
    // Spares the multiplication and the inverse when the program uses neither matrix.
    if (p.loc[kUWorldView] >= 0 || p.loc[kUNormalMatrix] >= 0) {
        const D3DMATRIX wv = Multiply(state.worlds[0], view);
        mat4(kUWorldView, &wv.m[0][0]);
        float m3[3][3], inv[3][3], nm[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                m3[i][j] = wv.m[i][j];
        // A singular matrix, such as a scale of 0 on one axis, has no inverse; the matrix itself
        // stands in, so inv is never read unset.
        if (!Inverse3(m3, inv))
            std::memcpy(inv, m3, sizeof inv);
        // Normals take the inverse transpose to stay perpendicular under uneven scale: stretching
        // x by 2 multiplies a normal's x by 0.5.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                nm[i][j] = inv[j][i];
        p.Set(kUNormalMatrix, nm, sizeof nm, [&](GLint l) { glUniformMatrix3fv(l, 1, GL_FALSE, &nm[0][0]); });
    }
    mat4(kUProj, &state.projection.m[0][0]);
    // A width or height of 0 is sent as 1, so dividing by it stays finite.
    const float vp[4] = {static_cast<float>(viewport.X), static_cast<float>(viewport.Y),
                         static_cast<float>(std::max<DWORD>(1, viewport.Width)),
                         static_cast<float>(std::max<DWORD>(1, viewport.Height))};
    vec4(kUViewport, vp);
    const GLint hasColor[2] = {layout.hasDiffuse ? 1 : 0, layout.hasSpecular ? 1 : 0};
    p.Set(kUHasColor, hasColor, sizeof hasColor, [&](GLint l) { glUniform2i(l, hasColor[0], hasColor[1]); });
    // Without D3DRS_COLORVERTEX every colour comes from the material.
    const bool cv = rs[D3DRS_COLORVERTEX] != 0;
    auto source = [&](D3DRENDERSTATETYPE s) { return cv ? static_cast<GLint>(rs[s]) : GLint{D3DMCS_MATERIAL}; };
    const GLint sources[4] = {source(D3DRS_DIFFUSEMATERIALSOURCE), source(D3DRS_AMBIENTMATERIALSOURCE),
                              source(D3DRS_SPECULARMATERIALSOURCE), source(D3DRS_EMISSIVEMATERIALSOURCE)};
    p.Set(kUSources, sources, sizeof sources,
          [&](GLint l) { glUniform4i(l, sources[0], sources[1], sources[2], sources[3]); });
    // Sends four floats starting at r, relying on r, g, b and a lying next to each other in
    // D3DCOLORVALUE.
    vec4(kUMatDiffuse, &material.Diffuse.r);
    vec4(kUMatAmbient, &material.Ambient.r);
    vec4(kUMatSpecular, &material.Specular.r);
    vec4(kUMatEmissive, &material.Emissive.r);
    float1(kUMatPower, material.Power);
    float c[4];
    ColorToFloats(rs[D3DRS_AMBIENT], c);
    vec4(kUAmbient, c);
    if (p.loc[kULightCount] >= 0) {
        int count = 0;
        GLint types[kMaxLights] = {};
        float diff[kMaxLights][4] = {}, spec[kMaxLights][4] = {}, amb[kMaxLights][4] = {};
        float pos[kMaxLights][3] = {}, dir[kMaxLights][3] = {}, att[kMaxLights][4] = {}, spot[kMaxLights][3] = {};
        // Packs usable lights into slots without gaps. If 0, 3 and 5 are enabled but 3 was never
        // set, two slots are filled and count is 2. Lights beyond kMaxLights are ignored.
        for (const auto& [index, on] : state.lightEnabled) {
            if (!on || count == kMaxLights)
                continue;
            auto it = state.lights.find(index);
            if (it == state.lights.end())
                continue;
            const D3DLIGHT9& l = it->second;
            types[count] = static_cast<GLint>(l.Type);
            std::memcpy(diff[count], &l.Diffuse, 16);
            std::memcpy(spec[count], &l.Specular, 16);
            std::memcpy(amb[count], &l.Ambient, 16);
            // Light position and direction go to view space (row vectors).
            for (int j = 0; j < 3; ++j) {
                // A position takes the translation in row 3 and a direction does not. With a view
                // that only shifts z by 10, position (1, 2, 3) becomes (1, 2, 13) and directions
                // stay unchanged.
                pos[count][j] = l.Position.x * view.m[0][j] + l.Position.y * view.m[1][j] +
                                l.Position.z * view.m[2][j] + view.m[3][j];
                dir[count][j] =
                    l.Direction.x * view.m[0][j] + l.Direction.y * view.m[1][j] + l.Direction.z * view.m[2][j];
            }
            Normalize3(dir[count]);
            att[count][0] = l.Attenuation0;
            att[count][1] = l.Attenuation1;
            att[count][2] = l.Attenuation2;
            att[count][3] = l.Range;
            // Theta and Phi are full cone angles; half of each is measured from the axis, and its
            // cosine compares directly with a dot product. A Theta of 90 degrees gives cos 45,
            // about 0.707.
            spot[count][0] = std::cos(l.Theta * 0.5f);
            spot[count][1] = std::cos(l.Phi * 0.5f);
            spot[count][2] = l.Falloff;
            ++count;
        }
        // Sent even when 0, since the arrays are then left alone and still hold the lights of an
        // earlier upload.
        int1(kULightCount, count);
        // The shader reads the first count lights: only those are sent.
        const auto n = static_cast<GLsizei>(count);
        // The byte count grows with n, so a changed number of lights also counts as a changed
        // value in Set and the array is sent again.
        const auto lights = [&](FfUniform u, const auto* values, std::size_t each, auto send) {
            if (n > 0)
                p.Set(u, values, each * static_cast<std::size_t>(n), [&](GLint l) { send(l, n, values); });
        };
        lights(kULightType, types, sizeof(GLint), [](GLint l, GLsizei k, const GLint* v) { glUniform1iv(l, k, v); });
        lights(kULightDiffuse, &diff[0][0], 16, [](GLint l, GLsizei k, const float* v) { glUniform4fv(l, k, v); });
        lights(kULightSpecular, &spec[0][0], 16, [](GLint l, GLsizei k, const float* v) { glUniform4fv(l, k, v); });
        lights(kULightAmbient, &amb[0][0], 16, [](GLint l, GLsizei k, const float* v) { glUniform4fv(l, k, v); });
        lights(kULightPos, &pos[0][0], 12, [](GLint l, GLsizei k, const float* v) { glUniform3fv(l, k, v); });
        lights(kULightDir, &dir[0][0], 12, [](GLint l, GLsizei k, const float* v) { glUniform3fv(l, k, v); });
        lights(kULightAtt, &att[0][0], 16, [](GLint l, GLsizei k, const float* v) { glUniform4fv(l, k, v); });
        lights(kULightSpot, &spot[0][0], 12, [](GLint l, GLsizei k, const float* v) { glUniform3fv(l, k, v); });
    }
    int1(kULocalViewer, rs[D3DRS_LOCALVIEWER] ? 1 : 0);
    int1(kUNormalize, rs[D3DRS_NORMALIZENORMALS] ? 1 : 0);
    int1(kUSpecular, rs[D3DRS_SPECULARENABLE] ? 1 : 0);
    // These states carry a float's bits in a DWORD. Converting the number instead would turn 1.0,
    // stored as 0x3F800000, into 1065353216.
    const float fog[4] = {BitsFloat(rs[D3DRS_FOGSTART]), BitsFloat(rs[D3DRS_FOGEND]), BitsFloat(rs[D3DRS_FOGDENSITY]),
                          0.0f};
    vec4(kUFogParams, fog);
    // Table fog, when set, wins over vertex fog; both are computed per pixel
    // from the view depth.
    const DWORD fogMode = rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE ? rs[D3DRS_FOGTABLEMODE] : rs[D3DRS_FOGVERTEXMODE];
    int1(kUFogMode, static_cast<GLint>(fogMode));
    // Reusing c is fine because Set copies and sends the bytes before it returns.
    ColorToFloats(rs[D3DRS_FOGCOLOR], c);
    vec4(kUFogColor, c);
    ColorToFloats(rs[D3DRS_TEXTUREFACTOR], c);
    vec4(kUTFactor, c);
    // The reference stays on the 0 to 255 scale, so 128 is sent as 128.0 and not as about 0.5.
    float1(kUAlphaRef, static_cast<float>(rs[D3DRS_ALPHAREF] & 0xFF));
    // Programs of pre-transformed vertices have no fog.
    int1(kUFog, rs[D3DRS_FOGENABLE] != 0 && !layout.rhw ? 1 : 0);
}

// The map's records do not delete their GL programs, so that happens before clear. Pointers handed
// out by Program dangle afterwards.
void FixedFunction::Release()
{
    for (auto& [key, p] : m_programs)
        glDeleteProgram(p.program);
    m_programs.clear();
}

// Passes the function on as stored, without the clamp to D3DCMP_ALWAYS that FixedFunctionKey::Of
// makes.
GLint AlphaTestFunc(const DeviceState& state)
{
    const auto& rs = state.renderStates;
    return rs[D3DRS_ALPHATESTENABLE] ? static_cast<GLint>(rs[D3DRS_ALPHAFUNC]) : 0;
}

// Same low byte and same 0 to 255 scale as the kUAlphaRef uniform.
float AlphaTestRef(const DeviceState& state)
{
    return static_cast<float>(state.renderStates[D3DRS_ALPHAREF] & 0xFF);
}

} // namespace qplat::d3d9
