// What the arcade story shows and sets up for each arcade stage: who races
// on which course to which music, the page pictures, the speech balloons of
// each page and the staff roll of the endings. Shared by the story scene and
// the sample data writer, so that the pack holds exactly what the scene asks for.
#pragma once

#include "engine/math/Geometry.h"

#include <cstdint>
#include <string>

constexpr int kArcadeStageCount = 8;
// Stages 6 and 7 are the endings (after five and after six races).
constexpr int kArcadeFirstEnding = 6;
constexpr int kArcadeSkippedStage = 5; // the sixth character's, raced only once unlocked
constexpr int kArcadeSlots = 4;
constexpr int kArcadeNoCpuLevel = -1;

inline constexpr char kArcadeFolder[] = "Arcade";
inline constexpr char kArcadePackName[] = "Data.gpk";
inline constexpr char kArcadePackTag[] = "Arcade";
inline constexpr char kArcadeWipeEdgePicture[] = "arcade_kirikae.dds";
inline constexpr char kArcadeRollAtlas[] = "image_arcade_endroll.dds";
inline constexpr char kArcadeLastPicture[] = "arcade_end_final_last.dds";

// A slot of the coming race; control is a RacerControl. An absent slot
// ignores the other fields.
struct ArcadeRacerSetup {
    std::int32_t control;
    std::int32_t character;
    std::int32_t model; // index into g_RacerModels
    std::int32_t cpuLevel;
};

struct ArcadeBalloon {
    float x, y;   // layout position
    FRect source; // in the stage's balloon atlas
};

// The balloons a page shows, in order.
struct ArcadePageBalloons {
    std::uint32_t page;
    std::uint32_t count;
    std::uint8_t ids[3];
};

struct ArcadeStageData {
    ArcadeRacerSetup racers[kArcadeSlots]; // endings: all absent, unused
    int course;
    int music; // sound index
    std::uint32_t pageCount;
    const char* balloonAtlas;
    const ArcadeBalloon* balloons;
    std::uint32_t balloonCount;
    const ArcadePageBalloons* pageBalloons;
    std::uint32_t pageBalloonCount;
};

// Null outside 0..7.
const ArcadeStageData* FindArcadeStage(int stage);
// The picture of a page; empty outside the stage's pages.
std::string ArcadePageName(int stage, std::uint32_t page);
// The final picture of an ending; null for a story stage.
const char* ArcadeFinalPicture(int stage);
// How many balloons the page shows, and the i-th of them (null past them).
std::uint32_t ArcadePageBalloonCount(const ArcadeStageData& stage, std::uint32_t page);
const ArcadeBalloon* ArcadePageBalloon(const ArcadeStageData& stage, std::uint32_t page, std::uint32_t i);

// The staff roll: 40 rows, one of them the maker logo from the title atlas.
struct ArcadeRollRow {
    float x, y;
    int picture; // kArcadeLogoPicture for the logo
};
constexpr int kArcadeRollRowCount = 40;
constexpr int kArcadeRollPictureCount = 38;
constexpr int kArcadeLogoPicture = -1;
extern const ArcadeRollRow kArcadeRollRows[kArcadeRollRowCount];
// Picture k of the roll atlas (0..37); an empty rect outside.
FRect ArcadeRollPicture(int k);
// The maker logo in the title atlas, drawn centred on its row.
constexpr FRect kArcadeLogoSource = FRect(300.0f, 750.0f, 560.0f, 800.0f);
