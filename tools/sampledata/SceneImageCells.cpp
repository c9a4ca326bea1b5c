/*
 * Builds a table of where the parts of the scene images sit: for each image its number, its size
 * and a list of labelled rectangles. Each image function fills a Layout through chained calls,
 * Build collects the results in a fixed order, and SceneImageInventory keeps that one list for the
 * rest of the run. Rectangles are left, top, right, bottom in texels, right and bottom lying one
 * past the last texel, so neighbours share an edge value. Labels repeat within some images and a
 * few rectangles overlap, so neither unique labels nor disjoint cells can be assumed.
 */
#include "SceneImageCells.h"

#include "game/scenes/SceneAssets.h"

#include <string>
#include <utility>

namespace sample {
namespace {

// Collects the cells of one image. The adding methods return *this so calls can be chained, and
// cells stay in the order they were added. Nothing checks a rectangle against the image size.
class Layout {
public:
    Layout(int image, unsigned width, unsigned height) : m_l{image, width, height, {}} {}

    // Takes edges, not a width and height, unlike Run. The border is not given here, so it keeps
    // the default that ImageCell sets.
    Layout& Cell(const std::string& label, int left, int top, int right, int bottom)
    {
        m_l.cells.push_back(ImageCell{label, left, top, right, bottom});
        return *this;
    }
    // `count` cells of w x h, the first at (left, top), each (dx, dy) on;
    // labelled prefix + number from `first`.
    Layout& Run(const std::string& prefix, int count, int left, int top, int w, int h, int dx, int dy, int first = 0)
    {
        // For example, Run("P", 4, 870, 200, 120, 80, 0, 80, 1) adds P1 at (870, 200)-(990, 280)
        // and ends with P4 at (870, 440)-(990, 520). A step larger than the cell leaves a gap
        // between neighbours; an empty prefix gives labels that are bare numbers.
        for (int i = 0; i < count; ++i)
            Cell(prefix + std::to_string(first + i), left + dx * i, top + dy * i, left + dx * i + w, top + dy * i + h);
        return *this;
    }
    // A frame around what shows through it (ImageCell::hollowBorder).
    Layout& Frame(const std::string& label, int left, int top, int right, int bottom, int border)
    {
        m_l.cells.push_back(ImageCell{label, left, top, right, bottom, border});
        return *this;
    }
    // Moves the collected layout out, so it has to be the last call on a builder: what remains in
    // m_l afterwards must not be relied on.
    SceneImageLayout Done() { return std::move(m_l); }

private:
    SceneImageLayout m_l;
};

// An image without a cell list: its cells stay empty and only number and size are recorded. The
// default size is 1024 x 768.
SceneImageLayout Whole(int image, unsigned width = 1024, unsigned height = 768)
{
    return Layout(image, width, height).Done();
}

// Race HUD and the online race rows.
SceneImageLayout ConsoleImage()
{
    Layout l(13, 1024, 1024);
    // Five portraits of 200 fill 1000 of the 1024 texels, so a sixth does not fit in this row;
    // PORTRAIT 5 is in image 14.
    l.Run("PORTRAIT ", 5, 0, 0, 200, 200, 200, 0);
    l.Cell("GAUGE FRAME", 0, 200, 70, 300).Cell("GAUGE FILL", 70, 200, 140, 300);
    l.Cell("ROW BACK", 140, 200, 357, 246).Cell("GUARD", 140, 247, 273, 256);
    l.Run("", 10, 140, 270, 20, 30, 20, 0); // panel score digits
    l.Cell("B", 358, 200, 372, 214).Cell("S", 358, 215, 372, 229).Cell("I", 358, 230, 372, 242);
    l.Cell("G", 391, 200, 400, 240);
    l.Run("P", 5, 400, 200, 40, 40, 40, 0);
    l.Cell("DIST", 370, 270, 410, 315).Run("", 10, 410, 270, 40, 45, 40, 0).Cell("M", 810, 270, 857, 315);
    // These digits are listed one by one because their spacing is uneven: 2 to 9 start 90 apart,
    // from 190 to 820, but 1 starts at 115 and is 80 wide, reaching 5 texels into the 2. A Run
    // would cut them in the wrong places.
    l.Cell("MILESTONE 0", 10, 340, 80, 440).Cell("1", 115, 340, 195, 440).Cell("2", 190, 340, 260, 440);
    l.Cell("3", 280, 340, 350, 440).Cell("4", 370, 340, 440, 440).Cell("5", 460, 340, 530, 440);
    l.Cell("6", 550, 340, 620, 440).Cell("7", 640, 340, 710, 440).Cell("8", 730, 340, 800, 440);
    l.Cell("9", 820, 340, 890, 440).Cell("UNIT", 910, 340, 980, 440);
    l.Cell("MILE", 10, 435, 80, 535).Cell("FRAME FRONT", 90, 440, 250, 505).Cell("FRAME BACK", 250, 440, 410, 505);
    l.Cell("EMBLEM", 410, 440, 470, 500);
    l.Cell("COUNT 2", 470, 440, 630, 640).Cell("COUNT 1", 630, 440, 790, 640).Cell("COUNT 0", 790, 440, 950, 640);
    l.Cell("GOAL LINE", 950, 440, 1020, 1020).Cell("GOAL SIGN", 70, 540, 410, 630);
    l.Cell("GAUGE MASK", 0, 540, 70, 640);
    l.Cell("COUNT 3", 0, 640, 640, 830).Cell("COUNT 4", 0, 830, 640, 1020);
    // Run puts the number after the prefix, so labels with the number first need their own loop: k
    // = 0 gives 1P at y 640-680, k = 3 gives 4P at y 760-800.
    for (int k = 0; k < 4; ++k)
        l.Cell(std::to_string(k + 1) + "P", 640, 640 + 40 * k, 695, 680 + 40 * k);
    l.Cell("TAG ARROW", 640, 800, 670, 830).Run("COM", 4, 640, 830, 55, 40, 0, 40, 1);
    l.Cell("WARN 0", 700, 640, 800, 990).Cell("WARN 1", 800, 640, 900, 990);
    return l.Done();
}

SceneImageLayout TitleAtlas()
{
    Layout l(1, 1024, 1024);
    l.Cell("LOGO", 0, 0, 850, 340).Cell("C", 850, 0, 880, 40);
    l.Cell("STRIP 1", 0, 340, 470, 440).Cell("STRIP 2", 470, 340, 930, 440).Cell("STRIP 3", 0, 440, 520, 560);
    // The menu words are 40 high and stacked without gaps from y 560 to 840, but each has its own
    // width, so they cannot be a Run. The widest, ONLINE, ends at 292, just short of MAKER LOGO at
    // 300.
    l.Cell("ARCADE", 0, 560, 265, 600).Cell("VERSUS", 0, 600, 175, 640).Cell("ONLINE", 0, 640, 292, 680);
    l.Cell("CHALLENGE", 0, 680, 145, 720).Cell("RECORDS", 0, 720, 145, 760).Cell("OPTIONS", 0, 760, 175, 800);
    l.Cell("QUIT", 0, 800, 117, 840).Cell("MAKER LOGO", 300, 560, 750, 800);
    return l.Done();
}

// Character select: labels, frames, messages and stamp.
SceneImageLayout SelectParts()
{
    Layout l(3, 1024, 1024);
    l.Cell("STAMP", 0, 0, 400, 400).Cell("WINDOW", 400, 0, 860, 500).Cell("ARROW", 860, 0, 920, 40);
    l.Cell("C", 860, 40, 890, 70).Cell("C", 860, 130, 878, 150).Cell("ARROWS", 878, 130, 916, 155);
    l.Run("P", 4, 870, 200, 120, 80, 0, 80, 1).Cell("COM", 820, 520, 990, 600);
    l.Cell("SEP", 990, 0, 998, 800);
    l.Cell("BAND", 0, 510, 500, 580).Cell("MESSAGE 0", 0, 585, 500, 645);
    l.Cell("FRAME", 510, 500, 744, 867).Cell("BAND FOUR", 0, 870, 1024, 920);
    l.Cell("MESSAGE 1", 0, 930, 1020, 975).Cell("MESSAGE 2", 0, 975, 1020, 1020);
    return l.Done();
}

SceneImageLayout SelectPortraits()
{
    Layout l(4, 1024, 1024);
    // Four portraits of 256 use the full width of 1024, which is why PORTRAIT 4 is in image 5.
    l.Run("PORTRAIT ", 4, 0, 0, 256, 768, 256, 0);
    // Five names take two lines, three and then two; the second Run starts its numbering at 3 so
    // the labels go on as NAME 3 and NAME 4. The lines are 115 apart but 120 high, so they overlap
    // by 5 texels.
    l.Run("NAME ", 3, 0, 770, 260, 120, 260, 0).Run("NAME ", 2, 0, 885, 260, 120, 260, 0, 3);
    return l.Done();
}

SceneImageLayout SelectPanels()
{
    Layout l(5, 1024, 1024);
    l.Cell("PORTRAIT 4", 0, 0, 256, 768).Cell("BACKDROP", 256, 0, 512, 768).Cell("ABSENT", 512, 0, 768, 768);
    // Drawn over the cursor's whole panel, racer included: a frame only.
    l.Frame("HIGHLIGHT", 768, 0, 1024, 768, 10);
    l.Run("DETAIL ", 3, 0, 770, 260, 118, 260, 0).Run("DETAIL ", 2, 0, 888, 260, 118, 260, 0, 3);
    return l.Done();
}

SceneImageLayout SelectNames()
{
    Layout l(6, 1024, 1024);
    // The two columns split the width exactly, 560 + 464 = 1024, and row k of both starts at y 200
    // * k, so a name and its detail share a row.
    l.Run("NAME ", 5, 0, 0, 560, 200, 0, 200).Run("DETAIL ", 5, 560, 0, 464, 200, 0, 200);
    return l.Done();
}

// Character 5's pictures, and the extras of the selects and the HUD.
SceneImageLayout ExtraCharacter()
{
    Layout l(14, 1024, 1024);
    l.Cell("PORTRAIT 5", 1, 0, 200, 200).Cell("PLATE 5", 200, 0, 700, 192);
    l.Cell("NAME 5", 1, 200, 560, 400).Cell("DETAIL 5", 1, 400, 460, 600);
    l.Cell("NAME FOUR", 0, 600, 260, 720).Cell("P", 260, 600, 300, 640).Cell("ABSENT", 260, 640, 500, 780);
    l.Cell("DETAIL FOUR", 0, 720, 260, 840).Cell("MESSAGE 3", 0, 840, 680, 880).Cell("START", 0, 880, 280, 1015);
    l.Cell("PORTRAIT FOUR", 768, 0, 1024, 768);
    return l.Done();
}

// Pause menu and result screen.
SceneImageLayout ResultAtlas()
{
    Layout l(21, 1024, 1024);
    l.Cell("PANEL", 0, 0, 200, 742).Cell("ORNAMENT 1", 200, 0, 360, 140).Cell("ORNAMENT 2", 200, 140, 360, 280);
    l.Run("CAT ", 5, 360, 0, 180, 40, 0, 40).Cell("TOTAL", 370, 200, 570, 290);
    // Labels 0 to 9 occur four times in this image: here at 20 x 40 and 20 x 60, and below at 30 x
    // 50 after the + and after the -. Only the rectangle or the order tells the sets apart.
    l.Run("", 10, 540, 0, 20, 40, 20, 0).Run("", 10, 540, 40, 20, 60, 20, 0);
    l.Cell("U", 540, 100, 580, 140).Cell("U0", 580, 100, 620, 140).Cell("U5", 620, 100, 660, 140);
    l.Cell("NEG", 740, 0, 870, 130).Cell("T", 540, 140, 600, 200);
    l.Cell("1P", 600, 140, 710, 215).Cell("2P", 710, 140, 820, 215).Cell("3P", 600, 215, 710, 290);
    l.Cell("4P", 710, 215, 820, 290).Cell("COM", 820, 140, 1000, 210);
    l.Cell("+", 200, 290, 230, 340).Run("", 10, 230, 290, 30, 50, 30, 0);
    l.Cell("-", 200, 340, 230, 390).Run("", 10, 230, 340, 30, 50, 30, 0);
    l.Cell("WIN", 530, 290, 770, 440).Cell("LOSE", 770, 290, 1010, 440).Cell("DRAW", 202, 390, 440, 490);
    l.Cell("BACK TO RACE", 340, 490, 640, 530).Cell("RETRY", 340, 530, 640, 570);
    l.Cell("CHARA SELECT", 340, 570, 640, 610).Cell("VERSUS SETUP", 340, 610, 640, 650);
    l.Cell("TITLE", 340, 650, 640, 690).Cell("QUESTION", 340, 690, 640, 730);
    l.Cell("YES", 640, 490, 740, 530).Cell("NO", 640, 530, 740, 570).Cell("C", 640, 570, 668, 603);
    l.Cell("CONTINUE", 640, 610, 940, 650).Cell("GIVE UP", 640, 650, 940, 690).Cell("ONLINE ROOM", 640, 690, 940, 730);
    l.Cell("ROW LINE", 0, 743, 1024, 751).Cell("ROW LINE 5", 0, 751, 1024, 761).Cell("NAME BOX", 400, 770, 594, 810);
    return l.Done();
}

SceneImageLayout SetupA()
{
    Layout l(22, 1024, 1024);
    // Four plates of 192 fill the left column down to y 768, so PLATE 4 goes to the top of the
    // right column.
    l.Run("PLATE ", 4, 0, 0, 500, 192, 0, 192).Cell("PLATE 4", 500, 0, 1000, 192);
    l.Cell("ABSENT", 500, 192, 1000, 384).Cell("PREVIEW FRAME", 500, 386, 950, 830);
    l.Cell("AR", 352, 774, 400, 805).Cell("CURSOR", 350, 808, 460, 955).Cell("FRAME", 470, 850, 750, 940);
    l.Cell("START", 750, 850, 950, 920).Cell("SCREEN TITLE", 350, 960, 855, 1010);
    // The screen over the preview window, which the captured race shows
    // through, and the stage dial beside it.
    l.Frame("SCREEN", 0, 770, 350, 1024, 8).Cell("DIAL", 470, 770, 502, 830);
    return l.Done();
}

SceneImageLayout SetupB()
{
    Layout l(23, 1024, 1024);
    l.Cell("SETUP PANEL", 0, 0, 600, 250).Cell("NOTE 1", 600, 0, 900, 130).Cell("NOTE 2", 600, 130, 900, 260);
    // The first two entries are out of order on purpose of the image's layout: row 0 is at y 282
    // and row 1 above it at 250. Sorting the array would swap their labels. Together the 32-high
    // captions cover y 250 to 410 without gaps, ending where the STAGE cells begin.
    const int captions[] = {282, 250, 314, 346, 378}; // rows 0-4
    for (int r = 0; r < 5; ++r)
        l.Cell("CAPTION " + std::to_string(r), 0, captions[r], 380, captions[r] + 32);
    l.Cell("SPEED", 380, 260, 490, 310).Cell(":", 490, 260, 510, 310).Run("", 6, 510, 260, 30, 50, 30, 0);
    l.Cell("LEVEL", 380, 310, 490, 360).Cell(":", 490, 310, 510, 360).Run("", 6, 510, 310, 30, 50, 30, 0);
    l.Cell("CURSOR B", 690, 260, 830, 400).Cell("NAME PLATE", 380, 360, 660, 395);
    l.Run("STAGE ", 6, 0, 410, 250, 70, 0, 70);
    // The twelve titles span three columns: 0-4 at x 250, 6-11 at x 500, and 5 alone at x 750, so
    // the number does not follow from the position by one formula.
    l.Run("MUSIC ", 5, 250, 410, 250, 70, 0, 70).Run("MUSIC ", 6, 500, 410, 250, 70, 0, 70, 6);
    l.Cell("MUSIC 5", 750, 410, 1000, 480);
    l.Cell("SLOT", 0, 830, 200, 1024).Cell("EDITED", 200, 830, 700, 1022);
    return l.Done();
}

SceneImageLayout SetupC()
{
    Layout l(24, 512, 1024);
    // The same twelve labels as in image 23, in another order and size: 6-11 come first, from y 0,
    // then 0-4 from y 360, then 5 at y 660. A rectangle from one image cannot be reused for the
    // other.
    l.Run("MUSIC ", 6, 0, 0, 350, 60, 0, 60, 6).Run("MUSIC ", 5, 0, 360, 350, 60, 0, 60);
    l.Cell("MUSIC 5", 0, 660, 350, 720);
    return l.Done();
}

SceneImageLayout OptionAtlas()
{
    Layout l(25, 1024, 1024);
    // Each label appears twice, in a left and a right column 250 apart with equal y. The ON OFF
    // and SIZE cells below follow the same pattern at x 500 and 750.
    l.Run("ROW ", 8, 0, 0, 250, 70, 0, 70).Run("ROW ", 8, 250, 0, 250, 70, 0, 70);
    l.Run("ON OFF ", 2, 500, 0, 250, 70, 0, 70).Run("ON OFF ", 2, 750, 0, 250, 70, 0, 70);
    l.Run("SIZE ", 4, 500, 140, 250, 70, 0, 70).Run("SIZE ", 4, 750, 140, 250, 70, 0, 70);
    l.Cell("TITLE", 500, 420, 830, 470).Cell("L", 500, 470, 570, 510).Cell("R", 500, 510, 570, 550);
    l.Cell("K", 640, 470, 670, 510).Cell("BAR", 0, 560, 520, 580).Cell("BANNER", 0, 600, 1024, 655);
    return l.Done();
}

// Records and name entry.
SceneImageLayout RecordAtlas()
{
    Layout l(26, 1024, 1024);
    l.Run("STAGE ", 6, 0, 0, 250, 70, 0, 70);
    l.Cell("TABLE HEADING", 250, 0, 670, 50).Cell("TAB 1", 250, 50, 670, 100);
    l.Cell("PLAY TIME", 670, 0, 820, 30).Cell("FLAPS", 670, 30, 820, 60).Cell("A", 900, 0, 945, 45);
    l.Run("", 10, 250, 100, 23, 34, 23, 0).Cell(":", 480, 100, 503, 134).Cell("-", 526, 100, 549, 134);
    l.Cell("X", 549, 100, 580, 134).Cell("PT", 580, 100, 611, 134);
    l.Cell("PAGE 0", 250, 140, 650, 200).Cell("PAGE 1", 250, 200, 730, 260).Cell("HINT", 250, 260, 740, 300);
    l.Cell("UPLOAD", 250, 300, 870, 380);
    l.Cell("TITLE BAR", 0, 420, 1024, 475).Cell("RULE", 0, 475, 1024, 488);
    l.Cell("CAPTION 0", 0, 500, 830, 550).Cell("COLUMNS", 0, 550, 830, 600);
    // Sixteen characters to a row, each 23 x 30, and every one entered twice. The second copy is
    // 368 to the right, the width of a full row (16 * 23). For k = 37 the column is 5 and the row
    // 2, giving x 115, y 660, and x 483 for the copy.
    for (int k = 0; k < 91; ++k) {
        const int x = 23 * (k % 16), y = 600 + 30 * (k / 16);
        l.Cell(std::to_string(k), x, y, x + 23, y + 30).Cell(std::to_string(k), x + 368, y, x + 391, y + 30);
    }
    // These follow the last, partly filled character row: k = 90 ends at x 253, y 750-780. The
    // second pair below keeps the same offset of 368, so SP moves from 260 to 628.
    l.Cell("SP", 260, 750, 290, 780).Cell("END", 290, 750, 320, 780);
    l.Cell("SP", 628, 750, 658, 780).Cell("END", 658, 750, 688, 780).Cell("CARET", 735, 600, 775, 620);
    l.Cell("UPLOADED", 0, 780, 400, 860).Cell("FAILED", 400, 780, 800, 860);
    l.Cell("FINISHED", 0, 860, 400, 940).Cell("SENDING", 400, 860, 800, 940);
    l.Cell("YES", 0, 940, 140, 1000).Cell("NO", 140, 940, 280, 1000);
    l.Cell("YES", 280, 940, 420, 1000).Cell("NO", 420, 940, 560, 1000);
    return l.Done();
}

SceneImageLayout ChallengeAtlas()
{
    Layout l(27, 256, 256);
    l.Cell("ROW 0", 0, 0, 110, 40).Cell("ROW 1", 110, 0, 220, 40).Cell("ROW 2", 0, 40, 110, 80);
    l.Cell("ROW 3", 110, 40, 220, 80);
    // Ten digits of 30 would need 300 texels and the image is 256 wide, so 8 and 9 wrap to the
    // next line, with numbering resumed at 8.
    l.Run("", 8, 0, 80, 30, 40, 30, 0).Run("", 2, 0, 120, 30, 40, 30, 0, 8);
    l.Run("", 10, 0, 160, 20, 30, 20, 0).Cell("X", 200, 160, 220, 190);
    return l.Done();
}

SceneImageLayout ArcadeAtlas()
{
    Layout l(28, 512, 512);
    l.Cell("STAGE CLEAR", 0, 0, 512, 120).Cell("GAME OVER", 0, 120, 512, 240);
    // Digits 6 to 9 wrap below 0 to 5, and the minus sign takes the place after the 9, at x 200.
    l.Run("", 6, 0, 240, 50, 60, 50, 0).Run("", 4, 0, 300, 50, 60, 50, 0, 6).Cell("-", 200, 300, 250, 360);
    l.Cell("R1", 300, 240, 350, 300).Cell("R3", 300, 300, 350, 360);
    return l.Done();
}

// The lobby's and room's atlas: the backdrop, the emblem's halves, the
// arrows and the scroll thumb, and the 8x8 tiles of the two frame styles,
// the highlight outline and the bar. Tiles of a frame are named by where
// they go: TL top-left, T top, ..., C the centre (style 1 with a 1, H the
// highlight).
SceneImageLayout NetworkFrames()
{
    Layout l(31, 1024, 1024);
    l.Cell("BACKDROP", 0, 0, 1024, 768);
    l.Cell("EMBLEM 1", 16, 784, 416, 984).Cell("EMBLEM 2", 416, 784, 816, 984);
    l.Cell("UP", 840, 776, 856, 792).Cell("DOWN", 864, 776, 880, 792);
    l.Cell("LEFT", 888, 776, 904, 792).Cell("RIGHT", 912, 776, 928, 792).Cell("THUMB", 936, 776, 952, 792);
    // Left to right at x 12 + 12k: the order the atlas keeps them in.
    static const char* const kFrameOrder[9] = {"TL", "BL", "TR", "BR", "T", "B", "C", "L", "R"};
    for (int s = 0; s < 2; ++s)
        for (int k = 0; k < 9; ++k) {
            // Tiles are 8 wide and 12 apart, leaving 4 texels between them, and the second style
            // starts 112 further right. For s = 1, k = 4 this gives T1 at x 172-180. The order of
            // kFrameOrder decides which tile gets which label.
            const int x = 12 + 112 * s + 12 * k;
            l.Cell(std::string(kFrameOrder[k]) + (s == 0 ? "" : "1"), x, 1004, x + 8, 1012);
        }
    // Eight names rather than nine: an outline has no centre tile. They start at x 244, past the
    // second frame style, which ends at 228.
    static const char* const kHighlightOrder[8] = {"HTL", "HBL", "HTR", "HBR", "HT", "HB", "HL", "HR"};
    for (int k = 0; k < 8; ++k)
        l.Cell(kHighlightOrder[k], 244 + 12 * k, 1004, 252 + 12 * k, 1012);
    l.Cell("BAR", 344, 1004, 352, 1012);
    return l.Done();
}

SceneImageLayout NetworkParts()
{
    Layout l(32, 1024, 512);
    l.Cell("LOBBY", 4, 4, 356, 44).Cell("DIRECT", 4, 48, 196, 88).Cell("HOST JOIN", 200, 48, 360, 88);
    l.Cell("HOST", 4, 92, 120, 132).Cell("JOIN", 124, 92, 360, 132).Cell("HISTORY", 4, 136, 276, 176);
    l.Cell("NAME", 4, 180, 240, 220).Cell("ADDRESS", 244, 180, 404, 220).Cell("START", 416, 180, 496, 220);
    // The step of 24 is wider than the 20-wide digits, so 4 texels stay between them; the 9 ends
    // at x 240, just before the dot at 242.
    l.Run("", 10, 4, 224, 20, 40, 24, 0).Cell(".", 242, 224, 266, 264).Cell("A", 264, 224, 288, 264);
    // The underlines are 8 texels high: the smallest letters fit.
    l.Cell("NAME LINE", 4, 268, 300, 276).Cell("LINE", 300, 268, 340, 276);
    l.Cell("HEADER A", 4, 280, 444, 348).Cell("HEADER B", 4, 352, 568, 420).Cell("HEADER C", 4, 424, 528, 492);
    return l.Done();
}

// The order matters to anyone indexing the list by image number: seven entries for 0-6, six for
// 7-12, then 13 and 14, six cut-ins at positions 15-20, and 21 to 32 after them. An entry inserted
// in the middle shifts every later position.
std::vector<SceneImageLayout> Build()
{
    std::vector<SceneImageLayout> all;
    all.push_back(Whole(0));
    all.push_back(TitleAtlas());
    all.push_back(Whole(2));
    all.push_back(SelectParts());
    all.push_back(SelectPortraits());
    all.push_back(SelectPanels());
    all.push_back(SelectNames());
    for (int c = 0; c < 6; ++c)
        all.push_back(Whole(7 + c)); // portraits, drawn whole
    all.push_back(ConsoleImage());
    all.push_back(ExtraCharacter());
    for (int c = 0; c < 6; ++c)
        all.push_back(Whole(kFirstCutInImage + c));
    all.push_back(ResultAtlas());
    all.push_back(SetupA());
    all.push_back(SetupB());
    all.push_back(SetupC());
    all.push_back(OptionAtlas());
    all.push_back(RecordAtlas());
    all.push_back(ChallengeAtlas());
    all.push_back(ArcadeAtlas());
    all.push_back(Whole(29)); // the unlock notice, over the whole screen
    all.push_back(Whole(30));
    all.push_back(NetworkFrames());
    all.push_back(NetworkParts());
    return all;
}

} // namespace

// The list is built on the first call and shared by later ones; C++ runs the initialisation of a
// local static once even if threads arrive together. The reference stays valid until static
// objects are destroyed at exit.
const std::vector<SceneImageLayout>& SceneImageInventory()
{
    static const std::vector<SceneImageLayout> all = Build();
    return all;
}

} // namespace sample
