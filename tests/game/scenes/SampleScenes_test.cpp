// What the boot and the scene set open from the sample data set, read as
// they read it: the loading picture, the screen images at the sizes their
// cells need, the music (each longer than its loop start), effects and
// title voices with their "Y" names, and the opening film.
#include "game/race/RaceFixture.h"

#include "engine/graphics/Texture.h"
#include "engine/movie/Movie.h"
#include "engine/sound/SoundBuffer.h"
#include "game/base/ImageSprite.h"
#include "game/base/SoundHandle.h"
#include "game/race/RaceTypes.h"
#include "game/scenes/ArcadeStoryTables.h"
#include "game/scenes/SceneAssets.h"
#include "platform/d3d9/ImageDecode.h"
#include "platform/dshow/DShowTesting.h"
#include "platform/win32/Com.h"
#include "platform/win32/File.h"
#include "platform/win32/Time.h"
#include "support/InkShapes.h"
#include "support/SoundFiles.h"
#include "tools/sampledata/ArcadeTips.h"
#include "tools/sampledata/OpeningFilm.h"
#include "tools/sampledata/SceneArt.h"
#include "tools/sampledata/SceneImageCells.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>

namespace racetest {
namespace {

// Mean difference per channel between a decoded bottom-up BGR24 frame and
// the film's own top-down RGB24 drawing of frame n.
double FilmDifference(const BYTE* bgr, int n)
{
    const auto drawn = sample::OpeningFilmFrame(n);
    const int w = sample::kFilmWidth, h = sample::kFilmHeight;
    double sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(bgr[(std::size_t(h - 1 - y) * w + x) * 3 + 2 - c]) -
                                int(drawn[(std::size_t(y) * w + x) * 3 + c]));
    return sum / (double(w) * h * 3);
}

struct PackCase {
    const char* file;
    const char* tag;
};

// Every pack of the scene set with its tag.
constexpr PackCase kScenePacks[] = {
    {"Console/Load.gpk", kLoadPackTag},  {"Console/Data.gpk", kConsolePackTag},
    {"Sound/Bgm/Data.gpk", "Bgm"},       {"Sound/SE/Data.gpk", "SE"},
    {"Sound/Voice/Title/Data.gpk", "Voice"},
};

bool OpenScenePack(CqenPackFile& pack, const PackCase& c)
{
    return pack.OpenKeyed(SampleData(c.file).c_str(), Crc32String(c.tag), kGameKeyByte);
}

TEST(SampleScenePacks, EachOpensWithItsTagAndIsRefusedWithAnother)
{
    for (std::size_t i = 0; i < std::size(kScenePacks); ++i) {
        SCOPED_TRACE(kScenePacks[i].file);
        CqenPackFile pack;
        EXPECT_TRUE(OpenScenePack(pack, kScenePacks[i])) << pack.GetErrorText();
        // The neighbour's tag, and the folder name the title voices must not use.
        CqenPackFile wrong;
        EXPECT_FALSE(OpenScenePack(wrong, {kScenePacks[i].file, kScenePacks[(i + 1) % std::size(kScenePacks)].tag}));
        EXPECT_FALSE(OpenScenePack(wrong, {kScenePacks[i].file, "Title"}));
    }
}

TEST(SampleSceneImages, TheInventoryCoversEveryImageOnceAndItsCellsFit)
{
    std::set<int> seen;
    for (const sample::SceneImageLayout& l : sample::SceneImageInventory()) {
        SCOPED_TRACE(kSceneImageNames[l.image]);
        EXPECT_TRUE(seen.insert(l.image).second);
        for (const sample::ImageCell& c : l.cells) {
            EXPECT_TRUE(c.left >= 0 && c.top >= 0 && c.left < c.right && c.top < c.bottom) << c.label;
            EXPECT_TRUE(c.right <= int(l.width) && c.bottom <= int(l.height)) << c.label;
        }
    }
    EXPECT_EQ(seen.size(), std::size_t(kSceneImageCount));
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), kSceneImageCount - 1);
}

// Every cell the scenes cut out shows something: a cell the drawing does
// not know comes out blank, and the scene then draws nothing where it
// should show a word, a digit or a frame.
TEST(SampleSceneImages, EveryCellIsDrawnOn)
{
    for (const sample::SceneImageLayout& l : sample::SceneImageInventory()) {
        if (l.cells.empty())
            continue;
        SCOPED_TRACE(kSceneImageNames[l.image]);
        const std::vector<D3DCOLOR> px = sample::DrawSceneImage(l);
        ASSERT_EQ(px.size(), std::size_t(l.width) * l.height);
        for (const sample::ImageCell& c : l.cells) {
            if (l.image == 26 && c.label == "90")
                continue; // the name entry's blank character, blank by design
            std::size_t inked = 0;
            for (int y = c.top; y < c.bottom; ++y)
                for (int x = c.left; x < c.right; ++x)
                    inked += (px[std::size_t(y) * l.width + x] >> 24) >= 128 ? 1 : 0;
            const std::size_t area = std::size_t(c.right - c.left) * (c.bottom - c.top);
            EXPECT_GE(inked * 50, area) << c.label << " is all but empty";
        }
    }
}

const sample::SceneImageLayout& LayoutOf(int image)
{
    for (const sample::SceneImageLayout& l : sample::SceneImageInventory())
        if (l.image == image)
            return l;
    static const sample::SceneImageLayout none{};
    return none;
}

// A cell by the rectangle a scene cuts, with what it should hold.
struct CellCase {
    int image, left, top, right, bottom;
    const char* text;
};

// The cell a scene cuts out at that rectangle, found by the rectangle.
const sample::ImageCell* CellAt(const sample::SceneImageLayout& l, int left, int top, int right, int bottom)
{
    for (const sample::ImageCell& c : l.cells)
        if (c.left == left && c.top == top && c.right == right && c.bottom == bottom)
            return &c;
    return nullptr;
}

// The words of the cell a scene cuts out at (left, top, right, bottom) of
// an image, found by the rectangle the scene uses, never by its label.
std::string WordsAt(int image, int left, int top, int right, int bottom)
{
    const sample::ImageCell* c = CellAt(LayoutOf(image), left, top, right, bottom);
    return c != nullptr ? sample::SceneCellWords(image, c->label) : "(no cell)";
}

// What the race screens say where a player reads them: the countdown by
// step, the challenge rows, the arcade counter.
TEST(SampleSceneWords, EachRaceCellSaysWhatItsPlaceInTheRaceMeans)
{
    const CellCase cases[] = {
        // The countdown's pictures by step: three, two, one, GO, the goal banner.
        {13, 790, 440, 950, 640, "3"},
        {13, 630, 440, 790, 640, "2"},
        {13, 470, 440, 630, 640, "1"},
        {13, 0, 640, 640, 830, "GO!"},
        {13, 0, 830, 640, 1020, "GOAL!"},
        // The challenge's rows: score, rank, the online table's top, the best.
        {27, 0, 0, 110, 40, "SCORE"},
        {27, 110, 0, 220, 40, "RANK"},
        {27, 0, 40, 110, 80, "ONLINE TOP"},
        {27, 110, 40, 220, 80, "BEST"},
        // The arcade counter reads 05/30; its icons carry no words.
        {28, 200, 300, 250, 360, "/"},
        {28, 300, 240, 350, 300, ""},
        {28, 300, 300, 350, 360, ""},
    };
    for (const CellCase& c : cases)
        EXPECT_EQ(WordsAt(c.image, c.left, c.top, c.right, c.bottom), c.text)
            << "image " << c.image << " at " << c.left << "," << c.top;
}

// The lobby's and room's frames are laid from 8x8 tiles, the centre one
// stretched across whole panels: each tile is the frame's fill with its
// edge only on the sides its name gives, never a picture of its own.
TEST(SampleSceneImages, TheLobbyFrameTilesAreFillAndEdgesOnly)
{
    const sample::SceneImageLayout& l = LayoutOf(31);
    ASSERT_FALSE(l.cells.empty());
    const std::vector<D3DCOLOR> px = sample::DrawSceneImage(l);
    const auto at = [&](int x, int y) { return px[std::size_t(y) * l.width + x]; };
    int tiles = 0;
    for (const sample::ImageCell& c : l.cells) {
        const std::string& n = c.label;
        if (c.right - c.left != 8 || c.bottom - c.top != 8 || n[0] == 'H' || n == "BAR")
            continue;
        ++tiles;
        SCOPED_TRACE(n);
        const bool top = n.find('T') != std::string::npos, bottom = n.find('B') != std::string::npos;
        const bool left = n.find('L') != std::string::npos, right = n.find('R') != std::string::npos;
        // The 4x4 middle is plain fill; so is every texel off the named edges.
        const D3DCOLOR fill = at(c.left + 4, c.top + 4);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool edge = (top && y < 2) || (bottom && y >= 6) || (left && x < 2) || (right && x >= 6);
                if (!edge)
                    EXPECT_EQ(at(c.left + x, c.top + y), fill) << "texel " << x << "," << y;
                else
                    EXPECT_NE(at(c.left + x, c.top + y), fill) << "edge texel " << x << "," << y;
            }
    }
    EXPECT_EQ(tiles, 18) << "two frame styles of nine tiles";
}

// Each arcade stage's explanation tells that stage's own rule: the count it
// asks for, that the goal ends it when a count is the aim, and rivals only
// where there are any.
TEST(SampleArcadeTips, EachStageTellsItsOwnRule)
{
    std::set<std::string> cards;
    for (int stage = 0; stage < kArcadeFirstEnding; ++stage) {
        const sample::ArcadeStageTips tips = sample::ArcadeTipsOfStage(stage);
        std::string card;
        for (const char* line : tips.lines)
            card += std::string(line) + "\n";
        SCOPED_TRACE(card);
        EXPECT_TRUE(cards.insert(card).second) << "stage " << stage << " shares its card";
        const ArcadeStageData* data = FindArcadeStage(stage);
        ASSERT_NE(data, nullptr);
        int rivals = 0;
        for (const ArcadeRacerSetup& r : data->racers)
            rivals += r.control == RACER_COMPUTER ? 1 : 0;
        const bool speaksOfRivals = card.find("rival") != std::string::npos || card.find("others") != std::string::npos;
        EXPECT_EQ(speaksOfRivals, rivals > 0) << "stage " << stage << " has " << rivals << " rivals";
        // The rule is the stage's number: 1 collects 30, 3 downs 10, 4 puts
        // the three rivals out; there the goal ends the stage unwon.
        const char* count = stage == 1 ? "30" : stage == 3 ? "10" : stage == 4 ? "three" : nullptr;
        if (count != nullptr) {
            EXPECT_NE(card.find(count), std::string::npos);
            EXPECT_NE(card.find("before the goal"), std::string::npos);
        } else {
            EXPECT_NE(card.find("goal"), std::string::npos);
            EXPECT_EQ(card.find("before the goal"), std::string::npos);
        }
    }
}

// The inked box of a cell (texels of alpha 128 or more), in image texels;
// empty (right <= left) when nothing is inked.
struct Ink {
    int left = 0, top = 0, right = 0, bottom = 0;
    double opaque = 0; // share of the cell's texels of alpha 192 or more
};

Ink InkOf(const sample::SceneImageLayout& l, const std::vector<D3DCOLOR>& px, const sample::ImageCell& c)
{
    Ink ink{c.right, c.bottom, c.left, c.top};
    std::size_t opaque = 0;
    for (int y = c.top; y < c.bottom; ++y)
        for (int x = c.left; x < c.right; ++x) {
            const unsigned a = px[std::size_t(y) * l.width + x] >> 24;
            opaque += a >= 192 ? 1 : 0;
            if (a < 128)
                continue;
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x + 1);
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y + 1);
        }
    ink.opaque = double(opaque) / (double(c.right - c.left) * (c.bottom - c.top));
    return ink;
}

// The nth cell of that name (pictures of a highlighted and a plain choice
// share their names).
const sample::ImageCell* CellNamed(const sample::SceneImageLayout& l, const std::string& label, int nth = 0)
{
    for (const sample::ImageCell& c : l.cells)
        if (c.label == label && nth-- == 0)
            return &c;
    return nullptr;
}

// The result screen sets the win, lose and draw captions centred over the
// four racers' panels, 200 wide and 210 apart: each caption keeps inside
// its panel, so four of them read as four words and the last is not cut at
// the screen's right edge.
TEST(SampleResultPictures, EachCaptionKeepsInsideItsRacersPanel)
{
    const sample::SceneImageLayout& l = LayoutOf(21);
    const std::vector<D3DCOLOR> px = sample::DrawSceneImage(l);
    for (const char* label : {"WIN", "LOSE", "DRAW"}) {
        SCOPED_TRACE(label);
        const sample::ImageCell* c = CellNamed(l, label);
        ASSERT_NE(c, nullptr);
        const Ink ink = InkOf(l, px, *c);
        ASSERT_GT(ink.right, ink.left);
        const double centre = (c->left + c->right) / 2.0;
        EXPECT_GE(ink.left - centre, -96.0) << "the caption runs into the panel on its left";
        EXPECT_LE(ink.right - centre, 96.0) << "the caption runs into the panel on its right";
    }
}

// Digits are cut out one by one and set side by side: every digit of a
// run stands as tall as the others (a narrow 1 fitted on its own came out
// larger than its neighbours).
TEST(SampleSceneImages, EveryDigitOfARunIsOfOneHeight)
{
    int runs = 0;
    for (const sample::SceneImageLayout& l : sample::SceneImageInventory()) {
        if (l.cells.empty())
            continue;
        const std::vector<D3DCOLOR> px = sample::DrawSceneImage(l);
        for (std::size_t i = 0; i + 10 <= l.cells.size(); ++i) {
            bool run = true;
            for (int d = 0; d < 10 && run; ++d) {
                const sample::ImageCell& c = l.cells[i + d];
                run = c.label == std::to_string(d) && c.right - c.left == l.cells[i].right - l.cells[i].left &&
                      c.bottom - c.top == l.cells[i].bottom - l.cells[i].top;
            }
            if (!run)
                continue;
            ++runs;
            SCOPED_TRACE(std::string(kSceneImageNames[l.image]) + " at " + std::to_string(l.cells[i].left) + "," +
                         std::to_string(l.cells[i].top));
            int lowest = 1 << 20, highest = 0;
            for (int d = 0; d < 10; ++d) {
                const Ink ink = InkOf(l, px, l.cells[i + d]);
                lowest = std::min(lowest, ink.bottom - ink.top);
                highest = std::max(highest, ink.bottom - ink.top);
            }
            EXPECT_LE(highest - lowest, 2) << "digits from " << lowest << " to " << highest << " texels tall";
        }
    }
    EXPECT_GE(runs, 6) << "the digit runs of the scene images";
}

// The upload question's yes and no come as a highlighted and a plain
// picture each; the scene shows the chosen one highlighted, so the two
// must look plainly different.
TEST(SampleRecordPictures, TheChosenUploadAnswerStandsOutFromThePlainOne)
{
    const sample::SceneImageLayout& l = LayoutOf(26);
    const std::vector<D3DCOLOR> px = sample::DrawSceneImage(l);
    const auto brightness = [&](const sample::ImageCell& c) {
        double sum = 0;
        for (int y = c.top; y < c.bottom; ++y)
            for (int x = c.left; x < c.right; ++x) {
                const D3DCOLOR p = px[std::size_t(y) * l.width + x];
                const double a = (p >> 24) / 255.0;
                sum += a * (0.3 * ((p >> 16) & 0xFF) + 0.59 * ((p >> 8) & 0xFF) + 0.11 * (p & 0xFF));
            }
        return sum / (double(c.right - c.left) * (c.bottom - c.top));
    };
    for (const char* label : {"YES", "NO"}) {
        SCOPED_TRACE(label);
        const sample::ImageCell* chosen = CellNamed(l, label, 0);
        const sample::ImageCell* plain = CellNamed(l, label, 1);
        ASSERT_NE(chosen, nullptr);
        ASSERT_NE(plain, nullptr);
        EXPECT_GT(brightness(*chosen), brightness(*plain) + 40.0);
    }
}

// The pause, continue and confirmation menus are laid over whatever the
// scene shows (the game-over banner, the record tables) with only a dim:
// each item stands on a plate of its own (all but its rounded corners), so
// its words never mix with the words behind it.
TEST(SampleResultPictures, EveryMenuItemStandsOnItsOwnPlate)
{
    const sample::SceneImageLayout& l = LayoutOf(21);
    const std::vector<D3DCOLOR> px = sample::DrawSceneImage(l);
    for (const char* label : {"BACK TO RACE", "RETRY", "CHARA SELECT", "VERSUS SETUP", "TITLE", "QUESTION", "YES",
                              "NO", "CONTINUE", "GIVE UP", "ONLINE ROOM"}) {
        const sample::ImageCell* c = CellNamed(l, label);
        ASSERT_NE(c, nullptr) << label;
        EXPECT_GE(InkOf(l, px, *c).opaque, 0.8) << label;
    }
}

// The stage board's tallies are right-aligned at 600, 715, 830 and 945;
// the heading picture, 830 wide, heads every one of them it reaches.
TEST(SampleRecordPictures, TheStageBoardHeadsItsTallyColumns)
{
    const sample::SceneImageLayout& l = LayoutOf(26);
    const std::vector<D3DCOLOR> px = sample::DrawSceneImage(l);
    const sample::ImageCell* c = CellNamed(l, "CAPTION 0");
    ASSERT_NE(c, nullptr);
    // Letters are light on the heading's plate.
    const auto lettered = [&](int from, int to) {
        int n = 0;
        for (int y = c->top + 8; y < c->bottom - 8; ++y)
            for (int x = from; x < to; ++x) {
                const D3DCOLOR p = px[std::size_t(y) * l.width + c->left + x];
                n += ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) > 200 ? 1 : 0;
            }
        return n;
    };
    for (int right : {600, 715, 830})
        EXPECT_GT(lettered(right - 55, right), 20) << "no heading over the column ending at " << right;
}

// A scene image's texels as the game samples them: the DDS the data set
// wrote into the console pack, decoded (block compression included).
std::vector<D3DCOLOR> PackedTexels(int image)
{
    CqenPackFile console;
    if (!OpenScenePack(console, kScenePacks[1]))
        return {};
    const PackEntryData data = console.ReadEntryData(kSceneImageNames[image]);
    qplat::DecodedImage decoded;
    if (!data || FAILED(qplat::DecodeImageFromMemory(data.bytes, data.size, decoded)) || decoded.levels.empty())
        return {};
    return decoded.levels[0];
}

// The records' scroll arrow (drawn under the name list as it is, mirrored
// over it) and the name tags' arrow are wedges pointing down, not glyphs.
TEST(SampleSceneTexels, TheArrowCellsShowADownwardWedgeNotAGlyph)
{
    const CellCase cases[] = {
        {26, 900, 0, 945, 45, "the records' scroll arrow"},
        {13, 640, 800, 670, 830, "the name tags' arrow"},
    };
    for (const CellCase& k : cases) {
        SCOPED_TRACE(k.text);
        const sample::SceneImageLayout& l = LayoutOf(k.image);
        const std::vector<D3DCOLOR> px = PackedTexels(k.image);
        ASSERT_EQ(px.size(), std::size_t(l.width) * l.height);
        ASSERT_NE(CellAt(l, k.left, k.top, k.right, k.bottom), nullptr);
        const int w = k.right - k.left, h = k.bottom - k.top;
        std::vector<bool> inked(std::size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                inked[std::size_t(y) * w + x] = (px[std::size_t(k.top + y) * l.width + k.left + x] >> 24) >= 128;
        EXPECT_EQ(inktest::WedgeFault(inked, w, h, true), "");
    }
}

// The scenes cut digits side by side, some into each other (the
// milestone's 1 reaches 5 texels into the 2, its 0 into the km below): a
// digit's ink keeps off its cell's outer texels and off every texel another
// cell shares, so no digit carries a sliver of its neighbour. Every cell
// shared with another is checked, digit or not.
TEST(SampleSceneTexels, NoCellShowsASliverOfItsNeighbour)
{
    int digits = 0, shared = 0;
    for (const sample::SceneImageLayout& l : sample::SceneImageInventory()) {
        if (l.cells.empty())
            continue;
        const std::vector<D3DCOLOR> px = PackedTexels(l.image);
        ASSERT_EQ(px.size(), std::size_t(l.width) * l.height) << kSceneImageNames[l.image];
        const auto alpha = [&](int x, int y) { return px[std::size_t(y) * l.width + x] >> 24; };
        for (const sample::ImageCell& c : l.cells) {
            const bool digit = (c.label.size() == 1 && c.label[0] >= '0' && c.label[0] <= '9') ||
                               c.label.rfind("MILESTONE ", 0) == 0;
            if (digit && !(l.image == 26 && c.top >= 600)) { // not the name entry's grid
                ++digits;
                unsigned edge = 0;
                for (int x = c.left; x < c.right; ++x)
                    edge = std::max({edge, alpha(x, c.top), alpha(x, c.bottom - 1)});
                for (int y = c.top; y < c.bottom; ++y)
                    edge = std::max({edge, alpha(c.left, y), alpha(c.right - 1, y)});
                EXPECT_LT(edge, 32u) << kSceneImageNames[l.image] << ": digit " << c.label << " at " << c.left
                                     << "," << c.top << " is inked at its edge";
            }
            for (const sample::ImageCell& o : l.cells) {
                const int x0 = std::max(c.left, o.left), x1 = std::min(c.right, o.right);
                const int y0 = std::max(c.top, o.top), y1 = std::min(c.bottom, o.bottom);
                if (&o == &c || x0 >= x1 || y0 >= y1)
                    continue;
                ++shared;
                unsigned most = 0;
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x)
                        most = std::max(most, alpha(x, y));
                EXPECT_LT(most, 32u) << kSceneImageNames[l.image] << ": " << c.label << " at " << c.left << ","
                                     << c.top << " shares inked texels with " << o.label;
            }
        }
    }
    EXPECT_GE(digits, 60) << "the digit cells of the scene images";
    EXPECT_GE(shared, 2) << "the milestone's 1 and 2 share texels";
}

class SampleScenesLoad : public HeadlessTest {};

TEST_F(SampleScenesLoad, EveryScreenImageAndTheLoadingPictureLoadAtTheirSizes)
{
    CqenPackFile console;
    ASSERT_TRUE(OpenScenePack(console, kScenePacks[1])) << console.GetErrorText();
    EXPECT_EQ(console.GetCount(), std::uint32_t(kSceneImageCount));
    for (const sample::SceneImageLayout& l : sample::SceneImageInventory()) {
        const char* name = kSceneImageNames[l.image];
        CImageSprite sprite;
        ASSERT_TRUE(sprite.LoadFromPack(&console, name)) << name;
        EXPECT_EQ(sprite.GetTexture()->GetWidth(), l.width) << name;
        EXPECT_EQ(sprite.GetTexture()->GetHeight(), l.height) << name;
    }

    CqenPackFile load;
    ASSERT_TRUE(OpenScenePack(load, kScenePacks[0])) << load.GetErrorText();
    EXPECT_EQ(load.GetCount(), 1u);
    CImageSprite loading;
    ASSERT_TRUE(loading.LoadFromPack(&load, kLoadingPicture));
    EXPECT_EQ(loading.GetTexture()->GetWidth(), 1024u);
    EXPECT_EQ(loading.GetTexture()->GetHeight(), 1024u);
    EXPECT_TRUE(boxes.empty());
}

class SampleSceneSounds : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sink.Init()); }
    void TearDown() override { sink.Release(); }
    SinkSound sink;
};

TEST_F(SampleSceneSounds, EverySoundOfTheListDecodesAndTheMusicOutlastsItsLoopStart)
{
    for (int index = 0; index < kSceneSoundCount; ++index) {
        const PackCase& packCase = kScenePacks[index < kFirstSeSound ? 2 : index < kFirstVoiceSound ? 3 : 4];
        CqenPackFile pack;
        ASSERT_TRUE(OpenScenePack(pack, packCase)) << pack.GetErrorText();
        for (const bool alt : {false, true}) {
            if (alt && index < kFirstVoiceSound)
                continue; // only the title voices have "Y" names
            char name[64];
            ASSERT_NE(SceneSoundFileName(index, alt, name, sizeof name), nullptr) << index;
            SCOPED_TRACE(name);
            const auto* entry = pack.FindEntry(name);
            ASSERT_NE(entry, nullptr);
            std::uint8_t* bytes = pack.ReadEntry(name);
            ASSERT_NE(bytes, nullptr);
            CSoundHandle handle;
            // As the scenes load them: the music streams, the rest is held whole.
            const bool ok = handle.LoadFromMemory(bytes, name, entry->size, index < kFirstSeSound ? 1 : 4,
                                                  index < kFirstSeSound ? 0 : DSBCAPS_STATIC);
            AlignedFree(bytes);
            ASSERT_TRUE(ok);
            const SoundFormat& f = handle.GetBuffer()->GetFormat();
            ASSERT_GT(f.dataSize, 0u);
            const double seconds = double(f.dataSize) / (f.channels * f.bytesPerSample * f.sampleRate);
            if (index < kFirstSeSound)
                EXPECT_GT(seconds, GetBgmLoopStart(index) + 1.0);
            else
                EXPECT_LT(seconds, 2.0) << "effects and voices are short";
            handle.Release();
        }
    }
    // 15 tracks, 34 effects, 7 title voices twice.
    const std::uint32_t counts[] = {15, 34, 14};
    for (int k = 0; k < 3; ++k) {
        CqenPackFile pack;
        ASSERT_TRUE(OpenScenePack(pack, kScenePacks[2 + k]));
        EXPECT_EQ(pack.GetCount(), counts[k]) << kScenePacks[2 + k].file;
    }
}

// Every track loops as it is played: decoded as the stream decodes it, the
// jump from its last sample back to its loop start is not much sharper than
// the tune's own steps about it (a seam of unrelated samples is a click),
// and the loop is more than a few seconds long.
TEST_F(SampleSceneSounds, EveryTrackLoopsWithoutAClick)
{
    CqenPackFile pack;
    ASSERT_TRUE(OpenScenePack(pack, kScenePacks[2]));
    for (int index = 0; index < kFirstSeSound; ++index) {
        char name[64];
        ASSERT_NE(SceneSoundFileName(index, false, name, sizeof name), nullptr);
        SCOPED_TRACE(name);
        const auto* entry = pack.FindEntry(name);
        ASSERT_NE(entry, nullptr);
        std::uint8_t* bytes = pack.ReadEntry(name);
        ASSERT_NE(bytes, nullptr);
        const std::vector<std::int16_t> pcm =
            qtest::DecodeOgg(std::string(reinterpret_cast<const char*>(bytes), entry->size));
        AlignedFree(bytes);
        constexpr int kRate = 22050;
        const auto from = static_cast<std::size_t>(std::floor(double(GetBgmLoopStart(index)) * kRate));
        EXPECT_GT(pcm.size(), from + 4 * kRate) << "a loop of four seconds or more";
        if (pcm.size() < from + kRate)
            continue;
        // The sharpness of a step: the second difference. The seam's is
        // set against the tune's own just before the end and just after the
        // loop start, a few of its waves either side.
        const auto bend = [&](std::size_t a, std::size_t b, std::size_t c) {
            return std::abs(double(pcm[a]) - 2.0 * pcm[b] + double(pcm[c]));
        };
        const std::size_t last = pcm.size() - 1;
        double around = 0;
        for (std::size_t k = 1; k <= 48; ++k)
            around = std::max({around, bend(last - k - 1, last - k, last - k + 1), bend(from + k - 1, from + k, from + k + 1)});
        const double seam = std::max(bend(last - 1, last, from), bend(last, from, from + 1));
        // The codec blurs a stream's two ends a little (up to about 150 steps
        // here); unrelated samples meeting there bend many times further.
        EXPECT_LT(seam, 3.0 * around + 150.0) << "the loop's seam (the tune's own bends about it: " << around << ")";
    }
}

// Each sound played alone at full volume through the game's sound device
// and read back from the mix: none clips, each is heard, the music (which
// carries a race's loudness: the play-through measures that) buries
// neither the effects nor the voices, and no sound of a group is far louder
// or quieter than the rest of it.
TEST_F(SampleSceneSounds, PlayedThroughTheMixNoneClipsAndTheGroupsAreBalanced)
{
    const char* const kGroups[3] = {"music", "effects", "voices"};
    double power[3] = {}, quietest[3] = {1e9, 1e9, 1e9}, loudest[3] = {-1e9, -1e9, -1e9};
    int count[3] = {};
    auto db = [](double rms) { return 20.0 * std::log10(rms / 32768.0); };
    for (int index = 0; index < kSceneSoundCount; ++index) {
        const int group = index < kFirstSeSound ? 0 : index < kFirstVoiceSound ? 1 : 2;
        CqenPackFile pack;
        ASSERT_TRUE(OpenScenePack(pack, kScenePacks[2 + group]));
        char name[64];
        ASSERT_NE(SceneSoundFileName(index, false, name, sizeof name), nullptr);
        SCOPED_TRACE(name);
        std::uint8_t* bytes = pack.ReadEntry(name);
        ASSERT_NE(bytes, nullptr);
        CSoundHandle handle;
        const bool ok = handle.LoadFromMemory(bytes, name, pack.FindEntry(name)->size, 1, DSBCAPS_STATIC);
        AlignedFree(bytes);
        ASSERT_TRUE(ok);
        ASSERT_GE(handle.Play(0, 0, 0.0f), 0);
        // Two seconds of the mix at most: the music's opening bars, the whole of the rest.
        const std::vector<std::int16_t> mix = qtest::PullSink(88200);
        handle.Stop();
        handle.Release();
        int peak = 0;
        double sum = 0;
        std::size_t first = mix.size(), last = 0;
        for (std::size_t i = 0; i < mix.size(); ++i) {
            peak = std::max(peak, std::abs(int(mix[i])));
            sum += double(mix[i]) * mix[i];
            if (mix[i] != 0) {
                first = std::min(first, i);
                last = i;
            }
        }
        ASSERT_LT(first, last) << "heard";
        const double rms = std::sqrt(sum / double(last - first + 1));
        EXPECT_LT(peak, 32000) << "clips";
        power[group] += rms * rms;
        ++count[group];
        quietest[group] = std::min(quietest[group], db(rms));
        loudest[group] = std::max(loudest[group], db(rms));
    }
    double level[3];
    for (int g = 0; g < 3; ++g) {
        ASSERT_GT(count[g], 0);
        level[g] = db(std::sqrt(power[g] / count[g]));
        std::printf("%s: %.1f dBFS RMS (from %.1f to %.1f)\n", kGroups[g], level[g], quietest[g], loudest[g]);
        EXPECT_LT(loudest[g] - quietest[g], 12.0) << kGroups[g];
    }
    // Effects are brief strikes, measured here over their whole decay: 12 dB
    // under the music's RMS their onsets still stand over it.
    EXPECT_LT(level[0] - level[1], 12.0) << "the effects buried under the music";
    EXPECT_LT(level[0] - level[2], 8.0) << "the voices buried under the music";
    EXPECT_LT(std::fabs(level[2] - level[1]), 8.0);
}

TEST_F(SampleSceneSounds, TheOpeningFilmOpensAndShowsItsFirstFrame)
{
    CoInitialize(nullptr);
    qplat::SetTestClock(50000, false);
    {
        CMovie movie;
        ASSERT_EQ(movie.Open(qplat::ToEnginePath(SampleData("Movie/OP.mpg")).c_str()), 1);
        ASSERT_EQ(movie.GetVideoWidth(), sample::kFilmWidth);
        ASSERT_EQ(movie.GetVideoHeight(), sample::kFilmHeight);
        EXPECT_NEAR(movie.GetStopTime(), double(sample::kFilmFrames) / sample::kFilmFps, 0.1);
        ASSERT_EQ(movie.Play(), 1);
        const BYTE* frame = movie.GetFrame();
        ASSERT_NE(frame, nullptr);
        // What the player shows is the drawing of that frame (give or take
        // the encoding), and not the drawing of the other.
        EXPECT_LT(FilmDifference(frame, 0), 6.0);
        EXPECT_GT(FilmDifference(frame, 40), 12.0);
        qplat::AdvanceTestClock(1620); // frame 40 starts at 1600 ms
        ASSERT_TRUE(qplat::WaitForMoviesIdle());
        EXPECT_LT(FilmDifference(movie.GetFrame(), 40), 6.0);
        EXPECT_GT(FilmDifference(movie.GetFrame(), 0), 12.0);
        movie.Release();
    }
    qplat::ClearTestClock();
    CoUninitialize();
}

} // namespace
} // namespace racetest
