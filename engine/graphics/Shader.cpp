/*
 * Holds one D3DX effect as a resource, built from bytes in memory or from a file, and forwards
 * technique, parameter and pass calls to it. Each forwarding call turns the HRESULT into 1 or 0
 * and gives 0 while no effect is loaded. Drawing runs Begin, then BeginPass and EndPass for each
 * pass, then End. Both loaders need the shared device pointer, and once creation has been tried
 * the former effect is gone, whether or not the new one succeeded.
 */
#include "engine/graphics/Shader.h"

#include "engine/graphics/GraphicsDevice.h"

#include <cstring>

CGraphicsDevice* CShader::s_Device = nullptr;
// While this is null, the CTexture overload of SetTexture returns 0.
CShader::TextureOf CShader::s_TextureOf = nullptr;

namespace {

// The device publishes itself to s_Device.
struct Publisher {
    // Registers the address of s_Device during static initialisation. The pointer itself is
    // constant-initialised to null before this runs, so the registration cannot be undone by a
    // later initialiser.
    Publisher() { CGraphicsDevice::RegisterDevicePointer(&CShader::s_Device); }
} s_publisher;

} // namespace

CShader::CShader()
{
    SetType(RESOURCE_SHADER);
}

CShader::~CShader()
{
    // The base destructor cannot reach this class's Release, so the effect and the kept copy have
    // to go here.
    CShader::Release();
}

void CShader::FreeKeptCopy()
{
    // m_keep marks that m_keptCopy is owned. All three fields are reset together, so a second call
    // frees nothing.
    if (m_keep != 0)
        AlignedFree(m_keptCopy);
    m_keptCopy = nullptr;
    m_keptSize = 0;
    m_keep = 0;
}

int CShader::Release(int unused)
{
    if (m_effect != nullptr) {
        m_effect->Release();
        // Nulling the pointer keeps the destructor, which releases again, from dropping the same
        // reference twice.
        m_effect = nullptr;
    }
    FreeKeptCopy();
    return CResourceBase::Release(unused);
}

int CShader::CreateFromMemory(const void* bytes, const char* name, int size, DWORD flags, int keepCopy)
{
    if (bytes == nullptr || name == nullptr || size <= 0 || s_Device == nullptr || s_Device->GetD3DDevice() == nullptr)
        return 0;
    // The bytes may be our own kept copy: take a new copy before freeing it.
    void* copy = nullptr;
    if (keepCopy != 0) {
        copy = AlignedAlloc(static_cast<std::size_t>(size), 16);
        // Running out of memory here returns before the former effect is touched, so that effect
        // stays usable.
        if (copy == nullptr)
            return 0;
        std::memcpy(copy, bytes, static_cast<std::size_t>(size));
        bytes = copy;
    }
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr = D3DXCreateEffect(s_Device->GetD3DDevice(), bytes, static_cast<UINT>(size), nullptr, nullptr,
                                        flags, nullptr, &effect, &errors);
    // The buffer holds a reference of its own, whatever the result, and its messages are not read.
    if (errors != nullptr)
        errors->Release();
    // The former effect and copy go only after creation: with keepCopy 0, bytes may still point
    // into the old kept copy while the effect is built.
    if (m_effect != nullptr) {
        m_effect->Release();
        m_effect = nullptr;
    }
    FreeKeptCopy();
    // A failure leaves the shader without effect or kept copy, but with its former name.
    if (FAILED(hr) || effect == nullptr) {
        AlignedFree(copy);
        return 0;
    }
    if (m_effect != nullptr)
        m_effect->Release();
    FreeKeptCopy();
    m_effect = effect;
    SetName(name);
    m_keep = keepCopy != 0 ? 1 : 0;
    if (m_keep != 0) {
        m_keptCopy = copy;
        m_keptSize = size;
    }
    return 1;
}

int CShader::CreateFromFile(const char* path, DWORD flags)
{
    if (path == nullptr || s_Device == nullptr || s_Device->GetD3DDevice() == nullptr)
        return 0;
    // Here the former effect goes before the new one is created, so a failed load leaves the
    // shader empty.
    if (m_effect != nullptr) {
        m_effect->Release();
        m_effect = nullptr;
    }
    FreeKeptCopy();
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr =
        D3DXCreateEffectFromFileA(s_Device->GetD3DDevice(), path, nullptr, nullptr, flags, nullptr, &effect, &errors);
    if (errors != nullptr)
        errors->Release();
    if (FAILED(hr) || effect == nullptr)
        return 0;
    m_effect = effect;
    SetName(path);
    m_keep = 0;
    return 1;
}

int CShader::Begin(UINT* passes, DWORD flags)
{
    if (m_effect == nullptr)
        return 0;
    UINT n = 0;
    const HRESULT hr = m_effect->Begin(&n, flags);
    // A failed Begin reports 0 passes, so a caller's pass loop runs zero times. Without an effect
    // the early return leaves *passes unwritten.
    if (passes != nullptr)
        *passes = SUCCEEDED(hr) ? n : 0;
    return SUCCEEDED(hr) ? 1 : 0;
}

int CShader::BeginPass(UINT pass)
{
    return m_effect != nullptr && SUCCEEDED(m_effect->BeginPass(pass)) ? 1 : 0;
}

int CShader::EndPass()
{
    return m_effect != nullptr && SUCCEEDED(m_effect->EndPass()) ? 1 : 0;
}

int CShader::End()
{
    return m_effect != nullptr && SUCCEEDED(m_effect->End()) ? 1 : 0;
}

int CShader::SetTechnique(const char* technique)
{
    return m_effect != nullptr && technique != nullptr && SUCCEEDED(m_effect->SetTechnique(technique)) ? 1 : 0;
}

int CShader::SetValue(const char* parameter, const void* data, UINT bytes)
{
    return m_effect != nullptr && parameter != nullptr && data != nullptr &&
                   SUCCEEDED(m_effect->SetValue(parameter, data, bytes))
               ? 1
               : 0;
}

int CShader::SetInt(const char* parameter, int value)
{
    return m_effect != nullptr && parameter != nullptr && SUCCEEDED(m_effect->SetInt(parameter, value)) ? 1 : 0;
}

int CShader::SetVector(const char* parameter, const float* vector4)
{
    if (m_effect == nullptr || parameter == nullptr || vector4 == nullptr)
        return 0;
    const D3DXVECTOR4 vec{vector4[0], vector4[1], vector4[2], vector4[3]};
    return SUCCEEDED(m_effect->SetVector(parameter, &vec)) ? 1 : 0;
}

int CShader::SetMatrix(const char* parameter, const float* matrix16)
{
    if (m_effect == nullptr || parameter == nullptr || matrix16 == nullptr)
        return 0;
    D3DXMATRIX m;
    // Copies 16 floats in memory order with no transposition: matrix16[4] becomes m[1][0].
    std::memcpy(&m.m[0][0], matrix16, sizeof m.m);
    return SUCCEEDED(m_effect->SetMatrix(parameter, &m)) ? 1 : 0;
}

int CShader::SetMatrixArray(const char* parameter, const float* matrices16, UINT count)
{
    if (m_effect == nullptr || parameter == nullptr || matrices16 == nullptr)
        return 0;
    // The cast below steps 64 bytes per matrix, so matrix i starts at float 16 * i; a count of 3
    // reads 48 floats.
    static_assert(sizeof(D3DXMATRIX) == 64);
    const auto* matrices = reinterpret_cast<const D3DXMATRIX*>(matrices16);
    return SUCCEEDED(m_effect->SetMatrixArray(parameter, matrices, count)) ? 1 : 0;
}

int CShader::SetTexture(const char* parameter, CTexture* texture)
{
    if (m_effect == nullptr || parameter == nullptr || texture == nullptr || s_TextureOf == nullptr)
        return 0;
    return SUCCEEDED(m_effect->SetTexture(parameter, s_TextureOf(texture))) ? 1 : 0;
}

int CShader::SetTexture(const char* parameter, IDirect3DBaseTexture9* texture)
{
    // A null texture is passed on to the effect, unlike in the CTexture overload, which returns 0
    // for one.
    return m_effect != nullptr && parameter != nullptr && SUCCEEDED(m_effect->SetTexture(parameter, texture)) ? 1 : 0;
}
