// The sample data set's illustrations, shared by the screen images, the
// stage pictures, the story pages, the cut-ins and the opening film: the
// six characters, landscapes under three skies, the game's logo and the
// plates and frames of the menus.
#pragma once

#include "Canvas.h"

namespace sample {

inline constexpr int kArtCharacters = 6;

// Each character's own colours and name as the game writes it.
D3DCOLOR CharacterColour(int c);
D3DCOLOR CharacterAccent(int c);
D3DCOLOR CharacterHair(int c);
D3DCOLOR SkinColour();
const char* CharacterName(int c);
// A stage's title as the menus show it, 0-5.
const char* StageTitle(int s);

// Adds an ellipse to the path as a sub-path of its own.
void Ellipse(cairo_t* cr, double cx, double cy, double rx, double ry);

enum class Sky { Day, Dusk, Night };

// A layered landscape filling (x, y, w, h): a gradient sky, the sun or the
// moon and stars, clouds, two ranges of hills and a tree line. `seed`
// places the clouds and trees.
void DrawLandscape(cairo_t* cr, double x, double y, double w, double h, Sky sky, unsigned seed);
// Only the sky of it (gradient, sun or moon, stars, clouds).
void DrawSky(cairo_t* cr, double x, double y, double w, double h, Sky sky, unsigned seed, bool clouds = true);
// A band of rolling hills with trees along their tops, `colour` darkening
// downwards, its tops between ty and ty + 0.4 h, filled to y + h.
void DrawTreeLine(cairo_t* cr, double x, double y, double w, double h, D3DCOLOR colour, unsigned seed,
                  bool pines = false);

// Character c as a portrait bust in the box: head, hair of its own shape,
// shoulders and collar, over a soft disc of its colour when `backed`.
void DrawCharacter(cairo_t* cr, int c, double x, double y, double w, double h, bool backed = true);
// A racer seen from the side in flight, facing right, its length `size`,
// as one dark shape (for skies) or in the character's colours.
void DrawFlyer(cairo_t* cr, int c, double cx, double cy, double size, bool silhouette);

// The game's logo in (x, y, w, h): the name in the display face with a
// gradient and outline, a swoosh and a star.
void DrawLogo(cairo_t* cr, double x, double y, double w, double h);

enum class PlateStyle { Menu, Dark, Gold, Glass };
// A rounded plate with a sheen, in the box.
void DrawPlate(cairo_t* cr, double x, double y, double w, double h, PlateStyle style, D3DCOLOR tint = 0);
// A word on its own (no plate): white display letters outlined dark.
void DrawWord(cairo_t* cr, const std::string& utf8, double x, double y, double w, double h,
              D3DCOLOR fill = 0xFFFFFFFF, D3DCOLOR fillBottom = 0xFFFFD870, bool japanese = false);

// A small deterministic generator for placing things.
class Scatter {
public:
    explicit Scatter(unsigned seed) : m_state(seed * 2654435761u + 12345u) {}
    // Uniform in [0, 1).
    double Next()
    {
        m_state = m_state * 1664525u + 1013904223u;
        return static_cast<double>(m_state >> 8) / 16777216.0;
    }
    double Between(double a, double b) { return a + (b - a) * Next(); }

private:
    unsigned m_state;
};

} // namespace sample
