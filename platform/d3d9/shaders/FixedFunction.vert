// The vertex half of Direct3D's fixed-function pipeline (FixedFunction.cpp).
// The generator puts the version, the D3D* constants this file names, and
// the switches below in front of it:
//   RHW       positions are pre-transformed (screen x, y, z, 1/w)
//   LIGHTING  per-vertex lighting of up to 8 lights (never with RHW)
//   FOG       vertex fog by view depth (never with RHW)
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
uniform int u_LightType[8];
uniform vec4 u_LightDiffuse[8];
uniform vec4 u_LightSpecular[8];
uniform vec4 u_LightAmbient[8];
uniform vec3 u_LightPos[8];
uniform vec3 u_LightDir[8];
uniform vec4 u_LightAtt[8];
uniform int u_LocalViewer;
uniform int u_Normalize;
uniform int u_Specular;
uniform vec4 u_FogParams;
uniform int u_FogMode;
in vec4 a_Position;
in vec3 a_Normal;
in vec4 a_Color0;
in vec4 a_Color1;
in vec4 a_TexCoord0;
out vec4 v_Diffuse;
out vec4 v_Specular;
out vec2 v_Tex;
out float v_Fog;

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
    vec3 sumA = vec3(0.0), sumD = vec3(0.0), sumS = vec3(0.0);
    for (int i = 0; i < u_LightCount; ++i) {
        vec3 l;
        float att = 1.0;
        if (u_LightType[i] == D3DLIGHT_DIRECTIONAL) {
            l = -u_LightDir[i];
            if (dot(l, l) > 0.0) l = normalize(l);
        } else {
            vec3 d = u_LightPos[i] - viewPos.xyz;
            float dist = length(d);
            l = dist > 0.0 ? d / dist : vec3(0.0);
            if (dist > u_LightAtt[i].w) att = 0.0;
            else att = 1.0 / max(u_LightAtt[i].x + u_LightAtt[i].y * dist + u_LightAtt[i].z * dist * dist, 1e-20);
        }
        float ndl = max(dot(n, l), 0.0);
        sumA += u_LightAmbient[i].rgb * att;
        sumD += u_LightDiffuse[i].rgb * ndl * att;
        if (u_Specular != 0 && ndl > 0.0 && u_MatPower > 0.0) {
            vec3 v = u_LocalViewer != 0 ? normalize(-viewPos.xyz) : vec3(0.0, 0.0, -1.0);
            vec3 h = normalize(l + v);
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
    v_Fog = 1.0;
#ifdef FOG
    float z = abs(viewPos.z);
    if (u_FogMode == D3DFOG_LINEAR) v_Fog = (u_FogParams.y - z) / (u_FogParams.y - u_FogParams.x);
    else if (u_FogMode == D3DFOG_EXP) v_Fog = exp(-z * u_FogParams.z);
    else if (u_FogMode == D3DFOG_EXP2) v_Fog = exp(-(z * u_FogParams.z) * (z * u_FogParams.z));
    else v_Fog = specular.a;
#endif
}
