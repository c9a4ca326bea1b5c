// The built-in default effect ("Default.shd"): lit static models and skinned
// models, each with and without a texture.
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/Shader.h"

#include <cstring>

namespace {

// The text opens right after the raw-string delimiter, so quotes and backslashes in it need no
// escapes, and the closing sequence must not occur inside it. In the bone loop the marker starts
// as (0, 0, 0, 1) and turns one place per round, reaching .x after the third, so weights that stay
// below 1 stop at the fourth bone. Weights of 0.5 and 0.5 bring the sum to 1 in the first round
// and stop at two. The _20 and _11 techniques of each kind name the same two programs.
const char kText[] = R"FX(// Default.shd
parameter float3 g_LightDir = 0, -0.8, 0.6;
parameter float4 g_LightDiffuse = 1, 1, 1, 1;
parameter float4 g_WorldAmbient = 0.4, 0.4, 0.4, 0.4;
parameter float4 g_MaterialAmbient : MATERIALAMBIENT = 1, 1, 1, 1;
parameter float4 g_MaterialDiffuse : MATERIALDIFFUSE = 1, 1, 1, 1;
parameter float4 g_MaterialSpecular : MATERIALSPECULAR = 0, 0, 0, 0;
parameter float4 g_MaterialEmissive : MATERIALEMISSIVE = 0, 0, 0, 0;
parameter float g_MaterialPower = 0;
parameter float4x4 g_WorldMatrix : WORLDMATRIX;
parameter float4x3 g_WorldMatrixArray[75] : WORLDMATRIXARRAY;
parameter float4x4 g_ViewProj : VIEWPROJECTION;
parameter float g_FogStart = 0;
parameter float g_FogEnd = 0;
parameter texture g_Texture;
parameter float2 g_AddUV = 0, 0;
parameter int g_CurBones = 4;
sampler g_samScene { texture = g_Texture; minfilter = linear; magfilter = linear; mipfilter = none; }

// Static models: lit in model space by the fixed light.
vertex VS_Static <<<
out vec4 v_Color;
out vec2 v_Tex;
void main()
{
    vec4 world = g_WorldMatrix * vec4(a_Position.xyz, 1.0);
    gl_Position = g_ViewProj * world;
    vec3 n = a_Normal;
    float len = length(n);
    if (len > 0.0)
        n /= len;
    float light = max(0.0, dot(n, -g_LightDir));
    vec4 c = vec4((vec3(light) + g_MaterialEmissive.rgb) * g_MaterialDiffuse.rgb, g_MaterialDiffuse.a);
    // Vertex colours reach the pixel stage saturated.
    v_Color = clamp(c * a_Color0, 0.0, 1.0);
    v_Tex = a_TexCoord0.xy + g_AddUV;
}
>>>

// Skinned models: up to four bones; a later bone counts only while the
// weights before it stay below 1. Blend indices come as a packed colour,
// first index in the lowest byte.
// A palette entry is a 4 x 3 matrix held as its three columns (mat3x4,
// read as p * M): three vectors of uniform storage, so 75 fit the 256
// vectors GL 3.3 promises.
// The bones are taken in a loop with no counter the compiler could unroll
// it by: a software rasteriser runs both sides of an if for a whole group
// of vertices, but leaves a loop once every vertex in the group is done, so
// a group of two-bone vertices fetches two palette entries, not four.
vertex VS_Skinned <<<
out vec4 v_Color;
out vec2 v_Tex;
vec3 Bone(int i, vec4 p)
{
    return p * g_WorldMatrixArray[clamp(i, 0, 74)];
}
void main()
{
    ivec4 idx = ivec4(a_BlendIndices.zyxw * 255.001953);
    vec4 w = a_BlendWeight;
    vec4 p = vec4(a_Position.xyz, 1.0);
    vec3 pos = w.x * Bone(idx.x, p);
    float sum = w.x;
    // The next influence turns into .x; last.x is set once the fourth has.
    vec4 last = vec4(0.0, 0.0, 0.0, 1.0);
    while (sum < 1.0 && last.x == 0.0) {
        idx = idx.yzwx;
        w = w.yzwx;
        last = last.yzwx;
        pos += w.x * Bone(idx.x, p);
        sum += w.x;
    }
    gl_Position = g_ViewProj * vec4(pos, 1.0);
    v_Color = clamp(vec4(a_Color0.rgb, g_MaterialDiffuse.a), 0.0, 1.0);
    v_Tex = a_TexCoord0.xy;
}
>>>

fragment PS_Textured <<<
in vec4 v_Color;
in vec2 v_Tex;
void main()
{
    o_Color = texture(g_samScene, v_Tex) * v_Color;
}
>>>

fragment PS_Colour <<<
in vec4 v_Color;
in vec2 v_Tex;
void main()
{
    o_Color = v_Color;
}
>>>

technique SkinningVersion_20 { pass P0 { vertex = VS_Skinned; fragment = PS_Textured; } }
technique SkinningVersion_11 { pass P0 { vertex = VS_Skinned; fragment = PS_Textured; } }
technique SkinningNonTextureVersion_20 { pass P0 { vertex = VS_Skinned; fragment = PS_Colour; } }
technique SkinningNonTextureVersion_11 { pass P0 { vertex = VS_Skinned; fragment = PS_Colour; } }
technique Version_20 { pass P0 { vertex = VS_Static; fragment = PS_Textured; } }
technique Version_11 { pass P0 { vertex = VS_Static; fragment = PS_Textured; } }
technique NonTextureVersion_20 { pass P0 { vertex = VS_Static; fragment = PS_Colour; } }
technique NonTextureVersion_11 { pass P0 { vertex = VS_Static; fragment = PS_Colour; } }
)FX";

} // namespace

const char* const g_DefaultEffectText = kText;
// The size is taken from the array kText, because sizeof on the pointer above would give the size
// of a pointer. The 1 taken off is the terminating NUL: a three-character text occupies 4 bytes
// and counts as 3.
const int g_DefaultEffectSize = static_cast<int>(sizeof kText - 1);

// Owning pointer, null until MakeDefaultEffect has succeeded and null again after
// FreeDefaultEffect.
CShader* g_DefaultEffect = nullptr;

// The first build and the rebuild both come through here, so they use the same text and the same
// name. RemakeDefaultEffect recognises the shader by that name, so the two literals have to change
// together.
int CGraphicsDevice::CreateDefaultEffect(CShader* shader)
{
    return shader->CreateFromMemory(g_DefaultEffectText, "Default.shd", g_DefaultEffectSize, 0, 1);
}

// Publishes the shader only once it has been built. The old value of g_DefaultEffect is
// overwritten unseen, so a repeated call needs FreeDefaultEffect first.
void CGraphicsDevice::MakeDefaultEffect()
{
    CShader* shader = new CShader();
    if (shader == nullptr)
        return;
    if (CreateDefaultEffect(shader)) {
        g_DefaultEffect = shader;
    } else {
        // A failed build is taken down in the same order as in FreeDefaultEffect, Release and then
        // delete, and the global is left as it was.
        shader->Release();
        delete shader;
    }
}

// Builds into the existing object, so pointers to it held elsewhere stay valid. Having nothing to
// rebuild counts as success and gives 1; otherwise the result is that of the build.
int CGraphicsDevice::RemakeDefaultEffect()
{
    if (g_DefaultEffect == nullptr)
        return 1;
    const char* name = g_DefaultEffect->GetName();
    // strcmp gives 0 for equal names, so a shader with another name, or with none, is left alone.
    if (name == nullptr || std::strcmp(name, "Default.shd") != 0)
        return 1;
    return CreateDefaultEffect(g_DefaultEffect);
}

void CGraphicsDevice::FreeDefaultEffect()
{
    if (g_DefaultEffect == nullptr)
        return;
    g_DefaultEffect->Release();
    delete g_DefaultEffect;
    // With the pointer cleared, a second call returns at the check above and RemakeDefaultEffect
    // finds nothing to do.
    g_DefaultEffect = nullptr;
}
