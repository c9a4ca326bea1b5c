/*
 * Draws the model pictures with cairo on square canvases and encodes them as DDS. A racer's head
 * fills a whole picture through DrawFace, while a racer's body starts as a Palette from
 * RacerPalette, which DrawAtlas spreads over the regions of kRegions. An enemy picture goes
 * through DrawAtlas too and then has its clothes region painted over with a face. Later shapes
 * cover earlier ones, so the order of the calls is part of each picture. AtlasRegion hands out the
 * same table the drawing uses, which keeps texture coordinates in step with the painted regions.
 */
#include "ModelTextures.h"

#include "Art.h"
#include "Canvas.h"

#include "tools/imagelib/ImageWriter.h"

#include <cmath>

namespace sample {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSize = kModelTextureSize;

// Indexed by AtlasPart, so the rows must keep the enum's order. Together they tile the whole
// square without overlap; a region that grows has to take its space from a neighbour.
constexpr AtlasRect kRegions[static_cast<int>(AtlasPart::Count)] = {
    {0.0f, 0.0f, 0.5f, 0.5f},  // clothes
    {0.5f, 0.0f, 1.0f, 0.25f}, // trim
    {0.5f, 0.25f, 1.0f, 0.5f}, // hair
    {0.0f, 0.5f, 0.5f, 0.75f}, // skin
    {0.5f, 0.5f, 1.0f, 1.0f},  // wings
    {0.0f, 0.75f, 0.5f, 1.0f}, // boots
};

// One colour per atlas region. The enemy table below fills it by position, so reordering the
// fields would recolour the enemies.
struct Palette {
    D3DCOLOR clothes, trim, hair, skin, wing, dark;
};

// Turns a region into pixels: Trim gives x 64, y 0, w 64, h 32 on the 128 texture.
void Box(cairo_t* cr, AtlasPart part, double* x, double* y, double* w, double* h)
{
    const AtlasRect& r = kRegions[static_cast<int>(part)];
    *x = r.u0 * kSize;
    *y = r.v0 * kSize;
    *w = (r.u1 - r.u0) * kSize;
    *h = (r.v1 - r.v0) * kSize;
    // The rectangle also stays behind as cairo's current path, for the FillVertical call that
    // follows each Box in DrawAtlas.
    cairo_rectangle(cr, *x, *y, *w, *h);
}

// The atlas: each region its colour, shaded top to bottom, with the stitch
// lines, feathers and strands that tell cloth, wing and hair apart.
void DrawAtlas(cairo_t* cr, const Palette& p)
{
    // Each Box call moves these four to the next region, so the fractions that follow are of that
    // region. Nothing is clipped here: a fraction outside 0 to 1 would paint into a neighbour.
    double x, y, w, h;
    Box(cr, AtlasPart::Clothes, &x, &y, &w, &h);
    FillVertical(cr, y, y + h, Mix(p.clothes, 0xFFFFFFFF, 0.15), Mix(p.clothes, 0xFF000000, 0.3));
    // A collar at the front (the middle of the wrap), a belt and buttons.
    SetColour(cr, p.trim);
    cairo_move_to(cr, x + w * 0.3, y);
    cairo_line_to(cr, x + w * 0.5, y + h * 0.3);
    cairo_line_to(cr, x + w * 0.7, y);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_rectangle(cr, x, y + h * 0.62, w, h * 0.1);
    cairo_fill(cr);
    // The buttons sit at 0.4 and 0.5 of the height, between the collar's tip at 0.3 and the belt's
    // upper edge at 0.62.
    for (int k = 0; k < 2; ++k) {
        Ellipse(cr, x + w * 0.5, y + h * (0.4 + 0.1 * k), w * 0.035, w * 0.035);
        cairo_fill(cr);
    }
    SetColour(cr, Mix(p.clothes, 0xFF000000, 0.45));
    cairo_set_line_width(cr, 1.0);
    for (double sx : {0.15, 0.85}) {
        cairo_move_to(cr, x + w * sx, y + h * 0.05);
        cairo_line_to(cr, x + w * sx, y + h * 0.95);
    }
    cairo_stroke(cr);

    Box(cr, AtlasPart::Trim, &x, &y, &w, &h);
    FillVertical(cr, y, y + h, Mix(p.trim, 0xFFFFFFFF, 0.2), Mix(p.trim, 0xFF000000, 0.2));
    SetColour(cr, Mix(p.trim, p.clothes, 0.5));
    // Tabs start at 0.1, 0.35, 0.6 and 0.85 of the width; the last ends at 0.95, still inside the
    // region.
    for (int k = 0; k < 4; ++k) {
        cairo_rectangle(cr, x + w * (0.1 + 0.25 * k), y + h * 0.35, w * 0.1, h * 0.3);
        cairo_fill(cr);
    }

    Box(cr, AtlasPart::Hair, &x, &y, &w, &h);
    FillVertical(cr, y, y + h, Mix(p.hair, 0xFFFFFFFF, 0.2), Mix(p.hair, 0xFF000000, 0.25));
    SetColour(cr, Mix(p.hair, 0xFF000000, 0.35));
    cairo_set_line_width(cr, 1.2);
    // Nine strands from 0.06 to 0.94 of the width, gathered into one path and stroked once. The
    // bends are in pixels, not fractions, and small enough to keep the outer strands inside the
    // region.
    for (int k = 0; k < 9; ++k) {
        const double sx = x + w * (0.06 + 0.11 * k);
        cairo_move_to(cr, sx, y + 1);
        cairo_curve_to(cr, sx + 3, y + h * 0.3, sx - 3, y + h * 0.7, sx + 1, y + h - 1);
    }
    cairo_stroke(cr);
    SetColour(cr, WithAlpha(0xFFFFFFFF, 0.35));
    cairo_rectangle(cr, x, y + h * 0.2, w, h * 0.08);
    cairo_fill(cr);

    Box(cr, AtlasPart::Skin, &x, &y, &w, &h);
    FillVertical(cr, y, y + h, p.skin, Mix(p.skin, 0xFF804020, 0.15));

    Box(cr, AtlasPart::Wing, &x, &y, &w, &h);
    FillVertical(cr, y, y + h, Mix(p.wing, 0xFFFFFFFF, 0.35), p.wing);
    // Feathers: rows of rounded tips, darker towards the edge.
    for (int row = 0; row < 4; ++row) {
        SetColour(cr, Mix(p.wing, 0xFF000000, 0.1 + 0.08 * row));
        for (int k = 0; k < 5; ++k) {
            const double fx = x + w * (0.1 + 0.2 * k), fy = y + h * (0.2 + 0.22 * row);
            Ellipse(cr, fx, fy, w * 0.09, h * 0.1);
        }
        cairo_fill(cr);
    }
    SetColour(cr, WithAlpha(0xFFFFFFFF, 0.5));
    cairo_set_line_width(cr, 1.0);
    for (int k = 0; k < 5; ++k) {
        cairo_move_to(cr, x + w * (0.1 + 0.2 * k), y + h * 0.05);
        cairo_line_to(cr, x + w * (0.1 + 0.2 * k), y + h * 0.95);
    }
    cairo_stroke(cr);

    Box(cr, AtlasPart::Dark, &x, &y, &w, &h);
    FillVertical(cr, y, y + h, Mix(p.dark, 0xFFFFFFFF, 0.15), p.dark);
    SetColour(cr, p.trim);
    cairo_rectangle(cr, x, y + h * 0.1, w, h * 0.12);
    cairo_fill(cr);
}

// The size comes from the constant, not from the canvas, so the canvas must be kModelTextureSize
// square or the encoder would read the wrong number of texels.
std::vector<BYTE> Dds(const Canvas& canvas)
{
    const std::vector<D3DCOLOR> px = canvas.Pixels();
    return qimg::EncodeDds(D3DFMT_A8R8G8B8, kModelTextureSize, kModelTextureSize, px.data());
}

// Starts from the character's own colours and lets sets 2 to 4 replace some of them. Set 1, like a
// number outside the range, keeps the base; hair and skin are the same in every set.
Palette RacerPalette(int c, int colourSet)
{
    const D3DCOLOR colour = CharacterColour(c), accent = CharacterAccent(c), hair = CharacterHair(c);
    Palette p{colour, accent, hair, SkinColour(), Mix(colour, 0xFFFFFFFF, 0.55), Mix(colour, 0xFF000000, 0.6)};
    switch (colourSet) {
    case 2: // the colours turned round
        p.clothes = Mix(accent, colour, 0.15);
        p.trim = colour;
        p.wing = Mix(accent, 0xFFFFFFFF, 0.3);
        break;
    case 3: // dark
        p.clothes = Mix(colour, 0xFF101020, 0.55);
        p.trim = Mix(accent, 0xFFFFD040, 0.4);
        p.wing = Mix(colour, 0xFF202030, 0.3);
        p.dark = 0xFF181820;
        break;
    case 4: // pale
        p.clothes = Mix(colour, 0xFFFFFFFF, 0.55);
        p.trim = Mix(colour, 0xFF000000, 0.3);
        p.wing = 0xFFF4F4FF;
        break;
    default:
        break;
    }
    return p;
}

// (x, y) is the eye's centre and r its scale; side is -1 or 1 for the left or right of the
// picture. Expressions other than 2 and 3 get the open eye.
void Eye(cairo_t* cr, double x, double y, double r, int expression, D3DCOLOR iris, int side)
{
    if (expression == 2) { // screwed shut
        SetColour(cr, 0xFF202030);
        cairo_set_line_width(cr, 2.0);
        cairo_move_to(cr, x - r, y - r);
        cairo_line_to(cr, x + r * 0.8 * side, y);
        cairo_line_to(cr, x - r, y + r);
        cairo_stroke(cr);
        return;
    }
    if (expression == 3) { // laughing arcs
        SetColour(cr, 0xFF202030);
        cairo_set_line_width(cr, 2.2);
        // Cairo's y runs down, so angles between pi and 2 pi are the upper half of the circle and
        // the arc bulges upward. Its top lies at y - r / 2.
        cairo_arc(cr, x, y + r * 0.5, r, 1.15 * kPi, 1.85 * kPi);
        cairo_stroke(cr);
        return;
    }
    // The open eye is stacked from the back: white, iris, pupil, highlight. Each layer is smaller
    // than the white, which keeps a rim showing. The highlight is not mirrored by side, so both
    // eyes seem lit from the same direction.
    SetColour(cr, 0xFFFFFFFF);
    Ellipse(cr, x, y, r * 0.8, r * 1.15);
    cairo_fill(cr);
    SetColour(cr, iris);
    Ellipse(cr, x, y + r * 0.15, r * 0.6, r * 0.9);
    cairo_fill(cr);
    SetColour(cr, 0xFF101018);
    Ellipse(cr, x, y + r * 0.25, r * 0.3, r * 0.45);
    cairo_fill(cr);
    SetColour(cr, 0xFFFFFFFF);
    Ellipse(cr, x + r * 0.2, y - r * 0.2, r * 0.2, r * 0.2);
    cairo_fill(cr);
}

// Expression 1 strokes the lower part of a circle as a smile, 2 fills an open oval, and the rest
// get an open mouth with a tongue drawn over it.
void Mouth(cairo_t* cr, double x, double y, double r, int expression)
{
    SetColour(cr, 0xFF702020);
    if (expression == 1) {
        cairo_set_line_width(cr, 1.6);
        cairo_arc(cr, x, y - r * 0.4, r, 0.25 * kPi, 0.75 * kPi);
        cairo_stroke(cr);
    } else if (expression == 2) {
        Ellipse(cr, x, y, r * 0.45, r * 0.6);
        cairo_fill(cr);
    } else {
        cairo_move_to(cr, x - r, y - r * 0.2);
        cairo_curve_to(cr, x - r * 0.6, y + r * 1.1, x + r * 0.6, y + r * 1.1, x + r, y - r * 0.2);
        cairo_close_path(cr);
        cairo_fill(cr);
        SetColour(cr, 0xFFE06070);
        Ellipse(cr, x, y + r * 0.45, r * 0.45, r * 0.25);
        cairo_fill(cr);
    }
}

// The head wrap: skin, hair over the crown and down the back, a fringe of
// the character's shape at the front, and the face.
void DrawFace(cairo_t* cr, double x, double y, double w, double h, D3DCOLOR skin, D3DCOLOR hair, D3DCOLOR iris,
              int fringe, int expression, bool blush)
{
    SetColour(cr, skin);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    const double cx = x + w * 0.5;
    SetColour(cr, hair);
    // Crown and back of the head.
    cairo_rectangle(cr, x, y, w, h * 0.3);
    cairo_fill(cr);
    // The wrap's left and right edges meet at the back of the head, so these two strips join there
    // into one mass of hair. They stop at 0.85, leaving skin below.
    cairo_rectangle(cr, x, y, w * 0.22, h * 0.85);
    cairo_rectangle(cr, x + w * 0.78, y, w * 0.22, h * 0.85);
    cairo_fill(cr);
    // The fringe: pointed, straight or swept.
    cairo_move_to(cr, x + w * 0.2, y + h * 0.28);
    // Each tooth takes two steps, down to 0.44 and back to 0.3. Shape 0 makes five narrow teeth
    // and shape 2 three wide ones; shape 1 holds every point at 0.36, which gives a straight edge.
    const int teeth = fringe == 0 ? 5 : fringe == 1 ? 1 : 3;
    for (int k = 0; k <= teeth * 2; ++k) {
        const double u = 0.2 + 0.6 * k / (teeth * 2.0);
        const double depth = fringe == 1 ? 0.36 : (k % 2 == 1 ? 0.44 : 0.3);
        cairo_line_to(cr, x + w * u, y + h * depth);
    }
    cairo_line_to(cr, x + w * 0.8, y + h * 0.28);
    cairo_close_path(cr);
    cairo_fill(cr);
    // The tops of the open eyes reach about 0.50 of the height, just clear of the longest fringe
    // tips at 0.44.
    const double ey = y + h * 0.56, r = w * 0.055;
    for (int side : {-1, 1})
        Eye(cr, cx + side * w * 0.085, ey, r, expression, iris, side);
    if (blush) {
        SetColour(cr, 0x70FF7080);
        for (int side : {-1, 1}) {
            Ellipse(cr, cx + side * w * 0.13, ey + h * 0.09, w * 0.035, h * 0.02);
            cairo_fill(cr);
        }
    }
    if (expression == 2) { // a drop of sweat
        SetColour(cr, 0xC0A0E0FF);
        Ellipse(cr, cx + w * 0.17, ey - h * 0.08, w * 0.02, h * 0.04);
        cairo_fill(cr);
    }
    Mouth(cr, cx, y + h * 0.72, w * 0.04, expression);
}

// Enemy colours: bat, bee, ghost and mushroom.
constexpr Palette kEnemyPalettes[4] = {
    {0xFF6A3AA8, 0xFF4A2A78, 0xFFE0C0FF, 0xFFB090E0, 0xFF3A2060, 0xFF20102E},
    {0xFFF0B020, 0xFF302010, 0xFF302010, 0xFFFFE080, 0xFFD8F0FF, 0xFF302010},
    {0xFFE8F0FF, 0xFFB0C8F0, 0xFFC8D8FF, 0xFFF4F8FF, 0xFFA0B8E8, 0xFF6078B0},
    {0xFFD83020, 0xFFFFF0D0, 0xFFFFFFFF, 0xFFF4E0B0, 0xFFB07040, 0xFF805030},
};

} // namespace

// The part must be a real region: Count is the table's length and would index past its end.
AtlasRect AtlasRegion(AtlasPart part) { return kRegions[static_cast<int>(part)]; }

std::vector<BYTE> RacerFaceDds(int character, int expression)
{
    Canvas canvas(kModelTextureSize, kModelTextureSize);
    // The three fringe shapes repeat, so characters 0 and 3 share one and differ by colour.
    const int fringe = character % 3;
    DrawFace(canvas.cr(), 0, 0, kSize, kSize, SkinColour(), CharacterHair(character),
             Mix(CharacterColour(character), 0xFF000000, 0.35), fringe, expression, true);
    return Dds(canvas);
}

std::vector<BYTE> RacerBodyDds(int character, int colourSet)
{
    Canvas canvas(kModelTextureSize, kModelTextureSize);
    DrawAtlas(canvas.cr(), RacerPalette(character, colourSet));
    return Dds(canvas);
}

// Paints the ordinary atlas first, then replaces its clothes region with the face. The layout is
// the same for both values of n.
std::vector<BYTE> EnemyTextureDds(int kind, int n)
{
    Canvas canvas(kModelTextureSize, kModelTextureSize);
    cairo_t* cr = canvas.cr();
    // The double remainder keeps the table index in 0-3 for negative numbers too: -1 gives 3,
    // where a single % would leave -1.
    Palette p = kEnemyPalettes[((kind % 4) + 4) % 4];
    if (n > 1) {
        p.clothes = Mix(p.clothes, 0xFF000000, 0.15);
        p.wing = Mix(p.wing, 0xFF000000, 0.1);
    }
    DrawAtlas(cr, p);
    // The clothes region carries the enemy's head wrap: its own colour for
    // skin and hair, and a face that is not a racer's.
    const AtlasRect r = kRegions[static_cast<int>(AtlasPart::Clothes)];
    const double x = r.u0 * kSize, y = r.v0 * kSize, w = (r.u1 - r.u0) * kSize, h = (r.v1 - r.v0) * kSize;
    cairo_save(cr);
    // The clip keeps the face's shapes out of the neighbouring regions. It also consumes the path,
    // and the paint below then covers the collar, belt and buttons from DrawAtlas.
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    SetColour(cr, p.clothes);
    cairo_paint(cr);
    if (kind == 1) { // the bee's stripes
        SetColour(cr, p.trim);
        for (int k = 0; k < 3; ++k) {
            cairo_rectangle(cr, x, y + h * (0.08 + 0.12 * k), w, h * 0.05);
            cairo_fill(cr);
        }
    }
    if (kind == 3) { // white spots on the cap
        SetColour(cr, 0xFFFFFFFF);
        for (int k = 0; k < 6; ++k) {
            Ellipse(cr, x + w * (0.1 + 0.16 * k), y + h * (0.12 + 0.1 * (k % 2)), w * 0.05, h * 0.05);
            cairo_fill(cr);
        }
        // The lower 0.58 becomes skin, so the face lies under the cap; the spots end at 0.27, well
        // above this edge.
        SetColour(cr, p.skin);
        cairo_rectangle(cr, x, y + h * 0.42, w, h * 0.58);
        cairo_fill(cr);
    }
    const double cx = x + w * 0.5, ey = y + h * 0.55;
    for (int side : {-1, 1}) {
        SetColour(cr, kind == 2 ? 0xFF202040 : 0xFFFFFFFF);
        Ellipse(cr, cx + side * w * 0.1, ey, w * 0.07, h * (kind == 2 ? 0.1 : 0.08));
        cairo_fill(cr);
        if (kind != 2) {
            SetColour(cr, kind == 0 ? 0xFFFF3030 : 0xFF101010);
            Ellipse(cr, cx + side * w * 0.1, ey + h * 0.01, w * 0.035, h * 0.045);
            cairo_fill(cr);
            // Cross brows.
            SetColour(cr, 0xFF101010);
            cairo_set_line_width(cr, 1.6);
            // Multiplying by side mirrors the brow. Its outer end is higher than its inner one, so
            // both slope down towards the middle.
            cairo_move_to(cr, cx + side * w * 0.18, ey - h * 0.11);
            cairo_line_to(cr, cx + side * w * 0.04, ey - h * 0.06);
            cairo_stroke(cr);
        }
    }
    // This dark colour serves all three mouths below; only the fangs change it, after their
    // triangle is filled.
    SetColour(cr, 0xFF200810);
    if (kind == 0) { // fangs
        cairo_move_to(cr, cx - w * 0.08, ey + h * 0.14);
        cairo_line_to(cr, cx + w * 0.08, ey + h * 0.14);
        cairo_line_to(cr, cx, ey + h * 0.2);
        cairo_close_path(cr);
        cairo_fill(cr);
        SetColour(cr, 0xFFFFFFFF);
        for (int side : {-1, 1}) {
            cairo_move_to(cr, cx + side * w * 0.06, ey + h * 0.14);
            cairo_line_to(cr, cx + side * w * 0.04, ey + h * 0.2);
            cairo_line_to(cr, cx + side * w * 0.02, ey + h * 0.14);
            cairo_close_path(cr);
            cairo_fill(cr);
        }
    } else if (kind == 2) { // a wailing mouth
        Ellipse(cr, cx, ey + h * 0.17, w * 0.05, h * 0.07);
        cairo_fill(cr);
    } else {
        cairo_set_line_width(cr, 1.5);
        cairo_move_to(cr, cx - w * 0.07, ey + h * 0.16);
        cairo_line_to(cr, cx + w * 0.07, ey + h * 0.13);
        cairo_stroke(cr);
    }
    // Lifts the clip set for the face along with the other saved state.
    cairo_restore(cr);
    return Dds(canvas);
}

} // namespace sample
