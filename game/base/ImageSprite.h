// A game object that draws a texture shared by all its clones (the last one
// destroyed deletes it): as a 2D image on the 1024x768 layout screen scaled
// to the window, or as a quad in the 3D world.
//
// Colours "with alpha" keep red, green and blue and take as alpha the AND of
// their alpha byte with the sprite's alpha x 255 (callers pass opaque
// colours, so the sprite's alpha results).
#pragma once

#include "engine/math/Geometry.h"
#include "game/base/GameObject.h"
#include "platform/win32/Types.h"

#include <cstdint>

class CTexture;
class CqenPackFile;

class CImageSprite : public CGameObject {
public:
    CImageSprite();
    // Shares the texture, both rectangles and the count.
    CImageSprite(const CImageSprite& other);
    CImageSprite& operator=(const CImageSprite&) = delete;
    ~CImageSprite() override;

    // A clone of a sprite whose texture was let go (its texture object kept,
    // empty) first has the restore load it again; clones carry no restore.
    CImageSprite* Clone() const;
    using RestoreFunction = bool (*)(const CImageSprite& image, void* owner);
    void SetRestore(RestoreFunction restore, void* owner)
    {
        m_restore = restore;
        m_restoreOwner = owner;
    }
    // Drops this sprite's share of the texture.
    void ReleaseTexture();

    // Loads a new texture of this sprite's own; on failure the sprite keeps
    // what it had.
    bool LoadFromFile(const char* path);
    bool LoadFromPack(CqenPackFile* pack, const char* name);

    CTexture* GetTexture() const { return m_texture; }
    int GetShareCount() const { return m_refCount != nullptr ? *m_refCount : 0; }
    FRect* SetSourceRect(float left, float top, float right, float bottom);
    // Null while all four values are 0 (the whole texture).
    const FRect* GetSourceRect() const;
    const FRect& GetDrawnRect() const { return m_drawnRect; }

    // Layout-space draws (positions and sizes times g_ScreenScaleX/Y).
    // The size of the source (or the texture) stretched from (x, y).
    HRESULT DrawStretched(float x, float y, const FRect* source, std::uint32_t colour, int cornerMode = 0);
    HRESULT DrawStretchedAt(float x, float y, const FRect* source, std::uint32_t colour, int cornerMode = 0);
    HRESULT DrawGradient(float x, float y, const FRect* source, std::uint32_t topColour, std::uint32_t bottomColour,
                         int cornerMode = 0);
    HRESULT DrawGradientAt(float x, float y, const FRect* source, std::uint32_t topColour,
                           std::uint32_t bottomColour, int cornerMode = 0);
    // Scaled by the sprite's scale with the texture's aligned draw; with
    // aboutCentre the scaled sprite keeps the centre of the unscaled one.
    HRESULT Draw(float x, float y, const FRect* source, std::uint32_t colour, int cornerMode = 0, int aboutCentre = 0,
                 int align = 0x11);
    // Centred on (x, y), turned by `angle` degrees; the sprite's alpha is not applied.
    HRESULT DrawRotated(float x, float y, const FRect* source, float angle, std::uint32_t colour,
                        int cornerMode = 0);
    // In window pixels (null: the whole window); colour without alpha, the
    // sprite's alpha as its top byte.
    HRESULT DrawRect(const FRect* destination, const FRect* source, std::uint32_t colour, int cornerMode = 0);
    // A quad in the world, sized to the camera's view; scale times the
    // multiplier when given.
    HRESULT DrawInWorld(std::uint32_t colour, const Vec3* scaleMultiplier);

    // Logic-screen rectangle of the quad at the sprite's position.
    void GetScreenRect(FRect* out);
    // Scale so that the source covers as much of the view as it would of the
    // 1024x768 screen.
    void FitScaleToView();

    std::uint32_t WithAlpha(std::uint32_t colour) const;

private:
    // The source's size, or the texture's.
    void SourceSize(const FRect* source, float* width, float* height) const;

    CTexture* m_texture = nullptr; // shared
    FRect m_drawnRect;
    FRect m_sourceRect;
    int* m_refCount = nullptr;
    RestoreFunction m_restore = nullptr;
    void* m_restoreOwner = nullptr;
};
