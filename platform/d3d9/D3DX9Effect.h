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

class ID3DXBuffer : public qplat::d3d9::Unknown {
public:
    virtual void* GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() const = 0;

protected:
    ~ID3DXBuffer() = default;
};

class ID3DXEffect : public qplat::d3d9::Unknown {
public:
    virtual HRESULT SetTechnique(D3DXHANDLE technique) = 0;
    virtual D3DXHANDLE GetCurrentTechnique() = 0;
    virtual D3DXHANDLE GetTechniqueByName(const char* name) = 0;
    virtual D3DXHANDLE GetParameterByName(D3DXHANDLE parent, const char* name) = 0;
    virtual HRESULT Begin(UINT* passes, DWORD flags) = 0;
    virtual HRESULT BeginPass(UINT pass) = 0;
    virtual HRESULT CommitChanges() = 0;
    virtual HRESULT EndPass() = 0;
    virtual HRESULT End() = 0;

    virtual HRESULT SetValue(D3DXHANDLE parameter, const void* data, UINT bytes) = 0;
    virtual HRESULT GetValue(D3DXHANDLE parameter, void* data, UINT bytes) = 0;
    virtual HRESULT SetBool(D3DXHANDLE parameter, BOOL value) = 0;
    virtual HRESULT SetInt(D3DXHANDLE parameter, INT value) = 0;
    virtual HRESULT GetInt(D3DXHANDLE parameter, INT* value) = 0;
    virtual HRESULT SetFloat(D3DXHANDLE parameter, float value) = 0;
    virtual HRESULT GetFloat(D3DXHANDLE parameter, float* value) = 0;
    virtual HRESULT SetVector(D3DXHANDLE parameter, const D3DXVECTOR4* vector) = 0;
    virtual HRESULT GetVector(D3DXHANDLE parameter, D3DXVECTOR4* vector) = 0;
    virtual HRESULT SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX* matrix) = 0;
    virtual HRESULT SetMatrixArray(D3DXHANDLE parameter, const D3DXMATRIX* matrices, UINT count) = 0;
    virtual HRESULT SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9* texture) = 0;

    // What the effect declares, in order (tests and tools).
    struct ParameterInfo {
        std::string name;
        std::string type; // float, float2, float3, float4, float4x4, float4x3, int, bool, texture, sampler
        std::string semantic;
        UINT elements = 0; // array length; 0 for a single value
        std::vector<float> defaults; // as floats, for numeric types
    };
    virtual std::vector<ParameterInfo> Parameters() const = 0;
    virtual std::vector<std::string> Techniques() const = 0;

protected:
    ~ID3DXEffect() = default;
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
