// Effects: techniques of passes over GLSL, with parameters addressed by name.
//
// The effect text is our own format (docs/platform-d3d9.md):
//   parameter float4 g_Colour : SEMANTIC = 1, 1, 1, 1;
//   parameter float4x3 g_Bones[75] : WORLDMATRIXARRAY;
//   parameter texture g_Texture;
//   sampler g_sam { texture = g_Texture; minfilter = linear; magfilter = linear; mipfilter = none; }
//   vertex VS_Name <<< GLSL >>>
//   fragment PS_Name <<< GLSL >>>
//   technique T { pass P0 { vertex = VS_Name; fragment = PS_Name; } }
// Parameters and samplers are declared as uniforms ahead of every program;
// vertex programs read the inputs a_Position, a_BlendWeight, a_BlendIndices,
// a_Normal, a_Color0, a_Color1 and a_TexCoord0..3; fragment programs write o_Color.
#pragma once

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/ImageTypes.h" // D3DXVECTOR4

#include <string>
#include <vector>

using D3DXHANDLE = const char*;

struct D3DXMATRIX : D3DMATRIX {};

class ID3DXBuffer : public qplat::d3d9::RefCounted {
public:
    void* GetBufferPointer() { return m_data.data(); }
    DWORD GetBufferSize() const { return static_cast<DWORD>(m_data.size()); }
    std::string m_data;
};

namespace qplat::d3d9 {
struct EffectData;
}

class ID3DXEffect : public qplat::d3d9::RefCounted {
public:
    HRESULT SetTechnique(D3DXHANDLE technique);
    D3DXHANDLE GetCurrentTechnique();
    D3DXHANDLE GetTechniqueByName(const char* name);
    D3DXHANDLE GetParameterByName(D3DXHANDLE parent, const char* name);
    HRESULT Begin(UINT* passes, DWORD flags);
    HRESULT BeginPass(UINT pass);
    HRESULT CommitChanges();
    HRESULT EndPass();
    HRESULT End();

    HRESULT SetValue(D3DXHANDLE parameter, const void* data, UINT bytes);
    HRESULT GetValue(D3DXHANDLE parameter, void* data, UINT bytes);
    HRESULT SetBool(D3DXHANDLE parameter, BOOL value);
    HRESULT SetInt(D3DXHANDLE parameter, INT value);
    HRESULT GetInt(D3DXHANDLE parameter, INT* value);
    HRESULT SetFloat(D3DXHANDLE parameter, float value);
    HRESULT GetFloat(D3DXHANDLE parameter, float* value);
    HRESULT SetVector(D3DXHANDLE parameter, const D3DXVECTOR4* vector);
    HRESULT GetVector(D3DXHANDLE parameter, D3DXVECTOR4* vector);
    HRESULT SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX* matrix);
    HRESULT SetMatrixArray(D3DXHANDLE parameter, const D3DXMATRIX* matrices, UINT count);
    HRESULT SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9* texture);

    // What the effect declares, in order (tests and tools).
    struct ParameterInfo {
        std::string name;
        std::string type; // float, float2, float3, float4, float4x4, float4x3, int, bool, texture, sampler
        std::string semantic;
        UINT elements = 0; // array length; 0 for a single value
        std::vector<float> defaults; // as floats, for numeric types
    };
    std::vector<ParameterInfo> Parameters() const;
    std::vector<std::string> Techniques() const;

    qplat::d3d9::EffectData* m = nullptr;

protected:
    friend HRESULT D3DXCreateEffect(IDirect3DDevice9*, LPCVOID, UINT, const void*, void*, DWORD, void*, ID3DXEffect**,
                                    ID3DXBuffer**);
    ID3DXEffect() = default;
    ~ID3DXEffect() override;
};

// Parses the effect text, and compiles its programs at once when called on
// the drawing thread (else at the first pass drawn). Errors go to `errors`.
HRESULT D3DXCreateEffect(IDirect3DDevice9* device, LPCVOID data, UINT size, const void* defines, void* include,
                         DWORD flags, void* pool, ID3DXEffect** effect, ID3DXBuffer** errors);
HRESULT D3DXCreateEffectFromFileA(IDirect3DDevice9* device, LPCSTR path, const void* defines, void* include,
                                  DWORD flags, void* pool, ID3DXEffect** effect, ID3DXBuffer** errors);

namespace qplat {

// Parses effect text without a device (tools and fuzzing): true when it is
// well formed; else false with the reason in `error`. On success the
// declared parameters and techniques are returned when asked for.
bool ParseEffectText(const void* data, std::size_t size, std::string* error,
                     std::vector<ID3DXEffect::ParameterInfo>* parameters = nullptr,
                     std::vector<std::string>* techniques = nullptr);

} // namespace qplat
