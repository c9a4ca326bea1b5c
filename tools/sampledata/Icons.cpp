#include "Icons.h"

#include "Art.h"
#include "Canvas.h"

#include <cmath>

namespace sample {
namespace {

constexpr double kPi = 3.14159265358979323846;

void DrawGear(cairo_t* cr, double cx, double cy, double r)
{
    constexpr int kTeeth = 8;
    const double inner = r * 0.78;
    cairo_new_path(cr);
    for (int i = 0; i < kTeeth * 2; ++i) {
        const double a0 = (i - 0.5) * kPi / kTeeth;
        const double a1 = (i + 0.5) * kPi / kTeeth;
        const double rr = i % 2 == 0 ? r : inner;
        cairo_arc(cr, cx, cy, rr, a0, a1);
    }
    cairo_close_path(cr);
    cairo_new_sub_path(cr);
    cairo_arc_negative(cr, cx, cy, r * 0.36, 2 * kPi, 0);
    cairo_close_path(cr);
    SetColour(cr, 0xFF3A4450);
    cairo_fill_preserve(cr);
    SetColour(cr, 0xFFE8EEF4);
    cairo_set_line_width(cr, std::max(1.0, r * 0.12));
    cairo_stroke(cr);
}

} // namespace

std::vector<D3DCOLOR> DrawIcon(IconKind kind, int size)
{
    Canvas canvas(size, size);
    cairo_t* cr = canvas.cr();
    const double s = size;
    const double margin = s / 16.0;
    const double tile = s - 2 * margin;
    const double radius = tile * 0.2;

    // The tile: day sky (no clouds below 48 pixels, where they are noise).
    cairo_save(cr);
    RoundedRect(cr, margin, margin, tile, tile, radius);
    cairo_clip(cr);
    DrawSky(cr, margin, margin, tile, tile, Sky::Day, 7u, size >= 48);
    // The racer, in its own colours, climbing across the tile.
    cairo_translate(cr, s * 0.5, s * 0.52);
    cairo_rotate(cr, -0.35);
    DrawFlyer(cr, 0, tile * 0.06, 0.0, tile * 0.62, false);
    cairo_restore(cr);

    if (kind == IconKind::Settings)
        DrawGear(cr, s - margin - tile * 0.26, s - margin - tile * 0.26, tile * 0.25);

    // The tile's edge, so it stands on light and dark panels alike.
    RoundedRect(cr, margin, margin, tile, tile, radius);
    SetColour(cr, 0xFF1E3A5C);
    cairo_set_line_width(cr, std::max(1.0, s / 32.0));
    cairo_stroke(cr);
    return canvas.Pixels();
}

} // namespace sample
