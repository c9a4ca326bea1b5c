/*
 * Converts world points and layout rectangles to screen positions and draws plain untextured
 * shapes. Layout rectangles are scaled to window pixels, while the off-screen tests work on the
 * fixed layout screen. Masking has an order: begin, draw the shape, end, test for equality, draw
 * the content, switch off. Rectangles and circles both end in one fan helper; the gauge, vector,
 * colour and slot-flag helpers stand apart.
 */
#include "game/base/ScreenHelpers.h"

#include "engine/graphics/Camera.h"
#include "engine/graphics/DrawRect2D.h"
#include "engine/graphics/FontTexture.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/math/Numeric.h"
#include "game/base/GameGlobals.h"
#include "game/base/NetState.h"

#include <cmath>

namespace {

constexpr float kMinW = 1e-6f;

// Field order must match kColourFvf: the transformed position with its rhw, then the diffuse
// colour.
struct ColourVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};
static_assert(sizeof(ColourVertex) == 20);

constexpr DWORD kColourFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

IDirect3DDevice9* D3DDevice()
{
    CGraphicsDevice* device = GetGraphicsDevice();
    return device != nullptr ? device->GetD3DDevice() : nullptr;
}

// A fan of n triangles reads n + 2 vertices. The texture is cleared so that one left bound by an
// earlier draw does not affect the colour; neither it nor the vertex format is put back.
void DrawFan(CGraphicsDevice* device, const ColourVertex* vertices, UINT triangles)
{
    device->SetTexture(nullptr);
    device->SetFVF(kColourFvf);
    device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, triangles, vertices, sizeof(ColourVertex));
}

} // namespace

// The right edge is fixed and the left one moves: 100 to 300 with fraction 0.25 gives left 250.
// The fraction is not clamped.
FRect* MakeGaugeRect(FRect* out, float left, float top, float right, float bottom, float fraction)
{
    if (out == nullptr)
        return nullptr;
    out->left = right - (right - left) * fraction;
    out->top = top;
    out->right = right;
    out->bottom = bottom;
    return out;
}

FRect* ScaleLayoutRect(FRect* out, float x, float y, float dx, float dy, float width, float height)
{
    if (out == nullptr)
        return nullptr;
    out->left = (x + dx) * g_ScreenScaleX;
    out->top = (y + dy) * g_ScreenScaleY;
    out->right = out->left + width * g_ScreenScaleX;
    out->bottom = out->top + height * g_ScreenScaleY;
    return out;
}

// Until StencilEndMask, draws write ref into the stencil and leave the colours alone. Pixels that
// fail the depth test keep their old stencil value. Nothing is cleared here, so earlier marks with
// the same ref still count.
void StencilBeginMask(std::uint32_t ref)
{
    IDirect3DDevice9* d = D3DDevice();
    if (d == nullptr)
        return;
    d->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    d->SetRenderState(D3DRS_STENCILREF, ref);
    d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    d->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
}

// Turns on colour writes for all four channels, whatever was set before; the marks stay in the
// stencil for StencilTestEqual.
void StencilEndMask()
{
    IDirect3DDevice9* d = D3DDevice();
    if (d == nullptr)
        return;
    d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN |
                                                  D3DCOLORWRITEENABLE_BLUE | D3DCOLORWRITEENABLE_ALPHA);
}

void StencilTestEqual(std::uint32_t ref)
{
    IDirect3DDevice9* d = D3DDevice();
    if (d == nullptr)
        return;
    d->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    d->SetRenderState(D3DRS_STENCILREF, ref);
    // Keeping the value lets several draws use the same mask.
    d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    d->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
}

void StencilOff()
{
    IDirect3DDevice9* d = D3DDevice();
    if (d == nullptr)
        return;
    d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
}

// Marks the rectangle with 1, so the content that follows needs StencilTestEqual(1). The fill
// colour does not show, as colour writes are off.
void StencilMaskLayoutRect(float left, float top, float right, float bottom)
{
    FRect window;
    ScaleLayoutRect(&window, left, top, 0.0f, 0.0f, right - left, bottom - top);
    StencilBeginMask(1);
    GameDrawRect2D(&window, 0xFFFFFFFFu);
    StencilEndMask();
}

void ProjectToLogicScreen(const CCamera* camera, const Vec3* point, float* x, float* y, float* z)
{
    if (camera == nullptr || point == nullptr || x == nullptr || y == nullptr)
        return;
    // The camera's own transform, then a fixed 1024x768 viewport in place of
    // the device's: the result does not depend on the window size.
    Vec4 v(point->x, point->y, point->z, 1.0f);
    v.Transform(*camera->GetView());
    v.Transform(camera->GetProjection()->projection);
    // After the divide the view spans -1 to 1 with y upwards: (0.5, 0.5) lands at x = 512 * 1.5 =
    // 768 and y = 384 * 0.5 = 192.
    float w = v.w;
    // Moves a tiny w away from zero but keeps its sign, so the divisions below have a usable
    // divisor.
    if (std::fabs(w) < kMinW)
        w = std::copysign(kMinW, w);
    *x = kLogicScreenWidth * 0.5f * (v.x / w + 1.0f);
    *y = kLogicScreenHeight * 0.5f * (1.0f - v.y / w);
    if (z != nullptr)
        *z = v.z / w;
}

FRect LogicScreenRect()
{
    // The constructor takes left, right, top, bottom, in that order.
    return FRect(0.0f, kLogicScreenWidth, 0.0f, kLogicScreenHeight);
}

bool IsScreenPointOutside(const Vec3* point)
{
    const FRect screen = LogicScreenRect();
    return screen.Contains(point) == 0;
}

bool IsPointOffScreen(const Vec3* worldPoint, const CCamera* camera)
{
    if (worldPoint == nullptr || camera == nullptr)
        return true;
    Vec3 p;
    ProjectToLogicScreen(camera, worldPoint, &p.x, &p.y, nullptr);
    return IsScreenPointOutside(&p);
}

bool IsPointOffScreen(const Vec3* worldPoint)
{
    return IsPointOffScreen(worldPoint, GetCurrentCamera());
}

bool IsRectOffScreen(const FRect* rect, int* edge)
{
    if (rect == nullptr)
        return true;
    const FRect screen = LogicScreenRect();
    if (screen.Intersects(rect) != 0)
        return false;
    // Later tests overwrite earlier ones, so beyond a corner the left or right edge wins over top
    // or bottom. If none matches, the caller's edge value stays.
    int left = -1;
    if (rect->bottom <= screen.top)
        left = SCREEN_EDGE_TOP;
    if (rect->top >= screen.bottom)
        left = SCREEN_EDGE_BOTTOM;
    if (rect->left >= screen.right)
        left = SCREEN_EDGE_RIGHT;
    if (rect->right <= screen.left)
        left = SCREEN_EDGE_LEFT;
    if (edge != nullptr && left >= 0)
        *edge = left;
    return true;
}

float Vec3Distance(const Vec3* a, const Vec3* b)
{
    if (a == nullptr || b == nullptr)
        return 0.0f;
    return a->Sub(*b).Length();
}

Vec3* ComputePushOut(Vec3* out, const Vec3* a, const Vec3* b, float factor)
{
    if (out == nullptr)
        return nullptr;
    const Vec3 va = a != nullptr ? *a : Vec3();
    const Vec3 p = b != nullptr ? b->MulScalar(factor) : Vec3();
    const bool pLonger = p.LengthSq() >= va.LengthSq();
    const Vec3& longer = pLonger ? p : va;
    const Vec3& shorter = pLonger ? va : p;
    const float length = longer.Length() - shorter.Length() * 0.5f;
    *out = longer.Normalized().MulScalar(length).Add(shorter);
    return out;
}

// Hue is in degrees. Hue 90 at saturation and value 1 gives sector 1.5, so f and q are 0.5 and the
// colour is red 0.5, green 1, blue 0. Zero saturation ignores the hue and gives grey.
std::uint32_t HsvToArgb(float hue, float saturation, float value)
{
    float r = value;
    float g = value;
    float b = value;
    if (saturation != 0.0f) {
        // A negative or non-finite hue has no sector of its own: wrap it into [0, 360).
        float h = std::isfinite(hue) ? std::fmod(hue, 360.0f) : 0.0f;
        if (h < 0.0f)
            h += 360.0f;
        float sector = h / 60.0f;
        int i = static_cast<int>(std::floor(sector));
        if (i >= 6) { // a tiny negative hue rounds up to 360
            i = 0;
            sector -= 6.0f;
        }
        const float f = sector - static_cast<float>(i);
        const float p = value * (1.0f - saturation);
        const float q = value * (1.0f - saturation * f);
        const float t = value * (1.0f - saturation * (1.0f - f));
        switch (i) {
        case 0: r = value; g = t; b = p; break;
        case 1: r = q; g = value; b = p; break;
        case 2: r = p; g = value; b = t; break;
        case 3: r = p; g = q; b = value; break;
        case 4: r = t; g = p; b = value; break;
        default: r = value; g = p; b = q; break;
        }
    }
    return 0xFF000000u | ColorChannelToByte(r) << 16 | ColorChannelToByte(g) << 8 | ColorChannelToByte(b);
}

// All four slots count, taken or not, so an empty slot's flag must be set too.
bool AllSlotsReady()
{
    for (int done : g_SlotDone)
        if (done == 0)
            return false;
    return true;
}

// Element 0 is skipped. With a count of 1 or less nothing is checked and the answer is true, even
// for null flags.
bool AllOthersSet(const int* flags, int count)
{
    for (int i = 1; i < count; ++i)
        if (flags == nullptr || flags[i] == 0)
            return false;
    return true;
}

void GameDrawRect2D(const FRect* rect, std::uint32_t colour)
{
    CGraphicsDevice* device = GetGraphicsDevice();
    if (device == nullptr || device->GetD3DDevice() == nullptr)
        return;
    FRect r;
    if (rect != nullptr) {
        r = *rect;
    } else {
        const D3DPRESENT_PARAMETERS& pp = device->GetPresentParameters();
        r.right = static_cast<float>(pp.BackBufferWidth);
        r.bottom = static_cast<float>(pp.BackBufferHeight);
    }
    // Pre-transformed vertices bypass the viewport transform, so its origin is added by hand.
    float ox = 0.0f;
    float oy = 0.0f;
    device->GetViewportOrigin(&ox, &oy);
    const ColourVertex v[4] = {
        {r.left + ox, r.top + oy, 0.0f, 1.0f, colour},
        {r.right + ox, r.top + oy, 0.0f, 1.0f, colour},
        {r.right + ox, r.bottom + oy, 0.0f, 1.0f, colour},
        {r.left + ox, r.bottom + oy, 0.0f, 1.0f, colour},
    };
    DrawFan(device, v, 2);
}

void InstallDrawRect2D()
{
    SetDrawRect2DHook(&GameDrawRect2D);
}

// The circle's x and y are its centre and its z the radius, in pixels.
void DrawCircle2D(const Vec3* circle, float centreDepth, float rimDepth, std::uint32_t colour)
{
    CGraphicsDevice* device = GetGraphicsDevice();
    if (circle == nullptr || device == nullptr || device->GetD3DDevice() == nullptr)
        return;
    float ox = 0.0f;
    float oy = 0.0f;
    device->GetViewportOrigin(&ox, &oy);
    const float cx = circle->x + ox;
    const float cy = circle->y + oy;
    // Steps of 15 degrees need 26 vertices: the centre and 25 rim points, the last repeating the
    // first angle to close the circle.
    constexpr int kTriangles = 24;
    ColourVertex v[kTriangles + 2];
    v[0] = {cx, cy, centreDepth, 1.0f, colour};
    for (int k = 0; k <= kTriangles; ++k) {
        const float a = static_cast<float>(k) * (3.14159265f / 12.0f);
        v[k + 1] = {cx + circle->z * std::cos(a), cy + circle->z * std::sin(a), rimDepth, 1.0f, colour};
    }
    DrawFan(device, v, kTriangles);
}

void DrawNoticeBand(float top, float bottom, const char* text, int characters)
{
    const float sx = g_ScreenScaleX, sy = g_ScreenScaleY;
    const FRect band(0.0f, kLogicScreenWidth * sx, top * sy, bottom * sy);
    DrawRect2D(&band, 0xB0000000u);
    if (g_Font == nullptr || text == nullptr)
        return;
    const float size = 24.0f;
    // Centres the text as if every character were 24 wide: 10 characters take 240, so x = 512 -
    // 120 = 392.
    const float x = kLogicScreenWidth / 2.0f - size * static_cast<float>(characters) / 2.0f;
    const float y = (top + bottom) / 2.0f - size / 2.0f;
    g_Font->DrawOutlinedTopLeft(x * sx, y * sy, 0xFFFFFFFFu, 0xFF000000u, size, sx, 1.0f, text);
}
