// Drawing the sample pictures: a cairo surface with pango text set in the
// two faces the data set uses (a Latin display face and a Japanese gothic),
// read back as ARGB texels. Fonts come from fixed files through a font
// configuration of our own and are drawn without hinting, so the same
// program draws the same texels on every machine that has those files.
#pragma once

#include "platform/d3d9/ImageTypes.h"

#include <cairo.h>

#include <string>
#include <vector>

namespace sample {

// Whether the faces could be loaded; the reason otherwise.
bool FontsReady(std::string* error);
// Frees the faces and what the drawing libraries hold for the process; no
// drawing after it.
void ReleaseFonts();

class Canvas {
public:
    Canvas(int width, int height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    cairo_t* cr() const { return m_cr; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Straight (not premultiplied) ARGB, rows top to bottom.
    std::vector<D3DCOLOR> Pixels() const;

private:
    int m_width, m_height;
    cairo_surface_t* m_surface;
    cairo_t* m_cr;
};

// Colours are D3DCOLOR, 0xAARRGGBB.
void SetColour(cairo_t* cr, D3DCOLOR c);
D3DCOLOR Mix(D3DCOLOR a, D3DCOLOR b, double t);
D3DCOLOR WithAlpha(D3DCOLOR c, double alpha);
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r);
// Fills the current path with a vertical gradient from top to bottom.
void FillVertical(cairo_t* cr, double y0, double y1, D3DCOLOR top, D3DCOLOR bottom);
// A soft disc: colour at the centre fading to nothing at radius r.
void Glow(cairo_t* cr, double cx, double cy, double r, D3DCOLOR centre);
// A five-pointed star.
void StarPath(cairo_t* cr, double cx, double cy, double outer, double inner, double turn = 0.0);

struct TextStyle {
    double size = 32.0;       // pixels, the em
    bool heavy = true;        // the display face's black weight, else its semibold
    bool japanese = false;    // the gothic first
    D3DCOLOR fill = 0xFFFFFFFF;
    D3DCOLOR fillBottom = 0;  // non-zero: a vertical gradient to this
    D3DCOLOR outline = 0;     // non-zero: stroked under the fill
    double outlineWidth = 0.0;
    D3DCOLOR shadow = 0;      // non-zero: a drop shadow
    double spacing = 0.0;     // extra pixels between letters
};

// Width and height the text takes in the style.
void MeasureText(const std::string& utf8, const TextStyle& style, double* width, double* height);
// The style shrunk (never grown) until the text fits a box of w x h with
// `pad` pixels to spare.
TextStyle FitText(const std::string& utf8, double w, double h, TextStyle style, double pad = 2.0);
// The text centred in the box, shrunk as FitText shrinks it; returns the
// size used.
double TextInBox(cairo_t* cr, const std::string& utf8, double x, double y, double w, double h, TextStyle style,
                 double pad = 2.0);
// The text with its left edge at x, its vertical middle at y.
void TextAt(cairo_t* cr, const std::string& utf8, double x, double y, const TextStyle& style);

} // namespace sample
