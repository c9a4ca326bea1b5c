// The vertex half of Direct3D's fixed-function pipeline (FixedFunction.cpp).
// The generator puts the version, the D3D* constants this file names,
// MAX_LIGHTS and the switches below in front of it:
//   RHW       positions are pre-transformed (screen x, y, z, 1/w)
//   LIGHTING  per-vertex lighting of up to MAX_LIGHTS lights (never with RHW)
//   TEXTURE_ARRAY  stage 0 samples a layer of an array texture, a_TexLayer
//             (merged sprites from several textures)
//
// Lighting follows Direct3D 9's equations in view space, per vertex:
//   colour   = Ce + Ca * (Ga + sum La * att * spot) + Cd * sum Ld * (N.L) * att * spot
//   specular = Cs * sum Ls * (N.H)^P * att * spot       (where N.L > 0 and P > 0)
//   att  = 1 / (a0 + a1 d + a2 d^2), 0 beyond the range; 1 for directional lights
//   spot = 1 inside theta, 0 outside phi, else ((cos a - cos(phi/2)) / (cos(theta/2) - cos(phi/2)))^falloff
// See docs/platform-d3d9.md.
uniform mat4 u_WorldView;
uniform mat4 u_Proj;
uniform mat3 u_NormalMatrix;
uniform vec4 u_Viewport;
uniform ivec2 u_HasColor;
uniform ivec4 u_Sources;
uniform vec4 u_MatDiffuse;
uniform vec4 u_MatAmbient;
uniform vec4 u_MatSpecular;
uniform vec4 u_MatEmissive;
uniform float u_MatPower;
uniform vec4 u_Ambient;
uniform int u_LightCount;
uniform int u_LightType[MAX_LIGHTS];
uniform vec4 u_LightDiffuse[MAX_LIGHTS];
uniform vec4 u_LightSpecular[MAX_LIGHTS];
uniform vec4 u_LightAmbient[MAX_LIGHTS];
uniform vec3 u_LightPos[MAX_LIGHTS];   // view space
uniform vec3 u_LightDir[MAX_LIGHTS];   // view space, unit length (or 0)
uniform vec4 u_LightAtt[MAX_LIGHTS];   // a0, a1, a2, range
uniform vec3 u_LightSpot[MAX_LIGHTS];  // cos(theta / 2), cos(phi / 2), falloff
uniform int u_LocalViewer;
uniform int u_Normalize;
uniform int u_Specular;
in vec4 a_Position;
in vec3 a_Normal;
in vec4 a_Color0;
in vec4 a_Color1;
in vec4 a_TexCoord0;
out vec4 v_Diffuse;
out vec4 v_Specular;
out vec2 v_Tex;
out float v_FogDepth;
#ifdef TEXTURE_ARRAY
in float a_TexLayer;
flat out float v_Layer;
#endif

vec4 Source(int s, vec4 m)
{
    if (s == D3DMCS_COLOR1 && u_HasColor.x != 0) return a_Color0;
    if (s == D3DMCS_COLOR2 && u_HasColor.y != 0) return a_Color1;
    return m;
}

void main()
{
    vec4 viewPos = vec4(0.0, 0.0, 0.0, 1.0);
#ifdef RHW
    float w = a_Position.w != 0.0 ? 1.0 / a_Position.w : 1.0;
    // Direct3D 9 puts pixel centres on whole coordinates and fills the top
    // and left edges; a shift a little under half a pixel gives both.
    const float kShift = 0.5 - 1.0 / 64.0;
    vec2 ndc = vec2(((a_Position.x + kShift) - u_Viewport.x) / u_Viewport.z * 2.0 - 1.0,
                    1.0 - ((a_Position.y + kShift) - u_Viewport.y) / u_Viewport.w * 2.0);
    gl_Position = vec4(ndc * w, a_Position.z * w, w);
#else
    viewPos = u_WorldView * vec4(a_Position.xyz, 1.0);
    gl_Position = u_Proj * viewPos;
#endif
    vec4 diffuse = u_HasColor.x != 0 ? a_Color0 : vec4(1.0);
    vec4 specular = u_HasColor.y != 0 ? a_Color1 : vec4(0.0);
#if defined(LIGHTING) && !defined(RHW)
    vec4 cd = Source(u_Sources.x, u_MatDiffuse);
    vec4 ca = Source(u_Sources.y, u_MatAmbient);
    vec4 cs = Source(u_Sources.z, u_MatSpecular);
    vec4 ce = Source(u_Sources.w, u_MatEmissive);
    vec3 n = u_NormalMatrix * a_Normal;
    if (u_Normalize != 0 && dot(n, n) > 0.0) n = normalize(n);
    // Towards the eye: from the vertex, or along -z for a viewer at infinity.
    vec3 toEye = u_LocalViewer != 0 && dot(viewPos.xyz, viewPos.xyz) > 0.0 ? normalize(-viewPos.xyz)
                                                                         : vec3(0.0, 0.0, -1.0);
    vec3 sumA = vec3(0.0), sumD = vec3(0.0), sumS = vec3(0.0);
    for (int i = 0; i < u_LightCount; ++i) {
        vec3 l;
        float att = 1.0;
        if (u_LightType[i] == D3DLIGHT_DIRECTIONAL) {
            l = -u_LightDir[i];
        } else {
            vec3 d = u_LightPos[i] - viewPos.xyz;
            float dist = length(d);
            if (dist > u_LightAtt[i].w) continue; // beyond its range a light gives nothing, ambient included
            l = dist > 0.0 ? d / dist : vec3(0.0);
            // An attenuation of all zeros is as bright as it gets, not a division by zero.
            att = 1.0 / max(u_LightAtt[i].x + u_LightAtt[i].y * dist + u_LightAtt[i].z * dist * dist, 1e-20);
            if (u_LightType[i] == D3DLIGHT_SPOT) {
                float rho = dot(u_LightDir[i], -l);
                vec3 cone = u_LightSpot[i];
                if (rho <= cone.y) continue;
                if (rho <= cone.x) att *= pow((rho - cone.y) / (cone.x - cone.y), cone.z);
            }
        }
        float ndl = max(dot(n, l), 0.0);
        sumA += u_LightAmbient[i].rgb * att;
        sumD += u_LightDiffuse[i].rgb * ndl * att;
        if (u_Specular != 0 && ndl > 0.0 && u_MatPower > 0.0) {
            vec3 h = normalize(l + toEye);
            sumS += u_LightSpecular[i].rgb * pow(max(dot(n, h), 0.0), u_MatPower) * att;
        }
    }
    v_Diffuse = vec4(clamp(ce.rgb + ca.rgb * (u_Ambient.rgb + sumA) + cd.rgb * sumD, 0.0, 1.0), clamp(cd.a, 0.0, 1.0));
    v_Specular = vec4(clamp(cs.rgb * sumS, 0.0, 1.0), specular.a);
#else
    v_Diffuse = diffuse;
    v_Specular = specular;
#endif
    v_Tex = a_TexCoord0.xy;
#ifdef TEXTURE_ARRAY
    v_Layer = a_TexLayer;
#endif
    // The fog of Direct3D's vertex and table modes alike runs on the view
    // depth; it is interpolated and the fog computed per pixel.
    v_FogDepth = viewPos.z;
}
