// An effect resource: techniques and passes, with parameters set by name.
#pragma once

#include "engine/core/ResourceBase.h"
#include "platform/d3d9/D3DX9Effect.h"

class CGraphicsDevice;
class CTexture;

class CShader : public CResourceBase {
public:
    CShader();
    ~CShader() override;

    int Release(int unused = 0) override;
    const char* GetClassName() const override { return "CShader"; }

    int CreateFromMemory(const void* bytes, const char* name, int size, DWORD flags, int keepCopy);
    int CreateFromFile(const char* path, DWORD flags);

    int Begin(UINT* passes, DWORD flags);
    int BeginPass(UINT pass);
    int EndPass();
    int End();
    int SetTechnique(const char* technique);
    int SetValue(const char* parameter, const void* data, UINT bytes);
    int SetInt(const char* parameter, int value);
    int SetVector(const char* parameter, const float* vector4);
    int SetMatrix(const char* parameter, const float* matrix16);
    int SetMatrixArray(const char* parameter, const float* matrices16, UINT count);
    int SetTexture(const char* parameter, CTexture* texture);
    // The layer's texture, for callers that hold one directly.
    int SetTexture(const char* parameter, IDirect3DBaseTexture9* texture);

    ID3DXEffect* GetEffect() const { return m_effect; }
    const void* GetKeptCopy() const { return m_keptCopy; }
    int GetKeptCopySize() const { return m_keptSize; }

    // Published by the graphics device.
    static CGraphicsDevice* s_Device;

    // How a CTexture gives its layer texture; installed by the texture class.
    using TextureOf = IDirect3DBaseTexture9* (*)(CTexture*);
    static TextureOf s_TextureOf;

private:
    void FreeKeptCopy();

    ID3DXEffect* m_effect = nullptr;
    int m_keptSize = 0;
    void* m_keptCopy = nullptr;
    int m_keep = 0;
};
