// What the boot and the scene set open, by name: the loading picture, the
// 33 screen images and the 56 game sounds with their packs. The sample data
// writer writes exactly these names.
#pragma once

#include <cstdint>

// Data\Console\Load.gpk, keyed by "Load": the loading picture, 1024x1024
// (the screen, and the spinner's cell at (0, 768)-(140, 908)).
inline constexpr char kLoadPackFolder[] = "Console";
inline constexpr char kLoadPackName[] = "Load.gpk";
inline constexpr char kLoadPackTag[] = "Load";
inline constexpr char kLoadingPicture[] = "image_lording.dds";

// Data\Console\Data.gpk, keyed by "Console".
inline constexpr char kConsolePackTag[] = "Console";
inline constexpr int kSceneImageCount = 33;
extern const char* const kSceneImageNames[kSceneImageCount];
// Images 15-20 are the spell cut-ins of characters 0-5.
inline constexpr int kFirstCutInImage = 15;
// The background of the selects and of most menu screens.
inline constexpr int kSelectBackImage = 2;
// The images only the menus draw (the title, the selects and their
// portraits, the versus setup, options, records, the name entry's notice,
// the room's parts). A race draws the others: its HUD (13, 14), the
// cut-ins, the pause and continue menus (21), the challenge and arcade
// sheets (27, 28); the online logo (31) is the lobby client's.
inline constexpr int kMenuOnlyImages[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 22, 23, 24, 25, 26, 29, 32};

// Sounds by index: 0-14 music (Sound\Bgm, keyed "Bgm", streamed), 15-48
// effects (Sound\SE, keyed "SE", 10 voices), 49-55 title voices
// (Sound\Voice\Title, keyed "Voice", the names prefixed "Y" with the
// alternative assets).
inline constexpr int kSceneSoundCount = 56;
// The music of the menu screens.
inline constexpr int kMenuBgmSound = 1;
inline constexpr int kTitleVoiceCount = 7;
extern const char* const kBgmFiles[15];
extern const char* const kTitleVoiceFiles[kTitleVoiceCount];
// The file name of sound `index`, or null outside 0..55; the title voices
// with the "Y" prefix when `alternative`. Into out (at least 64 bytes).
const char* SceneSoundFileName(int index, bool alternative, char* out, unsigned size);
