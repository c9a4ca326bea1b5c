/*
 * Turns a stage picture's name and size into an encoded DDS. StagePictureDds takes the time of day
 * from the name's prefix and the subject from its ending, then has the matching helper draw on a
 * fresh canvas. The helpers share no state: what they need comes in as arguments, including a seed
 * where shapes are scattered.
 */
#include "StageArt.h"

#include "Art.h"
#include "IndoorArt.h"

#include "tools/imagelib/ImageWriter.h"

#include <cmath>

namespace sample {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The size test must come first: for a name shorter than the tail the subtraction would wrap round
// and compare would throw.
bool Ends(const std::string& s, const char* tail)
{
    const std::string t = tail;
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// Each blade is a closed shape rooted on the bottom edge, 0.09 w wide there, rising along one
// curve and returning along the other. fern changes just the number of blades. A tip can land
// between -0.15 w and 1.15 w, so strongly leaning blades are cut off by the canvas.
void Tuft(cairo_t* cr, double w, double h, D3DCOLOR colour, bool fern, unsigned seed)
{
    Scatter s(seed);
    const int blades = fern ? 7 : 14;
    for (int i = 0; i < blades; ++i) {
        const double x0 = w * s.Between(0.25, 0.75), lean = s.Between(-0.4, 0.4) * w;
        const double tip = h * s.Between(0.1, 0.45);
        cairo_move_to(cr, x0 - w * 0.04, h);
        cairo_curve_to(cr, x0, h * 0.6, x0 + lean * 0.6, tip + h * 0.1, x0 + lean, tip);
        cairo_curve_to(cr, x0 + lean * 0.5, tip + h * 0.2, x0 + w * 0.02, h * 0.6, x0 + w * 0.05, h);
        cairo_close_path(cr);
        FillVertical(cr, tip, h, Mix(colour, 0xFFFFFFFF, 0.25), Mix(colour, 0xFF000000, 0.4));
    }
}

void Leaf(cairo_t* cr, double w, double h, D3DCOLOR colour)
{
    cairo_save(cr);
    cairo_translate(cr, w / 2, h / 2);
    // About 34 degrees anticlockwise, as cairo's y axis points down. The origin was moved to the
    // middle first so that the leaf turns about its own centre.
    cairo_rotate(cr, -0.6);
    cairo_move_to(cr, -w * 0.4, 0);
    cairo_curve_to(cr, -w * 0.2, -h * 0.32, w * 0.2, -h * 0.32, w * 0.4, 0);
    cairo_curve_to(cr, w * 0.2, h * 0.32, -w * 0.2, h * 0.32, -w * 0.4, 0);
    cairo_close_path(cr);
    FillVertical(cr, -h * 0.3, h * 0.3, Mix(colour, 0xFFFFFFFF, 0.3), Mix(colour, 0xFF000000, 0.3));
    SetColour(cr, Mix(colour, 0xFF000000, 0.5));
    cairo_set_line_width(cr, 1.5);
    // The midrib starts at -0.45 w, a little outside the blade's end at -0.4 w, and so sticks out
    // as a stalk.
    cairo_move_to(cr, -w * 0.45, 0);
    cairo_line_to(cr, w * 0.35, 0);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void Lantern(cairo_t* cr, double w, double h)
{
    cairo_rectangle(cr, 0, 0, w, h);
    FillVertical(cr, 0, h, 0xFFFFD070, 0xFFE07020);
    SetColour(cr, 0x80602000);
    // Bars at a quarter, half and three quarters of the height; the -1 centres their 2-pixel
    // thickness on those lines.
    for (int k = 1; k < 4; ++k) {
        cairo_rectangle(cr, 0, h * k / 4.0 - 1, w, 2);
        cairo_fill(cr);
    }
    Glow(cr, w / 2, h / 2, w * 0.45, 0xA0FFFFE0);
}

} // namespace

// A texture of bark or stone: the base colour with streaks or speckles.
void DrawSurface(cairo_t* cr, double w, double h, D3DCOLOR base, bool streaks, unsigned seed)
{
    cairo_rectangle(cr, 0, 0, w, h);
    FillVertical(cr, 0, h, Mix(base, 0xFFFFFFFF, 0.12), Mix(base, 0xFF000000, 0.25));
    Scatter s(seed);
    for (int i = 0; i < 40; ++i) {
        SetColour(cr, WithAlpha(s.Next() < 0.5 ? 0xFF000000 : 0xFFFFFFFF, s.Between(0.08, 0.22)));
        if (streaks)
            cairo_rectangle(cr, s.Between(0, w), 0, s.Between(1, 3), h);
        else
            cairo_arc(cr, s.Between(0, w), s.Between(0, h), s.Between(1, 5), 0, 2 * kPi);
        // Filling inside the loop gives each mark its own opacity and empties the path, so no line
        // joins one speckle to the next.
        cairo_fill(cr);
    }
}

std::vector<BYTE> StagePictureDds(const StagePicture& picture)
{
    const double w = picture.width, h = picture.height;
    Canvas canvas(static_cast<int>(picture.width), static_cast<int>(picture.height));
    cairo_t* cr = canvas.cr();
    const std::string& n = picture.name;
    // rfind with position 0 can match only at the start, which makes these prefix tests. A name
    // with neither prefix counts as day.
    const bool night = n.rfind("night_", 0) == 0, dusk = n.rfind("cmode_", 0) == 0;
    const Sky sky = night ? Sky::Night : dusk ? Sky::Dusk : Sky::Day;
    // Depends on the name alone, so a picture keeps its seed between runs: "night_sky.dds" gives
    // 13 * 31 + 110 = 513. Names of equal length and first letter share a seed.
    const unsigned seed = static_cast<unsigned>(n.size() * 31 + n[0]);
    // Asked before the endings, so an indoor name is drawn as indoor whatever it ends in.
    if (IsIndoorPicture(n)) {
        DrawIndoorPicture(cr, w, h, n);
    } else if (Ends(n, "_sky.dds")) {
        // Panned from its left half to its right half: far hills at the foot.
        DrawSky(cr, 0, 0, w, h, sky, seed);
        const D3DCOLOR far = night ? 0xFF1A2448 : dusk ? 0xFF6A4A70 : 0xFF9CC4E0;
        cairo_move_to(cr, 0, h);
        // The two sines keep the ridge between 0.7 h and 0.9 h; the path then closes through the
        // lower corners to fill the ground below.
        for (int i = 0; i <= 32; ++i)
            cairo_line_to(cr, w * i / 32.0, h * (0.8 + 0.06 * std::sin(i * 0.9) + 0.04 * std::sin(i * 2.3)));
        cairo_line_to(cr, w, h);
        cairo_close_path(cr);
        SetColour(cr, far);
        cairo_fill(cr);
    } else if (Ends(n, "_treeline.dds")) {
        const D3DCOLOR colour = night ? 0xFF0E2418 : dusk ? 0xFF3A3040 : 0xFF3C8030;
        DrawTreeLine(cr, 0, 0, w, h, colour, seed, night);
    } else if (Ends(n, "_grass.dds") || Ends(n, "_fern.dds")) {
        Tuft(cr, w, h, night ? 0xFF2A6A40 : dusk ? 0xFF6A7040 : 0xFF58B040, Ends(n, "_fern.dds"), seed);
    } else if (Ends(n, "_leaf.dds")) {
        Leaf(cr, w, h, dusk ? 0xFFD06A30 : 0xFFE0A030);
    } else if (Ends(n, "_firefly.dds")) {
        Glow(cr, w / 2, h / 2, w / 2 - 1, 0xFFE8FF80);
        SetColour(cr, 0xFFFFFFE0);
        cairo_arc(cr, w / 2, h / 2, w * 0.08, 0, 2 * kPi);
        cairo_fill(cr);
    } else if (Ends(n, "_lantern.dds")) {
        Lantern(cr, w, h);
    } else if (Ends(n, "_rock.dds")) {
        DrawSurface(cr, w, h, dusk ? 0xFF7A6A78 : 0xFF8A8A90, false, seed);
    } else if (Ends(n, "_stump.dds")) {
        DrawSurface(cr, w, h, 0xFF7A5A40, true, seed);
    } else { // trunk and bark
        // Also catches every name that matched no ending above.
        DrawSurface(cr, w, h, night ? 0xFF4A3A32 : 0xFF80553A, true, seed);
    }
    const auto px = canvas.Pixels();
    return qimg::EncodeDds(D3DFMT_A8R8G8B8, picture.width, picture.height, px.data());
}

} // namespace sample
