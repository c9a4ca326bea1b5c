/*
 * Draws a texture, or a rectangle of it, either at layout coordinates scaled to the window or as a
 * billboard in the world. Copies of a sprite share one texture through a heap-allocated count, and
 * the last holder to let go deletes both. Draw and DrawRect remember the source rectangle they are
 * given, and DrawInWorld later uses it to size and cut the billboard. Drawing without a texture
 * returns D3DERR_INVALIDCALL.
 */
#include "game/base/ImageSprite.h"

#include "engine/graphics/Texture.h"
#include "engine/math/Numeric.h"
#include "game/base/GameGlobals.h"
#include "game/base/ScreenHelpers.h"

#include <algorithm>

namespace {

bool IsTurnedQuarter(int cornerMode)
{
    // Only the low byte holds the corner mode; higher bits are ignored in this test.
    const int mode = cornerMode & 0xFF;
    return mode == TEXCORNER_TURN_CW || mode == TEXCORNER_TURN_CCW;
}

// Where the aligned draw must start so that a sprite scaled about its centre
// lands where the layout puts it: the texture's draw centres the scaled
// sprite in the box the unscaled one fills in window pixels, which is off by
// half the size times (1 - screen scale) unless the sprite is centred.
float PreShift(float size, float screenScale, int align, int centreBit, int farBit)
{
    if ((align & centreBit) != 0)
        return 0.0f;
    // A sprite 100 wide at screen scale 1.25 grows by 12.5 on each side. Left aligned it must
    // start 12.5 further right to keep its left edge in place, right aligned 12.5 further left.
    const float shift = size * 0.5f * (1.0f - screenScale);
    return (align & farBit) != 0 ? shift : -shift;
}

void DeleteTexture(CTexture* texture)
{
    if (texture == nullptr)
        return;
    texture->Release(0);
    delete texture;
}

} // namespace

// The count starts at 1 even without a texture, so a copy of an empty sprite shares the count like
// any other.
CImageSprite::CImageSprite() : m_refCount(new int(1))
{
}

namespace {

// The sprite given, after its restore ran when its texture is empty.
const CImageSprite& Restored(const CImageSprite& image, CImageSprite::RestoreFunction restore, void* owner)
{
    const CTexture* texture = image.GetTexture();
    // Applies only when the texture object exists but holds no device texture; a sprite with no
    // texture object is left as it is.
    if (restore != nullptr && texture != nullptr && texture->GetTexture() == nullptr)
        restore(image, owner);
    return image;
}

} // namespace

// The restore must run while the base is being initialised, because the texture and count are
// copied after it and so pick up whatever it changed. The restore function and its owner are not
// copied.
CImageSprite::CImageSprite(const CImageSprite& other)
    : CGameObject(Restored(other, other.m_restore, other.m_restoreOwner)),
      m_texture(other.m_texture),
      m_drawnRect(other.m_drawnRect),
      m_sourceRect(other.m_sourceRect),
      m_refCount(other.m_refCount)
{
    if (m_refCount != nullptr) {
        // The count is a plain int without a lock, so sprites sharing a texture must not be copied
        // or released on two threads at once.
        ++*m_refCount;
    } else {
        // A sprite that let its texture go shares nothing.
        m_texture = nullptr;
        m_refCount = new int(1);
    }
}

CImageSprite::~CImageSprite()
{
    ReleaseTexture();
}

// The caller owns the new sprite, which shares this one's texture instead of loading it again.
CImageSprite* CImageSprite::Clone() const
{
    return new CImageSprite(*this);
}

// Lets go of this sprite's share only; other holders keep the texture. A null count marks the
// sprite as having let go, which makes a second call, such as the destructor's, do nothing.
void CImageSprite::ReleaseTexture()
{
    if (m_refCount == nullptr)
        return;
    if (--*m_refCount == 0) {
        DeleteTexture(m_texture);
        delete m_refCount;
    }
    m_texture = nullptr;
    m_refCount = nullptr;
}

bool CImageSprite::LoadFromFile(const char* path)
{
    int* count = new int(1);
    auto* texture = new CTexture();
    if (texture == nullptr || texture->LoadFromFile(path) == 0) {
        DeleteTexture(texture);
        delete count;
        return false;
    }
    // The old texture is let go only after the new one has loaded, so a failed load leaves the
    // sprite as it was. Copies made earlier keep the old texture, since this sprite moves to a
    // count of its own.
    ReleaseTexture();
    m_texture = texture;
    m_refCount = count;
    return true;
}

bool CImageSprite::LoadFromPack(CqenPackFile* pack, const char* name)
{
    int* count = new int(1);
    auto* texture = new CTexture();
    if (texture == nullptr || texture->LoadFromPack(pack, name) == 0) {
        DeleteTexture(texture);
        delete count;
        return false;
    }
    // Same order as in LoadFromFile: the current texture survives a failed load.
    ReleaseTexture();
    m_texture = texture;
    m_refCount = count;
    return true;
}

FRect* CImageSprite::SetSourceRect(float left, float top, float right, float bottom)
{
    m_sourceRect.left = left;
    m_sourceRect.top = top;
    m_sourceRect.right = right;
    m_sourceRect.bottom = bottom;
    return &m_sourceRect;
}

const FRect* CImageSprite::GetSourceRect() const
{
    const FRect& r = m_sourceRect;
    // An all-zero rectangle means "not set"; the null result makes SourceSize fall back to the
    // whole texture.
    if (r.left == 0.0f && r.top == 0.0f && r.right == 0.0f && r.bottom == 0.0f)
        return nullptr;
    return &m_sourceRect;
}

std::uint32_t CImageSprite::WithAlpha(std::uint32_t colour) const
{
    // The two alphas are joined by a bitwise AND, not multiplied: 0xFF in one leaves the other
    // unchanged, and 0 in either gives 0.
    const std::uint32_t alpha = (colour >> 24) & ColorChannelToByte(m_alpha);
    return (colour & 0x00FFFFFFu) | alpha << 24;
}

void CImageSprite::SourceSize(const FRect* source, float* width, float* height) const
{
    if (source != nullptr) {
        *width = source->right - source->left;
        *height = source->bottom - source->top;
    } else if (m_texture != nullptr) {
        *width = static_cast<float>(m_texture->GetWidth());
        *height = static_cast<float>(m_texture->GetHeight());
    } else {
        *width = 0.0f;
        *height = 0.0f;
    }
}

// Ignores the sprite's own scale. At screen scale 1.25, a source 64 wide drawn at x 100 fills
// window pixels 125 to 205.
HRESULT CImageSprite::DrawStretched(float x, float y, const FRect* source, std::uint32_t colour, int cornerMode)
{
    if (m_texture == nullptr)
        return D3DERR_INVALIDCALL;
    float w = 0.0f;
    float h = 0.0f;
    SourceSize(source, &w, &h);
    FRect destination;
    destination.left = x * g_ScreenScaleX;
    destination.top = y * g_ScreenScaleY;
    destination.right = destination.left + w * g_ScreenScaleX;
    destination.bottom = destination.top + h * g_ScreenScaleY;
    return m_texture->DrawStretched(&destination, source, WithAlpha(colour), cornerMode);
}

HRESULT CImageSprite::DrawStretchedAt(float x, float y, const FRect* source, std::uint32_t colour, int cornerMode)
{
    return DrawStretched(x, y, source, colour, cornerMode);
}

HRESULT CImageSprite::DrawGradient(float x, float y, const FRect* source, std::uint32_t topColour,
                                   std::uint32_t bottomColour, int cornerMode)
{
    if (m_texture == nullptr)
        return D3DERR_INVALIDCALL;
    float w = 0.0f;
    float h = 0.0f;
    SourceSize(source, &w, &h);
    FRect destination;
    destination.left = x * g_ScreenScaleX;
    destination.top = y * g_ScreenScaleY;
    destination.right = destination.left + w * g_ScreenScaleX;
    destination.bottom = destination.top + h * g_ScreenScaleY;
    // The sprite's alpha is applied to each end separately, so a fading sprite keeps its gradient.
    return m_texture->DrawStretchedGradient(&destination, source, WithAlpha(topColour), WithAlpha(bottomColour),
                                            cornerMode);
}

HRESULT CImageSprite::DrawGradientAt(float x, float y, const FRect* source, std::uint32_t topColour,
                                     std::uint32_t bottomColour, int cornerMode)
{
    return DrawGradient(x, y, source, topColour, bottomColour, cornerMode);
}

HRESULT CImageSprite::Draw(float x, float y, const FRect* source, std::uint32_t colour, int cornerMode,
                           int aboutCentre, int align)
{
    // Remembered before the texture check, so the rectangle is kept even when nothing is drawn. A
    // null source leaves the earlier one in place.
    if (source != nullptr) {
        m_sourceRect = *source;
        m_drawnRect = *source;
    }
    if (m_texture == nullptr)
        return D3DERR_INVALIDCALL;
    float w = 0.0f;
    float h = 0.0f;
    SourceSize(source, &w, &h);
    float sx = x * g_ScreenScaleX;
    float sy = y * g_ScreenScaleY;
    // The shift uses the size without the sprite's own scale, so that scale still grows the sprite
    // about its centre. Drawing that is not about the centre needs no correction.
    if (aboutCentre != 0) {
        sx += PreShift(w, g_ScreenScaleX, align, TEXALIGN_CENTER, TEXALIGN_RIGHT);
        sy += PreShift(h, g_ScreenScaleY, align, TEXALIGN_MIDDLE, TEXALIGN_BOTTOM);
    }
    return m_texture->DrawAligned(sx, sy, source, g_ScreenScaleX * m_scale.x, g_ScreenScaleY * m_scale.y,
                                  WithAlpha(colour), cornerMode, aboutCentre, aboutCentre, align);
}

// The point (x, y) is the sprite's centre, unlike in DrawStretched, where it is the top-left
// corner. The colour is passed on as given, without the sprite's alpha.
HRESULT CImageSprite::DrawRotated(float x, float y, const FRect* source, float angle, std::uint32_t colour,
                                  int cornerMode)
{
    if (m_texture == nullptr)
        return D3DERR_INVALIDCALL;
    float w = 0.0f;
    float h = 0.0f;
    SourceSize(source, &w, &h);
    w *= g_ScreenScaleX;
    h *= g_ScreenScaleY;
    // A quarter turn exchanges the sides, so the half sizes subtracted below must be exchanged
    // too. At screen scale 1, a 100x40 sprite centred on (200, 100) starts at (150, 80), or at
    // (180, 50) with a quarter turn.
    if (IsTurnedQuarter(cornerMode))
        std::swap(w, h);
    // The texture's turned draw puts the unturned sprite's top-left corner
    // at the point it is given and turns it about its centre.
    return m_texture->DrawRotated(x * g_ScreenScaleX - w * 0.5f, y * g_ScreenScaleY - h * 0.5f, source, angle,
                                  g_ScreenScaleX, g_ScreenScaleY, colour, cornerMode);
}

// The destination is passed on unscaled, so it must already be in window pixels.
HRESULT CImageSprite::DrawRect(const FRect* destination, const FRect* source, std::uint32_t colour, int cornerMode)
{
    if (source != nullptr) {
        m_sourceRect = *source;
        m_drawnRect = *source;
    }
    if (m_texture == nullptr)
        return D3DERR_INVALIDCALL;
    // The sprite's alpha replaces the alpha byte of the colour, whereas WithAlpha combines the
    // two.
    const std::uint32_t argb = (colour & 0x00FFFFFFu) | ColorChannelToByte(m_alpha) << 24;
    return m_texture->DrawStretched(destination, source, argb, cornerMode);
}

HRESULT CImageSprite::DrawInWorld(std::uint32_t colour, const Vec3* scaleMultiplier)
{
    if (m_texture == nullptr)
        return D3DERR_INVALIDCALL;
    // With a camera this overwrites any scale set before, so the multiplier below starts from a
    // fresh fit and does not build up from frame to frame.
    FitScaleToView();
    if (scaleMultiplier != nullptr)
        m_scale = m_scale.MulComponents(*scaleMultiplier);
    Matrix4 world;
    BuildWorldMatrix(&world);
    return m_texture->DrawBillboard(&world, GetSourceRect(), colour);
}

void CImageSprite::FitScaleToView()
{
    if (m_camera == nullptr)
        return;
    float w = 0.0f;
    float h = 0.0f;
    SourceSize(GetSourceRect(), &w, &h);
    float vw = 0.0f;
    float vh = 0.0f;
    GetCameraViewSize(m_camera, &vw, &vh);
    // Converts logic pixels to world units. In a 16x12 view a 256x128 source gives 256 * 16 / 1024
    // = 4 and 128 * 12 / 768 = 2; the larger, 4, becomes the scale on both x and y.
    const float a = w / (kLogicScreenWidth / vw);
    const float b = h / (kLogicScreenHeight / vh);
    const float s = std::max(a, b);
    m_scale.Set(s, s, 0.0f);
}

// Treats the scale as the full world size around the position: scale 4 at the origin gives corners
// (-2, 2) and (2, -2). The corners are taken at z 0 and the rotation is ignored. Without a camera
// the output is left untouched.
void CImageSprite::GetScreenRect(FRect* out)
{
    if (out == nullptr || m_camera == nullptr)
        return;
    const Vec3 half = m_scale.MulScalar(0.5f);
    const Vec3 first(m_position.x - half.x, m_position.y + half.y, 0.0f);
    const Vec3 second(m_position.x + half.x, m_position.y - half.y, 0.0f);
    ProjectToLogicScreen(m_camera, &first, &out->left, &out->top, nullptr);
    ProjectToLogicScreen(m_camera, &second, &out->right, &out->bottom, nullptr);
}
