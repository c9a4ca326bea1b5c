/*
 * Supplies the drawing surface, colour helpers and text setting for the sample pictures. Text goes
 * through one shared set of fonts, loaded on first use: Layout shapes a string, Extents measures
 * its ink, FitText shrinks the style, and DrawLayout paints shadow, outline and fill. FontsReady
 * has to succeed before any text is measured or drawn, and ReleaseFonts comes last, after every
 * canvas is gone. Colours are ARGB with straight alpha throughout; Pixels converts cairo's
 * premultiplied values back to that form.
 */
#include "Canvas.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>

namespace sample {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The faces, by file: the Debian packages fonts-league-spartan and
// fonts-ipafont-gothic.
constexpr const char* kFontFiles[] = {
    "/usr/share/fonts/opentype/league-spartan/LeagueSpartan-Black.otf",
    "/usr/share/fonts/opentype/league-spartan/LeagueSpartan-SemiBold.otf",
    "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf",
};
constexpr const char* kLatinFamilies = "League Spartan,IPAPGothic";
constexpr const char* kJapaneseFamilies = "IPAPGothic,League Spartan";

// A null map means that loading failed, with the reason in error, or that ReleaseFonts has run.
// The struct has no destructor, so its two references are dropped only there.
struct Fonts {
    PangoFontMap* map = nullptr;
    PangoContext* context = nullptr;
    std::string error;
};

// The static runs its initialiser once and keeps the outcome, so a failed load is not tried again
// in the same process.
Fonts& TheFonts()
{
    static Fonts fonts = [] {
        Fonts f;
        // Only our files: what else the machine has installed cannot change a glyph.
        FcConfig* config = FcConfigCreate();
        for (const char* file : kFontFiles)
            if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file))) {
                f.error = std::string("the font ") + file + " cannot be loaded (scripts/install-deps.sh installs it)";
                FcConfigDestroy(config);
                return f;
            }
        // The FreeType kind is asked for by name because the fontconfig calls below work only on a
        // map of that family.
        f.map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(f.map), config);
        // The map holds its own reference to the configuration by now, so ours can go.
        FcConfigDestroy(config);
        f.context = pango_font_map_create_context(f.map);
        cairo_font_options_t* options = cairo_font_options_create();
        // Without hinting or rounded positions, letter shapes and widths grow nearly in step with
        // the size, which the estimate in FitText relies on.
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(f.context, options);
        cairo_font_options_destroy(options);
        pango_context_set_round_glyph_positions(f.context, FALSE);
        return f;
    }();
    return fonts;
}

// The caller owns the returned layout and must unref it. The shared context is used unchecked, so
// the fonts must have loaded.
PangoLayout* Layout(const std::string& utf8, const TextStyle& style)
{
    PangoLayout* layout = pango_layout_new(TheFonts().context);
    PangoFontDescription* d = pango_font_description_from_string(style.japanese ? kJapaneseFamilies : kLatinFamilies);
    pango_font_description_set_weight(d, style.heavy ? PANGO_WEIGHT_HEAVY : PANGO_WEIGHT_SEMIBOLD);
    // An absolute size is in the drawing's units, not points, and Pango counts in 1/1024 units:
    // size 20 is passed as 20480.
    pango_font_description_set_absolute_size(d, style.size * PANGO_SCALE);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    if (style.spacing != 0.0) {
        PangoAttrList* attrs = pango_attr_list_new();
        pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(static_cast<int>(style.spacing * PANGO_SCALE)));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    pango_layout_set_text(layout, utf8.c_str(), -1);
    return layout;
}

// Ink extents: what the letters cover, not the line's ascent and descent.
void Extents(PangoLayout* layout, double* x, double* y, double* w, double* h)
{
    PangoRectangle ink, logical;
    pango_layout_get_extents(layout, &ink, &logical);
    *x = static_cast<double>(ink.x) / PANGO_SCALE;
    *y = static_cast<double>(ink.y) / PANGO_SCALE;
    *w = static_cast<double>(ink.width) / PANGO_SCALE;
    *h = static_cast<double>(ink.height) / PANGO_SCALE;
}

// (x, y) is the layout's origin, not the corner of its ink; callers subtract the ink offset first.
// The letters become a path so that shadow, outline and fill can all use the same shape.
void DrawLayout(cairo_t* cr, PangoLayout* layout, double x, double y, const TextStyle& style, double height)
{
    cairo_save(cr);
    cairo_move_to(cr, x, y);
    // The context is shared by all layouts, so it is matched to this target first, and the layout
    // is then told to discard what it worked out earlier.
    pango_cairo_update_context(cr, TheFonts().context);
    pango_layout_context_changed(layout);
    pango_cairo_layout_path(cr, layout);
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_new_path(cr);
    if (style.shadow != 0) {
        cairo_save(cr);
        const double d = std::max(1.0, style.size * 0.05);
        // The copied path is in user coordinates, so moving the origin before appending it shifts
        // the whole shadow.
        cairo_translate(cr, d, d);
        cairo_append_path(cr, path);
        SetColour(cr, style.shadow);
        // The stroke is as wide as the outline's plus d, so the shadow follows the outlined letter
        // and not just its fill.
        cairo_set_line_width(cr, style.outlineWidth * 2.0 + d);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke_preserve(cr);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    if (style.outline != 0 && style.outlineWidth > 0.0) {
        cairo_append_path(cr, path);
        SetColour(cr, style.outline);
        // A stroke is centred on the contour and the fill painted afterwards covers its inner
        // half, so the width is doubled to leave outlineWidth visible outside.
        cairo_set_line_width(cr, style.outlineWidth * 2.0);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
    }
    cairo_append_path(cr, path);
    if (style.fillBottom != 0) {
        double ix, iy, iw, ih;
        Extents(layout, &ix, &iy, &iw, &ih);
        (void)height;
        // The gradient spans the ink and not the box, so the letters show both end colours however
        // much space surrounds them.
        FillVertical(cr, y + iy, y + iy + ih, style.fill, style.fillBottom);
    } else {
        SetColour(cr, style.fill);
        cairo_fill(cr);
    }
    cairo_path_destroy(path);
    cairo_restore(cr);
}

} // namespace

// No canvas or other cairo object may be alive here, as resetting cairo's static data requires.
// The fonts are not loaded again afterwards, so FontsReady returns false from then on.
void ReleaseFonts()
{
    Fonts& f = TheFonts();
    if (f.context != nullptr)
        g_object_unref(f.context);
    if (f.map != nullptr) {
        // Fonts still cached keep the map alive: drop them first.
        pango_fc_font_map_cache_clear(PANGO_FC_FONT_MAP(f.map));
        pango_fc_font_map_shutdown(PANGO_FC_FONT_MAP(f.map));
        g_object_unref(f.map);
    }
    f.context = nullptr;
    f.map = nullptr;
    // What the libraries keep for the process: the leak checker sees it otherwise.
    cairo_debug_reset_static_data();
    FcFini();
}

// Loads the fonts on the first call. *error is written only when the result is false.
bool FontsReady(std::string* error)
{
    const Fonts& f = TheFonts();
    if (f.map != nullptr)
        return true;
    *error = f.error;
    return false;
}

// The context is created from m_surface, so the class must declare m_surface before m_cr: members
// are initialised in order of declaration.
Canvas::Canvas(int width, int height)
    : m_width(width), m_height(height), m_surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
      m_cr(cairo_create(m_surface))
{
    cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_GRAY);
}

Canvas::~Canvas()
{
    cairo_destroy(m_cr);
    cairo_surface_destroy(m_surface);
}

// Returns rows from top to bottom without padding, with the colour channels divided by alpha
// again. Fully transparent pixels become 0.
std::vector<D3DCOLOR> Canvas::Pixels() const
{
    // Pending drawing must reach memory before the bytes are read.
    cairo_surface_flush(m_surface);
    std::vector<D3DCOLOR> out(static_cast<std::size_t>(m_width) * m_height);
    const unsigned char* data = cairo_image_surface_get_data(m_surface);
    const int stride = cairo_image_surface_get_stride(m_surface);
    for (int y = 0; y < m_height; ++y) {
        // Rows are stepped by the stride in bytes, which may be larger than four times the width.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < m_width; ++x) {
            const std::uint32_t p = row[x];
            const std::uint32_t a = p >> 24;
            D3DCOLOR c = 0;
            if (a == 255) {
                c = p;
            } else if (a != 0) {
                // Adding a / 2 rounds to nearest: with alpha 128 a stored 64 gives (16320 + 64) /
                // 128 = 128. The cap stops a channel slightly above its alpha from spilling into
                // the next byte.
                auto un = [a](std::uint32_t v) { return std::min<std::uint32_t>(255, (v * 255 + a / 2) / a); };
                c = (a << 24) | (un((p >> 16) & 0xFF) << 16) | (un((p >> 8) & 0xFF) << 8) | un(p & 0xFF);
            }
            out[static_cast<std::size_t>(y) * m_width + x] = c;
        }
    }
    return out;
}

void SetColour(cairo_t* cr, D3DCOLOR c)
{
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                          (c >> 24) / 255.0);
}

// Blends all four channels, alpha included: 200 towards 100 at t 0.25 gives 175. t is not clamped
// and must lie in 0 to 1, or a channel could run into its neighbour's bits.
D3DCOLOR Mix(D3DCOLOR a, D3DCOLOR b, double t)
{
    D3DCOLOR out = 0;
    for (int s = 0; s < 32; s += 8) {
        const double va = (a >> s) & 0xFF, vb = (b >> s) & 0xFF;
        out |= static_cast<D3DCOLOR>(std::lround(va + (vb - va) * t)) << s;
    }
    return out;
}

// Replaces the alpha instead of scaling it: 0.5 becomes 127.5, rounded to 128, whatever c had
// before.
D3DCOLOR WithAlpha(D3DCOLOR c, double alpha)
{
    return (static_cast<D3DCOLOR>(std::lround(std::clamp(alpha, 0.0, 1.0) * 255.0)) << 24) | (c & 0xFFFFFFu);
}

// The radius is cut to half the shorter side, so r 18 on a height of 20 becomes 10 and the ends
// turn into half circles. cairo joins the four arcs with the straight sides by itself.
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    r = std::min({r, w / 2.0, h / 2.0});
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 1.5 * kPi);
    cairo_close_path(cr);
}

// Fills and clears the current path, and leaves the gradient as the source, so a colour must be
// set before the next shape. Above y0 and below y1 the end colours simply continue.
void FillVertical(cairo_t* cr, double y0, double y1, D3DCOLOR top, D3DCOLOR bottom)
{
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
    auto stop = [p](double at, D3DCOLOR c) {
        cairo_pattern_add_color_stop_rgba(p, at, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                                          (c & 0xFF) / 255.0, (c >> 24) / 255.0);
    };
    stop(0, top);
    stop(1, bottom);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// The middle stop drops to 45% of the alpha at 40% of the radius, where a straight fade would
// still have 60%, so the light gathers at the centre. The disc joins any path still open, so call
// it with none pending.
void Glow(cairo_t* cr, double cx, double cy, double r, D3DCOLOR centre)
{
    cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, 0, cx, cy, r);
    const double red = ((centre >> 16) & 0xFF) / 255.0, g = ((centre >> 8) & 0xFF) / 255.0, b = (centre & 0xFF) / 255.0;
    const double a = (centre >> 24) / 255.0;
    cairo_pattern_add_color_stop_rgba(p, 0, red, g, b, a);
    cairo_pattern_add_color_stop_rgba(p, 0.4, red, g, b, a * 0.45);
    cairo_pattern_add_color_stop_rgba(p, 1, red, g, b, 0);
    cairo_set_source(cr, p);
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// Ten points, 36 degrees apart, alternate between the two radii. The first points straight up, and
// turn, in radians, rotates the star clockwise.
void StarPath(cairo_t* cr, double cx, double cy, double outer, double inner, double turn)
{
    cairo_new_sub_path(cr);
    for (int k = 0; k < 10; ++k) {
        const double a = -kPi / 2 + turn + k * kPi / 5;
        const double r = k % 2 == 0 ? outer : inner;
        if (k == 0)
            cairo_move_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
        else
            cairo_line_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
    }
    cairo_close_path(cr);
}

void MeasureText(const std::string& utf8, const TextStyle& style, double* width, double* height)
{
    PangoLayout* layout = Layout(utf8, style);
    double x, y;
    Extents(layout, &x, &y, width, height);
    g_object_unref(layout);
}

// Only ever shrinks the style. With ink 300 wide, w 200 and room 10, k is 190 / 300, so size 40
// becomes about 25.3. It gives up below size 4 or after 40 tries, so the result may still be too
// large for a very small box.
TextStyle FitText(const std::string& utf8, double w, double h, TextStyle style, double pad)
{
    const double room = 2.0 * (pad + style.outlineWidth) + (style.shadow != 0 ? style.size * 0.05 : 0.0);
    for (int tries = 0; tries < 40; ++tries) {
        PangoLayout* layout = Layout(utf8, style);
        double ix, iy, iw, ih;
        Extents(layout, &ix, &iy, &iw, &ih);
        g_object_unref(layout);
        if ((iw + room <= w && ih + room <= h) || style.size < 4.0)
            return style;
        const double k = std::min((w - room) / std::max(iw, 1.0), (h - room) / std::max(ih, 1.0));
        // The upper limit of 0.95 makes each try a real step even when k is close to 1; the lower
        // one keeps the size positive when the margins alone exceed the box.
        style.size *= std::clamp(k, 0.5, 0.95);
        style.outlineWidth *= std::clamp(k, 0.5, 0.95);
    }
    return style;
}

double TextInBox(cairo_t* cr, const std::string& utf8, double x, double y, double w, double h, TextStyle style,
                 double pad)
{
    style = FitText(utf8, w, h, style, pad);
    PangoLayout* layout = Layout(utf8, style);
    double ix, iy, iw, ih;
    Extents(layout, &ix, &iy, &iw, &ih);
    // Centres the ink: with w 200, ink 100 wide and offset 3, the origin goes to x + 47 and the
    // letters start at x + 50.
    DrawLayout(cr, layout, x + (w - iw) / 2.0 - ix, y + (h - ih) / 2.0 - iy, style, h);
    g_object_unref(layout);
    return style.size;
}

// x is the left edge of the ink and y its vertical middle. Nothing is shrunk here, so long text
// runs on to the right.
void TextAt(cairo_t* cr, const std::string& utf8, double x, double y, const TextStyle& style)
{
    PangoLayout* layout = Layout(utf8, style);
    double ix, iy, iw, ih;
    Extents(layout, &ix, &iy, &iw, &ih);
    DrawLayout(cr, layout, x - ix, y - ih / 2.0 - iy, style, ih);
    g_object_unref(layout);
}

} // namespace sample
