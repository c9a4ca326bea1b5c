/*
 * Paints one cut-in picture per character with cairo, encodes each as a DDS, and builds the
 * console pack from them and the scene images. Everything passes through loose files:
 * WriteConsolePack saves each picture in the work folder and collects its name, and the pack
 * callback then gets that folder and the list. The first step to fail ends the run with false.
 */
#include "SpellCutIns.h"

#include "Art.h"
#include "ScenePictures.h"

#include "game/race/RaceTypes.h"
#include "game/scenes/SceneAssets.h"
#include "platform/win32/File.h"
#include "tools/imagelib/ImageWriter.h"

#include <vector>

namespace sample {

namespace {

// A spell's cut-in: a panel in the caster's colour, its sky a smooth
// gradient, crossed by a slanted band with speed lines, the caster large on
// it and its name. The whole picture is opaque: the card slides it in from
// the left and fades it.
std::vector<BYTE> CutInPicture(int c)
{
    Canvas canvas(static_cast<int>(kCutInWidth), static_cast<int>(kCutInHeight));
    cairo_t* cr = canvas.cr();
    const double w = kCutInWidth, h = kCutInHeight;
    cairo_rectangle(cr, 0, 0, w, h);
    FillVertical(cr, 0, h, Mix(CharacterColour(c), 0xFF101830, 0.35), Mix(CharacterColour(c), 0xFF000000, 0.7));
    // Leaves a path without painting it. On the 768-pixel height the left side runs from 230.4 to
    // 629.76 and the right from 184.32 to 583.68. grow pushes the top and bottom outwards, so the
    // white fill at 8 stays visible as a rim above and below the fill at 0.
    auto band = [&](double grow) {
        cairo_move_to(cr, 0, h * 0.3 - grow);
        cairo_line_to(cr, w, h * 0.24 - grow);
        cairo_line_to(cr, w, h * 0.76 + grow);
        cairo_line_to(cr, 0, h * 0.82 + grow);
        cairo_close_path(cr);
    };
    band(8);
    SetColour(cr, 0xFFFFFFFF);
    cairo_fill(cr);
    band(0);
    FillVertical(cr, h * 0.24, h * 0.82, Mix(CharacterColour(c), 0xFFFFFFFF, 0.25),
                 Mix(CharacterColour(c), 0xFF000000, 0.4));
    cairo_save(cr);
    band(0);
    cairo_clip(cr);
    Scatter s(static_cast<unsigned>(500 + c));
    for (int i = 0; i < 40; ++i) {
        // Starting as far as 200 pixels left of the picture lets lines cross its left edge; the
        // clip trims whatever leaves the band.
        const double y = s.Between(h * 0.2, h * 0.85), x = s.Between(-200, w);
        SetColour(cr, WithAlpha(0xFFFFFFFF, s.Between(0.15, 0.5)));
        cairo_rectangle(cr, x, y, s.Between(120, 420), s.Between(2, 6));
        cairo_fill(cr);
    }
    DrawCharacter(cr, c, w * 0.5, h * 0.16, w * 0.46, h * 0.66, true);
    // Drops the clip, so the name and caption are not cut at the band's edge.
    cairo_restore(cr);
    DrawWord(cr, CharacterName(c), w * 0.06, h * 0.42, w * 0.42, h * 0.16);
    TextStyle t;
    t.size = 40;
    // This accent is almost as dark as the outline, so a pale violet keeps the letters readable.
    t.fill = CharacterAccent(c) == 0xFF2A1838 ? 0xFFE8D0FF : CharacterAccent(c);
    t.outline = 0xFF101428;
    t.outlineWidth = 3;
    t.spacing = 6;
    TextInBox(cr, "SPELL ATTACK!", w * 0.06, h * 0.58, w * 0.42, h * 0.08, t);
    const auto px = canvas.Pixels();
    return qimg::EncodeDds(D3DFMT_A8R8G8B8, kCutInWidth, kCutInHeight, px.data());
}

} // namespace

std::string CutInPictureName(int character)
{
    return std::string("image_cutin_") + kCharacterStems[character] + ".dds";
}

bool WriteConsolePack(const std::filesystem::path& data, const std::filesystem::path& stage, KeyedPackWriter pack,
                      std::string* error)
{
    const std::filesystem::path work = stage / "Console";
    const std::filesystem::path out = data / "Console";
    if (!MakePackFolders(work, out, error))
        return false;
    std::vector<std::string> names;
    for (int c = 0; c < kCharacterCount; ++c) {
        names.push_back(CutInPictureName(c));
        const std::string path = (work / names.back()).string();
        const auto dds = CutInPicture(c);
        if (!qplat::WriteFileAtomically(path.c_str(), dds.data(), dds.size())) {
            *error = "cannot write " + path;
            return false;
        }
    }
    if (!WriteSceneImages(work, names, error))
        return false;
    if (!pack(work, names, kConsolePackTag, out / "Data.gpk")) {
        *error = "cannot pack the console images";
        return false;
    }
    return true;
}

} // namespace sample
