/*
 * Passes solid rectangle draws through a replaceable routine kept in one atomic pointer, and
 * supplies a standard routine that draws with the graphics device. DrawRect2D does nothing until
 * SetDrawRect2DHook has installed a routine. DrawRect2DDefault is not installed here, so a caller
 * has to pass it in.
 */
#include "engine/graphics/DrawRect2D.h"

#include "engine/core/AppWindow.h"
#include "engine/math/Geometry.h"
#include "engine/graphics/GraphicsDevice.h"

#include <atomic>

namespace {

std::atomic<DrawRect2DHook> s_hook{nullptr};

struct RectVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};
// The size doubles as the vertex stride: four floats and one 32-bit colour, 16 + 4 = 20 bytes,
// with no padding allowed.
static_assert(sizeof(RectVertex) == 20);

} // namespace

DrawRect2DHook SetDrawRect2DHook(DrawRect2DHook hook)
{
    return s_hook.exchange(hook);
}

DrawRect2DHook GetDrawRect2DHook()
{
    return s_hook.load();
}

void DrawRect2D(const FRect* rect, D3DCOLOR colour)
{
    // The pointer is loaded once and kept, so a routine removed by another thread between test and
    // call cannot turn the call into a null one.
    if (DrawRect2DHook hook = s_hook.load(); hook != nullptr)
        hook(rect, colour);
}

void DrawRect2DDefault(const FRect* rect, D3DCOLOR colour)
{
    CGraphicsDevice* device = GetGraphicsDevice();
    if (device == nullptr)
        return;
    FRect r;
    if (rect != nullptr) {
        r = *rect;
    } else if (CAppWindow* w = device->GetWindow(); w != nullptr) {
        r.right = static_cast<float>(w->GetClientWidth());
        r.bottom = static_cast<float>(w->GetClientHeight());
    }
    // Pre-transformed vertices skip the viewport transform, so its origin is added by hand: with
    // an origin of (100, 50), the point (10, 20) lands on (110, 70).
    float ox = 0, oy = 0;
    device->GetViewportOrigin(&ox, &oy);
    r.left += ox;
    r.right += ox;
    r.top += oy;
    r.bottom += oy;
    const RectVertex v[4] = {
        {r.left, r.top, 0.0f, 1.0f, colour},
        {r.right, r.top, 0.0f, 1.0f, colour},
        {r.right, r.bottom, 0.0f, 1.0f, colour},
        {r.left, r.bottom, 0.0f, 1.0f, colour},
    };
    device->SetTexture(nullptr);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(RectVertex));
}
