#include "IndoorArt.h"

#include "Art.h"
#include "StageArt.h"

#include <cmath>

namespace sample {
namespace {

constexpr double kPi = 3.14159265358979323846;

bool Starts(const std::string& s, const char* head) { return s.rfind(head, 0) == 0; }

bool Ends(const std::string& s, const char* tail)
{
    const std::string t = tail;
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

unsigned SeedOf(const std::string& name)
{
    unsigned h = 2166136261u;
    for (const char c : name)
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

// Rows of blocks laid in a bond over (x, y, w, h), each a shade of `base`,
// the mortar showing between them. Rows start at a multiple of the block
// width, so a band drawn with w a multiple of it wraps without a seam.
void Blocks(cairo_t* cr, double x, double y, double w, double h, double rowH, double blockW, D3DCOLOR base,
            D3DCOLOR mortar, unsigned seed)
{
    cairo_rectangle(cr, x, y, w, h);
    SetColour(cr, mortar);
    cairo_fill(cr);
    Scatter s(seed);
    int row = 0;
    for (double ry = y; ry < y + h; ry += rowH, ++row) {
        const double shift = (row % 2) * blockW * 0.5;
        for (double bx = x - shift; bx < x + w; bx += blockW) {
            cairo_rectangle(cr, bx + 1.5, ry + 1.5, blockW - 3.0, rowH - 3.0);
            const D3DCOLOR c = Mix(base, s.Next() < 0.5 ? 0xFF000000 : 0xFFFFFFFF, s.Between(0.0, 0.18));
            FillVertical(cr, ry, ry + rowH, Mix(c, 0xFFFFFFFF, 0.08), Mix(c, 0xFF000000, 0.15));
        }
    }
}

// A glowing flame: a teardrop over a soft halo.
void Flame(cairo_t* cr, double cx, double cy, double size)
{
    Glow(cr, cx, cy, size * 2.6, 0x90FFB040);
    cairo_move_to(cr, cx, cy - size * 1.3);
    cairo_curve_to(cr, cx + size * 0.7, cy - size * 0.3, cx + size * 0.6, cy + size * 0.6, cx, cy + size * 0.6);
    cairo_curve_to(cr, cx - size * 0.6, cy + size * 0.6, cx - size * 0.7, cy - size * 0.3, cx, cy - size * 1.3);
    cairo_close_path(cr);
    FillVertical(cr, cy - size * 1.3, cy + size * 0.6, 0xFFFFF0A0, 0xFFFF7A20);
}

// A darkening toward the top and bottom edges, as a room's corners are dim.
void Vignette(cairo_t* cr, double w, double h, double strength)
{
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgba(p, 0.0, 0, 0, 0, strength);
    cairo_pattern_add_color_stop_rgba(p, 0.3, 0, 0, 0, 0);
    cairo_pattern_add_color_stop_rgba(p, 0.7, 0, 0, 0, 0);
    cairo_pattern_add_color_stop_rgba(p, 1.0, 0, 0, 0, strength);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// ---- the passage: sandstone blocks, arched niches and torches ----

void PassageWall(cairo_t* cr, double w, double h, unsigned seed)
{
    Blocks(cr, 0, 0, w, h, 16, 40, 0xFF7A6650, 0xFF2E261E, seed);
    // An arched niche every 128 texels and a torch between each two.
    for (double nx = 64; nx < w; nx += 128) {
        const double nw = 54, top = h * 0.3, bottom = h * 0.86;
        cairo_move_to(cr, nx - nw / 2, bottom);
        cairo_line_to(cr, nx - nw / 2, top + nw / 2);
        cairo_arc(cr, nx, top + nw / 2, nw / 2, kPi, 2 * kPi);
        cairo_line_to(cr, nx + nw / 2, bottom);
        cairo_close_path(cr);
        FillVertical(cr, top, bottom, 0xFF1A140F, 0xFF3A2E24);
        // The arch's stones round its top.
        SetColour(cr, 0xFFA08868);
        cairo_set_line_width(cr, 5);
        cairo_arc(cr, nx, top + nw / 2, nw / 2 + 3, kPi, 2 * kPi);
        cairo_stroke(cr);
        const double tx = nx + 64, ty = h * 0.42;
        SetColour(cr, 0xFF2A2018);
        cairo_rectangle(cr, tx - 3, ty, 6, 22);
        cairo_fill(cr);
        Flame(cr, tx, ty - 4, 7);
    }
    Vignette(cr, w, h, 0.55);
}

void PassageFloor(cairo_t* cr, double w, double h, unsigned seed)
{
    // Flagstones from the middle down, their joints slanted as seen from
    // the side, a plinth along the back and stubs of pillars on it.
    const double top = h * 0.5;
    cairo_rectangle(cr, 0, top, w, h - top);
    FillVertical(cr, top, h, 0xFF8A765E, 0xFF4A3C2E);
    Scatter s(seed);
    SetColour(cr, 0xA0281E16);
    cairo_set_line_width(cr, 2.5);
    for (double ly = top + 14, gap = 14; ly < h; gap *= 1.35, ly += gap) {
        cairo_move_to(cr, 0, ly);
        cairo_line_to(cr, w, ly);
        cairo_stroke(cr);
    }
    for (double lx = 0; lx < w + 64; lx += 64) {
        cairo_move_to(cr, lx, top);
        cairo_line_to(cr, lx - 40, h);
        cairo_stroke(cr);
    }
    for (int i = 0; i < 24; ++i) { // worn patches
        SetColour(cr, WithAlpha(0xFF000000, s.Between(0.05, 0.15)));
        Ellipse(cr, s.Between(20, w - 20), s.Between(top + 10, h - 8), s.Between(8, 26), s.Between(3, 7));
        cairo_fill(cr);
    }
    cairo_rectangle(cr, 0, top - 18, w, 18);
    FillVertical(cr, top - 18, top, 0xFFA08A6C, 0xFF5A4A3A);
    for (double px = 128; px < w; px += 256) {
        cairo_rectangle(cr, px - 26, top - 80, 52, 62);
        FillVertical(cr, top - 80, top - 18, 0xFFB09878, 0xFF6A5844);
        cairo_rectangle(cr, px - 34, top - 30, 68, 12);
        SetColour(cr, 0xFF8A7458);
        cairo_fill(cr);
        SetColour(cr, 0xFFB09878); // a broken top
        cairo_move_to(cr, px - 26, top - 79);
        cairo_line_to(cr, px - 26, top - 88);
        cairo_line_to(cr, px - 8, top - 98);
        cairo_line_to(cr, px + 6, top - 86);
        cairo_line_to(cr, px + 26, top - 104);
        cairo_line_to(cr, px + 26, top - 79);
        cairo_close_path(cr);
        cairo_fill(cr);
    }
}

void PassageVault(cairo_t* cr, double w, double h)
{
    // The vault's ribs: stone down to a row of arches every 256 texels.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_rectangle(cr, 0, 0, w, h);
    for (double ax = 128; ax < w; ax += 256) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, ax, h * 1.15, 112, 0, 2 * kPi);
    }
    FillVertical(cr, 0, h, 0xFF2A2219, 0xFF5E4C3A);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    SetColour(cr, 0xFF8A7458);
    cairo_set_line_width(cr, 7);
    for (double ax = 128; ax < w; ax += 256) {
        cairo_arc(cr, ax, h * 1.15, 115, kPi * 1.05, kPi * 1.95);
        cairo_stroke(cr);
        cairo_rectangle(cr, ax - 8, h * 1.15 - 124, 16, 16); // the keystone
        SetColour(cr, 0xFFA89070);
        cairo_fill(cr);
        SetColour(cr, 0xFF8A7458);
    }
}

void Rubble(cairo_t* cr, double w, double h, D3DCOLOR colour, unsigned seed)
{
    Scatter s(seed);
    for (int i = 0; i < 6; ++i) {
        const double cx = w * s.Between(0.2, 0.8), rx = w * s.Between(0.1, 0.2), ry = rx * s.Between(0.5, 0.8);
        const double cy = h - ry - h * s.Between(0.0, 0.15);
        Ellipse(cr, cx, cy, rx, ry);
        FillVertical(cr, cy - ry, cy + ry, Mix(colour, 0xFFFFFFFF, 0.25), Mix(colour, 0xFF000000, 0.45));
    }
}

void Ember(cairo_t* cr, double w, double h)
{
    Glow(cr, w / 2, h / 2, w / 2 - 1, 0xFFFF9030);
    SetColour(cr, 0xFFFFF0B0);
    cairo_arc(cr, w / 2, h / 2, w * 0.07, 0, 2 * kPi);
    cairo_fill(cr);
}

void Pillar(cairo_t* cr, double w, double h, unsigned seed)
{
    DrawSurface(cr, w, h, 0xFFA8957A, false, seed);
    SetColour(cr, 0x40000000); // flutes
    for (double fx = 4; fx < w; fx += 10) {
        cairo_rectangle(cr, fx, 0, 3, h);
        cairo_fill(cr);
    }
}

void Block(cairo_t* cr, double w, double h, unsigned seed)
{
    Blocks(cr, 0, 0, w, h, h / 2, w / 2, 0xFF8A7860, 0xFF3A3026, seed);
}

} // namespace

bool IsIndoorPicture(const std::string& name)
{
    // The lanterns are drawn as the night forest's are.
    return Starts(name, "passage_") && !Ends(name, "_lantern.dds");
}

void DrawIndoorPicture(cairo_t* cr, double w, double h, const std::string& name)
{
    const unsigned seed = SeedOf(name);
    if (name == "passage_wall.dds")
        PassageWall(cr, w, h, seed);
    else if (name == "passage_floor.dds")
        PassageFloor(cr, w, h, seed);
    else if (name == "passage_vault.dds")
        PassageVault(cr, w, h);
    else if (name == "passage_rubble.dds")
        Rubble(cr, w, h, 0xFF8A7A64, seed);
    else if (name == "passage_ember.dds")
        Ember(cr, w, h);
    else if (name == "passage_pillar.dds")
        Pillar(cr, w, h, seed);
    else
        Block(cr, w, h, seed);
}

} // namespace sample
