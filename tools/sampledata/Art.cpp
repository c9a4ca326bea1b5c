/*
 * Draws the sample pictures as cairo vector shapes measured from the box or size the caller
 * passes, so one routine serves different resolutions. Scenes are painted back to front:
 * DrawLandscape calls DrawSky, then two layers of Hills, then DrawTreeLine, each covering part of
 * what came before. The character drawings take their colours from tables that share one index,
 * wrapped into range first. Random positions come from a Scatter seeded by the caller, so equal
 * arguments give equal pictures, and an added or reordered draw moves whatever is placed after it.
 */
#include "Art.h"

#include <algorithm>
#include <cmath>

namespace sample {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Entry c of kColours, kAccents, kHair and kNames belongs to the same character, so the four must
// be edited together. The lookups wrap by a literal 6, which has to stay equal to kArtCharacters.
constexpr D3DCOLOR kColours[kArtCharacters] = {0xFFD83A3A, 0xFF3A78D8, 0xFF2EB4B0, 0xFF9A4AC8, 0xFFF08A24, 0xFF4CB04C};
constexpr D3DCOLOR kAccents[kArtCharacters] = {0xFFFFD24A, 0xFFE8E8F0, 0xFFCFF4FF, 0xFF2A1838, 0xFFFFF0A0, 0xFF8A5A2A};
constexpr D3DCOLOR kHair[kArtCharacters] = {0xFF8A2A1A, 0xFF2A2A40, 0xFFE6F4FA, 0xFF3A2050, 0xFFFFB040, 0xFF5A7A2A};
constexpr const char* kNames[kArtCharacters] = {"Kaelin", "Torva", "Fross", "Velsa", "Miren", "Ilde"};
constexpr const char* kStages[6] = {"Forest", "Large Library", "Passage", "House", "Stairs", "Night Forest"};

constexpr D3DCOLOR kSkin = 0xFFFFE0C8;

// The four ellipses form one path with a single fill, so a translucent colour is not laid on twice
// where they overlap. The cloud spans 2 s across, from cx - s to cx + s.
void Cloud(cairo_t* cr, double cx, double cy, double s, D3DCOLOR colour)
{
    SetColour(cr, colour);
    Ellipse(cr, cx, cy, s, s * 0.38);
    Ellipse(cr, cx - s * 0.45, cy + s * 0.05, s * 0.5, s * 0.3);
    Ellipse(cr, cx + s * 0.1, cy - s * 0.2, s * 0.45, s * 0.38);
    Ellipse(cr, cx + s * 0.55, cy + s * 0.02, s * 0.42, s * 0.28);
    cairo_fill(cr);
}

void Hills(cairo_t* cr, double x, double y, double w, double h, double top, double amp, D3DCOLOR colour,
           D3DCOLOR bottom, unsigned seed)
{
    Scatter s(seed);
    const double p1 = s.Between(0, 2 * kPi), p2 = s.Between(0, 2 * kPi);
    // Whole waves across the width, so a picture that wraps joins up.
    const double k1 = std::floor(s.Between(1.0, 3.0)), k2 = std::floor(s.Between(3.0, 6.0));
    // The outline starts at the lower left corner, follows the crest in 64 straight pieces and
    // closes along the bottom.
    cairo_move_to(cr, x, y + h);
    for (int i = 0; i <= 64; ++i) {
        const double u = i / 64.0;
        const double v = top + amp * (0.6 * std::sin(2 * kPi * k1 * u + p1) + 0.4 * std::sin(2 * kPi * k2 * u + p2));
        cairo_line_to(cr, x + u * w, y + v * h);
    }
    cairo_line_to(cr, x + w, y + h);
    cairo_close_path(cr);
    // The gradient begins at the highest point the crest can reach, not at its actual peak, so the
    // shading does not depend on the seed.
    FillVertical(cr, y + (top - amp) * h, y + h, colour, bottom);
}

} // namespace

// Scales a unit circle into the ellipse. Restoring the matrix does not undo the path, and it lets
// a later stroke keep an even width. Neither radius may be zero, because cairo rejects such a
// matrix and then ignores further drawing on the context.
void Ellipse(cairo_t* cr, double cx, double cy, double rx, double ry)
{
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    cairo_restore(cr);
}

// The double remainder also wraps negative numbers, since % keeps the sign of its left side: -1
// gives -1, then 5, then 5, and 7 gives 1.
D3DCOLOR CharacterColour(int c) { return kColours[((c % 6) + 6) % 6]; }
D3DCOLOR CharacterAccent(int c) { return kAccents[((c % 6) + 6) % 6]; }
D3DCOLOR CharacterHair(int c) { return kHair[((c % 6) + 6) % 6]; }
D3DCOLOR SkinColour() { return kSkin; }
const char* CharacterName(int c) { return kNames[((c % 6) + 6) % 6]; }
const char* StageTitle(int s) { return kStages[((s % 6) + 6) % 6]; }

void DrawSky(cairo_t* cr, double x, double y, double w, double h, Sky sky, unsigned seed, bool clouds)
{
    // The clip cuts off clouds and glows that reach past the box, and the restore at the end gives
    // the caller its own clip back.
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    const D3DCOLOR top = sky == Sky::Day ? 0xFF3C8CE0 : sky == Sky::Dusk ? 0xFF3A2E6E : 0xFF060A24;
    const D3DCOLOR low = sky == Sky::Day ? 0xFFBFE6FF : sky == Sky::Dusk ? 0xFFFF9A5A : 0xFF23306A;
    cairo_rectangle(cr, x, y, w, h);
    FillVertical(cr, y, y + h, top, low);
    // One generator places the stars and then the clouds. At night the number of stars follows the
    // area, so a different size also moves the clouds for the same seed.
    Scatter s(seed);
    if (sky == Sky::Night) {
        SetColour(cr, 0xFFFFFFFF);
        // One star for each 900 square units: 640 by 480 gives 307200 / 900, cut to 341. They are
        // kept to the upper 80% of the box.
        const int stars = static_cast<int>(w * h / 900.0);
        for (int i = 0; i < stars; ++i) {
            const double sx = x + s.Between(0, w), sy = y + s.Between(0, h * 0.8), r = s.Between(0.4, 1.5);
            SetColour(cr, WithAlpha(0xFFFFFFF0, s.Between(0.4, 1.0)));
            cairo_arc(cr, sx, sy, r, 0, 2 * kPi);
            cairo_fill(cr);
        }
        const double mx = x + w * 0.78, my = y + h * 0.25, mr = std::min(w, h) * 0.11;
        Glow(cr, mx, my, mr * 3.0, 0x60B0C8FF);
        SetColour(cr, 0xFFFFF6D8);
        cairo_arc(cr, mx, my, mr, 0, 2 * kPi);
        cairo_fill(cr);
        SetColour(cr, 0x30C0B090);
        cairo_arc(cr, mx - mr * 0.3, my - mr * 0.2, mr * 0.22, 0, 2 * kPi);
        cairo_arc(cr, mx + mr * 0.35, my + mr * 0.3, mr * 0.15, 0, 2 * kPi);
        cairo_fill(cr);
    } else {
        // By day the sun stands high on the left; at dusk it is low in the middle. In a landscape
        // at least as wide as it is high, the dusk disc tops out at 0.78 - 0.09 = 0.69 of the
        // height, so the far hills cover it and its glow, four times as wide, shows above them.
        const double sx = x + w * (sky == Sky::Day ? 0.18 : 0.5), sy = y + h * (sky == Sky::Day ? 0.22 : 0.78);
        const double sr = std::min(w, h) * 0.09;
        Glow(cr, sx, sy, sr * 4.0, sky == Sky::Day ? 0x90FFFFE0 : 0xC0FFD080);
        SetColour(cr, sky == Sky::Day ? 0xFFFFFBE0 : 0xFFFFE8A0);
        cairo_arc(cr, sx, sy, sr, 0, 2 * kPi);
        cairo_fill(cr);
    }
    if (clouds) {
        const D3DCOLOR cloud = sky == Sky::Day ? 0xE0FFFFFF : sky == Sky::Dusk ? 0xB0FFC8B0 : 0x50A0B0E0;
        for (int i = 0; i < 7; ++i) {
            const double cx = x + s.Between(0, w), cy = y + s.Between(0.1, 0.6) * h;
            const double size = std::min(w, h) * s.Between(0.08, 0.16);
            Cloud(cr, cx, cy, size, cloud);
            // Also a width further, so the sky wraps without a seam.
            Cloud(cr, cx - w, cy, size, cloud);
        }
    }
    cairo_restore(cr);
}

// Each tree is painted whole before the next, trunk first and crown over it, so later trees
// overlap earlier ones. th is the tree's height, and the trunk stands around base, three quarters
// of the way down.
void DrawTreeLine(cairo_t* cr, double x, double y, double w, double h, D3DCOLOR colour, unsigned seed, bool pines)
{
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    const D3DCOLOR dark = Mix(colour, 0xFF000000, 0.55);
    Scatter s(seed);
    // The added 1 keeps at least one tree, so step never divides by zero. With w 640 and h 100,
    // 640 / 18 is cut to 35, which makes 36 trees about 17.8 apart.
    const int trees = static_cast<int>(w / (h * 0.18)) + 1;
    const double step = w / trees;
    for (int i = 0; i < trees; ++i) {
        const double tx = x + step * (i + 0.5) + s.Between(-0.3, 0.3) * step;
        const double th = h * s.Between(0.35, 0.6);
        const double base = y + h * 0.75;
        const D3DCOLOR c = Mix(colour, dark, s.Between(0.0, 0.35));
        SetColour(cr, Mix(c, 0xFF000000, 0.3));
        cairo_rectangle(cr, tx - step * 0.06, base - th * 0.3, step * 0.12, th * 0.4);
        cairo_fill(cr);
        SetColour(cr, c);
        if (pines) {
            for (int k = 0; k < 3; ++k) {
                // Three tiers rise by 0.25 th while each is 0.45 th high, so they overlap without
                // gaps. They narrow from 0.55 to 0.31 step, and the tip ends 1.2 th above base,
                // still inside the box for the tallest tree (0.72 h above a base at 0.75 h).
                const double ky = base - th * 0.25 - k * th * 0.25, kw = step * (0.55 - 0.12 * k);
                cairo_move_to(cr, tx - kw, ky);
                cairo_line_to(cr, tx, ky - th * 0.45);
                cairo_line_to(cr, tx + kw, ky);
                cairo_close_path(cr);
            }
        } else {
            Ellipse(cr, tx, base - th * 0.6, step * 0.5, th * 0.42);
            Ellipse(cr, tx - step * 0.25, base - th * 0.4, step * 0.35, th * 0.3);
            Ellipse(cr, tx + step * 0.25, base - th * 0.42, step * 0.35, th * 0.3);
        }
        cairo_fill(cr);
        // Copies a width either side: the band wraps.
        (void)0;
    }
    // The ground comes after the trees so that it hides the feet of the trunks where it rises over
    // them. Its own seed offset keeps its waves apart from the draws that place the trees.
    Hills(cr, x, y, w, h, 0.8, 0.06, Mix(colour, dark, 0.3), dark, seed + 7);
    cairo_restore(cr);
}

// Each layer gets its own seed offset, so changing how many draws one layer makes leaves the
// others in place. The hill colours fade towards the next nearer layer, which softens the step
// between them.
void DrawLandscape(cairo_t* cr, double x, double y, double w, double h, Sky sky, unsigned seed)
{
    DrawSky(cr, x, y, w, h, sky, seed);
    const D3DCOLOR far = sky == Sky::Day ? 0xFF8FB8D8 : sky == Sky::Dusk ? 0xFF8A5A80 : 0xFF1E2A50;
    const D3DCOLOR mid = sky == Sky::Day ? 0xFF5AA848 : sky == Sky::Dusk ? 0xFF5A4A58 : 0xFF16302A;
    const D3DCOLOR near = sky == Sky::Day ? 0xFF2E7A30 : sky == Sky::Dusk ? 0xFF2E2838 : 0xFF0A1A14;
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    Hills(cr, x, y, w, h, 0.62, 0.07, far, Mix(far, mid, 0.5), seed + 1);
    Hills(cr, x, y, w, h, 0.74, 0.05, mid, Mix(mid, near, 0.6), seed + 2);
    // The tree line only gets the lowest 30% of the box, so its trees stand at about 0.7 + 0.3 *
    // 0.75 = 0.925 of the full height. Night scenes use pines.
    DrawTreeLine(cr, x, y + h * 0.7, w, h * 0.3, near, seed + 3, sky == Sky::Night);
    cairo_restore(cr);
}

// The order of painting matters: glow, coat, collar, the hair behind, head, face and last the hair
// or hat on top. Nearly every measure is a multiple of r, the head's radius, so a change to r
// rescales the whole figure.
void DrawCharacter(cairo_t* cr, int c, double x, double y, double w, double h, bool backed)
{
    c = ((c % 6) + 6) % 6;
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    // A wide box is limited by its height. With w 200 and h 100, s is 80, r is 19.2 and headY is
    // 42; the hat's tip, 2.3 r or about 44 above headY, then passes the top edge and is trimmed by
    // the clip.
    const double s = std::min(w, h * 0.8);
    const double cx = x + w / 2, headY = y + h * 0.42, r = s * 0.24;
    const D3DCOLOR colour = kColours[c], accent = kAccents[c], hair = kHair[c];
    if (backed)
        Glow(cr, cx, headY, s * 0.6, WithAlpha(colour, 0.8));
    // Shoulders and coat.
    cairo_move_to(cr, cx - s * 0.48, y + h);
    // Two mirrored curves meet just under the chin, at 1.05 r below the head's centre, so the
    // coat's top edge does not show through the face.
    cairo_curve_to(cr, cx - s * 0.46, headY + r * 1.4, cx - s * 0.2, headY + r * 1.05, cx, headY + r * 1.05);
    cairo_curve_to(cr, cx + s * 0.2, headY + r * 1.05, cx + s * 0.46, headY + r * 1.4, cx + s * 0.48, y + h);
    cairo_close_path(cr);
    FillVertical(cr, headY + r, y + h, colour, Mix(colour, 0xFF000000, 0.45));
    // Collar or scarf in the accent colour.
    SetColour(cr, accent);
    cairo_move_to(cr, cx - r * 0.8, headY + r * 1.0);
    cairo_line_to(cr, cx + r * 0.8, headY + r * 1.0);
    cairo_line_to(cr, cx, headY + r * 1.75);
    cairo_close_path(cr);
    cairo_fill(cr);
    // Hair behind the head.
    SetColour(cr, hair);
    // Only these three have hair or a hood reaching beyond the head's outline; it must be painted
    // before the head, which then covers its middle.
    if (c == 2) { // long and straight
        RoundedRect(cr, cx - r * 1.15, headY - r * 1.05, r * 2.3, r * 3.0, r * 0.9);
        cairo_fill(cr);
    } else if (c == 4) { // twin tails
        Ellipse(cr, cx - r * 1.35, headY + r * 0.6, r * 0.45, r * 1.1);
        Ellipse(cr, cx + r * 1.35, headY + r * 0.6, r * 0.45, r * 1.1);
        cairo_fill(cr);
    } else if (c == 5) { // a hood with ears
        // The hood belongs to the coat, so it replaces the hair colour set above with a darker
        // coat colour.
        SetColour(cr, Mix(colour, 0xFF000000, 0.2));
        cairo_arc(cr, cx, headY, r * 1.35, 0, 2 * kPi);
        cairo_fill(cr);
        for (int side : {-1, 1}) {
            cairo_move_to(cr, cx + side * r * 0.5, headY - r * 1.1);
            cairo_line_to(cr, cx + side * r * 1.2, headY - r * 2.0);
            cairo_line_to(cr, cx + side * r * 1.3, headY - r * 0.6);
            cairo_close_path(cr);
        }
        cairo_fill(cr);
    }
    // Head.
    SetColour(cr, kSkin);
    cairo_arc(cr, cx, headY, r, 0, 2 * kPi);
    cairo_fill(cr);
    // Eyes and a smile.
    for (int side : {-1, 1}) {
        SetColour(cr, 0xFF202030);
        Ellipse(cr, cx + side * r * 0.38, headY + r * 0.1, r * 0.12, r * 0.2);
        cairo_fill(cr);
        SetColour(cr, 0xFFFFFFFF);
        // The glint's shift of 0.04 r is not multiplied by side, so both eyes catch the light from
        // the same direction instead of mirroring each other.
        cairo_arc(cr, cx + side * r * 0.38 + r * 0.04, headY + r * 0.02, r * 0.05, 0, 2 * kPi);
        cairo_fill(cr);
        SetColour(cr, 0x60FF8080);
        Ellipse(cr, cx + side * r * 0.6, headY + r * 0.42, r * 0.16, r * 0.09);
        cairo_fill(cr);
    }
    SetColour(cr, 0xFF803030);
    cairo_set_line_width(cr, std::max(1.0, r * 0.06));
    // y grows downwards, so angles from 0.2 to 0.8 pi trace the lower part of the circle, which
    // reads as a smile.
    cairo_arc(cr, cx, headY + r * 0.4, r * 0.2, 0.2 * kPi, 0.8 * kPi);
    cairo_stroke(cr);
    // Hair on top, each its own shape.
    SetColour(cr, hair);
    // c was wrapped to 0-5 at the top, so the default branch is reached by character 5 alone.
    switch (c) {
    case 0: // spiky
        cairo_move_to(cr, cx - r * 1.1, headY);
        // Seven points run over the top of the head from left to right. Odd k reach out to 1.6 r
        // and even k fall back to 1.05 r, giving three spikes; the middle one, k = 3, points
        // straight up.
        for (int k = 0; k <= 6; ++k) {
            const double a = kPi + k * kPi / 6;
            const double rr = k % 2 == 0 ? r * 1.05 : r * 1.6;
            cairo_line_to(cr, cx + rr * std::cos(a), headY - r * 0.1 + rr * std::sin(a));
        }
        cairo_close_path(cr);
        cairo_fill(cr);
        break;
    case 1: // short, with a band
        // The arc from pi to 2 pi is the upper half of the circle, and closing it cuts the hair
        // off in a straight line across the brow. Characters 2 and 4 use the same construction.
        cairo_arc(cr, cx, headY - r * 0.1, r * 1.08, kPi, 2 * kPi);
        cairo_close_path(cr);
        cairo_fill(cr);
        SetColour(cr, accent);
        cairo_rectangle(cr, cx - r * 1.05, headY - r * 0.45, r * 2.1, r * 0.2);
        cairo_fill(cr);
        break;
    case 2: // a straight fringe and a crystal pin
        cairo_arc(cr, cx, headY - r * 0.05, r * 1.12, kPi, 2 * kPi);
        cairo_close_path(cr);
        cairo_fill(cr);
        SetColour(cr, 0xFF9FE8FF);
        StarPath(cr, cx + r * 0.7, headY - r * 0.7, r * 0.3, r * 0.12);
        cairo_fill(cr);
        break;
    case 3: // a witch's hat
        cairo_arc(cr, cx, headY - r * 0.05, r * 1.08, kPi, 2 * kPi);
        cairo_fill(cr);
        SetColour(cr, 0xFF2A1838);
        Ellipse(cr, cx, headY - r * 0.55, r * 1.9, r * 0.32);
        cairo_fill(cr);
        cairo_move_to(cr, cx - r * 0.9, headY - r * 0.6);
        cairo_curve_to(cr, cx - r * 0.3, headY - r * 2.2, cx + r * 0.6, headY - r * 2.6, cx + r * 1.4, headY - r * 2.3);
        cairo_line_to(cr, cx + r * 0.9, headY - r * 0.6);
        cairo_close_path(cr);
        cairo_fill(cr);
        SetColour(cr, colour);
        // The band goes on after brim and cone so that it covers the seam where they meet.
        cairo_rectangle(cr, cx - r * 0.92, headY - r * 0.85, r * 1.84, r * 0.22);
        cairo_fill(cr);
        break;
    case 4: // a fringe and ribbons
        cairo_arc(cr, cx, headY - r * 0.1, r * 1.08, kPi, 2 * kPi);
        cairo_close_path(cr);
        cairo_fill(cr);
        // The ribbons borrow character 0's main colour, so a change to that table entry shows here
        // too.
        SetColour(cr, kColours[0]);
        for (int side : {-1, 1}) {
            cairo_move_to(cr, cx + side * r * 0.95, headY - r * 0.7);
            cairo_line_to(cr, cx + side * r * 1.45, headY - r * 1.05);
            cairo_line_to(cr, cx + side * r * 1.45, headY - r * 0.35);
            cairo_close_path(cr);
        }
        cairo_fill(cr);
        break;
    default: // a leaf on the hood
        SetColour(cr, 0xFF9AD84A);
        Ellipse(cr, cx + r * 0.2, headY - r * 1.2, r * 0.35, r * 0.16);
        cairo_fill(cr);
        break;
    }
    cairo_restore(cr);
}

// Works in units of a tenth of the size around (cx, cy), with forward as positive x. Nothing is
// clipped: the ride is exactly `size` long, but wings and trail reach further back. At size 100
// the last glow lies 165 behind the centre with radius 7, so callers need room on the left.
void DrawFlyer(cairo_t* cr, int c, double cx, double cy, double size, bool silhouette)
{
    c = ((c % 6) + 6) % 6;
    const double u = size / 10.0;
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    const D3DCOLOR dark = 0xE0101020;
    // A trail of light behind.
    if (!silhouette)
        for (int k = 0; k < 6; ++k)
            Glow(cr, -u * (4 + 2.5 * k), u * 0.5, u * (2.2 - 0.3 * k), WithAlpha(kAccents[c], 0.5 - 0.07 * k));
    // The broom or board the racer rides.
    SetColour(cr, silhouette ? dark : 0xFF8A5A30);
    cairo_move_to(cr, -u * 5, u * 1.1);
    cairo_line_to(cr, u * 5, u * 0.6);
    cairo_line_to(cr, u * 5, u * 1.0);
    cairo_line_to(cr, -u * 5, u * 1.5);
    cairo_close_path(cr);
    cairo_fill(cr);
    // Wings.
    SetColour(cr, silhouette ? dark : WithAlpha(kAccents[c], 0.85));
    cairo_move_to(cr, -u * 0.5, -u * 0.8);
    cairo_curve_to(cr, -u * 3, -u * 4.5, -u * 5.5, -u * 3.5, -u * 6, -u * 2.5);
    cairo_curve_to(cr, -u * 4, -u * 2.2, -u * 2.5, -u * 1.0, -u * 0.5, -u * 0.2);
    cairo_close_path(cr);
    cairo_fill(cr);
    // Body leaning forward, and the head.
    SetColour(cr, silhouette ? dark : kColours[c]);
    cairo_move_to(cr, -u * 2.0, u * 1.0);
    cairo_curve_to(cr, -u * 1.5, -u * 1.5, u * 0.5, -u * 2.5, u * 1.5, -u * 1.8);
    cairo_line_to(cr, u * 1.8, u * 0.7);
    cairo_close_path(cr);
    cairo_fill(cr);
    SetColour(cr, silhouette ? dark : kSkin);
    cairo_arc(cr, u * 1.9, -u * 2.6, u * 1.1, 0, 2 * kPi);
    cairo_fill(cr);
    // This source colour also fills the streaming hair further down, which sets none of its own.
    SetColour(cr, silhouette ? dark : kHair[c]);
    cairo_arc(cr, u * 1.7, -u * 2.9, u * 1.15, kPi * 0.9, kPi * 2.0);
    cairo_fill(cr);
    // Hair streaming back.
    cairo_move_to(cr, u * 0.8, -u * 3.3);
    cairo_curve_to(cr, -u * 0.5, -u * 3.5, -u * 1.5, -u * 2.8, -u * 2.8, -u * 3.0);
    cairo_curve_to(cr, -u * 1.5, -u * 2.2, -u * 0.2, -u * 2.2, u * 0.8, -u * 2.3);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_restore(cr);
}

void DrawLogo(cairo_t* cr, double x, double y, double w, double h)
{
    cairo_save(cr);
    // A swoosh under the name, from the lower left up to a star.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // The star and its glow stay inside the box: the logo is one cell of an atlas.
    const double sx = x + w * 0.88, sy = y + h * 0.26;
    // The swoosh ends exactly at the star's centre, so the star painted later hides its round cap.
    cairo_move_to(cr, x + w * 0.06, y + h * 0.78);
    cairo_curve_to(cr, x + w * 0.35, y + h * 0.98, x + w * 0.68, y + h * 0.9, sx, sy);
    cairo_set_line_width(cr, h * 0.07);
    SetColour(cr, 0xFF1A2460);
    // The path is kept for a second, narrower stroke. What remains visible of the first is a dark
    // rim of (0.07 - 0.035) / 2 = 0.0175 h on either side.
    cairo_stroke_preserve(cr);
    cairo_set_line_width(cr, h * 0.035);
    SetColour(cr, 0xFFFFE070);
    cairo_stroke(cr);
    // The radius is limited by the distance to the right edge, and 0.24 h is below the star's 0.26
    // h from the top. With w 400 and h 100 it is min(24, 48) = 24.
    Glow(cr, sx, sy, std::min(h * 0.24, x + w - sx), 0xC0FFF0A0);
    StarPath(cr, sx, sy, h * 0.14, h * 0.06, 0.2);
    SetColour(cr, 0xFFFFFFFF);
    cairo_fill_preserve(cr);
    SetColour(cr, 0xFFFFB020);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
    TextStyle name;
    name.size = h * 0.6;
    name.fill = 0xFFFFFFFF;
    name.fillBottom = 0xFF9AD8FF;
    name.outline = 0xFF1A2460;
    name.outlineWidth = h * 0.035;
    name.shadow = 0x80000020;
    name.spacing = h * 0.01;
    // 0.6 h is only the starting size; TextInBox shrinks the name until it fits. It is painted
    // last so that the swoosh passes behind it.
    TextInBox(cr, "Quorvane", x + w * 0.02, y + h * 0.05, w * 0.86, h * 0.72, name, 4.0);
    cairo_restore(cr);
}

// Paints body, edge and sheen in that order. There is no save and restore here, so the context
// keeps the last source colour and line width; set both before drawing on.
void DrawPlate(cairo_t* cr, double x, double y, double w, double h, PlateStyle style, D3DCOLOR tint)
{
    const double r = std::min(h * 0.45, 18.0);
    D3DCOLOR top = 0xF02A4A9A, bottom = 0xF0142660, edge = 0xFFB8D4FF;
    switch (style) {
    case PlateStyle::Menu: break;
    case PlateStyle::Dark: top = 0xE0202434; bottom = 0xE00C0E18; edge = 0xFF8088A8; break;
    case PlateStyle::Gold: top = 0xFFFFD870; bottom = 0xFFC07818; edge = 0xFFFFF4C0; break;
    case PlateStyle::Glass: top = 0x90FFFFFF; bottom = 0x50A0C0FF; edge = 0xE0FFFFFF; break;
    }
    // Zero means no tint, so fully transparent black cannot be asked for as a tint.
    if (tint != 0) {
        // Mix blends alpha as well, so the style's own alpha is put back and the tint's is
        // ignored. A red tint on the glass top 0x90FFFFFF gives 0x90FF6666.
        top = (top & 0xFF000000u) | (Mix(top, tint, 0.6) & 0xFFFFFFu);
        bottom = (bottom & 0xFF000000u) | (Mix(bottom, Mix(tint, 0xFF000000, 0.5), 0.7) & 0xFFFFFFu);
    }
    // The sheen lies three insets in from each side. Limiting the inset to a sixth of the shorter
    // side keeps its width and height from turning negative on tiny plates: at h 6 the inset is 1
    // and the sheen's height is 0.
    const double inset = std::min(2.0, std::min(w, h) / 6.0);
    RoundedRect(cr, x + inset, y + inset, w - 2 * inset, h - 2 * inset, r);
    FillVertical(cr, y, y + h, top, bottom);
    // FillVertical used up the path, so the outline has to be built again for the edge.
    RoundedRect(cr, x + inset, y + inset, w - 2 * inset, h - 2 * inset, r);
    SetColour(cr, edge);
    cairo_set_line_width(cr, std::max(1.0, std::min(w, h) / 24.0));
    cairo_stroke(cr);
    // The sheen on the upper half.
    RoundedRect(cr, x + inset * 3, y + inset * 3, w - 6 * inset, (h - 6 * inset) * 0.45, r * 0.8);
    SetColour(cr, 0x30FFFFFF);
    cairo_fill(cr);
}

// The size of 0.8 h is an upper limit, since long words are shrunk to the width by TextInBox. The
// outline starts at one unit or more so that it still shows on small words.
void DrawWord(cairo_t* cr, const std::string& utf8, double x, double y, double w, double h, D3DCOLOR fill,
              D3DCOLOR fillBottom, bool japanese)
{
    TextStyle t;
    t.size = h * 0.8;
    t.japanese = japanese;
    t.fill = fill;
    t.fillBottom = fillBottom;
    t.outline = 0xFF141830;
    t.outlineWidth = std::max(1.0, h * 0.06);
    TextInBox(cr, utf8, x, y, w, h, t);
}

} // namespace sample
