// The pixel half of Direct3D's fixed-function pipeline (FixedFunction.cpp):
// texture stage 0, specular add, fog and the alpha test. Specular add
// (u_Specular) and fog (u_Fog, never with pre-transformed vertices) are
// uniforms, so one program serves draws with and without them; fog is
// computed here from the view depth (linear, exp, exp2) or taken from the
// specular alpha. The generator puts the version and these in front of it:
//   STAGE0_COLOR, STAGE0_ALPHA  stage 0's colour and alpha operations, as
//                               GLSL expressions of tex, v_Diffuse, ...
//   TEXTURE       a texture is bound at stage 0 (else it reads opaque white)
//   TEXTURE_ARRAY with TEXTURE: stage 0's texture is layer v_Layer of an
//                 array texture (merged sprites from several textures)
//   RHW           pre-transformed vertices, which get no fog
//   ALPHA_NEVER   the alpha test passes nothing
//   ALPHA_COMPARE the alpha test's comparison (<, ==, ...), in 8-bit precision
#ifdef TEXTURE_ARRAY
uniform sampler2DArray u_Tex0Array;
flat in float v_Layer;
#else
uniform sampler2D u_Tex0;
#endif
uniform vec4 u_TFactor;
uniform vec4 u_FogColor;
uniform vec4 u_FogParams; // start, end, density
uniform int u_FogMode;
uniform int u_Fog;
uniform int u_Specular; // D3DRS_SPECULARENABLE, as the vertex half reads it
uniform float u_AlphaRef;
in vec4 v_Diffuse;
in vec4 v_Specular;
in vec2 v_Tex;
in float v_FogDepth;

// How much of the colour stays (1: no fog).
float FogFactor()
{
    float z = v_FogDepth;
    if (u_FogMode == D3DFOG_LINEAR) {
        float range = u_FogParams.y - u_FogParams.x;
        // Start and end together: a wall at the end rather than a division by zero.
        return range != 0.0 ? (u_FogParams.y - z) / range : (z < u_FogParams.y ? 1.0 : 0.0);
    }
    if (u_FogMode == D3DFOG_EXP) return exp(-z * u_FogParams.z);
    if (u_FogMode == D3DFOG_EXP2) return exp(-(z * u_FogParams.z) * (z * u_FogParams.z));
    return v_Specular.a; // no fog mode: the vertices carry their fog
}

out vec4 o_Color;
void main()
{
#if defined(TEXTURE) && defined(TEXTURE_ARRAY)
    vec4 tex = texture(u_Tex0Array, vec3(v_Tex, v_Layer));
#elif defined(TEXTURE)
    vec4 tex = texture(u_Tex0, v_Tex);
#else
    vec4 tex = vec4(1.0);
#endif
    vec4 col = clamp(vec4(STAGE0_COLOR, STAGE0_ALPHA), 0.0, 1.0);
    if (u_Specular != 0) col.rgb = min(col.rgb + v_Specular.rgb, vec3(1.0));
#ifndef RHW
    if (u_Fog != 0) col.rgb = mix(u_FogColor.rgb, col.rgb, clamp(FogFactor(), 0.0, 1.0));
#endif
#if defined(ALPHA_NEVER)
    discard;
#elif defined(ALPHA_COMPARE)
    float a8 = floor(col.a * 255.0 + 0.5);
    if (!(a8 ALPHA_COMPARE u_AlphaRef)) discard;
#endif
    o_Color = col;
}
