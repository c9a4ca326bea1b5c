/*
 * Draws the arcade story's pictures with cairo and packs them as DDS files. WriteArcadePack walks
 * the inventory, and DrawArcadePicture picks a painter for each entry from its name: balloons,
 * roll, wipe edge, explanation, ending, title or comic page. An entry's position in the inventory
 * is its seed, which varies lines, skies and figures, so the same inventory order gives the same
 * choices on each run. The files go to the stage folder first, and the pack is made from them once
 * the last one is written.
 */
#include "ArcadePictures.h"

#include "ArcadePictureCells.h"
#include "ArcadeTips.h"
#include "Art.h"
#include "ScenePictures.h"

#include "game/race/RaceTypes.h"
#include "game/scenes/ArcadeStoryTables.h"
#include "tools/imagelib/ImageWriter.h"

#include <cmath>

namespace sample {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Lines the balloons carry, in turn.
constexpr const char* kLines[] = {"いくよ！", "まけないぞ！", "まって〜！", "やったね！", "ふふん♪", "えっ！？",
                                  "そこまでよ！", "はやい…！", "いっしょに飛ぼう！", "ゴールはすぐそこ！"};

// The character a picture's name speaks of, or -1.
int CharacterOf(const std::string& name)
{
    // The underscore ties the stem to the start of a word in the name. If several stems match, the
    // lowest character index is returned.
    for (int c = 0; c < kCharacterCount; ++c)
        if (name.find(std::string("_") + kCharacterStems[c]) != std::string::npos)
            return c;
    return -1;
}

void Balloon(cairo_t* cr, const ImageCell& cell, int n)
{
    const double x = cell.left, y = cell.top, w = cell.right - cell.left, h = cell.bottom - cell.top;
    // The tail takes a fifth of the height, at most 24. A cell of 200 x 100 gets a tail of 20 and
    // an ellipse with radii 97 and 37, which leaves 3 pixels around it for the outline.
    const double tail = std::min(24.0, h * 0.2);
    cairo_save(cr);
    cairo_translate(cr, x + w / 2, y + (h - tail) / 2);
    cairo_scale(cr, (w - 6) / 2, (h - tail - 6) / 2);
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    // Restoring drops the scale but keeps the path, since cairo does not save the path with the
    // state. The tail then joins the ellipse in one path, and the outline is stroked at an even
    // width of 3 instead of being stretched with the ellipse.
    cairo_restore(cr);
    cairo_move_to(cr, x + w * 0.3, y + h - tail - 8);
    cairo_line_to(cr, x + w * 0.22, y + h - 2);
    cairo_line_to(cr, x + w * 0.42, y + h - tail - 6);
    cairo_close_path(cr);
    SetColour(cr, 0xFFFFFFFF);
    cairo_fill_preserve(cr);
    SetColour(cr, 0xFF202030);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
    TextStyle t;
    t.japanese = true;
    t.heavy = false;
    t.size = std::min(40.0, h * 0.3);
    t.fill = 0xFF202030;
    TextInBox(cr, kLines[n % 10], x + w * 0.15, y + h * 0.12, w * 0.7, h - tail - h * 0.24, t);
}

// A comic page: two or three panels, each a sky with hills and the
// characters in it, framed in black over a paper ground.
void Page(cairo_t* cr, double w, double h, int c, unsigned seed)
{
    cairo_rectangle(cr, 0, 0, w, h);
    SetColour(cr, 0xFFF4ECDC);
    cairo_fill(cr);
    Scatter s(seed);
    // The offset is 1 to 4, so for a character 0 to 5 the rival is never the same one: c = 5 with
    // seed 3 gives 9 % 6 = 3.
    const int rival = (c + 1 + static_cast<int>(seed % 4)) % 6;
    const bool three = seed % 2 == 0;
    struct Panel {
        double x, y, w, h;
    };
    // Both layouts keep a margin of 24 and gaps of 16. At w = 1024 the first of three panels ends
    // at 587.2, the second starts at 603.2 and ends at 1000.
    std::vector<Panel> panels;
    if (three)
        panels = {{24, 24, w * 0.55, h * 0.5}, {w * 0.55 + 40, 24, w * 0.45 - 64, h * 0.5}, {24, h * 0.5 + 40, w - 48, h * 0.5 - 64}};
    else
        panels = {{24, 24, w - 48, h * 0.42}, {24, h * 0.42 + 40, w - 48, h * 0.58 - 64}};
    const Sky skies[3] = {Sky::Day, Sky::Dusk, Sky::Night};
    for (std::size_t i = 0; i < panels.size(); ++i) {
        const Panel& p = panels[i];
        cairo_save(cr);
        cairo_rectangle(cr, p.x, p.y, p.w, p.h);
        cairo_clip(cr);
        // Neighbouring panels get different skies because the index shifts the choice by one, and
        // each panel has a landscape seed of its own.
        DrawLandscape(cr, p.x, p.y, p.w, p.h, skies[(seed + i) % 3], seed * 7 + static_cast<unsigned>(i));
        // Speed lines across some panels, behind the figures.
        if (s.Next() < 0.5)
            for (int k = 0; k < 12; ++k) {
                SetColour(cr, 0x60FFFFFF);
                cairo_rectangle(cr, p.x + s.Between(0, p.w * 0.4), p.y + s.Between(0, p.h), s.Between(40, 140), 2);
                cairo_fill(cr);
            }
        if (i == 0) {
            DrawFlyer(cr, c, p.x + p.w * 0.55, p.y + p.h * 0.45, p.h * 0.35, false);
        } else if (i == 1) {
            DrawCharacter(cr, rival, p.x + p.w * 0.05, p.y + p.h * 0.15, p.w * 0.9, p.h * 0.85);
        } else {
            DrawCharacter(cr, c, p.x + p.w * 0.05, p.y + p.h * 0.1, p.w * 0.4, p.h * 0.9);
            DrawFlyer(cr, rival, p.x + p.w * 0.72, p.y + p.h * 0.35, p.h * 0.3, true);
        }
        cairo_restore(cr);
        // The frame comes after the restore because the clip would cut off the outer half of its
        // line. It also covers the edges of the figures.
        cairo_rectangle(cr, p.x, p.y, p.w, p.h);
        SetColour(cr, 0xFF141414);
        cairo_set_line_width(cr, 5);
        cairo_stroke(cr);
    }
}

// The stage whose explanation page this is, or -1.
int StageOfExplanation(const std::string& name)
{
    // Only a stage's last page counts as its explanation. For a page that several stages share,
    // the lowest stage number is returned.
    for (int stage = 0; stage < kArcadeStageCount; ++stage) {
        const ArcadeStageData* data = FindArcadeStage(stage);
        if (data != nullptr && data->pageCount > 0 && ArcadePageName(stage, data->pageCount - 1) == name)
            return stage;
    }
    return -1;
}

void Explanation(cairo_t* cr, double w, double h, int c, int stage)
{
    DrawLandscape(cr, 0, 0, w, h, Sky::Day, 60u + static_cast<unsigned>(c));
    DrawPlate(cr, w * 0.08, h * 0.08, w * 0.84, h * 0.7, PlateStyle::Dark);
    DrawWord(cr, std::string(CharacterName(c)) + "'s Race", w * 0.15, h * 0.12, w * 0.7, h * 0.12);
    const ArcadeStageTips tips = ArcadeTipsOfStage(stage);
    // The lines sit at 0.34, 0.46 and 0.58 of the height, inside the plate, which spans 0.08 to
    // 0.78.
    for (int k = 0; k < 3; ++k) {
        TextStyle t;
        t.size = 36;
        t.heavy = false;
        t.fill = 0xFFFFFFFF;
        TextAt(cr, std::string("\u2605 ") + tips.lines[k], w * 0.16, h * (0.34 + 0.12 * k), t);
    }
    DrawFlyer(cr, c, w * 0.8, h * 0.86, 90, false);
}

void Ending(cairo_t* cr, double w, double h, bool last, unsigned seed)
{
    DrawLandscape(cr, 0, 0, w, h, last ? Sky::Night : Sky::Dusk, seed);
    if (last) {
        DrawLogo(cr, w * 0.2, h * 0.2, w * 0.6, h * 0.3);
        DrawWord(cr, "THANK YOU FOR PLAYING!", w * 0.15, h * 0.6, w * 0.7, h * 0.1);
        return;
    }
    // Each character has a column 0.16 wide: the sixth spans 0.82 to 0.98 of the width, so six
    // fit. Odd ones stand slightly lower.
    for (int c = 0; c < kCharacterCount; ++c)
        DrawCharacter(cr, c, w * (0.02 + 0.16 * c), h * (0.35 + 0.05 * (c % 2)), w * 0.16, h * 0.5, false);
    // Final pictures that follow each other in the inventory have consecutive seeds, so their
    // captions differ.
    DrawWord(cr, seed % 2 ? "THE END" : "SEE YOU IN THE SKY!", w * 0.2, h * 0.08, w * 0.6, h * 0.14);
}

std::vector<D3DCOLOR> DrawArcadePicture(const ArcadePictureLayout& l, unsigned seed)
{
    Canvas canvas(static_cast<int>(l.width), static_cast<int>(l.height));
    cairo_t* cr = canvas.cr();
    const double w = l.width, h = l.height;
    const int c = CharacterOf(l.name);
    int n = 0;
    if (l.name.find("hukidasi") != std::string::npos) {
        // The seed shifts the first line and the running number moves on from there, so ten
        // balloons in a row carry ten different lines.
        for (const ImageCell& cell : l.cells)
            Balloon(cr, cell, n++ + static_cast<int>(seed));
    } else if (l.name == kArcadeRollAtlas) {
        for (const ImageCell& cell : l.cells) {
            const double cw = cell.right - cell.left, ch = cell.bottom - cell.top;
            cairo_save(cr);
            cairo_rectangle(cr, cell.left, cell.top, cw, ch);
            cairo_clip(cr);
            DrawLandscape(cr, cell.left, cell.top, cw, ch, n % 3 == 2 ? Sky::Night : n % 3 ? Sky::Dusk : Sky::Day,
                          200u + static_cast<unsigned>(n));
            DrawCharacter(cr, n % 6, cell.left + cw * 0.2, cell.top + ch * 0.1, cw * 0.6, ch * 0.9);
            cairo_restore(cr);
            // A line of width 4, inset by 2, fills exactly the outer 4 pixels of the cell and does
            // not spill into its neighbour.
            cairo_rectangle(cr, cell.left + 2, cell.top + 2, cw - 4, ch - 4);
            SetColour(cr, 0xFFFFFFFF);
            cairo_set_line_width(cr, 4);
            cairo_stroke(cr);
            ++n;
        }
    } else if (l.name == kArcadeWipeEdgePicture) {
        // The wipe's edge: opaque night on the left feathering out to the right, with stars.
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, w, 0);
        cairo_pattern_add_color_stop_rgba(p, 0, 0.03, 0.05, 0.16, 1);
        cairo_pattern_add_color_stop_rgba(p, 0.6, 0.05, 0.08, 0.25, 0.8);
        cairo_pattern_add_color_stop_rgba(p, 1, 0.1, 0.15, 0.4, 0);
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        // The context holds its own reference to its source, so this gives up only the one from
        // creation.
        cairo_pattern_destroy(p);
        Scatter s(seed);
        for (int i = 0; i < 40; ++i) {
            StarPath(cr, s.Between(0, w * 0.8), s.Between(0, h), s.Between(3, 9), 2);
            SetColour(cr, 0xC0FFF4C0);
            cairo_fill(cr);
        }
    } else if (l.name.rfind("arcade_exp_", 0) == 0 && c >= 0) {
        // The name must also speak of a known character, since the index picks the title and the
        // flyer. Otherwise the later branches decide, down to the plain page.
        Explanation(cr, w, h, c, StageOfExplanation(l.name));
    } else if (l.name == kArcadeLastPicture || (ArcadeFinalPicture(kArcadeFirstEnding) != nullptr &&
                                                (l.name == ArcadeFinalPicture(kArcadeFirstEnding) ||
                                                 l.name == ArcadeFinalPicture(kArcadeStageCount - 1)))) {
        Ending(cr, w, h, l.name == kArcadeLastPicture, seed);
    } else if (l.name == "arcade_start.dds") {
        DrawLandscape(cr, 0, 0, w, h, Sky::Day, seed);
        DrawLogo(cr, w * 0.15, h * 0.1, w * 0.7, h * 0.35);
        DrawWord(cr, "ARCADE", w * 0.3, h * 0.5, w * 0.4, h * 0.12);
        for (int k = 0; k < 3; ++k)
            DrawFlyer(cr, k * 2, w * (0.25 + 0.25 * k), h * 0.75, 60, false);
    } else {
        // A page whose name speaks of no character takes one from the seed.
        Page(cr, w, h, c >= 0 ? c : static_cast<int>(seed % 6), seed);
    }
    return canvas.Pixels();
}

} // namespace

bool WriteArcadePack(const std::filesystem::path& data, const std::filesystem::path& stage, KeyedPackWriter pack,
                     std::string* error)
{
    const std::filesystem::path work = stage / kArcadeFolder;
    const std::filesystem::path out = data / kArcadeFolder;
    if (!MakePackFolders(work, out, error))
        return false;
    std::vector<std::string> names;
    unsigned n = 0;
    for (const ArcadePictureLayout& l : ArcadePictureInventory()) {
        // The counter moves once per picture, so adding or reordering inventory entries changes
        // the seed, and with it the look, of those that follow.
        const auto px = DrawArcadePicture(l, n++);
        // Balloons, the roll and the wipe edge are drawn over the page.
        const bool alpha = !l.cells.empty() || l.name == kArcadeWipeEdgePicture;
        // DXT5 stores graded alpha, which the feathered wipe edge needs. Opaque pages take DXT1 at
        // half the size, 8 bytes per 4 x 4 block instead of 16.
        const D3DFORMAT format = alpha ? D3DFMT_DXT5 : D3DFMT_DXT1;
        if (!WritePictureFile(work / l.name, qimg::EncodeDds(format, l.width, l.height, px.data()), error))
            return false;
        names.push_back(l.name);
    }
    // The pack callback reports only success or failure, so the message is set here; the earlier
    // steps are given the error string to fill.
    if (!pack(work, names, kArcadePackTag, out / kArcadePackName)) {
        *error = "cannot pack the arcade story pictures";
        return false;
    }
    return true;
}

} // namespace sample
