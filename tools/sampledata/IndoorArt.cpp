/*
 * Paints the wall, floor, ceiling and prop pictures of four indoor settings onto a cairo context
 * that the caller supplies. IsIndoorPicture tells whether a file name belongs here;
 * DrawIndoorPicture hashes that name into a seed and picks one painter by exact match. A painter
 * works from back to front, so later shapes cover earlier ones, with y growing downward and many
 * heights given as fractions of h. Nothing is kept between calls: the scattered detail comes from
 * the seed alone. Colour and line width stay set on the context afterwards, while clips,
 * transforms and the fill rule are put back.
 */
#include "IndoorArt.h"

#include "Art.h"
#include "StageArt.h"

#include <algorithm>
#include <cmath>

namespace sample {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Searching backwards from position 0 leaves just that one place to match, so this tests the
// prefix without scanning the rest of the name.
bool Starts(const std::string& s, const char* head) { return s.rfind(head, 0) == 0; }

bool Ends(const std::string& s, const char* tail)
{
    // The length test must come first: the subtraction is unsigned, so a name shorter than the
    // tail would wrap to a huge position and compare would throw.
    const std::string t = tail;
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

unsigned SeedOf(const std::string& name)
{
    // This is the 32-bit FNV-1a hash, which relies on unsigned wrap-around. Going through unsigned
    // char keeps bytes above 127 from being sign-extended into the upper bits, so the seed doesn't
    // depend on whether char is signed.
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
    // The mortar is laid as one sheet first, and the joints are simply where no block covers it.
    cairo_rectangle(cr, x, y, w, h);
    SetColour(cr, mortar);
    cairo_fill(cr);
    Scatter s(seed);
    int row = 0;
    for (double ry = y; ry < y + h; ry += rowH, ++row) {
        // Odd rows begin half a block to the left, so they still cover the left edge. With blockW
        // 40, row 0 has blocks at 0, 40, 80 and row 1 at -20, 20, 60. Nothing is clipped here: the
        // outer blocks run past x and x + w, and it is the surface's edge that trims them.
        const double shift = (row % 2) * blockW * 0.5;
        for (double bx = x - shift; bx < x + w; bx += blockW) {
            // An inset of 1.5 on each side makes a joint of 3 between neighbours; a 40 by 16 cell
            // holds a 37 by 13 stone. Cells of 3 or less in either direction would leave no stone.
            cairo_rectangle(cr, bx + 1.5, ry + 1.5, blockW - 3.0, rowH - 3.0);
            const D3DCOLOR c = Mix(base, s.Next() < 0.5 ? 0xFF000000 : 0xFFFFFFFF, s.Between(0.0, 0.18));
            FillVertical(cr, ry, ry + rowH, Mix(c, 0xFFFFFFFF, 0.08), Mix(c, 0xFF000000, 0.15));
        }
    }
}

// A glowing flame: a teardrop over a soft halo.
void Flame(cairo_t* cr, double cx, double cy, double size)
{
    // The halo goes down first so that it lies behind the flame instead of washing over it. The
    // body reaches from 1.3 sizes above cy to 0.6 below, so cy is nearer the foot than the tip.
    Glow(cr, cx, cy, size * 2.6, 0x90FFB040);
    cairo_move_to(cr, cx, cy - size * 1.3);
    cairo_curve_to(cr, cx + size * 0.7, cy - size * 0.3, cx + size * 0.6, cy + size * 0.6, cx, cy + size * 0.6);
    // This curve is the mirror of the one before, run back up to the tip, which keeps the two
    // sides even. A change to one needs the same change in the other.
    cairo_curve_to(cr, cx - size * 0.6, cy + size * 0.6, cx - size * 0.7, cy - size * 0.3, cx, cy - size * 1.3);
    cairo_close_path(cr);
    FillVertical(cr, cy - size * 1.3, cy + size * 0.6, 0xFFFFF0A0, 0xFFFF7A20);
}

// A darkening toward the top and bottom edges, as a room's corners are dim.
void Vignette(cairo_t* cr, double w, double h, double strength)
{
    // The black fades from full strength at each edge to nothing at 30% of the height and stays
    // clear until 70%; at h 256 the rows from about 77 to 179 are untouched. It darkens whatever
    // is already there, so callers draw it last.
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgba(p, 0.0, 0, 0, 0, strength);
    cairo_pattern_add_color_stop_rgba(p, 0.3, 0, 0, 0, 0);
    cairo_pattern_add_color_stop_rgba(p, 0.7, 0, 0, 0, 0);
    cairo_pattern_add_color_stop_rgba(p, 1.0, 0, 0, 0, strength);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    // This drops only the reference made here. The context holds its own for as long as the
    // pattern is its source.
    cairo_pattern_destroy(p);
}

// ---- the passage: sandstone blocks, arched niches and torches ----

void PassageWall(cairo_t* cr, double w, double h, unsigned seed)
{
    Blocks(cr, 0, 0, w, h, 16, 40, 0xFF7A6650, 0xFF2E261E, seed);
    // An arched niche every 128 texels and a torch between each two.
    for (double nx = 64; nx < w; nx += 128) {
        // The arch is a half circle of radius 27 centred 27 below `top`, so its crown just touches
        // `top` and its ends meet the straight sides. At nx 64 the opening spans 37 to 91.
        const double nw = 54, top = h * 0.3, bottom = h * 0.86;
        cairo_move_to(cr, nx - nw / 2, bottom);
        cairo_line_to(cr, nx - nw / 2, top + nw / 2);
        // With y pointing down, angles from pi to 2 pi pass over the top, from the left side to
        // the right.
        cairo_arc(cr, nx, top + nw / 2, nw / 2, kPi, 2 * kPi);
        cairo_line_to(cr, nx + nw / 2, bottom);
        cairo_close_path(cr);
        FillVertical(cr, top, bottom, 0xFF1A140F, 0xFF3A2E24);
        // The arch's stones round its top.
        SetColour(cr, 0xFFA08868);
        cairo_set_line_width(cr, 5);
        cairo_arc(cr, nx, top + nw / 2, nw / 2 + 3, kPi, 2 * kPi);
        cairo_stroke(cr);
        // Half the niche spacing puts the torch midway: niches at 64 and 192 have one at 128. The
        // flame's centre is 4 above the bracket and its foot 4.2 below that centre, so the two
        // just meet.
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
    // The floor fills the lower half. Above it only the plinth and the pillar stubs are painted,
    // and the rest of the surface is left as it was.
    cairo_rectangle(cr, 0, top, w, h - top);
    FillVertical(cr, top, h, 0xFF8A765E, 0xFF4A3C2E);
    Scatter s(seed);
    SetColour(cr, 0xA0281E16);
    cairo_set_line_width(cr, 2.5);
    // The gap grows before it is added, so the rows deepen toward the viewer: joints fall at 14,
    // 32.9, 58.4 and 92.9 below `top`.
    for (double ly = top + 14, gap = 14; ly < h; gap *= 1.35, ly += gap) {
        cairo_move_to(cr, 0, ly);
        cairo_line_to(cr, w, ly);
        cairo_stroke(cr);
    }
    // Each joint leans 40 to the left on its way down. The loop runs past w because the joint
    // starting at w still crosses the lower right corner; when w is a multiple of 64 it is also
    // the part that the first joint loses off the left edge.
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
    // The plinth's foot is at `top`, where the floor begins, and the stubs below stand on its
    // upper edge at top - 18.
    cairo_rectangle(cr, 0, top - 18, w, 18);
    FillVertical(cr, top - 18, top, 0xFFA08A6C, 0xFF5A4A3A);
    for (double px = 128; px < w; px += 256) {
        cairo_rectangle(cr, px - 26, top - 80, 52, 62);
        FillVertical(cr, top - 80, top - 18, 0xFFB09878, 0xFF6A5844);
        cairo_rectangle(cr, px - 34, top - 30, 68, 12);
        SetColour(cr, 0xFF8A7458);
        cairo_fill(cr);
        SetColour(cr, 0xFFB09878); // a broken top
        // The jagged piece starts one texel inside the shaft, which begins at top - 80, so no
        // hairline shows between them. Its flat colour is the one the shaft's gradient starts
        // with, and the two need to stay equal.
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
    // Under the even-odd rule, a point inside both the rectangle and a circle counts twice and is
    // left unpainted, so the circles become openings in the stone. They are 224 wide at their
    // widest, on a spacing of 256, leaving 32 of stone between neighbours there.
    cairo_rectangle(cr, 0, 0, w, h);
    for (double ax = 128; ax < w; ax += 256) {
        // Without a new sub-path, cairo would join each arc to the previous point with a straight
        // line, and that line would upset the even-odd count.
        cairo_new_sub_path(cr);
        cairo_arc(cr, ax, h * 1.15, 112, 0, 2 * kPi);
    }
    FillVertical(cr, 0, h, 0xFF2A2219, 0xFF5E4C3A);
    // The fill rule belongs to the context, so it goes back to cairo's default before anything
    // else is filled.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    SetColour(cr, 0xFF8A7458);
    cairo_set_line_width(cr, 7);
    for (double ax = 128; ax < w; ax += 256) {
        // Radius 115 and width 7 cover 111.5 to 118.5, which hides the cut edge of the opening at
        // 112.
        cairo_arc(cr, ax, h * 1.15, 115, kPi * 1.05, kPi * 1.95);
        cairo_stroke(cr);
        cairo_rectangle(cr, ax - 8, h * 1.15 - 124, 16, 16); // the keystone
        SetColour(cr, 0xFFA89070);
        cairo_fill(cr);
        // The keystone changed the source colour, so the rib's colour is set again for the next
        // arch.
        SetColour(cr, 0xFF8A7458);
    }
}

void Rubble(cairo_t* cr, double w, double h, D3DCOLOR colour, unsigned seed)
{
    Scatter s(seed);
    for (int i = 0; i < 6; ++i) {
        // The ranges keep each stone between the left and right edges: the centre is at least 0.2
        // w from a side and the half width at most 0.2 w.
        const double cx = w * s.Between(0.2, 0.8), rx = w * s.Between(0.1, 0.2), ry = rx * s.Between(0.5, 0.8);
        // Taking ry off first rests the stone's underside on the bottom edge, or up to 15% of the
        // height above it, and never below.
        const double cy = h - ry - h * s.Between(0.0, 0.15);
        Ellipse(cr, cx, cy, rx, ry);
        FillVertical(cr, cy - ry, cy + ry, Mix(colour, 0xFFFFFFFF, 0.25), Mix(colour, 0xFF000000, 0.45));
    }
}

void Ember(cairo_t* cr, double w, double h)
{
    // The radius stops one texel short of the left and right edges, so the round glow isn't cut
    // off there.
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
    // Two courses of blocks half the picture wide: the upper has two whole blocks, and the lower
    // one whole block between two halves.
    Blocks(cr, 0, 0, w, h, h / 2, w / 2, 0xFF8A7860, 0xFF3A3026, seed);
}


// ---- the large library: shelves of books, tall windows, reading desks ----

// Book spines side by side on a shelf from x0 to x1, standing on `base`.
void Spines(cairo_t* cr, double x0, double x1, double base, double tall, Scatter& s)
{
    // The generator is taken by reference, so shelf after shelf carries on the caller's sequence;
    // a copy would put the same books on each.
    static constexpr D3DCOLOR kBooks[] = {0xFF8A2A22, 0xFF2A4A7A, 0xFF2E6A3A, 0xFF7A5A22, 0xFF5A2A5A, 0xFF9A7A4A};
    // A remainder of 3 or less stays bare. Otherwise the last book is cut to what is left: with 4
    // to go it takes 4 and is drawn 3 wide, one texel being the gap between spines. Each pass
    // therefore moves on by more than 3, and the loop ends.
    for (double x = x0; x < x1 - 3;) {
        const double bw = std::min(s.Between(5, 11), x1 - x);
        const double bh = tall * s.Between(0.7, 1.0);
        // The remainder keeps the index inside the table even if Next were to give exactly 1, when
        // the product would be 6.
        const D3DCOLOR c = kBooks[static_cast<int>(s.Next() * 6) % 6];
        cairo_rectangle(cr, x, base - bh, bw - 1, bh);
        FillVertical(cr, base - bh, base, Mix(c, 0xFFFFFFFF, 0.15), Mix(c, 0xFF000000, 0.3));
        SetColour(cr, 0x80E0C070); // a band of gilt
        cairo_rectangle(cr, x, base - bh * 0.8, bw - 1, 1.5);
        cairo_fill(cr);
        x += bw;
    }
}

void LibraryWall(cairo_t* cr, double w, double h, unsigned seed)
{
    cairo_rectangle(cr, 0, 0, w, h);
    FillVertical(cr, 0, h, 0xFF3A2416, 0xFF24160C);
    Scatter s(seed);
    // Each row of 36 holds a board of 5 and books up to 28 tall, which leaves at least 3 clear
    // under the board above.
    for (double sy = 34; sy < h; sy += 36) {
        Spines(cr, 0, w, sy, 28, s);
        cairo_rectangle(cr, 0, sy, w, 5);
        SetColour(cr, 0xFF5A3A22);
        cairo_fill(cr);
    }
    // Tall arched windows of pale daylight, every 256 texels.
    for (double wx = 128; wx < w; wx += 256) {
        // The windows are painted over finished shelves, so the books need no gaps left for them.
        const double ww = 60, top = h * 0.12, bottom = h * 0.8;
        cairo_move_to(cr, wx - ww / 2, bottom);
        cairo_line_to(cr, wx - ww / 2, top + ww / 2);
        cairo_arc(cr, wx, top + ww / 2, ww / 2, kPi, 2 * kPi);
        cairo_line_to(cr, wx + ww / 2, bottom);
        cairo_close_path(cr);
        FillVertical(cr, top, bottom, 0xFFE8F0F8, 0xFFA8C0D8);
        SetColour(cr, 0xFF4A2E1A);
        cairo_set_line_width(cr, 3);
        cairo_move_to(cr, wx, top);
        cairo_line_to(cr, wx, bottom);
        // The first bar is 40 below the crown, under the point at 30 where the sides become
        // straight, so full-width bars don't stick out past the arch. The upright and the bars
        // form one path and are stroked together.
        for (double ly = top + 40; ly < bottom; ly += 36) {
            cairo_move_to(cr, wx - ww / 2, ly);
            cairo_line_to(cr, wx + ww / 2, ly);
        }
        cairo_stroke(cr);
        cairo_set_line_width(cr, 6);
        cairo_arc(cr, wx, top + ww / 2, ww / 2 + 2, kPi, 2 * kPi);
        cairo_stroke(cr);
        Glow(cr, wx, (top + bottom) / 2, 70, 0x40FFF0D0);
    }
    Vignette(cr, w, h, 0.45);
}

void LibraryFloor(cairo_t* cr, double w, double h, unsigned seed)
{
    const double top = h * 0.55;
    cairo_rectangle(cr, 0, top, w, h - top);
    FillVertical(cr, top, h, 0xFF8A2A2A, 0xFF4A1414);
    SetColour(cr, 0x80D0A050); // the carpet's border
    cairo_rectangle(cr, 0, top + 12, w, 4);
    cairo_rectangle(cr, 0, h - 20, w, 4);
    cairo_fill(cr);
    // The diamonds are gathered into one path and filled once after the loop. They start at 16,
    // half their spacing, so when w is a multiple of 32 none crosses an edge.
    for (double dx = 16; dx < w; dx += 32) { // its pattern
        cairo_move_to(cr, dx, top + 30);
        cairo_line_to(cr, dx + 10, top + 44);
        cairo_line_to(cr, dx, top + 58);
        cairo_line_to(cr, dx - 10, top + 44);
        cairo_close_path(cr);
    }
    SetColour(cr, 0x50E0B060);
    cairo_fill(cr);
    // A reading desk with a green lamp every 256 texels, and low shelves.
    Scatter s(seed);
    // Each group stays within its own 256: the low shelf takes x + 4 to x + 44 and the desk x + 58
    // to x + 198, so they don't touch each other or the next group.
    for (double x = 0; x < w; x += 256) {
        const double dx = x + 128;
        cairo_rectangle(cr, dx - 70, top - 20, 140, 12);
        SetColour(cr, 0xFF6A4026);
        cairo_fill(cr);
        for (double leg : {-62.0, 56.0}) {
            cairo_rectangle(cr, dx + leg, top - 8, 6, 40);
            SetColour(cr, 0xFF4A2A18);
            cairo_fill(cr);
        }
        cairo_rectangle(cr, dx - 4, top - 44, 8, 24);
        SetColour(cr, 0xFF8A7040);
        cairo_fill(cr);
        cairo_move_to(cr, dx - 22, top - 40);
        cairo_line_to(cr, dx + 22, top - 40);
        cairo_line_to(cr, dx + 14, top - 56);
        cairo_line_to(cr, dx - 14, top - 56);
        cairo_close_path(cr);
        SetColour(cr, 0xFF2A8A4A);
        cairo_fill(cr);
        Glow(cr, dx, top - 34, 40, 0x70FFE8A0);
        cairo_rectangle(cr, x + 4, top - 40, 40, 40); // a low shelf at the end of the row
        SetColour(cr, 0xFF4A2E1A);
        cairo_fill(cr);
        // The books stand 2 in from the shelf's sides. At up to 16 tall, the upper row stays 2
        // below the shelf's top and the lower row 3 below the upper row's base.
        Spines(cr, x + 6, x + 42, top - 22, 16, s);
        Spines(cr, x + 6, x + 42, top - 3, 16, s);
    }
}

// Nothing is painted below the corbels' tips at 0.7 of the height, or between them under the gilt
// strip, so the beam can lie over what is behind it.
void LibraryBeams(cairo_t* cr, double w, double h)
{
    cairo_rectangle(cr, 0, 0, w, h * 0.35);
    FillVertical(cr, 0, h * 0.35, 0xFF2A1A10, 0xFF5A3A22);
    cairo_rectangle(cr, 0, h * 0.35, w, 6);
    SetColour(cr, 0xFFB08850);
    cairo_fill(cr);
    for (double bx = 64; bx < w; bx += 128) { // corbels under the beam
        cairo_move_to(cr, bx - 16, h * 0.35);
        cairo_line_to(cr, bx + 16, h * 0.35);
        cairo_curve_to(cr, bx + 16, h * 0.6, bx + 4, h * 0.62, bx, h * 0.7);
        cairo_curve_to(cr, bx - 4, h * 0.62, bx - 16, h * 0.6, bx - 16, h * 0.35);
        cairo_close_path(cr);
        FillVertical(cr, h * 0.35, h * 0.7, 0xFF6A4428, 0xFF3A2414);
    }
}

void BookStack(cairo_t* cr, double w, double h, unsigned seed)
{
    Scatter s(seed);
    static constexpr D3DCOLOR kBooks[] = {0xFF8A2A22, 0xFF2A4A7A, 0xFF2E6A3A, 0xFF7A5A22};
    // The pile grows upward from the bottom edge: y is raised by a book's height before that book
    // is drawn. Five books of 10 to 16 make a pile of 50 to 80, so h needs to be at least 80 to be
    // sure of holding it.
    double y = h;
    for (int i = 0; i < 5; ++i) {
        const double bh = s.Between(10, 16), bw = w * s.Between(0.55, 0.8), x = (w - bw) / 2 + s.Between(-8, 8);
        y -= bh;
        RoundedRect(cr, x, y, bw, bh - 1, 2);
        // There are five books and four colours, so the top one repeats the bottom one's.
        const D3DCOLOR c = kBooks[i % 4];
        FillVertical(cr, y, y + bh, Mix(c, 0xFFFFFFFF, 0.2), Mix(c, 0xFF000000, 0.3));
        cairo_rectangle(cr, x + bw - 6, y + 2, 4, bh - 5); // the pages' edge
        SetColour(cr, 0xFFEEE4C8);
        cairo_fill(cr);
    }
}

void Page(cairo_t* cr, double w, double h)
{
    cairo_save(cr);
    // Moving the origin to the centre makes the page turn about its middle, by about 20 degrees.
    // Its corners are about 0.47 of the side from the centre in a square picture, so the turn
    // doesn't push them over the edge.
    cairo_translate(cr, w / 2, h / 2);
    cairo_rotate(cr, 0.35);
    cairo_move_to(cr, -w * 0.3, -h * 0.36);
    cairo_line_to(cr, w * 0.3, -h * 0.36);
    cairo_curve_to(cr, w * 0.34, 0, w * 0.26, h * 0.2, w * 0.3, h * 0.36);
    cairo_line_to(cr, -w * 0.3, h * 0.36);
    cairo_curve_to(cr, -w * 0.26, h * 0.2, -w * 0.34, 0, -w * 0.3, -h * 0.36);
    cairo_close_path(cr);
    FillVertical(cr, -h * 0.36, h * 0.36, 0xFFFFFCF0, 0xFFD8D0B8);
    SetColour(cr, 0x80404040);
    cairo_set_line_width(cr, 1.2);
    for (double ly = -h * 0.26; ly < h * 0.3; ly += h * 0.09) {
        cairo_move_to(cr, -w * 0.22, ly);
        cairo_line_to(cr, w * 0.22, ly);
    }
    cairo_stroke(cr);
    cairo_restore(cr);
}

void ShelfTexture(cairo_t* cr, double w, double h, unsigned seed)
{
    DrawSurface(cr, w, h, 0xFF5A3A22, true, seed);
    Scatter s(seed);
    // The second shelf lies exactly at h, which is why the test includes equality. With h 64 the
    // books stand at 29 and 61 and are at most 24 tall, so the lower ones end 5 below the upper
    // board.
    for (double sy = h / 2; sy <= h; sy += h / 2) {
        Spines(cr, 3, w - 3, sy - 3, h / 2 - 8, s);
        cairo_rectangle(cr, 0, sy - 3, w, 3);
        SetColour(cr, 0xFF3A2414);
        cairo_fill(cr);
    }
}

void Leather(cairo_t* cr, double w, double h, unsigned seed)
{
    DrawSurface(cr, w, h, 0xFF7A2A22, false, seed);
    SetColour(cr, 0xC0D8B060);
    cairo_set_line_width(cr, 2);
    cairo_rectangle(cr, 6, 6, w - 12, h - 12);
    cairo_stroke(cr);
}

void Globe(cairo_t* cr, double w, double h, unsigned seed)
{
    cairo_rectangle(cr, 0, 0, w, h);
    FillVertical(cr, 0, h, 0xFF4A8AC8, 0xFF1A4A8A);
    Scatter s(seed);
    for (int i = 0; i < 7; ++i) { // lands
        // The lands' centres keep out of the top and bottom 15% of the height, while across they
        // may lie anywhere and be cut by the sides.
        Ellipse(cr, s.Between(0, w), s.Between(h * 0.15, h * 0.85), s.Between(5, 12), s.Between(4, 9));
        SetColour(cr, 0xFFB0A060);
        cairo_fill(cr);
    }
    SetColour(cr, 0x60FFFFFF);
    cairo_set_line_width(cr, 1);
    for (double ly = h / 6; ly < h; ly += h / 6) {
        cairo_move_to(cr, 0, ly);
        cairo_line_to(cr, w, ly);
    }
    cairo_stroke(cr);
}

// ---- the house: wallpaper, windows onto a day sky, floorboards ----

void Window(cairo_t* cr, double x, double y, double ww, double wh, Sky sky, unsigned seed)
{
    // The clip holds the sky inside the pane. It is lifted before the frame is drawn, because half
    // of the frame's 5-wide line lies outside the pane.
    cairo_save(cr);
    cairo_rectangle(cr, x, y, ww, wh);
    cairo_clip(cr);
    DrawSky(cr, x, y, ww, wh, sky, seed);
    cairo_restore(cr);
    SetColour(cr, 0xFFF4F0E8);
    cairo_set_line_width(cr, 5);
    cairo_rectangle(cr, x, y, ww, wh);
    cairo_move_to(cr, x + ww / 2, y);
    cairo_line_to(cr, x + ww / 2, y + wh);
    cairo_move_to(cr, x, y + wh / 2);
    cairo_line_to(cr, x + ww, y + wh / 2);
    cairo_stroke(cr);
}

void HouseWall(cairo_t* cr, double w, double h, unsigned seed)
{
    cairo_rectangle(cr, 0, 0, w, h);
    SetColour(cr, 0xFFF0E0C0);
    cairo_fill(cr);
    for (double sx = 0; sx < w; sx += 16) { // stripes
        cairo_rectangle(cr, sx, 0, 6, h);
        SetColour(cr, 0xFFE4C8A0);
        cairo_fill(cr);
    }
    Scatter s(seed);
    for (double fy = 12; fy < h * 0.66; fy += 28) // small flowers between them
        for (double fx = 11; fx < w; fx += 32) {
            SetColour(cr, 0xA0C87070);
            // The flowers sit in the middle of the plain strips: stripes cover 0 to 6 and 16 to
            // 22, and 11 is halfway between them. Every other row moves by 16, one whole stripe
            // spacing, so it is centred again: rows at 12, 40 and 68 give shifts of 0, 16 and 0.
            cairo_arc(cr, fx + ((static_cast<int>(fy) / 28) % 2) * 16, fy, 2.5, 0, 2 * kPi);
            cairo_fill(cr);
        }
    // Wood panels along the bottom third and a rail over them.
    cairo_rectangle(cr, 0, h * 0.68, w, h * 0.32);
    FillVertical(cr, h * 0.68, h, 0xFF9A6A40, 0xFF6A4428);
    for (double px = 8; px < w; px += 64) {
        cairo_rectangle(cr, px, h * 0.74, 48, h * 0.2);
        SetColour(cr, 0x40000000);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
    }
    // The rail comes after the panels and hides the strip between the wallpaper flowers' limit and
    // the wood; at h 256 that strip is about 5 high and the rail 6.
    cairo_rectangle(cr, 0, h * 0.66, w, 6);
    SetColour(cr, 0xFF7A4E2C);
    cairo_fill(cr);
    // Windows with curtains and, between them, framed pictures.
    for (double wx = 128; wx < w; wx += 256) {
        // Adding the window's position to the seed gives each window its own sky.
        Window(cr, wx - 40, h * 0.14, 80, 96, Sky::Day, seed + static_cast<unsigned>(wx));
        for (int side : {-1, 1}) {
            // A curtain is 28 wide at the top and centred 52 from the window's middle, so its
            // inner edge there is at 38 and laps 2 over the pane's edge at 40.
            const double cx = wx + side * 52;
            cairo_move_to(cr, cx - 14, h * 0.1);
            cairo_line_to(cr, cx + 14, h * 0.1);
            cairo_curve_to(cr, cx + 8, h * 0.3, cx + 18, h * 0.5, cx + 12, h * 0.6);
            cairo_line_to(cr, cx - 12, h * 0.6);
            cairo_curve_to(cr, cx - 18, h * 0.5, cx - 8, h * 0.3, cx - 14, h * 0.1);
            cairo_close_path(cr);
            FillVertical(cr, h * 0.1, h * 0.6, 0xFFC04848, 0xFF882830);
        }
        const double fx = wx + 128;
        // The frame is a solid block with the landscape painted over its middle, leaving a border
        // of 5 all round. It hangs halfway to the next window: 256 lies between 128 and 384.
        cairo_rectangle(cr, fx - 26, h * 0.2, 52, 40);
        SetColour(cr, 0xFFB08840);
        cairo_fill(cr);
        cairo_save(cr);
        cairo_rectangle(cr, fx - 21, h * 0.2 + 5, 42, 30);
        cairo_clip(cr);
        DrawLandscape(cr, fx - 21, h * 0.2 + 5, 42, 30, Sky::Day, seed + 3);
        cairo_restore(cr);
    }
}

void HouseFloor(cairo_t* cr, double w, double h, unsigned seed)
{
    const double top = h * 0.5;
    cairo_rectangle(cr, 0, top - 16, w, 16); // the skirting board
    FillVertical(cr, top - 16, top, 0xFFF8F4EC, 0xFFC8C0B0);
    cairo_rectangle(cr, 0, top, w, h - top);
    FillVertical(cr, top, h, 0xFFB07A48, 0xFF7A4E2C);
    Scatter s(seed);
    int row = 0;
    // The row's height grows only after py has moved by the old one, since the end joints below
    // must reach exactly to the next line. The lines fall at 0, 12, 27 and 45.75 below `top`.
    for (double py = top, ph = 12; py < h; py += ph, ph *= 1.25, ++row) {
        SetColour(cr, 0x60301C0C);
        cairo_set_line_width(cr, 1.5);
        cairo_move_to(cr, 0, py);
        cairo_line_to(cr, w, py);
        // Three successive rows start their joints at 0, 43 and 86, about a third of a board
        // apart, so joints don't line up from one row to the next.
        for (double px = (row % 3) * 43.0; px < w; px += 128) {
            cairo_move_to(cr, px, py);
            cairo_line_to(cr, px, py + ph);
        }
        cairo_stroke(cr);
    }
    for (double rx = 256; rx < w; rx += 512) { // a rug
        Ellipse(cr, rx, h * 0.78, 150, 34);
        SetColour(cr, 0xFF3A6A9A);
        cairo_fill(cr);
        Ellipse(cr, rx, h * 0.78, 130, 26);
        SetColour(cr, 0xFFE8C060);
        cairo_set_line_width(cr, 4);
        cairo_stroke(cr);
    }
}

void HouseCeiling(cairo_t* cr, double w, double h)
{
    cairo_rectangle(cr, 0, 0, w, h * 0.4);
    FillVertical(cr, 0, h * 0.4, 0xFFE8E0D4, 0xFFF8F4EC);
    // The cornice: steps of moulding, lighter as they come forward.
    const D3DCOLOR steps[] = {0xFFD8D0C0, 0xFFF0EADC, 0xFFC8C0B0};
    double y = h * 0.4;
    for (const D3DCOLOR c : steps) {
        cairo_rectangle(cr, 0, y, w, 7);
        SetColour(cr, c);
        cairo_fill(cr);
        y += 7;
    }
    for (double dx = 8; dx < w; dx += 16) { // dentils
        // The loop above left y at the foot of the third step, 21 below the ceiling, and the
        // dentils hang from there.
        cairo_rectangle(cr, dx, y, 8, 7);
        SetColour(cr, 0xFFE0D8C8);
        cairo_fill(cr);
    }
}

void Plant(cairo_t* cr, double w, double h, unsigned seed)
{
    Scatter s(seed);
    for (int i = 0; i < 9; ++i) { // leaves
        // Minus a quarter turn points straight up, and a leaf leans up to 1.1 radians, about 63
        // degrees, to either side. The longest, half of h, still ends below the top edge.
        const double a = -kPi / 2 + s.Between(-1.1, 1.1), len = h * s.Between(0.3, 0.5);
        const double bx = w / 2, by = h * 0.62;
        cairo_save(cr);
        cairo_translate(cr, bx, by);
        cairo_rotate(cr, a);
        // The ellipse runs from 0 to len along the turned axis, so every leaf springs from the
        // same point. That point is just below the pot's rim, and the pot, drawn last, hides it.
        // The restore keeps one leaf's turn from adding to the next.
        Ellipse(cr, len / 2, 0, len / 2, len * 0.16);
        FillVertical(cr, -len * 0.16, len * 0.16, 0xFF5AB050, 0xFF2A6A2A);
        cairo_restore(cr);
    }
    cairo_move_to(cr, w * 0.3, h * 0.6);
    cairo_line_to(cr, w * 0.7, h * 0.6);
    cairo_line_to(cr, w * 0.62, h);
    cairo_line_to(cr, w * 0.38, h);
    cairo_close_path(cr);
    FillVertical(cr, h * 0.6, h, 0xFFD07A48, 0xFF8A4A28);
}

void Bubble(cairo_t* cr, double w, double h)
{
    cairo_arc(cr, w / 2, h / 2, w * 0.42, 0, 2 * kPi);
    SetColour(cr, 0x30C0E0FF);
    // Preserving the path lets the same circle be stroked as the rim.
    cairo_fill_preserve(cr);
    SetColour(cr, 0xB0E0F0FF);
    cairo_set_line_width(cr, 2.5);
    cairo_stroke(cr);
    Ellipse(cr, w * 0.36, h * 0.34, w * 0.09, h * 0.06);
    SetColour(cr, 0xE0FFFFFF);
    cairo_fill(cr);
}

// ---- the stairs: a stairwell at dusk, its flights and banisters ----

void Flight(cairo_t* cr, double x0, double y0, double x1, double y1, int steps, D3DCOLOR tread, D3DCOLOR riser)
{
    // A flight climbs when y0 is greater than y1, and `steps` must not be zero. The first tread is
    // already one rise above y0 and the last is level with y1.
    const double sw = (x1 - x0) / steps, sh = (y0 - y1) / steps;
    for (int i = 0; i < steps; ++i) {
        const double x = x0 + sw * i, y = y0 - sh * (i + 1);
        // Each step is a column down to 400 below y0, which makes the flight solid underneath. It
        // runs far past the picture, so callers clip first.
        cairo_rectangle(cr, x, y, sw, y0 - y + 400);
        SetColour(cr, riser);
        cairo_fill(cr);
        cairo_rectangle(cr, x, y, sw, sh * 0.3);
        SetColour(cr, tread);
        cairo_fill(cr);
    }
}

void StairsWall(cairo_t* cr, double w, double h, unsigned seed)
{
    cairo_rectangle(cr, 0, 0, w, h);
    FillVertical(cr, 0, h, 0xFF5A4A66, 0xFF3A3046);
    // Tall windows onto the dusk, then flights rising across under them.
    for (double wx = 96; wx < w; wx += 192)
        Window(cr, wx - 26, h * 0.08, 52, 110, Sky::Dusk, seed + static_cast<unsigned>(wx));
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_clip(cr);
    for (double fx = -64; fx < w; fx += 256) {
        Flight(cr, fx, h * 1.02, fx + 224, h * 0.45, 9, 0xFF8A6A50, 0xFF4A3428);
        SetColour(cr, 0xFF2A1C14); // the banister along it
        cairo_set_line_width(cr, 4);
        // The banister falls 0.57 h over 224, the same slope as the flight, and lies 0.22 h above
        // it. That is the balusters' length, so their feet land on the line of the steps; these
        // figures have to change together.
        cairo_move_to(cr, fx, h * 0.8);
        cairo_line_to(cr, fx + 224, h * 0.23);
        cairo_stroke(cr);
        cairo_set_line_width(cr, 2);
        for (int b = 1; b < 9; ++b) {
            const double bx = fx + 224.0 * b / 9;
            const double rail = h * 0.8 - (h * 0.57) * b / 9;
            cairo_move_to(cr, bx, rail);
            cairo_line_to(cr, bx, rail + h * 0.22);
        }
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    Vignette(cr, w, h, 0.5);
}

void StairsSteps(cairo_t* cr, double w, double h)
{
    // A flight up over 192 texels and a landing for 64, four times across.
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_clip(cr);
    for (double fx = 0; fx < w; fx += 256) {
        Flight(cr, fx, h * 0.85, fx + 192, h * 0.4, 6, 0xFFA07A58, 0xFF5A3E2C);
        cairo_rectangle(cr, fx + 192, h * 0.4, 64, h);
        FillVertical(cr, h * 0.4, h, 0xFF6A4A34, 0xFF3A281C);
        for (int i = 0; i < 6; ++i) { // the runner up the middle of the treads
            // This repeats the flight's own measures: 32 is 192 over 6 steps, and 0.45 h the climb
            // from 0.85 to 0.4. The runner leaves the treads if the flight changes and this
            // doesn't.
            const double x = fx + 32.0 * i, y = h * 0.85 - (h * 0.45) * (i + 1) / 6;
            cairo_rectangle(cr, x + 6, y, 20, h * 0.025);
            SetColour(cr, 0xFFA02A30);
            cairo_fill(cr);
        }
    }
    cairo_restore(cr);
}

void StairsRail(cairo_t* cr, double w, double h)
{
    // The flight above: its balusters up from a handrail, a post every 256.
    SetColour(cr, 0xFF3A2418);
    for (double bx = 8; bx < w; bx += 32) {
        cairo_rectangle(cr, bx, 0, 5, h * 0.7);
        cairo_fill(cr);
    }
    // The handrail is drawn over the balusters to cover their lower ends: at h 128 they end at
    // 89.6 and the rail covers 87 to 97. The posts then go over the rail.
    cairo_rectangle(cr, 0, h * 0.68, w, 10);
    FillVertical(cr, h * 0.68, h * 0.68 + 10, 0xFF7A5034, 0xFF3A2418);
    for (double px = 128; px < w; px += 256) {
        cairo_rectangle(cr, px - 9, 0, 18, h * 0.88);
        FillVertical(cr, 0, h * 0.88, 0xFF5A3A24, 0xFF2A1A10);
        Ellipse(cr, px, h * 0.9, 12, 7);
        SetColour(cr, 0xFF6A4428);
        cairo_fill(cr);
    }
}

void Candle(cairo_t* cr, double w, double h)
{
    cairo_rectangle(cr, w * 0.42, h * 0.5, w * 0.16, h * 0.42);
    FillVertical(cr, h * 0.5, h * 0.92, 0xFFF8F0E0, 0xFFC8B8A0);
    // The dish is painted after the wax and covers its foot, so the candle stands in it.
    Ellipse(cr, w / 2, h * 0.94, w * 0.22, h * 0.05);
    SetColour(cr, 0xFFB09040);
    cairo_fill(cr);
    Flame(cr, w / 2, h * 0.42, w * 0.06);
}

void Mote(cairo_t* cr, double w, double h) { Glow(cr, w / 2, h / 2, w / 2 - 1, 0xC0F0E8D0); }

} // namespace

bool IsIndoorPicture(const std::string& name)
{
    // The lanterns are drawn as the night forest's are.
    return (Starts(name, "passage_") || Starts(name, "library_") || Starts(name, "house_") ||
            Starts(name, "stairs_")) &&
           !Ends(name, "_lantern.dds");
}

void DrawIndoorPicture(cairo_t* cr, double w, double h, const std::string& name)
{
    // The seed comes from the whole name, extension included, so a picture looks the same on each
    // run, and renaming one changes its scattered detail. The names must match exactly; one not
    // listed below falls through to the plain block.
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
    else if (name == "passage_block.dds")
        Block(cr, w, h, seed);
    else if (name == "library_wall.dds")
        LibraryWall(cr, w, h, seed);
    else if (name == "library_floor.dds")
        LibraryFloor(cr, w, h, seed);
    else if (name == "library_beams.dds")
        LibraryBeams(cr, w, h);
    else if (name == "library_books.dds")
        BookStack(cr, w, h, seed);
    else if (name == "library_page.dds")
        Page(cr, w, h);
    else if (name == "library_shelf.dds")
        ShelfTexture(cr, w, h, seed);
    else if (name == "library_tome.dds")
        Leather(cr, w, h, seed);
    else if (name == "library_globe.dds")
        Globe(cr, w, h, seed);
    else if (name == "house_wall.dds")
        HouseWall(cr, w, h, seed);
    else if (name == "house_floor.dds")
        HouseFloor(cr, w, h, seed);
    else if (name == "house_ceiling.dds")
        HouseCeiling(cr, w, h);
    else if (name == "house_plant.dds")
        Plant(cr, w, h, seed);
    else if (name == "house_bubble.dds")
        Bubble(cr, w, h);
    else if (name == "house_clock.dds")
        DrawSurface(cr, w, h, 0xFF8A5430, true, seed);
    else if (name == "house_shelf.dds")
        DrawSurface(cr, w, h, 0xFFE8E0D0, true, seed);
    else if (name == "stairs_wall.dds")
        StairsWall(cr, w, h, seed);
    else if (name == "stairs_steps.dds")
        StairsSteps(cr, w, h);
    else if (name == "stairs_rail.dds")
        StairsRail(cr, w, h);
    else if (name == "stairs_candle.dds")
        Candle(cr, w, h);
    else if (name == "stairs_mote.dds")
        Mote(cr, w, h);
    else if (name == "stairs_post.dds")
        DrawSurface(cr, w, h, 0xFF4A2E1C, true, seed);
    else // the stairs' block
        Block(cr, w, h, seed);
}

} // namespace sample
