/*
 * Holds the fixed data of the arcade story and the lookups into it: who races at each stage, which
 * pictures make up its pages, where the balloons go and how the staff roll is laid out. kStages
 * and kPageNames are both indexed by the stage number, so their rows must stay in step. A stage
 * points to its balloon table and to a list of pages whose ids index that table;
 * ArcadePageBalloonCount and ArcadePageBalloon walk that list. All of it is constant, so pointers
 * handed out stay valid for the whole run.
 */
#include "game/scenes/ArcadeStoryTables.h"

#include "game/race/RaceTypes.h"
#include "game/scenes/SceneLayout.h"

#include <cstdio>

namespace {

using scenelayout::Rect;

constexpr ArcadeRacerSetup kAbsent = {RACER_ABSENT, 0, 0, kArcadeNoCpuLevel};

// Character and model are separate numbers: stage 1 pairs character 1 with model 6.
constexpr ArcadeRacerSetup Player(std::int32_t character, std::int32_t model)
{
    return {RACER_HUMAN, character, model, kArcadeNoCpuLevel};
}

// Uses the character's number for the model as well, so it fits only characters whose two numbers
// agree.
constexpr ArcadeRacerSetup Computer(std::int32_t character, std::int32_t level)
{
    return {RACER_COMPUTER, character, character, level};
}

constexpr ArcadeBalloon kKaelinBalloons[] = {
    {650, 170, Rect(140, 0, 256, 256)},
    {190, 230, Rect(0, 0, 140, 256)},
};
// Each entry is a page counted from 0, the number of its balloons and their ids in the order they
// appear. Here page 1 has one balloon, id 1, drawn at 190, 230. Pages without balloons have no
// entry.
constexpr ArcadePageBalloons kKaelinPages[] = {{1, 1, {1}}};

constexpr ArcadeBalloon kTorvaBalloons[] = {
    {610, 30, Rect(370, 0, 490, 120)},
    {180, 40, Rect(0, 330, 165, 510)},
    {712, 212, Rect(185, 0, 370, 330)},
    {130, 230, Rect(0, 0, 185, 330)},
};
// On page 3 the first press shows balloon 2 and the second balloon 3.
constexpr ArcadePageBalloons kTorvaPages[] = {{0, 1, {1}}, {3, 2, {2, 3}}};

constexpr ArcadeBalloon kFrossBalloons[] = {
    {75, 70, Rect(0, 0, 250, 512)},
    {68, 70, Rect(250, 0, 500, 512)},
    {248, 48, Rect(500, 0, 750, 512)},
    {164, 26, Rect(750, 0, 1000, 512)},
};
constexpr ArcadePageBalloons kFrossPages[] = {{0, 1, {0}}, {1, 1, {1}}, {2, 1, {2}}, {3, 1, {3}}};

constexpr ArcadeBalloon kMirenBalloons[] = {
    {154, 80, Rect(0, 0, 200, 480)},    {144, 112, Rect(200, 0, 400, 480)},
    {126, 124, Rect(400, 0, 600, 480)}, {380, 38, Rect(840, 290, 1024, 480)},
    {40, 226, Rect(840, 0, 1024, 290)}, {64, 294, Rect(600, 0, 840, 480)},
};
constexpr ArcadePageBalloons kMirenPages[] = {{0, 1, {0}}, {1, 1, {1}}, {6, 1, {2}}, {7, 2, {3, 4}}, {9, 1, {5}}};

constexpr ArcadeBalloon kVelsaBalloons[] = {{0, 0, Rect(0, 0, 256, 512)}};
constexpr ArcadePageBalloons kVelsaPages[] = {{0, 1, {0}}};

constexpr ArcadeBalloon kIldeBalloons[] = {
    {35, 70, Rect(0, 0, 160, 315)},
    {44, 74, Rect(160, 0, 320, 315)},
    {34, 16, Rect(320, 0, 512, 315)},
};
constexpr ArcadePageBalloons kIldePages[] = {{2, 1, {0}}, {3, 1, {1}}, {4, 1, {2}}};

// Both endings share the atlas; the longer one has three more balloons on
// its extra pages.
constexpr ArcadeBalloon kEndBalloons[] = {
    {72, 110, Rect(0, 0, 140, 240)},       {46, 88, Rect(140, 0, 300, 350)},
    {344, 88, Rect(300, 0, 500, 350)},     {54, 370, Rect(500, 0, 700, 350)},
    {114, 82, Rect(700, 0, 950, 500)},     {30, 480, Rect(0, 400, 150, 650)},
    {734, 36, Rect(150, 400, 350, 780)},   {730, 54, Rect(350, 400, 630, 920)},
    {122, 236, Rect(630, 500, 830, 1000)}, {245, 325, Rect(950, 0, 1150, 360)},
    {70, 300, Rect(1150, 0, 1370, 400)},   {72, 322, Rect(1370, 0, 1570, 360)},
    {626, 326, Rect(1570, 0, 1770, 400)},  {46, 102, Rect(1770, 0, 2020, 480)},
};
constexpr ArcadePageBalloons kEndPages[] = {
    {0, 1, {0}},  {1, 3, {1, 2, 3}}, {2, 2, {4, 5}}, {3, 1, {6}},   {4, 1, {7}},   {5, 1, {8}},
    {8, 1, {9}},  {10, 1, {10}},     {11, 1, {11}},  {13, 1, {12}}, {14, 1, {13}},
};
// These two cut the shared tables for the shorter ending and belong together: its first 8 page
// entries, up to page 10, use the ids 0 to 10, which are 11 balloons. With a smaller balloon
// count, some presses would be counted and show nothing.
constexpr std::uint32_t kShortEndBalloons = 11;
constexpr std::uint32_t kShortEndPages = 8;

// Takes the length from the array's type, so a table can grow without a count to correct by hand;
// a plain pointer does not compile.
template <class T, std::size_t N>
constexpr std::uint32_t Count(const T (&)[N])
{
    return static_cast<std::uint32_t>(N);
}

constexpr ArcadeStageData kStages[kArcadeStageCount] = {
    {{Player(0, 0), kAbsent, kAbsent, kAbsent}, 0, 2, 11, "arcade_kaelin_hukidasi.dds", kKaelinBalloons,
     Count(kKaelinBalloons), kKaelinPages, Count(kKaelinPages)},
    {{Player(1, 6), kAbsent, kAbsent, kAbsent}, 0, 3, 9, "arcade_torva_hukidasi.dds", kTorvaBalloons,
     Count(kTorvaBalloons), kTorvaPages, Count(kTorvaPages)},
    {{Player(2, 2), kAbsent, kAbsent, kAbsent}, 0, 4, 8, "arcade_fross_hukidasi.dds", kFrossBalloons,
     Count(kFrossBalloons), kFrossPages, Count(kFrossPages)},
    {{Player(4, 4), kAbsent, kAbsent, kAbsent}, 2, 6, 12, "arcade_miren_hukidasi.dds", kMirenBalloons,
     Count(kMirenBalloons), kMirenPages, Count(kMirenPages)},
    {{Player(3, 3), Computer(3, 3), Computer(3, 3), Computer(3, 3)}, 5, 5, 9, "arcade_velsa_hukidasi.dds",
     kVelsaBalloons, Count(kVelsaBalloons), kVelsaPages, Count(kVelsaPages)},
    {{Player(5, 5), Computer(4, 3), kAbsent, kAbsent}, 2, 7, 6, "arcade_ilde_hukidasi.dds", kIldeBalloons,
     Count(kIldeBalloons), kIldePages, Count(kIldePages)},
    {{kAbsent, kAbsent, kAbsent, kAbsent}, 0, 14, 11, "arcade_end_hukidasi.dds", kEndBalloons, kShortEndBalloons,
     kEndPages, kShortEndPages},
    {{kAbsent, kAbsent, kAbsent, kAbsent}, 0, 14, 16, "arcade_end_hukidasi.dds", kEndBalloons, Count(kEndBalloons),
     kEndPages, Count(kEndPages)},
};

// Each story stage: its opening page (if any), numbered pages, and the
// character's explanation page last.
struct PageNames {
    const char* first;  // null: none
    const char* stem;   // "arcade_<stem>_NN.dds"
    bool explanation;   // "arcade_exp_<stem>.dds" last
};
constexpr PageNames kPageNames[kArcadeStageCount] = {
    {"arcade_start.dds", "kaelin", true}, {nullptr, "torva", true}, {nullptr, "fross", true},
    {nullptr, "miren", true},             {nullptr, "velsa", true}, {nullptr, "ilde", true},
    {nullptr, "end", false},              {nullptr, "end", false},
};

// Indexed by the stage minus kArcadeFirstEnding, one for each ending.
constexpr const char* kFinalPictures[2] = {"arcade_end_final_01.dds", "arcade_end_final_02.dds"};

} // namespace

// Each row is x, y and a picture number, with y as it stands before any scrolling. The first row,
// at 824, starts below the 768-high screen and comes into view after 56 units, a little over a
// second of roll. A picture may appear in several rows, as 15 does.
const ArcadeRollRow kArcadeRollRows[kArcadeRollRowCount] = {
    {20, 824, 0},    {20, 924, 1},    {20, 1024, 2},   {40, 1074, 35},  {20, 1174, 3},   {40, 1224, 15},
    {20, 1304, 4},   {40, 1354, 16},  {20, 1434, 28},  {40, 1484, 21},  {20, 1564, 29},  {40, 1614, 22},
    {20, 1694, 30},  {40, 1744, 23},  {20, 1824, 31},  {40, 1874, 24},  {20, 1954, 32},  {40, 2004, 25},
    {20, 2084, 33},  {40, 2134, 26},  {20, 2214, 5},   {40, 2264, 15},  {20, 2344, 6},   {40, 2394, 17},
    {40, 2444, 18},  {20, 2524, 7},   {40, 2574, 19},  {40, 2624, 20},  {20, 2704, 8},   {40, 2754, 12},
    {40, 2804, 13},  {20, 2884, 34},  {20, 3204, 9},   {40, 3254, 27},  {20, 3334, 10},  {40, 3384, 14},
    {20, 3464, 11},  {40, 3514, 36},  {512, 4248, kArcadeLogoPicture}, {320, 4568, 37},
};

const ArcadeStageData* FindArcadeStage(int stage)
{
    return stage >= 0 && stage < kArcadeStageCount ? &kStages[stage] : nullptr;
}

// An opening page takes page 0 and shifts the numbering by one. Stage 0 has 11 pages: page 0 is
// arcade_start.dds, pages 1 to 9 are arcade_kaelin_01.dds to _09.dds and page 10 is
// arcade_exp_kaelin.dds. Stage 1 has no opening page, so its page 0 is already
// arcade_torva_01.dds. A bad stage or page gives an empty string.
std::string ArcadePageName(int stage, std::uint32_t page)
{
    const ArcadeStageData* data = FindArcadeStage(stage);
    if (data == nullptr || page >= data->pageCount)
        return {};
    const PageNames& names = kPageNames[stage];
    if (names.first != nullptr && page == 0)
        return names.first;
    if (names.explanation && page + 1 == data->pageCount)
        return std::string("arcade_exp_") + names.stem + ".dds";
    const std::uint32_t number = names.first != nullptr ? page : page + 1;
    char name[48];
    std::snprintf(name, sizeof name, "arcade_%s_%02u.dds", names.stem, number);
    return name;
}

const char* ArcadeFinalPicture(int stage)
{
    return stage >= kArcadeFirstEnding && stage < kArcadeStageCount ? kFinalPictures[stage - kArcadeFirstEnding]
                                                                     : nullptr;
}

// Counts what the page's entry claims, without checking the ids; 0 for a page that has no entry.
std::uint32_t ArcadePageBalloonCount(const ArcadeStageData& stage, std::uint32_t page)
{
    for (std::uint32_t i = 0; i < stage.pageBalloonCount; ++i)
        if (stage.pageBalloons[i].page == page)
            return stage.pageBalloons[i].count;
    return 0;
}

// Null for a page without an entry, for `i` past its balloons and for an id outside the stage's
// table, which may be shorter than the array behind it, as in the shorter ending.
const ArcadeBalloon* ArcadePageBalloon(const ArcadeStageData& stage, std::uint32_t page, std::uint32_t i)
{
    for (std::uint32_t p = 0; p < stage.pageBalloonCount; ++p) {
        const ArcadePageBalloons& list = stage.pageBalloons[p];
        if (list.page != page)
            continue;
        if (i >= list.count || list.ids[i] >= stage.balloonCount)
            return nullptr;
        return &stage.balloons[list.ids[i]];
    }
    return nullptr;
}

// The atlas is cut into blocks, each with its own column and row height. Number 14 is the last of
// the left column, at 720 to 770, and 35 carries on right below it, at 770 to 820, but 750 wide.
// Numbers 28 to 33 fill the right column from 0 to 300, with the one tall picture, 34, under them.
// A number outside the atlas gives an empty rectangle.
FRect ArcadeRollPicture(int k)
{
    const auto f = [](int v) { return static_cast<float>(v); };
    if (k == 0)
        return Rect(0, 0, 500, 70);
    if (k >= 1 && k <= 14)
        return Rect(0, f(70 + 50 * (k - 1)), 250, f(120 + 50 * (k - 1)));
    if (k >= 15 && k <= 27)
        return Rect(250, f(70 + 50 * (k - 15)), 500, f(120 + 50 * (k - 15)));
    if (k >= 28 && k <= 33)
        return Rect(500, f(50 * (k - 28)), 1024, f(50 * (k - 27)));
    if (k == 34)
        return Rect(500, 300, 1024, 570);
    if (k >= 35 && k < kArcadeRollPictureCount)
        return Rect(0, f(770 + 50 * (k - 35)), 750, f(820 + 50 * (k - 35)));
    return {};
}
