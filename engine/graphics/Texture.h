// A texture resource, and the engine's sprite drawer: every 2D picture and
// every textured quad in 3D is one draw of a CTexture.
#pragma once

#include "engine/core/ResourceBase.h"
#include "platform/d3d9/D3D9.h"

#include <cstdint>

class CGraphicsDevice;
class CqenPackFile;
struct FRect;
namespace qplat {
struct FileRange;
}
struct Matrix4;

// Pre-transformed sprite vertex (FVF 0x144).
struct TextureVertex2D {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
static_assert(sizeof(TextureVertex2D) == 28);

// Billboard vertex (FVF 0x142).
struct TextureVertex3D {
    float x, y, z;
    D3DCOLOR colour;
    float u, v;
};
static_assert(sizeof(TextureVertex3D) == 24);

struct TextureUV {
    float u, v;
};

// Alignment flags of the draws.
enum : int {
    TEXALIGN_LEFT = 0x01,
    TEXALIGN_CENTER = 0x02,
    TEXALIGN_RIGHT = 0x04,
    TEXALIGN_TOP = 0x10,
    TEXALIGN_MIDDLE = 0x20,
    TEXALIGN_BOTTOM = 0x40,
};

// Corner modes of the draws: how the picture lies on the quad. The draws
// read the low byte of their cornerMode.
enum : int {
    TEXCORNER_AS_STORED = 0,
    TEXCORNER_MIRROR_X = 1,   // mirrored left to right
    TEXCORNER_MIRROR_Y = 2,   // mirrored top to bottom
    TEXCORNER_TURN_180 = 3,
    TEXCORNER_TURN_CW = 4,    // turned 90 degrees clockwise
    TEXCORNER_TURN_CCW = 5,   // turned 90 degrees counter-clockwise
};

class CTexture : public CResourceBase {
public:
    static constexpr DWORD kFvf2D = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
    static constexpr DWORD kFvf3D = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
    // Loading: opaque pure green becomes transparent black.
    static constexpr D3DCOLOR kColourKey = 0xFF00FF00u;

    CTexture();
    ~CTexture() override;
    CTexture(const CTexture&) = delete;
    CTexture& operator=(const CTexture&) = delete;

    int Release(int unused = 0) override;
    const char* GetClassName() const override { return "CTexture"; }

    int Create(UINT width, UINT height, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    int LoadFromFile(const char* path);
    int LoadFromMemory(const void* bytes, const char* name, UINT size);
    int LoadFromPack(CqenPackFile* pack, const char* name);

    IDirect3DSurface9* GetSurface();
    IDirect3DTexture9* GetTexture() const { return m_texture; }
    UINT GetWidth() const { return m_width; }
    UINT GetHeight() const { return m_height; }
    DWORD GetUsage() const { return m_usage; }
    D3DFORMAT GetFormat() const { return m_format; }
    D3DPOOL GetPool() const { return m_pool; }

    // Every texel the colour; a default-pool render target by a clear on the
    // device (the drawing thread's), any other texture through its lock.
    int Fill(D3DCOLOR colour);
    int Clear();
    // Rows of width B, G, R byte triples, top to bottom, into the top-left
    // corner of a 32-bit texture, opaque.
    int UploadRGB24(UINT width, UINT height, const BYTE* pixels);

    // Texture coordinates of the four corners for a corner mode (0..5); a
    // higher mode writes nothing.
    void ComputeUV(const FRect* source, TextureUV* topLeft, TextureUV* bottomLeft, TextureUV* topRight,
                   TextureUV* bottomRight, int cornerMode) const;

    // 2D draws, in back-buffer pixels plus the current viewport's origin.
    HRESULT DrawScaledEx(float x, float y, float z, const FRect* source, float scaleX, float scaleY, D3DCOLOR colour,
                         int cornerMode, int aboutCentreX, int aboutCentreY, int alignment);
    HRESULT DrawAlignedZ(float x, float y, float z, const FRect* source, float scaleX, float scaleY,
                         D3DCOLOR colour, int cornerMode, int aboutCentreX, int aboutCentreY);
    HRESULT DrawAligned(float x, float y, const FRect* source, float scaleX, float scaleY, D3DCOLOR colour,
                        int cornerMode, int aboutCentreX, int aboutCentreY, int alignment);
    HRESULT Draw(float x, float y, const FRect* source = nullptr, float scaleX = 1.0f, float scaleY = 1.0f,
                 D3DCOLOR colour = 0xFFFFFFFFu, int cornerMode = 0, int aboutCentreX = 0, int aboutCentreY = 0);
    HRESULT DrawScaled(float x, float y, const FRect* source, float scale, D3DCOLOR colour = 0xFFFFFFFFu,
                       int cornerMode = 0, int aboutCentre = 0);
    HRESULT DrawUnscaledEx(float x, float y, float z, const FRect* source, D3DCOLOR colour, int cornerMode,
                           int alignment);
    HRESULT DrawSimple(float x, float y, const FRect* source = nullptr, D3DCOLOR colour = 0xFFFFFFFFu,
                       int cornerMode = 0);
    HRESULT DrawRotatedEx(float x, float y, const FRect* source, float angle, float scaleX, float scaleY,
                          D3DCOLOR colour, int cornerMode, int alignment);
    HRESULT DrawRotated(float x, float y, const FRect* source, float angle, float scaleX = 1.0f, float scaleY = 1.0f,
                        D3DCOLOR colour = 0xFFFFFFFFu, int cornerMode = 0);
    HRESULT DrawStretched(const FRect* destination, const FRect* source, D3DCOLOR colour = 0xFFFFFFFFu,
                          int cornerMode = 0);
    HRESULT DrawStretchedGradient(const FRect* destination, const FRect* source, D3DCOLOR topColour,
                                  D3DCOLOR bottomColour, int cornerMode = 0);

    // 3D quads in the world matrix's XY plane. DrawBillboard's longer side
    // is one unit; DrawBillboard3D is a unit square.
    HRESULT DrawBillboard(const Matrix4* world, const FRect* source, D3DCOLOR colour = 0xFFFFFFFFu);
    HRESULT DrawBillboard3D(const Matrix4* world, const FRect* source, D3DCOLOR colour = 0xFFFFFFFFu);

    // Published by the graphics device.
    static CGraphicsDevice* s_Device;

private:
    int Load(const char* path, const void* bytes, UINT size, const char* name,
             const qplat::FileRange* where = nullptr);
    void ReleaseTexture();
    HRESULT Submit(const TextureVertex2D (&vertices)[4]);
    // A draw failed because the picture's file could not be read back.
    void ReportUnreadable();
    HRESULT DrawQuad3D(const Matrix4* world, const FRect* source, D3DCOLOR colour, bool keepAspect);
    int LockLevel0(D3DLOCKED_RECT& locked);

    IDirect3DTexture9* m_texture = nullptr;
    IDirect3DSurface9* m_surface = nullptr;
    UINT m_width = 0;
    UINT m_height = 0;
    DWORD m_usage = 0;
    D3DFORMAT m_format = D3DFMT_UNKNOWN;
    D3DPOOL m_pool = D3DPOOL_MANAGED;
    bool m_reportedUnreadable = false;
};
