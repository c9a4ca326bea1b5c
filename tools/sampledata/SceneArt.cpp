#include "SceneArt.h"

#include "Art.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>

namespace sample {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Words a cell carries, by its handle in the inventory (what the player reads).
const std::map<std::string, std::string>& Words()
{
    static const std::map<std::string, std::string> words = {
        {"ARCADE", "ARCADE"}, {"VERSUS", "VERSUS"}, {"ONLINE", "ONLINE"}, {"CHALLENGE", "CHALLENGE"},
        {"RECORDS", "RECORDS"}, {"OPTIONS", "OPTIONS"}, {"QUIT", "QUIT"},
        {"BACK TO RACE", "BACK TO RACE"}, {"RETRY", "RETRY"}, {"CHARA SELECT", "CHARACTER SELECT"},
        {"VERSUS SETUP", "VERSUS SETUP"}, {"TITLE", "TITLE"}, {"QUESTION", "ARE YOU SURE?"}, {"YES", "YES"},
        {"NO", "NO"}, {"CONTINUE", "CONTINUE"}, {"GIVE UP", "GIVE UP"}, {"ONLINE ROOM", "ONLINE ROOM"},
        {"WIN", "WIN!"}, {"LOSE", "LOSE"}, {"DRAW", "DRAW"}, {"TOTAL", "TOTAL"}, {"START", "START"},
        {"SPEED", "SPEED"}, {"LEVEL", "LEVEL"}, {"STAGE CLEAR", "STAGE CLEAR!"}, {"GAME OVER", "GAME OVER"},
        {"LOBBY", "ONLINE LOBBY"}, {"DIRECT", "DIRECT"}, {"HOST JOIN", "HOST / JOIN"}, {"HOST", "HOST"},
        {"JOIN", "JOIN"}, {"HISTORY", "HISTORY"}, {"NAME", "NAME"}, {"ADDRESS", "ADDRESS"},
        {"PLAY TIME", "PLAY TIME"}, {"FLAPS", "FLAPS"}, {"UPLOAD", "UPLOAD THIS RECORD?"},
        {"UPLOADED", "UPLOADED"}, {"FAILED", "UPLOAD FAILED"}, {"FINISHED", "FINISHED"}, {"SENDING", "SENDING..."},
        {"TABLE HEADING", "STAGE RECORDS"}, {"TAB 1", "CHALLENGE"}, {"PAGE 0", "LOCAL RANKING"},
        {"PAGE 1", "ONLINE RANKING"}, {"HINT", "PRESS CONFIRM TO DOWNLOAD"}, {"TITLE BAR", "RECORDS"},
        {"CAPTION 0", "RANK    SCORE    DATE        KO    FLAPS    HITS    FALLS"},
        {"COLUMNS", "RANK    NAME    SCORE    DATE"},
        {"SCREEN TITLE", "VERSUS SETUP"}, {"GOAL SIGN", "GOAL!"},
        // The race counts down by step: three, two, one, GO, then the goal banner.
        {"COUNT 0", "3"}, {"COUNT 1", "2"}, {"COUNT 2", "1"}, {"COUNT 3", "GO!"}, {"COUNT 4", "GOAL!"}, {"1P", "1P"}, {"2P", "2P"}, {"3P", "3P"},
        {"4P", "4P"}, {"COM", "COM"}, {"COM1", "COM"}, {"COM2", "COM"}, {"COM3", "COM"}, {"COM4", "COM"},
        {"P1", "1P"}, {"P2", "2P"}, {"P3", "3P"}, {"P4", "4P"}, {"MESSAGE 0", "CHOOSE YOUR RACER"},
        {"MESSAGE 1", "LEFT / RIGHT: RACER    UP / DOWN: COLOUR"}, {"MESSAGE 2", "PRESS START WHEN EVERYONE IS READY"},
        {"MESSAGE 3", "A NEW RACER HAS JOINED!"}, {"CAT 0", "SCORE"}, {"CAT 1", "KNOCK-OUTS"}, {"CAT 2", "FLAPS"},
        {"CAT 3", "CONTACTS"}, {"CAT 4", "FALLS"}, {"U", "x"}, {"U0", "pt"}, {"U5", "pt"}, {"PT", "pt"},
        {"X", "x"}, {"+", "+"}, {"-", "-"}, {":", ":"}, {".", "."}, {"M", "m"}, {"UNIT", "m"}, {"A", "@"},
        {"NEG", "-"}, {"SP", "SPACE"}, {"END", "END"}, {"R1", "1P"}, {"R3", "3P"},
        {"HEADER A", "ロビー"}, {"HEADER B", "ルーム一覧"}, {"HEADER C", "プレイヤー"},
    };
    return words;
}

constexpr const char* kOptionRows[8] = {"BGM VOLUME", "SE VOLUME", "VOICE VOLUME", "VOICE",
                                        "SCREEN SIZE", "SCREEN MODE", "DEFAULT", "SAVE"};
constexpr const char* kSetupCaptions[5] = {"Choose each racer's speed", "Choose the computer's level",
                                           "Choose the stage", "Choose the music", "Start the race!"};
constexpr const char* kMusic[12] = {"Kaelin's Theme", "Torva's Theme", "Fross's Theme", "Velsa's Theme",
                                    "Miren's Theme",  "Ilde's Theme",  "Green Canopy",  "Hall of Books",
                                    "Hidden Passage", "Old House",     "Endless Stairs", "Moonlit Wood"};
// Row 1 is the run's place in the table (the out-of-table mark beside it),
// row 2 the top score of the online ranking, row 3 the best local record.
constexpr const char* kChallengeRows[4] = {"SCORE", "RANK", "ONLINE TOP", "BEST"};
// Speed, handling, spell: a star count per character for the detail panels.
constexpr int kStats[6][3] = {{4, 3, 3}, {3, 2, 5}, {3, 5, 2}, {2, 4, 4}, {5, 3, 2}, {4, 4, 4}};

const char* const kNameCharacters[90] = {
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T",
    "U", "V", "W", "X", "Y", "Z", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n",
    "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "0", "1", "2", "3", "4", "5", "6", "7",
    "8", "9", "!", "?", ".", ",", "-", "+", "*", "/", "&", "#", "@", ":", ";", "'", "(", ")", "=", "~",
    "ア", "イ", "ウ", "エ", "オ", "カ", "キ", "ク", "ケ", "コ",
};

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

int NumberAfter(const std::string& s, const char* prefix);

// What a player reads in a cell of an image, or empty when it holds no words.
std::string WordsOf(int image, const std::string& label)
{
    int k = -1;
    if (image == 27 && (k = NumberAfter(label, "ROW ")) >= 0)
        return kChallengeRows[k % 4];
    if (image == 28 && label == "-") // the arcade counter's "05/30"
        return "/";
    if (image == 28 && (label == "R1" || label == "R3"))
        return {}; // the counter's icons: what is counted, drawn
    if (image == 26 && label == "A")
        return {}; // the name tables' scroll arrow, drawn
    const auto& words = Words();
    const auto it = words.find(label);
    return it != words.end() ? it->second : std::string();
}

// The number after a prefix ("NAME 3" -> 3), or -1.
int NumberAfter(const std::string& s, const char* prefix)
{
    if (!StartsWith(s, prefix))
        return -1;
    const std::string rest = s.substr(std::strlen(prefix));
    if (rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::atoi(rest.c_str());
}

bool IsNumber(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

struct Box {
    double x, y, w, h;
};

// A digit's size follows the width its cell is cut at (`sizingWidth`, 0 for
// the box's own), so a digit drawn narrower to keep off a neighbour's share
// stays as tall as the others of its row.
void Digit(cairo_t* cr, const std::string& text, const Box& b, D3DCOLOR top = 0xFFFFFFFF, D3DCOLOR bottom = 0xFFFFD050,
           double sizingWidth = 0)
{
    TextStyle t;
    t.size = b.h * 0.95;
    t.fill = top;
    t.fillBottom = bottom;
    t.outline = 0xFF101428;
    t.outlineWidth = std::max(1.0, b.h * 0.07);
    // A digit is set beside the others: all ten take the size the widest
    // fits at, or a narrow 1 would stand taller than its neighbours.
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') {
        TextStyle fitted = t;
        for (char d = '0'; d <= '9'; ++d) {
            const TextStyle f = FitText(std::string(1, d), sizingWidth > 0 ? sizingWidth : b.w, b.h, t, 1.0);
            if (f.size < fitted.size)
                fitted = f;
        }
        t = fitted;
    }
    TextInBox(cr, text, b.x, b.y, b.w, b.h, t, 1.0);
}

void Label(cairo_t* cr, const std::string& text, const Box& b, D3DCOLOR colour = 0xFFFFFFFF, bool heavy = true,
           bool japanese = false)
{
    TextStyle t;
    t.size = b.h * 0.6;
    t.fill = colour;
    t.heavy = heavy;
    t.japanese = japanese;
    t.outline = 0xC0101428;
    t.outlineWidth = std::max(1.0, b.h * 0.04);
    TextInBox(cr, text, b.x, b.y, b.w, b.h, t, 3.0);
}

void Stars(cairo_t* cr, double x, double y, double size, int filled)
{
    for (int k = 0; k < 5; ++k) {
        StarPath(cr, x + size * (k + 0.5), y, size * 0.45, size * 0.2);
        SetColour(cr, k < filled ? 0xFFFFD040 : 0x60FFFFFF);
        cairo_fill(cr);
    }
}

void Arrow(cairo_t* cr, const Box& b, double angle, D3DCOLOR colour = 0xFFFFE060)
{
    const double cx = b.x + b.w / 2, cy = b.y + b.h / 2, r = std::min(b.w, b.h) * 0.42;
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, angle);
    cairo_move_to(cr, r, 0);
    cairo_line_to(cr, -r * 0.7, -r * 0.85);
    cairo_line_to(cr, -r * 0.35, 0);
    cairo_line_to(cr, -r * 0.7, r * 0.85);
    cairo_close_path(cr);
    SetColour(cr, colour);
    cairo_fill_preserve(cr);
    SetColour(cr, 0xFF201810);
    cairo_set_line_width(cr, std::max(1.0, r * 0.12));
    cairo_stroke(cr);
    cairo_restore(cr);
}

// A wedge pointing down across the box, yellow with a dark rim.
void DownWedge(cairo_t* cr, const Box& b, double rim)
{
    cairo_move_to(cr, b.x + b.w * 0.08, b.y + b.h * 0.1);
    cairo_line_to(cr, b.x + b.w * 0.92, b.y + b.h * 0.1);
    cairo_line_to(cr, b.x + b.w * 0.5, b.y + b.h * 0.94);
    cairo_close_path(cr);
    SetColour(cr, 0xFFFFE060);
    cairo_fill_preserve(cr);
    SetColour(cr, 0xFF201810);
    cairo_set_line_width(cr, rim);
    cairo_stroke(cr);
}

void Frame(cairo_t* cr, const Box& b, D3DCOLOR colour, double width, bool filled)
{
    const double r = std::min(b.w, b.h) * 0.08;
    RoundedRect(cr, b.x + width / 2, b.y + width / 2, b.w - width, b.h - width, r);
    if (filled) {
        FillVertical(cr, b.y, b.y + b.h, 0x90182040, 0xC0080C20);
        RoundedRect(cr, b.x + width / 2, b.y + width / 2, b.w - width, b.h - width, r);
    }
    SetColour(cr, colour);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
}

void Portrait(cairo_t* cr, int c, const Box& b, bool round)
{
    cairo_save(cr);
    if (round) {
        const double r = std::min(b.w, b.h) / 2 - 3;
        cairo_arc(cr, b.x + b.w / 2, b.y + b.h / 2, r, 0, 2 * kPi);
        FillVertical(cr, b.y, b.y + b.h, Mix(CharacterColour(c), 0xFFFFFFFF, 0.5), CharacterColour(c));
        cairo_arc(cr, b.x + b.w / 2, b.y + b.h / 2, r, 0, 2 * kPi);
        cairo_clip(cr);
        DrawCharacter(cr, c, b.x, b.y + b.h * 0.08, b.w, b.h * 0.95, false);
        cairo_reset_clip(cr);
        cairo_arc(cr, b.x + b.w / 2, b.y + b.h / 2, r, 0, 2 * kPi);
        SetColour(cr, 0xFFFFFFFF);
        cairo_set_line_width(cr, std::max(2.0, r * 0.08));
        cairo_stroke(cr);
    } else {
        RoundedRect(cr, b.x + 2, b.y + 2, b.w - 4, b.h - 4, 12);
        FillVertical(cr, b.y, b.y + b.h, Mix(CharacterColour(c), 0xFF101830, 0.3), 0xFF101830);
        RoundedRect(cr, b.x + 2, b.y + 2, b.w - 4, b.h - 4, 12);
        cairo_clip(cr);
        DrawSky(cr, b.x, b.y, b.w, b.h * 0.6, Sky::Dusk, 30u + static_cast<unsigned>(c), false);
        if (b.h >= b.w * 2) {
            // The four-player select shows its strip 1:1 behind a window at
            // (10, 155) - (244, 522): the bust, hats and brims included, keeps
            // inside it.
            DrawCharacter(cr, c, b.x + 14, b.y + 170, b.w - 30, 348);
        } else {
            DrawCharacter(cr, c, b.x - b.w * 0.1, b.y + b.h * 0.12, b.w * 1.2, b.h * 0.7);
        }
        cairo_reset_clip(cr);
        // The scenes lay the name plate and the details over the lower part.
        if (b.h < b.w * 2) {
            TextStyle t;
            t.size = b.w * 0.2;
            t.fill = 0xFFFFFFFF;
            t.fillBottom = Mix(CharacterColour(c), 0xFFFFFFFF, 0.5);
            t.outline = 0xFF101428;
            t.outlineWidth = 3;
            TextInBox(cr, CharacterName(c), b.x, b.y + b.h * 0.82, b.w, b.h * 0.16, t);
        }
    }
    cairo_restore(cr);
}

void NamePlate(cairo_t* cr, int c, const Box& b)
{
    DrawPlate(cr, b.x, b.y, b.w, b.h, PlateStyle::Menu, CharacterColour(c));
    DrawWord(cr, CharacterName(c), b.x + b.w * 0.06, b.y + b.h * 0.12, b.w * 0.88, b.h * 0.76);
}

void Detail(cairo_t* cr, int c, const Box& b)
{
    DrawPlate(cr, b.x, b.y, b.w, b.h, PlateStyle::Dark, CharacterColour(c));
    static const char* const kStatNames[3] = {"SPEED", "HANDLING", "SPELL"};
    const double row = b.h / 4.0;
    Label(cr, CharacterName(c), {b.x + 8, b.y + 4, b.w - 16, row}, Mix(CharacterColour(c), 0xFFFFFFFF, 0.5));
    for (int k = 0; k < 3; ++k) {
        Label(cr, kStatNames[k], {b.x + 8, b.y + row * (k + 1), b.w * 0.42, row}, 0xFFE0E8FF, false);
        Stars(cr, b.x + b.w * 0.48, b.y + row * (k + 1.5), std::min(row * 0.9, b.w * 0.09), kStats[c % 6][k]);
    }
}

void Gauge(cairo_t* cr, const Box& b, int part)
{
    if (part == 0) { // the frame
        Frame(cr, {b.x + 4, b.y + 2, b.w - 8, b.h - 4}, 0xFFE0E8FF, 4, false);
        for (int k = 1; k < 4; ++k) {
            SetColour(cr, 0x80FFFFFF);
            cairo_rectangle(cr, b.x + 8, b.y + b.h * k / 4.0, b.w * 0.25, 2);
            cairo_fill(cr);
        }
    } else if (part == 1) { // the fill
        RoundedRect(cr, b.x + 8, b.y + 6, b.w - 16, b.h - 12, 6);
        FillVertical(cr, b.y, b.y + b.h, 0xFFFF5050, 0xFFFFE040);
    } else { // the shape: the gauge's empty inside, opaque, the rest clear
        RoundedRect(cr, b.x + 8, b.y + 6, b.w - 16, b.h - 12, 6);
        FillVertical(cr, b.y, b.y + b.h, 0xFF1A2244, 0xFF0A0E20);
    }
}

void Warning(cairo_t* cr, const Box& b, bool strong)
{
    cairo_save(cr);
    RoundedRect(cr, b.x + 4, b.y + 4, b.w - 8, b.h - 8, 10);
    cairo_clip_preserve(cr);
    SetColour(cr, strong ? 0xD0D02020 : 0xC0E0A010);
    cairo_fill(cr);
    SetColour(cr, 0x60000000);
    for (double y = b.y - b.w; y < b.y + b.h; y += 40) {
        cairo_move_to(cr, b.x, y);
        cairo_line_to(cr, b.x + b.w, y + b.w);
        cairo_line_to(cr, b.x + b.w, y + b.w + 18);
        cairo_line_to(cr, b.x, y + 18);
        cairo_close_path(cr);
    }
    cairo_fill(cr);
    cairo_restore(cr);
    Digit(cr, "!", {b.x + 10, b.y + b.h * 0.3, b.w - 20, b.h * 0.4}, 0xFFFFFFFF, 0xFFFFE080);
}

void GoalLine(cairo_t* cr, const Box& b)
{
    const double s = b.w / 2;
    for (int row = 0; row * s < b.h; ++row)
        for (int col = 0; col < 2; ++col) {
            SetColour(cr, (row + col) % 2 == 0 ? 0xFFFFFFFF : 0xFF202020);
            cairo_rectangle(cr, b.x + col * s, b.y + row * s, s, std::min(s, b.h - row * s));
            cairo_fill(cr);
        }
}

void Emblem(cairo_t* cr, const Box& b, D3DCOLOR colour)
{
    const double cx = b.x + b.w / 2, cy = b.y + b.h / 2, r = std::min(b.w, b.h) * 0.45;
    Glow(cr, cx, cy, r, WithAlpha(colour, 0.7));
    StarPath(cr, cx, cy, r * 0.8, r * 0.35);
    SetColour(cr, 0xFFFFF0C0);
    cairo_fill_preserve(cr);
    SetColour(cr, colour);
    cairo_set_line_width(cr, std::max(1.0, r * 0.08));
    cairo_stroke(cr);
}

// A half of the lobby's turning emblem: a ring of runes and a star, the
// upper or the lower half.
void EmblemHalf(cairo_t* cr, const Box& b, bool upper)
{
    const double cx = b.x + b.w / 2, cy = upper ? b.y + b.h : b.y, r = std::min(b.w / 2, b.h) - 6;
    cairo_save(cr);
    cairo_rectangle(cr, b.x, b.y, b.w, b.h);
    cairo_clip(cr);
    cairo_set_line_width(cr, 5);
    SetColour(cr, 0x90A0C8FF);
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
    cairo_stroke(cr);
    cairo_arc(cr, cx, cy, r * 0.8, 0, 2 * kPi);
    cairo_stroke(cr);
    for (int k = 0; k < 24; ++k) {
        const double a = k * kPi / 12;
        SetColour(cr, 0x80C0E0FF);
        cairo_arc(cr, cx + r * 0.9 * std::cos(a), cy + r * 0.9 * std::sin(a), 6, 0, 2 * kPi);
        cairo_fill(cr);
    }
    StarPath(cr, cx, cy, r * 0.75, r * 0.3);
    SetColour(cr, 0x50FFFFFF);
    cairo_set_line_width(cr, 4);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// One 8x8 tile of a lobby frame: `where` as the atlas names it.
void FrameTile(cairo_t* cr, const Box& b, const std::string& where, bool highlight, int style)
{
    const D3DCOLOR fill = style == 0 ? 0xE0182448 : 0xE0301838;
    const D3DCOLOR edge = highlight ? 0xFFFFE070 : style == 0 ? 0xFFA0C0FF : 0xFFE0A0D0;
    std::string w = where;
    if (highlight)
        w = w.substr(1);
    if (!w.empty() && w.back() == '1')
        w.pop_back();
    if (!highlight) {
        SetColour(cr, fill);
        cairo_rectangle(cr, b.x, b.y, b.w, b.h);
        cairo_fill(cr);
    }
    SetColour(cr, edge);
    const bool top = w.find('T') != std::string::npos, bottom = w.find('B') != std::string::npos;
    const bool left = w.find('L') != std::string::npos, right = w.find('R') != std::string::npos;
    if (top)
        cairo_rectangle(cr, b.x, b.y, b.w, 2);
    if (bottom)
        cairo_rectangle(cr, b.x, b.y + b.h - 2, b.w, 2);
    if (left)
        cairo_rectangle(cr, b.x, b.y, 2, b.h);
    if (right)
        cairo_rectangle(cr, b.x + b.w - 2, b.y, 2, b.h);
    cairo_fill(cr);
}

// A cell with no word and no kind of its own: a shape that suits its proportions.
void Ornament(cairo_t* cr, const Box& b, unsigned n)
{
    const double aspect = b.w / b.h;
    if (b.w <= 12 || b.h <= 12) {
        SetColour(cr, 0xFFE0E8FF);
        cairo_rectangle(cr, b.x, b.y, b.w, b.h);
        cairo_fill(cr);
    } else if (aspect > 6 || aspect < 1.0 / 6) {
        RoundedRect(cr, b.x, b.y, b.w, b.h, std::min(b.w, b.h) / 2);
        FillVertical(cr, b.y, b.y + b.h, 0xFFE8F0FF, 0xFF8090C0);
    } else if (aspect > 0.7 && aspect < 1.4) {
        Emblem(cr, b, n % 2 == 0 ? 0xFF4070D0 : 0xFFD07040);
    } else {
        DrawPlate(cr, b.x, b.y, b.w, b.h, aspect > 1 ? PlateStyle::Menu : PlateStyle::Dark);
    }
}

class ImageArt {
public:
    ImageArt(cairo_t* cr, const SceneImageLayout& l) : m_cr(cr), m_l(l) {}

    void Cell(const ImageCell& cell, unsigned n)
    {
        const Box b = OwnBox(cell);
        m_cutWidth = cell.right - cell.left;
        cairo_save(m_cr);
        cairo_rectangle(m_cr, b.x, b.y, b.w, b.h);
        cairo_clip(m_cr);
        Draw(cell.label, b, n);
        cairo_restore(m_cr);
    }

private:
    // The part of a cell no other cell shares, less one texel towards each
    // neighbour it overlaps: the scenes cut some cells into each other (the
    // milestone's 1 reaches 5 texels into the 2), and the sampler's filter
    // reads half a texel past a cut. What is drawn there would show in both.
    Box OwnBox(const ImageCell& cell) const
    {
        int left = cell.left, top = cell.top, right = cell.right, bottom = cell.bottom;
        for (const ImageCell& o : m_l.cells) {
            if (&o == &cell)
                continue;
            const int w = std::min(cell.right, o.right) - std::max(cell.left, o.left);
            const int h = std::min(cell.bottom, o.bottom) - std::max(cell.top, o.top);
            if (w <= 0 || h <= 0)
                continue;
            if (w <= h && o.left > cell.left)
                right = std::min(right, o.left - 1);
            else if (w <= h && o.right < cell.right)
                left = std::max(left, o.right + 1);
            else if (w > h && o.top > cell.top)
                bottom = std::min(bottom, o.top - 1);
            else if (w > h && o.bottom < cell.bottom)
                top = std::max(top, o.bottom + 1);
        }
        return {double(left), double(top), double(right - left), double(bottom - top)};
    }

    void Draw(const std::string& label, const Box& b, unsigned n)
    {
        cairo_t* cr = m_cr;
        const int image = m_l.image;
        int k = -1;
        // The lobby's frame tiles are named by where they go ("C" the centre,
        // "T" the top): a frame, not the arrow or icon those names draw elsewhere.
        if (image == 31 && b.w == 8 && b.h == 8) {
            const bool highlight = label[0] == 'H';
            FrameTile(cr, b, label, highlight, label.back() == '1' ? 1 : 0);
            return;
        }
        // The name entry's grid: characters, then the same as keys 368 on.
        if (image == 26 && b.y >= 600 && b.y < 780 && IsNumber(label)) {
            const int code = std::atoi(label.c_str());
            const bool key = b.x >= 368;
            if (key) {
                RoundedRect(cr, b.x + 1, b.y + 1, b.w - 2, b.h - 2, 4);
                FillVertical(cr, b.y, b.y + b.h, 0xFF4A6AC0, 0xFF1A2A60);
            }
            if (code < 90)
                Digit(cr, kNameCharacters[code], {b.x + 2, b.y + 3, b.w - 4, b.h - 6}, 0xFFFFFFFF,
                      key ? 0xFFFFE8A0 : 0xFFD0E0FF);
            return;
        }
        if (label == "CARET") {
            SetColour(cr, 0xFFFFE040);
            cairo_rectangle(cr, b.x + 4, b.y + b.h - 6, b.w - 8, 5);
            cairo_fill(cr);
            return;
        }
        if (IsNumber(label) && label.size() == 1) {
            Digit(cr, label, b, 0xFFFFFFFF, 0xFFFFD050, m_cutWidth);
            return;
        }
        if ((k = NumberAfter(label, "MILESTONE ")) >= 0) {
            Digit(cr, std::to_string(k), b, 0xFFFFFFFF, 0xFFFFD050, m_cutWidth);
            return;
        }
        if (label == "MILE") {
            Digit(cr, "km", b);
            return;
        }
        if ((k = NumberAfter(label, "PORTRAIT ")) >= 0 && (image == 13 || image == 14) && b.w == b.h) {
            // The race panel shows only the portrait's top 77 pixels above
            // the score plate: the head sits there, the shoulders below.
            Glow(cr, b.x + b.w / 2, b.y + b.h * 0.2, b.w * 0.45, WithAlpha(CharacterColour(k), 0.9));
            DrawCharacter(cr, k, b.x, b.y - b.h * 0.15, b.w, b.h * 0.7, false);
            return;
        }
        if ((k = NumberAfter(label, "PORTRAIT ")) >= 0) {
            Portrait(cr, k, b, b.w == b.h);
            return;
        }
        if (label == "FRAME BACK") { // the score plate under the panel's digits
            RoundedRect(cr, b.x + 2, b.y + 2, b.w - 4, b.h - 4, 12);
            FillVertical(cr, b.y, b.y + b.h, 0xB0202848, 0xD0080C1C);
            return;
        }
        if (label == "FRAME FRONT") { // its rim, drawn over the portrait
            RoundedRect(cr, b.x + 3, b.y + 3, b.w - 6, b.h - 6, 12);
            SetColour(cr, 0xFFFFE08A);
            cairo_set_line_width(cr, 4);
            cairo_stroke(cr);
            return;
        }
        if (label == "PORTRAIT FOUR") {
            Portrait(cr, 5, b, false);
            return;
        }
        if ((k = NumberAfter(label, "NAME ")) >= 0 || label == "NAME FOUR") {
            NamePlate(cr, k < 0 ? 5 : k, b);
            return;
        }
        if ((k = NumberAfter(label, "DETAIL ")) >= 0 || label == "DETAIL FOUR") {
            Detail(cr, k < 0 ? 5 : k, b);
            return;
        }
        if ((k = NumberAfter(label, "PLATE ")) >= 0) {
            // The setup lays the speed row along the bottom left and the racer's
            // model in a box from x 320: the portrait and name keep above and left of them.
            DrawPlate(cr, b.x, b.y, b.w, b.h, PlateStyle::Menu, CharacterColour(k));
            Portrait(cr, k, {b.x + 8, b.y + 8, 128, 128}, true);
            DrawWord(cr, CharacterName(k), b.x + 140, b.y + 30, 175, 80);
            return;
        }
        if ((k = NumberAfter(label, "STAGE ")) >= 0 && image == 26) {
            // The records keep stage 1's title in the third row and stage 2's in the second.
            static const int kStageOfRow[6] = {0, 2, 1, 3, 4, 5};
            k = kStageOfRow[k % 6];
        }
        if (k >= 0 && StartsWith(label, "STAGE ")) {
            cairo_save(cr);
            RoundedRect(cr, b.x + 2, b.y + 2, b.w - 4, b.h - 4, 10);
            cairo_clip(cr);
            DrawLandscape(cr, b.x, b.y, b.w, b.h * 1.6, k == 5 ? Sky::Night : k % 2 ? Sky::Dusk : Sky::Day,
                          40u + static_cast<unsigned>(k));
            cairo_restore(cr);
            DrawWord(cr, StageTitle(k), b.x + 8, b.y + b.h * 0.2, b.w - 16, b.h * 0.6);
            return;
        }
        if ((k = NumberAfter(label, "MUSIC ")) >= 0) {
            DrawPlate(cr, b.x, b.y, b.w, b.h, PlateStyle::Dark);
            Label(cr, std::string("\u266A ") + kMusic[k % 12], {b.x + 6, b.y + 4, b.w - 12, b.h - 8});
            return;
        }
        if ((k = NumberAfter(label, "CAPTION ")) >= 0 && image != 26) {
            Label(cr, kSetupCaptions[k % 5], b, 0xFFFFFFFF, false);
            return;
        }
        if ((k = NumberAfter(label, "ROW ")) >= 0) {
            const bool selected = b.x < 250 || image == 27;
            if (image == 27) {
                Label(cr, WordsOf(image, label), b);
                return;
            }
            DrawPlate(cr, b.x, b.y, b.w, b.h, selected ? PlateStyle::Gold : PlateStyle::Dark);
            Label(cr, kOptionRows[k % 8], {b.x + 8, b.y + 8, b.w - 16, b.h - 16},
                  selected ? 0xFF3A1A00 : 0xFFC0C8E0);
            return;
        }
        if ((k = NumberAfter(label, "ON OFF ")) >= 0 || (k = NumberAfter(label, "SIZE ")) >= 0) {
            const bool selected = b.x < 750;
            static const char* const kSizes[4] = {"640x480", "800x600", "1024x768", "1280x960"};
            const std::string word = StartsWith(label, "ON") ? (k == 0 ? "ON" : "OFF") : kSizes[k % 4];
            // The scene sets the choices 150 to 190 apart: the plate keeps to the cell's left.
            const double pw = StartsWith(label, "ON") ? 180 : 148;
            DrawPlate(cr, b.x + 4, b.y + 8, pw - 8, b.h - 16, selected ? PlateStyle::Gold : PlateStyle::Dark);
            Label(cr, word, {b.x + 10, b.y + 14, pw - 20, b.h - 28}, selected ? 0xFF3A1A00 : 0xFFA0A8C0);
            return;
        }
        if ((k = NumberAfter(label, "WARN ")) >= 0) {
            Warning(cr, b, k == 1);
            return;
        }
        if ((k = NumberAfter(label, "BALLOON ")) >= 0 || (k = NumberAfter(label, "ROLL ")) >= 0)
            return; // drawn by the story's own writer
        if (StartsWith(label, "COUNT ")) {
            Digit(cr, WordsOf(image, label), b, 0xFFFFFFFF, label == "COUNT 4" ? 0xFFFF8040 : 0xFF60C0FF);
            return;
        }
        if (image == 28 && (label == "R1" || label == "R3")) {
            CounterIcon(b, label == "R1");
            return;
        }
        if (image == 26 && (label == "CAPTION 0" || label == "COLUMNS")) {
            // Each heading over its column, where the records board draws the
            // values: the stage board's tallies right-aligned at 600, 715 and
            // 830, each with its "x" after it. The last tally (falls, at 945)
            // lies past the picture's right end and goes unheaded.
            struct Heading {
                const char* word;
                double centre;
            };
            static const Heading kStage[] = {{"RANK", 85}, {"SCORE", 230}, {"DATE", 420}, {"FLAPS", 575},
                                             {"KO", 690},   {"HITS", 790}};
            static const Heading kNames[] = {{"RANK", 85}, {"NAME", 170}, {"SCORE", 500}, {"DATE", 780}};
            DrawPlate(cr, b.x, b.y, b.w, b.h, PlateStyle::Menu);
            const bool stage = label == "CAPTION 0";
            const Heading* first = stage ? kStage : kNames;
            const std::size_t count = stage ? std::size(kStage) : std::size(kNames);
            for (std::size_t i = 0; i < count; ++i) {
                const double half = std::min(55.0, b.w - first[i].centre);
                Label(cr, first[i].word, {b.x + first[i].centre - half, b.y + 4, 2 * half, b.h - 8});
            }
            return;
        }
        if (label == "SCREEN TITLE") { // a bar: the row's caption slides over it
            DrawPlate(cr, b.x, b.y, b.w, b.h, PlateStyle::Menu);
            return;
        }
        if (label == "SPEED" || label == "LEVEL") { // the setup puts the colon 90 to the right
            DrawWord(cr, label, b.x, b.y + 6, b.w - 22, b.h - 12);
            return;
        }
        if (image == 25 && label == "TITLE") {
            Word(label, "OPTIONS", b);
            return;
        }
        if (const std::string text = WordsOf(image, label); !text.empty()) {
            Word(label, text, b);
            return;
        }
        if (label == "LOGO") {
            DrawLogo(cr, b.x, b.y, b.w, b.h);
            return;
        }
        if (label == "MAKER LOGO") {
            Emblem(cr, {b.x + b.w * 0.35, b.y + 10, b.w * 0.3, b.h * 0.55}, 0xFF2A4AA0);
            TextStyle t;
            t.size = b.h * 0.2;
            t.fill = 0xFF1A2A70;
            t.spacing = 6;
            TextInBox(cr, "VELMORIN", b.x, b.y + b.h * 0.62, b.w, b.h * 0.25, t);
            TextStyle s;
            s.size = b.h * 0.08;
            s.heavy = false;
            s.fill = 0xFF4A5A90;
            s.spacing = 3;
            TextInBox(cr, "GAME STUDIO", b.x, b.y + b.h * 0.86, b.w, b.h * 0.12, s);
            return;
        }
        if ((k = NumberAfter(label, "STRIP ")) >= 0) {
            Strip(k, b);
            return;
        }
        if (label == "TAG ARROW") {
            // Drawn above its racer (and flipped below it): a wedge whose
            // point sits on the racer.
            DownWedge(cr, b, 1.5);
            return;
        }
        if (image == 26 && label == "A") {
            // The name tables' scroll arrow: drawn as it is under the list
            // (more below), mirrored top to bottom over it (more above).
            DownWedge(cr, {b.x + 3, b.y + 3, b.w - 6, b.h - 6}, 2.5);
            return;
        }
        if (label == "C" || label == "CURSOR" || label == "CURSOR B" || label == "ARROW" || label == "AR" ||
            label == "RIGHT") {
            if (label == "CURSOR" || label == "CURSOR B") {
                // The setup lays the cell with its top-left corner at what it
                // points to; a frame round the whole cell would box the name beside it.
                Arrow(cr, {b.x, b.y, b.w * 0.4, b.h * 0.4}, kPi / 4);
            } else {
                Arrow(cr, b, 0);
            }
            return;
        }
        if (label == "LEFT" || label == "UP" || label == "DOWN") {
            Arrow(cr, b, label == "LEFT" ? kPi : label == "UP" ? -kPi / 2 : kPi / 2, 0xFFC0D8FF);
            return;
        }
        if (label == "ARROWS") {
            Arrow(cr, {b.x, b.y, b.w / 2, b.h}, kPi);
            Arrow(cr, {b.x + b.w / 2, b.y, b.w / 2, b.h}, 0);
            return;
        }
        if (label == "THUMB") {
            RoundedRect(cr, b.x + 3, b.y + 1, b.w - 6, b.h - 2, 4);
            SetColour(cr, 0xFFC0D8FF);
            cairo_fill(cr);
            return;
        }
        if (label == "GAUGE FRAME" || label == "GAUGE FILL" || label == "GAUGE MASK") {
            Gauge(cr, b, label == "GAUGE FRAME" ? 0 : label == "GAUGE FILL" ? 1 : 2);
            return;
        }
        if (label == "GOAL LINE") {
            GoalLine(cr, b);
            return;
        }
        if (StartsWith(label, "ORNAMENT")) {
            // The result turns these about their centres at (15, 30) and
            // (15, 170): the left part of each cell lies off the screen, so the
            // emblem keeps to what shows, right of the middle and, for the
            // upper one, below the top edge.
            const bool upper = label == "ORNAMENT 1";
            Emblem(cr, {b.x + 72, b.y + (upper ? 48 : 28), 84, 84}, upper ? 0xFFD0A030 : 0xFFC04040);
            return;
        }
        if (image == 21 && label == "T") {
            // A rosette that turns at the result's corners, centred on them.
            const double cx = b.x + b.w / 2, cy = b.y + b.h / 2, r = std::min(b.w, b.h) * 0.45;
            StarPath(cr, cx, cy, r, r * 0.55);
            SetColour(cr, 0xB0FFE8A0);
            cairo_fill(cr);
            cairo_arc(cr, cx, cy, r * 0.3, 0, 2 * kPi);
            SetColour(cr, 0xD0FFFFFF);
            cairo_fill(cr);
            return;
        }
        if (label == "EMBLEM") {
            Emblem(cr, b, 0xFFD0A030);
            return;
        }
        if (label == "EMBLEM 1" || label == "EMBLEM 2") {
            EmblemHalf(cr, b, label == "EMBLEM 1");
            return;
        }
        if (label == "B" || label == "S" || label == "I" || label == "G" || label == "DIST" || label == "T") {
            Icon(label, b);
            return;
        }
        if ((k = NumberAfter(label, "P")) >= 0 || label == "P") {
            // A racer's marker: a disc in the player colours.
            static const D3DCOLOR kPlayers[5] = {0xFFE04040, 0xFF4070E0, 0xFF40B040, 0xFFE0C040, 0xFFA0A0A0};
            const double r = std::min(b.w, b.h) * 0.4;
            cairo_arc(cr, b.x + b.w / 2, b.y + b.h / 2, r, 0, 2 * kPi);
            SetColour(cr, kPlayers[k < 0 ? 4 : k % 5]);
            cairo_fill_preserve(cr);
            SetColour(cr, 0xFFFFFFFF);
            cairo_set_line_width(cr, 2);
            cairo_stroke(cr);
            return;
        }
        if (label == "HIGHLIGHT") {
            // A frame only: the player's panel and racer show through it.
            Frame(cr, {b.x + 6, b.y + 6, b.w - 12, b.h - 12}, 0xFFFFE060, 8, false);
            return;
        }
        if (label == "ABSENT") {
            Frame(cr, {b.x + 6, b.y + 6, b.w - 12, b.h - 12}, 0xFF606880, 4, true);
            Label(cr, "NO ENTRY", {b.x + 10, b.y + b.h * 0.4, b.w - 20, std::min(60.0, b.h * 0.2)}, 0xFF8088A0);
            return;
        }
        if (label == "STAMP") {
            const double cx = b.x + b.w / 2, cy = b.y + b.h / 2, r = std::min(b.w, b.h) * 0.42;
            cairo_set_line_width(cr, r * 0.08);
            SetColour(cr, 0xE0E03030);
            cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
            cairo_stroke(cr);
            cairo_arc(cr, cx, cy, r * 0.85, 0, 2 * kPi);
            cairo_stroke(cr);
            cairo_save(cr);
            cairo_translate(cr, cx, cy);
            cairo_rotate(cr, -0.25);
            Digit(cr, "READY!", {-r * 0.8, -r * 0.35, r * 1.6, r * 0.7}, 0xFFE03030, 0xFFB01818);
            cairo_restore(cr);
            return;
        }
        if (label == "SETUP PANEL") {
            // Laid at (420, 375): the plate holds the music row (its picture at
            // 590, 540, its arrows at 515 and 950), below the preview's frame
            // and right of the racers' rows, which the cell's left part would cross.
            Frame(cr, {b.x + 120, b.y + 132, b.w - 122, b.h - 134}, 0xFFB8D0FF, 4, true);
            return;
        }
        if (label == "SLOT") {
            // Laid at x 320 on a plate 500 wide: the frame round the racer's
            // window (380 - 494) ends with the plate.
            Frame(cr, {b.x + 2, b.y + 2, 176, b.h - 4}, 0xFFB8D0FF, 4, false);
            return;
        }
        if (label == "WINDOW" || label == "FRAME" || label == "PREVIEW FRAME" ||
            label == "PANEL" || label == "EDITED" || label == "SLOT" || label == "NAME BOX") {
            // Frames that a model or a picture shows through stay clear inside.
            const bool filled = label == "WINDOW" || label == "PANEL" || label == "NAME BOX";
            Frame(cr, {b.x + 2, b.y + 2, b.w - 4, b.h - 4}, label == "EDITED" ? 0xFFFFFFFF : 0xFFB8D0FF,
                  std::max(3.0, std::min(b.w, b.h) * 0.02), filled);
            return;
        }
        if (label == "SCREEN") {
            // The glass over the setup's preview window (laid at 620, 170 -
            // 912, 400 on the screen, the cover at 592, 164): a rim round the
            // window and a faint sheen, the captured race showing through.
            const Box glass{b.x + 28, b.y + 6, 292, 230};
            RoundedRect(cr, glass.x - 3, glass.y - 3, glass.w + 6, glass.h + 6, 10);
            SetColour(cr, 0xFFB8D0FF);
            cairo_set_line_width(cr, 4);
            cairo_stroke(cr);
            cairo_save(cr);
            RoundedRect(cr, glass.x, glass.y, glass.w, glass.h, 8);
            cairo_clip(cr);
            cairo_move_to(cr, glass.x, glass.y);
            cairo_line_to(cr, glass.x + glass.w * 0.55, glass.y);
            cairo_line_to(cr, glass.x + glass.w * 0.25, glass.y + glass.h);
            cairo_line_to(cr, glass.x, glass.y + glass.h);
            cairo_close_path(cr);
            SetColour(cr, 0x18FFFFFF);
            cairo_fill(cr);
            cairo_restore(cr);
            return;
        }
        if (label == "DIAL") {
            // The stage dial, turned 60 degrees a stage: a knob and its pointer.
            const double cx = b.x + b.w / 2, cy = b.y + b.h / 2, r = std::min(b.w, b.h) / 2 - 2;
            cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
            FillVertical(cr, cy - r, cy + r, 0xFFE8F0FF, 0xFF6878A8);
            cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
            SetColour(cr, 0xFF202848);
            cairo_set_line_width(cr, 2);
            cairo_stroke(cr);
            cairo_move_to(cr, cx, cy - r + 2);
            cairo_line_to(cr, cx + r * 0.3, cy);
            cairo_line_to(cr, cx - r * 0.3, cy);
            cairo_close_path(cr);
            SetColour(cr, 0xFFE04040);
            cairo_fill(cr);
            return;
        }
        if (label == "NOTE 1" || label == "NOTE 2") {
            Note(b, label == "NOTE 2");
            return;
        }
        if (label == "BACKDROP" && image == 31) {
            DrawLandscape(cr, b.x, b.y, b.w, b.h, Sky::Night, 77u);
            cairo_rectangle(cr, b.x, b.y, b.w, b.h);
            SetColour(cr, 0x60000010);
            cairo_fill(cr);
            return;
        }
        if (label == "BACKDROP") {
            cairo_rectangle(cr, b.x, b.y, b.w, b.h);
            FillVertical(cr, b.y, b.y + b.h, 0xFF203060, 0xFF101828);
            DrawSky(cr, b.x, b.y, b.w, b.h * 0.5, Sky::Dusk, 91u, true);
            return;
        }
        if (label == "BAR" || label == "RULE" || StartsWith(label, "ROW LINE") || label == "NAME LINE" ||
            label == "LINE" || label == "SEP" || label == "GUARD" || label == "ROW BACK" || label == "BAND" ||
            label == "BAND FOUR" || label == "NAME PLATE" || label == "BANNER" || label == "L" || label == "R" ||
            label == "K") {
            Bar(label, b);
            return;
        }
        Ornament(cr, b, n);
    }

    void Word(const std::string& label, const std::string& text, const Box& b)
    {
        cairo_t* cr = m_cr;
        const bool japanese = StartsWith(label, "HEADER");
        const int image = m_l.image;
        // Menu items stand on their own; buttons and captions on plates.
        const bool plated = image == 21 || image == 32 || label == "START" || StartsWith(label, "PAGE") ||
                            label == "TAB 1" || label == "TABLE HEADING" || label == "UPLOAD" ||
                            label == "UPLOADED" || label == "FAILED" || label == "FINISHED" || label == "SENDING" ||
                            label == "YES" || label == "NO" || label == "SCREEN TITLE" || label == "TITLE BAR" ||
                            StartsWith(label, "MESSAGE") || label == "COLUMNS" || label == "CAPTION 0";
        const bool small = b.w < 60 || b.h < 30;
        if (image == 1) { // the title's menu: drawn from the item's left edge, as the menu places them
            TextStyle t;
            t.size = b.h * 0.8;
            t.fill = 0xFFFFFFFF;
            t.fillBottom = 0xFFFFD870;
            t.outline = 0xFF141830;
            t.outlineWidth = 2.5;
            double tw = 0, th = 0;
            MeasureText(text, t, &tw, &th);
            if (tw > b.w - 10)
                t.size *= (b.w - 10) / tw;
            TextAt(cr, text, b.x + 4, b.y + b.h / 2, t);
            return;
        }
        if (label == "WIN" || label == "LOSE" || label == "DRAW" || label == "GOAL SIGN" ||
            label == "STAGE CLEAR" || label == "GAME OVER" || label == "NEG") {
            const D3DCOLOR bottom = label == "LOSE" || label == "GAME OVER" ? 0xFF80A0FF : 0xFFFFB020;
            // The result centres its captions over the racers' panels, 200
            // wide and 210 apart: a wider word runs into its neighbour's.
            const double w = image == 21 && label != "NEG" ? std::min(b.w - 8, 184.0) : b.w - 8;
            Digit(cr, text, {b.x + (b.w - w) / 2, b.y + 4, w, b.h - 8}, 0xFFFFFFFF, bottom);
            return;
        }
        // The menus of the race, result and name entry lie over the game-over
        // banner and the record tables with only a dim between: their items
        // stand on plates so the words behind never show through theirs.
        static const std::set<std::string> kMenuItems = {
            "BACK TO RACE", "RETRY", "CHARA SELECT", "VERSUS SETUP", "TITLE",      "QUESTION",
            "YES",          "NO",    "CONTINUE",     "GIVE UP",      "ONLINE ROOM"};
        const bool menuItem = image == 21 && kMenuItems.count(label) != 0;
        if (image == 26 && (label == "YES" || label == "NO")) {
            // The upload question's answers: the chosen one (the first pair)
            // lit, the other plain.
            const bool chosen = b.x < 280;
            DrawPlate(cr, b.x, b.y, b.w, b.h, chosen ? PlateStyle::Gold : PlateStyle::Dark);
            Label(cr, text, {b.x + 10, b.y + 4, b.w - 20, b.h - 8}, chosen ? 0xFF3A1A00 : 0xFF9098B0);
            return;
        }
        if ((plated && !small && image != 21) || menuItem) {
            DrawPlate(cr, b.x, b.y, b.w, b.h, label == "START" ? PlateStyle::Gold : PlateStyle::Menu);
            Label(cr, text, {b.x + 10, b.y + 4, b.w - 20, b.h - 8}, label == "START" ? 0xFF3A1A00 : 0xFFFFFFFF,
                  true, japanese);
            return;
        }
        if (small) {
            Digit(cr, text, b);
            return;
        }
        DrawWord(cr, text, b.x + 4, b.y + 2, b.w - 8, b.h - 4, 0xFFFFFFFF, 0xFFFFD870, japanese);
    }

    void Strip(int k, const Box& b)
    {
        cairo_t* cr = m_cr;
        // Three bands that drift over the title: clouds, a flock of stars, a meadow of leaves.
        Scatter s(static_cast<unsigned>(100 + k));
        if (k == 1) {
            for (int i = 0; i < 9; ++i) {
                const double size = b.h * s.Between(0.25, 0.45);
                const double cx = b.x + s.Between(size, b.w - size), cy = b.y + s.Between(0.3, 0.7) * b.h;
                SetColour(cr, 0x70FFFFFF);
                cairo_save(cr);
                cairo_translate(cr, cx, cy);
                cairo_scale(cr, size, size * 0.4);
                cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
                cairo_restore(cr);
                cairo_fill(cr);
            }
        } else if (k == 2) {
            for (int i = 0; i < 24; ++i) {
                // Whole inside the band: the title draws it again a width on as it drifts.
                const double cx = b.x + s.Between(35, b.w - 35), cy = b.y + s.Between(0.3, 0.7) * b.h;
                const double r = s.Between(4, 11);
                Glow(cr, cx, cy, r * 3, 0x50FFF0B0);
                StarPath(cr, cx, cy, r, r * 0.42, s.Between(0, 1));
                SetColour(cr, 0xC0FFF8D0);
                cairo_fill(cr);
            }
        } else {
            for (int i = 0; i < 30; ++i) {
                const double cx = b.x + s.Between(16, b.w - 16), cy = b.y + s.Between(0.15, 0.85) * b.h;
                const double r = s.Between(6, 14);
                cairo_save(cr);
                cairo_translate(cr, cx, cy);
                cairo_rotate(cr, s.Between(0, 2 * kPi));
                cairo_scale(cr, r, r * 0.45);
                cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
                cairo_restore(cr);
                SetColour(cr, WithAlpha(Mix(0xFF60C040, 0xFFF0A030, s.Next()), 0.8));
                cairo_fill(cr);
            }
        }
    }

    void Icon(const std::string& label, const Box& b)
    {
        cairo_t* cr = m_cr;
        const double cx = b.x + b.w / 2, cy = b.y + b.h / 2, r = std::min(b.w, b.h) * 0.42;
        if (label == "B") { // barrier
            cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
            SetColour(cr, 0xFF60C0FF);
            cairo_fill(cr);
        } else if (label == "S") { // spell
            StarPath(cr, cx, cy, r * 1.1, r * 0.5);
            SetColour(cr, 0xFFFFD040);
            cairo_fill(cr);
        } else if (label == "I") { // item
            RoundedRect(cr, cx - r, cy - r, 2 * r, 2 * r, r * 0.3);
            SetColour(cr, 0xFFFF7070);
            cairo_fill(cr);
        } else if (label == "G") {
            RoundedRect(cr, b.x + 1, b.y + 1, b.w - 2, b.h - 2, 3);
            FillVertical(cr, b.y, b.y + b.h, 0xFF80FF80, 0xFF208040);
        } else if (label == "T") {
            cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
            SetColour(cr, 0xFFFFFFFF);
            cairo_set_line_width(cr, 4);
            cairo_stroke(cr);
            cairo_move_to(cr, cx, cy);
            cairo_line_to(cr, cx, cy - r * 0.7);
            cairo_move_to(cr, cx, cy);
            cairo_line_to(cr, cx + r * 0.5, cy);
            cairo_stroke(cr);
        } else { // distance: a flag
            SetColour(cr, 0xFFFFFFFF);
            cairo_rectangle(cr, b.x + b.w * 0.25, b.y + 4, 3, b.h - 8);
            cairo_fill(cr);
            cairo_move_to(cr, b.x + b.w * 0.25 + 3, b.y + 4);
            cairo_line_to(cr, b.x + b.w * 0.85, b.y + b.h * 0.25);
            cairo_line_to(cr, b.x + b.w * 0.25 + 3, b.y + b.h * 0.45);
            cairo_close_path(cr);
            SetColour(cr, 0xFFFF5050);
            cairo_fill(cr);
        }
    }

    // The arcade counter's icon: a mushroom for the ones collected, a
    // knock-out star for the enemies and racers sent off.
    void CounterIcon(const Box& b, bool mushroom)
    {
        cairo_t* cr = m_cr;
        const double cx = b.x + b.w / 2, cy = b.y + b.h / 2, r = std::min(b.w, b.h) * 0.42;
        if (mushroom) {
            RoundedRect(cr, cx - r * 0.3, cy - r * 0.1, r * 0.6, r * 1.0, r * 0.2);
            SetColour(cr, 0xFFF4E8D0);
            cairo_fill(cr);
            cairo_arc(cr, cx, cy, r, kPi, 2 * kPi);
            cairo_close_path(cr);
            SetColour(cr, 0xFFE03A30);
            cairo_fill(cr);
            for (const double dx : {-0.5, 0.0, 0.5}) {
                cairo_arc(cr, cx + dx * r, cy - r * (dx == 0.0 ? 0.65 : 0.35), r * 0.16, 0, 2 * kPi);
                SetColour(cr, 0xFFFFFFFF);
                cairo_fill(cr);
            }
        } else {
            StarPath(cr, cx, cy, r * 1.1, r * 0.45);
            SetColour(cr, 0xFFFFC030);
            cairo_fill_preserve(cr);
            SetColour(cr, 0xFF201810);
            cairo_set_line_width(cr, 2);
            cairo_stroke(cr);
        }
    }

    void Note(const Box& b, bool two)
    {
        cairo_t* cr = m_cr;
        const double u = std::min(b.w, b.h) / 10;
        SetColour(cr, two ? 0xFFFFB0E0 : 0xFFB0E0FF);
        const double x0 = b.x + b.w * 0.3, y0 = b.y + b.h * 0.75;
        cairo_save(cr);
        cairo_translate(cr, x0, y0);
        cairo_scale(cr, u * 1.4, u);
        cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
        cairo_restore(cr);
        cairo_fill(cr);
        cairo_rectangle(cr, x0 + u * 1.1, y0 - u * 6, u * 0.5, u * 6);
        cairo_fill(cr);
        if (two) {
            cairo_save(cr);
            cairo_translate(cr, x0 + u * 4, y0 - u);
            cairo_scale(cr, u * 1.4, u);
            cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
            cairo_restore(cr);
            cairo_fill(cr);
            cairo_rectangle(cr, x0 + u * 5.1, y0 - u * 7, u * 0.5, u * 6);
            cairo_rectangle(cr, x0 + u * 1.1, y0 - u * 6, u * 4.5, u * 1.2);
            cairo_fill(cr);
        } else {
            cairo_move_to(cr, x0 + u * 1.6, y0 - u * 6);
            cairo_curve_to(cr, x0 + u * 3.5, y0 - u * 5, x0 + u * 3.5, y0 - u * 3.5, x0 + u * 2.5, y0 - u * 2.5);
            cairo_set_line_width(cr, u * 0.6);
            cairo_stroke(cr);
        }
    }

    void Bar(const std::string& label, const Box& b)
    {
        cairo_t* cr = m_cr;
        if (label == "L" || label == "R") {
            Arrow(cr, b, label == "L" ? kPi : 0, 0xFFC0D8FF);
        } else if (label == "K") {
            RoundedRect(cr, b.x + 4, b.y + 2, b.w - 8, b.h - 4, 6);
            FillVertical(cr, b.y, b.y + b.h, 0xFFFFFFFF, 0xFFFFC040);
        } else if (b.h <= 16 || b.w <= 16) {
            RoundedRect(cr, b.x, b.y, b.w, b.h, std::min(b.w, b.h) / 2);
            FillVertical(cr, b.y, b.y + b.h, 0xFFE0ECFF, 0xFF6080C0);
        } else {
            DrawPlate(cr, b.x, b.y, b.w, b.h, label == "ROW BACK" ? PlateStyle::Dark : PlateStyle::Glass);
        }
    }

    cairo_t* m_cr;
    const SceneImageLayout& m_l;
    int m_cutWidth = 0; // the width the scene cuts the cell being drawn at
};

// Pictures drawn whole: the backgrounds, the large portraits, the notices.
void DrawWhole(cairo_t* cr, const SceneImageLayout& l)
{
    const double w = l.width, h = l.height;
    const int image = l.image;
    if (image == 0) { // the title's background: a bright day over the woods
        DrawLandscape(cr, 0, 0, w, h, Sky::Day, 11u);
        for (int k = 0; k < 3; ++k)
            DrawFlyer(cr, k + 1, w * (0.2 + 0.3 * k), h * (0.45 - 0.08 * k), 50 - 10 * k, true);
    } else if (image == 2) { // the selects' background: a dusk sky with a pattern of stars
        DrawSky(cr, 0, 0, w, h, Sky::Dusk, 12u);
        Scatter s(13u);
        for (int i = 0; i < 60; ++i) {
            StarPath(cr, s.Between(0, w), s.Between(0, h), s.Between(6, 16), 4, s.Between(0, 1));
            SetColour(cr, 0x40FFFFFF);
            cairo_fill(cr);
        }
        cairo_rectangle(cr, 0, 0, w, h);
        SetColour(cr, 0x50101030);
        cairo_fill(cr);
    } else if (image >= 7 && image <= 12) { // a character's large picture on the one-player select
        const int c = image - 7;
        Glow(cr, w * 0.3, h * 0.45, h * 0.55, WithAlpha(CharacterColour(c), 0.7));
        DrawCharacter(cr, c, w * 0.02, h * 0.12, w * 0.56, h * 0.88, false);
        DrawWord(cr, CharacterName(c), w * 0.05, h * 0.04, w * 0.5, h * 0.12);
    } else if (image == 29) { // the notice of the sixth racer
        cairo_rectangle(cr, 0, 0, w, h);
        SetColour(cr, 0xC0101030);
        cairo_fill(cr);
        Glow(cr, w / 2, h * 0.45, h * 0.5, WithAlpha(CharacterColour(5), 0.8));
        DrawCharacter(cr, 5, w * 0.3, h * 0.18, w * 0.4, h * 0.55, false);
        DrawWord(cr, "A NEW RACER HAS JOINED!", w * 0.1, h * 0.04, w * 0.8, h * 0.12);
        DrawWord(cr, CharacterName(5), w * 0.3, h * 0.76, w * 0.4, h * 0.14);
    } else if (image == 30) { // the arcade's game over
        DrawSky(cr, 0, 0, w, h, Sky::Night, 14u);
        cairo_rectangle(cr, 0, 0, w, h);
        SetColour(cr, 0x80000000);
        cairo_fill(cr);
        DrawWord(cr, "GAME OVER", w * 0.15, h * 0.38, w * 0.7, h * 0.2, 0xFFFFFFFF, 0xFF8098FF);
    } else {
        DrawLandscape(cr, 0, 0, w, h, Sky::Dusk, static_cast<unsigned>(image));
    }
}

} // namespace

const char* NameEntryCharacter(int k) { return k >= 0 && k < 90 ? kNameCharacters[k] : " "; }

std::string SceneCellWords(int image, const std::string& label) { return WordsOf(image, label); }

bool SceneImageHasAlpha(const SceneImageLayout& layout)
{
    // The full-screen backgrounds are opaque; everything else is drawn over something.
    return layout.image != 0 && layout.image != 2 && layout.image != 30;
}

std::vector<D3DCOLOR> DrawSceneImage(const SceneImageLayout& layout)
{
    Canvas canvas(static_cast<int>(layout.width), static_cast<int>(layout.height));
    if (layout.cells.empty()) {
        DrawWhole(canvas.cr(), layout);
    } else {
        ImageArt art(canvas.cr(), layout);
        unsigned n = 0;
        for (const ImageCell& cell : layout.cells)
            art.Cell(cell, n++);
    }
    return canvas.Pixels();
}

} // namespace sample
